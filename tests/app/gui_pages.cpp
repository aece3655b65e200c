// Page selection from the Task and Visual menus, the commands that bring up
// the settings dialogs, and leaving a settings text field.
#include <gtest/gtest.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>

#include "app/app_ids.h"
#include "settings/comment_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/graphics_dlg.h"
#include "settings/mouse_dlg.h"
#include "app/control_ids.h"
#include "layout_support.h"
#include "registry/resource_table.h"

namespace {

// Hands the command straight to the frame's handler, so no menu or button has to be operated.
// ProcessEvent returns after the handlers have run, and pumping then lets queued events arrive
// before the caller checks.
void send(MainFrame* f, wxEventType type, int id) {
  wxCommandEvent event(type, id);
  event.SetEventObject(f);
  f->GetEventHandler()->ProcessEvent(event);
  pump_events(3);
}

// Counts the page-change events a notebook sends.
struct page_changes {
  explicit page_changes(wxNotebook* nb) : notebook(nb) {
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &page_changes::on_changed, this);
  }
  ~page_changes() { notebook->Unbind(wxEVT_NOTEBOOK_PAGE_CHANGED, &page_changes::on_changed, this); }
  void on_changed(wxBookCtrlEvent& event) {
    ++count;
    // Without Skip the event would stop here and handlers bound earlier would miss the page
    // change, so counting would alter what is being tested.
    event.Skip();
  }
  wxNotebook* notebook;
  int count = 0;
};

struct page_command {
  int id;
  bool task;  // else the visualisation notebook
  // Zero-based, and valid only in a frame that has the optional pages.
  int page;
  const char* text;
};

// The order matters: each command starts from the page the one before it left showing.
const page_command kPageCommands[] = {
    {ID_TASK_DRAW, true, 0, "Draw"},          {ID_TASK_FIT_MODEL, true, 1, "Fit shape model"},
    {ID_TASK_LANDMARKS, true, 2, "Landmarks"}, {ID_TASK_THICKNESS, true, 3, "Thickness"},
    {ID_TASK_SCRIPT, true, 4, "Scripts"},      {ID_TASK_PRESSURE, true, 5, "Pressure"},
    {ID_TASK_SPINE, true, 6, "Spine"},
    // Back to Draw, which enables every visualisation page again: the Spine
    // task leaves only the Spine page usable.
    {ID_TASK_DRAW, true, 0, "Draw"},          {ID_VISUAL_NONE, false, 0, "Blank"},
    {ID_VISUAL_ORTHO, false, 1, "Ortho"},      {ID_VISUAL_RESLICE, false, 2, "Reslice"},
    {ID_VISUAL_VOLUME, false, 3, "Volume"},    {ID_VISUAL_THICKNESS, false, 4, "Thickness"},
    {ID_VISUAL_PRESSURE, false, 5, "Pressure"}, {ID_VISUAL_PANORAMA, false, 6, "Panorama"},
    {ID_VISUAL_SPINE, false, 7, "Spine"},
};

TEST(Pages, EveryMenuCommandSelectsItsPageWithPressureAndSpine) {
  // Written before the frame is built, since a frame made without these flags lacks the pages. The
  // inner block destroys the frame before the flags are cleared.
  resource_table->RES_PRESSURE_TASK->write(true);
  resource_table->RES_SPINE_TASK->write(true);
  {
    extra_frame shown(1400, 1000, true);
    MainFrame* f = shown.frame;
    for (const page_command& c : kPageCommands) {
      wxNotebook* nb = c.task ? f->task_notebook : f->visual_notebook;
      page_changes changes(nb);
      // Read before sending, because the notebook reports only a real change. Draw after Spine
      // goes from 6 to 0 and expects one event; a command whose page is already selected expects
      // none.
      const bool change = nb->GetSelection() != c.page;
      send(f, wxEVT_MENU, c.id);
      EXPECT_EQ(nb->GetSelection(), c.page) << c.text;
      // Checks the label as well, so a right index on a wrongly ordered notebook still fails.
      EXPECT_EQ(nb->GetPageText(nb->GetSelection()), c.text);
      EXPECT_EQ(changes.count, change ? 1 : 0) << c.text;
      // The page already shown: nothing happens.
      send(f, wxEVT_MENU, c.id);
      EXPECT_EQ(nb->GetSelection(), c.page);
      EXPECT_EQ(changes.count, change ? 1 : 0) << c.text;
    }
  }
  // The table is shared by the whole run, and the next test needs a frame without these pages.
  resource_table->RES_PRESSURE_TASK->write(false);
  resource_table->RES_SPINE_TASK->write(false);
}

