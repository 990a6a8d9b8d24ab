// Duration arithmetic, division, conversions and the duration text format.

#include "corelib/time/time.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace KVTx_corex {
namespace {

using time_internal::GetSeconds;
using time_internal::GetTicks;
using time_internal::IsInfiniteDuration;
using time_internal::kTicksPerSecond;
using time_internal::MakeDuration;
using time_internal::MakeNegInfinity;
using time_internal::MakePosInfinity;

using uint128 = unsigned __int128;

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr uint128 kUint128Max = ~uint128{0};

// Seconds are floored and ticks count upward from them, so the sign of the whole span sits in the
// seconds field: one tick below zero is second -1 with 3,999,999,999 ticks.
inline bool IsNegative(Duration d) {
  return GetSeconds(d) < 0;
}

// The magnitude of a finite span as a tick count; at most 2^63 seconds worth of ticks, so it
// fits comfortably in 128 bits.
inline uint128 MakeU128Ticks(Duration d) {
  int64_t sec = GetSeconds(d);
  uint32_t ticks = GetTicks(d);
  uint64_t magnitude;
  if (sec < 0) {
    // -(sec + 1) cannot overflow even for INT64_MIN; the ticks borrow the extra second.
    magnitude = static_cast<uint64_t>(-(sec + 1));
    // For second -1 with 3,999,999,999 ticks this gives 0 whole seconds plus 4,000,000,000 -
    // 3,999,999,999 = 1 tick.
    return static_cast<uint128>(magnitude) * kTicksPerSecond + (uint64_t{kTicksPerSecond} - ticks);
  }
  magnitude = static_cast<uint64_t>(sec);
  return static_cast<uint128>(magnitude) * kTicksPerSecond + ticks;
}

// Turns a tick magnitude back into a span; 2^63 seconds or more give an infinity, except that
// exactly 2^63 seconds negative is the finite smallest span.
inline Duration MakeDurationFromU128(uint128 u, bool negative) {
  const uint64_t hi = static_cast<uint64_t>(u >> 64);
  const uint64_t lo = static_cast<uint64_t>(u);
  if (hi >= 2'000'000'000u) {
    // 2^63 s = 2,000,000,000 × 2^64 ticks.
    if (negative && hi == 2'000'000'000u && lo == 0) return MakeDuration(kInt64Min, 0);
    return negative ? MakeNegInfinity() : MakePosInfinity();
  }
  uint64_t sec;
  uint32_t ticks;
  if (hi == 0) {
    sec = lo / kTicksPerSecond;
    ticks = static_cast<uint32_t>(lo % kTicksPerSecond);
  } else {
    sec = static_cast<uint64_t>(u / kTicksPerSecond);
    ticks = static_cast<uint32_t>(u % kTicksPerSecond);
  }
  if (!negative) return MakeDuration(static_cast<int64_t>(sec), ticks);
  int64_t s = -static_cast<int64_t>(sec);
  // Goes back to floored form: a magnitude of 1 tick has sec 0 and ticks 1, which become second -1
  // with 3,999,999,999 ticks. Without ticks the negated seconds are already exact.
  if (ticks != 0) {
    --s;
    ticks = kTicksPerSecond - ticks;
  }
  return MakeDuration(s, ticks);
}

// The infinity with the sign of (a < 0) XOR (b < 0).
inline Duration InfinityWithSign(bool negative) {
  return negative ? MakeNegInfinity() : MakePosInfinity();
}

// Negates in unsigned arithmetic, where wrapping is defined, so INT64_MIN gives 2^63 instead of
// overflowing a signed negation.
inline uint64_t UnsignedAbs(int64_t r) {
  return r < 0 ? uint64_t{0} - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
}

// Adds two second counts and replaces the seconds of *d, keeping its ticks. The range tests guard
// the cast, which is undefined for a double outside int64_t. On false, *d already holds the
// infinity the caller has to return; -2^63 counts as out of range here.
inline bool SafeAddRepHi(double a_hi, double b_hi, Duration* d) {
  // 2^63 as a double.
  constexpr double kTwo63 = 9223372036854775808.0;
  const double c = a_hi + b_hi;
  if (c >= kTwo63) {
    *d = MakePosInfinity();
    return false;
  }
  if (c <= -kTwo63) {
    *d = MakeNegInfinity();
    return false;
  }
  *d = MakeDuration(static_cast<int64_t>(c), GetTicks(*d));
  return true;
}

// Scales `d` by the double `r` with `op` (multiplication or division) component-wise, then
// recombines with the ticks rounded half away from zero.
template <typename Op>
Duration ScaleDouble(Duration d, double r, Op op) {
  const double hi_doub = op(static_cast<double>(GetSeconds(d)), r);
  const double lo_doub = op(static_cast<double>(GetTicks(d)), r);

  double hi_int = 0;
  const double hi_frac = std::modf(hi_doub, &hi_int);

  double lo_int = 0;
  // The fraction left over from the seconds joins the scaled ticks, both expressed in seconds. For
  // -3 s × 0.5 the seconds split into -1 and -0.5, so lo64 becomes -2,000,000,000.
  const double lo_frac = std::modf(lo_doub / kTicksPerSecond + hi_frac, &lo_int);

  int64_t lo64 = static_cast<int64_t>(std::round(lo_frac * kTicksPerSecond));

  Duration ans;
  if (!SafeAddRepHi(hi_int, lo_int, &ans)) return ans;
  int64_t hi64 = GetSeconds(ans);
  if (!SafeAddRepHi(static_cast<double>(hi64), static_cast<double>(lo64 / kTicksPerSecond), &ans)) {
    return ans;
  }
  hi64 = GetSeconds(ans);
  lo64 %= kTicksPerSecond;
  // Brings the ticks back to a non-negative count: -1 s and -2,000,000,000 ticks become second -2
  // with 2,000,000,000 ticks, which is -1.5 s.
  if (lo64 < 0) {
    // hi64 is above INT64_MIN here: SafeAddRepHi refused -2^63.
    --hi64;
    lo64 += kTicksPerSecond;
  }
  return MakeDuration(hi64, static_cast<uint32_t>(lo64));
}

// Fast division of a non-negative span by a sub-second unit: no 128-bit arithmetic.
// kMaxSeconds keeps seconds × units-per-second + ticks / ticks-per-unit below INT64_MAX.
template <int64_t kPerSecond, int64_t kMaxSeconds>
inline bool FastDivBySubSecondUnit(Duration num, Duration den, int64_t* q, Duration* rem) {
  constexpr uint32_t kTicksPerUnit = static_cast<uint32_t>(kTicksPerSecond / kPerSecond);
  if (GetSeconds(den) != 0 || GetTicks(den) != kTicksPerUnit) return false;
  const int64_t sec = GetSeconds(num);
  if (sec < 0 || sec >= kMaxSeconds) return false;
  const uint32_t ticks = GetTicks(num);
  *q = sec * kPerSecond + ticks / kTicksPerUnit;
  *rem = MakeDuration(0, ticks % kTicksPerUnit);
  return true;
}

// Answers the divisions that 64-bit arithmetic can do: by 1 ns, 100 ns, 1 us or 1 ms for a
// non-negative dividend, and by whole positive seconds for either sign. After false nothing has
// been written and the caller must use IDivSlowPath.
inline bool IDivFastPath(Duration num, Duration den, int64_t* q, Duration* rem) {
  if (IsInfiniteDuration(num) || IsInfiniteDuration(den)) return false;
  // Each limit is (INT64_MAX - 4,000,000,000) / units per second.
  if (GetSeconds(den) == 0) {
    return FastDivBySubSecondUnit<1'000'000'000, 9'223'372'032>(num, den, q, rem) ||
           FastDivBySubSecondUnit<10'000'000, 922'337'203'285>(num, den, q, rem) ||
           FastDivBySubSecondUnit<1'000'000, 9'223'372'032'854>(num, den, q, rem) ||
           FastDivBySubSecondUnit<1'000, 9'223'372'032'854'775>(num, den, q, rem);
  }
  if (GetSeconds(den) > 0 && GetTicks(den) == 0) {
    const int64_t num_sec = GetSeconds(num);
    const int64_t den_sec = GetSeconds(den);
    const uint32_t ticks = GetTicks(num);
    if (num_sec >= 0) {
      if (den_sec == 1) {
        *q = num_sec;
        *rem = MakeDuration(0, ticks);
        return true;
      }
      *q = num_sec / den_sec;
      *rem = MakeDuration(num_sec % den_sec, ticks);
      return true;
    }
    // Integer division truncates, so the floored seconds are first raised to the truncated count
    // and the remainder is floored again. For -2.5 s (second -3, 2,000,000,000 ticks) by 2 s, s is
    // -2, the quotient -1 and the remainder second -1 with 2,000,000,000 ticks, or -0.5 s.
    const int64_t s = num_sec + (ticks != 0 ? 1 : 0);
    *q = s / den_sec;
    *rem = MakeDuration(s % den_sec - (ticks != 0 ? 1 : 0), ticks);
    return true;
  }
  return false;
}

// The general division. `saturate` limits the quotient to the int64 range; the remainder is
// always computed from the exact quotient.
int64_t IDivSlowPath(bool saturate, Duration num, Duration den, Duration* rem) {
  const bool num_neg = IsNegative(num);
  const bool den_neg = IsNegative(den);
  const bool quotient_neg = num_neg != den_neg;

  // This test precedes the one for an infinite divisor, so infinity by infinity saturates instead
  // of giving 0. Zero counts as non-negative, so dividing by it follows the dividend's sign.
  if (IsInfiniteDuration(num) || den == ZeroDuration()) {
    *rem = num_neg ? MakeNegInfinity() : MakePosInfinity();
    return quotient_neg ? kInt64Min : kInt64Max;
  }
  if (IsInfiniteDuration(den)) {
    *rem = num;
    return 0;
  }

  const uint128 a = MakeU128Ticks(num);
  const uint128 b = MakeU128Ticks(den);
  // Dividing magnitudes and applying signs afterwards truncates the quotient toward zero and gives
  // the remainder the dividend's sign: -7 s by -3 s is 2 with -1 s left.
  const uint128 quotient = a / b;
  *rem = MakeDurationFromU128(a - quotient * b, num_neg);

  if (saturate && quotient > static_cast<uint128>(kInt64Max)) {
    return quotient_neg ? kInt64Min : kInt64Max;
  }
  // Without saturation only the remainder is used, so a truncated quotient is harmless.
  const uint64_t q64 = static_cast<uint64_t>(quotient);
  return quotient_neg ? static_cast<int64_t>(uint64_t{0} - q64) : static_cast<int64_t>(q64);
}

}  // namespace

Duration& Duration::operator%=(Duration rhs) {
  int64_t q = 0;
  Duration rem;
  if (!IDivFastPath(*this, rhs, &q, &rem)) IDivSlowPath(false, *this, rhs, &rem);
  return *this = rem;
}

// Multiplies the tick magnitude exactly and restores the sign at the end. Products of 2^63 seconds
// or more become infinities, except that exactly -2^63 seconds stays finite. An infinite span
// stays infinite even when r is zero.
Duration& Duration::MulInt(int64_t r) {
  const bool negative = (r < 0) != IsNegative(*this);
  if (IsInfiniteDuration(*this)) return *this = InfinityWithSign(negative);
  const uint128 a = MakeU128Ticks(*this);
  const uint64_t b = UnsignedAbs(r);
  uint128 product;
  if ((a >> 32) == 0 && (b >> 32) == 0) {
    product = static_cast<uint64_t>(a) * b;  // both below 2^32: one 64-bit product
  } else if (__builtin_mul_overflow(a, static_cast<uint128>(b), &product)) {
    product = kUint128Max;
  }
  return *this = MakeDurationFromU128(product, negative);
}

// Truncates toward zero because only the magnitude is divided: 1 ns is 4 ticks, and 4 / 8 gives 0.
// Zero divided by zero is the positive infinity.
Duration& Duration::DivInt(int64_t r) {
  const bool negative = (r < 0) != IsNegative(*this);
  if (IsInfiniteDuration(*this) || r == 0) return *this = InfinityWithSign(negative);
  return *this = MakeDurationFromU128(MakeU128Ticks(*this) / UnsignedAbs(r), negative);
}

// NaN gives the negative infinity whatever the span's sign. An infinite factor gives an infinity
// by the usual sign rule, even for a zero span.
Duration& Duration::MulDouble(double r) {
  if (IsInfiniteDuration(*this) || !std::isfinite(r)) {
    const bool negative = std::isnan(r) || std::signbit(r) != IsNegative(*this);
    return *this = InfinityWithSign(negative);
  }
  return *this = ScaleDouble(*this, r, [](double a, double b) { return a * b; });
}

// An infinite divisor gets no special case, since ScaleDouble brings both parts of a finite span
// to zero. The sign of a zero divisor is read with signbit, so 1 s / -0.0 is the negative
// infinity.
Duration& Duration::DivDouble(double r) {
  if (IsInfiniteDuration(*this) || r == 0.0 || std::isnan(r)) {
    const bool negative = std::isnan(r) || std::signbit(r) != IsNegative(*this);
    return *this = InfinityWithSign(negative);
  }
  return *this = ScaleDouble(*this, r, [](double a, double b) { return a / b; });
}

Duration Seconds(double n) {
  constexpr double kTwo63 = 9223372036854775808.0;
  // The range tests must precede the cast to int64_t, which is undefined for 2^63 or more. NaN and
  // -2^63 itself both become the negative infinity.
  if (std::isnan(n) || n <= -kTwo63) return MakeNegInfinity();
  if (n >= kTwo63) return MakePosInfinity();
  const double magnitude = std::fabs(n);
  double whole = 0;
  const double frac = std::modf(magnitude, &whole);
  int64_t sec = static_cast<int64_t>(whole);
  double ticks = std::round(frac * kTicksPerSecond);
  if (ticks >= kTicksPerSecond) {
    // The fraction rounded up to a whole second.
    ticks = 0;
    if (sec == kInt64Max) return n < 0 ? MakeNegInfinity() : MakePosInfinity();
    ++sec;
  }
  const Duration d = MakeDuration(sec, static_cast<uint32_t>(ticks));
  return n < 0 ? -d : d;
}

// The operands are copies, so rem may point at the caller's own dividend, as FormatDuration relies
// on. For finite operands and a nonzero divisor the remainder stays exact even when the quotient
// saturates.
int64_t IDivDuration(Duration num, Duration den, Duration* rem) {
  int64_t q = 0;
  if (IDivFastPath(num, den, &q, rem)) return q;
  return IDivSlowPath(true, num, den, rem);
}

// Both spans become tick counts held in a double, so large ones lose their low digits. For
// example, 3 s by 2 s is 1.2e10 / 8e9 = 1.5. Infinity by infinity gives a signed infinity, not
// NaN.
double FDivDuration(Duration num, Duration den) {
  if (IsInfiniteDuration(num) || den == ZeroDuration()) {
    return IsNegative(num) == IsNegative(den) ? std::numeric_limits<double>::infinity()
                                              : -std::numeric_limits<double>::infinity();
  }
  if (IsInfiniteDuration(den)) return 0.0;
  const double a = static_cast<double>(GetSeconds(num)) * kTicksPerSecond + GetTicks(num);
  const double b = static_cast<double>(GetSeconds(den)) * kTicksPerSecond + GetTicks(den);
  return a / b;
}

// Taking away the remainder rounds toward zero. An infinite d leaves an infinite remainder, and
// subtraction keeps an infinite left operand, so d comes back unchanged.
Duration Trunc(Duration d, Duration unit) {
  return d - (d % unit);
}

Duration Floor(Duration d, Duration unit) {
  const Duration td = Trunc(d, unit);
  if (td <= d) return td;
  return td - (unit < ZeroDuration() ? -unit : unit);
}

Duration Ceil(Duration d, Duration unit) {
  const Duration td = Trunc(d, unit);
  if (td >= d) return td;
  return td + (unit < ZeroDuration() ? -unit : unit);
}

// The shift admits seconds below 2^33, and 2^33 × 1,000,000,000 is about 8.6e18, which fits in
// int64_t. Negative, larger and infinite spans take the division, which truncates toward zero and
// saturates. The two functions below use 2^43 and 2^53 likewise.
int64_t ToInt64Nanoseconds(Duration d) {
  const int64_t sec = GetSeconds(d);
  if (sec >= 0 && (sec >> 33) == 0) return sec * 1'000'000'000 + GetTicks(d) / 4;
  Duration rem;
  return IDivDuration(d, Nanoseconds(1), &rem);
}

int64_t ToInt64Microseconds(Duration d) {
  const int64_t sec = GetSeconds(d);
  if (sec >= 0 && (sec >> 43) == 0) return sec * 1'000'000 + GetTicks(d) / 4'000;
  Duration rem;
  return IDivDuration(d, Microseconds(1), &rem);
}

int64_t ToInt64Milliseconds(Duration d) {
  const int64_t sec = GetSeconds(d);
  if (sec >= 0 && (sec >> 53) == 0) return sec * 1'000 + GetTicks(d) / 4'000'000;
  Duration rem;
  return IDivDuration(d, Milliseconds(1), &rem);
}

double ToDoubleNanoseconds(Duration d) {
  return FDivDuration(d, Nanoseconds(1));
}
double ToDoubleMicroseconds(Duration d) {
  return FDivDuration(d, Microseconds(1));
}
double ToDoubleMilliseconds(Duration d) {
  return FDivDuration(d, Milliseconds(1));
}
double ToDoubleSeconds(Duration d) {
  return FDivDuration(d, Seconds(1));
}
double ToDoubleMinutes(Duration d) {
  return FDivDuration(d, Minutes(1));
}
double ToDoubleHours(Duration d) {
  return FDivDuration(d, Hours(1));
}

std::chrono::nanoseconds ToChronoNanoseconds(Duration d) {
  return std::chrono::nanoseconds(ToInt64Nanoseconds(d));
}
std::chrono::microseconds ToChronoMicroseconds(Duration d) {
  return std::chrono::microseconds(ToInt64Microseconds(d));
}
std::chrono::milliseconds ToChronoMilliseconds(Duration d) {
  return std::chrono::milliseconds(ToInt64Milliseconds(d));
}

namespace {
// Whole seconds truncated toward zero; infinities saturate.
int64_t TruncatedSeconds(Duration d) {
  const int64_t sec = GetSeconds(d);
  if (IsInfiniteDuration(d)) return sec;
  // The floored seconds of a negative span with ticks lie one below the truncated count: -1.5 s is
  // stored with second -2 and yields -1.
  return (sec < 0 && GetTicks(d) != 0) ? sec + 1 : sec;
}
}  // namespace

std::chrono::seconds ToChronoSeconds(Duration d) {
  return std::chrono::seconds(TruncatedSeconds(d));
}
std::chrono::minutes ToChronoMinutes(Duration d) {
  if (IsInfiniteDuration(d)) return std::chrono::minutes(GetSeconds(d));
  return std::chrono::minutes(TruncatedSeconds(d) / 60);
}
std::chrono::hours ToChronoHours(Duration d) {
  if (IsInfiniteDuration(d)) return std::chrono::hours(GetSeconds(d));
  return std::chrono::hours(TruncatedSeconds(d) / 3600);
}

timespec ToTimespec(Duration d) {
  timespec ts{};
  if (IsInfiniteDuration(d)) {
    if (IsNegative(d)) {
      ts.tv_sec = std::numeric_limits<time_t>::min();
      ts.tv_nsec = 0;
    } else {
      ts.tv_sec = std::numeric_limits<time_t>::max();
      ts.tv_nsec = 999'999'999;
    }
    return ts;
  }
  int64_t sec = GetSeconds(d);
  uint32_t ticks = GetTicks(d);
  if (sec < 0) {
    // Rounding the ticks up to whole nanoseconds makes the result truncate toward zero.
    ticks += 3;
    // The added ticks can complete a second: -0.25 ns is second -1 with 3,999,999,999 ticks, which
    // grows to 4,000,000,002 and leaves 2 ticks in second 0, so tv_nsec is 0.
    if (ticks >= kTicksPerSecond) {
      ticks -= kTicksPerSecond;
      ++sec;
    }
  }
  ts.tv_sec = static_cast<time_t>(sec);
  ts.tv_nsec = static_cast<long>(ticks / 4);
  return ts;
}

timeval ToTimeval(Duration d) {
  timespec ts = ToTimespec(d);
  if (ts.tv_sec < 0) {
    // Rounds negative values up, toward zero, before the division by 1000. -1.5 us is second -1
    // with 999,998,500 ns; adding 999 gives 999,999,499 and so 999,999 us, which is -1 us.
    ts.tv_nsec += 999;
    if (ts.tv_nsec >= 1'000'000'000) {
      ts.tv_nsec -= 1'000'000'000;
      ++ts.tv_sec;
    }
  }
  timeval tv{};
  tv.tv_sec = ts.tv_sec;
  tv.tv_usec = static_cast<suseconds_t>(ts.tv_nsec / 1000);
  return tv;
}

Duration DurationFromTimespec(timespec ts) {
  // The unsigned cast turns negative nanoseconds into huge values, so one comparison checks both
  // ends of the range and the product with 4 fits in 32 bits. Other values are summed: 3 s with
  // 1,500,000,000 ns gives 4.5 s.
  if (static_cast<uint64_t>(ts.tv_nsec) < 1'000'000'000u) {
    return MakeDuration(ts.tv_sec, static_cast<uint32_t>(ts.tv_nsec) * 4);
  }
  return Seconds(static_cast<int64_t>(ts.tv_sec)) + Nanoseconds(static_cast<int64_t>(ts.tv_nsec));
}

Duration DurationFromTimeval(timeval tv) {
  if (static_cast<uint64_t>(tv.tv_usec) < 1'000'000u) {
    return MakeDuration(tv.tv_sec, static_cast<uint32_t>(tv.tv_usec) * 4'000);
  }
  return Seconds(static_cast<int64_t>(tv.tv_sec)) + Microseconds(static_cast<int64_t>(tv.tv_usec));
}

// ---------------------------------------------------------------------------------------------
// Text.

namespace {

// For the fractional units prec is the number of digits that one tick takes: 0.25 ns, 0.00025 us,
// up to 0.00000000025 s. It must agree with pow10, since AppendFractional scales by one and pads
// by the other.
struct DisplayUnit {
  const char* suffix;
  int prec;      // fraction digits kept; -1 for none
  double pow10;  // 10^prec
};
constexpr DisplayUnit kDisplayNano = {"ns", 2, 1e2};
constexpr DisplayUnit kDisplayMicro = {"us", 5, 1e5};
constexpr DisplayUnit kDisplayMilli = {"ms", 8, 1e8};
constexpr DisplayUnit kDisplaySec = {"s", 11, 1e11};
constexpr DisplayUnit kDisplayMin = {"m", -1, 0.0};
constexpr DisplayUnit kDisplayHour = {"h", -1, 0.0};

// Writes the decimal digits of v backwards ending at `end`, at least `width` digits with
// leading zeros; returns the first digit.
char* FormatUInt(uint64_t v, char* end, int width) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
    --width;
  } while (v != 0);
  while (width-- > 0) *--p = '0';
  return p;
}

void AppendWhole(int64_t n, DisplayUnit unit, std::string* out) {
  if (n == 0) return;  // its digits would be exactly "0"
  char buf[24];
  char* const end = buf + sizeof(buf);
  char* begin = FormatUInt(static_cast<uint64_t>(n), end, 1);
  out->append(begin, end);
  out->append(unit.suffix);
}

void AppendFractional(double n, DisplayUnit unit, std::string* out) {
  double int_part = 0;
  const double frac_part = std::modf(n, &int_part);
  uint64_t i = static_cast<uint64_t>(int_part);
  uint64_t frac = static_cast<uint64_t>(std::round(frac_part * unit.pow10));
  if (frac >= static_cast<uint64_t>(unit.pow10)) {
    // The fraction rounded up to a whole unit.
    frac = 0;
    ++i;
  }
  if (i == 0 && frac == 0) return;
  char buf[48];
  char* const end = buf + sizeof(buf);
  char* begin = FormatUInt(i, end, 1);
  out->append(begin, end);
  if (frac != 0) {
    // Reuses buf, whose integer digits are already copied out. Padding to prec keeps the leading
    // zeros: 3.000000001 s has frac 100, written as 00000000100 and trimmed to 000000001.
    char* fbegin = FormatUInt(frac, end, unit.prec);
    char* fend = end;
    while (fend[-1] == '0') --fend;
    out->push_back('.');
    out->append(fbegin, fend);
  }
  out->append(unit.suffix);
}

}  // namespace

