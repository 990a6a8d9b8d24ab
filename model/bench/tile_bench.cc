// Tile vertex decoding as tile unpacking calls it: 1 MB of 2-D delta varints of one tile into
// world points, against util/coding's varint decoder summing the same zigzags over the same
// bytes. Both sides reserve the output once and place each point in the tile the same way
// (shift and origin), so the comparison is of the decoding alone.

#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/bench_report.h"
#include "testing/delta_varint_bench_data.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using kvtcore::model::Point2D;

TEST_CASE("tile delta varints into world points") {
  std::mt19937 rng(58);
  const std::string bytes = kvt::bench::MakeDeltaVarints(rng, 4000);
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(LQVCVertexEncoding_EncodingDeltaVarint);
  options->setVertexResolution(LQVCVertexResolution_Resolution16ThPixel);
  const auto coords = KVTTileCoords::initWithZoom(14, 8000, 6000);
  const KVTWireContextPtr context = KVTWireContext::initWithTileCoords(coords, options, nullptr);
  const Point2D origin = coords->southwestCorner();
  const int shift = coords->scaleShift();

  std::vector<Point2D> decoded, baseline;
  auto decode = [&] {
    decoded = kvtcore::model::MakePoint2DVectorFromVertexData(bytes.data(), bytes.size(), *context);
    kvt::bench::DoNotOptimize(decoded.data());
  };
  auto parse_flat = [&] {
    baseline.clear();
    baseline.shrink_to_fit();
    baseline.reserve(bytes.size() / 2);
    kvt::bench::SumDeltaVarints(bytes, [&](int32_t x, int32_t y) {
      baseline.emplace_back(static_cast<int32_t>(static_cast<uint32_t>(origin.x()) +
                                                 (static_cast<uint32_t>(x) << shift)),
                            static_cast<int32_t>(static_cast<uint32_t>(origin.y()) +
                                                 (static_cast<uint32_t>(4096 - y) << shift)));
    });
    kvt::bench::DoNotOptimize(baseline.data());
  };
  decode();
  parse_flat();
  REQUIRE(decoded == baseline);

  kvt::bench::Compare("tile vertex decoder: 2-D delta varints to world points, 1 MB",
                      "util/coding varints summing the same zigzags", kvt::bench::Goal::Faster(0.7),
                      decode, parse_flat);
}

}  // namespace
