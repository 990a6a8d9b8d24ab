#pragma once

// KVTStickerDrawStyle: how one marker is drawn, fixed at creation: its image (a bitmap icon, a
// live view the offscreen host snapshots, or a placeholder view that is drawn elsewhere), the
// anchor placed on the marker's position, the anchor the info window attaches to, the appear
// animation, flatness, rotation, z-index and opacity. The public marker objects make one per
// change; the marker sprites and the info-window bubble read it.
//
// Anchors are unit coordinates of the image, (0, 0) top left, (1, 1) bottom right. Nothing is
// checked at creation: out-of-range anchors place the image away from the position, and values
// that are not numbers make `projectAnchor` answer a non-finite point, which every reader
// treats as "not on screen".
//
// Thread safety: immutable; any thread may read it. `insetSize` and `projectAnchor` read the
// view's layer and so belong to the main thread when the style holds a view.

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector
namespace platform::uikit {
class Image;
class View;
}  // namespace platform::uikit

class KVTStickerDrawStyle : public std::enable_shared_from_this<KVTStickerDrawStyle> {
  struct Private {};

 public:
  using StylePtr = std::shared_ptr<const KVTStickerDrawStyle>;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;
  using ViewPtr = std::shared_ptr<platform::uikit::View>;

  // Values of `appearAnimation`.
  enum AppearAnimation : uint64_t {
    kAppearAnimationNone = 0,
    kAppearAnimationPop = 1,
    kAppearAnimationFadeIn = 2,
  };

  static StylePtr initWithIcon(ImagePtr icon, platform::coregraphics::Point anchor,
                               platform::coregraphics::Point bubbleAnchor, uint64_t appearAnimation,
                               bool flat, bool bubbleUpdating, double rotation, int32_t zIndex,
                               float opacity);
  static StylePtr initWithView(ViewPtr view, platform::coregraphics::Point anchor,
                               platform::coregraphics::Point bubbleAnchor, uint64_t appearAnimation,
                               bool flat, bool viewUpdating, bool bubbleUpdating, double rotation,
                               int32_t zIndex, float opacity);
  // A placeholder is never drawn as a sprite; it has no appear animation.
  static StylePtr initWithPlaceholder(ViewPtr view, platform::coregraphics::Point anchor,
                                      platform::coregraphics::Point bubbleAnchor, bool flat,
                                      bool viewUpdating, bool bubbleUpdating, double rotation,
                                      int32_t zIndex, float opacity);
  static StylePtr styleWithIcon(ImagePtr icon, platform::coregraphics::Point anchor,
                                platform::coregraphics::Point bubbleAnchor,
                                uint64_t appearAnimation, bool flat, bool bubbleUpdating,
                                double rotation, int32_t zIndex, float opacity) {
    return initWithIcon(std::move(icon), anchor, bubbleAnchor, appearAnimation, flat,
                        bubbleUpdating, rotation, zIndex, opacity);
  }
  static StylePtr styleWithView(ViewPtr view, platform::coregraphics::Point anchor,
                                platform::coregraphics::Point bubbleAnchor,
                                uint64_t appearAnimation, bool flat, bool viewUpdating,
                                bool bubbleUpdating, double rotation, int32_t zIndex,
                                float opacity) {
    return initWithView(std::move(view), anchor, bubbleAnchor, appearAnimation, flat, viewUpdating,
                        bubbleUpdating, rotation, zIndex, opacity);
  }
  static StylePtr styleWithPlaceholder(ViewPtr view, platform::coregraphics::Point anchor,
                                       platform::coregraphics::Point bubbleAnchor, bool flat,
                                       bool viewUpdating, bool bubbleUpdating, double rotation,
                                       int32_t zIndex, float opacity) {
    return initWithPlaceholder(std::move(view), anchor, bubbleAnchor, flat, viewUpdating,
                               bubbleUpdating, rotation, zIndex, opacity);
  }
  // Anchor (0.5, 1), bubble anchor (0.5, 0), the pop, upright, rotation 0, z-index 0, opaque.
  static StylePtr styleWithIcon(ImagePtr icon);
  // The same defaults; the view is snapshotted again every frame.
  static StylePtr styleWithView(ViewPtr view);

  KVTStickerDrawStyle(Private, ImagePtr icon, ViewPtr iconView, ViewPtr pinView,
                      platform::coregraphics::Point anchor,
                      platform::coregraphics::Point bubbleAnchor, uint64_t appearAnimation,
                      bool flat, bool viewUpdating, bool bubbleUpdating, double rotation,
                      int32_t zIndex, float opacity);

  // Styles never change, so a copy is the style itself.
  StylePtr copy() const { return shared_from_this(); }

  bool viewUpdating() const { return view_updating_; }
  bool bubbleUpdating() const { return bubble_updating_; }
  bool flat() const { return flat_; }
  int32_t zIndex() const { return z_index_; }
  float opacity() const { return opacity_; }
  const ImagePtr& icon() const { return icon_; }
  const ViewPtr& iconView() const { return icon_view_; }
  uint64_t appearAnimation() const { return appear_animation_; }
  // Radians, clockwise on screen.
  double rotation() const { return rotation_; }
  const ViewPtr& pinView() const { return pin_view_; }
  platform::coregraphics::Point anchor() const { return anchor_; }
  platform::coregraphics::Point bubbleAnchor() const { return bubble_anchor_; }

  // The drawn size in points less the image's alignment insets: the view's (icon view, else
  // placeholder) presentation bounds, else the icon's size; zero without either.
  platform::coregraphics::Size insetSize() const;

  // Where `anchor` of the marker's image lands on screen, in whole pixels, for a marker at
  // `position` (world units): the style's own anchor sits on the position; a billboard turns
  // with the camera's bearing and leans with its tilt.
  kvtcore::math::Vector2f projectAnchor(platform::coregraphics::Point anchor,
                                        const kvtcore::model::Point2D& position,
                                        const kvtcore::vector::Camera& camera) const;

 private:
  const bool view_updating_;
  const bool bubble_updating_;
  const bool flat_;
  const int32_t z_index_;
  const float opacity_;
  const ImagePtr icon_;
  const ViewPtr icon_view_;
  const uint64_t appear_animation_;
  const double rotation_;
  const ViewPtr pin_view_;
  const platform::coregraphics::Point anchor_;
  const platform::coregraphics::Point bubble_anchor_;
};
