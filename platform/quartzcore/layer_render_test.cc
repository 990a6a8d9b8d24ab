// Rendering layer trees into bitmaps through each layer's transform.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/transaction.h"

#include <doctest/doctest.h>

#include <cstring>
#include <numbers>
#include <string>

namespace kvt_quartzcore_layer_render_test {

using platform::coregraphics::AffineTransform;
using platform::coregraphics::BitmapContext;
using platform::coregraphics::Color;
using platform::coregraphics::ColorSpace;
using platform::coregraphics::ImageAlphaInfo;
using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::quartzcore::Layer;
using platform::quartzcore::Transaction;
using platform::quartzcore::Transform3D;

// An even side keeps `kSide / 2` exact, so layers centred at 20 have edges on whole pixels.
constexpr int kSide = 40;

std::unique_ptr<BitmapContext> Canvas() {
  // Four bytes per pixel and a stride of 160 leave no padding between rows, which the byte
  // comparison further down depends on. With alpha last, opaque red reads as 255, 0, 0, 255.
  return BitmapContext::create(
      nullptr, kSide, kSide, 8, kSide * 4, ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
}

std::shared_ptr<Layer> Root() {
  auto root = Layer::create();
  // The root has no background, so pixels no sublayer covers stay transparent. Its bounds start at
  // (0, 0), making its coordinates the same as canvas pixels.
  root->setBounds({{0, 0}, {kSide, kSide}});
  return root;
}

// `position` is where the anchor point lands in the superlayer, and the anchor is a fraction of
// the bounds. A 20 x 10 layer at (20, 20) with anchor (0.5, 0.5) therefore covers [10, 30) x [15,
// 25).
std::shared_ptr<Layer> RedLayer(Rect bounds, Point position, Point anchor) {
  auto layer = Layer::create();
  layer->setBounds(bounds);
  layer->setAnchorPoint(anchor);
  layer->setPosition(position);
  layer->setBackgroundColor(Color::create(ColorSpace::deviceRGB(), {1, 0, 0, 1}));
  return layer;
}

// Pixels that differ from "opaque red inside [x0, x1) x [y0, y1), transparent elsewhere".
int Mismatches(const BitmapContext& context, int x0, int y0, int x1, int y1) {
  int wrong = 0;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const uint8_t* p = context.data() + static_cast<size_t>(y) * context.bytesPerRow() + x * 4;
      const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
      const bool red = p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255;
      const bool clear = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0;
      // Missing red and stray paint both count. The byte tests are exact, so a partly covered edge
      // pixel is wrong on either side, and expected rectangles must have whole-pixel edges.
      if (inside ? !red : !clear) ++wrong;
    }
  }
  return wrong;
}

struct Fresh {
  // Flushing before each case commits changes left pending by an earlier one, so they cannot reach
  // into the next.
  Fresh() { Transaction::flush(); }
};

TEST_CASE_FIXTURE(Fresh, "a sublayer is drawn through its transform about its anchor point") {
  Transform3D perspective = Transform3D::fromAffine(AffineTransform::scale(2, 2));
  // `m34` lies outside the affine part, so this row expects the same pixels as the plain doubling.
  perspective.m34 = -1.0 / 500;
  struct Case {
    const char* name;
    Rect bounds;
    Point position;
    Point anchor;
    Transform3D transform;
    int x0, y0, x1, y1;  // the red pixels expected
  };
  // The quarter turn swaps the half extents 10 and 5 around (20, 20), giving [15, 25) x [10, 30);
  // its bounds origin of (5, 5) must not shift the result. Doubling about the top-left anchor
  // reaches from x = 10 to 50, and the canvas cuts that at 40.
  const Case cases[] = {
      {"identity", {{0, 0}, {20, 10}}, {20, 20}, {0.5, 0.5}, {}, 10, 15, 30, 25},
      {"a quarter turn about the centre stands 20 x 10 up as 10 x 20",
       {{5, 5}, {20, 10}},
       {20, 20},
       {0.5, 0.5},
       Transform3D::fromAffine(AffineTransform::rotation(std::numbers::pi / 2)),
       15,
       10,
       25,
       30},
      {"doubled about the centre",
       {{0, 0}, {20, 10}},
       {20, 20},
       {0.5, 0.5},
       Transform3D::fromAffine(AffineTransform::scale(2, 2)),
       0,
       10,
       40,
       30},
      {"doubled about the top-left anchor grows right and down",
       {{0, 0}, {20, 10}},
       {10, 10},
       {0, 0},
       Transform3D::fromAffine(AffineTransform::scale(2, 2)),
       10,
       10,
       40,
       30},
      {"a translation moves it",
       {{0, 0}, {20, 10}},
       {20, 20},
       {0.5, 0.5},
       Transform3D::fromAffine({1, 0, 0, 1, 5, -3}),
       15,
       12,
       35,
       22},
      {"perspective is drawn by the affine part",
       {{0, 0}, {20, 10}},
       {20, 20},
       {0.5, 0.5},
       perspective,
       0,
       10,
       40,
       30},
  };
  for (const Case& k : cases) {
    CAPTURE(k.name);
    // Each row gets a new tree and canvas, so no pixels or transforms carry over.
    auto root = Root();
    auto child = RedLayer(k.bounds, k.position, k.anchor);
    child->setTransform(k.transform);
    root->addSublayer(child);
    auto context = Canvas();
    root->renderInContext(*context);
    CHECK(Mismatches(*context, k.x0, k.y0, k.x1, k.y1) == 0);
  }
}

