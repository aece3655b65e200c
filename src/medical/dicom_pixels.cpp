/*
 * Turns one DICOM frame, compressed or as stored, into 16-bit raw values or 8-bit display bytes. A
 * compressed fragment goes through decode_fragment, which tries lossless JPEG, baseline JPEG, RLE
 * and JPEG 2000 in that order and records in frame_samples_t::kind which buffer holds the result.
 * store_samples then reads that kind together with the pixel format, so the same format has to be
 * passed to both steps. It handles palettes first, brings YBR and planar colour to interleaved
 * RGB, and finally averages colour to grey and offsets signed values. The codec libraries are
 * reached through function tables obtained at run time, so a missing library makes its decoder
 * return false with a reason. No state is kept between frames.
 */
#include "medical/dicom_pixels.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "medical/codec_functions.h"
#include "medical/lossless_jpeg.h"

namespace {

// Both factors are widened before the multiplication, so with a 64-bit size_t 50000 x 50000 gives
// 2500000000 instead of overflowing a 32-bit int. Width and height must not be negative, since the
// cast would turn them into huge counts.
size_t pixel_count(const pixel_format_t& f) { return size_t(f.width) * size_t(f.height); }

// Built from shifts, so neither the host's byte order nor the alignment of p matters: 40 00 00 00
// gives 64. Four bytes must be readable at p, which callers ensure by checking the length first.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A decoder's library functions; nullptr, with why saying which data cannot
// be decoded and why, when its library cannot be opened.
template <class Api>
const Api* codec_or_why(const Api* (*functions)(wxString*), const wchar_t* data, wxString* why) {
  wxString missing;
  const Api* api = functions(&missing);
  if (!api && why) *why = wxString::Format(L"The %s data cannot be decoded. %s", data, missing);
  return api;
}

// ---- baseline JPEG through libjpeg, errors caught instead of exiting ----

struct jpeg_error_t {
  // This must stay the first member: libjpeg hands back a pointer to mgr through cinfo->err, and
  // jpeg_fail casts that pointer to the whole structure to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// libjpeg requires that error_exit does not return. The jump lands at the setjmp in
// decode_baseline_jpeg with the value 1, which takes the cleanup branch there. That function must
// still be running when this is called.
void jpeg_fail(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<jpeg_error_t*>(cinfo->err)->jump, 1);
}
// Quiet, but a warning (level -1: data ran out, corrupt data) is still
// counted, so that a damaged stream is not taken as complete.
void jpeg_quiet(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}
// Replaces the default that prints the message text to stderr.
void jpeg_no_output(j_common_ptr) {}

// Whether the second and third components are sampled more coarsely than
// the first (4:2:0, 4:2:2, 4:4:0): only luminance and chroma are coded so.
bool chroma_subsampled(const jpeg_decompress_struct& c) {
  // Needs three components in comp_info, which the caller checks. Neither factor of a chroma
  // component may exceed the first component's, and at least one must be smaller: 2x2, 1x1, 1x1
  // passes, while 1x1 for all three does not.
  const jpeg_component_info* k = c.comp_info;
  for (int i = 1; i < 3; ++i)
    if (k[i].h_samp_factor > k[0].h_samp_factor || k[i].v_samp_factor > k[0].v_samp_factor ||
        (k[i].h_samp_factor == k[0].h_samp_factor && k[i].v_samp_factor == k[0].v_samp_factor))
      return false;
  return true;
}

// Whether three JPEG components hold YCbCr or RGB. A JFIF marker means
// YCbCr and an Adobe marker says it by its transform flag. Without either,
// libjpeg would guess from the component ids, which DICOM writers choose
// freely: subsampled chroma is YCbCr whatever the file's label (lossy RGB
// images are written so, labelled RGB), and otherwise Photometric
// Interpretation says it.
J_COLOR_SPACE coded_colour_space(const jpeg_decompress_struct& c, colour_kind colour) {
  if (c.saw_JFIF_marker) return JCS_YCbCr;
  if (c.saw_Adobe_marker) return c.Adobe_transform == 0 ? JCS_RGB : JCS_YCbCr;
  if (chroma_subsampled(c)) return JCS_YCbCr;
  // Kinds other than rgb, decoded_rgb among them, are taken as YCbCr here.
  return colour == colour_kind::rgb ? JCS_RGB : JCS_YCbCr;
}

// ---- JPEG 2000 from memory ----

struct j2k_memory_t {
  // A read cursor over bytes that it does not own. The callbacks keep pos between 0 and length,
  // and the subtraction length - pos in them relies on that.
  const uint8_t* data;
  OPJ_SIZE_T length;
  OPJ_SIZE_T pos;
};

OPJ_SIZE_T j2k_read(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* m = static_cast<j2k_memory_t*>(user);
  // OpenJPEG takes -1, not 0, as the end of the stream. A request that reaches past the end while
  // bytes remain is answered with the shorter count.
  if (m->pos >= m->length) return OPJ_SIZE_T(-1);
  const OPJ_SIZE_T k = std::min(n, m->length - m->pos);
  std::memcpy(buffer, m->data + m->pos, k);
  m->pos += k;
  return k;
}
OPJ_OFF_T j2k_skip(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<j2k_memory_t*>(user);
  // Moves are clamped to the buffer, and the distance really moved is returned with its sign. At
  // pos 10 of 100 bytes, a skip of 200 moves to 100 and returns 90, and a skip of -30 moves to 0
  // and returns -10.
  if (n < 0) {
    const OPJ_SIZE_T back = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(-n), m->pos);
    m->pos -= back;
    return -OPJ_OFF_T(back);
  }
  const OPJ_SIZE_T k = std::min<OPJ_SIZE_T>(OPJ_SIZE_T(n), m->length - m->pos);
  m->pos += k;
  return OPJ_OFF_T(k);
}
OPJ_BOOL j2k_seek(OPJ_OFF_T n, void* user) {
  auto* m = static_cast<j2k_memory_t*>(user);
  // Seeking to length itself is allowed and leaves the cursor at the end. A refused seek does not
  // move it.
  if (n < 0 || OPJ_SIZE_T(n) > m->length) return OPJ_FALSE;
  m->pos = OPJ_SIZE_T(n);
  return OPJ_TRUE;
}

}  // namespace

