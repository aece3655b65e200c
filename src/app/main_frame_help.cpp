// The Help menu: the help window at the page of what the user is at, the
// update check (also run at start-up), the web pages and the About box.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/html/helpctrl.h>
#include <wx/filesys.h>
#include <wx/html/htmlfilt.h>
#include <wx/html/htmlwin.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/toolbar.h>
#include <wx/stream.h>
#include <wx/utils.h>

#include <map>
#include <string>
#include <utility>

#include "app/about_box.h"
#include "app/app_dialogs.h"
#include "app/app_ids.h"
#include "app/app_rules.h"
#include "app/main_frame.h"
#include "app/update_check.h"
#include "tasks/task_notebook_rules.h"
#include "visual/visual_notebook_rules.h"

namespace {

// The versions page in the update dialog. Nothing the page names is loaded
// into the dialog, since such loads would have no timeout and could reach
// any address; a link opens in the browser instead.
class versions_page_window : public wxHtmlWindow {
 public:
  versions_page_window(wxWindow* parent)
      : wxHtmlWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHW_DEFAULT_STYLE | wxHW_NO_SELECTION) {}

  wxHtmlOpeningStatus OnOpeningURL(wxHtmlURLType, const wxString&, wxString*) const override {
    return wxHTML_BLOCK;
  }
  void OnLinkClicked(const wxHtmlLinkInfo& link) override {
    const wxString href = link.GetHref();
    if (href.StartsWith(L"http://") || href.StartsWith(L"https://"))
      wxLaunchDefaultBrowser(href, wxBROWSER_NOBUSYCURSOR);
  }
};

// Fills the update dialog with the page and its buttons; true when an
// update is offered.
bool fill_update_dialog(wxDialog& dialog, const wxString& html) {
  auto* page = new versions_page_window(&dialog);
  page->SetBorders(0);
  page->SetPage(html);
  if (wxHtmlContainerCell* cell = page->GetInternalRepresentation()) {
    cell->Layout(dialog.GetClientSize().x);
    page->SetSize(cell->GetWidth(), cell->GetHeight());
  }
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(page, 1, wxEXPAND | wxALL, 10);

  wxString newest;
  const update_verdict verdict = judge_versions_page(html_title(html), NV_VERSION_TEXT, &newest);
  const bool offer = verdict == update_verdict::newer_available;
  if (offer) {
    wxLogWarning(L"Version %s of Norvelith is now available.\n\nThe currently running version of "
                 L"Norvelith is %s.\nClick 'update' to visit the download web pages.",
                 newest, NV_VERSION_TEXT);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxButton(&dialog, wxID_CANCEL, L"Cancel"));
    row->AddStretchSpacer();
    row->Add(new wxButton(&dialog, wxID_OK, L"Update"));
    sizer->Add(row, 0, wxEXPAND);
  } else {
    if (verdict == update_verdict::up_to_date)
      wxLogMessage(L"The version of Norvelith is already up to date.");
    else
      wxLogWarning(L"Could not determine latest Norvelith version.");
    auto* ok = new wxButton(&dialog, wxID_OK, L"OK");
    ok->SetDefault();
    sizer->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
  }
  dialog.SetSizer(sizer);
  return offer;
}

// Our help pages are HTML. Some systems' MIME databases type ".htm" as
// application/xhtml+xml, which the toolkit's HTML filter refuses, so the
// help window would show the pages' source; this filter reads them as HTML
// whatever type they were given.
class help_page_filter : public wxHtmlFilter {
 public:
  bool CanRead(const wxFSFile& file) const override {
    const wxString where = file.GetLocation().Lower();
    return where.EndsWith(L".htm") || where.EndsWith(L".html");
  }
  wxString ReadFile(const wxFSFile& file) const override {
    wxInputStream* in = file.GetStream();
    if (!in) return wxEmptyString;
    std::string bytes;
    char buffer[4096];
    while (in->CanRead() && !in->Eof()) {
      in->Read(buffer, sizeof buffer);
      if (in->LastRead() == 0) break;
      bytes.append(buffer, in->LastRead());
    }
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty()) text = wxString::From8BitData(bytes.data(), bytes.size());
    return text;
  }
};

bool holds(const wxWindow* outer, const wxWindow* w) {
  for (; outer && w; w = w->GetParent())
    if (w == outer) return true;
  return false;
}

