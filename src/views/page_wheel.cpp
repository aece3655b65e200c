#include "views/page_wheel.h"

#include <algorithm>
#include <map>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/eventfilter.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/spinctrl.h>

namespace {

bool takes_wheel(wxWindow* w) {
  return wxDynamicCast(w, wxSlider) || wxDynamicCast(w, wxChoice) || wxDynamicCast(w, wxComboBox) ||
         wxDynamicCast(w, wxSpinCtrl) || wxDynamicCast(w, wxSpinCtrlDouble) || wxDynamicCast(w, wxSpinButton);
}

// One filter for every page: it sees each wheel event before the control
// under the pointer does.
class page_wheel_filter final : public wxEventFilter {
 public:
  page_wheel_filter() { wxEvtHandler::AddFilter(this); }
  ~page_wheel_filter() override { wxEvtHandler::RemoveFilter(this); }

  void add(wxScrolledWindow* page) {
    if (pages_.count(page)) return;
    pages_[page] = {page, 0};
    page->Bind(wxEVT_DESTROY, [this, page](wxWindowDestroyEvent& e) {
      if (e.GetEventObject() == page) pages_.erase(page);
      e.Skip();
    });
  }

  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_MOUSEWHEEL) return Event_Skip;
    auto* control = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (!control || wheel_stays_with(control, wxWindow::FindFocus())) return Event_Skip;
    for (wxWindow* w = control->GetParent(); w; w = w->GetParent()) {
      const auto page = pages_.find(w);
      if (page == pages_.end()) continue;
      scroll(*page->second.window, static_cast<wxMouseEvent&>(event), page->second.rest);
      return Event_Processed;
    }
    return Event_Skip;
  }

 private:
  // Whole lines of the wheel's rotation, the rest kept for the next event
  // (fine-grained wheels send fractions of a notch).
  static void scroll(wxScrolledWindow& page, const wxMouseEvent& e, int& rest) {
    const int delta = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : 120;
    rest += e.GetWheelRotation();
    const int lines = rest / delta * e.GetLinesPerAction();
    rest %= delta;
    if (lines == 0) return;
    int x = 0, y = 0;
    page.GetViewStart(&x, &y);
    // A positive rotation is away from the user: towards the top (or left).
    if (e.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
      page.Scroll(std::max(0, x + lines), y);
    else
      page.Scroll(x, std::max(0, y - lines));
  }

  struct registered {
    wxScrolledWindow* window;
    int rest;  // rotation short of a whole notch
  };
  std::map<wxWindow*, registered> pages_;
};

}  // namespace

bool wheel_stays_with(wxWindow* control, wxWindow* focus) {
  if (!control || !takes_wheel(control)) return true;
  for (wxWindow* w = focus; w; w = w->GetParent())
    if (w == control) return true;
  return false;
}

void scroll_page_with_wheel(wxScrolledWindow* page) {
  // Made on first use, kept for the run: the filter outlives every page.
  static page_wheel_filter* filter = new page_wheel_filter;
  filter->add(page);
}
