// The Draw page's engines without a display: the derived-surface guard, the
// nearest frame of a point, the object info file and the export file names.
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/filename.h>

#include "data/contour.h"
#include "data/dynabuf.h"
#include "data/file_menu_ui.h"
#include "data/objects.h"
#include "registry/resource_table.h"
#include "surfaces/surface_interp.h"
#include "tasks/derived_surfaces.h"
#include "tasks/find_location.h"
#include "tasks/object_export.h"
#include "tasks/surface_import.h"
#include "tools/headless_session.h"
#include "common/fifo_guard.h"
#include "common/resource_access.h"

namespace test_object_export {

contour_object* objects() { return rt().RES_OBJECT->read(); }

// The square contour whose pixels x0..x1, y0..y1 lie inside.
contour_t box(double x0, double y0, double x1, double y1) {
  contour_t c;
  c.closed = true;
  c.vertices = {{x0, y0}, {x1 + 1, y0}, {x1 + 1, y1 + 1}, {x0, y1 + 1}};
  return c;
}

class Headless : public ::testing::Test {
 protected:
  void SetUp() override { session_ = std::make_unique<headless_session>(); }
  void TearDown() override {
    for (int k = 0; k < NUM_USER_OBJECTS; ++k) {
      delete rt().RES_SURFACE[k]->read();
      rt().RES_SURFACE[k]->write(nullptr);
    }
    session_.reset();
  }
  std::unique_ptr<headless_session> session_;
};

// --- the derived-surface guard

// Reads every surface at every commit, as the views do: a surface freed
// before the commit that drops it would be read after its deletion.
struct surface_reader {
  surface_reader() : functor(this, &surface_reader::seen) { rt().CONT->add_proc(&functor); }
  ~surface_reader() { rt().CONT->remove_proc(&functor); }
  void seen() {
    for (int k = 0; k < NUM_USER_OBJECTS; ++k)
      if (surface_interp* s = rt().RES_SURFACE[k]->read()) sum += s->volume;
  }
  pmf_functor<surface_reader> functor;
  double sum = 0;
};

class DerivedSurfaces : public Headless {
 protected:
  void put(int slot, int source) {
    auto* s = new surface_interp(slot);
    s->source_object = source;
    s->volume = 1;
    rt().RES_SURFACE[slot]->write(s);
  }
  // Questions asked, answered from answers in turn (OK when they run out).
  std::vector<wxString> asked;
  std::vector<bool> answers;
  derived_surface_question ask = [this](const wxString& caption, const wxString& text) {
    EXPECT_EQ(caption, "Cortical Surface Found");
    asked.push_back(text);
    return asked.size() > answers.size() || answers[asked.size() - 1];
  };
};

TEST_F(DerivedSurfaces, OrphansGoSilentlyOthersStay) {
  put(0, -1);
  put(1, 0);  // source alive
  put(2, 5);  // source without a surface
  surface_reader reader;
  EXPECT_FALSE(check_derived_surfaces(DERIVED_ORPHANS, ask));
  EXPECT_TRUE(asked.empty());
  EXPECT_NE(rt().RES_SURFACE[0]->read(), nullptr);
  EXPECT_NE(rt().RES_SURFACE[1]->read(), nullptr);
  EXPECT_EQ(rt().RES_SURFACE[2]->read(), nullptr);
}

TEST_F(DerivedSurfaces, OneObjectAsksAboutItsOwnLayersAndResetsTheirObjects) {
  objects()[0].name = L"Femur";
  objects()[4].name = L"Femur cortex";
  objects()[4].add_contour(2, box(1, 1, 3, 3));
  objects()[4].opacity = 0.3;
  objects()[4].volume = 2.5;
  put(0, -1);
  put(3, 1);  // made from another object: not asked about
  put(4, 0);
  surface_reader reader;
  EXPECT_FALSE(check_derived_surfaces(0, ask));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0],
            " Updating or deleting 'Femur' will delete the derived cortical surface 'Femur cortex'.\n"
            " Are you sure that you want to do this?");
  EXPECT_EQ(rt().RES_SURFACE[4]->read(), nullptr);
  EXPECT_NE(rt().RES_SURFACE[3]->read(), nullptr);
  EXPECT_TRUE(objects()[4].frames.empty());
  EXPECT_EQ(objects()[4].opacity, 1.0);
  EXPECT_EQ(objects()[4].volume, 0.0);
}

