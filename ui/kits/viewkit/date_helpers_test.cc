/*
 * Compares the date helpers with answers from the C library: day names from the locale tool and
 * calendar fields from localtime_r. Preferred languages, the current locale, the testing override
 * and the bundle path are process-wide settings, which the cases set before calling the helpers
 * that read them. The weekday name lists are cached on first use, while formatters are made fresh
 * and can be checked in another language.
 */
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/locale.h"
#include "ui/kits/viewkit/date_helpers.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <ctime>

namespace kvt_ui_date_helpers_test {

class FixedClock : public ZJCSClock {
 public:
  explicit FixedClock(int64_t millis) : millis_(millis) {}
  int64_t currentTimeMillis() const override { return millis_; }

 private:
  int64_t millis_;
};

// The English day names as the C library's locale data has them, Sunday first.
std::vector<std::string> LocaleDayOracle() {
  std::vector<std::string> names;
  FILE* pipe = ::popen("LC_ALL=C.UTF-8 locale day 2>/dev/null", "r");
  REQUIRE(pipe != nullptr);
  char buffer[256] = {};
  // Failed or empty output leaves the line empty, so the caller's check for seven names fails
  // before any comparison.
  const std::string line = std::fgets(buffer, sizeof(buffer), pipe) != nullptr ? buffer : "";
  ::pclose(pipe);
  size_t start = 0;
  // Splits "Sunday;Monday;...;Saturday" at the semicolons and the final newline. Empty pieces are
  // skipped, and a line without a newline ends at its size.
  while (start < line.size()) {
    size_t end = line.find_first_of(";\n", start);
    if (end == std::string::npos) end = line.size();
    if (end > start) names.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

TEST_CASE("weekday names run Monday to Sunday and runs of days compress") {
  // Must precede the first weekday-name call in the process, because the lists are built once in
  // the language set at that moment.
  platform::foundation::Locale::setPreferredLanguages({"en"});
  std::vector<std::string> oracle = LocaleDayOracle();
  REQUIRE(oracle.size() == 7);
  // The oracle starts on Sunday; moving that entry to the end matches the helper's order.
  oracle.push_back(oracle.front());
  oracle.erase(oracle.begin());
  CHECK(ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(false, false) == oracle);
  CHECK(ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(true, true)[0] == "Mon");

  struct Case {
    std::set<int> indices;
    const char* text;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 6}, "Monday-Friday, Sunday"},
      {{5, 6}, "Saturday-Sunday"},
      {{0, 2, 4}, "Monday, Wednesday, Friday"},
      {{3}, "Thursday"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(ZJCSDateWeekdaysLocalizedNamesFromIndicesAbbreviated(c.indices, false, false) == c.text);
  }
  // The localized range format is looked up in the string bundles, so their path must be set
  // first. Its en dash tells it apart from the plain hyphen used above.
  KVTx_TQFResources::setBaseBundlePathForTesting(KVT_UI_BUNDLES_DIR);
  CHECK(ZJCSDateWeekdaysLocalizedNamesFromIndicesAbbreviated({0, 1}, true, true) == "Mon\u2013Tue");
  KVTx_TQFResources::setBaseBundlePathForTesting("");
}

TEST_CASE("the 12-hour test follows the locale while testing") {
  // With the override on, the 12-hour answer is recomputed on each call; otherwise the first
  // locale's answer would stick and the German check would fail.
  KVTx_ZJCSSetIsTestingOverrideForTesting(true);
  platform::foundation::Locale::setCurrentLocaleIdentifier("en_US");
  CHECK(ZJCSDateCurrentLocaleUses12HourTimeFormat());
  CHECK(ZJCSDateHourMinuteFormatter()->dateFormat().find('a') != std::string::npos);
  platform::foundation::Locale::setCurrentLocaleIdentifier("de_DE");
  CHECK(!ZJCSDateCurrentLocaleUses12HourTimeFormat());
  CHECK(ZJCSDateHourMinuteFormatter()->dateFormat() == "HH:mm");
  CHECK(ZJCSDateTimeFormatterFromTemplate("yMd")->dateFormat() == "d.M.y");
  // 09:00 to 11:30 UTC on 15 November 2023, in German: the interval keeps its own fields.
  auto interval = ZJCSDateIntervalFormatterFromTemplate("jmm");
  CHECK(interval->dateTemplate() == "HH:mm");
  platform::foundation::Locale::setCurrentLocaleIdentifier("");
  KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt);
}

TEST_CASE("the weekday formatter speaks the first preferred language") {
  platform::foundation::Locale::setPreferredLanguages({"fr-FR", "en"});
  auto formatter = ZJCSDateWeekdayFormatter();
  CHECK(formatter->dateFormat() == "EEEE");
  CHECK(formatter->locale()->localeIdentifier() == "fr_FR");
  // Symbols start on Sunday, so index 1 is Monday.
  CHECK(formatter->weekdaySymbols()[1] == "lundi");
  platform::foundation::Locale::setPreferredLanguages({});
}

TEST_CASE("seconds from the start of a week fall on that weekday and time of day") {
  struct Case {
    double seconds;
    int weekday;  // 0 is Sunday
    int hour;
    int minute;
  };
  // The second row is 86400 + 3600 + 120 = 90120 seconds: one day, one hour and two minutes, so
  // Monday 01:02. The third is the last second of the week, Saturday 23:59:59.
  const Case cases[] = {
      {0, 0, 0, 0}, {86400 + 3600 + 120, 1, 1, 2}, {6 * 86400 + 86399, 6, 23, 59}};
  for (const Case& c : cases) {
    CAPTURE(c.seconds);
    const auto date = static_cast<std::time_t>(ZJCSDateNSDateFromSecondsFromStartOfWeek(c.seconds));
    std::tm local{};
    ::localtime_r(&date, &local);
    CHECK(local.tm_wday == c.weekday);
    CHECK(local.tm_hour == c.hour);
    CHECK(local.tm_min == c.minute);
  }
}

TEST_CASE("clock dates are whole seconds toward zero; day components are the calendar's") {
  CHECK(ZJCSDateUtil::dateFromClock(FixedClock(1999)) == 1);
  CHECK(ZJCSDateUtil::dateFromClock(FixedClock(-1999)) == -1);
  // Noon UTC keeps the day the same in every time zone but the farthest ones.
  const FixedClock clock(int64_t{1700049600} * 1000);  // 2023-11-15 12:00 UTC
  const std::time_t seconds = 1700049600;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  const ZJCSDayComponents day = ZJCSDateUtil::currentDayComponentsWithClock(&clock);
  CHECK(day == ZJCSDayComponents{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
  const double start = ZJCSDateUtil::dayFromClock(&clock);
  CHECK(start <= 1700049600);
  CHECK(start > 1700049600 - 86400);
  // Converting the day's start back must give the same date, which ties the two directions
  // together.
  CHECK(ZJCSDateUtil::dayComponentsFromDate(start) == day);
  std::time_t now = std::time(nullptr);
  ::localtime_r(&now, &local);
  // Only the year is compared, as the two readings of the current time may fall on either side of
  // midnight.
  CHECK(ZJCSDateUtil::currentDayComponentsWithClock(nullptr).year == local.tm_year + 1900);
}

}  // namespace kvt_ui_date_helpers_test