std::string FormatDuration(Duration d) {
  constexpr Duration kMinDuration = time_internal::MakeDuration(kInt64Min, 0);
  if (d == kMinDuration) {
    // Its negation is not representable.
    return "-2562047788015215h30m8s";
  }
  std::string s;
  if (d < ZeroDuration()) {
    s.push_back('-');
    d = -d;
  }
  if (d == InfiniteDuration()) {
    s.append("inf");
  } else if (d < Seconds(1)) {
    if (d < Microseconds(1)) {
      AppendFractional(FDivDuration(d, Nanoseconds(1)), kDisplayNano, &s);
    } else if (d < Milliseconds(1)) {
      AppendFractional(FDivDuration(d, Microseconds(1)), kDisplayMicro, &s);
    } else {
      AppendFractional(FDivDuration(d, Milliseconds(1)), kDisplayMilli, &s);
    }
  } else {
    // Each division leaves its remainder in d, so the units must run from large to small. 5,400 s
    // gives 1 hour with 1,800 s left, then 30 minutes with nothing left, and a zero part prints
    // nothing.
    AppendWhole(IDivDuration(d, Hours(1), &d), kDisplayHour, &s);
    AppendWhole(IDivDuration(d, Minutes(1), &d), kDisplayMin, &s);
    AppendFractional(FDivDuration(d, Seconds(1)), kDisplaySec, &s);
  }
  if (s.empty() || s == "-") s = "0";
  return s;
}

