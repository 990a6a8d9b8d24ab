/*
 * Runs one fuzz input through poly-polygon decoding, triangulation and edge making, and aborts the
 * process when a result breaks a rule. The leading bytes build a wire context, the remaining bytes
 * are parsed as the message, and both feed the same model functions in turn. The outline edges are
 * made last because they are derived from the finished triangle list as well as from the message.
 */
#include "model/tile/fuzz/input_check.h"

#include "model/tile/poly_polygon_triangulation.h"
#include "model/tile/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace kvt_fuzz {

namespace kvt_tile_features_fuzz {

// Unlike assert, this check stays in force when NDEBUG is defined. It aborts so that a fuzzer or
// test run stops on the input that failed.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "tile features fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace kvt_tile_features_fuzz

std::string CheckPolyPolygonInput(const uint8_t* data, size_t size) {
  using kvt_tile_features_fuzz::Require;
  // The three selector bytes must exist before they are read; exactly three leave an empty
  // message, which still goes to the parser.
  if (size < 3) return "refused";
  const bool world = (data[0] & 4) != 0;
  std::optional<platform::foundation::Error> error;
  const std::string_view message(reinterpret_cast<const char*>(data + 3), size - 3);
  ZRCRef<KVTx_LQVCPolyPolygon> polygon = KVTx_LQVCPolyPolygon::parseFromData(message, &error);
  if (!polygon) return "refused";

  KVTWireContextPtr context;
  if (world) {
    // For example, a first byte of 44 (binary 101100) has bit 2 set and 5 in bits 3-5, so it gives
    // a world context with encoding 5.
    context = KVTWireContext::initWithWorldBasedVertexEncoding((data[0] >> 3) & 7, nullptr);
  } else {
    ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
    options->setVertexEncoding(static_cast<LQVCVertexEncoding>(data[0] & 3));
    options->setVertexResolution(static_cast<LQVCVertexResolution>(data[1]));
    // The signed cast lets the input reach negative zooms: byte 255 becomes -1.
    const auto zoom = static_cast<int8_t>(data[2]);
    context = KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, 3, 5),
                                                 std::move(options), nullptr);
  }

  const kvtcore::model::IndexedTriangleList2D list =
      kvtcore::model::MakeIndexedTriangleList2DFromPolyPolygon(*polygon, *context);
  // Kept for the edge check further down, since edges refer to this same vertex array.
  const size_t vertices = list.vertices().size();
  Require(list.indices().size() % 3 == 0, "whole triangles");
  for (int32_t index : list.indices()) Require(list.IsValidIndex(index), "indices name vertices");
  (void)list.BoundingRectangle();
  // Every decoded vertex takes at least one byte of its block.
  for (std::string_view block :
       {polygon->loopData(), polygon->triangleFanVertices(), polygon->triangleStripVertices()}) {
    // An empty block must therefore decode to no vertices at all.
    Require(kvtcore::model::MakePoint2DVectorFromVertexData(block.data(), block.size(), *context)
                    .size() <= block.size(),
            "vertices bounded by their bytes");
  }

  const std::vector<uint16_t> edges =
      kvtcore::model::MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(list, *polygon);
  // Edges are stored flat as pairs of vertex indices, so an odd count would leave one end without
  // a partner.
  Require(edges.size() % 2 == 0, "whole edges");
  for (uint16_t index : edges) Require(index < vertices, "edges name vertices");
  return world ? "world" : "tile";
}

}  // namespace kvt_fuzz
