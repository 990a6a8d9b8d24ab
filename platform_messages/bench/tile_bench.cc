// A vector-tile-shaped message of about a megabyte (messages/bench/tile.schema): parsed with
// parseFromData and written with data by the platform runtime's classes generated from the
// schema, against the engine runtime
// parsing the same bytes into a fresh heap message and serialising it, in the same run.
// Goal: each within 2x of the engine's time.

#include "messages/bench/make_tile.h"
#include "messages/bench/tile.schema.h"
#include "messages/bench/tile.schema.platform.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdio>
#include <string>

namespace {

TEST_CASE("tile: platform runtime against the engine runtime") {
  const std::string bytes = kvt::bench::MakeBenchTile();
  ZRCRef<::Tile> parsed = ::Tile::parseFromData(bytes, nullptr);
  REQUIRE(parsed);
  REQUIRE(parsed->data()->view() == bytes);
  kvt::bench::Tile engineTile;
  REQUIRE(engineTile.ParseFromString(bytes));
  std::printf("tile of %zu bytes\n", bytes.size());

  kvt::bench::Compare(
      "platform messages: parse a ~1 MB tile (parseFromData)", "engine runtime, fresh heap message",
      kvt::bench::Goal::Within(2.0),
      [&] { kvt::bench::DoNotOptimize(::Tile::parseFromData(bytes, nullptr)); },
      [&] {
        kvt::bench::Tile tile;
        kvt::bench::DoNotOptimize(tile.ParseFromString(bytes));
      });
  kvt::bench::Compare(
      "platform messages: write a ~1 MB tile (data)", "engine runtime serialising",
      kvt::bench::Goal::Within(2.0), [&] { kvt::bench::DoNotOptimize(parsed->data()); },
      [&] { kvt::bench::DoNotOptimize(engineTile.SerializeAsString()); });
}

}  // namespace
