/*
 * Checks the conversions against exact values, covering round trips through packed ARGB, refused
 * hexadecimal text, luma and premultiplied bytes.
 */
#include "Vector/base/kvt_color_conversions.h"
#include "platform/uikit/color.h"

#include <doctest/doctest.h>

#include <vector>

TEST_CASE("colours from 8-bit components are opaque single-precision quotients") {
  const auto color = KVTColorWithRGB(15, 83, 255);
  // Compared without tolerance, so the expected quotients are computed in float and then widened,
  // as the conversion does it.
  CHECK(color->components() == std::vector<double>{static_cast<float>(15) / 255.0f,
                                                   static_cast<float>(83) / 255.0f, 1.0, 1.0});
  CHECK(color->colorSpace()->model() == platform::coregraphics::ColorSpaceModel::kRGB);
}

TEST_CASE("packed colours, hexadecimal text and luma convert as labels and styles need") {
  using platform::uikit::Color;
  const auto red = KVTColorWithARGB(0x80FF0000);
  CHECK(red->components() == std::vector<double>{1.0, 0.0, 0.0, static_cast<float>(128) / 255.0f});
  CHECK(KVTColorToARGB(red.get()) == 0x80FF0000);
  CHECK(KVTColorToARGB(Color::colorWithRed(1, 1, 1, 1).get()) == 0xFFFFFFFF);
  // 0.5 x 255 is 127.5, truncated to 0x7F; rounding would give 0x80.
  CHECK(KVTColorToARGB(Color::colorWithWhite(0.5, 1).get()) == 0xFF7F7F7F);
  CHECK(KVTColorToARGB(nullptr) == 0);

  // 0 can stand for refusal because accepted text always has alpha 0xFF. The refused entries cover
  // a missing "#", a "0x" prefix, wrong lengths and a character that is no hexadecimal digit.
  struct HexCase {
    const char* text;
    uint32_t argb;  // 0: refused
  } hex_cases[] = {
      {"#00ff7f", 0xFF00FF7F}, {"#ABCDEF", 0xFFABCDEF}, {"00ff7f", 0},   {"#0x1234", 0},
      {"#12345", 0},           {"#12345g", 0},          {"#1234567", 0}, {"", 0},
  };
  for (const HexCase& c : hex_cases) {
    CAPTURE(c.text);
    const auto color = KVTColorWithHexString(c.text);
    CHECK((color != nullptr) == (c.argb != 0));
    if (color != nullptr) CHECK(KVTColorToARGB(color.get()) == c.argb);
  }

  // 0.114 x 255 is 29.07, truncated to 29.
  CHECK(KVTColorToGreyscale8(KVTColorWithARGB(0xFF0000FF).get()) == 29);
  CHECK(KVTColorToGreyscale8(KVTColorWithARGB(0xFFFFFFFF).get()) == 255);
}

TEST_CASE("premultiplied colour bytes round each channel") {
  // Alpha 1 is the smallest that leaves anything: 255 x 1 / 255 gives 1 in each channel, while
  // alpha 0 clears even white.
  struct Case {
    uint32_t argb;
    std::vector<int> bytes;
  } cases[] = {
      {0xFF336699, {0x33, 0x66, 0x99, 255}},
      {0x80FF4000, {128, 32, 0, 128}},
      {0x01FFFFFF, {1, 1, 1, 1}},
      {0x00FFFFFF, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.argb);
    uint8_t bytes[4];
    KVTPremultipliedColorBytes(c.argb, bytes);
    CHECK(std::vector<int>(bytes, bytes + 4) == c.bytes);
  }
}
