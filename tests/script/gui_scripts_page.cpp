// The Scripts page in the main window: its place and controls, Run with and
// without edits, Save with the debug name, Load of a missing file, Clear, and
// scripts with lines too long to show whole.
#include <sys/stat.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/notebook.h>
#include <wx/progdlg.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>

#include "app/app_test_main.h"
#include "app/main_frame.h"
#include "data/data_io_ui.h"
#include "data/geometry.h"
#include "render3d/outline_canvas.h"
#include "data/reslice_info.h"
#include "registry/resource_table.h"
#include "app/page_commands.h"
#include "script/scripts_page.h"
#include "surfaces/surface_interp.h"
#include "tasks_gui_support.h"
#include "views/gl_view_support.h"
#include "views/work_progress_dialog.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void press(int id) {
  wxCommandEvent event(wxEVT_BUTTON, id);
  main_frame->GetEventHandler()->ProcessEvent(event);
  pump_events(3);
}

// The user's typing: the editor's text changed as a keystroke changes it.
void type_script(scripts_page* page, const wxString& text) { with_controls(page)->script_editor->SetValue(text); }

void clear_output(scripts_page* page) {
  wxCommandEvent event(wxEVT_BUTTON, 6063);
  page->OnScriptClearOutput(event);
}

struct ScriptsPage : ::testing::Test {
  scripts_page* page = nullptr;
  std::vector<wxString> asked;
  wxString answer;
  void SetUp() override {
    close_task_data();
    page = main_frame->hosted<scripts_page>();
    ASSERT_NE(page, nullptr);
    page->choose_file = [this](const wxString& message, const wxString&, bool) {
      asked.push_back(message);
      return answer;
    };
    clear_output(page);
    // A test that leaves unsaved edits would make the next run ask to save.
    page->put_script(wxString());
  }
};

TEST_F(ScriptsPage, IsTheFifthTaskPageWithItsControls) {
  with_controls(page);
  auto* notebook = dynamic_cast<wxNotebook*>(page->GetParent());
  ASSERT_NE(notebook, nullptr);
  EXPECT_EQ(notebook->GetPageText(4), "Scripts");
  EXPECT_EQ(notebook->GetPage(4), page);
  EXPECT_EQ(page->script_editor->GetId(), 6062);
  EXPECT_FALSE(page->script_output->IsEditable());
  for (auto [id, label] : {std::pair<int, const char*>{6059, "Load"}, {6060, "Run"}, {6061, "Save"},
                           {6063, "Clear"}, {6064, "Save"}}) {
    auto* b = dynamic_cast<wxButton*>(page->FindWindow(id));
    ASSERT_NE(b, nullptr) << id;
    EXPECT_EQ(b->GetLabel(), label);
  }
}

TEST_F(ScriptsPage, RunAsksForAFileOnlyAfterEdits) {
  page->put_script("param XSCALE 0.02\n");
  press(6060);
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(page->model().output().Find(">>  Successfully completed script.\n"), wxNOT_FOUND);

  clear_output(page);
  type_script(page, "param XSCALE 0.03\n");
  answer.clear();  // the save is cancelled: nothing runs
  press(6060);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Script file must be saved to run (include .txt)");
  EXPECT_EQ(page->model().output(), "");
}

