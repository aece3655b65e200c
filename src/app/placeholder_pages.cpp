// The task pages, visualisation pages and settings dialogs still to come,
// as empty shells: each page is an empty page of its notebook and each
// dialog a hidden, empty dialog whose command events reach the main window.
// The pages and dialogs themselves replace these builders.
#include <wx/notebook.h>

#include "app/main_frame.h"
#include "registry/resource_table.h"
#include "tasks/task_page.h"

// The pages still to come: each an empty scrolled page under its label.
void MainFrame::create_fit_model_page(wxNotebook* notebook) { new task_page(notebook, L"Fit shape model", *this); }


