// The ranges that floating-point settings keep: those of the controls that
// show them.
#pragma once

#include <cstdint>

#include <wx/string.h>

// Why a floating-point setting of that class may not hold value (a value
// outside the range its control gives, or not finite): "NAME value is not
// within lo to hi"; empty when it may. Reports nothing.
wxString setting_double_refusal(const wchar_t* key, int32_t class_flags, double value);
