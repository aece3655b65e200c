// The Volume page in the main window, driven through the command table with
// the events its controls send; the 3D view's side is seen through the
// event resources the page raises, and through the volume textures the 3D
// view keeps when the page is left and entered again.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/slider.h>

#include "common/log_capture.h"
#include "data/file_menu_ui.h"
#include "data/landmarks.h"
#include "data/objects.h"
#include "data/scripted_file_ui.h"
#include "registry/resource_table.h"
#include "render3d/outline_canvas.h"
#include "views/shader.h"
#include "visual/visual_ids.h"
#include "visual/visual_notebook_rules.h"
#include "visual/visual_pages.h"
#include "visual/visual_window_support.h"
#include "visual/volume_page.h"
#include "common/resource_access.h"

extern std::string g_pages_root;

namespace gui_volume_page {

volume_page* page() { return with_controls(main_frame->visuals->volume()); }
volume_object* rows() { return rt().RES_VOLUME->read(); }

void click(wxWindow* control, wxEventType type) {
  wxCommandEvent e(type, control->GetId());
  e.SetEventObject(control);
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) e.SetInt(box->GetValue());
  control->GetEventHandler()->ProcessEvent(e);
}
void tick(wxCheckBox* box, bool on) {
  box->SetValue(on);
  click(box, wxEVT_CHECKBOX);
}
void press(int id) {
  wxWindow* button = page()->FindWindow(id);
  ASSERT_NE(button, nullptr) << id;
  click(button, wxEVT_BUTTON);
}
void move_row_slider(wxSlider* slider, int position) {
  slider->SetValue(position);
  wxCommandEvent e(wxEVT_SLIDER, slider->GetId());
  e.SetEventObject(slider);
  e.SetInt(position);
  slider->GetEventHandler()->ProcessEvent(e);
}

// Counts the three events by which the page tells the 3D view what to do.
struct volume_events {
  change_count update{rt().RES_UPDATE_VOLUME}, map{rt().RES_UPDATE_VOLUME_MAP}, redisplay{rt().RES_REDISPLAY_VOLUME};
};

// The rows back at the start-up mapping, which the list names.
void restore_mapping() {
  page()->reset_volume_properties(-1);
  rt().VOLUME->write();
}

TEST(VolumePage, SliderDragsRenderCoarselyUntilTheThumbIsLetGo) {
  choose(3);
  struct slider_case {
    const char* what;
    std::function<wxSlider*()> slider;
    std::function<double()> value;
    double scale;  // value per slider step
    int start, track1, track2, page_step;
  };
  const slider_case cases[] = {
      {"translucency", [] { return page()->translucency; }, [] { return rt().RES_VOLUME_TRANSLUCENCY->read(); }, 1,
       50, 55, 60, 61},
      {"wetness", [] { return page()->wetness; }, [] { return rt().RES_VOLUME_WETNESS->read(); }, 1, 0, 4, 9, 10},
      {"clarity", [] { return page()->clarity; }, [] { return rt().RES_VOLUME_CLARITY->read(); }, 1, 0, 30, 31, 32},
      {"gradient", [] { return page()->gradient; }, [] { return rt().RES_VOLUME_GRADIENT->read(); }, 1, 15, 16, 40,
       39},
      {"radius", [] { return page()->radius; }, [] { return rt().RES_VOLUME_LANDMARK_RADIUS->read(); }, 0.1, 150,
       151, 300, 301},
  };
  for (const slider_case& c : cases) {
    SCOPED_TRACE(c.what);
    wxSlider* s = c.slider();
    ASSERT_EQ(s->GetValue(), c.start);
    ASSERT_FALSE(rt().RES_DYNAMIC_VOLUME->read());
    volume_events events;
    for (int p : {c.track1, c.track2}) {
      scroll(s, wxEVT_SCROLL_THUMBTRACK, p);
      EXPECT_TRUE(rt().RES_DYNAMIC_VOLUME->read());
      EXPECT_NEAR(c.value(), p * c.scale, 1e-12);
    }
    EXPECT_EQ(events.redisplay.count, 0);
    scroll(s, wxEVT_SCROLL_THUMBRELEASE, c.track2);
    EXPECT_FALSE(rt().RES_DYNAMIC_VOLUME->read());
    EXPECT_EQ(events.redisplay.count, 1);
    scroll(s, wxEVT_SCROLL_CHANGED, c.track2);
    EXPECT_EQ(events.redisplay.count, 1);
    // A page step renders at full quality at once.
    scroll(s, wxEVT_SCROLL_PAGEUP, c.page_step);
    EXPECT_NEAR(c.value(), c.page_step * c.scale, 1e-12);
    EXPECT_FALSE(rt().RES_DYNAMIC_VOLUME->read());
    scroll(s, wxEVT_SCROLL_CHANGED, c.page_step);
    EXPECT_EQ(events.redisplay.count, 1);
    // Back to the start through the change procedure, which moves the thumb.
    scroll(s, wxEVT_SCROLL_CHANGED, c.start);
    EXPECT_NEAR(c.value(), c.start * c.scale, 1e-12);
  }
  rt().RES_VOLUME_LANDMARK_RADIUS->write(17.34);
  EXPECT_EQ(page()->radius->GetValue(), 173);
  rt().RES_VOLUME_LANDMARK_RADIUS->write(15.0);
  EXPECT_EQ(page()->radius->GetValue(), 150);
}

