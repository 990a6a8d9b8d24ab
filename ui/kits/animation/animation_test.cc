/*
 * Exercises the animation kit frame by frame on a virtual media clock and compares completions,
 * layer animations and in-flight layer values with figures worked out beforehand. Cases that play
 * animations use a fixture which flushes pending changes and holds the clock; they start an
 * animation, step a number of display frames and read the result, often from a log of completion
 * calls whose order is part of the expectation. Cases about plain values, such as curves, arcs and
 * linked-view keyframes, need neither clock nor stepping.
 */
#include "platform/coregraphics/path.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/timing_function.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/view.h"
#include "ui/kits/animation/animation_coordinator.h"
#include "ui/kits/animation/animation_curves.h"
#include "ui/kits/animation/multi_view_transition.h"
#include "ui/kits/animation/view_transitions.h"
#include "ui/kits/viewkit/rect.h"
#include "ui/kits/viewkit/view_utilities.h"

#include <doctest/doctest.h>

#include <cmath>
#include <vector>

namespace kvt_ui_animation_test {

using platform::coregraphics::Point;
using platform::quartzcore::Animation;
using platform::quartzcore::AnimationDelegate;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::MediaTimingFunction;
using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;
using platform::uikit::View;

// Starts from a committed state, with the media clock under the test's control.
struct Fresh {
  // The clock member is constructed before this body runs, so the flush already happens under
  // virtual time. Without the flush, changes left pending by an earlier case could be committed
  // during this one.
  Fresh() { Transaction::flush(); }
  ScopedVirtualMediaClock clock;
};

std::shared_ptr<BasicAnimation> Fade(double duration) {
  auto fade = BasicAnimation::animationWithKeyPath("opacity");
  fade->setFromValue(LayerValue::number(0));
  fade->setToValue(LayerValue::number(1));
  fade->setDuration(duration);
  return fade;
}

// Logs its calls under words that differ from those of the coordinator's completion, so one log
// shows who was told first. The log is held by plain pointer and must outlive the animations that
// hold the recorder.
class Recorder : public AnimationDelegate {
 public:
  explicit Recorder(std::vector<std::string>* log) : log_(log) {}
  void animationDidStart(const Animation&) override { log_->push_back("start"); }
  void animationDidStop(const Animation&, bool) override { log_->push_back("own stop"); }

