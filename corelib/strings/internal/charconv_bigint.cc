/*
 * Does exact arithmetic on fixed-size integers whose 32-bit words run from least to most
 * significant. Decimal text comes in through ReadDigits, which gathers digits in groups and folds
 * them in with MultiplyBy and AddWithCarry; the methods for powers of five and ten scale a value,
 * and DivMod takes digits off again for ToString. The methods rely on the words at and above size_
 * being zero, so code that shrinks a value must clear what it leaves behind.
 */
#include "corelib/strings/internal/charconv_bigint.h"

#include "corelib/strings/internal/charconv_tables.h"

#include <algorithm>

namespace KVTx_corex {
namespace strings_internal {

constinit const uint32_t kFiveToNth[kMaxSmallPowerOfFive + 1] = {
    1,     5,      25,      125,     625,      3125,      15625,
    78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};

constinit const uint32_t kTenToNth[kMaxSmallPowerOfTen + 1] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

namespace {

// Entry i takes 2i words, so the entries before it take 2 + 4 + ... + 2(i - 1) = i(i - 1) words;
// entry 3 starts at word 6. The first entry is 1, not 0.
const uint32_t* LargePowerOfFiveData(int i) {
  return kLargePowersOfFive + static_cast<size_t>(i) * static_cast<size_t>(i - 1);
}
int LargePowerOfFiveSize(int i) {
  return 2 * i;
}

}  // namespace

template <int max_words>
BigUnsigned<max_words>::BigUnsigned(string_view sv) : size_(0), words_{} {
  if (sv.empty() || std::find_if_not(sv.begin(), sv.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }) != sv.end()) {
    return;
  }
  const int exponent_adjust = ReadDigits(sv.data(), sv.data() + sv.size(), Digits10() + 1);
  // ReadDigits drops trailing zeros, reading "1200" as 12 with exponent 2; this puts them back.
  // Without a point in the text the exponent is never negative.
  if (exponent_adjust > 0) MultiplyByTenToTheNth(exponent_adjust);
}

template <int max_words>
int BigUnsigned<max_words>::ReadFloatMantissa(const ParsedFloat& fp, int significant_digits) {
  SetToZero();
  if (fp.subrange_begin == nullptr) {
    // The mantissa is exact.
    words_[0] = static_cast<uint32_t>(fp.mantissa & 0xFFFFFFFFu);
    words_[1] = static_cast<uint32_t>(fp.mantissa >> 32);
    size_ = words_[1] != 0 ? 2 : (words_[0] != 0 ? 1 : 0);
    return fp.exponent;
  }
  const int digits_exponent = ReadDigits(fp.subrange_begin, fp.subrange_end, significant_digits);
  return fp.literal_exponent + digits_exponent;
}

template <int max_words>
int BigUnsigned<max_words>::ReadDigits(const char* begin, const char* end, int significant_digits) {
  SetToZero();
  bool after_decimal_point = false;
  // Leading zeros are not significant; that includes zeros right after the point while no
  // nonzero digit has been seen, which only scale the value down. Counting them against the
  // digit budget would cut off significant digits of small numbers.
  int exponent_adjust = 0;
  while (begin < end && *begin == '0') ++begin;
  // The point is passed only if a nonzero digit follows: "0.0012" goes on at "12" with -2, and its
  // two digits bring the result to 12 and -4. In "0.000" the point stays, for the trailing-zero
  // code to remove.
  if (begin < end && *begin == '.' &&
      std::find_if(begin + 1, end, [](char c) { return c != '0'; }) != end) {
    after_decimal_point = true;
    ++begin;
    while (begin < end && *begin == '0') {
      ++begin;
      --exponent_adjust;
    }
  }

  // Trailing zeros are dropped too; they scale the value up only when they stand before the
  // point.
  int dropped_digits = 0;
  while (begin < end && *(end - 1) == '0') {
    --end;
    ++dropped_digits;
  }
  if (begin < end && *(end - 1) == '.') {
    // The zeros dropped so far came after the point; those before it count instead.
    dropped_digits = 0;
    --end;
    while (begin < end && *(end - 1) == '0') {
      --end;
      ++dropped_digits;
    }
  } else if (dropped_digits != 0) {
    // "1.50" loses its zero without a change of scale, while "1200.00" takes the branch above and
    // ends with 2, for the zeros before the point.
    if (after_decimal_point || std::find(begin, end, '.') != end) dropped_digits = 0;
  }
  exponent_adjust += dropped_digits;

  // Up to nine digits are gathered in one word, which 999999999 fits, so the multiplication over
  // all words runs once per group and not once per digit.
  uint32_t queued = 0;
  int digits_queued = 0;
  for (; begin != end && significant_digits > 0; ++begin) {
    if (*begin == '.') {
      after_decimal_point = true;
      continue;
    }
    if (after_decimal_point) --exponent_adjust;
    uint32_t digit = static_cast<uint32_t>(*begin - '0');
    --significant_digits;
    // With three digits allowed, "12501" gives 126 instead of 125, and the exponent 2 for the two
    // digits left unread.
    if (significant_digits == 0 && begin + 1 != end && (digit == 0 || digit == 5)) {
      // The dropped digits hold a nonzero one (trailing zeros are gone): nudge the last kept
      // digit so that an exact 0 or 5 does not look like a tie.
      ++digit;
    }
    queued = 10 * queued + digit;
    ++digits_queued;
    if (digits_queued == kMaxSmallPowerOfTen) {
      MultiplyBy(kTenToNth[kMaxSmallPowerOfTen]);
      AddWithCarry(0, queued);
      queued = 0;
      digits_queued = 0;
    }
  }
  if (digits_queued != 0) {
    MultiplyBy(kTenToNth[digits_queued]);
    AddWithCarry(0, queued);
  }
  // Digits left unread before the point still count as powers of ten.
  if (begin < end && !after_decimal_point) {
    // "1234.5" cut to two digits gives 12 and 2. Unread digits after the point need no correction,
    // since they never lowered the exponent.
    const char* const decimal_point = std::find(begin, end, '.');
    exponent_adjust += static_cast<int>(decimal_point - begin);
  }
  return exponent_adjust;
}

template <int max_words>
void BigUnsigned<max_words>::ShiftLeft(int count) {
  if (count <= 0) return;
  const int word_shift = count / 32;
  if (word_shift >= max_words) {
    SetToZero();
    return;
  }
  size_ = std::min(size_ + word_shift, max_words);
  count %= 32;
  if (count == 0) {
    std::copy_backward(words_, words_ + size_ - word_shift, words_ + size_);
  } else {
    // Going from the top down reads each word before it is overwritten. The loop starts one word
    // above the value, if there is room, to catch bits shifted out: 0x80000000 shifted by 1 puts 1
    // in word 1, and size_ becomes 2. A count of 0 is handled apart because shifting a 32-bit word
    // by 32 is undefined.
    for (int i = std::min(size_, max_words - 1); i > word_shift; --i) {
      words_[i] = (words_[i - word_shift] << count) | (words_[i - word_shift - 1] >> (32 - count));
    }
    words_[word_shift] = words_[0] << count;
    if (size_ < max_words && words_[size_] != 0) ++size_;
  }
  std::fill_n(words_, word_shift, 0u);
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyBy(uint32_t v) {
  if (size_ == 0 || v == 1) return;
  if (v == 0) {
    SetToZero();
    return;
  }
  const uint64_t factor = v;
  uint64_t window = 0;
  for (int i = 0; i < size_; ++i) {
    // This cannot overflow: the largest product, (2^32 - 1)^2, plus a carry below 2^32 stays below
    // 2^64.
    window += factor * words_[i];
    words_[i] = static_cast<uint32_t>(window & 0xFFFFFFFFu);
    window >>= 32;
  }
  if (window != 0 && size_ < max_words) {
    words_[size_] = static_cast<uint32_t>(window);
    ++size_;
  }
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyBy(uint64_t v) {
  const uint32_t words[2] = {static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
  if (words[1] == 0) {
    MultiplyBy(words[0]);
  } else {
    MultiplyBy(2, words);
  }
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyBy(int other_size, const uint32_t* other_words) {
  const int original_size = size_;
  // The highest pair of words meets at this index, and its carry goes one word higher. Steps
  // beyond the capacity are left out.
  const int first_step = std::min(original_size + other_size - 2, max_words - 1);
  for (int step = first_step; step >= 0; --step) {
    MultiplyStep(original_size, other_words, other_size, step);
  }
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyStep(int original_size, const uint32_t* other_words,
                                          int other_size, int step) {
  int this_i = std::min(original_size - 1, step);
  int other_i = step - this_i;
  uint64_t this_word = 0;
  uint64_t carry = 0;
  for (; this_i >= 0 && other_i < other_size; --this_i, ++other_i) {
    uint64_t product = words_[this_i];
    product *= other_words[other_i];
    this_word += product;
    // Several 64-bit products could overflow one sum, so the upper half moves to `carry` after
    // each addition.
    carry += (this_word >> 32);
    this_word &= 0xFFFFFFFFu;
  }
  AddWithCarry(step + 1, carry);
  // Stored only now because words_[step] may itself be a factor in the loop above; the lower steps
  // that follow no longer read it.
  words_[step] = static_cast<uint32_t>(this_word);
  if (this_word > 0 && size_ <= step) size_ = step + 1;
}

template <int max_words>
void BigUnsigned<max_words>::AddWithCarry(int index, uint32_t v) {
  if (v == 0) return;
  while (index < max_words && v > 0) {
    words_[index] += v;
    // An unsigned sum that wrapped is smaller than the value added: 0xFFFFFFFF + 1 gives 0, which
    // is below 1.
    v = words_[index] < v ? 1 : 0;  // the carry out of this word
    ++index;
  }
  size_ = std::min(max_words, std::max(index, size_));
}

template <int max_words>
void BigUnsigned<max_words>::AddWithCarry(int index, uint64_t v) {
  if (v == 0 || index >= max_words) return;
  uint32_t high = static_cast<uint32_t>(v >> 32);
  const uint32_t low = static_cast<uint32_t>(v & 0xFFFFFFFFu);
  words_[index] += low;
  if (words_[index] < low) {
    // This wraps to 0 only from 0xFFFFFFFF. Word index + 1 would then gain exactly 2^32, so it
    // keeps its value and just the carry moves on.
    ++high;
    if (high == 0) {
      // The carry rippled through the high half: it lands two words up.
      AddWithCarry(index + 2, static_cast<uint32_t>(1));
      return;
    }
  }
  if (high > 0) {
    AddWithCarry(index + 1, high);
  } else {
    size_ = std::min(max_words, std::max(index + 1, size_));
  }
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyByFiveToTheNth(int n) {
  while (n >= kMaxSmallPowerOfFive) {
    MultiplyBy(kFiveToNth[kMaxSmallPowerOfFive]);
    n -= kMaxSmallPowerOfFive;
  }
  if (n > 0) MultiplyBy(kFiveToNth[n]);
}

template <int max_words>
void BigUnsigned<max_words>::MultiplyByTenToTheNth(int n) {
  if (n > kMaxSmallPowerOfTen) {
    // 10^n = 5^n x 2^n.
    MultiplyByFiveToTheNth(n);
    // For n = 12, 5^12 = 244140625 shifted left by 12 bits, that is x 4096, gives 10^12.
    ShiftLeft(n);
  } else if (n > 0) {
    MultiplyBy(kTenToNth[n]);
  }
}

template <int max_words>
BigUnsigned<max_words> BigUnsigned<max_words>::FiveToTheNth(int n) {
  BigUnsigned answer(1u);
  bool first_pass = true;
  while (n >= kLargePowerOfFiveStep) {
    const int big_power = std::min(n / kLargePowerOfFiveStep, kLargestPowerOfFiveIndex);
    if (first_pass) {
      const int words = std::min(LargePowerOfFiveSize(big_power), max_words);
      std::copy_n(LargePowerOfFiveData(big_power), words, answer.words_);
      answer.size_ = words;
      first_pass = false;
    } else {
      answer.MultiplyBy(LargePowerOfFiveSize(big_power), LargePowerOfFiveData(big_power));
    }
    n -= kLargePowerOfFiveStep * big_power;
  }
  answer.MultiplyByFiveToTheNth(n);
  return answer;
}

template <int max_words>
uint32_t BigUnsigned<max_words>::DivMod() {
  uint64_t accumulator = 0;
  for (int i = size_ - 1; i >= 0; --i) {
    // The remainder carried down is at most 9, so the accumulator stays below 10 x 2^32 and each
    // quotient fits one word.
    accumulator <<= 32;
    accumulator += words_[i];
    words_[i] = static_cast<uint32_t>(accumulator / 10);
    accumulator %= 10;
  }
  while (size_ > 0 && words_[size_ - 1] == 0) --size_;
  return static_cast<uint32_t>(accumulator);
}

template <int max_words>
std::string BigUnsigned<max_words>::ToString() const {
  // DivMod destroys its value, hence the copy. Digits come out lowest first and are reversed at
  // the end; zero yields none, so its "0" is added separately.
  BigUnsigned<max_words> copy = *this;
  std::string result;
  while (copy.size() > 0) result.push_back(static_cast<char>('0' + copy.DivMod()));
  if (result.empty()) result.push_back('0');
  std::reverse(result.begin(), result.end());
  return result;
}

// The member templates are defined in this source, and the header's extern template lines stop
// other sources from instantiating them, so both sizes must be instantiated here.
template class BigUnsigned<4>;
template class BigUnsigned<84>;

}  // namespace strings_internal
}  // namespace KVTx_corex