TEST(VolumePage, CropBoundsKeepOnePixelApartAndPushEachOther) {
  choose(3);
  resource_table_t& t = rt();
  t.RES_BUF_WIDTH->write(512);
  t.RES_BUF_HEIGHT->write(512);
  const double g = 200.0 / 1025.0;
  volume_events events;
  scroll(page()->crop[0], wxEVT_SCROLL_THUMBTRACK, 999);
  EXPECT_NEAR(t.RES_VOLUME_CROP_X_LOW->read(), 99.80487805, 1e-8);
  EXPECT_NEAR(t.RES_VOLUME_CROP_X_HIGH->read(), 100.0, 1e-12);
  EXPECT_TRUE(t.RES_DYNAMIC_VOLUME->read());
  EXPECT_EQ(page()->crop[0]->GetValue(), 998);
  EXPECT_EQ(page()->crop[1]->GetValue(), 1000);
  scroll(page()->crop[0], wxEVT_SCROLL_THUMBRELEASE, 999);
  EXPECT_FALSE(t.RES_DYNAMIC_VOLUME->read());
  EXPECT_EQ(events.redisplay.count, 1);

  scroll(page()->crop[1], wxEVT_SCROLL_THUMBTRACK, 1);
  EXPECT_NEAR(t.RES_VOLUME_CROP_X_HIGH->read(), g, 1e-12);
  EXPECT_NEAR(t.RES_VOLUME_CROP_X_LOW->read(), 0.0, 1e-12);
  EXPECT_EQ(page()->crop[0]->GetValue(), 0);
  EXPECT_EQ(page()->crop[1]->GetValue(), 2);
  scroll(page()->crop[1], wxEVT_SCROLL_THUMBRELEASE, 1);
  EXPECT_EQ(events.redisplay.count, 2);

  // Z alone: the other axes keep their bounds.
  scroll(page()->crop[4], wxEVT_SCROLL_CHANGED, 500);
  EXPECT_NEAR(t.RES_VOLUME_CROP_Z_LOW->read(), 50.0, 1e-12);
  EXPECT_NEAR(t.RES_VOLUME_CROP_Z_HIGH->read(), 100.0, 1e-12);
  EXPECT_FALSE(t.RES_DYNAMIC_VOLUME->read());

  t.RES_VOLUME_CROP_X_HIGH->write(100.0);
  t.RES_VOLUME_CROP_Z_LOW->write(0.0);
  EXPECT_EQ(page()->crop[1]->GetValue(), 1000);
  EXPECT_EQ(page()->crop[4]->GetValue(), 0);
  t.RES_BUF_WIDTH->write(0);
  t.RES_BUF_HEIGHT->write(0);
}

