// The Thickness task page: the measurement settings the thickness engine
// reads (line, technique, model options, given densities and blurs) and the
// mapping box that chooses the current and alternate surfaces and maps,
// compares and builds derived cortical-layer surfaces.
#pragma once

#include <functional>
#include <vector>

#include <wx/string.h>

#include "tasks/task_page.h"
#include "tasks/thickness_page_model.h"
#include "tasks/thickness_page_rules.h"

class interp_progress;
class thickness_mapping_hooks;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxCommandEvent;
class wxScrollEvent;
enum class thickness_result_command;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

class thickness_page final : public task_page {
 public:
  thickness_page(wxNotebook* notebook, task_page_host& host);

  // The change procedure: a changed technique's presets, a remeasure and
  // its redisplay, the surface lists, and the model shown.
  void update();
  // The technique presets of RES_THICKNESS_TYPE and the controls they enable.
  void apply_technique();
  // "Convert thickness from FWHM" usable or not (the density estimate).
  void enable_convert(bool on);

  // What the page shows, whether or not its controls are built yet.
  const thickness_page_model& model() const { return model_; }

  // Enables the Thickness display page's filter sliders; set by the main window.
  std::function<void(bool)> enable_display_filters;
  // The density estimate's Yes/No questions, captioned "Cortical density";
  // true for Yes. Set by the main window; without it the answer is No.
  std::function<bool(const wxString& question)> ask_density;
  // Tests put their own progress in place of the dialogs.
  thickness_mapping_hooks* scripted_hooks = nullptr;
  interp_progress* scripted_progress = nullptr;

  // --- commands
  void OnThickLineLength(wxScrollEvent& event);
  void OnThickLineWidth(wxScrollEvent& event);
  void OnThickTechnique(wxCommandEvent& event);
  void OnThickOption(wxCommandEvent& event);  // the eleven check boxes
  void OnThickField(wxCommandEvent& event);   // the five density and blur fields
  void OnThicknessSurfChoice(wxCommandEvent& event);
  void OnThicknessSurfMap(wxCommandEvent& event);
  void OnThicknessSurfCompare(wxCommandEvent& event);
  void OnThicknessConvertFWHM(wxCommandEvent& event);
  void OnThicknessSurfCreate(wxCommandEvent& event);
  void OnThickCreateInner(wxCommandEvent& event);
  void OnThickCreateOuter(wxCommandEvent& event);
  void OnThickMapDirection(wxCommandEvent& event);
  // Result files and the density estimate (thickness_page_results.cpp).
  void OnThicknessSurfLoad(wxCommandEvent& event);
  void OnThicknessSurfSave(wxCommandEvent& event);
  // Writes the normal-blur file of the current surface; no control leads to it.
  void OnThicknessSurfSaveNormBlur(wxCommandEvent& event);
  void OnThicknessEstimateDensity(wxCommandEvent& event);

  // --- controls (read by tests and the script interpreter)
  wxSlider *line_length = nullptr, *line_width = nullptr;
  wxStaticText* width_label = nullptr;
  wxCheckBox* reverse = nullptr;
  wxChoice* technique = nullptr;
  // Inner, outer, metal, thresholding, local peak, global smooth density,
  // post-correct, endocortical, same levels: the nine model options.
  static constexpr int kModelOptions = thickness_shown_settings::kModelOptions;
  wxCheckBox* model_options[kModelOptions] = {};
  wxStaticText* field_label[thickness_field_count] = {};
  wxTextCtrl* fields[thickness_field_count] = {};
  wxButton *estimate_density = nullptr, *convert_fwhm = nullptr;
  // Both surface choices carry the id 7248: the handler reads only
  // current_surface, the commands read the alternate's position when they run.
  wxChoice* current_surface = nullptr;
  wxButton* map_button = nullptr;
  wxChoice* map_direction = nullptr;
  wxButton *compare_button = nullptr, *save_button = nullptr, *load_button = nullptr;
  wxChoice* alternate_surface = nullptr;
  wxButton* create_button = nullptr;
  wxChoice *create_outer = nullptr, *create_inner = nullptr;
  wxCheckBox* create_caps = nullptr;

 private:
  // The result commands' shared start, file name and run.
  void run_results(thickness_result_command command);
  // A script's run of a command under the results name (name: the file it
  // named, when it got that far); false when nothing was saved or loaded.
  bool run_script_results(thickness_result_command command, wxFileName& name);
  void build_controls() override;
  void build_settings(wxSizer* page);
  void build_mapping(wxSizer* page);
  void show_model() override;
  void show_lists();
  // The settings, fields and lists into the model.
  void read_settings();
  void read_fields();
  // tell_display: the Thickness display page's filters follow the lists.
  void rebuild_surface_lists(bool tell_display);
  void restore_surface(int32_t s, bool commit);

  thickness_page_model model_;
};
