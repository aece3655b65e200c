// Text read from a data file, made safe to quote in a message: a terminal,
// a log file or a dialog must never act on control characters that a file
// (by accident or by design) holds.
#pragma once

#include <wx/string.h>

// The text with every control character (C0, DEL and C1) written as \xNN,
// the rest as it is.
wxString printable_text(const wxString& text);
