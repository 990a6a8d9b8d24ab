// CRC-32C throughput on 1 MiB buffers, against memcpy of the same buffer (the memory-speed
// limit) and against a byte-at-a-time table loop (the textbook implementation). The goals: at
// least half of memcpy's throughput, and at least 20x the table loop.

#include "corelib/crc/crc32c.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr size_t kSize = 1 << 20;

// The fixed seed gives the same bytes in every run; each 64-bit draw supplies one byte, its low
// eight bits.
std::string RandomBuffer() {
  std::mt19937_64 rng(1);
  std::string s(kSize, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// Entry i is the remainder left after shifting byte i out through the bit-reflected CRC-32C
// polynomial, low bit first. For i = 0x80, seven shifts bring the bit down to 1 and the eighth
// leaves 0x82f63b78; entry 0 stays 0.
std::array<uint32_t, 256> ByteTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i != 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k != 8; ++k) c = (c >> 1) ^ ((c & 1) ? 0x82f63b78u : 0);
    t[i] = c;
  }
  return t;
}

uint32_t ByteAtATime(const std::array<uint32_t, 256>& t, const std::string& s) {
  uint32_t c = 0xffffffffu;
  // The low byte of the state, mixed with the input byte, picks the entry; the other three bytes
  // move down.
  for (unsigned char b : s) c = t[(c ^ b) & 0xff] ^ (c >> 8);
  return c ^ 0xffffffffu;
}

TEST_CASE("CRC-32C of 1 MiB") {
  const std::string src = RandomBuffer();
  // The spare page lets `dst` start up to a page into `room` with kSize bytes still fitting behind
  // it.
  std::string room(kSize + kvt::bench::kPageBytes, '\0');
  char* const dst = kvt::bench::AtSourcePageOffset(src.data(), room.data());
  const auto table = ByteTable();
  // Confirms that both implementations agree before their speeds are compared.
  REQUIRE(ByteAtATime(table, src) == static_cast<uint32_t>(KVTx_corex::ComputeCrc32c(src)));

  BENCHMARK("memcpy 1 MiB") {
    std::memcpy(dst, src.data(), kSize);
    return dst[kSize / 2];
  };
  BENCHMARK("ComputeCrc32c 1 MiB") {
    return KVTx_corex::ComputeCrc32c(src);
  };
  BENCHMARK("MemcpyCrc32c 1 MiB") {
    return KVTx_corex::MemcpyCrc32c(dst, src.data(), kSize);
  };
  BENCHMARK("byte-at-a-time table 1 MiB") {
    return ByteAtATime(table, src);
  };

  const auto crc = [&] { kvt::bench::DoNotOptimize(KVTx_corex::ComputeCrc32c(src)); };
  kvt::bench::Compare("ComputeCrc32c, 1 MiB", "memcpy of 1 MiB", kvt::bench::Goal::Faster(0.5), crc,
                      [&] {
                        std::memcpy(dst, src.data(), kSize);
                        // Using a copied byte keeps the memcpy from being dropped as dead work.
                        kvt::bench::DoNotOptimize(dst[kSize / 2]);
                      });
  kvt::bench::Compare("ComputeCrc32c, 1 MiB", "byte-at-a-time table", kvt::bench::Goal::Faster(20),
                      crc, [&] { kvt::bench::DoNotOptimize(ByteAtATime(table, src)); });
}

}  // namespace
