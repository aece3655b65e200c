// Which series the files under what the user opened form, what is offered,
// what is left out and what is refused: the decision from the files' headers
// alone (a table of folders, good ones beside bad ones), and the same folders
// written with pydicom opened through the loader as a folder and by one
// file, the frames that load told by the ids the generator put in them
// (make_series_decision_fixtures.py).
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "common/log_capture.h"
#include "data/data_reset.h"
#include "data/file_menu.h"
#include "data/native_file.h"
#include "dicom_load_test.h"
#include "medical/dicom_utility.h"
#include "medical/series_decision.h"
#include "medical_support.h"
#include "registry/resource_table.h"
#include "tools/headless_session.h"

namespace series_decision {

const char* const kMR = "1.2.840.10008.5.1.4.1.1.4";

// A single-frame 8 x 8 MR slice of series `uid` at z (mm), axial, as the
// folder scan describes it; change adjusts it.
series_file_t slice(const std::string& name, const char* uid, double z,
                    const std::function<void(series_file_t&)>& change = nullptr) {
  series_file_t f;
  f.path = "/exam/" + name;
  f.folder = "/exam";
  f.taken = true;
  dicom_identity_t& h = f.header;
  h.is_dicom = true;
  h.sop_class_uid = kMR;
  h.sop_instance_uid = "1.9." + name;
  h.has_series_uid = true;
  h.series_uid = uid;
  h.has_position = h.places_frames = true;
  h.position = {0, 0, z};
  h.has_orientation = true;
  h.row_dir = {1, 0, 0};
  h.col_dir = {0, 1, 0};
  h.has_image_size = true;
  h.rows = h.columns = 8;
  h.has_spacing = true;
  h.spacing[0] = h.spacing[1] = 0.5;
  h.has_pixel_data = true;
  if (change) change(f);
  return f;
}

void localizer(series_file_t& f) {
  f.header.image_type = "ORIGINAL\\PRIMARY\\LOCALIZER";
  f.header.row_dir = {1, 0, 0};
  f.header.col_dir = {0, 0, -1};
  f.header.columns = 10;
  f.header.rows = 12;
}

std::vector<series_file_t> run(const char* prefix, const char* uid, int n, double z0 = 0,
                               const std::function<void(series_file_t&)>& change = nullptr) {
  std::vector<series_file_t> out;
  for (int k = 0; k < n; ++k) out.push_back(slice(prefix + std::to_string(k), uid, z0 + 2.0 * k, change));
  return out;
}

std::vector<series_file_t> join(std::initializer_list<std::vector<series_file_t>> parts) {
  std::vector<series_file_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What a decision offers and does, in words a table can hold: each line as
// "frames[part]", the default line, the refused files, the copies and the
// objects without an image left out.
std::string summary(const series_decision_t& d, const std::vector<series_file_t>& files) {
  std::ostringstream s;
  for (const series_line_t& l : d.lines) s << l.frame_count << (l.part.empty() ? "" : "[" + l.part.ToStdString() + "]") << " ";
  s << "default " << d.default_line;
  for (const series_refusal_t& r : d.refusals) s << "; refused " << files[r.file].path.AfterLast('/');
  for (const series_note_t& c : d.copies)
    s << "; copy " << files[c.file].path.AfterLast('/') << " of " << files[c.same_as].path.AfterLast('/');
  for (const series_note_t& n : d.no_image) s << "; no image " << files[n.file].path.AfterLast('/');
  return s.str();
}

TEST(SeriesDecision, FoldersGoodAndBadGiveTheirSeriesPartsAndRefusals) {
  auto no_pixels = [](series_file_t& f) {
    f.taken = false;
    f.header.has_pixel_data = false;
    f.header.sop_class_uid = "1.3.46.670589.11.0.0.12.4";
  };
  auto cut = [](series_file_t& f) {
    f.header.cut = true;
    f.header.cut_at = "its pixel data (7FE0,0010)";
  };
  auto b1000 = [](series_file_t& f) {
    f.header.has_b_value = true;
    f.header.b_value = 1000;
  };
  auto b0 = [](series_file_t& f) {
    f.header.has_b_value = true;
    f.header.b_value = 0;
  };
  // What the scan keeps of an image of another format.
  auto other_image = [](series_file_t& f) {
    f.header = dicom_identity_t();
    f.header.rows = f.header.columns = 8;
    f.header.spacing[0] = f.header.spacing[1] = 0.5;
  };
  auto copy_of = [](const series_file_t& original, const std::string& name) {
    series_file_t f = original;
    f.path = "/exam/" + name;
    return f;
  };
  const std::vector<series_file_t> ct = run("ct", "1.1", 5);
  // The first n files of the series as a copy in the folder `folder` beside.
  auto copied_to = [&](const char* folder, size_t n) {
    std::vector<series_file_t> out(ct.begin(), ct.begin() + long(n));
    for (series_file_t& f : out) {
      f.folder = std::string("/exam/") + folder;
      f.path = f.folder + "/" + f.path.AfterLast('/');
    }
    return out;
  };
  // The files of the series from `from` to `to` in the folder `folder` beside.
  auto piece = [&](const char* folder, size_t from, size_t to) {
    std::vector<series_file_t> out(ct.begin() + long(from), ct.begin() + long(to));
    for (series_file_t& f : out) {
      f.folder = std::string("/exam/") + folder;
      f.path = f.folder + "/" + f.path.AfterLast('/');
    }
    return out;
  };
  // One multi-frame file of `frames` frames whose pixel data hold `held`;
  // `placed` when the file places each frame.
  auto multi_frame = [](const std::string& name, int frames, long held, bool placed) {
    return slice(name, ("7." + name).c_str(), 0, [=](series_file_t& f) {
      f.multi_frame = true;
      f.header.frames = frames;
      f.header.frames_held = held;
      f.header.has_position = f.header.places_frames = placed;
    });
  };
  // Three images at each of four places.
  std::vector<series_file_t> time_series = run("t", "5.5", 12);
  for (size_t k = 0; k < time_series.size(); ++k) time_series[k].header.position.z = 2.0 * double(k % 4);
  struct {
    const char* what;
    std::vector<series_file_t> files;
    std::string gives;
  } cases[] = {
      {"one series", ct, "5 default 0"},
      {"a private object without pixel data under the series' UID",
       join({ct, {slice("XX_0546", "1.1", 0, no_pixels)}}), "5 default 0; no image XX_0546"},
      {"a scout under the series' UID, sorting first",
       join({{slice("a_scout", "1.1", 0, localizer)}, ct}), "1[localizer, 10 x 12 images, another orientation] 5 default 1"},
      {"a localizer series of more images beside the series",
       join({run("loc", "2.2", 7, 0, localizer), ct}), "7 5 default 1"},
      {"localizers alone: the largest", join({run("loc", "2.2", 2, 0, localizer), run("lo2", "2.3", 3, 0, localizer)}),
       "2 3 default 1"},
      {"two b-values at the same places",
       join({run("b0_", "1.1", 4, 0, b0), run("b1_", "1.1", 4, 0, b1000)}), "4 4[b-value 1000] default 0"},
      {"a copy of a slice", join({ct, {copy_of(ct[2], "ct9")}}), "5 default 0; copy ct9 of ct2"},
      {"a slice of another size on the series' line",
       join({ct, {slice("ct5", "1.1", 10, [](series_file_t& f) { f.header.rows = 6; })}}),
       "default -1; refused ct5"},
      {"a slice of another spacing",
       join({ct, {slice("ct5", "1.1", 10, [](series_file_t& f) { f.header.spacing[0] = 0.6; })}}),
       "default -1; refused ct5"},
      {"a slice without a position", join({ct, {slice("ct5", "1.1", 10, [](series_file_t& f) {
                                             f.header.has_position = false;
                                           })}}),
       "default -1; refused ct5"},
      {"the last slice cut short", join({ct, {slice("ct5", "1.1", 10, cut)}}), "default -1; refused ct5"},
      {"a cut slice without UID on the series' line", join({ct, {slice("ct5", "", 10, [&](series_file_t& f) {
                                                              cut(f);
                                                              f.taken = false;
                                                              f.header.has_series_uid = false;
                                                            })}}),
       "default -1; refused ct5"},
      {"an image whose file ends where its pixel data would start",
       join({ct, {slice("ct5", "1.1", 10, [](series_file_t& f) {
               f.taken = false;
               f.header.has_pixel_data = false;
             })}}),
       "default -1; refused ct5"},
      {"a cut slice of another series of fewer images",
       join({ct, {slice("x", "9.9", 0, cut)}}), "5 default 0; refused x"},
      {"a three-plane localizer beside the series",
       join({{slice("l0", "2.2", 0, localizer),
              slice("l1", "2.2", 0, [](series_file_t& f) {
                localizer(f);
                f.header.row_dir = {0, 1, 0};
              }),
              slice("l2", "2.2", 0, [](series_file_t& f) {
                localizer(f);
                f.header.row_dir = {1, 0, 0};
                f.header.col_dir = {0, 1, 0};
              })},
             ct}),
       "1 1[another orientation] 1[another orientation] 5 default 3"},
      {"two series: the one of most slices", join({run("a", "3.3", 3), ct}), "3 5 default 1"},
      {"other images: a sequence of two, a single one",
       join({run("p", "", 2, 0, other_image), {slice("q", "", 0, [&](series_file_t& f) {
                                                  other_image(f);
                                                  f.folder = "/other";
                                                })}}),
       "2 default 0"},
      {"nothing but objects without images", {slice("sr", "4.4", 0, no_pixels)}, "default -1; no image sr"},
      {"a copy beside the series, in a folder of its own", join({ct, copied_to("anon", 5)}), "5 5 default 0"},
      {"a subset copied to a folder beside", join({copied_to("b", 2), ct}), "2 5 default 1"},
      {"a time series larger than the series", join({time_series, ct}), "12 5 default 1"},
      {"a time series alone", time_series, "12 default 0"},
      {"a time series beside a localizer", join({run("loc", "2.2", 1, 0, localizer), time_series}), "1 12 default 1"},
      {"a multi-frame file announcing more frames than it holds",
       join({ct, {multi_frame("mf", 5000, 1, true)}}), "5 default 0; refused mf"},
      {"a multi-frame file of empty fragments", join({ct, {multi_frame("mf", 5000, 0, true)}}),
       "5 default 0; refused mf"},
      {"a multi-frame file holding its frames", join({ct, {multi_frame("mf", 6, 6, true)}}), "5 6 default 1"},
      {"a multi-frame file holding more than it announces", join({ct, {multi_frame("mf", 6, 7, true)}}),
       "5 6 default 1"},
      {"a multi-frame file whose pixel data cannot be counted", join({ct, {multi_frame("mf", 6, -1, true)}}),
       "5 6 default 1"},
      {"a cine without positions, larger than a volume", join({ct, {multi_frame("us", 87, 87, false)}}),
       "5 87 default 0"},
      {"a cine alone", {multi_frame("us", 87, 87, false)}, "87 default 0"},
      {"a cine beside images without positions",
       join({run("p", "6.6", 3, 0, [](series_file_t& f) { f.header.has_position = f.header.places_frames = false; }),
             {multi_frame("us", 87, 87, false)}}),
       "3 87 default 1"},
      {"a cine beside slices placed by their Slice Location only",
       join({run("p", "6.6", 3, 0, [](series_file_t& f) { f.header.has_position = false; }),
             {multi_frame("us", 87, 87, false)}}),
       "3 87 default 0"},
      {"a cine beside a single placed image", join({run("one", "6.6", 1), {multi_frame("us", 87, 87, false)}}),
       "1 87 default 1"},
      {"overlapping pieces of a series in two folders", join({piece("a", 0, 4), piece("b", 2, 5)}),
       "5 default 0; copy ct2 of ct2; copy ct3 of ct3"},
      {"a piece and a copy holding it whole", join({piece("a", 0, 4), piece("b", 2, 5), piece("c", 0, 5)}),
       "4 3 5 default 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(decide_series(c.files), c.files), c.gives);
  }
}

// The same files, whichever one is asked about, lead to the same line or
// the same refusal; a copy leads to the line of the file it copies.
TEST(SeriesDecision, EveryFileOfASeriesLeadsToItsLineOrItsRefusal) {
  const std::vector<series_file_t> files = join({run("a", "3.3", 3), run("ct", "1.1", 5), {slice("ct9", "1.1", 4)}});
  std::vector<series_file_t> copied = files;
  copied.back().header.sop_instance_uid = files[5].header.sop_instance_uid;  // ct9 copies ct2
  const series_decision_t d = decide_series(copied);
  ASSERT_EQ(d.lines.size(), 2u);
  for (size_t k = 0; k < 3; ++k) EXPECT_EQ(series_line_of(d, k), 0) << k;
  for (size_t k = 3; k < 9; ++k) EXPECT_EQ(series_line_of(d, k), 1) << k;
  EXPECT_EQ(series_refusal_of(d, 4), -1);

  std::vector<series_file_t> broken = files;
  broken[4].header.cut = true;
  const series_decision_t r = decide_series(broken);
  ASSERT_EQ(r.refusals.size(), 1u);
  for (size_t k = 3; k < 9; ++k) EXPECT_EQ(series_refusal_of(r, k), 0) << k;
  EXPECT_EQ(series_refusal_of(r, 0), -1);
  EXPECT_EQ(series_line_of(r, 0), 0);
  EXPECT_EQ(r.refusals[0].cause, "this file of the series cannot be read, so the series is not loaded: the file is cut short.");
}

// What the scan makes of a file it cannot open, in `folder`.
series_file_t unreadable(const std::string& folder, const std::string& name) {
  series_file_t f;
  f.path = folder + "/" + name;
  f.folder = folder;
  f.unreadable = true;
  f.damage = "the file cannot be opened: Permission denied.";
  return f;
}

std::vector<series_file_t> in_folder(std::vector<series_file_t> files, const std::string& folder) {
  for (series_file_t& f : files) {
    f.path = wxString(folder) + "/" + f.path.AfterLast('/');
    f.folder = folder;
  }
  return files;
}

// A file the walk cannot read may be any slice of the series in its folder,
// first, middle or last in the listing: each such series is refused naming
// it. Files elsewhere, readable files that are no image and a multi-frame
// file beside it keep loading.
TEST(SeriesDecision, AnUnreadableFileRefusesTheSeriesOfItsFolder) {
  const std::vector<series_file_t> ct = run("ct", "1.1", 6);
  auto other_image = [](const std::string& name) {
    series_file_t f = slice(name, "", 0);
    f.folder = "/p";
    f.header = dicom_identity_t();
    f.header.rows = f.header.columns = 8;
    return f;
  };
  series_file_t not_dicom;
  not_dicom.path = "/exam/notes.txt";
  not_dicom.folder = "/exam";
  const series_file_t multi_frame = slice("m.dcm", "7.7", 0, [](series_file_t& f) {
    f.folder = "/mf";
    f.multi_frame = true;
    f.header.frames = 12;
  });
  const struct {
    const char* what;
    std::vector<series_file_t> files;
    std::string gives;
  } cases[] = {
      {"first in the listing", join({{unreadable("/exam", "a")}, ct}), "default -1; refused a"},
      {"in the middle", join({{ct[0], ct[1], ct[2], unreadable("/exam", "ct2b"), ct[3], ct[4], ct[5]}}),
       "default -1; refused ct2b"},
      {"last", join({ct, {unreadable("/exam", "zz")}}), "default -1; refused zz"},
      {"beside two series: both", join({run("mr", "2.2", 6), {ct[0], ct[1], unreadable("/exam", "x")}}),
       "default -1; refused x; refused x"},
      {"beside a sequence of other images", {other_image("a.png"), other_image("b.png"), unreadable("/p", "c.png")},
       "default -1; refused c.png"},
      {"alone", {unreadable("/exam", "x")}, "default -1; refused x"},
      // Good cases: still loading.
      {"no unreadable file", ct, "6 default 0"},
      {"a readable file that is no image", join({ct, {not_dicom}}), "6 default 0"},
      {"unreadable in another folder", join({ct, {unreadable("/other", "x")}}), "6 default 0; refused x"},
      {"the series in a folder below", join({in_folder(ct, "/exam/b"), {unreadable("/exam", "x")}}),
       "6 default 0; refused x"},
      {"beside a multi-frame file", {multi_frame, unreadable("/mf", "x")}, "12 default 0; refused x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const series_decision_t d = decide_series(c.files);
    EXPECT_EQ(summary(d, c.files), c.gives);
    if (c.files.size() > 1 && d.default_line < 0 && c.files.front().folder == "/exam") {
      EXPECT_FALSE(d.refusals.empty());
      if (d.refusals.empty()) continue;
      EXPECT_EQ(d.refusals[0].cause,
                "the file cannot be opened: Permission denied. It lies among the files of the series and may be "
                "one of its slices, so the series is not loaded.");
      // The refusal keeps out the series with the file: 6 slices and it.
      EXPECT_EQ(d.refusals[0].files.size(), 7u);
    }
  }
}

// Two series refused for a cut last slice, each of more images than the
// third that loads: no series is offered in their place. (AddressSanitizer
// saw the decision read before its lines here.) A refusal of as many
// images as the line, or of fewer, leaves it the default.
TEST(SeriesDecision, SeveralRefusalsLargerThanTheLineLeaveNoDefault) {
  std::vector<series_file_t> files = join({run("a", "1.1", 6), run("b", "2.2", 6), run("c", "3.3", 3)});
  files[5].header.cut = true;
  files[11].header.cut = true;
  EXPECT_EQ(summary(decide_series(files), files), "3 default -1; refused a5; refused b5");
  files[11].header.cut = false;
  EXPECT_EQ(summary(decide_series(files), files), "6 3 default 0; refused a5");
  files[5].header.cut = false;
  files[14].header.cut = true;
  EXPECT_EQ(summary(decide_series(files), files), "6 6 default 0; refused c2");
}

// Where the instance numbers of a series stop short of it, from the numbers
// of every file of the series opened: numbers missing before its run (as
// many as it holds, or more), inside it, or after it where the series'
// Images in Acquisition counts more. Good exports say nothing: numbers from
// 0 or 1, from 2 after a scout numbered apart, repeated per acquisition,
// in steps (two series numbered turn about), absent, or filled by another
// part of the series or its object without an image.
TEST(SeriesDecision, InstanceNumbersThatStopShortAreTold) {
  using numbers = std::vector<long>;
  auto numbered = [](const numbers& n, const std::function<void(series_file_t&, size_t)>& change = nullptr) {
    std::vector<series_file_t> files = run("s", "1.1", int(n.size()));
    for (size_t k = 0; k < n.size(); ++k) {
      files[k].header.has_instance_number = n[k] >= 0;
      files[k].header.instance_number = n[k];
      if (change) change(files[k], k);
    }
    return files;
  };
  auto counted = [](long images, const char* type = "ORIGINAL\\PRIMARY\\AXIAL", bool acquisitions = false) {
    return [=](series_file_t& f, size_t k) {
      f.header.images_in_acquisition = images;
      f.header.image_type = type;
      f.header.has_acquisition_number = true;
      f.header.acquisition_number = acquisitions ? long(k % 2) + 1 : 1;
    };
  };
  auto up = [](long from, long to, long step = 1) {
    numbers n;
    for (long v = from; v <= to; v += step) n.push_back(v);
    return n;
  };
  const std::string tail = " missing";
  const struct {
    const char* what;
    std::vector<series_file_t> files;
    std::string says;
  } cases[] = {
      {"41 to 48", numbered(up(41, 48)), "its files hold 8 numbers from 41 to 48, and 1 to 40 are" + tail},
      {"7 to 12: as many missing before as held", numbered(up(7, 12)),
       "its files hold 6 numbers from 7 to 12, and 1 to 6 are" + tail},
      {"a gap inside", numbered({1, 2, 3, 5, 6, 7}), "its files hold 6 numbers from 1 to 7, and 4 is" + tail},
      {"two gaps, in listing order", numbered({8, 1, 5, 2, 4}),
       "its files hold 5 numbers from 1 to 8, and 3 and 6 to 7 are" + tail},
      {"Images in Acquisition counts more", numbered(up(1, 5), counted(8)),
       "its files hold 5 numbers from 1 to 5, and 6 to 8 are missing (its Images in Acquisition (0020,1002) "
       "counts 8)"},
      {"Images in Acquisition counts more, from 0", numbered(up(0, 4), counted(10)),
       "its files hold 5 numbers from 0 to 4, and 5 to 9 are missing (its Images in Acquisition (0020,1002) "
       "counts 10)"},
      {"from 1", numbered(up(1, 6)), ""},
      {"from 0", numbered(up(0, 5)), ""},
      {"from 2, a scout numbered apart", numbered(up(2, 7)), ""},
      {"6 to 11: fewer missing before than held", numbered(up(6, 11)), ""},
      {"numbered per acquisition", numbered({1, 2, 3, 1, 2, 3}), ""},
      {"every other number", numbered(up(1, 11, 2)), ""},
      {"every other number, from 2", numbered(up(2, 12, 2)), ""},
      {"one file without a number", numbered({1, 2, -1, 5, 6}), ""},
      {"no numbers", numbered({-1, -1, -1}), ""},
      {"Images in Acquisition as held", numbered(up(1, 5), counted(5)), ""},
      {"Images in Acquisition of derived images", numbered(up(1, 5), counted(8, "DERIVED\\SECONDARY")), ""},
      {"Images in Acquisition over two acquisitions", numbered(up(1, 3), counted(6, "ORIGINAL", true)), ""},
      {"a localizer", numbered({1, 2, 5}, [](series_file_t& f, size_t) { localizer(f); }), ""},
      {"a multi-frame file among them", numbered({1, 2, 5}, [](series_file_t& f, size_t k) { if (k == 2) f.header.frames = 3; }), ""},
      {"images that repeat their places", numbered({1, 2, 3, 5, 6, 7},
                                                  [](series_file_t& f, size_t k) { f.header.position.z = double(k % 3); }),
       ""},
      {"the gap filled by another part of the series",
       join({numbered({1, 2, 4, 5}), {slice("p", "1.1", 30, [](series_file_t& f) {
               f.header.columns = 16;
               f.header.col_dir = {0, 0, -1};
               f.header.has_instance_number = true;
               f.header.instance_number = 3;
             })}}),
       ""},
      {"the gap filled by the series' object without an image",
       join({numbered({1, 2, 4, 5}), {slice("x", "1.1", 0, [](series_file_t& f) {
               f.taken = false;
               f.header.has_pixel_data = false;
               f.header.sop_class_uid = "1.3.46.670589.11.0.0.12.4";
               f.header.has_instance_number = true;
               f.header.instance_number = 3;
             })}}),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const series_decision_t d = decide_series(c.files);
    const int line = series_line_of(d, 0);
    EXPECT_GE(line, 0) << summary(d, c.files);
    if (line < 0) continue;
    EXPECT_EQ(instances_missing(d.lines[size_t(line)], c.files).ToStdString(), c.says);
  }
}

const generated_folder fixtures("make_series_decision_fixtures.py");
const generated_folder side_by_side("make_folder_scope_fixtures.py");

class SeriesFolders : public dicom_load_test<quiet_dicom_ui<true>> {
 protected:
  void fresh() {
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
  }
  void open_each_case(const generated_folder& fixtures);
};

// Each folder opened as a folder and by one of its files loads the images
// the user came for, told by the ids in their first pixel, or is refused
// naming the file at fault; a warning is given only where the generator
// expects one.
TEST_F(SeriesFolders, EachWayOfOpeningLoadsTheSeriesTheUserCameFor) { open_each_case(fixtures); }

// Folders side by side that share a series (copies with other pixels, a
// subset copy, an interrupted copy, a CD export's folders) and a session
// whose largest series is a time series: what was opened is what loads,
// and where a series goes on in a folder beside, the folder and each of its
// files say so in the same words.
TEST_F(SeriesFolders, WhatWasOpenedIsWhatLoads) { open_each_case(side_by_side); }

void SeriesFolders::open_each_case(const generated_folder& fixtures) {
  ASSERT_FALSE(fixtures.root().empty()) << "fixture generator failed";
  const std::vector<std::string> cases = fixtures.lines("cases.txt");
  ASSERT_FALSE(cases.empty());
  for (const std::string& line : cases) {
    std::vector<std::string> field;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '|');) field.push_back(f);
    field.resize(4);
    SCOPED_TRACE(field[0]);
    fresh();
    log_capture log;
    const int loaded = dicom_utility::load_dicom_files(wxFileName(fixtures.path(field[0])));
    std::vector<int> got;
    for (const auto& image : store.images) got.push_back(image->raw ? image->raw[0] : -1);
    std::sort(got.begin(), got.end());
    std::vector<int> want;
    if (field[1] != "-") {
      std::istringstream ids(field[1]);
      for (std::string id; std::getline(ids, id, ',');) want.push_back(std::stoi(id));
    }
    EXPECT_EQ(loaded, want.empty() ? 0 : 1);
    EXPECT_EQ(got, want);
    if (field[2].empty()) {
      EXPECT_EQ(log.count(wxLOG_Warning), 0) << (log.records().empty() ? "" : log.records()[0].text);
      continue;
    }
    EXPECT_EQ(log.count(wxLOG_Warning), 1) << (log.records().empty() ? "" : log.records()[0].text);
    const auto warning = std::find_if(log.records().begin(), log.records().end(),
                                      [](const log_capture::record& r) { return r.level == wxLOG_Warning; });
    if (warning == log.records().end()) continue;
    const std::string said = warning->text;
    EXPECT_EQ(said.rfind(fixtures.path(field[2]).ToStdString() + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(field[3]), std::string::npos) << said;
  }
}

// A numbered run as an export names it, the numbering going on into
// another series in the same folder: the folder, its parent and any file of
// either run give that series' slices, every sample as the generator wrote
// it, in one slice order (ids follow the slices' places) whichever way.
TEST(SeriesOverFolders, ANumberedRunOpenedAnyWayGivesTheSameExactVolume) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  const struct {
    const char* opened;
    const char* written;  // the run's samples as the generator wrote them
  } cases[] = {
      {"numbered/exam", "numbered_x.u16"},         {"numbered", "numbered_x.u16"},
      {"numbered/exam/IM_0001", "numbered_x.u16"}, {"numbered/exam/IM_0005", "numbered_x.u16"},
      {"numbered/exam/IM_0008", "numbered_x.u16"}, {"numbered/exam/IM_0009", "numbered_y.u16"},
      {"numbered/exam/IM_0012", "numbered_y.u16"},
  };
  std::map<std::string, std::vector<std::vector<uint16_t>>> order;  // the first way's frames, per run
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    const std::string bytes = read_bytes(side_by_side.path(c.written));
    std::vector<std::vector<uint16_t>> want;
    for (size_t at = 0; at + 128 <= bytes.size(); at += 128) {
      want.emplace_back();
      for (size_t k = 0; k < 64; ++k)
        want.back().push_back(uint16_t(uint8_t(bytes[at + 2 * k]) | (uint8_t(bytes[at + 2 * k + 1]) << 8)));
    }
    EXPECT_FALSE(want.empty());
    yes_ui ui;
    data_ui_scope scope(ui);
    headless_session session;
    dicom_utility::reset_reader_state();
    EXPECT_TRUE(open_image_data(side_by_side.path(c.opened)));
    const auto frames = frames_now();
    auto by_id = frames;
    std::sort(by_id.begin(), by_id.end());
    EXPECT_EQ(by_id, want);
    // The slices in the order of their places: ids run one way.
    std::vector<int> ids;
    for (const auto& f : frames) ids.push_back(f.empty() ? -1 : f[0]);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()) || std::is_sorted(ids.rbegin(), ids.rend()));
    const auto first = order.emplace(c.written, frames);
    if (!first.second) {
      EXPECT_EQ(frames, first.first->second);
    }
    clear_data();
    base_res_t::make_pending_writes_happen();
    dicom_utility::reset_data_source();
  }
}

