#pragma once

// Wire contexts for the tile-feature tests: a tile context with the given vertex encoding and
// resolution, and a client-injected world-based one. No style table.

#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <cstdint>
#include <utility>

namespace kvt_tile_fixtures {

inline KVTWireContextPtr TileWireContext(int32_t encoding, int32_t resolution, int32_t zoom,
                                         int32_t x, int32_t y) {
  ZRCRef<KVTx_LQVCTileOptions> options = KVTx_LQVCTileOptions::create();
  options->setVertexEncoding(static_cast<LQVCVertexEncoding>(encoding));
  options->setVertexResolution(static_cast<LQVCVertexResolution>(resolution));
  return KVTWireContext::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, x, y),
                                            std::move(options), nullptr);
}

inline KVTWireContextPtr WorldWireContext(uint64_t encoding) {
  return KVTWireContext::initWithWorldBasedVertexEncoding(encoding, nullptr);
}

}  // namespace kvt_tile_fixtures
