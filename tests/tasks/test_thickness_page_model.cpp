// What the Thickness page shows, without a window: the change procedure's
// and handlers' effects on its model, as tables of events and the model they
// leave.
#include <functional>

#include <gtest/gtest.h>

#include "tasks/thickness_page_model.h"

namespace test_thickness_page_model {

using strings = std::vector<wxString>;

// Objects Bone, Skin and Cyst; Bone and Cyst hold surfaces.
thickness_surface_lists three_objects(int32_t current, int32_t alternate = -1) {
  // The current object is given by its index among all three, but shown by its position among
  // "(none)" and the objects with surfaces. An alternate of -1 names no object and ends up as
  // selection 0.
  return thickness_lists({"Bone", "Skin", "Cyst"}, {true, false, true}, current, alternate);
}

struct lists_case {
  const char* what;
  std::function<void(thickness_page_model&)> events;
  strings current;
  int32_t current_selection, alternate_selection;
  bool lists_enabled;
  // One character per button, '1' for usable, in the order of mapping_enabled; "001011" leaves
  // save, alternate and create usable.
  const char* mapping;  // map, compare, save, load, alternate, create
  bool estimate, convert;
};

TEST(ThicknessPageModel, SurfaceListsAndTheControlsTheyMakeUsable) {
  const lists_case cases[] = {
      {"as made, without surfaces", [](thickness_page_model&) {}, {"(none)"}, 0, -1, false, "000000", false, false},
      {"two surfaces appear",
       [](thickness_page_model& m) { m.set_lists(three_objects(-1), 0); },
       {"(none)", "Bone", "Cyst"}, 0, 0, true, "000000", true, false},
      {"Cyst chosen as current",
       [](thickness_page_model& m) {
         // choose_current takes a list position and returns an object index. Position 2 is Cyst,
         // after "(none)" and Bone, and Cyst is also object 2 because Skin, without a surface,
         // leaves its place to "(none)".
         m.set_lists(three_objects(-1), 0);
         EXPECT_EQ(m.choose_current(2), 2);
       },
       {"(none)", "Bone", "Cyst"}, 2, 0, true, "111111", true, false},
      {"(none) chosen again, then a mapping's results",
       [](thickness_page_model& m) {
         m.set_lists(three_objects(0), 0);
         // Position 0 is "(none)", which gives -1; position 7 is past the three entries and gives
         // -1 as well.
         EXPECT_EQ(m.choose_current(0), -1);
         EXPECT_EQ(m.choose_current(7), -1);
         // Results in hand make save, alternate and create usable even with no current object;
         // map, compare and load stay off.
         m.mapped();
       },
       {"(none)", "Bone", "Cyst"}, 0, 0, true, "001011", true, false},
      {"the lists rebuilt keep the current object and the alternate",
       [](thickness_page_model& m) {
         m.set_lists(three_objects(2, 1), 0);
         // The alternate list holds every object, surface or not, so its selection is itself an
         // object index and can be passed back in: Skin stays at 1.
         m.set_lists(three_objects(2, m.alternate_selection), 0);
       },
       {"(none)", "Bone", "Cyst"}, 2, 1, true, "111111", true, false},
      {"the current object lost its surface",
       [](thickness_page_model& m) {
         m.set_lists(three_objects(2), 0);
         // Cyst is still passed as current but no longer has a surface, so the selection falls
         // back to "(none)" and the mapping buttons go off with it.
         m.set_lists(thickness_lists({"Bone", "Skin", "Cyst"}, {true, false, false}, 2, 0), 0);
       },
       {"(none)", "Bone"}, 0, 0, true, "000000", true, false},
      {"a technique that finds no density: no estimate, no conversion",
       [](thickness_page_model& m) {
         m.set_lists(three_objects(-1), 0);
         m.convert_enabled = true;  // a density estimate allowed it
         // Technique 2 has to clear the flag set just above; technique 0 in the next case has to
         // leave it alone.
         m.set_technique(2);
       },
       {"(none)", "Bone", "Cyst"}, 0, 0, true, "000000", false, false},
      {"the conversion allowed stays with Manual",
       [](thickness_page_model& m) {
         m.set_lists(three_objects(-1), 0);
         m.convert_enabled = true;
         m.set_technique(0);
       },
       {"(none)", "Bone", "Cyst"}, 0, 0, true, "000000", true, true},
  };
  for (const lists_case& c : cases) {
    // The trace also labels failures of the expectations inside the events lambda, which have no
    // message of their own.
    SCOPED_TRACE(c.what);
    thickness_page_model m;
    c.events(m);
    EXPECT_EQ(m.current_names, c.current);
    EXPECT_EQ(m.current_selection, c.current_selection);
    EXPECT_EQ(m.alternate_selection, c.alternate_selection);
    EXPECT_EQ(m.lists_enabled, c.lists_enabled);
    std::string mapping;
    for (bool on : m.mapping_enabled) mapping += on ? '1' : '0';
    EXPECT_EQ(mapping, c.mapping);
    EXPECT_EQ(m.estimate_enabled, c.estimate);
    EXPECT_EQ(m.convert_enabled, c.convert);
  }
}

TEST(ThicknessPageModel, FieldsShowGivenValuesOrWhatTheEngineFound) {
  // A stored value wins over a found one: the outer density shows 1250, not 100, and the in-plane
  // width shows 0.1 x 23.548 = 2.35, not 1.18.
  const std::array<double, thickness_field_count> stored = {1250, kThicknessNoValue, kThicknessNoValue, 0.1,
                                                            kThicknessNoValue};
  // Sigma in cm shown as FWHM in mm: 0.05 x 23.548 = 1.18.
  const double found[thickness_field_count] = {100, 900.4, 50, 0.05, 0.05};
  struct field_case {
    const char* what;
    const double* found;
    std::array<const char*, thickness_field_count> texts;
  } const cases[] = {{"nothing found", nullptr, {"1250", "", "", "2.35", ""}},
                     {"the engine's results", found, {"1250", "900", "50", "2.35", "1.18"}}};
  for (const field_case& c : cases) {
    SCOPED_TRACE(c.what);
    thickness_page_model m;
    m.set_fields(stored, c.found);
    for (size_t f = 0; f < stored.size(); ++f) {
      EXPECT_EQ(m.field_text[f], c.texts[f]) << f;
      // Given depends on the stored value alone, so a field filled from the engine's results shows
      // text yet still counts as not given.
      EXPECT_EQ(m.field_given[f], stored[f] != kThicknessNoValue) << f;
    }
  }
  // Which fields a technique lets be typed in: Manual all, CBM v1 the
  // cortical density only, FWHM none; the model options only with Manual.
  struct technique_case {
    int32_t technique;
    const char* fields;
    bool options;
  } const techniques[] = {{0, "11111", true}, {3, "01000", false}, {2, "00000", false}};
  for (const technique_case& c : techniques) {
    thickness_page_model m;
    m.set_technique(c.technique);
    std::string fields;
    for (bool on : m.field_enabled) fields += on ? '1' : '0';
    EXPECT_EQ(fields, c.fields) << c.technique;
    EXPECT_EQ(m.options_enabled, c.options) << c.technique;
  }
  // The density labels follow the model's units, HU until changed; the FWHM labels stay in mm.
  thickness_page_model m;
  EXPECT_EQ(m.field_label(field_outer_density), "Outer density (HU)");
  m.units = L"mg/cc";
  EXPECT_EQ(m.field_label(field_inner_density), "Inner density (mg/cc)");
  EXPECT_EQ(m.field_label(field_out_plane_fwhm), "Out-plane FWHM (mm)");
}

}  // namespace test_thickness_page_model