TEST(Pages, CommandsOfAbsentPagesChangeNothing) {
  extra_frame shown(1400, 1000, true);  // without Pressure and Spine
  MainFrame* f = shown.frame;
  // Moves both notebooks to page 4 first, so a command that wrongly fell back to page 0 would
  // show.
  send(f, wxEVT_MENU, ID_VISUAL_THICKNESS);
  send(f, wxEVT_MENU, ID_TASK_SCRIPT);
  // Created after the two moves above, which therefore are not counted.
  page_changes task(f->task_notebook), visual(f->visual_notebook);
  for (int id : {ID_TASK_PRESSURE, ID_TASK_SPINE, ID_VISUAL_PRESSURE, ID_VISUAL_PANORAMA, ID_VISUAL_SPINE}) {
    send(f, wxEVT_MENU, id);
    EXPECT_EQ(f->task_notebook->GetSelection(), 4) << id;
    EXPECT_EQ(f->visual_notebook->GetSelection(), 4) << id;
  }
  // Catches a notebook that switched away and back, which the selection checks would miss.
  EXPECT_EQ(task.count + visual.count, 0);
}

TEST(Pages, DirectCallsSelectDrawThicknessAndScripts) {
  MainFrame* f = main_frame;
  wxCommandEvent any;
  // Calls the handlers directly with a blank event, so they must work without an id or a source
  // object. Each call asks for a different page from the last: 4, 3, then 0.
  f->OnTaskScript(any);
  EXPECT_EQ(f->task_notebook->GetSelection(), 4);
  f->OnTaskThickness(any);
  EXPECT_EQ(f->task_notebook->GetSelection(), 3);
  f->OnTaskDraw(any);
  EXPECT_EQ(f->task_notebook->GetSelection(), 0);
}

// ------------------------------------------------------ settings dialogs

TEST(SettingsDialogs, CommandsShowTheirDialogOnceAndPointTheHelpThere) {
  MainFrame* f = main_frame;
  const struct {
    wxEventType type;
    int id;
    wxDialog* dialog;
    const char* help;  // null: the help page stays
  } cases[] = {
      {wxEVT_MENU, ID_FILE_EDIT_COMMENT, f->comment_dialog(), nullptr},
      {wxEVT_MENU, ID_CONFIG_LOCATION, f->location_dialog(), "positions.htm"},
      {wxEVT_MENU, ID_CONFIG_MOUSE, f->mouse_dialog(), "mouse_shortcuts.htm"},
      {wxEVT_MENU, ID_CONFIG_GRAPHICS, f->graphics_dialog(), "graphics.htm"},
      {wxEVT_MENU, ID_CONFIG_DISPLAY, f->display_dialog(), "dicom_display.htm"},
      {wxEVT_BUTTON, ID_VOLUME_LIGHTING, f->graphics_dialog(), "graphics.htm"},
      {wxEVT_BUTTON, ID_VOLUME_INPUT_DATA, f->display_dialog(), "dicom_display.htm"},
  };
  for (const auto& c : cases) {
    wxDialog* dialog = c.dialog;
    ASSERT_NE(dialog, nullptr);
    // Two of the dialogs appear twice in the table, so each turn starts hidden to prove that its
    // own command shows the dialog.
    dialog->Hide();
    // Windows of the dialog's own class: a window another test left pending
    // deletion, or a toolkit popup, must not count.
    auto same_kind = [&] {
      int n = 0;
      for (wxWindow* w : wxTopLevelWindows)
        if (w->GetClassInfo() == dialog->GetClassInfo() && !w->IsBeingDeleted()) ++n;
      return n;
    };
    // The list of top-level windows includes hidden ones, so the dialog itself is already in this
    // count. It is compared after the second send, which covers a duplicate made by either.
    const int windows = same_kind();
    // Reset on each turn, so a page left by the previous row cannot satisfy this one, and a row
    // with null help can show that nothing changed.
    f->help_page = "using_norvelith.htm";
    send(f, c.type, c.id);
    EXPECT_TRUE(dialog->IsShown()) << c.id;
    EXPECT_FALSE(dialog->IsModal()) << c.id;
    EXPECT_EQ(f->help_page, c.help ? c.help : "using_norvelith.htm") << c.id;
    // Again while it is open: the same dialog, no second one.
    send(f, c.type, c.id);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(same_kind(), windows) << c.id;
    dialog->Hide();
  }
  f->help_page = "using_norvelith.htm";
}

