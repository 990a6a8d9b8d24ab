#pragma once

// Fixed-capacity unsigned big integers: the exact arithmetic behind correctly rounded float
// parsing. A value holds up to `max_words` 32-bit words inline and never allocates; results
// that need more words are cut to the capacity without notice.

#include "corelib/strings/internal/charconv_parse.h"
#include "corelib/strings/string_view.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace strings_internal {

// 5^0 to 5^13, and 10^0 to 10^9: the powers that fit one word.
inline constexpr int kMaxSmallPowerOfFive = 13;
inline constexpr int kMaxSmallPowerOfTen = 9;
extern const uint32_t kFiveToNth[kMaxSmallPowerOfFive + 1];
extern const uint32_t kTenToNth[kMaxSmallPowerOfTen + 1];

template <int max_words>
class BigUnsigned {
 public:
  static_assert(max_words == 4 || max_words == 84,
                "only the instances used by float parsing are compiled");

  constexpr BigUnsigned() : size_(0), words_{} {}
  constexpr explicit BigUnsigned(uint64_t v)
      : size_((v >> 32) != 0 ? 2 : (v != 0 ? 1 : 0)),
        words_{static_cast<uint32_t>(v & 0xFFFFFFFFu), static_cast<uint32_t>(v >> 32)} {}

  // A decimal text; zero when it is empty or not all digits.
  explicit BigUnsigned(string_view sv);

  // The number of decimal digits that always fit.
  static constexpr int Digits10() {
    // 32 x max_words x log10(2), rounded down.
    return static_cast<int>(static_cast<uint64_t>(max_words) * 9975007 / 1035508);
  }

  // Reads the exact digits of a parsed number, at most `significant_digits` of them; returns
  // the power of ten that the value must be multiplied by.
  int ReadFloatMantissa(const ParsedFloat& fp, int significant_digits);

  // Reads at most `significant_digits` digits of [begin, end), which may contain one ".";
  // returns the power of ten that the value must be multiplied by. When the digits are cut
  // and the last one kept is 0 or 5, it is raised by one, so that the value stays on the
  // correct side of any halfway point (the dropped digits include a nonzero one).
  int ReadDigits(const char* begin, const char* end, int significant_digits);

  void SetToZero() {
    std::fill_n(words_, size_, 0u);
    size_ = 0;
  }

  void ShiftLeft(int count);
  void MultiplyBy(uint32_t v);
  void MultiplyBy(uint64_t v);
  void MultiplyBy(int other_size, const uint32_t* other_words);
  void MultiplyByFiveToTheNth(int n);
  void MultiplyByTenToTheNth(int n);
  static BigUnsigned FiveToTheNth(int n);

  // Adds `v` at word `index`, carrying upward while below the capacity.
  void AddWithCarry(int index, uint32_t v);
  void AddWithCarry(int index, uint64_t v);

  // Divides by 10 in place and returns the remainder.
  uint32_t DivMod();

  // Decimal digits; "0" for zero.
  std::string ToString() const;

  uint32_t GetWord(int index) const { return (index < 0 || index >= size_) ? 0 : words_[index]; }
  int size() const { return size_; }
  const uint32_t* words() const { return words_; }

 private:
  // Computes result word `step` of this x other from the words at or below it (so that the
  // product can overwrite this value from the top down).
  void MultiplyStep(int original_size, const uint32_t* other_words, int other_size, int step);

  int size_;
  uint32_t words_[max_words];
};

// -1, 0 or 1 as lhs is below, equal to or above rhs.
template <int N, int M>
int Compare(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  const int limit = std::max(lhs.size(), rhs.size());
  for (int i = limit - 1; i >= 0; --i) {
    const uint32_t lhs_word = lhs.GetWord(i);
    const uint32_t rhs_word = rhs.GetWord(i);
    if (lhs_word < rhs_word) return -1;
    if (lhs_word > rhs_word) return 1;
  }
  return 0;
}

template <int N, int M>
bool operator==(const BigUnsigned<N>& lhs, const BigUnsigned<M>& rhs) {
  return Compare(lhs, rhs) == 0;
}

extern template class BigUnsigned<4>;
extern template class BigUnsigned<84>;

}  // namespace strings_internal
}  // namespace KVTx_corex
