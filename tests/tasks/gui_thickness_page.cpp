// The Thickness page in the program's own main window: the fields and
// sliders as the handlers store them, the technique's enabling, the layer
// choices, the surface lists, and the commands that convert results and
// build derived cortical-layer surfaces.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dir.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/choice.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "app/page_commands.h"
#include "common/log_capture.h"
#include "data/file_menu.h"
#include "data/hm_lmder.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/draw_page.h"
#include "tasks/thickness_page.h"
#include "thickness/surface_mapping.h"
#include "tasks_gui_support.h"
#include "common/resource_access.h"

namespace gui_thickness_page {

// Dereferences the page without a check of its own: the fixture's SetUp asserts that the main
// window hosts one before a test body runs.
thickness_page& page() { return *with_controls(main_frame->hosted<thickness_page>()); }
// Gives a reference into the resource's own array, so a change through it, such as add_contour in
// the MINPACK test, edits the object in place without a write to the resource.
contour_object& object(int k) { return rt().RES_OBJECT->read()[k]; }

// Stands in for the user's action. ProcessEvent runs the handlers before it returns, so a test can
// check the outcome on its next line. The event object is set because a handler shared by several
// controls can tell them apart by it.
void send_command(wxWindow* control, wxEventType type, int value = 0, const wxString& text = {}) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  event.SetString(text);
  control->GetEventHandler()->ProcessEvent(event);
}

// SetSelection changes the control without sending an event, so the command follows by hand. The
// selection goes first, so that a handler which reads the control finds the new one.
void choose(wxChoice* choice, int selection) {
  choice->SetSelection(selection);
  send_command(choice, wxEVT_CHOICE, selection);
}

// The event goes straight to the handler whether or not the button is enabled, so tests that care
// about greying check IsEnabled themselves.
void click(wxButton* button) { send_command(button, wxEVT_BUTTON); }

// ChangeValue, unlike SetValue, sends no text event; the handler sees just the Enter that follows.
void type(wxTextCtrl* field, const wxString& text) {
  field->ChangeValue(text);
  send_command(field, wxEVT_TEXT_ENTER, 0, text);
}

// Acts as one step of a drag: the slider is set first, and the event carries the same position for
// handlers that take it from there.
void move(wxSlider* slider, int position) {
  slider->SetValue(position);
  wxScrollEvent event(wxEVT_SCROLL_THUMBTRACK, slider->GetId(), position, wxHORIZONTAL);
  event.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(event);
}

// Builds object k's surface from its contours with the Draw page.
surface_interp* build_surface(int k) {
  draw_page& d = *main_frame->hosted<draw_page>();
  // The choice and its event come before the button, so that the update works on object k and not
  // on the one chosen earlier.
  d.object_choice->SetSelection(k);
  send_command(d.object_choice, wxEVT_CHOICE, k);
  send_command(d.update_current, wxEVT_BUTTON);
  // Null when the update left no surface, so callers assert the result. The resource goes on
  // holding the pointer, and the fixture's TearDown deletes what is still there.
  return rt().RES_SURFACE[k]->read();
}

// Per-vertex results as a mapping leaves them: thickness t mm, offset 0,
// background density bg; FWHM form (cortical mass) when fwhm.
void fill_results(surface_interp& s, double t, double bg, bool fwhm) {
  // The arrays need one entry per vertex, so the surface must already have its mesh.
  const size_t n = size_t(s.get_mesh()->n_points);
  s.thickness_data.cortical_thickness.assign(n, t);
  s.thickness_data.smoothed_thickness.assign(n, t);
  s.thickness_data.surface_offset.assign(n, 0.0);
  s.thickness_data.fit_error.assign(n, 0.01);
  s.thickness_data.density.assign(n, bg);
  // When set, the thickness values stand for mass and not for millimetres until Convert from FWHM
  // divides them and clears the flag.
  s.thickness_data.fwhm_pending = fwhm;
}

