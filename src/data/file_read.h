// Reading files: opening a file the user named without ever waiting, and
// reading a large piece of a file into fresh memory.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <wx/string.h>

// The name as the user typed it, made absolute against the working folder
// at the moment it enters the program, so that a bare name, "./name",
// "../x/name" and the full path name one file whatever the working folder
// is later. "." and ".." are resolved by the text, a folder's trailing
// separators dropped (so that "." and ".." name a folder by its own last
// component), links kept. Empty stays empty.
wxString absolute_name(const wxString& typed);

// The file a data file's name leads to: path itself, or, where path is a
// symbolic link (or a chain of them), the absolute path of the file at the
// chain's end, so that the files kept beside a data file are found beside
// it and a save replaces it rather than the link. path unchanged when the
// chain leads nowhere.
wxString link_target(const wxString& path);

// Why path cannot be read as a data file: empty for a regular file (or a
// link to one), else a sentence ending in a full stop that says what it is
// (missing, a folder, a named pipe, a device, a socket). Nothing is opened.
wxString not_regular_file(const wxString& path);

// Why the regular file at path cannot be read: empty when it opens and its
// first bytes read (or it is empty), else a sentence ending in a full stop
// that gives the system's reason (no permission, an I/O error).
wxString unreadable_file(const wxString& path);

// Opens the regular file at path as open_regular_file does and reads its
// first bytes into head, keeping as many as the file holds (none for an empty
// file): the descriptor, or -1 with *why (when given) set to the reason as
// unreadable_file gives it.
int open_and_read_head(const wxString& path, std::vector<uint8_t>& head, wxString* why = nullptr);

// Opens path read-only, close-on-exec, only when it is a regular file. A
// named pipe would make open() and read() wait for a writer for good, and a
// device may never end; both are refused before anything is opened, and the
// open itself never waits, so a file swapped for a pipe after the check is
// refused too. The descriptor, or -1 with *why (when given) set to the
// reason as not_regular_file gives it.
int open_regular_file(const wxString& path, wxString* why = nullptr);
// The same as a stdio stream for binary reading, or null.
FILE* fopen_regular_file(const wxString& path, wxString* why = nullptr);

// Reads n bytes at offset of the open file fd into `into` and gives how many
// of them, from the first, arrived without a gap: fewer than n only at the
// end of the file or on a read error. The bytes are read in `parts` pieces
// of whole huge pages, the first on the caller's thread and the others at
// the same time on threads of the program's thread cache (on the caller's
// when none can be had).
size_t read_in_parts(int fd, void* into, size_t n, off_t offset, int parts);

// The parts for n bytes of fresh memory, whose first touch (the system
// zeroing it) costs about as much as the copy: one per 4 MiB, at most four,
// and no more than the CPUs other processes leave free.
int read_parts_for(size_t n);