// Decodes one byte plane per sample and interleaves while writing: pixel n of segment s goes to
// out[n * spp + s]. The 64-byte header holds the segment count followed by 15 offsets, all
// little-endian. On failure after the allocation out is cleared, so no partly filled frame gets
// through.
bool decode_rle(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                std::vector<uint8_t>& out) {
  if (fmt.bits != 8 || length < 64) return false;
  const uint32_t segments = le32(data);
  if (segments != uint32_t(fmt.samples) || le32(data + 4) != 64) return false;
  // The header has room for 15 offsets, the last of them at bytes 60 to 63. This bound keeps the
  // offset lookup in the loop below within the 64 bytes already checked.
  if (fmt.samples < 1 || fmt.samples > 15) return false;
  const size_t n_pixels = pixel_count(fmt);
  const size_t spp = size_t(fmt.samples);
  try {
    // The size comes from the format and not from the data, so an allocation that fails is treated
    // as a frame that cannot be decoded.
    out.assign(n_pixels * spp, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Declared outside the loop because the test after it needs the count of the segment that ended
  // the loop. A frame of no pixels passes that test with an empty out.
  size_t n = 0;
  for (size_t s = 0; s < spp; ++s) {
    // The offset comes from the data. One beyond the end makes the loop condition false at once,
    // so the segment counts as short and the frame is rejected.
    size_t pos = le32(data + 4 + 4 * s);
    n = 0;
    while (n < n_pixels && pos < length) {
      const int c = int8_t(data[pos++]);
      // -128 is a control byte with no data after it.
      if (c == -128) continue;
      if (c < 0) {
        // A negative control byte repeats the next byte 1 - c times: 0xFE is -2 and gives three
        // copies. A run that would pass the end of the frame writes nothing, though its data byte
        // is still consumed.
        const size_t run = size_t(1 - c);
        if (n + run <= n_pixels && pos < length)
          for (size_t k = 0; k < run; ++k) out[(n++) * spp + s] = data[pos];
        ++pos;
      } else {
        // A control byte c of 0 or more announces c + 1 literal bytes, so 4 is followed by five of
        // them. Both the room left in the frame and the bytes left in the data are checked before
        // copying.
        const size_t run = size_t(c) + 1;
        if (n + run <= n_pixels && pos + run <= length) {
          for (size_t k = 0; k < run; ++k) out[(n++) * spp + s] = data[pos + k];
          pos += run;
        }
      }
    }
    // Every segment must fill the frame; a short one would leave zeros.
    if (n != n_pixels) break;
  }
  if (n != n_pixels) {
    out.clear();
    return false;
  }
  return true;
}

bool decode_baseline_jpeg(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                          std::vector<uint8_t>& out, int& components, wxString* why,
                          bool* damaged) {
  // Cleared first, so the early returns leave it false. It becomes true when libjpeg reaches the
  // end of the image with warnings counted; an error that jumps out leaves it false.
  if (damaged) *damaged = false;
  // The upper limit keeps the length within unsigned long even on platforms where that type has 32
  // bits.
  if (length < 4 || length > 0x7FFFFFFF) return false;
  if (data[0] != 0xFF || data[1] != 0xD8) return false;  // no JPEG start of image
  const jpeg_api* loaded = codec_or_why(jpeg_functions, L"JPEG", why);
  if (!loaded) return false;
  const jpeg_api& lib = *loaded;
  jpeg_decompress_struct cinfo;
  jpeg_error_t err;
  // jpeg_std_error fills in all the handlers, so it has to run before the three replacements
  // below. The error manager must be in place before the decompressor is created, because creating
  // it can already report errors.
  cinfo.err = lib.jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_quiet;
  err.mgr.output_message = jpeg_no_output;
  lib.jpeg_CreateDecompress(&cinfo, JPEG_LIB_VERSION, sizeof(cinfo));
  // setjmp returns 0 on the direct pass. A libjpeg error in the calls below comes back here with
  // 1, and the decompressor and any partial output are dropped.
  if (setjmp(err.jump)) {
    lib.jpeg_destroy_decompress(&cinfo);
    out.clear();
    return false;
  }
  lib.jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
  lib.jpeg_read_header(&cinfo, TRUE);
  // Checked before decompression starts, so out is not sized for an image that cannot be the
  // frame. Comparing as int64_t keeps a negative format size from matching a large unsigned one.
  if (int64_t(cinfo.image_width) != fmt.width || int64_t(cinfo.image_height) != fmt.height) {
    if (why)
      *why = wxString::Format("its JPEG data hold an image of %u x %u pixels, where the file's images are "
                              "%d x %d.",
                              unsigned(cinfo.image_width), unsigned(cinfo.image_height), fmt.width,
                              fmt.height);
    lib.jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Has to come after the header is read, which sets libjpeg's own guess, and before
  // jpeg_start_decompress, which chooses the colour conversion from it.
  if (cinfo.num_components == 3) cinfo.jpeg_color_space = coded_colour_space(cinfo, fmt.colour);
  // The output follows the file's samples per pixel and not the stream's component count. A
  // conversion that libjpeg does not offer ends in the error branch above.
  cinfo.out_color_space = fmt.samples == 3 ? JCS_RGB : JCS_GRAYSCALE;
  lib.jpeg_start_decompress(&cinfo);
  components = cinfo.output_components;
  const size_t row = size_t(cinfo.output_width) * size_t(components);
  out.assign(row * cinfo.output_height, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = out.data() + row * cinfo.output_scanline;
    lib.jpeg_read_scanlines(&cinfo, &r, 1);
  }
  // A stream that ran out of data is filled with grey by libjpeg and only warned about.
  const bool complete = err.mgr.num_warnings == 0;
  // The warnings were counted before this call, so any raised while it reads on to the end of the
  // image do not reject the frame.
  lib.jpeg_finish_decompress(&cinfo);
  lib.jpeg_destroy_decompress(&cinfo);
  if (!complete) out.clear();
  if (damaged) *damaged = !complete;
  return complete;
}

namespace {

// A JP2 file: its first box is the 12-byte JPEG 2000 signature box.
bool jp2_file(const uint8_t* data, size_t length) {
  static const uint8_t signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  return length >= 12 && std::memcmp(data, signature, 12) == 0;
}

// Why a decoded header cannot give the frame: its size or its components
// differ from the file's. Empty when it fits.
wxString j2k_mismatch(const opj_image_t& image, const pixel_format_t& fmt) {
  // With the origin at 0,0 the far corner x1,y1 equals the width and height, so an image placed at
  // another origin is refused.
  if (image.x0 != 0 || image.y0 != 0 || int64_t(image.x1) != fmt.width || int64_t(image.y1) != fmt.height)
    return wxString::Format("the JPEG 2000 codestream holds an image of %u x %u pixels, where the file's "
                            "images are %d x %d.",
                            unsigned(image.x1 - image.x0), unsigned(image.y1 - image.y0), fmt.width,
                            fmt.height);
  // Testing the count before the loop means that components later copied into out match the
  // format's samples, one or three.
  if (int64_t(image.numcomps) != fmt.samples || (fmt.samples != 1 && fmt.samples != 3))
    return wxString::Format("the JPEG 2000 codestream holds %u components, where Samples per Pixel "
                            "(0028,0002) is %d.", unsigned(image.numcomps), fmt.samples);
  for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
    const opj_image_comp_t& k = image.comps[c];
    // decode_jpeg2000 copies width x height values from each component with one shared index.
    // Equal sizes keep those reads in bounds, and equal signedness lets it ask component 0 alone.
    if (k.dx != 1 || k.dy != 1 || int64_t(k.w) != fmt.width || int64_t(k.h) != fmt.height ||
        k.sgnd != image.comps[0].sgnd)
      return "the JPEG 2000 codestream's components are sub-sampled or differ from each other, which "
             "Norvelith does not read.";
  }
  return wxString();
}

}  // namespace

bool decode_jpeg2000(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                     std::vector<int32_t>& out, int& components, wxString* why, wxString* notice,
                     bool* damaged) {
  if (damaged) *damaged = false;
  const bool jp2 = jp2_file(data, length);
  // A bare codestream starts with FF 4F. Other data are turned away before the library is loaded,
  // so a JPEG fragment does not have its why overwritten here.
  if (!jp2 && (length < 2 || data[0] != 0xFF || data[1] != 0x4F)) return false;
  const openjpeg_api* loaded = codec_or_why(openjpeg_functions, L"JPEG 2000", why);
  if (!loaded) return false;
  const openjpeg_api& lib = *loaded;
  // The stream keeps a pointer to this local, so it must be destroyed before the function returns.
  // No free function is registered with it, since the bytes belong to the caller.
  j2k_memory_t mem{data, OPJ_SIZE_T(length), 0};
  opj_stream_t* stream = lib.opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) return false;
  lib.opj_stream_set_user_data(stream, &mem, nullptr);
  // OpenJPEG uses this length to tell how many bytes are left in the stream.
  lib.opj_stream_set_user_data_length(stream, OPJ_UINT64(length));
  lib.opj_stream_set_read_function(stream, j2k_read);
  lib.opj_stream_set_skip_function(stream, j2k_skip);
  lib.opj_stream_set_seek_function(stream, j2k_seek);
  opj_codec_t* codec = lib.opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_image_t* image = nullptr;
  bool ok = false;
  if (codec) {
    // Empty handlers keep the library's messages out of the way; failures are taken from the
    // return values.
    lib.opj_set_info_handler(codec, [](const char*, void*) {}, nullptr);
    lib.opj_set_warning_handler(codec, [](const char*, void*) {}, nullptr);
    lib.opj_set_error_handler(codec, [](const char*, void*) {}, nullptr);
    opj_dparameters_t params;
    lib.opj_set_default_decoder_parameters(&params);
    // The calls depend on this order, and && stops at the first that fails. The image exists once
    // the header has been read, which allows the size check before the costly decoding.
    const bool header = lib.opj_setup_decoder(codec, &params) && lib.opj_read_header(stream, codec, &image) &&
                        image && fmt.height != 0;
    const wxString mismatch = header ? j2k_mismatch(*image, fmt) : wxString();
    if (!mismatch.empty() && why) *why = mismatch;
    // OpenJPEG undoes the reversible or irreversible component transform
    // that the codestream names, so three components are red, green and blue.
    ok = header && mismatch.empty() && lib.opj_decode(codec, stream, image) &&
         lib.opj_end_decompress(codec, stream);
    // Stops at the first component without samples, because the copy below dereferences data for
    // all of them.
    for (OPJ_UINT32 c = 0; ok && c < image->numcomps; ++c) ok = image->comps[c].data != nullptr;
    // A header that fits with data that cannot be decoded: the data are damaged.
    if (damaged) *damaged = header && mismatch.empty() && !ok;
    if (ok) {
      const size_t n = pixel_count(fmt);
      components = int(image->numcomps);
      // Components arrive as separate planes and are interleaved here: with three components,
      // green of pixel 2 goes to index 2 * 3 + 1 = 7.
      out.resize(n * size_t(components));
      for (int c = 0; c < components; ++c)
        for (size_t i = 0; i < n; ++i) out[i * size_t(components) + size_t(c)] = image->comps[c].data[i];
    }
    // The codestream's signedness decides what its samples are. When Pixel
    // Representation says otherwise, the values are kept where the file's
    // representation (and so its calibration) holds them all; else the
    // frame is refused, saying what differs.
    const bool codestream_signed = ok && image->comps[0].sgnd;
    if (ok && codestream_signed != fmt.is_signed) {
      const auto [lo, hi] = std::minmax_element(out.begin(), out.end());
      // The range is that of the file's representation, not the codestream's. For a signed 16-bit
      // file, unsigned samples from 0 to 4095 are kept with a notice, whereas a maximum of 40000
      // exceeds 32767 and the frame is refused.
      const int64_t top = fmt.is_signed ? (fmt.bits == 8 ? 127 : 32767) : (fmt.bits == 8 ? 255 : 65535);
      const int64_t bottom = fmt.is_signed ? (fmt.bits == 8 ? -128 : -32768) : 0;
      const wxString differs = wxString::Format(
          "The JPEG 2000 codestream holds %s samples, but Pixel Representation (0028,0103) says %s",
          codestream_signed ? "signed" : "unsigned", fmt.is_signed ? "signed" : "unsigned");
      if (out.empty() || (*lo >= bottom && *hi <= top)) {
        if (notice) *notice = differs + "; the samples are read as the codestream gives them, all of "
                                        "them within the range Pixel Representation allows.";
      } else {
        ok = false;
        out.clear();
        if (why)
          *why = differs + wxString::Format("; its values (%lld to %lld) do not fit %s %d-bit samples, "
                                            "so the file is not read.",
                                            static_cast<long long>(*lo), static_cast<long long>(*hi),
                                            fmt.is_signed ? "signed" : "unsigned", fmt.bits);
      }
    }
  }
  // Reached by success and failure alike once the stream exists. Image and codec are tested
  // because either may not have been created.
  if (image) lib.opj_image_destroy(image);
  if (codec) lib.opj_destroy_codec(codec);
  lib.opj_stream_destroy(stream);
  return ok;
}

bool decode_fragment(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                     frame_samples_t& out, wxString* why) {
  // Starts from an empty result, so a structure reused for several frames carries nothing over
  // from the last one.
  out = frame_samples_t();
  // The lossless decoder takes the length as int32_t, hence the upper limit.
  if (length == 0 || length > 0x7FFFFFFF) return false;
  const size_t pixels = pixel_count(fmt);
  const bool jpeg_start = length >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  if ((fmt.samples == 1 || fmt.samples == 3) && jpeg_start) {
    if (fmt.bits == 16 && fmt.samples == 1) {
      // The lossless decoder writes into memory supplied by the caller, so the buffer has its full
      // size before the call. A result of 0 means success; after anything else the buffer is
      // emptied and the later decoders get their turn.
      out.word_data.resize(pixels);
      if (lossless_jpeg_decode(data, out.word_data.data(), 16, int32_t(length), fmt.width,
                               fmt.height) == 0) {
        out.kind = frame_samples_t::words;
        return true;
      }
      out.word_data.clear();
    } else if (fmt.bits == 8) {
      out.byte_data.resize(pixels * size_t(fmt.samples));
      // The third argument is the bits per whole pixel: 8 for grey, 24 for three samples.
      if (lossless_jpeg_decode(data, out.byte_data.data(), 8 * fmt.samples, int32_t(length),
                               fmt.width, fmt.height) == 0) {
        out.kind = frame_samples_t::bytes;
        out.byte_samples = fmt.samples;
        return true;
      }
      out.byte_data.clear();
    }
  }
  bool jpeg_damaged = false;
  if ((fmt.samples == 1 || fmt.samples == 3) && fmt.bits == 8 &&
      decode_baseline_jpeg(data, length, fmt, out.byte_data, out.byte_samples, why, &jpeg_damaged)) {
    // Kept apart from bytes because libjpeg has already produced RGB or grey: store_samples must
    // not apply the YBR conversion again.
    out.kind = frame_samples_t::image_bytes;
    return true;
  }
  if (fmt.bits == 8 && decode_rle(data, length, fmt, out.byte_data)) {
    out.kind = frame_samples_t::bytes;
    out.byte_samples = fmt.samples;
    return true;
  }
  bool j2k_damaged = false;
  if (decode_jpeg2000(data, length, fmt, out.int_data, out.int_samples, why, &out.notice, &j2k_damaged)) {
    out.kind = frame_samples_t::integers;
    return true;
  }
  // Drops whatever the failed attempts left behind before the damage is described.
  out = frame_samples_t();
  // The check of the stream's ends goes first, being the more specific. The decoders' flags fill
  // in when it finds nothing, as for a JP2 file, whose first bytes it does not recognise.
  out.damage = codestream_damage(data, length, fmt);
  if (out.damage.empty() && jpeg_damaged) out.damage = "the JPEG decoder met corrupt or missing data";
  if (out.damage.empty() && j2k_damaged) out.damage = "the JPEG 2000 decoder met corrupt or missing data";
  return false;
}

wxString codestream_damage(const uint8_t* data, size_t length, const pixel_format_t& fmt) {
  // A fragment is padded to an even length with one byte: a zero, or 0xFF
  // as some writers pad.
  size_t end = length;
  // FF D9 00 loses its last byte, so the marker is found at the end. A last byte that follows FF
  // is kept, as the two may belong together as a marker or a stuffed FF 00.
  if (end > 2 && (data[end - 1] == 0 || data[end - 1] == 0xFF) && data[end - 2] != 0xFF) --end;
  const bool end_marker = end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9;
  if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return end_marker ? wxString() : wxString("the JPEG codestream stops before its end-of-image marker");
  if (length >= 4 && data[0] == 0xFF && data[1] == 0x4F && data[2] == 0xFF && data[3] == 0x51)
    return end_marker ? wxString()
                      : wxString("the JPEG 2000 codestream stops before its end-of-codestream marker");
  // The same header tests as in decode_rle, so data that pass here were rejected there for their
  // segments.
  if (fmt.bits == 8 && length >= 64 && le32(data) == uint32_t(fmt.samples) && le32(data + 4) == 64)
    return "the RLE segments do not fill the frame";
  return wxString();
}

namespace {

// Signed 8-bit values are stored offset by 127; -128 would wrap to 255, the
// brightest byte, so it is taken as -127.
inline uint8_t signed_byte(int v) { return uint8_t((v < -127 ? -127 : v) + 127); }

inline int mean3(int a, int b, int c) { return (a + b + c) / 3; }  // toward zero

}  // namespace

// For 512 x 512 pixels, 16-bit grey needs 524288 bytes, and so does 8-bit YBR_FULL_422, where the
// sample count is ignored because two pixels share one Cb and one Cr.
uint64_t uncompressed_frame_bytes(const pixel_format_t& fmt) {
  const uint64_t per_pixel = fmt.colour == colour_kind::ybr_full_422 ? 2 : uint64_t(std::max(1, fmt.samples));
  return uint64_t(pixel_count(fmt)) * uint64_t(fmt.bits / 8) * per_pixel;
}

namespace {

// Stored value k of an uncompressed frame (8 or 16 bits, the file's order),
// without its sign.
inline uint32_t stored_value(const uint8_t* b, size_t k, const pixel_format_t& fmt) {
  if (fmt.bits == 8) return b[k];
  return fmt.big_endian ? uint32_t((b[2 * k] << 8) | b[2 * k + 1]) : uint32_t(b[2 * k] | (b[2 * k + 1] << 8));
}

// Three samples of each pixel, interleaved, as unsigned values of the
// frame's bits: planes gathered, YBR turned into RGB by the full-range
// formula, rounded and clipped as the standard's conversion is.
std::vector<uint16_t> rgb_of(const frame_samples_t& in, const pixel_format_t& fmt) {
  const size_t n = pixel_count(fmt);
  std::vector<uint16_t> out(3 * n);
  const uint8_t* b = in.byte_data.data();
  const pixel_format_t& f = fmt;  // shorter lines below
  // Decoded bytes and integers are already interleaved, so the subsampled and planar layouts below
  // concern frames as stored in the file.
  if (in.kind == frame_samples_t::bytes) {
    for (size_t k = 0; k < 3 * n; ++k) out[k] = b[k];
  } else if (in.kind == frame_samples_t::integers) {
    const int32_t top = fmt.bits == 8 ? 255 : 65535;
    // Clamped before narrowing, because a value outside the range would otherwise wrap to an
    // unrelated level.
    for (size_t k = 0; k < 3 * n; ++k) out[k] = uint16_t(std::min(top, std::max(0, in.int_data[k])));
  } else if (fmt.colour == colour_kind::ybr_full_422) {
    // Y1 Y2 Cb Cr for each two pixels of a row.
    const size_t w = size_t(fmt.width);
    for (size_t y = 0; y < size_t(fmt.height); ++y)
      for (size_t x = 0; x < w; ++x) {
        // Two pixels take four samples, so the pair starts at the even pixel's index times 2. With
        // width 4, y = 1 and x = 3 that is (4 + 2) * 2 = 12: Y is sample 13, Cb 14 and Cr 15.
        const size_t pair = (y * w + (x & ~size_t(1))) * 2;
        const size_t i = y * w + x;
        out[3 * i] = uint16_t(stored_value(b, pair + (x & 1), f));
        out[3 * i + 1] = uint16_t(stored_value(b, pair + 2, f));
        out[3 * i + 2] = uint16_t(stored_value(b, pair + 3, f));
      }
  } else if (fmt.planar) {
    // Plane c starts at c * n: in a frame of 4 pixels, blue of pixel 1 is sample 9.
    for (size_t i = 0; i < n; ++i)
      for (size_t c = 0; c < 3; ++c) out[3 * i + c] = uint16_t(stored_value(b, c * n + i, f));
  } else {
    for (size_t k = 0; k < 3 * n; ++k) out[k] = uint16_t(stored_value(b, k, f));
  }
  if (fmt.colour == colour_kind::ybr_full || fmt.colour == colour_kind::ybr_full_422) {
    // Chroma is stored with its zero at half the range, so half is subtracted before the formula.
    const double half = fmt.bits == 8 ? 128.0 : 32768.0, top = fmt.bits == 8 ? 255.0 : 65535.0;
    auto level = [top](double v) { return uint16_t(std::min(top, std::max(0.0, std::floor(v + 0.5)))); };
    for (size_t i = 0; i < n; ++i) {
      // All three values are read before any is written, since the conversion happens in place.
      // For 8 bits, Y 100, Cb 128, Cr 228 gives red 240.2, green 28.6 and blue 100, stored as 240,
      // 29 and 100.
      const double yy = out[3 * i], cb = out[3 * i + 1] - half, cr = out[3 * i + 2] - half;
      out[3 * i] = level(yy + 1.402 * cr);
      out[3 * i + 1] = level(yy - 0.114 * 1.772 / 0.587 * cb - 0.299 * 1.402 / 0.587 * cr);
      out[3 * i + 2] = level(yy + 1.772 * cb);
    }
  }
  return out;
}

// The palette index of pixel i, signed where the samples are.
int32_t palette_index(const frame_samples_t& in, const pixel_format_t& fmt, size_t i) {
  switch (in.kind) {
    case frame_samples_t::file_bytes: {
      // The sign is restored by narrowing to the sample's width and widening again: 8-bit 0xFF
      // becomes -1.
      const uint32_t v = stored_value(in.byte_data.data(), i, fmt);
      if (!fmt.is_signed) return int32_t(v);
      return fmt.bits == 8 ? int32_t(int8_t(uint8_t(v))) : int32_t(int16_t(uint16_t(v)));
    }
    case frame_samples_t::bytes:
    case frame_samples_t::image_bytes: {
      // The stride skips any further samples of a pixel; the first one is the index.
      const uint8_t v = in.byte_data[i * size_t(std::max(1, in.byte_samples))];
      return fmt.is_signed ? int32_t(int8_t(v)) : int32_t(v);
    }
    case frame_samples_t::words:
      return fmt.is_signed ? int32_t(int16_t(in.word_data[i])) : int32_t(in.word_data[i]);
    case frame_samples_t::integers:
      return in.int_data[i * size_t(std::max(1, in.int_samples))];
    // A frame converted in place has no samples in this structure and would read as index 0, so
    // palette frames must arrive in a buffer of their own.
    default:
      return 0;
  }
}

// A palette image: each pixel's grey is the mean of its entries, in the
// entries' units for 16-bit frames and scaled to 0..255 for 8-bit ones.
void store_palette(const frame_samples_t& in, const pixel_format_t& fmt, uint16_t* raw, uint8_t* display) {
  const palette_t& p = *fmt.palette;
  const size_t n = pixel_count(fmt);
  // Taken from the red table alone; the three tables must be equally long and not empty for the
  // lookups below.
  const int32_t last = int32_t(p.red.size()) - 1;
  // Brings the largest entry to 255: the factor is 1 for 8-bit entries and 255 / 65535 for 16-bit
  // ones, where a mean of 32768 shows as 128.
  const double scale = 255.0 / double((1u << p.bits) - 1);
  for (size_t i = 0; i < n; ++i) {
    // Indices outside the tables take the nearest end. With first_mapped 100 and 256 entries, 90
    // gives entry 0, 150 gives 50 and 400 gives 255. The sign belongs to the index, so the grey
    // stored below gets no signed offset.
    const int32_t k = std::min(last, std::max(0, palette_index(in, fmt, i) - p.first_mapped));
    const double mean = (double(p.red[size_t(k)]) + p.green[size_t(k)] + p.blue[size_t(k)]) / 3.0;
    if (fmt.bits == 16)
      raw[i] = uint16_t(std::lround(mean));
    else
      display[i] = uint8_t(std::lround(mean * scale));
  }
}

}  // namespace

// raw is written for 16-bit frames and display for others, so the one not concerned is left alone.
// Both must hold width x height elements, and for in_place samples the one concerned must already
// hold the stored frame.
void store_samples(const frame_samples_t& in, const pixel_format_t& fmt, uint16_t* raw,
                   uint8_t* display) {
  // A palette image without usable tables falls through and is stored as plain grey.
  if (fmt.colour == colour_kind::palette && fmt.palette && !fmt.palette->red.empty()) {
    store_palette(in, fmt, raw, display);
    return;
  }
  // Colour other than interleaved RGB becomes interleaved RGB first; a JPEG
  // decoder's image is RGB already, and so are JPEG 2000 components of a
  // codestream whose component transform the decoder undid.
  const bool ybr = fmt.colour == colour_kind::ybr_full || fmt.colour == colour_kind::ybr_full_422;
  const bool needs_rgb = (((fmt.colour == colour_kind::rgb && fmt.planar) || ybr) &&
                          (in.kind == frame_samples_t::file_bytes || in.kind == frame_samples_t::bytes)) ||
                         (ybr && in.kind == frame_samples_t::integers && in.int_samples == 3);
  if (needs_rgb) {
    const std::vector<uint16_t> rgb = rgb_of(in, fmt);
    frame_samples_t as_rgb;
    // The converted values are presented as a stored little-endian RGB frame. With colour rgb and
    // planar false, needs_rgb is false in the nested call, so it goes one level deep. is_signed is
    // kept, as the mean still depends on it.
    as_rgb.kind = frame_samples_t::file_bytes;
    pixel_format_t f = fmt;
    f.colour = colour_kind::rgb;
    f.planar = false;
    f.samples = 3;
    f.big_endian = false;
    as_rgb.byte_data.resize(rgb.size() * size_t(fmt.bits / 8));
    for (size_t k = 0; k < rgb.size(); ++k) {
      if (fmt.bits == 8) {
        as_rgb.byte_data[k] = uint8_t(rgb[k]);
      } else {
        as_rgb.byte_data[2 * k] = uint8_t(rgb[k]);
        as_rgb.byte_data[2 * k + 1] = uint8_t(rgb[k] >> 8);
      }
    }
    store_samples(as_rgb, f, raw, display);
    return;
  }
  const size_t n = pixel_count(fmt);
  if (in.kind == frame_samples_t::in_place) {
    if (fmt.bits == 16) {
      // b views the same memory as raw. Pixel i is read from the two bytes it is then written to,
      // so the loops can run in place. Assembling from bytes keeps the result independent of the
      // host's byte order.
      const uint8_t* b = reinterpret_cast<const uint8_t*>(raw);
      // Flipping the top bit equals adding 32768 modulo 65536: -32768 becomes 0, -1 (0xFFFF)
      // becomes 32767 and 0 becomes 32768. The order of the values is preserved.
      const uint16_t offset = fmt.is_signed ? 32768 : 0;
      if (fmt.big_endian) {
        for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(((b[2 * i] << 8) | b[2 * i + 1]) ^ offset);
      } else if (offset) {
        for (size_t i = 0; i < n; ++i) raw[i] = uint16_t((b[2 * i] | (b[2 * i + 1] << 8)) ^ offset);
      } else {
        for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(b[2 * i] | (b[2 * i + 1] << 8));
      }
    } else if (fmt.is_signed) {
      // Unsigned 8-bit samples are already display bytes and need no pass.
      for (size_t i = 0; i < n; ++i) display[i] = signed_byte(int8_t(display[i]));
    }
    return;
  }
  if (fmt.bits == 16) {
    const uint16_t offset = fmt.is_signed ? 32768 : 0;
    switch (in.kind) {
      case frame_samples_t::words:
        for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(in.word_data[i] ^ offset);
        break;
      case frame_samples_t::integers:
        if (in.int_samples == 3) {
          const int32_t* v = in.int_data.data();
          for (size_t i = 0; i < n; ++i)
            raw[i] = fmt.is_signed ? uint16_t(mean3(v[3 * i], v[3 * i + 1], v[3 * i + 2]) + 32768)
                                   : uint16_t((int64_t(v[3 * i]) + v[3 * i + 1] + v[3 * i + 2]) / 3);
        } else {
          // The addition is done unsigned, where wrapping is defined: -1000 + 32768 gives 31768.
          for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(uint32_t(in.int_data[i]) + offset);
        }
        break;
      case frame_samples_t::file_bytes: {
        const uint8_t* b = in.byte_data.data();
        auto sample = [&](size_t k) -> uint16_t {
          return fmt.big_endian ? uint16_t((b[2 * k] << 8) | b[2 * k + 1])
                                : uint16_t(b[2 * k] | (b[2 * k + 1] << 8));
        };
        if (fmt.samples == 3) {
          for (size_t i = 0; i < n; ++i) {
            // Signed samples must be reinterpreted before averaging and offset afterwards. For -3,
            // 0, 0 the mean is -1, stored as 32767; averaging the bit patterns would give 65533 /
            // 3 = 21844.
            if (fmt.is_signed)
              raw[i] = uint16_t(mean3(int16_t(sample(3 * i)), int16_t(sample(3 * i + 1)),
                                      int16_t(sample(3 * i + 2))) + 32768);
            else
              raw[i] = uint16_t((unsigned(sample(3 * i)) + sample(3 * i + 1) + sample(3 * i + 2)) / 3);
          }
        } else {
          for (size_t i = 0; i < n; ++i) raw[i] = uint16_t(sample(i) ^ offset);
        }
        break;
      }
      // Byte kinds carry no 16-bit samples, so raw is left as it was.
      default:
        break;
    }
    return;
  }
  // 8-bit data go to the display buffer.
  const int spp = in.kind == frame_samples_t::file_bytes ? (fmt.samples == 3 ? 3 : 1) : in.byte_samples;
  switch (in.kind) {
    case frame_samples_t::integers:
      if (in.int_samples == 3) {
        const int32_t* v = in.int_data.data();
        for (size_t i = 0; i < n; ++i) {
          // The mean is taken at full integer width, before the signed offset and the narrowing to
          // a byte.
          const int m = mean3(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
          display[i] = fmt.is_signed ? signed_byte(m) : uint8_t(m);
        }
      } else {
        for (size_t i = 0; i < n; ++i)
          display[i] = fmt.is_signed ? signed_byte(int8_t(uint8_t(in.int_data[i]))) : uint8_t(in.int_data[i]);
      }
      break;
    case frame_samples_t::file_bytes:
    case frame_samples_t::bytes:
    case frame_samples_t::image_bytes: {
      const uint8_t* b = in.byte_data.data();
      // The toolkit-style image gives unsigned colour; its signed mean is offset as is.
      const bool unsigned_mean = in.kind == frame_samples_t::image_bytes;
      for (size_t i = 0; i < n; ++i) {
        // Three samples are averaged to grey; with any other count the first sample of the pixel
        // is shown and spp serves as the stride.
        if (spp == 3) {
          const uint8_t* p = b + 3 * i;
          if (!fmt.is_signed)
            display[i] = uint8_t((p[0] + p[1] + p[2]) / 3);
          else if (unsigned_mean)
            display[i] = uint8_t((p[0] + p[1] + p[2]) / 3 + 127);
          else
            display[i] = signed_byte(mean3(int8_t(p[0]), int8_t(p[1]), int8_t(p[2])));
        } else {
          const uint8_t v = b[size_t(spp) * i];
          // A signed -1 is stored as 126, 0 as 127 and 127 as 254.
          display[i] = fmt.is_signed ? signed_byte(int8_t(v)) : v;
        }
      }
      break;
    }
    // Kinds without 8-bit samples, such as words, leave display as it was.
    default:
      break;
  }
}
