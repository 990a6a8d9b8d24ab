/*
 * Compares the validator with two independent sources of truth. The first tests run the public
 * entry points over exhaustive short strings and edge sequences and compare them with a small
 * decoder that works out code points. The later tests take expected results from a table and from
 * a data file, and pass each case through CheckCase, which also selects the block check explicitly
 * and shifts the bytes behind ASCII padding. Both halves use one rule: a buffer is valid when its
 * well-formed prefix reaches its end.
 */
#include "util/utf8/internal/utf8_range.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace {

// An independent reading of well-formedness: decode the code point, then reject overlong
// forms, surrogates and values above U+10FFFF. Returns the character's length or 0.
size_t ReferenceCharLength(const unsigned char* s, size_t left) {
  // At least one byte must be left; ReferencePrefix guarantees it by looping only while `at` is
  // below the size.
  const unsigned char b = s[0];
  if (b < 0x80) return 1;
  size_t length;
  uint32_t cp;
  if ((b & 0xE0) == 0xC0) {
    length = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    length = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    length = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  // A truncated character is refused before its missing bytes could be read.
  if (left < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  // Indexed by length, so the first two entries only fill the places of lengths 0 and 1. C0 A9
  // decodes to 0x29, below the 0x80 a two-byte form must reach, and is refused as overlong. The
  // upper bound is needed because the lead mask still lets F5 to F7 through.
  static const uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

size_t ReferencePrefix(const std::string& text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    const size_t length = ReferenceCharLength(s + at, text.size() - at);
    if (length == 0) break;
    at += length;
  }
  return at;
}

void ExpectAgrees(const std::string& text) {
  const size_t expected = ReferencePrefix(text);
  const size_t prefix = utf8_range_ValidPrefix(text.data(), text.size());
  const int valid = KVTx_utf8_range_IsValid(text.data(), text.size());
  // A plain comparison with FAIL on mismatch keeps doctest out of the more than 16 million calls
  // that agree.
  if (prefix != expected || valid != (expected == text.size() ? 1 : 0)) {
    FAIL("disagrees with the reference on " << text.size() << " bytes, prefix " << prefix
                                            << " expected " << expected);
  }
}

TEST_CASE("agrees with a decoding reference on every string of up to three bytes") {
  CHECK(KVTx_utf8_range_IsValid("", 0) == 1);
  CHECK(utf8_range_ValidPrefix("", 0) == 0);
  std::string text(3, '\0');
  // The counter's 24 bits are the three bytes, highest first. Shorter strings are taken when the
  // bytes they drop are zero, so each occurs once: v = 0xC20000 also tests the single byte C2.
  for (uint32_t v = 0; v < (1u << 24); ++v) {
    text[0] = static_cast<char>(v >> 16);
    text[1] = static_cast<char>(v >> 8);
    text[2] = static_cast<char>(v);
    ExpectAgrees(text);
    if ((v & 0xFFFF) == 0) ExpectAgrees(text.substr(0, 1));
    if ((v & 0xFF) == 0) ExpectAgrees(text.substr(0, 2));
  }
}

TEST_CASE("agrees on four-byte edge sequences behind an ASCII run") {
  const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  // The ASCII run takes the word-at-a-time path first.
  const std::string ascii = "0123456789abcdefg";
  for (const unsigned char a : edges) {
    for (const unsigned char b : edges) {
      for (const unsigned char c : edges) {
        for (const unsigned char d : edges) {
          // Braces select the initializer-list constructor, so a 0x00 edge stays a real byte of
          // the string.
          const std::string tail{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                 static_cast<char>(d)};
          ExpectAgrees(tail);
          ExpectAgrees(ascii + tail + ascii);
        }
      }
    }
  }
}

}  // namespace

namespace KVTx_proto2 {
namespace {

using utf8_internal::BlockCheck;

struct Case {
  std::string bytes;
  int valid;
  size_t prefix;
};

// Takes ints because braces would refuse to narrow a constant such as 0xC3 to a signed char.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::vector<BlockCheck> Implementations() {
  std::vector<BlockCheck> checks = {BlockCheck::kBytewise};
  // The vector check may be requested only where the processor has it; elsewhere the cases run
  // bytewise alone.
  if (utf8_internal::HaveVectorBlockCheck()) checks.push_back(BlockCheck::kVector);
  return checks;
}

// Checks one case with every implementation, and again behind ASCII runs of every length
// below a block, which moves its bytes across the 16-byte block boundaries.
void CheckCase(const Case& c) {
  for (BlockCheck check : Implementations()) {
    for (size_t pad = 0; pad < 16; ++pad) {
      // ASCII padding is valid itself, so it leaves validity unchanged and lengthens the expected
      // prefix by exactly `pad`.
      const std::string input = std::string(pad, 'x') + c.bytes;
      CAPTURE(pad);
      CAPTURE(static_cast<int>(check));
      CHECK(utf8_internal::IsValid(input.data(), input.size(), check) == c.valid);
      CHECK(utf8_internal::ValidPrefix(input.data(), input.size(), check) == pad + c.prefix);
    }
  }
  CHECK(KVTx_utf8_range_IsValid(c.bytes.data(), c.bytes.size()) == c.valid);
  CHECK(utf8_range_ValidPrefix(c.bytes.data(), c.bytes.size()) == c.prefix);
  CHECK(utf8_range_ValidateUTF8Naive(c.bytes.data(), c.bytes.data() + c.bytes.size(), 0) ==
        static_cast<size_t>(c.valid));
  CHECK(utf8_range_ValidateUTF8Naive(c.bytes.data(), c.bytes.data() + c.bytes.size(), 1) ==
        c.prefix);
}

// Builds 32 bytes with E2 at offset 15, the last of the first 16-byte block, and the rest of the
// character in the second. The leading C3 A9 means there is no ASCII prefix to skip. With 0x82 the
// string is valid; with 0x41 the character breaks and the prefix ends at 15.
std::string SplitEuroAtBlockBoundary(int byte16) {
  std::string s = Bytes({0xC3, 0xA9}) + std::string(30, 'a');
  s[15] = static_cast<char>(0xE2);
  s[16] = static_cast<char>(byte16);
  s[17] = static_cast<char>(0xAC);
  return s;
}

TEST_CASE("UTF-8 validation accepts exactly the well-formed sequences") {
  // In the last entry the four-byte character covers offsets 14 to 17, and C0 follows at 2 + 12 +
  // 4 + 6 = 24, which is the expected prefix.
  const Case cases[] = {
      {"", 1, 0},
      {std::string(1000, 'a'), 1, 1000},
      {Bytes({0xC3, 0xA9}), 1, 2},
      {Bytes({0xC0, 0xA9}), 0, 0},  // overlong
      {Bytes({0xC3}), 0, 0},        // truncated
      {Bytes({0x41, 0xC3}), 0, 1},
      {Bytes({0xED, 0xA0, 0x80}), 0, 0},  // a surrogate
      {Bytes({0xED, 0x9F, 0xBF}), 1, 3},
      {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 1, 4},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), 0, 0},  // above U+10FFFF
      {Bytes({0xF5}), 0, 0},
      {Bytes({0xE0, 0x9F, 0x80}), 0, 0},  // overlong
      {Bytes({0xE0, 0xA0, 0x80}), 1, 3},
      {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), 0, 0},  // overlong
      {Bytes({0x80}), 0, 0},                    // a continuation byte nobody announced
      {SplitEuroAtBlockBoundary(0x82), 1, 32},
      {SplitEuroAtBlockBoundary(0x41), 0, 15},
      {std::string(13, 'a') + Bytes({0xF0, 0x9F, 0x98}), 0, 13},
      {std::string(40, 'a') + Bytes({0xFF}) + std::string(59, 'a'), 0, 40},
      // A 4-byte character over the end of a block, then an error later in the next block.
      {Bytes({0xC3, 0xA9}) + std::string(12, 'b') + Bytes({0xF0, 0x9F, 0x98, 0x80}) +
           std::string(6, 'c') + Bytes({0xC0}) + std::string(20, 'd'),
       0, 24},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes.size());
    CheckCase(c);
  }
}

TEST_CASE("UTF-8 validation agrees with a strict reference decoder on random byte strings") {
  std::ifstream in(KVT_UTF8_TESTDATA "/utf8_cases.txt");
  REQUIRE(in.good());
  std::string hex;
  int valid;
  size_t prefix;
  int count = 0;
  // Each record is the bytes in hex, the expected validity and the expected prefix length. An
  // empty input is written as "-", since stream extraction skips blanks and could not deliver an
  // empty word.
  while (in >> hex >> valid >> prefix) {
    Case c{"", valid, prefix};
    if (hex != "-") {
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        c.bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      }
    }
    CAPTURE(hex);
    CheckCase(c);
    ++count;
  }
  REQUIRE(count > 0);  // the file was read
}

}  // namespace
}  // namespace KVTx_proto2
