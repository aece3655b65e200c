/*
 * Binds the codec functions the readers call to libraries opened at run time. Each library has a
 * list of symbol names matching a struct of function pointers, and one lazy_library object built
 * from that list. The three accessors pass that object to lazy_api, which gives back the filled
 * struct, or nullptr with the reason. The test override goes to the same objects, so it affects
 * what the accessors open.
 */
#include "medical/codec_functions.h"

#include <iterator>

#include "data/lazy_library.h"

namespace {

// In the order of the tables' members.
const char* const kTiffNames[] = {
    "TIFFOpen",         "TIFFClose",        "TIFFGetField",     "TIFFGetFieldDefaulted", "TIFFIsTiled",
    "TIFFReadDirectory", "TIFFSetDirectory", "TIFFScanlineSize", "TIFFReadScanline",      "TIFFTileSize",
    "TIFFReadTile",     "TIFFSetErrorHandler", "TIFFSetWarningHandler"};
const char* const kJpegNames[] = {"jpeg_std_error",        "jpeg_CreateDecompress", "jpeg_destroy_decompress",
                                  "jpeg_mem_src",          "jpeg_read_header",      "jpeg_start_decompress",
                                  "jpeg_read_scanlines",   "jpeg_finish_decompress"};
const char* const kOpenJpegNames[] = {
    "opj_stream_create",           "opj_stream_destroy",          "opj_stream_set_user_data",
    "opj_stream_set_user_data_length", "opj_stream_set_read_function", "opj_stream_set_skip_function",
    "opj_stream_set_seek_function", "opj_create_decompress",       "opj_destroy_codec",
    "opj_set_info_handler",        "opj_set_warning_handler",     "opj_set_error_handler",
    "opj_set_default_decoder_parameters", "opj_setup_decoder",    "opj_read_header",
    "opj_decode",                  "opj_end_decompress",          "opj_image_destroy"};

// Compares sizes only: 13 names need a struct of 13 pointers, 104 bytes where a pointer has 8. A
// name added on one side alone stops the build, but two names swapped still pass, so the order has
// to be kept by hand.
static_assert(sizeof(tiff_api) == std::size(kTiffNames) * sizeof(void*));
static_assert(sizeof(jpeg_api) == std::size(kJpegNames) * sizeof(void*));
static_assert(sizeof(openjpeg_api) == std::size(kOpenJpegNames) * sizeof(void*));

// The first call constructs all three objects, whichever is asked for, and later calls return the
// same ones.
lazy_library& library(codec_library which) {
  static lazy_library tiff("libtiff", NV_LIBTIFF_SONAME, kTiffNames, std::size(kTiffNames));
  static lazy_library jpeg("libjpeg", NV_LIBJPEG_SONAME, kJpegNames, std::size(kJpegNames));
  static lazy_library openjpeg("OpenJPEG", NV_OPENJP2_SONAME, kOpenJpegNames, std::size(kOpenJpegNames));
  switch (which) {
    case codec_library::tiff:
      return tiff;
    case codec_library::jpeg:
      return jpeg;
    // Leaves the switch for the final return, so every path returns a library.
    case codec_library::openjpeg:
      break;
  }
  return openjpeg;
}

}  // namespace

const tiff_api* tiff_functions(wxString* why) { return lazy_api<tiff_api>(library(codec_library::tiff), why); }

const jpeg_api* jpeg_functions(wxString* why) { return lazy_api<jpeg_api>(library(codec_library::jpeg), why); }

const openjpeg_api* openjpeg_functions(wxString* why) {
  return lazy_api<openjpeg_api>(library(codec_library::openjpeg), why);
}

void use_codec_soname_for_test(codec_library which, const std::string& soname) {
  library(which).use_soname_for_test(soname);
}
