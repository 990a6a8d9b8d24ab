#include "corelib/log/internal/log_format.h"

#include "corelib/log/globals.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_format.h"
#include "corelib/time/time_zone.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace log_internal {
namespace {

// The fixed fields: the letter, "MMDD hh:mm:ss.uuuuuu ", the thread id in at least 7 columns
// (an id may need 11) and a blank.
constexpr size_t kBoundedFieldsSize = 34;
// ":", a line of up to 11 characters and "] ".
constexpr size_t kLineFieldSize = 14;

char SeverityLetter(LogSeverity severity) {
  return LogSeverityName(severity)[0];
}

size_t FormatBoundedFields(LogSeverity severity, Time timestamp, int tid, std::span<char>& buf) {
  if (buf.size() < kBoundedFieldsSize) {
    buf = buf.subspan(buf.size());
    return 0;
  }
  const KVTx_corex::TimeZone* const tz = log_internal::TimeZone();
  if (tz == nullptr) {
    // No zone: the date reads 0000, hours and minutes 00:00, and the seconds field holds all
    // the seconds since the epoch, as a 64-bit value so that it stays right after 2038.
    const timeval tv = ToTimeval(timestamp);
    const int64_t seconds = tv.tv_sec;
    const int micros = static_cast<int>(tv.tv_usec);
    const int n = SNPrintF(buf.data(), buf.size(), "%c0000 00:00:%02d.%06d %7d ",
                           SeverityLetter(severity), seconds, micros, tid);
    if (n < 0) return 0;
    // A cut text counts only what the buffer got, not its terminator.
    const size_t written = std::min(static_cast<size_t>(n), buf.size() - 1);
    buf = buf.subspan(written);
    return written;
  }

  const CivilSnapshot ci = tz->At(timestamp);
  char* const start = buf.data();
  char* p = start;
  *p++ = SeverityLetter(severity);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(ci.cs.month()), p);
  p += 2;
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(ci.cs.day()), p);
  p += 2;
  *p++ = ' ';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(ci.cs.hour()), p);
  p += 2;
  *p++ = ':';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(ci.cs.minute()), p);
  p += 2;
  *p++ = ':';
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(ci.cs.second()), p);
  p += 2;
  *p++ = '.';
  // The infinite instants have an infinite subsecond.
  const int64_t usecs = std::clamp<int64_t>(ToInt64Microseconds(ci.subsecond), 0, 999999);
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs / 10000), p);
  p += 2;
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs / 100 % 100), p);
  p += 2;
  numbers_internal::PutTwoDigits(static_cast<uint32_t>(usecs % 100), p);
  p += 2;
  *p++ = ' ';
  // The id right-aligned in 7 columns; a longer one is written whole.
  char digits[numbers_internal::kFastToBufferSize];
  const size_t tid_len =
      static_cast<size_t>(numbers_internal::FastIntToBuffer(tid, digits) - digits);
  if (tid_len < 7) {
    std::memset(p, ' ', 7 - tid_len);
    p += 7 - tid_len;
  }
  std::memcpy(p, digits, tid_len);
  p += tid_len;
  *p++ = ' ';
  const size_t written = static_cast<size_t>(p - start);
  buf = buf.subspan(written);
  return written;
}

size_t FormatLineNumber(int line, std::span<char>& buf) {
  if (buf.size() < kLineFieldSize) {
    buf = buf.subspan(buf.size());
    return 0;
  }
  char* p = buf.data();
  *p++ = ':';
  p = numbers_internal::FastIntToBuffer(line, p);
  *p++ = ']';
  *p++ = ' ';
  const size_t written = static_cast<size_t>(p - buf.data());
  buf = buf.subspan(written);
  return written;
}

}  // namespace

size_t AppendTruncated(string_view src, std::span<char>& dst) {
  const size_t n = std::min(src.size(), dst.size());
  if (n > 0) std::memcpy(dst.data(), src.data(), n);
  dst = dst.subspan(n);
  return n;
}

size_t FormatLogPrefix(LogSeverity severity, Time timestamp, int tid, string_view basename,
                       int line, PrefixFormat format, std::span<char>& buf) {
  size_t prefix_size = FormatBoundedFields(severity, timestamp, tid, buf);
  prefix_size += AppendTruncated(basename, buf);
  prefix_size += FormatLineNumber(line, buf);
  if (format == PrefixFormat::kRaw) prefix_size += AppendTruncated("RAW: ", buf);
  return prefix_size;
}

std::string FormatLogMessage(LogSeverity severity, CivilSecond civil_second, Duration subsecond,
                             int tid, string_view basename, int line, PrefixFormat format,
                             string_view message) {
  return StrFormat("%c%02d%02d %02d:%02d:%02d.%06d %7d %s:%d] %s%s", SeverityLetter(severity),
                   civil_second.month(), civil_second.day(), civil_second.hour(),
                   civil_second.minute(), civil_second.second(), ToInt64Microseconds(subsecond),
                   tid, basename, line, format == PrefixFormat::kRaw ? "RAW: " : "", message);
}

}  // namespace log_internal
}  // namespace KVTx_corex
