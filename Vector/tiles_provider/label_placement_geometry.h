#pragma once

// Where a placed label lies on screen: the screen rotation of a label turned in the world, the
// screen bounds of a rotated label, and of a label laid flat on the ground ("splatted"). Placed
// labels and the tap items of placed labels share them, so both see one shape.
//
// Screen positions are pixels with y growing downward.
//
// Thread safety: reads the camera, so rendering (main) thread only; stateless otherwise.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "renderer/math/matrix4f.h"

#include <optional>

class KVTPolyline2f;

namespace kvtcore::vector {

class Camera;

// The rotation about z by `radians`, counter-clockwise with y up.
math::Matrix4f RotationAboutZ(float radians);

// The rotation about z by the angle that a 1000-unit world step in the direction `radians`
// makes on screen at `p`, so a label turned in the world follows the camera's heading and tilt.
math::Matrix4f ComputeRotationMatrix(const Camera& camera, const model::Point2D& p, float radians);

// The bounds of r's corners turned by m's upper-left 2 x 2 part (its translation is ignored).
model::Rectangle2f CalculateBoundsForRotatedLabel(const model::Rectangle2f& r,
                                                  const math::Matrix4f& m);

// The transform of a label laid along a screen line (pixels, y down): at the point at
// `fraction` of the line's length, its x axis along that segment, in the screen plane (y up).
math::Matrix4f ComputeLineLabelEntityTransform(const KVTPolyline2f& line, float fraction);

// The screen bounds of r laid on the ground at `p`, its x axis turned to `bearing_degrees`;
// r's extents are screen pixels at p's depth. None when a corner does not project (for
// instance behind the camera).
std::optional<model::Rectangle2f> CalculateBoundsForSplattedLabel(const model::Point2D& p,
                                                                  float bearing_degrees,
                                                                  const Camera& camera,
                                                                  const model::Rectangle2f& r);

}  // namespace kvtcore::vector
