#pragma once

// The engine's camera as the platform's camera message, and how far a panorama camera moved
// between two poses: the pan as a share of the narrower field of view (0 to 1) and the zoom as
// 1 − (ratio of the vertical fields of view)², 0 for none.
//
// Threads: pure functions; any thread.

#include "platform_messages/zrc_object.h"

#include <cstdint>

class KVTx_ZJGEOMCamera;

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

// Copies location, rotation, vertical field of view and screen size, each value only when the
// engine camera has it.
ZRCRef<KVTx_ZJGEOMCamera> ZJGEOMCameraFromCpp(const maps_shared::geom::Camera& camera);
// 0 for a view without pixels; 1 for a turn by the narrower field of view or more.
double KVTPanChangeBetweenCameraPositions(const KVTx_ZJGEOMCamera& from,
                                          const KVTx_ZJGEOMCamera& to, int32_t viewWidth,
                                          int32_t viewHeight);
double KVTZoomChangeBetweenCameraPositions(const KVTx_ZJGEOMCamera& from,
                                           const KVTx_ZJGEOMCamera& to);
