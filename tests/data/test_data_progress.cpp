// Progress that opens only once its work has lasted long enough, and the
// choice between it and a display at once for work inside a script run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "data/data_io_ui.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace {

// The clock every script-run wait reads, set by the test and put back.
struct test_clock {
  int64_t now = 0;
  std::function<int64_t()> kept = script_window_wait::clock();
  test_clock() {
    script_window_wait::clock() = [this] { return now; };
  }
  ~test_clock() { script_window_wait::clock() = kept; }
};

// The wait is over at kScriptWorkProgressAfterMs after its start or
// restart, on the one clock, and not a millisecond before.
TEST(ScriptWindowWait, IsOverHalfASecondAfterItsStartOnTheOneClock) {
  test_clock clock;
  clock.now = 1000;
  script_window_wait wait;
  const struct {
    int64_t at;
    bool restart, over;
  } steps[] = {{1000, false, false}, {1000 + kScriptWorkProgressAfterMs - 1, false, false},
               {1000 + kScriptWorkProgressAfterMs, false, true}, {5000, false, true},
               {5000, true, false},  {5000 + kScriptWorkProgressAfterMs, false, true}};
  for (const auto& s : steps) {
    clock.now = s.at;
    if (s.restart) wait.restart();
    EXPECT_EQ(wait.over(), s.over) << "at " << s.at;
  }
  EXPECT_EQ(kScriptWorkProgressAfterMs, 500);
}

// Records every display opened and every call each one receives.
class recording_ui final : public data_io_ui {
 public:
  struct shown_progress final : data_progress {
    explicit shown_progress(recording_ui& ui) : ui_(ui) {}
    void update(int value, const wxString& message) override {
      ui_.calls.push_back(wxString::Format("update %d %s", value, message));
    }
    void pulse() override { ui_.calls.push_back("pulse"); }
    bool cancelled() const override { return ui_.cancel; }
    recording_ui& ui_;
  };
  std::unique_ptr<data_progress> start_progress(const wxString& caption, const wxString& message, int range,
                                                unsigned style) override {
    calls.push_back(wxString::Format("start %s|%s|%d|%u", caption, message, range, style));
    return std::make_unique<shown_progress>(*this);
  }
  bool ask_yes_no(const wxString&, const wxString&) override { return false; }

  std::vector<wxString> calls;
  bool cancel = false;
};

TEST(DeferredProgress, OpensAtTheFirstCallOnceItsTimeHasPassedWithTheLatestMessage) {
  recording_ui ui;
  test_clock clock;
  int64_t& now = clock.now;
  now = 1000;
  deferred_progress p(ui, "File Open", "Loading frame 0", 9, 3u);
  struct step {
    int64_t at;
    int value;  // -1: a pulse
    std::vector<wxString> calls_after;
  };
  const step steps[] = {
      {1000, 1, {}},
      {1200, -1, {}},
      {1499, 2, {}},  // one millisecond short
      {1500, 3, {"start File Open|frame 3|9|3", "update 3 frame 3"}},
      {1501, -1, {"start File Open|frame 3|9|3", "update 3 frame 3", "pulse"}},
      {1502, 4, {"start File Open|frame 3|9|3", "update 3 frame 3", "pulse", "update 4 frame 4"}},
  };
  for (const step& s : steps) {
    now = s.at;
    if (s.value < 0)
      p.pulse();
    else
      p.update(s.value, wxString::Format("frame %d", s.value));
    EXPECT_EQ(ui.calls, s.calls_after) << "at " << s.at;
    EXPECT_EQ(p.shown(), !s.calls_after.empty()) << "at " << s.at;
  }
  EXPECT_FALSE(p.cancelled());
  ui.cancel = true;
  EXPECT_TRUE(p.cancelled());
}

TEST(DeferredProgress, ACancelIsOnlyHeardFromAnOpenDisplay) {
  recording_ui ui;
  ui.cancel = true;
  test_clock clock;
  int64_t& now = clock.now;
  deferred_progress p(ui, "c", "m", 1, 0u);
  p.update(0, "m");
  EXPECT_FALSE(p.cancelled());
  EXPECT_TRUE(ui.calls.empty());
  now = 600;
  p.pulse();
  EXPECT_TRUE(p.cancelled());
  EXPECT_EQ(ui.calls, (std::vector<wxString>{"start c|m|1|0", "pulse"}));
}

// Outside a script run the display opens at once; inside one it waits for
// its time, so that a short step of a script opens none.
TEST(WorkProgress, OpensAtOnceUnlessAScriptRuns) {
  headless_session session;
  recording_ui ui;
  data_ui_scope scope(ui);
  for (bool in_script : {false, true}) {
    SCOPED_TRACE(in_script);
    ui.calls.clear();
    resource_table->RES_IN_SCRIPT->write(in_script);
    std::unique_ptr<data_progress> p = start_work_progress("File Open", "Loading", 4, 1u);
    p->update(1, "one");
    if (in_script)
      EXPECT_TRUE(ui.calls.empty());
    else
      EXPECT_EQ(ui.calls, (std::vector<wxString>{"start File Open|Loading|4|1", "update 1 one"}));
  }
  resource_table->RES_IN_SCRIPT->write(false);
  EXPECT_GE(kScriptWorkProgressAfterMs, 100);
}

}  // namespace
