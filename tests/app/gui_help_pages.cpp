// The help books: every page the program opens is in a book, every link and
// contents entry inside a book resolves, and every control a page or dialog
// shows is explained on the help page the program opens for it.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_ids.h"
#include "app/main_frame_tables.h"
#include "layout_support.h"
#include "tasks/task_notebook_rules.h"
#include "visual/reslice_math.h"
#include "visual/visual_notebook_rules.h"

namespace help_pages_test {

namespace fs = std::filesystem;

// Reads the file as raw bytes. A file that cannot be opened gives an empty string rather than an
// error, so a caller sees it as a page without text.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// book folder name -> page file name -> HTML
using books_t = std::map<std::string, std::map<std::string, std::string>>;

// The books are read from disk on the first call and kept in the static map; later calls return
// the same map by reference, so the tests share one unchanging copy.
const books_t& help_books() {
  static const books_t books = [] {
    books_t b;
    for (const auto& book : fs::directory_iterator(NV_HELP_SOURCE_DIR)) {
      if (!book.is_directory()) continue;
      // Indexing creates the entry even when the folder holds no files, so an empty book still
      // takes part in the tests and fails their page count.
      auto& pages = b[book.path().filename().string()];
      for (const auto& file : fs::directory_iterator(book.path()))
        pages[file.path().filename().string()] = read_text(file.path());
    }
    return b;
  }();
  return books;
}

// The text a reader sees: tags dropped, the few entities we use decoded,
// white space collapsed, lower case.
std::string visible_text(const std::string& html) {
  // A tag becomes a space, not nothing, so that the words of neighbouring cells stay apart:
  // "<td>Low</td><td>High</td>" must not read "LowHigh". A tag inside a word therefore splits it.
  std::string text = std::regex_replace(html, std::regex("<[^>]*>"), " ");
  // "&amp;" has to come last. "&amp;lt;" then ends as the text "&lt;"; decoded first, it would
  // leave an entity for the later "&lt;" step to turn into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto& [from, to] : entities) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, std::strlen(from), to);
  }
  // Lets a label match even where the HTML source breaks it over two lines.
  text = std::regex_replace(text, std::regex("\\s+"), " ");
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Returns the first group of each match in text order, duplicates included, so the pattern must
// have a group. The strings are copies and may outlive the text, which callers pass as a
// temporary.
std::vector<std::string> captures(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
    found.push_back((*it)[1].str());
  return found;
}

// The length test comes first: with at least five characters neither subtraction can wrap below
// zero. The comparison is case-sensitive, so "A.HTM" is not a page.
bool is_page(const std::string& name) {
  return name.size() > 4 && (name.compare(name.size() - 4, 4, ".htm") == 0 ||
                             name.compare(name.size() - 5, 5, ".html") == 0);
}

// Collects page names from the text of the sources, then looks each one up in the books. A name
// put together at run time is not seen by the scan; it has to stand whole between quotes
// somewhere.
TEST(HelpBooks, EveryPageTheProgramNamesIsInABook) {
  // Every quoted page name in the sources, as the program passes it to the
  // help window (web addresses start with their scheme and do not match).
  const std::regex quoted_page("\"([A-Za-z0-9_]+\\.html?)\"");
  std::set<std::string> named;
  for (const auto& entry : fs::recursive_directory_iterator(NV_SOURCE_DIR)) {
    const fs::path& p = entry.path();
    if (p.string().find("/app/help/") != std::string::npos) continue;
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    for (const std::string& name : captures(read_text(p), quoted_page)) named.insert(name);
  }
  // The scan itself must see the pages the main window, the tools and the
  // page tables name.
  for (const char* known : {"using_norvelith.htm", "toolbar.htm", "versions.htm", "mouse_shortcuts.htm"})
    EXPECT_TRUE(named.count(known)) << known;
  // The names the page tables return must also have been found as quoted text, which shows that
  // the scan reaches the place where they are written.
  for (int t = 0; t < TASK_PAGE_COUNT; ++t) EXPECT_TRUE(named.count(task_help_page(t).ToStdString())) << t;
  for (int v = 1; v <= 7; ++v) EXPECT_TRUE(named.count(visual_help_page(v).ToStdString())) << v;

  for (const std::string& name : named) {
    bool found = false;
    // One book holding the page is enough; which book it is does not matter here.
    for (const auto& [book, pages] : help_books()) found = found || pages.count(name);
    EXPECT_TRUE(found) << name << " is opened by the program but is in no help book";
  }
}

// Works book by book: a link that leads to a page of another book counts as missing, because
// targets are looked up among the same book's files.
TEST(HelpBooks, LinksAnchorsAndContentsResolveWithinTheirBook) {
  const std::regex href("href\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  // Finds an anchor when name is the first attribute of the tag; an anchor written with another
  // attribute before it would be reported as missing.
  const std::regex anchor("<a\\s+name\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  const std::regex local("name\\s*=\\s*\"Local\"\\s+value\\s*=\\s*\"([^\"]*)\"", std::regex::icase);
  ASSERT_TRUE(help_books().count("main"));
  for (const auto& [book, pages] : help_books()) {
    // Gathered for the whole book before any link is checked, since a link may point to a page
    // that comes later in the map.
    std::map<std::string, std::set<std::string>> anchors;
    for (const auto& [name, html] : pages) {
      for (const std::string& a : captures(html, anchor)) anchors[name].insert(a);
    }
    int page_count = 0;
    std::set<std::string> in_contents;
    for (const auto& [name, html] : pages) {
      if (is_page(name)) {
        ++page_count;
        EXPECT_NE(html.find("<title>"), std::string::npos) << book << "/" << name << " has no title";
        EXPECT_EQ(html.find("<script"), std::string::npos) << book << "/" << name;
        for (const std::string& link : captures(html, href)) {
          // Web links are left out, not loaded: the test needs no network.
          if (link.rfind("http://", 0) == 0 || link.rfind("https://", 0) == 0) continue;
          // "toolbar.htm#tools" splits into the page "toolbar.htm" and the anchor "tools".
          // "#tools" has an empty target and so means the page it stands on.
          const size_t hash = link.find('#');
          const std::string target = hash == std::string::npos ? link : link.substr(0, hash);
          const std::string page = target.empty() ? name : target;
          EXPECT_TRUE(pages.count(page)) << book << "/" << name << " links to missing " << link;
          // The page is tested again so that a missing page gives one failure, not two. For a page
          // without anchors the index creates an empty set, and the link fails as it should.
          if (hash != std::string::npos && pages.count(page)) {
            EXPECT_TRUE(anchors[page].count(link.substr(hash + 1)))
                << book << "/" << name << " links to missing anchor " << link;
          }
        }
      }
      // The contents file names its pages in "Local" parameters. An entry is looked up whole, so
      // one with a "#" part would not be found.
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hhc") == 0) {
        for (const std::string& entry : captures(html, local)) {
          EXPECT_TRUE(pages.count(entry)) << book << "/" << name << " lists missing " << entry;
          in_contents.insert(entry);
        }
      }
    }
    EXPECT_GT(page_count, 0) << book;
    // Every page can be reached from the contents.
    for (const auto& [name, html] : pages) {
      // This needs a loop of its own after the first: the contents file may come after some of the
      // pages in the map, and in_contents is complete once all files are read.
      if (is_page(name)) {
        EXPECT_TRUE(in_contents.count(name)) << book << "/" << name << " is not in the contents";
      }
    }
  }
}

// ------------------------------------------------ controls on their page

// The wording a user reads on a control, trimmed of mnemonics and of the
// punctuation that joins it to its neighbours; empty for read-outs.
std::string label_words(wxString label) {
  label.Replace(L"&", L"");
  std::string s = label.ToStdString();
  // Units the data do not name read "??"; the page names the quantity.
  s = std::regex_replace(s, std::regex(" ?\\([^)]*\\?\\?[^)]*\\)"), "");
  // Takes unsigned char because isspace is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  auto junk = [](unsigned char c) { return std::isspace(c) || c == ':' || c == ',' || c == '.'; };
  while (!s.empty() && junk(s.back())) s.pop_back();
  while (!s.empty() && junk(s.front())) s.erase(s.begin());
  // Read-outs: placeholder figures or values the page fills in.
  if (s.empty() || s.find("--") != std::string::npos || s.front() == '(' ||
      std::any_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::regex_replace(s, std::regex("\\s+"), " ");
}

// Walks the window and its children depth first and adds the wording of the control types it
// knows. The set merges labels that occur more than once. Hidden children are visited too, so
// controls a page shows in some states are covered.
void collect_labels(wxWindow* w, std::set<std::string>& labels) {
  auto add = [&](const wxString& text) {
    const std::string words = label_words(text);
    if (!words.empty()) labels.insert(words);
  };
  if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w) || dynamic_cast<wxRadioButton*>(w) ||
      dynamic_cast<wxToggleButton*>(w) || dynamic_cast<wxStaticBox*>(w)) {
    add(w->GetLabel());
  } else if (auto* text = dynamic_cast<wxStaticText*>(w)) {
    // A label names the control beside it; other static text shows values.
    const wxString t = text->GetLabel().Strip(wxString::both);
    // "Width:" is taken as a label, while "Width" without the colon is passed over as a value.
    if (t.EndsWith(L":")) add(t);
  } else if (auto* radio = dynamic_cast<wxRadioBox*>(w)) {
    add(radio->GetLabel());
    // The choices are read through the box itself, as its title is, so each must be on the help
    // page as well.
    for (unsigned i = 0; i < radio->GetCount(); ++i) add(radio->GetString(i));
  } else if (auto* choice = dynamic_cast<wxChoice*>(w)) {
    for (unsigned i = 0; i < choice->GetCount(); ++i) add(choice->GetString(i));
  }
  for (wxWindow* child : w->GetChildren()) {
    // A dialog of its own has its own help page.
    if (!child->IsTopLevel()) collect_labels(child, labels);
  }
}

