// The density graph's dialog: axes, curves, legend and text in the order
// they are drawn.
#include "plot/density_graph_window.h"

#include <wx/sizer.h>

#include "plot/plot_axes.h"
#include "plot/plot_info.h"
#include "plot/plot_layers.h"
#include "plot/plot_window.h"

namespace {

const wxSize kPlotSize(800, 400);

mpFXYVector* curve(const density_curve& c, const wxColour& colour, int width, bool joined) {
  auto* v = new mpFXYVector(c.name, 0);
  v->SetData(c.x, c.y);
  v->SetPen(wxPen(colour, width));
  v->SetJoined(joined);
  v->SetShowName(false);
  v->SetDrawOutsideMargins(false);
  return v;
}

template <class Axis>
Axis* axis(const wxString& title) {
  auto* a = new Axis(title, 2, true);
  a->SetFont(wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  a->SetDrawOutsideMargins(false);
  return a;
}

// The graph's layers in the plot, fitted to their extent.
void compose(mpWindow& plot, const density_graph& g) {
  plot.SetBorders(30, 30, 50, 80);
  plot.SetDoubleBuffered(true);
  plot.UseScrollBars(false);
  const wxColour light_grey(192, 192, 192);
  plot.AppendLayer(axis<mpScaleX>(g.x_title));
  plot.AppendLayer(axis<mpScaleY>(g.y_title));
  if (!g.raw) plot.AppendLayer(curve(g.presumed, light_grey, 2, true));
  plot.AppendLayer(curve(g.lower, *wxGREEN, 3, false));
  plot.AppendLayer(curve(g.upper, *wxGREEN, 3, false));
  if (!g.raw) plot.AppendLayer(curve(g.outliers, light_grey, 4, false));
  plot.AppendLayer(curve(g.used, *wxBLUE, 4, false));
  if (!g.raw) plot.AppendLayer(curve(g.theory, *wxRED, 2, true));
  auto* legend = new mpInfoLegend(wxRect(600, 100, 40, 40), *wxTRANSPARENT_BRUSH);
  legend->SetVisible(true);
  plot.AppendLayer(legend);
  plot.AppendLayer(new mpText(g.text, 15, 2));
  plot.Fit();
}

}  // namespace

density_graph_dialog::density_graph_dialog(const density_graph& g)
    : wxDialog(nullptr, wxID_ANY, "Density distribution", wxDefaultPosition, wxDefaultSize,
               wxRESIZE_BORDER | wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX |
                   wxMAXIMIZE_BOX),
      graph_(g) {
  plot_ = new mpWindow(this, wxID_ANY, wxDefaultPosition, kPlotSize, wxSUNKEN_BORDER);
  compose(*plot_, graph_);
  // A plot has no size of its own to ask for: without a minimum the sizer
  // would fit the dialog to a few pixels.
  plot_->SetMinClientSize(kPlotSize);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(plot_, 1, wxEXPAND);
  SetSizerAndFit(sizer);
}

bool density_graph_dialog::write_png(const wxString& path) {
  // The image is the graph as composed, whatever was done to the window
  // shown (resized, zoomed, its legend dragged): drawn by a plot of its own
  // that is never shown, of the plot's own size.
  auto* fresh = new mpWindow(this, wxID_ANY, wxDefaultPosition, kPlotSize, wxSUNKEN_BORDER);
  fresh->Hide();
  compose(*fresh, graph_);
  const bool written = fresh->WriteImage(path, wxBITMAP_TYPE_PNG, kPlotSize, false);
  fresh->Destroy();
  return written;
}