namespace {

// Parses digits[.digits]; the fraction is kept as fraction / scale. Fraction digits beyond
// what a 64-bit scale can hold are consumed and ignored.
bool ConsumeDurationNumber(const char** dpp, const char* ep, int64_t* int_part, int64_t* frac_part,
                           int64_t* frac_scale) {
  *int_part = 0;
  *frac_part = 0;
  *frac_scale = 1;
  const char* start = *dpp;
  for (; *dpp != ep && **dpp >= '0' && **dpp <= '9'; ++*dpp) {
    const int d = **dpp - '0';
    // Tests for overflow before it can happen. After 922337203685477580 a digit 7 has the limit
    // 922337203685477580 and passes, while a digit 8 has the limit 922337203685477579 and fails.
    if (*int_part > (kInt64Max - d) / 10) return false;
    *int_part = *int_part * 10 + d;
  }
  const bool int_part_empty = (*dpp == start);
  if (*dpp == ep || **dpp != '.') return !int_part_empty;

  ++*dpp;
  const char* frac_start = *dpp;
  for (; *dpp != ep && **dpp >= '0' && **dpp <= '9'; ++*dpp) {
    // The scale stops growing at 10^18, so 18 fraction digits count and both values fit in
    // int64_t.
    if (*frac_scale <= kInt64Max / 10) {
      *frac_part = *frac_part * 10 + (**dpp - '0');
      *frac_scale *= 10;
    }
  }
  return !int_part_empty || *dpp != frac_start;
}

bool ConsumeDurationUnit(const char** start, const char* end, Duration* unit) {
  const size_t size = static_cast<size_t>(end - *start);
  // Two-letter units are tried first, otherwise ms would be taken as minutes followed by a stray
  // s.
  if (size >= 2) {
    const std::string_view two(*start, 2);
    if (two == "ns") {
      *start += 2;
      *unit = Nanoseconds(1);
      return true;
    }
    if (two == "us") {
      *start += 2;
      *unit = Microseconds(1);
      return true;
    }
    if (two == "ms") {
      *start += 2;
      *unit = Milliseconds(1);
      return true;
    }
  }
  if (size >= 1) {
    switch (**start) {
    case 'h':
      ++*start;
      *unit = Hours(1);
      return true;
    case 'm':
      ++*start;
      *unit = Minutes(1);
      return true;
    case 's':
      ++*start;
      *unit = Seconds(1);
      return true;
    }
  }
  return false;
}

}  // namespace

