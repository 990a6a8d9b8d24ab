#pragma once

// strftime/strptime-style formatting and parsing of instants in a zone. The engine writes and
// reads itself every directive whose meaning must not depend on the C library or on the range
// of `tm`: 64-bit years, sub-second digits, UTC offsets, week numbers and the epoch count.
// Every other directive goes, verbatim, to the C library's strftime or strptime.
//
// Extended directives: %Ez (+hh:mm), %E*z (+hh:mm:ss), %:z, %::z, %:::z, %ET ("T"), %E4Y (a
// year of at least four characters), %E*S and %E*f (seconds with all significant sub-second
// digits, the digits alone), %E#S and %E#f (exactly # sub-second digits).

#include "corelib/time/internal/time_zone.h"

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace detail {

// Formats the instant `tp` (whole seconds since the epoch) plus `fs` femtoseconds (0 to
// 10^15 - 1) in `tz`.
std::string format(const std::string& fmt, int64_t tp, int64_t fs, const time_zone& tz);

// Parses `input` by `fmt` in `tz`. On success sets `tp` and `fs`; on failure writes one of
// "Failed to parse input", "Illegal trailing data in input string" or "Out-of-range field" to
// `err` (when not null) and leaves `tp` and `fs` alone.
bool parse(const std::string& fmt, const std::string& input, const time_zone& tz, int64_t* tp,
           int64_t* fs, std::string* err = nullptr);

}  // namespace detail
}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
