/*
 * Gets an answer to a message dialog from one of three sources, tried in this order: the installed
 * hook, the style's default answer when dialogs are suppressed, and a modal wxMessageDialog. The
 * hook is one function-local static shared by all callers, so code that replaces it for a while
 * must put back the one set_dialog_hook returned.
 */
#include "app/app_dialogs.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "data/data_io_ui.h"

namespace {

dialog_hook_t& hook() {
  static dialog_hook_t h;
  return h;
}

int default_answer(long style) {
  if (style & wxYES_NO) return (style & wxNO_DEFAULT) ? wxID_NO : wxID_YES;
  // Both flags are needed for Cancel: a plain wxOK | wxCANCEL question is answered with wxID_OK.
  if ((style & wxCANCEL) && (style & wxCANCEL_DEFAULT)) return wxID_CANCEL;
  return wxID_OK;
}

const char* answer_name(int answer) {
  switch (answer) {
    case wxID_YES:
      return "Yes";
    case wxID_NO:
      return "No";
    case wxID_CANCEL:
      return "Cancel";
    default:
      return "OK";
  }
}

}  // namespace

dialog_hook_t set_dialog_hook(dialog_hook_t h) {
  dialog_hook_t old = std::move(hook());
  hook() = std::move(h);
  return old;
}

bool dialogs_suppressed() { return unattended() || wxGetEnv(L"NV_LOG_TO_STDERR", nullptr); }

int show_message_dialog(wxWindow* parent, const dialog_request_t& request) {
  if (hook()) return hook()(request);
  if (dialogs_suppressed()) {
    const int answer = default_answer(request.style);
    note_unasked_answer(request.caption, request.text, answer_name(answer));
    return answer;
  }
  wxMessageDialog dialog(parent, request.text, request.caption, request.style);
  // SetOKCancelLabels replaces both labels, so the one left empty gets the stock text.
  if (!request.ok_label.empty() || !request.cancel_label.empty())
    dialog.SetOKCancelLabels(request.ok_label.empty() ? wxString(wxGetStockLabel(wxID_OK))
                                                      : request.ok_label,
                             request.cancel_label.empty() ? wxString(wxGetStockLabel(wxID_CANCEL))
                                                          : request.cancel_label);
  return dialog.ShowModal();
}
