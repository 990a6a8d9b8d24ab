/*
 * Builds marker styles and works out where a point of a marker's image lands on screen. The
 * factories all end in one constructor and fill at most one of three image slots: icon, live view
 * or placeholder. insetSize measures the filled slot, and projectAnchor turns that size into an
 * offset from the style's own anchor, in pixels, then world units, then through the camera.
 * Nothing is cached, so a call sees the view's current layer.
 */
#include "Vector/stickers/KVTStickerDrawStyle.h"

#include "model/geometry/point3d.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/image.h"
#include "platform/uikit/view.h"
#include "renderer/vector/camera.h"

#include <cmath>

using platform::coregraphics::Point;
using platform::coregraphics::Size;

// Objects come from make_shared because copy() uses shared_from_this, which needs a shared_ptr
// owner. viewUpdating is fixed to false, since a bitmap has no live view to snapshot again.
KVTStickerDrawStyle::StylePtr
KVTStickerDrawStyle::initWithIcon(ImagePtr icon, Point anchor, Point bubbleAnchor,
                                  uint64_t appearAnimation, bool flat, bool bubbleUpdating,
                                  double rotation, int32_t zIndex, float opacity) {
  return std::make_shared<KVTStickerDrawStyle>(Private{}, std::move(icon), nullptr, nullptr, anchor,
                                               bubbleAnchor, appearAnimation, flat, false,
                                               bubbleUpdating, rotation, zIndex, opacity);
}

KVTStickerDrawStyle::StylePtr KVTStickerDrawStyle::initWithView(
    ViewPtr view, Point anchor, Point bubbleAnchor, uint64_t appearAnimation, bool flat,
    bool viewUpdating, bool bubbleUpdating, double rotation, int32_t zIndex, float opacity) {
  return std::make_shared<KVTStickerDrawStyle>(Private{}, nullptr, std::move(view), nullptr, anchor,
                                               bubbleAnchor, appearAnimation, flat, viewUpdating,
                                               bubbleUpdating, rotation, zIndex, opacity);
}

// The view goes into the third slot, so icon() and iconView() stay null and a non-null pinView()
// marks a placeholder.
KVTStickerDrawStyle::StylePtr
KVTStickerDrawStyle::initWithPlaceholder(ViewPtr view, Point anchor, Point bubbleAnchor, bool flat,
                                         bool viewUpdating, bool bubbleUpdating, double rotation,
                                         int32_t zIndex, float opacity) {
  return std::make_shared<KVTStickerDrawStyle>(
      Private{}, nullptr, nullptr, std::move(view), anchor, bubbleAnchor, kAppearAnimationNone,
      flat, viewUpdating, bubbleUpdating, rotation, zIndex, opacity);
}

KVTStickerDrawStyle::StylePtr KVTStickerDrawStyle::styleWithIcon(ImagePtr icon) {
  return initWithIcon(std::move(icon), Point{0.5, 1}, Point{0.5, 0}, kAppearAnimationPop, false,
                      false, 0, 0, 1);
}

KVTStickerDrawStyle::StylePtr KVTStickerDrawStyle::styleWithView(ViewPtr view) {
  return initWithView(std::move(view), Point{0.5, 1}, Point{0.5, 0}, kAppearAnimationPop, false,
                      true, false, 0, 0, 1);
}

KVTStickerDrawStyle::KVTStickerDrawStyle(Private, ImagePtr icon, ViewPtr iconView, ViewPtr pinView,
                                         Point anchor, Point bubbleAnchor, uint64_t appearAnimation,
                                         bool flat, bool viewUpdating, bool bubbleUpdating,
                                         double rotation, int32_t zIndex, float opacity)
    : view_updating_(viewUpdating), bubble_updating_(bubbleUpdating), flat_(flat), z_index_(zIndex),
      opacity_(opacity), icon_(std::move(icon)), icon_view_(std::move(iconView)),
      appear_animation_(appearAnimation), rotation_(rotation), pin_view_(std::move(pinView)),
      anchor_(anchor), bubble_anchor_(bubbleAnchor) {}

Size KVTStickerDrawStyle::insetSize() const {
  const auto inset = [](Size size, const platform::uikit::EdgeInsets& insets) {
    return Size{size.width - insets.left - insets.right, size.height - insets.top - insets.bottom};
  };
  const ViewPtr& view = icon_view_ != nullptr ? icon_view_ : pin_view_;
  if (view != nullptr) {
    const auto& layer = view->layer();
    // During an animation the presentation layer carries the size now shown, while the model layer
    // already holds the final one. It can be null, hence the fallback.
    const auto presented = layer->presentationLayer();
    return inset((presented != nullptr ? presented->bounds() : layer->bounds()).size,
                 view->alignmentRectInsets());
  }
  if (icon_ != nullptr) return inset(icon_->size(), icon_->alignmentRectInsets());
  return Size{0, 0};
}

kvtcore::math::Vector2f
KVTStickerDrawStyle::projectAnchor(Point anchor, const kvtcore::model::Point2D& position,
                                   const kvtcore::vector::Camera& camera) const {
  const Size size = insetSize();
  const double r = camera.render_scale();
  // Pixels from the style's own anchor, with y flipped to point up. For a 10 x 20 point image at
  // render scale 2, going from (0.5, 1) to (0.5, 0) gives dx 0 and dy 40.
  const double dx = (anchor.x - anchor_.x) * size.width * r;
  const double dy = (anchor_.y - anchor.y) * size.height * r;

  const auto& cam = camera.GetCameraPosition();
  double angle = rotation_;
  double lift = 0;
  // A flat marker turns only by its own rotation and stays on the ground. An upright one adds the
  // bearing to keep its direction on screen. Its lean shrinks with cos(rotation): after a quarter
  // turn the image's height runs sideways, so practically no lift is left.
  if (!flat_) {
    angle = rotation_ + cam.bearing;
    lift = cam.viewing_angle * std::cos(rotation_);
  }
  // World units that one pixel covers at the target distance; it converts the pixel offsets below.
  const double m = camera.GetModelSize(1, camera.target_distance());
  const double cos_a = std::cos(angle);
  const double sin_a = std::sin(angle);
  const double cos_l = std::cos(lift);
  // The lift splits dy between ground and height: for dy 40, angle 0 and lift 0.5, about 35.1
  // pixels' worth stays in y and 19.2 goes into z.
  const double x = m * dx * cos_a + m * dy * cos_l * sin_a;
  const double y = m * dy * cos_l * cos_a - m * dx * sin_a;
  const double z = flat_ ? 0 : m * dy * std::sin(lift);
  // This has to come before the clamping: fmin and fmax drop a NaN operand, so a NaN offset would
  // become 2147483647 and pass for a real place.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    return kvtcore::math::Vector2f(NAN, NAN);
  }
  // std::round rounds halves away from zero. Offsets are clamped into 32 bits so that a huge
  // image cannot overflow; positions wrap around the world as every world coordinate does.
  auto offset32 = [](double v) {
    return static_cast<int32_t>(std::fmax(-2147483648.0, std::fmin(2147483647.0, std::round(v))));
  };
  // Adds as unsigned because signed overflow is undefined: 2147483647 plus 1 gives -2147483648.
  auto wrapped = [](int32_t p, int32_t d) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) + static_cast<uint32_t>(d));
  };
  const kvtcore::model::Point3D point(wrapped(position.x(), offset32(x)),
                                      wrapped(position.y(), offset32(y)), offset32(z));
  const kvtcore::math::Vector2f screen = camera.GetScreenCoordinates3D(point);
  return kvtcore::math::Vector2f(std::round(screen.x), std::round(screen.y));
}
