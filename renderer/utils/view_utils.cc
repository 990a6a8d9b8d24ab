/*
 * Small helpers for map views: colours as float or byte vectors, rotation of points and
 * rectangles, view bounds and visibility, and images as data URIs. Nothing is stored between
 * calls. Both colour functions read their channels through one helper, and rectangle rotation and
 * image conversion build on the single-point and PNG functions, so a change there reaches their
 * callers too.
 */
#include "renderer/utils/view_utils.h"

#include "model/geometry/world_arithmetic.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "model/geometry/wrapped_region2d.h"
#include "model/geometry/zoom_range.h"
#include "platform/additions/string_encoding.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::utils::kvtutils {
namespace {

using model::world_arithmetic::TruncateToInt32;
using model::world_arithmetic::WrapAdd;
using model::world_arithmetic::WrapSub;

// The negated comparison also catches NaN, which gives 0, and the upper bound is tested before the
// cast because converting an out-of-range double to a byte is undefined.
uint8_t RoundToByte(double v) {
  const double r = std::round(v);
  if (!(r > 0)) return 0;
  return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

}  // namespace

namespace {

// Red, green, blue and alpha as the colour holds them (doubles).
std::array<double, 4> RGBAComponents(const platform::uikit::Color& color) {
  const std::vector<double>& c = color.components();
  // Greyscale has two components, grey and alpha, so the grey is repeated. Any other colour model
  // is not converted and comes out as opaque red.
  switch (color.colorSpace()->model()) {
  case platform::coregraphics::ColorSpaceModel::kRGB:
    return {c[0], c[1], c[2], c[3]};
  case platform::coregraphics::ColorSpaceModel::kMonochrome:
    return {c[0], c[0], c[0], c[1]};
  default:
    return {1, 0, 0, 1};
  }
}

}  // namespace

math::Vector4f VectorColorForUIColor(const platform::uikit::Color& color) {
  const std::array<double, 4> c = RGBAComponents(color);
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
          static_cast<float>(c[3])};
}

std::array<uint8_t, 4> ByteVectorColorForUIColor(const platform::uikit::Color& color,
                                                 bool premultiplied) {
  const std::array<double, 4> c = RGBAComponents(color);
  const uint8_t alpha = RoundToByte(255 * c[3]);
  // Premultiplying uses the alpha byte already rounded: alpha 0.5 gives 128, and a full red
  // channel then also gives 128, so a channel of at most 1 cannot exceed alpha.
  const double scale = premultiplied ? alpha : 255;
  return {RoundToByte(scale * c[0]), RoundToByte(scale * c[1]), RoundToByte(scale * c[2]), alpha};
}

model::Point2D Point2DRotate(const model::Point2D& p, double angle) {
  return KVTPoint2DRotate(p.point(), KVTPoint2DZero, angle);
}

std::array<model::Point2D, 4> Rectangle2DRotate(const model::Rectangle2D& rect,
                                                const model::Point2D& center, double angle) {
  const model::Point2D& lo = rect.min_point();
  const model::Point2D& hi = rect.max_point();
  const model::Point2D corners[4] = {hi, {hi.x(), lo.y()}, lo, {lo.x(), hi.y()}};
  std::array<model::Point2D, 4> turned;
  for (int i = 0; i < 4; ++i) {
    // Point2DRotate turns about the origin, so each corner is moved there and back; the sums wrap
    // rather than overflow for coordinates near the 32-bit limits.
    const model::Point2D offset = Point2DRotate(
        {WrapSub(corners[i].x(), center.x()), WrapSub(corners[i].y(), center.y())}, angle);
    turned[i] = {WrapAdd(center.x(), offset.x()), WrapAdd(center.y(), offset.y())};
  }
  return turned;
}

model::Rectangle2D GetViewRectangleWithMargin(const vector::Camera& camera, float margin) {
  // Rounded up so that a fraction of a world unit is not lost by the truncation below.
  const float grow = std::ceil(camera.GetModelSize(1, camera.target_distance()) * margin);
  return camera.GetFrustumProjection().UnwrappedBoundingBox().Expand(TruncateToInt32(grow));
}

bool IsPointOutsideOfViewport(const model::Point2D& point, const model::WrappedRegion2D& viewport,
                              float zoom, float scale) {
  if (!KVTPoint2DIsValid(point.point())) return true;
  const int32_t half_tile = KVTTileEdgeLength(TruncateToInt32(zoom)) / 2;
  // A scale of 0, below 0 or NaN counts as 1. The box around the point reaches half a scaled tile
  // edge each way, so a point just off screen can still count as visible.
  const int32_t half = TruncateToInt32((scale > 0 ? scale : 1.0f) * static_cast<float>(half_tile));
  return !viewport.IntersectsRegion2D(model::Rectangle2D(point, half));
}

std::string ConvertPNGDataToDataURI(const platform::foundation::Data& data) {
  // Standard Base64 encodes any bytes.
  const std::optional<std::string> text =
      KVTx_HBXStringEncoding::rfc4648Base64StringEncoding()->encode(data, nullptr);
  return "data:image/png;base64," + text.value_or("");
}

std::optional<std::string> ConvertImageToDataURI(const platform::uikit::Image& image) {
  // A missing bitmap and a failed PNG encoding both give no value, whereas a failed Base64 step
  // would yield the bare prefix.
  if (image.CGImage() == nullptr) return std::nullopt;
  const std::shared_ptr<platform::foundation::Data> png =
      platform::coregraphics::CreatePNGDataWithImage(*image.CGImage());
  if (png == nullptr) return std::nullopt;
  return ConvertPNGDataToDataURI(*png);
}

}  // namespace kvtcore::utils::kvtutils
