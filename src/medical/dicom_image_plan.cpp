#include "medical/dicom_image_plan.h"

#include <algorithm>

#include "registry/printable_text.h"

dicom_image_plan& dicom_image_plan::operator=(const dicom_image_plan& o) {
  if (this == &o) return *this;
  refusal = o.refusal;
  bits_refusal = o.bits_refusal;
  codec_refusal = o.codec_refusal;
  format = o.format;
  palette = o.palette;
  format.palette = &palette;
  swap_words = o.swap_words;
  decoder_converts = o.decoder_converts;
  calibration = o.calibration;
  modality = o.modality;
  value_units = o.value_units;
  return *this;
}

namespace {

// Stored to calibrated values: dose grid scaling, the rescale (a frame's own
// where the frames carry one each), or none; signed samples are stored
// offset, which the intercept takes back.
void plan_calibration(const dicom_image_elements& e, int index, dicom_image_plan& plan) {
  plan.modality = e.modality;
  if (plan.modality.empty() && !e.has_dose_scaling && e.has_rescale) plan.modality = "CT";
  const bool ct = plan.modality.StartsWith("CT");
  double slope = 1, intercept = 0;
  if (e.has_dose_scaling) {
    slope = e.dose_scaling;
  } else if (e.has_rescale) {
    // Either element alone leaves the other at its identity value.
    slope = e.has_slope ? e.slope : 1;
    intercept = e.has_intercept ? e.intercept : 0;
    const size_t frame = size_t(std::max(0, index)), frames = size_t(std::max<int64_t>(0, e.frames));
    if (frames > 1 && e.frame_slopes.size() == frames && frame < frames) slope = e.frame_slopes[frame];
    if (frames > 1 && e.frame_intercepts.size() == frames && frame < frames)
      intercept = e.frame_intercepts[frame];
  } else if (!e.has_modality_lut && ct) {
    intercept = -1000;  // a CT without a rescale: stored values from -1000 HU
  }
  // A palette's entries are unsigned, whatever the indices are.
  if (e.is_signed && e.photometric != "PALETTE COLOR") intercept -= slope * (e.bits == 8 ? 127 : 32768);
  plan.calibration = {slope, intercept};
  if (e.has_rescale && ct)
    plan.value_units = "HU";
  else if (plan.modality.StartsWith("RTDOSE") && e.has_dose_scaling)
    plan.value_units = e.dose_units;
  else
    plan.value_units = "??";
}

// The palette of a PALETTE COLOR image; why it cannot be used, else empty.
wxString plan_palette(const dicom_image_elements& e, bool big_endian, palette_t& palette) {
  if (e.segmented_palette)
    return "this PALETTE COLOR image gives its palette in segments, which Norvelith does not read.";
  palette = palette_t();
  for (int c = 0; c < 3; ++c)
    if (!e.has_palette_descriptor[c] || !e.has_palette_data[c])
      return "this PALETTE COLOR image lacks a palette descriptor (0028,1101-1103) or palette data "
             "(0028,1201-1203).";
  const uint16_t* d = e.palette_descriptor[0];
  const size_t entries = d[0] == 0 ? 65536 : d[0];
  palette.bits = d[2];
  // The first mapped value is signed where the indices are.
  palette.first_mapped = e.is_signed ? int32_t(int16_t(d[1])) : int32_t(d[1]);
  if (palette.bits != 8 && palette.bits != 16)
    return wxString::Format("this PALETTE COLOR image's palette has entries of %d bits; Norvelith "
                            "reads entries of 8 or 16 bits.", palette.bits);
  std::vector<uint16_t>* tables[3] = {&palette.red, &palette.green, &palette.blue};
  for (int c = 0; c < 3; ++c) {
    const std::vector<uint8_t>& data = e.palette_data[c];
    const uint16_t* dc = e.palette_descriptor[c];
    if (dc[0] != d[0] || dc[1] != d[1] || dc[2] != d[2])
      return "the red, green and blue palette descriptors (0028,1101-1103) of this PALETTE COLOR "
             "image differ.";
    // Entries of 8 bits may be packed two to a word or stored one to a word.
    std::vector<uint16_t>& t = *tables[c];
    if (data.size() == 2 * entries) {
      t.resize(entries);
      for (size_t k = 0; k < entries; ++k) t[k] = dicom_u16(&data[2 * k], big_endian);
    } else if (data.size() == entries || data.size() == entries + 1) {
      if (palette.bits != 8)
        return "this PALETTE COLOR image's palette data hold fewer bytes than its 16-bit entries need.";
      t.assign(data.begin(), data.begin() + long(entries));
    } else {
      return wxString::Format("this PALETTE COLOR image's palette data hold %zu bytes, which do not "
                              "make the %zu entries its descriptor announces.", data.size(), entries);
    }
    const uint16_t top = uint16_t((1u << palette.bits) - 1);
    for (uint16_t& v : t) v = std::min(v, top);
  }
  return wxString();
}

// How the samples make a colour, from Photometric Interpretation; why the
// image cannot be read when they cannot be used. Compressed colour that
// only a JPEG or JPEG 2000 decoder converts is left to it.
wxString plan_colour(const dicom_image_elements& e, const dicom_pixel_storage& storage,
                     dicom_image_plan& plan) {
  const wxString& pi = e.photometric;
  colour_kind& colour = plan.format.colour;
  colour = colour_kind::grey;
  const wxString readable =
      "; Norvelith reads MONOCHROME1, MONOCHROME2, RGB, YBR_FULL, YBR_FULL_422 and PALETTE COLOR images.";
  const wxString named =
      wxString::Format("Photometric Interpretation (0028,0004) is \"%s\"", printable_text(pi));
  if (pi.empty() || pi.StartsWith("MONOCHROME")) {
    if (e.samples == 3) colour = colour_kind::rgb;
    return wxString();
  }
  if (pi == "PALETTE COLOR") {
    if (e.samples != 1)
      return wxString::Format("%s with %d samples per pixel, where a palette image has one.", named, e.samples);
    const wxString why = plan_palette(e, storage.syntax.big_endian, plan.palette);
    if (why.empty()) colour = colour_kind::palette;
    return why;
  }
  if (e.samples != 3) return named + wxString::Format(" with %d samples per pixel", e.samples) + readable;
  if (pi == "RGB") {
    colour = colour_kind::rgb;
    return wxString();
  }
  if (pi == "YBR_FULL" || pi == "YBR_FULL_422") {
    if (e.is_signed) return named + " with signed samples" + readable;
    if (pi == "YBR_FULL_422" && !storage.encapsulated) {
      if (e.planar || e.columns % 2 != 0)
        return named + (e.planar ? " stored plane by plane" : " with an odd number of columns") +
               ", which YBR_FULL_422 cannot be.";
      colour = colour_kind::ybr_full_422;
    } else {
      colour = colour_kind::ybr_full;
    }
    return wxString();
  }
  if (storage.encapsulated &&
      (pi == "YBR_PARTIAL_420" || pi == "YBR_PARTIAL_422" || pi == "YBR_ICT" || pi == "YBR_RCT")) {
    colour = colour_kind::decoded_rgb;
    return wxString();
  }
  return named + readable;
}

// The compressions that the transfer syntax names and no decoder here
// takes, each with the sentence that says so; empty for the others.
wxString plan_codec(const dicom_image_elements& e, const dicom_pixel_storage& storage) {
  if (!storage.encapsulated) return wxString();
  switch (storage.syntax.compression) {
    case dicom_syntax_t::rle:
      if (e.bits == 16)
        return "This DICOM file holds RLE-compressed 16-bit samples; Norvelith reads RLE "
               "compression of 8-bit samples only.";
      break;
    case dicom_syntax_t::jpeg_ls:
      return "This DICOM file is compressed with JPEG-LS, which Norvelith does not read.";
    case dicom_syntax_t::jpeg_extended:
      if (e.bits == 16)
        return "This DICOM file holds 12-bit JPEG (extended process) compressed samples, which "
               "Norvelith does not read.";
      break;
    case dicom_syntax_t::deflated_frames:
      return "This DICOM file's frames are compressed with Deflated Image Frame Compression "
             "(transfer syntax 1.2.840.10008.1.2.8.1), which Norvelith does not read.";
    case dicom_syntax_t::other:
      break;
  }
  return wxString();
}

}  // namespace

dicom_image_plan plan_dicom_image(const dicom_image_elements& e, const dicom_pixel_storage& storage,
                                  int index) {
  dicom_image_plan plan;
  plan_calibration(e, index, plan);
  plan.refusal = plan_colour(e, storage, plan);
  if (e.bits != 8 && e.bits != 16)
    plan.bits_refusal = "Only DICOM files containing 8-bit or 16-bit data are supported.";
  plan.codec_refusal = plan_codec(e, storage);
  pixel_format_t& f = plan.format;
  f.width = e.columns;
  f.height = e.rows;
  f.bits = e.bits;
  f.samples = e.samples;
  f.is_signed = e.is_signed;
  f.big_endian = storage.syntax.big_endian;
  f.planar = e.planar && f.colour != colour_kind::palette;
  f.palette = &plan.palette;
  // Explicit VR Big Endian stores OW data as 16-bit words, 8-bit samples
  // two to a word in the file's byte order; OB data lie as they are.
  plan.swap_words = e.bits == 8 && storage.syntax.big_endian && storage.words && !storage.encapsulated;
  plan.decoder_converts = f.colour == colour_kind::decoded_rgb;
  return plan;
}
