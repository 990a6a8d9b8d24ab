/*
 * Turns locale data and ICU calendars into formatters, weekday names and day boundaries. Two
 * locales are in play: the 12-hour test follows the user's current locale, while weekday names
 * follow the first preferred language. The name lists are computed once and kept for the life of
 * the process; formatters and calendars are made anew for each call. Day calculations go from a
 * clock to seconds, then to year, month and day, and back to midnight, with a plain fallback value
 * when ICU fails.
 */
#include "ui/kits/viewkit/date_helpers.h"

#include "corelib/time/local_zone_lock.h"
#include "platform/foundation/date_formatter.h"
#include "platform/foundation/locale.h"
#include "ui/kits/viewkit/shared_helpers.h"
#include "ui/kits/viewkit/strings.h"

#include <unicode/ucal.h>
#include <unicode/ucasemap.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr char kDatesTable[] = "VelmoraComponentSuiteDates";
constexpr char kRangeFormatKey[] = "ZJCSDateWeekdayRangeFormat";

using platform::foundation::DateFormatter;
using platform::foundation::DateIntervalFormatter;
using platform::foundation::Locale;

// The weekday formatter's language: the user's first preferred language, else the current
// locale.
std::shared_ptr<Locale> WeekdayLocale() {
  const std::vector<std::string> languages = Locale::preferredLanguages();
  return languages.empty() ? Locale::currentLocale()
                           : Locale::localeWithIdentifier(languages.front());
}

bool Uses12Hour() {
  // The skeleton letter j asks for the locale's preferred hour form, and an 'a' in the resulting
  // pattern is the am/pm marker.
  return DateFormatter::dateFormatFromTemplate("j", *Locale::currentLocale()).find('a') !=
         std::string::npos;
}

// Monday first, from the formatter's Sunday-first symbols.
std::vector<std::string> MondayFirst(std::vector<std::string> names) {
  std::rotate(names.begin(), names.begin() + 1, names.end());
  return names;
}

std::vector<std::string> Capitalized(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open(WeekdayLocale()->localeIdentifier().c_str(), 0, &status);
  for (const std::string& name : names) {
    // Title-casing can lengthen UTF-8 text, so the buffer has room to spare: a 6-byte name gets 6
    // * 3 + 4 = 22 bytes. If the result still does not fit, ICU reports an error and the name is
    // kept unchanged.
    std::string title(name.size() * 3 + 4, '\0');
    UErrorCode s = U_ZERO_ERROR;
    const int32_t length =
        U_SUCCESS(status)
            ? ucasemap_utf8ToTitle(map, title.data(), static_cast<int32_t>(title.size()),
                                   name.data(), static_cast<int32_t>(name.size()), &s)
            : 0;
    if (U_SUCCESS(status) && U_SUCCESS(s)) {
      title.resize(static_cast<size_t>(length));
      out.push_back(title);
    } else {
      out.push_back(name);
    }
  }
  if (U_SUCCESS(status)) ucasemap_close(map);
  return out;
}

// "%@" placeholders filled in order.
std::string FillObjects(std::string format, const std::string& first, const std::string& last) {
  // Each search starts from the front, so the second value takes the placeholder the first one
  // left: "%@-%@" becomes "Monday-%@", then "Monday-Friday". A format with fewer placeholders
  // drops the remaining values.
  for (const std::string* value : {&first, &last}) {
    const size_t at = format.find("%@");
    if (at == std::string::npos) break;
    format.replace(at, 2, *value);
  }
  return format;
}

// A Gregorian calendar in the default time zone; null when ICU cannot make one.
std::unique_ptr<UCalendar, void (*)(UCalendar*)> GregorianCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  UCalendar* calendar = nullptr;
  {
    // The default zone is learnt from the C library on first use.
    const KVTx_corex::LocalZoneLock lock;
    // The explicit locale gives US week rules, with Sunday as the first day, whatever the user's
    // locale; the null zone means the default time zone.
    calendar = ucal_open(nullptr, 0, "en_US@calendar=gregorian", UCAL_GREGORIAN, &status);
  }
  if (U_FAILURE(status)) calendar = nullptr;
  return {calendar, ucal_close};
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::shared_ptr<DateFormatter> ZJCSDateTimeFormatterFromTemplate(std::string_view skeleton) {
  auto formatter = DateFormatter::make();
  formatter->setLocalizedDateFormatFromTemplate(skeleton);
  return formatter;
}

std::shared_ptr<DateFormatter> ZJCSDateHourMinuteFormatter() {
  return ZJCSDateTimeFormatterFromTemplate("jmma");
}

std::shared_ptr<DateIntervalFormatter>
ZJCSDateIntervalFormatterFromTemplate(std::string_view skeleton) {
  auto formatter = DateIntervalFormatter::make();
  // Resolved against the formatter's own locale, so the stored template is a concrete pattern:
  // "jmm" gives "HH:mm" in German.
  formatter->setDateTemplate(DateFormatter::dateFormatFromTemplate(skeleton, *formatter->locale()));
  return formatter;
}

std::shared_ptr<DateFormatter> ZJCSDateWeekdayFormatter() {
  auto formatter = DateFormatter::make();
  formatter->setDateFormat("EEEE");
  formatter->setLocale(WeekdayLocale());
  return formatter;
}

