// What the Scripts page shows, without a window: the page's procedures'
// and handlers' effects on its model, as a table of events and the model
// they leave.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "script/scripts_page_model.h"

namespace test_scripts_page_model {

// A line one character past what the editor shows whole, and how it shows it.
const std::wstring kLong(1001, L'b');
const std::wstring kLongCut = std::wstring(1000, L'b') + L"\u2026";

struct model_case {
  const char* what;
  std::function<void(scripts_page_model&)> events;
  std::wstring script, shown;
  bool abridged, modified;
  std::wstring output;
  unsigned editor_revision, output_revision;
};

TEST(ScriptsPageModel, ProceduresAndHandlersLeaveWhatThePageShows) {
  const std::wstring two = L"param XSCALE 0.02\n" + kLong + L"\n";
  const std::wstring two_cut = L"param XSCALE 0.02\n" + kLongCut + L"\n";
  const model_case cases[] = {
      {"as made", [](scripts_page_model&) {}, L"", L"", false, false, L"", 0, 0},
      {"a short script put in", [](scripts_page_model& m) { m.put_script(L"param XSCALE 1\n"); },
       L"param XSCALE 1\n", L"param XSCALE 1\n", false, false, L"", 1, 0},
      {"a script with a long line put in: shown cut, run whole",
       [&](scripts_page_model& m) { m.put_script(two); }, two, two_cut, true, false, L"", 1, 0},
      {"typed into: modified, the editor already shows it",
       [](scripts_page_model& m) { m.put_script(L"a\n"), m.edit(L"ab\n"); }, L"ab\n", L"ab\n", false, true, L"",
       1, 0},
      {"text set over an abridged script replaces it and is shown whole",
       [&](scripts_page_model& m) { m.put_script(two), m.edit(L"x\n"); }, L"x\n", L"x\n", false, true, L"", 2,
       0},
      {"saved after typing", [](scripts_page_model& m) { m.edit(L"y\n"), m.saved(); }, L"y\n", L"y\n", false,
       false, L"", 0, 0},
      {"put in after typing: no longer modified",
       [](scripts_page_model& m) { m.edit(L"y\n"), m.put_script(L"z\n"); }, L"z\n", L"z\n", false, false, L"", 1,
       0},
      {"output appended: not replaced",
       [](scripts_page_model& m) { m.append_output(L">>  one\n"), m.append_output(L">>  two\n"); }, L"", L"",
       false, false, L">>  one\n>>  two\n", 0, 0},
      {"output cleared, then appended",
       [](scripts_page_model& m) {
         m.append_output(L">>  one\n"), m.clear_output(), m.append_output(L">>  two\n");
       },
       L"", L"", false, false, L">>  two\n", 0, 1},
      {"a script put in keeps the output",
       [](scripts_page_model& m) { m.append_output(L">>  one\n"), m.put_script(L"p\n"); }, L"p\n", L"p\n",
       false, false, L">>  one\n", 1, 0},
  };
  for (const model_case& c : cases) {
    SCOPED_TRACE(c.what);
    scripts_page_model m;
    c.events(m);
    EXPECT_EQ(m.script().ToStdWstring(), c.script);
    EXPECT_EQ(m.shown().ToStdWstring(), c.shown);
    EXPECT_EQ(m.abridged(), c.abridged);
    EXPECT_EQ(m.modified(), c.modified);
    EXPECT_EQ(m.output().ToStdWstring(), c.output);
    EXPECT_EQ(m.editor_revision(), c.editor_revision);
    EXPECT_EQ(m.output_revision(), c.output_revision);
    EXPECT_FALSE(m.in_batch());
  }
}

}  // namespace test_scripts_page_model

// Where the output box's part of a long output begins: at a line start, the
// part no longer than the bound unless the last line alone is.
TEST(ScriptOutputShown, BeginsAtTheFirstLineWithinTheBound) {
  const size_t bound = SCRIPT_OUTPUT_SHOWN;
  ASSERT_EQ(bound, 262144u) << "the cases below are worked out for this bound";
  // count lines of length characters, newline included
  auto lines = [](size_t count, size_t length) {
    const wxString line = wxString(L'x', length - 1) + L"\n";
    wxString s;
    for (size_t i = 0; i < count; ++i) s += line;
    return s;
  };
  struct row {
    const char* what;
    wxString output;
    size_t from;
  };
  const row rows[] = {
      {"empty", wxString(), 0},
      {"exactly the bound", lines(4096, 64), 0},
      // 320,000 characters: 57,856 more than the bound, a line start.
      {"a line starts just at the bound", lines(5000, 64), 57856},
      // 300,000 characters: lines start at multiples of 100; the first at
      // or after 300,000 - 262,144 = 37,856 is 37,900.
      {"lines across the bound", lines(3000, 100), 37900},
      {"a last line longer than the bound", L"a\n" + wxString(L'y', 300000), 2},
      {"the same, ending in a newline", L"a\n" + wxString(L'y', 300000) + L"\n", 2},
      {"one line, no newline", wxString(L'y', 300000), 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(script_output_shown_from(r.output), r.from);
  }
}
