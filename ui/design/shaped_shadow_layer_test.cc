// Shaped shadow layers, the shape mediator and shaped views: outlines, border-aware paths,
// colours and the rendered floating-button outline.
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/trait_collection.h"
#include "ui/design/corner_treatment.h"
#include "ui/design/shape_generators.h"
#include "ui/design/shaped_shadow_layer.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_design_shaped_shadow_layer_test {

using platform::coregraphics::Rect;
using platform::quartzcore::Layer;
using platform::quartzcore::Transaction;
using platform::uikit::Color;

// Flushes the transaction when the fixture is built, which is before each case's body runs, so
// changes still pending from an earlier case are not committed in the middle of the next one.
struct Fresh {
  Fresh() { Transaction::flush(); }
};

// Compares origin and size with a tolerance of 1e-9, as paths that went through an inset transform
// may carry rounding errors. A NaN in either rectangle makes the result false.
bool NearRect(const Rect& a, const Rect& b) {
  return std::fabs(a.origin.x - b.origin.x) < 1e-9 && std::fabs(a.origin.y - b.origin.y) < 1e-9 &&
         std::fabs(a.size.width - b.size.width) < 1e-9 &&
         std::fabs(a.size.height - b.size.height) < 1e-9;
}

std::shared_ptr<KVTx_VKCRectangleShapeGenerator> Rounded(double radius) {
  auto generator = KVTx_VKCRectangleShapeGenerator::init();
  generator->setCorners(*KVTx_VKCCornerTreatment::cornerWithRadius(radius));
  return generator;
}

// Follows the colours from the layer itself to the colour layer once an outline exists. The
// setters run before there is a generator, so the second half also shows that setting one hands
// over the values already stored.
TEST_CASE_FIXTURE(Fresh, "without a generator the layer shows its colours itself") {
  auto layer = KVTx_VKCShapedShadowLayer::init();
  layer->setBounds({{0, 0}, {40, 20}});
  layer->setShapedBackgroundColor(Color::colorWithRed(1, 0, 0, 1));
  layer->setShapedBorderColor(Color::colorWithRed(0, 0, 1, 1));
  layer->setShapedBorderWidth(3);
  REQUIRE(layer->backgroundColor() != nullptr);
  CHECK(layer->backgroundColor()->components()[0] == 1);
  CHECK(layer->borderWidth() == 3);
  // The colour layer has to stay empty here, or the colours would be painted twice.
  CHECK(layer->colorLayer()->fillColor() == nullptr);
  CHECK(layer->colorLayer()->lineWidth() == 0);

  // With an outline the colour layer takes over.
  layer->setShapeGenerator(Rounded(4));
  // The layer's own background has to go, since it fills the whole bounds rectangle and would show
  // behind the rounded corners.
  CHECK(layer->backgroundColor() == nullptr);
  CHECK(layer->borderWidth() == 0);
  CHECK(layer->colorLayer()->fillColor() != nullptr);
  CHECK(layer->colorLayer()->lineWidth() == 3);
  CHECK(layer->shadowPath() != nullptr);
  // Compares pointers: the top shadow holds the very path object of the layer, not an equal one.
  CHECK(layer->topShadow()->shadowPath() == layer->shadowPath());
}

TEST_CASE_FIXTURE(Fresh, "the border moves the colour and shape paths inside the outline") {
  auto layer = KVTx_VKCShapedShadowLayer::init();
  layer->setBounds({{0, 0}, {100, 40}});
  layer->setShapeGenerator(KVTx_VKCRectangleShapeGenerator::init());
  layer->setShapedBorderWidth(2);
  // A stroke lies half on either side of its path, so the path moves in by half the border: 2 / 2
  // = 1 on each side leaves 98 by 38, and the stroke's outer edge meets the bounds.
  CHECK(NearRect(layer->colorLayer()->path()->boundingBox(), {{1, 1}, {98, 38}}));
  // The clipping path moves in by the whole border, 2 on each side, which leaves 96 by 36.
  CHECK(NearRect(layer->shapeLayer()->path()->boundingBox(), {{2, 2}, {96, 36}}));
  // The shadow is cast by the outer edge of the border, so its path is not inset.
  CHECK(NearRect(layer->shadowPath()->boundingBox(), {{0, 0}, {100, 40}}));

  // A border this thin gives no inset at all; even half of it, 0.00025, would fail the 1e-9
  // comparison. Coming back from the 2 point border also shows that the paths are derived from the
  // full outline and not from ones already inset.
  layer->setShapedBorderWidth(0.0005);
  CHECK(NearRect(layer->colorLayer()->path()->boundingBox(), {{0, 0}, {100, 40}}));
  CHECK(NearRect(layer->shapeLayer()->path()->boundingBox(), {{0, 0}, {100, 40}}));
  CHECK(layer->generateTransformInsetByValue(0.0009).isIdentity());
}

TEST_CASE_FIXTURE(Fresh, "a generator on zero bounds gives the outline of size zero") {
  auto layer = KVTx_VKCShapedShadowLayer::init();
  layer->setShapeGenerator(KVTx_VKCRectangleShapeGenerator::init());
  // An outline of size zero is still a path, unlike the null path of a layer without a generator.
  REQUIRE(layer->path() != nullptr);
  CHECK(NearRect(layer->path()->boundingBox(), {{0, 0}, {0, 0}}));
  // Later layouts follow the bounds.
  layer->setBounds({{0, 0}, {30, 10}});
  // The outline is checked only after layout, as that is where the generator is asked again for
  // the new size.
  layer->layoutIfNeeded();
  CHECK(NearRect(layer->path()->boundingBox(), {{0, 0}, {30, 10}}));
  CHECK(NearRect(layer->colorLayer()->frame(), {{0, 0}, {30, 10}}));
}

