/*
 * Drives recognisers through a window's arena with injected fingers and explicit media times, so
 * each case sets the clock itself. The recognisers of a scene append their name and state number
 * to one shared log; comparing that string checks which actions ran, in which states and in what
 * order. In the expected strings 1 is began, 2 changed, 3 ended and 4 cancelled. The last case
 * swaps the fixed scripts for a random one and checks only the final states.
 */
#include "platform/uikit/gesture_arena.h"

#include "platform/uikit/gesture_long_press.h"
#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_rotation.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"

#include <doctest/doctest.h>

#include <random>
#include <string>
#include <vector>

namespace kvt_gesture_arena_test {

using namespace platform::uikit;
using S = GestureRecognizerState;

// A window of 400 x 300 points with one full-size subview holding the recognisers.
struct Scene {
  std::shared_ptr<Window> window = Window::initWithFrame({{0, 0}, {400, 300}});
  std::shared_ptr<View> view = View::initWithFrame({{0, 0}, {400, 300}});
  std::shared_ptr<GestureArena> arena;
  std::string log;  // "<name><state>" for every action, in order

  Scene() {
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = GestureArena::arenaForWindow(window);
  }
  template <typename T>
  std::shared_ptr<T> add(const std::string& name) {
    // The action holds a raw pointer to the scene, so the scene must stay at its address for as
    // long as the recogniser can fire.
    auto recognizer = std::make_shared<T>([this, name](GestureRecognizer& r) {
      log += name + std::to_string(static_cast<int>(r.state())) + " ";
    });
    view->addGestureRecognizer(recognizer);
    return recognizer;
  }
  void tap(Point p, double t) {
    arena->fingerDown(1, p, t);
    arena->fingerUp(1, p, t + 0.05);
  }
};

struct Delegate : GestureRecognizerDelegate {
  bool simultaneous = false;
  bool begin = true;
  bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
  bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                          GestureRecognizer&) override {
    return simultaneous;
  }
};

TEST_CASE("a recogniser that requires another to fail waits for it, then acts or fails") {
  Scene s;
  auto single = s.add<TapGestureRecognizer>("single");
  auto twice = s.add<TapGestureRecognizer>("double");
  twice->setNumberOfTapsRequired(2);
  single->requireGestureRecognizerToFail(twice);

  SUBCASE("one tap: the single tap fires once the double tap gives up") {
    s.tap({50, 50}, 10);
    CHECK(s.log.empty());
    // The finger lifted at 10.05, so this is 0.45 s later and a second tap may still come; 10.6 is
    // 0.55 s later, by which time the double tap must have given up.
    s.arena->advanceTo(10.5);
    CHECK(s.log.empty());
    s.arena->advanceTo(10.6);
    CHECK(s.log == "single3 ");
    CHECK(single->state() == S::kPossible);  // reset once everything finished
  }
  SUBCASE("two quick taps: only the double tap fires") {
    s.tap({50, 50}, 10);
    s.tap({52, 50}, 10.2);
    CHECK(s.log == "double3 ");
    // Nothing new by 12 shows that the single tap was dropped, not just held back.
    s.arena->advanceTo(12);
    CHECK(s.log == "double3 ");
  }
}

TEST_CASE("a recogniser that began excludes others unless they may work together") {
  for (bool together : {false, true}) {
    CAPTURE(together);
    Scene s;
    auto delegate = std::make_shared<Delegate>();
    delegate->simultaneous = together;
    auto pan = s.add<PanGestureRecognizer>("pan");
    auto press = s.add<LongPressGestureRecognizer>("press");
    pan->setDelegate(delegate);
    // The 30-point drag would otherwise exceed the press's default limit of 10 points and fail it
    // before exclusion could be tested.
    press->setAllowableMovement(1000);
    s.arena->fingerDown(1, {100, 100}, 1);
    s.arena->fingerMove(1, {130, 100}, 1.1);   // the pan begins
    s.arena->fingerMove(1, {130, 100}, 1.7);   // held: the press would begin now
    s.arena->fingerUp(1, {130, 100}, 1.8);
    // At 1.7 the finger has been down 0.7 s, over the 0.5 s minimum. Due timers fire before the
    // move is delivered, which is why press1 precedes pan2. Only the pan has a delegate, so its
    // consent alone has to be enough.
    CHECK(s.log == (together ? "pan1 press1 pan2 press2 pan3 press3 " : "pan1 pan2 pan3 "));
  }
}

