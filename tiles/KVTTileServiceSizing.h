#pragma once

// How a tile service of a tile type is set up: the size of its memory cache and its service
// flags, both derived from the type's data kind, storability, indoor features and device
// density, and from the device (iPad or phone). Any thread.

#include <cstdint>

class KVTTileType;

// Service flag: the request builder gives no dots-per-inch ratio (beside
// kKVTTileServiceFlagExtractMapCopyrights, KVTImageTile.h).
inline constexpr uint32_t kKVTTileServiceFlagNoDeviceDensity = 0x8;

// Tiles the service keeps in memory; 0: no memory cache. Non-storable types keep more, since
// memory is their only cache.
uint64_t KVTMemCacheSizeForTileType(const KVTTileType& tileType);
// 4 when the kit shows full copyrights (iPad), plus 8 when the type ignores device density.
uint32_t KVTServiceFlagsForTileType(const KVTTileType& tileType);
// Wire zoom minus requested zoom for tiles of `tileEdgeLength` pixels: the server's zooms are
// those of 128-pixel tiles, so 256 gives 1, 512 gives 2 and 64 gives -1 (0 for 0).
int32_t KVTZoomShiftForTileEdgeLength(uint32_t tileEdgeLength);
