/*
 * Turns a camera position (target, zoom, viewing angle, bearing) into an eye offset and a view
 * direction, and maps between world points, screen pixels and the ground plane. Changes of
 * position, field of view, tile scale or target size end in UpdateInternals, which recomputes the
 * derived values and marks three cached ground frustums dirty. The const getters rebuild those
 * caches on first use, so they may write to the camera. Coordinates given to the matrices are
 * relative to the look-at point and scaled so that the eye is at height 1, which keeps them small
 * enough for floats.
 */
#include "renderer/vector/camera.h"

#include "base/class_name.h"
#include "model/geometry/kvt_point2d.h"
#include "model/geometry/scalar_math.h"
#include "model/geometry/string_printf.h"
#include "model/geometry/world_arithmetic.h"
#include "renderer/camera_altitude.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kvtcore::vector {

namespace {

using math::Vector2f;
using math::Vector3f;
using math::Vector4f;
using model::Point2D;
using model::world_arithmetic::TruncateToInt32;
using model::world_arithmetic::WrapAdd;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kDefaultFieldOfView = 0.5235988f;  // 30 degrees
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kDegreesToRadians = 0.017453292519943295;

// A difference of x coordinates the short way round the world: into [-2^29, 2^29).
int64_t ShortXDifference(int32_t a, int32_t b) {
  constexpr int64_t kWorld = int64_t{1} << 30, kHalf = int64_t{1} << 29;
  // Adding half the world before the remainder and taking it off afterwards centres the range on
  // 0. C++ remainders keep the sign of the dividend, hence the correction on the next line. For a
  // = 536870000 and b = -536870000 the plain difference 1073740000 becomes -1824.
  int64_t d = (int64_t{a} - b + kHalf) % kWorld;
  if (d < 0) d += kWorld;
  return d - kHalf;
}

// The world's width (2^30) as a mask of x differences and half of it.
constexpr uint32_t kWorldMaskX = (uint32_t{1} << 30) - 1;
constexpr uint32_t kHalfX = uint32_t{1} << 29;

// b - a per component with 32-bit wrap-around.
Point2D WrappedDifference(const Point2D& b, const Point2D& a) {
  // The subtraction is done unsigned because it may wrap, which would be undefined behaviour for
  // signed integers.
  return Point2D(static_cast<int32_t>(static_cast<uint32_t>(b.x()) - static_cast<uint32_t>(a.x())),
                 static_cast<int32_t>(static_cast<uint32_t>(b.y()) - static_cast<uint32_t>(a.y())));
}

}  // namespace

Camera::Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
               const CameraPosition& position)
    : Camera(std::move(render_target), position, {3, 4}) {}

// The near and far planes, 0.1 and 20, are multiples of the eye's height and not world units,
// because UpdateInternals scales the scene to an eye height of 1.
Camera::Camera(KVTx_base::reffed_ptr<renderer::RenderTarget> render_target,
               const CameraPosition& position, std::vector<renderer::KVTPassID> pass_ids)
    : Camera3D(std::move(render_target), std::move(pass_ids), 0.1f, 20.0f, kDefaultFieldOfView),
      distance_factor_(0.5 / std::tan(kDefaultFieldOfView / 2)),
      mutable_state_(new MutableState, KVTx_base::kAdoptReference) {
  Initialize(position);
}

// The copy draws to a placeholder clone of the target and gets a mutable state of its own. Derived
// values and cached frustums are not copied but recomputed by Initialize, so the tile scale has to
// be set before that call.
Camera::Camera(const Camera& other)
    : Camera3D(other.render_target()->DummyPlaceholderClone(), other.pass_ids(), other.near_plane(),
               other.far_plane(), other.field_of_view()),
      distance_factor_(0.5 / std::tan(other.field_of_view() / 2)),
      mutable_state_(new MutableState, KVTx_base::kAdoptReference), tile_scale_(other.tile_scale_),
      label_tile_margin_(other.label_tile_margin_) {
  Initialize(other.position_);
}

// While `position_set_` is still false, SetCameraPosition skips its equality test. The first
// position is therefore computed even if it equals the default value of `position_`.
void Camera::Initialize(const CameraPosition& position) {
  SetCameraPosition(position);
  position_set_ = true;
}