TEST_CASE("a delegate that refuses the begin fails the recogniser") {
  Scene s;
  auto delegate = std::make_shared<Delegate>();
  delegate->begin = false;
  auto pan = s.add<PanGestureRecognizer>("pan");
  pan->setDelegate(delegate);
  s.arena->fingerDown(1, {100, 100}, 1);
  s.arena->fingerMove(1, {150, 100}, 1.1);
  // The refusal shows as failed only while the finger is down; the lift lets the arena reset it,
  // hence the second state check below.
  CHECK(pan->state() == S::kFailed);
  s.arena->fingerUp(1, {150, 100}, 1.2);
  CHECK(s.log.empty());
  CHECK(pan->state() == S::kPossible);
}

TEST_CASE("disabling a running recogniser cancels it and stops its touches") {
  Scene s;
  auto pan = s.add<PanGestureRecognizer>("pan");
  s.arena->fingerDown(1, {100, 100}, 1);
  s.arena->fingerMove(1, {150, 100}, 1.1);
  pan->setEnabled(false);
  // Enabling again does not bring back the finger already down, because recognisers are picked
  // when a finger lands; the later move and lift log nothing.
  pan->setEnabled(true);
  s.arena->fingerMove(1, {200, 100}, 1.2);
  s.arena->fingerUp(1, {200, 100}, 1.3);
  CHECK(s.log == "pan1 pan4 ");
}

TEST_CASE("bad touches are ignored: NaN, an eleventh finger, fingers outside every view") {
  Scene s;
  auto pan = s.add<PanGestureRecognizer>("pan");
  const double nan = std::nan("");
  s.arena->fingerDown(1, {nan, 10}, 1);
  s.arena->fingerDown(1, {10, 10}, nan);
  CHECK(s.arena->fingersDown() == 0);
  // Ids 0 to 9 fill the ten places, so id 10 is the refused one and its later move must not shift
  // the pan's centroid.
  for (int f = 0; f < 11; ++f) s.arena->fingerDown(f, {10.0 + f, 10}, 2);
  CHECK(s.arena->fingersDown() == 10);
  CHECK(pan->numberOfTouches() == 10);
  s.arena->fingerMove(10, {300, 300}, 2.1);  // the ignored finger
  CHECK(pan->state() == S::kPossible);
  s.arena->cancelAllFingers(2.2);
  CHECK(s.arena->fingersDown() == 0);
  s.arena->fingerDown(1, {-50, 500}, 3);  // off the window: no recogniser sees it
  s.arena->fingerMove(1, {-10, 400}, 3.1);
  s.arena->fingerUp(1, {-10, 400}, 3.2);
  CHECK(s.log.empty());
}

// Random scripts of fingers, including NaN, huge and off-window points and times going back,
// must leave the arena consistent: nothing crashes, and all fingers up leaves every recogniser
// possible again.
TEST_CASE("random touch scripts never break the arena") {
  Scene s;
  s.add<PanGestureRecognizer>("a");
  s.add<PinchGestureRecognizer>("b");
  s.add<RotationGestureRecognizer>("c");
  auto twice = s.add<TapGestureRecognizer>("d");
  twice->setNumberOfTapsRequired(2);
  s.add<TapGestureRecognizer>("e")->requireGestureRecognizerToFail(twice);
  s.add<LongPressGestureRecognizer>("f");
  std::mt19937 random(69);
  std::uniform_real_distribution<double> coord(-100, 500);
  const double oddValues[] = {std::nan(""), 1e308, -1e308, INFINITY, 0};
  double t = 1;
  for (int step = 0; step < 5000; ++step) {
    const int finger = static_cast<int>(random() % 12);
    Point p{coord(random), coord(random)};
    if (random() % 50 == 0) p.x = oddValues[random() % 5];
    // Time gains 0 to 0.19 s a step, and about one step in 40 also loses 1 s, so the arena meets
    // times earlier than its last.
    t += (random() % 20) * 0.01 - (random() % 40 == 0 ? 1 : 0);
    switch (random() % 7) {
      case 0: case 1: s.arena->fingerDown(finger, p, t); break;
      case 2: case 3: s.arena->fingerMove(finger, p, t); break;
      case 4: s.arena->fingerUp(finger, p, t); break;
      case 5: s.arena->advanceTo(t); break;
      case 6:
        if (random() % 2) s.arena->trackpadPinchBegan(p, t);
        else s.arena->trackpadPinchEnded(t);
        break;
    }
  }
  s.arena->cancelAllFingers(t);
  s.arena->trackpadPinchEnded(t);
  // Ten more seconds go far beyond the tap and press limits used here, so nothing may still be
  // waiting.
  s.arena->advanceTo(t + 10);
  for (const auto& r : s.view->gestureRecognizers()) CHECK(r->state() == S::kPossible);
}

}  // namespace kvt_gesture_arena_test
