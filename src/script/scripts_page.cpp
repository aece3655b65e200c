#include "script/scripts_page.h"

#include <wx/apptrait.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dir.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/textfile.h>
#include <wx/utils.h>

#include <csignal>

#include "data/data_io_ui.h"
#include "data/file_save.h"
#include "data/native_text.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "views/button_labels.h"
#include "views/toolkit_calls.h"
#include "views/work_progress_dialog.h"

namespace {

constexpr int kLoad = 6059, kRun = 6060, kSave = 6061, kEditor = 6062, kClear = 6063, kSaveOutput = 6064;
constexpr int kCurrentObjectChoice = 6173;
const wchar_t* const kWildcard = L"Text files (*.txt)|*.txt";

bool save_text(const wxString& path, const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  wxString why;
  if (save_file(path, std::string(utf8.data(), utf8.length()), &why)) return true;
  wxLogError(L"Cannot save %s: %s", printable_text(path), why);
  return false;
}

// Catches SIGTERM and SIGINT for a batch run when start-up has not done so
// already, and gives them back afterwards only then.
class batch_signals {
 public:
  batch_signals() : caught_here_(catch_stop_signals()) {}
  ~batch_signals() {
    if (caught_here_) release_stop_signals();
  }
  batch_signals(const batch_signals&) = delete;
  batch_signals& operator=(const batch_signals&) = delete;

 private:
  bool caught_here_;
};

// UTF-8, else Latin-1. Swapped in, not assigned: a script may hold lines
// of megabytes, and assigning a string copies it.
bool read_text(const wxString& path, wxString& text) {
  std::string bytes;
  if (!read_whole_file(path, bytes)) return false;
  wxString decoded = wxString::FromUTF8(bytes.data(), bytes.size());
  if (decoded.empty() && !bytes.empty()) wxString(bytes.data(), wxConvISO8859_1, bytes.size()).swap(decoded);
  text.swap(decoded);
  return true;
}

wxChoice* find_choice(wxWindow* from, int id) {
  wxWindow* top = wxGetTopLevelParent(from);
  return top ? dynamic_cast<wxChoice*>(top->FindWindow(id)) : nullptr;
}

}  // namespace

scripts_page::scripts_page(wxNotebook* notebook, task_page_host& host, script_actions& actions)
    : task_page(notebook, L"Scripts", host), actions_(actions) {
  // The editor and the output are built when first shown; the model holds
  // what they will show.
  defer_build();
  script = std::make_unique<Script>(static_cast<script_host&>(*this));
  choose_file = [this](const wxString& message, const wxString& current, bool save) {
    const wxFileName name(current);
    wxFileDialog dialog(wxGetTopLevelParent(this), message, name.GetPath(wxPATH_GET_VOLUME), name.GetFullName(),
                        kWildcard, save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN, wxDefaultPosition,
                        wxDefaultSize, L"filedlg");
    return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
  };
}

void scripts_page::build_controls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  const wxSize button_size = dialog_units(24, -1);

  auto* editor_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Script Editor:");
  auto* editor_row = new wxBoxSizer(wxHORIZONTAL);
  for (auto [id, label] : {std::pair<int, const wchar_t*>{kLoad, L"Load"}, {kRun, L"Run"}, {kSave, L"Save"}})
    editor_row->Add(new wxButton(editor_box->GetStaticBox(), id, label, wxDefaultPosition, button_size), 0,
                    wxALL, 5);
  editor_box->Add(editor_row, 0, wxALIGN_CENTER | wxALL, 5);
  script_editor = new wxTextCtrl(editor_box->GetStaticBox(), kEditor, wxEmptyString, wxDefaultPosition,
                                 dialog_units(-1, 160), wxTE_MULTILINE | wxTE_DONTWRAP | wxSUNKEN_BORDER);
  editor_box->Add(script_editor, 0, wxEXPAND | wxALL, 5);
  sizer->Add(editor_box, 0, wxEXPAND | wxALL, 5);

  auto* output_box = new wxStaticBoxSizer(wxVERTICAL, this, L"Script Output:");
  auto* output_row = new wxBoxSizer(wxHORIZONTAL);
  for (auto [id, label] : {std::pair<int, const wchar_t*>{kClear, L"Clear"}, {kSaveOutput, L"Save"}})
    output_row->Add(new wxButton(output_box->GetStaticBox(), id, label, wxDefaultPosition, button_size), 0,
                    wxALL, 5);
  output_box->Add(output_row, 0, wxALIGN_CENTER);
  script_output = new wxTextCtrl(output_box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition,
                                 dialog_units(-1, 160),
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxSUNKEN_BORDER);
  output_box->Add(script_output, 0, wxEXPAND | wxALL, 5);
  sizer->Add(output_box, 0, wxEXPAND | wxALL, 5);

  host_.send_enter_on_focus_loss(script_editor);
  host_.send_enter_on_focus_loss(script_output);
  SetSizer(sizer);
  // Before show_model, which has the toolkit lay the page out.
  keep_button_labels_whole(this);
  show_model();
  fit_contents();
  // Typing goes into the model at once: Run and Save use the model, and
  // showing it again never undoes an edit.
  Bind(wxEVT_TEXT, &scripts_page::OnScriptEdited, this, kEditor);
}