// An open that matches nothing, in the window: with data in use the log
// says so, naming that data, before the script works on it; with none the
// run fails naming the folder and the pattern, and writes no row.
TEST_F(ScriptsPage, AnOpenThatMatchesNothingSaysSoBeforeWorkingOnTheDataInUse) {
  const fs::path dir = fs::temp_directory_path() / ("nv_scripts_unmatched_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  ASSERT_TRUE(open_task_recording());
  const std::string in_use = resource_table->RES_ASCII_FILENAME->read().GetFullPath().ToStdString();
  const int32_t frames = resource_table->RES_BUF_FRAMES->read();
  ASSERT_GT(frames, 0);
  page->put_script("results_dir " + dir.string() + "\nopen " + dir.string() + " FAN*\nwrite_header BUF_FRAMES\nwrite\n");
  EXPECT_TRUE(page->script->run()) << page->model().output();
  const std::string out = page->model().output().ToStdString();
  const std::string said = ">> WARNING: The script works on the data in use, \"" + in_use + "\": no file below \"" +
                           dir.string() + "\" matches \"FAN*.hm\".\n>>  Processing currently open file.\n";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_LT(out.find(said), out.find("Begin running script")) << out;
  const std::string table = slurp(dir / "log.txt");
  EXPECT_EQ(table.rfind("File number,Full file name,Results file name,Current surface,RES_BUF_FRAMES\n," + in_use + ",", 0),
            0u)
      << table;
  EXPECT_TRUE(table.size() > 2 && table.substr(table.size() - std::to_string(frames).size() - 2) ==
                                      "," + std::to_string(frames) + "\n")
      << table;

  close_task_data();
  clear_output(page);
  fs::remove(dir / "log.txt");
  EXPECT_FALSE(page->script->run());
  const std::string failed = page->model().output().ToStdString();
  EXPECT_NE(failed.find(">> ERROR: The script has no data to work on: no file below \"" + dir.string() +
                        "\" matches \"FAN*.hm\", and no data is open.\n"),
            std::string::npos)
      << failed;
  EXPECT_EQ(failed.find("Processing currently open file."), std::string::npos) << failed;
  EXPECT_FALSE(fs::exists(dir / "log.txt"));
  fs::remove_all(dir);
}

TEST_F(ScriptsPage, SaveWritesTheEditorAndProposesADebugName) {
  const fs::path file = fs::path(g_tasks_root) / "out" / "a.txt";
  type_script(page, "param XSCALE 0.02\n# two lines\n");
  EXPECT_TRUE(page->model().modified());
  answer = wxString::FromUTF8(file.string());
  press(6061);
  EXPECT_EQ(slurp(file), "param XSCALE 0.02\n# two lines\n");
  EXPECT_FALSE(page->model().modified());
  EXPECT_EQ(resource_table->RES_SCRIPT_FILENAME->read().GetFullPath(), answer);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  const std::time_t ahead = st.st_mtime + 3600;
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%d-%m-%y__%H-%M-%S", std::gmtime(&ahead));
  EXPECT_EQ(resource_table->RES_DEBUG_FILENAME->read().GetFullPath(),
            wxString::FromUTF8((fs::path(g_tasks_root) / "out" / ("a_debug_" + std::string(stamp) + ".txt")).string()));

  // The output's Save writes the log where the user chose.
  resource_table->RES_SCRIPT_WRITE_MESSAGE->write(L"a line");
  const fs::path out = fs::path(g_tasks_root) / "out" / "log_out.txt";
  answer = wxString::FromUTF8(out.string());
  press(6064);
  EXPECT_EQ(slurp(out), ">>  a line\n");
}

TEST_F(ScriptsPage, LoadingAMissingFileKeepsTheEditorAndSaysSo) {
  type_script(page, "kept\n");
  resource_table->RES_SCRIPT_WRITE_MESSAGE->write(L"old output");
  answer = wxString::FromUTF8((fs::path(g_tasks_root) / "out" / "none.txt").string());
  press(6059);
  EXPECT_EQ(page->script_editor->GetValue(), "kept\n");
  EXPECT_EQ(page->model().script(), "kept\n");
  EXPECT_EQ(page->script_output->GetValue(), ">>  Script file doesn't exist.\n");
  EXPECT_EQ(page->model().output(), ">>  Script file doesn't exist.\n");
  EXPECT_EQ(resource_table->RES_SCRIPT_FILENAME->read().GetFullPath(), "");
  press(6063);
  EXPECT_EQ(page->script_output->GetValue(), "");
  EXPECT_EQ(page->model().output(), "");
}

// The editor cuts each line past its bound and marks the cut; shorter
// lines, line ends and the text's end stay as they were.
TEST(ScriptEditorDisplay, CutsOnlyLinesPastTheBound) {
  const std::wstring at(1000, L'a'), past(1001, L'b'), cut = std::wstring(1000, L'b') + L"\u2026";
  const struct {
    std::wstring text, shown;
  } cases[] = {
      {L"", L""},
      {L"param XSCALE 1\n", L"param XSCALE 1\n"},
      {at, at},
      {past, cut},
      {past + L"\n", cut + L"\n"},
      {L"x\n" + past + L"\n\n" + at + L"\n" + past, L"x\n" + cut + L"\n\n" + at + L"\n" + cut},
  };
  for (const auto& c : cases) EXPECT_EQ(script_editor_display(c.text).ToStdWstring(), c.shown) << c.text.size();
}

// A script with a line of megabytes: the editor holds that line cut short
// (laying it out whole took seconds and hundreds of megabytes) and is
// read-only, while Run sets the whole value and Save writes the whole file.
TEST_F(ScriptsPage, ALongParamLineRunsWholeWhileTheEditorShowsItCut) {
  const std::string value(2 * 1024 * 1024, 'v');
  const std::string script = "param XSCALE 0.02\nparam ALERT_STRING " + value + "\n";
  const fs::path file = fs::path(g_tasks_root) / "out" / "long.txt";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << script;

  answer = wxString::FromUTF8(file.string());
  press(6059);
  with_controls(page);
  const std::string shown = "param XSCALE 0.02\nparam ALERT_STRING " + value.substr(0, 1000 - 19) + "\u2026\n";
  EXPECT_EQ(page->script_editor->GetValue().utf8_string(), shown);
  EXPECT_FALSE(page->script_editor->IsEditable());

  press(6060);
  EXPECT_EQ(asked.size(), 1u) << "only the Load asked for a file";
  EXPECT_NE(page->model().output().Find(">>  Successfully completed script.\n"), wxNOT_FOUND)
      << page->model().output().Left(300);
  EXPECT_EQ(resource_table->RES_ALERT_STRING->read().utf8_string(), value);

  const fs::path copy = fs::path(g_tasks_root) / "out" / "long_copy.txt";
  answer = wxString::FromUTF8(copy.string());
  press(6061);
  EXPECT_EQ(slurp(copy), script);
  EXPECT_EQ(slurp(file), script) << "the loaded file is never changed";

  // A script of short lines is shown whole and can be edited again.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "param XSCALE 0.02\n";
  answer = wxString::FromUTF8(file.string());
  press(6059);
  EXPECT_EQ(page->script_editor->GetValue(), "param XSCALE 0.02\n");
  EXPECT_TRUE(page->script_editor->IsEditable());
  resource_table->RES_ALERT_STRING->write_no_changeprocs(wxString());
}

// No tag selects a visual page: with the Reslice page chosen first, the
// plane-bound tags reach its track controls and view; without it they fail.
TEST_F(ScriptsPage, PlaneTagsActOnTheResliceWhileItsPageIsShown) {
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = *resource_table;
  main_frame->visual_notebook->SetSelection(2);
  pump_events(3);
  reslice_info& plane = t.RESLICE->read()[0];
  ASSERT_NE(plane.builder, nullptr);
  plane.set_plane({0, 0, 1}, {0.4, 0.3, 0.45}, {0, 1, 0}, true);
  const vec3_t before = plane.centre, normal = plane.normal;
  const double step = std::fabs(t.RES_ZSCALE->read());
  ASSERT_GT(step, 0);
  const fs::path out = fs::path(g_tasks_root) / "out" / "planes";
  fs::create_directories(out);
  page->put_script("results_dir " + out.string() + "\nfunc OFFSET_RESLICE up\nfunc SAVE_RESLICE cut\n");
  EXPECT_TRUE(page->script->run()) << page->model().output();
  // One frame spacing along the normal.
  const vec3_t moved = {plane.centre.x - before.x, plane.centre.y - before.y, plane.centre.z - before.z};
  EXPECT_NEAR(std::fabs(moved.x * normal.x + moved.y * normal.y + moved.z * normal.z), step, 1e-9);
  EXPECT_NEAR(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), step, 1e-9);
  wxImage image;
  EXPECT_TRUE(image.LoadFile(wxString::FromUTF8((out / "cut000.png").string()), wxBITMAP_TYPE_PNG));
  EXPECT_GT(image.GetWidth(), 0);

  main_frame->visual_notebook->SetSelection(0);
  pump_events(3);
  clear_output(page);
  const vec3_t kept = plane.centre;
  page->put_script("results_dir " + out.string() + "\nfunc OFFSET_RESLICE up\nfunc SAVE_RESLICE cut\n");
  EXPECT_FALSE(page->script->run());
  EXPECT_NE(page->model().output().Find(">> ERROR: Window not currently active for OFFSET_RESLICE"), wxNOT_FOUND)
      << page->model().output();
  EXPECT_EQ(plane.centre.z, kept.z);
  EXPECT_FALSE(fs::exists(out / "cut001.png"));
}

