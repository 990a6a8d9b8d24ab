#pragma once

// Drawing a new image: a bitmap context of a size in points at a scale (pixels per point),
// premultiplied RGBA with alpha last (or without alpha when opaque), whose user space is in
// points with a top-left origin. Sides are rounded to whole pixels.
//
// Thread safety: a context belongs to one thread at a time.

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform::uikit {

class Image;

class GraphicsImageContext {
  struct Private {};

 public:
  // Drawn images may be at most this many pixels a side.
  static constexpr int kMaxSide = 16384;

  // A scale of 0 is the main screen's. Null when a side in pixels is below 1 or over kMaxSide,
  // or for a scale that is negative or not finite.
  static std::unique_ptr<GraphicsImageContext> begin(coregraphics::Size size, bool opaque,
                                                     double scale);

  GraphicsImageContext(Private, int width, int height, bool opaque, double scale);

  coregraphics::BitmapContext& context() { return *context_; }
  double scale() const { return scale_; }
  // The pixels drawn so far, at the context's scale.
  std::shared_ptr<Image> imageFromCurrentImageContext() const;

 private:
  std::vector<uint8_t> pixels_;
  const double scale_;
  std::unique_ptr<coregraphics::BitmapContext> context_;
};

}  // namespace platform::uikit
