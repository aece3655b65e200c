// Text read from a data file, made safe to quote in a message: a terminal,
// a log file or a dialog must never act on control characters that a file
// (by accident or by design) holds.
#pragma once

#include <wx/string.h>

// The text with every control character (C0, DEL and C1), and every byte of
// a file name that is not UTF-8 (kept by the file-name conversion as a
// private-use character), written as \xNN in lower-case hex, the way a shell
// takes it in $'...'; the rest as it is.
wxString printable_text(const wxString& text);
