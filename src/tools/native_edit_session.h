// Shared start of the commands that open a data file as File > Open does and
// write a changed copy as Save as does (correct, segment).
#pragma once

#include <wx/string.h>

#include "data/data_io_ui.h"
#include "data/native_file.h"
#include "medical/dicom_utility.h"
#include "medical/toolkit/wx_image_toolkit.h"
#include "registry/printable_text.h"
#include "tools/headless_session.h"

class native_edit_session {
 public:
  native_edit_session() : scope_(ui_) {}

  // 0 when IN was read whole; else the exit code, the reason reported: 1
  // when it could not be read, 3 when reading it lost data (OUT is then not
  // written, since the copy would lack what was lost).
  int open(const wxString& in, const wxString& out) {
    native_read_losses losses;
    if (!open_native_file(in, &losses)) return 1;
    if (losses.none()) return 0;
    ui_.message(wxLOG_Error, wxString::Format("\"%s\" could not be read without losing data; "
                                              "\"%s\" was not written.", printable_text(in), printable_text(out)));
    return 3;
  }

  console_data_io_ui& ui() { return ui_; }

 private:
  // The frame windowing and the image toolkit, installed before the session.
  struct installs {
    installs() {
      dicom_utility::install_frame_windowing();
      install_toolkit_images();
    }
  };
  console_data_io_ui ui_;
  data_ui_scope scope_;
  installs installs_;
  headless_session session_;
};
