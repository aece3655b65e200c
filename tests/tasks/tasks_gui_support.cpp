#include "tasks_gui_support.h"

#include "app/main_frame.h"
#include "common/wx_events.h"
#include "data/file_menu.h"
#include "registry/resource_table.h"

std::string g_tasks_root, g_tasks_data;

namespace {

// Whether the open data have the recording's frames and pixels as written.
bool recording_as_written() {
  const resource_table_t& t = *resource_table;
  return t.RES_BUF_FRAMES->read() == TASK_FRAMES && t.RES_BUF_WIDTH->read() == TASK_WIDTH &&
         t.RES_BUF_HEIGHT->read() == TASK_HEIGHT && t.RES_XSCALE->read() == TASK_SCALE &&
         t.RES_YSCALE->read() == TASK_SCALE;
}

}  // namespace

bool open_task_recording() {
  // Data another test left open with other frames or pixel sizes are read
  // again: the tests draw and measure the recording as written.
  if (resource_table->RES_BUF_FRAMES->read() > 0) {
    if (recording_as_written()) return true;
    close_task_data();
  }
  return main_frame->try_read_halmondo_file(wxString::FromUTF8(g_tasks_data)) && recording_as_written();
}

void close_task_data() {
  if (resource_table->RES_BUF_FRAMES->read() == 0) return;
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  file_close(main_frame->default_name_counter);
  pump_events(3);
}
