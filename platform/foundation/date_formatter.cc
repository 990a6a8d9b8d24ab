/*
 * Formats dates and date intervals for a locale through ICU's C interface, which works in UTF-16
 * and reports failure in a status code. Text goes in through ToUtf16 and results come back through
 * Filled and ToUtf8, with an empty string standing for failure. The ICU objects are opened and
 * closed within each call, so the setters only store values that the next call picks up. Dates are
 * in seconds and are multiplied by 1000 for ICU.
 */
#include "platform/foundation/date_formatter.h"

#include "corelib/time/local_zone_lock.h"
#include "platform/foundation/locale.h"

#include <unicode/udat.h>
#include <unicode/udateintervalformat.h>
#include <unicode/udatpg.h>
#include <unicode/ustring.h>

#include <cmath>

namespace platform::foundation {
namespace {

std::u16string ToUtf16(std::string_view text) {
  // UTF-8 text never becomes more UTF-16 units than it has bytes, so one pass is enough; the extra
  // unit leaves room for a terminator. Malformed input makes the call fail and gives an empty
  // string.
  std::u16string out(text.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

std::string ToUtf8(const std::u16string& text) {
  // One UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
  // units, so it fits as well.
  std::string out(text.size() * 3 + 1, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
              static_cast<int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(written));
  return out;
}

// The formats below are opened under the kit's local-zone lock: each may be the process's first
// calendar, which asks the C library for the default zone (corelib/time/local_zone_lock.h).

// Runs an ICU call that fills a UTF-16 buffer, growing the buffer once when the first guess
// was short.
template <typename Fill>
std::u16string Filled(Fill fill) {
  std::u16string out(64, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = fill(out.data(), static_cast<int32_t>(out.size()), &status);
  // On overflow ICU still returns the full length, so a result of 80 units gets a buffer of 81 and
  // the second call fits. The status must be reset first, since ICU calls do nothing when handed a
  // failure. `fill` may thus run twice and has to give the same text both times.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(length) + 1, u'\0');
    status = U_ZERO_ERROR;
    length = fill(out.data(), static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

// ICU counts milliseconds; dates beyond what a double of milliseconds holds exactly format as
// nothing rather than as a wrapped year.
bool Formattable(double date) {
  return std::isfinite(date) && std::fabs(date) < 1e15;
}

struct DateFormatCloser {
  void operator()(UDateFormat* format) const { udat_close(format); }
};
using DateFormatHandle = std::unique_ptr<UDateFormat, DateFormatCloser>;

DateFormatHandle OpenPattern(const Locale& locale, const std::string& pattern) {
  const std::u16string text = ToUtf16(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* format = nullptr;
  {
    const KVTx_corex::LocalZoneLock lock;
    // UDAT_PATTERN in both style arguments makes ICU use the given pattern, and the null zone
    // means the default time zone.
    format = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.localeIdentifier().c_str(), nullptr, 0,
                       text.data(), static_cast<int32_t>(text.size()), &status);
  }
  if (U_FAILURE(status)) {
    if (format) udat_close(format);
    return nullptr;
  }
  return DateFormatHandle(format);
}

// Sunday first: ICU's symbol table starts with an empty entry, so Sunday is 1.
std::vector<std::string> Symbols(const Locale& locale, UDateFormatSymbolType type) {
  // A failed open returns seven empty names, so a caller can index by weekday in either case.
  std::vector<std::string> names(7);
  // The pattern does not affect the symbols; a format is opened only because udat_getSymbols reads
  // them from one.
  const DateFormatHandle format = OpenPattern(locale, "EEEE");
  if (!format) return names;
  for (int32_t i = 1; i <= 7; ++i) {
    names[static_cast<size_t>(i - 1)] = ToUtf8(Filled([&](UChar* out, int32_t size, UErrorCode* s) {
      return udat_getSymbols(format.get(), type, i, out, size, s);
    }));
  }
  return names;
}

// A template's pattern letters, outside quoted text, are the skeleton: "h:mm a" is "hmma".
std::string SkeletonOf(std::string_view text) {
  std::string skeleton;
  bool quoted = false;
  for (const char c : text) {
    if (c == '\'') {
      // A doubled quote flips the state twice and leaves it as it was: "h 'o''clock' a" gives
      // "ha".
      quoted = !quoted;
    } else if (!quoted && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
      skeleton.push_back(c);
    }
  }
  return skeleton;
}

}  // namespace

constinit const ObjectClass DateFormatter::kClass{"DateFormatter", &Object::kClass};
constinit const ObjectClass DateIntervalFormatter::kClass{"DateIntervalFormatter", &Object::kClass};

std::shared_ptr<DateFormatter> DateFormatter::make() {
  return std::make_shared<DateFormatter>(Private{});
}

DateFormatter::DateFormatter(Private) : locale_(Locale::currentLocale()) {}

void DateFormatter::setLocale(std::shared_ptr<Locale> locale) {
  // Null selects the locale that is current at this call. The other methods dereference locale_
  // without a check, so null is not stored.
  locale_ = locale ? std::move(locale) : Locale::currentLocale();
}

// Lets ICU choose the order and punctuation that suit the locale: the skeleton "MMMd" becomes "MMM
// d" in American English and "d MMM" in French.
std::string DateFormatter::dateFormatFromTemplate(std::string_view skeleton, const Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* generator = nullptr;
  {
    const KVTx_corex::LocalZoneLock lock;
    generator = udatpg_open(locale.localeIdentifier().c_str(), &status);
  }
  if (U_FAILURE(status)) return {};
  const std::u16string source = ToUtf16(skeleton);
  const std::u16string pattern = Filled([&](UChar* out, int32_t size, UErrorCode* s) {
    return udatpg_getBestPattern(generator, source.data(), static_cast<int32_t>(source.size()), out,
                                 size, s);
  });
  udatpg_close(generator);
  return ToUtf8(pattern);
}

void DateFormatter::setLocalizedDateFormatFromTemplate(std::string_view skeleton) {
  // The pattern is worked out for the locale held now. A later setLocale leaves it as it is, so
  // the locale has to be set first.
  dateFormat_ = dateFormatFromTemplate(skeleton, *locale_);
}

std::string DateFormatter::stringFromDate(double date) const {
  if (!Formattable(date)) return {};
  const DateFormatHandle format = OpenPattern(*locale_, dateFormat_);
  if (!format) return {};
  return ToUtf8(Filled([&](UChar* out, int32_t size, UErrorCode* s) {
    return udat_format(format.get(), date * 1000.0, out, size, nullptr, s);
  }));
}

std::vector<std::string> DateFormatter::weekdaySymbols() const {
  return Symbols(*locale_, UDAT_STANDALONE_WEEKDAYS);
}

std::vector<std::string> DateFormatter::shortWeekdaySymbols() const {
  return Symbols(*locale_, UDAT_STANDALONE_SHORT_WEEKDAYS);
}

std::shared_ptr<DateIntervalFormatter> DateIntervalFormatter::make() {
  return std::make_shared<DateIntervalFormatter>(Private{});
}

DateIntervalFormatter::DateIntervalFormatter(Private) : locale_(Locale::currentLocale()) {}

void DateIntervalFormatter::setLocale(std::shared_ptr<Locale> locale) {
  locale_ = locale ? std::move(locale) : Locale::currentLocale();
}

std::string DateIntervalFormatter::stringFromDate(double from, double to) const {
  const std::u16string skeleton = ToUtf16(SkeletonOf(dateTemplate_));
  // An interval that ends before it starts, or a template without pattern letters outside quotes,
  // gives an empty string; equal ends are accepted.
  if (!Formattable(from) || !Formattable(to) || to < from || skeleton.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  UDateIntervalFormat* format = nullptr;
  {
    const KVTx_corex::LocalZoneLock lock;
    format = udtitvfmt_open(locale_->localeIdentifier().c_str(), skeleton.data(),
                            static_cast<int32_t>(skeleton.size()), nullptr, 0, &status);
  }
  if (U_FAILURE(status)) {
    if (format) udtitvfmt_close(format);
    return {};
  }
  const std::u16string text = Filled([&](UChar* out, int32_t size, UErrorCode* s) {
    return udtitvfmt_format(format, from * 1000.0, to * 1000.0, out, size, nullptr, s);
  });
  // The format is a plain pointer here, closed only after Filled returns, because Filled may call
  // the lambda a second time.
  udtitvfmt_close(format);
  return ToUtf8(text);
}

}  // namespace platform::foundation
