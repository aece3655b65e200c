// The Help menu: the help window at the last action's page, the update
// check against a loopback server, the web pages and the About box.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/html/helpctrl.h>
#include <wx/html/htmlwin.h>
#include <wx/menu.h>

#include "app/about_box.h"
#include "app/app_ids.h"
#include "settings/comment_dlg.h"
#include "settings/image_display_dlg.h"
#include "settings/location_dlg.h"
#include "settings/graphics_dlg.h"
#include "settings/mouse_dlg.h"
#include "app/update_check.h"
#include "layout_support.h"
#include "loopback_http.h"
#include "registry/resource_table.h"

namespace {

// The handler runs inside ProcessEvent, so a command that opens a modal dialog returns here after
// the dialog has been answered.
void menu(MainFrame* f, int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(f);
  f->GetEventHandler()->ProcessEvent(event);
  pump_events(3);
}

const char kHome[] = "http://127.0.0.1:9/norvelith/";
// Messages are compared in full, so a change of wording in the program has to be made here as
// well.
const char kNoAccess[] = "Could not access web page with Norvelith version information.";
const char kUpToDate[] = "The version of Norvelith is already up to date.";
const char kUnknown[] = "Could not determine latest Norvelith version.";

// Start-up met an update server that took the request and never answered,
// then a closed port: it asked, left the server by the load's time limit
// and warned.
TEST(StartUp, TheUpdateCheckWithoutAServerNeitherHoldsUpNorStaysSilent) {
  // Start-up was over before this test began; the checks read what was recorded then. Exactly one
  // request is expected, so a repeated one fails too.
  EXPECT_EQ(g_startup_requests, std::vector<std::string>{"/versions.htm"});
  EXPECT_FALSE(g_startup_held_up) << "start-up still waited on the silent server after minutes";
  bool warned = false;
  for (const auto& r : g_startup_log) warned |= r.level == wxLOG_Warning && r.text == kNoAccess;
  EXPECT_TRUE(warned);
}

// ------------------------------------------------------------------- help

TEST(Help, OpensAtThePageOfTheLastAction) {
  MainFrame* f = main_frame;
  ASSERT_TRUE(f->help_available);
  EXPECT_TRUE(f->GetMenuBar()->IsEnabled(ID_HELP_INDEX));
  const struct {
    int command;
    const char* page;
  } cases[] = {
      {ID_CONFIG_MOUSE, "mouse_shortcuts.htm"},
      {ID_CONFIG_LOCATION, "positions.htm"},
      {ID_CONFIG_DISPLAY, "dicom_display.htm"},
      {ID_CONFIG_GRAPHICS, "graphics.htm"},
  };
  // Each command is followed by the Help command, and the help page must change with it. The cases
  // share one window, so a page left over from the case before would fail the next.
  for (const auto& c : cases) {
    menu(f, c.command);
    menu(f, ID_HELP_INDEX);
    wxHtmlHelpWindow* window = f->help_controller->GetHelpWindow();
    ASSERT_NE(window, nullptr);
    // The opened page is given with its location in front, so just the end of it is compared.
    EXPECT_TRUE(window->GetHtmlWindow()->GetOpenedPage().EndsWith(c.page))
        << window->GetHtmlWindow()->GetOpenedPage() << " for " << c.page;
    EXPECT_TRUE(window->GetHtmlWindow()->ToText().Length() > 20) << c.page;
  }
  // The commands left their dialogs open. They are hidden, and the help window closed and its page
  // reset, because later tests use the same main window.
  for (wxDialog* d : std::initializer_list<wxDialog*>{f->location_dialog(), f->mouse_dialog(), f->graphics_dialog(),
                                                     f->display_dialog()})
    d->Hide();
  f->close_help_window();
  pump_events(5);
  f->help_page = "using_norvelith.htm";
}

// The first link cell of the page, or null.
const wxHtmlLinkInfo* first_link(const wxHtmlCell* cell) {
  // Goes in reading order: a cell's own link, then its children, then the next cell. The result
  // points into the page's cells and is valid as long as that page stays loaded.
  for (; cell; cell = cell->GetNext()) {
    if (const wxHtmlLinkInfo* link = cell->GetLink()) return link;
    if (const wxHtmlLinkInfo* link = first_link(cell->GetFirstChild())) return link;
  }
  return nullptr;
}

// Help pages are read as HTML whatever type the system gives ".htm": the
// reader sees the page's title and text, not its tags, and links lead on.
TEST(Help, PagesRenderWithTheirTitleAndWorkingLinks) {
  MainFrame* f = main_frame;
  ASSERT_TRUE(f->help_available);
  f->help_page = "using_norvelith.htm";
  menu(f, ID_HELP_INDEX);
  wxHtmlHelpWindow* window = f->help_controller->GetHelpWindow();
  ASSERT_NE(window, nullptr);
  wxHtmlWindow* html = window->GetHtmlWindow();
  EXPECT_TRUE(html->GetOpenedPage().EndsWith("using_norvelith.htm")) << html->GetOpenedPage();
  EXPECT_EQ(html->GetOpenedPageTitle(), "Using Norvelith");
  wxString text = html->ToText();
  // Trim(false) strips the left side and changes text itself, so the checks below see the trimmed
  // text.
  EXPECT_TRUE(text.Trim(false).StartsWith("Using Norvelith")) << text;
  EXPECT_TRUE(text.Contains("How the main window is laid out")) << text;
  // Markup read as plain text would show these. The page's own wording must therefore avoid
  // "title" and "href" as well.
  for (const char* tag : {"<", ">", "title", "href"}) EXPECT_FALSE(text.Contains(tag)) << tag << " in " << text;
  EXPECT_TRUE(f->help_controller->GetFrame()->GetTitle().Contains("Using Norvelith"))
      << f->help_controller->GetFrame()->GetTitle();

  const wxHtmlLinkInfo* link = first_link(html->GetInternalRepresentation());
  ASSERT_NE(link, nullptr) << "no link on the page";
  EXPECT_EQ(link->GetHref(), "toolbar.htm");
  // Following the link replaces the page and with it the cells that own link, so link must not be
  // used after this.
  html->OnLinkClicked(*link);
  pump_events(3);
  EXPECT_TRUE(html->GetOpenedPage().EndsWith("toolbar.htm")) << html->GetOpenedPage();
  EXPECT_EQ(html->GetOpenedPageTitle(), "Toolbar");
  EXPECT_TRUE(html->ToText().Contains("The mouse tools")) << html->ToText();
  f->close_help_window();
  pump_events(5);
}

TEST(Help, WithoutTheArchiveTheCommandReportsAndIsDisabled) {
  // The resource is shared by the whole process. It is put back after the inner block, once the
  // extra window that was built with the changed folder is gone.
  const wxString exec_dir = resource_table->RES_EXEC_DIR->read();
  resource_table->RES_EXEC_DIR->write(wxString::FromUTF8(g_layout_root + "/home"));
  {
    // Declared before the window because the first message is logged while the window is being
    // built.
    log_capture log;
    extra_frame shown(1000, 800, true);
    MainFrame* f = shown.frame;
    EXPECT_TRUE(log.has(wxLOG_Error, "Failed to load help file norvelith_help.zip\nHelp menu item will be inactive."));
    EXPECT_FALSE(f->GetMenuBar()->IsEnabled(ID_HELP_INDEX));
    for (int k = 0; k < 2; ++k) {  // every time it is used
      log.clear();
      wxCommandEvent event(wxEVT_MENU, ID_HELP_INDEX);
      // Calling the handler directly reaches it although the menu item is disabled. Its message
      // differs from the one logged at start: "is disabled" in place of "will be inactive".
      f->OnHelpIndex(event);
      EXPECT_EQ(log.count(wxLOG_Error), 1);
      EXPECT_TRUE(log.has(wxLOG_Error, "Failed to load help file norvelith_help.zip\nHelp menu item is disabled."));
    }
    EXPECT_FALSE(f->GetMenuBar()->IsEnabled(ID_HELP_INDEX));
    EXPECT_EQ(f->help_controller->GetHelpWindow(), nullptr);
  }
  resource_table->RES_EXEC_DIR->write(exec_dir);
}

// ---------------------------------------------------------- update check

// What the update dialog showed.
struct seen_dialog {
  wxString title;
  wxSize size;
  std::vector<std::pair<int, wxString>> buttons;  // id, label
  // Stays wxID_NONE when the dialog names no default item, so a test that expects wxID_OK fails in
  // that case.
  int default_id = wxID_NONE;
  wxString page_text;
};

enum class user_action { press_ok, press_cancel, close_box };

// Runs the update check with the versions page served as `title`; the
// dialog, if any, is noted and then answered as a user would.
struct update_run {
  // The whole run takes place in the constructor: the menu command opens the dialog, the hook
  // notes and answers it, and the results are complete when the constructor returns. NV_UPDATE_URL
  // keeps the given address afterwards.
  update_run(const std::string& main_url, user_action action) {
    wxSetEnv(L"NV_UPDATE_URL", wxString::FromUTF8(main_url));
    interactive_dialogs interactive;
    modal_answer hook([this, action](wxDialog* d) {
      seen.emplace_back();
      // The reference stays valid because nothing is added to seen while the hook fills this entry
      // in.
      seen_dialog& s = seen.back();
      s.title = d->GetTitle();
      s.size = d->GetSize();
      // Looks at direct children, in the order they were created; the tests compare the buttons in
      // that same order.
      for (wxWindow* child : d->GetChildren()) {
        if (auto* b = dynamic_cast<wxButton*>(child)) {
          s.buttons.push_back({b->GetId(), b->GetLabel()});
        }
        if (auto* html = dynamic_cast<wxHtmlWindow*>(child)) s.page_text = html->ToText();
      }
      if (wxWindow* item = d->GetDefaultItem()) s.default_id = item->GetId();
      // The dialog runs; the answer comes from within its event loop.
      d->CallAfter([d, action] {
        if (action == user_action::close_box) {
          d->Close();
          return;
        }
        const int id = action == user_action::press_ok ? wxID_OK : wxID_CANCEL;
        // If the dialog lacks the button nothing is pressed and it stays open, so the action must
        // fit the dialog: one with just an OK button needs press_ok.
        if (wxWindow* b = d->FindWindow(id)) {
          wxCommandEvent click(wxEVT_BUTTON, id);
          click.SetEventObject(b);
          b->GetEventHandler()->ProcessEvent(click);
        }
      });
      return static_cast<int>(wxID_NONE);
    });
    // Forgets calls made by earlier tests, so that what a test reads afterwards comes from this
    // run.
    clear_browser_calls();
    menu(main_frame, ID_HELP_UPDATE);
    records = log.records();
  }
  bool logged(wxLogLevel level, const std::string& text) const {
    for (const auto& r : records)
      if (r.level == level && r.text == text) return true;
    return false;
  }
  // As a member it starts capturing before the constructor's body runs, and so before the command
  // is sent.
  log_capture log;
  std::vector<log_capture::record> records;
  std::vector<seen_dialog> seen;
};

using button_list = std::vector<std::pair<int, wxString>>;

// The version offered is read from the served page's title. 7.30 is above the running 7.27, so the
// dialog gets a Cancel button beside Update.
TEST(UpdateCheck, ANewerVersionIsOfferedAndUpdateOpensTheHomePage) {
  loopback_http server({{"/versions.htm", loopback_http::titled("Norvelith 7.30", "Fixes and a new page")}});
  update_run run(server.url("/versions.htm"), user_action::press_ok);
  ASSERT_EQ(run.seen.size(), 1u);
  const seen_dialog& d = run.seen[0];
  EXPECT_EQ(d.title, "Check for updates");
  EXPECT_EQ(d.size, wxSize(600, 500));
  EXPECT_EQ(d.buttons, (button_list{{wxID_CANCEL, "Cancel"}, {wxID_OK, "Update"}}));
  EXPECT_TRUE(d.page_text.Contains("Fixes and a new page")) << d.page_text;
  EXPECT_TRUE(run.logged(wxLOG_Warning,
                         "Version 7.30 of Norvelith is now available.\n\nThe currently running version of "
                         "Norvelith is 7.27.\nClick 'update' to visit the download web pages."));
  EXPECT_EQ(browser_calls(1), std::vector<std::string>{kHome});
}

TEST(UpdateCheck, CancelOrTheCloseBoxOpenNoBrowser) {
  loopback_http server({{"/versions.htm", loopback_http::titled("Norvelith 7.30")}});
  for (user_action action : {user_action::press_cancel, user_action::close_box}) {
    update_run run(server.url("/versions.htm"), action);
    ASSERT_EQ(run.seen.size(), 1u);
    // Two buttons show that the update was offered, so the missing browser call is due to the
    // user's answer and not to a failed check.
    EXPECT_EQ(run.seen[0].buttons.size(), 2u);
    EXPECT_TRUE(browser_calls_settled().empty());
  }
}

// With 7.27 running, equal and older versions both count as up to date. A title without a number,
// or with another program's name, gives no version even though "Other 7.30" has a higher number.
// The page is shown in each case.
TEST(UpdateCheck, NoNewerVersionOrNoVersionGivesAnOkButtonAndItsMessage) {
  const struct {
    const char* title;
    wxLogLevel level;
    const char* message;
  } cases[] = {
      {"Norvelith 7.27", wxLOG_Message, kUpToDate},
      // An older version is no update.
      {"Norvelith 7.26", wxLOG_Message, kUpToDate},
      {"Norvelith", wxLOG_Warning, kUnknown},
      {"Other 7.30", wxLOG_Warning, kUnknown},
  };
  for (const auto& c : cases) {
    loopback_http server({{"/versions.htm", loopback_http::titled(c.title, "Version list")}});
    update_run run(server.url("/versions.htm"), user_action::press_ok);
    ASSERT_EQ(run.seen.size(), 1u) << c.title;
    EXPECT_EQ(run.seen[0].buttons, (button_list{{wxID_OK, "OK"}})) << c.title;
    EXPECT_EQ(run.seen[0].default_id, wxID_OK) << c.title;
    EXPECT_TRUE(run.seen[0].page_text.Contains("Version list")) << c.title;
    EXPECT_TRUE(run.logged(c.level, c.message)) << c.title;
    // Matters for the 7.26 case: a test for "different" in place of "newer" would offer the older
    // version with this text.
    EXPECT_FALSE(run.logged(wxLOG_Warning, "Version 7.26 of Norvelith is now available.\n\nThe currently running "
                                           "version of Norvelith is 7.27.\nClick 'update' to visit the download "
                                           "web pages."));
    EXPECT_TRUE(browser_calls_settled().empty()) << c.title;
  }
}

TEST(UpdateCheck, NoServerWarnsAndShowsNoDialog) {
  const std::string nowhere =
      "http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/versions.htm";
  update_run run(nowhere, user_action::press_ok);
  EXPECT_TRUE(run.seen.empty());
  EXPECT_TRUE(run.logged(wxLOG_Warning, kNoAccess));
  int shown = 0;
  // Lower log levels are more severe, so this counts everything from fatal errors down to info and
  // leaves out debug and trace. The one record allowed is the warning checked above.
  for (const auto& r : run.records) shown += r.level <= wxLOG_Info;
  EXPECT_EQ(shown, 1) << "failed loads report nothing of their own";
}

// A build without an update server says so in one line and loads nothing.
TEST(UpdateCheck, WithoutAnUpdateServerTheCommandSaysSoInOneLine) {
  // Both addresses have to be empty for this case, so both are saved first. A variable that was
  // not set before comes back as an empty one.
  wxString main_before, fallback_before;
  wxGetEnv(L"NV_UPDATE_URL", &main_before);
  wxGetEnv(L"NV_UPDATE_FALLBACK_URL", &fallback_before);
  wxSetEnv(L"NV_UPDATE_URL", L"");
  wxSetEnv(L"NV_UPDATE_FALLBACK_URL", L"");
  std::vector<log_capture::record> records;
  int dialogs = 0;
  {
    interactive_dialogs interactive;
    // Answers any dialog at once, so that one opened by mistake is counted and does not stop the
    // test.
    modal_answer hook([](wxDialog*) { return static_cast<int>(wxID_OK); });
    log_capture log;
    menu(main_frame, ID_HELP_UPDATE);
    // Copied out of the block so that the checks run after the environment is restored; a failing
    // ASSERT then cannot leave the addresses empty for later tests.
    records = log.records();
    dialogs = hook.entered();
  }
  wxSetEnv(L"NV_UPDATE_URL", main_before);
  wxSetEnv(L"NV_UPDATE_FALLBACK_URL", fallback_before);
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, wxLOG_Message);
  EXPECT_EQ(records[0].text, "This build of Norvelith has no update server to check for updates.");
  EXPECT_EQ(records[0].text.find('\n'), std::string::npos);
}

