// nv_tool roundtrip IN.hm OUT.hm: reads IN and its frames exactly as File >
// Open does and writes them as Save as does. Exit status 0 on success; 1
// when reading or writing fails; 2 for a wrong command line; 3 when IN was
// read but some of its data could not be kept (lines skipped, frames
// dropped, incomplete frame records), in which case nothing is written.
#include <wx/log.h>

#include <cstdio>

#include "data/data_io_ui.h"
#include "data/native_file.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace {

int roundtrip(const wxString& in, const wxString& out) {
  console_data_io_ui ui;
  data_ui_scope scope(ui);
  headless_session session;
  native_read_losses losses;
  if (!open_native_file(in, &losses)) return 1;
  if (!losses.none()) {
    ui.message(wxLOG_Error,
               wxString::Format("\"%s\" could not be read without losing data (%s); \"%s\" was "
                                "not written.",
                                printable_text(in), losses.describe(), printable_text(out)));
    return 3;
  }
  return save_native_file_as(out, false) ? 0 : 1;
}

}  // namespace

int run_roundtrip(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: nv_tool roundtrip IN.hm OUT.hm\n");
    return 2;
  }
  return roundtrip(wxString(argv[2]), wxString(argv[3]));
}
