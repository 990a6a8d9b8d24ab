/*
 * Exercises zones from name to lookup: parsing of fixed-offset names, the registry that caches
 * loaded zones and failures, the choice of the local zone, and conversions in both directions.
 * Zone data comes from small TZif files built in a temporary directory or from the host, and
 * several tests return early when the host has none. Cases that change the environment run in
 * child processes, which report through exit codes or printed text, so neither the environment nor
 * the cached zones of the test process are disturbed. The last case runs loads and lookups on
 * several threads at once.
 */
#include "corelib/time/internal/time_zone_fixed.h"
#include "corelib/time/internal/time_zone_impl.h"
#include "corelib/time/internal/tzif_test_util.h"
#include "corelib/time/time_zone.h"
#include "testing/fresh_process.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

using time_internal::ktz::FixedOffsetFromName;
using time_internal::ktz::FixedOffsetToAbbr;
using time_internal::ktz::FixedOffsetToName;
using time_internal::ktz::testing::BuildTzif;
using time_internal::ktz::testing::TempDir;
using time_internal::ktz::testing::TzifSpec;

// Takes one zone as evidence for the whole set. America/New_York serves because it has no built-in
// fallback data, unlike America/Los_Angeles, which loads even without files.
bool HaveZoneFiles() {
  TimeZone tz;
  return LoadTimeZone("America/New_York", &tz);
}

// REQUIRE ends the test on failure, so a caller does not go on with the UTC handle that a failed
// load leaves behind.
TimeZone Load(const char* name) {
  TimeZone tz;
  REQUIRE(LoadTimeZone(name, &tz));
  return tz;
}

TEST_CASE("fixed-offset names and abbreviations") {
  struct Case {
    int64_t offset;
    const char* name;
    const char* abbr;
  };
  // 3723 is 3600 + 2 * 60 + 3, hence 01:02:03. Abbreviations drop trailing parts that are zero, so
  // eight hours west is just -08. An offset of exactly 24 hours is still accepted, and one second
  // more in either direction is named UTC.
  const Case cases[] = {
      {0, "UTC", "UTC"},
      {19800, "Fixed/UTC+05:30:00", "+0530"},
      {-28800, "Fixed/UTC-08:00:00", "-08"},
      {3723, "Fixed/UTC+01:02:03", "+010203"},
      {86400, "Fixed/UTC+24:00:00", "+24"},
      {86401, "UTC", "UTC"},
      {-86401, "UTC", "UTC"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.offset);
    CHECK(FixedOffsetToName(c.offset) == c.name);
    CHECK(FixedOffsetToAbbr(c.offset) == c.abbr);
    int64_t back = -1;
    REQUIRE(FixedOffsetFromName(c.name, &back));
    // Offsets beyond 24 hours were named UTC, which does not parse back to the original number, so
    // only those in range are compared.
    if (c.offset >= -86400 && c.offset <= 86400) CHECK(back == c.offset);
  }

  int64_t offset = 0;
  CHECK(FixedOffsetFromName("UTC0", &offset));
  // Minutes and seconds may go past 59: 99 * 60 + 99 is 6039. The limit applies to the total,
  // which is why 24:00:01 is refused below.
  CHECK(FixedOffsetFromName("Fixed/UTC+00:99:99", &offset));
  CHECK(offset == 6039);
  // Each name breaks one rule: the 24-hour limit, the sign character, a digit, a separator, the
  // exact length, the prefix, its letter case, or two digits for the hour.
  for (const char* bad :
       {"Fixed/UTC+24:00:01", "Fixed/UTC*05:00:00", "Fixed/UTC+05:00:0x", "Fixed/UTC+05-00:00",
        "Fixed/UTC+05:00:00 ", "Fixed/UT+005:00:00", "utc", "Fixed/UTC+5:00:00"}) {
    CAPTURE(bad);
    CHECK_FALSE(FixedOffsetFromName(bad, &offset));
  }
}

