// The Thickness page's "Load results to current", "Save results for current"
// and normal-blur commands, with the file dialog or a script's results name
// around the thickness library's commands; and "Estimate cortical density"
// with its questions, progress and graph window.
#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/log.h>

#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "plot/density_graph_window.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "tasks/thickness_page.h"
#include "tasks/thickness_progress.h"
#include "thickness/density_estimation.h"
#include "thickness/thickness_results.h"

namespace {

const wchar_t* const kResultsWildcard = L"Binary points file|*.bin|Surface file|*.wrl|All files|*.*";

class page_density_ui : public density_estimation_ui {
 public:
  page_density_ui(thickness_page& page, std::function<void()> select, std::function<bool(const wxString&)> ask)
      : page_(page), select_(std::move(select)), ask_(std::move(ask)), progress_(wxGetTopLevelParent(&page)) {}
  thickness_mapping_hooks* hooks() override { return &progress_; }
  void select_page() override { select_(); }
  bool ask(const wxString& question) override { return ask_ && ask_(question); }
  void graph(const density_graph& g, bool show, const wxString& png) override {
    auto* dialog = new density_graph_dialog(g);
    if (show) dialog->ShowModal();
    if (!png.empty() && !dialog->write_png(png)) wxLogError("Could not write the density graph to '%s'.", printable_text(png));
    dialog->Destroy();
  }
  void enable_convert(bool on) override { page_.enable_convert(on); }

 private:
  thickness_page& page_;
  std::function<void()> select_;
  std::function<bool(const wxString&)> ask_;
  thickness_progress_dialog progress_;
};

}  // namespace

void thickness_page::run_results(thickness_result_command c) {
  resource_table_t& t = *resource_table;
  const bool in_script = t.RES_IN_SCRIPT->read();
  if (in_script) {
    select_self();
    // Results a script could not save or load fail its run (the reason is
    // logged already): what follows must not work on without them, nor save
    // over the set that failed to load.
    wxFileName name;
    if (run_script_results(c, name)) return;
    const bool load = c == thickness_result_command::load;
    // A saved set is named by its stub; the extension is the data file's.
    if (!load) name.ClearExt();
    wxString text = load ? L"ERROR The thickness results were not loaded"
                         : L"ERROR The thickness results were not saved";
    if (name.IsOk()) text += (load ? L" from " : L" as ") + printable_text(name.GetFullPath());
    t.RES_SCRIPT_WRITE_MESSAGE->write(text + L".");
    return;
  }
  const long s = t.RES_THICKNESS_SURF->read();
  if (c == thickness_result_command::save && !thickness_results_to_save(s)) return;
  if (!thickness_result_surface(s)) return;

  wxString object;
  if (const contour_object* objects = t.RES_OBJECT->read()) object = objects[s].name;
  const bool load = c == thickness_result_command::load;
  file_dialog_request request;
  request.message = (load ? L"Load data for " : L"Save data for ") + object;
  request.folder = t.RES_ASCII_FILENAME->read().GetPath(wxPATH_GET_VOLUME);
  request.wildcard = kResultsWildcard;
  request.save = !load;
  request.ask_overwrite = false;
  file_dialog_result chosen;
  if (!current_file_menu_ui().choose_file(request, chosen) || chosen.path.empty()) return;
  if (load && !wxFileExists(chosen.path) && !wxDirExists(chosen.path)) return;
  run_thickness_result(c, s, wxFileName(chosen.path));
}

bool thickness_page::run_script_results(thickness_result_command c, wxFileName& name) {
  const long s = resource_table->RES_THICKNESS_SURF->read();
  if (c == thickness_result_command::save && !thickness_results_to_save(s)) return false;
  if (!thickness_result_surface(s) || !thickness_script_file_name(c, s, name)) return false;
  return run_thickness_result(c, s, name);
}

void thickness_page::OnThicknessSurfLoad(wxCommandEvent&) { run_results(thickness_result_command::load); }

void thickness_page::OnThicknessSurfSave(wxCommandEvent&) { run_results(thickness_result_command::save); }

void thickness_page::OnThicknessSurfSaveNormBlur(wxCommandEvent&) {
  run_results(thickness_result_command::normal_blur);
}

void thickness_page::OnThicknessEstimateDensity(wxCommandEvent&) {
  page_density_ui ui(*this, [this] { select_self(); }, ask_density);
  const density_estimation_outcome out = estimate_cortical_density(ui);
  // A script asks nothing and shows no graph: its log says what was found,
  // and a failed estimate fails the run, whose next map would otherwise run
  // without the density it was to be given.
  resource_table_t& t = *resource_table;
  if (!t.RES_IN_SCRIPT->read() || !out.estimation_mode) return;
  if (out.succeeded) {
    wxString found = out.result;
    found.Replace(L" \n", L" ");
    found.Replace(L"\n", L" ");
    t.RES_SCRIPT_WRITE_MESSAGE->write(L"MESSAGE " + found);
  } else {
    t.RES_SCRIPT_WRITE_MESSAGE->write(L"ERROR Cortical density estimation failed. " + out.reason);
  }
  base_res_t::make_pending_writes_happen();
}
