// Whole-text parsing of integers, floating-point values and booleans.

#include "corelib/base/raw_logging.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/charconv.h"
#include "corelib/strings/match.h"
#include "corelib/strings/numbers.h"

#include <array>
#include <cmath>
#include <limits>
#include <type_traits>

namespace KVTx_corex {
namespace {

// The value of each byte as a digit in bases up to 36; 36 (too large for any base) for
// bytes that are no digit.
constexpr std::array<int8_t, 256> MakeAsciiToInt() {
  std::array<int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    int8_t v = 36;
    if (c >= '0' && c <= '9') v = static_cast<int8_t>(c - '0');
    if (c >= 'a' && c <= 'z') v = static_cast<int8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') v = static_cast<int8_t>(c - 'A' + 10);
    t[static_cast<size_t>(c)] = v;
  }
  return t;
}
constexpr std::array<int8_t, 256> kAsciiToInt = MakeAsciiToInt();

// The type's limits divided by each base (entries 0 and 1 unused), so that overflow is seen
// before a multiplication instead of after it.
template <typename IntType>
struct LookupTables {
  static constexpr std::array<IntType, 37> MakeOverBase(IntType limit) {
    std::array<IntType, 37> t{};
    for (int b = 2; b <= 36; ++b) t[static_cast<size_t>(b)] = limit / static_cast<IntType>(b);
    return t;
  }
  static constexpr std::array<IntType, 37> kVmaxOverBase =
      MakeOverBase(std::numeric_limits<IntType>::max());
  static constexpr std::array<IntType, 37> kVminOverBase =
      MakeOverBase(std::numeric_limits<IntType>::min());
};

// Strips white space, reads the sign and settles the base from the prefix. Returns false when
// nothing is left to parse or the base is not valid.
bool SafeParseSignAndBase(string_view* text, int* base_ptr, bool* negative_ptr) {
  if (text->data() == nullptr) return false;
  *text = StripAsciiWhitespace(*text);
  if (text->empty()) return false;

  const char* start = text->data();
  const char* end = start + text->size();
  int base = *base_ptr;

  *negative_ptr = false;
  if (start[0] == '-') {
    *negative_ptr = true;
    ++start;
    if (start >= end) return false;
  } else if (start[0] == '+') {
    ++start;
    if (start >= end) return false;
  }

  if (base == 16) {
    if (end - start >= 2 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
      start += 2;
      if (start >= end) return false;
    }
  } else if (base == 0) {
    if (end - start >= 2 && start[0] == '0' && (start[1] == 'x' || start[1] == 'X')) {
      base = 16;
      start += 2;
      if (start >= end) return false;
    } else if (start[0] == '0') {
      // Octal; a lone "0" leaves no digits, which reads as zero.
      base = 8;
      ++start;
    } else {
      base = 10;
    }
  } else if (base < 2 || base > 36) {
    return false;
  }
  *text = string_view(start, static_cast<size_t>(end - start));
  *base_ptr = base;
  return true;
}

template <typename IntType>
bool SafeParsePositiveInt(string_view text, int base, IntType* value_p) {
  IntType value = 0;
  const IntType vmax = std::numeric_limits<IntType>::max();
  const IntType vmax_over_base = LookupTables<IntType>::kVmaxOverBase[static_cast<size_t>(base)];
  const IntType base_inttype = static_cast<IntType>(base);
  for (char c : text) {
    const int digit = kAsciiToInt[static_cast<unsigned char>(c)];
    if (digit >= base) {
      *value_p = value;
      return false;
    }
    if (value > vmax_over_base) {
      *value_p = vmax;
      return false;
    }
    value *= base_inttype;
    if (value > vmax - static_cast<IntType>(digit)) {
      *value_p = vmax;
      return false;
    }
    value += static_cast<IntType>(digit);
  }
  *value_p = value;
  return true;
}

// Accumulates downward so that the most negative value is reachable.
template <typename IntType>
bool SafeParseNegativeInt(string_view text, int base, IntType* value_p) {
  IntType value = 0;
  const IntType vmin = std::numeric_limits<IntType>::min();
  const IntType vmin_over_base = LookupTables<IntType>::kVminOverBase[static_cast<size_t>(base)];
  const IntType base_inttype = static_cast<IntType>(base);
  for (char c : text) {
    const int digit = kAsciiToInt[static_cast<unsigned char>(c)];
    if (digit >= base) {
      *value_p = value;
      return false;
    }
    if (value < vmin_over_base) {
      *value_p = vmin;
      return false;
    }
    value *= base_inttype;
    if (value < vmin + static_cast<IntType>(digit)) {
      *value_p = vmin;
      return false;
    }
    value -= static_cast<IntType>(digit);
  }
  *value_p = value;
  return true;
}

template <typename IntType>
bool SafeParseInt(string_view text, IntType* value_p, int base) {
  *value_p = 0;
  bool negative;
  if (!SafeParseSignAndBase(&text, &base, &negative)) return false;
  if (!negative) return SafeParsePositiveInt(text, base, value_p);
  if constexpr (std::is_signed_v<IntType>) {
    return SafeParseNegativeInt(text, base, value_p);
  } else {
    return false;
  }
}

template <typename FloatType>
bool SimpleAtofImpl(string_view str, FloatType* out) {
  *out = 0;
  str = StripAsciiWhitespace(str);
  // from_chars refuses a leading "+"; one is allowed here, but not "+-".
  if (!str.empty() && str[0] == '+') {
    str.remove_prefix(1);
    if (!str.empty() && str[0] == '-') return false;
  }
  const from_chars_result result = from_chars(str.data(), str.data() + str.size(), *out);
  if (result.ec == std::errc::invalid_argument) return false;
  if (result.ptr != str.data() + str.size()) return false;
  if (result.ec == std::errc::result_out_of_range) {
    // Overflows become infinities; underflows stay zero.
    if (*out > 1) {
      *out = std::numeric_limits<FloatType>::infinity();
    } else if (*out < -1) {
      *out = -std::numeric_limits<FloatType>::infinity();
    }
  }
  return true;
}

}  // namespace

