/*
 * Checks how colours are packed into 32 bits and how stroke styles, stamps and style spans fall
 * back when parts are left out. Stroke styles keep a pair of packed colours for the two ends of a
 * line, and the tests read that pair to see which colour was chosen. Red sits in the lowest byte
 * and alpha in the highest, so opaque red is 0xFF0000FF and opaque blue 0xFFFF0000.
 */
#include "platform/uikit/color.h"
#include "sdk/api/values/KVTStrokeStyle.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace stroke_style_test {

using platform::uikit::Color;

TEST_CASE("colours pack as red, green, blue, alpha bytes in memory") {
  struct Case {
    const char* what;
    std::shared_ptr<Color> color;
    uint32_t packed;
  };
  // Half of 255 is 127.5, which rounds up to 0x80. The half-transparent green keeps its full 0xFF,
  // so colour channels are not multiplied by alpha.
  const Case cases[] = {
      {"opaque red", Color::colorWithRed(1, 0, 0, 1), 0xFF0000FFu},
      {"a grey level fills three channels", Color::colorWithWhite(0.5, 1), 0xFF808080u},
      {"half-transparent green", Color::colorWithRed(0, 1, 0, 0.5), 0x8000FF00u},
      {"components past 0...1 stay within their byte", Color::colorWithRed(1.5, -0.2, 0, 1),
       0xFF0000FFu},
      {"a component that is not a number is 0", Color::colorWithRed(NAN, 1, 0, 1), 0xFF00FF00u},
      {"no colour", nullptr, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(kvtsdk::GLColorFromUIColor(c.color.get()) == c.packed);
  }
}

TEST_CASE("stroke styles: default blue, gradients, solids and transparency") {
  const auto plain = KVTStrokeStyle::init();
  CHECK(plain->isSolid());
  // A style made without a colour has no second one to report, yet its pair holds the default blue
  // at both ends.
  CHECK(plain->toColor() == nullptr);
  CHECK(plain->colorPair().first == 0xFFFF0000u);
  CHECK(plain->colorPair().second == 0xFFFF0000u);

  const auto red = Color::colorWithRed(1, 0, 0, 1);
  // A null first colour falls back to the default blue, so this is a gradient from blue to red.
  const auto gradient = KVTStrokeStyle::initWithColor(nullptr, red);
  CHECK_FALSE(gradient->isSolid());
  CHECK(gradient->colorPair().first == 0xFFFF0000u);
  CHECK(gradient->colorPair().second == 0xFF0000FFu);

  const auto solid = KVTStrokeStyle::solidColor(red);
  CHECK(solid->isSolid());
  CHECK(solid->toColor() == red);
  // The two reds are separate objects, so equality goes by colour value rather than by pointer.
  CHECK(KVTStrokeStyle::gradientFromColor(red, Color::colorWithRed(1, 0, 0, 1))->isSolid());

  struct Case {
    const char* what;
    std::shared_ptr<KVTStrokeStyle> style;
    bool transparent;
  };
  // A style is transparent only if both ends are: clear to opaque red still draws something.
  const Case cases[] = {
      {"clear solid", KVTStrokeStyle::solidColor(Color::clearColor()), true},
      {"clear with no gradient", KVTStrokeStyle::initWithColor(Color::clearColor(), nullptr), true},
      {"clear to opaque", KVTStrokeStyle::gradientFromColor(Color::clearColor(), red), false},
      {"opaque", solid, false},
      {"only a stamp shows", KVTStrokeStyle::transparentStrokeWithStampStyle(nullptr), true},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(c.style->isTransparent() == c.transparent);
  }
}

TEST_CASE("stamps: kinds, and a texture's duration is never negative") {
  const auto stamp = KVTSpriteStyle::spriteStyleWithImage(nullptr);
  const auto style = KVTStrokeStyle::transparentStrokeWithStampStyle(stamp);
  CHECK(style->stampStyle() == stamp);
  // The type number tells the stamp classes apart: 0 for the base class, 1 for textures, 2 for
  // sprites.
  CHECK(style->stampStyle()->stampType() == 2);
  CHECK(KVTStampStyle::initWithImage(nullptr)->stampType() == 0);

  const auto texture = KVTTextureStyle::textureStyleWithImage(nullptr);
  CHECK(texture->stampType() == 1);
  CHECK(texture->animationDuration() == 0);
  // NAN is a float, and the list needs a single element type, hence the cast.
  for (const double given : {-2.0, static_cast<double>(NAN), 1.5}) {
    CAPTURE(given);
    texture->setAnimationDuration(given);
    // NaN > 0 is false, so NaN gives 0 just as -2 does, while 1.5 is kept.
    CHECK(texture->animationDuration() == (given > 0 ? given : 0));
  }
}

TEST_CASE("style spans default to one segment of the default style") {
  const auto span = KVTStyleSpan::init();
  CHECK(span->segments() == 1);
  CHECK(span->style()->colorPair().first == 0xFFFF0000u);
  const auto green = KVTStyleSpan::spanWithColor(Color::colorWithRed(0, 1, 0, 1), 2.5);
  // Segment counts may be fractional, and 2.5 is exact in binary, so it can be compared directly.
  CHECK(green->segments() == 2.5);
  CHECK(green->style()->isSolid());
  CHECK(green->style()->colorPair().second == 0xFF00FF00u);
}

}  // namespace stroke_style_test