// The help of a page chosen through the Task and Visual menus, by command
// id; empty for other commands.
wxString page_command_help(int id) {
  static const std::pair<int, int> task_pages[] = {
      {ID_TASK_DRAW, 0},      {ID_TASK_FIT_MODEL, 1}, {ID_TASK_LANDMARKS, 2}, {ID_TASK_THICKNESS, 3},
      {ID_TASK_SCRIPT, 4},    {ID_TASK_PRESSURE, 5},  {ID_TASK_SPINE, 6}};
  static const std::pair<int, int> visual_pages[] = {
      {ID_VISUAL_NONE, 0},     {ID_VISUAL_ORTHO, 1},    {ID_VISUAL_RESLICE, 2},   {ID_VISUAL_VOLUME, 3},
      {ID_VISUAL_THICKNESS, 4}, {ID_VISUAL_PRESSURE, 5}, {ID_VISUAL_PANORAMA, 6}, {ID_VISUAL_SPINE, 7}};
  for (const auto& [command, page] : task_pages)
    if (command == id) return task_help_page(page);
  for (const auto& [command, page] : visual_pages)
    if (command == id) return visual_help_page(page);
  return wxString();
}

bool sets_help_page(int id) {
  if (!page_command_help(id).empty()) return true;
  return id == ID_CONFIG_LOCATION || id == ID_CONFIG_MOUSE || id == ID_CONFIG_GRAPHICS ||
         id == ID_CONFIG_DISPLAY;
}

// What the user did last in each main window: chose a page or a settings
// dialog (through a tab, a menu or its key), or acted in a window (gave it
// the keyboard focus, pressed a mouse button or a key in it). Both arrive as
// events from many places, so they are watched here rather than where each
// is handled. A focus that leaves for a menu and comes back to the same
// control is no act.
class help_choice_watch : public wxEventFilter {
 public:
  struct last_act {
    bool chosen = false;            // a choice, else an act in `at`
    const wxWindow* at = nullptr;
    // A page chosen through the menus: a page already shown changes no
    // help page of the window's, so its help is kept here.
    wxString help;
    const wxWindow* focus = nullptr;  // the window that had the focus last
  };

  int FilterEvent(wxEvent& event) override {
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SET_FOCUS) {
      if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject())) {
        last_act& a = act_in(w);
        if (w != a.focus) acted(a, w);
        a.focus = w;
      }
    } else if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN ||
               (type == wxEVT_KEY_DOWN && static_cast<wxKeyEvent&>(event).GetKeyCode() != WXK_F1) ||
               used_control(type)) {
      if (auto* w = dynamic_cast<wxWindow*>(event.GetEventObject())) acted(act_in(w), w);
    } else if (type == wxEVT_NOTEBOOK_PAGE_CHANGED) {
      // A change that follows the user's click or key on this notebook's
      // tabs stays an act there, so that the page it shows is the help's
      // (also when it refused the page clicked and went back); a change
      // made by the program (the visualisation page a task brings) is a
      // choice, whose help its handler sets.
      if (auto* book = dynamic_cast<wxWindow*>(event.GetEventObject())) {
        last_act& a = act_in(book);
        if (a.chosen || a.at != book) chose(a, wxString());
      }
    } else if (type == wxEVT_MENU && sets_help_page(event.GetId())) {
      wxObject* object = event.GetEventObject();
      wxWindow* where = dynamic_cast<wxWindow*>(object);
      if (auto* menu = dynamic_cast<wxMenu*>(object)) where = menu->GetWindow();
      if (where) chose(act_in(where), page_command_help(event.GetId()));
    } else if (type == wxEVT_DESTROY) {
      // No window is kept once it is gone.
      const wxWindow* gone = static_cast<wxWindowDestroyEvent&>(event).GetWindow();
      acts_.erase(gone);
      for (auto& [frame, a] : acts_) {
        if (a.at == gone) a.at = nullptr;
        if (a.focus == gone) a.focus = nullptr;
      }
    }
    return Event_Skip;
  }

  // A control's own event of a user's change (a slider moved, a box
  // ticked, a button pressed): some controls take the press or key that
  // made it without passing it on.
  static bool used_control(wxEventType type) {
    static const wxEventType used[] = {wxEVT_SLIDER,   wxEVT_SCROLL_CHANGED, wxEVT_SCROLL_THUMBTRACK, wxEVT_BUTTON,
                                       wxEVT_CHECKBOX, wxEVT_CHOICE,         wxEVT_COMBOBOX,          wxEVT_RADIOBUTTON,
                                       wxEVT_SPINCTRL, wxEVT_SPINCTRLDOUBLE, wxEVT_TEXT_ENTER,        wxEVT_TOGGLEBUTTON};
    for (wxEventType t : used)
      if (type == t) return true;
    return false;
  }

  const last_act* last(const wxWindow* frame) const {
    const auto it = acts_.find(frame);
    return it == acts_.end() ? nullptr : &it->second;
  }

 private:
  last_act& act_in(wxWindow* w) { return acts_[wxGetTopLevelParent(w)]; }
  static void acted(last_act& a, const wxWindow* w) {
    a.chosen = false;
    a.at = w;
    a.help.clear();
  }
  static void chose(last_act& a, const wxString& help) {
    a.chosen = true;
    a.at = nullptr;
    a.help = help;
    a.focus = wxWindow::FindFocus();
  }

  std::map<const wxWindow*, last_act> acts_;
};

