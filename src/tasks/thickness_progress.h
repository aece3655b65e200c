// The progress of a thickness mapping in the work-progress dialog with
// Cancel, drawn whole before the mapping goes on. The dialog is
// always application-modal, so that nothing the mapping reads (the surface,
// the current surface, the thickness settings, the engine) can change while
// it yields.
#pragma once

#include <memory>

#include "thickness/surface_mapping.h"

class work_progress_dialog;
class wxWindow;

class thickness_progress_dialog final : public thickness_mapping_hooks {
 public:
  explicit thickness_progress_dialog(wxWindow* parent);
  ~thickness_progress_dialog() override;
  void open(const wxString& title, const wxString& message, int range) override;
  bool update(int value, const wxString& message) override;
  void close() override;

 private:
  wxWindow* parent_;
  std::unique_ptr<work_progress_dialog> dialog_;
};
