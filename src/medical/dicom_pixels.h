// Turning the Pixel Data of one DICOM frame into samples: the decoders of
// compressed fragments (lossless JPEG, baseline JPEG, RLE, JPEG 2000) and the
// conversion of samples to the program's storage (16-bit raw values with
// signed data offset by 32768, or 8-bit display bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <wx/string.h>

// A palette of a PALETTE COLOR image: stored value first_mapped + k shows
// entry k of each table; values below or above the tables take the first or
// last entry. Entries hold `bits` bits (8 or 16).
struct palette_t {
  int32_t first_mapped = 0;
  int bits = 16;
  std::vector<uint16_t> red, green, blue;  // equally long, at least one entry
};

// How the samples of a pixel make its colour. A colour image becomes grey
// as the mean of its red, green and blue.
enum class colour_kind {
  grey,          // one sample per pixel (or any count other than 3), as stored
  rgb,           // three samples: red, green, blue
  ybr_full,      // three samples: Y, Cb, Cr at full range
  ybr_full_422,  // uncompressed: Y1 Y2 Cb Cr for each two pixels of a row
  decoded_rgb,   // three samples that only a JPEG decoder turns into RGB
  palette,       // one sample: the index into the palette
};

struct pixel_format_t {
  int32_t width = 0;
  int32_t height = 0;
  int bits = 0;         // bits allocated: 8 or 16
  int samples = 1;      // samples per pixel
  bool is_signed = false;
  bool big_endian = false;  // uncompressed 16-bit samples are big-endian
  colour_kind colour = colour_kind::grey;
  bool planar = false;  // uncompressed colour stored plane by plane (Planar Configuration 1)
  const palette_t* palette = nullptr;  // for colour_kind::palette
};

// Bytes of one uncompressed frame: YBR_FULL_422 keeps two samples per pixel.
uint64_t uncompressed_frame_bytes(const pixel_format_t& fmt);

// Samples of one frame before conversion. Exactly one representation is used.
struct frame_samples_t {
  // in_place: grey samples already read into the destination as the file
  // stores them, converted there.
  enum kind_t { none, file_bytes, in_place, bytes, words, image_bytes, integers } kind = none;
  std::vector<uint8_t> byte_data;   // file_bytes: the frame as stored; bytes: decoded,
                                    // interleaved; image_bytes: baseline JPEG output
  int byte_samples = 1;             // samples per pixel in bytes / image_bytes
  std::vector<uint16_t> word_data;  // lossless JPEG with 16 bits
  std::vector<int32_t> int_data;    // JPEG 2000 components, interleaved
  int int_samples = 1;              // components in int_data
  // When nothing was decoded: how the compressed data, recognised by their
  // first bytes, are damaged or cut short; empty when they are of no kind
  // that the decoders read.
  wxString damage;
  // When decoded: what the user is to be told about how (a codestream whose
  // signedness differs from Pixel Representation); empty otherwise.
  wxString notice;
};

// Decodes a compressed fragment with the first decoder that accepts it.
// False (nothing decoded) when every decoder rejects it; why then names the
// decoder's library when the one the data needed could not be loaded.
bool decode_fragment(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                     frame_samples_t& out, wxString* why = nullptr);

// How a fragment that no decoder took is damaged: a JPEG or JPEG 2000
// codestream cut before its end marker, or RLE segments that do not fill
// the frame. Empty otherwise.
wxString codestream_damage(const uint8_t* data, size_t length, const pixel_format_t& fmt);

// Stores the samples in raw (16-bit data) or display (8-bit data), as the
// table of conversions says.
void store_samples(const frame_samples_t& in, const pixel_format_t& fmt, uint16_t* raw,
                   uint8_t* display);

// The single decoders, for tests and fuzzing.
bool decode_rle(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                std::vector<uint8_t>& out);
bool decode_baseline_jpeg(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                          std::vector<uint8_t>& out, int& components, wxString* why = nullptr,
                          bool* damaged = nullptr);
// A bare codestream or a JP2 file of one component, or of three (red,
// green and blue once the decoder has undone a component transform),
// interleaved into out. A codestream whose signedness differs from the
// format's is decoded by its own; notice then says so, or why says that its
// values do not fit. why also says when the image's size or components
// differ from the format's; damaged is set when they fit but the data
// cannot be decoded.
bool decode_jpeg2000(const uint8_t* data, size_t length, const pixel_format_t& fmt,
                     std::vector<int32_t>& out, int& components, wxString* why = nullptr,
                     wxString* notice = nullptr, bool* damaged = nullptr);
