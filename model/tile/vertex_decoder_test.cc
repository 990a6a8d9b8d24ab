/*
 * Exercises the vertex decoders from raw coordinates up to placed world points. Small byte
 * fixtures with hand-worked results cover the encodings, the tile placement and the world-based
 * forms, and a table pins the resolution shifts. The bulk delta loop is instead compared with the
 * one-at-a-time decoder over random bytes, which serves as its reference. Helpers build a wire
 * context from plain numbers, so each case names just the encoding, resolution and zoom it depends
 * on.
 */
#include "model/geometry/kvt_point2d.h"
#include "model/tile/testdata/tile_fixtures_for_test.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace kvt_vertex_decoder_test {

using kvtcore::model::LatLngVertexDecoder;
using kvtcore::model::Point2D;
using kvtcore::model::Point3D;
using kvtcore::model::VertexDecoder;
namespace fx = kvt_tile_fixtures;

// The defaults give resolution shift 0 and, at zoom 14, a total shift of 4, so one vertex unit is
// 16 world units.
KVTWireContextPtr TileContext(int32_t encoding, int32_t resolution = 1, int32_t zoom = 14,
                              int32_t x = 8000, int32_t y = 6000) {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(static_cast<LQVCVertexEncoding>(encoding));
  options->setVertexResolution(static_cast<LQVCVertexResolution>(resolution));
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, x, y),
                                            std::move(options), nullptr);
}

KVTWireContextPtr WorldContext(uint64_t encoding) {
  return KVTWireContext::initWithWorldBasedVertexEncoding(encoding, nullptr);
}

std::vector<std::array<int, 3>> RawVertices(const std::string& data, int32_t encoding,
                                            VertexDecoder::VertexType type) {
  // The context is a temporary that may be gone after this statement; that works because the
  // decoder reads it only while being constructed. The data string must outlive the loop.
  VertexDecoder decoder(data.data(), data.size(), *TileContext(encoding), type);
  std::vector<std::array<int, 3>> out;
  std::array<int, 3> v{};
  // In 2-D the third pointer is null and v[2] keeps its initial 0, which is why the 2-D rows of
  // the table expect 0 there.
  while (
      decoder.InternalNext(&v[0], &v[1], type == VertexDecoder::kVertexType3D ? &v[2] : nullptr)) {
    out.push_back(v);
  }
  // Ties three things together for every row: the vertices actually delivered, the decoder's own
  // count and the static count must agree.
  CHECK(out.size() == static_cast<size_t>(decoder.count()));
  CHECK(VertexDecoder::FindVertexCount(data.data(), data.size(), type, encoding) == out.size());
  return out;
}