void Camera::SetCameraPosition(const CameraPosition& position) {
  // An unchanged position leaves the cached frustums valid and the mutable state untouched.
  if (position_set_ && position == position_) return;
  position_ = position;
  UpdateInternals();
}

void Camera::SetFieldOfView(float field_of_view) {
  constexpr float kMax = static_cast<float>(kPi / 2);
  if (field_of_view > kMax) field_of_view = kMax;
  if (field_of_view < 0) field_of_view = 0;
  if (field_of_view == this->field_of_view()) return;
  SetProjection(near_plane(), far_plane(), field_of_view);
  // This factor is the eye's distance in units of the ground height seen at that distance: 0.5 /
  // tan(15 degrees) = 1.866 for 30 degrees. It must change together with the projection and before
  // UpdateInternals, which reads it.
  distance_factor_ = 0.5 / std::tan(field_of_view / 2);
  UpdateInternals();
}

void Camera::set_tile_scale(float scale) {
  if (scale == tile_scale_) return;
  tile_scale_ = scale;
  UpdateInternals();
}

void Camera::OnRenderTargetSizeChanged(renderer::RenderTarget* target, int32_t width,
                                       int32_t height) {
  // The base class has to take the new size first, as the target distance is computed from the
  // render height.
  Camera3D::OnRenderTargetSizeChanged(target, width, height);
  UpdateInternals();
}

void Camera::UpdateTargetData() {
  // The world is 2^30 units wide, so a tile at this zoom spans 2^(30 - zoom) units over 256
  // points. At zoom 20, tile scale 1 and a height of 300 points the screen shows 1024 * 300 / 256
  // = 1200 units, and the eye stands 1.866 * 1200 = 2239 units away.
  const float world_units_per_level = std::exp2(30.0f - position_.zoom);
  target_distance_ = static_cast<float>(distance_factor_ * world_units_per_level *
                                        (render_height_pt() / (tile_scale_ * 256)));
  look_at_target_ = position_.target;
  const float look_ahead = position_.look_ahead;
  if (look_ahead != 0) {
    const double t = position_.viewing_angle, b = position_.bearing;
    // Moves the look-at point along the bearing so that the position's target appears lower on the
    // screen. The target ends up on the ray `look_ahead` half fields of view below the view axis:
    // 0 is the centre and 1 the bottom edge. Looking straight down with 1, the shift is distance *
    // tan(15 degrees), half the visible ground height.
    const double shift =
        target_distance_ *
        (std::sin(t) - std::cos(t) * std::tan(t - look_ahead * field_of_view() / 2));
    look_at_target_ = Point2D(
        WrapAdd(position_.target.x(), TruncateToInt32(static_cast<float>(std::sin(b) * shift))),
        WrapAdd(position_.target.y(), TruncateToInt32(static_cast<float>(std::cos(b) * shift))));
  }
}

Vector3f Camera::CalculateCameraAxis(const CameraPosition& position) {
  // Bearings run clockwise from +y, while the angle here runs counter-clockwise from +x. Bearing 0
  // gives (0, sin t, -cos t) and a quarter turn gives (sin t, 0, -cos t), both of length 1. The
  // single correction by a full turn only tidies the angle.
  double a = kPi / 2 - position.bearing;
  if (a < 0) {
    a += kTwoPi;
  } else if (a >= kTwoPi) {
    a -= kTwoPi;
  }
  const double t = position.viewing_angle;
  return {static_cast<float>(std::cos(a) * std::sin(t)),
          static_cast<float>(std::sin(a) * std::sin(t)), static_cast<float>(-std::cos(t))};
}

// The order matters: the eye offset needs the distance from UpdateTargetData and the new view
// direction, and Up() reads the new eye offset.
void Camera::UpdateInternals() {
  UpdateTargetData();
  view_direction_ = CalculateCameraAxis(position_);
  eye_offset_ = CalculateRelativePosition(view_direction_, target_distance_);
  // Dividing by the eye's height puts the eye at height 1 above the origin, whatever the zoom.
  // Code that uses the matrices has to scale its points by the same height.
  SetLookAt(eye_offset_ / eye_offset_.z, Vector3f{0, 0, 0}, Up());
  mutable_state_->mutate_state();
  frustum_dirty_ = true;
  buildings_frustum_dirty_ = true;
  fully_visible_buildings_dirty_ = true;
}

