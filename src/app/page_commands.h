// The command table's forwarder to the pages and dialogs that own controls,
// and the pages and dialogs it finds; include it to call either.
#pragma once

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"

// Incomplete types are enough for the pointers returned below; a source file that names a page's
// handler needs that page's full definition.
class draw_page;
class fit_model_page;
class landmarks_page;
class thickness_page;
class pressure_task_page;
class spine_page;
class reslice_page;
class ortho_page;
class volume_page;
class thickness_display_page;
class pressure_page;
class panorama_page;
class spine_display_page;
class image_display_dlg;
class task_pages;
class visual_pages;
class location_dlg;

// Each specialisation must be declared before its first use, or the compiler may instantiate the
// general template instead, so a page added here needs its declaration in this list as well as a
// definition elsewhere.
template <> task_pages* MainFrame::hosted<task_pages>();
template <> visual_pages* MainFrame::hosted<visual_pages>();
template <> draw_page* MainFrame::hosted<draw_page>();
template <> fit_model_page* MainFrame::hosted<fit_model_page>();
template <> landmarks_page* MainFrame::hosted<landmarks_page>();
template <> thickness_page* MainFrame::hosted<thickness_page>();
template <> scripts_page* MainFrame::hosted<scripts_page>();
template <> pressure_task_page* MainFrame::hosted<pressure_task_page>();
template <> spine_page* MainFrame::hosted<spine_page>();
template <> reslice_page* MainFrame::hosted<reslice_page>();
template <> ortho_page* MainFrame::hosted<ortho_page>();
template <> volume_page* MainFrame::hosted<volume_page>();
template <> thickness_display_page* MainFrame::hosted<thickness_display_page>();
template <> pressure_page* MainFrame::hosted<pressure_page>();
template <> panorama_page* MainFrame::hosted<panorama_page>();
template <> spine_display_page* MainFrame::hosted<spine_display_page>();
template <> comment_dlg* MainFrame::hosted<comment_dlg>();
template <> mouse_dlg* MainFrame::hosted<mouse_dlg>();
template <> graphics_dlg* MainFrame::hosted<graphics_dlg>();
template <> material_dlg* MainFrame::hosted<material_dlg>();
template <> image_display_dlg* MainFrame::hosted<image_display_dlg>();
template <> location_dlg* MainFrame::hosted<location_dlg>();

// The handler is a template argument, so each one yields its own member function of MainFrame; the
// page to look up and the event type both follow from it.
template <auto Handler>
void MainFrame::to(event_of_t<Handler>& event) {
  // Lives until the function returns, so it spans the lookup and the whole handler, even when the
  // handler throws.
  file_menu_handler_scope scope;
  // The page is looked up afresh for each event; when there is none, the event ends here without
  // being skipped.
  if (page_of_t<Handler>* page = hosted<page_of_t<Handler>>()) (page->*Handler)(event);
}
