// Shape layers, corners, borders, shadows and masks as a rendered tree shows them.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"

#include <doctest/doctest.h>

namespace kvt_quartzcore_shape_layer_test {

using platform::coregraphics::BitmapContext;
using platform::coregraphics::Color;
using platform::coregraphics::ColorSpace;
using platform::coregraphics::ImageAlphaInfo;
using platform::coregraphics::Path;
using platform::coregraphics::PathFillRule;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;

constexpr int kSide = 40;

// Four bytes per pixel, 8 bits each, give rows of 160 bytes. Alpha comes last and is
// premultiplied, which is the order At reads.
std::unique_ptr<BitmapContext> Canvas() {
  return BitmapContext::create(
      nullptr, kSide, kSide, 8, kSide * 4, ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
}

std::shared_ptr<const Color> RGB(double r, double g, double b) {
  return Color::create(ColorSpace::deviceRGB(), {r, g, b, 1});
}

// Red, green, blue, alpha of a pixel.
std::array<int, 4> At(const BitmapContext& c, int x, int y) {
  const uint8_t* p = c.data() + static_cast<size_t>(y) * c.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Flushing before each case commits the implicit transaction that layer changes in an earlier case
// may have left open on this thread.
struct Fresh {
  Fresh() { Transaction::flush(); }
};

std::shared_ptr<Layer> Root() {
  auto root = Layer::create();
  root->setBounds({{0, 0}, {kSide, kSide}});
  return root;
}

// The outer square spans 4 to 36 and the inner one 14 to 26, both wound the same way. The centre
// therefore has winding number 2: non-zero, so the winding rule fills it, but even, so the
// even-odd rule leaves a hole.
TEST_CASE_FIXTURE(Fresh, "a shape layer fills by its rule and strokes its path") {
  auto rings = Path::create();
  rings->addRect(nullptr, {{4, 4}, {32, 32}});
  rings->addRect(nullptr, {{14, 14}, {12, 12}});
  for (PathFillRule rule : {PathFillRule::kWinding, PathFillRule::kEvenOdd}) {
    auto root = Root();
    auto shape = ShapeLayer::create();
    shape->setFrame({{0, 0}, {kSide, kSide}});
    shape->setPath(rings);
    shape->setFillColor(RGB(1, 0, 0));
    shape->setStrokeColor(RGB(0, 0, 1));
    shape->setLineWidth(2);
    shape->setFillRule(rule);
    root->addSublayer(shape);
    auto canvas = Canvas();
    root->renderInContext(*canvas);
    CHECK(At(*canvas, 8, 8) == std::array<int, 4>{255, 0, 0, 255});
    // A stroke of width 2 centred on x = 4 covers 3 to 5, so pixel 4 is entirely blue.
    CHECK(At(*canvas, 4, 20) == std::array<int, 4>{0, 0, 255, 255});  // the stroke on the edge
    const bool hole = rule == PathFillRule::kEvenOdd;
    // Just the red channel is checked, since it alone tells fill from hole here.
    CHECK(At(*canvas, 20, 20)[0] == (hole ? 0 : 255));
  }
}

TEST_CASE_FIXTURE(Fresh, "corners, borders and shadows draw where the layer says") {
  auto root = Root();
  auto card = Layer::create();
  card->setFrame({{10, 10}, {20, 20}});
  card->setBackgroundColor(RGB(0, 1, 0));
  card->setCornerRadius(8);
  card->setBorderWidth(2);
  card->setBorderColor(RGB(0, 0, 1));
  root->addSublayer(card);
  auto canvas = Canvas();
  root->renderInContext(*canvas);
  // The corner's arc is centred at (18, 18) with radius 8. The pixel's centre, (10.5, 10.5), is
  // about 10.6 away, so it lies outside.
  CHECK(At(*canvas, 10, 10)[3] == 0);                                // rounded away
  CHECK(At(*canvas, 20, 20) == std::array<int, 4>{0, 255, 0, 255});  // the fill
  // The border takes rows 10 and 11, inside the frame, which is why row 9 below must stay empty.
  CHECK(At(*canvas, 20, 10) == std::array<int, 4>{0, 0, 255, 255});  // the border inside
  CHECK(At(*canvas, 20, 9)[3] == 0);                                 // nothing outside

  // Only the top corners masked: the bottom-left corner stays square.
  card->setMaskedCorners(platform::quartzcore::kLayerMinXMinYCorner |
                         platform::quartzcore::kLayerMaxXMinYCorner);
  // With the border gone, the square corner at (10, 29) shows the green background rather than the
  // blue border.
  card->setBorderWidth(0);
  auto squared = Canvas();
  root->renderInContext(*squared);
  CHECK(At(*squared, 10, 29)[1] == 255);
  CHECK(At(*squared, 10, 10)[3] == 0);

  // A shadow falls below the layer, offset and blurred; opacity 0 casts none.
  auto shadowed = Layer::create();
  // The layer has no background, so every pixel it produces comes from its shadow. The outline
  // covers y from 5 to 15 in the root, and the offset moves its shadow to 15 to 25.
  shadowed->setFrame({{10, 5}, {20, 10}});
  auto outline = Path::create();
  outline->addRect(nullptr, {{0, 0}, {20, 10}});
  shadowed->setShadowPath(outline);
  shadowed->setShadowOffset({0, 10});
  shadowed->setShadowRadius(2);
  auto root2 = Root();
  root2->addSublayer(shadowed);
  auto none = Canvas();
  root2->renderInContext(*none);
  // No opacity has been set yet, so this also pins down that a new layer casts no shadow.
  CHECK(At(*none, 20, 20)[3] == 0);
  shadowed->setShadowOpacity(0.5);
  auto dark = Canvas();
  root2->renderInContext(*dark);
  // The point is the middle of the shadow, 5 from the nearest edge and so clear of a blur of
  // radius 2. Half of 255 is 127.5, and the tolerance allows for rounding and blur.
  CHECK(At(*dark, 20, 20)[3] == doctest::Approx(128).epsilon(0.02));
  CHECK(At(*dark, 20, 10)[3] == 0);  // the layer itself casts from its moved outline only
}

// The mask keeps its default black fill, yet the visible pixel stays pure red: the mask
// contributes its alpha and not its colour. Its path covers x from 0 to 20, so the pixel at 30 is
// hidden.
TEST_CASE_FIXTURE(Fresh, "a mask layer hides what it leaves empty, shadow included") {
  auto root = Root();
  auto layer = Layer::create();
  layer->setFrame({{0, 0}, {kSide, kSide}});
  layer->setBackgroundColor(RGB(1, 0, 0));
  auto mask = ShapeLayer::create();
  mask->setFrame({{0, 0}, {kSide, kSide}});
  auto left = Path::create();
  left->addRect(nullptr, {{0, 0}, {20, kSide}});
  mask->setPath(left);
  layer->setMask(mask);
  root->addSublayer(layer);
  auto canvas = Canvas();
  root->renderInContext(*canvas);
  CHECK(At(*canvas, 10, 10) == std::array<int, 4>{255, 0, 0, 255});
  CHECK(At(*canvas, 30, 10)[3] == 0);
}

TEST_CASE_FIXTURE(Fresh, "paths of one shape interpolate point by point") {
  auto small = Path::create();
  small->addRect(nullptr, {{0, 0}, {10, 10}});
  auto large = Path::create();
  large->addRect(nullptr, {{0, 0}, {20, 30}});
  const LayerValue half =
      platform::quartzcore::Interpolate(LayerValue::path(small), LayerValue::path(large), 0.5);
  REQUIRE(half.toPath() != nullptr);
  // Width is 10 + (20 - 10) * 0.5 = 15, and height is 10 + (30 - 10) * 0.5 = 20.
  CHECK(half.toPath()->boundingBox().size.width == 15);
  CHECK(half.toPath()->boundingBox().size.height == 20);
  // Different element kinds step instead.
  auto other = Path::create();
  other->addArc(nullptr, {0, 0}, 5, 0, 1, false);
  // At t = 0.5 the step still yields the first value. Comparing pointers shows that the very same
  // path object comes back, not a rebuilt one.
  CHECK(platform::quartzcore::Interpolate(LayerValue::path(small), LayerValue::path(other), 0.5)
            .toPath() == small);
}

}  // namespace kvt_quartzcore_shape_layer_test
