#pragma once

// Small helpers of the map's drawing code: colours as floats and bytes for the shaders, points
// and rectangles turned about a centre, the visible world rectangle with a margin, whether a
// point's tile-sized neighbourhood is in view, and PNG images as data URIs.
//
// Pure functions of their arguments (the camera is only read), safe on any thread for values
// no other thread changes.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2d.h"
#include "renderer/math/vector3f.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvtcore::model {
class WrappedRegion2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

namespace kvtcore::utils::kvtutils {

// Red, green, blue and alpha: an RGB colour's components, a grey's white three times; opaque
// red (1, 0, 0, 1) for a colour of any other colour space.
math::Vector4f VectorColorForUIColor(const platform::uikit::Color& color);
// The same as bytes: alpha a = round(255 * alpha), and each colour component round(s *
// component) with s = a when `premultiplied`, else 255; halves away from zero, each byte
// clamped into 0 ... 255.
std::array<uint8_t, 4> ByteVectorColorForUIColor(const platform::uikit::Color& color,
                                                 bool premultiplied);

// p turned counter-clockwise by `angle` radians about the origin, each component truncated.
model::Point2D Point2DRotate(const model::Point2D& p, double angle);
// The corners max, (max.x, min.y), min, (min.x, max.y), each turned about `center`: the offset
// from the centre is turned and truncated, then added to the centre.
std::array<model::Point2D, 4> Rectangle2DRotate(const model::Rectangle2D& rect,
                                                const model::Point2D& center, double angle);

// The bounding box of the camera's visible ground (not wrapped), grown on every side by the
// world size of `margin` pixels at the camera's target, rounded up.
model::Rectangle2D GetViewRectangleWithMargin(const vector::Camera& camera, float margin);

// True for the invalid point, and when the viewport misses the square around the point whose
// half side is half a tile of the (truncated) zoom, times `scale` when that is positive.
bool IsPointOutsideOfViewport(const model::Point2D& point, const model::WrappedRegion2D& viewport,
                              float zoom, float scale);

// "data:image/png;base64," and the data in standard, padded Base64 without line breaks.
std::string ConvertPNGDataToDataURI(const platform::foundation::Data& data);
// The image as PNG in a data URI; nothing when it cannot be written as PNG.
std::optional<std::string> ConvertImageToDataURI(const platform::uikit::Image& image);

}  // namespace kvtcore::utils::kvtutils
