// Shadow metrics by elevation and the layer that draws the two shadows. Expected values were
// worked out with `bc -l` from the metric formulas.
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "ui/design/shadow_layer.h"
#include "ui/design/shadow_metrics.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_design_shadow_layer_test {

using platform::coregraphics::Path;
using platform::coregraphics::PathFillRule;
using platform::coregraphics::Rect;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;

// Half a unit in the sixth decimal place.
constexpr double kTolerance = 5e-7;

// Flushing first commits changes left pending by an earlier test, so each case using this fixture
// starts with an empty transaction.
struct Fresh {
  Fresh() { Transaction::flush(); }
};

TEST_CASE("shadow metrics follow the elevation") {
  struct Case {
    double elevation, top_radius, bottom_radius, bottom_offset;
  };
  // The second row works out as 0.889544 * 6 - 0.003701 = 5.333563 for the top radius. The last
  // row shows that a tiny positive elevation goes below zero and is not clamped.
  const Case cases[] = {
      {1, 0.885843, 0.665272, 1.19185},
      {6, 5.333563, 3.999872, 7.34775},
      {0.001, -0.002811456, -0.00098108, -0.03809882},
  };
  for (const Case& c : cases) {
    CAPTURE(c.elevation);
    const auto m = KVTx_VKCShadowMetrics::metricsWithElevation(c.elevation);
    CHECK(std::fabs(m->topShadowRadius() - c.top_radius) < kTolerance);
    CHECK(std::fabs(m->bottomShadowRadius() - c.bottom_radius) < kTolerance);
    CHECK(std::fabs(m->bottomShadowOffset().height - c.bottom_offset) < kTolerance);
    CHECK(m->bottomShadowOffset().width == 0);
    CHECK(m->topShadowOffset().height == 0);
    // Exact comparison is fine here because the opacity is a float constant that does not depend
    // on the elevation.
    CHECK(m->topShadowOpacity() == 0.08f);
    CHECK(m->bottomShadowOpacity() == 0.26f);
  }
  // No shadow is offset sideways, so the width is just the larger radius; the height adds the key
  // shadow's downward offset.
  const auto spread = KVTx_VKCShadowLayer::shadowSpreadForElevation(24);
  CHECK(std::fabs(spread.width - 21.345355) < kTolerance);
  CHECK(std::fabs(spread.height - 50.854345) < kTolerance);
  for (double flat : {0.0, -3.0, std::nan("")}) {
    const auto m = KVTx_VKCShadowMetrics::metricsWithElevation(flat);
    // Compares pointers: zero, negative and NaN elevations share one object.
    CHECK(m == KVTx_VKCShadowMetrics::emptyShadowMetrics());
    CHECK(m->topShadowRadius() == 0);
    CHECK(m->bottomShadowOpacity() == 0);
  }
}

TEST_CASE_FIXTURE(Fresh, "the masks reach twice the spread of elevation 24 around the shape") {
  auto layer = KVTx_VKCShadowLayer::init();
  layer->setBounds({{0, 0}, {56, 56}});
  const Rect mask = layer->maskRect();
  // The origin is minus twice the spread, so adding the expected distance should leave about zero.
  CHECK(std::fabs(mask.origin.x + 42.69071) < kTolerance);
  CHECK(std::fabs(mask.origin.y + 101.70869) < kTolerance);
  CHECK(std::fabs(mask.size.width - 141.38142) < kTolerance);
  // 56 + 4 * 50.854345 = 259.41738.
  CHECK(std::fabs(mask.size.height - 259.41738) < kTolerance);

  // init has already attached the masks, but their geometry follows the new bounds only after
  // layout.
  layer->layoutIfNeeded();
  auto top_mask = layer->topShadowMask();
  REQUIRE(layer->topShadow()->mask() == top_mask);
  CHECK(top_mask->fillRule() == PathFillRule::kEvenOdd);
  // Visible outside the shape and inside the mask rectangle only.
  CHECK(top_mask->path()->containsPoint({-10, 28}, PathFillRule::kEvenOdd));
  // The centre of the shape lies in both the outer rectangle and the shape, an even count, so the
  // mask is open there.
  CHECK_FALSE(top_mask->path()->containsPoint({28, 28}, PathFillRule::kEvenOdd));
  // The shadows took the default path and the metrics of the elevation.
  layer->setElevation(6);
  CHECK(layer->bottomShadow()->shadowPath() != nullptr);
  CHECK(std::fabs(layer->bottomShadow()->shadowOffset().height - 7.34775) < kTolerance);
  // The opacity comes from the float 0.26f, which differs slightly from the double 0.26.
  CHECK(layer->bottomShadow()->shadowOpacity() == doctest::Approx(0.26));
  CHECK(layer->shadowOpacity() == 0);  // the layer itself casts nothing
}