TEST_F(DerivedSurfaces, AllAsksInSlotOrderAndCancelKeepsEarlierDeletions) {
  objects()[2].name = L"Outer";
  objects()[5].name = L"Inner";
  put(0, -1);
  put(2, 0);
  put(5, 0);
  put(7, 0);
  answers = {true, false};
  surface_reader reader;
  EXPECT_TRUE(check_derived_surfaces(DERIVED_OF_ALL, ask));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0],
            " Updating all surfaces will delete the derived cortical surface 'Outer'.\n"
            " Are you sure that you want to do this?");
  EXPECT_NE(asked[1].Find("'Inner'"), wxNOT_FOUND);
  EXPECT_EQ(rt().RES_SURFACE[2]->read(), nullptr);
  EXPECT_NE(rt().RES_SURFACE[5]->read(), nullptr);
  EXPECT_NE(rt().RES_SURFACE[7]->read(), nullptr);
  EXPECT_NE(rt().RES_SURFACE[0]->read(), nullptr);
}

// --- the nearest frame

TEST(FindLocation, NearestFrameTiesToTheEarlierAndTruncatesPixels) {
  image_calibration_t c;
  c.xscale = 0.125;
  c.yscale = 0.25;
  std::vector<position_t> at(5);
  at[1].z = 0.25f;
  at[2].z = 0.5f;
  at[4].z = 1.0f;
  std::vector<const position_t*> positions{&at[0], &at[1], &at[2], nullptr, &at[4]};
  // Exactly between frames 0 and 1; x 3.5 and y -1.25 pixels truncate to 3, -1.
  frame_location found = nearest_frame(c, positions, vec3_t{0.4375, -0.3125, 0.125});
  EXPECT_EQ(found.frame, 0);
  EXPECT_EQ(found.x, 3);
  EXPECT_EQ(found.y, -1);
  // Frame 3 has no position: the nearest of the others.
  found = nearest_frame(c, positions, vec3_t{0, 0, 0.8});
  EXPECT_EQ(found.frame, 4);
  EXPECT_EQ(nearest_frame(c, {nullptr}, vec3_t{}).frame, -1);
}

TEST_F(Headless, LocatingNeedsProbePositionsAndFrames) {
  frame_store->positions.push_back(position_holder_t::create(position_t{}));
  rt().RES_BUF_FRAMES->write(1);
  rt().RES_POS_REC->write(false);
  EXPECT_EQ(locate_in_frames(vec3_t{}).frame, -1);
  rt().RES_POS_REC->write(true);
  EXPECT_EQ(locate_in_frames(vec3_t{}).frame, 0);
}

// --- the object info file

// Three 10 x 10 frames 1 mm apart of 1 mm pixels. Display byte at (x, y) of
// frame f: 10 (f + 1) + x % 2; raw value 32768 + 100 (f + 1) + 2 (x % 2).
class ObjectInfo : public Headless {
 protected:
  // Frames with display bytes only, or with raw values (16-bit data).
  void add_frames(bool with_raw) {
    for (int f = 0; f < 3; ++f) {
      auto* bytes = new uint8_t[100];
      auto* raw = with_raw ? new uint16_t[100] : nullptr;
      for (int i = 0; i < 100; ++i) {
        bytes[i] = uint8_t(10 * (f + 1) + (i % 10) % 2);
        if (raw) raw[i] = uint16_t(32768 + 100 * (f + 1) + 2 * ((i % 10) % 2));
      }
      frame_store->add_image(raw ? frame_image_t::create(bytes, raw, 100) : frame_image_t::create(bytes, 100));
      position_t p;
      p.z = 0.1f * f;
      frame_store->positions.push_back(position_holder_t::create(p));
    }
    rt().RES_BUF_FRAMES->write(3);
    rt().RES_BUF_DICOM->write(with_raw);
  }
  void SetUp() override {
    Headless::SetUp();
    resource_table_t& t = rt();
    t.RES_BUF_WIDTH->write(10);
    t.RES_BUF_HEIGHT->write(10);
    t.RES_POS_REC->write(true);
    t.RES_XSCALE->write(0.1);
    t.RES_YSCALE->write(0.1);
    t.RES_DICOM_HUM->write(1.0);
    t.RES_DICOM_HUB->write(-32768.0);
    t.RES_DICOM_UNITS->write(L"HU");
    t.CURRENT_MAX_OBJECTS->write(12);
    contour_object* o = objects();
    o[0].name = L"Femur";
    o[0].add_contour(0, box(2, 2, 5, 5));
    o[0].add_contour(2, box(2, 2, 5, 5));
    o[0].volume = 1.5;
    o[1].name = L"Tibia, left";
    o[1].add_contour(1, box(1, 1, 3, 2));
    o[3].name = L"Knee";
    o[3].add_contour(1, box(1, 1, 3, 2)).area = 0.0;  // measured as empty: no row
  }
};

