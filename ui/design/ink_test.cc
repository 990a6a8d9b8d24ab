/*
 * Checks touch feedback by starting it, reading the animations it leaves on the layers (durations,
 * key times, start values), and then stepping frames until they finish. The timed tests run on the
 * FeedbackClock fixture, where VirtualMediaClock::advance stands for a finger being held and
 * RunFramesFor lets animations end and completions arrive. Animations have to be read before the
 * frames run, because finished ink is taken out of its layer. The legacy layer is tested both
 * directly and through one of its ripples, the newer ink through the view with usesLegacyInkRipple
 * turned off.
 */
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/shape_layer.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/ink_view.h"
#include "ui/design/legacy_ink_layer.h"
#include "ui/design/ripple_view.h"

#include <doctest/doctest.h>

#include <memory>

using platform::coregraphics::Rect;
using platform::quartzcore::Animation;
using platform::quartzcore::AnimationGroup;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::CurrentMediaTime;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::LayerValue;
using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;
using platform::quartzcore::VirtualMediaClock;
using platform::quartzcore::Vsync;

namespace {

// Steps frames until `seconds` of media time have passed.
void RunFramesFor(double seconds) {
  // Counts on 60 frames per second. The cast cuts off any fraction and the extra frame carries the
  // clock past the end: 0.5 s gives 31 frames.
  Vsync::step(static_cast<int>(seconds * 60) + 1);
}

// Serves as delegate of the legacy layer and of the ink view, with the same two fields for both.
// Attach one Counter to one of them only, or their counts add up.
struct Counter : KVTx_VKCLegacyInkLayerDelegate, VKCInkViewDelegate {
  int started = 0, ended = 0;
  void legacyInkLayerAnimationDidStart(KVTx_VKCLegacyInkLayer&) override { ++started; }
  void legacyInkLayerAnimationDidEnd(KVTx_VKCLegacyInkLayer&) override { ++ended; }
  void inkAnimationDidStart(KVTx_VKCInkView&) override { ++started; }
  void inkAnimationDidEnd(KVTx_VKCInkView&) override { ++ended; }
};

std::shared_ptr<KVTx_VKCLegacyInkLayer> LegacyLayer(double width, double height) {
  auto layer = KVTx_VKCLegacyInkLayer::init();
  layer->setBounds({{0, 0}, {width, height}});
  // Layout is run by hand, so a spread can start from the final geometry without waiting for a
  // frame.
  layer->layoutIfNeeded();
  return layer;
}

// Null when nothing runs under the key, and also when the animation there is of another class.
std::shared_ptr<KeyframeAnimation> Keyframes(const platform::quartzcore::Layer& layer,
                                             const char* key) {
  return std::dynamic_pointer_cast<KeyframeAnimation>(layer.animationForKey(key));
}

// The ink view's newest ink layer's spread group.
std::shared_ptr<AnimationGroup> SpreadGroup(const KVTx_VKCInkLayer& ink) {
  // Searches by type because the key is not known here. In the newer ink the spread is a group and
  // the fade is a plain basic animation, so the type tells them apart.
  for (const auto& key : ink.animationKeys()) {
    if (auto group = std::dynamic_pointer_cast<AnimationGroup>(ink.animationForKey(key))) {
      return group;
    }
  }
  return nullptr;
}

std::shared_ptr<KVTx_VKCInkView> NewStyleInkView(double width, double height) {
  auto view = KVTx_VKCInkView::initWithFrame({{0, 0}, {width, height}});
  view->usesLegacyInkRipple = false;
  return view;
}

}  // namespace

