#include "corelib/time/internal/time_zone_format.h"

#include "corelib/time/civil_time.h"
#include "corelib/time/local_zone_lock.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <limits>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {
namespace detail {
namespace {

constexpr int64_t kExp10[19] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
};

// Significant digits of the femtoseconds, and the most digits a 64-bit count holds.
constexpr int kFemtoDigits = 15;
constexpr int kMaxDigits = 18;

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int ToTmWday(weekday wd) {
  switch (wd) {
  case weekday::sunday:
    return 0;
  case weekday::monday:
    return 1;
  case weekday::tuesday:
    return 2;
  case weekday::wednesday:
    return 3;
  case weekday::thursday:
    return 4;
  case weekday::friday:
    return 5;
  case weekday::saturday:
    return 6;
  }
  return 0;
}

weekday FromTmWday(int tm_wday) {
  switch (tm_wday) {
  case 0:
    return weekday::sunday;
  case 1:
    return weekday::monday;
  case 2:
    return weekday::tuesday;
  case 3:
    return weekday::wednesday;
  case 4:
    return weekday::thursday;
  case 5:
    return weekday::friday;
  case 6:
    return weekday::saturday;
  }
  return weekday::sunday;
}

std::tm ToTM(const InstantLookup& al) {
  std::tm tm{};
  tm.tm_sec = al.cs.second();
  tm.tm_min = al.cs.minute();
  tm.tm_hour = al.cs.hour();
  tm.tm_mday = al.cs.day();
  tm.tm_mon = al.cs.month() - 1;

  // Saturate tm_year: the engine writes years itself, so only strftime sees this.
  if (al.cs.year() < INT_MIN + year_t{1900}) {
    tm.tm_year = INT_MIN;
  } else if (al.cs.year() - 1900 > INT_MAX) {
    tm.tm_year = INT_MAX;
  } else {
    tm.tm_year = static_cast<int>(al.cs.year() - 1900);
  }

  tm.tm_wday = ToTmWday(get_weekday(al.cs));
  tm.tm_yday = get_yearday(al.cs) - 1;
  tm.tm_isdst = al.is_dst ? 1 : 0;
  return tm;
}

// Whole weeks from the last `week_start` day strictly before 1 January to `cd`, in the year
// reduced to its 400-year cycle (the weekdays repeat with it).
int ToWeek(const civil_day& cd, weekday week_start) {
  const civil_day d(cd.year() % 400, cd.month(), cd.day());
  return static_cast<int>((d - prev_weekday(civil_day(d.year(), 1, 1), week_start)) / 7);
}

// Writes v backwards, ending before `ep`, zero-padded to `width` characters (a "-" counts).
char* Format64(char* ep, int width, int64_t v) {
  bool neg = false;
  if (v < 0) {
    --width;
    neg = true;
    if (v == std::numeric_limits<int64_t>::min()) {
      // Negating the minimum would overflow: write its last digit first.
      const int64_t last_digit = -(v % 10);
      v /= 10;
      --width;
      *--ep = static_cast<char>('0' + last_digit);
    }
    v = -v;
  }
  do {
    --width;
    *--ep = static_cast<char>('0' + v % 10);
  } while (v /= 10);
  while (--width >= 0) *--ep = '0';  // zero pad
  if (neg) *--ep = '-';
  return ep;
}

enum class OffsetForm {
  kHHMM,          // %z
  kHH_MM,         // %:z, %Ez
  kHH_MM_SS,      // %::z, %E*z
  kHH_MM_SS_Opt,  // %:::z: minutes and seconds only when not zero
};

void FormatOffset(std::string* out, int offset, OffsetForm form) {
  char sign = '+';
  if (offset < 0) {
    offset = -offset;
    sign = '-';
  }
  const int seconds = offset % 60;
  const int minutes = (offset / 60) % 60;
  const int hours = offset / 3600;
  const bool sep = form != OffsetForm::kHHMM;
  const bool write_seconds =
      form == OffsetForm::kHH_MM_SS || (form == OffsetForm::kHH_MM_SS_Opt && seconds != 0);
  const bool write_minutes = form != OffsetForm::kHH_MM_SS_Opt || minutes != 0 || seconds != 0;
  // An offset that rounds to zero in the written fields reads as +00.
  if (!write_seconds && hours == 0 && minutes == 0) sign = '+';

  char buf[16];
  char* p = buf;
  *p++ = sign;
  auto two = [&p](int v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
  };
  two(hours);
  if (write_minutes) {
    if (sep) *p++ = ':';
    two(minutes);
  }
  if (write_seconds) {
    if (sep) *p++ = ':';
    two(seconds);
  }
  out->append(buf, p);
}

// strftime() of the pending stretch, with growing buffers; dropped when it will not fit in 16
// times the length of the format. A locale's date-and-time form may hold %Z, which strftime
// answers by setting up the local zone again, since the tm carries no zone name.
void FormatTM(std::string* out, const std::string& fmt, const std::tm& tm) {
  const LocalZoneLock lock;
  for (size_t i = 2; i != 32; i *= 2) {
    const size_t buf_size = fmt.size() * i;
    std::string buf(buf_size, '\0');
    if (const size_t len = strftime(buf.data(), buf_size, fmt.c_str(), &tm)) {
      out->append(buf.data(), len);
      return;
    }
  }
}

void AppendTwo(std::string* out, int v) {
  out->push_back(static_cast<char>('0' + v / 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

void Append64(std::string* out, int width, int64_t v) {
  char buf[3 + kMaxDigits + 2];
  char* const ep = buf + sizeof(buf);
  char* bp = Format64(ep, width, v);
  out->append(bp, ep);
}

// The femtoseconds as 15 digits without trailing zeros, or nothing when they are zero.
void AppendSignificantSubseconds(std::string* out, int64_t fs) {
  char buf[24];
  char* const ep = buf + sizeof(buf);
  char* const bp = Format64(ep, kFemtoDigits, fs);
  char* cp = ep;
  while (cp != bp && cp[-1] == '0') --cp;
  out->append(bp, cp);
}

// Exactly n sub-second digits, truncated (or extended with zeros beyond the femtoseconds).
void AppendSubseconds(std::string* out, int n, int64_t fs) {
  if (n > kMaxDigits) n = kMaxDigits;
  const int64_t v =
      n <= kFemtoDigits ? fs / kExp10[kFemtoDigits - n] : fs * kExp10[n - kFemtoDigits];
  Append64(out, n, v);
}

// Locale-free ParseInt: an optional "-" (which counts toward `width`; 0 means any width), then
// at least one digit. The value is accumulated negatively so that the type's minimum can be
// written with a "-"; "-0" and overflow fail; the value must lie in [min, max].
template <typename T>
const char* ParseInt(const char* dp, int width, T min, T max, T* vp) {
  if (dp == nullptr) return nullptr;
  const T kMin = std::numeric_limits<T>::min();
  bool erange = false;
  bool neg = false;
  T value = 0;
  if (*dp == '-') {
    neg = true;
    if (width <= 0 || --width != 0) {
      ++dp;
    } else {
      return nullptr;  // the width leaves no room for a digit
    }
  }
  const char* const bp = dp;
  while (IsDigit(*dp)) {
    const int d = *dp - '0';
    if (value < kMin / 10) {
      erange = true;
      break;
    }
    value *= 10;
    if (value < kMin + d) {
      erange = true;
      break;
    }
    value -= d;
    ++dp;
    if (width > 0 && --width == 0) break;
  }
  if (dp == bp || erange || (!neg && value == kMin)) return nullptr;
  if (neg && value == 0) return nullptr;
  if (!neg) value = -value;  // make positive
  if (value < min || value > max) return nullptr;
  *vp = value;
  return dp;
}

// An offset: "Z" or "z", or a sign and two digits of hours, then optionally (with a separator
// when `sep` is set) exactly two digits of minutes and of seconds.
const char* ParseOffset(const char* dp, bool sep, int* offset) {
  if (dp == nullptr) return nullptr;
  const char first = *dp++;
  if (first == 'Z' || first == 'z') {
    *offset = 0;
    return dp;
  }
  if (first != '+' && first != '-') return nullptr;
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  const char* ap = ParseInt(dp, 2, 0, 23, &hours);
  if (ap == nullptr || ap - dp != 2) return nullptr;
  dp = ap;
  if (sep && *ap == ':') ++ap;
  int value = 0;
  const char* bp = ParseInt(ap, 2, 0, 59, &value);
  if (bp != nullptr && bp - ap == 2) {
    minutes = value;
    dp = bp;
    if (sep && *bp == ':') ++bp;
    const char* cp = ParseInt(bp, 2, 0, 59, &value);
    if (cp != nullptr && cp - bp == 2) {
      seconds = value;
      dp = cp;
    }
  }
  *offset = ((hours * 60) + minutes) * 60 + seconds;
  if (first == '-') *offset = -*offset;
  return dp;
}

const char* ParseZone(const char* dp, std::string* zone) {
  zone->clear();
  if (dp == nullptr) return nullptr;
  while (*dp != '\0' && !IsSpace(*dp)) zone->push_back(*dp++);
  return zone->empty() ? nullptr : dp;
}

// One or more digits; the first 15 are the femtoseconds, later ones are ignored.
const char* ParseSubSeconds(const char* dp, int64_t* subseconds) {
  if (dp == nullptr) return nullptr;
  int64_t v = 0;
  int exp = 0;
  const char* const bp = dp;
  while (IsDigit(*dp)) {
    if (exp < kFemtoDigits) {
      ++exp;
      v = v * 10 + (*dp - '0');
    }
    ++dp;
  }
  if (dp == bp) return nullptr;
  *subseconds = v * kExp10[kFemtoDigits - exp];
  return dp;
}

const char* ParseTM(const char* dp, const char* fmt, std::tm* tm) {
  if (dp != nullptr) dp = strptime(dp, fmt, tm);
  return dp;
}

// The sub-second forms after %E: "*S", "*f", "#S" and "#f" (# a number up to 1024). Returns the
// format position after the directive and sets `seconds` and `digits` (-1 for "*"), or null.
const char* MatchSubsecondDirective(const char* fmt, bool* seconds, int* digits) {
  if (*fmt == '*' && (fmt[1] == 'S' || fmt[1] == 'f')) {
    *seconds = fmt[1] == 'S';
    *digits = -1;
    return fmt + 2;
  }
  if (IsDigit(*fmt)) {
    int n = 0;
    const char* np = ParseInt(fmt, 0, 0, 1024, &n);
    if (np != nullptr && (*np == 'S' || *np == 'f')) {
      *seconds = *np == 'S';
      *digits = n;
      return np + 1;
    }
  }
  return nullptr;
}

}  // namespace

std::string format(const std::string& fmt, int64_t tp, int64_t fs, const time_zone& tz) {
  std::string result;
  result.reserve(fmt.size());
  const InstantLookup al = tz.lookup(tp);
  const std::tm tm = ToTM(al);

  // Text not yet written: ordinary text and directives for strftime, written together.
  const char* pending = fmt.c_str();
  const char* cur = pending;
  const char* const end = pending + fmt.size();
  auto flush_until = [&](const char* stop) {
    if (stop != pending) FormatTM(&result, std::string(pending, stop), tm);
  };

  while (cur != end) {
    // Ordinary characters.
    const char* start = cur;
    while (cur != end && *cur != '%') ++cur;
    if (cur != start && pending == start) {
      result.append(pending, cur);
      pending = start = cur;
    }

    // A run of percent signs: pairs are escaped percents.
    const char* percent = cur;
    while (cur != end && *cur == '%') ++cur;
    if (cur != start && pending == start) {
      const size_t escaped = static_cast<size_t>(cur - pending) / 2;
      result.append(pending, escaped);
      pending += escaped * 2;
      // A lone percent at the very end stays as it is.
      if (pending != cur && cur == end) result.push_back(*pending++);
    }

    // Only an odd run followed by a character starts a directive.
    if (cur == end || (cur - percent) % 2 == 0) continue;

    // The single-character directives the engine writes.
    if (std::strchr("YmdeFUuWwHMSTzZs%", *cur) != nullptr && *cur != '\0') {
      flush_until(cur - 1);
      switch (*cur) {
      case 'Y':
        Append64(&result, 0, al.cs.year());
        break;
      case 'm':
        AppendTwo(&result, al.cs.month());
        break;
      case 'd':
        AppendTwo(&result, al.cs.day());
        break;
      case 'e':
        AppendTwo(&result, al.cs.day());
        if (result[result.size() - 2] == '0') result[result.size() - 2] = ' ';
        break;
      case 'F':
        Append64(&result, 0, al.cs.year());
        result.push_back('-');
        AppendTwo(&result, al.cs.month());
        result.push_back('-');
        AppendTwo(&result, al.cs.day());
        break;
      case 'U':
        AppendTwo(&result, ToWeek(civil_day(al.cs), weekday::sunday));
        break;
      case 'W':
        AppendTwo(&result, ToWeek(civil_day(al.cs), weekday::monday));
        break;
      case 'u':
        result.push_back(static_cast<char>('0' + (tm.tm_wday == 0 ? 7 : tm.tm_wday)));
        break;
      case 'w':
        result.push_back(static_cast<char>('0' + tm.tm_wday));
        break;
      case 'H':
        AppendTwo(&result, al.cs.hour());
        break;
      case 'M':
        AppendTwo(&result, al.cs.minute());
        break;
      case 'S':
        AppendTwo(&result, al.cs.second());
        break;
      case 'T':
        AppendTwo(&result, al.cs.hour());
        result.push_back(':');
        AppendTwo(&result, al.cs.minute());
        result.push_back(':');
        AppendTwo(&result, al.cs.second());
        break;
      case 'z':
        FormatOffset(&result, al.offset, OffsetForm::kHHMM);
        break;
      case 'Z':
        result.append(al.abbr);
        break;
      case 's':
        Append64(&result, 0, tp);
        break;
      case '%':
        result.push_back('%');
        break;
      }
      pending = ++cur;
      continue;
    }

    // %:z, %::z and %:::z.
    if (*cur == ':') {
      int colons = 0;
      while (cur + colons != end && cur[colons] == ':' && colons < 3) ++colons;
      if (cur + colons != end && cur[colons] == 'z') {
        flush_until(cur - 1);
        const OffsetForm form = colons == 1   ? OffsetForm::kHH_MM
                                : colons == 2 ? OffsetForm::kHH_MM_SS
                                              : OffsetForm::kHH_MM_SS_Opt;
        FormatOffset(&result, al.offset, form);
        pending = cur += colons + 1;
      }
      continue;
    }

    // The %E extensions; any other %E directive goes to strftime.
    if (*cur != 'E' || ++cur == end) continue;
    const char* const directive = cur - 2;  // its '%'
    if (*cur == 'T') {
      flush_until(directive);
      result.push_back('T');
      pending = ++cur;
    } else if (*cur == 'z') {
      flush_until(directive);
      FormatOffset(&result, al.offset, OffsetForm::kHH_MM);
      pending = ++cur;
    } else if (*cur == '*' && cur + 1 != end && cur[1] == 'z') {
      flush_until(directive);
      FormatOffset(&result, al.offset, OffsetForm::kHH_MM_SS);
      pending = cur += 2;
    } else if (*cur == '4' && cur + 1 != end && cur[1] == 'Y') {
      flush_until(directive);
      Append64(&result, 4, al.cs.year());
      pending = cur += 2;
    } else {
      bool seconds = false;
      int digits = 0;
      // The format is NUL-terminated, so the matcher never reads past `end`.
      if (const char* next = MatchSubsecondDirective(cur, &seconds, &digits)) {
        flush_until(directive);
        if (seconds) AppendTwo(&result, al.cs.second());
        if (digits < 0) {
          if (seconds) {
            if (fs != 0) {
              result.push_back('.');
              AppendSignificantSubseconds(&result, fs);
            }
          } else if (fs != 0) {
            AppendSignificantSubseconds(&result, fs);
          } else {
            result.push_back('0');
          }
        } else if (digits > 0) {
          if (seconds) result.push_back('.');
          AppendSubseconds(&result, digits, fs);
        }
        pending = cur = next;
      }
    }
  }

  // Whatever is left goes to strftime.
  flush_until(end);
  return result;
}

bool parse(const std::string& fmt_text, const std::string& input, const time_zone& tz, int64_t* tp,
           int64_t* fs, std::string* err) {
  // The input and format are walked as C strings; an input holding a NUL byte can never be
  // used up, which makes it trailing data.
  const char* data = input.c_str();
  const char* const input_end = data + input.size();
  const char* fmt = fmt_text.c_str();

  while (IsSpace(*data)) ++data;

  bool saw_year = false;
  year_t year = 1970;
  std::tm tm{};
  tm.tm_year = 1970 - 1900;
  tm.tm_mon = 0;   // January
  tm.tm_mday = 1;  // 1st
  tm.tm_hour = 0;
  tm.tm_min = 0;
  tm.tm_sec = 0;
  tm.tm_wday = 4;  // Thursday
  tm.tm_yday = 0;
  tm.tm_isdst = 0;
  int64_t subseconds = 0;
  bool saw_offset = false;
  int offset = 0;  // no offset from passed tz
  std::string zone = "UTC";
  bool twelve_hour = false;
  bool afternoon = false;
  int week_num = -1;
  weekday week_start = weekday::sunday;
  bool saw_percent_s = false;
  int64_t percent_s = 0;

  while (data != nullptr && *fmt != '\0') {
    if (IsSpace(*fmt)) {
      while (IsSpace(*data)) ++data;
      while (IsSpace(*++fmt)) continue;
      continue;
    }

    if (*fmt != '%') {
      if (*data == *fmt) {
        ++data;
        ++fmt;
      } else {
        data = nullptr;
      }
      continue;
    }

    const char* percent = fmt;
    if (*++fmt == '\0') {
      data = nullptr;
      continue;
    }
    switch (*fmt++) {
    case 'Y':
      // A year may be written with any number of digits and a sign.
      data = ParseInt(data, 0, std::numeric_limits<year_t>::min(),
                      std::numeric_limits<year_t>::max(), &year);
      if (data != nullptr) saw_year = true;
      continue;
    case 'm':
      data = ParseInt(data, 2, 1, 12, &tm.tm_mon);
      if (data != nullptr) tm.tm_mon -= 1;
      week_num = -1;
      continue;
    case 'd':
    case 'e':
      data = ParseInt(data, 2, 1, 31, &tm.tm_mday);
      week_num = -1;
      continue;
    case 'F':
      data = ParseInt(data, 0, std::numeric_limits<year_t>::min(),
                      std::numeric_limits<year_t>::max(), &year);
      if (data != nullptr) {
        saw_year = true;
        data = (*data == '-' ? data + 1 : nullptr);
      }
      data = ParseInt(data, 2, 1, 12, &tm.tm_mon);
      if (data != nullptr) {
        tm.tm_mon -= 1;
        data = (*data == '-' ? data + 1 : nullptr);
      }
      data = ParseInt(data, 2, 1, 31, &tm.tm_mday);
      week_num = -1;
      continue;
    case 'U':
      data = ParseInt(data, 0, 0, 53, &week_num);
      week_start = weekday::sunday;
      continue;
    case 'W':
      data = ParseInt(data, 0, 0, 53, &week_num);
      week_start = weekday::monday;
      continue;
    case 'u':
      data = ParseInt(data, 0, 1, 7, &tm.tm_wday);
      if (data != nullptr) tm.tm_wday %= 7;
      continue;
    case 'w':
      data = ParseInt(data, 0, 0, 6, &tm.tm_wday);
      continue;
    case 'H':
      data = ParseInt(data, 2, 0, 23, &tm.tm_hour);
      twelve_hour = false;
      continue;
    case 'M':
      data = ParseInt(data, 2, 0, 59, &tm.tm_min);
      continue;
    case 'S':
      data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
      continue;
    case 'T':
      data = ParseInt(data, 2, 0, 23, &tm.tm_hour);
      data = (data != nullptr && *data == ':') ? data + 1 : nullptr;
      data = ParseInt(data, 2, 0, 59, &tm.tm_min);
      data = (data != nullptr && *data == ':') ? data + 1 : nullptr;
      data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
      twelve_hour = false;
      continue;
    case 'I':
    case 'l':
    case 'r':
      twelve_hour = true;
      break;  // read by strptime
    case 'R':
    case 'X':
    case 'c':
      twelve_hour = false;
      break;  // read by strptime
    case 'z':
      data = ParseOffset(data, false, &offset);
      if (data != nullptr) saw_offset = true;
      continue;
    case 'Z':
      // Abbreviations are ambiguous, so the text is read and ignored.
      data = ParseZone(data, &zone);
      continue;
    case 's':
      data = ParseInt(data, 0, std::numeric_limits<int64_t>::min(),
                      std::numeric_limits<int64_t>::max(), &percent_s);
      if (data != nullptr) saw_percent_s = true;
      continue;
    case ':':
      if (fmt[0] == 'z' || (fmt[0] == ':' && (fmt[1] == 'z' || (fmt[1] == ':' && fmt[2] == 'z')))) {
        data = ParseOffset(data, true, &offset);
        if (data != nullptr) saw_offset = true;
        fmt += (fmt[0] == 'z') ? 1 : (fmt[1] == 'z') ? 2 : 3;
        continue;
      }
      break;
    case '%':
      data = (data != nullptr && *data == '%') ? data + 1 : nullptr;
      continue;
    case 'E':
      if (fmt[0] == 'T') {
        if (data != nullptr && (*data == 'T' || *data == 't')) {
          ++data;
          ++fmt;
        } else {
          data = nullptr;
        }
        continue;
      }
      if (fmt[0] == 'z' || (fmt[0] == '*' && fmt[1] == 'z')) {
        data = ParseOffset(data, true, &offset);
        if (data != nullptr) saw_offset = true;
        fmt += (fmt[0] == 'z') ? 1 : 2;
        continue;
      }
      if (fmt[0] == '4' && fmt[1] == 'Y') {
        const char* bp = data;
        data = ParseInt(data, 4, year_t{-999}, year_t{9999}, &year);
        if (data != nullptr) {
          if (data - bp == 4) {
            saw_year = true;
          } else {
            data = nullptr;  // stopped short of four characters
          }
        }
        fmt += 2;
        continue;
      }
      {
        bool seconds = false;
        int digits = 0;
        if (const char* next = MatchSubsecondDirective(fmt, &seconds, &digits)) {
          // The digit count of %E#S and %E#f only matters when formatting.
          if (seconds) {
            data = ParseInt(data, 2, 0, 60, &tm.tm_sec);
            if (data != nullptr && *data == '.') data = ParseSubSeconds(data + 1, &subseconds);
          } else if (data != nullptr && IsDigit(*data)) {
            data = ParseSubSeconds(data, &subseconds);
          }
          fmt = next;
          continue;
        }
      }
      if (*fmt == 'c') twelve_hour = false;  // read by strptime
      if (*fmt == 'X') twelve_hour = false;  // read by strptime
      if (*fmt != '\0') ++fmt;
      break;
    case 'O':
      if (*fmt == 'H') twelve_hour = false;
      if (*fmt == 'I') twelve_hour = true;
      if (*fmt != '\0') ++fmt;
      break;
    }

    // Every other directive is read by strptime into the same tm.
    const char* orig_data = data;
    const std::string directive(percent, static_cast<size_t>(fmt - percent));
    data = ParseTM(data, directive.c_str(), &tm);

    // Whether %p read an afternoon is learnt by reading it again after a known morning hour.
    if (directive == "%p" && data != nullptr) {
      std::string test_input = "1";
      test_input.append(orig_data, static_cast<size_t>(data - orig_data));
      std::tm tmp{};
      ParseTM(test_input.c_str(), "%I%p", &tmp);
      afternoon = (tmp.tm_hour == 13);
    }
  }

  if (twelve_hour && afternoon && tm.tm_hour < 12) tm.tm_hour += 12;

  if (data == nullptr) {
    if (err != nullptr) *err = "Failed to parse input";
    return false;
  }

  while (IsSpace(*data)) ++data;
  if (data != input_end) {
    if (err != nullptr) *err = "Illegal trailing data in input string";
    return false;
  }

  // A count of seconds since the epoch stands on its own.
  if (saw_percent_s) {
    *tp = percent_s;
    *fs = 0;
    return true;
  }

  // Fields with an offset are read in UTC and then moved by the offset.
  const time_zone ptz = saw_offset ? utc_time_zone() : tz;

  // A leap second moves to the first second of the next minute.
  if (tm.tm_sec == 60) {
    tm.tm_sec -= 1;
    offset -= 1;
    subseconds = 0;
  }

  if (!saw_year) year = year_t{tm.tm_year} + 1900;

  if (week_num != -1) {
    // The week-start day on or before the year's first day, then the parsed weekday on or
    // after it, then whole weeks; computed in the year's 400-year cycle.
    const year_t y400 = year % 400;
    const civil_day start = prev_weekday(civil_day(y400, 1, 1), week_start);
    const civil_day cd = next_weekday(start - 1, FromTmWday(tm.tm_wday)) + int64_t{week_num} * 7;
    const year_t shift = cd.year() - y400;
    if ((shift > 0 && year > std::numeric_limits<year_t>::max() - shift) ||
        (shift < 0 && year < std::numeric_limits<year_t>::min() - shift)) {
      if (err != nullptr) *err = "Out-of-range field";
      return false;
    }
    year += shift;
    tm.tm_mon = cd.month() - 1;
    tm.tm_mday = cd.day();
  }

  const int month = tm.tm_mon + 1;
  civil_second cs(year, month, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);

  // The fields may not normalise: 31 September is not 1 October.
  if (cs.month() != month || cs.day() != tm.tm_mday) {
    if (err != nullptr) *err = "Out-of-range field";
    return false;
  }

  // Moving by the offset may not pass the ends of civil time.
  if ((offset < 0 && cs > civil_second::max() + offset) ||
      (offset > 0 && cs < civil_second::min() + offset)) {
    if (err != nullptr) *err = "Out-of-range field";
    return false;
  }
  cs -= offset;

  const int64_t result = ptz.lookup(cs).pre;
  // A saturated instant is out of range unless the civil time is exactly its own.
  if (result == std::numeric_limits<int64_t>::max()) {
    if (cs > ptz.lookup(result).cs) {
      if (err != nullptr) *err = "Out-of-range field";
      return false;
    }
  }
  if (result == std::numeric_limits<int64_t>::min()) {
    if (cs < ptz.lookup(result).cs) {
      if (err != nullptr) *err = "Out-of-range field";
      return false;
    }
  }

  *tp = result;
  *fs = subseconds;
  return true;
}

}  // namespace detail
}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
