// Emptying and resetting the data set, conversion of files of older versions
// and the test for an evenly spaced stack of frames.
#include <cmath>

#include "data/convert.h"
#include "data/curves.h"
#include "data/dynabuf.h"
#include "data/landmarks.h"
#include "data/reslice_info.h"
#include "native_test_support.h"
#include "surfaces/surface_interp.h"

namespace {

using native_reset = native_test;

// Objects 3 and 200 get the same contour and a surface of their own, and the landmarks are a data
// one and a fiducial. Each pair is set up so that one half must vanish and the other must survive,
// which shows what clear_data() spares as well as what it removes.
TEST_F(native_reset, ClearDataEmptiesTheDataSetButKeepsFiducialsAndTheModel) {
  recorded_pages pages;
  // Must come before clear_data(): with pages set, the counters in pages record what they were
  // asked to do, while without them the volume rows are reset directly, as the second half of the
  // test checks.
  set_data_set_pages(&pages);
  frame_store->add_image(frame_image_t::create(new uint8_t[4], 4));
  frame_store->timestamps.push_back(1);
  t().RES_DICOM_FRAME_LIST->read()->push_back(3);
  contour_t c;
  c.vertices = {{1, 1}, {2, 2}};
  object(3).add_contour(0, c);
  object(3).name = "Liver";
  object(3).opacity = 0.2;
  object(200).add_contour(0, c);
  // Two separate surfaces, because the checks compare pointers: the slot of object 3 must become
  // null, while that of object 200 must still hold this very object and not a copy. The test
  // itself deletes neither.
  auto* surface = new surface_interp;
  auto* model_surface = new surface_interp;
  t().RES_SURFACE[3]->write(surface);
  t().RES_SURFACE[200]->write(model_surface);
  t().RESLICE->read()[2].set_centre({1, 2, 3}, false);
  t().RES_COMMENT->read()->push_back("note");
  // Both landmarks lie at the same point, so the position cannot be what decides which of them is
  // kept.
  marks().add_landmark({1, 1, 1}, "A", LM_DATA);
  marks().add_landmark({1, 1, 1}, "Fiducial 1", LM_FIDUCIAL);
  t().RES_CURVE->read()->curves.push_back(curve_t());

  clear_data();
  EXPECT_TRUE(frame_store->images.empty());
  EXPECT_TRUE(frame_store->timestamps.empty());
  EXPECT_TRUE(t().RES_DICOM_FRAME_LIST->read()->empty());
  EXPECT_TRUE(object(3).frames.empty());
  // The default name also depends on the contours being gone: assign_default_names_and_colours()
  // lets an object that still has contours keep its name, and "Liver" would then remain.
  EXPECT_EQ(object(3).name, "Object 3");
  EXPECT_EQ(object(3).opacity, 1.0);
  // Looks at pending() rather than read(), since a written value shows up in read() only once it
  // is committed and the test makes no commit of its own here.
  EXPECT_EQ(t().RES_SURFACE[3]->pending(), nullptr);
  EXPECT_EQ(object(200).frames.size(), 1u);
  EXPECT_EQ(t().RES_SURFACE[200]->pending(), model_surface);
  EXPECT_FALSE(t().RESLICE->read()[2].defined);
  EXPECT_EQ(t().RESLICE->read()[2].centre.z, 0.0);
  EXPECT_TRUE(t().RES_COMMENT->read()->empty());
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0].kind, LM_FIDUCIAL);
  EXPECT_EQ(t().RES_CURVE->read()->size(), 0u);
  EXPECT_EQ(pages.volume_resets, 1);
  EXPECT_EQ(pages.landmark_lists, 1);
  EXPECT_EQ(pages.curve_lists, 1);

  // Without the pages the colour mapping falls back to the built-in rows.
  set_data_set_pages(nullptr);
  // The pointer is fetched once and used again after clear_data(), so the checks below also need
  // the rows to be reset in place rather than replaced by a new array.
  volume_object* rows = t().RES_VOLUME->read();
  // Both values are chosen to differ from what the reset must give, 7 against 255 and 1 against 0,
  // so a clear_data() that left the rows alone would fail.
  rows[1].opacity = 7;
  rows[5].enabled = 1;
  clear_data();
  // A newly constructed volume_object has opacity and data_value 0, so the 255 in row 1 can be
  // told from a plain reconstruction. Row 5, by contrast, goes back to the constructor's values:
  // disabled, with roughness 100.
  EXPECT_EQ(rows[1].opacity, 255);
  EXPECT_EQ(rows[1].data_value, 255);
  EXPECT_EQ(rows[0].enabled, 1);
  EXPECT_EQ(rows[5].enabled, 0);
  EXPECT_EQ(rows[5].roughness, 100);
}

