/*
 * Compares byte strings without regard to ASCII case and finds shared prefixes and suffixes. The
 * equality, prefix, suffix and substring tests build on one another and end in memcasecmp, which
 * checks no lengths, so each caller settles sizes first. Returned views point into the first
 * argument and live no longer than its text.
 */
#include "corelib/strings/match.h"

#include "corelib/strings/ascii.h"

#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace strings_internal {

int memcasecmp(const char* s1, const char* s2, size_t len) {
  const unsigned char* us1 = reinterpret_cast<const unsigned char*>(s1);
  const unsigned char* us2 = reinterpret_cast<const unsigned char*>(s2);
  for (size_t i = 0; i < len; ++i) {
    // The index must be unsigned: a byte such as 0xC3 could be negative as a plain char and would
    // reach before the table.
    const unsigned char c1 = static_cast<unsigned char>(ascii_internal::kToLower[us1[i]]);
    const unsigned char c2 = static_cast<unsigned char>(ascii_internal::kToLower[us2[i]]);
    if (c1 != c2) return c1 - c2;
  }
  return 0;
}

}  // namespace strings_internal

bool EqualsIgnoreCase(string_view piece1, string_view piece2) noexcept {
  return piece1.size() == piece2.size() &&
         strings_internal::memcasecmp(piece1.data(), piece2.data(), piece1.size()) == 0;
}

bool StartsWithIgnoreCase(string_view text, string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         EqualsIgnoreCase(string_view(text.data(), prefix.size()), prefix);
}

bool EndsWithIgnoreCase(string_view text, string_view suffix) noexcept {
  return text.size() >= suffix.size() &&
         EqualsIgnoreCase(string_view(text.data() + text.size() - suffix.size(), suffix.size()),
                          suffix);
}

bool StrContainsIgnoreCase(string_view haystack, string_view needle) noexcept {
  // An empty needle matches on the first pass, even in an empty haystack, so remove_prefix is not
  // reached with nothing to remove. Each start position is tried in turn, so the cost can reach
  // the product of both lengths.
  while (haystack.size() >= needle.size()) {
    if (StartsWithIgnoreCase(haystack, needle)) return true;
    haystack.remove_prefix(1);
  }
  return false;
}

bool StrContainsIgnoreCase(string_view haystack, char needle) noexcept {
  const unsigned char u = static_cast<unsigned char>(needle);
  const char upper = ascii_toupper(u);
  const char lower = ascii_tolower(u);
  // Equal forms mean the character has no case, and a plain search is enough.
  if (upper == lower) return haystack.find(needle) != string_view::npos;
  const char both[2] = {lower, upper};
  return haystack.find_first_of(string_view(both, 2)) != string_view::npos;
}

string_view FindLongestCommonPrefix(string_view a, string_view b) {
  const size_t limit = a.size() < b.size() ? a.size() : b.size();
  const char* const pa = a.data();
  const char* const pb = b.data();
  size_t count = 0;
  if (limit >= 8) {
    // Eight bytes at a time; the lowest set bit of the difference marks the first differing
    // byte (little-endian loads). The tail is one overlapping load of the last eight bytes.
    uint64_t x = 0;
    for (; count + 8 <= limit; count += 8) {
      uint64_t wa, wb;
      std::memcpy(&wa, pa + count, 8);
      std::memcpy(&wb, pb + count, 8);
      x = wa ^ wb;
      // The count of trailing zeros is undefined for 0, hence the test. A first difference in byte
      // 5 puts the lowest set bit between 40 and 47, and dividing by 8 gives 5.
      if (x != 0) return string_view(pa, count + static_cast<size_t>(__builtin_ctzll(x) / 8));
    }
    if (count < limit) {
      // With limit 13 the loop stops at 8 and this load starts at 5. Bytes 5 to 7 are known to be
      // equal, so a difference found here is still the first.
      count = limit - 8;
      uint64_t wa, wb;
      std::memcpy(&wa, pa + count, 8);
      std::memcpy(&wb, pb + count, 8);
      x = wa ^ wb;
      if (x != 0) return string_view(pa, count + static_cast<size_t>(__builtin_ctzll(x) / 8));
    }
    return string_view(pa, limit);
  }
  for (; count + 2 <= limit; count += 2) {
    uint16_t wa, wb;
    std::memcpy(&wa, pa + count, 2);
    std::memcpy(&wb, pb + count, 2);
    const uint16_t x = static_cast<uint16_t>(wa ^ wb);
    // The low byte of x belongs to the earlier character; if it is zero, that character matched
    // and counts too.
    if (x != 0) return string_view(pa, count + ((x & 0xFF) == 0 ? 1 : 0));
  }
  if (count < limit && pa[count] == pb[count]) ++count;
  return string_view(pa, count);
}

string_view FindLongestCommonSuffix(string_view a, string_view b) {
  if (a.empty() || b.empty()) return string_view();
  const size_t limit = a.size() < b.size() ? a.size() : b.size();
  size_t count = 0;
  while (count < limit && a[a.size() - 1 - count] == b[b.size() - 1 - count]) ++count;
  // With no shared ending this is an empty view at the end of a, not a null one.
  return string_view(a.data() + a.size() - count, count);
}

}  // namespace KVTx_corex