// The rows of the 3D view's modelview rotation and its translation.
struct view_matrix {
  vec3_t right, up, front, shift;
};
view_matrix read_view(const outline_canvas* view) {
  const matrix4_t& m = view->camera().modelview;
  return {{m[0], m[4], m[8]}, {m[1], m[5], m[9]}, {m[2], m[6], m[10]}, {m[12], m[13], m[14]}};
}
bool same(const vec3_t& a, const vec3_t& b) { return vec3_length(a - b) < 1e-9; }

// The key tags through the main window's adapter, read back from the 3D
// view's matrix: ROTATE turns the view about its up axis, TWIST (Shift)
// about its front axis, MOVE (Control) pans it along its right axis.
TEST_F(ScriptsPage, KeyTagsTurnTwistAndMoveThe3DViewAsItsKeysDo) {
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = *resource_table;
  outline_canvas* view = main_frame->outline_view;
  ASSERT_NE(view, nullptr);
  const double turn = t.RES_CURSOR_ROTATION->read() * M_PI / 180.0;
  const double pan = (t.RES_XSCALE->read() + t.RES_YSCALE->read()) * t.RES_CURSOR_MOVEMENT->read() * 0.5;
  ASSERT_GT(turn, 0);
  ASSERT_GT(pan, 0);
  const vec3_t x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};

  struct row {
    const char* tag;
    // Which of the view's axes stay, and whether its centre moves.
    bool right_stays, up_stays, front_stays, pans;
  };
  const row rows[] = {{"ROTATE_3D", false, true, false, false},
                      {"TWIST_3D", false, false, true, false},
                      {"MOVE_3D", true, true, true, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.tag);
    // Right along x, front along z, centred on the origin.
    page->put_script("func LOCATE_3D 0 0 0\nfunc ORIENT_3D 1 0 0 0 0 1\n");
    ASSERT_TRUE(page->script->run()) << page->model().output();
    ASSERT_TRUE(wait_until([&] {
      const view_matrix m = read_view(view);
      return same(m.right, x) && same(m.up, y) && same(m.front, z) && std::fabs(m.shift.x) < 1e-9 &&
             std::fabs(m.shift.y) < 1e-9;
    }));
    const view_matrix before = read_view(view);

    page->put_script(std::string("func ") + r.tag + " left\n");
    ASSERT_TRUE(page->script->run()) << page->model().output();
    ASSERT_TRUE(wait_until([&] {
      const view_matrix m = read_view(view);
      return !same(m.right, before.right) || !same(m.front, before.front) || !same(m.shift, before.shift);
    }));
    const view_matrix after = read_view(view);
    EXPECT_EQ(same(after.right, x), r.right_stays);
    EXPECT_EQ(same(after.up, y), r.up_stays);
    EXPECT_EQ(same(after.front, z), r.front_stays);
    // A turn is one step of the cursor rotation about the axis that stays.
    if (!r.right_stays) {
      EXPECT_NEAR(vec3_dot(after.right, x), std::cos(turn), 1e-9);
    }
    if (!r.front_stays) {
      EXPECT_NEAR(vec3_dot(after.front, z), std::cos(turn), 1e-9);
    }
    if (!r.up_stays) {
      EXPECT_NEAR(vec3_dot(after.up, y), std::cos(turn), 1e-9);
    }
    // A pan moves the centre one cursor step along the right axis only.
    EXPECT_NEAR(std::fabs(after.shift.x - before.shift.x), r.pans ? pan : 0.0, 1e-9);
    EXPECT_NEAR(after.shift.y, before.shift.y, 1e-9);
  }
}