TEST_F(native_reset, ResetGivesThePerDataSetValues) {
  // Each value written here differs from the one expected after the reset. RES_DICOM_BMD_PHANTOM
  // is not written, so for it just the final value is checked, not that the reset changed it.
  t().RES_BUF_DICOM->write(true);
  t().RES_DICOM_BMD_SCALE->write(3.0);
  t().RES_DICOM_UNITS->write("HU");
  t().RES_VERSION->write("7.27");
  t().RES_MASKED_DATA->write(2);
  reset_data_resources();
  EXPECT_TRUE(t().RES_BUF_DICOM->read());  // nothing committed yet
  // Commits the values that reset_data_resources() has written; until this call read() still
  // returns the old ones, so the checks of the new values have to follow it.
  base_res_t::make_pending_writes_happen();
  EXPECT_FALSE(t().RES_BUF_DICOM->read());
  EXPECT_EQ(t().RES_DICOM_BMD_SCALE->read(), 1.0);
  EXPECT_EQ(t().RES_DICOM_UNITS->read(), "??");
  EXPECT_EQ(t().RES_DICOM_BMD_PHANTOM->read(), "No");
  EXPECT_EQ(t().RES_VERSION->read(), "3.6");
  EXPECT_EQ(t().RES_MASKED_DATA->read(), 0);
}

// ---- conversion ------------------------------------------------------------

class sixteen_bit_source : public medical_source {
 public:
  // Leaves both buffers untouched. The files made by read_version() hold no frames, so the
  // conversion tests need no pixels from the source.
  int32_t read_frame(const wxString&, int32_t, int32_t, uint16_t*, uint8_t*) override { return 0; }
  bool data_8bit() const override { return false; }
  bool data_16bit() const override { return true; }
  wxString source_type() const override { return "DICOM"; }
  wxString value_units() const override { return "HU"; }
  // The comma operator performs both assignments in one statement. The tests look for these
  // numbers again as RES_DICOM_HUM 2 and RES_DICOM_HUB -1024.
  void file_rescale(double& s, double& i) const override { s = 2.0, i = -1024.0; }
  bool sort_frames() override { return false; }
  void reset_data_source() override {}
};

// Each test writes a small text file of some version, reads it back through read_hm() and looks at
// the resources afterwards. The medical source is a member, so it exists for the whole of the test
// that hands out its address.
class native_convert : public native_test {
 protected:
  // Reads a frameless file of the version with the body lines given.
  void read_version(const std::string& version, const std::string& body, bool medical) {
    // The version and the body lines go after RES_END_HEADER, and an empty version leaves the
    // RES_VERSION line out altogether. Every call overwrites the same v.hm, so a test can read
    // several versions one after the other.
    write_file("v.hm", std::string("RES_BUF_FRAMES 0\nRES_BUF_WIDTH 2\nRES_BUF_HEIGHT 2\n") +
                           (medical ? "RES_BUF_DICOM true\n" : "") + "RES_END_HEADER\n" +
                           (version.empty() ? "" : "RES_VERSION " + version + "\n") + body);
    // Has to precede read_hm(), because the conversion takes the units and the rescale values from
    // the source while the file is being read.
    if (medical) set_medical_source(&source_);
    // A failed ASSERT leaves this helper only; the calling test carries on with its own checks.
    ASSERT_TRUE(read_hm("v.hm"));
  }
  // Just the yes or no is of interest; the text put into groups is dropped.
  bool data_changed() {
    wxString groups;
    return base_res_t::describe_changed_groups(3, groups);
  }
  sixteen_bit_source source_;
};