TEST_CASE_FIXTURE(Fresh, "colours set through a dark view are stored resolved") {
  auto view = KVTx_VKCShapedView::initWithFrame({{0, 0}, {50, 50}}, Rounded(8));
  // The style has to be set before the colour, which is resolved at the moment it is stored. Black
  // for dark and white for the rest let the first component tell which branch was taken.
  view->setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle::kDark);
  auto dynamic = Color::colorWithDynamicProvider([](const platform::uikit::TraitCollection& t) {
    return t.userInterfaceStyle() == platform::uikit::UserInterfaceStyle::kDark
               ? Color::colorWithRed(0, 0, 0, 1)
               : Color::colorWithRed(1, 1, 1, 1);
  });
  view->setShapedViewBackgroundColor(dynamic);
  auto stored = view->shapedViewBackgroundColor();
  REQUIRE(stored != nullptr);
  CHECK_FALSE(stored->isDynamic());
  CHECK(stored->components()[0] == 0);
}

TEST_CASE_FIXTURE(Fresh, "with view animations disabled outline changes do not animate") {
  auto view = KVTx_VKCShapedView::initWithFrame({{0, 0}, {50, 50}}, Rounded(8));
  auto& layer = view->shapedLayer();
  // Outline changes take their animation from a running bounds animation, so one is added first.
  // Without it the missing path animations below would prove nothing.
  auto bounds = platform::quartzcore::BasicAnimation::animationWithKeyPath("bounds");
  bounds->setFromValue(platform::quartzcore::LayerValue::rect({{0, 0}, {10, 10}}));
  bounds->setDuration(1);
  layer.addAnimation(bounds, "bounds");
  // The switch is static and thus shared by all views. It goes back on before the first check, so
  // a failing check can't leave it off for later cases.
  platform::uikit::View::setAnimationsEnabled(false);
  view->setShapeGenerator(Rounded(12));
  platform::uikit::View::setAnimationsEnabled(true);
  CHECK(layer.colorLayer()->animationForKey("path") == nullptr);
  CHECK(layer.topShadow()->animationForKey("shadowPath") == nullptr);
  // Enabled again, the change follows the running bounds animation.
  view->setShapeGenerator(Rounded(4));
  CHECK(layer.colorLayer()->animationForKey("path") != nullptr);
}

TEST_CASE_FIXTURE(Fresh, "a mediator shapes a plain layer and keeps the shadow path on it") {
  auto plain = Layer::create();
  plain->setBounds({{0, 0}, {60, 30}});
  auto sub = Layer::create();
  plain->addSublayer(sub);
  auto mediator = KVTx_VKCShapeMediator::initWithViewLayer(plain);
  // The plain layer already had a sublayer, so being at the front shows that the colour layer was
  // inserted beneath it and not just added.
  CHECK(plain->sublayers().front() == mediator->colorLayer());
  mediator->setShapedBackgroundColor(Color::colorWithRed(0, 1, 0, 1));
  mediator->setShapeGenerator(Rounded(6));
  // Nothing lays out the plain layer for the mediator, so the case makes the call that the owner
  // would make.
  mediator->layoutShapedSublayers();
  REQUIRE(plain->shadowPath() != nullptr);
  CHECK(NearRect(plain->shadowPath()->boundingBox(), {{0, 0}, {60, 30}}));
  CHECK(plain->backgroundColor() == nullptr);
  CHECK(mediator->colorLayer()->fillColor() != nullptr);
}

TEST_CASE_FIXTURE(Fresh, "a floating button outline renders with both shadows at elevation 6") {
  auto root = Layer::create();
  root->setBounds({{0, 0}, {120, 120}});
  // Opaque white gives 255 wherever no shadow falls, so a smaller value in the checks below means
  // shadow.
  root->setBackgroundColor(platform::coregraphics::Color::create(
      platform::coregraphics::ColorSpace::deviceRGB(), {1, 1, 1, 1}));
  auto button = KVTx_VKCShapedShadowLayer::init();
  button->setFrame({{32, 24}, {56, 56}});
  // The radius is half the side of 56, which makes the outline a circle.
  button->setShapeGenerator(Rounded(28));
  button->setShapedBackgroundColor(Color::colorWithRed(26 / 255.0, 115 / 255.0, 232 / 255.0, 1));
  button->setShapedBorderColor(Color::colorWithRed(1, 1, 1, 1));
  button->setShapedBorderWidth(1);
  button->setElevation(6);
  root->addSublayer(button);
  button->layoutIfNeeded();
  auto canvas = platform::coregraphics::BitmapContext::create(
      nullptr, 120, 120, 8, 120 * 4, platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(canvas != nullptr);
  root->renderInContext(*canvas);
  auto image = canvas->createImage();
  REQUIRE(image != nullptr);
  // The key shadow falls below the button: darker under it than above it.
  const uint8_t* data = canvas->data();
  // Both samples read the first byte, red, of a pixel in column 60, the button's centre (32 + 28).
  // The button covers rows 24 to 80, so this is row 21, three above it, at byte 21 * 480 + 240 =
  // 10320; the next is row 85, five below it.
  const int above = data[(24 - 3) * 120 * 4 + 60 * 4];
  const int below = data[(80 + 5) * 120 * 4 + 60 * 4];
  CHECK(below < above);
  CHECK(above < 255);  // the ambient shadow reaches all round
  platform::coregraphics::MatchGoldenImage(*image, KVT_DESIGN_GOLDEN_DIR "/floating_button.png", 2);
}

}  // namespace kvt_ui_design_shaped_shadow_layer_test
