/*
 * Runs the File menu's questions as modal dialogs and passes the answers back through output
 * parameters, which are written only once the user has confirmed. Where dialogs are suppressed, a
 * file, folder, text or list question is noted and returns false at once. Under GTK a signal
 * handler also keeps the typed save name in step with the chosen filter. file_menu_handler_scope
 * puts these dialogs and the image writer in place for its own lifetime.
 */
#include "app/app_file_menu_ui.h"

#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/log.h>
#include <wx/textdlg.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "data/data_io_ui.h"

#ifdef __WXGTK__
#include "views/toolkit_calls.h"
#endif

namespace {

#ifdef __WXGTK__
// Whether the calls the filter hook makes were found in the toolkit in use.
bool chooser_callable() {
  // The list holds the calls on_filter_changed makes plus the connecting call itself. A toolkit
  // call added to that handler must be added here too, or it would be made unchecked.
  const toolkit_calls& g = toolkit();
  return toolkit_has(g.g_signal_connect_data, g.gtk_file_chooser_get_filter, g.gtk_file_chooser_list_filters,
                     g.g_slist_index, g.g_slist_free, g.gtk_file_chooser_get_current_name,
                     g.gtk_file_chooser_set_current_name, g.g_free);
}

// "notify::filter" of the dialog's file chooser: the typed name takes the
// new filter's extension.
void on_filter_changed(void* chooser, void*, void* wildcard_data) {
  const toolkit_calls& g = toolkit();
  // GTK hands over the list but keeps the filters in it, so g_slist_free releases the links alone,
  // and only after the index has been counted.
  void* filters = g.gtk_file_chooser_list_filters(chooser);
  const int index = g.g_slist_index(filters, g.gtk_file_chooser_get_filter(chooser));
  g.g_slist_free(filters);
  char* current = g.gtk_file_chooser_get_current_name(chooser);
  if (!current) return;
  const wxString name = wxString::FromUTF8(current);
  g.g_free(current);
  const wxString renamed = name_for_filter(name, *static_cast<const wxString*>(wildcard_data), index);
  if (renamed != name) g.gtk_file_chooser_set_current_name(chooser, renamed.utf8_str());
}

// Destroy notification of the signal connection: GLib calls it when the handler goes away with the
// widget, which frees the copy made in follow_filter_with_extension.
void forget_wildcard(void* data, void*) { delete static_cast<wxString*>(data); }
#endif

void note_suppressed(const wxString& what) {
  note_unasked_answer(what, L"no dialog in a batch or test run", L"Cancel");
}

}  // namespace

DisplaySaveTypeHook::DisplaySaveTypeHook(const std::vector<std::pair<wxString, bool>>& boxes) {
  for (const auto& b : boxes) {
    labels_.push_back(b.first);
    states_.push_back(b.second);
  }
}

void DisplaySaveTypeHook::AddCustomControls(wxFileDialogCustomize& customizer) {
  // Labels, states and boxes are matched by index, so pointers left from an earlier showing must
  // go before new ones are added. The boxes belong to the dialog.
  boxes_.clear();
  for (size_t k = 0; k < labels_.size(); ++k) {
    wxFileDialogCheckBox* box = customizer.AddCheckBox(labels_[k]);
    box->SetValue(states_[k]);
    boxes_.push_back(box);
  }
}

// The toolkit calls this when the dialog is accepted, while the check boxes still exist. After a
// cancel the states keep their starting values.
void DisplaySaveTypeHook::TransferDataFromCustomControls() {
  for (size_t k = 0; k < boxes_.size(); ++k) states_[k] = boxes_[k]->GetValue();
}

void follow_filter_with_extension(wxFileDialog& dialog, const wxString& wildcard) {
#ifdef __WXGTK__
  const toolkit_calls& g = toolkit();
  if (!chooser_callable() || !dialog.GetHandle()) return;
  // The wildcard lives as long as the dialog's widget, which the signal
  // cannot outlive.
  auto* kept = new wxString(wildcard);
  g.g_signal_connect_data(dialog.GetHandle(), "notify::filter",
                          reinterpret_cast<toolkit_calls::callback_t>(&on_filter_changed), kept, &forget_wildcard, 0);
#else
  (void)dialog;
  (void)wildcard;
#endif
}