// The wheel tag through the adapter: one notch zooms the 3D view by the
// scroll step; four hundred stop at a thousand times the fitted zoom, and the
// status bar's zoom factor stays a short number.
TEST_F(ScriptsPage, ZoomTagsWheelThe3DViewWithinItsBounds) {
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = *resource_table;
  outline_canvas* view = main_frame->outline_view;
  int w = 0, h = 0;
  view->GetSize(&w, &h);
  ASSERT_GT(w, 0);
  const double fit = 1.5 * std::min(w, h) * t.RES_XSCALE->read() / view->camera().extent;
  t.RES_OUTLINE_ZOOM->write(fit);
  const double step = 1.0 + t.RES_SCROLL_ZOOM->read() / 100.0;
  page->put_script("func ZOOM_3D up\n");
  ASSERT_TRUE(page->script->run()) << page->model().output();
  EXPECT_NEAR(t.RES_OUTLINE_ZOOM->read(), fit * step, 1e-9 * fit);
  page->put_script("func ZOOM_3D down\n");
  ASSERT_TRUE(page->script->run());
  EXPECT_NEAR(t.RES_OUTLINE_ZOOM->read(), fit, 1e-9 * fit);

  page->put_script("repeat 400\nfunc ZOOM_3D up\nend\n");
  ASSERT_TRUE(page->script->run()) << page->model().output().Right(500);
  EXPECT_NEAR(t.RES_OUTLINE_ZOOM->read(), 1000 * fit, 1e-9 * fit);
  EXPECT_LT(t.RES_ALERT_STRING->read().length(), 40u) << t.RES_ALERT_STRING->read();
  page->put_script("repeat 400\nfunc ZOOM_3D down\nend\n");
  ASSERT_TRUE(page->script->run());
  EXPECT_NEAR(t.RES_OUTLINE_ZOOM->read(), fit / 1000, 1e-9 * fit);
  t.RES_OUTLINE_ZOOM->write(fit);
}

}  // namespace

