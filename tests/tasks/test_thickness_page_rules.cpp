// The Thickness page's rules that need no window: field values and texts,
// the controls each technique leaves usable, the layer choices, the surface
// lists and the refusals of "Create surface in alternate".
#include <gtest/gtest.h>

#include "tasks/thickness_page_rules.h"

namespace {

TEST(ThicknessFields, TypedTextStoresTheNumberOrNotGiven) {
  // The whole text has to be one finite number: blanks around it are accepted, "12abc" is not, and
  // "1e400" is beyond the range of a double. Zero and negative values are kept as densities but
  // mean not given as a blur.
  struct field_case {
    const char* text;
    bool blur;
    double stored;  // by hand: FWHM mm / 23.548 = sigma cm
    bool given;
  } const cases[] = {
      {"2.3548", true, 0.1, true},
      {"23.548", true, 1.0, true},
      {" 4.7096 ", true, 0.2, true},
      {"1250", false, 1250.0, true},
      {"-1000", false, -1000.0, true},  // densities below water are real
      {"0", false, 0.0, true},
      {"", false, kThicknessNoValue, false},
      {"abc", false, kThicknessNoValue, false},
      {"12abc", false, kThicknessNoValue, false},
      {"nan", false, kThicknessNoValue, false},
      {"inf", true, kThicknessNoValue, false},
      {"-inf", false, kThicknessNoValue, false},
      {"1e400", false, kThicknessNoValue, false},
      {"0", true, kThicknessNoValue, false},  // no blur at or below 0
      {"-2", true, kThicknessNoValue, false},
  };
  for (const field_case& c : cases) {
    // Starts as the opposite of the expected answer, so the case passes only if the call writes
    // the flag both for accepted and for refused text.
    bool given = !c.given;
    const double v = thickness_field_value(c.text, c.blur, &given);
    EXPECT_NEAR(v, c.stored, 1e-12) << '"' << c.text << '"';
    EXPECT_EQ(given, c.given) << '"' << c.text << '"';
  }
}

TEST(ThicknessFields, ShownTextAndLineSlider) {
  EXPECT_EQ(thickness_field_text(0.1, true), "2.35");
  // 2.3548 / 23.548 is 0.1, so a typed width comes back as the same width, cut to two decimals.
  EXPECT_EQ(thickness_field_text(2.3548 / 23.548, true), "2.35");
  EXPECT_EQ(thickness_field_text(0.05, true), "1.18");
  EXPECT_EQ(thickness_field_text(1234.4, false), "1234");
  // Densities are shown rounded to whole numbers: -999.6 becomes -1000, and 1234.4 becomes 1234.
  EXPECT_EQ(thickness_field_text(-999.6, false), "-1000");
  EXPECT_EQ(thickness_field_text(kThicknessNoValue, false), "");
  EXPECT_EQ(thickness_field_text(kThicknessNoValue, true), "");
  EXPECT_EQ(thickness_line_slider(1.8), 18);
  EXPECT_EQ(thickness_line_slider(2.5), 25);
  // The slider counts tenths and drops the rest: 0.19 is 1.9 tenths and gives 1, not 2.
  EXPECT_EQ(thickness_line_slider(0.19), 1);
}

TEST(ThicknessTechniques, FieldsAndEstimateFollowTheTechnique) {
  // Enabled fields per technique, outer/cortical/inner density, in/out FWHM.
  const char* const enabled[9] = {"11111", "00000", "00000", "01000", "01011",
                                  "01011", "00000", "00000", "00000"};
  // "Estimate cortical density" with a surface listed, per technique.
  const bool estimate[9] = {true, false, false, true, true, true, true, false, false};
  for (int32_t type = 0; type < 9; ++type) {
    for (int32_t f = 0; f < thickness_field_count; ++f)
      EXPECT_EQ(thickness_field_enabled(type, f), enabled[type][f] == '1') << type << " field " << f;
    // The second argument is the length of the surface list, which includes "(none)": 2 means one
    // surface is listed, 1 means none is, and then no technique allows the estimate.
    EXPECT_EQ(thickness_estimate_enabled(type, 2), estimate[type]) << type;
    EXPECT_FALSE(thickness_estimate_enabled(type, 1)) << type << " without a surface";
  }
}

TEST(ThicknessLayers, ChoicesMustKeepInnerInsideOuter) {
  // Layer 0 means no layer and is never refused. Otherwise a higher number lies further in, so the
  // inner layer's number must be greater than the outer's: inner 4 with outer 3 passes, while
  // inner 1 with outer 2 and the equal pair 3, 3 are refused.
  struct layer_case {
    int32_t chosen, other;
    bool inner_refused, outer_refused;
  } const cases[] = {
      // Inner chosen against outer (other); outer chosen against inner (other).
      {1, 2, true, false}, {2, 2, true, true}, {3, 2, false, true}, {4, 2, false, true},
      {3, 3, true, true},  {4, 3, false, true}, {1, 3, true, false},  {2, 3, true, false},
      {0, 2, false, false}, {3, 0, false, false}, {0, 0, false, false}, {4, 4, true, true},
  };
  for (const layer_case& c : cases) {
    // Each pair is tried in both roles. For {3, 2}, inner 3 with outer 2 is accepted, but outer 3
    // with inner 2 is refused.
    EXPECT_EQ(thickness_inner_layer_refused(c.chosen, c.other), c.inner_refused)
        << "inner " << c.chosen << " with outer " << c.other;
    EXPECT_EQ(thickness_outer_layer_refused(c.chosen, c.other), c.outer_refused)
        << "outer " << c.chosen << " with inner " << c.other;
  }
  EXPECT_STREQ(THICKNESS_INNER_LAYER_WARNING, L"Inner layer must be inside outer layer");
  EXPECT_STREQ(THICKNESS_OUTER_LAYER_WARNING, L"Outer layer must be outside inner layer");
}

TEST(ThicknessLists, CurrentEntryIsFoundAgainByItsObject) {
  const std::vector<wxString> names{"A", "B", "C", "D", "E"};
  // Surfaces on 1 and 3, current 3: "(none)", B, D with D selected.
  thickness_surface_lists l = thickness_lists(names, {false, true, false, true, false}, 3, 4);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(l.current_names, (std::vector<wxString>{"(none)", "B", "D"}));
  EXPECT_EQ(l.current_objects, (std::vector<int32_t>{-1, 1, 3}));
  // The selection is a position in current_names, not an object: D is object 3 but stands third,
  // at position 2. current_objects translates between the two.
  EXPECT_EQ(l.current_selection, 2);
  EXPECT_FALSE(l.surface_lost);
  EXPECT_EQ(l.alternate_names, names);
  EXPECT_EQ(l.alternate_selection, 4);

  // A surface made on a lower object moves D's position; D stays selected.
  l = thickness_lists(names, {true, true, false, true, false}, 3, 4);
  // With A listed too, the entries are "(none)", A, B, D, so the same object 3 is now at position
  // 3.
  EXPECT_EQ(l.current_selection, 3);
  EXPECT_EQ(l.current_names[size_t(l.current_selection)], "D");

  // The current object lost its surface: "(none)", and the resource is reset.
  l = thickness_lists(names, {true, true, false, false, false}, 3, 9);
  EXPECT_EQ(l.current_selection, 0);
  EXPECT_TRUE(l.surface_lost);
  // Alternate 9 is past the five names and falls back to the first.
  EXPECT_EQ(l.alternate_selection, 0);

  l = thickness_lists(names, {false, false, false, false, false}, -1, -1);
  EXPECT_EQ(l.current_names.size(), 1u);
  // No surface is listed here either, but with current -1 there was none to lose, so nothing is
  // reported.
  EXPECT_FALSE(l.surface_lost);
}

TEST(ThicknessCreate, RefusalsInOrderWithTheirTexts) {
  thickness_create_input ok;
  // A request that passes every check: source and destination differ, and inner 3 lies inside
  // outer 2. source_of_source keeps its default, which counts as not derived; the "already
  // derived" case sets it to 0, a valid object index.
  ok.destination = 4, ok.source = 1, ok.inner = 3, ok.outer = 2;
  ok.source_surface = ok.mapped = true;
  struct create_case {
    const char* what;
    thickness_create_input in;
    thickness_create_check check;
    const wchar_t* text;
  };
  // Each case changes its own copy of ok, so a refusal comes from the fields named in that case.
  // Cases that break two rules at once fix the order: same object is reported before not mapped,
  // and so is an empty source.
  auto with = [&](auto change) {
    thickness_create_input in = ok;
    change(in);
    return in;
  };
  const create_case cases[] = {
      {"all fine", ok, thickness_create_check::go, L""},
      {"no layer", with([](auto& i) { i.inner = i.outer = 0; }), thickness_create_check::nothing, L""},
      {"no current surface", with([](auto& i) { i.source = -1; }), thickness_create_check::nothing, L""},
      {"same object", with([](auto& i) { i.destination = 1; }), thickness_create_check::same_object,
       L"Cannot create cortical layer object in same object position as original surface."},
      {"same object and unmapped", with([](auto& i) { i.destination = 1, i.mapped = false; }),
       thickness_create_check::same_object,
       L"Cannot create cortical layer object in same object position as original surface."},
      {"empty source", with([](auto& i) { i.source_surface = false, i.mapped = false; }),
       thickness_create_check::empty_source, L""},
      {"not mapped", with([](auto& i) { i.mapped = false; }), thickness_create_check::not_mapped,
       L" There are no mapped thickness values for this surface."},
      {"already derived", with([](auto& i) { i.source_of_source = 0; }),
       thickness_create_check::already_derived,
       L" You can't create a new derived surface from a surface which is already derived from "
       L"another.\n Try exporting this surface first then re-loading it to another object."},
      {"only the outer layer", with([](auto& i) { i.inner = 0; }), thickness_create_check::go, L""},
  };
  for (const create_case& c : cases) {
    const thickness_create_check got = thickness_check_create(c.in);
    EXPECT_EQ(int(got), int(c.check)) << c.what;
    // The text alone can't tell the outcomes apart: go, nothing and empty_source all give an empty
    // one, so the last two refuse without a message. That is why the check value is compared as
    // well.
    EXPECT_EQ(thickness_create_refusal_text(got), wxString(c.text)) << c.what;
  }
}

}  // namespace