// Each flush brings at most one event: the cheapest that covers it.
TEST(VolumePage, EachChangeRaisesOneEventAtMost) {
  choose(3);
  resource_table_t& t = rt();
  struct change {
    const char* what;
    std::function<void()> make, undo;
    int update, map, redisplay;
  };
  const change changes[] = {
      {"quality", [&] { t.RES_VOLUME_QUALITY->write(3); }, [&] { t.RES_VOLUME_QUALITY->write(5); }, 0, 1, 0},
      {"translucency and wetness together",
       [&] {
         t.RES_VOLUME_TRANSLUCENCY->write_no_changeprocs(70);
         t.RES_VOLUME_WETNESS->write_no_changeprocs(20);
         base_res_t::make_pending_writes_happen();
       },
       [&] {
         t.RES_VOLUME_TRANSLUCENCY->write(50);
         t.RES_VOLUME_WETNESS->write(0);
       },
       0, 1, 0},
      {"rows", [&] { t.VOLUME->write(); }, [] {}, 0, 1, 0},
      {"surface invert without a crop surface", [&] { t.RES_VOLUME_SURFACE_INVERT->write(true); },
       [&] { t.RES_VOLUME_SURFACE_INVERT->write(false); }, 0, 0, 0},
      {"crop surface", [&] { t.RES_VOLUME_SURFACE->write(2); }, [&] { t.RES_VOLUME_SURFACE->write(-1); }, 1, 0, 0},
      {"surface, antialias and quality together",
       [&] {
         t.RES_VOLUME_SURFACE->write_no_changeprocs(2);
         t.RES_VOLUME_SURFACE_ANTIALIAS->write_no_changeprocs(true);
         t.RES_VOLUME_QUALITY->write_no_changeprocs(1);
         base_res_t::make_pending_writes_happen();
       },
       [&] {
         t.RES_VOLUME_SURFACE->write(-1);
         t.RES_VOLUME_SURFACE_ANTIALIAS->write(false);
         t.RES_VOLUME_QUALITY->write(5);
       },
       1, 0, 0},
      // No frames: a repaint alone is not asked for.
      {"wetness alone", [&] { t.RES_VOLUME_WETNESS->write(30); }, [&] { t.RES_VOLUME_WETNESS->write(0); }, 0, 0, 0},
  };
  for (const change& c : changes) {
    SCOPED_TRACE(c.what);
    volume_events events;
    c.make();
    EXPECT_EQ(events.update.count, c.update);
    EXPECT_EQ(events.map.count, c.map);
    EXPECT_EQ(events.redisplay.count, c.redisplay);
    c.undo();
  }
  // A quality beyond the list shows entry 5, the default, and stays as it is.
  t.RES_VOLUME_QUALITY->write(9);
  EXPECT_EQ(page()->quality->GetSelection(), 5);
  EXPECT_EQ(page()->quality->GetStringSelection(), "High, linear");
  EXPECT_EQ(t.RES_VOLUME_QUALITY->read(), 9);
  t.RES_VOLUME_QUALITY->write(5);
  // The radius controls follow even without a crop landmark; no repaint.
  volume_events events;
  t.RES_VOLUME_LANDMARK_INVERT->write(true);
  EXPECT_TRUE(page()->outside_radius->GetValue());
  EXPECT_EQ(events.redisplay.count + events.map.count + events.update.count, 0);
  t.RES_VOLUME_LANDMARK_INVERT->write(false);
}

TEST(VolumePage, LandmarkChoiceListsDataAndSurfaceLandmarks) {
  choose(3);
  resource_table_t& t = rt();
  landmarks& marks = *t.RES_LANDMARKS->read();
  const size_t before = marks.size();
  marks.add_landmark({1, 2, 3}, L"apex", LM_DATA);
  marks.add_landmark({1, 2, 3}, L"flat", LM_2D);
  marks.add_surface_landmark({1, 2, 3}, {0, 0, 1}, 3, L"tip");
  t.LANDMARK->write();
  wxChoice* choice = page()->landmark;
  ASSERT_EQ(choice->GetCount(), 3u + before);
  EXPECT_TRUE(choice->IsEnabled());
  EXPECT_EQ(choice->GetString(choice->GetCount() - 2), "apex");
  EXPECT_EQ(choice->GetString(choice->GetCount() - 1), "3:tip");
  choose_item(choice, static_cast<int>(choice->GetCount()) - 1);
  EXPECT_EQ(t.RES_VOLUME_LANDMARK->read(), "3:tip");
  // The list keeps the chosen landmark selected when rebuilt.
  t.LANDMARK->write();
  EXPECT_EQ(choice->GetStringSelection(), "3:tip");
  choose_item(choice, 0);
  EXPECT_EQ(t.RES_VOLUME_LANDMARK->read(), "??");
  marks.items.resize(before);
  t.LANDMARK->write();
  EXPECT_EQ(choice->GetCount(), 1u + before);
}