TEST_CASE("the registry loads each zone once and remembers failures as UTC") {
  for (const char* name : {"UTC", "UTC0", "Fixed/UTC+00:00:00", "Fixed/UTC-00:00:00"}) {
    CAPTURE(name);
    const TimeZone tz = Load(name);
    CHECK(tz.name() == "UTC");
  }
  const TimeZone fixed = Load("Fixed/UTC-08:00:00");
  CHECK(fixed.name() == "Fixed/UTC-08:00:00");
  CHECK(FixedTimeZone(-8 * 3600).name() == "Fixed/UTC-08:00:00");
  CHECK(FixedTimeZone(90000).name() == "UTC");

  // A name that no source knows loads as UTC, and stays UTC even once a file appears.
  TempDir dir;
  const std::string name = "file:" + dir.path() + "/Late/Zone";
  // Starts as a zone other than UTC, so that the check after the failed load proves the handle was
  // overwritten.
  TimeZone tz = fixed;
  CHECK_FALSE(LoadTimeZone(name, &tz));
  CHECK(tz.name() == "UTC");
  TzifSpec tzif;
  tzif.types = {{3600, false, "ONE"}};
  // The sign in a POSIX zone string is reversed: ONE-1 is one hour east of UTC, which agrees with
  // the offset of 3600 in the type.
  tzif.footer = "ONE-1";
  dir.Write("Late/Zone", BuildTzif(tzif));
  // The file exists by now, but the registry answers from the failure it remembered and does not
  // look again.
  CHECK_FALSE(LoadTimeZone(name, &tz));
  CHECK(tz.name() == "UTC");

  // A handle made before the registry is cleared stays usable.
  const std::string good = "file:" + dir.Write("Good/Zone", BuildTzif(tzif));
  TimeZone before;
  REQUIRE(LoadTimeZone(good, &before));
  // The order matters: `before` is loaded ahead of this call and `after` behind it, so one shows
  // that old handles outlive the registry's entries and the other that the name can be loaded
  // anew.
  time_internal::ktz::time_zone::Impl::ClearTimeZoneMapTestOnly();
  CHECK(before.name() == good);
  CHECK(before.At(UnixEpoch()).offset == 3600);
  TimeZone after;
  REQUIRE(LoadTimeZone(good, &after));
  CHECK(after.At(UnixEpoch()).offset == 3600);
  // The failure was forgotten with the rest, so the name loads now.
  CHECK(LoadTimeZone(name, &tz));
}

TEST_CASE("zone names may not leave the zone directory") {
  TimeZone tz;
  for (const char* name : {"../zoneinfo/UTC", "America/../Europe/Paris", "/etc/passwd",
                           "/usr/share/zoneinfo/Europe/Paris", "file:../zoneinfo/UTC"}) {
    CAPTURE(name);
    CHECK_FALSE(LoadTimeZone(name, &tz));
    CHECK(tz.name() == "UTC");
  }
  // The length of 18 covers the NUL and the text after it. Read as a C string the name would end
  // at Europe/Paris and look valid, so this fails only if the whole view is examined.
  CHECK_FALSE(LoadTimeZone(std::string_view("Europe/Paris\0/../x", 18), &tz));
  // The file: prefix is what permits an absolute path; the same path without it is refused in the
  // list above.
  if (HaveZoneFiles()) CHECK(LoadTimeZone("file:/usr/share/zoneinfo/Europe/Paris", &tz));
}

TEST_CASE("Etc/Unknown loads as Etc/GMT") {
  if (!HaveZoneFiles()) return;
  const TimeZone unknown = Load("Etc/Unknown");
  const TimeZone gmt = Load("Etc/GMT");
  // The zone keeps the name it was asked for and takes only its data from Etc/GMT, so the
  // comparison below uses the descriptions instead of the names.
  CHECK(unknown.name() == "Etc/Unknown");
  CHECK(std::string(unknown.At(UnixEpoch()).zone_abbr) == "GMT");
  CHECK(time_internal::ktz::time_zone(unknown).description() ==
        time_internal::ktz::time_zone(gmt).description());
}