// Counts the opens of the files directly in a folder while it lives, as
// the system reports them. Closes are watched too: the system merges an
// event with the one queued just before it when they are the same, so
// that only an open after a close is told from the open before it.
class open_counter {
 public:
  explicit open_counter(const wxString& folder) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && ::inotify_add_watch(fd_, folder.fn_str(), IN_OPEN | IN_CLOSE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~open_counter() {
    if (fd_ >= 0) ::close(fd_);
  }
  open_counter(const open_counter&) = delete;
  open_counter& operator=(const open_counter&) = delete;
  bool watching() const { return fd_ >= 0; }
  // The opens so far by file name; the events of an open are queued before
  // the open returns.
  std::map<std::string, int> opens() {
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (const char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->len > 0 && (e->mask & IN_OPEN) && !(e->mask & IN_ISDIR)) ++opens_[e->name];
        p += sizeof(inotify_event) + e->len;
      }
    return opens_;
  }

 private:
  int fd_;
  std::map<std::string, int> opens_;
};

// Each file under what was opened is read once for the scan, however many
// readers look at its header, and the files of the series taken once more
// for their pixels; the other series' files are not read again. (The data
// set's first file, and a file opened, are also offered to the volume
// formats' readers, which open them themselves to know their format.)
TEST_F(SeriesFolders, EachFileIsReadOnceForTheScanAndTheSeriesOnceMoreForItsPixels) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  for (const char* opened : {"numbered/exam", "numbered", "numbered/exam/IM_0005"}) {
    SCOPED_TRACE(opened);
    fresh();
    open_counter counter(side_by_side.path("numbered/exam"));
    ASSERT_TRUE(counter.watching());
    ASSERT_EQ(dicom_utility::load_dicom_files(wxFileName(side_by_side.path(opened))), 1);
    EXPECT_EQ(store.images.size(), 8u);
    std::map<std::string, int> want, opens = counter.opens();
    for (int k = 1; k <= 12; ++k) want[wxString::Format("IM_%04d", k).ToStdString()] = k <= 8 ? 2 : 1;
    // Offered to the volume readers as well: the data set's first file and
    // a file opened.
    std::vector<std::string> recognised{"IM_0001"};
    if (wxString(opened).StartsWith("numbered/exam/")) recognised.push_back(wxString(opened).AfterLast('/').ToStdString());
    for (const std::string& name : recognised) {
      EXPECT_GE(opens[name], 2) << name;
      opens.erase(name);
      want.erase(name);
    }
    EXPECT_EQ(opens, want);
  }
}

