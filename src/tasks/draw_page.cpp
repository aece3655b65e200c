// The Draw page's change procedure and its commands.
#include "tasks/draw_page.h"

#include <algorithm>
#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/choice.h>
#include <wx/log.h>
#include <wx/progdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "data/data_io_ui.h"
#include "data/dynabuf.h"
#include "data/file_menu_ui.h"
#include "data/script_stop.h"
#include "medical/dicom_utility.h"
#include "data/file_save.h"
#include "registry/printable_text.h"
#include "registry/resource_table.h"
#include "surfaces/surface_build.h"
#include "surfaces/surface_interp.h"
#include "tasks/derived_surfaces.h"
#include "tasks/draw_page_rules.h"
#include "tasks/object_export.h"
#include "tasks/task_ids.h"
#include "views/work_progress_dialog.h"

namespace {

contour_object* objects() { return rt().RES_OBJECT->read(); }

// An index outside the object slots reads as having no surface, so callers can pass the current
// object's number without checking it first.
surface_interp* surface_of(int32_t k) {
  return k >= 0 && k < NUM_USER_OBJECTS ? rt().RES_SURFACE[k]->read() : nullptr;
}

// Used: holding a surface or at least one contour frame.
bool used(int32_t k) {
  return k >= 0 && k < NUM_USER_OBJECTS && (surface_of(k) || !objects()[k].frames.empty());
}

bool any_changed(std::initializer_list<base_res_t*> resources) {
  for (base_res_t* r : resources)
    if (r->changed_in_flush()) return true;
  return false;
}

// An unchanged text is not set again, which spares the label a repaint on the many refreshes that
// leave it as it was.
void set_label(wxStaticText* text, const wxString& label) {
  if (text->GetLabel() != label) text->SetLabel(label);
}

// The message of an update's last stretch, once the surfaces are built.
const wchar_t* const kDrawingSurface = L"Drawing the new surface in the views";
// Its last message, once the new surfaces are kept.
const wchar_t* const kSurfaceKept = L"The new surface is drawn; it can no longer be cancelled";

// The surface construction's progress in a dialog with Cancel. One dialog
// serves every object of an update; once cancelled it stays cancelled.
// Inside a script run the dialog opens only once the run's wait is over, as
// other work of a script does.
class surface_progress final : public interp_progress {
 public:
  // During a script no dialog opens here. update() opens it once the wait is over, and step()
  // works without one, so a short scripted build can finish without a window.
  surface_progress(wxWindow* parent, const wxString& title, int maximum, const wxString& first_message)
      : parent_(parent), title_(title), first_message_(first_message), maximum_(maximum) {
    if (!resource_table->RES_IN_SCRIPT->read()) open();
  }
  // Called by the builder as it goes; false tells it to stop. cancelled_ is not reset, so one
  // cancel also answers false to the builds of the objects that follow in the same update.
  bool update(int value, const wxString& message) override {
    // A stop signal to a batch run cancels, also before the dialog is up.
    if (script_interrupt_signal() != 0) cancelled_ = true;
    if (cancelled_) return false;
    if (!dialog_ && !wait_.over()) return true;
    open();
    // The value is kept within the dialog's range, which wxWidgets requires: with a maximum of
    // 1000, a value of 1200 is shown as 1000.
    cancelled_ = !dialog_->Update(std::clamp(value, 0, maximum_), message);
    return !cancelled_;
  }
  // A step after the build (the views taking the new surface): the dialog
  // shows it and takes a Cancel; false once cancelled.
  // A cancel during the build keeps what was built before it.
  bool step(const wxString& message) {
    // After a cancel during the build cancelled_after_build_ is still false, so this returns true
    // and the surfaces finished before it are shown and kept. A cancel noticed here or in
    // not_cancelled() gives false, on which show_update_in_views() puts the old surfaces back.
    if (cancelled_) return !cancelled_after_build_;
    if (script_interrupt_signal() != 0) cancelled_ = true;
    if (!cancelled_ && dialog_) cancelled_ = !dialog_->Pulse(message);
    cancelled_after_build_ = cancelled_;
    return !cancelled_;
  }
  // The views draw the new surfaces one at a time, the dialog showing
  // which (a view's paint of a large surface is long on a slow
  // machine) and taking Cancel after each; false once cancelled.
  bool draw_views(const wxString& message) {
    // Without a dialog this reports success and draws nothing itself; a stop signal is then
    // noticed by the step() and not_cancelled() calls that follow it.
    if (!dialog_) return true;
    return dialog_->draw_under(
        [&](int done, int views) { return step(wxString::Format("%s (view %d of %d)", message, done, views)); });
  }
  // The views have drawn the new surfaces: a Cancel pressed until now
  // (also at the last step shown) is taken; false once cancelled.
  bool not_cancelled() {
    if (cancelled_) return !cancelled_after_build_;
    cancelled_ = script_interrupt_signal() != 0 || (dialog_ && dialog_->cancel_pressed());
    cancelled_after_build_ = cancelled_;
    return !cancelled_;
  }
  // The new surfaces are kept: Cancel goes, and the dialog says why.
  void kept() {
    if (dialog_) dialog_->too_late_to_cancel(kSurfaceKept);
  }
  // The results are written: the window shows them before the dialog goes.
  void finish() {
    if (dialog_) dialog_->finish();
  }

 private:
  // update() calls this on each pass, so a dialog already open is left alone. The title and first
  // message are kept as members because in a script the dialog opens later than the constructor
  // that received them.
  void open() {
    if (dialog_) return;
    dialog_ = std::make_unique<work_progress_dialog>(
        title_, first_message_, maximum_, parent_,
        wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_ELAPSED_TIME | wxPD_ESTIMATED_TIME | wxPD_REMAINING_TIME, 400);
  }

