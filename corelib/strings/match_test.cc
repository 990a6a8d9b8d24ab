/*
 * Tests case-insensitive matching, common prefixes and suffixes, the capped edit distance and the
 * character set. Fixed examples pin the edge cases, while the prefix, suffix and distance
 * functions are also compared with simple reference computations on random strings. The generators
 * have fixed seeds, so a failing round comes back on the next run.
 */
#include "corelib/strings/charset.h"
#include "corelib/strings/internal/damerau_levenshtein_distance.h"
#include "corelib/strings/match.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

TEST_CASE("case-insensitive comparison treats only ASCII letters as cased") {
  CHECK(EqualsIgnoreCase("HeLLo", "hello"));
  CHECK_FALSE(EqualsIgnoreCase("hello", "hello!"));
  CHECK(EqualsIgnoreCase("\xC3\x89", "\xC3\x89"));
  // These are the UTF-8 bytes of an upper-case and a lower-case accented letter; bytes outside
  // ASCII have no case, so they differ.
  CHECK_FALSE(EqualsIgnoreCase("\xC3\x89", "\xC3\xA9"));
  CHECK_FALSE(EqualsIgnoreCase("@", "`"));  // 0x40 and 0x60 differ only in bit 0x20
  // The difference is taken after lower-casing, so it is -1 here; with length 2 the differing byte
  // is not reached.
  CHECK(strings_internal::memcasecmp("abC", "ABD", 3) == 'c' - 'd');
  CHECK(strings_internal::memcasecmp("abC", "ABD", 2) == 0);

  CHECK(StartsWithIgnoreCase("Hello", "HE"));
  CHECK_FALSE(StartsWithIgnoreCase("He", "HEL"));
  CHECK(EndsWithIgnoreCase("Hello", "LLO"));
  CHECK_FALSE(EndsWithIgnoreCase("lo", "llo"));

  CHECK(StrContainsIgnoreCase("Hello World", "o w"));
  CHECK(StrContainsIgnoreCase("", ""));
  CHECK(StrContainsIgnoreCase("abc", ""));
  CHECK_FALSE(StrContainsIgnoreCase("ab", "abc"));
  CHECK_FALSE(StrContainsIgnoreCase("Hello", "hellp"));
  CHECK(StrContainsIgnoreCase("Hello", 'L'));
  CHECK(StrContainsIgnoreCase("HELLO", 'l'));
  CHECK(StrContainsIgnoreCase("a-b", '-'));
  CHECK_FALSE(StrContainsIgnoreCase("abc", 'd'));
}

TEST_CASE("common prefixes and suffixes agree with a byte-by-byte scan") {
  std::mt19937 rng(5);
  for (int round = 0; round < 4000; ++round) {
    // Long shared runs with a difference somewhere exercise the eight-byte and overlapping
    // tail comparisons at every offset.
    const size_t len_a = rng() % 40;
    // Lengths from 0 to 39 cover the short path, exact multiples of eight and the overlapping
    // tail.
    const size_t len_b = rng() % 40;
    std::string a(len_a, 'x'), b(len_b, 'x');
    // Changed bytes are 'y' in a but 'z' in b, so a changed position cannot match by accident,
    // even when both strings change at the same place.
    if (!a.empty() && rng() % 2) a[rng() % a.size()] = 'y';
    if (!b.empty() && rng() % 2) b[rng() % b.size()] = 'z';
    size_t prefix = 0;
    while (prefix < std::min(len_a, len_b) && a[prefix] == b[prefix]) ++prefix;
    size_t suffix = 0;
    while (suffix < std::min(len_a, len_b) && a[len_a - 1 - suffix] == b[len_b - 1 - suffix]) {
      ++suffix;
    }
    CAPTURE(a);
    CAPTURE(b);
    const string_view p = FindLongestCommonPrefix(a, b);
    // Holds for an empty prefix too: the view still starts at a's pointer.
    CHECK(p.data() == a.data());
    CHECK(p.size() == prefix);
    const string_view s = FindLongestCommonSuffix(a, b);
    CHECK(s.size() == suffix);
    if (a.empty() || b.empty()) {
      CHECK(s.data() == nullptr);
    } else {
      // When nothing is shared, suffix is 0 and the view sits at a's end.
      CHECK(s.data() == a.data() + a.size() - suffix);
    }
  }
}

// Optimal-string-alignment distance by the full table, as the reference.
int ReferenceDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b. Row and
  // column 0 cost one edit per character.
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
      // A swap of neighbours costs 1 on top of the state before both characters. The swapped pair
      // is not edited again, so "ca" to "abc" costs 3 here.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

TEST_CASE("capped edit distance equals the full distance up to the cap") {
  using strings_internal::CappedDamerauLevenshteinDistance;
  CHECK(CappedDamerauLevenshteinDistance("ab", "ba", 5) == 1);
  CHECK(CappedDamerauLevenshteinDistance("abc", "abc", 0) == 0);
  CHECK(CappedDamerauLevenshteinDistance("a", "abcd", 2) == 3);  // lengths differ by 3 > 2
  CHECK(CappedDamerauLevenshteinDistance(std::string(101, 'a'), "a", 200) == 101);
  // Equal strings have distance 0, yet at 101 characters the result is 4, the cap plus one: inputs
  // this long are reported as over the cap. At 60 characters, below, the distance is exact.
  CHECK(CappedDamerauLevenshteinDistance(std::string(101, 'a'), std::string(101, 'a'), 3) == 4);
  CHECK(CappedDamerauLevenshteinDistance(std::string(60, 'a'), std::string(60, 'b'), 200) == 60);

  std::mt19937 rng(11);
  for (int round = 0; round < 3000; ++round) {
    std::string a(rng() % 14, ' '), b(rng() % 14, ' ');
    // Three letters make matches and swaps frequent, so the less common branches are reached
    // often.
    for (char& c : a) c = "abc"[rng() % 3];
    for (char& c : b) c = "abc"[rng() % 3];
    const uint8_t cutoff = static_cast<uint8_t>(rng() % 8);
    // Anything beyond the cap is reported as cap plus one: a true distance of 9 with cutoff 3
    // expects 4. The sum is an int, so it does not wrap in uint8_t.
    const int expected = std::min(ReferenceDistance(a, b), cutoff + 1);
    CAPTURE(a);
    CAPTURE(b);
    CAPTURE(int{cutoff});
    CHECK(CappedDamerauLevenshteinDistance(a, b, cutoff) == expected);
  }
}

TEST_CASE("a character set holds exactly the bytes it was built from") {
  constexpr CharSet kDelims(",;\xFF");
  // Evaluated at compile time, so the constructor and contains must both stay constexpr.
  static_assert(kDelims.contains(','));
  CHECK(kDelims.contains(';'));
  // A byte above 0x7F must be stored and looked up as unsigned, or it would miss its place in the
  // set.
  CHECK(kDelims.contains('\xFF'));
  CHECK_FALSE(kDelims.contains('a'));
  // The literal's terminating zero is not a member.
  CHECK_FALSE(kDelims.contains('\0'));
  const CharSet digits = CharSet::Range('0', '9');
  CHECK(digits.contains('5'));
  CHECK_FALSE(digits.contains('a'));
  CHECK((digits | CharSet::Char('x')).contains('x'));
  CHECK((digits & kDelims).empty());
  CHECK((~digits).contains('a'));
  CHECK_FALSE((~digits).contains('0'));
  CHECK(CharSet().empty());
  CHECK(CharSet("ab") == (CharSet::Char('a') | CharSet::Char('b')));
}

}  // namespace
}  // namespace KVTx_corex
