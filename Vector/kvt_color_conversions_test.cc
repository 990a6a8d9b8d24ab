/*
 * Checks the components and the colour space model of one sample colour.
 */
#include "Vector/kvt_color_conversions.h"
#include "platform/uikit/color.h"

#include <doctest/doctest.h>

#include <vector>

TEST_CASE("colours from 8-bit components are opaque single-precision quotients") {
  const auto color = KVTColorWithRGB(15, 83, 255);
  // The comparison is exact, so the expected values repeat the float division; 15 / 255.0 in
  // double would differ.
  CHECK(color->components() == std::vector<double>{static_cast<float>(15) / 255.0f,
                                                   static_cast<float>(83) / 255.0f, 1.0, 1.0});
  CHECK(color->colorSpace()->model() == platform::coregraphics::ColorSpaceModel::kRGB);
}