// Deletes a file once the scan has read it, as another program may while
// the user chooses the series.
struct vanishing_ui : quiet_dicom_ui<true> {
  wxString gone;
  // Replaced by a copy of `with` once the scan has read it.
  wxString replaced, with;
  void search_end() override {
    if (!gone.empty()) wxRemoveFile(gone);
    if (!replaced.empty()) wxCopyFile(with, replaced, true);
  }
};

class SeriesVanishing : public dicom_load_test<vanishing_ui> {};

// A file of the series gone between the scan and the load leaves no gap in
// the volume: the series is refused naming the file, first, middle or
// last, whether the folder or a file of it was opened. With every file in
// place the same openings load the whole series.
TEST_F(SeriesVanishing, AFileGoneSinceTheScanRefusesTheSeriesNamingIt) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  const struct {
    const char* opened;  // in the copy of numbered/exam
    const char* gone;
  } cases[] = {{"", "IM_0001"}, {"", "IM_0004"}, {"", "IM_0008"}, {"IM_0002", "IM_0001"}, {"IM_0002", "IM_0005"},
               {"IM_0002", "IM_0008"}, {"", ""}, {"IM_0002", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.opened) + " without " + c.gone);
    scratch_dir dir;
    const wxString exam = dir.path("exam");
    std::filesystem::copy(side_by_side.path("numbered/exam").ToStdString(), exam.ToStdString());
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    ui.gone = *c.gone ? exam + "/" + c.gone : wxString();
    log_capture log;
    const wxString opened = *c.opened ? exam + "/" + c.opened : exam;
    const int loaded = dicom_utility::load_dicom_files(wxFileName(opened));
    if (!*c.gone) {
      EXPECT_EQ(loaded, 1);
      EXPECT_EQ(store.images.size(), 8u);
      EXPECT_EQ(log.count(wxLOG_Warning), 0);
      continue;
    }
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(store.images.size(), 0u);
    const std::string first_warning = log.records().empty() ? "" : log.records()[0].text;
    EXPECT_EQ(log.count(wxLOG_Warning), 1) << first_warning;
    EXPECT_TRUE(log.has(wxLOG_Warning, ui.gone.ToStdString() +
                                           ": this file of the series cannot be read, so the series is not "
                                           "loaded: there is no such file."))
        << first_warning;
  }
}

