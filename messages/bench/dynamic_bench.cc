// The tile message parsed from the same bytes as a dynamic message (its run-time table) and as
// its generated class, and written through reflection against the generated serialiser, in the
// same run. Goals: the dynamic parse at least 0.6x the generated parse's speed, the reflection
// serialiser at least 0.3x the generated SerializeToString.

#include "messages/arena.h"
#include "messages/bench/make_tile.h"
#include "messages/bench/tile_full.schema.h"
#include "messages/full/dynamic_message.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

// The tile schema compiled as full classes (kvt.bench.full), whose descriptor the factory reads.
using kvt::bench::full::Tile;

TEST_CASE("dynamic tile parse and serialise against the generated class") {
  using kvt::bench::Compare;
  using kvt::bench::DoNotOptimize;
  using kvt::bench::Goal;
  const std::string bytes = kvt::bench::MakeBenchTile();
  KVTx_proto2::DynamicMessageFactory factory;
  const KVTx_proto2::Message* prototype = factory.GetPrototype(Tile::descriptor());
  REQUIRE(prototype != &Tile::default_instance());

  std::unique_ptr<KVTx_proto2::Message> dynamic(
      static_cast<KVTx_proto2::Message*>(prototype->New()));
  REQUIRE(dynamic->ParseFromString(bytes));
  Tile generated;
  REQUIRE(generated.ParseFromString(bytes));
  std::string dynamic_out, generated_out;
  REQUIRE(dynamic->SerializeToString(&dynamic_out));
  REQUIRE(generated.SerializeToString(&generated_out));
  REQUIRE(dynamic_out == generated_out);

  // Both parse onto an arena whose memory is kept between runs, so that the allocator is out of
  // the comparison.
  std::vector<char> block(64 << 20);
  const auto dynamic_parse = [&] {
    KVTx_proto2::Arena arena(block.data(), block.size());
    KVTx_proto2::KVTx_MessageLite* m = prototype->New(&arena);
    DoNotOptimize(m->ParseFromString(bytes));
  };
  const auto generated_parse = [&] {
    KVTx_proto2::Arena arena(block.data(), block.size());
    auto* tile = static_cast<Tile*>(Tile::default_instance().New(&arena));
    DoNotOptimize(tile->ParseFromString(bytes));
  };
  const auto dynamic_serialise = [&] { DoNotOptimize(dynamic->SerializeToString(&dynamic_out)); };
  const auto generated_serialise = [&] {
    DoNotOptimize(generated.SerializeToString(&generated_out));
  };
  Compare("dynamic tile parse", "generated tile parse", Goal::Faster(0.6), dynamic_parse,
          generated_parse);
  Compare("dynamic tile serialise", "generated tile serialise", Goal::Faster(0.3),
          dynamic_serialise, generated_serialise);
}

}  // namespace