TEST_F(native_convert, OldMedicalFileGetsEveryConversion) {
  t().RES_LIGHTING_LEFT_RIGHT->write(0.3);  // the user's own lighting
  // All values are in the file itself, because those a file lacks are left unconverted. Lighting
  // left/right and up/down start from the same size, 0.75, so that their different conversions can
  // be seen.
  read_version("5",
               "RES_THICKNESS_SCALE_MM 40\nRES_THICKNESS_CREATE_INNER 1\n"
               "RES_THICKNESS_CREATE_OUTER 1\nRES_LIGHTING_LEFT_RIGHT 0.75\n"
               "RES_LIGHTING_UP_DOWN -0.75\n",
               true);
  // Worked numbers: the scale goes from 40 to 400, ten times as much. Below, inner goes from 1 to
  // 3 but outer from 1 to 2, and the lighting values end at a third of 0.75 and at two thirds of
  // -0.75, so no common factor serves for both.
  EXPECT_EQ(t().RES_THICKNESS_SCALE_MM->read(), 400);
  EXPECT_EQ(t().RES_DICOM_HUM->read(), 2.0);
  EXPECT_EQ(t().RES_DICOM_HUB->read(), -1024.0);
  EXPECT_EQ(t().RES_DICOM_UNITS->read(), "HU");
  EXPECT_EQ(t().RES_THICKNESS_CREATE_INNER->read(), 3);
  EXPECT_EQ(t().RES_THICKNESS_CREATE_OUTER->read(), 2);
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_LEFT_RIGHT->read(), 0.25);
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_UP_DOWN->read(), -0.5);
  EXPECT_EQ(t().RES_VERSION->read(), "7.27");
  // A conversion counts as a change to the data, so the user can be asked to save it.
  EXPECT_TRUE(data_changed());
  // The file has no units line, so taking "HU" from the source contradicts nothing and passes
  // without a warning. The next test has a file that states other units.
  EXPECT_EQ(log_.count(wxLOG_Warning), 0);
  // The file's values do not become the user's own.
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_LEFT_RIGHT->user_value(), 0.3);
}

TEST_F(native_convert, UnitsAreAdjustedToTheDataFilesWithAReport) {
  read_version("7.25", "RES_DICOM_UNITS ??\nRES_DICOM_HUM 2\nRES_DICOM_HUB -1024\n", true);
  EXPECT_EQ(t().RES_DICOM_UNITS->read(), "HU");
  EXPECT_TRUE(log_.has(wxLOG_Warning,
                       "Resource for data units adjusted to match data files.\nPlease ensure the "
                       "file is saved if you want to preserve the conversion."));
  EXPECT_EQ(t().RES_VERSION->read(), "7.27");
}

