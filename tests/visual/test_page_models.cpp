// The Reslice and Ortho pages' models driven by their change procedure's
// work, with no window: what the crop list and the slab show and what the
// planes take, as each event leaves them. (Recolouring needs the event loop
// that ends its marks; the window tests cover it.)
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "registry/proc_registrations.h"
#include "surfaces/surface_interp.h"
#include "tools/headless_session.h"
#include "visual/page_models.h"

namespace test_page_models {

resource_table_t& rt() { return *resource_table; }

// The model of the Reslice page (planes {0}) or the Ortho page ({1, 2}),
// updated on the resources those pages watch.
struct display_harness {
  explicit display_harness(bool ortho_planes) : ortho(ortho_planes), model(reslice_plane(ortho ? 1 : 0)) {
    resource_table_t& t = rt();
    base_functor* proc = procs.make(this, &display_harness::update);
    procs.watch(proc, {t.RES_BUF_FRAMES, t.RES_RESLICE_OPACITY, t.OBJECT});
    for (int k = 0; k < 200; ++k) procs.watch(proc, t.RES_SURFACE[k]);
  }
  void update() {
    if (ortho)
      model.update({1, 2});
    else
      model.update({0});
  }
  std::vector<int> planes() const { return ortho ? std::vector<int>{1, 2} : std::vector<int>{0}; }