  wxWindow* parent_;
  wxString title_, first_message_;
  int maximum_;
  script_window_wait wait_;
  std::unique_ptr<work_progress_dialog> dialog_;
  // The first is set by a cancel at whatever time, the second by one noticed after the build. The
  // difference decides between keeping what was built and undoing it.
  bool cancelled_ = false, cancelled_after_build_ = false;
};

// The dialog of an update, or the progress a caller put in its place.
class update_progress {
 public:
  // The dialog opens with the first line of the engine's messages about
  // object k, a line left free for the contour counts that follow.
  update_progress(interp_progress* given, wxWindow* parent, const wxString& title, int maximum, int32_t k)
      : maximum_(maximum) {
    if (!given)
      own_ = std::make_unique<surface_progress>(parent, title, maximum,
                                                "Currently calculating surface of " + objects()[k].name + "\n");
    // With a caller's progress own_ stays empty: draw_views() and not_cancelled() then report
    // success, kept() and finish() do nothing, and step() is passed on through update(). The
    // caller's object is not owned and must outlive this one.
    progress_ = given ? given : own_.get();
  }
  interp_progress* get() const { return progress_; }
  // A step of the views taking the new surfaces; false once cancelled. A
  // caller's progress hears it as its last value.
  bool step(const wxString& message) {
    return own_ ? own_->step(message) : progress_->update(maximum_, message);
  }
  bool draw_views(const wxString& message) { return own_ ? own_->draw_views(message) : true; }
  bool not_cancelled() { return own_ ? own_->not_cancelled() : true; }
  void kept() {
    if (own_) own_->kept();
  }
  void finish() {
    if (own_) own_->finish();
  }
  // The update's last stretch as draw_page::show_update_in_views takes it.
  draw_page::update_steps steps() {
    // The functions capture this, so they may be called only while this update_progress lives.
    // Both update commands keep it as a local variable until show_update_in_views() has returned.
    return {[this] { return step(kDrawingSurface); }, [this] { return draw_views(kDrawingSurface); },
            [this] { return not_cancelled(); }, [this] { kept(); }};
  }

 private:
  std::unique_ptr<surface_progress> own_;
  interp_progress* progress_ = nullptr;
  int maximum_;
};

}  // namespace

// Brings the controls in line with the resources changed in the running flush. skip_refresh
// swallows one call; slider_write() and the opacity handler set it just before a write whose value
// their control already shows. The number of rows is settled before the rows are filled, since the
// later blocks index them.
void draw_page::update() {
  if (skip_refresh) {
    skip_refresh = false;
    return;
  }
  resource_table_t& t = rt();
  contour_object* obj = objects();
  // Has to be matched by the Thaw() further down, so the early return stands before it; a return
  // added between the two would leave the page frozen.
  Freeze();
  const bool current_changed = t.CURRENT_OBJECT->changed_in_flush();
  const bool object_changed = t.OBJECT->changed_in_flush();
  const bool cont_changed = t.CONT->changed_in_flush();
  const bool frames_changed = t.RES_BUF_FRAMES->changed_in_flush();
  int32_t current = static_cast<int32_t>(t.CURRENT_OBJECT->read());

  // When objects were added the choice may still have too few entries for the new selection. It is
  // then selected further down, after the choice is filled again.
  if (current_changed && current >= 0 && current < static_cast<int32_t>(object_choice->GetCount()))
    object_choice->SetSelection(current);

  // The "Find contours:" slider steps through the current object's frames.
  if (current_changed || cont_changed || object_changed) {
    const int32_t entries =
        current >= 0 && current < NUM_USER_OBJECTS ? static_cast<int32_t>(obj[current].frames.size()) : 0;
    const find_contours_range_t range = find_contours_range(entries);
    if (find_contours->GetMax() != range.max || find_contours->GetMin() != 0) {
      // The position is taken back to 0 before the range shrinks below it: at position 7 with a
      // new maximum of 5 the slider starts again from the first entry.
      if (find_contours->GetValue() >= range.max) find_contours->SetValue(0);
      find_contours->SetRange(0, range.max);
    }
  }

  // How many rows.
  int32_t count = static_cast<int32_t>(t.CURRENT_MAX_OBJECTS->read());
  if (object_changed || frames_changed || cont_changed) {
    std::vector<bool> in_use(NUM_USER_OBJECTS);
    std::vector<wxString> names(NUM_USER_OBJECTS);
    for (int32_t k = 0; k < NUM_USER_OBJECTS; ++k) {
      in_use[k] = used(k);
      names[k] = obj[k].name;
    }
    count = draw_row_count(in_use, names, count);
    // The current object must be one of the rows. With 4 rows and object 6 current, object 0
    // becomes current, and the local copy follows so that the rest of this pass uses it.
    if (current >= count) {
      t.CURRENT_OBJECT->write(0);
      current = 0;
    }
  }
  bool rebuilt = false;
  // The rows built on the page can differ from count even when the resource already equals it, so
  // both are compared. The resource is written only on a difference, which avoids a needless
  // further change.
  if (count != t.CURRENT_MAX_OBJECTS->read() || count != row_count()) {
    if (count != t.CURRENT_MAX_OBJECTS->read()) t.CURRENT_MAX_OBJECTS->write(count);
    create_object_properties(count);
    rebuilt = true;
  }

  // Contour volumes of the objects without surfaces, and the volume line.
  bool relayout = rebuilt;
  // A volume from contours depends on their shape, on the scales and on where the planes lie, so a
  // change to any of these has it computed again. Objects with a surface keep the volume they
  // have.
  const bool volumes = object_changed || cont_changed || frames_changed ||
                       any_changed({t.RES_XSCALE, t.RES_YSCALE, t.RES_XTRANS, t.RES_YTRANS,
                                    t.RES_ZTRANS, t.RES_AZIMUTH, t.RES_ELEVATION, t.RES_ROLL});
  if (volumes)
    for (int32_t k = 0; k < NUM_USER_OBJECTS; ++k)
      if (!surface_of(k)) obj[k].volume = planimetry_volume(obj[k].frames);
  if (volumes || current_changed) {
    const bool in_use = used(current);
    // used() is false for an index out of range, and the test for an unused object comes first, so
    // obj[current] is not touched with a bad index here.
    const bool once = !in_use || contours_cover_once(obj[current].frames);
    set_label(volume_line, draw_object_volume_line(in_use, in_use ? obj[current].volume : 0.0, once,
                                                   in_use ? surface_of(current) : nullptr));
    relayout = true;
  }

  // Rows and the object choices.
  if (rebuilt || object_changed || frames_changed) {
    for (size_t i = 0; i < rows.size(); ++i) {
      object_row& row = rows[i];
      const contour_object& o = obj[i];
      // ChangeValue sends no text event, unlike SetValue. With an event the name would come back
      // through OnObjectName(), which writes OBJECT and so would start another refresh.
      if (row.name->GetValue() != o.name) row.name->ChangeValue(o.name);
      if (o.colour != row.swatch_colour || o.metallic != row.swatch_metallic ||
          o.anisotropy != row.swatch_anisotropy || o.roughness != row.swatch_roughness)
        draw_swatch(row, o);
      // Opacity runs from 0 to 1 and the slider from 0 to 255, the fraction being dropped: 0.5
      // gives 127.
      const int alpha = int(o.opacity * 255);
      if (row.opacity->GetValue() != alpha) row.opacity->SetValue(alpha);
      if (row.cap->GetValue() != (o.capped != 0)) row.cap->SetValue(o.capped != 0);
    }
    std::vector<wxString> names;
    // Clearing the choice loses its selection too, so the current object is selected again once
    // the names are back in. The same names go to the host for its curve controls.
    object_choice->Clear();
    for (int32_t i = 0; i < count; ++i) {
      object_choice->Append(obj[i].name);
      names.push_back(obj[i].name);
    }
    if (current >= 0 && current < count) object_choice->SetSelection(current);
    host_.curve_objects_changed(names);
    relayout = true;
  }
  if (object_changed || frames_changed || cont_changed)
    for (int32_t i = 0; i < static_cast<int32_t>(rows.size()); ++i) {
      rows[i].opacity->Enable(used(i));
      rows[i].cap->Enable(used(i));
    }

  // The current object's buttons take on its colour.
  if (object_changed || frames_changed || current_changed) {
    const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    const rgba_colour_t c = current >= 0 && current < NUM_USER_OBJECTS ? obj[current].colour
                                                                        : rgba_colour_t(0, 0, 0);
    // Each channel is the mean of the button face and the object's colour: 240 and 100 give 170.
    // With no valid current object black is mixed in, which halves the face colour.
    const wxColour tint((face.Red() + c.Red()) >> 1, (face.Green() + c.Green()) >> 1,
                        (face.Blue() + c.Blue()) >> 1, 255);
    for (wxButton* b : {update_current, revert_current, save_current, delete_current, reset_current,
                        find, import_surface})
      b->SetBackgroundColour(tint);
  }

  set_info_lines(cont_changed);

  if (t.RES_CMAP_GREY_LO->changed_in_flush()) grey_lo->SetValue(int(t.RES_CMAP_GREY_LO->read()));
  if (t.RES_CMAP_GREY_HI->changed_in_flush()) grey_hi->SetValue(int(t.RES_CMAP_GREY_HI->read()));
  if (t.RES_CMAP_GREY_ANTI->changed_in_flush()) grey_anti->SetValue(int(t.RES_CMAP_GREY_ANTI->read()));
  if (any_changed({t.RES_DICOM_REDRAW, t.RES_BUF_FRAMES, t.RES_CMAP_GREY_LO, t.RES_CMAP_GREY_HI,
                   t.RES_CMAP_GREY_ANTI, t.RES_DICOM_UNITS}) &&
      t.RES_BUF_DICOM->read() && !dicom_samples_8bit())
    update_threshold_label();

  // Runs on each pass that was not skipped, whatever changed, because the states depend on
  // surfaces, contours and frames alike.
  set_button_states();

  if (any_changed({t.RES_BUF_DOPPLER, t.RES_CMAP_BINARY, t.RES_BUF_FRAMES})) {
    show_threshold_grid();
    relayout = true;
  }

  // Controls whose resource changed take its value.
  auto slider = [](long_res_t* res, wxSlider* s) {
    // Setting a wxSlider, wxChoice or wxCheckBox from code sends no command event, so a value
    // taken from its resource here is not written back by the control's handler.
    if (res->changed_in_flush()) s->SetValue(int(res->read()));
  };
  auto choice = [](long_res_t* res, wxChoice* c) {
    if (res->changed_in_flush()) c->SetSelection(int(res->read()));
  };
  auto check = [](bool_res_t* res, wxCheckBox* c) {
    if (res->changed_in_flush()) c->SetValue(res->read());
  };
  slider(t.RES_JUMP_THRESH, jump_thresh);
  slider(t.RES_CONCAVITY_STRENGTH, concavity);
  slider(t.RES_SEGMENT_RANGE, segment_range);
  slider(t.RES_SIMPLIFY_THRESH, simplify);
  slider(t.RES_SEGMENT_OBJECTS, segment_objects);
  choice(t.RES_SURFACE_RESOLUTION, resolution);
  choice(t.RES_SURFACE_SMOOTHING, smoothing);
  choice(t.RES_SURFACE_COMPOUND_TYPE, compound_type);
  slider(t.RES_SURFACE_COMPOUND_THICK, compound_thick);
  check(t.RES_SURFACE_CONNECT_OBJECTS, connect_objects);
  check(t.RES_SURFACE_CONNECT_HOLES, connect_holes);
  check(t.RES_SURFACE_COVER, cover);
  choice(t.RES_SEGMENT_TYPE, segment_type);
  slider(t.RES_SEGMENT_FRAME, segment_frame);
  check(t.RES_SEGMENT_CONNECTED, segment_connected);
  check(t.RES_SEGMENT_RIDGES, segment_ridges);
  check(t.RES_SEGMENT_VALLEYS, segment_valleys);
  // The valley notice speaks of the last click: it goes with the valleys and
  // with the data it was about.
  if (valley_notice->IsShown() && (!t.RES_SEGMENT_VALLEYS->read() || frames_changed)) {
    valley_notice->Hide();
    relayout = true;
  }
  check(t.RES_CMAP_BINARY, show_thresholds);
  check(t.RES_CMAP_LABELS, show_labels);

  Thaw();
  // The layout is done once, after the page is thawed, and only where rows, names, lines or
  // notices may have changed their size.
  if (relayout) {
    fit_contents();
    Refresh();
  }
}