// The rows come from the program's default mappings (runtime/volumes, copied
// beside the test program): grey_ramp, the fourth name, at start-up.
TEST(VolumePage, RowEditsShowTheBlankMappingAndMaterialsGoThroughTheDialog) {
  choose(3);
  volume_page* p = page();
  ASSERT_GE(p->mapping->GetCount(), 5u);
  EXPECT_EQ(p->mapping->GetString(1), "bone");
  EXPECT_EQ(p->mapping->GetString(4), "grey_ramp");
  EXPECT_EQ(p->mapping->GetStringSelection(), "grey_ramp");
  EXPECT_EQ(rows()[0].data_value, 96);
  EXPECT_EQ(rows()[1].opacity, 200);

  choose_item(p->mapping, 1);  // bone: three rows
  EXPECT_EQ(p->mapping->GetSelection(), 1);
  EXPECT_EQ(rows()[1].data_value, 160);
  EXPECT_EQ(p->row_opacity[1]->GetValue(), 120);
  EXPECT_EQ(p->row_data[2]->GetValue(), 255);
  EXPECT_TRUE(p->row_enable[2]->GetValue());
  EXPECT_FALSE(p->row_enable[3]->GetValue());
  EXPECT_FALSE(p->row_opacity[3]->IsEnabled());

  volume_events events;
  tick(p->row_enable[3], true);
  EXPECT_EQ(rows()[3].enabled, 1);
  EXPECT_TRUE(p->row_opacity[3]->IsEnabled());
  EXPECT_EQ(p->mapping->GetSelection(), 0);
  EXPECT_EQ(events.map.count, 1);

  choose_item(p->mapping, 1);
  move_row_slider(p->row_opacity[1], 30);
  EXPECT_EQ(rows()[1].opacity, 30);
  EXPECT_EQ(p->mapping->GetSelection(), 0);

  // The material dialog sees the row's material and, on OK, gives its own.
  const std::function<bool()> dialog = p->edit_material;
  wxString shown;
  double shown_roughness = -1;
  auto answer = [&](bool ok) {
    return [&, ok] {
      shown = rt().RES_MATERIAL_COLOUR->read();
      shown_roughness = rt().RES_MATERIAL_ROUGHNESS->read();
      rt().RES_MATERIAL_COLOUR->write(L"#102030");
      rt().RES_MATERIAL_METALLIC->write(0.5);
      rt().RES_MATERIAL_ROUGHNESS->write(1.0);
      rt().RES_MATERIAL_ANISOTROPY->write(0.25);
      return ok;
    };
  };
  choose_item(p->mapping, 1);
  p->edit_material = answer(false);
  press(ID_VOLUME_ROW_MATERIAL_FIRST + 1);
  EXPECT_EQ(shown.Upper(), "#E6DCBE");  // bone's row 1: 230, 220, 190
  EXPECT_DOUBLE_EQ(shown_roughness, 100 / 255.0);
  EXPECT_EQ(rows()[1].colour.Red(), 230);
  EXPECT_EQ(rows()[1].roughness, 100);
  EXPECT_EQ(p->mapping->GetSelection(), 1);

  p->edit_material = answer(true);
  press(ID_VOLUME_ROW_MATERIAL_FIRST + 1);
  const volume_object& r = rows()[1];
  EXPECT_EQ(r.colour.Red(), 0x10);
  EXPECT_EQ(r.colour.Green(), 0x20);
  EXPECT_EQ(r.colour.Blue(), 0x30);
  EXPECT_EQ(r.metallic, 127);    // int(127.5)
  EXPECT_EQ(r.roughness, 255);
  EXPECT_EQ(r.anisotropy, 63);   // int(63.75)
  EXPECT_EQ(p->mapping->GetSelection(), 0);
  p->edit_material = dialog;

  // Sort by data: bone's rows 100, 160, 255 and row 3 enabled at data 0.
  choose_item(p->mapping, 1);
  tick(p->row_enable[3], true);
  press(ID_VOLUME_SORT_DATA);
  EXPECT_EQ(rows()[0].data_value, 0);
  EXPECT_EQ(rows()[1].data_value, 100);
  EXPECT_EQ(p->row_data[0]->GetValue(), 0);
  EXPECT_EQ(p->row_data[1]->GetValue(), 100);
  EXPECT_EQ(p->mapping->GetSelection(), 0);
  restore_mapping();
  EXPECT_EQ(rows()[0].data_value, 96);
}

