/*
 * Reduces the camera to a PlacementFrame, then combines that frame with one sprite's placement to
 * build the matrix the sprite is drawn with. PlacedTransform asks PlacementOffset for the anchor,
 * which first tests alignment and then either snaps through the camera's screen projection or
 * keeps the plain offset. Both the alignment test and SnappingOf rest on the same quarter-turn
 * check. The frame must come from the same camera that is passed beside it, since offsets are
 * taken from the frame's target.
 */
#include "Vector/markup/sprite_placement.h"

#include "renderer/vector/camera.h"

#include <cmath>
#include <cstdint>

namespace kvtcore::vector {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// b - a per component with 32-bit wrap-around.
model::Point2D WrappedDifference(const model::Point2D& b, const model::Point2D& a) {
  // Subtracting as unsigned avoids signed overflow, which is undefined: 2147483647 less -1 comes
  // out as -2147483648.
  return model::Point2D(
      static_cast<int32_t>(static_cast<uint32_t>(b.x()) - static_cast<uint32_t>(a.x())),
      static_cast<int32_t>(static_cast<uint32_t>(b.y()) - static_cast<uint32_t>(a.y())));
}

}  // namespace

PlacementFrame::PlacementFrame(const Camera& camera)
    : target(camera.look_at_target()), eye_height(camera.eye_offset().z),
      model_px(camera.GetModelSize(1, camera.target_distance())) {
  const CameraPosition& position = camera.GetCameraPosition();
  bearing = position.bearing;
  // An exact test: the slightest tilt turns snapping off.
  straight_down = position.viewing_angle == 0;
  const float turn = static_cast<float>(-position.bearing);
  const float tilt = static_cast<float>(position.viewing_angle);
  bearing_turn = {std::cos(turn), std::sin(turn)};
  tilt_turn = {std::cos(tilt), std::sin(tilt)};
}

double QuarterTurnResidue(double angle) {
  // fmod keeps the sign of its input, so the added quarter turn lifts negatives before the second
  // fmod folds the sum back: -0.1 gives about 1.4708, and 3.2 about 0.0584.
  return std::fmod(std::fmod(angle, kHalfPi) + kHalfPi, kHalfPi);
}

namespace {

bool IsQuarterTurns(double angle) {
  const double r = QuarterTurnResidue(angle);
  constexpr double kEpsilon = 1e-9f;
  // Both ends count, because an angle just short of a quarter turn leaves a residue near pi/2, not
  // near 0.
  return r < kEpsilon || r > kHalfPi - kEpsilon;
}

}  // namespace

PlacementSnapping SnappingOf(const SpritePlacement& placement) {
  // A flat sprite's alignment depends on the bearing, unknown here, so its own rotation is not
  // tested.
  if (placement.flat) return PlacementSnapping::kLookingDownAtBearing;
  return IsQuarterTurns(placement.rotation) ? PlacementSnapping::kLookingDown
                                            : PlacementSnapping::kNever;
}

bool PlacementAlignsToPixels(const SpritePlacement& placement, const PlacementFrame& frame) {
  if (!frame.straight_down) return false;
  return IsQuarterTurns(placement.flat ? frame.bearing - placement.rotation : placement.rotation);
}

model::Point2D PlacementOffset(const SpritePlacement& placement, const PlacementFrame& frame,
                               const Camera& camera) {
  if (!PlacementAlignsToPixels(placement, frame)) {
    return WrappedDifference(placement.position, frame.target).wrapXToWorldBounds();
  }
  // Camera::AlignToPixelGrid.
  bool on_screen = false;
  const math::Vector2f p = camera.GetScreenCoordinatesPx(placement.position, &on_screen);
  if (!on_screen) return WrappedDifference(placement.position, frame.target);
  bool ok = false;
  // The anchor at pixel (10.4, 20.6) moves to (10, 21), then back to the ground.
  const model::Point2D aligned =
      camera.GetGroundPlaneCoordinatesPx({std::round(p.x), std::round(p.y)}, &ok);
  return WrappedDifference(aligned, frame.target);
}

void TurnColumns(math::Matrix4f& m, int a, int b, const math::Vector2f& turn) {
  // The products math::RotatedZ (RotatedX) sums, less the terms of its zero entries, which add
  // nothing: the same values without the full matrix product.
  const float c = turn.x, s = turn.y;
  for (int r = 0; r < 4; ++r) {
    // Both old values are read before either column is written, since each result needs both.
    const float x = m.columns[a][r], y = m.columns[b][r];
    m.columns[a][r] = x * c + y * s;
    m.columns[b][r] = x * -s + y * c;
  }
}

math::Matrix4f PlacedTransform(const SpritePlacement& placement, const PlacementFrame& frame,
                               const Camera& camera) {
  const model::Point2D offset = PlacementOffset(placement, frame, camera);
  const float k = frame.eye_height;
  const float s = placement.size_px * frame.model_px / k;
  math::Matrix4f t = math::Matrix4f::Identity();
  t.columns[0][0] = s;
  t.columns[1][1] = s;
  t.columns[2][2] = s;
  t.columns[3][0] = static_cast<float>(offset.x()) / k;
  t.columns[3][1] = static_cast<float>(offset.y()) / k;
  // Each turn multiplies on the right, so the quad meets them in reverse: own rotation, tilt, then
  // bearing. Column 3 is untouched, which keeps the anchor in place.
  if (!placement.flat) {
    TurnColumns(t, 0, 1, frame.bearing_turn);
    TurnColumns(t, 1, 2, frame.tilt_turn);
  }
  // A turn by nothing leaves the matrix as it is.
  if (const float rotation = static_cast<float>(-placement.rotation); rotation != 0) {
    TurnColumns(t, 0, 1, {std::cos(rotation), std::sin(rotation)});
  }
  if (placement.scale != 1) {
    for (int r = 0; r < 4; ++r) {
      t.columns[0][r] *= placement.scale;
      t.columns[1][r] *= placement.scale;
    }
  }
  return t;
}

}  // namespace kvtcore::vector
