/*
 * Checks how packed vertex bytes are cut into polylines at a list of breaks, for tile-relative
 * delta varints and for world-based latitude and longitude records. The expected vertices come
 * from decoding or converting the whole run without breaks, and Piece then cuts them by index, so
 * the cases compare splitting and not coordinate arithmetic. The first case walks a table of break
 * lists; the second applies one break to whole and to cut-off data.
 */
#include "model/geometry/kvt_point2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kvt_polyline_unpacking_test {

using kvtcore::model::Point2D;

// Seven delta-coded tile vertices (one-byte varints), at zoom 14 and the finest resolution.
const std::string kSevenVertices("\x02\x04\x06\x01\x03\x08\x0a\x05\x07\x02\x09\x0c\x04\x06", 14);

KVTWireContextPtr TileContext() {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(static_cast<LQVCVertexEncoding>(3));
  options->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(14, 8000, 6000),
                                            std::move(options), nullptr);
}

// The vertices a polyline made of points [from, to) of `all` has: a lone point is doubled.
std::vector<Point2D> Piece(const std::vector<Point2D>& all, size_t from, size_t to) {
  std::vector<Point2D> piece(all.begin() + static_cast<ptrdiff_t>(from),
                             all.begin() + static_cast<ptrdiff_t>(to));
  // Only a size of exactly one is doubled; from == to leaves the vector empty, which is what the
  // empty pieces in the table expect.
  if (piece.size() == 1) piece.push_back(piece.front());
  return piece;
}

TEST_CASE("vertex breaks cut a tile's vertices into one polyline per break and one for the rest") {
  const KVTWireContextPtr context = TileContext();
  const std::vector<Point2D> all = kvtcore::model::MakePoint2DVectorFromVertexData(
      kSevenVertices.data(), kSevenVertices.size(), *context);
  REQUIRE(all.size() == 7);
  CHECK(KVTPolyline2D::unpacked2DWithVertexData(kSevenVertices.data(), kSevenVertices.size(),
                                                *context)
            ->vertices() == all);

  struct Case {
    const char* what;
    std::vector<int32_t> breaks;
    // [from, to) of the seven vertices, one per polyline.
    std::vector<std::pair<size_t, size_t>> pieces;
  };
  // A break takes as many vertices as it exceeds the break before it, starting where the last
  // piece ended. In {4, 2, 5} the 2 takes none and the 5 takes 5 - 2 = 3, so vertices 4 to 6 and
  // an empty rest; in {-1, 3} the 3 takes 3 - (-1) = 4.
  const Case cases[] = {
      {"no breaks: one polyline", {}, {{0, 7}}},
      {"two breaks", {2, 5}, {{0, 2}, {2, 5}, {5, 7}}},
      {"three breaks give four, lone points doubled", {2, 5, 6}, {{0, 2}, {2, 5}, {5, 6}, {6, 7}}},
      {"a repeated break gives an empty piece", {3, 3}, {{0, 3}, {3, 3}, {3, 7}}},
      {"a descending break gives an empty piece", {4, 2}, {{0, 4}, {4, 4}, {4, 7}}},
      {"the break after a descending one counts from it",
       {4, 2, 5},
       {{0, 4}, {4, 4}, {4, 7}, {7, 7}}},
      {"a negative break takes nothing and the next counts from it",
       {-1, 3},
       {{0, 0}, {0, 4}, {4, 7}}},
      {"a break past the data takes what is left", {2, 100}, {{0, 2}, {2, 7}, {7, 7}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto lines = KVTPolyline2D::unpacked2DWithVertexData(
        kSevenVertices.data(), kSevenVertices.size(), c.breaks, *context);
    // Stops the case on a wrong size, since the loop below indexes c.pieces by the position in
    // lines.
    REQUIRE(lines.size() == c.breaks.size() + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
      CAPTURE(i);
      // An empty piece is still expected to be a polyline object, with no vertices, and not a null
      // entry.
      REQUIRE(lines[i] != nullptr);
      CHECK(lines[i]->vertices() == Piece(all, c.pieces[i].first, c.pieces[i].second));
    }
  }
}

TEST_CASE("latitude and longitude vertices split at breaks the same way") {
  // Three E7 records, little-endian latitude then longitude: (1, 2), (3, -4), (-5, 6) degrees.
  std::string data;
  for (const int32_t e7 : {10000000, 20000000, 30000000, -40000000, -50000000, 60000000}) {
    // The bytes are taken from the unsigned form, so a negative value such as -40000000 is written
    // as its two's complement bits.
    const auto u = static_cast<uint32_t>(e7);
    for (int shift = 0; shift < 32; shift += 8) data.push_back(static_cast<char>(u >> shift));
  }
  const KVTWireContextPtr context = KVTWireContext::initWithWorldBasedVertexEncoding(3, nullptr);
  const std::vector<Point2D> all = {Point2D(KVTPoint2DMakeWithLatLongE7(10000000, 20000000)),
                                    Point2D(KVTPoint2DMakeWithLatLongE7(30000000, -40000000)),
                                    Point2D(KVTPoint2DMakeWithLatLongE7(-50000000, 60000000))};
  // Three vertices and a break at 1 give a lone first vertex, doubled by Piece, and a second line
  // of two.
  const auto lines = KVTPolyline2D::unpacked2DWithLatLngVertexData(
      data.data(), data.size(), std::vector<int32_t>{1}, *context);
  REQUIRE(lines.size() == 2);
  CHECK(lines[0]->vertices() == Piece(all, 0, 1));
  CHECK(lines[1]->vertices() == Piece(all, 1, 3));
  // A cut-off record is not a vertex.
  const auto cut = KVTPolyline2D::unpacked2DWithLatLngVertexData(data.data(), data.size() - 1,
                                                                 std::vector<int32_t>{1}, *context);
  // With 23 bytes only 23 / 8 = 2 records are whole, so the line after the break holds just vertex
  // 1, doubled.
  REQUIRE(cut.size() == 2);
  CHECK(cut[1]->vertices() == Piece(all, 1, 2));
}

}  // namespace kvt_polyline_unpacking_test