namespace {

// Whether any progress dialog is up, heard each time a resource changes.
struct progress_dialog_watch final : base_functor {
  explicit progress_dialog_watch(base_res_t* r) : res(r) { res->add_proc(this); }
  ~progress_dialog_watch() { res->remove_proc(this); }
  void operator()() override {
    if (!res->changed_in_flush()) return;
    ++heard;
    for (wxWindow* w : wxTopLevelWindows)
      if (dynamic_cast<wxGenericProgressDialog*>(w) && w->IsShown()) ++dialogs_seen;
  }
  base_res_t* res;
  int heard = 0, dialogs_seen = 0;
};

}  // namespace

// A run of a few quick steps opens neither its own dialog nor the surface
// update's: both appear only once the work has lasted half a second. The
// wait's clock stands still here, so that the run is short however long a
// busy machine takes for it: any dialog it opens fails the test. The
// surfaces are built all the same.
TEST_F(ScriptsPage, AShortRunOpensNoProgressDialog) {
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = *resource_table;
  for (int k = 0; k < TASK_OBJECTS; ++k)
    if (surface_interp* s = t.RES_SURFACE[k]->read()) {
      t.RES_SURFACE[k]->write(nullptr);
      delete s;
    }
  int surface_steps_shown = 0;
  work_progress_dialog::step_observer() = [&](work_progress_dialog&) { ++surface_steps_shown; };
  progress_dialog_watch watch(t.RES_ALERT_STRING);
  page->put_script("func SURFACE_ALL\nparam ALERT_STRING after surfaces\nfunc SURFACE_ALL\n"
                   "param ALERT_STRING at the end\n");
  const std::function<int64_t()> real_clock = script_window_wait::clock();
  script_window_wait::clock() = [] { return int64_t(0); };
  const bool ok = page->script->run();
  script_window_wait::clock() = real_clock;
  work_progress_dialog::step_observer() = nullptr;
  EXPECT_TRUE(ok) << page->model().output();
  EXPECT_EQ(watch.heard, 2);
  EXPECT_EQ(watch.dialogs_seen, 0);
  EXPECT_EQ(surface_steps_shown, 0);
  for (wxWindow* w : wxTopLevelWindows) EXPECT_EQ(dynamic_cast<wxGenericProgressDialog*>(w), nullptr);
  for (int k = 0; k < TASK_OBJECTS; ++k) {
    surface_interp* s = t.RES_SURFACE[k]->read();
    EXPECT_NE(s, nullptr) << k;
    if (!s) continue;
    EXPECT_GT(s->mesh.n_triangles, 0) << k;
    t.RES_SURFACE[k]->write(nullptr);
    delete s;
  }
}

