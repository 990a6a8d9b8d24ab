#pragma once

// Colours of the user interface. A colour is either fixed (a drawing colour: a colour space
// and its components, alpha last, each a double normally in [0, 1], kept as given) or dynamic:
// a provider that picks a colour for the traits it is drawn in. A pattern colour is a fixed
// colour of the pattern space that keeps the image it tiles; this layer's drawing does not
// tile, so it paints nothing, and it has no grey, RGB or hue form. Reading a dynamic colour's
// space, components or drawing colour resolves it against the calling thread's current trait
// collection.
//
// Thread safety: immutable; safe to share between threads. A provider may be called from any
// thread that resolves its colour.

#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::uikit {

class Image;
class TraitCollection;

class Color : public std::enable_shared_from_this<Color> {
  struct Private {};

 public:
  using DynamicProvider = std::function<std::shared_ptr<Color>(const TraitCollection& traits)>;

  // Device RGB.
  static std::shared_ptr<Color> colorWithRed(double red, double green, double blue, double alpha);
  // Device grey.
  static std::shared_ptr<Color> colorWithWhite(double white, double alpha);
  // The space's components followed by alpha; null unless there is one component more than
  // the space has.
  static std::shared_ptr<Color>
  colorWithColorSpace(std::shared_ptr<const coregraphics::ColorSpace> space,
                      std::vector<double> components);
  // Device RGB from hue, saturation and brightness, each in [0, 1] (hue 1 is a full turn).
  static std::shared_ptr<Color> colorWithHue(double hue, double saturation, double brightness,
                                             double alpha);
  // Null without a provider.
  static std::shared_ptr<Color> colorWithDynamicProvider(DynamicProvider provider);
  // Opaque; null without an image.
  static std::shared_ptr<Color> colorWithPatternImage(std::shared_ptr<const Image> image);
  // Opaque RGB blue, and grey 0 with alpha 0; new each call.
  static std::shared_ptr<Color> blueColor();
  static std::shared_ptr<Color> clearColor();

  Color(Private, std::shared_ptr<const coregraphics::Color> color, DynamicProvider provider);

  bool isDynamic() const { return provider_ != nullptr; }
  // The image a pattern colour tiles; null for other colours.
  const std::shared_ptr<const Image>& patternImage() const { return pattern_; }
  // A fixed colour resolves to itself; a dynamic one to its provider's colour for the traits,
  // itself resolved (a provider may answer with another dynamic colour). A provider that
  // answers null, or keeps answering dynamic colours, gives opaque black.
  std::shared_ptr<const Color>
  resolvedColorWithTraitCollection(const TraitCollection& traits) const;

  // The drawing colour, resolved against the current trait collection.
  std::shared_ptr<const coregraphics::Color> CGColor() const;
  std::shared_ptr<const coregraphics::ColorSpace> colorSpace() const;
  // The space's components, then alpha.
  std::vector<double> components() const;
  double alpha() const;

  // True with the components of an RGB colour.
  bool getRed(double* red, double* green, double* blue, double* alpha) const;
  // True with the components of a grey colour.
  bool getWhite(double* white, double* alpha) const;
  // True with the hue, saturation and brightness of an RGB or grey colour; false for colours
  // of other spaces, which have no such form.
  bool getHue(double* hue, double* saturation, double* brightness, double* alpha) const;

 private:
  const std::shared_ptr<const coregraphics::Color> color_;  // null for a dynamic colour
  const DynamicProvider provider_;
  std::shared_ptr<const Image> pattern_;
};

}  // namespace platform::uikit