// The list names the mapping whose rows are in force: the start-up one, a
// chosen one, the one still in force when the blank entry is chosen or a
// chosen file cannot be read, and the blank entry once the rows were changed
// by anything else (here as a data file or the histogram's handles do).
TEST(VolumePage, TheListNamesTheMappingInForce) {
  choose(3);
  volume_page* p = page();
  restore_mapping();
  EXPECT_EQ(p->mapping->GetStringSelection(), "grey_ramp");

  choose_item(p->mapping, 0);
  EXPECT_EQ(p->mapping->GetStringSelection(), "grey_ramp");
  EXPECT_EQ(rows()[1].opacity, 200);

  choose_item(p->mapping, p->mapping->FindString("bone"));
  EXPECT_EQ(p->mapping->GetStringSelection(), "bone");
  const int32_t bone_row1 = rows()[1].data_value;

  {
    // A mapping saved, so listed, whose file then goes.
    const std::filesystem::path user = std::filesystem::path(g_pages_root) / "cfg" / "volumes";
    scripted_file_ui dialogs;
    file_menu_ui_scope scope(dialogs);
    dialogs.choose(wxString::FromUTF8((user / "gone.ini").string()));
    click(p->save, wxEVT_BUTTON);
    ASSERT_EQ(p->mapping->GetStringSelection(), "gone");
    std::filesystem::remove(user / "gone.ini");
    choose_item(p->mapping, p->mapping->FindString("bone"));
    log_capture log;
    choose_item(p->mapping, p->mapping->FindString("gone"));
    EXPECT_TRUE(log.has(wxLOG_Warning, "gone.ini' not found"));
    EXPECT_EQ(p->mapping->GetStringSelection(), "bone");
    EXPECT_EQ(rows()[1].data_value, bone_row1);
  }

  rows()[1].data_value = bone_row1 + 1;
  rt().VOLUME->write();
  EXPECT_EQ(p->mapping->GetSelection(), 0);
  EXPECT_EQ(p->row_data[1]->GetValue(), bone_row1 + 1);

  // Rows written again with the values they had leave the name.
  choose_item(p->mapping, p->mapping->FindString("bone"));
  rt().VOLUME->write();
  EXPECT_EQ(p->mapping->GetStringSelection(), "bone");
  restore_mapping();
}

