#pragma once

// Control bytes of the open-addressing tables and the vector operations over groups of them.
// Every slot has one control byte; a lookup compares eight of them at once with SSE2 and only
// touches the slots whose byte matches the 7 hash bits it looks for.

#if !defined(__x86_64__)
#error "The hash tables probe with SSE2 and build for x86-64 only"
#endif

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace KVTx_corex {
namespace container_internal {

// One control byte per slot:
//   kEmpty (0x80): never used since the last reset or rehash; ends every lookup.
//   kDeleted (0xFE): erased, but lookups must continue past it.
//   kSentinel (0xFF): stands after the last slot; iteration stops on it.
//   0x00-0x7F: full; the value is the element's H2.
enum class ctrl_t : int8_t {
  kEmpty = -128,
  kDeleted = -2,
  kSentinel = -1,
};

// The 7 hash bits kept in a full control byte.
using h2_t = uint8_t;

// The hash splits into H1, where probing starts (the table masks it with its capacity), and
// H2, the top 7 bits, stored in the control byte. The hash needs good high bits for H2 and
// good low bits for H1; the mixing hash provides both.
inline size_t H1(size_t hash) {
  return hash;
}
inline h2_t H2(size_t hash) {
  return static_cast<h2_t>(hash >> 57);
}

inline bool IsEmpty(ctrl_t c) {
  return c == ctrl_t::kEmpty;
}
inline bool IsFull(ctrl_t c) {
  return static_cast<int8_t>(c) >= 0;
}
inline bool IsDeleted(ctrl_t c) {
  return c == ctrl_t::kDeleted;
}
inline bool IsEmptyOrDeleted(ctrl_t c) {
  return c < ctrl_t::kSentinel;
}

// Bytes in a group; every probe reads this many control bytes at once.
inline constexpr size_t kGroupWidth = 8;
// Control bytes after the sentinel that repeat the first slots' bytes, so that a group read
// starting at any slot stays inside the array.
inline constexpr size_t NumClonedBytes() {
  return kGroupWidth - 1;
}

// The lanes of a group that matched, one bit per lane (bit i for lane i).
class BitMask {
 public:
  explicit BitMask(uint32_t mask) : mask_(mask) {}

  BitMask& operator++() {
    mask_ &= mask_ - 1;
    return *this;
  }
  uint32_t operator*() const { return LowestBitSet(); }
  BitMask begin() const { return *this; }
  BitMask end() const { return BitMask(0); }
  friend bool operator==(const BitMask& a, const BitMask& b) { return a.mask_ == b.mask_; }

  explicit operator bool() const { return mask_ != 0; }
  uint32_t LowestBitSet() const { return static_cast<uint32_t>(std::countr_zero(mask_)); }
  uint32_t HighestBitSet() const { return 31 - static_cast<uint32_t>(std::countl_zero(mask_)); }
  // Lanes before the first match, counted from lane 0.
  uint32_t TrailingZeros() const { return static_cast<uint32_t>(std::countr_zero(mask_)); }
  // Lanes after the last match, counted back from lane 7.
  uint32_t LeadingZeros() const {
    return static_cast<uint32_t>(std::countl_zero(mask_ << (32 - kGroupWidth)));
  }
  uint32_t raw() const { return mask_; }

 private:
  uint32_t mask_;
};

// Eight control bytes in the low half of an SSE2 register. The high half is zero and every
// mask is cut to the low eight lanes.
class Group {
 public:
  static constexpr size_t kWidth = kGroupWidth;

  explicit Group(const ctrl_t* pos)
      : ctrl_(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pos))) {}

  // Lanes whose byte equals `hash`.
  BitMask Match(h2_t hash) const {
    // The key goes to the low lanes by a multiply, which is shorter than the SSE2 shuffles.
    // The high lanes hold 0x80, which never equals the zero bytes above the group, so the
    // mask needs no cut on the lookup path.
    const __m128i match = _mm_set_epi64x(static_cast<long long>(0x8080808080808080ULL),
                                         static_cast<long long>(0x0101010101010101ULL * hash));
    return BitMask(Lanes(_mm_cmpeq_epi8(match, ctrl_)));
  }

  BitMask MaskEmpty() const {
    const __m128i empty = _mm_set1_epi8(static_cast<char>(ctrl_t::kEmpty));
    return BitMask(Lanes(_mm_cmpeq_epi8(empty, ctrl_)));
  }

  // Lanes holding an element.
  BitMask MaskFull() const { return BitMask(Lanes(ctrl_) ^ 0xFF); }

  // Lanes that are empty, deleted or the sentinel.
  BitMask MaskNonFull() const { return BitMask(Lanes(ctrl_)); }

  BitMask MaskEmptyOrDeleted() const {
    const __m128i special = _mm_set1_epi8(static_cast<char>(ctrl_t::kSentinel));
    return BitMask(Lanes(_mm_cmpgt_epi8(special, ctrl_)));
  }

  // How many lanes from lane 0 on are empty or deleted.
  uint32_t CountLeadingEmptyOrDeleted() const {
    return static_cast<uint32_t>(std::countr_one(MaskEmptyOrDeleted().raw()));
  }

 private:
  // The zero bytes above the group never compare equal to an empty byte, to the match
  // pattern, or below the sentinel, and have their top bit clear, so every mask but the
  // inverted one (MaskFull) is already confined to the eight lanes.
  static uint32_t Lanes(__m128i bytes) { return static_cast<uint32_t>(_mm_movemask_epi8(bytes)); }

  __m128i ctrl_;
};

// Triangular probing over groups: offsets p, p + 8, p + 24, p + 48, ... modulo the
// capacity + 1 (a power of two), which visits every group once.
class probe_seq {
 public:
  probe_seq(size_t hash, size_t mask) : mask_(mask), offset_(hash & mask) {}

  size_t offset() const { return offset_; }
  size_t offset(size_t i) const { return (offset_ + i) & mask_; }

  void next() {
    index_ += kGroupWidth;
    offset_ += index_;
    offset_ &= mask_;
  }
  // Bytes probed so far (a multiple of the group width).
  size_t index() const { return index_; }

 private:
  size_t mask_;
  size_t offset_;
  size_t index_ = 0;
};

// Control bytes of tables with capacity 1: one full byte, then the sentinel, so that
// incrementing an iterator on the single element reaches the end.
alignas(8) inline constexpr ctrl_t kSooControl[5] = {static_cast<ctrl_t>(0), ctrl_t::kSentinel,
                                                     static_cast<ctrl_t>(0), static_cast<ctrl_t>(0),
                                                     static_cast<ctrl_t>(0)};

inline ctrl_t* SooControl() {
  // Iterators hold non-const control pointers; nothing ever writes through this one.
  return const_cast<ctrl_t*>(kSooControl);
}

}  // namespace container_internal
}  // namespace KVTx_corex
