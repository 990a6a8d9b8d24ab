/*
 * Drives the tap, long-press, pan, screen-edge, pinch and rotation recognisers with scripted
 * fingers and checks the states their actions report. Each test or table row builds a fresh Stage,
 * whose arena takes touches and clock steps with explicit times in seconds, so nothing waits for
 * real time. Failing calls no action, so a gesture that never began leaves the state list empty.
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

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kvt_gesture_recognizers_test {

using namespace platform::uikit;
using S = GestureRecognizerState;

// A window of 400 x 300 points; the recognisers sit on a subview at (100, 50), so locations in
// the view are window locations minus that origin.
struct Stage {
  std::shared_ptr<Window> window = Window::initWithFrame({{0, 0}, {400, 300}});
  std::shared_ptr<View> view = View::initWithFrame({{100, 50}, {300, 250}});
  std::shared_ptr<GestureArena> arena;
  std::vector<S> states;

  Stage() {
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = GestureArena::arenaForWindow(window);
  }
  template <typename T>
  std::shared_ptr<T> add() {
    // The action captures the Stage by address, so a Stage must stay where it was built.
    // Recognisers added to the same Stage share one list, which holds their reports in the order
    // they fired.
    auto r = std::make_shared<T>([this](GestureRecognizer& g) { states.push_back(g.state()); });
    view->addGestureRecognizer(r);
    return r;
  }
};

TEST_CASE("taps: counts, fingers, movement and timing decide") {
  struct Case {
    const char* name;
    int taps, fingers;
    double move, hold, gap;
    bool recognised;
  } cases[] = {
      {"one tap", 1, 1, 0, 0.1, 0, true},
      {"moved 12 points", 1, 1, 12, 0.1, 0, false},
      {"held 1 s", 1, 1, 0, 1.0, 0, false},
      {"double tap", 2, 1, 0, 0.1, 0.3, true},
      {"second tap too late", 2, 1, 0, 0.1, 0.6, false},
      {"two-finger tap", 1, 2, 0, 0.1, 0, true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Stage s;
    auto tap = s.add<TapGestureRecognizer>();
    tap->setNumberOfTapsRequired(c.taps);
    tap->setNumberOfTouchesRequired(c.fingers);
    double t = 5;
    for (int i = 0; i < c.taps; ++i) {
      for (int f = 0; f < c.fingers; ++f) s.arena->fingerDown(f, {150.0 + 20 * f, 100}, t);
      for (int f = 0; f < c.fingers; ++f)
        s.arena->fingerMove(f, {150.0 + 20 * f + c.move, 100}, t + c.hold / 2);
      std::vector<std::pair<int, Point>> lifts;
      for (int f = 0; f < c.fingers; ++f) lifts.push_back({f, {150.0 + 20 * f + c.move, 100}});
      s.arena->fingersUp(lifts, t + c.hold);
      t += c.hold + c.gap;
    }
    // One more second lets any wait for a further tap run out before the states are compared.
    s.arena->advanceTo(t + 1);
    CHECK(s.states == (c.recognised ? std::vector<S>{S::kEnded} : std::vector<S>{}));
    if (c.recognised && c.fingers == 2) {
      // The fingers are at x 150 and 170, so their centroid is 160, or 60 in the view; y is 100 -
      // 50.
      const Point p = tap->locationInView(s.view.get());
      CHECK(p.x == doctest::Approx(60));
      CHECK(p.y == doctest::Approx(50));
    }
  }
}

TEST_CASE("a long press begins after its duration, follows moves and ends on the lift") {
  Stage s;
  auto press = s.add<LongPressGestureRecognizer>();
  s.arena->fingerDown(1, {200, 100}, 1);
  // The finger landed at 1, so 1.49 is just short of the 0.5 s press and 1.5 reaches it exactly.
  s.arena->advanceTo(1.49);
  CHECK(s.states.empty());
  s.arena->advanceTo(1.5);
  s.arena->fingerMove(1, {260, 100}, 1.6);  // far, but it already began
  s.arena->fingerUp(1, {260, 100}, 1.7);
  CHECK(s.states == std::vector<S>{S::kBegan, S::kChanged, S::kEnded});

  SUBCASE("a tap first, then a short hold: the tap-drag form") {
    // doctest runs the case again from the top for each subcase, so the three states of the first
    // press are in the list by now.
    s.states.clear();
    press->setNumberOfTapsRequired(1);
    press->setMinimumPressDuration(0.1);
    s.arena->fingerDown(1, {200, 100}, 3);
    s.arena->fingerUp(1, {200, 100}, 3.05);
    s.arena->fingerDown(1, {200, 100}, 3.2);
    // The second touch landed at 3.2 and the duration is now 0.1 s, so the press is due at 3.3.
    s.arena->advanceTo(3.31);
    CHECK(s.states == std::vector<S>{S::kBegan});
    CHECK(press->locationInView(s.view.get()).x == doctest::Approx(100));
  }
  SUBCASE("moving before it begins fails it") {
    s.states.clear();
    s.arena->fingerDown(1, {200, 100}, 3);
    s.arena->fingerMove(1, {215, 100}, 3.1);
    s.arena->advanceTo(4);
    // Read while the finger is still down: once the touches are over, a recogniser goes back to
    // possible.
    CHECK(press->state() == S::kFailed);
    s.arena->fingerUp(1, {215, 100}, 4.1);
    CHECK(s.states.empty());
  }
}

TEST_CASE("a pan begins past 10 points and reports translation and velocity") {
  Stage s;
  auto pan = s.add<PanGestureRecognizer>();
  s.arena->fingerDown(1, {150, 100}, 1);
  s.arena->fingerMove(1, {158, 100}, 1 + 1.0 / 60);
  CHECK(s.states.empty());
  // 2000 points per second to the right, 60 samples a second.
  for (int i = 2; i <= 12; ++i) s.arena->fingerMove(1, {150 + 2000.0 * i / 60, 100}, 1 + i / 60.0);
  CHECK(s.states.front() == S::kBegan);
  CHECK(pan->velocityInView(s.view.get()).x == doctest::Approx(2000));
  // At i = 12 the finger is at x 550, 400 from where it landed: the translation counts the points
  // travelled before the pan began.
  CHECK(pan->translationInView(s.view.get()).x == doctest::Approx(400));
  // A second finger does not make the translation jump.
  s.arena->fingerDown(2, {150, 200}, 1.25);
  // The centroid went from (550, 100) to (350, 150) when the finger landed, yet the translation
  // must stay at 400.
  CHECK(pan->translationInView(nullptr).x == doctest::Approx(400));
  s.arena->fingersMove({{1, {560, 100}}, {2, {160, 200}}}, 1.3);
  // Both fingers moved 10 points right, so the centroid did too, and that adds to the 400 already
  // there.
  CHECK(pan->translationInView(nullptr).x == doctest::Approx(410));
  pan->setTranslation({0, 0}, s.view.get());
  CHECK(pan->translationInView(nullptr).x == doctest::Approx(0));
  s.arena->fingersUp({{1, {560, 100}}, {2, {160, 200}}}, 1.35);
  CHECK(s.states.back() == S::kEnded);
}

TEST_CASE("a screen-edge pan starts only from its edge, moving away from it") {
  struct Case {
    Point from, to;
    bool begins;
  } cases[] = {
      {{5, 100}, {60, 100}, true},     // from the left edge, rightwards
      {{5, 100}, {5, 160}, false},     // along the edge
      {{100, 100}, {160, 100}, false}, // not at the edge
  };
  for (const auto& c : cases) {
    Stage s;
    // The view now fills the window, so x = 5 is 5 points from the left edge in both.
    s.view->setFrame({{0, 0}, {400, 300}});
    auto edge = s.add<ScreenEdgePanGestureRecognizer>();
    edge->setEdges(kRectEdgeLeft);
    s.arena->fingerDown(1, c.from, 1);
    s.arena->fingerMove(1, c.to, 1.1);
    CHECK((!s.states.empty() && s.states.front() == S::kBegan) == c.begins);
  }
}

TEST_CASE("pinch and rotation follow two fingers; a trackpad pinch has none") {
  Stage s;
  auto pinch = s.add<PinchGestureRecognizer>();
  auto rotation = s.add<RotationGestureRecognizer>();
  auto delegate = std::make_shared<GestureRecognizerDelegate>();
  struct Together : GestureRecognizerDelegate {
    bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                            GestureRecognizer&) override {
      return true;
    }
  };
  // Recognisers hold their delegate weakly, so this pointer has to live as long as the test.
  // Setting it on the pinch alone is enough, since one delegate's yes lets both run.
  auto together = std::make_shared<Together>();
  pinch->setDelegate(together);
  s.arena->fingerDown(1, {200, 150}, 1);
  s.arena->fingerDown(2, {300, 150}, 1);
  // Apart to 200 points, turned by 90°.
  s.arena->fingersMove({{1, {250, 50}}, {2, {250, 250}}}, 1.5);
  // The distance grew from 100 to 200 points and the angle went from 0 to 90°, clockwise because y
  // points down. Both moves arrive in one event, so the states below are still began; another move
  // would make them changed.
  CHECK(pinch->scale() == doctest::Approx(2));
  CHECK(rotation->rotation() == doctest::Approx(std::numbers::pi / 2));
  CHECK(pinch->state() == S::kBegan);
  CHECK(rotation->state() == S::kBegan);
  // One finger up holds the scale; the last one ends both.
  s.arena->fingerUp(1, {250, 50}, 1.6);
  s.arena->fingerMove(2, {250, 280}, 1.7);
  CHECK(pinch->scale() == doctest::Approx(2));
  s.arena->fingerUp(2, {250, 280}, 1.8);
  CHECK(pinch->state() == S::kPossible);

  s.states.clear();
  s.arena->trackpadPinchBegan({250, 100}, 2);
  s.arena->trackpadPinchChanged(1.5, 2.5);
  CHECK(pinch->scale() == doctest::Approx(1.5));
  // The scale grew by 0.5 in 0.5 s, hence 1 per second.
  CHECK(pinch->velocity() == doctest::Approx(1));
  CHECK(pinch->locationInView(s.view.get()).x == doctest::Approx(150));
  s.arena->trackpadPinchEnded(2.6);
  // The rotation recogniser reports into the same list but adds nothing, as it leaves the base
  // class's empty transformEvent in place.
  CHECK(s.states == std::vector<S>{S::kBegan, S::kChanged, S::kEnded});
}

}  // namespace kvt_gesture_recognizers_test
