// The Pressure task page: starts a position or pressure correction run over
// the frames, shows how far it would move the data, and accepts it into the
// data or rejects it. A finished run waits in RES_CORRELATION, where the
// reslice and panorama builders show its effect.
#pragma once

#include <memory>

#include "tasks/task_page.h"

class image_correlation;
class wxButton;
class wxCommandEvent;
class wxStaticText;

// The steps of a run and the page's question; tests replace them.
class correction_steps {
 public:
  virtual ~correction_steps() = default;
  virtual std::unique_ptr<image_correlation> start(bool pressure);
  virtual bool correct_frame(image_correlation& run, int32_t k);
  // p and q: the largest data movement due to positions and due to pressure (cm).
  virtual bool finish(image_correlation& run, double& p, double& q);
  virtual bool apply(image_correlation& run);
  // OK and Cancel with a warning icon; true for OK.
  virtual bool ask_ok_cancel(const wxString& caption, const wxString& text);
};

class pressure_task_page final : public task_page {
 public:
  pressure_task_page(wxNotebook* notebook, task_page_host& host);

  void set_steps(std::unique_ptr<correction_steps> s) { steps_ = std::move(s); }

  // The change procedure.
  void update();

  // --- commands
  void OnCorrectPositions(wxCommandEvent& event);
  void OnCorrectPressure(wxCommandEvent& event);
  void OnAcceptCorrection(wxCommandEvent& event);
  void OnRejectCorrection(wxCommandEvent& event);

  // --- controls and the last run's movements (cm)
  wxButton* correct_positions = nullptr;
  wxButton* correct_pressure = nullptr;
  wxButton* reject = nullptr;
  wxButton* accept = nullptr;
  wxStaticText* position_text = nullptr;
  wxStaticText* pressure_text = nullptr;
  double max_position_movement = 0.0;
  double max_pressure_movement = 0.0;

 private:
  void run_correction(bool pressure);
  void enable_corrections();
  std::unique_ptr<correction_steps> steps_;
};

// Empties RES_CORRELATION, deleting the run it held, and commits the write.
void drop_correction();