// Shows the area and perimeter of the current object's contours on the current frame.
// show_contour_stats, set by OnFindContours(), lets the call through when none of the listed
// resources changed and also asks for the pixel statistics. It is cleared once the object has an
// entry for the frame.
void draw_page::set_info_lines(bool contours_changed) {
  resource_table_t& t = rt();
  if (!any_changed({t.RES_BUF_CURRENT_FRAME, t.CURRENT_OBJECT, t.OBJECT, t.CONT, t.RES_XSCALE,
                    t.RES_YSCALE, t.RES_BUF_FRAMES, t.RES_DICOM_UNITS}) &&
      !show_contour_stats)
    return;
  const int32_t current = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  const int32_t frame = static_cast<int32_t>(t.RES_BUF_CURRENT_FRAME->read());
  frame_contours_t* e = nullptr;
  if (current >= 0 && current < NUM_USER_OBJECTS) e = objects()[current].find_frame(frame);
  if (!e) {
    set_label(area_line, draw_area_line(false, 0, 0, 0));
    set_label(perimeter_line, draw_perimeter_line(false, 0, 0));
    return;
  }
  const contour_object& o = objects()[current];
  // A negative area stands for contours not measured yet, so they are measured before the area is
  // read below.
  if (e->area < 0) e->measure(1, true);
  const double xs = t.RES_XSCALE->read(), ys = t.RES_YSCALE->read();
  if (contours_changed || show_contour_stats) {
    show_contour_stats = false;
    double mean = 0, max = 0, min = 0;
    // An object can have an entry for the frame whose contours enclose nothing. The notice then
    // says so, and no pixel statistics are taken.
    if (e->area <= 0) {
      t.RES_ALERT_STRING->write(wxString::Format(L"%s does not intersect frame", o.name));
    } else if (contour_pixel_stats(*e, mean, max, min)) {
      contour_notice_input in;
      in.object_name = o.name;
      in.mean = mean;
      in.min = min;
      in.max = max;
      in.raw_values = frame_has_raw_values(e->frame);
      in.slope = t.RES_DICOM_HUM->read();
      in.intercept = t.RES_DICOM_HUB->read();
      in.bmd_scale = t.RES_DICOM_BMD_SCALE->read();
      in.bmd_offset = t.RES_DICOM_BMD_OFFSET->read();
      in.units = t.RES_DICOM_UNITS->read();
      t.RES_ALERT_STRING->write(contour_stats_notice(in));
    }
  }
  set_label(area_line, draw_area_line(true, e->area, xs, ys));
  // The ratio of the scales lets the length count steps in y at their true size relative to x:
  // 0.02 and 0.03 give 1.5. An x scale of 0 uses 1 instead of dividing by zero.
  set_label(perimeter_line, draw_perimeter_line(true, e->length(xs != 0 ? ys / xs : 1.0), xs));
}

