/*
 * Connects the data code to the windows: it shows progress dialogs, asks yes/no questions and
 * refreshes the pages that display the data. A load receives a progress object whose dialog lives
 * exactly as long as the object, while the windowing progress holds one dialog from start to
 * finish. The page updates reach their targets through main_frame and do nothing when the frame or
 * page is absent, except that a reset of all volume properties then goes to the registry.
 */
#include "app/app_data_ui.h"

#include <algorithm>

#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "app/app_dialogs.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "tasks/landmarks_page.h"
#include "visual/reslice_page.h"
#include "visual/visual_pages.h"
#include "registry/resource_table.h"
#include "views/work_progress_dialog.h"
#include "tasks/landmarks_page.h"

namespace {

class wx_progress final : public data_progress {
 public:
  wx_progress(const wxString& caption, const wxString& message, int range, unsigned style)
      : busy_(style & data_io_ui::PROGRESS_BUSY) {
    long flags = wxPD_AUTO_HIDE;
    if (style & data_io_ui::PROGRESS_MODAL) flags |= wxPD_APP_MODAL;
    if (style & data_io_ui::PROGRESS_TIMES)
      flags |= wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME;
    if (style & data_io_ui::PROGRESS_CANCEL) flags |= wxPD_CAN_ABORT;
    if (busy_) wxBeginBusyCursor();
    // A range of 0 or less becomes 100, so the dialog has a usable maximum even when the caller
    // has no count.
    dialog_ = new work_progress_dialog(caption, message, range > 0 ? range : 100, main_frame, flags);
  }
  ~wx_progress() override {
    delete dialog_;  // at once: a dialog shown before the main loop brings its own loop
    // Busy cursors nest by count, so this must match the one begun in the constructor; busy_
    // remembers whether there was one.
    if (busy_) wxEndBusyCursor();
  }
  void update(int value, const wxString& message) override {
    // The dialog accepts no value above its range, so 120 of 100 is passed as 100. A cancel is
    // kept in cancelled_ and never cleared, so the caller may poll for it later.
    if (!dialog_->Update(std::min(value, dialog_->GetRange()), message)) cancelled_ = true;
  }
  void pulse() override {
    if (!dialog_->Pulse()) cancelled_ = true;
  }
  bool cancelled() const override { return cancelled_; }

 private:
  bool busy_;
  bool cancelled_ = false;
  work_progress_dialog* dialog_;
};

// Questions whose batch answer is Yes, unlike the dialog's default: with
// nobody to ask, the answer that keeps the data right. Frames out of slice
// order are sorted by position, as nv_tool convert sorts them.
bool batch_answers_yes(const wxString& caption) { return caption == L"Sort DICOM frames"; }

}  // namespace

std::unique_ptr<data_progress> wx_data_io_ui::start_progress(const wxString& caption,
                                                             const wxString& message, int range,
                                                             unsigned style) {
  return std::make_unique<wx_progress>(caption, message, range, style);
}

bool wx_data_io_ui::ask_yes_no(const wxString& caption, const wxString& question) {
  // Only a question listed in batch_answers_yes skips the dialog, and its answer is noted; others
  // go to show_message_dialog with No as the default.
  if (unattended() && batch_answers_yes(caption)) {
    note_unasked_answer(caption, question, L"Yes");
    return true;
  }
  dialog_request_t request;
  request.caption = caption;
  request.text = question;
  request.style = wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION;
  return show_message_dialog(main_frame, request) == wxID_YES;
}

void main_frame_data_pages::set_reslice_size_controls(int32_t width, int32_t height) {
  if (main_frame && main_frame->visuals && main_frame->visuals->reslice())
    main_frame->visuals->reslice()->set_size_controls(width, height);
}

void main_frame_data_pages::show_frame_count(int32_t frames) {
  if (main_frame && main_frame->frames_label)
    main_frame->frames_label->SetLabel(main_frame->frames_status_text(-1, frames));
}

void main_frame_data_pages::reset_volume_properties(int index) {
  if (main_frame && main_frame->visuals && main_frame->visuals->volume())
    main_frame->reset_volume_properties(index);
  else if (index < 0 && resource_table)
    set_default_volume_rows(resource_table->RES_VOLUME->read());
}

void wx_windowing_progress::start(const wxString& title, const wxString& message, int maximum) {
  // Closes a dialog still open from an earlier start, which would otherwise leak when dialog_ is
  // overwritten.
  finish();
  dialog_ = new work_progress_dialog(title, message, std::max(maximum, 1), main_frame,
                                    wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME |
                                        wxPD_REMAINING_TIME);
}

bool wx_windowing_progress::update(int value, const wxString& message) {
  // With no dialog open there is nobody to cancel, so the work is told to go on.
  if (!dialog_) return true;
  return dialog_->Update(std::min(value, dialog_->GetRange()), message);
}

void wx_windowing_progress::resume() {
  // Lets a dialog continue after a cancel that the caller decided not to follow.
  if (dialog_) dialog_->Resume();
}

void wx_windowing_progress::finish() {
  delete dialog_;  // at once, as the data loads' dialogs
  // Cleared so that a second finish deletes nothing and a later update or resume does not touch
  // the deleted dialog.
  dialog_ = nullptr;
}

// Called directly when the data are cleared, without LANDMARK or CURVE.
void main_frame_data_pages::update_landmark_list() {
  if (landmarks_page* page = main_frame ? main_frame->hosted<landmarks_page>() : nullptr) page->update_landmark_list();
}
void main_frame_data_pages::update_curve_list() {
  if (landmarks_page* page = main_frame ? main_frame->hosted<landmarks_page>() : nullptr) page->update_curve_list();
}
