// The settings dialogs: building them, and the command-table entries of
// their controls, each forwarded to its dialog.
#include <wx/clrpicker.h>
#include <wx/dialog.h>

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "render3d/outline_canvas.h"
#include "settings/comment_dlg.h"
#include "settings/graphics_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/material_dlg.h"
#include "settings/mouse_dlg.h"

void MainFrame::create_config_dialogs(wxWindow* parent) {
  comment_dialog = new comment_dlg(parent, *this);
  display_dialog = new image_display_dlg(parent, *this);
  location_dialog = new location_dlg(parent, *this);
  graphics_dialog = new graphics_dlg(parent, *this);
  mouse_dialog = new mouse_dlg(parent, *this);
  material_dialog = new material_dlg(parent, *this);
}

const shader* MainFrame::outline_shaders() { return outline_view ? &outline_view->shader_set() : nullptr; }

template <> comment_dlg* MainFrame::hosted<comment_dlg>() { return comment_dialog; }
template <> mouse_dlg* MainFrame::hosted<mouse_dlg>() { return mouse_dialog; }
template <> graphics_dlg* MainFrame::hosted<graphics_dlg>() { return graphics_dialog; }
template <> material_dlg* MainFrame::hosted<material_dlg>() { return material_dialog; }
// The image display and location dialogs are held as plain dialogs.
template <> image_display_dlg* MainFrame::hosted<image_display_dlg>() {
  return static_cast<image_display_dlg*>(display_dialog);
}
template <> location_dlg* MainFrame::hosted<location_dlg>() { return static_cast<location_dlg*>(location_dialog); }


