/*
 * Converts between a fixed offset in seconds and its name, and cuts the abbreviation out of that
 * name. Parsing checks the length, prefix, sign and colons before it reads digits. The three
 * functions share one layout of 18 characters, so a change to it must be carried through them all.
 */
#include "corelib/time/internal/time_zone_fixed.h"

#include <cstring>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace {

constexpr size_t kPrefixLen = sizeof(kFixedZonePrefix) - 1;
constexpr size_t kFixedNameLen = kPrefixLen + 9;  // sign and hh:mm:ss
constexpr int64_t kMaxFixedOffset = 24 * 60 * 60;

// Two decimal digits, or -1.
int Parse02d(const char* p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

}  // namespace

bool FixedOffsetFromName(const std::string& name, int64_t* offset) {
  if (name == "UTC" || name == "UTC0") {
    *offset = 0;
    return true;
  }
  // The exact length makes the indexes up to np[8] below valid.
  if (name.size() != kFixedNameLen) return false;
  if (name.compare(0, kPrefixLen, kFixedZonePrefix) != 0) return false;
  const char* const np = name.data() + kPrefixLen;
  if (np[0] != '+' && np[0] != '-') return false;
  if (np[3] != ':' || np[6] != ':') return false;
  const int hours = Parse02d(np + 1);
  if (hours == -1) return false;
  const int mins = Parse02d(np + 4);
  if (mins == -1) return false;
  const int secs = Parse02d(np + 7);
  if (secs == -1) return false;
  // "Fixed/UTC+05:30:00" gives (5 * 60 + 30) * 60 + 0 = 19800. A value of 24:00:00 is still
  // accepted, one second more is not.
  int64_t value = ((hours * 60) + mins) * 60 + secs;
  if (value > kMaxFixedOffset) return false;
  if (np[0] == '-') value = -value;
  *offset = value;
  return true;
}

std::string FixedOffsetToName(int64_t offset) {
  if (offset == 0 || offset < -kMaxFixedOffset || offset > kMaxFixedOffset) return "UTC";
  char sign = '+';
  if (offset < 0) {
    sign = '-';
    offset = -offset;
  }
  const int secs = static_cast<int>(offset % 60);
  const int mins = static_cast<int>((offset / 60) % 60);
  const int hours = static_cast<int>(offset / 3600);
  char buf[kFixedNameLen + 1];
  std::memcpy(buf, kFixedZonePrefix, kPrefixLen);
  char* p = buf + kPrefixLen;
  *p++ = sign;
  // A colon follows each pair. The one after the seconds falls in the spare last byte of buf and
  // is left out of the result.
  for (int v : {hours, mins, secs}) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    *p++ = ':';
  }
  return std::string(buf, kFixedNameLen);
}

std::string FixedOffsetToAbbr(int64_t offset) {
  std::string abbr = FixedOffsetToName(offset);
  if (abbr.size() != kFixedNameLen) return abbr;  // "UTC"
  // "+hh:mm:ss" without the colons, then without zero seconds, then without zero minutes.
  abbr.erase(0, kPrefixLen);
  // The later colon goes first, so that index 3 still points at the other one.
  abbr.erase(6, 1);
  abbr.erase(3, 1);
  // -28800 goes from "-080000" to "-0800" to "-08", while "+010003" keeps its zero minutes because
  // its seconds are not zero.
  if (abbr.compare(5, 2, "00") == 0) {
    abbr.erase(5, 2);
    if (abbr.compare(3, 2, "00") == 0) abbr.erase(3, 2);
  }
  return abbr;
}

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