  bool ortho;
  reslice_display_model model;
  proc_registrations procs;
};

// The slab limit of w x h frames of s cm pixels: half the diagonal.
double limit_of(int w, int h, double s) { return (w * s + h * s) * 0.5 / std::sqrt(2.0); }

void load_frames(int frames, int w, int h, double s) {
  resource_table_t& t = rt();
  t.RES_BUF_WIDTH->write(w);
  t.RES_BUF_HEIGHT->write(h);
  t.RES_XSCALE->write(s);
  t.RES_YSCALE->write(s);
  t.RES_BUF_FRAMES->write(frames);
}

std::vector<std::string> labels(const crop_list& list) {
  std::vector<std::string> out;
  for (const crop_item& item : list.items()) out.push_back(item.label.ToStdString());
  return out;
}

// Each step's event, then what the model shows and the crop surface every
// plane of the page holds after it.
TEST(ResliceDisplayModel, EventsLeaveTheCropListSlabAndPlanesAsThePageShowsThem) {
  for (bool ortho : {false, true}) {
    SCOPED_TRACE(ortho ? "Ortho" : "Reslice");
    headless_session session;
    display_harness h(ortho);
    resource_table_t& t = rt();
    contour_object* objects = t.RES_OBJECT->read();
    std::vector<std::unique_ptr<surface_interp>> surfaces;
    auto new_surface = [&](int k) {
      surfaces.emplace_back(new surface_interp(k));
      t.RES_SURFACE[k]->write(surfaces.back().get());
    };

    struct step {
      const char* what;
      std::function<void()> event;
      std::vector<std::string> entries;
      int position;
      int32_t plane_crop;
    } const steps[] = {
        {"as made", [] {}, {"(none)"}, 0, kCropNone},
        {"a surface for object 3",
         [&] {
           objects[3].name = "Tibia";
           new_surface(3);
         },
         {"(none)", "Tibia", "(all)"}, 0, kCropNone},
        {"the user chooses it",
         [&] {
           const int32_t object = h.model.crop.select(1);
           for (int k : h.planes()) reslice_plane(k).set_crop_surface(object);
         },
         {"(none)", "Tibia", "(all)"}, 1, 3},
        {"the object renamed",
         [&] {
           objects[3].name = "Shin";
           t.OBJECT->write();
         },
         {"(none)", "Shin", "(all)"}, 1, 3},
        {"a surface for object 1 before it",
         [&] {
           objects[1].name = "Femur";
           new_surface(1);
         },
         {"(none)", "Femur", "Shin", "(all)"}, 0, kCropNone},
        {"the user chooses all, then object 1's surface goes",
         [&] {
           const int32_t object = h.model.crop.select(3);
           for (int k : h.planes()) reslice_plane(k).set_crop_surface(object);
           t.RES_SURFACE[1]->write(nullptr);
         },
         {"(none)", "Shin", "(all)"}, 0, kCropNone},
        {"the last surface goes",
         [&] { t.RES_SURFACE[3]->write(nullptr); }, {"(none)"}, 0, kCropNone},
    };
    for (const step& s : steps) {
      SCOPED_TRACE(s.what);
      s.event();
      EXPECT_EQ(labels(h.model.crop), s.entries);
      EXPECT_EQ(h.model.crop.position(), s.position);
      EXPECT_EQ(h.model.crop.enabled(), s.entries.size() > 1);
      for (int k : h.planes()) EXPECT_EQ(reslice_plane(k).crop_surface, s.plane_crop);
    }

    // The opacity follows its resource, whoever writes it.
    t.RES_RESLICE_OPACITY->write(0.29);
    EXPECT_DOUBLE_EQ(h.model.opacity, 0.29);

    // New frames of another size: the planes take the slider's position at
    // the new limit, v^2 / 40000 of it.
    h.model.slab.move_to(100);
    load_frames(6, 100, 80, 0.05);
    const double limit = limit_of(100, 80, 0.05);
    EXPECT_EQ(h.model.slab.position(), 100);
    EXPECT_NEAR(h.model.slab.shown(), limit / 4.0, 1e-12);
    for (int k : h.planes()) EXPECT_NEAR(reslice_plane(k).half_thickness, limit / 4.0, 1e-12);

    // Frames of the same size again (a file's planes): the slider moves to
    // the first plane's thickness, and the planes keep theirs.
    for (int k : h.planes()) reslice_plane(k).set_thickness(0.2);
    t.RES_BUF_FRAMES->write(7);
    EXPECT_EQ(h.model.slab.position(), static_cast<int>(std::lround(std::sqrt(0.2 * 40000.0 / limit))));
    EXPECT_DOUBLE_EQ(h.model.slab.shown(), 0.2);
    for (int k : h.planes()) EXPECT_DOUBLE_EQ(reslice_plane(k).half_thickness, 0.2);

    // Data closed: nothing moves.
    t.RES_BUF_FRAMES->write(0);
    EXPECT_DOUBLE_EQ(h.model.slab.shown(), 0.2);
  }
}

// The Reslice page's sizes stay within the sliders' range; the plane keeps
// its own.
TEST(ReslicePageModel, SizesAreClampedToTheSliders) {
  headless_session session;
  reslice_page_model model(reslice_plane(0));
  EXPECT_EQ(model.width, 512);
  EXPECT_EQ(model.height, 512);
  const struct {
    int32_t w, h, shown_w, shown_h;
  } cases[] = {{300, 9000, 300, 5000}, {3, 24, 24, 24}, {5000, -1, 5000, 24}};
  for (const auto& c : cases) {
    model.set_size(c.w, c.h);
    EXPECT_EQ(model.width, c.shown_w);
    EXPECT_EQ(model.height, c.shown_h);
  }
}

// The Volume page's model on its procedure's events: the landmark list with
// the chosen landmark selected, the surface list ending a surface crop, and
// the mapping in force until rows change elsewhere.
struct volume_harness {
  volume_harness() {
    resource_table_t& t = rt();
    base_functor* proc = procs.make(this, &volume_harness::update);
    procs.watch(proc, {t.LANDMARK, t.OBJECT, t.VOLUME, t.RES_BUF_FRAMES});
    for (int k = 0; k < 200; ++k) procs.watch(proc, t.RES_SURFACE[k]);
  }
  void update() { replaced = model.update() || replaced; }
  volume_page_model model;
  bool replaced = false;
  proc_registrations procs;
};

TEST(VolumePageModel, EventsLeaveTheListsAndTheMappingInForce) {
  headless_session session;
  resource_table_t& t = rt();
  landmarks own;
  if (!t.RES_LANDMARKS->read()) t.RES_LANDMARKS->write(&own);
  landmarks& marks = *t.RES_LANDMARKS->read();
  volume_harness h;
  EXPECT_EQ(h.model.landmark_entries, std::vector<wxString>{L"(none)"});
  EXPECT_EQ(h.model.in_force, 0);

  // Landmarks: data and surface ones listed, the others not; the chosen
  // one selected by its listed text, "(none)" once it is gone.
  marks.add_landmark({1, 2, 3}, L"apex", LM_DATA);
  marks.add_surface_landmark({0, 0, 0}, {0, 0, 1}, 3, L"tip");
  t.RES_VOLUME_LANDMARK->write(L"3:tip");
  t.LANDMARK->write();
  EXPECT_EQ(h.model.landmark_entries, (std::vector<wxString>{L"(none)", L"apex", L"3:tip"}));
  EXPECT_EQ(h.model.landmark_position, 2);
  marks.items.pop_back();
  t.LANDMARK->write();
  EXPECT_EQ(h.model.landmark_entries, (std::vector<wxString>{L"(none)", L"apex"}));
  EXPECT_EQ(h.model.landmark_position, 0);
  EXPECT_EQ(t.RES_VOLUME_LANDMARK->read(), L"3:tip");

  // Surfaces: a new one is listed and ends a surface crop.
  std::unique_ptr<surface_interp> shin(new surface_interp(3));
  t.RES_OBJECT->read()[3].name = "Shin";
  t.RES_VOLUME_SURFACE->write(kCropAll);
  h.replaced = false;
  t.RES_SURFACE[3]->write(shin.get());
  EXPECT_TRUE(h.replaced);
  EXPECT_EQ(labels(h.model.surface), (std::vector<std::string>{"(none)", "Shin", "(all)"}));
  EXPECT_EQ(t.RES_VOLUME_SURFACE->read(), kCropNone);
  // The user's choice stays through a rename; an object gone from the list ends it.
  t.RES_VOLUME_SURFACE->write(h.model.surface.select(1));
  h.replaced = false;
  t.RES_OBJECT->read()[3].name = "Tibia";
  t.OBJECT->write();
  EXPECT_FALSE(h.replaced);
  EXPECT_EQ(h.model.surface.position(), 1);
  EXPECT_EQ(t.RES_VOLUME_SURFACE->read(), 3);
  t.RES_SURFACE[3]->write(nullptr);
  EXPECT_EQ(labels(h.model.surface), std::vector<std::string>{"(none)"});
  EXPECT_EQ(t.RES_VOLUME_SURFACE->read(), kCropNone);

  // The mapping in force stays while its rows come back unchanged and goes
  // to the blank entry once they differ.
  h.model.show_mapping(4);
  t.VOLUME->write();
  EXPECT_EQ(h.model.in_force, 4);
  t.RES_VOLUME->read()[1].data_value = (t.RES_VOLUME->read()[1].data_value + 7) % 256;
  t.VOLUME->write();
  EXPECT_EQ(h.model.in_force, 0);

  if (t.RES_LANDMARKS->read() == &own) t.RES_LANDMARKS->write(nullptr);
}

// The Thickness display page's texts: the HU labels as made, the units of
// new data once relabelled, nothing measured without a measurement or a
// current surface.
TEST(ThicknessDisplayModel, LabelsCarryTheUnitsAndResultsStartUnmeasured) {
  headless_session session;
  thickness_display_model model;
  EXPECT_EQ(model.unit_labels[0], L"Density range (100x HU):");
  EXPECT_EQ(model.display_names.size(), 10u);
  EXPECT_FALSE(model.filters_enabled);
  EXPECT_EQ(model.results[0], L"No optimisation performed");
  model.relabel(L"GY");
  EXPECT_EQ(model.unit_labels[0], L"Density range (GY) :");
  EXPECT_EQ(model.unit_labels[2], L"Mass range(10x GYmm) :");
  EXPECT_EQ(model.display_names[1], L"mass (GYmm)");
  rt().RES_THICKNESS_SURF->write(-1);
  model.results[0] = L"stale";
  model.read_results();
  EXPECT_EQ(model.results[0], L"No optimisation performed");
}

}  // namespace test_page_models
