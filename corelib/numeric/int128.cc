#include "corelib/numeric/int128.h"

#include <cmath>
#include <ostream>
#include <sstream>

namespace KVTx_corex {
namespace {

// Number of significant bits; 0 for 0.
int Fls128(uint128 n) {
  const uint64_t hi = Uint128High64(n);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  const uint64_t lo = Uint128Low64(n);
  return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// Shift-and-subtract long division. Formatting divides only twice per number, so this is
// not worth a faster algorithm.
void DivModImpl(uint128 dividend, uint128 divisor, uint128* quotient_ret, uint128* remainder_ret) {
  if (divisor > dividend) {
    *quotient_ret = 0;
    *remainder_ret = dividend;
    return;
  }
  if (divisor == dividend) {
    *quotient_ret = 1;
    *remainder_ret = 0;
    return;
  }
  uint128 denominator = divisor;
  uint128 quotient = 0;
  const int shift = Fls128(dividend) - Fls128(denominator);
  denominator <<= shift;
  for (int i = 0; i <= shift; ++i) {
    quotient <<= 1;
    if (dividend >= denominator) {
      dividend -= denominator;
      quotient |= 1;
    }
    denominator >>= 1;
  }
  *quotient_ret = quotient;
  *remainder_ret = dividend;
}

// Truncates a floating-point value toward zero. Values the type cannot hold are clamped
// instead of being undefined: NaN and anything not above -1 give 0, 2^128 and above the
// largest value.
template <typename T>
uint128 MakeUint128FromFloat(T v) {
  if (!(v > -1)) return 0;
  if (v >= std::ldexp(static_cast<T>(1), 128)) return Uint128Max();
  if (v >= std::ldexp(static_cast<T>(1), 64)) {
    const uint64_t hi = static_cast<uint64_t>(std::ldexp(v, -64));
    const uint64_t lo = static_cast<uint64_t>(v - std::ldexp(static_cast<T>(hi), 64));
    return MakeUint128(hi, lo);
  }
  return MakeUint128(0, static_cast<uint64_t>(v));
}

template <typename T>
int128 MakeInt128FromFloat(T v) {
  if (std::isnan(v)) return 0;
  // Magnitudes of 2^127 and more are out of range on both sides, except -2^127 itself.
  const T limit = std::ldexp(static_cast<T>(1), 127);
  if (v >= limit) return Int128Max();
  if (v <= -limit) return Int128Min();
  if (v < 0) return -int128(MakeUint128FromFloat(-v));
  return int128(MakeUint128FromFloat(v));
}

std::string Uint128ToFormattedString(uint128 v, std::ios_base::fmtflags flags) {
  // Three chunks, each below the divisor and so printable by the stream's 64-bit path.
  uint128 div;
  int div_base_log;
  switch (flags & std::ios::basefield) {
  case std::ios::hex:
    div = 0x1000000000000000;  // 16^15
    div_base_log = 15;
    break;
  case std::ios::oct:
    div = 01000000000000000000000;  // 8^21
    div_base_log = 21;
    break;
  default:
    div = 10000000000000000000u;  // 10^19
    div_base_log = 19;
    break;
  }

  std::ostringstream os;
  const std::ios_base::fmtflags copy_mask =
      std::ios::basefield | std::ios::showbase | std::ios::uppercase;
  os.setf(flags & copy_mask, copy_mask);

  uint128 high = v;
  uint128 low;
  DivModImpl(high, div, &high, &low);
  uint128 mid;
  DivModImpl(high, div, &high, &mid);
  if (Uint128Low64(high) != 0) {
    os << Uint128Low64(high);
    os << std::noshowbase;
    os.fill('0');
    os.width(div_base_log);
    os << Uint128Low64(mid);
    os.width(div_base_log);
  } else if (Uint128Low64(mid) != 0) {
    os << Uint128Low64(mid);
    os << std::noshowbase;
    os.fill('0');
    os.width(div_base_log);
  }
  os << Uint128Low64(low);
  return os.str();
}

uint128 UnsignedAbsoluteValue(int128 v) {
  return Int128High64(v) < 0 ? -uint128(v) : uint128(v);
}

// Pads `rep` to the stream's width with its fill character (on the right for left
// adjustment; after the first `internal_at` characters for internal adjustment; otherwise on
// the left), writes it and resets the width.
void PadAndWrite(std::ostream& os, std::ios_base::fmtflags flags, std::string rep,
                 size_t internal_at) {
  const std::streamsize width = os.width(0);
  if (width > 0 && static_cast<size_t>(width) > rep.size()) {
    const size_t count = static_cast<size_t>(width) - rep.size();
    const char fill = os.fill();
    switch (flags & std::ios::adjustfield) {
    case std::ios::left:
      rep.append(count, fill);
      break;
    case std::ios::internal:
      rep.insert(internal_at, count, fill);
      break;
    default:
      rep.insert(0, count, fill);
      break;
    }
  }
  os << rep;
}

}  // namespace

std::string uint128::ToString() const {
  return Uint128ToFormattedString(*this, std::ios_base::dec);
}

std::string int128::ToString() const {
  std::string rep;
  if (Int128High64(*this) < 0) rep = "-";
  rep.append(Uint128ToFormattedString(UnsignedAbsoluteValue(*this), std::ios_base::dec));
  return rep;
}

std::ostream& operator<<(std::ostream& os, uint128 v) {
  const std::ios_base::fmtflags flags = os.flags();
  std::string rep = Uint128ToFormattedString(v, flags);
  PadAndWrite(os, flags, std::move(rep), /*internal_at=*/
              (flags & std::ios::showbase) != 0 && (flags & std::ios::basefield) == std::ios::hex &&
                      v != 0
                  ? 2
                  : 0);
  return os;
}

std::ostream& operator<<(std::ostream& os, int128 v) {
  const std::ios_base::fmtflags flags = os.flags();
  std::string rep;
  size_t internal_at = 0;
  const bool print_as_decimal = (flags & std::ios::basefield) != std::ios::hex &&
                                (flags & std::ios::basefield) != std::ios::oct;
  if (print_as_decimal) {
    if (Int128High64(v) < 0) {
      rep = "-";
    } else if (flags & std::ios::showpos) {
      rep = "+";
    }
    rep.append(Uint128ToFormattedString(UnsignedAbsoluteValue(v), flags));
    if (!rep.empty() && (rep[0] == '-' || rep[0] == '+')) internal_at = 1;
  } else {
    rep = Uint128ToFormattedString(uint128(v), flags);
    if ((flags & std::ios::showbase) != 0 && (flags & std::ios::basefield) == std::ios::hex &&
        v != 0) {
      internal_at = 2;
    }
  }
  PadAndWrite(os, flags, std::move(rep), internal_at);
  return os;
}

uint128::uint128(float v) : uint128(MakeUint128FromFloat(v)) {}
uint128::uint128(double v) : uint128(MakeUint128FromFloat(v)) {}
uint128::uint128(long double v) : uint128(MakeUint128FromFloat(v)) {}

int128::int128(float v) : int128(MakeInt128FromFloat(v)) {}
int128::int128(double v) : int128(MakeInt128FromFloat(v)) {}
int128::int128(long double v) : int128(MakeInt128FromFloat(v)) {}

}  // namespace KVTx_corex
