/*
 * Checks the rune encoder, decoders and length functions against one another and against UniLib's
 * strict validity check. One sweep takes every value from 0 to U+10FFFF through encoding and
 * decoding. The later cases feed ill-formed bytes, cut-off input and values past the range, with
 * results written out by hand. The cases share no state and can run in any order.
 */
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"

#include <doctest/doctest.h>

#include <string>
#include <string_view>

namespace {

TEST_CASE("every code point encodes and decodes back") {
  for (int rune = 0; rune <= 0x10FFFF; ++rune) {
    char buffer[4];
    const int length = KVTx_runetochar(buffer, &rune);
    const int expected_length = rune < 0x80 ? 1 : rune < 0x800 ? 2 : rune < 0x10000 ? 3 : 4;
    // FAIL runs only on a mismatch and ends the test case there, so the sweep of over a million
    // values runs no doctest assertion for a good one.
    if (length != expected_length || runelen(rune) != length || runenlen(&rune, 1) != length) {
      FAIL("length of rune " << rune);
    }
    // The encoder writes U+D800 as ED A0 80, which the strict check rejects, so surrogates skip
    // that check but still take part in the round trip.
    const bool surrogate = rune >= 0xD800 && rune <= 0xDFFF;
    if (!surrogate && !UniLib::IsStructurallyValid(std::string_view(buffer, length))) {
      FAIL("encoding of rune " << rune << " is not well formed");
    }
    // No decoder yields -1, so a first call that left its output unwritten could not pass.
    int decoded = -1;
    int consumed = -1;
    // The decoders take encoded surrogates as they are.
    if (KVTx_chartorune(&decoded, buffer) != length || decoded != rune ||
        charntorune(&decoded, buffer, length) != length || decoded != rune ||
        !KVTx_isvalidcharntorune(buffer, length, &decoded, &consumed) || consumed != length ||
        !KVTx_fullrune(buffer, length) || (length > 1 && KVTx_fullrune(buffer, length - 1))) {
      FAIL("decoding of rune " << rune);
    }
  }
}

TEST_CASE("ill-formed and cut-off input decodes as U+FFFD") {
  struct Case {
    std::string_view bytes;
    int n;
    int rune;
    int length;
  };
  const Case cases[] = {
      {"\x80", 1, 0xFFFD, 0},  // a continuation byte needs a second byte to judge
      {"\x80\x41", 2, 0xFFFD, 1},
      {"\xc0\x80", 2, 0xFFFD, 1},          // overlong
      {"\xe0\x80\x80", 3, 0xFFFD, 1},      // overlong
      {"\xf0\x80\x80\x80", 4, 0xFFFD, 1},  // overlong
      {"\xf4\x90\x80\x80", 4, 0xFFFD, 1},  // above U+10FFFF
      {"\xf8\x88\x80\x80", 4, 0xFFFD, 1},
      {"\xe2\x82", 2, 0xFFFD, 0},  // cut off by n
      {"\xe2\x41\x41", 3, 0xFFFD, 1},
      {"\xe2\x82\xac", 3, 0x20AC, 3},
      {"\xe2\x82\xac", 0, 0xFFFD, 0},
      {"\xe2\x82\xac", -5, 0xFFFD, 0},
      {"\xed\xa0\x80", 3, 0xD800, 3},  // surrogates are accepted
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.bytes));
    CAPTURE(c.n);
    int rune = -1;
    CHECK(charntorune(&rune, c.bytes.data(), c.n) == c.length);
    CHECK(rune == c.rune);
  }
  int rune = -1;
  CHECK(KVTx_chartorune(&rune, "\xe2\x82") == 1);  // stops at the terminating NUL
  CHECK(rune == 0xFFFD);
  CHECK(KVTx_chartorune(&rune, "\xff") == 1);
  CHECK(rune == 0xFFFD);

  int consumed = -1;
  // Both inputs decode to U+FFFD. Only the consumed length and the bytes tell the error (FF,
  // length 1) from the real character (EF BF BD, length 3).
  CHECK_FALSE(KVTx_isvalidcharntorune("\xff", 1, &rune, &consumed));
  CHECK(KVTx_isvalidcharntorune("\xef\xbf\xbd", 3, &rune, &consumed));  // U+FFFD spelled out
  CHECK(consumed == 3);
}

TEST_CASE("values outside the code space are written as U+FFFD") {
  for (const int rune : {0x110000, 0x7FFFFFFF, -1}) {
    CAPTURE(rune);
    char buffer[4];
    REQUIRE(KVTx_runetochar(buffer, &rune) == 3);
    CHECK(std::string_view(buffer, 3) == "\xef\xbf\xbd");
    CHECK(runelen(rune) == 3);
    CHECK(runenlen(&rune, 1) == 3);
  }
  const int runes[] = {'a', 0xE9, 0xD800, 0x1F600, 0x110000};
  // The surrogate counts 3 as itself, and 0x110000 counts 3 because it is written as U+FFFD.
  CHECK(runenlen(runes, 5) == 1 + 2 + 3 + 4 + 3);
  CHECK(runenlen(runes, 0) == 0);
}

TEST_CASE("a whole character is recognised from its lead byte and the byte count") {
  CHECK_FALSE(KVTx_fullrune("a", 0));
  CHECK(KVTx_fullrune("a", 1));
  CHECK_FALSE(KVTx_fullrune("\xc3", 1));
  CHECK(KVTx_fullrune("\xc3\xa9", 2));
  CHECK_FALSE(KVTx_fullrune("\xe2\x82", 2));
  CHECK(KVTx_fullrune("\xe2\x82\xac", 3));
  CHECK_FALSE(KVTx_fullrune("\xf0\x9f\x98", 3));
  // Four bytes are enough for any lead byte, so the answer is true even though FF starts no
  // character: the function judges length, not validity.
  CHECK(KVTx_fullrune("\xff\xff\xff\xff", 4));
}

}  // namespace