 private:
  std::vector<std::string>* log_;
};

// doctest runs the body once for each subcase, from the top and with a new fixture, so the log is
// empty at the start of each one.
TEST_CASE_FIXTURE(Fresh, "a coordinator reports one completion for its animations and tokens") {
  std::vector<std::string> log;
  auto completion = [&](bool finished) { log.push_back(finished ? "done" : "failed"); };

  SUBCASE("nothing to wait for completes at once with true") {
    auto coordinator = ZJCSAnimationCoordinator::create();
    coordinator->setCompletionBlock(completion);
    coordinator->completeIfEmpty();
    CHECK(log == std::vector<std::string>{"done"});
  }
  SUBCASE("an animation that runs to its end; the animation's own delegate is told first") {
    auto layer = Layer::create();
    auto coordinator = ZJCSAnimationCoordinator::create();
    coordinator->setCompletionBlock(completion);
    auto fade = Fade(0.1);
    // Set before adding, because the coordinator waits for the layer's copy of the animation and
    // not for this object.
    fade->setDelegate(std::make_shared<Recorder>(&log));
    coordinator->addAnimation(fade, layer.get(), "fade");
    // Neither of these two is waited for, one lacking a layer and the other a key. Had either been
    // counted, the completion would not arrive and the log would lack "done".
    coordinator->addAnimation(Fade(0.1), nullptr, "fade");
    coordinator->addAnimation(Fade(0.1), layer.get(), "");
    CHECK(coordinator->animations().size() == 1);
    CHECK(layer->animationKeys() == std::vector<std::string>{"fade"});
    // 10 frames are about 0.17 s, past the end of the 0.1 s fade.
    Vsync::step(10);
    CHECK(log == std::vector<std::string>{"start", "own stop", "done"});
  }
  SUBCASE("an animation removed before its end completes with false") {
    auto layer = Layer::create();
    auto coordinator = ZJCSAnimationCoordinator::create();
    coordinator->setCompletionBlock(completion);
    coordinator->addAnimation(Fade(1), layer.get(), "fade");
    Vsync::step();
    // Stops the fade well before its 1 s is over. The log is read without another step, so the
    // false result must be reported during the removal itself.
    layer->removeAllAnimations();
    CHECK(log == std::vector<std::string>{"failed"});
  }
  SUBCASE("a token completed twice counts once; an unfinished token fails the group") {
    auto coordinator = ZJCSAnimationCoordinator::create();
    coordinator->setCompletionBlock(completion);
    auto first = coordinator->trackAnimationWithKey("first");
    auto second = coordinator->trackAnimationWithKey("second");
    first->completed(false);
    // The second report on the same token must change nothing: counted again, it would stand in
    // for the other token and complete the group here; taken as a correction, it would clear the
    // failure.
    first->completed(true);
    CHECK(log.empty());
    second->completed(true);
    CHECK(log == std::vector<std::string>{"failed"});
    CHECK(second->description().find("{key: second}") != std::string::npos);
  }
}

TEST_CASE("animation parameters compare by value and nest as the current ones") {
  ZJCSAnimationParameters a, b;
  a.duration = b.duration = 0.3;
  a.options = b.options = 4;
  CHECK(a.isEqual(b));
  CHECK(a.hash() == b.hash());
  b.timingFunction = MediaTimingFunction::functionWithName("easeIn");
  CHECK_FALSE(a.isEqual(b));
  // These points are the curve of the named ease-in function, so equality and hash must follow the
  // curve and not the object's identity or the way it was built.
  a.timingFunction = MediaTimingFunction::functionWithControlPoints(0.42, 0, 1, 1);
  CHECK(a.isEqual(b));
  CHECK(a.hash() == b.hash());
  // With the delay set, all four values differ from their defaults, so a field lost in the copy
  // would show.
  a.delay = 0.1;
  CHECK(ZJCSAnimationParameters::initWithParameters(a)->isEqual(a));

  auto outer = std::make_shared<ZJCSAnimationParameters>();
  outer->duration = 1;
  auto inner = std::make_shared<ZJCSAnimationParameters>();
  inner->duration = 2;
  CHECK(ZJCSAnimationParameters::currentAnimationParameters() == nullptr);
  std::vector<double> seen;
  // The inner block sees 2; the 1 recorded after it returns shows that leaving a nested call
  // brings the outer parameters back. The null check afterwards covers leaving the outermost one.
  zjcs_executeWithAnimationParameters(outer, [&] {
    zjcs_executeWithAnimationParameters(inner, [&] {
      seen.push_back(ZJCSAnimationParameters::currentAnimationParameters()->duration);
    });
    seen.push_back(ZJCSAnimationParameters::currentAnimationParameters()->duration);
  });
  CHECK(seen == std::vector<double>{2, 1});
  CHECK(ZJCSAnimationParameters::currentAnimationParameters() == nullptr);

  // Without parameters the animations and the completion run before the call returns.
  std::vector<std::string> log;
  zjcs_animateWithParameters(
      nullptr, [&] { log.push_back("animations"); },
      [&](bool finished) { log.push_back(finished ? "true" : "false"); });
  CHECK(log == std::vector<std::string>{"animations", "true"});
}

std::shared_ptr<ZJCSMutableViewProperties> Props(double x, double alpha, bool hidden) {
  return std::make_shared<ZJCSMutableViewProperties>(ZJCSRectMake(x, 0, 10, 10), alpha, hidden);
}

TEST_CASE_FIXTURE(Fresh, "a transition moves frames over its duration and fades in at the end") {
  auto root = View::initWithFrame({{0, 0}, {200, 200}});
  auto view = View::initWithFrame({{0, 0}, {10, 10}});
  root->addSubview(view);
  auto transition = ZJCSMultiViewTransition::create();
  transition->addKeyframes(
      std::make_shared<ZJCSViewKeyframes>(view, Props(0, 0, true), Props(100, 1, false)));
  auto p = std::make_shared<ZJCSAnimationParameters>();
  p->duration = 1;
  p->options = platform::uikit::kViewAnimationOptionCurveLinear;
  std::vector<bool> completions;
  transition->executeWithAnimationParameters(
      p, [&](bool finished) { completions.push_back(finished); });
  // Hidden at the start but visible at the end: shown for the whole transition.
  CHECK_FALSE(view->isHidden());

  struct Sample {
    int frame;  // at 60 frames per second
    double x, alpha;
  };
  // Frames move linearly over 1 s; the fade-in (ease-in-ease-out) runs from 0.75 s to 1 s and
  // is half way at 0.875 s.
  const Sample samples[] = {{30, 50, 0}, {45, 75, 0}, {52, 87, 0.5}};
  int frame = 0;
  for (const Sample& s : samples) {
    CAPTURE(s.frame);
    // Steps are relative, so the loop advances by the difference from the previous sample: 30,
    // then 15, then 7 frames.
    Vsync::step(s.frame - frame);
    frame = s.frame;
    auto shown = view->layer()->presentationLayer();
    // Frame 52 is 0.867 s, so x is really 86.7 and the fade slightly short of half way. doctest
    // scales epsilon by 1 plus the larger magnitude, which allows about 1.8 on x and 0.075 on
    // alpha.
    CHECK(shown->frame().origin.x == doctest::Approx(s.x).epsilon(0.02));
    CHECK(shown->opacity() == doctest::Approx(s.alpha).epsilon(0.05));
  }
  CHECK(completions.empty());
  // 52 + 10 frames go just past the 60 that make up the 1 s duration.
  Vsync::step(10);
  CHECK(completions == std::vector<bool>{true});
  CHECK(view->layer()->presentationLayer()->opacity() == 1);
}

TEST_CASE_FIXTURE(Fresh, "cancelling or restarting a transition reports false once") {
  auto root = View::initWithFrame({{0, 0}, {200, 200}});
  auto view = View::initWithFrame({{0, 0}, {10, 10}});
  root->addSubview(view);
  auto transition = ZJCSMultiViewTransition::create();
  transition->addKeyframes(
      std::make_shared<ZJCSViewKeyframes>(view, Props(0, 1, false), Props(0, 0, true)));
  auto p = std::make_shared<ZJCSAnimationParameters>();
  p->duration = 1;
  std::vector<std::string> log;
  transition->executeWithAnimationParameters(
      p, [&](bool finished) { log.push_back(finished ? "first true" : "first false"); });
  Vsync::step();
  CHECK_FALSE(view->isHidden());  // stays shown until the end
  // Starts again one step into the first run, whose completion must hear false before the second
  // run reports anything.
  transition->executeWithAnimationParameters(
      p, [&](bool finished) { log.push_back(finished ? "second true" : "second false"); });
  Vsync::step();
  transition->cancel();
  // 80 frames go beyond the full 1 s, so a completion still pending from either run would show up
  // as a third entry.
  Vsync::step(80);
  CHECK(log == std::vector<std::string>{"first false", "second false"});
  // Even a cancelled transition leaves the view in the end state of its keyframes.
  CHECK(view->isHidden());

  // No keyframes: the completion runs at once with true.
  auto empty = ZJCSMultiViewTransition::create();
  empty->executeWithAnimationParameters(
      p, [&](bool finished) { log.push_back(finished ? "empty true" : "empty false"); });
  CHECK(log.back() == "empty true");
}

TEST_CASE("linked views slide between places; a missing snapshot gives no keyframes") {
  auto a = View::initWithFrame({{0, 0}, {10, 10}});
  auto b = View::initWithFrame({{50, 0}, {20, 20}});
  ZJCSViewPropertiesMap from{{a, Props(0, 1, false)}};
  ZJCSViewPropertiesMap to{{b, Props(50, 1, false)}};
  auto keyframes = ZJCSKeyframesForLinkedViews(a, b, from, to);
  REQUIRE(keyframes.size() == 2);
  // The leaving view travels to the other's place and ends hidden, while the arriving one starts
  // from the old place at alpha 0.
  CHECK(keyframes[0]->view() == a);
  CHECK(keyframes[0]->to()->frame()->x() == 50);
  CHECK(keyframes[0]->to()->hidden());
  CHECK(keyframes[1]->view() == b);
  CHECK(keyframes[1]->from()->frame()->x() == 0);
  CHECK(keyframes[1]->from()->alpha() == 0);
  CHECK(keyframes[1]->to()->alpha() == 1);

  // Swapped, the first view has no entry in the from map and the second none in the to map.
  CHECK(ZJCSKeyframesForLinkedViews(b, a, from, to).empty());
  CHECK(ZJCSKeyframesForLinkedViews(nullptr, nullptr, from, to).empty());
  auto fade_in = ZJCSKeyframesForLinkedViews(nullptr, b, from, to);
  REQUIRE(fade_in.size() == 1);
  CHECK(fade_in[0]->from()->hidden());
}

TEST_CASE("the circle arc eases in and the cross-fade keeps equal power") {
  struct Case {
    double x, arc;
  };
  // The expected figures follow 1 - sqrt(1 - x * x): 0.5 gives 1 - sqrt(0.75), about 0.134. Inputs
  // outside 0 to 1 are clamped, so -1 gives 0 and 2 gives 1.
  const Case arcs[] = {{-1, 0}, {0, 0}, {0.5, 0.1339745962155614}, {1, 1}, {2, 1}};
  for (const Case& c : arcs) {
    CAPTURE(c.x);
    CHECK(ZJCSCircleArcTransform(c.x) == doctest::Approx(c.arc).epsilon(1e-15));
  }

  auto out = View::initWithFrame({});
  auto in = View::initWithFrame({});
  struct Fade {
    double progress, out_alpha, in_alpha;
  };
  // Equal power means the squares of the two alphas add up to 1: half way both are cos(pi / 4),
  // about 0.707, and 0.5 + 0.5 is 1. Progress of -1 counts as 0.
  const Fade fades[] = {
      {-1, 1, 0}, {0, 1, 0}, {0.5, std::cos(M_PI / 4), std::cos(M_PI / 4)}, {1, 0, 1}};
  for (const Fade& f : fades) {
    CAPTURE(f.progress);
    ZJCSCrossFadeViews({out}, {in}, f.progress);
    CHECK(out->alpha() == doctest::Approx(f.out_alpha).epsilon(1e-12));
    CHECK(in->alpha() == doctest::Approx(f.in_alpha).epsilon(1e-12));
  }
  // This is 0.35 in single precision widened to double, so it can be compared exactly.
  CHECK(ZJCSDefaultHighlightFadeAlphaFraction() == 0.3499999940395355);
}

TEST_CASE_FIXTURE(Fresh, "fading to an alpha eases by direction and hides what ends invisible") {
  auto root = View::initWithFrame({{0, 0}, {100, 100}});
  auto shown = View::initWithFrame({{0, 0}, {10, 10}});
  auto faint = View::initWithFrame({{0, 0}, {10, 10}});
  root->addSubview(shown);
  root->addSubview(faint);
  faint->setAlpha(0);
  faint->setHidden(true);
  std::vector<bool> completions;
  auto record = [&](bool finished) { completions.push_back(finished); };

  ZJCSTransitionViewsVisibilityWithAlpha({faint}, record, 0.5, 0.2);
  CHECK_FALSE(faint->isHidden());  // shown at once
  auto fade = faint->layer()->animationForKey("ZJCSViewTransitions.opacity");
  REQUIRE(fade != nullptr);
  double x1, y1;
  // An ease-in or ease-in-ease-out function would have its first control point at x 0.42.
  fade->timingFunction()->getControlPoint(1, &x1, &y1);
  CHECK(x1 == 0);  // ease out: from nothing to something
  Vsync::step(20);
  CHECK(completions == std::vector<bool>{true});

  // The target of -3 counts as 0. Two views fade in one call, and the completion is heard once for
  // both.
  ZJCSTransitionViewsVisibilityWithAlpha({shown, faint}, record, -3, 0.2);
  Vsync::step(20);
  CHECK(completions == std::vector<bool>{true, true});
  CHECK(shown->isHidden());
  CHECK(faint->isHidden());

  // Already at the target (1.7 counts as 1): neither animated nor re-shown.
  auto still = View::initWithFrame({{0, 0}, {10, 10}});
  root->addSubview(still);
  still->setHidden(true);
  ZJCSTransitionViewsVisibilityWithAlpha({still}, record, 1.7, 0.2);
  // The completion is called even with nothing to animate, and at once, as no step comes in
  // between.
  CHECK(completions.size() == 3);
  CHECK(still->isHidden());
  CHECK_FALSE(still->layer()->hasAnimations());
}

TEST_CASE_FIXTURE(Fresh, "a morph animates what changed and cross-fades content at half time") {
  auto root = View::initWithFrame({{0, 0}, {200, 200}});
  auto moving = View::initWithFrame({{0, 0}, {40, 40}});
  auto content = View::initWithFrame({{50, 50}, {40, 20}});
  root->addSubview(moving);
  root->addSubview(content);
  std::vector<std::string> log;
  auto record = [&](const char* what) {
    // The returned closure outlives this call, so it copies the pointer in what and refers by
    // reference just to the log of the enclosing case.
    return [&log, what](bool finished) {
      log.push_back(std::string(what) + (finished ? " true" : " false"));
    };
  };

  // Nothing changed and nothing fades: done at once.
  ZJCSMorphViewsWithContentFading({moving}, nullptr, {}, record("midpoint"), record("done"), 0.4);
  CHECK(log == std::vector<std::string>{"midpoint true", "done true"});
  CHECK_FALSE(moving->layer()->hasAnimations());

  log.clear();
  // 0.4 s is 24 frames: the snapshot fades during the first 12 and the content fades in during the
  // other 12. The checks below sit at frames 3, 15 and 30.
  ZJCSMorphViewsWithContentFading(
      {moving}, [&] { moving->setFrame({{100, 0}, {40, 40}}); }, {content}, record("midpoint"),
      record("done"), 0.4);
  CHECK(moving->layer()->animationForKey("ZJCSViewTransitions.position") != nullptr);
  CHECK(root->layer()->sublayers().size() == 3);  // the content's snapshot on top
  Vsync::step(3);
  CHECK(content->layer()->presentationLayer()->opacity() == 0);  // held invisible
  Vsync::step(12);  // past 0.2 s: the snapshot is gone, the content fades back in
  CHECK(log == std::vector<std::string>{"midpoint true"});
  CHECK(root->layer()->sublayers().size() == 2);
  Vsync::step(15);
  CHECK(log == std::vector<std::string>{"midpoint true", "done true"});
  CHECK(content->layer()->presentationLayer()->opacity() == 1);

  // An interrupted first half: the midpoint hears false and no fade-in starts.
  log.clear();
  ZJCSMorphViewsWithContentFading({}, nullptr, {content}, record("midpoint"), record("done"), 0.4);
  Vsync::step();
  // Cuts off the animation that holds the content invisible, while the snapshot goes on fading.
  content->layer()->removeAllAnimations();
  Vsync::step(15);  // the snapshot's fade ends
  CHECK(log == std::vector<std::string>{"midpoint false", "done false"});
  CHECK_FALSE(content->layer()->hasAnimations());
}

TEST_CASE("numbered curves map to timing functions and option bits") {
  using C = KVTx_WDZAnimationCurve;
  // Points 1 and 2 are the inner control points; 0 and 3 are the fixed ends of the curve. The
  // function must not be null, which is why the result for 7 is compared with nullptr directly.
  auto points = [](const C::TimingFunction& f) {
    double x1, y1, x2, y2;
    f->getControlPoint(1, &x1, &y1);
    f->getControlPoint(2, &x2, &y2);
    return std::vector<double>{x1, y1, x2, y2};
  };
  CHECK(points(C::animationTimingFunctionForCurve(4)) ==
        points(C::animationTimingFunctionForCurve(0)));
  CHECK(points(C::animationTimingFunctionForCurve(5)) ==
        points(C::animationTimingFunctionForCurve(2)));
  CHECK(points(C::animationTimingFunctionForCurve(6)) ==
        points(C::animationTimingFunctionForCurve(1)));
  CHECK(C::animationTimingFunctionForCurve(7) == nullptr);
  // 0.4f widened to double is not the double 0.4, and these vectors are compared exactly.
  CHECK(points(C::vorantEaseInOut()) ==
        std::vector<double>{static_cast<double>(0.4f), 0, static_cast<double>(0.2f), 1});
  // The shift has no range check: 7 becomes 458752 although it has no timing function.
  CHECK(KVTx_TQFAnimationOptionsFromAnimationCurve(7) == (7u << 16));
}

TEST_CASE_FIXTURE(Fresh, "keyframes animate their share of the duration under their curve") {
  using C = KVTx_WDZAnimationCurve;
  auto points = [](const std::shared_ptr<const MediaTimingFunction>& f) {
    double x1, y1, x2, y2;
    f->getControlPoint(1, &x1, &y1);
    f->getControlPoint(2, &x2, &y2);
    return std::vector<double>{x1, y1, x2, y2};
  };
  auto fading = View::initWithFrame({{0, 0}, {10, 10}});
  auto moving = View::initWithFrame({{0, 0}, {10, 10}});
  auto plain = View::initWithFrame({{0, 0}, {10, 10}});
  // Virtual time stands still until the next step, so begin times can be measured from this
  // reading.
  const double start = platform::quartzcore::CurrentMediaTime();
  bool finished = false;
  View::animateKeyframesWithDuration(
      2, 0, 0,
      [&] {
        // Start and duration are shares of the 2 s: 0.25 begins at 0.5 s and 0.5 lasts 1 s.
        KVTx_wdz_addKeyframeWithRelativeStartTime(0.25, 0.5, 1, [&] { fading->setAlpha(0); });
        KVTx_wdz_addKeyframeWithRelativeStartTime(0, 1, 3, [&] { moving->setCenter({40, 40}); });
        // A keyframe of a curve without a timing function keeps the keyframe block's curve.
        KVTx_wdz_addKeyframeWithRelativeStartTime(0.5, 0.5, 9, [&] { plain->setAlpha(0.5); });
      },
      [&](bool f) { finished = f; });
  const auto fade = fading->layer()->animationForKey("opacity");
  REQUIRE(fade != nullptr);
  CHECK(fade->duration() == doctest::Approx(1));
  CHECK(fade->beginTime() == doctest::Approx(start + 0.5));
  CHECK(points(fade->timingFunction()) == points(C::animationTimingFunctionForCurve(1)));
  const auto move = moving->layer()->animationForKey("position");
  REQUIRE(move != nullptr);
  CHECK(move->duration() == doctest::Approx(2));
  CHECK(points(move->timingFunction()) == points(C::linear()));
  const auto half = plain->layer()->animationForKey("opacity");
  REQUIRE(half != nullptr);
  // Curve 9 sets no function, so the surrounding block's ease-in-ease-out shows through.
  CHECK(points(half->timingFunction()) == points(C::animationTimingFunctionForCurve(0)));

  // The block's completion waits for every keyframe.
  Vsync::step(114);  // 1.9 s
  CHECK_FALSE(finished);
  // 114 + 12 frames are 2.1 s, past the end of the whole block.
  Vsync::step(12);
  CHECK(finished);

  // Outside a keyframe animation a keyframe's changes are made at once.
  KVTx_wdz_addKeyframeWithRelativeStartTime(0, 1, 1, [&] { fading->setAlpha(1); });
  CHECK(fading->layer()->animationForKey("opacity") == nullptr);
  CHECK(fading->alpha() == 1);
}

TEST_CASE("arc control points bow moves into circular arcs") {
  // In order, the moves are diagonal, horizontal both ways, vertical, shallow and empty. The
  // diagonal gives a quarter circle of radius 100, with control points 55.23 along each end
  // tangent. Both horizontal moves dip to the same y of 3.07, because the dip goes downwards
  // whatever the direction, and the vertical one has its control points on its ends.
  struct Case {
    Point from, to, first, second;
  };
  // Expected figures from python3's math module.
  const Case cases[] = {
      {{0, 0}, {100, 100}, {55.2284777164459, 0}, {100, 44.7715222835541}},
      {{0, 0}, {100, 0}, {35.070243827826, 3.068248762025}, {64.929756172174, 3.068248762025}},
      {{100, 0}, {0, 0}, {64.929756172174, 3.068248762025}, {35.070243827826, 3.068248762025}},
      {{0, 0}, {0, 100}, {0, 0}, {0, 100}},
      {{0, 0}, {100, 50}, {40.754092693597, 0}, {75.547544383842, 17.396725845122}},
      {{7, 7}, {7, 7}, {7, 7}, {7, 7}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.to.x);
    CAPTURE(c.to.y);
    const auto [first, second] = KVTx_WDZAnimationCurve::vorantArcFromPoint(c.from, c.to, 10, 90);
    CHECK(first.x == doctest::Approx(c.first.x).epsilon(1e-11));
    CHECK(first.y == doctest::Approx(c.first.y).epsilon(1e-11));
    CHECK(second.x == doctest::Approx(c.second.x).epsilon(1e-11));
    CHECK(second.y == doctest::Approx(c.second.y).epsilon(1e-11));
  }
  CHECK(WDZRadiusToCoverRectFromOrigin({{0, 0}, {3, 4}}, {0, 0}) == 5);
  // The exact 5 above stays 5, while about 3.61 from this origin is rounded up.
  CHECK(WDZRadiusToCoverRectFromOrigin({{0, 0}, {3, 4}}, {1, 1}) == 4);
  CHECK(WDZHypotenuseFromRect({{10, 10}, {3, 4}}) == 5);
}

TEST_CASE("committing an animation writes its end values, skipping additive ones") {
  auto layer = Layer::create();
  auto additive = BasicAnimation::animationWithKeyPath("opacity");
  // The 0.1 is an offset, so the layer must keep its default opacity of 1.
  additive->setAdditive(true);
  additive->setToValue(LayerValue::number(0.1));
  auto keyframes = platform::quartzcore::KeyframeAnimation::animationWithKeyPath("cornerRadius");
  keyframes->setValues({LayerValue::number(1), LayerValue::number(6)});
  auto group = platform::quartzcore::AnimationGroup::animation();
  // Passing both through a group also covers the walk over its members.
  group->setAnimations({additive, keyframes});
  KVTx_WDZAnimation::commitAnimation(*group, *layer);
  CHECK(layer->opacity() == 1);
  CHECK(layer->cornerRadius() == 6);
  CHECK_FALSE(layer->hasAnimations());
}

TEST_CASE_FIXTURE(Fresh, "curve animations with options pass the linear curve bits") {
  auto root = View::initWithFrame({{0, 0}, {100, 100}});
  auto view = View::initWithFrame({{0, 0}, {10, 10}});
  root->addSubview(view);
  // Curve 2 is ease-out, yet the added option bits ask for linear; the points read below tell
  // which one took effect.
  KVTx_wdz_animateWithDuration(0.5, 0, 2, 0, [&] { view->setAlpha(0.5); }, nullptr);
  auto fade = view->layer()->animationForKey("opacity");
  REQUIRE(fade != nullptr);
  double x1, y1, x2, y2;
  fade->timingFunction()->getControlPoint(1, &x1, &y1);
  fade->timingFunction()->getControlPoint(2, &x2, &y2);
  // The view stand-in lets a block's own curve bits win over the transaction's function.
  CHECK(std::vector<double>{x1, y1, x2, y2} == std::vector<double>{0, 0, 1, 1});

  // The spring form springs; the transitions pass the linear bits along with their own.
  KVTx_wdz_animateWithDuration(0.5, 0, 2, 0.7, 0, 0, [&] { view->setCenter({50, 50}); }, nullptr);
  CHECK(std::dynamic_pointer_cast<platform::quartzcore::SpringAnimation>(
            view->layer()->animationForKey("position")) != nullptr);
  // Clears the fade and the spring, so the animations checked next come from the transition.
  view->layer()->removeAllAnimations();
  KVTx_wdz_transitionWithView(
      *view, 0.5, 2, platform::uikit::kViewAnimationOptionTransitionCrossDissolve,
      [&] { view->setTag(4); }, nullptr);
  CHECK(view->tag() == 4);
  // The cross-dissolve lays a fading picture over the view as a second subview of root, which is
  // gone again once the 0.5 s are over.
  REQUIRE(root->subviews().size() == 2);
  auto picture_fade = root->subviews().back()->layer()->animationForKey("opacity");
  REQUIRE(picture_fade != nullptr);
  picture_fade->timingFunction()->getControlPoint(2, &x2, &y2);
  CHECK(std::vector<double>{x2, y2} == std::vector<double>{1, 1});
  Vsync::step(60);
  CHECK(root->subviews().size() == 1);

  auto next = View::initWithFrame({{0, 0}, {10, 10}});
  bool replaced = false;
  // With a duration of 0 the replacement needs no frame steps, just the flush that follows.
  KVTx_wdz_transitionFromView(view, next, 0, 0, 0, [&](bool f) { replaced = f; });
  Transaction::flush();
  CHECK(replaced);
  CHECK(root->subviews() == std::vector<std::shared_ptr<View>>{next});
}

}  // namespace kvt_ui_animation_test
