/*
 * Exercises BigUnsigned, a fixed-capacity integer built of 32-bit words, checking most results as
 * decimal text. The cases go from shifts and products to powers of five and ten, text
 * construction, and ReadDigits, which stores digits and returns the power of ten that goes with
 * them. The four-word size makes the capacity easy to reach; the 84-word size leaves room for
 * exact results.
 */
#include "corelib/strings/internal/charconv_bigint.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex {
namespace strings_internal {
namespace {

TEST_CASE("shifting left by whole and partial words, and past the capacity") {
  BigUnsigned<4> v(1u);
  v.ShiftLeft(0);
  CHECK(v.ToString() == "1");
  // A negative count changes nothing, just like a count of zero.
  v.ShiftLeft(-5);
  CHECK(v.ToString() == "1");
  // Bit 64 is the lowest bit of word 2, so three words are in use.
  v.ShiftLeft(64);
  CHECK(v.ToString() == "18446744073709551616");
  CHECK(v.size() == 3);
  // 64 + 33 = 97 = 3 * 32 + 1, so the single set bit lands on bit 1 of word 3, which then reads 2.
  v.ShiftLeft(33);
  CHECK(v.GetWord(3) == 2);
  CHECK(v.GetWord(2) == 0);
  // Shifting by the whole capacity pushes every bit out, and zero is held as no words at all.
  v.ShiftLeft(32 * 4);
  CHECK(v.size() == 0);
  CHECK(v.ToString() == "0");

  BigUnsigned<4> spill(0xFFFFFFFFull);
  // The top four bits move into a new word: 0xFFFFFFFF0 is 2^36 - 16.
  spill.ShiftLeft(4);
  CHECK(spill.size() == 2);
  CHECK(spill.ToString() == "68719476720");
}

TEST_CASE("multiplication cuts carries past the capacity") {
  BigUnsigned<4> all_ones(~uint64_t{0});
  all_ones.ShiftLeft(64);
  // The shift left words 0 and 1 empty; filling them gives 2^128 - 1, the largest four-word value.
  all_ones.AddWithCarry(0, ~uint64_t{0});
  REQUIRE(all_ones.size() == 4);
  // The exact product 2^129 - 2 loses bit 128, which leaves 2^128 - 2.
  all_ones.MultiplyBy(2u);
  CHECK(all_ones.size() == 4);
  CHECK(all_ones.GetWord(0) == 0xFFFFFFFEu);
  CHECK(all_ones.GetWord(3) == 0xFFFFFFFFu);

  BigUnsigned<84> two32(0x100000000ull);
  two32.MultiplyBy(uint64_t{0x100000000ull});
  CHECK(two32.ToString() == "18446744073709551616");

  BigUnsigned<84> a(123456789012345ull);
  a.MultiplyBy(uint64_t{987654321098765ull});
  CHECK(a.ToString() == "121932631137021071359549253925");
  BigUnsigned<84> zero(5u);
  zero.MultiplyBy(0u);
  CHECK(zero.size() == 0);
}

TEST_CASE("powers of five and ten") {
  CHECK(BigUnsigned<84>::FiveToTheNth(0).ToString() == "1");
  // 5^13 is the largest power of five that fits 32 bits, and 5^27 the largest that fits 64.
  CHECK(BigUnsigned<84>::FiveToTheNth(13).ToString() == "1220703125");
  CHECK(BigUnsigned<84>::FiveToTheNth(27).ToString() == "7450580596923828125");
  // 5^100 through the large-power table plus the small steps.
  CHECK(BigUnsigned<84>::FiveToTheNth(100).ToString() ==
        "7888609052210118054117285652827862296732064351090230047702789306640625");
  BigUnsigned<84> big = BigUnsigned<84>::FiveToTheNth(600);
  BigUnsigned<84> stepwise(1u);
  stepwise.MultiplyByFiveToTheNth(600);
  CHECK(Compare(big, stepwise) == 0);
  BigUnsigned<84> ten(7u);
  ten.MultiplyByTenToTheNth(30);
  CHECK(ten.ToString() == "7" + std::string(30, '0'));
  ten.MultiplyByTenToTheNth(3);
  CHECK(ten.ToString() == "7" + std::string(33, '0'));
}

TEST_CASE("construction from decimal text") {
  // One bad character makes the whole value zero; the leading 12 is not kept.
  CHECK(BigUnsigned<84>("12a").ToString() == "0");
  CHECK(BigUnsigned<84>("").ToString() == "0");
  CHECK(BigUnsigned<84>("1000").ToString() == "1000");
  CHECK(BigUnsigned<84>("000123").ToString() == "123");
  const std::string long_number = "123456789" + std::string(200, '7') + "000";
  CHECK(BigUnsigned<84>(long_number).ToString() == long_number);
  // 2^128 is about 3.4e38, so any 38-digit number fits; 84 words give 2688 bits and 809 digits.
  CHECK(BigUnsigned<4>::Digits10() == 38);
  CHECK(BigUnsigned<84>::Digits10() == 809);
}

TEST_CASE("reading digits for float parsing") {
  struct Case {
    const char* text;
    int n;
    const char* value;
    int exponent;
  } cases[] = {
      {"1.500", 10, "15", -1},  {"12345", 3, "123", 2},   {"12500001", 3, "126", 5},
      {"12000", 10, "12", 3},   {"120.00", 10, "12", 1},  {"0.00123", 10, "123", -5},
      {"0.00123", 2, "12", -4}, {"0.00153", 2, "16", -4},  // a last kept 5 is nudged up: the
                                                           // dropped digits are not 0
      {"00.", 10, "0", 0},      {"1.05", 2, "11", -1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    BigUnsigned<84> v;
    const std::string text = c.text;
    // Text and exponent belong together: 12345 cut to three digits is 123 with exponent 2. A last
    // kept 0 is nudged as well: 1.05 with two digits keeps 10, drops the 5 and becomes 11.
    const int exponent = v.ReadDigits(text.data(), text.data() + text.size(), c.n);
    CHECK(v.ToString() == c.value);
    CHECK(exponent == c.exponent);
  }
  // Zeros right after the point do not use up the digit budget.
  const std::string small = "0." + std::string(400, '0') + "12345";
  BigUnsigned<84> v;
  CHECK(v.ReadDigits(small.data(), small.data() + small.size(), 5) == -405);
  CHECK(v.ToString() == "12345");
}

}  // namespace
}  // namespace strings_internal
}  // namespace KVTx_corex