// Reads one optional sign for the whole text, then sums pairs of number and unit, so 1h1h is two
// hours and 1h-1m fails. The sum builds up in a local, which leaves *d untouched on failure.
bool ParseDuration(std::string_view text, Duration* d) {
  int sign = 1;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;

  if (text == "0") {
    *d = ZeroDuration();
    return true;
  }
  if (text == "inf") {
    *d = sign * InfiniteDuration();
    return true;
  }

  const char* start = text.data();
  const char* const end = start + text.size();
  Duration dur;
  while (start != end) {
    int64_t int_part;
    int64_t frac_part;
    int64_t frac_scale;
    Duration unit;
    if (!ConsumeDurationNumber(&start, end, &int_part, &frac_part, &frac_scale) ||
        !ConsumeDurationUnit(&start, end, &unit)) {
      return false;
    }
    if (int_part != 0) dur += sign * int_part * unit;
    // Multiplying before dividing keeps parts smaller than the unit: 0.25ns is 25 × 4 ticks = 100,
    // then 100 / 100 = 1 tick. Dividing first would truncate to 0.
    if (frac_part != 0) dur += sign * frac_part * unit / frac_scale;
  }
  *d = dur;
  return true;
}

// The last parameter is not written, so bad text is reported only through the false result.
bool CorexParseFlag(std::string_view text, Duration* dst, std::string*) {
  return ParseDuration(text, dst);
}

std::string CorexUnparseFlag(Duration d) {
  return FormatDuration(d);
}

}  // namespace KVTx_corex
