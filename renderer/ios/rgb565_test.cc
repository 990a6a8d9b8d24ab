#include "renderer/ios/rgb565.h"

#include <doctest/doctest.h>

#include <cstring>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

TEST_CASE("pixels pack into 5-6-5 alike one by one and eight at a time") {
  // 16 RGBA pixels: white, (8, 4, 8), then a spread of values.
  std::vector<uint8_t> rgba = {255, 255, 255, 255, 8, 4, 8, 0};
  for (int i = 2; i < 16; ++i) {
    rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 13),
                             static_cast<uint8_t>(i * 29), 7});
  }
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4)
    rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  std::vector<uint16_t> expected;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    expected.push_back(static_cast<uint16_t>(((rgb[i] & 0xF8) << 8) | ((rgb[i + 1] >> 2) << 5) |
                                             (rgb[i + 2] >> 3)));
  }
  CHECK(expected[0] == 0xFFFF);
  CHECK(expected[1] == 0x0821);

  // 16 pixels take the vector path; 12 (not a multiple of 8) go one by one.
  for (size_t count : {size_t{16}, size_t{12}}) {
    CAPTURE(count);
    std::vector<uint16_t> from_rgba(count), from_rgb(count);
    ConvertRGBA8888ToRGB565(rgba.data(), reinterpret_cast<uint8_t*>(from_rgba.data()), count);
    ConvertRGB888ToRGB565(rgb.data(), reinterpret_cast<uint8_t*>(from_rgb.data()), count);
    const std::vector<uint16_t> want(expected.begin(), expected.begin() + static_cast<long>(count));
    CHECK(from_rgba == want);
    CHECK(from_rgb == want);
  }
  // In place, over the 4-byte pixels.
  std::vector<uint8_t> in_place = rgba;
  ConvertRGBA8888ToRGB565(in_place.data(), in_place.data(), 16);
  std::vector<uint16_t> packed(16);
  std::memcpy(packed.data(), in_place.data(), 32);
  CHECK(packed == expected);
}

}  // namespace
}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
