#pragma once

#include <cstdint>

namespace KVTx_corex {
namespace debugging_internal {

// The UTF-8 byte lengths (1 to 4) of a sequence of up to `max_elements` code points, two bits
// each, without allocation. Maps a code-point index to the byte offset at which that code point
// starts, which is what inserting a decoded code point into UTF-8 text needs. Positions never
// inserted read as length 1, the length of the ASCII text a sequence usually starts from.
template <uint32_t max_elements>
class BoundedUtf8LengthSequence {
 public:
  BoundedUtf8LengthSequence() = default;

  // Inserts `utf8_length` at code-point `index` (clamped to max_elements - 1), moving the later
  // entries up by one (the last one falls off), and returns the sum of the lengths before it.
  uint32_t InsertAndReturnSumOfPredecessors(uint32_t index, uint32_t utf8_length) {
    if (index >= max_elements) index = max_elements - 1;
    if (utf8_length == 0 || utf8_length > 4) utf8_length = 1;

    const uint32_t word_index = index / 32;
    const uint32_t bit_index = 2 * (index % 32);
    const uint64_t low_mask = bit_index == 0 ? 0 : (uint64_t{1} << bit_index) - 1;

    // Each entry stores length - 1, so the sum is the entry count plus the stored values.
    uint32_t sum = index;
    for (uint32_t w = 0; w < word_index; ++w) sum += StoredSum(rep_[w]);
    sum += StoredSum(rep_[word_index] & low_mask);

    for (uint32_t w = kWords - 1; w > word_index; --w) {
      rep_[w] = (rep_[w] << 2) | (rep_[w - 1] >> 62);
    }
    const uint64_t high = rep_[word_index] & ~low_mask;
    rep_[word_index] =
        (rep_[word_index] & low_mask) | (high << 2) | (uint64_t{utf8_length - 1} << bit_index);
    return sum;
  }

 private:
  static constexpr uint32_t kWords = (max_elements + 31) / 32;

  static uint32_t StoredSum(uint64_t word) {
    return static_cast<uint32_t>(__builtin_popcountll(word & 0x5555555555555555u) +
                                 2 * __builtin_popcountll(word & 0xAAAAAAAAAAAAAAAAu));
  }

  uint64_t rep_[kWords] = {};
};

}  // namespace debugging_internal
}  // namespace KVTx_corex
