/*
 * Converts integers of 32, 64 and 128 bits to decimal text in memory supplied by the caller, and
 * computes how long that text will be. Forward writers return the position after the last
 * character, whereas backward writers take the end and return the position of the first character.
 * Signed overloads emit the sign and pass the magnitude to the unsigned ones, and wide values are
 * split by powers of ten until the pieces fit narrower types. Nothing here checks the room
 * available or adds a terminating zero, so callers must size the buffer beforehand, including any
 * padding to a width.
 */
#include "bytes/plenko/bytes/write_int_internal.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace KVTx_plenko {
namespace write_int_internal {

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kTen8 = 100000000;
constexpr uint64_t kTen10 = 10000000000;
constexpr uint64_t kTen18 = 1000000000000000000;
// 10^20 does not fit in 64 bits, hence the product computed in 128.
constexpr u128 kTen20 = static_cast<u128>(kTen10) * kTen10;

// Writers of exactly 4, 8, 10, 18 and 20 digits, leading zeros included. Digits come in pairs
// so that no division per digit is needed.
char* Write4(uint32_t value, char* out) {
  // `value` must be below 10000 so that both halves are valid pairs: 1234 gives 12 and 34, and 7
  // gives "0007". The larger fixed-width writers rely on the same kind of bound, which their
  // callers ensure by dividing first.
  out = WriteDec2Impl(value / 100, out);
  return WriteDec2Impl(value % 100, out);
}

char* Write8(uint32_t value, char* out) {
  out = Write4(value / 10000, out);
  return Write4(value % 10000, out);
}

char* Write10(uint64_t value, char* out) {
  out = WriteDec2Impl(static_cast<uint32_t>(value / kTen8), out);
  return Write8(static_cast<uint32_t>(value % kTen8), out);
}

char* Write18(uint64_t value, char* out) {
  // For a value below 10^18 the quotient is below 10^8, so it fits both the cast and Write8.
  out = Write8(static_cast<uint32_t>(value / kTen10), out);
  return Write10(value % kTen10, out);
}

char* Write20(u128 value, char* out) {
  out = Write10(static_cast<uint64_t>(value / kTen10), out);
  return Write10(static_cast<uint64_t>(value % kTen10), out);
}

char* WriteZeros(size_t count, char* out) {
  std::memset(out, '0', count);
  return out + count;
}

// Length tables: entry k covers values of bit width 2k and 2k + 1 and holds the digit count d
// of the largest such value and 10^(d - 1); a value below that power has one digit fewer.
// Entry 0 covers 0 and 1.
struct SizeEntry {
  uint32_t digits;
  u128 power;
};

// Values sharing an entry differ by a factor of less than 4, so at most one power of ten falls
// among them and a single comparison settles the length. Entry 3, for example, covers 32 to 127
// and holds 3 digits and 100.
template <int kBits>
constexpr std::array<SizeEntry, kBits / 2 + 1> MakeSizeTable() {
  std::array<SizeEntry, kBits / 2 + 1> table{};
  for (int k = 0; k <= kBits / 2; ++k) {
    const int width = 2 * k + 1;
    // The last entry's odd width exceeds the type, so the largest value is capped at the type's
    // maximum. The 128-bit case is written as ~0 because shifting a 128-bit value by 128 is
    // undefined.
    const u128 largest = width >= kBits ? (kBits == 128 ? ~u128{0} : (u128{1} << kBits) - 1)
                                        : (u128{1} << width) - 1;
    uint32_t digits = 1;
    u128 power = 1;
    // Dividing instead of multiplying `power` avoids overflow: for 2^128 - 1 the loop stops at
    // 10^38, and 10^39 would not fit.
    while (largest / power >= 10) {
      power *= 10;
      ++digits;
    }
    // A power of 0 in entry 0 keeps the subtraction from ever applying there, so the value 0
    // counts as one digit rather than none.
    table[k] = SizeEntry{digits, k == 0 ? u128{0} : power};
  }
  return table;
}

constexpr std::array<SizeEntry, 17> kSizeTable32 = MakeSizeTable<32>();
constexpr std::array<SizeEntry, 33> kSizeTable64 = MakeSizeTable<64>();
constexpr std::array<SizeEntry, 65> kSizeTable128 = MakeSizeTable<128>();

int BitWidth(u128 value) {
  const uint64_t high = static_cast<uint64_t>(value >> 64);
  return high != 0 ? 64 + std::bit_width(high) : std::bit_width(static_cast<uint64_t>(value));
}

template <typename Unsigned, typename Signed>
Unsigned Magnitude(Signed value) {
  // Negation happens after the conversion to unsigned, where it wraps by definition. The smallest
  // int32_t thus gives 2147483648, while negating it as a signed value would overflow.
  return value < 0 ? Unsigned{0} - static_cast<Unsigned>(value) : static_cast<Unsigned>(value);
}

}  // namespace