TEST_CASE("with the zone files unreadable only the critical zone loads, with a warning") {
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    // Must be set before the first load in the child, since the directory is consulted while a
    // zone is being loaded. The different exit codes tell which step failed.
    setenv("TZDIR", "/nonexistent-zone-directory", 1);
    TimeZone tz;
    if (!LoadTimeZone("America/Los_Angeles", &tz)) _exit(2);
    // This instant is 2024-07-01 00:00 UTC, in summer time. A zone that had silently become UTC
    // would not show PDT.
    if (std::string(tz.At(FromUnixSeconds(1719792000)).zone_abbr) != "PDT") _exit(3);
    if (!LoadTimeZone("crit:America/Los_Angeles", &tz)) _exit(4);
    if (LoadTimeZone("Europe/Paris", &tz)) _exit(5);
    if (LoadTimeZone("crit:Europe/Paris", &tz)) _exit(6);
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  const std::string warning = "Falling back to critical America/Los_Angeles zoneinfo data\n";
  const size_t first = child.err.find(warning);
  REQUIRE(first != std::string::npos);
  // The plain name and the one with the crit: prefix are separate loads, so the warning has to
  // appear a second time after the first match.
  CHECK(child.err.find(warning, first + 1) != std::string::npos);  // once per load
  CHECK(child.err.find("zone_info_source.cc") != std::string::npos);
}

TEST_CASE("the local zone comes from TZ, LOCALTIME and the system's configuration") {
  TempDir dir;
  TzifSpec tzif;
  tzif.types = {{7 * 3600, false, "SVN"}};
  tzif.footer = "SVN-7";
  // Has to outlive the cases, which keep pointers into this string.
  const std::string path = dir.Write("local", BuildTzif(tzif));

  struct Case {
    const char* tz;
    const char* localtime;
    std::string name;
  };
  // A leading colon is ignored, "localtime" means the file named by LOCALTIME or else
  // /etc/localtime, an absolute path gets the file: prefix, and a name that cannot be loaded ends
  // as UTC.
  const Case cases[] = {
      {":Fixed/UTC+03:00:00", nullptr, "Fixed/UTC+03:00:00"},
      {"Fixed/UTC+03:00:00", nullptr, "Fixed/UTC+03:00:00"},
      {"localtime", nullptr, "file:/etc/localtime"},
      {":localtime", path.c_str(), "file:" + path},
      {path.c_str(), nullptr, "file:" + path},
      {"No/Such_Zone", nullptr, "UTC"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.tz);
    const kvt_testing::ChildResult child = kvt_testing::RunInChild([&c] {
      setenv("TZ", c.tz, 1);
      if (c.localtime != nullptr) {
        setenv("LOCALTIME", c.localtime, 1);
      } else {
        // Cleared so that a value inherited from the host does not redirect the "localtime" case.
        unsetenv("LOCALTIME");
      }
      const TimeZone tz = LocalTimeZone();
      fputs(tz.name().c_str(), stdout);
    });
    CHECK(child.out == c.name);
  }

  // Without TZ the zone is the one the C library also reads from the system.
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    unsetenv("TZ");
    // localtime_r is not required to read TZ again by itself, so the C library is told of the
    // change first.
    tzset();
    const time_t now = time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Offsets are compared, not names, because one zone can be known under several names. The
    // check covers the current instant only.
    if (LocalTimeZone().At(FromTimeT(now)).offset != tm.tm_gmtoff) _exit(2);
  });
  CHECK(child.exit_code == 0);
}

