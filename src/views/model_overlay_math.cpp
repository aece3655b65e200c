/*
 * Turns data points, thickness measurements and a colour scale into positions, labels and lines
 * ready for drawing. Marks and click hits share one projection, nearness test and selection test,
 * so a click picks only points that are also drawn. The key is built in steps: the scale feeds the
 * labels, and the labels feed the placement. The functions keep no state between calls.
 */
#include "views/model_overlay_math.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "models/fit_model.h"
#include "thickness/thickness.h"

data_point_on_frame data_point_position(const vec3_t& point_mm, const matrix4_t& t, double xscale,
                                        double yscale) {
  vec3_t q;
  // The factor 0.1 turns mm into cm. Below, x and y become pixels while z stays in cm, so z must
  // be compared with xscale, not with a pixel count.
  matrix4_transform_point(q, t, vec3_scalar_mul(0.1, point_mm));
  return {q.x / xscale, q.y / yscale, q.z};
}

// Both limits are strict, so a zero xscale accepts nothing. With xscale 0.05, compounding 0 leaves
// a limit of 0.025 cm and compounding 3 widens it to 0.15 cm.
bool data_point_near_frame(double z, double xscale, int32_t compounding) {
  const double w = std::fabs(xscale);
  return std::fabs(z) < w * 0.5 || std::fabs(z) < compounding * w;
}

namespace {

// The binary search needs the selection sorted ascending.
bool is_selected(const std::vector<int32_t>& selected, int32_t i) {
  return std::binary_search(selected.begin(), selected.end(), i);
}

// A negative point_count is raised to 0 first, since the cast would turn it into a huge size.
size_t data_count(const fit_model& m) {
  return std::min(m.data.loaded_points.size(), static_cast<size_t>(std::max(0, m.data.point_count)));
}

}  // namespace

// A matched point is listed first as unmatched and then again as matched, so drawing in list order
// leaves the matched colour on top.
std::vector<model_point_mark> model_point_marks(const fit_model& m, const matrix4_t& t,
                                                double xscale, double yscale,
                                                const std::vector<int32_t>& selected) {
  std::vector<model_point_mark> out;
  const size_t n = data_count(m);
  const int32_t k = m.page.display_compounding;
  auto add = [&](int32_t i, bool matched) {
    const data_point_on_frame q = data_point_position(m.data.loaded_points[i], t, xscale, yscale);
    if (data_point_near_frame(q.z, xscale, k)) out.push_back({i, q.x, q.y, matched});
  };
  for (size_t i = 0; i < n; ++i)
    if (!is_selected(selected, static_cast<int32_t>(i))) add(static_cast<int32_t>(i), false);
  if (m.model.match_range2 > 0.0 && m.range_divisor > 0.0) {
    const double range = m.page.search_range / m.range_divisor;
    // The stored distances are squares, so the range is squared too: search_range 6 with divisor 2
    // gives 9, and a vertex at exactly 9 does not count.
    const double r2 = range * range;
    const size_t vertices = std::min(m.model.match_index.size(), m.model.match_distance2.size());
    for (size_t v = 0; v < vertices; ++v) {
      const int32_t j = m.model.match_index[v];
      if (j < 0 || static_cast<size_t>(j) >= n || is_selected(selected, j)) continue;
      if (m.model.match_distance2[v] < r2) add(j, true);
    }
  }
  return out;
}

// The strict distance test means that r = 0 picks nothing, even directly on a point.
std::vector<int32_t> data_points_hit(const fit_model& m, const matrix4_t& t, double xscale,
                                     double yscale, double x, double y, double r,
                                     const std::vector<int32_t>& selected) {
  std::vector<int32_t> hits;
  const size_t n = data_count(m);
  for (size_t i = 0; i < n; ++i) {
    const int32_t index = static_cast<int32_t>(i);
    if (is_selected(selected, index)) continue;
    const data_point_on_frame q = data_point_position(m.data.loaded_points[i], t, xscale, yscale);
    if (!data_point_near_frame(q.z, xscale, m.page.display_compounding)) continue;
    if (std::hypot(q.x - x, q.y - y) < r) hits.push_back(index);
  }
  return hits;
}

