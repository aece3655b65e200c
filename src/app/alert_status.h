// The text of the status bar's alert field.
#pragma once

#include <wx/string.h>

#include <cstddef>

// Status field 1: the alert text, cut to its first ALERT_STATUS_LONGEST
// characters and "\u2026". No status bar is that wide, and the toolkit
// lays out the whole text at every paint to fit it to the field: a text of
// megabytes (a script may set one) took seconds and hundreds of megabytes.
constexpr size_t ALERT_STATUS_LONGEST = 1000;
wxString alert_status_text(const wxString& alert);