// The buttons for all objects look through the rows on the page, those for the current object at
// its own slot. Updating, deleting and saving need a surface or contours, reverting needs a
// surface, and the contour slider needs contours even where there is a surface.
void draw_page::set_button_states() {
  resource_table_t& t = rt();
  bool used_any = false, surfaced_any = false;
  for (int32_t i = 0; i < row_count(); ++i) {
    used_any = used_any || used(i);
    surfaced_any = surfaced_any || surface_of(i);
  }
  const int32_t c = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  const bool used_c = used(c);
  const surface_interp* s = surface_of(c);
  update_all->Enable(used_any);
  delete_all->Enable(used_any);
  save_all->Enable(used_any);
  revert_all->Enable(surfaced_any);
  update_current->Enable(used_c);
  delete_current->Enable(used_c);
  save_current->Enable(used_c);
  revert_current->Enable(s != nullptr);
  find_contours->Enable(c >= 0 && c < NUM_USER_OBJECTS && !objects()[c].frames.empty());
  // Importing and creating from labels ask for both a position recording and at least one frame.
  const bool located = t.RES_POS_REC->read() && t.RES_BUF_FRAMES->read() != 0;
  import_surface->Enable(located);
  import_contours->Enable(located);
  create_from_labels->Enable(located);
  show_thresholds->Enable(t.RES_BUF_FRAMES->read() != 0);
  show_labels->Enable(t.RES_BUF_FRAMES->read() != 0);
  if (s)
    set_label(position_line, draw_position_line(true, s->box_centre.x, s->box_centre.y, s->box_centre.z));
  else
    set_label(position_line, draw_position_line(false, 0, 0, 0));
  find->Enable(s != nullptr);
}

void draw_page::update_threshold_label() {
  resource_table_t& t = rt();
  set_label(threshold_unit, threshold_unit_text(t.RES_DICOM_UNITS->read()));
  set_label(threshold_values,
            threshold_value_text(int32_t(t.RES_CMAP_GREY_LO->read()), int32_t(t.RES_CMAP_GREY_HI->read()),
                                 int32_t(t.RES_CMAP_GREY_ANTI->read()), t.RES_DICOM_WIN_CENTRE->read(),
                                 t.RES_DICOM_WIN_WIDTH->read()));
}

void draw_page::show_valley_cut(const grassfire::valley_cut& cut) {
  const wxString notice = valley_cut_notice(cut);
  // With nothing to say and nothing shown the layout is spared. An empty notice while one is shown
  // goes on, so that the old one is hidden.
  if (notice.empty() && !valley_notice->IsShown()) return;
  // The text is set anew before each wrap because Wrap() puts its line breaks into the label
  // itself; wrapping the old label again would keep the earlier breaks.
  valley_notice->SetLabel(notice);
  // Wrapped within the group, which the sliders make wide enough to read.
  const int room = valley_notice->GetParent()->GetClientSize().x - 8;
  // The lower bound keeps the text from being wrapped to a sliver when the group is still narrow.
  // A group 300 pixels wide gives 292, unless 90 dialog units are more.
  valley_notice->Wrap(std::max(room, dialog_units(90).x));
  valley_notice->Show(!notice.empty());
  fit_contents();
  Refresh();
}

// --- commands

int32_t draw_page::object_of(const wxCommandEvent& event, int first) const {
  // The controls of one kind have consecutive ids, one for each row: if first were 500, id 503
  // would be row 3. An id outside the rows gives -1, on which the handlers return without a
  // change.
  const int32_t k = event.GetId() - first;
  return k >= 0 && k < row_count() ? k : -1;
}

// An unchanged value must return before skip_refresh is set. The flag is cleared by the next
// update(), so without a write to follow it would swallow a refresh meant for some other change.
void draw_page::slider_write(long_res_t* res, int32_t value) {
  if (value == res->read()) return;
  skip_refresh = true;
  res->write(value);
}

void draw_page::OnCurrentObject(wxCommandEvent& event) {
  if (rt().RES_IN_SCRIPT->read()) select_self();
  // An event without a selection falls back on what the control itself shows; if that is also
  // negative, nothing is written.
  const int selection = event.GetSelection() >= 0 ? event.GetSelection() : object_choice->GetSelection();
  if (selection >= 0 && selection < rt().CURRENT_MAX_OBJECTS->read()) rt().CURRENT_OBJECT->write(selection);
}

// The position counts the object's contour entries, not the frames of the recording: with entries
// for frames 4, 9 and 15 in that order, position 1 goes to frame 9. A position past the entries is
// ignored.
void draw_page::OnFindContours(wxScrollEvent& event) {
  const int32_t p = event.GetPosition();
  const int32_t c = static_cast<int32_t>(rt().CURRENT_OBJECT->read());
  if (c < 0 || c >= NUM_USER_OBJECTS) return;
  const auto& frames = objects()[c].frames;
  if (p < 0 || p >= static_cast<int32_t>(frames.size())) return;
  const int32_t f = std::next(frames.begin(), p)->frame;
  // Contours can name a frame that the loaded data does not have, so the number is checked against
  // the frames before it is made current.
  if (f < 0 || f >= rt().RES_BUF_FRAMES->read()) return;
  // Set before the write, so that the refresh it causes already finds the request for statistics.
  show_contour_stats = true;
  rt().RES_BUF_CURRENT_FRAME->write(f);
}