// A measurement not sampled or from another frame yields nothing. One without a valid fit or a
// usable length yields its lines but no marks.
thickness_line_overlay thickness_overlay(const thickness& e, int32_t current_frame) {
  thickness_line_overlay out;
  if (!e.sampled || e.frame != current_frame) return out;
  const size_t lines =
      std::min({static_cast<size_t>(std::max(0, e.cell_count)), e.line_start.size(), e.line_end.size()});
  if (lines == 0) return out;
  out.shown = true;
  for (size_t i = 0; i < lines; ++i) {
    out.starts.push_back({e.line_start[i].x, e.line_start[i].y});
    out.ends.push_back({e.line_end[i].x, e.line_end[i].y});
  }
  const double L = e.line_length;
  if (!e.valid || !(L > 0.0) || !std::isfinite(L)) return out;
  const vec2_t s = out.starts[0], d = out.ends[0] - out.starts[0];
  // Positions run from 0 at the central line's start to L at its end and may lie outside. With L =
  // 20, position 5 falls a quarter of the way along.
  auto mark = [&](double position, bool pink) {
    out.marks.push_back({s.x + d.x * position / L, s.y + d.y * position / L, pink});
  };
  if (e.outer_layer) {
    // Here and for the inner layer's end below, the limits -L / 2 and 1.5 L are those of the
    // stretch step_model_line draws.
    if (e.outer_layer_end > -L / 2) mark(e.outer_layer_end, false);
    mark(e.outer_gap_edge, false);
  }
  mark(e.outer_edge, false);
  if (e.inner_edge < e.endo_end) {
    mark(e.inner_edge, true);
    mark(e.endo_end, true);
  } else {
    mark(e.inner_edge, false);
  }
  if (e.inner_layer) {
    mark(e.inner_gap_edge, false);
    if (e.inner_layer_end < 1.5 * L) mark(e.inner_layer_end, false);
  }
  return out;
}

// ---- the centre view's thickness key ----------------------------------------

thickness_key_scale thickness_key_scale_for(int32_t display, int32_t scale_mm, int32_t scale_hu,
                                            int32_t scale_humm, int32_t zero_hu,
                                            const wxString& units) {
  thickness_key_scale k;
  // In GY the scale settings count as they stand; in other units each step is 100, so scale_hu =
  // 20 spans 2000.
  const double u = units == "GY" ? 1.0 : 100.0;
  double w = scale_mm * 0.1;
  k.unit = "mm";
  switch (display) {
    case 1:
      w = scale_humm * 10.0 * u;
      k.unit = units + "mm";
      break;
    case 2:
    case 5:
    case 7:
      w = scale_hu * u;
      k.low = zero_hu * u;
      k.unit = units;
      break;
    case 9:
      w = scale_mm * 0.2;
      k.low = -scale_mm * 0.1;
      break;
    default:
      break;
  }
  // The floor keeps the span above 0, because value_row divides by it and a zero span would give a
  // zero step.
  k.span = std::max(0.1, w);
  k.top = k.low + k.span;
  if (k.span / 80.0 < 0.01) {
    k.decade = 0.01;
  } else {
    k.decade = 0.1;
    while (!(k.decade > k.span / 80.0)) k.decade *= 10.0;
  }
  // The decade is the first power of ten, from 0.01 up, above an 80th of the span. A span of 2000
  // gives 25, hence decade 100 and step 500.
  k.step = std::floor(k.span / (4.0 * k.decade)) * k.decade;
  return k;
}

namespace {

// The range covers rows 50 to 305, rounded down: with low 0 and span 2000, the value 500 lies
// 63.75 rows up the bar, on row 113.
int32_t value_row(const thickness_key_scale& k, double x) {
  return 50 + static_cast<int32_t>((x - k.low) * 255.0 / k.span);
}

wxString limit_text(const char* sign, double value, const wxString& unit) {
  const bool fractional = value != std::floor(value);
  return wxString::Format(fractional ? "%s%.1f %s" : "%s%.0f %s", sign, value, unit);
}

}  // namespace

std::vector<thickness_key_label> thickness_key_labels(const thickness_key_scale& k) {
  std::vector<thickness_key_label> out;
  out.push_back({5, "N/A", false, 0, 15});
  out.push_back({30, limit_text("<", k.low, k.unit), false, 25, 40});
  out.push_back({320, limit_text(">", k.top, k.unit), false, 315, 330});
  if (!(k.step > 0.0)) return out;
  const char* format = k.decade >= 1.0 ? "%.0f %s" : k.decade >= 0.1 ? "%.1f %s" : "%.2f %s";
  // The first multiple of the step not below the lowest value (above it
  // when the lowest value is negative).
  double first = k.low >= 0.0 ? std::ceil(k.low / k.step - 1e-9) : std::floor(k.low / k.step + 1e-9) + 1.0;
  // Counting multiples avoids the rounding error of a running sum, and the tolerance keeps a tick
  // that falls on the top. Low -5, top 5 and step 2 give -4, -2, 0, 2 and 4.
  for (double i = first; i * k.step <= k.top + 1e-9 * k.step; i += 1.0) {
    const double x = i * k.step + 0.0;  // no "-0" label
    const int32_t row = value_row(k, x);
    out.push_back({row, wxString::Format(format, x, k.unit), true, row, row});
  }
  return out;
}

