#pragma once

// The floating-point conversions of the printf-style formatter: f F e E g G a A. Output is
// the exact value of the binary number rounded to the requested precision, ties to the even
// digit, as the C library prints it; only values outside the fast range of the e and g styles
// are handed to the C library.

#include "corelib/strings/internal/str_format/extension.h"

namespace KVTx_corex {
namespace str_format_internal {

// Formats `v` per `conv` into `sink`. False when the conversion is not a floating-point one,
// or when the C library fallback fails.
bool ConvertFloatImpl(float v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink);
bool ConvertFloatImpl(double v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink);
bool ConvertFloatImpl(long double v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink);

}  // namespace str_format_internal
}  // namespace KVTx_corex