// A file of the series replaced after the scan by an image of the other
// series in its folder, first, middle or last: the series is refused naming
// the file that changed and why, not the intact file after it that the
// change makes fail; whether the folder or a file of it was opened. A file
// rewritten with its own bytes is the same file: the series loads.
TEST_F(SeriesVanishing, AFileReplacedSinceTheScanIsNamedWithWhy) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  const struct {
    const char* opened;  // in the copy of numbered/exam
    const char* replaced;
    const char* with;  // a file of numbered/exam
  } cases[] = {{"", "IM_0001", "IM_0009"},        {"", "IM_0004", "IM_0010"},        {"", "IM_0008", "IM_0012"},
               {"IM_0003", "IM_0001", "IM_0009"}, {"IM_0003", "IM_0008", "IM_0009"}, {"", "IM_0001", "IM_0001"},
               {"IM_0003", "IM_0005", "IM_0005"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.opened) + ": " + c.replaced + " replaced by " + c.with);
    scratch_dir dir;
    const wxString exam = dir.path("exam");
    std::filesystem::copy(side_by_side.path("numbered/exam").ToStdString(), exam.ToStdString());
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    ui.replaced = exam + "/" + c.replaced;
    ui.with = side_by_side.path("numbered/exam/" + std::string(c.with));
    log_capture log;
    const wxString opened = *c.opened ? exam + "/" + c.opened : exam;
    const int loaded = dicom_utility::load_dicom_files(wxFileName(opened));
    const std::string first_warning = log.records().empty() ? "" : log.records()[0].text;
    if (std::string(c.replaced) == c.with) {
      EXPECT_EQ(loaded, 1);
      EXPECT_EQ(store.images.size(), 8u);
      EXPECT_EQ(log.count(wxLOG_Warning), 0) << first_warning;
      continue;
    }
    // The caller drops the frames read before the refusal.
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(log.count(wxLOG_Warning), 1) << first_warning;
    EXPECT_TRUE(log.has(wxLOG_Warning, ui.replaced.ToStdString() +
                                           ": this file of the series changed after the folder was scanned: it "
                                           "now holds an image of another series (Series Instance UID (0020,000E) '"))
        << first_warning;
  }
}

