// Contour drawing and editing with the Draw, Select and Erase tools, driven by
// scripted mouse events through the review view's tools over a headless
// session. Expected polygons are worked out by hand from the strokes.
#include <cmath>
#include <deque>
#include <functional>

#include "common/log_capture.h"
#include "review_tools_support.h"
#include "medical/dicom_utility.h"
#include "surfaces/surface_interp.h"
#include "views/contour_editor.h"
#include "views/globcmap.h"
#include "views/review_segmenter.h"
#include "views/review_overlay_math.h"

namespace {

// Tool numbers as use_tool takes them. SetUp leaves the Draw tool active, so a test for Select or
// Erase has to switch first.
constexpr int32_t kSelect = 1, kDraw = 3, kErase = 5;

// Answers questions from a script and records what was asked.
class scripted_contour_ui final : public contour_editor_ui {
 public:
  // The question is recorded before the script is looked at, so a test can count questions that
  // had no answer ready. An empty script answers no, which means an unexpected question declines
  // the split or merge instead of stopping the run.
  bool ask(const wxString& caption, const wxString& question) override {
    asked.push_back(caption + "|" + question);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  // The labels are stored before the search, so a cancelled dialog can still be checked
  // afterwards. The result is the index of the label equal to pick; a label that is not on offer
  // gives -1, which is a cancel.
  int choose(const wxString& caption, const wxString& message,
             const std::vector<wxString>& choices) override {
    dialog = caption + "|" + message;
    offered = choices;
    for (size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == pick) return static_cast<int>(i);
    return -1;
  }
  void refresh() override { ++refreshes; }
  // Copies what the pointers refer to, so a test can inspect it after the editor's call has ended.
  // A null argument leaves the earlier copy standing; masks tells whether a new call came.
  void mask_data(frame_contours_t* region, const contour_t* outline) override {
    ++masks;
    if (region) mask_region = *region;
    if (outline) mask_outline = *outline;
  }

  std::deque<bool> answers;
  std::vector<wxString> asked;
  wxString pick;  // the label chosen in the group dialog; none chosen cancels
  wxString dialog;
  std::vector<wxString> offered;
  int refreshes = 0;
  int masks = 0;
  frame_contours_t mask_region;
  contour_t mask_outline;
};

// A segmentation that answers with one square around the click.
class fake_segmenter final : public click_segmenter {
 public:
  // Records the request and makes no contour. The numbers are kept in the order label, object,
  // frame.
  void contours_from_label(int32_t label, int32_t object, int32_t frame, int32_t) override {
    labels.push_back({label, object, frame});
  }
  frame_contours_t segment(const uint8_t*, int32_t, int32_t, int32_t cx, int32_t cy, int32_t,
                           double tolerance) override {
    tolerances.push_back(tolerance);
    frame_contours_t f;
    contour_t c;
    // The region is three corners of a 4 by 4 box around the shifted click. A click at (30,40)
    // gives (28,38), (32,38), (32,42); with shift 8 it gives (36,46), (40,46), (40,50).
    const double x = cx + shift, y = cy + shift;
    c.vertices = {{x - 2.0, y - 2.0}, {x + 2.0, y - 2.0}, {x + 2.0, y + 2.0}};
    c.closed = true;
    f.contours.push_back(c);
    return f;
  }
  // The request through the frames is recorded only, so a test that reaches it sees the object's
  // contours unchanged.
  void segment3(int32_t frame, int32_t cx, int32_t cy, int32_t, double) override {
    volumes.push_back({frame, cx, cy});
  }
  std::vector<std::vector<int32_t>> labels, volumes;
  std::vector<double> tolerances;
  double shift = 0.0;  // moves the square off the click
};

contour_t polygon(std::vector<vec2_t> v, bool closed = true) {
  contour_t c;
  c.vertices = std::move(v);
  c.closed = closed;
  return c;
}

// Shoelace area, written apart from the data model's.
double shoelace(const std::vector<vec2_t>& v) {
  // The sum is signed: its sign follows the direction in which the vertices run, so callers take
  // the absolute value. For (20,20), (60,20), (60,60) the terms are -800, 2400 and 0, which halve
  // to 800.
  double s = 0.0;
  for (size_t i = 0; i < v.size(); ++i) {
    const vec2_t& a = v[i];
    // The remainder joins the last vertex to the first, so the closing edge counts without a
    // repeated vertex.
    const vec2_t& b = v[(i + 1) % v.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2.0;
}

// True only when each segment has its ends strictly on opposite sides of the other. Segments that
// share an end or merely touch give a zero side, and the product is then not negative, so contours
// meeting at a point do not count as crossing.
bool proper_crossing(const vec2_t& p1, const vec2_t& p2, const vec2_t& p3, const vec2_t& p4) {
  auto side = [](const vec2_t& a, const vec2_t& b, const vec2_t& c) {
    const double d = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return d > 1e-9 ? 1 : (d < -1e-9 ? -1 : 0);
  };
  return side(p1, p2, p3) * side(p1, p2, p4) < 0 && side(p3, p4, p1) * side(p3, p4, p2) < 0;
}

// Fixture that connects a contour editor, with scripted answers and a recording segmenter, to the
// review tools. Tests send mouse events through the base class and then look at the object table,
// the shared drawing state and what the two fakes recorded.
class ContourEditor : public ReviewTools {
 protected:
  void SetUp() override {
    load(2, 100, 100);
    resource_table_t& t = *resource_table;
    t.RES_SEE_DRAW->write(true);
    t.RES_EXPERT_MODE->write(false);
    t.RES_SIMPLIFY_THRESH->write(3);
    // This is the pick radius r used in the strokes below: a vertex or edge is caught within 5
    // pixels, and stroke ends are joined within 2r = 10.
    t.RES_MOUSE_SENSITIVITY->write(5);
    t.RES_MOUSE_RIGHT_OVERRIDE->write(0);
    t.RES_SEGMENT_FRAME->write(0);
    tools.set_contour_editor(&editor);
    editor.set_segmenter(&segmenter);
    use_tool(kDraw);
  }
  // A reference into the resource's own table, so add_contour and reset through it change the very
  // contours the editor works on.
  contour_object& object(int k) { return resource_table->RES_OBJECT->read()[k]; }
  // Null when the object has no entry for the frame. The tests read that as having no contours
  // there, since an entry that loses its last contour is expected to go as well.
  frame_contours_t* entry(int k, int frame = 0) { return object(k).find_frame(frame); }
  // Press and release on the same pixel with no drag between them, which is what separates a click
  // from a freehand stroke.
  void click(int x, int y) {
    press(x, y);
    release(x, y);
  }
  // A stroke through the points with the button held.
  void stroke(const std::vector<vec2_t>& points) {
    // Coordinates are cut to whole pixels, so paths should be built with a step that divides their
    // sides evenly. The last point is sent twice, as a drag and again as the release.
    press(static_cast<int>(points[0].x), static_cast<int>(points[0].y));
    for (size_t i = 1; i < points.size(); ++i)
      drag(static_cast<int>(points[i].x), static_cast<int>(points[i].y));
    release(static_cast<int>(points.back().x), static_cast<int>(points.back().y));
  }
  // Points every `step` pixels along the segments from one corner to the next.
  static std::vector<vec2_t> path(const std::vector<vec2_t>& corners, double step) {
    std::vector<vec2_t> out{corners[0]};
    for (size_t i = 1; i < corners.size(); ++i) {
      const vec2_t a = corners[i - 1], b = corners[i];
      // The step count is rounded, and k = n lands exactly on the corner. From (40,0) to (40,20)
      // in steps of 2 gives n = 10 and points at y = 2, 4, up to 20; the starting corner is not
      // repeated.
      const int n = static_cast<int>(std::lround(std::hypot(b.x - a.x, b.y - a.y) / step));
      for (int k = 1; k <= n; ++k)
        out.push_back({a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n});
    }
    return out;
  }
  void give_surface(int k) { resource_table->RES_SURFACE[k]->write(new surface_interp); }
  bool has_surface(int k) { return resource_table->RES_SURFACE[k]->pending() != nullptr; }
  int cont_raises() { return cont_count; }

  // Counting starts here: a test that checks cont_raises without calling this first would see 0
  // whatever the editor does.
  void count_cont() {
    proc = std::make_unique<pmf_functor<ContourEditor>>(this, &ContourEditor::on_cont);
    resource_table->CONT->read(proc.get());
  }
  void on_cont() { ++cont_count; }
  // CONT was given a plain pointer to the procedure, so it has to be taken off before the fixture
  // frees it. Tests that never counted have nothing to remove.
  void TearDown() override {
    if (proc) resource_table->CONT->remove_proc(proc.get());
  }

  scripted_contour_ui ui;
  fake_segmenter segmenter;
  // Built from ui, so it is declared after it: members are constructed in order of declaration and
  // destroyed in reverse, and ui is therefore there for the editor's whole life.
  contour_editor editor{state, ui};
  std::unique_ptr<pmf_functor<ContourEditor>> proc;
  int cont_count = 0;
};

// Compares position by position, so the starting vertex and the direction matter as well as the
// shape. The size check leaves this helper before the loop could read past the end, but the
// calling test goes on.
void expect_vertices(const contour_t& c, const std::vector<vec2_t>& want) {
  ASSERT_EQ(c.vertices.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(c.vertices[i].x, want[i].x, 1e-9) << "vertex " << i;
    EXPECT_NEAR(c.vertices[i].y, want[i].y, 1e-9) << "vertex " << i;
  }
}

// ---- freehand strokes --------------------------------------------------------------

TEST_F(ContourEditor, FreehandLoopLosesItsLeadInAndIsSimplified) {
  count_cont();
  give_surface(0);
  // Down from (40,0) to the square's top edge, round the square clockwise
  // and back along the top edge to (38,20): the stroke ends within 2r = 10
  // of the lead-in's vertex (40,12), where the contour now starts.
  stroke(path({{40, 0}, {40, 20}, {60, 20}, {60, 60}, {20, 60}, {20, 20}, {38, 20}}, 2.0));
  ASSERT_NE(entry(0), nullptr);
  ASSERT_EQ(entry(0)->contours.size(), 1u);
  const contour_t& c = entry(0)->contours[0];
  EXPECT_TRUE(c.closed);
  // The end (38,20) is about 8.2 from (40,12) but about 10.2 from (40,10), so (40,12) is the first
  // stroke point within 10 and the lead-in before it is cut off. Simplification then keeps the
  // corners, and the last vertex is the stroke point one step before the end.
  expect_vertices(c, {{40, 12}, {40, 20}, {60, 20}, {60, 60}, {20, 60}, {20, 20}, {36, 20}});
  EXPECT_EQ(cont_raises(), 1);
  EXPECT_FALSE(has_surface(0));
  EXPECT_FALSE(state.freehand_drawing);
  EXPECT_EQ(state.edited_contour, nullptr);
}

TEST_F(ContourEditor, FreehandStrokeEndingElsewhereIsClosedStraight) {
  stroke(path({{20, 20}, {60, 20}, {60, 60}}, 2.0));
  ASSERT_NE(entry(0), nullptr);
  const contour_t& c = entry(0)->contours[0];
  EXPECT_TRUE(c.closed);
  expect_vertices(c, {{20, 20}, {60, 20}, {60, 60}});
  // The ends lie about 57 pixels apart, far over 2r, so no lead-in is cut. The straight closing
  // edge is the diagonal of a 40 by 40 square, which leaves half of 1600.
  EXPECT_DOUBLE_EQ(std::fabs(shoelace(c.vertices)), 800.0);
}

TEST_F(ContourEditor, StraightStrokeSimplifiesBelowThreeVerticesAndIsDropped) {
  count_cont();
  // The points all lie on one line, so simplifying leaves just its two ends. Those enclose
  // nothing, and the stroke has to vanish without an entry and without raising CONT.
  stroke(path({{20, 20}, {60, 20}}, 2.0));
  EXPECT_EQ(entry(0), nullptr);
  EXPECT_EQ(cont_raises(), 0);
  EXPECT_EQ(state.edited_contour, nullptr);
}

TEST_F(ContourEditor, StrokeLandsOnCurrentObjectAndFrame) {
  // Object and frame both differ from 0, so a stroke that ignored either of them would turn up in
  // one of the entries expected to be null.
  resource_table->CURRENT_OBJECT->write(4);
  resource_table->RES_BUF_CURRENT_FRAME->write(1);
  stroke(path({{20, 20}, {60, 20}, {60, 60}}, 2.0));
  EXPECT_EQ(entry(4, 0), nullptr);
  ASSERT_NE(entry(4, 1), nullptr);
  EXPECT_EQ(entry(4, 1)->contours.size(), 1u);
  // An area of -1 marks an entry whose contours have not been measured since they last changed.
  EXPECT_EQ(entry(4, 1)->area, -1.0);
  EXPECT_EQ(entry(0, 1), nullptr);
}

// ---- click mode -------------------------------------------------------------------

TEST_F(ContourEditor, ClickModePlacesPolygonAndClosesOnFirstVertex) {
  click(20, 20);
  EXPECT_TRUE(state.click_drawing);
  click(60, 20);
  click(60, 60);
  // Until it is closed the polygon lives in the drawing state alone; the object gets nothing.
  EXPECT_EQ(entry(0), nullptr);
  click(21, 22);  // within r = 5 of the first vertex
  EXPECT_FALSE(state.click_drawing);
  ASSERT_NE(entry(0), nullptr);
  expect_vertices(entry(0)->contours[0], {{20, 20}, {60, 20}, {60, 60}});
  EXPECT_TRUE(entry(0)->contours[0].closed);
}

TEST_F(ContourEditor, TwoClicksAndACloseMakeA32VertexCircle) {
  click(50, 50);
  click(60, 50);
  // With two vertices the closing click makes a circle: the first click is its centre and the
  // distance to the second, 10, its radius.
  click(50, 51);
  ASSERT_NE(entry(0), nullptr);
  const contour_t& c = entry(0)->contours[0];
  ASSERT_EQ(c.vertices.size(), 32u);
  for (size_t k = 0; k < 32; ++k) {
    EXPECT_NEAR(std::hypot(c.vertices[k].x - 50.0, c.vertices[k].y - 50.0), 10.0, 1e-9);
    const double angle = std::atan2(c.vertices[k].y - 50.0, c.vertices[k].x - 50.0);
    const double want = 2.0 * M_PI * k / 32.0;
    // atan2 answers between -pi and pi while the wanted angle runs up to nearly 2 pi. At k = 24
    // they are -pi/2 and 3 pi/2, the same direction, so the difference is taken modulo a full
    // turn.
    EXPECT_NEAR(std::remainder(angle - want, 2.0 * M_PI), 0.0, 1e-9) << k;
  }
}

TEST_F(ContourEditor, SecondClickOnTheOnlyVertexDiscardsThePolygon) {
  count_cont();
  click(50, 50);
  // About 2.2 pixels from the first vertex, so this click closes. A single vertex gives neither a
  // polygon nor a radius, and the drawing is thrown away.
  click(52, 51);
  EXPECT_FALSE(state.click_drawing);
  EXPECT_EQ(entry(0), nullptr);
  EXPECT_EQ(cont_raises(), 0);
}

// A polygon started on one frame never lands on another.
TEST_F(ContourEditor, ClickModeEndsWhenTheFrameOrObjectChanges) {
  for (int change = 0; change < 2; ++change) {
    SCOPED_TRACE(change == 0 ? "frame" : "object");
    // Both are put back to 0 at the start, so each round changes just one of them and shows that
    // either alone ends the drawing.
    resource_table->RES_BUF_CURRENT_FRAME->write(0);
    resource_table->CURRENT_OBJECT->write(0);
    click(20, 20);
    click(60, 20);
    if (change == 0)
      resource_table->RES_BUF_CURRENT_FRAME->write(1);
    else
      resource_table->CURRENT_OBJECT->write(1);
    // The next press starts afresh instead of closing the old polygon.
    click(21, 21);
    EXPECT_TRUE(state.click_drawing);
    ASSERT_NE(state.edited_contour, nullptr);
    // (21,21) is within r of the old first vertex (20,20). Had the old drawing survived, this
    // click would have closed it; instead it is the first vertex of a new one.
    expect_vertices(*state.edited_contour, {{21, 21}});
    for (int k = 0; k < 2; ++k)
      for (int f = 0; f < 2; ++f) EXPECT_EQ(entry(k, f), nullptr) << k << "," << f;
    // Changing back ends it too; the window's change procedure asks the same.
    resource_table->RES_BUF_CURRENT_FRAME->write(0);
    resource_table->CURRENT_OBJECT->write(0);
    // The drawing now open was begun after the change, so going back makes it the stale one. The
    // true result reports that, and the next round starts with no drawing open.
    EXPECT_TRUE(editor.check_click_mode());
    EXPECT_FALSE(state.click_drawing);
    EXPECT_EQ(state.edited_contour, nullptr);
  }
}

TEST_F(ContourEditor, ClickModeFollowsAnotherObjectsContour) {
  object(1).add_contour(0, polygon({{40, 40}, {80, 40}, {80, 80}, {40, 80}}));
  click(20, 20);
  click(20, 60);
  click(41, 41);  // vertex (40,40): the drawing heads right, towards (80,40)
  EXPECT_EQ(state.continued_object, 1);
  // The drawing comes from (20,60) to (40,40), a move of (20,-20). That agrees with the step
  // (40,0) to the next vertex and runs against the step (0,40) to the previous one, so following
  // goes towards higher indices.
  EXPECT_EQ(state.continuation_direction, 1);
  click(79, 79);  // vertex (80,80): the square's vertices up to it are taken over
  EXPECT_EQ(state.continued_object, -1);
  click(20, 21);
  ASSERT_NE(entry(0), nullptr);
  // Both clicks took the contour's exact vertices, not the pixels (41,41) and (79,79), and (80,40)
  // came along because it lies between them.
  expect_vertices(entry(0)->contours[0], {{20, 20}, {20, 60}, {40, 40}, {80, 40}, {80, 80}});
  // Vertices are copied from the followed contour, which keeps its four.
  EXPECT_EQ(entry(1)->contours[0].vertices.size(), 4u);
}

// The followed contour is held by index; when it goes, following ends
// instead of reading freed memory.
TEST_F(ContourEditor, FollowedContourRemovedElsewhereEndsFollowing) {
  object(1).add_contour(0, polygon({{40, 40}, {80, 40}, {80, 80}, {40, 80}}));
  click(20, 20);
  click(41, 41);
  ASSERT_EQ(state.continued_object, 1);
  // This pointer leads into the other object's contour list, so it is dead once that list changes.
  // objects_changed has to be called after such a change and before the next mouse event.
  ASSERT_EQ(state.continued_contour, &entry(1)->contours[0]);
  object(1).reset();
  editor.objects_changed();
  EXPECT_EQ(state.continued_object, -1);
  EXPECT_EQ(state.continued_contour, nullptr);
  click(79, 79);  // an ordinary polygon vertex now
  ASSERT_NE(state.edited_contour, nullptr);
  // (79,79) stays where it was clicked, with no vertex at (80,80) left to catch it. The pick at
  // (40,40) leaves no vertex either, as following ended before a second click on that contour.
  expect_vertices(*state.edited_contour, {{20, 20}, {79, 79}});
}

// ---- vertex edits -------------------------------------------------------------------

TEST_F(ContourEditor, DraggingAnEdgeInsertsAVertexAndSelectsItsObject) {
  count_cont();
  object(2).add_contour(0, polygon({{20, 20}, {60, 20}, {60, 60}, {20, 60}}));
  give_surface(2);
  // Two pixels from the top edge and 20 along it from either end, so the edge is caught and no
  // vertex is. The new vertex goes in at index 1, between (20,20) and (60,20).
  press(40, 22);
  EXPECT_TRUE(editor.vertex_editing());
  EXPECT_EQ(resource_table->CURRENT_OBJECT->read(), 2);
  // The surface goes at the press already, since the inserted vertex has changed the contour it
  // was made from.
  EXPECT_FALSE(has_surface(2));
  drag(40, 10);
  EXPECT_EQ(entry(2)->contours[0].vertices[1].y, 10.0);
  // The release position counts too: the vertex ends at y = 5, not at the last drag's 10.
  release(40, 5);
  expect_vertices(entry(2)->contours[0], {{20, 20}, {40, 5}, {60, 20}, {60, 60}, {20, 60}});
  EXPECT_EQ(entry(2)->area, -1.0);
  // Press, drag and release make one edit and raise CONT once.
  EXPECT_EQ(cont_raises(), 1);
  EXPECT_FALSE(editor.vertex_editing());
}

TEST_F(ContourEditor, SecondButtonLeavesAVertexOnTheStraighterSide) {
  // Through (20,20) the contour runs straight from (0,20); through (40,20) it turns.
  object(0).add_contour(0, polygon({{0, 20}, {20, 20}, {30, 20}, {40, 20}, {40, 60}, {0, 60}}));
  press(30, 21);  // vertex (30,20)
  drag(30, 30);
  // The second button leaves a vertex at (30,30) while the first button still holds one, so the
  // contour grows from six vertices to seven.
  press(30, 30, 3);
  drag(32, 40);
  release(32, 40, 1);
  // The vertex left behind stands on the side of (20,20), where the contour does not turn, and the
  // held one on the side of (40,20), where it turns by a right angle. Other neighbours would give
  // the opposite order.
  expect_vertices(entry(0)->contours[0],
                  {{0, 20}, {20, 20}, {30, 30}, {32, 40}, {40, 20}, {40, 60}, {0, 60}});
}

TEST_F(ContourEditor, DroppingAnOpenEndOnTheOtherClosesTheContour) {
  object(0).add_contour(0, polygon({{20, 20}, {60, 20}, {60, 60}, {22, 40}}, false));
  press(22, 40);
  drag(22, 25);
  // About 3.2 pixels from (20,20). The dragged end merges into that vertex instead of lying beside
  // it, which is why three vertices are left of four.
  release(21, 23);  // within 2r of the first vertex
  const contour_t& c = entry(0)->contours[0];
  EXPECT_TRUE(c.closed);
  expect_vertices(c, {{20, 20}, {60, 20}, {60, 60}});
}

TEST_F(ContourEditor, SplitAsksAndGivesTwoContoursSharingThePoint) {
  const contour_t octagon = polygon(
      {{20, 20}, {40, 20}, {60, 20}, {60, 40}, {60, 60}, {40, 60}, {20, 60}, {20, 40}});
  struct {
    const char* name;
    bool expert;
    std::deque<bool> answers;
    size_t asked;
    bool split;
  } cases[] = {
      {"expert mode", true, {}, 0, true},
      {"answered yes", false, {true}, 1, true},
      {"answered no", false, {false}, 1, false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    object(0).reset();
    object(0).add_contour(0, octagon);
    resource_table->RES_EXPERT_MODE->write(k.expert);
    ui.answers = k.answers;
    ui.asked.clear();
    press(40, 20);
    drag(40, 50);
    // Vertex 1 is dropped on vertex 5, four steps away in both directions, so each part gets three
    // other vertices besides the shared point.
    release(40, 60);
    ASSERT_EQ(ui.asked.size(), k.asked);
    if (k.asked) {
      EXPECT_EQ(ui.asked[0], "Contour split|Split the contour at this point ?");
    }
    const frame_contours_t& e = *entry(0);
    if (!k.split) {
      ASSERT_EQ(e.contours.size(), 1u);
      // Answering no refuses the split but keeps the move: the vertex stays at (40,60), on top of
      // vertex 5.
      EXPECT_EQ(e.contours[0].vertices[1].y, 60.0);
      continue;
    }
    ASSERT_EQ(e.contours.size(), 2u);
    // The first part is the dragged vertex with the old vertices 6, 7 and 0; the second is the
    // shared point with 2, 3 and 4. The point appears once in each, so the total is still eight.
    expect_vertices(e.contours[0], {{20, 20}, {40, 60}, {20, 60}, {20, 40}});
    expect_vertices(e.contours[1], {{40, 60}, {60, 20}, {60, 40}, {60, 60}});
    EXPECT_TRUE(e.contours[0].closed && e.contours[1].closed);
  }
}

TEST_F(ContourEditor, NoSplitWhenTheDropVertexIsTooClose) {
  object(0).add_contour(0, polygon(
      {{20, 20}, {40, 20}, {60, 20}, {60, 40}, {60, 60}, {40, 60}, {20, 60}, {20, 40}}));
  press(40, 20);
  // Vertex 1 is dropped on vertex 3. One part would be the shared point and (60,20) alone, too few
  // for a polygon, so the question is not even asked.
  release(60, 40);  // two vertices away
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(entry(0)->contours.size(), 1u);
  EXPECT_EQ(entry(0)->contours[0].vertices.size(), 8u);
}

TEST_F(ContourEditor, MergeJoinsTwoContoursWithoutATwist) {
  resource_table->RES_EXPERT_MODE->write(true);
  object(0).add_contour(0, polygon({{20, 20}, {40, 20}, {40, 40}, {20, 40}}));
  object(0).add_contour(0, polygon({{60, 20}, {80, 20}, {80, 40}, {60, 40}}));
  press(40, 20);
  drag(55, 20);
  release(60, 21);
  ASSERT_EQ(entry(0)->contours.size(), 1u);
  const contour_t& c = entry(0)->contours[0];
  // The joined contour goes once round the dragged one from the moved vertex and then once round
  // the other. The meeting point (60,20) therefore appears twice, at index 0 and index 4.
  expect_vertices(c, {{60, 20}, {40, 40}, {20, 40}, {20, 20}, {60, 20}, {80, 20}, {80, 40}, {60, 40}});
  // The moved quadrilateral (area 600) and the square (400) both count.
  EXPECT_DOUBLE_EQ(std::fabs(shoelace(c.vertices)), 1000.0);
  const size_t n = c.vertices.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 2; j < n; ++j) {
      // Neighbouring edges share a vertex and are left out. Starting j at i + 2 does that within
      // the list; this line does it for the last edge and the first. It also keeps i + 1 inside
      // the vector.
      if (i == 0 && j == n - 1) continue;
      EXPECT_FALSE(proper_crossing(c.vertices[i], c.vertices[i + 1], c.vertices[j],
                                   c.vertices[(j + 1) % n]))
          << i << " " << j;
    }
}

TEST_F(ContourEditor, MergeQuestionNoPassesOnToTheNextContour) {
  object(0).add_contour(0, polygon({{20, 20}, {40, 20}, {40, 40}, {20, 40}}));
  object(0).add_contour(0, polygon({{60, 20}, {80, 20}, {80, 40}}));
  object(0).add_contour(0, polygon({{60, 20}, {70, 10}, {80, 10}}));
  // Both other contours have a vertex at (60,20), so the drop can merge with either. The first
  // answer declines one, the second accepts the other.
  ui.answers = {false, true};
  press(40, 20);
  release(60, 20);
  ASSERT_EQ(ui.asked.size(), 2u);
  EXPECT_EQ(ui.asked[0], "Contour merge|Merge contours at this point ?");
  const frame_contours_t& e = *entry(0);
  // The dragged contour leaves the list once merged, so the declined one moves down to index 0 and
  // the joined one, with 4 + 3 vertices, is at index 1.
  ASSERT_EQ(e.contours.size(), 2u);
  EXPECT_EQ(e.contours[0].vertices.size(), 3u);  // declined
  EXPECT_EQ(e.contours[1].vertices.size(), 7u);  // took the four dragged ones
}

// The editor holds indices: a contour gone while the question was open ends
// the edit without touching freed memory.
TEST_F(ContourEditor, ObjectsChangedDuringAQuestionEndTheEditSafely) {
  class clearing_ui final : public contour_editor_ui {
   public:
    bool ask(const wxString&, const wxString&) override {
      // The contours go while the editor is waiting for its answer. Agreeing afterwards makes it
      // go on to an edit whose contour is no longer there.
      resource_table->RES_OBJECT->read()[0].reset();
      return true;
    }
    int choose(const wxString&, const wxString&, const std::vector<wxString>&) override {
      resource_table->RES_OBJECT->read()[0].reset();
      return 0;
    }
    void refresh() override {}
    void mask_data(frame_contours_t*, const contour_t*) override {}
  } clearing;
  contour_editor e2(state, clearing);
  tools.set_contour_editor(&e2);
  object(0).add_contour(0, polygon(
      {{20, 20}, {40, 20}, {60, 20}, {60, 40}, {60, 60}, {40, 60}, {20, 60}, {20, 40}}));
  press(40, 20);
  // The same drop that splits the octagon in the split test, with expert mode off, so the question
  // does come up.
  release(40, 60);
  EXPECT_EQ(entry(0), nullptr);
  object(0).add_contour(0, polygon({{20, 20}, {40, 20}, {40, 40}}));
  object(0).add_contour(0, polygon({{60, 20}, {80, 20}, {80, 40}}));
  use_tool(kErase);
  // Catches an edge of the first contour; the drag to (70,20) adds the second, and the release
  // opens the group dialog. Its choice 0 is the permanent deletion, asked for when both contours
  // have already gone.
  press(30, 20);
  drag(70, 20);
  release(70, 20);
  EXPECT_EQ(entry(0), nullptr);
  EXPECT_TRUE(state.selected_contours.empty());
}

// Mouse events reaching the view while a question is open change nothing.
TEST_F(ContourEditor, EventsDuringAQuestionAreIgnored) {
  class meddling_ui final : public contour_editor_ui {
   public:
    std::function<void()> meddle;
    bool ask(const wxString&, const wxString&) override {
      meddle();
      return true;
    }
    int choose(const wxString&, const wxString&, const std::vector<wxString>&) override { return -1; }
    void refresh() override {}
    void mask_data(frame_contours_t*, const contour_t*) override {}
  } meddling;
  meddling.meddle = [this] {
    // These go through the same tools to the editor that is still inside its own release. If
    // handled, they would drag the other object's vertex to (95,95).
    press(90, 90);  // on the other contour's vertex
    drag(95, 95);
    release(95, 95);
  };
  contour_editor e2(state, meddling);
  tools.set_contour_editor(&e2);
  object(0).add_contour(0, polygon(
      {{20, 20}, {40, 20}, {60, 20}, {60, 40}, {60, 60}, {40, 60}, {20, 60}, {20, 40}}));
  object(1).add_contour(0, polygon({{90, 90}, {80, 90}, {80, 80}}));
  press(40, 20);
  release(40, 60);
  // The interrupted split is still carried out once the question is answered, so the ignored
  // events did not disturb the edit they came into.
  ASSERT_EQ(entry(0)->contours.size(), 2u);
  expect_vertices(entry(1)->contours[0], {{90, 90}, {80, 90}, {80, 80}});
  EXPECT_FALSE(e2.busy());
}

// ---- single clicks on thresholded or labelled data, and mask outlines -----------------

TEST_F(ContourEditor, ClickOnThresholdedDataAddsTheSegmentedRegion) {
  count_cont();
  resource_table->RES_CMAP_BINARY->write(true);
  resource_table->CURRENT_OBJECT->write(3);
  give_surface(3);
  click(30, 40);
  // On thresholded data a click asks the segmenter for a region and does not begin a polygon.
  EXPECT_FALSE(state.click_drawing);
  ASSERT_NE(entry(3), nullptr);
  expect_vertices(entry(3)->contours[0], {{28, 38}, {32, 38}, {32, 42}});
  ASSERT_EQ(segmenter.tolerances.size(), 1u);
  // The resource holds tenths: the setting 3 becomes a tolerance of 0.3.
  EXPECT_DOUBLE_EQ(segmenter.tolerances[0], resource_table->RES_SIMPLIFY_THRESH->read() / 10.0);
  EXPECT_FALSE(has_surface(3));
  EXPECT_EQ(cont_raises(), 1);

  resource_table->RES_SEGMENT_FRAME->write(1);
  click(10, 11);
  // With segmentation through the frames switched on, the click goes to segment3 with the current
  // frame and the pixel. The fake adds nothing there, so the earlier contour is still the only
  // one.
  EXPECT_EQ(entry(3)->contours.size(), 1u);
  ASSERT_EQ(segmenter.volumes.size(), 1u);
  EXPECT_EQ(segmenter.volumes[0], (std::vector<int32_t>{0, 10, 11}));
}

// A second click on the same region finds the contour the object already
// has there: it is not added again, the log says so, and the surface stays.
TEST_F(ContourEditor, SecondClickOnTheSameRegionAddsNoSecondContour) {
  log_capture log;
  resource_table->RES_CMAP_BINARY->write(true);
  resource_table->CURRENT_OBJECT->write(3);
  resource_table->RES_OBJECT->read()[3].name = "Object 3";
  // Without the shift, (30,40) would lie on the region's closing edge from (28,38) to (32,42), and
  // the second click would pick that edge for editing. Shifted, the nearest vertex is (36,46),
  // about 8.5 away and outside r.
  segmenter.shift = 8.0;  // a second click must not land on the contour's edge
  click(30, 40);
  ASSERT_NE(entry(3), nullptr);
  ASSERT_EQ(entry(3)->contours.size(), 1u);
  EXPECT_FALSE(log.has_text("not added again"));
  give_surface(3);
  click(30, 40);
  EXPECT_EQ(entry(3)->contours.size(), 1u);
  EXPECT_TRUE(log.has_text("\"Object 3\" already had 1 of the segmented contours"));
  // Nothing was added, so the surface still matches the contours and must not be dropped.
  EXPECT_TRUE(has_surface(3));
  // Elsewhere the click adds its own contour.
  click(60, 40);
  EXPECT_EQ(entry(3)->contours.size(), 2u);
  EXPECT_FALSE(has_surface(3));
}

// A click through the frame stack whose memory runs out part way (after the
// growth, or once the first frame's contours are made) ends in the click's
// handler with a message, the object's contours and surface as they were,
// and the view editing on.
TEST_F(ContourEditor, StackClickOutOfMemoryLeavesTheObjectAsItWas) {
  class failing_progress final : public grassfire::volume_progress {
   public:
    explicit failing_progress(const char* at) : at_(at) {}
    bool pulse(const wxString& message) override {
      // The failure is chosen by the start of the progress message, which lets a test name the
      // stage at which memory runs out.
      if (message.StartsWith(at_)) throw std::bad_alloc();
      return true;
    }
    // Every step is told: the clock moves on more than 100 ms a look.
    int64_t now_ms() const override { return clock_ += 101; }

   private:
    const char* at_;
    mutable int64_t clock_ = 0;
  };
  resource_table_t& t = *resource_table;
  t.RES_CMAP_BINARY->write(true);
  t.RES_CMAP_GREY_LO->write(0);
  t.RES_CMAP_GREY_HI->write(255);
  t.RES_SEGMENT_FRAME->write(1);
  t.CURRENT_OBJECT->write(3);
  // The settings written above are in force before the colour map is built.
  base_res_t::make_pending_writes_happen();
  // Frees the global colour map on leaving the test, also when a failed assertion returns early,
  // so that no later test finds it still set.
  struct map_scope {
    map_scope() { colour_map = new globcmap_t; }
    ~map_scope() {
      delete colour_map;
      colour_map = nullptr;
    }
  } map;
  count_cont();
  int raises = 0;
  for (const char* at : {"Find extent of object", "Extracting contours: frame 1 "}) {
    SCOPED_TRACE(at);
    object(3).reset();
    // The earlier contour is on frame 1 and frame 0 is empty. A partial result would therefore
    // show either as an entry on frame 0 or as a change to this triangle.
    object(3).add_contour(1, polygon({{1, 1}, {5, 1}, {5, 5}}));
    give_surface(3);
    // The factory makes a fresh progress object when the segmenter asks for one, and at is
    // captured by value because the lambda is kept beyond this statement.
    review_segmenter stack_segmenter([at] { return std::make_unique<failing_progress>(at); });
    editor.set_segmenter(&stack_segmenter);
    log_capture log;
    click(30, 40);
    EXPECT_TRUE(log.has(wxLOG_Error, "Not enough memory to segment the object through the frames; "
                                     "no contours were added."));
    EXPECT_EQ(entry(3, 0), nullptr);
    ASSERT_NE(entry(3, 1), nullptr);
    ASSERT_EQ(entry(3, 1)->contours.size(), 1u);
    expect_vertices(entry(3, 1)->contours[0], {{1, 1}, {5, 1}, {5, 5}});
    EXPECT_EQ(object(3).frames.size(), 1u);
    EXPECT_TRUE(has_surface(3));
    EXPECT_FALSE(state.click_drawing);
    // CONT is raised once for the failed click too, although no contour changed, so the running
    // count goes up by one in each round.
    EXPECT_EQ(cont_raises(), ++raises);
  }
  // With memory the same click outlines both frames.
  review_segmenter stack_segmenter([] { return std::make_unique<grassfire::null_volume_progress>(); });
  editor.set_segmenter(&stack_segmenter);
  click(30, 40);
  EXPECT_NE(entry(3, 0), nullptr);
  EXPECT_FALSE(has_surface(3));
}

TEST_F(ContourEditor, ClickOnLabelsSegmentsTheLabelUnderThePointer) {
  resource_table->RES_CMAP_LABELS->write(true);
  resource_table->CURRENT_OBJECT->write(2);
  click(7, 5);  // display value (7 + 3 x 5) & 255 = 22
  ASSERT_EQ(segmenter.labels.size(), 1u);
  // Display value 22 as the label, object 2 as the current one, and frame 0.
  EXPECT_EQ(segmenter.labels[0], (std::vector<int32_t>{22, 2, 0}));
  click(0, 0);  // label 0 makes nothing
  EXPECT_EQ(segmenter.labels.size(), 1u);
  EXPECT_FALSE(state.click_drawing);
}

TEST_F(ContourEditor, SelectToolOutlinesAMaskInsteadOfAContour) {
  use_tool(kSelect);
  stroke(path({{20, 20}, {60, 20}, {60, 60}}, 2.0));
  EXPECT_EQ(ui.masks, 1);
  expect_vertices(ui.mask_outline, {{20, 20}, {60, 20}, {60, 60}});
  EXPECT_EQ(entry(0), nullptr);
  // The flag that marks the drawing as a mask outline is cleared at the end; left set, it would
  // still be there for the next drawing.
  EXPECT_FALSE(state.mask_outline);

  // A click on thresholded data masks with the segmented region.
  resource_table->RES_CMAP_BINARY->write(true);
  click(30, 30);
  EXPECT_EQ(ui.masks, 2);
  ASSERT_EQ(ui.mask_region.contours.size(), 1u);
  // A mask takes the region unsimplified, with tolerance 0, where the Draw tool passes its
  // simplify setting.
  EXPECT_DOUBLE_EQ(segmenter.tolerances.back(), 0.0);
  EXPECT_EQ(entry(0), nullptr);
}

TEST_F(ContourEditor, SelectToolClickModeOutlineMasksOnClosing) {
  count_cont();
  use_tool(kSelect);
  click(20, 20);
  EXPECT_TRUE(state.click_drawing);
  // The flag is set from the first click and has to last until the polygon closes, as it decides
  // whether the result goes to the mask or to the object.
  EXPECT_TRUE(state.mask_outline);
  click(60, 20);
  click(60, 60);
  click(20, 21);
  EXPECT_EQ(ui.masks, 1);
  expect_vertices(ui.mask_outline, {{20, 20}, {60, 20}, {60, 60}});
  EXPECT_TRUE(ui.mask_outline.closed);
  EXPECT_FALSE(state.mask_outline);
  EXPECT_FALSE(state.click_drawing);
  EXPECT_EQ(state.edited_contour, nullptr);
  EXPECT_EQ(entry(0), nullptr);
  // A mask changes no object's contours, so CONT stays quiet.
  EXPECT_EQ(cont_raises(), 0);
}

TEST_F(ContourEditor, SelectToolDoesNothingOn16BitData) {
  resource_table->RES_BUF_DICOM->write(true);
  const bool was = dicom_utility::loaded().data_16bit;
  dicom_utility::loaded().data_16bit = true;
  use_tool(kSelect);
  stroke(path({{20, 20}, {60, 20}, {60, 60}}, 2.0));
  // The flag belongs to shared data that outlives this test, so it is put back straight after the
  // stroke, before any check.
  dicom_utility::loaded().data_16bit = was;
  EXPECT_EQ(ui.masks, 0);
  EXPECT_FALSE(state.freehand_drawing);
  EXPECT_FALSE(state.mask_outline);
  EXPECT_EQ(entry(0), nullptr);
}

// ---- the Erase tool's group operations -------------------------------------------------

TEST_F(ContourEditor, EraseClickDeletesAVertexOfContoursWithFourOrMore) {
  object(0).add_contour(0, polygon({{20, 20}, {40, 20}, {40, 40}, {30, 45}, {20, 40}}));
  object(1).add_contour(0, polygon({{60, 20}, {80, 20}, {80, 40}}));
  use_tool(kErase);
  click(40, 40);
  expect_vertices(entry(0)->contours[0], {{20, 20}, {40, 20}, {30, 45}, {20, 40}});
  // A triangle cannot spare a vertex and stay a polygon, so this click leaves it as it is.
  click(80, 20);
  EXPECT_EQ(entry(1)->contours[0].vertices.size(), 3u);
  // Clicks without a drag delete at once; the group dialog belongs to selections made by dragging.
  EXPECT_TRUE(ui.dialog.empty());
}

TEST_F(ContourEditor, GroupDialogOffersInsideDeletionOnlyForOneContour) {
  for (int k = 0; k < 3; ++k)
    object(0).add_contour(0, polygon({{10.0 + 30 * k, 20}, {30.0 + 30 * k, 20}, {20.0 + 30 * k, 40}}));
  use_tool(kErase);
  // The three triangles have their top edges on y = 20, so the stops at x = 10, 50 and 80 select
  // one each.
  press(10, 20);
  drag(50, 20);
  drag(80, 20);
  release(80, 20);
  EXPECT_EQ(ui.dialog, "Contour group operation|What do you want to do with these contours?");
  const int32_t objects = resource_table->CURRENT_MAX_OBJECTS->read();
  // Two operations and one re-assignment entry for each object.
  ASSERT_EQ(ui.offered.size(), 2u + objects);
  EXPECT_EQ(ui.offered[0], "Permanently delete them");
  EXPECT_EQ(ui.offered[1], "Remove highlighted concavities in selected contours");
  EXPECT_EQ(ui.offered[2], "Re-assign them all to " + object(0).name);
  EXPECT_EQ(entry(0)->contours.size(), 3u);  // cancelled

  // This drag stays on the first triangle. The third operation comes in at index 1 and moves the
  // later entries down by one.
  press(10, 20);
  drag(20, 20);
  release(20, 20);
  ASSERT_EQ(ui.offered.size(), 3u + objects);
  EXPECT_EQ(ui.offered[1], "Delete all contours inside the selected contour");
}

TEST_F(ContourEditor, DeleteInsideClearsTheSameObjectsContoursInside) {
  object(0).add_contour(0, polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}}));
  object(0).add_contour(0, polygon({{30, 30}, {40, 30}, {40, 40}}));
  object(0).add_contour(0, polygon({{95, 95}, {98, 95}, {98, 98}}));
  object(1).add_contour(0, polygon({{50, 50}, {60, 50}, {60, 60}}));
  use_tool(kErase);
  ui.pick = "Delete all contours inside the selected contour";
  // Press and drag both stay on the big square's top edge, so one contour is selected and the
  // deletion inside it is offered.
  press(20, 10);
  drag(70, 10);
  release(70, 10);
  ASSERT_EQ(entry(0)->contours.size(), 2u);
  EXPECT_EQ(entry(0)->contours[0].vertices.size(), 4u);
  // The triangle outside the square stays and moves up into the place of the deleted one; the
  // other object's triangle is untouched although it lies inside.
  EXPECT_EQ(entry(0)->contours[1].vertices[0].x, 95.0);
  EXPECT_EQ(entry(1)->contours.size(), 1u);
}

// Surfaces go only for objects whose contours changed, not for every object
// whose frame entry has not been measured yet.
TEST_F(ContourEditor, ReassignMovesContoursAndDropsTheEmptyEntry) {
  count_cont();
  object(0).add_contour(0, polygon({{10, 20}, {30, 20}, {20, 40}}));
  object(0).add_contour(0, polygon({{40, 20}, {60, 20}, {50, 40}}));
  object(2).add_contour(0, polygon({{70, 70}, {90, 70}, {80, 90}}));
  for (int k : {0, 1, 2}) give_surface(k);
  // Makes sure object 2 is unmeasured, the same state a changed entry has. If surfaces were
  // dropped by that mark alone, object 2 would lose its surface too.
  ASSERT_EQ(entry(2)->area, -1.0);
  use_tool(kErase);
  ui.pick = "Re-assign them all to " + object(1).name;
  press(10, 20);
  drag(60, 20);
  release(60, 20);
  EXPECT_EQ(entry(0), nullptr);
  ASSERT_NE(entry(1), nullptr);
  // Object 1 had no entry on this frame, so the move makes one, and the contours arrive in their
  // old order.
  ASSERT_EQ(entry(1)->contours.size(), 2u);
  expect_vertices(entry(1)->contours[1], {{40, 20}, {60, 20}, {50, 40}});
  EXPECT_FALSE(has_surface(0));
  EXPECT_FALSE(has_surface(1));
  EXPECT_TRUE(has_surface(2));
  // Two contours moved and two surfaces dropped, but CONT is raised once for the whole operation.
  EXPECT_EQ(cont_raises(), 1);
  EXPECT_TRUE(state.selected_contours.empty());
}

TEST_F(ContourEditor, PermanentDeleteAndCancel) {
  object(0).add_contour(0, polygon({{10, 20}, {30, 20}, {20, 40}}));
  object(0).add_contour(1, polygon({{10, 20}, {30, 20}, {20, 40}}));
  use_tool(kErase);
  press(10, 20);
  drag(30, 20);
  release(30, 20);  // cancelled
  EXPECT_EQ(entry(0)->contours.size(), 1u);
  // The vertex values are filled in while a contour is selected, so cancelling has to clear them
  // along with the selection.
  EXPECT_TRUE(entry(0)->contours[0].values.empty());
  ui.pick = "Permanently delete them";
  press(10, 20);
  drag(30, 20);
  release(30, 20);
  EXPECT_EQ(entry(0), nullptr);
  // The deletion covers the selected contour on the current frame; the equal triangle on frame 1
  // stays.
  EXPECT_NE(entry(0, 1), nullptr);
}

TEST_F(ContourEditor, LeavingBeforeTheReleaseDropsTheSelection) {
  object(0).add_contour(0, polygon({{10, 20}, {30, 20}, {20, 40}}));
  use_tool(kErase);
  press(10, 20);
  EXPECT_EQ(state.selected_contours.size(), 1u);
  EXPECT_EQ(entry(0)->contours[0].values.size(), 3u);
  drag(30, 20);
  // x = 120 is outside the 100 pixel wide image. The selection ends without a dialog and the
  // contour is kept.
  leave(120, 20);
  EXPECT_FALSE(editor.group_selecting());
  EXPECT_TRUE(state.selected_contours.empty());
  EXPECT_EQ(entry(0)->contours.size(), 1u);
}

TEST_F(ContourEditor, ConcavityRemovalFollowsTheThreshold) {
  // A block with a deep notch from the bottom edge.
  const contour_t notched = polygon({{10, 10}, {70, 10}, {70, 50}, {50, 50}, {50, 20}, {30, 20},
                                     {30, 50}, {10, 50}});
  // The values are worked out on a copy, so the expected result comes from the untouched shape and
  // not from what the editor has done to it.
  contour_t probe = notched;
  probe.compute_vertex_values();
  std::vector<double> values = probe.values;
  std::vector<double> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  // The thresholds below use the two greatest distinct values, so there have to be two, and the
  // greatest must be above 0 for any concavity to show.
  ASSERT_GE(distinct.size(), 2u);
  ASSERT_GT(distinct.back(), 0.0);

  // The threshold is a global shared with the drawing code, so it is put back after the loop.
  const double saved = contour_value_threshold;
  ui.pick = "Remove highlighted concavities in selected contours";
  // At a vertex's own value that vertex goes, as the drawing highlights it;
  // above the greatest value nothing goes.
  const double thresholds[] = {distinct.back(), distinct.back() * 1.5 + 1.0,
                               distinct[distinct.size() - 2] > 0 ? distinct[distinct.size() - 2]
                                                                 : distinct.back()};
  for (double threshold : thresholds) {
    SCOPED_TRACE(threshold);
    object(0).reset();
    object(0).add_contour(0, notched);
    contour_value_threshold = threshold;
    std::vector<vec2_t> kept;
    std::vector<size_t> kept_index;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] < threshold) {
        kept.push_back(notched.vertices[i]);
        kept_index.push_back(i);
      }
    // What goes is what the view leaves out of the drawn line.
    std::vector<size_t> drawn = contour_line_vertices(probe, threshold);
    if (!drawn.empty()) drawn.pop_back();  // the closing repeat
    // Removal and drawing have to agree on the same vertices, or the user would lose vertices
    // other than those highlighted.
    EXPECT_EQ(drawn, kept_index);
    use_tool(kErase);
    press(20, 10);
    drag(60, 10);
    release(60, 10);
    if (threshold == distinct.back()) {
      EXPECT_LT(kept.size(), values.size());  // the deepest vertices sit at the threshold
    }
    if (threshold > distinct.back()) {
      EXPECT_EQ(kept.size(), values.size());
    }
    // Fewer than three vertices make no polygon, so the contour goes altogether, and as it was the
    // only one, its entry goes too.
    if (kept.size() < 3) {
      EXPECT_EQ(entry(0), nullptr);
      continue;
    }
    ASSERT_NE(entry(0), nullptr);
    expect_vertices(entry(0)->contours[0], kept);
  }
  contour_value_threshold = saved;
}

}  // namespace
