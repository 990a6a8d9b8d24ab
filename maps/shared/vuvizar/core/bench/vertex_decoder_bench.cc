// Tile-local delta varints into points: the vertex decoder reading 1 MB in place from a
// chunked cord, against the varint decoder of util/coding over a flat copy of the same bytes
// (made once, outside the timing). Both sides sum the zigzag deltas into the same points.

#include "maps/shared/vuvizar/core/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "testing/bench_report.h"
#include "util/coding/varint.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using KVTx_lumen::math::TVec2;
using vuvizar::overlay::VertexDecoder;
using vuvizar::overlay::WireContext;

uint32_t ZigzagEncode(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

// About 1 MB of deltas as tile outlines have them: mostly within a few hundred units, so one or
// two bytes each, now and then a longer jump.
std::string MakeDeltas(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> small(-300, 300), jump(-200000, 200000);
  std::uniform_int_distribution<int> pick(0, 49);
  std::string bytes;
  char buffer[Varint::kMax32];
  while (bytes.size() < (1u << 20)) {
    for (int i = 0; i < 2; ++i) {
      const int32_t d = pick(rng) == 0 ? jump(rng) : small(rng);
      bytes.append(buffer, Varint::KVTx_Encode32(buffer, ZigzagEncode(d)));
    }
  }
  return bytes;
}

TEST_CASE("tile-local delta varints into points") {
  std::mt19937 rng(11);
  const std::string flat = MakeDeltas(rng);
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
    const char* p = flat.data();
    const char* end = p + flat.size();
    int32_t x = 0, y = 0;
    uint32_t v[2];
    while (p < end) {
      for (uint32_t& value : v) {
        const uint8_t first = static_cast<uint8_t>(*p);
        if (first < 0x80) {
          value = first;
          ++p;
        } else {
          p = Varint::KVTx_Parse32Fallback(p, &value);
        }
      }
      x = static_cast<int32_t>(static_cast<uint32_t>(x) + ((v[0] >> 1) ^ (0u - (v[0] & 1))));
      y = static_cast<int32_t>(static_cast<uint32_t>(y) + ((v[1] >> 1) ^ (0u - (v[1] & 1))));
      baseline.push_back({x, y});
    }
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