Vector3f Camera::Right() const {
  const double b = position_.bearing;
  // Looking straight down, the eye offset is parallel to the vertical, so the cross product below
  // would be zero and have no direction. The bearing alone then gives (cos b, -sin b).
  if (position_.viewing_angle == 0 || (eye_offset_.x == 0 && eye_offset_.y == 0)) {
    double r = -b;
    if (b > 0) {
      r = kTwoPi - b;
    } else if (b <= -kTwoPi) {
      r = -kTwoPi - b;
    }
    return {static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r)), 0};
  }
  // A negative viewing angle reverses the horizontal part of the view. Reversing the vertical as
  // well cancels that, so right stays (cos b, -sin b) on both sides of zero.
  const Vector3f up{0, 0, position_.viewing_angle >= 0 ? 1.0f : -1.0f};
  return (-eye_offset_).Cross(up).Normalized();
}

Vector3f Camera::Up() const {
  if (position_.viewing_angle == 0 || (eye_offset_.x == 0 && eye_offset_.y == 0)) {
    return {static_cast<float>(std::sin(position_.bearing)),
            static_cast<float>(std::cos(position_.bearing)), 0};
  }
  // The result is perpendicular to the eye offset and to Right(). As the tilt goes to zero it
  // approaches (sin b, cos b, 0), the value of the branch above, so the picture does not jump
  // there.
  return eye_offset_.Cross(Right()).Normalized();
}

// `visible` may be null and says that the point is in front of the eye, not that it lies within
// the screen. Without that, or for a target without size, both coordinates are FLT_MAX.
Vector2f Camera::GetScreenCoordinates3D(const model::Point3D& point, bool* visible) const {
  const float dx = static_cast<float>(ShortXDifference(point.x(), look_at_target_.x()));
  const float dy = static_cast<float>(int64_t{point.y()} - look_at_target_.y());
  const float z = static_cast<float>(point.z());
  const float h = eye_offset_.z;
  // A target without size shows nothing.
  if (has_size()) {
    // With h as the fourth component, the vector stands for (dx / h, dy / h, z / h, 1), the scaled
    // scene of UpdateInternals, without three divisions. The factor h cancels in the division by
    // w.
    const Vector4f c = combined() * Vector4f{dx, dy, z, h};
    const float w_inverse = 1 / c.w;
    const float depth = c.z * w_inverse;
    // A point outside the depth range still counts if it lies ahead of the eye, for instance
    // beyond the far plane. Points behind the eye would project mirrored onto the screen and are
    // turned away.
    bool in_front = std::abs(depth) <= 1;
    if (!in_front) {
      const Vector3f from_eye{dx - eye_offset_.x, dy - eye_offset_.y, z - h};
      in_front = from_eye.Dot(view_direction_) > 0;
    }
    if (in_front) {
      if (visible != nullptr) *visible = true;
      return {c.x * w_inverse, c.y * w_inverse};
    }
  }
  if (visible != nullptr) *visible = false;
  return {FLT_MAX, FLT_MAX};
}

Vector2f Camera::GetScreenCoordinatesPt(const Point2D& point, bool* visible) const {
  // For a point that is not in front, FLT_MAX is divided by the scale as well, so callers have to
  // go by `visible` and not compare with FLT_MAX.
  const Vector2f px = GetScreenCoordinatesPx(point, visible);
  const float scale = render_scale();
  return {px.x / scale, px.y / scale};
}

Point2D Camera::GroundOffsetFromTarget(const Point2D& point) const {
  return WrappedDifference(point, look_at_target_).wrapXToWorldBounds();
}

float Camera::SquaredLength(const Point2D& offset) {
  const float x = static_cast<float>(offset.x());
  const float y = static_cast<float>(offset.y());
  return x * x + y * y;
}

