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

// The dialogs are made when first asked for. The image display and location
// dialogs show models that their procedures keep from the start (ranges,
// enabling, the manual location follow data loaded later); the others read
// every value they show when made, and their procedures only copy later
// writes to their controls.
void MainFrame::create_config_dialogs(wxWindow* parent) {
  display_dialog_ = std::make_unique<deferred_dialog<image_display_dlg>>(parent, *this);
  location_rules_ = std::make_unique<location_rules>();
  location_dialog_ = std::make_unique<deferred_dialog<location_dlg>>(parent, *this);
}

namespace {

template <class Dialog>
Dialog* made(Dialog*& dialog, bool closed, wxWindow* parent, settings_host& host) {
  if (!dialog && !closed) dialog = new Dialog(parent, host);
  return dialog;
}

}  // namespace

comment_dlg* MainFrame::comment_dialog() { return made(comment_dialog_, dialogs_closed_, this, *this); }

image_display_dlg* MainFrame::display_dialog() { return display_dialog_ ? display_dialog_->dialog() : nullptr; }
location_dlg* MainFrame::location_dialog() { return location_dialog_ ? location_dialog_->dialog() : nullptr; }
mouse_dlg* MainFrame::mouse_dialog() { return made(mouse_dialog_, dialogs_closed_, this, *this); }
graphics_dlg* MainFrame::graphics_dialog() { return made(graphics_dialog_, dialogs_closed_, this, *this); }
material_dlg* MainFrame::material_dialog() { return made(material_dialog_, dialogs_closed_, this, *this); }

graphics_dlg* MainFrame::exchange_dialog(graphics_dlg* dialog) {
  graphics_dlg* own = graphics_dialog();
  graphics_dialog_ = dialog;
  return own;
}

material_dlg* MainFrame::exchange_dialog(material_dlg* dialog) {
  material_dlg* own = material_dialog();
  material_dialog_ = dialog;
  return own;
}

void MainFrame::stop_dialogs() {
  dialogs_closed_ = true;
  if (display_dialog_) display_dialog_->stop_listening();
  if (location_rules_) location_rules_->stop_listening();
  if (location_dialog_) location_dialog_->stop_listening();
  for (settings_dialog* d :
       std::initializer_list<settings_dialog*>{comment_dialog_, graphics_dialog_, mouse_dialog_, material_dialog_})
    if (d) d->stop_listening();
}

const shader* MainFrame::outline_shaders() { return outline_view ? &outline_view->shader_set() : nullptr; }

template <> comment_dlg* MainFrame::hosted<comment_dlg>() { return comment_dialog(); }
template <> mouse_dlg* MainFrame::hosted<mouse_dlg>() { return mouse_dialog(); }
template <> graphics_dlg* MainFrame::hosted<graphics_dlg>() { return graphics_dialog(); }
template <> material_dlg* MainFrame::hosted<material_dlg>() { return material_dialog(); }
template <> image_display_dlg* MainFrame::hosted<image_display_dlg>() { return display_dialog(); }
template <> location_dlg* MainFrame::hosted<location_dlg>() { return location_dialog(); }


