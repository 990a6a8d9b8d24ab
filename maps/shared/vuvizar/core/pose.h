#pragma once

// vuvizar::Pose: the orientation of a model or camera: its rotation as three angles in degrees
// about the x, y and z axes of the Y-up world frame (x east, y up, z south). A plain struct.

#include "geometry/lumen/tvec.h"

namespace vuvizar {

struct Pose {
  KVTx_lumen::math::TVec3<float> rotation;
};

}  // namespace vuvizar