void draw_page::OnObjectName(wxCommandEvent& event) {
  const int32_t k = object_of(event, ID_OBJECT_NAME_FIRST);
  if (k < 0 || k >= static_cast<int32_t>(rows.size())) return;
  objects()[k].name = rows[k].name->GetValue();
  // The refresh after this write carries the new name into the object choice. The text box is left
  // alone, as it already holds that name.
  rt().OBJECT->write();
}

// The slider's 0 to 255 is divided by 255 to give an opacity from 0 to 1, for one object or for
// all rows.
void draw_page::OnObjectOpacity(wxCommandEvent& event) {
  const int32_t k = object_of(event, ID_OBJECT_OPACITY_FIRST);
  if (k < 0) return;
  const double alpha = event.GetInt() / 255.0;
  if (apply_to_all->GetValue()) {
    for (int32_t i = 0; i < rt().CURRENT_MAX_OBJECTS->read() && i < NUM_USER_OBJECTS; ++i)
      objects()[i].opacity = alpha;
  } else {
    // One object's slider already shows its new value, so the page can skip its refresh. With all
    // objects changed the refresh has to run, or the other rows' sliders would stay behind.
    skip_refresh = true;
    objects()[k].opacity = alpha;
  }
  rt().OBJECT->write();
}

void draw_page::OnObjectCap(wxCommandEvent& event) {
  const int32_t k = object_of(event, ID_OBJECT_VISIBLE_FIRST);
  if (k < 0) return;
  objects()[k].capped = event.IsChecked() ? 1 : 0;
  rt().OBJECT->write();
}

void draw_page::set_compounding(surface_interp* s) const {
  resource_table_t& t = rt();
  // The depth is the mean pixel size times the chosen thickness: scales of 0.02 and 0.04 with a
  // thickness of 5 give 0.15.
  s->compound_depth =
      (t.RES_XSCALE->read() + t.RES_YSCALE->read()) / 2.0 * double(t.RES_SURFACE_COMPOUND_THICK->read());
  s->compound_type = int32_t(t.RES_SURFACE_COMPOUND_TYPE->read());
}

// Makes or adjusts the surface of object k and records in replaced what settle_update() needs to
// keep or undo it. The old surface is not freed here, so both exist until then. On false the
// object's surface is as it was and nothing was recorded.
bool draw_page::build_surface(int32_t k, interp_progress* progress, std::vector<replaced_surface>& replaced) {
  resource_table_t& t = rt();
  surface_interp* old = surface_of(k);
  // Without contours there is nothing to build from: an imported or model
  // surface stays as it is.
  if (objects()[k].frames.empty()) return false;
  if (old && compounding_changed && !surface_shape_changed) {
    // With only the compounding changed, the surface stays and takes its new settings in place.
    // Old and new are then the same pointer, and the previous depth and type are recorded before
    // set_compounding() overwrites them.
    replaced.push_back({k, old, old, old->compound_depth, old->compound_type});
    set_compounding(old);
    t.RES_SURFACE[k]->write(old);
    return true;
  }
  std::unique_ptr<surface_interp> made;
  bool refused = false;
  // A derived layer is built again from its source object's surface, any other surface from the
  // object's own contours. Only the contour build can set refused.
  if (old && old->get_source_object() >= 0)
    made.reset(build_cortical_layer_surface(k, old->get_source_object(),
                                            int32_t(t.RES_SURFACE_SMOOTHING->read()), progress));
  else
    made.reset(build_contour_surface_from_resources(k, progress, &refused));
  // A cancel, or contours the interpolation refused (the error says why):
  // the object keeps the surface it had, with its thickness map.
  if (!made || refused || made->volume < 0) return false;
  set_compounding(made.get());
  // The pointer is recorded while made still owns the surface, since release() on the next line
  // empties made and hands the surface to the resource.
  replaced.push_back({k, old, made.get(), 0.0, 0});
  t.RES_SURFACE[k]->write(made.release());
  return true;
}

// Ends an update begun with build_surface(). For each surface newly made, one of the pair is
// freed: the old one when keeping, the new one when undoing. The list is emptied either way, so an
// entry cannot be settled twice.
void draw_page::settle_update(std::vector<replaced_surface>& replaced, bool keep) {
  resource_table_t& t = rt();
  if (keep) {
    // Deleted only once the new surface is committed: the views held the old one until then.
    for (const replaced_surface& r : replaced)
      if (r.old != r.made) delete r.old;
    replaced.clear();
    return;
  }
  for (const replaced_surface& r : replaced) {
    // Equal pointers mark a change of compounding in place. There was a surface then, so old is
    // not null here, and its former depth and type are put back.
    if (r.old == r.made) {
      r.old->compound_depth = r.depth;
      r.old->compound_type = r.type;
    }
    // For an object that had no surface before the update old is null, so the undo leaves it
    // without one again.
    t.RES_SURFACE[r.k]->write_no_changeprocs(r.old);
  }
  // The slots are all put back before the one commit, after which the surfaces made by the update
  // can be deleted together.
  t.OBJECT->write_no_changeprocs();
  t.CONT->write();
  // After the commit that dropped them.
  for (const replaced_surface& r : replaced)
    if (r.old != r.made) delete r.made;
  replaced.clear();
}

// Shows what build_surface() made and then decides its fate. A cancel at one of the steps skips
// those after it, so kept() is reached only when none came, and settle_update() runs in both
// cases. False means that the update was undone.
bool draw_page::show_update_in_views(const update_steps& steps, int32_t from, int32_t to,
                                     std::vector<replaced_surface>& replaced) {
  // show_updated_surfaces() clears both flags, so they are remembered here and put back after a
  // cancel. A repeated update after a change of compounding alone can then adjust the surface in
  // place again.
  const bool shape = surface_shape_changed, compounding = compounding_changed;
  // The views take the new surfaces in steps the dialog shows; a Cancel
  // pressed until they have all drawn them leaves the objects as they
  // were. Then the dialog says that it is too late.
  const bool built = !replaced.empty();
  // With nothing built there is nothing to cancel: the steps are passed over, but the surfaces
  // already there are still displayed again.
  bool go_on = !built || steps.step();
  if (go_on) show_updated_surfaces(from, to);
  if (go_on && built) go_on = steps.draw_views() && steps.step() && steps.not_cancelled();
  if (go_on && built) steps.kept();
  settle_update(replaced, go_on);
  if (!go_on) {
    surface_shape_changed = shape;
    compounding_changed = compounding;
  }
  return go_on;
}