// One change procedure on several resources, counting the commits that run it.
struct commit_counter {
  // The same functor is added to each resource, so a single commit of several of them can run it
  // once: three surfaces written together count 1, written one by one they would count 3.
  explicit commit_counter(std::vector<base_res_t*> r) : res(std::move(r)), functor(this, &commit_counter::seen) {
    for (base_res_t* x : res) x->add_proc(&functor);
  }
  // The functor is a member and dies with the counter, so it has to leave the resources first or
  // they would keep a pointer to a dead object.
  ~commit_counter() {
    for (base_res_t* x : res) x->remove_proc(&functor);
  }
  void seen() { ++count; }
  std::vector<base_res_t*> res;
  pmf_functor<commit_counter> functor;
  int count = 0;
};

struct cancelling_progress final : interp_progress {
  int calls = 0;
  // Counts the call and then answers false, which asks the work to stop at its first report.
  bool update(int, const wxString&) override { return ++calls, false; }
};

// The tests share one main window and one set of resources, so whatever a test leaves behind would
// reach the next one; TearDown takes back the surfaces and the settings.
class ThicknessPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(main_frame, nullptr);
    ASSERT_NE(main_frame->hosted<thickness_page>(), nullptr);
  }
  void TearDown() override {
    for (int k = 0; k < NUM_USER_OBJECTS; ++k)
      if (surface_interp* s = rt().RES_SURFACE[k]->read()) {
        // The resource lets go of the surface before it is deleted, so that nothing run by the
        // write finds a freed one.
        rt().RES_SURFACE[k]->write(nullptr);
        delete s;
      }
    resource_table_t& t = rt();
    // RES_THICKNESS_SURF is not in this list: it falls back to -1 when its object loses its
    // surface, as the test of the current surface checks.
    for (base_res_t* r : std::initializer_list<base_res_t*>{
             t.RES_THICKNESS_TYPE, t.RES_THICKNESS_INNER_LAYER, t.RES_THICKNESS_OUTER_LAYER,
             t.RES_THICKNESS_METAL, t.RES_THICKNESS_THRESHOLD, t.RES_THICKNESS_FWHM,
             t.RES_THICKNESS_LOCAL_DENSITY, t.RES_THICKNESS_POST_BLUR, t.RES_THICKNESS_ENDO_MODEL,
             t.RES_THICKNESS_DE_FROM_AC, t.RES_THICKNESS_A, t.RES_THICKNESS_B, t.RES_THICKNESS_C,
             t.RES_THICKNESS_GAUSS, t.RES_THICKNESS_RECT, t.RES_THICKNESS_LINE, t.RES_THICKNESS_WIDTH,
             t.RES_THICKNESS_CREATE_INNER, t.RES_THICKNESS_CREATE_OUTER})
      r->reset_to_default();
    // Flushes writes still pending after the resets, so that they do not land in the middle of the
    // next test.
    base_res_t::make_pending_writes_happen();
    // A test's progress object lives on its own stack, so the page must not keep the pointer after
    // a test that stopped early.
    page().scripted_progress = nullptr;
  }
};

TEST_F(ThicknessPage, FieldsStoreTypedValuesAndGreyWhatIsNotGiven) {
  thickness_page& p = page();
  choose(p.technique, 4);  // CBM v2: cortical density and both blurs are typed
  ASSERT_TRUE(p.fields[field_in_plane_fwhm]->IsEnabled());
  EXPECT_FALSE(p.fields[field_outer_density]->IsEnabled());
  const wxColour grey(192, 192, 192);

  type(p.fields[field_in_plane_fwhm], "2.3548");
  // The typed width is divided by 23.548: 2.3548 gives 0.1, and 4.7096 below gives 0.2. A
  // Gaussian's full width at half maximum is about 2.3548 times its standard deviation.
  EXPECT_NEAR(rt().RES_THICKNESS_GAUSS->read(), 0.1, 1e-12);
  // The field shows two decimals while the resource keeps the full value; 2.35 read back would
  // have given about 0.0998.
  EXPECT_EQ(p.fields[field_in_plane_fwhm]->GetValue(), "2.35");
  EXPECT_NE(p.fields[field_in_plane_fwhm]->GetBackgroundColour(), grey);

  for (const char* bad : {"abc", "nan", "0"}) {
    // A good value goes in before each bad one, so that the 1e10 checked below comes from this
    // entry and not from the round before.
    type(p.fields[field_in_plane_fwhm], "4.7096");
    EXPECT_NEAR(rt().RES_THICKNESS_GAUSS->read(), 0.2, 1e-12);
    type(p.fields[field_in_plane_fwhm], bad);
    // 1e10 marks a value as not given. Zero counts as not given too, just like text that is no
    // number.
    EXPECT_EQ(rt().RES_THICKNESS_GAUSS->read(), 1e10) << bad;
    EXPECT_EQ(p.fields[field_in_plane_fwhm]->GetBackgroundColour(), grey) << bad;
    EXPECT_EQ(p.fields[field_in_plane_fwhm]->GetValue(), "") << bad;
  }

  type(p.fields[field_cortical_density], "1150.4");
  // The density is stored as typed and shown without decimals.
  EXPECT_EQ(rt().RES_THICKNESS_B->read(), 1150.4);
  EXPECT_EQ(p.fields[field_cortical_density]->GetValue(), "1150");

  // The length slider counts tenths, 25 for 2.5, and the link runs both ways: writing 1.8 to the
  // resource moves it to 18. The width slider stores its position unscaled.
  move(p.line_length, 25);
  EXPECT_DOUBLE_EQ(rt().RES_THICKNESS_LINE->read(), 2.5);
  rt().RES_THICKNESS_LINE->write(1.8);
  EXPECT_EQ(p.line_length->GetValue(), 18);
  move(p.line_width, 3);
  EXPECT_EQ(rt().RES_THICKNESS_WIDTH->read(), 3);
}