namespace numbers_internal {

bool safe_strto8_base(string_view text, int8_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strto16_base(string_view text, int16_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strto32_base(string_view text, int32_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strto64_base(string_view text, int64_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strtou8_base(string_view text, uint8_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strtou16_base(string_view text, uint16_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strtou32_base(string_view text, uint32_t* value, int base) {
  return SafeParseInt(text, value, base);
}
bool safe_strtou64_base(string_view text, uint64_t* value, int base) {
  return SafeParseInt(text, value, base);
}

bool safe_strto128_base(string_view text, int128* value, int base) {
  __int128 v;
  const bool ok = SafeParseInt(text, &v, base);
  *value = v;
  return ok;
}

bool safe_strtou128_base(string_view text, uint128* value, int base) {
  unsigned __int128 v;
  const bool ok = SafeParseInt(text, &v, base);
  *value = v;
  return ok;
}

}  // namespace numbers_internal

bool SimpleAtof(string_view str, float* out) {
  return SimpleAtofImpl(str, out);
}
bool SimpleAtod(string_view str, double* out) {
  return SimpleAtofImpl(str, out);
}

bool SimpleAtob(string_view str, bool* out) {
  if (out == nullptr) {
    raw_log_internal::RawLog(LogSeverity::kFatal, "numbers", 113, "Check %s failed: %s",
                             "out != nullptr", "Output pointer must not be nullptr.");
  }
  if (EqualsIgnoreCase(str, "true") || EqualsIgnoreCase(str, "t") || EqualsIgnoreCase(str, "yes") ||
      EqualsIgnoreCase(str, "y") || EqualsIgnoreCase(str, "1")) {
    *out = true;
    return true;
  }
  if (EqualsIgnoreCase(str, "false") || EqualsIgnoreCase(str, "f") || EqualsIgnoreCase(str, "no") ||
      EqualsIgnoreCase(str, "n") || EqualsIgnoreCase(str, "0")) {
    *out = false;
    return true;
  }
  return false;
}

}  // namespace KVTx_corex