bool Camera::IsGroundPointInView(const Point2D& point, float max_distance_squared,
                                 float margin) const {
  // The cheap distance test comes before the projection. Written as a negated <=, it also rejects
  // a NaN limit.
  if (!(GroundDistanceSquaredFromTarget(point) <= max_distance_squared)) return false;
  bool on_screen = false;
  const Vector2f p = GetScreenCoordinatesPx(point, &on_screen);
  const float w = static_cast<float>(render_width_px());
  const float h = static_cast<float>(render_height_px());
  return on_screen && p.x >= -margin && p.x <= w + margin && p.y >= -margin && p.y <= h + margin;
}

// Writes 1 or 0 for each point, with the same outcome as IsGroundPointInView. A change to the
// rules of one has to be made in the other too.
void Camera::MarkGroundPointsInView(const Point2D* points, size_t count, float max_distance_squared,
                                    float margin, uint8_t* in_view) const {
  if (!has_size()) {
    std::fill(in_view, in_view + count, uint8_t{0});
    return;
  }
  // GroundDistanceSquaredFromTarget and GetScreenCoordinates3D at height 0 fused, every
  // operation theirs in their order (the build keeps floating-point expressions as written),
  // with what they read of the camera in locals: the stores through `in_view` may alias
  // anything, and would have the camera read again a point.
  const math::Matrix4f& m = combined();
  const float m00 = m.columns[0][0], m01 = m.columns[0][1], m02 = m.columns[0][2],
              m03 = m.columns[0][3];
  const float m10 = m.columns[1][0], m11 = m.columns[1][1], m12 = m.columns[1][2],
              m13 = m.columns[1][3];
  const float m20 = m.columns[2][0], m21 = m.columns[2][1], m22 = m.columns[2][2],
              m23 = m.columns[2][3];
  const float m30 = m.columns[3][0], m31 = m.columns[3][1], m32 = m.columns[3][2],
              m33 = m.columns[3][3];
  const float ex = eye_offset_.x, ey = eye_offset_.y, h = eye_offset_.z;
  const float vx = view_direction_.x, vy = view_direction_.y, vz = view_direction_.z;
  const float z = 0;
  const float low = -margin;
  const float right = static_cast<float>(render_width_px()) + margin;
  const float bottom = static_cast<float>(render_height_px()) + margin;
  const int32_t tx = look_at_target_.x(), ty = look_at_target_.y();
  for (size_t i = 0; i < count; ++i) {
    const int32_t x = points[i].x(), y = points[i].y();
    // The short way round in x: a 32-bit difference reduced into [-2^29, 2^29), as the world's
    // width divides 2^32.
    const int32_t short_x =
        static_cast<int32_t>((static_cast<uint32_t>(x) - static_cast<uint32_t>(tx) + kHalfX) &
                             kWorldMaskX) -
        static_cast<int32_t>(kHalfX);
    const float fx = static_cast<float>(short_x);
    // The distance test uses y with 32-bit wrap-around, whereas the projection below uses the full
    // 64-bit difference. Both forms are kept because the two fused functions differ in this.
    const float wrapped_y = static_cast<float>(
        static_cast<int32_t>(static_cast<uint32_t>(y) - static_cast<uint32_t>(ty)));
    const bool near = fx * fx + wrapped_y * wrapped_y <= max_distance_squared;
    const float dy = static_cast<float>(int64_t{y} - ty);
    const float cx = m00 * fx + m10 * dy + m20 * z + m30 * h;
    const float cy = m01 * fx + m11 * dy + m21 * z + m31 * h;
    const float cz = m02 * fx + m12 * dy + m22 * z + m32 * h;
    const float cw = m03 * fx + m13 * dy + m23 * z + m33 * h;
    // A zero w needs no test of its own: the division gives infinity or NaN, and then the range
    // comparisons below fail.
    const float w_inverse = 1 / cw;
    const float depth = cz * w_inverse;
    const bool in_front =
        std::abs(depth) <= 1 || (fx - ex) * vx + (dy - ey) * vy + (z - h) * vz > 0;
    const float px = cx * w_inverse, py = cy * w_inverse;
    // Plain & evaluates all the tests without branching, which is fine here because none of them
    // has side effects.
    in_view[i] = near & in_front & (px >= low) & (px <= right) & (py >= low) & (py <= bottom);
  }
}