const char* const kHeader =
    "Object,Frame,Volume (cc),Area (sq mm),Perimeter (mm),Average enclosed%s,Minimum enclosed%s,"
    "Maximum enclosed%s,Centre x (mm),Centre y (mm),Centre z (mm)\r\n";

std::string header(const char* unit) {
  return std::string(wxString::Format(kHeader, unit, unit, unit).utf8_str());
}

TEST_F(ObjectInfo, EightBitDataAsThePartWritesIt) {
  add_frames(false);
  const std::string expected = header("") +
                               "Femur, ,1.500, , ,20.500,10.000,31.000, , , \r\n"
                               "\"Tibia, left\", ,0.000, , ,20.667,20.000,21.000, , , \r\n"
                               "Knee, ,0.000, , , , , , , , \r\n"
                               "Femur,0, ,16.000,16.000,10.500,10.000,11.000,4.000,4.000,0.000\r\n"
                               "Femur,2, ,16.000,16.000,30.500,30.000,31.000,4.000,4.000,2.000\r\n"
                               "\"Tibia, left\",1, ,6.000,10.000,20.667,20.000,21.000,2.500,2.000,1.000\r\n";
  EXPECT_EQ(object_statistics_text(-1), expected);
  EXPECT_EQ(object_statistics_text(0), header("") +
                                           "Femur, ,1.500, , ,20.500,10.000,31.000, , , \r\n"
                                           "Femur,0, ,16.000,16.000,10.500,10.000,11.000,4.000,4.000,0.000\r\n"
                                           "Femur,2, ,16.000,16.000,30.500,30.000,31.000,4.000,4.000,2.000\r\n");
  EXPECT_EQ(object_statistics_text(2), header(""));
}

// The object line gives a surface's volume; a surface that is not closed
// holds 1e-5 cm^3 for "no volume", which was written as 0.000 cc. Its
// volume cell is empty; a closed surface's volume is given.
TEST_F(ObjectInfo, ASurfaceThatIsNotClosedGivesNoVolume) {
  add_frames(false);
  auto* s = new surface_interp(0);  // no mesh: no frame rows
  s->volume = 1e-5;
  s->closed = false;
  rt().RES_SURFACE[0]->write(s);
  EXPECT_EQ(object_statistics_text(0), header("") + "Femur, , , , , , , ,0.000,0.000,0.000\r\n");
  s->volume = 1.25;
  s->closed = true;
  EXPECT_EQ(object_statistics_text(0), header("") + "Femur, ,1.250, , , , , ,0.000,0.000,0.000\r\n");
  // Closed, but its contours sweep back over half of what one pass covers:
  // the passes cancel there.
  s->pass_volume = 2.5;
  s->return_volume = 1.25;
  EXPECT_EQ(object_statistics_text(0), header("") + "Femur, , , , , , , ,0.000,0.000,0.000\r\n");
}

TEST_F(ObjectInfo, SixteenBitDataInUnitsAndCalibratedDensity) {
  add_frames(true);
  EXPECT_EQ(object_statistics_text(1),
            header(" HU") + "\"Tibia, left\", ,0.000, , ,201.333,200.000,202.000, , , \r\n"
                            "\"Tibia, left\",1, ,6.000,10.000,201.333,200.000,202.000,2.500,2.000,1.000\r\n");
  rt().RES_DICOM_BMD_SCALE->write(2.0);
  rt().RES_DICOM_BMD_OFFSET->write(100.0);
  EXPECT_EQ(object_statistics_text(0),
            header(" (mg/ml)") + "Femur, ,1.500, , ,50.500,0.000,101.000, , , \r\n"
                                 "Femur,0, ,16.000,16.000,0.500,0.000,1.000,4.000,4.000,0.000\r\n"
                                 "Femur,2, ,16.000,16.000,100.500,100.000,101.000,4.000,4.000,2.000\r\n");
}

// --- export file names