TEST_CASE_FIXTURE(Fresh, "only a change of size invalidates the shadow path") {
  auto layer = KVTx_VKCShadowLayer::init();
  layer->setBounds({{0, 0}, {40, 40}});
  // Layout gives both shadows a path and clears the flag that the first size change set.
  layer->layoutIfNeeded();
  CHECK_FALSE(layer->shadowPathIsInvalid());
  // Same size at another origin, so neither the flag nor a layout request may appear.
  layer->setBounds({{5, 5}, {40, 40}});
  CHECK_FALSE(layer->shadowPathIsInvalid());
  CHECK_FALSE(layer->needsLayout());
  layer->setBounds({{5, 5}, {50, 40}});
  CHECK(layer->shadowPathIsInvalid());
  CHECK(layer->needsLayout());
}

TEST_CASE_FIXTURE(Fresh, "a decoded layer masks nothing until the mask is enabled") {
  auto layer = KVTx_VKCShadowLayer::initWithCoder();
  CHECK_FALSE(layer->isShadowMaskEnabled());
  // The mask layers exist at this point but are not attached to the shadows.
  CHECK(layer->topShadow()->mask() == nullptr);
  CHECK(layer->bottomShadow()->mask() == nullptr);
  layer->setShadowMaskEnabled(true);
  CHECK(layer->bottomShadow()->mask() == layer->bottomShadowMask());
  layer->setShadowMaskEnabled(false);
  CHECK(layer->topShadow()->mask() == nullptr);
}

TEST_CASE_FIXTURE(Fresh, "shadow path, colour and corner radius reach both shadows") {
  auto layer = KVTx_VKCShadowLayer::init();
  layer->setBounds({{0, 0}, {30, 20}});
  auto outline = Path::create();
  outline->addRect(nullptr, {{2, 2}, {10, 10}});
  layer->setShadowPath(outline);
  // Set after the outline on purpose: the rebuild it causes must still cut out the layer's own
  // path, not the rounded bounds.
  layer->setCornerRadius(4);
  CHECK(layer->topShadow()->shadowPath() == outline);
  CHECK(layer->bottomShadow()->shadowPath() == outline);
  CHECK(layer->bottomShadow()->cornerRadius() == 4);
  // The point is inside the 30 by 20 bounds but outside the outline, which ends at 12. It is
  // filled only if the mask follows the outline; the default path would leave it open.
  CHECK(layer->topShadowMask()->path()->containsPoint({20, 15}, PathFillRule::kEvenOdd));
}

TEST_CASE_FIXTURE(Fresh, "animating the corner radius from 0 to 0 runs between 0.001 radii") {
  auto layer = KVTx_VKCShadowLayer::init();
  layer->setBounds({{0, 0}, {40, 40}});
  layer->animateCornerRadius(0, nullptr, 0.25);
  auto corner = std::dynamic_pointer_cast<BasicAnimation>(layer->animationForKey("cornerRadius"));
  REQUIRE(corner != nullptr);
  CHECK(corner->fromValue()->toNumber() == 0.001);
  CHECK(corner->toValue()->toNumber() == 0.001);
  // The raised radius exists only in the animation; the model keeps the 0 that was asked for.
  CHECK(layer->cornerRadius() == 0);
  CHECK(layer->topShadow()->animationForKey("shadowPath") != nullptr);
  CHECK(layer->bottomShadowMask()->animationForKey("path") != nullptr);
}

TEST_CASE_FIXTURE(Fresh, "path changes follow a running basic bounds animation only") {
  auto layer = KVTx_VKCShadowLayer::init();
  layer->setBounds({{0, 0}, {40, 40}});
  // Sets the path directly on a sublayer, so the change goes through the layer's delegate answer,
  // and returns the animation this produced, if any.
  auto change = [&] {
    auto outline = Path::create();
    outline->addRect(nullptr, {{0, 0}, {10, 10}});
    layer->topShadow()->setShadowPath(outline);
    return layer->topShadow()->animationForKey("shadowPath");
  };
  CHECK(change() == nullptr);  // no bounds animation: at once

  auto keyframes = KeyframeAnimation::animationWithKeyPath("bounds");
  keyframes->setDuration(1);
  layer->addAnimation(keyframes, "bounds");
  // A keyframe animation has no single from and to value to replace, so it is not followed.
  CHECK(change() == nullptr);

  auto bounds = BasicAnimation::animationWithKeyPath("bounds");
  bounds->setFromValue(LayerValue::rect({{0, 0}, {20, 20}}));
  bounds->setDuration(0.5);
  // Uses the same key, so it takes the place of the keyframe animation.
  layer->addAnimation(bounds, "bounds");
  auto following = std::dynamic_pointer_cast<BasicAnimation>(change());
  REQUIRE(following != nullptr);
  CHECK(following->keyPath() == "shadowPath");
  // The duration comes from the copied bounds animation, while the key path was replaced.
  CHECK(following->duration() == 0.5);
  // An empty to value means the animation ends at whatever path the model holds.
  CHECK_FALSE(following->toValue().has_value());
}

}  // namespace kvt_ui_design_shadow_layer_test
