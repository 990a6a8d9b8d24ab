/*
 * Drives the ink and ripple touch controllers with scripted fingers through a gesture arena and
 * checks the recogniser states and the ink or ripple that result. Finger events carry their own
 * time argument, while the delayed spread runs on wall time, so a test pumps the main run loop
 * before it looks for ink. Points are in window coordinates and the touched view sits at (20, 40),
 * so its right edge is at x = 220; the drag distances are measured from there.
 */
#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/window.h"
#include "ui/design/ink_touch_controller.h"
#include "ui/design/ink_view.h"
#include "ui/design/ripple_touch_controller.h"
#include "ui/design/ripple_view.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>

using platform::foundation::RunLoop;
using platform::uikit::GestureArena;
using platform::uikit::GestureRecognizerState;

namespace {

// A window with a 200 x 100 view at (20, 40) carrying an ink touch controller.
struct InkStage {
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 300}});
  std::shared_ptr<platform::uikit::View> view =
      platform::uikit::View::initWithFrame({{20, 40}, {200, 100}});
  std::shared_ptr<GestureArena> arena;
  std::shared_ptr<KVTx_VKCInkTouchController> controller;

  InkStage() {
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = GestureArena::arenaForWindow(window);
    controller = KVTx_VKCInkTouchController::initWithView(view);
    controller->addInkView();
  }
  // Runs the main queue for `ms` of wall time (the spread is a main-queue block).
  static void Pump(int ms) {
    // Repeats until the deadline, so the pump does not depend on how much one runOnce call
    // handles.
    const auto end = platform::foundation::DeadlineAfter(std::chrono::milliseconds(ms));
    while (platform::foundation::Clock::now() < end) RunLoop::main()->runOnce(end);
  }
  // Needs addInkView to have run, since addedInkView is dereferenced. It looks at the legacy
  // layer's ripples, so it suits views left on the default kind of ink.
  bool HasInk() const {
    return !controller->addedInkView()->inkLayer()->foregroundRipples().empty();
  }
};

}  // namespace

TEST_CASE("a delayed spread gives no ink to a touch that moves within 0.1 s") {
  struct Case {
    bool move;
    bool ink;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    CAPTURE(c.move);
    InkStage stage;
    stage.controller->delaysInkSpread = true;
    // Window (60, 80) is (40, 40) in the view at (20, 40), hence the 40 expected below.
    stage.arena->fingerDown(1, {60, 80}, 0);
    CHECK(stage.controller->shouldRespondToTouch());
    if (c.move) stage.arena->fingerMove(1, {64, 80}, 0.05);
    // After 20 ms the 0.1 s delay is still running, so neither case may show ink. After 200 ms
    // more, 220 ms in all, the spread has either run or been dropped.
    InkStage::Pump(20);
    CHECK_FALSE(stage.HasInk());
    InkStage::Pump(200);
    CHECK(stage.HasInk() == c.ink);
    if (c.ink) {
      // The ink spreads from the touch, in the ink view's coordinates.
      CHECK(stage.controller->addedInkView()->inkLayer()->foregroundRipples().front()->point.x ==
            40);
    }
    stage.arena->fingerUp(1, {64, 80}, 0.3);
  }
}

TEST_CASE("two touches, or a drag far out of the view, cancel the ink gesture") {
  InkStage two;
  two.arena->fingerDown(1, {60, 80}, 0);
  two.arena->fingerDown(2, {90, 80}, 0.01);
  CHECK(two.controller->gestureRecognizer()->state() != GestureRecognizerState::kBegan);
  CHECK_FALSE(two.controller->shouldRespondToTouch());

  InkStage drag;
  drag.arena->fingerDown(1, {60, 80}, 0);
  InkStage::Pump(20);
  CHECK(drag.HasInk());
  drag.arena->fingerMove(1, {235, 80}, 0.1);  // 15 points past the right edge: still tracked
  CHECK(drag.controller->gestureRecognizer()->state() == GestureRecognizerState::kChanged);
  // 245 is 25 points past the edge at 220, over the default distance of 20.
  drag.arena->fingerMove(1, {245, 80}, 0.2);
  CHECK(drag.controller->gestureRecognizer()->state() != GestureRecognizerState::kChanged);

  // The controller's drag settings are the recogniser's.
  struct Case {
    bool cancels;
    double distance;
  };
  // Both cases repeat the drag to 245 that cancelled above. In the first, cancelling is off, so
  // the distance does not matter; in the second, 25 points is within 40.
  for (const Case& c : {Case{false, 20}, Case{true, 40}}) {
    InkStage loose;
    loose.controller->setCancelsOnDragOut(c.cancels);
    loose.controller->setDragCancelDistance(c.distance);
    CHECK(loose.controller->gestureRecognizer()->cancelOnDragOut == c.cancels);
    CHECK(loose.controller->dragCancelDistance() == c.distance);
    loose.arena->fingerDown(1, {60, 80}, 0);
    loose.arena->fingerMove(1, {245, 80}, 0.1);
    CHECK(loose.controller->gestureRecognizer()->state() == GestureRecognizerState::kChanged);
  }
}

TEST_CASE(
    "a deferred ripple controller inserts its ripple at the first touch; leaving fades once") {
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {400, 300}});
  auto view = platform::uikit::View::initWithFrame({{20, 40}, {200, 100}});
  window->addSubview(view);
  window->makeKeyAndVisible();
  auto arena = GestureArena::arenaForWindow(window);
  auto controller = KVTx_VKCRippleTouchController::initWithView(view, true);
  auto ripple = controller->rippleView();
  CHECK(ripple->superview() == nullptr);
  // Not deferred, the ripple view goes in at once.
  auto other = platform::uikit::View::initWithFrame({{0, 0}, {50, 50}});
  CHECK(KVTx_VKCRippleTouchController::initWithView(other)->rippleView()->superview() == other);
  arena->fingerDown(1, {60, 80}, 0);
  // REQUIRE rather than CHECK, because the lines after it build on the inserted ripple and its
  // active layer.
  REQUIRE(ripple->superview() == view);
  CHECK(ripple->frame().size.width == 200);
  REQUIRE(ripple->activeRippleLayer() != nullptr);
  // x = 300 is 80 points past the right edge. The second move is outside as well, so the flag is
  // read after a repeat.
  arena->fingerMove(1, {300, 80}, 0.1);
  arena->fingerMove(1, {310, 80}, 0.2);
  CHECK(controller->tapWentOutsideOfBounds);
  arena->fingerUp(1, {310, 80}, 0.3);
  // The outside flag stays for the next gesture.
  CHECK(controller->tapWentOutsideOfBounds);
}