double thickness_key_row_y(int32_t y0, int32_t h, int32_t row, int32_t p) {
  const double even = h / 330.0;
  const double end_row = std::min(std::max(even, 0.04 * p), h / 150.0);
  if (end_row <= even) return static_cast<double>(y0 + (row * h) / 330);
  // The bar's 255 rows share what the 75 end rows leave. With h = 330 and p = 40, end rows are 1.6
  // high, so row 50 lies 80 and row 305 lies 290 above y0.
  const double bar_row = (h - 75.0 * end_row) / 255.0;
  const double y = row <= 50    ? row * end_row
                   : row <= 305 ? 50.0 * end_row + (row - 50) * bar_row
                                : h - (330 - row) * end_row;
  return y0 + std::floor(y);
}

std::vector<thickness_key_text> thickness_key_place(const std::vector<thickness_key_label>& labels, int32_t y0,
                                                   int32_t h, int32_t p, int32_t ch) {
  struct span {
    double low, high;
  };
  std::vector<span> taken = {{static_cast<double>(y0 - p), static_cast<double>(y0)}};  // the title
  std::vector<thickness_key_text> out;
  auto anchor_at = [&](const thickness_key_label& l, int32_t row) {
    return thickness_key_row_y(y0, h, row, p) - (l.tick ? 2 : 0);
  };
  auto anchor = [&](const thickness_key_label& l) { return anchor_at(l, l.row); };
  auto box = [&](const thickness_key_label& l) { return span{anchor(l) - 0.4 * p, anchor(l) + 0.6 * p}; };
  auto fits = [&](const span& b, const std::vector<span>& also) {
    if (b.low < 0.0 || b.high > ch) return false;
    auto clear_of = [&](const std::vector<span>& set) {
      return std::none_of(set.begin(), set.end(), [&](const span& t) { return b.low < t.high && t.low < b.high; });
    };
    return clear_of(taken) && clear_of(also);
  };
  // Places every label of `group` or none of them.
  auto place_all = [&](const std::vector<const thickness_key_label*>& group) {
    // The group's boxes are kept apart until all have passed, so a failure leaves taken and out
    // unchanged.
    std::vector<span> boxes;
    for (const thickness_key_label* l : group) {
      if (!fits(box(*l), boxes)) return false;
      boxes.push_back(box(*l));
    }
    for (const thickness_key_label* l : group) {
      taken.push_back(box(*l));
      out.push_back({l->text, anchor(*l)});
    }
    return true;
  };
  std::vector<const thickness_key_label*> ticks, ends;
  for (const thickness_key_label& l : labels) (l.tick ? ticks : ends).push_back(&l);
  // The N/A, below and above labels are placed together, each on a row of
  // its own swatch: the choice that shows most of them, then moves them
  // least from their own rows. Placed one by one, the first could take the
  // only rows that left room for the next.
  struct choice {
    double y;
    int32_t moved;
  };
  std::vector<std::vector<choice>> options(ends.size());
  for (size_t i = 0; i < ends.size(); ++i) {
    const thickness_key_label& l = *ends[i];
    // The label's own row first, then rows of its swatch ever further from it.
    for (int32_t d = 0; d <= l.high - l.low; ++d)
      for (int32_t row : {l.row + d, l.row - d}) {
        if (row < l.low || row > l.high) continue;
        const double y = anchor_at(l, row);
        if (fits({y - 0.4 * p, y + 0.6 * p}, {})) options[i].push_back({y, d});
        if (d == 0) break;
      }
  }
  std::vector<int> pick(ends.size(), -1), best = pick;
  int best_shown = -1, best_moved = 0;
  std::vector<span> boxes;
  // Depth-first search that adds one label per level and removes its box on return. A swatch
  // offers at most 16 rows, so three labels mean at most 17 * 17 * 17 = 4913 outcomes; more labels
  // would multiply that.
  std::function<void(size_t, int, int)> search = [&](size_t i, int shown, int moved) {
    if (i == ends.size()) {
      if (shown > best_shown || (shown == best_shown && moved < best_moved)) {
        best = pick;
        best_shown = shown;
        best_moved = moved;
      }
      return;
    }
    for (size_t k = 0; k < options[i].size(); ++k) {
      const span b{options[i][k].y - 0.4 * p, options[i][k].y + 0.6 * p};
      if (!fits(b, boxes)) continue;
      pick[i] = static_cast<int>(k);
      boxes.push_back(b);
      search(i + 1, shown + 1, moved + options[i][k].moved);
      boxes.pop_back();
    }
    // Leaving the label out is tried even where it fits, since that may make room for others.
    pick[i] = -1;
    search(i + 1, shown, moved);
  };
  search(0, 0, 0);
  for (size_t i = 0; i < ends.size(); ++i) {
    if (best[i] < 0) continue;
    const choice& c = options[i][static_cast<size_t>(best[i])];
    taken.push_back({c.y - 0.4 * p, c.y + 0.6 * p});
    out.push_back({ends[i]->text, c.y});
  }
  if (ticks.empty()) return out;
  place_all({ticks.front()});
  if (ticks.size() > 1) place_all({ticks.back()});
  // The ticks between: the closest even spacing that fits.
  const size_t inner = ticks.size() > 2 ? ticks.size() - 2 : 0;
  // Of five ticks, stride 1 tries 1, 2 and 3 together, and stride 2 just tick 2. If no stride
  // fits, the ticks between stay out.
  for (size_t stride = 1; stride <= inner; ++stride) {
    std::vector<const thickness_key_label*> group;
    for (size_t i = stride; i + 1 < ticks.size(); i += stride) group.push_back(ticks[i]);
    if (place_all(group)) break;
  }
  return out;
}

