/*
 * Checks the checksum functions against known values, against each other and across engines. The
 * portable table engine serves as the reference for the accelerated ones, while the joining,
 * splitting and zero-run functions are compared with checksums computed over the actual bytes
 * wherever the run is short enough to build. Random inputs come from generators with fixed seeds,
 * so a failing case recurs on the next run.
 */
#include "corelib/crc/crc32c.h"
#include "corelib/crc/crc_internal.h"
#include "corelib/crc/crc_memcpy.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

std::string RandomBytes(std::mt19937_64& rng, size_t n) {
  std::string s(n, '\0');
  // Each byte takes one draw and keeps its low 8 bits, so the length also decides where the
  // caller's generator stands afterwards.
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

uint32_t U32(crc32c_t c) {
  return static_cast<uint32_t>(c);
}

// Every engine this machine can run: the portable tables and, where the processor has them,
// the hardware instructions.
std::vector<std::unique_ptr<crc_internal::CRCImpl>> AllEngines() {
  std::vector<std::unique_ptr<crc_internal::CRCImpl>> engines =
      crc_internal::NewCRC32AcceleratedX86ARMCombinedAll();
  auto portable = std::make_unique<crc_internal::CRC32>();
  // Constructing the engine directly bypasses NewInternal, which would otherwise fill the tables;
  // Extend reads them, so this must come first.
  portable->InitTables();
  // The front position matters: the agreement test takes engines[0] as its reference and compares
  // from index 1.
  engines.insert(engines.begin(), std::move(portable));
  return engines;
}

uint32_t EngineCrc(const crc_internal::CRC& engine, string_view data) {
  // Engines work on the raw register, so both inversions are done here by hand; ComputeCrc32c
  // would reach only the one shared engine.
  uint32_t crc = 0xffffffffu;
  engine.Extend(&crc, data.data(), data.size());
  return crc ^ 0xffffffffu;
}

TEST_CASE("published check values are met by every engine") {
  std::string ascending(32, '\0'), descending(32, '\0');
  for (int i = 0; i != 32; ++i) {
    ascending[i] = static_cast<char>(i);
    descending[i] = static_cast<char>(31 - i);
  }
  // With empty data the register stays 0xffffffff, and the closing inversion turns it into 0.
  const struct {
    std::string data;
    uint32_t crc;
  } kCases[] = {
      {"", 0},
      {"123456789", 0xE3069283u},
      {std::string(32, '\0'), 0x8A9136AAu},
      {std::string(32, '\xff'), 0x62A8AB43u},
      {ascending, 0x46DD794Eu},
      {descending, 0x113FDB5Cu},
  };
  for (const auto& engine : AllEngines()) {
    for (const auto& c : kCases) {
      CHECK(EngineCrc(*engine, c.data) == c.crc);
    }
  }
  // Repeats one case through the public function, which covers its own inversions and the shared
  // engine.
  CHECK(U32(ComputeCrc32c("123456789")) == 0xE3069283u);
}

TEST_CASE("hardware and portable engines agree on random data, lengths and alignments") {
  const auto engines = AllEngines();
  std::mt19937_64 rng(42);
  const std::string data = RandomBytes(rng, 200000);
  std::vector<size_t> lengths;
  for (size_t n = 0; n != 1100; ++n) lengths.push_back(n);
  // The 64 bytes held back leave room for the offset below: at most 199935 + 63 = 199998 of the
  // 200000 bytes.
  for (int i = 0; i != 200; ++i) lengths.push_back(rng() % (data.size() - 64));
  // Round sizes of the hardware engine: three blocks of 64-byte units, up to 4 KiB per block.
  for (size_t n : {191u, 192u, 193u, 12287u, 12288u, 12289u, 24576u, 24577u, 36863u}) {
    lengths.push_back(n);
  }
  for (size_t n : lengths) {
    const size_t offset = rng() % 64;
    const string_view piece(data.data() + offset, n);
    // Any 32-bit value is a valid register, and both engines start from the same one, so no
    // inversion is needed.
    const uint32_t initial = static_cast<uint32_t>(rng());
    uint32_t expected = initial;
    engines[0]->Extend(&expected, piece.data(), piece.size());
    for (size_t e = 1; e < engines.size(); ++e) {
      uint32_t got = initial;
      engines[e]->Extend(&got, piece.data(), piece.size());
      // Stops at the first mismatch, since one broken engine could otherwise report a failure for
      // well over a thousand lengths.
      REQUIRE_MESSAGE(got == expected, "length " << n << " offset " << offset);
    }
  }
}

TEST_CASE("split identities hold for random splits") {
  std::mt19937_64 rng(7);
  for (int iteration = 0; iteration != 300; ++iteration) {
    const std::string ab = RandomBytes(rng, rng() % 5000);
    // The + 1 lets the split fall at the very end, so B can be empty just as A can.
    const size_t split = ab.empty() ? 0 : rng() % (ab.size() + 1);
    const string_view a(ab.data(), split);
    const string_view b(ab.data() + split, ab.size() - split);
    const crc32c_t crc_a = ComputeCrc32c(a);
    const crc32c_t crc_b = ComputeCrc32c(b);
    const crc32c_t crc_ab = ComputeCrc32c(ab);
    CHECK(ExtendCrc32cInternal(crc_a, b) == crc_ab);
    CHECK(ConcatCrc32c(crc_a, crc_b, b.size()) == crc_ab);
    CHECK(RemoveCrc32cPrefix(crc_a, crc_ab, b.size()) == crc_b);
    CHECK(RemoveCrc32cSuffix(crc_ab, crc_b, b.size()) == crc_a);
  }
}

TEST_CASE("zero runs extend and unextend like zero bytes") {
  std::mt19937_64 rng(3);
  const crc32c_t start = ComputeCrc32c("start of the range");
  // These lengths exercise the base-16 digits of the portable engine: 0 returns at once, 15 is a
  // single digit, 16 skips a zero digit before using the next row, and 17 uses both rows.
  for (size_t n : {0u, 1u, 3u, 15u, 16u, 17u, 255u, 256u, 4097u, 65536u, 100003u}) {
    const crc32c_t extended = ExtendCrc32cByZeroes(start, n);
    CHECK(extended == ExtendCrc32cInternal(start, std::string(n, '\0')));
    CHECK(UnextendCrc32cByZeroes(extended, n) == start);
  }
  // Runs this long can't be built as strings, so only the round trip is checked. In the portable
  // tables ~0 has sixteen digits of 15 and reaches the last operator, index 15 + 225 - 1 = 239.
  for (uint64_t n : {uint64_t{1} << 32, (uint64_t{1} << 32) + 12345, ~uint64_t{0}}) {
    const crc32c_t c{static_cast<uint32_t>(rng())};
    CHECK(UnextendCrc32cByZeroes(ExtendCrc32cByZeroes(c, n), n) == c);
    CHECK(ExtendCrc32cByZeroes(UnextendCrc32cByZeroes(c, n), n) == c);
  }
  // Zero runs of 2^32 bytes compose like shorter ones.
  const crc32c_t c{0x12345678u};
  // The two sides use different rows of the portable table: 2^31 is digit 8 in row 7, 2^32 is
  // digit 1 in row 8.
  CHECK(ExtendCrc32cByZeroes(ExtendCrc32cByZeroes(c, uint64_t{1} << 31), uint64_t{1} << 31) ==
        ExtendCrc32cByZeroes(c, uint64_t{1} << 32));
}

TEST_CASE("copy with checksum copies the bytes and checksums them") {
  std::mt19937_64 rng(11);
  using crc_internal::FallbackCrcMemcpyEngine;
  for (size_t n : {size_t{0}, size_t{1}, FallbackCrcMemcpyEngine::kBlockSize,
                   FallbackCrcMemcpyEngine::kBlockSize + 1, size_t{3} * 8192 + 17}) {
    const std::string src = RandomBytes(rng, n);
    std::string dst(n, '\0');
    const crc32c_t initial{static_cast<uint32_t>(rng())};
    // A random starting value shows that the copy continues an existing checksum instead of
    // starting afresh.
    CHECK(MemcpyCrc32c(dst.data(), src.data(), n, initial) == ExtendCrc32cInternal(initial, src));
    CHECK(dst == src);

    auto engine = crc_internal::CrcMemcpy::GetTestEngine(0, 0);
    // A fresh destination, so bytes copied by the first call can't make the second comparison
    // pass.
    std::string dst2(n, '\0');
    CHECK(engine->Compute(dst2.data(), src.data(), n, crc32c_t{0}) == ComputeCrc32c(src));
    CHECK(dst2 == src);
  }
}

TEST_CASE("scramble is undone by unscramble and moves the value") {
  const crc_internal::CRC* engine = crc_internal::CRC::Crc32c();
  for (uint32_t v : {0u, 1u, 0xffffffffu, 0xE3069283u, 0x80000000u}) {
    uint32_t c = v;
    engine->Scramble(&c);
    CHECK(c != v);
    // Rotating right by 17 and then by 15 makes a full 32-bit turn, after which subtracting the
    // constant restores the value.
    engine->Unscramble(&c);
    CHECK(c == v);
  }
}

}  // namespace
}  // namespace KVTx_corex