// Forwards.

char* WriteDec(uint32_t value, char* out) {
  // The ladder picks the digit count, then writes an odd leading digit alone and the rest in
  // fixed-width groups, so no leading zeros appear: 1234567 becomes 1, 23 and 4567.
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) return WriteDec2Impl(value, out);
  if (value < 1000) {
    *out++ = static_cast<char>('0' + value / 100);
    return WriteDec2Impl(value % 100, out);
  }
  if (value < 10000) return Write4(value, out);
  if (value < 100000) {
    *out++ = static_cast<char>('0' + value / 10000);
    return Write4(value % 10000, out);
  }
  if (value < 1000000) {
    out = WriteDec2Impl(value / 10000, out);
    return Write4(value % 10000, out);
  }
  if (value < 10000000) {
    *out++ = static_cast<char>('0' + value / 1000000);
    value %= 1000000;
    out = WriteDec2Impl(value / 10000, out);
    return Write4(value % 10000, out);
  }
  if (value < kTen8) return Write8(value, out);
  if (value < 10 * kTen8) {
    *out++ = static_cast<char>('0' + value / kTen8);
    return Write8(static_cast<uint32_t>(value % kTen8), out);
  }
  out = WriteDec2Impl(static_cast<uint32_t>(value / kTen8), out);
  return Write8(static_cast<uint32_t>(value % kTen8), out);
}

char* WriteDec(uint64_t value, char* out) {
  if (value <= std::numeric_limits<uint32_t>::max()) {
    return WriteDec(static_cast<uint32_t>(value), out);
  }
  // Values reaching this line exceed 4294967295 and so have exactly ten digits, which lets Write10
  // run without producing leading zeros.
  if (value < kTen10) return Write10(value, out);
  // The quotient is at most 1844674407, so the cast to 32 bits loses nothing. The low ten digits
  // must keep their zeros, as they follow other digits.
  out = WriteDec(static_cast<uint32_t>(value / kTen10), out);
  return Write10(value % kTen10, out);
}

char* WriteDec(uint128 value, char* out) {
  const u128 native = value.native();
  if (native >> 64 == 0) return WriteDec(static_cast<uint64_t>(native), out);
  if (native >= kTen20) {
    // Even for the largest 128-bit value the quotient is about 3.4 * 10^18, which fits in 64 bits.
    out = WriteDec(static_cast<uint64_t>(native / kTen20), out);
    return Write20(native % kTen20, out);
  }
  // From 2^64 to 10^20: two leading digits, then eighteen.
  out = WriteDec(static_cast<uint32_t>(native / kTen18), out);
  return Write18(static_cast<uint64_t>(native % kTen18), out);
}

char* WriteDec(int32_t value, char* out) {
  if (value < 0) *out++ = '-';
  return WriteDec(Magnitude<uint32_t>(value), out);
}

char* WriteDec(int64_t value, char* out) {
  if (value < 0) *out++ = '-';
  return WriteDec(Magnitude<uint64_t>(value), out);
}

char* WriteDec(int128 value, char* out) {
  const __int128 native = static_cast<__int128>(value);
  if (native < 0) *out++ = '-';
  return WriteDec(uint128(Magnitude<u128>(native)), out);
}

