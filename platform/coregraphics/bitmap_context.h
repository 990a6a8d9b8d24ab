#pragma once

// Drawing into caller-owned pixel memory. A context has 8 bits per component in one of these
// layouts: device grey without alpha (1 byte per pixel), device RGB with premultiplied or
// skipped alpha, first or last (4 bytes), or alpha only without a colour space (1 byte).
//
// drawImage converts any image of 8 bits per component (grey, RGB or indexed colour, with or
// without alpha in any position, or alpha only; default byte order) into the context's layout,
// scaled to the whole context with the nearest pixel. The copy blend mode replaces the
// destination; the normal mode draws the image over it. Colour becomes grey as
// (77 r + 150 g + 29 b + 128) / 256; a layout without alpha takes the colour premultiplied
// (as if over black).
//
// RGB contexts also draw images and fill colours into rectangles of user space (top-left
// origin, y down; scaleCTM maps user space to pixels), covering the pixels whose centres lie
// inside, with a global alpha and a third blend mode, source-in, which keeps the destination's
// alpha and replaces its colour: result = source x destination alpha. High interpolation
// samples the image bilinearly (in premultiplied colour); the others take the nearest pixel.
//
// Thread safety: a context belongs to one thread at a time.

#include "platform/coregraphics/geometry.h"
#include "platform/coregraphics/image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::coregraphics {

class Color;

enum class BlendMode { kNormal, kCopy, kSourceIn };
enum class InterpolationQuality { kDefault, kNone, kLow, kMedium, kHigh };

class BitmapContext {
  struct Private {};

 public:
  // Null for another layout, a row shorter than its pixels or sides outside 1 to
  // Image::kMaxSide. `data` must hold `height` rows of `bytes_per_row` and outlive the context.
  static std::unique_ptr<BitmapContext> create(void* data, int width, int height,
                                               int bits_per_component, size_t bytes_per_row,
                                               std::shared_ptr<const ColorSpace> color_space,
                                               BitmapInfo bitmap_info);

  BitmapContext(Private, uint8_t* data, int width, int height, size_t bytes_per_row,
                std::shared_ptr<const ColorSpace> color_space, BitmapInfo bitmap_info);

  void setBlendMode(BlendMode mode) { blend_mode_ = mode; }
  void setInterpolationQuality(InterpolationQuality quality) { interpolation_ = quality; }
  // Edges of the rectangles drawn here fall on pixel boundaries, so smoothing has nothing to
  // do; the setting is kept for callers that set it.
  void setShouldAntialias(bool antialias) { antialias_ = antialias; }
  bool shouldAntialias() const { return antialias_; }
  // Multiplies what is drawn next; clamped to [0, 1].
  void setAlpha(double alpha);
  void scaleCTM(double sx, double sy) { scale_x_ *= sx, scale_y_ *= sy; }
  // False (nothing drawn) for an image the context cannot read. In an RGB context the
  // source-in mode, high interpolation and the global alpha apply as in drawImageInRect.
  bool drawImage(const Image& image);
  // False (nothing drawn) outside RGB contexts and for an image the context cannot read.
  bool drawImageInRect(Rect rect, const Image& image);
  // False (nothing drawn) outside RGB contexts and for a colour that is not grey or RGB.
  bool fillRect(Rect rect, const Color& color);
  // A copy of the pixels as an image of the context's layout.
  std::shared_ptr<const Image> createImage() const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // Draws the image (or, without one, the premultiplied colour `fill`) over the pixels
  // [x0, x1) x [y0, y1), clipped to the context; RGB layouts only.
  bool DrawPixels(int x0, int y0, int x1, int y1, const Image* image, std::array<uint8_t, 4> fill);

  uint8_t* const data_;
  const int width_;
  const int height_;
  const size_t bytes_per_row_;
  const std::shared_ptr<const ColorSpace> color_space_;
  const BitmapInfo bitmap_info_;
  BlendMode blend_mode_ = BlendMode::kNormal;
  InterpolationQuality interpolation_ = InterpolationQuality::kDefault;
  bool antialias_ = true;
  double alpha_ = 1;
  double scale_x_ = 1;
  double scale_y_ = 1;
};

}  // namespace platform::coregraphics