// A run that has lasted half a second shows its dialog at its next step, and
// closes it at its end.
TEST_F(ScriptsPage, ARunThatLastsShowsItsDialogAtItsNextStep) {
  ASSERT_TRUE(open_task_recording());
  wxStopWatch run_time;
  // The first step's work lasts until the run is older than the wait; the
  // later ones look for the dialog.
  struct slow_first_step final : base_functor {
    slow_first_step(base_res_t* r, wxStopWatch& clock) : res(r), clock(clock) { res->add_proc(this); }
    ~slow_first_step() { res->remove_proc(this); }
    void operator()() override {
      if (!res->changed_in_flush()) return;
      if (++heard == 1) {
        while (clock.Time() <= kScriptWorkProgressAfterMs + 100) wxMilliSleep(5);
        return;
      }
      for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<wxGenericProgressDialog*>(w) && w->IsShown()) ++dialogs_seen;
    }
    base_res_t* res;
    wxStopWatch& clock;
    int heard = 0, dialogs_seen = 0;
  } steps(resource_table->RES_ALERT_STRING, run_time);
  // The dialog is the work-progress one, painted whole at its final size
  // before its first step goes on, with the views held.
  int run_steps = 0;
  bool held = false;
  wxSize first_painted, size;
  work_progress_dialog::step_observer() = [&](work_progress_dialog& dialog) {
    if (dialog.GetTitle() != "Running script" || run_steps++ > 0) return;
    held = gl_views_hold::active();
    first_painted = dialog.first_painted_size();
    size = dialog.GetSize();
  };
  page->put_script("param ALERT_STRING slow\nfunc LOCATE_3D 0 0 0\nparam ALERT_STRING second\n"
                   "param ALERT_STRING third\n");
  run_time.Start();
  EXPECT_TRUE(page->script->run()) << page->model().output();
  work_progress_dialog::step_observer() = nullptr;
  EXPECT_EQ(steps.heard, 3);
  EXPECT_EQ(steps.dialogs_seen, 2);
  EXPECT_GT(run_steps, 0);
  EXPECT_TRUE(held);
  EXPECT_EQ(first_painted, size);
  EXPECT_GT(size.y, 0);
  EXPECT_FALSE(gl_views_hold::active());
  pump_events(3);
  for (wxWindow* w : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxGenericProgressDialog*>(w);
    EXPECT_TRUE(!dialog || !dialog->IsShown());
  }
}

// A run whose log outgrows what the output box holds: the box shows a note
// and the log's last lines, no more than about twice the bound, while the
// page keeps the whole log for Save.
TEST_F(ScriptsPage, TheOutputBoxShowsTheLastLinesOfALongLog) {
  with_controls(page);
  const wxString value(L'v', 400);
  page->put_script(L"repeat 1600\nparam ALERT_STRING " + value + L"\nend\n");
  ASSERT_TRUE(page->script->run()) << page->model().output().Left(300);
  const wxString whole = page->model().output();
  ASSERT_GT(whole.length(), 2 * SCRIPT_OUTPUT_SHOWN);
  EXPECT_TRUE(whole.StartsWith(L">>  Begin parsing script\n")) << whole.Left(100);
  EXPECT_EQ(whole.Freq(L'\n') >= 1600, true);

  const wxString shown = page->script_output->GetValue();
  const wxString note = SCRIPT_OUTPUT_CUT_NOTE;
  ASSERT_TRUE(shown.StartsWith(note)) << shown.Left(100);
  const wxString tail = shown.Mid(note.length());
  EXPECT_LE(tail.length(), 2 * SCRIPT_OUTPUT_SHOWN);
  EXPECT_GE(tail.length(), SCRIPT_OUTPUT_SHOWN / 2);
  EXPECT_TRUE(whole.EndsWith(tail));
  // The shown part begins where a line of the log begins.
  EXPECT_EQ(whole[whole.length() - tail.length() - 1], L'\n');

  const fs::path saved = fs::path(g_tasks_root) / "out" / "long_log.txt";
  answer = wxString::FromUTF8(saved.string());
  wxCommandEvent save(wxEVT_BUTTON, 6064);
  page->OnScriptSaveAs(save);
  EXPECT_EQ(wxString::FromUTF8(slurp(saved)), whole);
}

// A run's progress dialog is modal: it disables the whole window while it is
// up. A tag that brings up its page (SURFACE_ALL shows the Draw page) must
// still get there, or the 3D view goes on hiding the drawings it built.
TEST_F(ScriptsPage, ATagShowsItsPageWhileAModalDialogDisablesTheWindow) {
  ASSERT_TRUE(open_task_recording());
  resource_table_t& t = *resource_table;
  main_frame->task_notebook->SetSelection(4);
  pump_events(3);
  ASSERT_EQ(t.RES_CURRENT_TASK_PAGE->read(), 4);
  ASSERT_FALSE(t.RES_SEE_DRAW->read());
  page->put_script("func SURFACE_ALL\n");
  {
    wxWindowDisabler modal;
    ASSERT_FALSE(main_frame->IsEnabled());
    EXPECT_TRUE(page->script->run()) << page->model().output();
  }
  EXPECT_EQ(main_frame->task_notebook->GetSelection(), 0);
  EXPECT_EQ(t.RES_CURRENT_TASK_PAGE->read(), 0);
  EXPECT_TRUE(t.RES_SEE_DRAW->read());
  for (int k = 0; k < TASK_OBJECTS; ++k)
    if (surface_interp* s = t.RES_SURFACE[k]->read()) {
      t.RES_SURFACE[k]->write(nullptr);
      delete s;
    }
}
