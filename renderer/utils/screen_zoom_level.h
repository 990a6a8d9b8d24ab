#pragma once

// The smallest zoom a screen may show: the deepest zoom at which the whole world (256 points
// times 2^zoom, with a tenth to spare) still fills the shorter side of the screen would leave
// empty space beyond it, so the map keeps at least that zoom. The value of the screen the map
// view runs on is stored once for the process.
//
// Thread safety: every function may be called from any thread.

namespace kvtcore::map {

// The largest z from 22 down to 2 for which min(width, height) * 10 / 9 >= 128 * 2^z; 1 when
// there is none (a shorter side below 460.8 points).
int ZoomLevelForScreenDimensions(double width, double height);
// Stores ZoomLevelForScreenDimensions for MinZoomLevelForScreenDimensions.
void SetMinZoomLevelForScreenDimensions(double width, double height);
// 1 until set.
int MinZoomLevelForScreenDimensions();

}  // namespace kvtcore::map
