/*
 * Checks formatted texts against literal expectations in several locales: templates to patterns,
 * then single dates, then intervals. The expected clock times hold only in UTC, so each case that
 * formats a date first constructs a UtcZone, which switches the process's TZ and puts it back when
 * the case ends. Within a case one formatter is reconfigured step by step, so the order of the
 * setter calls matters.
 */
#include "platform/foundation/date_formatter.h"

#include "corelib/time/local_zone_lock.h"
#include "platform/foundation/locale.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

namespace platform::foundation {
namespace {

// Formats in UTC while alive, whatever the machine's zone.
class UtcZone {
 public:
  // The environment and the C library's zone state are process-wide, so the lock spans both setenv
  // and tzset. It ends with the constructor and is not held while the test formats.
  UtcZone() {
    const KVTx_corex::LocalZoneLock lock;
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (const char* zone = std::getenv("TZ")) saved_ = zone;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  ~UtcZone() {
    const KVTx_corex::LocalZoneLock lock;
    if (saved_.empty()) {
      ::unsetenv("TZ");
    } else {
      ::setenv("TZ", saved_.c_str(), 1);
    }
    ::tzset();
  }

 private:
  std::string saved_;
};

// 19676 days of 86400 seconds plus 32400 seconds for nine hours. The day is a Wednesday, which the
// weekday check relies on.
constexpr double kNovember15At0900 = 1700038800;  // 2023-11-15 09:00 UTC

TEST_CASE("templates become each locale's own pattern") {
  struct Case {
    const char* locale;
    const char* skeleton;
    const char* pattern;
  };
  const Case cases[] = {
      {"de_DE", "jmma", "HH:mm"},   {"de_DE", "yMd", "d.M.y"},     {"en_GB", "jmm", "HH:mm"},
      {"fr_FR", "EEEE", "EEEE"},    {"en_US", "yMMMd", "MMM d, y"}, {"en_US", "", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.locale);
    CAPTURE(c.skeleton);
    CHECK(DateFormatter::dateFormatFromTemplate(c.skeleton,
                                                *Locale::localeWithIdentifier(c.locale)) ==
          c.pattern);
  }
}

TEST_CASE("a date formats in the formatter's locale and pattern") {
  const UtcZone utc;
  auto formatter = DateFormatter::make();
  formatter->setLocale(Locale::localeWithIdentifier("de_DE"));
  formatter->setLocalizedDateFormatFromTemplate("yMMMMdjmm");
  CHECK(formatter->stringFromDate(kNovember15At0900) == "15. November 2023 um 09:00");
  formatter->setDateFormat("EEEE");
  CHECK(formatter->stringFromDate(kNovember15At0900) == "Mittwoch");
  CHECK(formatter->weekdaySymbols()[0] == "Sonntag");
  // Names start at Sunday, so index 3 is Wednesday.
  CHECK(formatter->shortWeekdaySymbols()[3] == "Mi");
  // Dates no calendar holds format to nothing.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 1e300}) {
    CHECK(formatter->stringFromDate(bad).empty());
  }
}

TEST_CASE("an interval shows the fields its dates share once") {
  const UtcZone utc;
  auto formatter = DateIntervalFormatter::make();
  formatter->setLocale(Locale::localeWithIdentifier("de_DE"));
  struct Case {
    const char* date_template;
    double from;
    double to;
    const char* text;
  };
  // 9000 seconds are two and a half hours, so 09:00 runs to 11:30; two days turn the 15th into the
  // 17th.
  const Case cases[] = {
      {"HH:mm", kNovember15At0900, kNovember15At0900 + 9000, "09:00\u201311:30 Uhr"},
      {"jmm", kNovember15At0900, kNovember15At0900 + 9000, "09:00\u201311:30 Uhr"},
      {"dMMM", kNovember15At0900, kNovember15At0900 + 2 * 86400, "15.\u201317. Nov."},
      // An interval that runs backwards, or a template without fields, formats to nothing.
      {"HH:mm", kNovember15At0900, kNovember15At0900 - 60, ""},
      {"':'", kNovember15At0900, kNovember15At0900 + 60, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.date_template);
    formatter->setDateTemplate(c.date_template);
    CHECK(formatter->stringFromDate(c.from, c.to) == c.text);
  }
}

}  // namespace
}  // namespace platform::foundation