help_choice_watch& choice_watch() {
  // Never deleted: the toolkit's list of filters holds it to the end.
  static help_choice_watch* watch = [] {
    auto* w = new help_choice_watch;
    wxEvtHandler::AddFilter(w);
    return w;
  }();
  return *watch;
}

// The page of `w` in one of the notebooks (its tabs or a control on it), or
// empty.
wxString page_holding(const MainFrame& f, const wxWindow* w) {
  const std::pair<wxNotebook*, wxString (*)(int)> books[] = {{f.task_notebook, task_help_page},
                                                             {f.visual_notebook, visual_help_page}};
  for (const auto& [book, page_help] : books) {
    const int shown = book ? book->GetSelection() : wxNOT_FOUND;
    if (shown != wxNOT_FOUND && holds(book, w)) return page_help(shown);
  }
  return wxString();
}

// The help of what the user is at: the toolbar's when the pointer rests on
// the toolbar; else that of the page or settings dialog chosen last, or of
// the page the user acted in last (its tabs or a control on it), whichever
// came later; else that of the page whose control holds the focus, else of
// the page or dialog chosen last (help_page). Choosing a tool leaves the
// help at the page shown.
wxString help_page_here(const MainFrame& f) {
  if (f.toolbar && f.toolbar->IsShownOnScreen() &&
      f.toolbar->GetScreenRect().Contains(wxGetMousePosition()))
    return L"toolbar.htm";
  const wxWindow* focus = wxWindow::FindFocus();
  const help_choice_watch::last_act* last = choice_watch().last(&f);
  // A focus given where the watch has not seen it arrive yet is an act too.
  const bool moved = last && focus && focus != last->focus;
  if (last && last->chosen && !moved) return last->help.empty() ? f.help_page : last->help;
  if (last && !last->chosen && !moved) {
    const wxString page = page_holding(f, last->at);
    if (!page.empty()) return page;
  }
  const wxString page = page_holding(f, focus);
  return page.empty() ? f.help_page : page;
}

}  // namespace

void install_help_page_filter() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  wxHtmlWindow::AddFilter(new help_page_filter);  // the toolkit owns and deletes it
  choice_watch();
}

void MainFrame::OnHelpIndex(wxCommandEvent&) {
  if (!help_available || !help_controller) {
    wxLogError(L"Failed to load help file norvelith_help.zip\nHelp menu item is disabled.");
    if (menu_bar && menu_bar->FindItem(ID_HELP_INDEX)) menu_bar->Enable(ID_HELP_INDEX, false);
    return;
  }
  help_controller->Display(help_page_here(*this));
  if (wxFrame* frame = help_controller->GetFrame()) frame->Raise();
}

void MainFrame::OnHelpUpdate(wxCommandEvent&) {
  if (!update_server_configured()) {
    wxLogMessage(L"This build of Norvelith has no update server to check for updates.");
    return;
  }
  wxString html;
  bool have_page = false;
  {
    wxLogNull quiet;  // failed loads report nothing of their own
    have_page = find_versions_page(configured_update_sources(), &html);
  }
  if (!have_page) {
    wxLogWarning(L"Could not access web page with Norvelith version information.");
    return;
  }
  wxDialog dialog(this, wxID_ANY, L"Check for updates", wxDefaultPosition, wxSize(600, 500),
                  wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER);
  const bool offer = fill_update_dialog(dialog, html);
  // A batch run never waits on the dialog.
  if (dialogs_suppressed()) return;
  if (dialog.ShowModal() == wxID_OK && offer) wxLaunchDefaultBrowser(home_page_address(), wxBROWSER_NOBUSYCURSOR);
}

void MainFrame::OnHelpOnline(wxCommandEvent&) { wxLaunchDefaultBrowser(home_page_address(), wxBROWSER_NOBUSYCURSOR); }

void MainFrame::OnHelpAbout(wxCommandEvent&) { wxAboutBox(norvelith_about_info(), nullptr); }
