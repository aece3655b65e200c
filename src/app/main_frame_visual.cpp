// The visualisation notebook's entry points, each forwarded to the notebook's
// pages.
#include <wx/grid.h>
#include <wx/notebook.h>

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "app/main_views.h"
#include "render3d/outline_canvas.h"
#include "settings/material_dlg.h"
#include "visual/ortho_page.h"
#include "visual/reslice_page.h"
#include "visual/spine_display_page.h"
#include "visual/thickness_display_page.h"
#include "visual/track_pages.h"
#include "visual/visual_pages.h"
#include "visual/volume_page.h"

// Builds the visualisation notebook and gives the rest of the main window its way to the pages.
// create_visual_pages collects the splitter, the views and two callbacks in visual_views,
// constructs visual_pages from them, and then sets the volume page's material callback. The other
// methods test visuals before going through it, so until the notebook is built they do nothing or
// return null.
void MainFrame::create_visual_pages(wxNotebook* notebook) {
  visual_views views;
  views.top = this;
  // The pointers are taken as they stand now, so the splitter and the views have to be created
  // before this method is called.
  views.splitter = lower_view_splitter;
  views.blank = blank_window;
  views.centre = centre_view;
  views.corner = corner_view;
  views.review = review_view;
  views.outline = outline_view;
  views.spine = &spine_state;
  views.spine_built = [this](spine_display_page& spine) {
    spine.orient_3d = [this](double front[3], double right[3]) {
      // Checked when the page asks, not when the callback is set; without a 3D view the request is
      // ignored.
      if (outline_view) outline_view->interactor().set_orientation(front, right);
    };
  };
  views.help_topic = [this](const wxString& topic) { help_page = topic; };
  visuals = std::make_unique<visual_pages>(notebook, views);
  // The row's material is edited through the material dialog.
  visuals->volume()->edit_material = [this] {
    material_dlg* dialog = material_dialog();
    return dialog && dialog->ShowModal() == wxID_OK;
  };
}

void MainFrame::reset_volume_properties(int index) {
  if (visuals && visuals->volume()) visuals->volume()->reset_volume_properties(index);
}


// The Thickness task page calls this through its enable_display_filters callback; it has no effect
// while the display page is missing.
void MainFrame::enable_thickness_display_filters(bool enable) {
  if (visuals && visuals->thickness_display()) visuals->thickness_display()->enable_filters(enable);
}

// The notebook's pages; none before the notebook is built.
template <> visual_pages* MainFrame::hosted<visual_pages>() { return visuals.get(); }
template <> reslice_page* MainFrame::hosted<reslice_page>() {
  return visuals ? with_controls(visuals->reslice()) : nullptr;
}
template <> ortho_page* MainFrame::hosted<ortho_page>() { return visuals ? with_controls(visuals->ortho()) : nullptr; }
template <> volume_page* MainFrame::hosted<volume_page>() { return visuals ? with_controls(visuals->volume()) : nullptr; }
template <> thickness_display_page* MainFrame::hosted<thickness_display_page>() {
  return visuals ? with_controls(visuals->thickness_display()) : nullptr;
}
// This lookup and the two after it return the page directly, without the with_controls step that
// the four above go through.
template <> pressure_page* MainFrame::hosted<pressure_page>() { return visuals ? visuals->pressure() : nullptr; }
template <> panorama_page* MainFrame::hosted<panorama_page>() { return visuals ? visuals->panorama() : nullptr; }
template <> spine_display_page* MainFrame::hosted<spine_display_page>() { return visuals ? visuals->spine() : nullptr; }