TEST_F(native_convert, VersionTextsDecideWhatIsConverted) {
  // What one version text must lead to: the version held after reading, and what becomes of a
  // stored RES_THICKNESS_CREATE_INNER of 1.
  struct version_case {
    const char* version;
    const char* version_after;
    int inner_after;
  };
  // "7.26" and the unreadable "abc" are left exactly as they are. "7.12a" is old enough for inner
  // to go from 1 to 3, while "7.13" just has its version raised, so the limit for that conversion
  // lies between these two. The letter after the number must not make the text unreadable.
  const version_case cases[] = {
      {"7.26", "7.26", 1}, {"7.12a", "7.27", 3}, {"abc", "abc", 1}, {"7.13", "7.27", 1}};
  for (const version_case& c : cases) {
    SCOPED_TRACE(c.version);
    read_version(c.version, "RES_THICKNESS_CREATE_INNER 1\n", false);
    EXPECT_EQ(t().RES_VERSION->read(), c.version_after);
    EXPECT_EQ(t().RES_THICKNESS_CREATE_INNER->read(), c.inner_after);
    // A file counts as changed exactly when its version text was replaced. One side is made a
    // wxString so that the texts are compared and not two char pointers. As "abc" follows "7.12a",
    // reading a file must also clear the changed state left by the one before.
    EXPECT_EQ(data_changed(), wxString(c.version) != c.version_after);
  }
}

TEST_F(native_convert, OnlyTheFilesOwnValuesAreConverted) {
  // These are the results of the lighting conversion for version 5 above. In a 7.20 file they are
  // already in the new units and must come through unaltered.
  read_version("7.20", "RES_LIGHTING_LEFT_RIGHT 0.25\nRES_LIGHTING_UP_DOWN -0.5\n", false);
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_LEFT_RIGHT->read(), 0.25);
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_UP_DOWN->read(), -0.5);

  // Values a file lacks are the user's, already in today's units: reading
  // two old files in a row must not shrink them twice.
  t().RES_LIGHTING_LEFT_RIGHT->write(0.6);
  // If the user's value were converted along with the file, 40 would become 400 after the first
  // reading and 4000 after the second.
  t().RES_THICKNESS_SCALE_MM->write(40);
  for (int i = 0; i < 2; ++i) read_version("4", "", false);
  EXPECT_DOUBLE_EQ(t().RES_LIGHTING_LEFT_RIGHT->read(), 0.6);
  EXPECT_EQ(t().RES_THICKNESS_SCALE_MM->read(), 40);
}

// ---- image stacks ----------------------------------------------------------

class native_stack : public native_test {
 protected:
  // Frames at the given distances along frame 0's normal (NaN: no records).
  void frames_at(const std::vector<double>& z, double x_step = 0.0) {
    // The store is refilled for every case, so frames and positions of the case before must go
    // first.
    frame_store->clear();
    for (size_t k = 0; k < z.size(); ++k) {
      frame_store->add_image(frame_image_t::create(new uint8_t[1], 1));
      // A NaN adds the image but no position, so the list of positions stays shorter than that of
      // images, and empty if every entry is NaN. The other positions are narrowed to float, which
      // is why results are compared with a tolerance. x_step moves frame k sideways by k * x_step.
      if (!std::isnan(z[k]))
        frame_store->positions.push_back(position_holder_t::create(
            {static_cast<float>(k * x_step), 0.0f, static_cast<float>(z[k]), 0, 0, 0}));
    }
  }
  // Leaves out frame skip without closing the gap: spaced(10, 0.1, 5) gives nine places, with 0.4
  // followed directly by 0.6. The default -1 matches no k, so nothing is left out.
  static std::vector<double> spaced(int n, double step, int skip = -1) {
    std::vector<double> z;
    for (int k = 0; k < n; ++k)
      if (k != skip) z.push_back(k * step);
    return z;
  }
  // Places along the normal as a scanner writes them: start + k * step mm,
  // rounded to 0.1 mm; given in cm.
  static std::vector<double> written(int n, double start_mm, double step_mm) {
    std::vector<double> z;
    // Example with start 12.35 and step 3.33333: for k = 1 the place is 15.68333 mm, which rounds
    // to 157 tenths and is stored as 1.57 cm.
    for (int k = 0; k < n; ++k) z.push_back(std::round((start_mm + k * step_mm) * 10) / 100);
    return z;
  }
  // Works on a copy, so one series can serve several cases. With remove set the frame is taken out
  // and by is ignored; otherwise the frame is moved by that many cm.
  static std::vector<double> changed(std::vector<double> z, size_t k, double by, bool remove = false) {
    if (remove)
      z.erase(z.begin() + static_cast<long>(k));
    else
      z[k] += by;
    return z;
  }
  // Puts a second copy of frame k in front of it. With 20 places and k = 8 there are then 21, and
  // frame 9 is the first that lies no further on than its predecessor.
  static std::vector<double> repeated(std::vector<double> z, size_t k) {
    z.insert(z.begin() + static_cast<long>(k), z[k]);
    return z;
  }
  // The slope of the least-squares line through (k, z[k]) less frame 0's place.
  static double fitted_step(const std::vector<double>& z) {
    // Needs at least two places, since with one the divisor at the end is zero. For two places 0
    // and d the sums are sk = 1, sz = d, skk = 1 and skz = d, which gives (2d - d) / (2 - 1) = d.
    const double n = static_cast<double>(z.size());
    double sk = 0, sz = 0, skk = 0, skz = 0;
    for (size_t k = 0; k < z.size(); ++k) {
      const double zk = z[k] - z[0];
      sk += k;
      sz += zk;
      skk += double(k) * k;
      skz += k * zk;
    }
    return (n * skz - sk * sz) / (n * skk - sk * sk);
  }
};

