#pragma once

// Text of instants: FormatTime and ParseTime with strftime-style formats, extended with
// 64-bit years, sub-second digits and UTC offsets (see internal/time_zone_format.h for the
// directives). The infinite instants read and write as "infinite-future" and "infinite-past".

#include "corelib/time/time.h"
#include "corelib/time/time_zone.h"

#include <string>
#include <string_view>

namespace KVTx_corex {

// 2006-01-02T15:04:05.999999999-07:00, with as many fraction digits as needed.
inline constexpr char RFC3339_full[] = "%Y-%m-%d%ET%H:%M:%E*S%Ez";
// 2006-01-02T15:04:05-07:00
inline constexpr char RFC3339_sec[] = "%Y-%m-%d%ET%H:%M:%S%Ez";
// Mon, 02 Jan 2006 15:04:05 -0700
inline constexpr char RFC1123_full[] = "%a, %d %b %E4Y %H:%M:%S %z";
// 02 Jan 2006 15:04:05 -0700
inline constexpr char RFC1123_no_wday[] = "%d %b %E4Y %H:%M:%S %z";

std::string FormatTime(std::string_view format, Time t, TimeZone tz);
// RFC3339_full in `tz`, or in the local zone.
std::string FormatTime(Time t, TimeZone tz);
std::string FormatTime(Time t);

// On failure returns false, leaves `t` alone and, when `err` is not null, stores why. Without a
// zone the input is read in UTC; an offset in the input always wins over the zone.
bool ParseTime(std::string_view format, std::string_view input, TimeZone tz, Time* t,
               std::string* err);
bool ParseTime(std::string_view format, std::string_view input, Time* t, std::string* err);

// Flag adapters: RFC3339_full in UTC.
bool CorexParseFlag(std::string_view text, Time* t, std::string* error);
std::string CorexUnparseFlag(Time t);

}  // namespace KVTx_corex
