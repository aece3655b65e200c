// libtiff, libjpeg and OpenJPEG are opened by the first read that needs them
// (codec_functions.h); this names them for tests.
#pragma once

#include <string>

enum class codec_library { tiff, jpeg, openjpeg };

// Tests: the next use of the library opens soname instead (empty: the
// library found when the program was built).
void use_codec_soname_for_test(codec_library library, const std::string& soname);