// A failed ASSERT leaves this function but not its caller, so a missing window or page is reported
// and the caller's loop goes on to the next one.
void expect_labels_on_page(wxWindow* window, const wxString& page, const std::string& what) {
  ASSERT_NE(window, nullptr) << what;
  const auto& main_pages = help_books().at("main");
  ASSERT_TRUE(main_pages.count(page.ToStdString())) << what << ": " << page;
  const std::string text = visible_text(main_pages.at(page.ToStdString()));
  std::set<std::string> labels;
  collect_labels(window, labels);
  // Without this a window in which no labels were found would pass, as the loop below would check
  // nothing.
  EXPECT_GT(labels.size(), 0u) << what;
  // The label is searched for as a plain substring of the page's lower-case text, so it also
  // matches inside a longer word or sentence.
  for (const std::string& label : labels)
    EXPECT_NE(text.find(label), std::string::npos) << what << ": \"" << label << "\" is not explained on " << page;
}

// ProcessEvent runs the command's handler before it returns; the pumping afterwards lets events
// the handler has queued take effect before the caller looks at the window.
void select_by_menu(int id) {
  wxCommandEvent event(wxEVT_MENU, id);
  event.SetEventObject(main_frame);
  main_frame->GetEventHandler()->ProcessEvent(event);
  pump_events(3);
}

