// The one walk of a folder's tree, for the data a folder holds and for a
// script's list of data files: what was opened is the opened folder's own
// tree. A link to a folder outside it is not followed, the kernel's trees
// (/proc, /sys, /dev) are never entered, no folder is entered twice, and a
// folder that cannot be read is reported, not passed over.
#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

struct folder_walk_options_t {
  bool hidden = false;          // hidden folders (a name starting with '.') are walked too
  std::function<bool()> stop;   // read before each folder: true ends the walk
};

struct unreadable_folder_t {
  wxString folder;
  wxString why;  // "cannot be listed: Permission denied", "cannot be entered: ..."
};

struct folder_tree_t {
  // Every folder below the start, each once, by the path it was reached by
  // (its own rather than a link's where both lead to it); the start is not
  // among them.
  std::vector<wxString> folders;
  // The folders of the tree, the start included, that could not be read.
  std::vector<unreadable_folder_t> unreadable;
  bool stopped = false;  // the stop request ended the walk
};

folder_tree_t walk_folder_tree(const wxString& start, const folder_walk_options_t& options = {});

// Why `folder` cannot be read as a folder (its names listed and its files
// reached), as "cannot be listed: <the system's reason>" or "cannot be
// entered: ..."; empty when it can.
wxString folder_unreadable(const wxString& folder);

// Whether `folder` holds a folder (hidden ones left out); false when it
// cannot be listed.
bool holds_folders(const wxString& folder);

// The names of what is directly in `folder` and is not a folder (files,
// links to them, pipes), hidden ones only when asked, in the system's order; empty when
// it cannot be read.
std::vector<wxString> folder_file_names(const wxString& folder, bool hidden = false);
