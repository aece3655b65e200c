// The progress of a thickness mapping in a dialog with Cancel. The dialog is
// always application-modal, so that nothing the mapping reads (the surface,
// the current surface, the thickness settings, the engine) can change while
// it yields.
#pragma once

#include <memory>

#include "thickness/surface_mapping.h"

class wxProgressDialog;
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
  std::unique_ptr<wxProgressDialog> dialog_;
};
