/*
 * Holds what a GL context draws for and presents into: drawing bounds, a scale, the last presented
 * frame and a count of presents, guarded by one mutex. Bounds and scale together give the
 * drawable's pixel size. A present either swaps a new frame in or, when a window takes the frame,
 * only raises the count. The layer tree sends its geometry in through geometryDidChange and takes
 * the frame out as an image through contentsForRendering.
 */
#include "platform/gles/layer.h"

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"

#include <cmath>
#include <limits>
#include <utility>

namespace platform::gles {

PixelSize ScaledPixelSize(const LayerRect& bounds, double scale) {
  if (bounds.isEmpty()) return {};
  const double width = std::round(bounds.width * scale);
  const double height = std::round(bounds.height * scale);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  // The negated comparisons also turn a NaN product into 0 x 0. They come before the casts because
  // converting a double beyond int32_t's range is undefined.
  if (!(width <= kMax) || !(height <= kMax)) return {};
  return {static_cast<int32_t>(width), static_cast<int32_t>(height)};
}

std::shared_ptr<Layer> Layer::create() {
  return std::make_shared<Layer>(Private{});
}

LayerRect Layer::bounds() const {
  foundation::MutexLock lock(mutex_);
  return bounds_;
}

void Layer::setBounds(const LayerRect& bounds) {
  foundation::MutexLock lock(mutex_);
  bounds_ = bounds;
}

double Layer::contentsScale() const {
  foundation::MutexLock lock(mutex_);
  return scale_;
}

void Layer::setContentsScale(double scale) {
  if (!IsUsableContentsScale(scale)) return;
  foundation::MutexLock lock(mutex_);
  scale_ = scale;
}

PixelSize Layer::drawableSize() const {
  foundation::MutexLock lock(mutex_);
  return ScaledPixelSize(bounds_, scale_);
}

LayerFrame Layer::lastPresentedFrame() const {
  foundation::MutexLock lock(mutex_);
  return frame_;
}

int64_t Layer::presentedFrameCount() const {
  foundation::MutexLock lock(mutex_);
  return presented_;
}

std::shared_ptr<const coregraphics::Image> ImageFromFrame(const LayerFrame& frame) {
  // The pixels must fill width x height x 4 bytes exactly, as the image below is built with rows
  // of width x 4 bytes and no padding.
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4) {
    return nullptr;
  }
  return coregraphics::Image::create(
      frame.width, frame.height, 8, 32, static_cast<size_t>(frame.width) * 4,
      coregraphics::ColorSpace::deviceRGB(),
      coregraphics::BitmapInfoWithAlpha(coregraphics::ImageAlphaInfo::kPremultipliedLast),
      foundation::Data::create(std::string(frame.rgba.begin(), frame.rgba.end())));
}

std::shared_ptr<const coregraphics::Image> Layer::contentsForRendering() const {
  return ImageFromFrame(lastPresentedFrame());
}

void Layer::geometryDidChange() {
  // Read before locking, so that mutex_ is not held while the base class runs.
  const auto b = quartzcore::Layer::bounds();
  foundation::MutexLock lock(mutex_);
  bounds_ = {b.origin.x, b.origin.y, b.size.width, b.size.height};
}

std::shared_ptr<WindowSurface> Layer::windowSurface() const {
  foundation::MutexLock lock(mutex_);
  return window_surface_;
}

void Layer::setWindowSurface(std::shared_ptr<WindowSurface> surface) {
  foundation::MutexLock lock(mutex_);
  window_surface_ = std::move(surface);
}

void Layer::countPresentedFrame() {
  foundation::MutexLock lock(mutex_);
  ++presented_;
}

LayerFrame Layer::exchangePresentedFrame(LayerFrame frame) {
  foundation::MutexLock lock(mutex_);
  ++presented_;
  // The old frame is moved out, not freed here, so the caller can use its pixel storage again.
  return std::exchange(frame_, std::move(frame));
}

}  // namespace platform::gles
