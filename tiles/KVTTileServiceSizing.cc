/*
 * Derives a tile service's memory cache size, flags and zoom shift with functions that keep no
 * state.
 */
#include "tiles/KVTTileServiceSizing.h"

#include "sdk/utils/KVTDeviceUtilities.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTTileType.h"

uint64_t KVTMemCacheSizeForTileType(const KVTTileType& tileType) {
  const int32_t kind = tileType.dataType();
  if (kind > 9 || kind < 0 || kind == 1 || kind == 2) return 0;
  // Tested before storability, so indoor vector tiles get the device's size whether storable or
  // not.
  if (kind == 4 && tileType.includesIndoorFeatures()) return KVTIsiPadIdiom() ? 128 : 32;
  return tileType.isStorable() ? 32 : 96;
}

uint32_t KVTServiceFlagsForTileType(const KVTTileType& tileType) {
  uint32_t flags = 0;
  if (KVTNeedFullCopyrights()) flags |= kKVTTileServiceFlagExtractMapCopyrights;
  if (!tileType.usesDeviceDensity()) flags |= kKVTTileServiceFlagNoDeviceDensity;
  return flags;
}

int32_t KVTZoomShiftForTileEdgeLength(uint32_t tileEdgeLength) {
  constexpr uint32_t kServerTileEdge = 128;
  int32_t shift = 0;
  if (tileEdgeLength == 0) return 0;  // doubling would never reach the server's edge
  // Only one loop runs for a given edge. Other sizes round too: 300 halves to 150, then 75, giving
  // 2.
  for (uint32_t edge = tileEdgeLength; edge > kServerTileEdge; edge >>= 1) ++shift;
  for (uint32_t edge = tileEdgeLength; edge < kServerTileEdge; edge <<= 1) --shift;
  return shift;
}
