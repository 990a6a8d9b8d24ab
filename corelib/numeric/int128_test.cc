#include "corelib/numeric/int128.h"

#include <doctest/doctest.h>

#include <cmath>
#include <ios>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace KVTx_corex {
namespace {

TEST_CASE("construction from floating point truncates toward zero") {
  const uint128 big(1e30);
  CHECK(Uint128High64(big) == 54210108624u);
  CHECK(Uint128Low64(big) == 5076964154930102272u);
  CHECK(uint128(0.99) == 0);
  CHECK(uint128(12345.9f) == 12345);
  CHECK(uint128(std::ldexp(1.0L, 100)) == uint128(1) << 100);
  CHECK(int128(-2.5) == -2);
  CHECK(int128(-1e30) == -int128(uint128(1e30)));
  CHECK(int128(-std::ldexp(1.0, 127)) == Int128Min());
  // Values the type cannot hold are clamped rather than undefined.
  CHECK(uint128(std::nan("")) == 0);
  CHECK(uint128(-5.0) == 0);
  CHECK(uint128(1e40) == Uint128Max());
  CHECK(int128(1e40) == Int128Max());
  CHECK(int128(-1e40) == Int128Min());
}

TEST_CASE("arithmetic matches the native 128-bit types") {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const unsigned __int128 a = (static_cast<unsigned __int128>(rng()) << 64) | rng();
    const unsigned __int128 b =
        ((static_cast<unsigned __int128>(rng()) << 64) | rng()) >> (rng() % 128);
    const uint128 ua(a), ub(b);
    CHECK((ua + ub).native() == a + b);
    CHECK((ua - ub).native() == a - b);
    CHECK((ua * ub).native() == a * b);
    if (b != 0) {
      CHECK((ua / ub).native() == a / b);
      CHECK((ua % ub).native() == a % b);
    }
    CHECK(((ua ^ ub) & (ua | ub)).native() == ((a ^ b) & (a | b)));
    const int shift = static_cast<int>(rng() % 128);
    CHECK((ua << shift).native() == a << shift);
    CHECK((ua >> shift).native() == a >> shift);
    CHECK((ua < ub) == (a < b));
    const __int128 sa = static_cast<__int128>(a), sb = static_cast<__int128>(b);
    const int128 ia(sa), ib(sb);
    CHECK((ia < ib) == (sa < sb));
    CHECK((ia >> shift).native() == sa >> shift);
    if (sb != 0 && !(sa == (static_cast<__int128>(1) << 127) && sb == -1)) {
      CHECK((ia / ib).native() == sa / sb);
      CHECK((ia % ib).native() == sa % sb);
    }
  }
  CHECK(Int128Max() + 1 == Int128Min());  // wraps instead of being undefined
  CHECK(-Int128Min() == Int128Min());
  CHECK(uint128(-1) == Uint128Max());
  CHECK(std::numeric_limits<int128>::max() == Int128Max());
}

TEST_CASE("decimal strings") {
  CHECK(Uint128Max().ToString() == "340282366920938463463374607431768211455");
  CHECK(Int128Min().ToString() == "-170141183460469231731687303715884105728");
  CHECK(Int128Max().ToString() == "170141183460469231731687303715884105727");
  CHECK(uint128(0).ToString() == "0");
  CHECK(int128(-1).ToString() == "-1");
  CHECK((uint128(10000000000000000000u) * 10).ToString() == "100000000000000000000");
  CHECK((uint128(1) << 64).ToString() == "18446744073709551616");
}

template <typename T>
std::string Stream(T v, std::ios_base::fmtflags flags, int width = 0, char fill = ' ') {
  std::ostringstream os;
  os.flags(flags);
  os.width(width);
  os.fill(fill);
  os << v;
  CHECK(os.width() == 0);
  return os.str();
}

TEST_CASE("stream output honours base, show-base, case, width, fill and adjustment") {
  using std::ios;
  CHECK(Stream(Int128Min(), ios::dec) == "-170141183460469231731687303715884105728");
  CHECK(Stream(uint128(1) << 64, ios::hex | ios::showbase) == "0x10000000000000000");
  CHECK(Stream(uint128(1) << 64, ios::oct) == "2000000000000000000000");
  CHECK(Stream(Uint128Max(), ios::hex | ios::uppercase) == std::string(32, 'F'));
  CHECK(Stream(uint128(0x1f), ios::hex | ios::showbase | ios::internal, 6, '0') == "0x001f");
  CHECK(Stream(uint128(0), ios::hex | ios::showbase | ios::internal, 6, '0') == "000000");
  CHECK(Stream(uint128(42), ios::dec | ios::left, 5, '*') == "42***");
  CHECK(Stream(uint128(42), ios::dec, 5) == "   42");
  CHECK(Stream(int128(-5), ios::dec | ios::internal, 4, '_') == "-__5");
  CHECK(Stream(int128(5), ios::dec | ios::showpos) == "+5");
  CHECK(Stream(int128(-1), ios::hex) == std::string(32, 'f'));
  CHECK(Stream(int128(-1), ios::oct) == "3" + std::string(42, '7'));
  CHECK(Stream(int128(-5), ios::dec, 4) == "  -5");
  CHECK(Stream(int128(0x1f), ios::hex | ios::showbase | ios::internal, 6, '0') == "0x001f");
}

}  // namespace
}  // namespace KVTx_corex
