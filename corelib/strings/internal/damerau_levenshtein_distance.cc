/*
 * Computes a capped edit distance, adjacent swaps included, in a table on the stack. Hopeless
 * lengths are refused first, then the shared prefix and suffix are stripped, and a diagonal band
 * of the table is filled row by row. Cell d[i][j] is the distance between the first i characters
 * of s and the first j of t.
 */
#include "corelib/strings/internal/damerau_levenshtein_distance.h"

#include "corelib/strings/match.h"

#include <algorithm>

namespace KVTx_corex {
namespace strings_internal {

uint8_t CappedDamerauLevenshteinDistance(string_view s1, string_view s2, uint8_t cutoff) {
  // The table is 102 x 102 so that the longest allowed strings fit with the borders.
  constexpr uint8_t kMaxSize = 100;
  const uint8_t c = std::min(cutoff, kMaxSize);
  const uint8_t too_far = static_cast<uint8_t>(c + 1);

  string_view s = s1.size() <= s2.size() ? s1 : s2;
  string_view t = s1.size() <= s2.size() ? s2 : s1;
  // Each edit changes the length by at most one, so the length difference is a lower bound on the
  // distance.
  if (t.size() > kMaxSize || t.size() - s.size() > c) return too_far;

  const size_t prefix = FindLongestCommonPrefix(s, t).size();
  s.remove_prefix(prefix);
  t.remove_prefix(prefix);
  if (s.empty()) return static_cast<uint8_t>(t.size());
  const size_t suffix = FindLongestCommonSuffix(s, t).size();
  s.remove_suffix(suffix);
  t.remove_suffix(suffix);

  const int m = static_cast<int>(s.size());
  const int n = static_cast<int>(t.size());
  uint8_t d[kMaxSize + 2][kMaxSize + 2];
  for (int j = 0; j <= c; ++j) d[0][j] = static_cast<uint8_t>(j);
  d[0][c + 1] = too_far;

  // Only a diagonal band can stay within the cutoff; its borders hold the "too far" value.
  for (int i = 1; i <= m; ++i) {
    // A cell left of the diagonal has spent i - j deletions and still needs n - m + i - j
    // insertions. With c = 2 and n - m = 1, lo is i - 1.
    const int lo = std::max(1, i - (c - (n - m)));
    const int hi = std::min(n, i + c);
    d[i][lo - 1] = lo == 1 ? static_cast<uint8_t>(i) : too_far;
    if (hi < n) d[i][hi + 1] = too_far;
    for (int j = lo; j <= hi; ++j) {
      int best = too_far;
      best = std::min(best, d[i - 1][j] + 1);
      best = std::min(best, d[i][j - 1] + 1);
      best = std::min(best, d[i - 1][j - 1] + (s[i - 1] != t[j - 1] ? 1 : 0));
      // The last two characters are crossed: one swap on top of the distance before both.
      if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1]) {
        best = std::min(best, d[i - 2][j - 2] + 1);
      }
      d[i][j] = static_cast<uint8_t>(best);
    }
  }
  return d[m][n];
}

}  // namespace strings_internal
}  // namespace KVTx_corex
