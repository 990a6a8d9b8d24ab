// Tile-local delta varints into points: the vertex decoder reading 1 MB in place from a
// chunked cord, against the varint decoder of util/coding over a flat copy of the same bytes
// (made once, outside the timing). Both sides sum the zigzag deltas into the same points.

#include "maps/shared/vuvizar/core/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "testing/bench_report.h"
#include "testing/delta_varint_bench_data.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using KVTx_lumen::math::TVec2;
using vuvizar::overlay::VertexDecoder;
using vuvizar::overlay::WireContext;

TEST_CASE("tile-local delta varints into points") {
  std::mt19937 rng(11);
  const std::string flat = kvt::bench::MakeDeltaVarints(rng, 200000);
  // The cord as a tile reply builds it: appended piece by piece, 4 KB at a time.
  KVTx_corex::Cord cord;
  for (size_t i = 0; i < flat.size(); i += 4096) cord.Append(flat.substr(i, 4096));
  WireContext context;
  context.vertex_encoding = dive_raved_client::EncodingDeltaVarint;

  std::vector<TVec2<int>> decoded, baseline;
  auto decode = [&] {
    decoded.clear();
    VertexDecoder<TVec2<int>>::FillVector(cord, context, decoded);
    kvt::bench::DoNotOptimize(decoded.data());
  };
  auto parse_flat = [&] {
    baseline.clear();
    baseline.reserve(flat.size() / 2);
    kvt::bench::SumDeltaVarints(flat, [&](int32_t x, int32_t y) { baseline.push_back({x, y}); });
    kvt::bench::DoNotOptimize(baseline.data());
  };
  decode();
  parse_flat();
  REQUIRE(decoded == baseline);

  kvt::bench::Compare("vertex decoder: tile-local delta varints, 1 MB chunked cord",
                      "util/coding varints over a flat copy", kvt::bench::Goal::Faster(0.5), decode,
                      parse_flat);
}

}  // namespace