// Gives the surface the present compounding settings and the chosen thickness map. It is written
// without change procedures because show_updated_surfaces() follows with one write of OBJECT for
// the whole range.
void draw_page::redisplay_surface(int32_t k) {
  resource_table_t& t = rt();
  if (surface_interp* s = surface_of(k)) {
    set_compounding(s);
    s->select_display_data(int(t.RES_THICKNESS_DISP_MAP->read()), nullptr, nullptr, nullptr);
    t.RES_SURFACE[k]->write_no_changeprocs(s);
  }
}

void draw_page::OnUpdateCurrentSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  if (t.RES_IN_SCRIPT->read()) select_self();
  const int32_t k = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  // Only contours are built from: an object without them has nothing that
  // its derived layers would need asking about.
  if (k >= 0 && k < NUM_USER_OBJECTS && !objects()[k].frames.empty()) {
    // True means that a question was cancelled, so the command ends before a dialog opens or a
    // surface is touched. Derived surfaces confirmed before that are already gone.
    if (check_derived_surfaces(k)) return;
    update_progress progress(scripted_progress, wxGetTopLevelParent(this), L"Re-calculating Surface", 1000, k);
    std::vector<replaced_surface> replaced;
    // The result is not needed: if nothing was built replaced stays empty, which
    // show_update_in_views() takes as its sign.
    build_surface(k, progress.get(), replaced);
    // What the new surface changes is drawn in the dialog's time.
    show_update_in_views(progress.steps(), k, k + 1, replaced);
    progress.finish();
    return;
  }
  // Without contours a surface that is there is only displayed again. An index out of range finds
  // no surface, and just the write of OBJECT remains.
  show_updated_surfaces(k, k + 1);
}

// Covers from up to but not including to. Clearing the flags marks the settings as taken over, and
// the single write at the end announces the whole range at once.
void draw_page::show_updated_surfaces(int32_t from, int32_t to) {
  for (int32_t k = from; k < to; ++k) redisplay_surface(k);
  surface_shape_changed = compounding_changed = false;
  rt().OBJECT->write();
}

void draw_page::OnUpdateAllSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  if (t.RES_IN_SCRIPT->read()) select_self();
  if (check_derived_surfaces(DERIVED_OF_ALL)) return;
  const int32_t count = std::min<int32_t>(NUM_USER_OBJECTS, int32_t(t.CURRENT_MAX_OBJECTS->read()));
  int32_t first = -1, n = 0;
  for (int32_t k = 0; k < count; ++k)
    if (!objects()[k].frames.empty()) {
      if (first < 0) first = k;
      // n ends one past the last object with contours: with contours in objects 1 and 4, first is
      // 1 and n is 5. Objects between them without contours are passed over by build_surface().
      n = k + 1;
    }
  if (n > 0) {
    update_progress progress(scripted_progress, wxGetTopLevelParent(this), L"Re-calculating Surfaces", 1001, first);
    std::vector<replaced_surface> replaced;
    // The loop goes on after a cancel, but surface_progress then answers false to each further
    // call. What was built before stays in replaced.
    for (int32_t k = 0; k < n; ++k) build_surface(k, progress.get(), replaced);
    // The range runs to count, not n, since an object without contours can still hold a surface
    // that takes the present display settings.
    show_update_in_views(progress.steps(), 0, count, replaced);
    progress.finish();
    return;
  }
  show_updated_surfaces(0, count);
}

// Drops the current object's surface and leaves its contours. An object without contours is passed
// over, as its surface is all it has.
void draw_page::OnRevertCurrentSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  const int32_t k = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  if (!surface_of(k) || objects()[k].frames.empty()) return;
  if (check_derived_surfaces(k)) return;
  // The surface is read again because the deletions after the questions may have changed the
  // slots, and a pointer taken before them could be stale.
  surface_interp* s = surface_of(k);
  if (!s) return;
  t.RES_SURFACE[k]->write_no_changeprocs(nullptr);
  t.OBJECT->write_no_changeprocs();
  t.CONT->write();
  delete s;  // after the commit that dropped it
}

void draw_page::OnRevertAllSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  // The derived surfaces of the sources about to go are asked about first,
  // as an update of all objects does.
  if (check_derived_surfaces(DERIVED_OF_ALL)) return;
  // The pointers are collected because the resources no longer hold them by the time they may be
  // freed, which is after the one commit for all slots.
  std::vector<surface_interp*> dropped;
  const int32_t count = std::min<int32_t>(NUM_USER_OBJECTS, int32_t(t.CURRENT_MAX_OBJECTS->read()));
  for (int32_t k = 0; k < count; ++k) {
    surface_interp* s = surface_of(k);
    if (!s || objects()[k].frames.empty()) continue;
    t.RES_SURFACE[k]->write_no_changeprocs(nullptr);
    dropped.push_back(s);
  }
  // With no slot emptied there is nothing to commit.
  if (dropped.empty()) return;
  t.OBJECT->write_no_changeprocs();
  t.CONT->write();
  for (surface_interp* s : dropped) delete s;
}

namespace {

// The mask of object (-1: all) beside the loaded data; the writer reports
// its own failures.
bool save_mask(const wxString& path, object_export_kind kind, int32_t object) {
  // The number picks the format, 0 for a NIfTI mask and 1 otherwise; the callers pass only the two
  // mask kinds.
  return dicom_utility::create_voxel_data(wxFileName(path), kind == object_export_kind::nifti_mask ? 0 : 1, object);
}

void save_surfaces_reporting(const std::vector<int32_t>& objects, const std::vector<wxString>& paths, bool ply) {
  wxString why;
  if (!save_object_surfaces(objects, paths, ply, &why)) wxLogError(L"Error opening surface file for writing.\n%s", why);
}

void save_statistics_reporting(const wxString& path, int32_t object) {
  wxString why;
  if (!write_object_statistics(path, object, &why))
    wxLogError(L"The object information could not be saved to \"%s\".\n%s", printable_text(path), why);
}

// Fills in the save dialog for both save commands, starting in the folder of the present file. On
// false they return without writing.
bool choose_export(const wxString& title, const wxString& name, file_dialog_result& chosen) {
  file_dialog_request request;
  request.message = title;
  request.folder = rt().RES_ASCII_FILENAME->read().GetPath();
  request.wildcard = OBJECT_EXPORT_WILDCARD;
  // The enum value serves as the filter's index, so the order of the export kinds must match that
  // of the wildcard list.
  request.filter_index = int(object_export_kind::ply);
  request.name = offered_export_name(name, request.filter_index);
  request.save = true;
  return current_file_menu_ui().choose_file(request, chosen);
}

}  // namespace

