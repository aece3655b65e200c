// The command table's forwarder to the pages and dialogs that own controls.
#pragma once

#include "app/app_file_menu_ui.h"
#include "app/main_frame.h"

template <auto Handler>
void MainFrame::to(event_of_t<Handler>& event) {
  file_menu_handler_scope scope;
  if (page_of_t<Handler>* page = hosted<page_of_t<Handler>>()) (page->*Handler)(event);
}
