#pragma once

// How a host's polyline is painted along its length: a stroke style is a solid colour or a
// two-colour gradient, optionally with a stamp (an image drawn along the line as a texture or as
// sprites); a style span gives a stroke style to a number of path segments, fractions allowed.
// Values only: the polyline turns them into colour spans and styles for the renderer.
//
// Threads: immutable apart from a stroke style's stamp, which the host sets on the main thread.

#include "platform/foundation/object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

// Two colours packed as 32-bit words whose bytes in memory read red, green, blue, alpha.
struct GLColorPair {
  uint32_t first = 0;
  uint32_t second = 0;
};

namespace kvtsdk {

// Blue, made once and shared.
const std::shared_ptr<platform::uikit::Color>& DefaultPolylineColor();
// The colour's red, green, blue and alpha; a grey colour's white stands for each of the three.
// None for a colour of another space.
std::optional<std::array<double, 4>> RGBColorFromColor(const platform::uikit::Color& color);
// alpha << 24 | blue << 16 | green << 8 | red, each channel the component x 255 rounded. A grey
// colour fills red, green and blue; a colour of another space packs as 0. Components outside
// 0...1 (or not numbers) are held to the nearest end of the byte range rather than spilling
// into the next channel.
uint32_t GLColorFromUIColor(const platform::uikit::Color* color);

}  // namespace kvtsdk

class KVTStampStyle : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTStampStyle>
  initWithImage(std::shared_ptr<platform::uikit::Image> image);
  KVTStampStyle(Private, std::shared_ptr<platform::uikit::Image> image)
      : stamp_image_(std::move(image)) {}

  const std::shared_ptr<platform::uikit::Image>& stampImage() const { return stamp_image_; }
  // 0 plain, 1 texture, 2 sprite.
  virtual uint32_t stampType() const { return 0; }
  virtual double animationDuration() const { return 0; }

 private:
  const std::shared_ptr<platform::uikit::Image> stamp_image_;
};

// The stamp repeated along the line as a texture, optionally moving.
class KVTTextureStyle final : public KVTStampStyle {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTTextureStyle>
  initWithImage(std::shared_ptr<platform::uikit::Image> image);
  static std::shared_ptr<KVTTextureStyle>
  textureStyleWithImage(std::shared_ptr<platform::uikit::Image> image) {
    return initWithImage(std::move(image));
  }
  KVTTextureStyle(Private p, std::shared_ptr<platform::uikit::Image> image)
      : KVTStampStyle(p, std::move(image)) {}

  uint32_t stampType() const override { return 1; }
  double animationDuration() const override { return animation_duration_; }
  // Negative durations and NaN count as 0 (no animation).
  void setAnimationDuration(double seconds);

 private:
  double animation_duration_ = 0;
};

// The stamp drawn as upright sprites along the line.
class KVTSpriteStyle final : public KVTStampStyle {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTSpriteStyle>
  initWithImage(std::shared_ptr<platform::uikit::Image> image);
  static std::shared_ptr<KVTSpriteStyle>
  spriteStyleWithImage(std::shared_ptr<platform::uikit::Image> image) {
    return initWithImage(std::move(image));
  }
  KVTSpriteStyle(Private p, std::shared_ptr<platform::uikit::Image> image)
      : KVTStampStyle(p, std::move(image)) {}

  uint32_t stampType() const override { return 2; }
};

class KVTStrokeStyle final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Solid in the default polyline colour.
  static std::shared_ptr<KVTStrokeStyle> init();
  // A null `color` becomes the default polyline colour; a null `to_color` means no gradient.
  static std::shared_ptr<KVTStrokeStyle>
  initWithColor(std::shared_ptr<platform::uikit::Color> color,
                std::shared_ptr<platform::uikit::Color> to_color);
  // A solid style's `toColor` is its colour.
  static std::shared_ptr<KVTStrokeStyle> solidColor(std::shared_ptr<platform::uikit::Color> color);
  static std::shared_ptr<KVTStrokeStyle>
  gradientFromColor(std::shared_ptr<platform::uikit::Color> color,
                    std::shared_ptr<platform::uikit::Color> to_color);
  // Clear, so that only the stamp shows.
  static std::shared_ptr<KVTStrokeStyle>
  transparentStrokeWithStampStyle(std::shared_ptr<KVTStampStyle> stamp);

  KVTStrokeStyle(Private, std::shared_ptr<platform::uikit::Color> color,
                 std::shared_ptr<platform::uikit::Color> to_color);

  // No gradient, or a gradient between equal colours.
  bool isSolid() const;
  // Both ends below 1 % alpha.
  bool isTransparent() const;

  const std::shared_ptr<KVTStampStyle>& stampStyle() const { return stamp_style_; }
  void setStampStyle(std::shared_ptr<KVTStampStyle> stamp);

  const std::shared_ptr<platform::uikit::Color>& color() const { return color_; }
  const std::shared_ptr<platform::uikit::Color>& toColor() const { return to_color_; }
  GLColorPair colorPair() const { return color_pair_; }

 private:
  std::shared_ptr<KVTStampStyle> stamp_style_;
  const std::shared_ptr<platform::uikit::Color> color_;
  const std::shared_ptr<platform::uikit::Color> to_color_;
  const GLColorPair color_pair_;
};

class KVTStyleSpan final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The default stroke style over one segment.
  static std::shared_ptr<KVTStyleSpan> init();
  // Not checked here: the polyline ignores spans of fewer than 1e-10 segments or NaN.
  static std::shared_ptr<KVTStyleSpan> initWithStyle(std::shared_ptr<KVTStrokeStyle> style,
                                                     double segments);
  static std::shared_ptr<KVTStyleSpan> spanWithColor(std::shared_ptr<platform::uikit::Color> color);
  static std::shared_ptr<KVTStyleSpan> spanWithColor(std::shared_ptr<platform::uikit::Color> color,
                                                     double segments);
  static std::shared_ptr<KVTStyleSpan> spanWithStyle(std::shared_ptr<KVTStrokeStyle> style);
  static std::shared_ptr<KVTStyleSpan> spanWithStyle(std::shared_ptr<KVTStrokeStyle> style,
                                                     double segments);

  KVTStyleSpan(Private, std::shared_ptr<KVTStrokeStyle> style, double segments)
      : style_(std::move(style)), segments_(segments) {}

  const std::shared_ptr<KVTStrokeStyle>& style() const { return style_; }
  double segments() const { return segments_; }

 private:
  const std::shared_ptr<KVTStrokeStyle> style_;
  const double segments_;
};
