#pragma once

// Tile sizes per zoom and the zoom ranges of render operations. A render operation carries its
// zoom range as offsets relative to the zoom of its tile (an "additional" zoom); these
// functions turn offsets into absolute zooms and back. Zooms are floats, tile zooms 32-bit
// integers. Pure functions, safe on any thread.

#include <cstdint>

// The edge of a tile at `zoom` in world units: 2^(30 - zoom) for zoom 0..30; 0 for any other
// zoom (past 30 a tile is smaller than one unit).
int32_t KVTTileEdgeLength(int32_t zoom);

// True when a label is hidden at `zoom`: below `min_zoom`, or at or above `max_zoom` when that
// is not negative (a negative maximum means no maximum).
bool KVTShouldZoomRestrictLabel(float zoom, float min_zoom, float max_zoom);

// The absolute minimum zoom of an operation; an additional zoom of 0 counts as -1.
float KVTModelMinZoomForRenderOp(int32_t tile_zoom, float min_additional);
// The absolute maximum zoom of an operation; an additional zoom of 0 means no maximum (30).
float KVTModelMaxZoomForRenderOp(int32_t tile_zoom, float max_additional);
// The inverses: an absolute zoom back to the offset an operation stores.
float KVTModelMinZoomExtra(int32_t tile_zoom, float min_zoom);
float KVTModelMaxZoomExtra(int32_t tile_zoom, float max_zoom);

// The zoom range of an operation in quarter levels: the two absolute zooms times 4, rounded
// half away from zero and saturated into int32.
struct KVTZoomRangeFourths {
  int32_t min;
  int32_t max;
};
KVTZoomRangeFourths KVTModelZoomRangeFourthsForRenderOp(int32_t tile_zoom, float min_additional,
                                                        float max_additional);
