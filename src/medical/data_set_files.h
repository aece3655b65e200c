// The files an open of one file reads together, so that what a save of them
// stopped half-way left is settled before any of them is read.
#pragma once

#include <vector>

#include <wx/string.h>

// path first, then: the data file a detached NRRD header names (and the one
// this program writes beside such a header, which an older header may not
// name); the other files of the numbered run path belongs to, which an open
// of path reads with it.
std::vector<wxString> data_set_files(const wxString& path);