TEST(VolumePage, SaveAddsOnlyFilesTheListCanLoad) {
  choose(3);
  volume_page* p = page();
  const std::filesystem::path user = std::filesystem::path(g_pages_root) / "cfg" / "volumes";
  // A "dir=" configuration folder starts without "volumes": saving makes it.
  std::filesystem::remove_all(user);
  const unsigned entries = p->mapping->GetCount();
  // Saved entries stay listed for the run: a repeat of this test in the same
  // run saves under names of its own.
  static int run = 0;
  const std::string name = "mine" + (run++ > 0 ? std::to_string(run) : std::string());
  const std::string upper = wxString::FromUTF8(name).Upper().utf8_string();
  scripted_file_ui dialogs;
  file_menu_ui_scope scope(dialogs);
  log_capture log;
  rows()[0].data_value = 42;
  dialogs.choose(wxString::FromUTF8((user / name).string()));
  dialogs.choose(wxString::FromUTF8((user / (upper + ".ini")).string()));
  dialogs.choose(wxString::FromUTF8((std::filesystem::path(g_pages_root) / "data" / "elsewhere.ini").string()));
  click(p->save, wxEVT_BUTTON);
  ASSERT_EQ(dialogs.file_requests.size(), 1u);
  EXPECT_EQ(dialogs.file_requests[0].message, "Save volume rendering settings as");
  EXPECT_EQ(dialogs.file_requests[0].wildcard, "Config file|*.ini");
  EXPECT_EQ(dialogs.file_requests[0].folder, wxString::FromUTF8(user.string()));
  ASSERT_EQ(p->mapping->GetCount(), entries + 1);
  EXPECT_EQ(p->mapping->GetString(entries), name);
  EXPECT_EQ(p->mapping->GetSelection(), static_cast<int>(entries));
  std::ifstream f(user / (name + ".ini"));
  std::stringstream text;
  text << f.rdbuf();
  EXPECT_NE(text.str().find("\nVOLUME 0 42 0 0 0 0 1 100 0 0\n"), std::string::npos);

  // MINE.ini is another file here: listed, yet "mine" stays the one chosen.
  // A file in another folder is refused and the list stays as it was.
  click(p->save, wxEVT_BUTTON);
  click(p->save, wxEVT_BUTTON);
  EXPECT_TRUE(log.has(wxLOG_Warning, "Volume rendering settings are kept in the folder"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(g_pages_root) / "data" / "elsewhere.ini"));
  EXPECT_EQ(p->mapping->GetCount(), entries + 2);
  EXPECT_EQ(p->mapping->GetSelection(), static_cast<int>(entries));  // the first equal name, ignoring case

  rows()[0].data_value = 1;
  choose_item(p->mapping, static_cast<int>(entries));
  EXPECT_EQ(rows()[0].data_value, 42);
  // The entries stay listed for the run, as the files they name had been.
  std::filesystem::remove(user / (name + ".ini"));
  std::filesystem::remove(user / (upper + ".ini"));
  restore_mapping();
}

// Leaving the Volume page and coming back renders with the volume texture
// and transfer map it had; new data renew the texture, a new mapping the map,
// and a map update that computes the same tables keeps them.
TEST(VolumePage, ComingBackKeepsTheVolumeTexturesThatStillHold) {
  outline_canvas* view = main_frame->outline_view;
  const volume_texture_state& v = view->scene().volume;
  view->Refresh(false);
  ASSERT_TRUE(wait_until([&] { return view->scene().paints > 0; }));  // OpenGL 3.0 is known from the first paint
  ASSERT_TRUE(view->shader_set().available(shader::kVolumeMask));
  loaded_stack stack(12, 40, 30, 0.01);
  choose(VISUAL_PAGE_VOLUME);
  ASSERT_TRUE(wait_until([&] { return v.texture != kNoVolumeTexture && v.transfer != kNoVolumeTexture; }));
  const long translucency = rt().RES_VOLUME_TRANSLUCENCY->read();

  struct change_case {
    const char* what;
    std::function<void()> act;
    int texture_builds, map_builds;
  };
  const change_case cases[] = {
      {"the page left and entered again",
       [] {
         choose(VISUAL_PAGE_BLANK);
         choose(VISUAL_PAGE_ORTHO);
         choose(VISUAL_PAGE_VOLUME);
       },
       0, 0},
      {"a map update with nothing changed", [] { rt().RES_UPDATE_VOLUME_MAP->write(); }, 0, 0},
      {"another translucency", [&] { rt().RES_VOLUME_TRANSLUCENCY->write(translucency == 80 ? 20 : 80); }, 0, 1},
      {"the translucency back", [&] { rt().RES_VOLUME_TRANSLUCENCY->write(translucency); }, 0, 1},
      {"new pixels in the frames",
       [] {
         for (const auto& image : frame_store->images) frame_image_t::display_data(image)[0] ^= 0x55;
         rt().RES_DICOM_REDRAW->write();
       },
       1, 0},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t builds = v.builds, maps = v.map_builds;
    const unsigned texture = v.texture, transfer = v.transfer;
    c.act();
    // A paint after the change does whatever work the change left pending.
    const int paints = view->scene().paints;
    view->Refresh(false);
    ASSERT_TRUE(wait_until([&] { return view->scene().paints > paints; }));
    EXPECT_EQ(v.builds - builds, c.texture_builds);
    EXPECT_EQ(v.map_builds - maps, c.map_builds);
    if (c.texture_builds == 0) {
      EXPECT_EQ(v.texture, texture);
    }
    if (c.map_builds == 0) {
      EXPECT_EQ(v.transfer, transfer);
    }
    EXPECT_NE(v.texture, kNoVolumeTexture);
    EXPECT_NE(v.transfer, kNoVolumeTexture);
  }
}

