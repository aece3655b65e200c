// The functions of libtiff, libjpeg and OpenJPEG that the readers call,
// opened by the first read that needs them (see data/lazy_library.h); the
// libraries' headers give the types. A read whose library cannot be opened
// fails with a message naming it.
#pragma once

#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <openjpeg.h>
#include <tiffio.h>

#include <wx/string.h>

#include "medical/codec_libraries.h"

struct tiff_api {
  decltype(&::TIFFOpen) TIFFOpen;
  decltype(&::TIFFClose) TIFFClose;
  decltype(&::TIFFGetField) TIFFGetField;
  decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted;
  decltype(&::TIFFIsTiled) TIFFIsTiled;
  decltype(&::TIFFReadDirectory) TIFFReadDirectory;
  decltype(&::TIFFSetDirectory) TIFFSetDirectory;
  decltype(&::TIFFScanlineSize) TIFFScanlineSize;
  decltype(&::TIFFReadScanline) TIFFReadScanline;
  decltype(&::TIFFTileSize) TIFFTileSize;
  decltype(&::TIFFReadTile) TIFFReadTile;
  decltype(&::TIFFSetErrorHandler) TIFFSetErrorHandler;
  decltype(&::TIFFSetWarningHandler) TIFFSetWarningHandler;
};

// jpeg_create_decompress is a macro over jpeg_CreateDecompress.
struct jpeg_api {
  decltype(&::jpeg_std_error) jpeg_std_error;
  decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress;
  decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress;
  decltype(&::jpeg_mem_src) jpeg_mem_src;
  decltype(&::jpeg_read_header) jpeg_read_header;
  decltype(&::jpeg_start_decompress) jpeg_start_decompress;
  decltype(&::jpeg_read_scanlines) jpeg_read_scanlines;
  decltype(&::jpeg_finish_decompress) jpeg_finish_decompress;
};

struct openjpeg_api {
  decltype(&::opj_stream_create) opj_stream_create;
  decltype(&::opj_stream_destroy) opj_stream_destroy;
  decltype(&::opj_stream_set_user_data) opj_stream_set_user_data;
  decltype(&::opj_stream_set_user_data_length) opj_stream_set_user_data_length;
  decltype(&::opj_stream_set_read_function) opj_stream_set_read_function;
  decltype(&::opj_stream_set_skip_function) opj_stream_set_skip_function;
  decltype(&::opj_stream_set_seek_function) opj_stream_set_seek_function;
  decltype(&::opj_create_decompress) opj_create_decompress;
  decltype(&::opj_destroy_codec) opj_destroy_codec;
  decltype(&::opj_set_info_handler) opj_set_info_handler;
  decltype(&::opj_set_warning_handler) opj_set_warning_handler;
  decltype(&::opj_set_error_handler) opj_set_error_handler;
  decltype(&::opj_set_default_decoder_parameters) opj_set_default_decoder_parameters;
  decltype(&::opj_setup_decoder) opj_setup_decoder;
  decltype(&::opj_read_header) opj_read_header;
  decltype(&::opj_decode) opj_decode;
  decltype(&::opj_end_decompress) opj_end_decompress;
  decltype(&::opj_image_destroy) opj_image_destroy;
};

// The library's functions, nullptr with why when it cannot be opened.
const tiff_api* tiff_functions(wxString* why = nullptr);
const jpeg_api* jpeg_functions(wxString* why = nullptr);
const openjpeg_api* openjpeg_functions(wxString* why = nullptr);
