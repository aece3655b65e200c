/*
 * Hands clicks of the review view to the grassfire routines, adding the global colour map and, for
 * the frame stack, a progress display. segment3 takes that display from the factory if one was
 * given, else it makes a dialog_volume_progress. The dialog opens on the first pulse or update,
 * and once the user cancels, both keep returning false, which is how the cancellation reaches the
 * running segmentation.
 */
#include "views/review_segmenter.h"

#include <wx/app.h>

#include <algorithm>

#include "segmentation/grassfire.h"
#include "views/globcmap.h"
#include "views/work_progress_dialog.h"

review_segmenter::review_segmenter(progress_factory progress) : progress_(std::move(progress)) {}

void review_segmenter::contours_from_label(int32_t label, int32_t object, int32_t frame,
                                           int32_t segment_frames) {
  grassfire::contours_from_label(label, object, frame, segment_frames, false);
}

frame_contours_t review_segmenter::segment(const uint8_t* display, int32_t width, int32_t height,
                                           int32_t cx, int32_t cy, int32_t jump,
                                           double tolerance) {
  if (!colour_map) return frame_contours_t();
  return grassfire::segment(display, width, height, cx, cy, jump, tolerance, *colour_map,
                            grassfire::segment_settings::from_resources());
}

void review_segmenter::segment3(int32_t frame, int32_t cx, int32_t cy, int32_t jump,
                                double tolerance) {
  if (!colour_map) return;
  std::unique_ptr<grassfire::volume_progress> progress =
      progress_ ? progress_() : std::make_unique<dialog_volume_progress>();
  // A factory may return null; the click then does nothing, and valley_cut_measured is not called.
  if (!progress) return;
  grassfire::valley_cut cut;
  grassfire::segment3(frame, cx, cy, jump, tolerance, *colour_map, *progress, &cut);
  // cut is a local that segment3 fills, so a listener must copy what it wants to keep beyond the
  // call.
  if (valley_cut_measured) valley_cut_measured(cut);
}

struct dialog_volume_progress::impl {
  std::unique_ptr<work_progress_dialog> dialog;
  int32_t maximum = 100;
  bool cancelled = false;

  void open(const wxString& message) {
    if (dialog) return;
    // Auto-hide: a bar that reaches its end must not wait for a Close press.
    dialog = std::make_unique<work_progress_dialog>(
        "Thresholding data", message, maximum, wxTheApp ? wxTheApp->GetTopWindow() : nullptr,
        wxPD_APP_MODAL | wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
            wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME);
  }
};

dialog_volume_progress::dialog_volume_progress() : d_(std::make_unique<impl>()) {}

// Defined here, where impl is complete, because unique_ptr needs the full type to delete it.
dialog_volume_progress::~dialog_volume_progress() = default;

// The range goes into the dialog's constructor, so a maximum set after opening is ignored.
// Refusing values below 1 also keeps the upper bound of the clamp in update from going negative.
void dialog_volume_progress::set_maximum(int32_t maximum) {
  if (!d_->dialog && maximum > 0) d_->maximum = maximum;
}

// The flag is tested before open, so a cancelled run neither creates nor touches a dialog again.
bool dialog_volume_progress::pulse(const wxString& message) {
  if (d_->cancelled) return false;
  d_->open(message);
  if (!d_->dialog->Pulse(message)) d_->cancelled = true;
  return !d_->cancelled;
}

// With a maximum of 100, a value of 100 or more is shown as 99 and a negative one as 0. Reaching
// the maximum would make the auto-hide dialog close while work is still going on.
bool dialog_volume_progress::update(int32_t value, const wxString& message) {
  if (d_->cancelled) return false;
  d_->open(message);
  // The bar's end belongs to the finished run; a step never reaches it.
  const int32_t v = std::clamp(value, 0, d_->maximum - 1);
  if (!d_->dialog->Update(v, message)) d_->cancelled = true;
  return !d_->cancelled;
}

// The range is read from the dialog itself, not from the stored maximum, so it tells what is
// really on screen.
int32_t dialog_volume_progress::shown_range() const {
  return d_->dialog ? d_->dialog->GetRange() : 0;
}

int32_t dialog_volume_progress::shown_value() const {
  return d_->dialog ? d_->dialog->GetValue() : 0;
}
