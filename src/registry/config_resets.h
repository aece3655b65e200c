// Configuration entries that the typed resources could not use.
#pragma once

#include <vector>

#include <wx/string.h>

// The keys of configuration entries present in the file but unusable (not a
// value of their type, or refused by the range checks) that were replaced by
// the built-in value since the last call; the list is emptied.
std::vector<wxString> take_reset_config_entries();