TEST_F(ThicknessPage, OffsetSwitchesLayersOffAndManualEnablesTheOptionsAgain) {
  thickness_page& p = page();
  choose(p.technique, 8);
  EXPECT_FALSE(rt().RES_THICKNESS_INNER_LAYER->read());
  EXPECT_FALSE(rt().RES_THICKNESS_OUTER_LAYER->read());
  EXPECT_FALSE(p.model_options[0]->GetValue());
  for (wxCheckBox* b : p.model_options) EXPECT_FALSE(b->IsEnabled()) << b->GetLabel();
  for (wxTextCtrl* f : p.fields) EXPECT_FALSE(f->IsEnabled());
  EXPECT_FALSE(p.estimate_density->IsEnabled());
  choose(p.technique, 0);
  for (wxCheckBox* b : p.model_options) EXPECT_TRUE(b->IsEnabled()) << b->GetLabel();
  for (wxTextCtrl* f : p.fields) EXPECT_TRUE(f->IsEnabled());
  // Going back to manual makes the options available again but does not tick them: the layers that
  // technique 8 switched off stay off.
  EXPECT_FALSE(rt().RES_THICKNESS_INNER_LAYER->read());
  EXPECT_FALSE(rt().RES_THICKNESS_DE_FROM_AC->read());

  // A check box writes its resource.
  p.model_options[2]->SetValue(true);
  // SetValue on a check box sends no event, so the resource changes only through this command.
  send_command(p.model_options[2], wxEVT_CHECKBOX, 1);
  EXPECT_TRUE(rt().RES_THICKNESS_METAL->read());
}

TEST_F(ThicknessPage, RefusedLayerChoicesAreUndoneWithAWarning) {
  thickness_page& p = page();
  log_capture log;
  // The inner choice has to have a higher number than the outer one. With outer at 2, inner 1 is
  // refused and goes back to 3, while 4 is taken.
  choose(p.create_outer, 2);
  choose(p.create_inner, 1);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Inner layer must be inside outer layer"));
  EXPECT_EQ(rt().RES_THICKNESS_CREATE_INNER->read(), 3);
  EXPECT_EQ(p.create_inner->GetSelection(), 3);
  choose(p.create_inner, 4);
  EXPECT_EQ(rt().RES_THICKNESS_CREATE_INNER->read(), 4);
  log.clear();
  // Equal numbers are refused as well: inner stands at 4, so outer 4 goes back to 2.
  choose(p.create_outer, 4);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Outer layer must be outside inner layer"));
  EXPECT_EQ(rt().RES_THICKNESS_CREATE_OUTER->read(), 2);
  EXPECT_EQ(p.create_outer->GetSelection(), 2);
  // With outer at 0, the same inner choice of 1 that was refused above is now in order.
  choose(p.create_outer, 0);
  choose(p.create_inner, 1);
  EXPECT_EQ(rt().RES_THICKNESS_CREATE_INNER->read(), 1);
}

