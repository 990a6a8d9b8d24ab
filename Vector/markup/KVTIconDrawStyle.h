#pragma once

// KVTIconDrawStyle: how a ground overlay's image is drawn: the image, the point of it that sits
// on the overlay's position (unit image coordinates, (0, 0) top left, (1, 1) bottom right), a
// clockwise rotation in radians and the sprite's opacity.
//
// Thread safety: immutable; made on the main thread, read on the rendering thread.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/object.h"

#include <memory>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTIconDrawStyle final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  static std::shared_ptr<KVTIconDrawStyle>
  initWithIcon(ImagePtr icon, platform::coregraphics::Point anchor, double bearing, float opacity);
  static std::shared_ptr<KVTIconDrawStyle> styleWithIcon(ImagePtr icon,
                                                         platform::coregraphics::Point anchor,
                                                         double bearing, float opacity) {
    return initWithIcon(std::move(icon), anchor, bearing, opacity);
  }

  KVTIconDrawStyle(Private, ImagePtr icon, platform::coregraphics::Point anchor, double bearing,
                   float opacity)
      : icon_(std::move(icon)), anchor_(anchor), bearing_(bearing), opacity_(opacity) {}

  // The receiver: styles are immutable.
  std::shared_ptr<const KVTIconDrawStyle> copy() const {
    return std::static_pointer_cast<const KVTIconDrawStyle>(shared_from_this());
  }

  const ImagePtr& icon() const { return icon_; }
  platform::coregraphics::Point anchor() const { return anchor_; }
  double bearing() const { return bearing_; }
  float opacity() const { return opacity_; }

 private:
  const ImagePtr icon_;
  const platform::coregraphics::Point anchor_;
  const double bearing_;
  const float opacity_;
};