TEST_CASE("the local zone is kept, and found again when the environment or the link changes") {
  if (!HaveZoneFiles()) return;
  TempDir dir;
  const std::string link = dir.path() + "/localtime";
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([&link] {
    unsetenv("TZ");
    unsetenv("LOCALTIME");
    unsetenv("TZDIR");
    const auto point_link_at = [&link](const char* zone) {
      // symlink fails if the path already exists, so the old link has to go first.
      unlink(link.c_str());
      if (symlink((std::string("/usr/share/zoneinfo/") + zone).c_str(), link.c_str()) != 0) {
        _exit(2);
      }
    };
    // Passes the clock in by hand, in milliseconds scaled to nanoseconds, so that the test
    // controls when the link is due to be read again without having to wait.
    const auto local_name = [&link](int64_t now_ms) {
      return time_internal::ktz::local_time_zone(link.c_str(), now_ms * 1'000'000).name();
    };
    point_link_at("America/New_York");
    std::string names = local_name(0);
    point_link_at("Europe/Berlin");
    names += " " + local_name(500);   // the link is not read again yet
    names += " " + local_name(1500);  // now it is
    setenv("TZ", "Asia/Tokyo", 1);
    // Only 100 ms have passed since the link was last read, so a change seen here must come from
    // the environment and not from the timer.
    names += " " + local_name(1600);  // the environment is looked at on every call
    names += " " + LocalTimeZone().name();
    unlink(link.c_str());
    fputs(names.c_str(), stdout);
  });
  CHECK(child.exit_code == 0);
  CHECK(child.out == "America/New_York America/New_York Europe/Berlin Asia/Tokyo Asia/Tokyo");
}

TEST_CASE("libc zones follow the C library") {
  TimeZone utc = Load("libc:UTC");
  CHECK(time_internal::ktz::time_zone(utc).description() == "UTC");
  CHECK(std::string(utc.At(FromUnixSeconds(86400)).zone_abbr) == "UTC");
  CHECK(utc.At(CivilSecond(1970, 1, 2)).pre == FromUnixSeconds(86400));
  // The C library cannot show the largest instants; they saturate to the largest civil time.
  CHECK(utc.At(CivilSecond::max()).pre == FromUnixSeconds(INT64_MAX));
  TimeZone other = Load("libc:Europe/Paris");  // any other name behaves as UTC
  CHECK(other.At(FromUnixSeconds(0)).offset == 0);
  TimeZone::CivilTransition tr;
  // A libc zone reports no transitions here, in contrast to zones loaded from files.
  CHECK_FALSE(utc.NextTransition(UnixEpoch(), &tr));

  if (!HaveZoneFiles()) return;
  const kvt_testing::ChildResult child = kvt_testing::RunInChild([] {
    setenv("TZ", "America/New_York", 1);
    // The C library's zone must be set up from the new TZ before libc:localtime is asked, as that
    // zone takes its answers from the C library.
    tzset();
    TimeZone tz;
    if (!LoadTimeZone("libc:localtime", &tz)) _exit(2);
    if (time_internal::ktz::time_zone(tz).description() != "localtime") _exit(3);
    const CivilSnapshot summer = tz.At(FromUnixSeconds(1719792000));  // 2024-07-01
    if (summer.offset != -4 * 3600 || !summer.is_dst || std::string(summer.zone_abbr) != "EDT") {
      _exit(4);
    }
    const CivilResolution gap = tz.At(CivilSecond(2024, 3, 10, 2, 30, 0));
    if (gap.kind != CivilResolution::SKIPPED) _exit(5);
    if (gap.trans != FromUnixSeconds(1710054000)) _exit(6);
    // The change is at 07:00 UTC. 02:30 at the old offset of -5 hours is 07:30 UTC, half an hour
    // after it, and at the new offset of -4 hours it is 06:30 UTC, half an hour before, so `pre`
    // is later than `post`.
    if (gap.pre != gap.trans + Minutes(30) || gap.post != gap.trans - Minutes(30)) _exit(7);
    const CivilResolution overlap = tz.At(CivilSecond(2024, 11, 3, 1, 30, 0));
    if (overlap.kind != CivilResolution::REPEATED) _exit(8);
    if (overlap.trans != FromUnixSeconds(1730613600)) _exit(9);
    // 01:30 happens first at -4 hours, 05:30 UTC, and again at -5 hours, 06:30 UTC, on either side
    // of the change at 06:00 UTC.
    if (overlap.post - overlap.pre != Hours(1)) _exit(10);
    const CivilResolution plain = tz.At(CivilSecond(2024, 7, 1, 12, 0, 0));
    if (plain.kind != CivilResolution::UNIQUE || plain.pre != FromUnixSeconds(1719849600)) {
      _exit(11);
    }
  });
  CHECK(child.exit_code == 0);
}

