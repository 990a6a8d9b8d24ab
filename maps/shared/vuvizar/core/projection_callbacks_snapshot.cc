/*
 * Projects between view pixels, world points and latitude/longitude from a frozen set of camera
 * values. Each operation picks its path by projection type (flat shared world, kIRnv or globe) or
 * by coordinate space. World points are first brought into the Y-up frame the matrix expects, then
 * made relative to eye_ and multiplied; pixels go back through the inverse matrix to a ray that is
 * met with the ground plane or the sphere. The constructors cache the ground point at the view
 * centre, which later decides the copy of the repeating world a point is drawn in. Serialize and
 * the message constructor mirror each other field by field.
 */
#include "maps/shared/vuvizar/core/projection_callbacks_snapshot.h"

#include "geometry/lumen/sphere_intersects_ray.h"
#include "maps/shared/vuvizar/core/ecef.h"
#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/globe.h"
#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "maps/shared/vuvizar/core/wrapped_region2d.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vuvizar::camera {
namespace {

using internal::RoundToInt32;
using KVTx_lumen::math::Dot;
using KVTx_lumen::math::Length;
using KVTx_lumen::math::Normalize;
using KVTx_lumen::math::TVec2;
using KVTx_lumen::math::TVec3;
using KVTx_lumen::math::TVec4;
using Vec2f = ProjectionCallbacks::Vec2f;
using Vec2i = ProjectionCallbacks::Vec2i;
using Vec3d = ProjectionCallbacks::Vec3d;
using Ray = ProjectionCallbacks::Ray;
namespace three_dim = maps_util::coordinates::three_dim::KVTx_lumen;

constexpr double kHalfWorld = 536870912.0;  // 2^29
constexpr double kWorld = 1073741824.0;     // 2^30
// Clip w below the single-precision 0.01 is at or behind the eye.
constexpr double kMinClipW = static_cast<double>(0.01f);
constexpr float kMinPerspectiveScale = 0.75f;
constexpr float kMaxPerspectiveScale = 1.15f;

// A viewport side as the message carries it (signed) and as the camera keeps it.
unsigned ViewportSide(int32_t side) {
  // A negative side becomes 0 instead of a huge unsigned number.
  return side > 0 ? static_cast<unsigned>(side) : 0;
}
int32_t SnapshotSide(unsigned side) {
  return static_cast<int32_t>(std::min<unsigned>(side, std::numeric_limits<int32_t>::max()));
}

// Compared directly with the projection type taken from the message, so these numbers must stay in
// step with the schema. The same holds for the coordinate spaces below.
enum : int32_t {
  kTargetOnly = 0,
  kSharedZUp = 1,
  kSharedYUp = 2,
  kIRnv = 3,
  kGlobe = 4,
};

enum : int32_t {
  kMercatorYUp = 1,
  kEcefYUp = 2,
  kEcefZUp = 3,
};

// x moved by whole worlds into [low, low + 2^30).
double WrapIntoWorldFrom(double x, double low) {
  // fmod keeps the sign of x - low, so one world is added and a second fmod taken. With low =
  // -2^29, x = 2^29 + 5 becomes -2^29 + 5.
  return std::fmod(std::fmod(x - low, kWorld) + kWorld, kWorld) + low;
}

// -v in 32 bits: the one value without a negation, -2^31, stays itself.
int32_t NegateWrapping(int32_t v) {
  return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

int32_t SubtractWrapping(int32_t a, int32_t b) {
  // Unsigned arithmetic keeps overflow defined. A wrap by 2^32 is exactly four worlds, so the
  // place on the repeating map is unchanged.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

Vec2i RoundedXY(const Vec3d& p) {
  return {RoundToInt32(p.x), RoundToInt32(p.y)};
}

// The Mercator world point of a Y-up world point (x, -z).
LatLngDegrees MercatorYUpToLatLng(const Vec3d& p) {
  return mercator::ToLatLong({RoundToInt32(p.x), NegateWrapping(RoundToInt32(p.z))});
}

// Outside the range, and NaN, stay at the neutral 1.
float ClampPerspectiveScale(float scale) {
  // NaN alone becomes 1. A smaller scale, including a negative one, is raised to 0.75, and a
  // larger one, including infinity, is lowered to 1.15.
  if (!(scale == scale)) return 1.0f;
  if (scale < kMinPerspectiveScale) return kMinPerspectiveScale;
  if (scale > kMaxPerspectiveScale) return kMaxPerspectiveScale;
  return scale;
}

// Reads row by row, so entry 6 lands in m[1][2]. The caller must have checked that the field holds
// 16 entries.
KVTx_lumen::math::TMat44<double> MatrixFromField(const KVTx_proto2::RepeatedField<double>& field) {
  KVTx_lumen::math::TMat44<double> m;
  for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = field.Get(i);
  return m;
}

}  // namespace

Vec3d GetMercatorProjectedPoint(const Vec3d& point, int32_t projection_type,
                                const std::optional<Vec2i>& view_center_pixel) {
  // The globe path takes x and y as a Mercator position and ignores the point's z.
  if (projection_type == kGlobe) return globe::FromMercatorPixel(RoundedXY(point));
  Vec3d q = projection_type == kSharedZUp ? three_dim::ZUpToYUp(point) : point;
  if ((projection_type == kSharedZUp || projection_type == kSharedYUp) && view_center_pixel) {
    const double low = view_center_pixel->x - kHalfWorld;
    // Moves x to the world copy within half a world of the view centre. With the centre at
    // 500000000, x = -500000000 lies below low = -36870912 and becomes 573741824. An x already in
    // range skips the arithmetic and its rounding.
    if (q.x < low || q.x >= view_center_pixel->x + kHalfWorld) q.x = WrapIntoWorldFrom(q.x, low);
  }
  return q;
}

ProjectionCallbacksSnapshot::ProjectionCallbacksSnapshot(
    const TVec2<unsigned>& viewport, const Vec3d& eye, const Vec3d& anchor,
    const std::optional<Vec3d>& target, const std::optional<Vec3d>& target_offset,
    const Mat44& inverse_view_projection, const Mat44& view_projection, float pixel_ratio,
    ProjectionSnapshot_MercatorProjectionType projection_type,
    ProjectionSnapshot_CoordinateSpace coordinate_space)
    : projection_type_(projection_type), viewport_(viewport), eye_(eye), anchor_(anchor),
      target_(target), target_offset_(target_offset),
      inverse_view_projection_(inverse_view_projection), view_projection_(view_projection),
      pixel_ratio_(pixel_ratio), coordinate_space_(coordinate_space) {
  // Must come after the initializers, since it reads the projection type, viewport, eye, anchor
  // and inverse matrix.
  view_center_pixel_ = RouteVoMercatorPixelFromViewPixel(ViewCenter());
}

ProjectionCallbacksSnapshot::ProjectionCallbacksSnapshot(const ProjectionSnapshot& message)
    : projection_type_(message.mercator_projection_type()),
      viewport_{ViewportSide(message.viewport_width()), ViewportSide(message.viewport_height())},
      eye_{message.eye_x(), message.eye_y(), message.eye_z()},
      anchor_{message.anchor_x(), message.anchor_y(), message.anchor_z()},
      pixel_ratio_(message.pixel_ratio()), coordinate_space_(message.coordinate_space()) {
  // One coordinate present is enough to make a target; the others then read as their field
  // defaults. The offset follows the same rule.
  if (message.has_target_x() || message.has_target_y() || message.has_target_z()) {
    target_ = Vec3d{message.target_x(), message.target_y(), message.target_z()};
  }
  if (message.has_target_offset_x() || message.has_target_offset_y() ||
      message.has_target_offset_z()) {
    target_offset_ =
        Vec3d{message.target_offset_x(), message.target_offset_y(), message.target_offset_z()};
  }
  // Both matrices are taken or neither is. Without them there is no view centre, and the shared
  // projections leave x unwrapped.
  if (message.inverse_view_projection_matrix_size() == 16 &&
      message.view_projection_matrix_size() == 16) {
    inverse_view_projection_ = MatrixFromField(message.inverse_view_projection_matrix());
    view_projection_ = MatrixFromField(message.view_projection_matrix());
    view_center_pixel_ = RouteVoMercatorPixelFromViewPixel(ViewCenter());
  }
}

Vec2f ProjectionCallbacksSnapshot::ViewCenter() const {
  // Integer halving: a width of 801 gives 400.
  return {static_cast<float>(viewport_.x / 2), static_cast<float>(viewport_.y / 2)};
}

Ray ProjectionCallbacksSnapshot::WorldRayFromViewPixelImpl(const Vec2f& pixel) const {
  // Maps the viewport to -1..1 with y flipped, because pixels grow downwards. In an 800 by 600
  // view, pixel (200, 150) becomes (-0.5, 0.5).
  const float ndc_x = (pixel.x / static_cast<float>(viewport_.x) - 0.5f) * 2.0f;
  const float ndc_y = (pixel.y / static_cast<float>(viewport_.y) - 0.5f) * -2.0f;
  const TVec4<double> u = inverse_view_projection_ * TVec4<double>{ndc_x, ndc_y, 0, 1};
  const Vec3d on_near{u.x / u.w, u.y / u.w, u.z / u.w};
  // The unprojected point is relative to eye_, as the forward path subtracts eye_ before its
  // matrix. Taking anchor_ away gives the direction, while the origin adds eye_ back to be in
  // world coordinates.
  return {eye_ + anchor_, Normalize(on_near - anchor_)};
}

Ray ProjectionCallbacksSnapshot::WorldRayFromViewPixel(const Vec2f& pixel) const {
  // This projection has no ray per pixel here; the same downward ray is returned for every one.
  if (projection_type_ == kIRnv) return {{0, 0, 0}, {0, 0, -1}};
  const Ray ray = WorldRayFromViewPixelImpl(pixel);
  if (projection_type_ != kSharedZUp) return ray;
  // The ray is computed Y-up and turned to match the caller's Z-up points. Internal ground tests
  // call the Impl version to stay Y-up.
  return {three_dim::YUpToZUp(ray.origin), three_dim::YUpToZUp(ray.direction)};
}

TVec4<double> ProjectionCallbacksSnapshot::ClipFromProjectedPoint(const Vec3d& projected) const {
  const Vec3d relative = projected - eye_;
  return view_projection_ * TVec4<double>{relative.x, relative.y, relative.z, 1};
}

std::optional<Vec2f>
ProjectionCallbacksSnapshot::ViewPixelFromWorldPoint(const Vec3d& point) const {
  if (projection_type_ == kIRnv) return ViewPixelFromRouteVoMercatorPixelIRnv(RoundedXY(point));
  const Vec3d q = GetMercatorProjectedPoint(point, projection_type_, view_center_pixel_);
  // A point on the far side of the globe can still be in front of the eye, so the clip test below
  // would not reject it.
  if (projection_type_ == kGlobe && globe::IsBeyondHorizon(q, anchor_)) return std::nullopt;
  const TVec4<double> clip = ClipFromProjectedPoint(q);
  // Negated so that a NaN w is refused too.
  if (!(clip.w >= kMinClipW)) return std::nullopt;
  const float ndc_x = static_cast<float>(clip.x / clip.w);
  const float ndc_y = static_cast<float>(clip.y / clip.w);
  // Undoes the pixel mapping of WorldRayFromViewPixelImpl; the two must change together.
  return Vec2f{(ndc_x * 0.5f + 0.5f) * static_cast<float>(viewport_.x),
               (0.5f - ndc_y * 0.5f) * static_cast<float>(viewport_.y)};
}

std::optional<float>
ProjectionCallbacksSnapshot::ClipDepthFromWorldPoint(const Vec3d& point) const {
  const TVec4<double> clip = ClipFromProjectedPoint(
      GetMercatorProjectedPoint(point, projection_type_, view_center_pixel_));
  // Depth has no horizon test, unlike the pixel projection above.
  if (!(clip.w >= kMinClipW)) return std::nullopt;
  return static_cast<float>(clip.z / clip.w);
}

std::optional<Vec2f>
ProjectionCallbacksSnapshot::ViewPixelFromLatLng(const LatLngDegrees& lat_lng,
                                                 std::optional<double> altitude) const {
  const std::optional<Vec3d> point = WorldPointFromLatLng(lat_lng, altitude);
  if (!point) return std::nullopt;
  return ViewPixelFromWorldPoint(*point);
}

std::optional<Vec2f>
ProjectionCallbacksSnapshot::ViewPixelFromRouteVoMercatorPixelIRnv(const Vec2i& point) const {
  double dx = internal::TruncateToInt32(point.x - anchor_.x);
  // Takes the shorter way round the world from the anchor.
  if (dx < -kHalfWorld || dx >= kHalfWorld) dx = WrapIntoWorldFrom(dx, -kHalfWorld);
  const double dy = point.y - anchor_.y;
  // With eye_.z as the homogeneous coordinate, ground offsets are in effect divided by the eye's
  // height. The reverse method multiplies by eye_.z to match.
  const TVec4<double> clip = view_projection_ * TVec4<double>{dx, dy, 0, eye_.z};
  const float k = static_cast<float>(1.0 / clip.w);
  const float z = k * static_cast<float>(clip.z);
  // A zero w makes k infinite and z infinite or NaN, and both fail this test.
  if (!(std::abs(z) <= 1.0f)) return std::nullopt;
  return Vec2f{static_cast<float>(clip.x) * k / pixel_ratio_,
               static_cast<float>(clip.y) * k / pixel_ratio_};
}

std::optional<Vec2i>
ProjectionCallbacksSnapshot::RouteVoMercatorPixelFromViewPixelIRnv(const Vec2f& pixel) const {
  const TVec4<double> u = inverse_view_projection_ *
                          TVec4<double>{pixel.x * pixel_ratio_, pixel.y * pixel_ratio_, 1, 1};
  const double k = 1 / u.w;
  const double z = k * u.z;
  // z is the unprojected point's height as a fraction of the eye's. At 1 or more the line from the
  // eye does not descend and never reaches the ground.
  if (z >= 1) return std::nullopt;
  // Extends the line from the eye to height 0. At z = 0.5 the ground is twice as far as the
  // unprojected point, matching the division by 0.5.
  const double x = eye_.x + anchor_.x + (u.x * k * eye_.z - eye_.x) / (1 - z);
  const double y = eye_.y + anchor_.y + (u.y * k * eye_.z - eye_.y) / (1 - z);
  // A NaN z slips past the comparison above and is caught here.
  if (std::isnan(x) || std::isnan(y)) return std::nullopt;
  return Vec2i{RoundToInt32(x), RoundToInt32(y)};
}

std::optional<Vec2i> ProjectionCallbacksSnapshot::RouteVoMercatorPixelFromViewPixelSharedVuvIzar(
    const Vec2f& pixel) const {
  const KVTx_imp::GenericPlane<double> ground{{0, 1, 0}, 0};
  Vec3d hit;
  if (KVTx_imp::collision::PlaneIntersectsRay(ground, WorldRayFromViewPixelImpl(pixel), &hit) !=
      KVTx_imp::collision::kHit) {
    return std::nullopt;
  }
  const double x = std::round(hit.x), z = std::round(hit.z);
  constexpr double kMin = -2147483648.0, kMax = 2147483647.0;
  // Checked before the casts, because converting an out-of-range double to int32_t is undefined.
  // NaN fails as well.
  if (!(x >= kMin && x <= kMax && z >= kMin && z <= kMax)) return std::nullopt;
  // World z points south and Mercator y north, hence the negation.
  return Vec2i{static_cast<int32_t>(x), NegateWrapping(static_cast<int32_t>(z))};
}

std::optional<Vec2i>
ProjectionCallbacksSnapshot::RouteVoMercatorPixelFromViewPixelSpherical(const Vec2f& pixel) const {
  const KVTx_imp::Sphere earth{{0, 0, 0}, static_cast<float>(globe::kRadius)};
  double t;
  Vec3d hit;
  // A pixel that looks past the edge of the earth has no ground point.
  if (KVTx_imp::collision::SphereIntersectsRay(earth, WorldRayFromViewPixelImpl(pixel), &t, &hit) !=
      KVTx_imp::collision::kHit) {
    return std::nullopt;
  }
  return globe::ToMercatorPixel(hit);
}

std::optional<Vec2i>
ProjectionCallbacksSnapshot::RouteVoMercatorPixelFromViewPixel(const Vec2f& pixel) const {
  switch (projection_type_) {
  case kSharedZUp:
  case kSharedYUp:
    return RouteVoMercatorPixelFromViewPixelSharedVuvIzar(pixel);
  case kGlobe:
    return RouteVoMercatorPixelFromViewPixelSpherical(pixel);
  case kIRnv:
    return RouteVoMercatorPixelFromViewPixelIRnv(pixel);
  // kTargetOnly ends here, so its cached view centre stays empty.
  default:
    return std::nullopt;
  }
}

float ProjectionCallbacksSnapshot::GetPerspectiveScaleForRouteVoMercatorPixelIRnv(
    const Vec2i& point) const {
  const int32_t dx = WrapX(
      SubtractWrapping(SubtractWrapping(point.x, RoundToInt32(eye_.x)), RoundToInt32(anchor_.x)));
  const int32_t dy =
      SubtractWrapping(SubtractWrapping(point.y, RoundToInt32(eye_.y)), RoundToInt32(anchor_.y));
  // The vector from the eye down to the ground point. Its depth along the view axis is compared
  // with the eye's distance to the anchor: for eye (0, -60, 80) and a point 100 north of the
  // anchor, 100 / 160 = 0.625, which the caller clamps to 0.75.
  const Vec3d v{static_cast<double>(dx), static_cast<double>(dy), -eye_.z};
  const double length = Length(eye_);
  const Vec3d n = eye_ / length;
  const float denominator = static_cast<float>(Dot(v, -n));
  return static_cast<float>(length / denominator);
}

float ProjectionCallbacksSnapshot::GetPerspectiveScaleForRouteVoMercatorPixelSharedVuvIzar(
    const Vec3d& point) const {
  const KVTx_imp::GenericPlane<double> ground{{0, 1, 0}, 0};
  const Ray center = WorldRayFromViewPixelImpl(ViewCenter());
  Vec3d hit;
  if (KVTx_imp::collision::PlaneIntersectsRay(ground, center, &hit) != KVTx_imp::collision::kHit) {
    return 1.0f;
  }
  // Distance to the ground at the view centre over the point's depth along the centre ray. A
  // centre distance of 1000 and a depth of 800 give 1.25, clamped later to 1.15.
  return static_cast<float>(Length(hit - anchor_) / Dot(point - anchor_, center.direction));
}

float ProjectionCallbacksSnapshot::GetPerspectiveScaleVuvizar(const Vec3d& point) const {
  if (!target_) return 1.0f;
  // Same ratio with the stored target in place of a ground hit, so no plane is needed.
  const Vec3d to_target = *target_ + target_offset_.value_or(Vec3d{}) - anchor_;
  return static_cast<float>(Length(to_target) / Dot(point - anchor_, Normalize(to_target)));
}

float ProjectionCallbacksSnapshot::GetPerspectiveScale(const Vec3d& point) const {
  float scale = 1.0f;
  switch (projection_type_) {
  case kTargetOnly:
    scale = GetPerspectiveScaleVuvizar(point);
    break;
  case kSharedZUp:
    scale = GetPerspectiveScaleForRouteVoMercatorPixelSharedVuvIzar(three_dim::ZUpToYUp(point));
    break;
  case kSharedYUp:
    scale = GetPerspectiveScaleForRouteVoMercatorPixelSharedVuvIzar(point);
    break;
  case kIRnv:
    scale = GetPerspectiveScaleForRouteVoMercatorPixelIRnv(RoundedXY(point));
    break;
  // The globe keeps scale 1.
  default:
    break;
  }
  return ClampPerspectiveScale(scale);
}

bool ProjectionCallbacksSnapshot::WorldPointInCullingFrustum(const Vec3d& point,
                                                             float margin_pixels) const {
  const Vec3d p = projection_type_ == kGlobe
                      ? globe::FromMercatorPixel({internal::TruncateToInt32(point.x),
                                                  internal::TruncateToInt32(point.y)})
                      : point;
  const TVec4<double> r = ClipFromProjectedPoint(p);
  const double x = r.x / r.w, y = r.y / r.w, z = r.z / r.w;
  // Clip space spans 2 units across the viewport, hence the factor 2: a margin of 40 pixels on a
  // width of 800 widens the limit to 1.1. The margin does not apply to depth.
  const float margin = 2 * margin_pixels;
  const double mx = margin / static_cast<float>(viewport_.x);
  const double my = margin / static_cast<float>(viewport_.y);
  // NaN coordinates fail these comparisons and count as outside.
  return -1 - mx <= x && x <= 1 + mx && -1 - my <= y && y <= 1 + my && std::abs(z) <= 1;
}

std::optional<Vec3d>
ProjectionCallbacksSnapshot::WorldPointFromLatLng(const LatLngDegrees& lat_lng,
                                                  std::optional<double> altitude) const {
  const double height = altitude.value_or(0);
  switch (coordinate_space_) {
  case kEcefZUp:
    return ecef::LatLngToEcefZUp(lat_lng, height).first;
  case kEcefYUp:
    return ecef::LatLngToEcefYUp(lat_lng, height).first;
  case kMercatorYUp: {
    // Flat world points exist for the shared projections alone; other types get nothing in this
    // space.
    if (projection_type_ != kSharedZUp && projection_type_ != kSharedYUp) return std::nullopt;
    const Vec2i world = mercator::FromLatLng(lat_lng, /*normalize_longitude=*/true);
    const Vec3d y_up{static_cast<double>(world.x),
                     height * mercator::WorldUnitsPerMeterAtPoint(world),
                     -static_cast<double>(world.y)};
    return projection_type_ == kSharedZUp ? three_dim::YUpToZUp(y_up) : y_up;
  }
  default:
    return std::nullopt;
  }
}

LatLngDegrees ProjectionCallbacksSnapshot::LatLngFromWorldPoint(const Vec3d& point) const {
  switch (coordinate_space_) {
  case kMercatorYUp:
    return MercatorYUpToLatLng(point);
  case kEcefYUp:
    return ecef::EcefYUpToLatLng(point);
  case kEcefZUp:
    return ecef::EcefZUpToLatLng(point);
  default:
    // The return type has no way to report failure, so an unknown space yields this fixed value.
    return {-90, 0};
  }
}

float ProjectionCallbacksSnapshot::GetMetersFromCameraTarget(const Vec3d& point) const {
  if (!target_) return -1;
  switch (coordinate_space_) {
  case kEcefYUp:
  case kEcefZUp:
    // Straight-line distance through space, not along the surface, and without target_offset_.
    return static_cast<float>(Length(*target_ - point));
  case kMercatorYUp: {
    // Mercator units vary in length with latitude, so both points are measured in ECEF. Both are
    // placed at height 0, which leaves altitude out of the distance.
    const Vec3d a = ecef::LatLngToEcefZUp(MercatorYUpToLatLng(point), 0).first;
    const Vec3d b = ecef::LatLngToEcefZUp(MercatorYUpToLatLng(*target_), 0).first;
    return static_cast<float>(Length(a - b));
  }
  default:
    return -1;
  }
}

std::unique_ptr<ProjectionCallbacks> ProjectionCallbacksSnapshot::Snapshot() const {
  // Copying carries the cached view centre along instead of projecting it again.
  return std::make_unique<ProjectionCallbacksSnapshot>(*this);
}

// The view centre is not written, since the message constructor derives it again from the
// matrices.
ProjectionSnapshot ProjectionCallbacksSnapshot::Serialize() const {
  ProjectionSnapshot message;
  message.set_viewport_width(SnapshotSide(viewport_.x));
  message.set_viewport_height(SnapshotSide(viewport_.y));
  message.set_eye_x(eye_.x);
  message.set_eye_y(eye_.y);
  message.set_eye_z(eye_.z);
  message.set_anchor_x(anchor_.x);
  message.set_anchor_y(anchor_.y);
  message.set_anchor_z(anchor_.z);
  // Row by row, the order MatrixFromField reads.
  for (int i = 0; i < 16; ++i) {
    message.add_inverse_view_projection_matrix(inverse_view_projection_.m[i / 4][i % 4]);
  }
  for (int i = 0; i < 16; ++i) message.add_view_projection_matrix(view_projection_.m[i / 4][i % 4]);
  message.set_mercator_projection_type(
      static_cast<ProjectionSnapshot_MercatorProjectionType>(projection_type_));
  message.set_pixel_ratio(pixel_ratio_);
  message.set_coordinate_space(static_cast<ProjectionSnapshot_CoordinateSpace>(coordinate_space_));
  // Left unset when absent, so that the has_ checks on reading restore an empty target and not one
  // at the origin.
  if (target_) {
    message.set_target_x(target_->x);
    message.set_target_y(target_->y);
    message.set_target_z(target_->z);
  }
  if (target_offset_) {
    message.set_target_offset_x(target_offset_->x);
    message.set_target_offset_y(target_offset_->y);
    message.set_target_offset_z(target_offset_->z);
  }
  return message;
}

}  // namespace vuvizar::camera
