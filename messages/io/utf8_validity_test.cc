/*
 * Runs UTF-8 cases, written out below or read from a data file, through the scalar block check
 * and, where HaveVectorBlockCheck reports one, the vector check too. CheckCase does the comparing:
 * it repeats a case behind 0 to 15 ASCII bytes for each implementation, then tries the exported
 * functions on the bare bytes. The expected results come with the cases and are not computed here.
 */
#include "messages/io/utf8_validity.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using utf8_internal::BlockCheck;

// `prefix` counts the bytes before the first malformed or cut-off character, so it equals
// bytes.size() exactly when `valid` is 1.
struct Case {
  std::string bytes;
  int valid;
  size_t prefix;
};

// Taking ints lets the callers list values such as 0xC3, which would be a narrowing error in a
// braced list of signed chars.
std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::vector<BlockCheck> Implementations() {
  std::vector<BlockCheck> checks = {BlockCheck::kScalar};
  if (utf8_internal::HaveVectorBlockCheck()) checks.push_back(BlockCheck::kVector);
  return checks;
}

// Checks one case with every implementation, and again behind ASCII runs of every length
// below a block, which moves its bytes across the 16-byte block boundaries.
void CheckCase(const Case& c) {
  for (BlockCheck check : Implementations()) {
    for (size_t pad = 0; pad < 16; ++pad) {
      const std::string input = std::string(pad, 'x') + c.bytes;
      CAPTURE(pad);
      CAPTURE(static_cast<int>(check));
      CHECK(utf8_internal::IsValid(input.data(), input.size(), check) == c.valid);
      // The padding is valid by itself, so it only lengthens the prefix: 41 C3 has a prefix of 1,
      // and behind 3 pad bytes 4 is expected.
      CHECK(utf8_internal::ValidPrefix(input.data(), input.size(), check) == pad + c.prefix);
    }
  }
  CHECK(KVTx_utf8_range_IsValid(c.bytes.data(), c.bytes.size()) == c.valid);
  CHECK(utf8_range_ValidPrefix(c.bytes.data(), c.bytes.size()) == c.prefix);
  // With a last argument of 0 the result is compared with the validity as 1 or 0; with 1 it is
  // compared with the prefix length.
  CHECK(utf8_range_ValidateUTF8Naive(c.bytes.data(), c.bytes.data() + c.bytes.size(), 0) ==
        static_cast<size_t>(c.valid));
  CHECK(utf8_range_ValidateUTF8Naive(c.bytes.data(), c.bytes.data() + c.bytes.size(), 1) ==
        c.prefix);
}

// Builds 32 bytes with E2 at index 15, the last of the first 16-byte block, and its continuations
// at 16 and 17. A `byte16` of 0x82 completes E2 82 AC; 0x41 leaves the lead without a
// continuation, so the valid prefix ends at 15.
std::string SplitEuroAtBlockBoundary(int byte16) {
  std::string s = Bytes({0xC3, 0xA9}) + std::string(30, 'a');
  s[15] = static_cast<char>(0xE2);
  s[16] = static_cast<char>(byte16);
  s[17] = static_cast<char>(0xAC);
  return s;
}

TEST_CASE("UTF-8 validation accepts exactly the well-formed sequences") {
  // In the last case the four-byte character takes indexes 14 to 17, six letters follow, and C0
  // stands at 24, which is the expected prefix.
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
  std::ifstream in(KVT_MESSAGES_TESTDATA "/utf8_cases.txt");
  REQUIRE(in.good());
  std::string hex;
  int valid;
  size_t prefix;
  int count = 0;
  while (in >> hex >> valid >> prefix) {
    Case c{"", valid, prefix};
    // Formatted extraction skips whitespace and cannot yield an empty token, so "-" stands for the
    // empty string.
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