TEST_CASE("the legacy composite ripple is a centred circle of the ink radius") {
  struct Case {
    double max_radius, radius;
  };
  // A maximum radius of 0 means none is set, and the circle then reaches the corners: half the
  // diagonal of 100 x 100 is 70.7107. A radius of 40 is used as it is.
  for (const Case& c : {Case{0, 70.7107}, Case{40, 40}}) {
    CAPTURE(c.max_radius);
    auto layer = KVTx_VKCLegacyInkLayer::init();
    layer->setMaxRippleRadius(c.max_radius);
    layer->setBounds({{0, 0}, {100, 100}});
    layer->layoutIfNeeded();
    const Rect frame = layer->compositeRipple()->frame();
    CHECK(frame.size.width == doctest::Approx(2 * c.radius).epsilon(1e-5));
    CHECK(frame.origin.x + frame.size.width / 2 == doctest::Approx(50));
    CHECK(frame.origin.y + frame.size.height / 2 == doctest::Approx(50));
    auto mask = std::dynamic_pointer_cast<platform::quartzcore::ShapeLayer>(
        layer->compositeRipple()->mask());
    REQUIRE(mask != nullptr);
    CHECK(mask->path()->boundingBox().size.width == doctest::Approx(2 * c.radius).epsilon(1e-5));
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "legacy evaporation rises to full tint and then fades over 0.48 s") {
  struct Case {
    double held, duration, rise_key_time;
  };
  // Held 1 s the tint is full; held 0.3 s it is half in (0.6 s fade-in) and first rises 0.06 s.
  for (const Case& c : {Case{1.0, 0.48, 0}, Case{0.3, 0.54, 0.06 / 0.54}}) {
    CAPTURE(c.held);
    auto layer = LegacyLayer(100, 100);
    auto counter = std::make_shared<Counter>();
    layer->animationDelegate = counter;
    layer->spreadFromPoint({10, 10}, nullptr);
    CHECK(layer->isAnimating());
    REQUIRE(layer->backgroundRipples().size() == 1);
    // Both ripples are held here because the layer's lists are emptied once the ink has gone.
    auto background = layer->backgroundRipples().front();
    auto foreground = layer->foregroundRipples().front();
    CHECK(foreground->radius >= 315);
    CHECK(foreground->radius <= 350);
    // The time between spread and evaporation decides how much of the tint has faded in, so the
    // clock must move before evaporateWithCompletion is called.
    VirtualMediaClock::advance(c.held);

    bool evaporated = false;
    layer->evaporateWithCompletion([&] { evaporated = true; });
    auto tint = Keyframes(*background, "backgroundOpacityAnim");
    REQUIRE(tint != nullptr);
    CHECK(tint->duration() == doctest::Approx(c.duration));
    CHECK(tint->keyTimes().at(1) == doctest::Approx(c.rise_key_time));
    // The bounded foreground circle spreads over 0.8 s while it fades over 0.4 s.
    CHECK(Keyframes(*foreground, "foregroundScaleAnim")->duration() == doctest::Approx(0.8));
    CHECK(Keyframes(*foreground, "foregroundOpacityAnim")->duration() == doctest::Approx(0.4));

    // One second outlasts the longest animation, the 0.8 s spread of the foreground circle.
    RunFramesFor(1.0);
    CHECK(evaporated);
    CHECK(layer->backgroundRipples().empty());
    CHECK(layer->foregroundRipples().empty());
    CHECK(layer->compositeRipple()->sublayers().empty());
    CHECK_FALSE(layer->isAnimating());
    // The foreground and background ripples count as one piece of ink: the delegate hears one
    // start and one end, not two of each.
    CHECK(counter->started == 1);
    CHECK(counter->ended == 1);
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "an unbounded legacy foreground ripple spreads in sqrt(radius / 1024)") {
  auto composite = platform::quartzcore::Layer::create();
  auto ripple = KVTx_VKCLegacyInkLayerForegroundRipple::init();
  ripple->inkLayer = composite;
  ripple->bounded = false;
  // Chosen for a round quotient: 331.776 / 1024 is 0.324, whose square root is about 0.5692 s.
  ripple->radius = 331.776;
  ripple->targetFrame = {{0, 0}, {100, 100}};
  ripple->point = {0, 0};
  ripple->enterWithCompletion(nullptr);
  CHECK(Keyframes(*ripple, "foregroundScaleAnim")->duration() ==
        doctest::Approx(0.5692).epsilon(1e-3));
  auto position = Keyframes(*ripple, "foregroundPositionAnim");
  REQUIRE(position != nullptr);
  // The ripple starts at the touch, (0, 0), and drifts to the centre of targetFrame, (50, 50).
  CHECK(position->values().back().toPoint().x == doctest::Approx(50));
  CHECK(Keyframes(*ripple, "foregroundOpacityAnim")->duration() == doctest::Approx(0.12));
}

TEST_CASE_FIXTURE(FeedbackClock, "resetting all legacy ink without animation ends the ink once") {
  auto layer = LegacyLayer(60, 40);
  auto counter = std::make_shared<Counter>();
  layer->animationDelegate = counter;
  bool spread_completion = false;
  layer->spreadFromPoint({5, 5}, [&] { spread_completion = true; });
  layer->spreadFromPoint({6, 6}, nullptr);
  layer->resetAllInk(false);
  // Delivers what the reset left pending without stepping a frame, so the checks below see its
  // result at zero elapsed time.
  Transaction::flush();
  CHECK(layer->foregroundRipples().empty());
  CHECK(layer->backgroundRipples().empty());
  // Two spreads were running, yet the delegate hears a single end, since the layer reports its ink
  // as a whole.
  CHECK(counter->ended == 1);
  // A cancelled ripple's pending spread completion is dropped.
  RunFramesFor(0.5);
  CHECK_FALSE(spread_completion);
  // Evaporating with nothing left calls nothing.
  bool called = false;
  layer->evaporateWithCompletion([&] { called = true; });
  RunFramesFor(0.1);
  CHECK_FALSE(called);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "new-style ink spreads from a third of the short side, within 0.2 and 0.6") {
  struct Case {
    double width, height, scale;
  };
  // The scale is a third of the short side divided by 100, then clamped. 80 gives 0.26667 and
  // stays; 36 gives 0.12 and is raised to 0.2; 400 gives 1.33 and is cut to 0.6.
  for (const Case& c : {Case{100, 36, 0.2}, Case{600, 400, 0.6}, Case{100, 80, 0.26667}}) {
    CAPTURE(c.width);
    auto view = NewStyleInkView(c.width, c.height);
    view->startTouchBeganAnimationAtPoint({3, 4}, nullptr);
    auto ink = view->activeInkLayer();
    REQUIRE(ink != nullptr);
    auto group = SpreadGroup(*ink);
    REQUIRE(group != nullptr);
    CHECK(group->duration() == doctest::Approx(0.333));
    auto scale = std::dynamic_pointer_cast<BasicAnimation>(group->animations().at(0));
    REQUIRE(scale != nullptr);
    CHECK(scale->keyPath() == "transform.scale");
    CHECK(scale->fromValue()->toNumber() == doctest::Approx(c.scale).epsilon(1e-4));
    // Inside a group the begin time counts from the group's start, so the scale waits 0.083 s and
    // has 0.25 s of the 0.333 s left.
    CHECK(scale->beginTime() == doctest::Approx(0.083));
  }
}

TEST_CASE_FIXTURE(FeedbackClock, "a second new-style touch-down during the spread is ignored") {
  auto view = NewStyleInkView(100, 40);
  int completions = 0;
  view->startTouchBeganAnimationAtPoint({10, 10}, [&] { ++completions; });
  auto first = view->activeInkLayer();
  CHECK(view->isActiveInkLayerAnimationRunning());
  // 0.2 s is still inside the 0.333 s spread, so the next touch-down must keep the same ink layer.
  VirtualMediaClock::advance(0.2);
  view->startTouchBeganAnimationAtPoint({20, 20}, [&] { ++completions; });
  CHECK(view->activeInkLayer() == first);
  CHECK(completions == 1);
  // With the 0.2 s above, the clock is now past 0.333 s, and a touch-down may make a new ink
  // layer.
  RunFramesFor(0.2);
  CHECK_FALSE(view->isActiveInkLayerAnimationRunning());
  view->startTouchBeganAnimationAtPoint({20, 20}, [&] { ++completions; });
  CHECK(view->activeInkLayer() != first);
  CHECK(completions == 2);
  // The first ink is still there because its touch was never ended; starting another does not
  // remove it.
  CHECK(view->layer()->sublayers().size() == 3);  // the composite ripple and two inks
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "ending new-style ink while it spreads waits 0.25 s; outside it vanishes") {
  struct Case {
    double x, from;
  };
  // The view is 100 wide, so x = 500 ends the touch outside it. The fade then starts from opacity
  // 0, which hides the ink at once, although its timing is the same as for a touch inside.
  for (const Case& c : {Case{10, 1}, Case{500, 0}}) {
    CAPTURE(c.x);
    auto view = NewStyleInkView(100, 40);
    auto counter = std::make_shared<Counter>();
    view->animationDelegate = counter;
    bool ended = false;
    view->startTouchBeganAnimationAtPoint({10, 10}, nullptr);
    auto ink = view->activeInkLayer();
    // The fade's begin time is absolute media time, so the clock is read before the touch ends.
    const double now = CurrentMediaTime();
    view->startTouchEndedAnimationAtPoint({c.x, 10}, [&] { ended = true; });
    std::shared_ptr<BasicAnimation> fade;
    for (const auto& key : ink->animationKeys()) {
      if (auto basic = std::dynamic_pointer_cast<BasicAnimation>(ink->animationForKey(key))) {
        fade = basic;
      }
    }
    REQUIRE(fade != nullptr);
    CHECK(fade->beginTime() == doctest::Approx(now + 0.25));
    CHECK(fade->duration() == doctest::Approx(0.15));
    CHECK(fade->fromValue()->toNumber() == c.from);
    // The fade is over after 0.25 + 0.15 = 0.4 s; only then are the completion, the delegate's end
    // and the removal of the layer due.
    RunFramesFor(0.5);
    CHECK(ended);
    CHECK(counter->ended == 1);
    CHECK(ink->superlayer() == nullptr);
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "bounded new-style ink spans the view; unbounded ink keeps its radius") {
  struct Case {
    VKCInkStyle style;
    double reported, path_width;
  };
  // 100 x 40: half the diagonal plus 10 is 63.85.
  for (const Case& c : {Case{VKCInkStyleBounded, 0, 127.703}, Case{VKCInkStyleUnbounded, 30, 60}}) {
    CAPTURE(c.style);
    auto view = NewStyleInkView(100, 40);
    view->setInkStyle(c.style);
    view->setMaxRippleRadius(30);
    CHECK(view->maxRippleRadius() == c.reported);
    CHECK(view->inkLayer()->masksToBounds() == (c.style == VKCInkStyleBounded));
    view->startTouchBeganAtPoint({0, 0}, false, nullptr);
    CHECK(view->activeInkLayer()->path()->boundingBox().size.width ==
          doctest::Approx(c.path_width).epsilon(1e-4));
    CHECK(view->activeInkLayer()->opacity() == 1);
  }
}

TEST_CASE("the injected ink view is found again, or made to cover the view") {
  auto host = platform::uikit::View::initWithFrame({{0, 0}, {80, 30}});
  auto ink = KVTx_VKCInkView::injectedInkViewForView(*host);
  CHECK(ink->frame().size.width == 80);
  // The ink view covers its host, so it must let touches through to what lies beneath.
  CHECK_FALSE(ink->isUserInteractionEnabled());
  CHECK(KVTx_VKCInkView::injectedInkViewForView(*host) == ink);
  // The second call must find the first ink view, not stack another on top.
  CHECK(host->subviews().size() == 1);
}

TEST_CASE("ink and ripple mask paths follow a running size animation of the superview") {
  struct Case {
    const char* name;
    std::shared_ptr<platform::uikit::View> view;
  };
  const Case cases[] = {
      {"ink", KVTx_VKCInkView::initWithFrame({{0, 0}, {40, 40}})},
      {"ripple", KVTx_VKCRippleView::initWithFrame({{0, 0}, {40, 40}})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto host = platform::uikit::View::initWithFrame({{0, 0}, {40, 40}});
    host->addSubview(c.view);
    auto mask = ShapeLayer::create();

    // No size animation runs: the path changes at once, and no other action is looked for.
    auto answer = c.view->actionForLayer(*mask, "path");
    // The answer has two levels: a filled optional means the view has decided, and the null inside
    // it means no implicit animation.
    REQUIRE(answer.has_value());
    CHECK(*answer == nullptr);
    CHECK(mask->animationForKey("path") == nullptr);

    // Stands for a resize in progress: the views look for a size animation on the superview's
    // layer and copy its timing to the path.
    auto size = BasicAnimation::animationWithKeyPath("bounds.size");
    size->setFromValue(LayerValue::size({20, 20}));
    size->setDuration(0.4);
    host->layer()->addAnimation(size, "bounds.size");
    answer = c.view->actionForLayer(*mask, "shadowPath");
    REQUIRE(answer.has_value());
    CHECK(*answer == nullptr);
    auto following = std::dynamic_pointer_cast<BasicAnimation>(mask->animationForKey("shadowPath"));
    REQUIRE(following != nullptr);
    CHECK(following->keyPath() == "shadowPath");
    CHECK(following->duration() == 0.4);
    // With no end value the animation runs to the path the mask itself holds, so the caller may
    // set the new path after asking for the action.
    CHECK_FALSE(following->toValue().has_value());

    // Other keys are not the mask path's: nothing follows the superview.
    c.view->actionForLayer(*mask, "opacity");
    CHECK(mask->animationForKey("opacity") == nullptr);
  }
}
