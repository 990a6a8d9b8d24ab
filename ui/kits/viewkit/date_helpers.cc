#include "ui/kits/viewkit/date_helpers.h"

#include "platform/foundation/locale.h"
#include "ui/kits/viewkit/shared_helpers.h"
#include "ui/kits/viewkit/strings.h"

#include <unicode/ucal.h>
#include <unicode/ucasemap.h>
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>

namespace {

constexpr char kDatesTable[] = "VelmoraComponentSuiteDates";
constexpr char kRangeFormatKey[] = "ZJCSDateWeekdayRangeFormat";

std::string CurrentLocaleId() {
  return platform::foundation::Locale::currentLocale()->localeIdentifier();
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string ToUtf8(const UChar* text, int32_t length) {
  std::string out(static_cast<size_t>(length) * 3 + 1, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(written));
  return out;
}

std::string PatternFor(const std::string& locale, std::string_view skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = udatpg_open(locale.c_str(), &status);
  if (U_FAILURE(status)) return {};
  const std::u16string source = ToUtf16(skeleton);
  UChar pattern[128];
  const int32_t length = udatpg_getBestPattern(
      generator, source.data(), static_cast<int32_t>(source.size()), pattern, 128, &status);
  udatpg_close(generator);
  if (U_FAILURE(status)) return {};
  return ToUtf8(pattern, length);
}

bool Uses12Hour() {
  return PatternFor(CurrentLocaleId(), "j").find('a') != std::string::npos;
}

// The weekday formatter's language: the user's first preferred language, else the current
// locale.
std::string WeekdayLocale() {
  const std::vector<std::string> languages = platform::foundation::Locale::preferredLanguages();
  return languages.empty() ? CurrentLocaleId() : languages.front();
}

// Sunday first from the formatter, turned to Monday first.
std::vector<std::string> WeekdaySymbols(UDateFormatSymbolType type) {
  std::vector<std::string> names;
  UErrorCode status = U_ZERO_ERROR;
  const std::string locale = WeekdayLocale();
  const std::u16string pattern = u"EEEE";
  UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), nullptr, 0,
                                  pattern.data(), static_cast<int32_t>(pattern.size()), &status);
  if (U_FAILURE(status)) return std::vector<std::string>(7);
  // The symbol table starts with an empty entry: Sunday is 1.
  for (int32_t i = 1; i <= 7; ++i) {
    UChar symbol[64];
    UErrorCode s = U_ZERO_ERROR;
    const int32_t length = udat_getSymbols(format, type, i, symbol, 64, &s);
    names.push_back(U_SUCCESS(s) ? ToUtf8(symbol, length) : std::string());
  }
  udat_close(format);
  names.push_back(names.front());
  names.erase(names.begin());
  return names;
}

std::vector<std::string> Capitalized(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open(WeekdayLocale().c_str(), 0, &status);
  for (const std::string& name : names) {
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
  UCalendar* calendar = ucal_open(nullptr, 0, "en_US@calendar=gregorian", UCAL_GREGORIAN, &status);
  if (U_FAILURE(status)) calendar = nullptr;
  return {calendar, ucal_close};
}

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string ZJCSDateFormatPatternFromTemplate(std::string_view skeleton) {
  return PatternFor(CurrentLocaleId(), skeleton);
}

std::string ZJCSDateHourMinuteFormatPattern() {
  return ZJCSDateFormatPatternFromTemplate("jmma");
}

bool ZJCSDateCurrentLocaleUses12HourTimeFormat() {
  static std::atomic<bool> last{false};
  if (KVTx_ZJCSIsTesting()) {
    last = Uses12Hour();
    return last;
  }
  static const bool once = [] {
    last = Uses12Hour();
    return true;
  }();
  (void)once;
  return last;
}

const std::vector<std::string>&
ZJCSDateOrderedWeekdaysLocalizedNamesAbbreviatedAndCapitalized(bool abbreviated, bool capitalized) {
  static const std::vector<std::string> full = WeekdaySymbols(UDAT_STANDALONE_WEEKDAYS);
  static const std::vector<std::string> shorter = WeekdaySymbols(UDAT_STANDALONE_SHORT_WEEKDAYS);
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
  for (int index : indices) {
    if (index >= 0 && index <= 6) days.push_back(index);
  }
  std::string result;
  size_t start = 0;
  for (size_t i = 0; i < days.size(); ++i) {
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
  return static_cast<double>(clock.currentTimeMillis() / 1000);
}

ZJCSDayComponents ZJCSDateUtil::dayComponentsFromDate(double date) {
  auto calendar = GregorianCalendar();
  if (calendar == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  ucal_setMillis(calendar.get(), date * 1000, &status);
  ZJCSDayComponents components;
  components.year = ucal_get(calendar.get(), UCAL_EXTENDED_YEAR, &status);
  components.month = ucal_get(calendar.get(), UCAL_MONTH, &status) + 1;
  components.day = ucal_get(calendar.get(), UCAL_DATE, &status);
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
  ucal_clear(calendar.get());
  ucal_set(calendar.get(), UCAL_EXTENDED_YEAR, day.year);
  ucal_set(calendar.get(), UCAL_MONTH, day.month - 1);
  ucal_set(calendar.get(), UCAL_DATE, day.day);
  const UDate millis = ucal_getMillis(calendar.get(), &status);
  return U_SUCCESS(status) ? millis / 1000 : 0;
}