// Takes the line the test names and keeps the lines offered.
struct choosing_ui : quiet_dicom_ui<true> {
  int choice = 0;
  std::vector<wxString> lines;
  wxString message;
  int preselected = -2;
  int choose_series(const wxString&, const wxString& m, const std::vector<wxString>& l, int pre) override {
    lines = l;
    message = m;
    preselected = pre;
    return choice;
  }
};

class SeriesChoice : public dicom_load_test<choosing_ui> {};

// Every line offered loads what it says: the other parts of a series (an
// exam summary's pages, the images of another b-value) as well as its main
// images.
TEST_F(SeriesChoice, EveryLineOfferedLoadsItsImages) {
  ASSERT_FALSE(fixtures.root().empty()) << "fixture generator failed";
  const struct {
    const char* folder;
    int line;
    const char* says;
    std::vector<int> ids;
  } cases[] = {
      {"summary", 0, "DICOM series of 5 frames, size 8 x 8. In 'summary', file 'CT0001'.", {1201, 1202, 1203, 1204, 1205}},
      {"summary", 1, "DICOM series of 3 frames, size 16 x 16. In 'summary', file 'summary_mf.dcm'.", {1260, 1261, 1262}},
      {"summary", 2,
       "DICOM image 'summary_page.dcm', size 16 x 16 (part: another kind of image (SOP class "
       "1.2.840.10008.5.1.4.1.1.7), 16 x 16 images, another orientation). In 'summary'.",
       {1250}},
      {"dwi", 1, "DICOM series of 4 frames, size 8 x 8 (part: b-value 1000). In 'dwi', file 'DWI0005'.",
       {811, 812, 813, 814}},
      {"scout_in", 1,
       "DICOM image 'scout.dcm', size 10 x 12 (part: localizer, 10 x 12 images, another orientation). In "
       "'scout_in'.",
       {300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " line " + std::to_string(c.line));
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    ui.choice = c.line;
    log_capture log;
    EXPECT_EQ(dicom_utility::load_dicom_files(wxFileName(fixtures.path(c.folder))), 1);
    EXPECT_GT(ui.lines.size(), size_t(c.line));
    if (ui.lines.size() > size_t(c.line)) {
      EXPECT_EQ(ui.lines[size_t(c.line)], c.says);
    }
    std::vector<int> got;
    for (const auto& image : store.images) got.push_back(image->raw ? image->raw[0] : -1);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.ids);
    EXPECT_EQ(log.count(wxLOG_Warning), 0) << (log.records().empty() ? "" : log.records()[0].text);
  }
}

