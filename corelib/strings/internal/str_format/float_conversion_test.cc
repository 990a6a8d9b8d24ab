/*
 * Pins the formatter's floating-point output by comparing whole strings from StrFormat with
 * literals. One loop runs a table of double values through rounding, style choice, flags, padding
 * and special values; separate checks take very long expansions, other argument types and wide
 * output. The test cases share only constants, so their order does not matter. Some long double
 * expectations hold only where that type has a 64-bit significand.
 */
#include "corelib/strings/str_format.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KVTx_corex {
namespace {

// Infinity ignores the zero flag: "%08f" expects five spaces and "inf", not zeros. The conversion
// letter's case sets the text's case.
constexpr double kInf = std::numeric_limits<double>::infinity();
// This is 2^-1074, which "%a" shows as 0x0.0000000000001p-1022, since 2^-52 * 2^-1022 = 2^-1074.
constexpr double kMinSubnormal = 4.9406564584124654e-324;

// Every digit is the exact binary value's, rounded to nearest with ties to even.
TEST_CASE("floating-point conversions print exact digits") {
  struct Case {
    const char* format;
    // Integer entries such as 12345 become doubles here, so the table never passes an integer
    // argument.
    double value;
    std::string expected;
  };
  // The g style picks its form after rounding: 999999.5 at six digits ties to 1000000, whose
  // exponent 6 is not below the precision, hence "1e+06", while 100000 has exponent 5 and stays
  // fixed. Hex digits tie to even too: 1.5 is 0x1.8 and becomes 0x2. A trailing "|" makes
  // left-aligned padding visible.
  const Case cases[] = {
      {"%.0f", 0.5, "0"},
      {"%.0f", 1.5, "2"},
      {"%.0f", 2.5, "2"},
      {"%.0f", 3.5, "4"},
      {"%.1f", 0.25, "0.2"},
      {"%.1f", 0.35, "0.3"},  // 0.35 is stored as 0.34999...
      {"%.2f", 1.005, "1.00"},
      {"%.3f", 1.0005, "1.000"},
      {"%.2f", 9.995, "9.99"},
      {"%.1f", 9.96, "10.0"},  // the carry crosses the point and adds a digit
      {"%.60f", 0.1, "0.100000000000000005551115123125782702118158340454101562500000"},
      {"%.25f", 1e-20, "0.0000000000000000000100000"},
      {"%.0f", 1e22, "10000000000000000000000"},
      {"%.0f", 9007199254740993.0, "9007199254740992"},
      {"%f", 1e300,
       "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371"
       "375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737"
       "830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842"
       "838115669472196386865459400540160.000000"},
      {"%f", 1.7976931348623157e308,
       "1797693134862315708145274237317043567980705675258449965989174768031572607800285387605895586"
       "3276687817154045895351438246423432132688946418276846754670353751698604991057655128207624549"
       "0090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738"
       "177180919299881250404026184124858368.000000"},
      {"%.0f", 2.5e-310, "0"},
      {"%f", 0.000001, "0.000001"},
      {"%e", 0.0, "0.000000e+00"},
      {"%.0e", 12345, "1e+04"},
      {"%#.0e", 12345, "1.e+04"},
      {"%e", 1e-300, "1.000000e-300"},
      {"%.3e", 9.9995, "9.999e+00"},
      {"%.2e", 9.995, "9.99e+00"},
      {"%.1e", 9.96, "1.0e+01"},
      {"%e", 2.2250738585072014e-308, "2.225074e-308"},
      {"%.0e", kMinSubnormal, "5e-324"},
      {"%.20e", kMinSubnormal, "4.94065645841246544177e-324"},
      {"%g", 100000, "100000"},
      {"%g", 1000000, "1e+06"},
      {"%g", 0.0001, "0.0001"},
      {"%g", 0.00001, "1e-05"},
      {"%g", 1e100, "1e+100"},
      {"%#g", 1, "1.00000"},
      {"%#.3g", 1, "1.00"},
      {"%#g", 100000, "100000."},
      {"%.0g", 0.0, "0"},
      {"%.10g", 123456789.0, "123456789"},
      {"%.17g", 0.1, "0.10000000000000001"},
      {"%.3g", 0.00012345, "0.000123"},
      {"%G", 1e-10, "1E-10"},
      {"%g", 999999.5, "1e+06"},
      {"%a", 1, "0x1p+0"},
      {"%a", 0, "0x0p+0"},
      {"%.1a", 1.96875, "0x2.0p+0"},
      {"%.3a", 0.1, "0x1.99ap-4"},
      {"%.0a", 1.5, "0x2p+0"},
      {"%.0a", 2.5, "0x1p+1"},
      {"%#.0a", 1, "0x1.p+0"},
      {"%.14a", 1, "0x1.00000000000000p+0"},
      {"%a", kMinSubnormal, "0x0.0000000000001p-1022"},
      {"%a", 2.2250738585072014e-308, "0x1p-1022"},
      {"%A", 255, "0X1.FEP+7"},
      {"%010a", 1, "0x00001p+0"},
      {"%+010a", -1, "-0x0001p+0"},
      {"%f", -0.0, "-0.000000"},
      {"%+f", std::nan(""), "+nan"},
      {"%f", -std::nan(""), "-nan"},
      {"%08f", kInf, "     inf"},
      {"%-8F|", -kInf, "-INF    |"},
      {"%.3E", kInf, "INF"},
      {"%010.3f", -3.14159, "-00003.142"},
      {"%-10.2f|", 3.14159, "3.14      |"},
      {"% .1f", 2.0, " 2.0"},
      {"%#.0f", 3.0, "3."},
      {"%v", 0.1, "0.1"},
      {"%v", 1e21, "1e+21"},
  };
  for (const Case& c : cases) {
    // All rows share one CHECK, so a failure needs the captured format and value to identify its
    // row.
    CAPTURE(c.format);
    CAPTURE(c.value);
    CHECK(StrFormat(c.format, c.value) == c.expected);
  }
  // The smallest subnormal has its first digit in the 324th place.
  CHECK(StrFormat("%.330f", kMinSubnormal) == "0." + std::string(323, '0') + "4940656");
  // Its exact expansion has 1074 decimals and ends in 5.
  const std::string all = StrFormat("%.1080f", kMinSubnormal);
  // Index 325 skips "0." and 323 zeros, landing on the first nonzero digit.
  CHECK(all.substr(325, 24) == "494065645841246544176568");
  // The string has 1082 characters, so this tail is decimals 1069 to 1080: six last digits, then
  // six padding zeros.
  CHECK(all.substr(1070) == "265625000000");
}

TEST_CASE("floats, long doubles and integers take the floating-point conversions") {
  CHECK(StrFormat("%f", 0.1f) == "0.100000");
  CHECK(StrFormat("%.10f", 0.1f) == "0.1000000015");
  CHECK(StrFormat("%Lf|%Lg", 2.5L, 0.5L) == "2.500000|0.5");
  // Wider than a double: no digit of the extended value is lost.
  CHECK(StrFormat("%.25Lf", 1.1L) == "1.1000000000000000000216840");
  // The leading hex digit holds the top four significand bits, so 1.0 prints as 8 * 2^-3.
  CHECK(StrFormat("%La", 1.0L) == "0x8p-3");
  CHECK(StrFormat("%.1f %e %g", 7, 12345678901234567LL, 42u) == "7.0 1.234568e+16 42");
  CHECK(StrFormat("%a", 3) == "0x1.8p+1");
  // A conversion that does not accept a double makes the whole result empty.
  CHECK(StrFormat("%s", 1.0) == "");
  CHECK(StrFormat("%d", 1.0) == "");
}

TEST_CASE("large precisions and widths") {
  const std::string out = StrFormat("%.400f", 0.5);
  CHECK(out.size() == 402);
  CHECK(out.substr(0, 3) == "0.5");
  CHECK(out.find_first_not_of('0', 3) == std::string::npos);
  // The e and g styles past the exact range give the C library's digits.
  CHECK(StrFormat("%.45e", 1.0) == "1.000000000000000000000000000000000000000000000e+00");
  // The fiftieth significant digit is 0, and the g style drops trailing zeros, so 49 digits
  // remain.
  CHECK(StrFormat("%.50g", 0.1) == "0.1000000000000000055511151231257827021181583404541");
  // 597 spaces, "1.0" and the bar make 601.
  CHECK(StrFormat("%600.1f|", 1.0).size() == 601);
}

}  // namespace
}  // namespace KVTx_corex