TEST_F(Headless, PerObjectFilesAreSafeAndDistinct) {
  objects()[0].name = L"Femur";
  objects()[1].name = L"Tibia";
  objects()[2].name = L"femur";
  objects()[3].name = L"../up";
  objects()[4].name = L"";
  const std::vector<wxString> paths = per_object_surface_paths(L"/data/out/scan.ply", {0, 1, 2, 3, 4});
  const std::vector<wxString> expected{L"/data/out/scan_Femur.ply", L"/data/out/scan_Tibia.ply",
                                       L"/data/out/scan_femur_3.ply", L"/data/out/scan_.__up.ply",
                                       L"/data/out/scan_5.ply"};
  EXPECT_EQ(paths, expected);
}

TEST(ExportNames, TheOfferedNameCarriesThePreselectedFiltersExtension) {
  const struct {
    const wchar_t* name;
    object_export_kind filter;
    const wchar_t* offered;
  } cases[] = {
      {L"Object 0", object_export_kind::ply, L"Object 0.ply"},
      {L"Object 0", object_export_kind::vrml, L"Object 0.wrl"},
      {L"Object 0", object_export_kind::nifti_mask, L"Object 0.nii.gz"},
      {L"Object 0", object_export_kind::nrrd_mask, L"Object 0.nhdr"},
      {L"Object 0", object_export_kind::csv_info, L"Object 0.csv"},
      {L"Object 0", object_export_kind::text_info, L"Object 0.txt"},
      {L"Object 0", object_export_kind::all_files, L"Object 0"},
      // A dot inside the name is no extension; one already there is not doubled.
      {L"femur.left", object_export_kind::ply, L"femur.left.ply"},
      {L"femur.PLY", object_export_kind::ply, L"femur.PLY"},
      {L"", object_export_kind::ply, L""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(offered_export_name(c.name, int(c.filter)), c.offered) << c.name << " filter " << int(c.filter);
  EXPECT_EQ(offered_export_name(L"Object 0", -1), "Object 0");
  EXPECT_EQ(offered_export_name(L"Object 0", 7), "Object 0");
}

// A surface saved as "ball.ply" while the VRML filter was still chosen held
// VRML text: the name's extension decides when it names one of the filters.
TEST(ExportNames, TheNamesExtensionChoosesWhatIsWrittenOverTheFilter) {
  using k = object_export_kind;
  const struct {
    const wchar_t* path;
    k filter, written;
  } cases[] = {
      {L"/out/ball.ply", k::vrml, k::ply},
      {L"/out/ball.wrl", k::ply, k::vrml},
      {L"/out/ball.PLY", k::vrml, k::ply},
      {L"/out/ball.ply", k::ply, k::ply},
      {L"/out/ball.ply", k::all_files, k::ply},  // no longer an info file named .ply
      {L"/out/ball.csv", k::ply, k::csv_info},
      {L"/out/ball.txt", k::vrml, k::text_info},
      {L"/out/ball.nii.gz", k::vrml, k::nifti_mask},
      {L"/out/ball.gz", k::nrrd_mask, k::nrrd_mask},  // ".gz" alone names none
      {L"/out/ball.nhdr", k::ply, k::nrrd_mask},
      // No extension, or one no filter names: the filter decides.
      {L"/out/ball", k::vrml, k::vrml},
      {L"/out/ball", k::ply, k::ply},
      {L"/out/ball.stl", k::vrml, k::vrml},
      {L"/out/ply", k::vrml, k::vrml},
      {L"/out.ply/ball", k::vrml, k::vrml},  // a folder's dot is no extension
      {L"/out/.ply", k::vrml, k::vrml},
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(export_kind_for(c.path, int(c.filter))), int(c.written)) << c.path << " filter " << int(c.filter);
}

// The save dialog's name follows its filter: the extension of a name that
// ends in one of the dialog's extensions becomes the new filter's.
TEST(ExportNames, TheNameFollowsTheFilterChosen) {
  const wxString wildcard = OBJECT_EXPORT_WILDCARD;
  const struct {
    const wchar_t* name;
    int filter;
    const wchar_t* shown;
  } cases[] = {
      {L"ball.ply", 0, L"ball.wrl"},
      {L"ball.wrl", 1, L"ball.ply"},
      {L"ball.PLY", 0, L"ball.wrl"},
      {L"ball.nii.gz", 1, L"ball.ply"},  // the longest extension that fits
      {L"ball.ply", 2, L"ball.nii.gz"},
      {L"ball.ply", 6, L"ball.ply"},  // All files: as it is
      {L"ball", 0, L"ball"},          // no extension to replace
      {L"ball.stl", 0, L"ball.stl"},  // not one of the dialog's
      {L"my.ply.notes", 0, L"my.ply.notes"},
      {L".ply", 0, L".ply"},
      {L"", 0, L""},
      {L"ball.ply", 7, L"ball.ply"},  // no such filter
      {L"ball.ply", -1, L"ball.ply"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(name_for_filter(c.name, wildcard, c.filter), c.shown) << c.name << " filter " << c.filter;
  // A filter of several patterns gives its first; any of them is replaced.
  const wxString labels = L"NIfTI|*.nii;*.nii.gz|Analyze|*.hdr|Odd|*.?bj|None|";
  EXPECT_EQ(name_for_filter(L"head.hdr", labels, 0), "head.nii");
  EXPECT_EQ(name_for_filter(L"head.nii.gz", labels, 1), "head.hdr");
  EXPECT_EQ(name_for_filter(L"head.hdr", labels, 2), "head.hdr");
  EXPECT_EQ(name_for_filter(L"head.hdr", labels, 3), "head.hdr");
}

// Import reads a file by its first bytes: PLY's "ply" line, VRML's "#VRML".
TEST(SurfaceFiles, TheContentChoosesTheParser) {
  const struct {
    std::string head;
    surface_file_kind kind;
  } cases[] = {
      {"ply\nformat ascii 1.0\n", surface_file_kind::ply},
      {"ply\r\nformat binary_little_endian 1.0\r\n", surface_file_kind::ply},
      {"#VRML V2.0 utf8\n", surface_file_kind::vrml},
      {"#VRML V1.0 ascii\n", surface_file_kind::vrml},
      {"plywood\n", surface_file_kind::neither},
      {"ply", surface_file_kind::neither},  // cut short
      {"#VRM", surface_file_kind::neither},
      {" ply\n", surface_file_kind::neither},
      {"solid ball\n", surface_file_kind::neither},  // an STL file
      {std::string("\0\0\0\0", 4), surface_file_kind::neither},
      {"", surface_file_kind::neither},
  };
  for (const auto& c : cases) EXPECT_EQ(int(surface_file_kind_of(c.head)), int(c.kind)) << c.head;

  const std::string dir = testing::TempDir() + "surface_kinds_" + std::to_string(::getpid());
  ASSERT_TRUE(wxFileName::Mkdir(wxString::FromUTF8(dir), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
  auto write = [&](const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return wxString::FromUTF8(path);
  };
  EXPECT_EQ(surface_file_kind_at(write("vrml.ply", "#VRML V2.0 utf8\nShape {}\n")), surface_file_kind::vrml);
  EXPECT_EQ(surface_file_kind_at(write("ply.wrl", "ply\nformat ascii 1.0\nend_header\n")), surface_file_kind::ply);
  const wxString notes = write("notes.ply", "my notes\n");
  EXPECT_EQ(surface_file_kind_at(notes), surface_file_kind::neither);
  EXPECT_EQ(surface_file_refusal(notes),
            "'" + notes + "' is not a surface file: a PLY file starts with \"ply\" and a VRML file with \"#VRML\". "
            "Nothing was imported.");
  const wxString missing = wxString::FromUTF8(dir + "/missing.ply");
  EXPECT_EQ(surface_file_kind_at(missing), surface_file_kind::neither);
  EXPECT_EQ(surface_file_refusal(missing), "Could not open the surface file '" + missing + "'.");
  // A named pipe is refused at once, saying what it is.
  {
    fifo_guard pipe(dir + "/pipe.ply");
    ASSERT_TRUE(pipe.made());
    const wxString p = wxString::FromUTF8(pipe.path());
    EXPECT_EQ(surface_file_kind_at(p), surface_file_kind::neither);
    EXPECT_EQ(surface_file_refusal(p), "Could not open the surface file '" + p +
                                           "': this is a named pipe (FIFO), not a regular file; Norvelith reads "
                                           "data only from regular files.");
    EXPECT_FALSE(pipe.released()) << "the surface import waited on the pipe";
  }
  wxFileName::Rmdir(wxString::FromUTF8(dir), wxPATH_RMDIR_RECURSIVE);
}

TEST(ScriptPaths, ANameWithoutAFolderGoesToTheResultsFolder) {
  EXPECT_EQ(script_results_path(L"bone.ply", L"/results"), "/results/bone.ply");
  EXPECT_EQ(script_results_path(L"/elsewhere/bone.ply", L"/results"), "/elsewhere/bone.ply");
  EXPECT_EQ(script_results_path(L"bone.ply", L"INITIAL_STATE"), "bone.ply");
}

}  // namespace test_object_export