// With cw = 400, p = 16 and labels 50 wide, the bar spans 374 to 390 and label_x is 320. A title
// 90 wide would pass the bar's right edge from there, so it starts at 300.
thickness_key_layout thickness_key_layout_for(int32_t cw, int32_t p, int32_t widest_label, int32_t title_width) {
  thickness_key_layout l;
  l.bar_left = cw - p - 10;
  l.bar_right = cw - 10;
  const int32_t gap = std::max(3, p / 4);
  l.label_x = l.bar_left - gap - std::max(0, widest_label);
  l.title_x = std::min(l.label_x, l.bar_right - std::max(0, title_width));
  l.left = l.title_x;
  return l;
}

// Only measured decides where runs break, so a model curve is cut where the measured one is.
// Requiring two samples also keeps last from being a zero divisor.
std::vector<std::vector<profile_vertex>> profile_runs(const std::vector<double>& samples,
                                                      const std::vector<double>& measured,
                                                      double no_value, int32_t x0, int32_t gw) {
  std::vector<std::vector<profile_vertex>> runs;
  const size_t n = std::min(samples.size(), measured.size());
  if (n < 2) return runs;
  const int64_t last = static_cast<int64_t>(n) - 1;
  std::vector<profile_vertex> run;
  auto close = [&](double end_x) {
    // One vertex makes no line, so a lone sample is extended to end_x. With five samples over gw =
    // 100, x0 = 0 and sample 3 missing, a lone sample 2 runs from 50 to 62.5.
    if (run.size() == 1) run.push_back({end_x, run.front().value});
    if (!run.empty()) runs.push_back(run);
    run.clear();
  };
  for (size_t i = 0; i < n; ++i) {
    if (!(measured[i] > no_value)) {
      close(x0 + (static_cast<double>(i) - 0.5) * gw / last);
      continue;
    }
    run.push_back({static_cast<double>(x0 + (static_cast<int64_t>(i) * gw) / last), samples[i]});
  }
  close(x0 + gw);
  return runs;
}

// Two vertices at the same x make a vertical step between levels. The line extends half a graph
// width past both sides of the graph; an unusable length gives an empty list.
std::vector<profile_vertex> step_model_line(const thickness& e, int32_t x0, int32_t gw) {
  std::vector<profile_vertex> line;
  const double L = e.line_length;
  if (!(L > 0.0) || !std::isfinite(L)) return line;
  auto x = [&](double position) { return x0 + gw * position / L; };
  const double left = x0 - gw / 2;
  if (e.outer_layer) {
    line.push_back({left, e.beyond_outer_density});
    line.push_back({x(e.outer_layer_end), e.beyond_outer_density});
    line.push_back({x(e.outer_layer_end), e.outer_layer_density});
    line.push_back({x(e.outer_gap_edge), e.outer_layer_density});
  }
  line.push_back({e.outer_layer ? x(e.outer_gap_edge) : left, e.outer_density});
  line.push_back({x(e.outer_edge), e.outer_density});
  line.push_back({x(e.outer_edge), e.cortical_density});
  line.push_back({x(e.inner_edge), e.cortical_density});
  // An endo_end beyond the inner edge makes the level change along a slope; otherwise max puts
  // both vertices at one x, a plain step.
  line.push_back({x(std::max(e.endo_end, e.inner_edge)), e.inner_density});
  if (e.inner_layer) {
    line.push_back({x(e.inner_gap_edge), e.inner_density});
    line.push_back({x(e.inner_gap_edge), e.inner_layer_density});
    line.push_back({x(e.inner_layer_end), e.inner_layer_density});
    line.push_back({x(e.inner_layer_end), e.beyond_inner_density});
  }
  line.push_back({static_cast<double>(x0 + (3 * gw) / 2), line.back().value});
  return line;
}
