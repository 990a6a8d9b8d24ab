/*
 * Turns zone descriptions into TZif bytes, writes them to a temporary directory and loads them
 * through TimeZoneInfo::Make, so the checks cover the parser, the transition table it completes
 * and the lookups on that table. TwoTypeZone supplies a valid description that several tests load
 * as it is or alter in one respect; a refused file shows up as a null zone. Built-in UTC and fixed
 * offsets are tested without zone data. The test of the 400-year cycle needs an installed
 * America/New_York zone and ends early with a message when there is none.
 */
#include "corelib/time/internal/time_zone_info.h"
#include "corelib/time/internal/tzif_test_util.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace KVTx_corex::time_internal::ktz {
namespace {

using testing::BuildTzif;
using testing::TempDir;
using testing::TzifSpec;

constexpr int64_t kHour = 3600;
constexpr int64_t k2024Jan1 = 1704067200;
constexpr int64_t k2024Jul1 = 1719792000;

// The static counter gives each call a new file name, so several zones can share one directory.
// The result is null when Load refuses the bytes.
std::unique_ptr<TimeZoneInfo> LoadBytes(TempDir* dir, const std::string& bytes) {
  static int counter = 0;
  const std::string path = dir->Write("zone" + std::to_string(counter++), bytes);
  return TimeZoneInfo::Make("file:" + path);
}

// A zone with one standard and one daylight type and transitions in 2024.
TzifSpec TwoTypeZone() {
  TzifSpec tzif;
  tzif.types = {{-5 * 3600, false, "XST"}, {-4 * 3600, true, "XDT"}};
  // Both instants are 02:00 in the offset that is ending (07:00Z less 5 h, 06:00Z less 4 h), which
  // is where the footer's rule puts the 2024 changes too.
  tzif.transitions = {{1710054000, 1}, {1730613600, 0}};  // 2024-03-10 07:00Z, 2024-11-03 06:00Z
  tzif.footer = "XST5XDT,M3.2.0,M11.1.0";
  return tzif;
}

TEST_CASE("a version 1 zone file loads from its 32-bit block and has no future rule") {
  TempDir dir;
  TzifSpec tzif = TwoTypeZone();
  // A zero version byte makes Load keep the 32-bit block and read no footer, so future_spec_ stays
  // empty although the description still holds a rule.
  tzif.version = '\0';
  const auto tz = LoadBytes(&dir, BuildTzif(tzif));
  REQUIRE(tz != nullptr);
  // Two explicit transitions plus the sentinel, which Load inserts because the first explicit one
  // is not before the epoch.
  CHECK(tz->Description() == "#trans=3 #types=2 spec=''");
  const InstantLookup summer = tz->BreakTime(k2024Jul1);
  CHECK(summer.offset == -4 * 3600);
  CHECK(summer.is_dst);
  CHECK(std::string(summer.abbr) == "XDT");
  // Without a rule the last transition stays in force.
  CHECK(tz->BreakTime(k2024Jul1 + 365 * 86400).offset == -5 * 3600);
}

TEST_CASE("a version 2 zone file follows its rule after the last transition") {
  TempDir dir;
  const auto tz = LoadBytes(&dir, BuildTzif(TwoTypeZone()));
  REQUIRE(tz != nullptr);
  // 2025-07-01 and 2525-07-01 are in daylight time by the rule.
  for (const int64_t t : {int64_t{1751328000}, int64_t{17529782400}}) {
    // The first instant lies among the generated transitions. The second is past the last of them,
    // in November 2425, so BreakTime goes back one cycle to 2125-07-01 and then adds 400 to the
    // year.
    CAPTURE(t);
    const InstantLookup al = tz->BreakTime(t);
    CHECK(al.offset == -4 * 3600);
    CHECK(al.is_dst);
    CHECK(std::string(al.abbr) == "XDT");
  }
  const InstantLookup winter = tz->BreakTime(1767225600);  // 2026-01-01
  CHECK(winter.offset == -5 * 3600);
  CHECK(winter.cs == civil_second(2025, 12, 31, 19, 0, 0));
}

TEST_CASE("malformed zone files are refused") {
  TempDir dir;
  const std::string good = BuildTzif(TwoTypeZone());
  // The unaltered bytes must load, or the refusals below would prove nothing.
  REQUIRE(LoadBytes(&dir, good) != nullptr);

  TzifSpec leap = TwoTypeZone();
  leap.leapcnt = 1;
  TzifSpec bad_index = TwoTypeZone();
  bad_index.transitions[1].second = 2;
  TzifSpec day_offset = TwoTypeZone();
  // Both bounds on offsets are exclusive: 86399 would still pass, 86400 does not.
  day_offset.types[1].offset = 86400;
  TzifSpec neg_day_offset = TwoTypeZone();
  neg_day_offset.types[0].offset = -86400;
  TzifSpec unordered = TwoTypeZone();
  // Only the times are swapped; the type indexes stay in place and remain valid.
  std::swap(unordered.transitions[0].first, unordered.transitions[1].first);
  TzifSpec duplicate = TwoTypeZone();
  duplicate.transitions[1].first = duplicate.transitions[0].first;
  TzifSpec bad_rule = TwoTypeZone();
  bad_rule.footer = "XST5XDT";  // a daylight part without change dates
  TzifSpec disagreeing_rule = TwoTypeZone();
  disagreeing_rule.footer = "YST3";  // standard time only, unlike the last transition
  TzifSpec no_types = TwoTypeZone();
  no_types.types.clear();
  no_types.transitions.clear();
  // Local time may not run backwards across two transitions.
  TzifSpec crossing;
  crossing.types = {{0, false, "AAA"}, {10 * 3600, false, "BBB"}, {-10 * 3600, false, "CCC"}};
  // Local time at the first change is 1000000 + 36000 = 1036000 s after the civil epoch, but at
  // the second only 1003600 - 36000 = 967600. Load requires civil_sec to increase, since MakeTime
  // searches by it.
  crossing.transitions = {{1000000, 1}, {1000000 + kHour, 2}};

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  std::string bad_second_magic = good;
  // The search starts at 4 to pass over the first header's magic and reach the one before the
  // 64-bit data.
  bad_second_magic[bad_second_magic.find("TZif", 4)] = 'X';
  std::string no_footer_newline = good;
  no_footer_newline[no_footer_newline.rfind("XST5XDT") - 1] = ' ';
  std::string top_bit_count = good;
  top_bit_count[32] = '\x80';  // timecnt
  std::string huge_count = good.substr(0, 44);
  // With the version cleared, Load takes this header's counts as final instead of skipping the
  // block they describe.
  huge_count[4] = '\0';
  huge_count[32] = '\x7f';  // two billion transitions announced, none present
  // The footer and its two newlines take 24 bytes, so cutting 40 also shortens the data block
  // itself.
  const Case cases[] = {
      {"empty", ""},
      {"short header", good.substr(0, 43)},
      {"bad magic", bad_magic},
      {"bad second magic", bad_second_magic},
      {"truncated data", good.substr(0, good.size() - 40)},
      {"unterminated footer", good.substr(0, good.size() - 1)},
      {"footer without newline", no_footer_newline},
      {"count with top bit", top_bit_count},
      {"huge count", huge_count},
      {"leap seconds", BuildTzif(leap)},
      {"type index", BuildTzif(bad_index)},
      {"offset of a day", BuildTzif(day_offset)},
      {"offset of minus a day", BuildTzif(neg_day_offset)},
      {"unordered transitions", BuildTzif(unordered)},
      {"repeated transition", BuildTzif(duplicate)},
      {"bad rule", BuildTzif(bad_rule)},
      {"disagreeing rule", BuildTzif(disagreeing_rule)},
      {"no types", BuildTzif(no_types)},
      {"crossing offsets", BuildTzif(crossing)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(LoadBytes(&dir, c.bytes) == nullptr);
  }
}

TEST_CASE("a zone whose last change predates 1970 gets a late transition") {
  TempDir dir;
  TzifSpec tzif;
  tzif.version = '\0';
  tzif.types = {{1800, false, "LMT"}, {3600, false, "AAA"}};
  tzif.transitions = {{-2000000000, 1}};
  const auto tz = LoadBytes(&dir, BuildTzif(tzif));
  REQUIRE(tz != nullptr);
  // The explicit transition is before the epoch, so no sentinel is added; the second entry is the
  // late one at 2147483647.
  CHECK(tz->Description() == "#trans=2 #types=2 spec=''");
  CHECK(tz->BreakTime(-3000000000).offset == 1800);
  CHECK(tz->BreakTime(0).offset == 3600);
  const InstantLookup late = tz->BreakTime(4000000000);
  CHECK(late.offset == 3600);
  CHECK(std::string(late.abbr) == "AAA");
  CHECK(tz->MakeTime(civil_second(2100, 1, 1)).kind == LocalLookup::UNIQUE);
  CHECK(tz->MakeTime(civil_second(2100, 1, 1)).pre == 4102444800 - 3600);
}

TEST_CASE("a zone of rules alone keeps its daylight time in every year") {
  // No transitions at all: everything comes from the rule, generated from the start of time.
  TempDir dir;
  TzifSpec tzif;
  tzif.types = {{-5 * 3600, false, "EST"}};
  tzif.footer = "EST5EDT,M3.2.0,M11.1.0";
  const auto tz = LoadBytes(&dir, BuildTzif(tzif));
  REQUIRE(tz != nullptr);
  // The table starts at the sentinel, some 18 billion years back, and covers about 400 years from
  // there. Lookups in 2024 therefore depend on whole-cycle shifts, and a fixed late transition
  // would hide the daylight time.
  const InstantLookup summer = tz->BreakTime(k2024Jul1);
  CHECK(summer.offset == -4 * 3600);
  CHECK(summer.is_dst);
  CHECK(tz->BreakTime(k2024Jan1).offset == -5 * 3600);
  // Clocks jump from 01:59:59 to 03:00:00, so 02:30 does not exist and trans gives the instant of
  // the jump.
  const LocalLookup gap = tz->MakeTime(civil_second(2024, 3, 10, 2, 30, 0));
  CHECK(gap.kind == LocalLookup::SKIPPED);
  CHECK(gap.trans == 1710054000);
}

TEST_CASE("the type before the first transition is a standard type") {
  TempDir dir;
  TzifSpec tzif;
  tzif.types = {{3600, true, "XDT"}, {0, false, "XST"}};
  // Type 0 is daylight time and in use, so Load starts from the first transition's type, 1, which
  // is standard and becomes the default.
  tzif.transitions = {{1000000, 1}, {2000000, 0}, {3000000, 1}};
  const auto tz = LoadBytes(&dir, BuildTzif(tzif));
  REQUIRE(tz != nullptr);
  const InstantLookup early = tz->BreakTime(0);
  CHECK(early.offset == 0);
  CHECK(std::string(early.abbr) == "XST");
  CHECK(tz->BreakTime(2500000).offset == 3600);
}

TEST_CASE("transitions that change nothing and the start sentinel are not reported") {
  TempDir dir;
  TzifSpec tzif;
  // EquivTransitions compares abbreviation offsets, not text, so the last two types count as equal
  // only when BBB is stored once.
  tzif.types = {{0, false, "AAA"}, {3600, true, "BBB"}, {3600, true, "BBB"}};
  tzif.transitions = {{1000000, 1}, {2000000, 2}, {3000000, 0}};
  const auto tz = LoadBytes(&dir, BuildTzif(tzif));
  REQUIRE(tz != nullptr);
  time_zone::civil_transition tr;
  REQUIRE(tz->NextTransition(std::numeric_limits<int64_t>::min(), &tr));
  CHECK(tr.to == civil_second() + 1000000 + 3600);
  // The search is strict: a transition at the given instant is not its own successor, nor its own
  // predecessor in PrevTransition.
  REQUIRE(tz->NextTransition(1000000, &tr));
  CHECK(tr.from == civil_second() + 3000000 + 3600);  // the change at 2000000 is skipped
  CHECK(tr.to == civil_second() + 3000000);
  CHECK_FALSE(tz->NextTransition(3000000, &tr));
  REQUIRE(tz->PrevTransition(std::numeric_limits<int64_t>::max(), &tr));
  CHECK(tr.to == civil_second() + 3000000);
  REQUIRE(tz->PrevTransition(3000000, &tr));
  CHECK(tr.to == civil_second() + 1000000 + 3600);
  CHECK_FALSE(tz->PrevTransition(1000000, &tr));
}

TEST_CASE("built-in UTC and fixed-offset zones") {
  const auto utc = TimeZoneInfo::UTC();
  // The sentinel and eleven yearly entries, 2015 to 2025.
  CHECK(utc->Description() == "#trans=12 #types=1 spec=''");
  CHECK(std::string(utc->BreakTime(0).abbr) == "UTC");
  // Civil times beyond what 64-bit instants can express are clamped to the nearest limit.
  CHECK(utc->MakeTime(civil_second::max()).pre == std::numeric_limits<int64_t>::max());
  CHECK(utc->MakeTime(civil_second::min()).pre == std::numeric_limits<int64_t>::min());
  CHECK(utc->BreakTime(std::numeric_limits<int64_t>::max()).cs ==
        civil_second(292277026596, 12, 4, 15, 30, 7));

  const auto fixed = TimeZoneInfo::Make("Fixed/UTC+05:30:00");
  REQUIRE(fixed != nullptr);
  const InstantLookup al = fixed->BreakTime(0);
  CHECK(al.cs == civil_second(1970, 1, 1, 5, 30, 0));
  CHECK(std::string(al.abbr) == "+0530");
  CHECK(fixed->BreakTime(std::numeric_limits<int64_t>::max()).offset == 19800);
  time_zone::civil_transition tr;
  // The yearly entries all share one type, so none of them counts as a change.
  CHECK_FALSE(fixed->NextTransition(0, &tr));
}

TEST_CASE("far-future instants repeat the rule's 400-year cycle") {
  const auto tz = TimeZoneInfo::Make("America/New_York");
  if (tz == nullptr) {
    MESSAGE("America/New_York is not installed; skipped");
    return;
  }
  // 146097 days are exactly 20871 weeks, so weekdays, and with them the rule's change dates, recur
  // too.
  constexpr int64_t kCycle = 146097LL * 86400;
  // Instants in 3024-3026 against the same instants 400 and 800 years earlier, all after the
  // last explicit transition.
  for (int64_t t = 33260976000; t < 33260976000 + 3 * 365 * 86400;
       t += 86400 * 7 + 3 * kHour + 17) {
    const InstantLookup far = tz->BreakTime(t);
    for (int cycles : {1, 2}) {
      const InstantLookup near = tz->BreakTime(t - cycles * kCycle);
      CHECK(far.offset == near.offset);
      CHECK(far.is_dst == near.is_dst);
      CHECK(far.cs.year() == near.cs.year() + 400 * cycles);
      CHECK(far.cs.month() == near.cs.month());
      CHECK(far.cs.day() == near.cs.day());
      CHECK(far.cs.hour() == near.cs.hour());
    }
    const LocalLookup back = tz->MakeTime(far.cs);
    // A local time in the repeated autumn hour has two instants, and t may be either.
    CHECK((back.pre == t || back.post == t));
  }
  // The largest civil times saturate instead of wrapping.
  CHECK(tz->MakeTime(civil_second::max()).pre == std::numeric_limits<int64_t>::max());
  CHECK(tz->BreakTime(std::numeric_limits<int64_t>::max()).cs.year() == 292277026596);
}

}  // namespace
}  // namespace KVTx_corex::time_internal::ktz
