// Feeds arbitrary bytes to the configuration file reader. Every entry it
// keeps must be a key of letters, digits and underscores with a value free
// of control characters, and writing the entries out and reading them back
// must give the same entries: a setting read is never changed by a save.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "data/config_file.h"
#include "fuzz_input_file.h"

namespace {

std::map<wxString, wxString> entries(wxFileConfig& config) {
  std::map<wxString, wxString> out;
  wxString key;
  long cookie = 0;
  for (bool more = config.GetFirstEntry(key, cookie); more; more = config.GetNextEntry(key, cookie)) {
    wxString value;
    if (!config.Read(key, &value)) std::abort();
    out[key] = value;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  wxFileName name;
  if (!write_fuzz_input(data, size, "config", ".ini", name)) return 0;
  const std::unique_ptr<wxFileConfig> config = load_config_file(name.GetFullPath());
  if (config->GetNumberOfGroups() != 0) std::abort();
  const std::map<wxString, wxString> first = entries(*config);
  for (const auto& e : first) {
    for (wxUniChar c : e.first)
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
        std::abort();
    for (wxUniChar c : e.second)
      if (c < 0x20 && c != '\t') std::abort();
  }
  const wxString again = name.GetFullPath() + ".saved";
  if (!save_config_file(*config, again)) return 0;
  const std::unique_ptr<wxFileConfig> reread = load_config_file(again);
  if (entries(*reread) != first) std::abort();
  return 0;
}
