// Compares zone lookups with zdump, the zone-data reference tool, around every transition of a
// set of zones with awkward histories, and in years far beyond their last explicit transition.

#include "corelib/time/civil_time.h"
#include "corelib/time/internal/time_zone.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_corex::time_internal::ktz {
namespace {

// One line of "zdump -v": an instant and its local time.
struct ZdumpLine {
  int64_t unix_time;
  civil_second local;
  std::string abbr;
  bool is_dst;
  int offset;
};

int MonthNumber(const char* name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i != 12; ++i) {
    if (std::strcmp(name, kMonths[i]) == 0) return i + 1;
  }
  return 0;
}

// Parses "Zone  Sun Mar 10 06:59:59 2024 UT = Sun Mar 10 01:59:59 2024 EST isdst=0
// gmtoff=-18000"; lines for instants zdump cannot show ("= NULL") are dropped.
std::vector<ZdumpLine> ParseZdump(const std::string& out) {
  std::vector<ZdumpLine> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    char zone[128], umon[4], lmon[4], abbr[64];
    int uday, uh, um, us, lday, lh, lm, ls, isdst;
    long long uyear, lyear;
    long gmtoff;
    const int n = std::sscanf(line.c_str(),
                              "%127s %*3s %3s %d %d:%d:%d %lld UT = %*3s %3s %d %d:%d:%d %lld "
                              "%63s isdst=%d gmtoff=%ld",
                              zone, umon, &uday, &uh, &um, &us, &uyear, lmon, &lday, &lh, &lm, &ls,
                              &lyear, abbr, &isdst, &gmtoff);
    if (n != 16) continue;
    const civil_second ut(uyear, MonthNumber(umon), uday, uh, um, us);
    lines.push_back({ut - civil_second(), civil_second(lyear, MonthNumber(lmon), lday, lh, lm, ls),
                     abbr, isdst != 0, static_cast<int>(gmtoff)});
  }
  return lines;
}

std::string Text(const civil_second& cs) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%lld-%02d-%02d %02d:%02d:%02d",
                static_cast<long long>(cs.year()), cs.month(), cs.day(), cs.hour(), cs.minute(),
                cs.second());
  return buf;
}

void CheckInstant(const time_zone& tz, const ZdumpLine& z) {
  CAPTURE(z.unix_time);
  const InstantLookup al = tz.lookup(z.unix_time);
  CHECK(Text(al.cs) == Text(z.local));
  CHECK(al.offset == z.offset);
  CHECK(al.is_dst == z.is_dst);
  CHECK(std::string(al.abbr) == z.abbr);
}

// `before` is the last second in the old offset and `after` the first in the new one.
void CheckTransition(const time_zone& tz, const ZdumpLine& before, const ZdumpLine& after) {
  const int64_t trans = after.unix_time;
  const civil_second epoch;
  CAPTURE(trans);
  if (after.offset > before.offset) {
    // A gap: the civil times after `before` and before `after` do not exist.
    for (const civil_second cs :
         {before.local + 1, before.local + (after.offset - before.offset) / 2, after.local - 1}) {
      CAPTURE(Text(cs));
      const LocalLookup cl = tz.lookup(cs);
      CHECK(cl.kind == LocalLookup::SKIPPED);
      CHECK(cl.trans == trans);
      CHECK(cl.pre == (cs - epoch) - before.offset);
      CHECK(cl.post == (cs - epoch) - after.offset);
    }
  } else if (after.offset < before.offset) {
    // An overlap: the civil times from `after` to `before` happen twice.
    for (const civil_second cs : {after.local, before.local}) {
      CAPTURE(Text(cs));
      const LocalLookup cl = tz.lookup(cs);
      CHECK(cl.kind == LocalLookup::REPEATED);
      CHECK(cl.trans == trans);
      CHECK(cl.pre == (cs - epoch) - before.offset);
      CHECK(cl.post == (cs - epoch) - after.offset);
    }
  }
}

void CheckZone(const char* zone, const char* years) {
  CAPTURE(zone);
  CAPTURE(years);
  const kvt_testing::ChildResult run = kvt_testing::RunProgram({"zdump", "-v", "-c", years, zone});
  REQUIRE(run.exited);
  const std::vector<ZdumpLine> lines = ParseZdump(run.out);
  REQUIRE(lines.size() >= 2);

  time_zone tz;
  REQUIRE(load_time_zone(zone, &tz));
  for (const ZdumpLine& z : lines) CheckInstant(tz, z);

  // zdump shows each transition as the second before it and the second it happens.
  size_t checked = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i + 1].unix_time != lines[i].unix_time + 1) continue;
    CheckTransition(tz, lines[i], lines[i + 1]);
    // The civil times just outside the change are unique when no other change is close.
    const bool isolated =
        (i == 0 || lines[i - 1].unix_time < lines[i].unix_time - 2 * 86400) &&
        (i + 2 >= lines.size() || lines[i + 2].unix_time > lines[i + 1].unix_time + 2 * 86400);
    if (isolated) {
      const civil_second earlier = lines[i].local - 86400;
      const civil_second later = lines[i + 1].local + 86400;
      for (const civil_second cs : {earlier, later}) {
        CAPTURE(Text(cs));
        const LocalLookup cl = tz.lookup(cs);
        CHECK(cl.kind == LocalLookup::UNIQUE);
        CHECK(tz.lookup(cl.pre).cs == cs);
      }
    }
    ++i;
    ++checked;
  }
  CHECK(checked > 0);
}

TEST_CASE("zone lookups agree with zdump around every transition") {
  if (!kvt_testing::HaveProgram("zdump")) {
    MESSAGE("zdump not found (package tzdata); skipped");
    return;
  }
  const char* const zones[] = {
      "America/New_York",     // rule changes in 1967, 1974-75, 1987, 2007
      "Europe/London",        // double summer time, British Standard Time 1968-71
      "Europe/Dublin",        // daylight time in winter (negative saving)
      "Australia/Lord_Howe",  // a 30-minute saving
      "Asia/Kolkata",         // offsets with seconds, no rule
      "America/Sao_Paulo",    // southern summer, abolished in 2019
      "Pacific/Apia",         // skipped 30 December 2011
      "Africa/Casablanca",    // Ramadan suspensions listed up to 2087
      "America/St_Johns",     // half-hour offset, a two-hour saving in 1988
      "Pacific/Chatham",      // a 12:45 offset
      "Antarctica/Troll",     // a two-hour saving
      "Europe/Moscow",        // many offset changes without daylight time
      "Asia/Tehran",          // daylight time by Julian days, ended 2022
  };
  for (const char* zone : zones) {
    CheckZone(zone, "1850,2100");
  }
  // Far beyond the last explicit transition every instant comes from the zone's rule.
  for (const char* zone : {"America/New_York", "Europe/London", "Australia/Lord_Howe",
                           "America/St_Johns", "Pacific/Chatham"}) {
    CheckZone(zone, "2900,2903");
    CheckZone(zone, "12345,12347");
  }
}

}  // namespace
}  // namespace KVTx_corex::time_internal::ktz