// Forwards with a width: each digit count is also taken when the width asks for it, so the
// missing leading digits come out as '0'.

char* WriteDec(uint32_t value, char* out, size_t width) {
  // `width` is a minimum, never a truncation. Zeros beyond the ten digits a 32-bit value can need
  // are written here, and the ladder supplies the rest: 42 with width 5 fails every test up to
  // four digits, then comes out as 0 and "0042".
  if (width > 10) {
    out = WriteZeros(width - 10, out);
    width = 10;
  }
  if (value < 10 && width <= 1) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100 && width <= 2) return WriteDec2Impl(value, out);
  if (value < 1000 && width <= 3) {
    *out++ = static_cast<char>('0' + value / 100);
    return WriteDec2Impl(value % 100, out);
  }
  if (value < 10000 && width <= 4) return Write4(value, out);
  if (value < 100000 && width <= 5) {
    *out++ = static_cast<char>('0' + value / 10000);
    return Write4(value % 10000, out);
  }
  if (value < 1000000 && width <= 6) {
    out = WriteDec2Impl(value / 10000, out);
    return Write4(value % 10000, out);
  }
  if (value < 10000000 && width <= 7) {
    *out++ = static_cast<char>('0' + value / 1000000);
    value %= 1000000;
    out = WriteDec2Impl(value / 10000, out);
    return Write4(value % 10000, out);
  }
  if (value < kTen8 && width <= 8) return Write8(value, out);
  if (value < 10 * kTen8 && width <= 9) {
    *out++ = static_cast<char>('0' + value / kTen8);
    return Write8(static_cast<uint32_t>(value % kTen8), out);
  }
  out = WriteDec2Impl(static_cast<uint32_t>(value / kTen8), out);
  return Write8(static_cast<uint32_t>(value % kTen8), out);
}

char* WriteDec(uint64_t value, char* out, size_t width) {
  if (width > 20) {
    out = WriteZeros(width - 20, out);
    width = 20;
  }
  if (value <= std::numeric_limits<uint32_t>::max() && width <= 10) {
    return WriteDec(static_cast<uint32_t>(value), out, width);
  }
  if (value < kTen10 && width <= 10) return Write10(value, out);
  // This also handles small values with a large width: 5 with width 12 writes an upper part of 0
  // as "00", then "0000000005". At widths up to 10 the upper part is nonzero and takes its natural
  // length.
  out = WriteDec(static_cast<uint32_t>(value / kTen10), out, width > 10 ? width - 10 : 0);
  return Write10(value % kTen10, out);
}

char* WriteDec(uint128 value, char* out, size_t width) {
  if (width > 39) {
    out = WriteZeros(width - 39, out);
    width = 39;
  }
  const u128 native = value.native();
  if (native >> 64 == 0 && width <= 20) {
    return WriteDec(static_cast<uint64_t>(native), out, width);
  }
  // The value is at least 2^64 here, so it has exactly 20 digits and already satisfies any width
  // up to 20.
  if (native < kTen20 && width <= 20) {
    out = WriteDec(static_cast<uint32_t>(native / kTen18), out);
    return Write18(static_cast<uint64_t>(native % kTen18), out);
  }
  out = WriteDec(static_cast<uint64_t>(native / kTen20), out, width > 20 ? width - 20 : 0);
  return Write20(native % kTen20, out);
}

char* WriteDec(int32_t value, char* out, size_t width) {
  if (value >= 0) return WriteDec(static_cast<uint32_t>(value), out, width);
  *out++ = '-';
  // The minus sign counts towards the width and precedes the zeros, so -42 with width 5 gives
  // "-0042". The test for 0 prevents the unsigned subtraction from wrapping to a huge width.
  return WriteDec(Magnitude<uint32_t>(value), out, width > 0 ? width - 1 : 0);
}

char* WriteDec(int64_t value, char* out, size_t width) {
  if (value >= 0) return WriteDec(static_cast<uint64_t>(value), out, width);
  *out++ = '-';
  return WriteDec(Magnitude<uint64_t>(value), out, width > 0 ? width - 1 : 0);
}

