// Parse and serialise throughput on a message shaped like a vector map tile (about 1 MB: many
// small features with packed varint tags and geometry, key strings and typed values), against
// memcpy of the same bytes in the same run. The goal: parsing at least 1/20 of memcpy's
// throughput, serialising faster than parsing. The last test prints MB/s and the ratios.

#include "messages/arena.h"
#include "messages/bench/tile.schema.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kvt::bench::Tile;

std::string MakeTile() {
  std::mt19937 rng(42);
  Tile tile;
  for (int l = 0; l < 4; ++l) {
    auto* layer = tile.add_layers();
    layer->set_version(2);
    layer->set_name("layer_" + std::to_string(l));
    for (int k = 0; k < 40; ++k) layer->add_keys("key_" + std::to_string(k));
    for (int v = 0; v < 150; ++v) {
      auto* value = layer->add_values();
      switch (v % 4) {
      case 0:
        value->set_string_value("value " + std::to_string(rng() % 1000));
        break;
      case 1:
        value->set_int_value(rng() % 100000);
        break;
      case 2:
        value->set_double_value(rng() / 7.0);
        break;
      default:
        value->set_bool_value(true);
        break;
      }
    }
    for (int f = 0; f < 6500; ++f) {
      auto* feature = layer->add_features();
      feature->set_id(static_cast<uint64_t>(l) * 100000 + f);
      feature->set_kind(static_cast<kvt::bench::GeometryKind>(1 + f % 3));
      for (int t = 0; t < 6; ++t) feature->add_tags(rng() % 150);
      const int points = 4 + static_cast<int>(rng() % 24);
      for (int p = 0; p < points; ++p) feature->add_geometry(rng() % (p % 5 == 0 ? 16384 : 64));
    }
  }
  return tile.SerializeAsString();
}

template <typename F>
double SecondsPerRun(F&& run) {
  using Clock = std::chrono::steady_clock;
  int runs = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    run();
    ++runs;
    now = Clock::now();
  } while (now - start < std::chrono::milliseconds(500) || runs < 5);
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
  const double memcpy_s = SecondsPerRun([&] {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    asm volatile("" : : "r"(copy.data()) : "memory");
  });
  const double parse_s = SecondsPerRun([&] { (void)parsed.ParseFromString(bytes); });
  const double arena_s = SecondsPerRun([&] {
    KVTx_proto2::Arena arena;
    (void)static_cast<Tile*>(Tile::default_instance().New(&arena))->ParseFromString(bytes);
  });
  const double serialise_s = SecondsPerRun([&] { (void)parsed.SerializeToString(&out); });
  REQUIRE(out == bytes);
  std::printf("tile of %.2f MB\n", mb);
  std::printf("  memcpy              %9.0f MB/s\n", mb / memcpy_s);
  std::printf("  parse (reused)      %9.0f MB/s  1/%.1f of memcpy\n", mb / parse_s,
              parse_s / memcpy_s);
  std::printf("  parse (arena)       %9.0f MB/s  1/%.1f of memcpy\n", mb / arena_s,
              arena_s / memcpy_s);
  std::printf("  serialise           %9.0f MB/s  %.2fx parse (reused)\n", mb / serialise_s,
              parse_s / serialise_s);
}

}  // namespace