// Conversions in the C library's local zone run on any thread. mktime sets the zone up again on
// every call, and without TZ, as on most hosts, that frees and copies the zone's name; the C
// library orders two such calls by a lock of its own, out of the thread sanitizer's sight. The
// sanitizer judges calls by what orders them, not by whether they overlap in time: the second
// thread converts after the first, with nothing of the kit's between them that it can see (the
// flag is relaxed). A fresh process, so that the zone is the host's and no test before has
// changed TZ.
constexpr char kLibcThreadsTest[] =
    "civil times convert in the C library's local zone on two threads without a race";
TEST_CASE(kLibcThreadsTest) {
  CHECK(kvt_testing::KVTRunInFreshProcess(kLibcThreadsTest, 1, {}, [] {
    unsetenv("TZ");
    const TimeZone tz = Load("libc:localtime");
    const CivilSecond noon(2024, 7, 1, 12, 0, 0);  // no zone changed its clocks then
    std::atomic<bool> converted{false};
    CivilResolution first{};
    CivilResolution second{};
    std::thread one([&] {
      first = tz.At(noon);
      converted.store(true, std::memory_order_relaxed);
    });
    std::thread other([&] {
      while (!converted.load(std::memory_order_relaxed)) std::this_thread::yield();
      second = tz.At(noon);
    });
    // Both joins have to come before the results are read: they order the threads' writes to
    // `first` and `second` ahead of the checks, which the relaxed flag does not.
    one.join();
    other.join();
    CHECK(first.kind == CivilResolution::UNIQUE);
    CHECK(second.pre == first.pre);
    CHECK(tz.At(first.pre).cs == noon);
    return true;
  }));
}

