#pragma once

// Whether a render tile may skip parsing a feature: on the tile one zoom below the tile type's
// maximum, a feature whose style does not show at the tile's zoom is never drawn from this tile
// (the maximum-zoom tile takes over), unless restyling replaced a visible original style.
//
// Thread safety: reads only its arguments; any thread.

#include <cstdint>

class KVTModelFeature;
class KVTStyleTableProtocol;

// True when the feature need not be parsed; false without a style table.
bool KVTShouldCullFeatureParse(const KVTModelFeature& feature,
                               const KVTStyleTableProtocol* styleTable, int32_t tileZoom,
                               int32_t tileMaxZoom);