TEST(HelpBooks, EveryTaskAndVisualPageControlIsOnItsHelpPage) {
  MainFrame* f = main_frame;
  // In notebook order: t is the index into this list and also the page number for the notebook,
  // the help table and the labels. A new task page needs its command here and a higher loop bound.
  const int task_ids[] = {ID_TASK_DRAW, ID_TASK_FIT_MODEL, ID_TASK_LANDMARKS, ID_TASK_THICKNESS, ID_TASK_SCRIPT};
  for (int t = 0; t < 5; ++t) {
    select_by_menu(task_ids[t]);
    ASSERT_EQ(f->task_notebook->GetSelection(), t);
    expect_labels_on_page(f->task_notebook->GetPage(t), task_help_page(t),
                          wxString(task_page_labels[t]).ToStdString());
  }
  select_by_menu(ID_TASK_DRAW);
  const int visual_ids[] = {ID_VISUAL_ORTHO, ID_VISUAL_RESLICE, ID_VISUAL_VOLUME, ID_VISUAL_THICKNESS};
  for (int v = 1; v <= 4; ++v) {
    // Visual pages count from 1 here, so page 2 takes entry 1, ID_VISUAL_RESLICE.
    select_by_menu(visual_ids[v - 1]);
    ASSERT_EQ(f->visual_notebook->GetSelection(), v);
    expect_labels_on_page(f->visual_notebook->GetPage(v), visual_help_page(v),
                          f->visual_notebook->GetPageText(v).ToStdString());
  }
  // The main window is shared with other tests, so the selection is put back.
  select_by_menu(ID_VISUAL_NONE);
}