TEST_CASE("vertex bytes decode to raw coordinates by their encoding, never past their end") {
  constexpr auto k2D = VertexDecoder::kVertexType2D;
  constexpr auto k3D = VertexDecoder::kVertexType3D;
  struct Case {
    const char* what;
    std::string data;
    // As the rows show, 1 is absolute varints, 2 is 16-bit integers, 3 is delta varints and 0 has
    // no decoder.
    int32_t encoding;
    VertexDecoder::VertexType type;
    std::vector<std::array<int, 3>> expected;
  };
  // Zigzag maps 2, 4, 1, 3 to 1, 2, -1, -2, so the delta row reads (1, 2) and then (1 - 1, 2 - 2)
  // = (0, 0). The same five varints give two 2-D vertices, with one left over, but a single 3-D
  // vertex.
  const Case cases[] = {
      {"delta varints 2, 4, 1, 3", fx::kDeltaVarints2413, 3, k2D, {{1, 2, 0}, {0, 0, 0}}},
      {"five varints: the fifth is left", fx::kFiveVarints, 1, k2D, {{1, 2, 0}, {3, 4, 0}}},
      {"fixed16, 7 bytes", fx::kFixed16SevenBytes, 2, k2D, {{5, -6, 0}}},
      {"fixed16 3-D, 11 bytes", fx::kFixed16ElevenBytes, 2, k3D, {{1, -2, 3}}},
      {"seven-byte varint is one coordinate", fx::kSevenByteVarint, 1, k2D, {{-1, 7, 0}}},
      {"trailing partial varint unread", fx::kTrailingPartialVarint, 1, k2D, {{3, 4, 0}}},
      {"delta 3-D sums z too", fx::kFiveVarints, 3, k3D, {{1, 2, 3}}},
      {"unknown encoding", fx::kFiveVarints, 0, k2D, {}},
      {"empty varints", "", 1, k2D, {}},
      {"empty fixed16", "", 2, k3D, {}},
      {"empty delta", "", 3, k2D, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    const auto raw = RawVertices(c.data, c.encoding, c.type);
    // Must stop on a mismatch, because the loop indexes both vectors by the same i.
    REQUIRE(raw.size() == c.expected.size());
    for (size_t i = 0; i < raw.size(); ++i) {
      CAPTURE(i);
      CHECK(raw[i][0] == c.expected[i][0]);
      CHECK(raw[i][1] == c.expected[i][1]);
      CHECK(raw[i][2] == c.expected[i][2]);
    }
  }
  // Tile options hold only listed encodings; the count knows none beyond them either.
  CHECK(VertexDecoder::FindVertexCount(fx::kFiveVarints.data(), fx::kFiveVarints.size(),
                                       VertexDecoder::kVertexType2D, 9) == 0);
}

TEST_CASE("tile vertices are placed from the tile's north-west corner, y running south") {
  SUBCASE("zoom 14, sixteenth-pixel resolution: the corners") {
    const KVTWireContextPtr context = TileContext(1, 1, 14, 8000, 6000);
    const Point2D sw = context->tileCoords()->southwestCorner();
    const std::vector<Point2D> points = kvtcore::model::MakePoint2DVectorFromVertexData(
        fx::kTileCorners.data(), fx::kTileCorners.size(), *context);
    REQUIRE(points.size() == 2);
    // The first vertex has y 0, the north edge: the full extent of 4096 units, times 16, above the
    // south-west corner.
    CHECK(points[0] == Point2D(sw.x(), sw.y() + 4096 * 16));
    CHECK(points[1] == Point2D(sw.x() + 65536, sw.y()));
    // Compares with the corner the tile coordinates compute themselves, so the extent and shift
    // are checked against more than the literals above.
    const Point2D ne = context->tileCoords()->northeastCorner();
    CHECK(points[0].y() == ne.y());
    CHECK(points[1].x() == ne.x());
  }
  SUBCASE("a negative shift rounds toward negative infinity") {
    // 64th-pixel resolution (r = -2) at zoom 18 (scale shift 0): s = -2.
    const KVTWireContextPtr context = TileContext(1, 5, 18, 100, 100);
    const Point2D sw = context->tileCoords()->southwestCorner();
    // The x of -1 shifted right by 2 stays -1, one world unit west of the corner; truncating
    // division would give 0. At r = -2 the extent is 16384, and a y of that size lands on the
    // south edge.
    CHECK(kvtcore::model::MakePoint2DFromUWFData(fx::kMinusOneAtFullExtent.data(),
                                                 fx::kMinusOneAtFullExtent.size(),
                                                 *context) == Point2D(sw.x() - 1, sw.y()));
  }
  SUBCASE("3-D heights scale like x and y") {
    const KVTWireContextPtr context = TileContext(2, 1, 16);  // s = 2
    const std::vector<Point3D> points = kvtcore::model::MakePoint3DVectorFromVertexData(
        fx::kFixed16ElevenBytes.data(), fx::kFixed16ElevenBytes.size(), *context);
    REQUIRE(points.size() == 1);
    const Point2D sw = context->tileCoords()->southwestCorner();
    // The raw vertex is (1, -2, 3). The negative y lies north of the tile, 4096 + 2 units above
    // the south edge, and is not clamped; the height 3 becomes 3 * 4 = 12.
    CHECK(points[0] == Point3D(sw.x() + 4, sw.y() + (4096 + 2) * 4, 12));
  }
}

TEST_CASE("appending delta varints in bulk places each vertex as the one-at-a-time decoder does") {
  // Random bytes: one- to five-byte varints, over-long ones, a cut-off tail, and sums that wrap.
  std::mt19937 rng(11);
  std::string data;
  for (int i = 0; i < 4000; ++i) {
    const int length = 1 + static_cast<int>(rng() % 7);
    // The set high bit marks a varint as continuing, and the masked byte after the loop ends it.
    // Lengths run from 1 to 7, and 4000 varints make 2000 vertices.
    for (int b = 1; b < length; ++b) data.push_back(static_cast<char>(0x80 | rng()));
    data.push_back(static_cast<char>(rng() & 0x7f));
  }
  // A continuation byte with nothing after it: an incomplete varint that must not add to the
  // count.
  data.push_back(static_cast<char>(0x81));
  // Shifts 0 and up (zoom and resolution), the largest the loop takes, and negative ones it
  // leaves to the plain path.
  const struct {
    // The total shift is the resolution shift plus 18 - zoom, so the rows give 0, 4, 20, 31, -2
    // and 38. The last two lie outside 0 to 31 and take the fallback path.
    int32_t resolution, zoom;
  } kPlacements[] = {{1, 18}, {1, 14}, {2, 0}, {1, -13}, {5, 18}, {1, -20}};
  for (const auto& placement : kPlacements) {
    CAPTURE(placement.resolution);
    CAPTURE(placement.zoom);
    const KVTWireContextPtr context = TileContext(3, placement.resolution, placement.zoom, 3, 5);
    VertexDecoder one(data.data(), data.size(), *context, VertexDecoder::kVertexType2D);
    std::vector<Point2D> expected;
    for (Point2D p; one.NextWorldPoint2D(&p);) expected.push_back(p);

    // Started by hand, then appended behind points already there.
    VertexDecoder bulk(data.data(), data.size(), *context, VertexDecoder::kVertexType2D);
    // The marker point shows that appending keeps what the vector held; it accounts for the + 1 in
    // the size and the offset in the comparison below.
    std::vector<Point2D> points(1, Point2D(-1, -1));
    // Taking one vertex first makes the bulk loop resume from non-initial sums and cursor, so it
    // cannot pass by starting at zero.
    REQUIRE(bulk.NextWorldPoint2D(&points.emplace_back()));
    kvtcore::model::AppendVertexDataToPoint2DVector(&points, &bulk);
    CHECK(bulk.remaining() == 0);
    REQUIRE(points.size() == expected.size() + 1);
    CHECK(std::equal(expected.begin(), expected.end(), points.begin() + 1));
  }
}

TEST_CASE("resolution shifts follow the vertex resolution table") {
  // Values 2 and 3 are the coarser units with shifts of their own; 4 to 21 follow 3 - resolution,
  // so 21 gives -18. The neighbours 22 and -1 check that values outside the table fall back to 0.
  const std::pair<int32_t, int> cases[] = {{0, 0},  {1, 0},    {2, 2},  {3, 1}, {4, -1},
                                           {5, -2}, {21, -18}, {22, 0}, {-1, 0}};
  for (const auto& [resolution, shift] : cases) {
    CAPTURE(resolution);
    CHECK(VertexDecoder::ResolutionShift(resolution) == shift);
  }
}

TEST_CASE("world-based vertices decode by their world encoding") {
  SUBCASE("max-precision deltas from the world's north-west corner") {
    const KVTWireContextPtr context = WorldContext(6);
    CHECK(context->hasWorldBasedCoordinates());
    const std::vector<Point2D> points = kvtcore::model::MakePoint2DVectorFromVertexData(
        fx::kMaxPrecisionDeltas.data(), fx::kMaxPrecisionDeltas.size(), *context);
    // The first deltas reach the world's centre, 2^29 from each edge. One more unit each way moves
    // x up and y down, since the data counts y southward.
    CHECK(points == std::vector<Point2D>{Point2D(0, 0), Point2D(1, -1)});
  }
  SUBCASE("E7 latitude and longitude: whole 8-byte records only") {
    // 12 / 8 = 1 record; the four bytes left over are not read as a latitude.
    LatLngVertexDecoder decoder(fx::kLatLngE7TwelveBytes.data(), fx::kLatLngE7TwelveBytes.size(),
                                *WorldContext(3));
    Point2D p;
    REQUIRE(decoder.NextWorldPoint2D(&p));
    CHECK(p == Point2D(KVTPoint2DMakeWithLatLongE7(50000000, 200000000)));
    CHECK(decoder.AtEnd());
    CHECK_FALSE(decoder.NextWorldPoint2D(&p));
  }
  SUBCASE("encodings without a decoder here give no vertices") {
    // The last value equals 6 in its low 32 bits, so it would pass for the max-precision encoding
    // if compared after narrowing. The bytes do hold vertices under 6, so an empty result comes
    // from the encoding alone.
    for (uint64_t encoding : {0ull, 4ull, 5ull, (1ull << 32) + 6}) {
      CAPTURE(encoding);
      CHECK(kvtcore::model::MakePoint2DVectorFromVertexData(fx::kMaxPrecisionDeltas.data(),
                                                            fx::kMaxPrecisionDeltas.size(),
                                                            *WorldContext(encoding))
                .empty());
      CHECK(kvtcore::model::MakePoint2DFromUWFData(fx::kMaxPrecisionDeltas.data(),
                                                   fx::kMaxPrecisionDeltas.size(),
                                                   *WorldContext(encoding)) == Point2D(0, 0));
    }
  }
}

TEST_CASE("decoding several blocks restarts the delta sums and counts each block") {
  const KVTWireContextPtr context = TileContext(3, 1, 18, 0, 0);
  const std::string_view blocks[] = {fx::kDeltaVarints2413, "", fx::kDeltaVarints2413};
  // Starting at -1 shows that the empty block's 0 was really stored and not just left over.
  int32_t counts[] = {-1, -1, -1};
  int32_t* const count_pointers[] = {&counts[0], &counts[1], &counts[2]};
  std::vector<Point2D> points;
  kvtcore::model::DecodeVertexData<VertexDecoder>(&points, blocks, count_pointers, *context);
  CHECK(counts[0] == 2);
  CHECK(counts[1] == 0);
  CHECK(counts[2] == 2);
  REQUIRE(points.size() == 4);
  CHECK(points[2] == points[0]);
  CHECK(points[3] == points[1]);
}

}  // namespace kvt_vertex_decoder_test