// ---- the model into the controls ---------------------------------------------------

void scripts_page::show_model() {
  if (given_.editor_revision != model_.editor_revision()) {
    given_.editor_revision = model_.editor_revision();
    script_editor->ChangeValue(model_.shown());
    script_editor->SetEditable(!model_.abridged());
    if (model_.abridged())
      script_editor->SetToolTip(wxString::Format(
          L"Lines longer than %zu characters are shown cut short and cannot be edited here; "
          L"Run and Save use them whole.",
          SCRIPT_EDITOR_LONGEST_LINE));
    else
      script_editor->UnsetToolTip();
  }
  const wxString& output = model_.output();
  if (given_.output_revision != model_.output_revision() ||
      output.length() > given_.output_from + 2 * SCRIPT_OUTPUT_SHOWN) {
    given_.output_revision = model_.output_revision();
    given_.output_from = script_output_shown_from(output);
    script_output->ChangeValue(given_.output_from == 0 ? output
                                                       : SCRIPT_OUTPUT_CUT_NOTE + output.Mid(given_.output_from));
    // Shown at once, as a run's output is; laid out first, as the page
    // may just have been built or chosen.
    toolkit_settle_layout(script_output->GetHandle());
    script_output->Update();
  } else if (given_.output_length < output.length()) {
    script_output->AppendText(output.Mid(given_.output_length));
  }
  given_.output_length = output.length();
}

scripts_page::~scripts_page() {
  progress_.reset();
  stop_listening();
  script.reset();
}

void scripts_page::stop_listening() {
  task_page::stop_listening();
  if (script) script->stop_listening();
}

// ---- what the script reaches through the page ----------------------------------

wxString scripts_page::script_text() { return model_.script(); }

void scripts_page::append_output(const wxString& text) {
  model_.append_output(text);
  show_model_if_built();
}

bool scripts_page::directory_exists(const wxString& dir) { return !dir.empty() && wxDirExists(dir); }

std::vector<wxString> scripts_page::list_files(const wxString& dir, const wxString& filter) {
  return list_files_once(dir, filter);
}

std::vector<wxString> scripts_page::object_names() {
  wxChoice* choice = find_choice(this, kCurrentObjectChoice);
  if (!choice) return {};
  const wxArrayString items = choice->GetStrings();
  return std::vector<wxString>(items.begin(), items.end());
}

std::vector<wxString> scripts_page::surface_names() {
  wxChoice* choice = host_.thickness_surface_choice();
  if (!choice) return {};
  const wxArrayString items = choice->GetStrings();
  return std::vector<wxString>(items.begin(), items.end());
}

wxString scripts_page::selected_surface() {
  wxChoice* choice = host_.thickness_surface_choice();
  return choice && choice->GetSelection() != wxNOT_FOUND ? choice->GetStringSelection() : wxString();
}

// The run's dialog appears once the run has lasted as long as the work of a
// script waits before showing its own: making and drawing one cost more than
// the whole work of a short run.
void scripts_page::open_progress_dialog() {
  progress_.reset();
  progress_wanted_ = true;
  progress_wait_.restart();
}

bool scripts_page::move_progress_dialog(int position) {
  if (!progress_ && progress_wanted_ && progress_wait_.over())
    progress_ = std::make_unique<work_progress_dialog>(
        L"Running script", L"Currently running script\n", 10000, nullptr,
        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME |
            wxPD_REMAINING_TIME | wxSTAY_ON_TOP);
  return !progress_ || progress_->Update(position);
}

void scripts_page::close_progress_dialog() {
  progress_.reset();
  progress_wanted_ = false;
}

// With the dialog up, every other window is disabled while events pass, so
// that only its Cancel answers. Before it is up nothing is disabled (for a
// short run that was most of its cost): the user's input waits until the
// run has ended, and everything else passes, the program's own queued
// events and an idle turn included, as in a full yield.
void scripts_page::yield() {
  if (progress_) {
    wxSafeYield(progress_.get(), true);
    return;
  }
  auto turn_once = [](wxEventLoopBase& loop) {
    if (loop.IsYielding()) return;
    // A yield for less than every kind of event leaves the queued events
    // and the idle turn out.
    loop.YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    loop.ProcessIdle();
  };
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    turn_once(*loop);
    return;
  }
  // A batch run started before the main loop: a loop of its own for the turn.
  wxAppTraits* traits = wxTheApp ? wxTheApp->GetTraits() : nullptr;
  std::unique_ptr<wxEventLoopBase> turn(traits ? traits->CreateEventLoop() : nullptr);
  if (!turn) return;
  wxEventLoopActivator active(turn.get());
  turn_once(*turn);
}