// The series of most images cannot load (a slice cut short) beside two
// that can: the user is asked with none preselected, told which series
// cannot load and why, and the series chosen loads; no choice loads
// nothing and gives the refusal.
TEST_F(SeriesChoice, ASeriesThatCannotLoadLeavesTheChoiceAmongThoseThatLoad) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  const wxString cut =
      side_by_side.path("refused/R0005") + ": this file of the series cannot be read, so the series is not loaded";
  for (const int choice : {0, 1, -1}) {
    SCOPED_TRACE(choice);
    store.erase_frames(0, 0);
    res.frame_list_storage.clear();
    dicom_utility::reset_reader_state();
    dicom_utility::reset_data_source();
    ui.choice = choice;
    log_capture log;
    const int loaded = dicom_utility::load_dicom_files(wxFileName(side_by_side.path("refused")));
    EXPECT_EQ(ui.preselected, -1);
    EXPECT_EQ(ui.lines, (std::vector<wxString>{"DICOM series of 4 frames, size 8 x 8. In 'refused', file 'G0001'.",
                                               "DICOM series of 3 frames, size 8 x 8. In 'refused', file 'H0001'."}));
    // The slice's 8 x 8 16-bit samples are 128 bytes; the fixture cut 40.
    EXPECT_EQ(ui.message, "The series of most images cannot be loaded:\n" + cut +
                              ": element (7FE0,0010) is longer (128 bytes) than the rest of the file (88 bytes); the "
                              "file is truncated or damaged.\n\nWhich series do you want to load?");
    std::vector<int> got;
    for (const auto& image : store.images) got.push_back(image->raw ? image->raw[0] : -1);
    std::sort(got.begin(), got.end());
    const std::vector<std::vector<int>> want = {{131, 132, 133, 134}, {141, 142, 143}, {}};
    EXPECT_EQ(got, want[size_t(choice < 0 ? 2 : choice)]);
    EXPECT_EQ(loaded, choice < 0 ? 0 : 1);
    EXPECT_EQ(log.has(wxLOG_Warning, cut.ToStdString()), choice < 0);
  }
}

