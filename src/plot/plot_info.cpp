/*
 * Draws the boxes that sit at window pixels: a plain rectangle, a read-out of the pointer's data
 * coordinates, and a legend of the visible plot layers. A visible box first goes through
 * keep_place, which fits its corner to the current window size, and is then drawn from box_.
 * Dragging rests on two positions: MoveBy sets box_ from reference_, and FixReference copies the
 * corner back.
 */
#include "plot/plot_info.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <wx/dc.h>

#include "plot/plot_math.h"
#include "plot/plot_window.h"

wxIMPLEMENT_DYNAMIC_CLASS(mpInfoLayer, mpLayer);
wxIMPLEMENT_DYNAMIC_CLASS(mpInfoCoords, mpInfoLayer);
wxIMPLEMENT_DYNAMIC_CLASS(mpInfoLegend, mpInfoLayer);

// --- mpInfoLayer ---------------------------------------------------------------------

mpInfoLayer::mpInfoLayer() : box_(0, 0, 1, 1), reference_(0, 0), box_brush_(*wxTRANSPARENT_BRUSH) {
  kind_ = mpLAYER_INFO;
}

mpInfoLayer::mpInfoLayer(const wxRect& rect, const wxBrush& brush)
    : box_(rect), reference_(rect.GetPosition()), box_brush_(brush) {
  kind_ = mpLAYER_INFO;
}

// The offset counts from the reference, not from the present corner, so repeated calls within one
// drag do not add up: from (10, 10), offsets (5, 0) and then (8, 0) end at (18, 10).
void mpInfoLayer::MoveBy(const wxPoint& offset) { box_.SetPosition(reference_ + offset); }

void mpInfoLayer::keep_place(mpWindow& w) {
  mpInfoPlace place{box_.x, box_.y, recorded_w_, recorded_h_};
  const bool moved = mp_info_rescale(place, w.View().width, w.View().height);
  box_.x = place.x;
  box_.y = place.y;
  recorded_w_ = place.recorded_w;
  recorded_h_ = place.recorded_h;
  // The reference has to follow the box, or the next MoveBy would start from the corner held
  // before the resize.
  if (moved) FixReference();
}

void mpInfoLayer::Render(wxDC& dc, mpWindow& w) {
  if (!visible_) return;
  keep_place(w);
  dc.SetPen(pen_);
  dc.SetBrush(box_brush_);
  dc.DrawRectangle(box_);
}

// --- mpInfoCoords --------------------------------------------------------------------

mpInfoCoords::mpInfoCoords() {}

mpInfoCoords::mpInfoCoords(const wxRect& rect, const wxBrush& brush) : mpInfoLayer(rect, brush) {}

void mpInfoCoords::UpdateContent(mpWindow& w, wxEvent& event) {
  // The cast below is valid only for mouse events, so the type is checked first.
  if (event.GetEventType() != wxEVT_MOTION) return;
  const wxMouseEvent& m = static_cast<const wxMouseEvent&>(event);
  content_ = wxString::Format("x = %f y = %f", w.p2x(m.GetX()), w.p2y(m.GetY()));
}

void mpInfoCoords::Render(wxDC& dc, mpWindow& w) {
  if (!visible_) return;
  keep_place(w);
  dc.SetPen(pen_);
  dc.SetBrush(box_brush_);
  dc.SetFont(font_);
  wxCoord tw, th;
  dc.GetTextExtent(content_, &tw, &th);
  // The box only grows, so that it does not flicker as the text changes.
  if (box_.width < tw + 10) box_.width = tw + 10;
  // The 10 extra pixels are the 5-pixel margin on each side of the text.
  if (box_.height < th + 10) box_.height = th + 10;
  dc.DrawRectangle(box_);
  dc.DrawText(content_, box_.x + 5, box_.y + 5);
}

// --- mpInfoLegend --------------------------------------------------------------------

mpInfoLegend::mpInfoLegend() {}

mpInfoLegend::mpInfoLegend(const wxRect& rect, const wxBrush& brush) : mpInfoLayer(rect, brush) {}

void mpInfoLegend::Render(wxDC& dc, mpWindow& w) {
  if (!visible_) return;
  keep_place(w);
  dc.SetBrush(box_brush_);
  dc.SetFont(font_);

  std::vector<mpLayer*> entries;
  std::vector<std::pair<int, int>> sizes;
  for (int i = 0; mpLayer* layer = w.LayerAt(i); ++i) {
    // Axes, texts and info boxes, this legend among them, are of other kinds and get no entry.
    if (layer->GetKind() != mpLAYER_PLOT || !layer->IsVisible()) continue;
    wxCoord tw, th;
    dc.GetTextExtent(layer->GetName(), &tw, &th);
    entries.push_back(layer);
    sizes.emplace_back(tw, th);
  }
  const mpLegendLayout layout = mp_legend_layout(sizes);

  dc.SetPen(pen_);
  dc.SetBrush(box_brush_);
  box_.width = layout.width;
  // Without entries nothing is drawn, and the box keeps its old height.
  if (entries.empty()) return;
  box_.height = layout.height;
  // The box grows with the longest name: kept inside the plot, a few pixels
  // off its edge, so that a long name placed near the right edge is not cut
  // there (nor a long list at the bottom).
  const int gap = 5;
  // The outer max wins when the box is wider than the plot, so its left edge stays visible. In a
  // plot 800 wide, a box of 150 at x = 700 moves to 645.
  box_.x = std::max(0, std::min(box_.x, w.View().width - box_.width - gap));
  box_.y = std::max(0, std::min(box_.y, w.View().height - box_.height - gap));
  dc.DrawRectangle(box_);

  for (size_t i = 0; i < entries.size(); ++i) {
    const int row = box_.y + layout.sample_rows[i];
    // The sample line takes the layer's own pen, so it shows that curve's colour and width.
    dc.SetPen(entries[i]->GetPen());
    dc.DrawLine(box_.x + 5, row, box_.x + 15, row);
    dc.SetFont(font_);
    dc.DrawText(entries[i]->GetName(), box_.x + 20, box_.y + layout.text_rows[i]);
  }
}
