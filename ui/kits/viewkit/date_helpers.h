#pragma once

// Date helpers: locale-aware formats from skeleton templates, whether the user's locale shows
// 12-hour time, weekday names (Monday first) and runs of consecutive weekdays, and
// ZJCSDateUtil's shared calendar and day components taken from a clock.
//
// Dates are seconds since 1 January 1970 (UTC) as doubles. "The current locale" is the user's
// current locale at the time of the call; the calendar is Gregorian in the default time zone.
//
// Thread safety: the weekday names, the shared calendar's settings and the 12-hour answer
// outside tests are made once under once-only guards and may be read from any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Anything that tells the time in wall-clock milliseconds since 1970.
class ZJCSClock {
 public:
  virtual ~ZJCSClock() = default;
  virtual int64_t currentTimeMillis() const = 0;
};

namespace platform::foundation {
class DateFormatter;
class DateIntervalFormatter;
}  // namespace platform::foundation

// New formatters each call. Their format is the current locale's pattern for the skeleton
// template ("jmma" is "h:mm a" in English): the hour-minute formatter's template is "jmma".
std::shared_ptr<platform::foundation::DateFormatter>
ZJCSDateTimeFormatterFromTemplate(std::string_view skeleton);
std::shared_ptr<platform::foundation::DateFormatter> ZJCSDateHourMinuteFormatter();
std::shared_ptr<platform::foundation::DateIntervalFormatter>
ZJCSDateIntervalFormatterFromTemplate(std::string_view skeleton);
// Format "EEEE" in the user's first preferred language, else the current locale.
std::shared_ptr<platform::foundation::DateFormatter> ZJCSDateWeekdayFormatter();
// The start of week 1 (its first day, Sunday, at midnight in the default time zone) in the
// Gregorian calendar's default year, plus `seconds`: a date whose weekday and time of day are
// those `seconds` into a week.
double ZJCSDateNSDateFromSecondsFromStartOfWeek(double seconds);
// YES when the locale's pattern for "j" has a day period. Computed once outside tests, on
// every call while the process runs under tests.
bool ZJCSDateCurrentLocaleUses12HourTimeFormat();

// Seven names, Monday first, in the user's first preferred language.
const std::vector<std::string>&
ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(bool abbreviated, bool capitalized);
// Runs of consecutive days as "first-last" (the localized range format with
// `localizedRangeFormat`), single days by name, joined by ", ". Indices are 0 (Monday) to 6;
// others are ignored.
std::string ZJCSDateWeekdaysLocalizedNamesFromIndicesAbbreviated(const std::set<int>& indices,
                                                                 bool abbreviated,
                                                                 bool localizedRangeFormat);

struct ZJCSDayComponents {
  int32_t year = 0;
  int32_t month = 0;  // 1-12
  int32_t day = 0;
  bool operator==(const ZJCSDayComponents&) const = default;
};

class ZJCSDateUtil {
 public:
  // Whole seconds: the clock's milliseconds divided by 1000, rounding toward zero.
  static double dateFromClock(const ZJCSClock& clock);
  // Year, month and day of the date in the shared calendar.
  static ZJCSDayComponents dayComponentsFromDate(double date);
  // Of the clock's date, or of now without a clock.
  static ZJCSDayComponents currentDayComponentsWithClock(const ZJCSClock* clock);
  // The start of the current day.
  static double dayFromClock(const ZJCSClock* clock);
};
