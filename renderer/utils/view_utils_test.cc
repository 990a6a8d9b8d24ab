/*
 * Checks the drawing helpers against results worked out by hand, with one test case each for
 * colours, turning, the view rectangle with the viewport test, and data URIs. Most expectations
 * are exact because the helpers end in whole numbers: bytes, world units or characters. The camera
 * case builds a real camera on a fake render target, so its numbers also depend on the camera's
 * zoom and scale arithmetic. The image case goes from PNG bytes to a bitmap, back to a URI, and
 * decodes that again.
 */
#include "model/geometry/wrapped_rectangle2d.h"
#include "platform/additions/string_encoding.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/utils/view_utils.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace kvtcore::utils::kvtutils {
namespace {

using model::Point2D;
using model::Rectangle2D;
using platform::uikit::Color;

TEST_CASE("colours as shader floats and bytes") {
  const std::shared_ptr<Color> grey = Color::colorWithWhite(0.5, 0.5);
  CHECK(VectorColorForUIColor(*grey) == math::Vector4f{0.5f, 0.5f, 0.5f, 0.5f});
  // Alpha is 255 * 0.5 = 127.5, rounded away from zero to 128. The premultiplied grey then scales
  // by that rounded byte: 128 * 0.5 = 64.
  CHECK(ByteVectorColorForUIColor(*grey, true) == std::array<uint8_t, 4>{64, 64, 64, 128});
  CHECK(ByteVectorColorForUIColor(*grey, false) == std::array<uint8_t, 4>{128, 128, 128, 128});
  const std::shared_ptr<Color> orange = Color::colorWithRed(1, 0.3, 0, 1);
  CHECK(VectorColorForUIColor(*orange) == math::Vector4f{1, 0.3f, 0, 1});
  // 255 * 0.3 is 76.5, a half that rounds up to 77.
  CHECK(ByteVectorColorForUIColor(*orange, false) == std::array<uint8_t, 4>{255, 77, 0, 255});
  // Out-of-range components stay within a byte.
  CHECK(ByteVectorColorForUIColor(*Color::colorWithRed(1.5, -0.2, 0, 2), false) ==
        std::array<uint8_t, 4>{255, 0, 0, 255});

  namespace cg = platform::coregraphics;
  // The palette's single entry has no red, so the red expected below can only be the fallback and
  // not a looked-up entry.
  const std::shared_ptr<const cg::ColorSpace> palette =
      cg::ColorSpace::indexed(cg::ColorSpace::deviceRGB(), 0, {0, 0, 255});
  const std::shared_ptr<Color> indexed = Color::colorWithColorSpace(palette, {0, 1});
  REQUIRE(indexed != nullptr);
  CHECK(VectorColorForUIColor(*indexed) == math::Vector4f{1, 0, 0, 1});
  // The colour's own alpha of 0.2 must not show up: the fallback is opaque, hence 255 in the last
  // byte.
  const std::shared_ptr<Color> cmyk =
      Color::colorWithColorSpace(cg::ColorSpace::deviceCMYK(), {0, 0, 0, 1, 0.2});
  REQUIRE(cmyk != nullptr);
  CHECK(ByteVectorColorForUIColor(*cmyk, true) == std::array<uint8_t, 4>{255, 0, 0, 255});
  // Three components for an RGB space lack the alpha that has to follow them, so no colour is
  // created.
  CHECK(Color::colorWithColorSpace(cg::ColorSpace::deviceRGB(), {1, 0, 0}) == nullptr);
}

TEST_CASE("points and rectangles turn about a centre with truncated offsets") {
  const double quarter = 1.5707963267948966;
  // The cosine of this double is about 6e-17 and not 0, so x comes out near 6e-16 and truncation
  // drops it.
  CHECK(Point2DRotate(Point2D(10, 0), quarter) == Point2D(0, 10));
  CHECK(Point2DRotate(Point2D(7, 3), 0) == Point2D(7, 3));
  CHECK(Point2DRotate(Point2D(10, 10), quarter / 2) == Point2D(0, 14));  // 14.14 truncated
  // Truncation, not rounding: -1.9999999999999996 is -1.
  CHECK(Point2DRotate(Point2D(5, 2), quarter) == Point2D(-1, 5));
  // The corners max, (max.x, min.y), min, (min.x, max.y) of a flat rectangle, a quarter turn
  // counter-clockwise about its west end.
  const std::array<Point2D, 4> turned =
      Rectangle2DRotate(Rectangle2D(100, 200, 110, 200), Point2D(100, 200), quarter);
  // The rectangle has no height, so corners 0 and 1 coincide at (110, 200). Their offset (10, 0)
  // turns into (0, 10), which gives (100, 210).
  CHECK(turned[0] == Point2D(100, 210));
  CHECK(turned[1] == Point2D(100, 210));
  CHECK(turned[2] == Point2D(100, 200));
  CHECK(turned[3] == Point2D(100, 200));
  // The offset (-0.4, 0.92) truncates to zero before the centre is added: the corner stays at
  // (100, 200), where truncating after the addition would give x = 99.
  const std::array<Point2D, 4> small =
      Rectangle2DRotate(Rectangle2D(100, 200, 100, 201), Point2D(100, 200), std::asin(0.4));
  CHECK(small[0] == Point2D(100, 200));
}

TEST_CASE("the view rectangle and the viewport test") {
  using renderer::testing::FakeRenderTarget;
  using renderer::testing::Make;
  const auto target = Make<FakeRenderTarget>("t", 800, 600, nullptr, 2);
  const auto camera =
      Make<vector::Camera>(target, vector::CameraPosition(Point2D(1000, 2000), 20, 0, 0, 0, 0,
                                                          0.5235987901687622, 0, 0));
  // 800 x 600 pixels are 400 x 300 points, or 1600 x 1200 world units, so the edges lie 800 and
  // 600 units from the target.
  const Rectangle2D plain = GetViewRectangleWithMargin(*camera, 0);
  const Rectangle2D wide = GetViewRectangleWithMargin(*camera, 10);
  // Zoom 20 straight down: four world units per point, two pixels per point.
  CHECK(plain.min_point().x() == doctest::Approx(1000 - 800).epsilon(0.01));
  CHECK(plain.max_point().y() == doctest::Approx(2000 + 600).epsilon(0.01));
  // Ten pixels at two world units each are 20 units, which can be compared exactly.
  CHECK(wide.min_point().x() == plain.min_point().x() - 20);
  CHECK(wide.max_point().y() == plain.max_point().y() + 20);

  const model::WrappedRectangle2D viewport(Rectangle2D(0, 0, 1000, 1000));
  struct Case {
    Point2D point;
    float zoom;
    float scale;
    bool outside;
  };
  // With a half side of 512 the square around x = 1500 starts at 988, inside the viewport's 1000,
  // while the one around 1600 starts at 1088. Scale 2 makes the half side 1024, so that square
  // starts at 576.
  const Case cases[] = {
      {{500, 500}, 20, 1, false},
      {{1500, 500}, 20, 1, false},  // half a zoom-20 tile is 512 units
      {{1600, 500}, 20, 1, true},
      {{1600, 500}, 20, 2, false},             // twice the square
      {{1600, 500}, 20.9f, 0, true},           // the zoom is truncated; no scale counts as 1
      {{2147483647, 2147483647}, 0, 1, true},  // the invalid point
  };
  for (const Case& c : cases) {
    // The captured values appear in a failure's message and tell which row failed, as the check
    // itself is the same line for each row.
    CAPTURE(c.point.x());
    CAPTURE(c.scale);
    CHECK(IsPointOutsideOfViewport(c.point, viewport, c.zoom, c.scale) == c.outside);
  }
}

TEST_CASE("PNG bytes and images as data URIs") {
  const auto data = platform::foundation::Data::create("abcd", 4);
  // Four bytes leave one over after the first group of three, so the text ends in two padding
  // signs.
  CHECK(ConvertPNGDataToDataURI(*data) == "data:image/png;base64,YWJjZA==");

  const std::string png = platform::coregraphics::PNGBuilder{
      .width = 2,
      .height = 1,
      .rows = {{255, 0, 0, 255, 0, 0, 255,
                128}}}.Build();
  const std::shared_ptr<const platform::coregraphics::Image> bitmap =
      platform::coregraphics::CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(png.data()),
                                                     png.size());
  REQUIRE(bitmap != nullptr);
  const std::optional<std::string> uri =
      ConvertImageToDataURI(*platform::uikit::Image::imageWithCGImage(bitmap));
  REQUIRE(uri.has_value());
  const std::string prefix = "data:image/png;base64,";
  // Stops here on a wrong prefix, since the decoding below cuts off exactly this many characters.
  REQUIRE(uri->rfind(prefix, 0) == 0);
  const auto decoded = KVTx_HBXStringEncoding::rfc4648Base64StringEncoding()->decode(
      uri->substr(prefix.size()), nullptr);
  REQUIRE(decoded != nullptr);
  // A PNG file starts with the byte 0x89 followed by these three letters. The encoder may compress
  // differently from the builder, so the bytes are not compared with the input.
  CHECK(decoded->view().substr(1, 3) == "PNG");
}

}  // namespace
}  // namespace kvtcore::utils::kvtutils