// Positions rounded as scanners write them still make a stack, spaced as the
// grid that fits them best; a missing, repeated or displaced frame does not.
TEST_F(native_stack, RoundedPositionsFitTheirGridFaultsStayUneven) {
  struct stack_case {
    const char* what;
    std::vector<double> z;
    const char* warning;  // "": an even stack
  };
  const std::vector<double> ge = written(20, -33.42, 7.0149);       // gaps 7.0 and 7.1
  const std::vector<double> thirds = written(20, 12.35, 3.33333);   // up to 1.5 % off
  // Frame numbers in the warnings count from 0 in the list as it stands: with frame 12 of 20
  // removed, its successor is frame 12 of 19. In the drifting series no single gap stands out, but
  // the last frame lies at 0.936 instead of 0.9, a third of a spacing off, so just the general
  // wording is checked.
  const stack_case cases[] = {
      {"20 slices of 7 mm written to 0.1 mm", ge, ""},
      {"3.333 mm slices written to 0.1 mm", thirds, ""},
      {"3.333 mm slices the other way", written(20, 40.0, -3.33333), ""},
      {"1.25 mm slices written exactly", written(30, 0.0, 1.25), ""},
      {"two frames", written(2, 3.0, 3.33333), ""},
      {"a frame missing", changed(thirds, 12, 0, true), "starting from frame 12 of 19"},
      {"a frame repeated", repeated(thirds, 8), "starting from frame 9 of 21"},
      {"a frame a tenth of a spacing off", changed(thirds, 7, 0.033333), "starting from frame 7 of 20"},
      {"the last frame a tenth off", changed(ge, 19, 0.07), "starting from frame 19 of 20"},
      {"the middle of three a tenth off", changed(spaced(3, 0.3), 1, 0.03), "starting from frame 1 of 3"},
      {"the last of four a tenth off", changed(spaced(4, 0.3), 3, 0.03), "starting from frame 3 of 4"},
      {"slow drift, each gap 1 % longer", {0, 0.1, 0.201, 0.303, 0.406, 0.51, 0.615, 0.721, 0.828, 0.936},
       "not evenly spaced"},
  };
  t().RES_BUF_DICOM->write_no_changeprocs(true);
  for (const stack_case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied for each case, so the warnings looked for below can only come from this one.
    log_.clear();
    // No case expects -9; it displaces the spacing found for the case before.
    t().RES_ZSCALE->write(-9.0);
    frames_at(c.z);
    check_for_image_stack();
    // Tests the first character: an empty text means that the frames must pass as an even stack.
    if (*c.warning) {
      EXPECT_EQ(t().RES_ZSCALE->read(), 0.0);
      EXPECT_TRUE(log_.has(wxLOG_Warning, c.warning));
    } else {
      // The expected slope is computed from the double values, while the frames hold floats; the
      // 1e-6 covers that difference.
      EXPECT_NEAR(t().RES_ZSCALE->read(), fitted_step(c.z), 1e-6);
      EXPECT_EQ(log_.count(wxLOG_Warning), 0);
    }
  }
  // The fitted spacing is the series' own, within a hundredth of a percent.
  frames_at(ge);
  check_for_image_stack();
  // The series was made with 7.0149 mm, that is 0.70149 cm. Taking a single gap of 0.70 or 0.71 cm
  // as the spacing would miss by more than 0.001 and fail.
  EXPECT_NEAR(t().RES_ZSCALE->read(), 0.70149, 0.0001);
}