TEST_CASE_FIXTURE(Fresh, "transforms compose down the tree") {
  // A 20 x 20 parent turned a quarter about its centre at (20, 20) holds a 10 x 4 child at
  // (10, 5) stretched twice along x: the child's [0, 20) x [3, 7) of the parent turns into the
  // column [23, 27) x [10, 30).
  auto root = Root();
  auto parent = Layer::create();
  parent->setBounds({{0, 0}, {20, 20}});
  parent->setPosition({20, 20});
  parent->setAffineTransform(AffineTransform::rotation(std::numbers::pi / 2));
  auto child = RedLayer({{0, 0}, {10, 4}}, {10, 5}, {0.5, 0.5});
  child->setAffineTransform(AffineTransform::scale(2, 1));
  parent->addSublayer(child);
  root->addSublayer(parent);
  auto context = Canvas();
  root->renderInContext(*context);
  // The turn sends a parent point (x, y) to canvas (30 - y, x + 10), so y from 3 to 7 becomes x
  // from 23 to 27. Turning the other way would put the column at [13, 17), so the direction is
  // checked too.
  CHECK(Mismatches(*context, 23, 10, 27, 30) == 0);
  // The receiver's own transform is not drawn: it is the space the picture is made in.
  parent->removeFromSuperlayer();
  auto again = Canvas();
  parent->setBounds({{0, 0}, {kSide, kSide}});
  // The 10 x 4 child, stretched to 20 x 4 about (20, 20), covers [10, 30) x [18, 22). If the
  // parent's quarter turn were applied as well, it would stand upright as [18, 22) x [10, 30).
  child->setPosition({20, 20});
  parent->renderInContext(*again);
  CHECK(Mismatches(*again, 10, 18, 30, 22) == 0);
}

TEST_CASE_FIXTURE(Fresh, "a translation transform draws the same bytes as moving the position") {
  // Contents scaled bilinearly at a fractional offset: any difference between the plain move
  // and the transformed path would show in the sampled colours.
  std::string bytes;
  // Nine RGBA pixels make 36 bytes, three rows of 12. No two pixels are alike, and even at i = 8
  // the channels are 224, 95 and 72, so nothing wraps around.
  for (int i = 0; i < 9; ++i) bytes += {char(i * 28), char(255 - i * 20), char(i * 9), char(255)};
  auto image = platform::coregraphics::Image::create(
      3, 3, 8, 32, 12, ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(ImageAlphaInfo::kLast),
      platform::foundation::Data::create(std::move(bytes)));
  REQUIRE(image != nullptr);
  // Renders the image once and returns the raw canvas bytes. The length is passed explicitly
  // because transparent pixels contain zero bytes, which would otherwise end the string early.
  auto draw = [&](Point position, AffineTransform transform) {
    auto root = Root();
    auto layer = Layer::create();
    layer->setBounds({{0, 0}, {13, 7}});
    layer->setPosition(position);
    layer->setContents(image);
    layer->setAffineTransform(transform);
    root->addSublayer(layer);
    auto context = Canvas();
    // Set before rendering, as it governs how the 3 x 3 image is sampled when stretched to 13 x 7.
    context->setInterpolationQuality(platform::coregraphics::InterpolationQuality::kHigh);
    root->renderInContext(*context);
    return std::string(reinterpret_cast<const char*>(context->data()), kSide * kSide * 4);
  };
  const std::string moved = draw({20.25, 17.5}, AffineTransform::identity());
  // Both calls put the layer at (20.25, 17.5), here as 20 + 0.25 and 20 - 2.5. These fractions are
  // exact in binary, so rounding cannot explain a difference.
  const std::string translated = draw({20, 20}, {1, 0, 0, 1, 0.25, -2.5});
  // Two blank canvases would also be equal, so something must have been drawn for the comparison
  // to mean anything.
  CHECK(moved.find_first_not_of('\0') != std::string::npos);
  CHECK(moved == translated);
}

TEST_CASE_FIXTURE(Fresh, "siblings draw in increasing z position, in sublayer order among equals") {
  struct Case {
    double first_z, second_z;
    bool red_on_top;  // the first sublayer is red, the second green
  };
  // Sublayer order alone puts green on top. Only the second row reverses that, by raising red to
  // 2; the last row shows that equal depths other than zero also fall back to sublayer order.
  const Case cases[] = {{0, 0, false}, {2, 0, true}, {-1, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    CAPTURE(c.first_z);
    CAPTURE(c.second_z);
    auto root = Root();
    // Both layers cover the whole canvas, so only the one drawn last is visible.
    auto red = RedLayer({{0, 0}, {kSide, kSide}}, {kSide / 2, kSide / 2}, {0.5, 0.5});
    auto green = RedLayer({{0, 0}, {kSide, kSide}}, {kSide / 2, kSide / 2}, {0.5, 0.5});
    green->setBackgroundColor(Color::create(ColorSpace::deviceRGB(), {0, 1, 0, 1}));
    root->addSublayer(red);
    root->addSublayer(green);
    // Depths are set after the layers are added, so the drawing order has to follow the current
    // values, not those at insertion.
    red->setZPosition(c.first_z);
    green->setZPosition(c.second_z);
    auto canvas = Canvas();
    root->renderInContext(*canvas);
    // Red on top gives 0 mismatches, while green on top makes all 1600 pixels wrong. Comparing the
    // outcome with the flag checks both directions in one line.
    CHECK((Mismatches(*canvas, 0, 0, kSide, kSide) == 0) == c.red_on_top);
  }
}

}  // namespace kvt_quartzcore_layer_render_test