void draw_page::OnSaveAllSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  const int32_t count = std::min<int32_t>(NUM_USER_OBJECTS, int32_t(t.CURRENT_MAX_OBJECTS->read()));
  std::vector<int32_t> with_surface;
  for (int32_t k = 0; k < count; ++k)
    if (surface_of(k)) with_surface.push_back(k);
  file_dialog_result chosen;
  if (!choose_export(L"Save all surfaces as", wxString(), chosen)) return;
  const object_export_kind kind = export_kind_for(chosen.path, chosen.filter_index);
  // Whether a surface is needed is known only once the kind is chosen, so this check follows the
  // dialog. It asks for at least one surface among the rows; objects without one are left out of
  // the list.
  if (export_needs_surface(kind) && with_surface.empty()) {
    wxLogWarning(L"You need to update the surface before saving");
    return;
  }
  // PLY writes a file for each object, with paths derived from the chosen one, while VRML puts all
  // surfaces into one file. For masks and statistics -1 stands for all objects.
  switch (kind) {
    case object_export_kind::ply:
      save_surfaces_reporting(with_surface, per_object_surface_paths(chosen.path, with_surface), true);
      break;
    case object_export_kind::vrml:
      save_surfaces_reporting(with_surface, {chosen.path}, false);
      break;
    case object_export_kind::nifti_mask:
    case object_export_kind::nrrd_mask:
      save_mask(chosen.path, kind, -1);
      break;
    default:
      save_statistics_reporting(chosen.path, -1);
  }
}

void draw_page::OnSaveCurrentSurface(wxCommandEvent&) {
  resource_table_t& t = rt();
  const int32_t k = static_cast<int32_t>(t.CURRENT_OBJECT->read());
  if (k < 0 || k >= NUM_USER_OBJECTS) return;
  if (t.RES_IN_SCRIPT->read()) {
    select_self();
    const wxString path = script_results_path(t.RES_SCRIPT_RESULTS_NAME->read(), t.RES_SCRIPT_RESULTS_DIR->read());
    // In a script the end of the path alone picks the kind: "a.ply" is a PLY surface, "a.nii.gz"
    // and "a.nhdr" are masks, and other endings are written as VRML.
    const object_export_kind kind = path.EndsWith(L"ply")      ? object_export_kind::ply
                                    : path.EndsWith(L"nii.gz") ? object_export_kind::nifti_mask
                                    : path.EndsWith(L"nhdr")   ? object_export_kind::nrrd_mask
                                                               : object_export_kind::vrml;
    // Nothing is written without a surface, and the script hears of it.
    if (!surface_of(k)) {
      // In a script a mask needs a surface too, whereas the dialog's way leaves that to
      // export_needs_surface(). The failure goes to the script's message, as no dialog is there to
      // show it.
      t.RES_SCRIPT_WRITE_MESSAGE->write(L"ERROR " + objects()[k].name +
                                        L" has no surface to save: update the surface first.");
      return;
    }
    if (kind == object_export_kind::nifti_mask || kind == object_export_kind::nrrd_mask) {
      // The reason a mask was not written is warned of first; the run fails.
      if (!save_mask(path, kind, k))
        t.RES_SCRIPT_WRITE_MESSAGE->write(L"ERROR The mask of " + objects()[k].name + L" was not saved to " +
                                          printable_text(path) + L".");
      return;
    }
    wxString why;
    if (!save_object_surfaces({k}, {path}, kind == object_export_kind::ply, &why))
      t.RES_SCRIPT_WRITE_MESSAGE->write(L"ERROR Error opening surface file for writing. " + why);
    return;
  }
  file_dialog_result chosen;
  if (!choose_export(L"Save current surface as", objects()[k].name, chosen)) return;
  const object_export_kind kind = export_kind_for(chosen.path, chosen.filter_index);
  // Masks and statistics do not pass through the surface writer, so whether a missing surface
  // stops the command depends on the kind chosen.
  if (export_needs_surface(kind) && !surface_of(k)) {
    wxLogWarning(L"You need to update the surface before saving");
    return;
  }
  switch (kind) {
    case object_export_kind::ply:
    case object_export_kind::vrml:
      save_surfaces_reporting({k}, {chosen.path}, kind == object_export_kind::ply);
      break;
    case object_export_kind::nifti_mask:
    case object_export_kind::nrrd_mask:
      save_mask(chosen.path, kind, k);
      break;
    default:
      save_statistics_reporting(chosen.path, k);
  }
}

void draw_page::OnSurfaceResolution(wxCommandEvent&) {
  // Set by each setting that alters the shape, so that the next build_surface() makes a new
  // surface even if the compounding was changed as well.
  surface_shape_changed = true;
  rt().RES_SURFACE_RESOLUTION->write(resolution->GetSelection());
}
void draw_page::OnSurfaceSmoothing(wxCommandEvent&) {
  surface_shape_changed = true;
  rt().RES_SURFACE_SMOOTHING->write(smoothing->GetSelection());
}
void draw_page::OnSurfaceConnectObjects(wxCommandEvent& event) {
  surface_shape_changed = true;
  rt().RES_SURFACE_CONNECT_OBJECTS->write(event.IsChecked());
}
void draw_page::OnSurfaceConnectHoles(wxCommandEvent& event) {
  surface_shape_changed = true;
  rt().RES_SURFACE_CONNECT_HOLES->write(event.IsChecked());
}
void draw_page::OnSurfaceCover(wxCommandEvent& event) {
  surface_shape_changed = true;
  rt().RES_SURFACE_COVER->write(event.IsChecked());
}
void draw_page::OnSurfaceCompoundType(wxCommandEvent&) {
  // Leaves surface_shape_changed alone: if that is not set, build_surface() can adjust the
  // existing surface in place instead of building it again.
  compounding_changed = true;
  rt().RES_SURFACE_COMPOUND_TYPE->write(compound_type->GetSelection());
}
void draw_page::OnSurfaceCompoundThick(wxScrollEvent& event) {
  compounding_changed = true;
  slider_write(rt().RES_SURFACE_COMPOUND_THICK, event.GetPosition());
}