// A series over two folders, saved as a native data file beside the folder
// that holds them, opens again with the same frames: the frame list counts
// the files of the folders below after the folder's own. Opening the folder
// that holds the series' folders gives the same data set.
TEST(SeriesOverFolders, SavedDataSetReopensWithTheFilesOfEveryFolder) {
  ASSERT_FALSE(fixtures.root().empty()) << "fixture generator failed";
  for (const char* opened : {"", "/DICOM"}) {
    SCOPED_TRACE(std::string("exam") + opened);
    scratch_dir dir;
    const std::string exam = dir.path("exam").ToStdString();
    std::filesystem::copy(fixtures.path("split").ToStdString(), exam, std::filesystem::copy_options::recursive);
    // Files of other series beside the folders, before those below: one in
    // the folder opened, one in the folder that holds the series' folders.
    std::filesystem::copy(fixtures.path("noext/slice_a").ToStdString(), exam + "/slice_a");
    std::filesystem::copy(fixtures.path("noext/slice_b").ToStdString(), exam + "/DICOM/slice_b");
    yes_ui ui;
    data_ui_scope scope(ui);
    headless_session session;
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(wxString(exam + opened)));
    const auto before = frames_now();
    std::vector<int> ids;
    for (const auto& f : before) ids.push_back(f.empty() ? -1 : f[0]);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{201, 202, 203, 204, 205, 206, 207, 208}));
    // The frame list counts DICOM/slice_b first, then the 5 + 3 slices.
    const std::vector<long>* list = resource_table->RES_DICOM_FRAME_LIST->read();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(*list, (std::vector<long>{1, 2, 3, 4, 5, 6, 7, 8}));
    const wxString hm = resource_table->RES_ASCII_FILENAME->read().GetFullPath();
    // Beside the deepest folder that holds every file of the series.
    EXPECT_EQ(hm, wxFileName(exam + "/DICOM_1.hm").GetFullPath());
    ASSERT_TRUE(try_write_native_file(hm));

    clear_data();
    base_res_t::make_pending_writes_happen();
    dicom_utility::reset_data_source();
    ASSERT_EQ(frame_store->images.size(), 0u);
    ASSERT_TRUE(open_native_file(hm));
    EXPECT_EQ(frames_now(), before);
    clear_data();
    base_res_t::make_pending_writes_happen();
    dicom_utility::reset_data_source();
  }
}

// What is loaded from a folder beside a copy of its series is saved beside
// what was opened, not in a folder above it: a file, by its own name in its
// folder; a folder, beside it.
TEST(SeriesOverFolders, DataSetIsSavedBesideWhatWasOpened) {
  ASSERT_FALSE(side_by_side.root().empty()) << "fixture generator failed";
  const struct {
    const char* opened;
    const char* saved;
  } cases[] = {{"subset/b/slice_001.dcm", "subset/b/slice_001.hm"}, {"subset/b", "subset/b_1.hm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    yes_ui ui;
    data_ui_scope scope(ui);
    headless_session session;
    dicom_utility::reset_reader_state();
    ASSERT_TRUE(open_image_data(side_by_side.path(c.opened)));
    EXPECT_EQ(int(frames_now().size()), 5);
    EXPECT_EQ(resource_table->RES_ASCII_FILENAME->read().GetFullPath(), side_by_side.path(c.saved));
    clear_data();
    base_res_t::make_pending_writes_happen();
    dicom_utility::reset_data_source();
  }
}

}  // namespace series_decision