Vector2f Camera::GetScreenCoordinatesPxWithAltitude(const Point2D& point,
                                                    std::optional<double> altitude_meters,
                                                    bool* visible) const {
  int32_t height = 0;
  if (altitude_meters.has_value()) {
    // The scale is taken at this point and the height rounded to whole world units. Without an
    // altitude the point is on the ground, the same as altitude 0.
    height = KVTInt32Round(*altitude_meters * KVTPoint2DWorldUnitsPerMeterAtPoint(point.point()));
  }
  return GetScreenCoordinates3D(model::Point3D(point, height), visible);
}

Point2D Camera::AlignToPixelGrid(const Point2D& point) const {
  return AlignToPixelGrid3D(model::Point3D(point, 0));
}

// Projects the point, rounds to a whole pixel and casts that pixel back to the ground. For a
// raised point the result is the ground seen behind it, not the spot beneath it. A point that is
// not in front of the eye keeps its own x and y.
Point2D Camera::AlignToPixelGrid3D(const model::Point3D& point) const {
  bool visible = false;
  const Vector2f px = GetScreenCoordinates3D(point, &visible);
  if (!visible) return point.point2d();
  bool ok = false;
  return GetGroundPlaneCoordinatesPx({std::round(px.x), std::round(px.y)}, &ok);
}

// Casts a ray from the eye through the pixel and intersects it with height 0. Failure returns (0,
// 0), which is also a real world point, so only `ok` tells the two apart; it must not be null.
Point2D Camera::GetGroundPlaneCoordinatesPx(const Vector2f& pixel, bool* ok) const {
  *ok = false;
  if (!combined_invertible()) return Point2D(0, 0);
  // Depth 1 gives the ray's point on the far plane, in the scaled scene where the eye is at height
  // 1. Its height there is s.
  const Vector4f v = inverse_combined() * Vector4f{pixel.x, pixel.y, 1, 1};
  const float w_inverse = 1 / v.w;
  const float s = v.z * w_inverse;
  // At or above the horizon the ray does not descend (NaN fails the test below).
  if (!(s < 1)) return Point2D(0, 0);
  // The ray falls from height 1 to s over its length, so it reaches 0 at the fraction 1 / (1 - s).
  // For s = -1 that is halfway. For s between 0 and 1 the fraction exceeds 1, and ground beyond
  // the far plane is still found.
  const double k = 1 / (1 - static_cast<double>(s));
  const double h = eye_offset_.z;
  // World coordinates go beyond the 24 bits a float holds exactly, so from here on the sums are in
  // double.
  const double tx = look_at_target_.x(), ty = look_at_target_.y();
  const double ex = tx + eye_offset_.x, ey = ty + eye_offset_.y;
  const double far_x = tx + static_cast<double>(v.x * w_inverse) * h;
  const double far_y = ty + static_cast<double>(v.y * w_inverse) * h;
  const double gx = ex + (far_x - ex) * k, gy = ey + (far_y - ey) * k;
  if (std::isnan(gx) || std::isnan(gy)) return Point2D(0, 0);
  *ok = true;
  return Point2D(math::Int32RoundSlow(gx), math::Int32RoundSlow(gy));
}

Point2D Camera::GetGroundPlaneCoordinatesPt(const Vector2f& point, bool* ok) const {
  const float scale = render_scale();
  return GetGroundPlaneCoordinatesPx({point.x * scale, point.y * scale}, ok);
}

// Depth is measured along the view direction, not as the straight distance to the eye. At the
// look-at point it is about `target_distance_`. With `wrap` the x difference goes the short way
// round the world.
float Camera::GetSceneDepth(const Point2D& point, bool wrap) const {
  const int32_t eye_x = WrapAdd(look_at_target_.x(), TruncateToInt32(eye_offset_.x));
  const int32_t eye_y = WrapAdd(look_at_target_.y(), TruncateToInt32(eye_offset_.y));
  const int64_t dx = wrap ? ShortXDifference(point.x(), eye_x) : int64_t{point.x()} - eye_x;
  const Vector3f d{static_cast<float>(dx), static_cast<float>(int64_t{point.y()} - eye_y),
                   -eye_offset_.z};
  return d.Dot(view_direction_);
}

