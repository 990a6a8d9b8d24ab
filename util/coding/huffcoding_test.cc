/*
 * Drives HuffmanCode through building, encoding, saving, restoring and dumping. Lengths and
 * CheckCompletePrefixCode reduce a code to its lengths and to a test that its bit patterns form a
 * full tree, and the building tests lean on both. The save test damages and truncates a genuine
 * saved form, while Forge puts a correct checksum on chosen fields, so that a refusal there cannot
 * be blamed on the checksum. Fatal paths go through KVT_CHECK_DEATH, and printed output is taken
 * from a child process.
 */
#include "corelib/hash/hasher.h"
#include "testing/subprocess.h"
#include "util/coding/huffcoding.h"

#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<int> Lengths(const HuffmanCode& code) {
  std::vector<int> out;
  for (int i = 0; i < code.num_symbols(); ++i) out.push_back(code.length(i));
  return out;
}

// Checks that the encoder's codes are prefix-free and fill the code space exactly (a full
// binary tree), which every code with two or more symbols built here must do.
void CheckCompletePrefixCode(const HuffmanCode& code) {
  TableEncoder enc;
  code.InitializeEncoder(&enc);
  REQUIRE(enc.num_symbols() == code.num_symbols());
  // Sums 2^-length over the symbols; lengths 1, 2, 2 give 0.5 + 0.25 + 0.25 = 1. The terms are
  // powers of two no smaller than 2^-27, so the double holds the sum exactly and the == below is
  // sound.
  double kraft = 0;
  for (int i = 0; i < enc.num_symbols(); ++i) {
    CHECK(enc.length(i) == code.length(i));
    kraft += std::ldexp(1.0, -enc.length(i));
    for (int j = 0; j < enc.num_symbols(); ++j) {
      // Only a code of equal or smaller length can be a prefix. Equal lengths are compared too,
      // which catches two symbols sharing one code.
      if (i == j || enc.length(i) > enc.length(j)) continue;
      // Reversed codes: the first bits of a code are its low bits.
      const uint32_t mask = (1u << enc.length(i)) - 1;
      CHECK_MESSAGE((enc.reversed_code(j) & mask) != enc.reversed_code(i),
                    "code of " << i << " is a prefix of the code of " << j);
    }
  }
  CHECK(kraft == 1.0);
}

TEST_CASE("codes follow the frequencies and stay within the length limit") {
  SUBCASE("all frequencies zero give a balanced code") {
    const int freq[8] = {};
    auto code = HuffmanCode::Create(freq, 8, 10);
    // Zeros count as 1, so eight equal weights fill three full levels, 2^3 = 8.
    CHECK(Lengths(*code) == std::vector<int>(8, 3));
    CheckCompletePrefixCode(*code);
  }
  SUBCASE("one symbol has length 1 and code 0") {
    const int freq[1] = {5};
    auto code = HuffmanCode::Create(freq, 1, 4);
    TableEncoder enc;
    code->InitializeEncoder(&enc);
    // A lone one-bit code fills only half the code space, so the completeness check would fail
    // here and the entry is compared directly.
    CHECK(enc.entry(0) == (1u << 27));
  }
  SUBCASE("no symbols") {
    auto code = HuffmanCode::Create(nullptr, 0, 4);
    CHECK(code->num_symbols() == 0);
  }
  SUBCASE("a skewed distribution is rebuilt from halved counts until it fits") {
    // Doubling counts make the unlimited code a chain of 15 levels.
    std::vector<int> counts = {1};
    while (counts.size() < 16) counts.push_back(1 << (counts.size() - 1));
    // The counts are 1, 1, 2, 4 up to 2^14. Each merged weight equals the next count, so every
    // merge adds a level. 27 is the highest limit accepted and leaves this chain uncut.
    auto free_code = HuffmanCode::Create(counts.data(), 16, 27);
    CHECK(free_code->length(0) == 15);
    auto limited = HuffmanCode::Create(counts.data(), 16, 6);
    for (int len : Lengths(*limited)) CHECK(len <= 6);
    // Sixteen symbols would also fit a flat code of length 4; this makes sure that limiting the
    // lengths keeps the frequent symbol shorter than the rare one.
    CHECK(limited->length(15) < limited->length(0));
    CheckCompletePrefixCode(*limited);
  }
  SUBCASE("random frequencies give complete prefix codes") {
    // A fixed seed gives the same frequencies on each run. Zeros can occur among them, and 200
    // symbols are well within 2^12.
    std::mt19937 rng(3);
    for (int n : {2, 3, 17, 200}) {
      std::vector<int> freq(n);
      for (int& f : freq) f = static_cast<int>(rng() % 1000);
      auto code = HuffmanCode::Create(freq.data(), n, 12);
      for (int len : Lengths(*code)) CHECK(len <= 12);
      CheckCompletePrefixCode(*code);
    }
  }
  SUBCASE("frequency pairs name symbols; the last count wins; others count 1") {
    const int pairs[] = {2, 100, 0, 7, 2, 40};
    // The 3 counts pairs, not ints. Symbol 2 goes from 100 to 40, and symbols 1 and 3 are not
    // named, which gives the frequencies 7, 1, 40, 1 below.
    auto code = HuffmanCode::CreateFromFreqCountPairs(pairs, 3, 4, 8);
    const int freq[4] = {7, 1, 40, 1};
    CHECK(Lengths(*code) == Lengths(*HuffmanCode::Create(freq, 4, 8)));
  }
}

