#pragma once

// A view that shows one image filling its bounds. A stretchable image (cap insets, image.h)
// keeps its edges and stretches its middle; any other image is scaled to the bounds.
//
// Thread safety: main thread only, like every view.

#include "platform/uikit/view.h"

#include <memory>

namespace platform::uikit {

class Color;
class Image;

class ImageView : public View {
 public:
  // Framed to the image's size at the origin (zero without an image).
  static std::shared_ptr<ImageView> initWithImage(std::shared_ptr<Image> image);
  explicit ImageView(const Rect& frame) : View(frame) {}

  const std::shared_ptr<Image>& image() const { return image_; }
  // Redraws; the frame stays. A stretchable image is drawn upright; any other honours its
  // orientation, and a template one (unstretched, upright) shows its coverage in the tint colour.
  void setImage(std::shared_ptr<Image> image);

  // The colour template images take; without one they draw their own pixels.
  const std::shared_ptr<const Color>& tintColor() const { return tint_color_; }
  void setTintColor(std::shared_ptr<const Color> color);

  void drawRect(const Rect& rect, coregraphics::BitmapContext& context) override;

 private:
  std::shared_ptr<Image> image_;
  std::shared_ptr<const Color> tint_color_;
};

}  // namespace platform::uikit
