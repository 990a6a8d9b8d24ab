/*
 * Converts between floating-point values and text without letting the process locale change the
 * decimal point. Printing goes through snprintf, whose separator may vary, so its output is
 * repaired and then read back to decide how many digits are needed. Reading goes through
 * from_chars, and no state is kept between calls.
 */
#include "messages/full/io/strtod.h"

#include "corelib/strings/charconv.h"
#include "corelib/strings/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

namespace KVTx_proto2 {
namespace io {

namespace {

// The point is left out on purpose: the scan in RepairRadix stops at the first character that is
// none of these and takes it for the separator.
bool IsNumberChar(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == 'e' || c == 'E';
}

// A locale may have put its own separator where "." belongs; put "." back and drop whatever
// further bytes a multi-byte separator left behind.
void RepairRadix(char* buffer) {
  if (std::strchr(buffer, '.') != nullptr) return;
  char* p = buffer;
  while (IsNumberChar(*p)) ++p;
  // Text such as "1e+20" has no separator, so there is nothing to put back.
  if (*p == '\0') return;
  *p = '.';
  char* rest = p + 1;
  char* tail = rest;
  while (*tail != '\0' && !IsNumberChar(*tail)) ++tail;
  // The regions overlap, hence memmove; the extra byte carries the terminating NUL along.
  if (tail != rest) std::memmove(rest, tail, std::strlen(tail) + 1);
}

}  // namespace

double NoLocaleStrtod(const char* text, char** end) {
  double value = 0;
  const char* last = text + std::strlen(text);
  KVTx_corex::from_chars_result result = KVTx_corex::from_chars(text, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Overflow and underflow share one error code. The magnitude tells them apart: "1e999" leaves
    // a value above 1 and becomes infinity, "1e-999" keeps its tiny result.
    if (value > 1)
      value = std::numeric_limits<double>::infinity();
    else if (value < -1)
      value = -std::numeric_limits<double>::infinity();
  }
  if (end != nullptr) *end = const_cast<char*>(result.ptr);
  return value;
}

std::string SimpleDtoa(double value) {
  if (value == std::numeric_limits<double>::infinity()) return "inf";
  if (value == -std::numeric_limits<double>::infinity()) return "-inf";
  // Infinities and NaN must return before the repair, which would overwrite their first letter
  // with a point.
  if (std::isnan(value)) return "nan";
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.*g", 15, value);
  RepairRadix(buffer);
  // For 0.1 + 0.2 the 15-digit text "0.3" reads back as another double, so 17 digits are printed.
  if (NoLocaleStrtod(buffer, nullptr) != value) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", 17, value);
    RepairRadix(buffer);
  }
  return buffer;
}

std::string SimpleFtoa(float value) {
  char buffer[KVTx_corex::numbers_internal::kFastToBufferSize];
  return KVTx_corex::numbers_internal::RoundTripFloatToBuffer(value, buffer);
}

float SafeDoubleToFloat(double value) {
  constexpr double kMaxFloat = std::numeric_limits<float>::max();
  // The largest float plus half a unit in its last place: anything above rounds to infinity.
  constexpr double kRoundsToMax = 3.4028235677973366e38;
  if (value > kMaxFloat) {
    return value <= kRoundsToMax ? std::numeric_limits<float>::max()
                                 : std::numeric_limits<float>::infinity();
  }
  if (value < -kMaxFloat) {
    return value >= -kRoundsToMax ? -std::numeric_limits<float>::max()
                                  : -std::numeric_limits<float>::infinity();
  }
  // NaN fails both comparisons above and passes through the cast as NaN.
  return static_cast<float>(value);
}

}  // namespace io
}  // namespace KVTx_proto2
