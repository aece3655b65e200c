// The Thickness task page as the main window builds it and routes its
// command-table entries to it.
#include <wx/notebook.h>

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"
#include "tasks/thickness_page.h"

void MainFrame::create_thickness_page(wxNotebook* notebook) {
  thickness_tab = new thickness_page(notebook, *this);
  thickness_tab->enable_display_filters = [this](bool on) { enable_thickness_display_filters(on); };
  // The controls scripts select and test for their enabled state.
  thickness_script_controls& c = thickness_controls;
  c.current_surface = thickness_tab->current_surface;
  c.alternate_surface = thickness_tab->alternate_surface;
  c.map_current = thickness_tab->map_button;
  c.compare = thickness_tab->compare_button;
  c.estimate_density = thickness_tab->estimate_density;
  c.load_results = thickness_tab->load_button;
  c.save_results = thickness_tab->save_button;
  c.create_alternate = thickness_tab->create_button;
}

template <> thickness_page* MainFrame::hosted<thickness_page>() { return thickness_tab; }