void draw_page::OnSegmentType(wxCommandEvent& event) { rt().RES_SEGMENT_TYPE->write(event.GetSelection()); }
void draw_page::OnSegmentFrame(wxScrollEvent& event) { rt().RES_SEGMENT_FRAME->write(event.GetPosition()); }
// Goes through slider_write(), so this page skips the refresh for a value that the slider already
// shows.
void draw_page::OnSegmentRange(wxScrollEvent& event) { slider_write(rt().RES_SEGMENT_RANGE, event.GetPosition()); }
void draw_page::OnSegmentObjects(wxScrollEvent& event) { slider_write(rt().RES_SEGMENT_OBJECTS, event.GetPosition()); }
void draw_page::OnSegmentConnected(wxCommandEvent& event) { rt().RES_SEGMENT_CONNECTED->write(event.IsChecked()); }
void draw_page::OnSegmentRidges(wxCommandEvent& event) { rt().RES_SEGMENT_RIDGES->write(event.IsChecked()); }
void draw_page::OnSegmentValleys(wxCommandEvent& event) { rt().RES_SEGMENT_VALLEYS->write(event.IsChecked()); }
void draw_page::OnJumpThresh(wxScrollEvent& event) { slider_write(rt().RES_JUMP_THRESH, event.GetPosition()); }
void draw_page::OnConcavityStrength(wxScrollEvent& event) {
  slider_write(rt().RES_CONCAVITY_STRENGTH, event.GetPosition());
}
void draw_page::OnSimplifyThresh(wxScrollEvent& event) { slider_write(rt().RES_SIMPLIFY_THRESH, event.GetPosition()); }
// The grey thresholds are written directly, without skip_refresh, because update() has to run to
// renew the threshold label from them.
void draw_page::OnCmapGreyLo(wxScrollEvent& event) { rt().RES_CMAP_GREY_LO->write(event.GetPosition()); }
void draw_page::OnCmapGreyHi(wxScrollEvent& event) { rt().RES_CMAP_GREY_HI->write(event.GetPosition()); }
void draw_page::OnCmapGreyAnti(wxScrollEvent& event) { rt().RES_CMAP_GREY_ANTI->write(event.GetPosition()); }
void draw_page::OnCmapRedLo(wxScrollEvent& event) { rt().RES_CMAP_RED_LO->write(event.GetPosition()); }
void draw_page::OnCmapRedHi(wxScrollEvent& event) { rt().RES_CMAP_RED_HI->write(event.GetPosition()); }
void draw_page::OnCmapBlueLo(wxScrollEvent& event) { rt().RES_CMAP_BLUE_LO->write(event.GetPosition()); }
void draw_page::OnCmapBlueHi(wxScrollEvent& event) { rt().RES_CMAP_BLUE_HI->write(event.GetPosition()); }

void draw_page::OnApplyToAllObjects(wxCommandEvent& event) {
  if (event.IsChecked()) {
    const wxColour c = apply_to_all->GetBackgroundColour();
    // Halving green and blue turns the box reddish as a warning sign: 240, 240, 240 becomes 240,
    // 120, 120. Unticking returns to the default colour, so that the next tick does not halve it a
    // second time.
    apply_to_all->SetBackgroundColour(wxColour(c.Red(), c.Green() / 2, c.Blue() / 2, 255));
  } else {
    apply_to_all->SetBackgroundColour(wxNullColour);
  }
  apply_to_all->Refresh();
}

void draw_page::OnCmapBinary(wxCommandEvent& event) {
  resource_table_t& t = rt();
  // Thresholds and labels exclude each other. The labels are switched off without change
  // procedures, so that the write below announces both changes together.
  if (event.IsChecked() && t.RES_CMAP_LABELS->read()) t.RES_CMAP_LABELS->write_no_changeprocs(false);
  t.RES_CMAP_BINARY->write(event.IsChecked());
}

void draw_page::OnCmapLabels(wxCommandEvent& event) {
  resource_table_t& t = rt();
  const bool on = event.IsChecked();
  const bool sixteen_bit = t.RES_BUF_DICOM->read() && !dicom_samples_8bit();
  // Data that is 8-bit, or not DICOM, needs neither the test for labels nor a change of window, so
  // the mode is just switched.
  if (!sixteen_bit) {
    if (on && t.RES_CMAP_BINARY->read()) t.RES_CMAP_BINARY->write_no_changeprocs(false);
    t.RES_CMAP_LABELS->write(on);
    return;
  }
  if (!on) {
    // The windowing saved when label mode began, not whatever came last.
    if (before_labels_.saved) {
      t.RES_DICOM_WIN_CENTRE->write_no_changeprocs(before_labels_.centre);
      t.RES_DICOM_WIN_WIDTH->write_no_changeprocs(before_labels_.width);
      t.RES_DICOM_FILTER->write_no_changeprocs(before_labels_.filter);
      t.RES_DICOM_FILTER_Z->write_no_changeprocs(before_labels_.filter_z);
      before_labels_.saved = false;
      // The redraw is asked for without change procedures, as are the window and filter before it,
      // so that the write of the label mode sends them out together.
      t.RES_DICOM_REDRAW->write_no_changeprocs();
    }
    t.RES_CMAP_LABELS->write(false);
    return;
  }
  const int32_t frame = static_cast<int32_t>(t.RES_BUF_CURRENT_FRAME->read());
  // Without a frame store the reference is empty, which the test below counts as no labels.
  frame_image_ref image = frame_store ? frame_store->imagecp(frame) : frame_image_ref();
  // A negative size counts as 0, since converted to size_t it would become a huge pixel count. A
  // frame of 512 by 512 gives 262144.
  const size_t pixels = size_t(std::max<long>(0, t.RES_BUF_WIDTH->read())) *
                        size_t(std::max<long>(0, t.RES_BUF_HEIGHT->read()));
  // A frame without raw values cannot be tested and is not taken for labels.
  const bool labels =
      image && image->raw &&
      raw_values_are_labels(image->raw, pixels, dicom_utility::loaded().padding_value,
                            t.RES_DICOM_HUM->read(), t.RES_DICOM_HUB->read());
  if (!labels) {
    wxLogWarning(L"This is not categorical data, or there are more labels than available objects.");
    // The click has already ticked the box, so it is unticked here along with the resource.
    show_labels->SetValue(false);
    t.RES_CMAP_LABELS->write(false);
    return;
  }
  // Saved on entering label mode and not again while in it. A repeated switch-on would otherwise
  // store the label window of 127 and 256 as the one to return to.
  if (!t.RES_CMAP_LABELS->read() || !before_labels_.saved) {
    before_labels_ = {t.RES_DICOM_WIN_CENTRE->read(), t.RES_DICOM_WIN_WIDTH->read(),
                      t.RES_DICOM_FILTER->read(), t.RES_DICOM_FILTER_Z->read(), true};
  }
  // With this window a pixel's display level is its label value, unsmoothed.
  t.RES_DICOM_WIN_CENTRE->write_no_changeprocs(127.0);
  t.RES_DICOM_WIN_WIDTH->write_no_changeprocs(256.0);
  t.RES_DICOM_FILTER->write_no_changeprocs(0);
  t.RES_DICOM_FILTER_Z->write_no_changeprocs(0);
  t.RES_DICOM_REDRAW->write_no_changeprocs();
  if (t.RES_CMAP_BINARY->read()) t.RES_CMAP_BINARY->write_no_changeprocs(false);
  t.RES_CMAP_LABELS->write(true);
}