// ---- the page's commands --------------------------------------------------------

void scripts_page::put_script(const wxString& text) {
  model_.put_script(text);
  show_model_if_built();
}

void scripts_page::report_missing(const wxString&) {
  resource_table_t& rt = *resource_table;
  rt.RES_SCRIPT_FILENAME->write(wxFileName());
  model_.clear_output();
  show_model_if_built();
  rt.RES_SCRIPT_WRITE_MESSAGE->write(L"Script file doesn't exist.");
}

void scripts_page::load_editor(const wxString& path) {
  wxString text;
  if (!read_text(path, text)) {
    report_missing(path);
    return;
  }
  resource_table->RES_SCRIPT_FILENAME->write(wxFileName(path));
  model_.put_script(text);
  model_.clear_output();
  show_model_if_built();
}

void scripts_page::OnScriptLoad(wxCommandEvent&) {
  const wxString path = choose_file(L"Choose script file",
                                    resource_table->RES_SCRIPT_FILENAME->read().GetFullPath(), false);
  if (path.empty()) return;
  if (wxFileExists(path))
    load_editor(path);
  else
    report_missing(path);
}

bool scripts_page::save_script_editor() {
  resource_table_t& rt = *resource_table;
  const wxString path =
      choose_file(L"Script file must be saved to run (include .txt)", rt.RES_SCRIPT_FILENAME->read().GetFullPath(), true);
  if (path.empty()) return false;
  if (!save_text(path, model_.script())) return false;
  model_.saved();
  rt.RES_SCRIPT_FILENAME->write_no_changeprocs(wxFileName(path));
  rt.RES_DEBUG_FILENAME->write_no_changeprocs(
      wxFileName(script_debug_file_name(path, wxFileName(path).GetModificationTime())));
  base_res_t::make_pending_writes_happen();
  return true;
}

void scripts_page::OnScriptSave(wxCommandEvent&) { save_script_editor(); }

void scripts_page::OnScriptEditorRun(wxCommandEvent&) {
  if (model_.modified() && !save_script_editor()) return;
  if (!script->run()) wxLogError(L"Error in Script. See log for details.");
}

void scripts_page::OnScriptSaveAs(wxCommandEvent&) {
  const wxString path = choose_file(L"Choose script file to save as (include .txt)",
                                    resource_table->RES_DEBUG_FILENAME->read().GetFullPath(), true);
  if (path.empty()) return;
  resource_table->RES_DEBUG_FILENAME->write(wxFileName(path));
  save_text(path, model_.output());
}

void scripts_page::OnScriptClearOutput(wxCommandEvent&) {
  model_.clear_output();
  show_model_if_built();
}

void scripts_page::OnScriptEdited(wxCommandEvent& event) {
  model_.edit(script_editor->GetValue());
  show_model_if_built();
  event.Skip();
}

bool scripts_page::batch_run(const wxString& script_file, const wxString& log_file, bool closes_after) {
  if (!wxFileExists(script_file)) {
    report_missing(script_file);
    wxLogError(L"Script file doesn't exist: %s", printable_text(script_file));
    return false;
  }
  wxString text;
  if (!read_text(script_file, text)) {
    report_missing(script_file);
    return false;
  }
  resource_table->RES_SCRIPT_FILENAME->write(wxFileName(script_file));
  model_.put_script(text);
  model_.clear_output();
  model_.set_in_batch(true);
  show_model_if_built();
  bool ok = false;
  if (const int early = script_interrupt_signal()) {
    // Stopped while the program started: no step of the script has run.
    script->log_error(L"The run was stopped before it began: " + stop_signal_name(early) +
                      L" arrived while the program started.");
    note_stop_logged();
  } else {
    // A signal from here on stops the run at its next step, with its log.
    batch_signals stop_on_signal;
    // Nobody answers a batch run: questions take their default answers, and
    // the log says what was asked and answered.
    unattended_scope unasked([this](const wxString& line) { script->log_reported(wxLOG_Warning, line); });
    ok = script->run();
  }
  // The closing after a batch run asks nothing either.
  if (closes_after) {
    const wxString dropped = actions_.script_unsaved_changes();
    if (!dropped.empty()) script->log_warning(L"The program closes without saving the changes to " + dropped);
  }
  model_.set_in_batch(false);
  if (!ok) wxLogError(L"Error in Script. See log for details.");
  if (!log_file.empty() && !save_text(log_file, model_.output())) ok = false;
  return ok;
}
