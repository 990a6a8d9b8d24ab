#pragma once

// The standard pin image in host-chosen colours: a border, a background one point inside it and
// a glyph in the pin's head (a text, an image or the default glyph in a colour). The result is an
// ordinary image (KVTPinImage) usable as any marker's icon. The three layers are the kit's
// images "pin_border", "pin_background" and "pin_glyph", each kept once loaded.
//
// Creating glyphs and setting option colours report usage events to the active services;
// nothing is reported while no services are active.
//
// Threads: main thread (drawing uses an image context of the calling thread only).

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/image.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::coregraphics {
class BitmapContext;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTPinImageGlyph {
  struct Private {};

 public:
  using ColorPtr = std::shared_ptr<const platform::uikit::Color>;
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  KVTPinImageGlyph(Private, std::optional<std::string> text, ColorPtr textColor, ImagePtr image,
                   ColorPtr glyphColor);

  // A null text colour draws white.
  static std::shared_ptr<KVTPinImageGlyph> initWithText(std::optional<std::string> text,
                                                        ColorPtr textColor);
  // Drawn into the default glyph's box, scaled to it.
  static std::shared_ptr<KVTPinImageGlyph> initWithImage(ImagePtr image);
  // The default glyph in that colour.
  static std::shared_ptr<KVTPinImageGlyph> initWithGlyphColor(ColorPtr glyphColor);

  const std::optional<std::string>& text() const { return text_; }
  const ColorPtr& textColor() const { return text_color_; }
  const ImagePtr& image() const { return image_; }
  const ColorPtr& glyphColor() const { return glyph_color_; }

 private:
  const std::optional<std::string> text_;
  const ColorPtr text_color_;
  const ImagePtr image_;
  const ColorPtr glyph_color_;
};

class KVTPinImageOptions {
  struct Private {};

 public:
  using ColorPtr = std::shared_ptr<const platform::uikit::Color>;

  explicit KVTPinImageOptions(Private) {}
  static std::shared_ptr<KVTPinImageOptions> init();

  const std::shared_ptr<KVTPinImageGlyph>& glyph() const { return glyph_; }
  void setGlyph(std::shared_ptr<KVTPinImageGlyph> glyph) { glyph_ = std::move(glyph); }
  // Null keeps the image's own colour.
  const ColorPtr& backgroundColor() const { return background_color_; }
  void setBackgroundColor(ColorPtr color);
  const ColorPtr& borderColor() const { return border_color_; }
  void setBorderColor(ColorPtr color);

 private:
  std::shared_ptr<KVTPinImageGlyph> glyph_;
  ColorPtr background_color_;
  ColorPtr border_color_;
};

class KVTPinImage : public platform::uikit::Image {
  struct Private {};

 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  KVTPinImage(Private, std::shared_ptr<const platform::coregraphics::Image> image, double scale,
              platform::uikit::ImageOrientation orientation)
      : Image(std::move(image), scale, orientation) {}

  // The pin drawn with the options (null: all defaults); null when the kit's pin images are
  // missing.
  static std::shared_ptr<KVTPinImage>
  pinImageWithOptions(const std::shared_ptr<KVTPinImageOptions>& options);
  // The same bitmap, scale and orientation; null for no image.
  static std::shared_ptr<KVTPinImage> initWithImage(const ImagePtr& image);

  // The drawing steps, into the current context (user space in points, y down).
  static void drawPinBorder(platform::coregraphics::BitmapContext& context,
                            const KVTPinImageOptions* options);
  static void drawPinBackground(platform::coregraphics::BitmapContext& context,
                                const KVTPinImageOptions* options);
  static void drawPinGlyphWithOptions(platform::coregraphics::BitmapContext& context,
                                      const KVTPinImageOptions* options, double pinWidth,
                                      double backgroundWidth);

  static const ImagePtr& pinBorder();
  static const ImagePtr& pinBackground();
  static const ImagePtr& pinGlyph();
};