TEST_CASE("instants break down into civil fields") {
  const TimeZone tz = FixedTimeZone(-7 * 3600);
  const Time t = FromUnixNanos(int64_t{1711929600} * 1'000'000'000 + 250);  // 2024-04-01 00:00Z
  const CivilSnapshot cs = tz.At(t);
  // Midnight UTC on April 1 less seven hours falls on the previous day, and so in the previous
  // month.
  CHECK(cs.cs == CivilSecond(2024, 3, 31, 17, 0, 0));
  CHECK(cs.subsecond == Nanoseconds(250));
  CHECK(cs.offset == -7 * 3600);
  CHECK(std::string(cs.zone_abbr) == "-07");

  const TimeFields f = t.In(tz);
  CHECK(f.year == 2024);
  CHECK(f.month == 3);
  CHECK(f.day == 31);
  CHECK(f.hour == 17);
  CHECK(f.weekday == 7);  // Sunday
  // January, February and March of a leap year: 31 + 29 + 31 = 91, counted from 1.
  CHECK(f.yearday == 91);
  CHECK(f.subsecond == Nanoseconds(250));

  const CivilSnapshot future = tz.At(InfiniteFuture());
  CHECK(future.cs == CivilSecond::max());
  CHECK(future.subsecond == InfiniteDuration());
  // The zone's own -07 is not used: infinite instants get the same fixed answer in any zone.
  CHECK(std::string(future.zone_abbr) == "-00");
  CHECK(tz.At(InfinitePast()).subsecond == -InfiniteDuration());
  const TimeFields past = InfinitePast().In(tz);
  CHECK(past.year == INT64_MIN);
  CHECK(past.weekday == 7);
  CHECK(past.yearday == 1);
  CHECK(InfiniteFuture().In(tz).weekday == 4);
}

TEST_CASE("civil times resolve across skipped and repeated times") {
  if (!HaveZoneFiles()) return;
  const TimeZone ny = Load("America/New_York");
  // Clocks go forward from 02:00 to 03:00.
  const CivilResolution gap = ny.At(CivilSecond(2024, 3, 10, 2, 30, 0));
  CHECK(gap.kind == CivilResolution::SKIPPED);
  // `pre` reads 02:30 with the winter offset, which the zone then shows as 03:30 summer time.
  // `post` reads it with the summer offset and shows as 01:30 winter time.
  CHECK(ny.At(gap.pre).cs == CivilSecond(2024, 3, 10, 3, 30, 0));
  CHECK(ny.At(gap.trans).cs == CivilSecond(2024, 3, 10, 3, 0, 0));
  CHECK(ny.At(gap.post).cs == CivilSecond(2024, 3, 10, 1, 30, 0));
  // Clocks go back from 02:00 to 01:00.
  const CivilResolution overlap = ny.At(CivilSecond(2024, 11, 3, 1, 30, 0));
  CHECK(overlap.kind == CivilResolution::REPEATED);
  CHECK(overlap.post - overlap.pre == Hours(1));
  CHECK(ny.At(overlap.pre).is_dst);
  CHECK_FALSE(ny.At(overlap.post).is_dst);
  CHECK(ny.At(overlap.trans).cs == CivilSecond(2024, 11, 3, 1, 0, 0));
  // The same repeated time given as 03:00 less 59 minutes and 1860 seconds.
  const CivilResolution borrowed = ny.At(CivilSecond(2024, 11, 3, 3, -59, -1860));
  CHECK(borrowed.kind == CivilResolution::REPEATED);
  CHECK(borrowed.pre == overlap.pre);

  CHECK(ny.At(CivilSecond::max()).pre == InfiniteFuture());
  CHECK(ny.At(CivilSecond::min()).pre == InfinitePast());

  TimeZone::CivilTransition tr;
  REQUIRE(ny.NextTransition(FromUnixSeconds(1704067200), &tr));  // from 2024-01-01
  CHECK(tr.from == CivilSecond(2024, 3, 10, 2, 0, 0));
  CHECK(tr.to == CivilSecond(2024, 3, 10, 3, 0, 0));
  // The search goes back from January 2024 to the autumn change of 2023, where `to` is earlier
  // than `from` because the clocks went back.
  REQUIRE(ny.PrevTransition(FromUnixSeconds(1704067200), &tr));
  CHECK(tr.from == CivilSecond(2023, 11, 5, 2, 0, 0));
  CHECK(tr.to == CivilSecond(2023, 11, 5, 1, 0, 0));
}

TEST_CASE("date-time conversion reports normalisation and far years") {
  const TimeZone utc = UTCTimeZone();
  const DateTimeConversion c = ConvertDateTime(2015, 13, 1, 0, 0, 0, utc);
  CHECK(c.normalized);
  CHECK(c.kind == CivilResolution::UNIQUE);
  CHECK(c.pre == FromUnixSeconds(1451606400));  // 2016-01-01
  CHECK_FALSE(ConvertDateTime(2016, 1, 1, 0, 0, 0, utc).normalized);
  const DateTimeConversion far = ConvertDateTime(300'000'000'001, 1, 1, 0, 0, 0, utc);
  CHECK(far.pre == InfiniteFuture());
  CHECK(far.post == InfiniteFuture());
  CHECK(far.kind == CivilResolution::UNIQUE);
  CHECK(ConvertDateTime(-300'000'000'001, 1, 1, 0, 0, 0, utc).trans == InfinitePast());
  // This year is exactly at the limit, so it is not caught by the early check. It goes through the
  // zone lookup, and the result is infinite there as well.
  CHECK(ConvertDateTime(300'000'000'000, 1, 1, 0, 0, 0, utc).pre == InfiniteFuture());
}

TEST_CASE("struct tm conversions") {
  const TimeZone utc = UTCTimeZone();
  std::tm tm = ToTM(FromUnixSeconds(1711929600), utc);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 3 mean April 2024. tm_yday also starts
  // at 0: the 91 days of January to March come before April 1.
  CHECK(tm.tm_year == 124);
  CHECK(tm.tm_mon == 3);
  CHECK(tm.tm_mday == 1);
  CHECK(tm.tm_wday == 1);
  CHECK(tm.tm_yday == 91);
  CHECK(tm.tm_isdst == 0);
  CHECK(FromTM(tm, utc) == FromUnixSeconds(1711929600));

  // 2^60 seconds are about 36.5 billion years, more than an int can count, so the year is clamped.
  CHECK(ToTM(FromUnixSeconds(int64_t{1} << 60), utc).tm_year == INT_MAX - 1900);
  CHECK(ToTM(InfinitePast(), utc).tm_year == INT_MIN);

  std::tm big{};
  big.tm_year = 100;
  // INT_MAX is 12 * 178,956,970 + 7, so the months carry that many years onto 2000 and leave
  // August.
  big.tm_mon = INT_MAX;
  big.tm_mday = 1;
  CHECK(FromTM(big, utc).In(utc).year == 2000 + INT_MAX / 12);

  if (!HaveZoneFiles()) return;
  const TimeZone ny = Load("America/New_York");
  std::tm repeated{};
  repeated.tm_year = 124;
  repeated.tm_mon = 10;
  repeated.tm_mday = 3;
  repeated.tm_hour = 1;
  repeated.tm_min = 30;
  repeated.tm_isdst = 0;
  const Time later = FromTM(repeated, ny);
  repeated.tm_isdst = 1;
  const Time earlier = FromTM(repeated, ny);
  // A negative value means the caller does not know, and it is resolved like summer time, to the
  // earlier instant.
  repeated.tm_isdst = -1;
  CHECK(FromTM(repeated, ny) == earlier);
  CHECK(later - earlier == Hours(1));
}

TEST_CASE("zones load and answer lookups on many threads at once") {
  // Every thread loads the same names (racing to build them) and then walks instants and civil
  // times, so that the lookup hints are read and written concurrently.
  const char* const names[] = {"America/New_York", "Europe/London", "Fixed/UTC+01:00:00",
                               "Asia/Kolkata"};
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int i = 0; i != 8; ++i) {
    // `i` is captured by value because the loop goes on changing it. The references stay valid,
    // since the threads are joined before the names and the counter go out of scope.
    threads.emplace_back([&names, &mismatches, i] {
      for (int round = 0; round != 50; ++round) {
        for (const char* name : names) {
          TimeZone tz;
          // The result can be ignored: without zone files the handle is UTC, for which the round
          // trip below holds too.
          LoadTimeZone(name, &tz);
          // Threads start 37 days apart and rounds about an hour apart, so lookups land in
          // different places of the same zones at the same time.
          const int64_t base = 1'600'000'000 + int64_t{i} * 86400 * 37 + int64_t{round} * 3607;
          // Steps of 11 days and 13 seconds over 400 days make about 37 lookups and cover more
          // than a full year, so zones with seasonal changes are seen on both sides of them.
          for (int64_t t = base; t < base + 400 * 86400; t += 86400 * 11 + 13) {
            const CivilSnapshot cs = tz.At(FromUnixSeconds(t));
            const CivilResolution back = tz.At(cs.cs);
            // An instant inside a repeated hour may be either occurrence, so it counts as a
            // mismatch only when it equals neither `pre` nor `post`.
            if (back.pre != FromUnixSeconds(t) && back.post != FromUnixSeconds(t)) ++mismatches;
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  CHECK(mismatches.load() == 0);
}

}  // namespace
}  // namespace KVTx_corex
