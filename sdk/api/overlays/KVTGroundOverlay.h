#pragma once

// KVTGroundOverlay: an overlay (type 3) laying an image flat on the map, stretched over
// latitude-longitude bounds and turned by a bearing about an anchor point of the image, with an
// opacity. The position is not free: it is always the point under the anchor, and moving it
// moves the bounds. The map draws it as an icon markup item from its bounds and its draw style.
//
// Threads: main thread only.

#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "sdk/api/overlays/KVTOverlay.h"

#include <memory>

class KVTCoordinateBounds;
class KVTIconDrawStyle;
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

// The accessibility trait of elements that act as buttons.
inline constexpr uint64_t kKVTAccessibilityTraitButton = 1;

class KVTGroundOverlay : public KVTOverlay {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  explicit KVTGroundOverlay(Private) {}

  // Anchor at the image's centre, no position, opacity 1.
  static std::shared_ptr<KVTGroundOverlay> init();
  static std::shared_ptr<KVTGroundOverlay>
  groundOverlayWithBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds, ImagePtr icon);
  // Bounds that show the image at its own size (in points) at `zoomLevel`, centred on
  // `position`.
  static std::shared_ptr<KVTGroundOverlay>
  groundOverlayWithPosition(Coordinate position, ImagePtr icon, double zoomLevel);

  uint32_t type() const override { return kKVTOverlayTypeGroundOverlay; }

  // The point under the anchor; moving it moves the bounds by as much (corner longitudes
  // wrapped, latitudes not clamped).
  Coordinate position() const { return position_; }
  void setPosition(Coordinate position);
  // In unit image coordinates, (0, 0) the top left. The bounds stay; the position follows.
  platform::coregraphics::Point anchor() const { return anchor_; }
  void setAnchor(platform::coregraphics::Point anchor);
  const std::shared_ptr<KVTCoordinateBounds>& bounds() const { return bounds_; }
  void setBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds);
  // Degrees clockwise, kept in [0, 360); a bearing that is not a number is 0.
  double bearing() const { return bearing_; }
  void setBearing(double bearing);
  const ImagePtr& icon() const { return icon_; }
  void setIcon(ImagePtr icon);
  // Passed to drawing as given, even outside [0, 1].
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);

  // Made anew on every call.
  std::shared_ptr<const KVTIconDrawStyle> style() const;

  uint64_t accessibilityTraits() const override { return kKVTAccessibilityTraitButton; }
  [[noreturn]] void setAccessibilityTraits(uint64_t traits);
  // The bounds' corners turned about the anchor point by the bearing.
  platform::coregraphics::Rect accessibilityFrame() const override;
  std::shared_ptr<KVTOverlay> copy() const override;

 private:
  Coordinate pointUnderAnchor() const;

  float opacity_ = 1;
  ImagePtr icon_;
  double bearing_ = 0;
  std::shared_ptr<KVTCoordinateBounds> bounds_;
  Coordinate position_ = {-180, -180};
  platform::coregraphics::Point anchor_ = {0.5, 0.5};
};