TEST(UpdateCheck, TheFallbackServerMayNameTheRealPage) {
  // Has to exist before the fallback server, whose page contains this server's address.
  loopback_http real({{"/versions.htm", loopback_http::titled("Norvelith 7.31")}});
  loopback_http fallback(
      {{"/fallback.htm", loopback_http::page("<p>Original location: " + real.url("/versions.htm") + "</p>")}});
  wxString before;
  wxGetEnv(L"NV_UPDATE_FALLBACK_URL", &before);
  wxSetEnv(L"NV_UPDATE_FALLBACK_URL", wxString::FromUTF8(fallback.url("/fallback.htm")));
  {
    // The main address has nobody listening, so the check moves on to the fallback page, takes the
    // address after "Original location:" and loads the version page from there. The single request
    // seen by the real server proves that path.
    update_run run("http://127.0.0.1:" + std::to_string(loopback_http::closed_port()) + "/versions.htm",
                   user_action::press_cancel);
    ASSERT_EQ(run.seen.size(), 1u);
    EXPECT_EQ(run.seen[0].buttons.size(), 2u);
    EXPECT_EQ(real.requests(), std::vector<std::string>{"/versions.htm"});
  }
  wxSetEnv(L"NV_UPDATE_FALLBACK_URL", before);
}

// ------------------------------------------------------ web pages, About

TEST(Help, OnlinePagesOpenTheHomePageInTheBrowser) {
  // Needed because earlier update tests also open the home page, and one of their calls could pass
  // for this one.
  clear_browser_calls();
  menu(main_frame, ID_HELP_ONLINE);
  EXPECT_EQ(browser_calls(1), std::vector<std::string>{kHome});
}

TEST(Help, AboutBoxNamesTheProgramVersionAndWebSite) {
  // The details are built without showing a box, so no dialog has to be answered here.
  const wxAboutDialogInfo info = norvelith_about_info();
  EXPECT_EQ(info.GetName(), "Norvelith");
  EXPECT_EQ(info.GetVersion(), "7.27 Rev: 22nd March 2024");
  EXPECT_EQ(info.GetWebSiteURL(), kHome);
  EXPECT_EQ(info.GetWebSiteDescription(), makers_page_address());
  // The description is the text shown for the link, while the URL is where it leads. The two are
  // meant to differ, so setting one from the other fails.
  EXPECT_NE(info.GetWebSiteDescription(), info.GetWebSiteURL());
  EXPECT_TRUE(info.HasCopyright());
  EXPECT_TRUE(info.HasDescription());
}

}  // namespace