// Notes the text-enter commands reaching the main window for one id.
struct enter_commands {
  // Bound for one id, so text-enter events of other fields are not noted.
  enter_commands(MainFrame* f, int id) : frame(f) { frame->Bind(wxEVT_TEXT_ENTER, &enter_commands::on_enter, this, id); }
  ~enter_commands() { frame->Unbind(wxEVT_TEXT_ENTER, &enter_commands::on_enter, this); }
  // Both lists grow together: the same index in each describes the same event.
  void on_enter(wxCommandEvent& event) {
    texts.push_back(event.GetString());
    sources.push_back(event.GetEventObject());
  }
  MainFrame* frame;
  std::vector<wxString> texts;
  std::vector<wxObject*> sources;
};

TEST(SettingsDialogs, LeavingATypedFieldActsAsEnter) {
  MainFrame* f = main_frame;
  // A freshly reserved id keeps other controls' events out of the record.
  const int id = wxWindow::NewControlId();
  auto* text = new wxTextCtrl(f->graphics_dialog(), id, "1.0", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  text->Bind(wxEVT_KILL_FOCUS, &MainFrame::OnTextKillFocus, f);
  enter_commands enters(f, id);
  // Sends a made-up focus event rather than moving the real focus, so the result doesn't depend on
  // the window manager. The return value tells whether the handler skipped the event, which the
  // toolkit's own focus handling needs.
  auto leave = [&] {
    wxFocusEvent focus(wxEVT_KILL_FOCUS, id);
    focus.SetEventObject(text);
    text->GetEventHandler()->ProcessEvent(focus);
    return focus.GetSkipped();
  };
  EXPECT_TRUE(leave()) << "the focus event is passed on";
  EXPECT_TRUE(enters.texts.empty()) << "nothing typed, nothing sent";

  text->ChangeValue("2.5");
  // Has to follow ChangeValue, which sets the text as unmodified; in the other order the field
  // would count as untouched.
  text->MarkDirty();  // as typing does
  EXPECT_TRUE(leave());
  // Stops the test here if nothing arrived, because the next lines read element 0.
  ASSERT_EQ(enters.texts.size(), 1u);
  EXPECT_EQ(enters.texts[0], "2.5");
  EXPECT_EQ(enters.sources[0], text);

  // The previous leave must have used up the modified mark; were it still set, the count would be
  // 2.
  EXPECT_TRUE(leave());
  EXPECT_EQ(enters.texts.size(), 1u) << "leaving again without typing sends nothing";
  // The dialog outlives this test, so the extra field is removed from it here.
  text->Destroy();
  pump_events(3);
}

}  // namespace
