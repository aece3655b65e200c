// "Estimate cortical density": the command's questions, progress and graph
// window around the estimation in the thickness library.
#include <memory>

#include <wx/log.h>
#include <wx/notebook.h>

#include "app/app_dialogs.h"
#include "app/control_ids.h"
#include "app/main_frame.h"
#include "plot/density_graph_window.h"
#include "registry/resource_table.h"
#include "tasks/thickness_progress.h"
#include "thickness/density_estimation.h"

namespace {

// Carries the questions, progress display and result graph of a cortical density estimation to the
// main window. The command handler builds one on the stack and hands it to
// estimate_cortical_density, which reaches the window through these overrides, so it lasts only
// for that call.
class frame_density_ui : public density_estimation_ui {
 public:
  frame_density_ui(MainFrame& frame, wxNotebook* tasks) : frame_(frame), tasks_(tasks), progress_(&frame) {}
  thickness_mapping_hooks* hooks() override { return &progress_; }
  void select_page() override {
    if (!tasks_) return;
    for (size_t i = 0; i < tasks_->GetPageCount(); ++i)
      if (tasks_->GetPageText(i) == "Thickness") {
        // SetSelection sends page-change events, so a page that is already selected is left alone.
        if (int(i) != tasks_->GetSelection()) tasks_->SetSelection(i);
        return;
      }
  }
  bool ask(const wxString& question) override {
    dialog_request_t r;
    r.caption = "Cortical density";
    r.text = question;
    r.style = wxYES_NO | wxICON_INFORMATION;
    // Any result but Yes counts as a refusal.
    return show_message_dialog(&frame_, r) == wxID_YES;
  }
  void graph(const density_graph& g, bool show, const wxString& png) override {
    auto* dialog = new density_graph_dialog(g);
    if (show) dialog->ShowModal();
    // The image is written from the dialog even when it was never shown; an empty path skips
    // writing.
    if (!png.empty() && !dialog->write_png(png))
      wxLogError("Could not write the density graph to '%s'.", png);
    // Reached on each path, including a failed write, because the dialog is heap-allocated.
    dialog->Destroy();
  }
  void enable_convert(bool on) override {
    if (wxWindow* w = frame_.FindWindow(ID_THICKNESS_CONVERT_FWHM)) w->Enable(on);
  }

 private:
  MainFrame& frame_;
  wxNotebook* tasks_;
  thickness_progress_dialog progress_;
};

}  // namespace

void MainFrame::OnThicknessEstimateDensity(wxCommandEvent&) {
  frame_density_ui ui(*this, task_notebook);
  estimate_cortical_density(ui);
}
