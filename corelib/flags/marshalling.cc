/*
 * Converts flag values from text and back for the built-in types, strings, string lists and log
 * severities. Integer parsing strips surrounding whitespace, picks base 10 or 16 from the prefix
 * and hands the text to a number parser of the right width, with an extra range check for the
 * short types. Parsers signal bad text by returning false; only the severity parser also fills in
 * an error message.
 */
#include "corelib/flags/marshalling.h"

#include "corelib/strings/ascii.h"
#include "corelib/strings/match.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_join.h"
#include "corelib/strings/str_split.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>

namespace KVTx_corex {
namespace flags_internal {
namespace {

// Chooses the 32-bit or 64-bit parser by the size of T, so `long` follows the platform's width. "
// 0x1F " is stripped, found to be base 16 and stored as 31. On failure *dst keeps its old value.
template <typename T>
bool ParseSignedText(string_view text, T* dst) {
  text = StripAsciiWhitespace(text);
  const int base = NumericBase(text);
  if constexpr (sizeof(T) <= 4) {
    int32_t v;
    if (!numbers_internal::safe_strto32_base(text, &v, base)) return false;
    *dst = static_cast<T>(v);
  } else {
    int64_t v;
    if (!numbers_internal::safe_strto64_base(text, &v, base)) return false;
    *dst = static_cast<T>(v);
  }
  return true;
}

// The same steps for unsigned types, again writing *dst only on success.
template <typename T>
bool ParseUnsignedText(string_view text, T* dst) {
  text = StripAsciiWhitespace(text);
  const int base = NumericBase(text);
  if constexpr (sizeof(T) <= 4) {
    uint32_t v;
    if (!numbers_internal::safe_strtou32_base(text, &v, base)) return false;
    *dst = static_cast<T>(v);
  } else {
    uint64_t v;
    if (!numbers_internal::safe_strtou64_base(text, &v, base)) return false;
    *dst = static_cast<T>(v);
  }
  return true;
}

// The first precision is enough for most values and reads better; the second always reads
// back exactly.
template <typename T>
std::string UnparseFloatingPointVal(T v) {
  constexpr int kShort = std::numeric_limits<T>::digits10;      // 6 or 15
  constexpr int kExact = std::numeric_limits<T>::max_digits10;  // 9 or 17
  // Ample room: 17 digits with a sign, a point and an exponent such as e-308 take 24 characters.
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.*g", kShort, static_cast<double>(v));
  // For infinity and NaN the difference is NaN, so the read-back is skipped; a NaN never equals
  // itself and would always look like a failed round trip.
  if (v - v == 0) {  // finite
    T back;
    bool ok;
    if constexpr (sizeof(T) == sizeof(float)) {
      ok = SimpleAtof(buf, &back);
    } else {
      ok = SimpleAtod(buf, &back);
    }
    // The double 0.1 prints as "0.1" and reads back equal, so it stays short. One third prints
    // with 15 digits as 0.333333333333333, reads back different and is printed again as
    // 0.33333333333333331.
    if (!ok || back != v) {
      std::snprintf(buf, sizeof(buf), "%.*g", kExact, static_cast<double>(v));
    }
  }
  return buf;
}

}  // namespace

// Looks past one sign, so "-0x1F" gives 16. A leading zero alone does not mean octal: "010" is
// base 10. Callers strip whitespace first, because a leading space would hide the prefix.
int NumericBase(string_view text) {
  if (text.empty()) return 10;
  const size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const bool hex = text.size() >= sign + 2 && text[sign] == '0' &&
                   (text[sign + 1] == 'x' || text[sign + 1] == 'X');
  return hex ? 16 : 10;
}

// Matches whole words in any letter case. Everything else, such as "on", "2" or empty text, is
// refused and leaves *dst unchanged.
bool CorexParseFlag(string_view text, bool* dst, std::string*) {
  static constexpr const char* kWords[][2] = {
      {"1", "0"}, {"t", "f"}, {"true", "false"}, {"y", "n"}, {"yes", "no"}};
  text = StripAsciiWhitespace(text);
  for (const auto& pair : kWords) {
    if (EqualsIgnoreCase(text, pair[0])) {
      *dst = true;
      return true;
    }
    if (EqualsIgnoreCase(text, pair[1])) {
      *dst = false;
      return true;
    }
  }
  return false;
}

// Parses into 32 bits and checks the range before narrowing, so "40000" is refused where a bare
// cast would typically give -25536.
bool CorexParseFlag(string_view text, short* dst, std::string*) {
  int32_t v;
  if (!ParseSignedText(text, &v)) return false;
  if (v < std::numeric_limits<short>::min() || v > std::numeric_limits<short>::max()) {
    return false;
  }
  *dst = static_cast<short>(v);
  return true;
}

bool CorexParseFlag(string_view text, unsigned short* dst, std::string*) {
  uint32_t v;
  if (!ParseUnsignedText(text, &v)) return false;
  // Without this check "65536" would be narrowed to 0.
  if (v > std::numeric_limits<unsigned short>::max()) return false;
  *dst = static_cast<unsigned short>(v);
  return true;
}

bool CorexParseFlag(string_view text, int* dst, std::string*) {
  return ParseSignedText(text, dst);
}
bool CorexParseFlag(string_view text, unsigned int* dst, std::string*) {
  return ParseUnsignedText(text, dst);
}
bool CorexParseFlag(string_view text, long* dst, std::string*) {
  return ParseSignedText(text, dst);
}
bool CorexParseFlag(string_view text, unsigned long* dst, std::string*) {
  return ParseUnsignedText(text, dst);
}
bool CorexParseFlag(string_view text, long long* dst, std::string*) {
  return ParseSignedText(text, dst);
}
bool CorexParseFlag(string_view text, unsigned long long* dst, std::string*) {
  return ParseUnsignedText(text, dst);
}

bool CorexParseFlag(string_view text, int128* dst, std::string*) {
  text = StripAsciiWhitespace(text);
  return numbers_internal::safe_strto128_base(text, dst, NumericBase(text));
}

bool CorexParseFlag(string_view text, uint128* dst, std::string*) {
  text = StripAsciiWhitespace(text);
  return numbers_internal::safe_strtou128_base(text, dst, NumericBase(text));
}

bool CorexParseFlag(string_view text, float* dst, std::string*) {
  return SimpleAtof(text, dst);
}

bool CorexParseFlag(string_view text, double* dst, std::string*) {
  return SimpleAtod(text, dst);
}

// Takes the text as it is, keeping surrounding whitespace, and never fails.
bool CorexParseFlag(string_view text, std::string* dst, std::string*) {
  dst->assign(text.data(), text.size());
  return true;
}

bool CorexParseFlag(string_view text, std::vector<std::string>* dst, std::string*) {
  // Handled before splitting so that the empty list, written as "", reads back as a list without
  // elements and not as one empty string.
  if (text.empty()) {
    dst->clear();
    return true;
  }
  *dst = StrSplit(text, ',', AllowEmpty());
  return true;
}

std::string Unparse(bool v) {
  return v ? "true" : "false";
}
std::string Unparse(short v) {
  return std::to_string(v);
}
std::string Unparse(unsigned short v) {
  return std::to_string(v);
}
std::string Unparse(int v) {
  return std::to_string(v);
}
std::string Unparse(unsigned int v) {
  return std::to_string(v);
}
std::string Unparse(long v) {
  return std::to_string(v);
}
std::string Unparse(unsigned long v) {
  return std::to_string(v);
}
std::string Unparse(long long v) {
  return std::to_string(v);
}
std::string Unparse(unsigned long long v) {
  return std::to_string(v);
}

// std::to_string has no 128-bit overload, so these two go through a stream.
std::string Unparse(int128 v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string Unparse(uint128 v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

std::string Unparse(float v) {
  return UnparseFloatingPointVal(v);
}
std::string Unparse(double v) {
  return UnparseFloatingPointVal(v);
}

std::string CorexUnparseFlag(string_view v) {
  return std::string(v);
}
std::string Unparse(const std::string& v) {
  return v;
}

// Elements are not escaped: {"a", "", "b"} becomes "a,,b" and reads back the same, but the single
// element "x,y" reads back as two.
std::string Unparse(const std::vector<std::string>& v) {
  return strings_internal::JoinAlgorithm(v.begin(), v.end(), ",");
}

}  // namespace flags_internal

bool CorexParseFlag(string_view text, LogSeverity* dst, std::string* error) {
  text = StripAsciiWhitespace(text);
  if (text.empty()) {
    *error = "no value provided";
    return false;
  }
  // Tested before the leading k is dropped below, since "klogdebugfatal" has to match as a whole.
  if (EqualsIgnoreCase(text, "dfatal") || EqualsIgnoreCase(text, "klogdebugfatal")) {
    // Debug-fatal is fatal only in debug builds; this build logs it as an error.
    *dst = LogSeverity::kError;
    return true;
  }
  // Lets enumerator spellings through: "kError" becomes "Error" and matches index 2. A number may
  // carry the letter too, so "k2" reads as 2.
  if (text[0] == 'k' || text[0] == 'K') text.remove_prefix(1);
  // The index is cast straight to the severity, so the order of the names must follow the
  // enumerators' values.
  static constexpr const char* kNames[] = {"info", "warning", "error", "fatal"};
  for (int i = 0; i < 4; ++i) {
    if (EqualsIgnoreCase(text, kNames[i])) {
      *dst = static_cast<LogSeverity>(i);
      return true;
    }
  }
  int number;
  // Numbers are not limited to the four named levels: "7" is stored as severity 7. The int parser
  // lives in the inner namespace, hence the qualified call.
  if (flags_internal::CorexParseFlag(text, &number, error)) {
    *dst = static_cast<LogSeverity>(number);
    return true;
  }
  *error = "only integers, corex::LogSeverity enumerators, and DFATAL are accepted";
  return false;
}

std::string CorexUnparseFlag(LogSeverity v) {
  switch (v) {
  case LogSeverity::kInfo:
    return "INFO";
  case LogSeverity::kWarning:
    return "WARNING";
  case LogSeverity::kError:
    return "ERROR";
  case LogSeverity::kFatal:
    return "FATAL";
  }
  // Reached for values without an enumerator, such as 7, which is written as "7" and can be parsed
  // again.
  return std::to_string(static_cast<int>(v));
}

}  // namespace KVTx_corex
