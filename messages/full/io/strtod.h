#pragma once

// Float text conversions that read and write "." as the decimal separator whatever the process
// locale, so that text written on one machine reads back identically on another. Pure functions;
// any thread.

#include <string>

namespace KVTx_proto2 {
namespace io {

// Reads the longest floating-point prefix of the NUL-terminated `text` (0 when there is none,
// with *end at `text`). Out-of-range magnitudes become infinities; tiny ones zero.
double NoLocaleStrtod(const char* text, char** end);

// The shorter of 15 and 17 significant digits that reads back as `value`; "inf", "-inf", "nan".
std::string SimpleDtoa(double value);

// The fewest digits that read back as `value`.
std::string SimpleFtoa(float value);

// Narrows without the undefined behaviour of converting an out-of-range double: values within
// half a unit of the largest float round to it, beyond that to infinity.
float SafeDoubleToFloat(double value);

}  // namespace io
}  // namespace KVTx_proto2
