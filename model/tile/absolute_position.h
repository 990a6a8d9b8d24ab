#pragma once

// kvtcore::model::AbsolutePosition: where a point label stands in the world: its anchor point,
// an optional rotation and an optional rotated bounding box, as the tile states them. The value
// 1.0 stands for "not given" in the rotation and in the box's rotation, height and width (the
// labeler reads them that way); the box centre is then (0, 0).
//
// A plain value; MakeAbsolutePositionWithLabelPosition never fails: vertex data that holds no
// point gives (0, 0), missing parts give the "not given" values above.

#include "model/geometry/point2d.h"

#include <string>

class KVTWireContext;
class KVTx_LQVCAbsoluteLabelPosition;

namespace kvtcore::model {

struct AbsolutePosition {
  static constexpr float kNotGiven = 1.0f;

  Point2D position;
  float rotation = kNotGiven;
  Point2D bound_center;
  float bound_rotation = kNotGiven;
  float bound_height = kNotGiven;
  float bound_width = kNotGiven;

  bool operator==(const AbsolutePosition& other) const;
  bool operator!=(const AbsolutePosition& other) const { return !(*this == other); }
  // "position: (x, y)", then " rotation: %f" when a rotation is given, then the bound.
  std::string StringValue() const;
};

// Rotation and the bound's rotation arrive in tenths of a degree, its width and height in
// eighths; the anchor and the bound's centre are vertex data read with the wire context.
AbsolutePosition
MakeAbsolutePositionWithLabelPosition(const KVTx_LQVCAbsoluteLabelPosition& message,
                                      const KVTWireContext& context);

}  // namespace kvtcore::model