TEST_F(ThicknessPage, CurrentSurfaceStaysOnItsObjectAsOtherSurfacesComeAndGo) {
  ASSERT_TRUE(open_task_recording());
  thickness_page& p = page();
  EXPECT_FALSE(p.current_surface->IsEnabled());
  EXPECT_FALSE(p.map_button->IsEnabled());
  ASSERT_NE(build_surface(3), nullptr);
  EXPECT_TRUE(p.current_surface->IsEnabled());
  // The entries are "(none)" and object 3, so a position in this list is not an object number:
  // entry 1 selects object 3.
  ASSERT_EQ(p.current_surface->GetCount(), 2u);
  choose(p.current_surface, 1);
  EXPECT_EQ(rt().RES_THICKNESS_SURF->read(), 3);
  for (wxWindow* w : std::initializer_list<wxWindow*>{p.map_button, p.compare_button, p.save_button,
                                                       p.load_button, p.alternate_surface, p.create_button})
    EXPECT_TRUE(w->IsEnabled()) << w->GetLabel();

  // A second surface adds an entry and may shift object 3's, so the name is compared here and not
  // the position.
  ASSERT_NE(build_surface(1), nullptr);
  EXPECT_EQ(p.current_surface->GetStringSelection(), object(3).name);
  EXPECT_EQ(rt().RES_THICKNESS_SURF->read(), 3);

  // The alternate choice runs the same handler and leaves the current surface.
  choose(p.alternate_surface, 5);
  EXPECT_EQ(rt().RES_THICKNESS_SURF->read(), 3);

  // Object 3 loses its surface: "(none)", nothing to act on.
  surface_interp* s = rt().RES_SURFACE[3]->read();
  rt().RES_SURFACE[3]->write(nullptr);
  delete s;
  EXPECT_EQ(p.current_surface->GetSelection(), 0);
  EXPECT_EQ(rt().RES_THICKNESS_SURF->read(), -1);
  EXPECT_FALSE(p.map_button->IsEnabled());
  EXPECT_FALSE(p.create_button->IsEnabled());
}

// Progress hooks that count what the mapping opens.
struct counting_hooks final : thickness_mapping_hooks {
  void open(const wxString&, const wxString&, int) override { ++opened; }
  bool update(int, const wxString&) override { return true; }
  void close() override {}
  int opened = 0;
};

// Without MINPACK, Map over current said "The least-squares fit cannot run"
// once per vertex. It says so once, opens no progress and leaves the
// surface's earlier results as they were.
TEST_F(ThicknessPage, MapWithoutTheFitLibrarySaysSoOnceAndKeepsTheResults) {
  close_task_data();
  struct restored {
    // A destructor does the clean-up so that it also runs when a failed ASSERT returns from the
    // test early.
    ~restored() {
      use_minpack_soname_for_test("");
      close_task_data();
    }
  } restore;
  const std::string nii = g_tasks_root + "/out/minpack_tube.nii";
  const std::string make = "/usr/bin/python3 " NV_TEST_SCRIPTS "/make_tube_phantom.py " + nii + " >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_TRUE(open_image_data(wxString::FromUTF8(nii)));
  // The tube's outer wall, radius 48 pixels about (80.5, 80.5), on frames 1 to 6.
  constexpr double kPi = 3.14159265358979323846;
  for (int f = 1; f <= 6; ++f) {
    contour_t c;
    // 48 points 7.5 degrees apart: k = 0 lies at (128.5, 80.5) and k = 12 at (80.5, 128.5). The
    // first point is not repeated at the end; the closed flag joins them.
    for (int k = 0; k < 48; ++k)
      c.vertices.push_back({80.5 + 48 * std::cos(2 * kPi * k / 48), 80.5 + 48 * std::sin(2 * kPi * k / 48)});
    c.closed = true;
    object(0).add_contour(f, c);
  }
  surface_interp* s = build_surface(0);
  ASSERT_NE(s, nullptr);
  ASSERT_GT(s->get_mesh()->n_points, 0);
  // Known values put in beforehand, 1.5 for thickness and 0.01 for fit error, show afterwards
  // whether the mapping touched them.
  fill_results(*s, 1.5, 0.0, false);
  thickness_page& p = page();
  choose(p.technique, 4);  // CBM v2, a model fit
  choose(p.current_surface, 1);
  ASSERT_EQ(rt().RES_THICKNESS_SURF->read(), 0);
  ASSERT_TRUE(p.map_button->IsEnabled());
  counting_hooks hooks;
  p.scripted_hooks = &hooks;
  // Names a library that cannot be loaded; the message must quote this same name.
  use_minpack_soname_for_test("libnv_no_such_minpack.so.0");
  log_capture log;
  click(p.map_button);
  // The hooks are local to the test, so the page gives them up as soon as the click is done.
  p.scripted_hooks = nullptr;
  int said = 0;
  // Counts the records holding the message, so that a repeat for each vertex would show up as a
  // larger number.
  for (const auto& r : log.records())
    said += r.text.find("The least-squares fit cannot run. The MINPACK library "
                        "(libnv_no_such_minpack.so.0)") != std::string::npos;
  EXPECT_EQ(said, 1);
  EXPECT_EQ(hooks.opened, 0);
  const size_t n = size_t(s->get_mesh()->n_points);
  EXPECT_EQ(s->thickness_data.cortical_thickness, std::vector<double>(n, 1.5));
  EXPECT_EQ(s->thickness_data.fit_error, std::vector<double>(n, 0.01));
}