float Camera::GetModelSize(float size, float depth) const {
  // The ground height seen at a depth is depth / distance_factor_, and dividing it by the pixel
  // height gives world units per pixel. For depth 2239, factor 1.866 and 600 pixels that is 2
  // units per pixel.
  return static_cast<float>(render_target()->secondary_scale() * size * depth /
                            (distance_factor_ * render_height_px()));
}

float Camera::GetZoomToFitModelSize(float model_size, float screen_size, float scale) {
  // Solves for the zoom at which `model_size` world units cover `screen_size`. For 1024 units on
  // 256 at scale 1 the logarithm is 10 and the zoom 20.
  return 30 - std::log2(model_size / screen_size * scale * 256);
}

float Camera::ComputeRect2DScreenProjectedArea(const model::Rectangle2D& rectangle) const {
  Vector2f v[4];
  for (size_t i = 0; i < 4; ++i) v[i] = GetScreenCoordinatesPx(rectangle.VertexAtIndex(i));
  auto cross = [&](const Vector2f& a, const Vector2f& b) {
    return (a.x - v[0].x) * (b.y - v[0].y) - (a.y - v[0].y) * (b.x - v[0].x);
  };
  // Splits the quadrilateral into two triangles at its first corner. Each cross product is twice a
  // signed area, and the absolute value makes the result independent of the direction in which the
  // corners run.
  return std::abs(cross(v[1], v[2]) + cross(v[2], v[3])) / 2;
}

double Camera::GetMaxVisibleAngle() const {
  const float h = eye_offset_.z;
  // Below this height the limit is the angle at which a ray meets the ground 262144 units from the
  // eye. Above it the limit is fixed at 1.309, or 75 degrees. Both agree at the threshold, as
  // 262144 * cos(75 degrees) = 67847.87, so the view range changes without a jump.
  if (h < 67847.87f) return std::acos(h / 262144.0);
  return 1.3089969f;
}

model::Rectangle2f Camera::CalculateScreenRectangleOfFrustumClippedToAngle(double angle,
                                                                           float margin) const {
  const double tilt = position_.viewing_angle;
  // Angles come in measured from straight down; subtracting the tilt makes this one relative to
  // the view axis, which passes through the middle of the screen.
  const double a = std::min(GetMaxVisibleAngle(), angle) - tilt;
  const int32_t height = TruncateToInt32(render_height_px() + 2 * margin);
  const int32_t width = TruncateToInt32(render_width_px() + 2 * margin);
  // Finds the pixel row of that angle. With no margin, 600 pixels and a 30 degree field of view,
  // 15 degrees above the axis gives 300 - 300 = 0, the top edge, and 0 degrees gives 300, the
  // middle. A smaller limit thus moves the top down, away from the horizon.
  double top = height / 2.0 - std::tan(a) * distance_factor_ * height;
  if (tilt == 0) top -= margin;
  return model::Rectangle2f(-margin, static_cast<float>(top), width - margin, height - margin);
}

model::WrappedFrustum2D
Camera::CalculateFrustumFromScreenRectangle(const model::Rectangle2f& rectangle) const {
  const Vector2f& min = rectangle.min_point();
  const Vector2f& max = rectangle.max_point();
  bool ok = false;
  // Screen y grows downwards, so max.y is the near edge. The corners go in as near left, near
  // right, far left, far right.
  return model::WrappedFrustum2D(GetGroundPlaneCoordinatesPx({min.x, max.y}, &ok),
                                 GetGroundPlaneCoordinatesPx({max.x, max.y}, &ok),
                                 GetGroundPlaneCoordinatesPx({min.x, min.y}, &ok),
                                 GetGroundPlaneCoordinatesPx({max.x, min.y}, &ok));
}

model::WrappedFrustum2D Camera::CalculateFrustumClippedToAngle(double angle) const {
  return CalculateFrustumFromScreenRectangle(
      CalculateScreenRectangleOfFrustumClippedToAngle(angle, 0));
}

