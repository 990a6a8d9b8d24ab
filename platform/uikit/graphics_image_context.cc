/*
 * Allocates a zeroed pixel buffer for a size in points, lets callers draw into it through a bitmap
 * context, and wraps the result as an image at the same scale. All size checks happen in begin,
 * before the constructor allocates.
 */
#include "platform/uikit/graphics_image_context.h"

#include "platform/uikit/device.h"
#include "platform/uikit/image.h"

#include <cmath>

namespace platform::uikit {

std::unique_ptr<GraphicsImageContext> GraphicsImageContext::begin(coregraphics::Size size,
                                                                  bool opaque, double scale) {
  if (scale == 0) scale = Screen::mainScreen().scale();
  if (!(scale > 0) || !std::isfinite(scale)) return nullptr;
  const double width = std::round(size.width * scale);
  const double height = std::round(size.height * scale);
  // The negated test also refuses NaN, and it must come before the casts to int. A side of 0.2
  // points at scale 2 rounds from 0.4 to 0 and gives null.
  if (!(width >= 1 && width <= kMaxSide && height >= 1 && height <= kMaxSide)) return nullptr;
  return std::make_unique<GraphicsImageContext>(Private{}, static_cast<int>(width),
                                                static_cast<int>(height), opaque, scale);
}

GraphicsImageContext::GraphicsImageContext(Private, int width, int height, bool opaque,
                                           double scale)
    : pixels_(static_cast<size_t>(width) * height * 4), scale_(scale) {
  const auto alpha = opaque ? coregraphics::ImageAlphaInfo::kNoneSkipLast
                            : coregraphics::ImageAlphaInfo::kPremultipliedLast;
  // The context works on the memory of pixels_, so that vector must not be resized while the
  // context exists.
  context_ = coregraphics::BitmapContext::create(
      pixels_.data(), width, height, 8, static_cast<size_t>(width) * 4,
      coregraphics::ColorSpace::deviceRGB(), coregraphics::BitmapInfoWithAlpha(alpha));
  context_->scaleCTM(scale, scale);
}

std::shared_ptr<Image> GraphicsImageContext::imageFromCurrentImageContext() const {
  return Image::imageWithCGImage(context_->createImage(), scale_, ImageOrientation::kUp);
}

}  // namespace platform::uikit
