/*
 * Reads a truth value or a decimal integer from the start of a text, stopping at the first
 * character that does not belong to it.
 */
#include "platform/foundation/string_values.h"

#include <limits>

namespace platform::foundation {
namespace {

size_t SkipSpace(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return i;
}

}  // namespace

bool StringBoolValue(std::string_view text) {
  size_t i = SkipSpace(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

int64_t StringIntegerValue(std::string_view text) {
  size_t i = SkipSpace(text);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a negative number: its range holds INT64_MIN.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Tests whether value * 10 - digit would pass INT64_MIN, before computing it. The division
    // rounds toward zero: after 922337203685477580, a digit 8 still fits exactly, while a 9
    // saturates.
    if (value < (kMin + digit) / 10) {
      return negative ? kMin : std::numeric_limits<int64_t>::max();
    }
    value = value * 10 - digit;
  }
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so negating it would overflow: 9223372036854775808
  // without a minus gives INT64_MAX.
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

}  // namespace platform::foundation
