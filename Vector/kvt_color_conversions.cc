/*
 * Builds a colour from three bytes, with the alpha fixed at 1.
 */
#include "Vector/kvt_color_conversions.h"

#include "platform/uikit/color.h"

std::shared_ptr<platform::uikit::Color> KVTColorWithRGB(uint8_t red, uint8_t green, uint8_t blue) {
  auto component = [](uint8_t byte) {
    // Divides in float before widening, so 83 gives the float nearest 83 / 255.
    return static_cast<double>(static_cast<float>(byte) / 255.0f);
  };
  return platform::uikit::Color::colorWithRed(component(red), component(green), component(blue),
                                              1.0);
}
