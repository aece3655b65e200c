// The image decision: from a data set's elements to the plan the readers
// carry out (colour kind and storage, palette, byte order of 8-bit words,
// calibration) or to the refusal with its cause. One table of cases; the
// files themselves are read in the pixel and colour tests.
#include <gtest/gtest.h>

#include <functional>

#include "medical/dicom_image_plan.h"

namespace dicom_image_plan_table {

// The defaults describe a plain grey plan with slope 1, intercept 0 and no refusal, so a row
// writes down only what differs and {} means nothing does. Rows fill the fields by position:
// {colour_kind::grey, "", 1, -1000} reaches as far as the intercept. A new field therefore belongs
// at the end, as one put in the middle would shift the values of the longer rows.
struct expected {
  colour_kind colour = colour_kind::grey;
  // Once this is set, the loop compares nothing else, so the colour_kind::grey in such rows is
  // only there to reach this position.
  const char* refusal = "";  // a part of the refusal; "" for none
  double slope = 1, intercept = 0;
  const char* units = "??";
  bool planar = false, swap_words = false, decoder_converts = false;
  // These two stand apart from refusal: a plan that carries one still has an empty refusal, and
  // its colour, calibration and layout are checked like those of any other row.
  const char* bits_refusal = "";
  const char* codec_refusal = "";
};

// One case: set changes the loop's baseline elements and storage before the plan is made, and want
// is held against the result. index comes last so that rows about the first frame can leave it
// out.
struct row {
  const char* name;
  std::function<void(dicom_image_elements&, dicom_pixel_storage&)> set;
  expected want;
  // The frame the plan is asked for. With frame_slopes {1, 2, 4} and frame_intercepts {0, 5, 9},
  // index 2 must give slope 4 and intercept 9.
  int index = 0;
};

// Changes the transfer syntax alone. Whether the pixel data are OW words is a separate flag, so
// rows that need both also set words.
void big_endian(dicom_pixel_storage& s) { s.syntax.set_from_uid("1.2.840.10008.1.2.2"); }

// Fills in a complete palette, so a row that wants a defective one has to spoil it after this
// call; spoiled earlier, the flags and data would be overwritten here.
void palette(dicom_image_elements& e, uint16_t entries, uint16_t first, uint16_t bits) {
  e.photometric = "PALETTE COLOR";
  for (int c = 0; c < 3; ++c) {
    e.palette_descriptor[c][0] = entries;
    e.palette_descriptor[c][1] = first;
    e.palette_descriptor[c][2] = bits;
    e.has_palette_descriptor[c] = e.has_palette_data[c] = true;
    // Two bytes per entry whatever bits says, so 256 entries take 512 bytes. Each channel repeats
    // one byte, 0x10, 0x20 or 0x30, which makes its 16-bit entries read the same in either byte
    // order.
    e.palette_data[c].assign(size_t(entries) * 2, uint8_t(0x10 * (c + 1)));
  }
}

TEST(DicomImagePlan, ElementsGiveThePlanOrTheCause) {
  // Each setter names only its departures from the baseline built in the loop below: 16-bit
  // samples, 4 rows by 6 columns, little endian, modality "OT". A change to that baseline
  // therefore changes the meaning of every row that does not override it.
  const std::vector<row> rows = {
      // Calibration.
      {"CT with a rescale", [](auto& e, auto&) { e.modality = "CT"; e.has_rescale = e.has_slope = e.has_intercept = true; e.slope = 1; e.intercept = -1024; },
       {colour_kind::grey, "", 1, -1024, "HU"}},
      {"CT without a rescale", [](auto& e, auto&) { e.modality = "CT"; }, {colour_kind::grey, "", 1, -1000}},
      {"CT through a modality LUT", [](auto& e, auto&) { e.modality = "CT"; e.has_modality_lut = true; }, {}},
      {"signed 16-bit MR", [](auto& e, auto&) { e.modality = "MR"; e.is_signed = true; },
       {colour_kind::grey, "", 1, -32768}},
      {"signed 8-bit", [](auto& e, auto&) { e.bits = 8; e.is_signed = true; }, {colour_kind::grey, "", 1, -127}},
      {"dose grid scaling", [](auto& e, auto&) { e.modality = "RTDOSE"; e.has_dose_scaling = true; e.dose_scaling = 0.001; e.dose_units = "GY"; },
       {colour_kind::grey, "", 0.001, 0, "GY"}},
      {"a rescale per frame", [](auto& e, auto&) { e.modality = "PT"; e.frames = 3; e.has_rescale = e.has_slope = true; e.frame_slopes = {1, 2, 4}; e.frame_intercepts = {0, 5, 9}; },
       {colour_kind::grey, "", 4, 9}, 2},
      {"an empty modality with a rescale is CT", [](auto& e, auto&) { e.modality = ""; e.has_rescale = e.has_intercept = true; e.intercept = -1024; },
       {colour_kind::grey, "", 1, -1024, "HU"}},
      // Colour kinds and storage.
      {"MONOCHROME2", [](auto& e, auto&) { e.photometric = "MONOCHROME2"; }, {}},
      {"RGB interleaved", [](auto& e, auto&) { e.photometric = "RGB"; e.samples = 3; }, {colour_kind::rgb}},
      {"RGB plane by plane", [](auto& e, auto&) { e.photometric = "RGB"; e.samples = 3; e.planar = true; },
       {colour_kind::rgb, "", 1, 0, "??", true}},
      {"RGB in JPEG: coded as RGB unless a marker or subsampled chroma says otherwise", [](auto& e, auto& s) { e.photometric = "RGB"; e.samples = 3; s.encapsulated = true; },
       {colour_kind::rgb}},
      {"YBR_FULL", [](auto& e, auto&) { e.photometric = "YBR_FULL"; e.samples = 3; }, {colour_kind::ybr_full}},
      {"YBR_FULL_422 uncompressed", [](auto& e, auto&) { e.photometric = "YBR_FULL_422"; e.samples = 3; e.columns = 16; },
       {colour_kind::ybr_full_422}},
      {"YBR_FULL_422 in JPEG", [](auto& e, auto& s) { e.photometric = "YBR_FULL_422"; e.samples = 3; s.encapsulated = true; },
       {colour_kind::ybr_full}},
      {"YBR_FULL_422 of an odd width", [](auto& e, auto&) { e.photometric = "YBR_FULL_422"; e.samples = 3; e.columns = 7; },
       {colour_kind::grey, "with an odd number of columns, which YBR_FULL_422 cannot be."}},
      {"YBR_FULL_422 plane by plane", [](auto& e, auto&) { e.photometric = "YBR_FULL_422"; e.samples = 3; e.planar = true; },
       {colour_kind::grey, "stored plane by plane, which YBR_FULL_422 cannot be."}},
      {"YBR_FULL with signed samples", [](auto& e, auto&) { e.photometric = "YBR_FULL"; e.samples = 3; e.is_signed = true; },
       {colour_kind::grey, "\"YBR_FULL\" with signed samples"}},
      {"YBR_RCT in JPEG 2000: the decoder converts", [](auto& e, auto& s) { e.photometric = "YBR_RCT"; e.samples = 3; s.encapsulated = true; },
       {colour_kind::decoded_rgb, "", 1, 0, "??", false, false, true}},
      {"YBR_ICT uncompressed", [](auto& e, auto&) { e.photometric = "YBR_ICT"; e.samples = 3; },
       {colour_kind::grey, "Photometric Interpretation (0028,0004) is \"YBR_ICT\"; Norvelith reads"}},
      {"CMYK", [](auto& e, auto&) { e.photometric = "CMYK"; e.samples = 4; },
       {colour_kind::grey, "\"CMYK\" with 4 samples per pixel"}},
      {"a value holding terminal controls is quoted escaped", [](auto& e, auto&) { e.photometric = "\x1b]0;X\x07"; e.samples = 3; },
       {colour_kind::grey, "is \"\\x1b]0;X\\x07\"; Norvelith reads"}},
      // Palettes.
      {"a palette, never planar", [](auto& e, auto&) { e.bits = 8; palette(e, 256, 0, 16); e.planar = true; }, {colour_kind::palette}},
      {"a palette without its data", [](auto& e, auto&) { palette(e, 256, 0, 16); e.has_palette_data[1] = false; },
       {colour_kind::grey, "lacks a palette descriptor (0028,1101-1103) or palette data"}},
      {"a palette of 12-bit entries", [](auto& e, auto&) { palette(e, 256, 0, 12); }, {colour_kind::grey, "entries of 12 bits"}},
      {"a segmented palette", [](auto& e, auto&) { palette(e, 256, 0, 16); e.segmented_palette = true; },
       {colour_kind::grey, "gives its palette in segments"}},
      // Byte order of 8-bit samples.
      {"8-bit OW in a big-endian file: words swapped", [](auto& e, auto& s) { e.bits = 8; s.words = true; big_endian(s); },
       {colour_kind::grey, "", 1, 0, "??", false, true}},
      {"8-bit OB in a big-endian file: as they lie", [](auto& e, auto& s) { e.bits = 8; big_endian(s); }, {}},
      {"8-bit OW palette in a big-endian file", [](auto& e, auto& s) { e.bits = 8; palette(e, 256, 0, 16); s.words = true; big_endian(s); },
       {colour_kind::palette, "", 1, 0, "??", false, true}},
      {"8-bit OW, little endian", [](auto& e, auto& s) { e.bits = 8; s.words = true; }, {}},
      {"16-bit OW in a big-endian file: samples, not pairs", [](auto&, auto& s) { s.words = true; big_endian(s); }, {}},
      // Samples and codecs.
      {"12 bits allocated", [](auto& e, auto&) { e.bits = 12; },
       {colour_kind::grey, "", 1, 0, "??", false, false, false, "Only DICOM files containing 8-bit or 16-bit data"}},
      {"RLE of 16-bit samples", [](auto&, auto& s) { s.syntax.set_from_uid("1.2.840.10008.1.2.5"); s.encapsulated = true; },
       {colour_kind::grey, "", 1, 0, "??", false, false, false, "", "RLE-compressed 16-bit samples"}},
      {"RLE of 8-bit samples", [](auto& e, auto& s) { e.bits = 8; s.syntax.set_from_uid("1.2.840.10008.1.2.5"); s.encapsulated = true; }, {}},
      {"JPEG-LS", [](auto&, auto& s) { s.syntax.set_from_uid("1.2.840.10008.1.2.4.80"); s.encapsulated = true; },
       {colour_kind::grey, "", 1, 0, "??", false, false, false, "", "JPEG-LS, which Norvelith does not read"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Elements and storage are made anew for each row, so nothing a setter changes reaches the
    // next one.
    dicom_image_elements e;
    // A named modality keeps the CT rules out of rows that are not about them, since an empty one
    // with a rescale is planned as CT.
    e.modality = "OT";
    // Rows and columns differ so that a plan exchanging width and height fails below. The column
    // count is even because an odd one is refused for YBR_FULL_422.
    e.rows = 4;
    e.columns = 6;
    e.bits = 16;
    dicom_pixel_storage storage;
    storage.syntax.set_from_uid("1.2.840.10008.1.2.1");
    // Has to follow the baseline assignments, or they would undo what the row sets, such as its 7
    // columns or its big-endian syntax.
    r.set(e, storage);
    const dicom_image_plan plan = plan_dicom_image(e, storage, r.index);
    const expected& w = r.want;
    if (*w.refusal)
      EXPECT_NE(plan.refusal.utf8_string().find(w.refusal), std::string::npos) << plan.refusal;
    else
      EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
    // A refused plan promises nothing about its other fields, so they are left uncompared.
    if (*w.refusal) continue;
    EXPECT_EQ(plan.format.colour, w.colour);
    EXPECT_EQ(plan.format.planar, w.planar);
    EXPECT_EQ(plan.swap_words, w.swap_words);
    EXPECT_EQ(plan.decoder_converts, w.decoder_converts);
    EXPECT_DOUBLE_EQ(plan.calibration.slope, w.slope);
    EXPECT_DOUBLE_EQ(plan.calibration.intercept, w.intercept);
    EXPECT_EQ(plan.value_units, w.units);
    // An empty expected part is found in any text, so this check alone would let an unexpected
    // refusal pass; the comparison of empty() after it catches that. The codec pair below works
    // the same way.
    EXPECT_NE(plan.bits_refusal.utf8_string().find(w.bits_refusal), std::string::npos) << plan.bits_refusal;
    EXPECT_EQ(plan.bits_refusal.empty(), !*w.bits_refusal);
    EXPECT_NE(plan.codec_refusal.utf8_string().find(w.codec_refusal), std::string::npos) << plan.codec_refusal;
    EXPECT_EQ(plan.codec_refusal.empty(), !*w.codec_refusal);
    EXPECT_EQ(plan.format.width, e.columns);
    EXPECT_EQ(plan.format.height, e.rows);
    EXPECT_EQ(plan.format.samples, e.samples);
    // The byte order follows the transfer syntax even where no words are swapped, as with 8-bit OB
    // in a big-endian file.
    EXPECT_EQ(plan.format.big_endian, storage.syntax.big_endian);
  }
}

// The palette a plan holds: entries as the file stores them, in its byte
// order, clipped to the entries' bits; a copied plan points at its own.
TEST(DicomImagePlan, APaletteIsReadInTheFilesByteOrder) {
  dicom_image_elements e;
  e.bits = 8;
  e.rows = e.columns = 2;
  // Two entries, the first standing for pixel value 7. The call fills all three channels; only red
  // is replaced next, and green keeps its 0x20 bytes.
  palette(e, 2, 7, 16);
  // Each pair has two different bytes, so the order shows: 0x12 0x34 is 0x3412 in little endian
  // and 0x1234 in big endian.
  e.palette_data[0] = {0x12, 0x34, 0xFF, 0x00};
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    // The little-endian pass sets no syntax and relies on a default-made storage being read as
    // little endian.
    dicom_pixel_storage storage;
    if (big) big_endian(storage);
    const dicom_image_plan made = plan_dicom_image(e, storage, 0);
    const dicom_image_plan plan = made;
    ASSERT_EQ(plan.format.colour, colour_kind::palette);
    // The address is compared because made is still alive: a copy pointing at the palette in made
    // would show the right entries here and dangle once made is gone.
    ASSERT_EQ(plan.format.palette, &plan.palette);
    EXPECT_EQ(plan.palette.first_mapped, 7);
    EXPECT_EQ(plan.palette.bits, 16);
    EXPECT_EQ(plan.palette.red, (std::vector<uint16_t>{uint16_t(big ? 0x1234 : 0x3412), uint16_t(big ? 0xFF00 : 0x00FF)}));
    // Equal bytes give 0x2020 in both passes, so this shows that green comes from its own data and
    // not from red's.
    EXPECT_EQ(plan.palette.green, (std::vector<uint16_t>{0x2020, 0x2020}));
  }
}

}  // namespace dicom_image_plan_table