TEST_F(native_stack, EvenStacksGiveTheirSpacingOthersZero) {
  // Unlike the table above, this one states spacing and warning separately, because some stacks
  // are turned down with a spacing of 0 and no warning at all. The spacing is signed: frames
  // running against the normal give a negative one.
  struct stack_case {
    const char* what;
    std::vector<double> z;
    double x_step;
    double spacing;
    const char* warning;  // "" for none
  };
  const double nan = std::nan("");
  // In {0, 0, 0.2} the fault lies at the very start and is passed over quietly, while {0, 0.1, 0}
  // begins with a proper gap and is reported from frame 2. With x_step 0.05 the frames are evenly
  // spaced, but move half as far sideways as forwards.
  const stack_case cases[] = {
      {"even", spaced(10, 0.1), 0, 0.1, ""},
      {"reversed", spaced(10, -0.1), 0, -0.1, ""},
      {"frame 5 missing", spaced(10, 0.1, 5), 0, 0,
       "not evenly spaced, starting from frame 5 of 9"},
      {"duplicated frame", {0, 0.1, 0.2, 0.2, 0.3}, 0, 0, "starting from frame 3 of 5"},
      {"second frame in place of the first", {0, 0, 0.2}, 0, 0, ""},
      {"third frame in place of the first", {0, 0.1, 0}, 0, 0, "starting from frame 2 of 3"},
      {"not along the normal", spaced(4, 0.1), 0.05, 0, ""},
      {"no locations", std::vector<double>(20, nan), 0, 0,
       "This data contains multiple 2D frames with no locations."},
  };
  t().RES_BUF_DICOM->write_no_changeprocs(true);
  for (const stack_case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.clear();
    t().RES_ZSCALE->write(-9.0);
    frames_at(c.z, c.x_step);
    check_for_image_stack();
    EXPECT_NEAR(t().RES_ZSCALE->read(), c.spacing, 1e-6);
    if (*c.warning) {
      EXPECT_TRUE(log_.has(wxLOG_Warning, c.warning));
    } else {
      EXPECT_EQ(log_.count(wxLOG_Warning), 0);
    }
  }

  // Calibration angles rule the test out; expert mode and scripts stay quiet.
  frames_at(spaced(10, 0.1));
  // The same ten frames gave 0.1 in the first case; now the roll angle of 5 must bring the spacing
  // to 0.
  t().RES_ROLL->write_no_changeprocs(5.0);
  check_for_image_stack();
  EXPECT_EQ(t().RES_ZSCALE->pending(), 0.0);
  log_.clear();
  frames_at(std::vector<double>(20, nan));
  t().RES_EXPERT_MODE->write_no_changeprocs(true);
  check_for_image_stack();
  // Switched off again before the script flag goes on, so that just one of the two is set in each
  // run. The log is not cleared in between, so the count at the end covers both.
  t().RES_EXPERT_MODE->write_no_changeprocs(false);
  t().RES_IN_SCRIPT->write_no_changeprocs(true);
  check_for_image_stack();
  EXPECT_EQ(log_.count(wxLOG_Warning), 0);
}

}  // namespace