TEST_CASE("canonical codes: shorter first, lower symbols take the larger codes") {
  // Lengths A = 1, B = 2, C = 2: A is 0, C is 10 and B is 11 (bits written first to last).
  const int freq[3] = {10, 1, 1};
  auto code = HuffmanCode::Create(freq, 3, 8);
  REQUIRE(Lengths(*code) == std::vector<int>{1, 2, 2});
  TableEncoder enc;
  code->InitializeEncoder(&enc);
  CHECK(enc.entry(0) == ((1u << 27) | 0b0));
  CHECK(enc.entry(1) == ((2u << 27) | 0b11));
  CHECK(enc.entry(2) == ((2u << 27) | 0b01));  // "10" with the first bit in bit 0
}

TEST_CASE("building with impossible limits is fatal") {
  const int freq[5] = {};
  // Two bits give at most four codes, one too few for five symbols.
  KVT_CHECK_DEATH(HuffmanCode::Create(freq, 5, 2),
                  "Check failed: (unsigned int)N <= (1u<<max_length)");
  KVT_CHECK_DEATH(HuffmanCode::Create(freq, 5, 28), "Check failed: max_length <= 27");
  // As an unsigned number -1 would also break the N <= 2^max_length check, so the expected message
  // requires the sign to be checked first.
  KVT_CHECK_DEATH(HuffmanCode::Create(freq, -1, 3), "Check failed: N >= 0");
}

TEST_CASE("a saved code restores, and damaged saved forms are refused") {
  const int freq[5] = {50, 3, 3, 20, 1};
  auto code = HuffmanCode::Create(freq, 5, 8);
  std::vector<char> saved = {'x'};  // Save appends
  code->Save(&saved);
  saved.erase(saved.begin());
  REQUIRE(saved.size() == 17);
  // Magic and count, lowest byte first. The count 5 brings zero bytes with it, hence memcmp with
  // an explicit size.
  CHECK(std::memcmp(saved.data(), "\xFB\x63\xF6\x7A\x05\x00\x00\x00", 8) == 0);

  int consumed = 0;
  saved.push_back('!');  // trailing bytes are not part of it
  auto restored = HuffmanCode::SafeRestore(saved.data(), static_cast<int>(saved.size()), &consumed);
  REQUIRE(restored != nullptr);
  CHECK(consumed == 17);
  CHECK(Lengths(*restored) == Lengths(*code));
  saved.pop_back();

  // Flips the lowest and the highest bit of each byte in turn, on a fresh copy, so the magic,
  // count, lengths and checksum are each hit by a single-bit error.
  for (size_t i = 0; i < saved.size(); ++i) {
    for (uint8_t flip : {0x01, 0x80}) {
      std::vector<char> bad = saved;
      bad[i] = static_cast<char>(bad[i] ^ flip);
      CHECK_MESSAGE(HuffmanCode::SafeRestore(bad.data(), static_cast<int>(bad.size()), &consumed) ==
                        nullptr,
                    "byte " << i << " flipped by " << int{flip});
    }
  }
  for (int len = 0; len < 17; ++len) {
    CHECK(HuffmanCode::SafeRestore(saved.data(), len, &consumed) == nullptr);
  }
}

// A saved form whose fields are chosen freely, with a correct checksum.
std::vector<char> Forge(uint32_t n, const std::vector<char>& lengths) {
  // The count is written as given, whatever the number of length bytes, so the two can contradict
  // each other.
  std::vector<char> out = {'\xFB', '\x63', '\xF6', '\x7A'};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(n >> (8 * i)));
  out.insert(out.end(), lengths.begin(), lengths.end());
  uint32_t sum = KVTx_Hash32StringWithSeed(out.data(), out.size(), 314159265);
  if (sum == 0xFFFFFFFFu) sum = 0xFFFFFFFEu;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(sum >> (8 * i)));
  return out;
}

TEST_CASE("a symbol count that does not fit the data is refused") {
  int consumed = -1;
  const std::vector<char> good = Forge(2, {1, 1});
  // Accepting this form shows that Forge's seed and layout agree with SafeRestore; the refusals
  // below then come from the altered field.
  CHECK(HuffmanCode::SafeRestore(good.data(), static_cast<int>(good.size()), &consumed) != nullptr);
  // A negative count, and one whose saved size would pass INT_MAX, used to pass the size test.
  for (uint32_t n : {0xFFFFFFFFu, 0x80000000u, static_cast<uint32_t>(INT_MAX - 5), 3u}) {
    // Two length bytes make a form of 14 bytes. A count of 3 needs 15, and INT_MAX - 5 plus the 12
    // fixed bytes is 7 above INT_MAX.
    std::vector<char> bad = Forge(n, {1, 1});
    CHECK_MESSAGE(HuffmanCode::SafeRestore(bad.data(), static_cast<int>(bad.size()), &consumed) ==
                      nullptr,
                  "N = " << n);
  }
  // 28 is one above kMaxCodeLength.
  const std::vector<char> too_long = Forge(2, {1, 28});
  CHECK(HuffmanCode::SafeRestore(too_long.data(), static_cast<int>(too_long.size()), &consumed) ==
        nullptr);
  KVT_CHECK_DEATH(
      HuffmanCode::Restore(too_long.data(), static_cast<int>(too_long.size()), &consumed),
      "invalid serialized huffman code");
}

TEST_CASE("dump prints every length") {
  const int freq[2] = {1, 1};
  auto code = HuffmanCode::Create(freq, 2, 3);
  // Dump writes to standard output, so it runs in a child and its text is compared whole, column
  // padding included.
  const kvt_testing::ChildResult r = kvt_testing::RunInChild([&] { code->Dump("t"); });
  CHECK(r.out == "Table t:\n    0:  1 bits\n    1:  1 bits\n");
}

}  // namespace