void Camera::CalculateFrustumProjection() const {
  if (!frustum_dirty_) return;
  // The tilt plus half the field of view is the screen's top edge itself, so the rectangle is the
  // whole screen unless GetMaxVisibleAngle cuts it. The rectangle and the frustum share one dirty
  // flag and have to be updated together.
  screen_rectangle_ = CalculateScreenRectangleOfFrustumClippedToAngle(
      position_.viewing_angle + field_of_view() / 2.0, 0);
  frustum_ = CalculateFrustumFromScreenRectangle(screen_rectangle_);
  frustum_dirty_ = false;
}

model::WrappedFrustum2D Camera::GetFrustumProjection() const {
  CalculateFrustumProjection();
  return frustum_;
}

model::Rectangle2f Camera::GetScreenRectangleOfFrustum() const {
  CalculateFrustumProjection();
  return screen_rectangle_;
}

model::Rectangle2f Camera::GetLabelingRectangle() const {
  return model::Rectangle2f(0, 0, static_cast<float>(render_width_px()),
                            static_cast<float>(render_height_px()));
}

float Camera::CalculateLabelTileMarginInScreenPx() const {
  // The margin counts tiles of 256 points: half a tile at two pixels per point is 256 pixels.
  return render_scale() * 256 * label_tile_margin_;
}

double Camera::FullyVisibleBuildingsAngle() const {
  const double t = position_.viewing_angle;
  // In units of the target distance, the eye is cos t high and sin t behind the look-at point.
  // Laying half the visible height flat on the ground beyond that point gives this angle. Straight
  // down it is the top edge, 15 degrees for a 30 degree field of view; at a tilt of 60 degrees it
  // is about 66 degrees, where the top edge is at 75.
  return std::atan((std::sin(t) + 0.5 / distance_factor_) / std::cos(t));
}

Point2D Camera::FarLeftGroundPoint(double angle) const {
  const model::Rectangle2f r = CalculateScreenRectangleOfFrustumClippedToAngle(angle, 0);
  bool ok = false;
  return GetGroundPlaneCoordinatesPx(r.min_point(), &ok);
}

model::WrappedFrustum2D Camera::GetFullyVisibleBuildingsFrustumProjection() const {
  if (fully_visible_buildings_dirty_) {
    fully_visible_buildings_frustum_ =
        position_.viewing_angle != 0 ? CalculateFrustumClippedToAngle(FullyVisibleBuildingsAngle())
                                     : GetFrustumProjection();
    fully_visible_buildings_dirty_ = false;
  }
  return fully_visible_buildings_frustum_;
}

float Camera::DeviceDepthOfGroundPoint(const Point2D& point) const {
  const float h = eye_offset_.z;
  const float dx = static_cast<float>(ShortXDifference(point.x(), look_at_target_.x()));
  const float dy = static_cast<float>(int64_t{point.y()} - look_at_target_.y());
  // The point is divided by h to match the scaled scene. The result is the depth after the
  // perspective division, the value against which the fade limits are given.
  const Vector4f c = view_projection() * Vector4f{dx / h, dy / h, 0, 1};
  return c.z / c.w;
}

void Camera::UpdateBuildingsFrustumIfDirty() const {
  if (!buildings_frustum_dirty_) return;
  buildings_frustum_dirty_ = false;
  const double t = position_.viewing_angle;
  // Written as a negated comparison so that a NaN angle also takes this branch. Start and end of
  // the fade coincide here.
  if (!(t > 0)) {
    buildings_frustum_ = GetFrustumProjection();
    buildings_fade_start_z_ = buildings_fade_end_z_ = -1;
    return;
  }
  const double fully_visible_angle = FullyVisibleBuildingsAngle();
  const Point2D fully_visible_corner = FarLeftGroundPoint(fully_visible_angle);
  const float m = GetModelSize(render_scale() * 1000, GetSceneDepth(fully_visible_corner, true));
  // The eye is cos t * distance high, so adding m over that height to the tangent moves the ray's
  // ground point m world units farther out. The frustum for buildings reaches beyond the fully
  // visible one by this strip, and the fade runs across it.
  const double angle = std::atan((std::sin(t) + 0.5 / distance_factor_) / std::cos(t) +
                                 m / (std::cos(t) * target_distance_));
  buildings_frustum_ = CalculateFrustumClippedToAngle(angle);
  buildings_fade_start_z_ = DeviceDepthOfGroundPoint(fully_visible_corner);
  buildings_fade_end_z_ = DeviceDepthOfGroundPoint(FarLeftGroundPoint(angle));
}