double ZJCSDateNSDateFromSecondsFromStartOfWeek(double seconds) {
  auto calendar = GregorianCalendar();
  if (calendar == nullptr) return seconds;
  UErrorCode status = U_ZERO_ERROR;
  // Cleared fields take the calendar's defaults, the year included.
  ucal_clear(calendar.get());
  ucal_set(calendar.get(), UCAL_WEEK_OF_YEAR, 1);
  ucal_set(calendar.get(), UCAL_DAY_OF_WEEK, UCAL_SUNDAY);
  const UDate millis = ucal_getMillis(calendar.get(), &status);
  // ICU counts in milliseconds, hence the division. On failure the week start counts as 0, so the
  // result is just `seconds`.
  return (U_SUCCESS(status) ? millis / 1000 : 0) + seconds;
}

bool ZJCSDateCurrentLocaleUses12HourTimeFormat() {
  static std::atomic<bool> last{false};
  if (KVTx_ZJCSIsTesting()) {
    last = Uses12Hour();
    return last;
  }
  // The initialiser of a function-local static runs once even when several threads arrive
  // together.
  static const bool once = [] {
    last = Uses12Hour();
    return true;
  }();
  (void)once;
  return last;
}

const std::vector<std::string>&
ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(bool abbreviated, bool capitalized) {
  // Built in the language preferred at the first call; a later language change does not alter the
  // lists. Being static, they also keep the returned references valid.
  static const std::vector<std::string> full =
      MondayFirst(ZJCSDateWeekdayFormatter()->weekdaySymbols());
  static const std::vector<std::string> shorter =
      MondayFirst(ZJCSDateWeekdayFormatter()->shortWeekdaySymbols());
  if (!capitalized) return abbreviated ? shorter : full;
  static const std::vector<std::string> full_capitalized = Capitalized(full);
  static const std::vector<std::string> shorter_capitalized = Capitalized(shorter);
  return abbreviated ? shorter_capitalized : full_capitalized;
}

std::string ZJCSDateWeekdaysLocalizedNamesFromIndicesAbbreviated(const std::set<int>& indices,
                                                                 bool abbreviated,
                                                                 bool localizedRangeFormat) {
  const std::vector<std::string>& names =
      ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(abbreviated, false);
  std::vector<int> days;
  // The set iterates in ascending order without duplicates, which the run search below relies on.
  for (int index : indices) {
    if (index >= 0 && index <= 6) days.push_back(index);
  }
  std::string result;
  size_t start = 0;
  for (size_t i = 0; i < days.size(); ++i) {
    // A run ends at the last day or before a gap. For {0, 1, 2, 3, 4, 6} the first ends at i = 4,
    // because 6 != 4 + 1, giving "Monday-Friday"; start becomes 5 and the last day stands alone as
    // "Sunday".
    const bool run_ends = i + 1 == days.size() || days[i + 1] != days[i] + 1;
    if (!run_ends) continue;
    std::string piece;
    if (i == start) {
      piece = names[days[i]];
    } else {
      const std::string format =
          localizedRangeFormat ? ZJCSStrings::localizedStringForKey(kRangeFormatKey, kDatesTable)
                               : "%@-%@";
      piece = FillObjects(format, names[days[start]], names[days[i]]);
    }
    if (!result.empty()) result += ", ";
    result += piece;
    start = i + 1;
  }
  return result;
}

double ZJCSDateUtil::dateFromClock(const ZJCSClock& clock) {
  // The division is done on integers before the conversion, which drops the fraction: 1999 gives 1
  // and -1999 gives -1.
  return static_cast<double>(clock.currentTimeMillis() / 1000);
}

ZJCSDayComponents ZJCSDateUtil::dayComponentsFromDate(double date) {
  auto calendar = GregorianCalendar();
  if (calendar == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucal_setMillis(calendar.get(), date * 1000, &status);
  ZJCSDayComponents components;
  components.year = ucal_get(calendar.get(), UCAL_EXTENDED_YEAR, &status);
  // ICU counts months from 0, so November arrives as 10 and is stored as 11.
  components.month = ucal_get(calendar.get(), UCAL_MONTH, &status) + 1;
  components.day = ucal_get(calendar.get(), UCAL_DATE, &status);
  // ICU calls leave an earlier failure in status, so one check covers them all; a failure gives
  // all zeros.
  return U_SUCCESS(status) ? components : ZJCSDayComponents{};
}

ZJCSDayComponents ZJCSDateUtil::currentDayComponentsWithClock(const ZJCSClock* clock) {
  return dayComponentsFromDate(clock != nullptr ? dateFromClock(*clock) : NowSeconds());
}

double ZJCSDateUtil::dayFromClock(const ZJCSClock* clock) {
  const ZJCSDayComponents day = currentDayComponentsWithClock(clock);
  auto calendar = GregorianCalendar();
  if (calendar == nullptr) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // Clearing leaves the time of day at midnight, and only the date fields are then filled in. In a
  // UTC zone, 1700049600 (noon on 15 November 2023) gives 1700006400.
  ucal_clear(calendar.get());
  ucal_set(calendar.get(), UCAL_EXTENDED_YEAR, day.year);
  ucal_set(calendar.get(), UCAL_MONTH, day.month - 1);
  ucal_set(calendar.get(), UCAL_DATE, day.day);
  const UDate millis = ucal_getMillis(calendar.get(), &status);
  return U_SUCCESS(status) ? millis / 1000 : 0;
}
