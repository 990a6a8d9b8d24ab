#pragma once

// Date formatters: a date as text in a locale and a format pattern, and an interval between two
// dates as text after a skeleton template ("jmma", "MMMd"), both in the default time zone (TZ).
// Dates are seconds since 1 January 1970 (UTC).
//
// A new formatter takes the current locale. Formats follow the locale's own date patterns
// ("EEEE" is the weekday's full name); a pattern or template the locale cannot use formats to
// an empty text.
//
// Thread safety: configure a formatter on one thread; once configured, its const members may be
// called from any thread (each call formats with its own locale data).

#include "platform/foundation/object.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class Locale;

class DateFormatter final : public Object {
  struct Private {};

 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<DateFormatter> make();
  // The locale's pattern for a skeleton template: "jmma" is "h:mm a" in en_US and "HH:mm" in
  // de_DE. Empty when the template has no pattern.
  static std::string dateFormatFromTemplate(std::string_view skeleton, const Locale& locale);

  explicit DateFormatter(Private);

  const std::shared_ptr<Locale>& locale() const { return locale_; }
  void setLocale(std::shared_ptr<Locale> locale);
  const std::string& dateFormat() const { return dateFormat_; }
  void setDateFormat(std::string pattern) { dateFormat_ = std::move(pattern); }
  // The format becomes the formatter's locale's pattern for the template.
  void setLocalizedDateFormatFromTemplate(std::string_view skeleton);

  std::string stringFromDate(double date) const;
  // Seven names each, Sunday first, in the formatter's locale.
  std::vector<std::string> weekdaySymbols() const;
  std::vector<std::string> shortWeekdaySymbols() const;

 private:
  std::shared_ptr<Locale> locale_;
  std::string dateFormat_;
};

class DateIntervalFormatter final : public Object {
  struct Private {};

 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<DateIntervalFormatter> make();

  explicit DateIntervalFormatter(Private);

  const std::shared_ptr<Locale>& locale() const { return locale_; }
  void setLocale(std::shared_ptr<Locale> locale);
  // A template such as "jmm" or a pattern such as "h:mm a": the interval shows the fields its
  // pattern letters name, the ones both dates share once ("9:00 – 11:30 AM").
  const std::string& dateTemplate() const { return dateTemplate_; }
  void setDateTemplate(std::string skeleton) { dateTemplate_ = std::move(skeleton); }

  // Empty when `to` lies before `from` or the template cannot be used.
  std::string stringFromDate(double from, double to) const;

 private:
  std::shared_ptr<Locale> locale_;
  std::string dateTemplate_;
};

}  // namespace platform::foundation