model::WrappedFrustum2D Camera::GetBuildingsFrustumProjection() const {
  UpdateBuildingsFrustumIfDirty();
  return buildings_frustum_;
}

float Camera::GetBuildingsFadeStartZ() const {
  UpdateBuildingsFrustumIfDirty();
  return buildings_fade_start_z_;
}

float Camera::GetBuildingsFadeEndZ() const {
  UpdateBuildingsFrustumIfDirty();
  return buildings_fade_end_z_;
}

// Measures by changing this camera for a while: position and render size are replaced and put back
// before the return. Nothing else may use the camera during the call.
float Camera::CalculateMinZoom(double viewing_angle) {
  const CameraPosition kept = position_;
  SetCameraPosition(
      CameraPosition(Point2D(0, 0), 10, viewing_angle, 0, 0, 0, 0.5235987901687622, 0, 0));
  const int32_t width = render_width_px(), height = render_height_px();
  // The ground diagonal and width of the screen, then the same with the screen turned.
  auto spans = [&](float w, float h) {
    bool ok = false;
    // The diagonal and the far edge are measured on the ground, so a tilt, which widens the far
    // side, makes both longer.
    const Point2D near_right = GetGroundPlaneCoordinatesPx({w, h}, &ok);
    const Point2D far_left = GetGroundPlaneCoordinatesPx({0, 0}, &ok);
    const Point2D far_right = GetGroundPlaneCoordinatesPx({w, 0}, &ok);
    return std::pair<float, float>(far_left.distanceToPoint(near_right),
                                   far_left.distanceToPoint(far_right));
  };
  const auto [d1, d2] = spans(static_cast<float>(width), static_cast<float>(height));
  SetRenderDimensions(height, width);
  const auto [d3, d4] = spans(static_cast<float>(height), static_cast<float>(width));
  // The size goes back before the position, so that the distance for the kept position is computed
  // from the real height.
  SetRenderDimensions(width, height);
  SetCameraPosition(kept);
  // std::max keeps its first argument against NaN: start from 0 so NaN spans drop out.
  float m = 0;
  for (const float d : {d1, d2, d3, d4}) m = std::max(m, d);
  // The spans were measured at zoom 10 and halve with each further level. This is the zoom at
  // which the longest one equals the world's width of 2^30: a span of 2^23 gives 10 - 7 = 3. The
  // result is then held within 2 ... 4.
  const float zoom = 10 - std::log2(1073741824.0f / m);
  // A screen that shows nothing (m = 0) gives -infinity: the smallest zoom.
  return zoom > 4 ? 4 : (zoom >= 2 ? zoom : 2);
}

double Camera::AltitudeMeters() const {
  return KVTAltitudeMetersFromRNVCameraZoomLevel(render_height_pt(), position_.zoom,
                                                 position_.target.latitude() * kDegreesToRadians,
                                                 field_of_view());
}

double Camera::ComputeFOVRelativeAltitude(double altitude, double field_of_view) const {
  // altitude * tan(angle / 2) is half the ground height in view. The result is the altitude at
  // which this camera's own field of view covers the same ground: 1000 at 60 degrees corresponds
  // to about 2155 at 30 degrees.
  return altitude * std::tan(field_of_view / 2) / std::tan(this->field_of_view() / 2);
}

std::string Camera::StringValue() const {
  // The distance is printed in world units, the bearing and the angle in degrees although they are
  // stored in radians.
  return utils::kvtutils::StringPrintf(
      "<%s: target=%s dist=%f bearing=%f angle=%f>",
      KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      position_.target.stringValue().c_str(), target_distance_,
      position_.bearing * kRadiansToDegrees, position_.viewing_angle * kRadiansToDegrees);
}

}  // namespace kvtcore::vector