// The choices' entries and selection (the mapping list's selection only: the
// files saved by other tests stay listed in the first window), the sliders'
// and check boxes' values.
std::vector<std::string> shown_values(const volume_page* p) {
  std::vector<std::string> out = {std::to_string(p->mapping->GetSelection())};
  for (wxChoice* c : {p->quality, p->landmark, p->surface}) {
    out.push_back(std::to_string(c->GetSelection()) + (c->IsEnabled() ? " on" : " off"));
    for (unsigned k = 0; k < c->GetCount(); ++k) out.push_back(c->GetString(k).ToStdString());
  }
  for (wxSlider* s : {p->translucency, p->gradient, p->clarity, p->wetness, p->radius})
    out.push_back(std::to_string(s->GetValue()));
  for (int i = 0; i < volume_page::kRows; ++i)
    out.push_back(std::to_string(p->row_enable[i]->GetValue()) + " " + std::to_string(p->row_opacity[i]->GetValue()) +
                  " " + std::to_string(p->row_data[i]->GetValue()));
  for (wxSlider* s : p->crop) out.push_back(std::to_string(s->GetValue()));
  for (wxCheckBox* c : {p->crop_reslice, p->outside_radius, p->outside_surface, p->antialias, p->use_alpha})
    out.push_back(std::to_string(c->GetValue()));
  return out;
}

// A new window's Volume page builds its controls only when first shown;
// shown after settings were written, a landmark added and the rows edited,
// it shows what the page built at start-up shows: the blank mapping for the
// edited rows among them. The colour check box shows the setting as the
// window was made (no procedure of the page refreshes it).
TEST(VolumePage, ShownLateShowsWhatThePageBuiltAtOnceShows) {
  resource_table_t& t = rt();
  const int32_t quality = t.RES_VOLUME_QUALITY->read(), translucency = t.RES_VOLUME_TRANSLUCENCY->read();
  const bool colours = t.RES_CMAP_VOLUME->read();
  landmarks& marks = *t.RES_LANDMARKS->read();
  const size_t before = marks.size();
  // The second window's page changes set the one current-page setting: the
  // main window starts on the page that window ends on, so that the two agree
  // after it.
  choose(VISUAL_PAGE_BLANK);
  volume_page* at_once = with_controls(main_frame->visuals->volume());
  {
    extra_frame extra(1400, 1000, true);
    MainFrame* f = extra.frame;
    volume_page* made = f->visuals->volume();
    ASSERT_FALSE(made->built());
    t.RES_VOLUME_QUALITY->write(2);
    t.RES_VOLUME_TRANSLUCENCY->write(33);
    t.RES_CMAP_VOLUME->write(!colours);
    marks.add_landmark({1, 2, 3}, L"apex", LM_DATA);
    t.LANDMARK->write();
    const int edited = (rows()[1].data_value + 7) % 256;
    rows()[1].data_value = edited;
    t.VOLUME->write();
    EXPECT_FALSE(made->built());

    f->visual_notebook->SetSelection(3);
    pump_events(3);
    ASSERT_TRUE(made->built());
    EXPECT_EQ(made->quality->GetSelection(), 2);
    EXPECT_EQ(made->translucency->GetValue(), 33);
    EXPECT_EQ(made->show_colours->GetValue(), colours);
    ASSERT_EQ(made->landmark->GetCount(), 2u + before);
    EXPECT_EQ(made->landmark->GetString(made->landmark->GetCount() - 1), "apex");
    EXPECT_TRUE(made->landmark->IsEnabled());
    EXPECT_EQ(made->mapping->GetSelection(), 0);
    EXPECT_EQ(made->row_data[1]->GetValue(), edited);
    EXPECT_EQ(shown_values(made), shown_values(at_once));
    f->visual_notebook->SetSelection(0);
    pump_events(3);
  }
  marks.items.resize(before);
  t.LANDMARK->write();
  t.RES_VOLUME_QUALITY->write(quality);
  t.RES_VOLUME_TRANSLUCENCY->write(translucency);
  t.RES_CMAP_VOLUME->write(colours);
  restore_mapping();
}

}  // namespace gui_volume_page
