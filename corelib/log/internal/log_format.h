#pragma once

// The text form of a log line: the prefix (severity letter, date and time, thread id, file and
// line) in front of the message.

#include "corelib/base/log_severity.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/civil_time.h"
#include "corelib/time/time.h"

#include <cstddef>
#include <span>
#include <string>

namespace KVTx_corex {
namespace log_internal {

// kRaw adds "RAW: " after the file and line: the form of messages logged from inside a sink.
enum class PrefixFormat {
  kNotRaw,
  kRaw,
};

// Writes the prefix into the front of `buf` and advances it; returns the bytes written. Fewer
// than 34 bytes of room write nothing and mark `buf` full; fewer than 14 left after the file
// name drop the ":line] " part and mark it full. With a log time zone the time reads
// "MMDD hh:mm:ss.uuuuuu"; without one, "0000 00:00:" and the seconds since the epoch.
size_t FormatLogPrefix(LogSeverity severity, Time timestamp, int tid, string_view basename,
                       int line, PrefixFormat format, std::span<char>& buf);

// A whole line as a string, from civil time.
std::string FormatLogMessage(LogSeverity severity, CivilSecond civil_second, Duration subsecond,
                             int tid, string_view basename, int line, PrefixFormat format,
                             string_view message);

// Copies as much of `src` as fits into `dst` and advances it; returns the bytes copied.
size_t AppendTruncated(string_view src, std::span<char>& dst);

}  // namespace log_internal
}  // namespace KVTx_corex