char* WriteDec(int128 value, char* out, size_t width) {
  const __int128 native = static_cast<__int128>(value);
  if (native >= 0) return WriteDec(uint128(static_cast<u128>(native)), out, width);
  *out++ = '-';
  return WriteDec(uint128(Magnitude<u128>(native)), out, width > 0 ? width - 1 : 0);
}

// Backwards: pairs of digits from the end, the wide types first working down to 32 bits.

char* WriteDecBackward(uint32_t value, char* end) {
  // 12345 leaves as 45, then 23, and the final 1 is written alone below. Zero skips the loop and
  // still produces one digit.
  while (value >= 100) {
    end -= 2;
    WriteDec2Impl(value % 100, end);
    value /= 100;
  }
  if (value >= 10) {
    end -= 2;
    WriteDec2Impl(value, end);
    return end;
  }
  *--end = static_cast<char>('0' + value);
  return end;
}

char* WriteDecBackward(uint64_t value, char* end) {
  // Each pass removes two digits until the cheaper 32-bit loop can take over. What remains is
  // never zero after a pass, so no stray leading 0 is written: 4294967296 writes 96 and leaves
  // 42949672.
  while (value > std::numeric_limits<uint32_t>::max()) {
    end -= 2;
    WriteDec2Impl(static_cast<uint32_t>(value % 100), end);
    value /= 100;
  }
  return WriteDecBackward(static_cast<uint32_t>(value), end);
}

char* WriteDecBackward(uint128 value, char* end) {
  u128 native = value.native();
  while (native >> 64 != 0) {
    end -= 2;
    WriteDec2Impl(static_cast<uint32_t>(native % 100), end);
    native /= 100;
  }
  return WriteDecBackward(static_cast<uint64_t>(native), end);
}

char* WriteDecBackward(int32_t value, char* end) {
  end = WriteDecBackward(Magnitude<uint32_t>(value), end);
  // The sign goes in last because this direction fills the text from its end towards its start.
  if (value < 0) *--end = '-';
  return end;
}

char* WriteDecBackward(int64_t value, char* end) {
  end = WriteDecBackward(Magnitude<uint64_t>(value), end);
  if (value < 0) *--end = '-';
  return end;
}

char* WriteDecBackward(int128 value, char* end) {
  const __int128 native = static_cast<__int128>(value);
  end = WriteDecBackward(uint128(Magnitude<u128>(native)), end);
  if (native < 0) *--end = '-';
  return end;
}

// Lengths.

size_t StringifiedSize(uint32_t value) {
  // 999 and 1000 both have bit width 10 and use entry 5, which holds 4 digits and 1000; the
  // comparison gives 3 for the first and 4 for the second.
  const SizeEntry& entry = kSizeTable32[std::bit_width(value) / 2];
  return entry.digits - (value < entry.power ? 1 : 0);
}

size_t StringifiedSize(uint64_t value) {
  const SizeEntry& entry = kSizeTable64[std::bit_width(value) / 2];
  return entry.digits - (value < entry.power ? 1 : 0);
}

size_t StringifiedSize(uint128 value) {
  const u128 native = value.native();
  const SizeEntry& entry = kSizeTable128[BitWidth(native) / 2];
  return entry.digits - (native < entry.power ? 1 : 0);
}

size_t StringifiedSize(int32_t value) {
  // The sign takes one more character, so the smallest int32_t needs 10 + 1 = 11.
  return StringifiedSize(Magnitude<uint32_t>(value)) + (value < 0 ? 1 : 0);
}

size_t StringifiedSize(int64_t value) {
  return StringifiedSize(Magnitude<uint64_t>(value)) + (value < 0 ? 1 : 0);
}

size_t StringifiedSize(int128 value) {
  const __int128 native = static_cast<__int128>(value);
  return StringifiedSize(uint128(Magnitude<u128>(native))) + (native < 0 ? 1 : 0);
}

}  // namespace write_int_internal
}  // namespace KVTx_plenko
