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

#define NV_TO_THICKNESS_PAGE(handler, event_type, target) \
  void MainFrame::handler(event_type& event) {            \
    file_menu_handler_scope scope;                        \
    if (thickness_tab) thickness_tab->target(event);      \
  }
NV_TO_THICKNESS_PAGE(OnThickLineLength, wxScrollEvent, OnThickLineLength)
NV_TO_THICKNESS_PAGE(OnThickLineWidth, wxScrollEvent, OnThickLineWidth)
NV_TO_THICKNESS_PAGE(OnThickTechnique, wxCommandEvent, OnThickTechnique)
NV_TO_THICKNESS_PAGE(OnThickPostBlur, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickMetal, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickThreshold, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickEndoModel, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickSameLevels, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickLocalDensity, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickFWHM, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickReverse, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickIncInner, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickIncOuter, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickCreateCaps, wxCommandEvent, OnThickOption)
NV_TO_THICKNESS_PAGE(OnThickOuterDensity, wxCommandEvent, OnThickField)
NV_TO_THICKNESS_PAGE(OnThickCorticalDensity, wxCommandEvent, OnThickField)
NV_TO_THICKNESS_PAGE(OnThickInnerDensity, wxCommandEvent, OnThickField)
NV_TO_THICKNESS_PAGE(OnThickInPlaneFWHM, wxCommandEvent, OnThickField)
NV_TO_THICKNESS_PAGE(OnThickOutPlaneFWHM, wxCommandEvent, OnThickField)
NV_TO_THICKNESS_PAGE(OnThickMapDirection, wxCommandEvent, OnThickMapDirection)
NV_TO_THICKNESS_PAGE(OnThickCreateInner, wxCommandEvent, OnThickCreateInner)
NV_TO_THICKNESS_PAGE(OnThickCreateOuter, wxCommandEvent, OnThickCreateOuter)
NV_TO_THICKNESS_PAGE(OnThicknessSurfChoice, wxCommandEvent, OnThicknessSurfChoice)
NV_TO_THICKNESS_PAGE(OnThicknessSurfMap, wxCommandEvent, OnThicknessSurfMap)
NV_TO_THICKNESS_PAGE(OnThicknessSurfCompare, wxCommandEvent, OnThicknessSurfCompare)
NV_TO_THICKNESS_PAGE(OnThicknessSurfCreate, wxCommandEvent, OnThicknessSurfCreate)
NV_TO_THICKNESS_PAGE(OnThicknessConvertFWHM, wxCommandEvent, OnThicknessConvertFWHM)
#undef NV_TO_THICKNESS_PAGE