TEST_F(ThicknessPage, ConvertFromFwhmConvertsEverySurfaceInOneCommit) {
  close_task_data();  // the recording afresh: earlier tests may have edited its objects
  ASSERT_TRUE(open_task_recording());
  // With a cortical density of 1200 the expected thicknesses are 600 / 1200 = 0.5, 450 / 900 = 0.5
  // and 900 / 1000 = 0.9, so a background that was ignored or mixed up between surfaces would be
  // noticed.
  const double mass[3] = {600.0, 450.0, 900.0}, background[3] = {0.0, 300.0, 200.0};
  for (int k = 0; k < 3; ++k) {
    surface_interp* s = build_surface(k);
    ASSERT_NE(s, nullptr);
    fill_results(*s, mass[k], background[k], true);
  }
  rt().RES_THICKNESS_B->write(1200.0);
  // Created after the surfaces are built and filled, so the commits of the builds are not counted.
  commit_counter commits({rt().RES_SURFACE[0], rt().RES_SURFACE[1], rt().RES_SURFACE[2]});
  click(page().convert_fwhm);
  EXPECT_EQ(commits.count, 1);
  for (int k = 0; k < 3; ++k) {
    const surface_interp& s = *rt().RES_SURFACE[k]->read();
    EXPECT_FALSE(s.thickness_data.fwhm_pending) << k;
    // Thickness = mass / (cortical density - background).
    EXPECT_NEAR(s.thickness_data.cortical_thickness[0], mass[k] / (1200.0 - background[k]), 1e-12) << k;
  }
}

TEST_F(ThicknessPage, CreateRefusesWithItsTextsAndACancelLeavesTheDestinationEmpty) {
  ASSERT_TRUE(open_task_recording());
  thickness_page& p = page();
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  log_capture log;
  surface_interp* source = build_surface(2);
  ASSERT_NE(source, nullptr);
  choose(p.current_surface, 1);
  ASSERT_EQ(rt().RES_THICKNESS_SURF->read(), 2);

  choose(p.alternate_surface, 2);
  click(p.create_button);
  // Has to be an ASSERT, because the next line indexes the list.
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0], "Cannot create cortical layer object in same object position as original surface.");

  choose(p.alternate_surface, 5);
  click(p.create_button);
  EXPECT_TRUE(log.has(wxLOG_Warning, " There are no mapped thickness values for this surface."));
  // The refusal comes before the destination is cleared, so object 5 keeps its contours.
  EXPECT_FALSE(object(5).frames.empty());

  // Gives the source its missing values, so the next click gets past the refusal and reaches the
  // work that reports progress.
  fill_results(*source, 1.5, 0.0, false);
  cancelling_progress cancel;
  p.scripted_progress = &cancel;
  click(p.create_button);
  EXPECT_GT(cancel.calls, 0);
  // By the time the work is cancelled the old contours of object 5 are already gone, and no
  // half-made surface takes their place.
  EXPECT_TRUE(object(5).frames.empty());
  EXPECT_EQ(rt().RES_SURFACE[5]->read(), nullptr);

  // Not cancelled, the layer surface lands in object 5, derived from 2.
  p.scripted_progress = nullptr;
  struct accepting final : interp_progress {
    bool update(int, const wxString&) override { return true; }
  } go;
  p.scripted_progress = &go;
  click(p.create_button);
  surface_interp* made = rt().RES_SURFACE[5]->read();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->get_source_object(), 2);
  EXPECT_GT(made->get_mesh()->n_points, 0);
  // A derived surface is not made from again, even with results of its own.
  made->thickness_data.surface_offset.assign(size_t(made->get_mesh()->n_points), 0.0);
  // The list now holds "(none)", object 2 and object 5, so entry 2 is the derived surface.
  choose(p.current_surface, 2);
  ASSERT_EQ(rt().RES_THICKNESS_SURF->read(), 5);
  choose(p.alternate_surface, 6);
  log.clear();
  click(p.create_button);
  EXPECT_TRUE(log.has(wxLOG_Warning, " You can't create a new derived surface"));
  EXPECT_EQ(rt().RES_SURFACE[6]->read(), nullptr);
  // Cleared before the local progress object goes out of scope.
  p.scripted_progress = nullptr;
  // Object 5 lost its contours: the next test opens the recording afresh.
  close_task_data();
}

