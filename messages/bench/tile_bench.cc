// Parse and serialise throughput on a message shaped like a vector map tile (about 1 MB: many
// small features with packed varint tags and geometry, key strings and typed values), against
// memcpy of the same bytes in the same run. The goal: parsing at least 1/20 of memcpy's
// throughput, serialising faster than parsing. The last test prints MB/s and the ratios.

#include "messages/arena.h"
#include "messages/bench/make_tile.h"
#include "messages/bench/tile.schema.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kvt::bench::Tile;

std::string MakeTile() { return kvt::bench::MakeBenchTile(); }

// Seconds per run of `run`, the best of several rounds of at least 50 ms each. Every operation
// is timed the same way and the rounds of all of them alternate (see below), so that a busy
// moment of the machine does not fall on one of them only.
template <typename F>
double SecondsPerRunOnce(F&& run) {
  using Clock = std::chrono::steady_clock;
  int runs = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    run();
    ++runs;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(50) || runs < 3);
  return std::chrono::duration<double>(now - start).count() / runs;
}

TEST_CASE("tile parse and serialise") {
  const std::string bytes = MakeTile();
  std::vector<char> copy(bytes.size());
  Tile parsed;
  REQUIRE(parsed.ParseFromString(bytes));
  std::string out;

  BENCHMARK("reference: memcpy of the tile's bytes") {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    return copy[bytes.size() / 2];
  };
  BENCHMARK("parse into a reused message") {
    return parsed.ParseFromString(bytes);
  };
  BENCHMARK("parse on a fresh arena") {
    KVTx_proto2::Arena arena;
    auto* tile = static_cast<Tile*>(Tile::default_instance().New(&arena));
    return tile->ParseFromString(bytes);
  };
  BENCHMARK("serialise (size and write)") {
    parsed.SerializeToString(&out);
    return out.size();
  };
}

TEST_CASE("tile throughput in MB/s") {
  const std::string bytes = MakeTile();
  std::vector<char> copy(bytes.size());
  Tile parsed;
  std::string out;
  const double mb = static_cast<double>(bytes.size()) / 1e6;
  // memcpy copies the same bytes between buffers of the tile's size, as a parse reads them.
  const auto copy_once = [&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    asm volatile("" : : "r"(copy.data()) : "memory");
  };
  const auto parse_once = [&] { (void)parsed.ParseFromString(bytes); };
  const auto arena_once = [&] {
    KVTx_proto2::Arena arena;
    (void)static_cast<Tile*>(Tile::default_instance().New(&arena))->ParseFromString(bytes);
  };
  // The same with the arena's memory kept between parses: a fresh arena's blocks come from
  // malloc, which hands the freed megabytes back to the system, so that every parse on a fresh
  // arena also pays for the system to map and zero them again.
  std::vector<char> block(16 << 20);
  const auto block_once = [&] {
    KVTx_proto2::Arena arena(block.data(), block.size());
    (void)static_cast<Tile*>(Tile::default_instance().New(&arena))->ParseFromString(bytes);
  };
  const auto serialise_once = [&] { (void)parsed.SerializeToString(&out); };
  double memcpy_s = 1e9, parse_s = 1e9, arena_s = 1e9, block_s = 1e9, serialise_s = 1e9;
  for (int round = 0; round < 10; ++round) {
    memcpy_s = std::min(memcpy_s, SecondsPerRunOnce(copy_once));
    parse_s = std::min(parse_s, SecondsPerRunOnce(parse_once));
    arena_s = std::min(arena_s, SecondsPerRunOnce(arena_once));
    block_s = std::min(block_s, SecondsPerRunOnce(block_once));
    serialise_s = std::min(serialise_s, SecondsPerRunOnce(serialise_once));
  }
  REQUIRE(out == bytes);
  std::printf("tile of %.2f MB\n", mb);
  std::printf("  memcpy              %9.0f MB/s\n", mb / memcpy_s);
  std::printf("  parse (reused)      %9.0f MB/s  1/%.1f of memcpy\n", mb / parse_s,
              parse_s / memcpy_s);
  std::printf("  parse (arena)       %9.0f MB/s  1/%.1f of memcpy\n", mb / arena_s,
              arena_s / memcpy_s);
  std::printf("  parse (arena, kept) %9.0f MB/s  1/%.1f of memcpy\n", mb / block_s,
              block_s / memcpy_s);
  std::printf("  serialise           %9.0f MB/s  %.2fx parse (reused)\n", mb / serialise_s,
              parse_s / serialise_s);
}

}  // namespace
