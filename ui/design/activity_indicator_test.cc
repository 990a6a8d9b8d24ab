#include "platform/foundation/notification_center.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/application.h"
#include "platform/uikit/window.h"
#include "ui/design/activity_indicator.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/kits/viewkit/resources.h"

#include <doctest/doctest.h>

#include <memory>
#include <numbers>

using platform::coregraphics::Size;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::CurrentMediaTime;

namespace {

constexpr double kPi = std::numbers::pi;

struct Finishes : VKCActivityIndicatorDelegate {
  int animation = 0, mode = 0;
  void activityIndicatorAnimationDidFinish(KVTx_VKCActivityIndicator&) override { ++animation; }
  void activityIndicatorModeTransitionDidFinish(KVTx_VKCActivityIndicator&) override { ++mode; }
};

// An indicator laid out in a key window, on the virtual clock.
struct IndicatorStage : FeedbackClock {
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {100, 100}});
  std::shared_ptr<KVTx_VKCActivityIndicator> indicator =
      KVTx_VKCActivityIndicator::initWithFrame({{0, 0}, {26.5, 26.5}});
  std::shared_ptr<Finishes> finishes = std::make_shared<Finishes>();
  IndicatorStage() {
    KVTx_TQFResources::setBaseBundlePathForTesting(KVT_DESIGN_BUNDLES_DIR);
    window->makeKeyAndVisible();
    window->addSubview(indicator);
    indicator->layoutIfNeeded();
    indicator->delegate = finishes;
  }
  ~IndicatorStage() { KVTx_TQFResources::setBaseBundlePathForTesting(""); }
  std::shared_ptr<BasicAnimation> Animation(const platform::quartzcore::Layer& layer,
                                            const char* key) const {
    return std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(key));
  }
};

}  // namespace

TEST_CASE("a new indicator is 26.5 points, idle and invisible; layout sets the smallest arc") {
  auto indicator = KVTx_VKCActivityIndicator::initWithFrame({{0, 0}, {26.5, 26.5}});
  CHECK(indicator->intrinsicContentSize() == Size{26.5, 26.5});
  CHECK(indicator->sizeThatFits({300, 300}) == Size{26.5, 26.5});
  CHECK_FALSE(indicator->isAnimating());
  CHECK_FALSE(indicator->isAccessibilityElement());
  CHECK(indicator->semanticContentAttribute() ==
        platform::uikit::SemanticContentAttribute::kSpatial);
  CHECK(indicator->strokeLayer()->strokeEnd() == 0);
  CHECK(indicator->minStrokeDifference() == 0);
  indicator->layoutIfNeeded();
  CHECK(indicator->minStrokeDifference() == doctest::Approx(0.0331573).epsilon(1e-6));
  indicator->setRadius(2);
  CHECK(indicator->radius() == 5);
}

TEST_CASE_FIXTURE(IndicatorStage,
                  "cycle 0 turns by pi/5 and 3pi/2 over 4/3 s, then colour and cycle advance") {
  auto loose = KVTx_VKCActivityIndicator::initWithFrame({{0, 0}, {26.5, 26.5}});
  loose->startAnimating();
  CHECK(loose->isAnimating());
  CHECK(loose->strokeLayer()->animationKeys().empty());

  indicator->startAnimating();
  auto outer = Animation(*indicator->outerRotationLayer(), "transform.rotation.z");
  auto inner = Animation(*indicator->strokeLayer(), "transform.rotation.z");
  auto start = Animation(*indicator->strokeLayer(), "strokeStart");
  REQUIRE(outer != nullptr);
  REQUIRE(inner != nullptr);
  REQUIRE(start != nullptr);
  CHECK(outer->fromValue()->toNumber() == 0);
  CHECK(outer->toValue()->toNumber() == doctest::Approx(kPi / 5));
  CHECK(inner->toValue()->toNumber() == doctest::Approx(3 * kPi / 2));
  CHECK(inner->duration() == doctest::Approx(4.0 / 3.0));
  CHECK(start->beginTime() == doctest::Approx(CurrentMediaTime() + 2.0 / 3.0));
  RunFramesFor(4.0 / 3.0 + 0.05);
  CHECK(indicator->cycleColorsIndex == 1);
  CHECK(indicator->cycleCount() == 1);
  RunFramesFor(4 * 4.0 / 3.0 + 0.1);
  CHECK(indicator->cycleCount() == 0);
  CHECK(indicator->accessibilityValue() == "In progress");
}

TEST_CASE_FIXTURE(IndicatorStage,
                  "determinate progress: set at once, reported as a whole percentage") {
  indicator->setIndicatorMode(VKCActivityIndicatorModeDeterminate);
  CHECK(finishes->mode == 1);
  indicator->setProgress(0.5f, false);
  CHECK(indicator->strokeLayer()->strokeEnd() == doctest::Approx(0.5));
  CHECK(indicator->strokeLayer()->strokeStart() == 0);
  indicator->setProgress(0.437f, false);
  indicator->startAnimating();
  CHECK(indicator->accessibilityValue() == "43 percent complete");
  indicator->setProgress(2.0f, false);
  CHECK(indicator->progress() == 1.0f);
}

TEST_CASE_FIXTURE(IndicatorStage,
                  "a stop transition waits for the cycle to end and finishes once") {
  indicator->startAnimating();
  RunFramesFor(0.5);
  int calls = 0;
  auto transition =
      KVTx_VKCActivityIndicatorTransition::initWithAnimation([&](double, double) { ++calls; });
  transition->duration = 0.2;
  indicator->stopAnimatingWithTransition(transition);
  CHECK_FALSE(indicator->isAnimating());
  CHECK(calls == 0);
  RunFramesFor(1.0);
  CHECK(calls == 1);
  RunFramesFor(0.3);
  CHECK(finishes->animation == 1);
  CHECK(indicator->strokeLayer()->animationKeys().empty());
}

TEST_CASE_FIXTURE(IndicatorStage,
                  "the background removes the cycles; the foreground restarts them") {
  indicator->cycleStartIndex = 2;
  indicator->startAnimating();
  CHECK(indicator->cycleCount() == 2);
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->postNotification(platform::uikit::kApplicationDidEnterBackgroundNotification);
  CHECK(indicator->strokeLayer()->animationKeys().empty());
  center->postNotification(platform::uikit::kApplicationWillEnterForegroundNotification);
  CHECK(indicator->cycleCount() == 2);
  CHECK_FALSE(indicator->strokeLayer()->animationKeys().empty());
}

TEST_CASE("a decoded indicator has the common set-up") {
  auto indicator = KVTx_VKCActivityIndicator::initWithCoder();
  CHECK(indicator->radius() == 12);
  CHECK(indicator->strokeWidth() == 2.5);
  CHECK(indicator->intrinsicContentSize() == Size{26.5, 26.5});
  CHECK_FALSE(indicator->accessibilityLabel().empty());
}