// The result files are named through the program's file dialogs, which
// tests and batch runs answer, not through a dialog of the page's own: a
// cancel writes nothing, a save writes its set beside the answered name,
// and a load of that set brings the saved values back onto the surface.
TEST_F(ThicknessPage, ResultFilesAreNamedThroughTheProgramsFileDialogs) {
  close_task_data();
  ASSERT_TRUE(open_task_recording());
  thickness_page& p = page();
  surface_interp* s = build_surface(4);
  ASSERT_NE(s, nullptr);
  fill_results(*s, 2.5, 100.0, false);
  choose(p.current_surface, 1);
  ASSERT_EQ(rt().RES_THICKNESS_SURF->read(), 4);
  scripted_dialogs dialogs;
  file_menu_ui_scope scope(dialogs);
  const wxString folder = wxString::FromUTF8(g_tasks_root) + "/thickness_results";
  // Removes what an earlier run left, so that the count of 0 after the cancelled save means
  // something.
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
  ASSERT_TRUE(wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
  const auto files = [&folder] {
    wxArrayString found;
    wxDir::GetAllFiles(folder, &found);
    return found.size();
  };

  // No path has been scripted yet, so the dialog is answered as cancelled, though the request is
  // still recorded.
  click(p.save_button);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.requests[0].save);
  EXPECT_EQ(dialogs.requests[0].message, "Save data for " + object(4).name);
  EXPECT_EQ(files(), 0u);

  // The answered name is a base from which the set's own file names are made, such as
  // res_thick_dat.bin.
  dialogs.path = folder + "/res.bin";
  click(p.save_button);
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_GT(files(), 0u);

  surface_interp* saved = rt().RES_SURFACE[4]->read();
  ASSERT_FALSE(saved->thickness_data.cortical_thickness.empty());
  // Overwrites the values in memory, so that the 2.5 checked at the end can only have come from
  // the file.
  saved->thickness_data.cortical_thickness.assign(saved->thickness_data.cortical_thickness.size(), 9.0);
  // The thickness file can have either of two names, and the load is given the one that exists.
  dialogs.path = wxFileExists(folder + "/res_thick_dat.bin") ? folder + "/res_thick_dat.bin"
                                                              : folder + "/res_thickness.bin";
  click(p.load_button);
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_FALSE(dialogs.requests[2].save);
  EXPECT_EQ(dialogs.requests[2].message, "Load data for " + object(4).name);
  // Read from the resource again, so the check holds even if the load put another surface there.
  const surface_interp* loaded = rt().RES_SURFACE[4]->read();
  ASSERT_NE(loaded, nullptr);
  ASSERT_FALSE(loaded->thickness_data.cortical_thickness.empty());
  for (double t : loaded->thickness_data.cortical_thickness) ASSERT_NEAR(t, 2.5, 1e-6);
  wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
}

}  // namespace gui_thickness_page