TEST(HelpBooks, EverySettingsDialogControlIsOnItsHelpPage) {
  MainFrame* f = main_frame;
  const std::pair<wxWindow*, const char*> dialogs[] = {
      {f->location_dialog(), "positions.htm"},
      {f->mouse_dialog(), "mouse_shortcuts.htm"},
      {f->graphics_dialog(), "graphics.htm"},
      {f->display_dialog(), "dicom_display.htm"},
  };
  for (const auto& [dialog, page] : dialogs) expect_labels_on_page(dialog, page, page);
}

TEST(HelpBooks, EveryToolbarToolIsOnTheToolbarPage) {
  const std::string text = visible_text(help_books().at("main").at("toolbar.htm"));
  for (int i = 0; i < toolbar_row_count; ++i) {
    const toolbar_row_t& row = toolbar_rows[i];
    if (row.entry != toolbar_entry::tool) continue;
    const std::string label = label_words(row.label);
    // An empty label would be found at position 0 of any text and the check below would pass
    // without meaning.
    ASSERT_FALSE(label.empty()) << i;
    EXPECT_NE(text.find(label), std::string::npos) << "\"" << label << "\" is not on toolbar.htm";
  }
}

// The opacity figure beside the Reslice and Orthographic pages' slider reads
// 0.00 to 1.00: their help gives that range, not the slider's 0 to 100.
TEST(HelpBooks, OpacityIsExplainedInTheFiguresThePagesShow) {
  // The expected figures come from the function that formats the values, so a change of its
  // decimals makes this test ask for new help text.
  const std::string low = reslice_value_text(0.0).Strip(wxString::both).ToStdString();
  const std::string high = reslice_value_text(1.0).Strip(wxString::both).ToStdString();
  ASSERT_EQ(low, "0.00");
  for (const char* page : {"reslice.htm", "ortho.htm"}) {
    const std::string text = visible_text(help_books().at("main").at(page));
    const size_t at = text.find("opacity in 3d display");
    ASSERT_NE(at, std::string::npos) << page;
    // Looks at the 160 characters from the heading on, so that a range given for another control
    // further down the page does not count.
    const std::string row = text.substr(at, 160);
    EXPECT_NE(row.find("from " + low), std::string::npos) << page << ": " << row;
    EXPECT_NE(row.find("to " + high), std::string::npos) << page << ": " << row;
    EXPECT_EQ(row.find("0 to 100"), std::string::npos) << page << ": " << row;
  }
}

}  // namespace help_pages_test