bool wx_file_menu_ui::choose_file(const file_dialog_request& request, file_dialog_result& result) {
  if (dialogs_suppressed()) {
    note_suppressed(request.message);
    return false;
  }
  long style = request.multiple ? long(wxFD_OPEN | wxFD_MULTIPLE) : long(wxFD_OPEN);
  // A save request replaces the whole style, so multiple has no effect on it; the choice between
  // GetPaths and GetPath below tests the same pair of flags.
  if (request.save) style = request.ask_overwrite ? long(wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : long(wxFD_SAVE);
  // Over a modal dialog that asks (the material dialog's Save), else over
  // the main window.
  wxWindow* over = main_frame;
  if (wxWindow* focus = wxWindow::FindFocus())
    if (auto* modal = dynamic_cast<wxDialog*>(wxGetTopLevelParent(focus)))
      if (modal->IsModal()) over = modal;
  wxFileDialog dialog(over, request.message, request.folder, request.name, request.wildcard,
                      style);
  // The starting filter is set before the signal is connected, so this selection does not itself
  // rename the proposed file.
  dialog.SetFilterIndex(request.filter_index);
  if (request.save) follow_filter_with_extension(dialog, request.wildcard);
  // The dialog refers to the hook while it runs, so the hook must outlive ShowModal; its states
  // are read afterwards.
  DisplaySaveTypeHook hook(request.checks);
  if (!request.checks.empty()) dialog.SetCustomizeHook(hook);
  if (dialog.ShowModal() != wxID_OK) return false;
  if (request.multiple && !request.save) {
    wxArrayString paths;
    dialog.GetPaths(paths);
    result.paths.assign(paths.begin(), paths.end());
    result.path = result.paths.empty() ? wxString() : result.paths.front();
  } else {
    result.path = dialog.GetPath();
  }
  result.filter_index = dialog.GetFilterIndex();
  result.checks = hook.states();
  return true;
}

bool wx_file_menu_ui::choose_folder(const wxString& message, const wxString& folder,
                                    wxString& path) {
  if (dialogs_suppressed()) {
    note_suppressed(message);
    return false;
  }
  wxDirDialog dialog(main_frame, message, folder, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (dialog.ShowModal() != wxID_OK) return false;
  path = dialog.GetPath();
  return true;
}

bool wx_file_menu_ui::ask_ok_cancel(const wxString& caption, const wxString& text) {
  dialog_request_t request;
  request.caption = caption;
  request.text = text;
  request.style = wxOK | wxCANCEL | wxICON_WARNING;
  // The style has no wxCANCEL_DEFAULT, so with dialogs suppressed and no hook this returns true,
  // whereas the file, folder, text and list questions return false.
  return show_message_dialog(main_frame, request) == wxID_OK;
}

bool wx_file_menu_ui::ask_text(const wxString& caption, const wxString& message,
                               const wxString& initial, wxString& text) {
  if (dialogs_suppressed()) {
    note_suppressed(caption);
    return false;
  }
  wxTextEntryDialog dialog(main_frame, message, caption, initial, wxOK | wxCANCEL | wxCENTRE);
  if (dialog.ShowModal() != wxID_OK) return false;
  text = dialog.GetValue();
  return true;
}

bool wx_file_menu_ui::choose_one(const wxString& caption, const wxString& message,
                                 const std::vector<wxString>& choices, int& index) {
  if (dialogs_suppressed()) {
    note_suppressed(caption);
    return false;
  }
  wxArrayString items;
  for (const wxString& c : choices) items.Add(c);
  wxSingleChoiceDialog dialog(main_frame, message, caption, items, nullptr,
                              wxCHOICEDLG_STYLE | wxRESIZE_BORDER | wxCENTRE);
  dialog.SetSelection(0);
  if (dialog.ShowModal() != wxID_OK || dialog.GetSelection() < 0) return false;
  index = dialog.GetSelection();
  return true;
}

void wx_file_menu_ui::show_message(const wxString& caption, const wxString& text) {
  dialog_request_t request;
  request.caption = caption;
  request.text = text;
  request.style = wxOK | wxICON_EXCLAMATION;
  show_message_dialog(main_frame, request);
}

file_menu_handler_scope::file_menu_handler_scope() {
  if (!file_menu_ui_installed()) ui_scope_.emplace(ui_);
  // A nested scope finds the outer one's writer, leaves writer_installed_ false and so does not
  // remove that writer when it ends.
  if (!current_frame_image_writer()) {
    set_frame_image_writer(&writer_);
    writer_installed_ = true;
  }
}

file_menu_handler_scope::~file_menu_handler_scope() {
  // This body runs before the members are destroyed, so the shared pointer is cleared while
  // writer_ still exists. ui_scope_ is declared after ui_ and therefore ends before it.
  if (writer_installed_) set_frame_image_writer(nullptr);
}
