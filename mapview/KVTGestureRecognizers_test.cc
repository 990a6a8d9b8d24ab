/*
 * Plays scripted fingers through a gesture arena and checks which states, events and values the
 * recognisers report. Each run builds a fresh stage, hangs recognisers on its view, then feeds it
 * touches with explicit coordinates and times. Recognisers given the stage's recording action
 * append their state to one shared list, so a check on that list covers both which states were
 * reported and their order. The double-tap waits run on a virtual clock that moves only when a
 * test advances it, so nothing here sleeps.
 */
#include "mapview/KVTGestureRecognizers.h"

#include "mapview/KVTBlockingGestureRecognizer.h"
#include "platform/uikit/gesture_arena.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_gesture_recognizers_map_test {

using namespace platform::uikit;
using S = GestureRecognizerState;

// A window filled by one view, so a point has the same coordinates in both. The recorded states
// pile up for the stage's whole life; a test that plays two sequences on one stage sees both in
// the same list.
struct Stage {
  std::shared_ptr<Window> window = Window::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<View> view = View::initWithFrame({{0, 0}, {400, 400}});
  std::shared_ptr<GestureArena> arena;
  std::vector<S> states;

  Stage() {
    window->addSubview(view);
    window->makeKeyAndVisible();
    arena = GestureArena::arenaForWindow(window);
  }
  // The action captures this stage by address, so the stage must stay where it was built and
  // outlive every recogniser that may still call the action.
  GestureRecognizer::Action record() {
    return [this](GestureRecognizer& r) { states.push_back(r.state()); };
  }
};

// The monitor keeps only a weak reference to its delegate, so the test has to hold the log in a
// local variable or the events would go nowhere.
struct EventLog : KVTTouchMonitorDelegate {
  std::vector<int> events;
  void touchMonitor(KVTTouchMonitor&, int event) override { events.push_back(event); }
};

TEST_CASE("the touch monitor reports finger counts; a third finger changes nothing") {
  struct Case {
    const char* name;
    int fingers;
    std::vector<int> events;
  } cases[] = {
      {"one finger", 1, {1, 4}},
      {"two fingers, landing and lifting one after the other", 2, {1, 2, 3, 4}},
      {"three fingers", 3, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Stage s;
    auto monitor = KVTTouchMonitor::initWithTarget(nullptr);
    auto log = std::make_shared<EventLog>();
    monitor->setTouchMonitorDelegate(log);
    s.view->addGestureRecognizer(monitor);
    // Fingers land 50 points and one second apart, then lift in the order they landed. With three,
    // the monitor keeps fingers 0 and 1: lifting 0 gives 3, lifting 1 gives 4, and finger 2 adds
    // nothing.
    for (int f = 0; f < c.fingers; ++f) s.arena->fingerDown(f, {100.0 + 50 * f, 100}, 1 + f);
    for (int f = 0; f < c.fingers; ++f) s.arena->fingerUp(f, {100.0 + 50 * f, 100}, 5 + f);
    CHECK(log->events == c.events);
    // With three fingers the last lift belongs to the ignored one, so this also checks that such a
    // lift does not clear the 4.
    CHECK(monitor->lastEvent() == 4);
  }
}

// Each failing case breaks a single condition: a height gap of 120 against the limit of 100,
// travel of equal length but opposite sign, or travel of 4 against the 5 needed.
TEST_CASE("a tilt needs two fingers close in height moving up or down together") {
  struct Case {
    const char* name;
    double y1, y2, dy1, dy2;
    bool tilts;
  } cases[] = {
      {"together upwards", 200, 220, -30, -30, true},
      {"120 points apart vertically", 100, 220, -30, -30, false},
      {"opposite directions", 200, 220, -30, 30, false},
      {"under 5 points each", 200, 220, -4, -4, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Stage s;
    auto tilt = KVTTiltGestureRecognizer::initWithTarget(s.record());
    s.view->addGestureRecognizer(tilt);
    s.arena->fingerDown(1, {100, c.y1}, 1);
    s.arena->fingerDown(2, {200, c.y2}, 1);
    // Half the travel comes first, so that a tilt can begin on this event and change on the next.
    // At -30 the halfway step is -15, already past the 5 points; at -4 the steps are -2 and -4,
    // and neither is enough.
    s.arena->fingersMove({{1, {100, c.y1 + c.dy1 / 2}}, {2, {200, c.y2 + c.dy2 / 2}}}, 1.1);
    s.arena->fingersMove({{1, {100, c.y1 + c.dy1}}, {2, {200, c.y2 + c.dy2}}}, 1.2);
    if (c.tilts) {
      CHECK(s.states == std::vector<S>{S::kBegan, S::kChanged});
      // The mean of -30 and -30; counting from the halfway event where the tilt began would give
      // -15.
      CHECK(tilt->tiltAmount() == doctest::Approx(-30));  // from the start points, not the begin
    } else {
      CHECK(s.states.empty());
    }
    // Lifting both fingers resets the recogniser, which must clear the amount whether or not the
    // tilt ever began.
    s.arena->fingersUp({{1, {100, 0}}, {2, {200, 0}}}, 1.3);
    CHECK(tilt->tiltAmount() == 0);
  }
}

TEST_CASE("a trackpad pinch is noted until the recogniser resets") {
  Stage s;
  auto pinch = KVTPinchGestureRecognizer::initWithTarget(s.record());
  s.view->addGestureRecognizer(pinch);
  s.arena->trackpadPinchBegan({200, 200}, 1);
  CHECK(pinch->trackpadPinchEventReceived());
  s.arena->trackpadPinchChanged(1.2, 1.1);
  // A later event of the same pinch must not clear the note; only the reset that follows the end
  // does.
  CHECK(pinch->trackpadPinchEventReceived());
  s.arena->trackpadPinchEnded(1.2);
  CHECK_FALSE(pinch->trackpadPinchEventReceived());
  CHECK(s.states == std::vector<S>{S::kBegan, S::kChanged, S::kEnded});
}

// The recogniser takes an ordinary gesture delegate; deriving from both interfaces is what lets
// that one object also choose the wait.
struct Timeout : GestureRecognizerDelegate, KVTDoubleTapGestureRecognizerDelegate {
  double seconds = 0;
  double doubleTapTimeoutForTouch(const Touch&) override { return seconds; }
};

// doctest runs the body again for each subcase, so the loop over the cases is repeated with a new
// registry, clock and scheduler every time.
TEST_CASE("a single tap waiting on the double tap is released after the double tap's wait") {
  SRLScopedTestRegistry registry;
  auto clock = std::make_shared<KVTTestTimingClock>();
  auto scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  KVTBindVirtualTime(registry, scheduler);

  struct Case {
    const char* name;
    double delegateAnswer;
    int64_t waitMs;
  } cases[] = {
      {"a delegate answering 0 gets the default", 0, 350},
      {"a delegate's own wait", 0.2, 200},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    Stage s;
    int singles = 0;
    auto twice = KVTDoubleTapGestureRecognizer::initWithTarget(s.record(), clock);
    auto delegate = std::make_shared<Timeout>();
    delegate->seconds = c.delegateAnswer;
    twice->setDelegate(std::shared_ptr<GestureRecognizerDelegate>(delegate));
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    single->requireGestureRecognizerToFail(twice);
    s.view->addGestureRecognizer(twice);
    s.view->addGestureRecognizer(single);
    s.arena->fingerDown(1, {100, 100}, 1);
    s.arena->fingerUp(1, {100, 100}, 1.05);
    // One millisecond short of the wait the single tap must still be held, and the next
    // millisecond releases it: 349 then 350 for the default, 199 then 200 for the delegate's 0.2
    // s. The times given to the fingers do not count towards this wait.
    scheduler->advance(c.waitMs - 1);
    CHECK(singles == 0);
    scheduler->advance(1);
    CHECK(singles == 1);
    // Giving up is a failure, and a failed recogniser does not call its action.
    CHECK(s.states.empty());
  }

  SUBCASE("without a timing clock the first tap gives up at once") {
    Stage s;
    int singles = 0;
    // With no clock there is nothing to time the wait, so the single tap fires on the lift itself,
    // without any advance of the scheduler.
    auto twice = KVTDoubleTapGestureRecognizer::initWithTarget(s.record(), nullptr);
    auto single = std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++singles; });
    single->requireGestureRecognizerToFail(twice);
    s.view->addGestureRecognizer(twice);
    s.view->addGestureRecognizer(single);
    s.arena->fingerDown(1, {100, 100}, 1);
    s.arena->fingerUp(1, {100, 100}, 1.05);
    CHECK(singles == 1);
  }
  SUBCASE("a second tap in time is a double tap and cancels the wait") {
    Stage s;
    auto twice = KVTDoubleTapGestureRecognizer::initWithTarget(s.record(), clock);
    s.view->addGestureRecognizer(twice);
    s.arena->fingerDown(1, {100, 100}, 1);
    s.arena->fingerUp(1, {100, 100}, 1.05);
    // 300 ms is inside the default 350, so the wait is still pending when the second tap arrives.
    scheduler->advance(300);
    s.arena->fingerDown(1, {100, 100}, 1.3);
    s.arena->fingerUp(1, {100, 100}, 1.35);
    CHECK(s.states == std::vector<S>{S::kEnded});
    // An empty list shows that the pending wait was withdrawn, not merely left to run out later.
    CHECK(scheduler->scheduledTasks().empty());
  }
}

// The test sets up no failure requirement itself; the edge recogniser asks for it by answering
// true for every other recogniser.
TEST_CASE("every other recogniser waits for the left-edge pan to fail") {
  Stage s;
  auto edge = KVTScreenLeftEdgePanGestureRecognizer::initWithTarget(nullptr);
  auto pan = KVTPanGestureRecognizer::initWithTarget(s.record());
  s.view->addGestureRecognizer(edge);
  s.view->addGestureRecognizer(pan);
  // From the edge: the edge pan wins and the pan never begins.
  s.arena->fingerDown(1, {5, 100}, 1);
  // Checked with the finger still down, because lifting it would end the edge pan and its state
  // would no longer be kBegan.
  s.arena->fingerMove(1, {80, 100}, 1.1);
  CHECK(edge->state() == S::kBegan);
  s.arena->fingerUp(1, {80, 100}, 1.2);
  CHECK(s.states.empty());
  // Elsewhere the edge pan fails at once and the pan goes ahead.
  s.arena->fingerDown(1, {200, 100}, 2);
  s.arena->fingerMove(1, {260, 100}, 2.1);
  CHECK(s.states == std::vector<S>{S::kBegan});
  // Measured from where the finger landed, 260 - 200, so the distance used up before the pan began
  // is included.
  CHECK(pan->translation().x == doctest::Approx(60));
  s.arena->fingerUp(1, {260, 100}, 2.2);
}

// The first finger down begins the sequence and the last one up ends it; whatever happens between,
// a second finger landing or one of two lifting included, is a change.
TEST_CASE("the blocking recogniser spans each touch sequence, ending even when cancelled") {
  struct Case {
    const char* name;
    std::vector<S> states;
  } cases[] = {
      {"one finger down, move, up", {S::kBegan, S::kChanged, S::kEnded}},
      {"two fingers, one after the other", {S::kBegan, S::kChanged, S::kChanged, S::kEnded}},
      {"a cancelled sequence", {S::kBegan, S::kEnded}},
  };
  // The loop runs by index because the index also selects which finger script is played below.
  for (size_t i = 0; i < std::size(cases); ++i) {
    CAPTURE(cases[i].name);
    Stage s;
    auto blocking = KVTBlockingGestureRecognizer::init();
    blocking->addTarget(s.record());
    blocking->setCancelsTouchesInView(false);
    blocking->setDelaysTouchesEnded(false);
    s.view->addGestureRecognizer(blocking);
    s.arena->fingerDown(1, {100, 100}, 1);
    if (i == 0) {
      s.arena->fingerMove(1, {120, 100}, 1.1);
      s.arena->fingerUp(1, {120, 100}, 1.2);
    } else if (i == 1) {
      s.arena->fingerDown(2, {200, 100}, 1.1);
      s.arena->fingerUp(1, {100, 100}, 1.2);
      s.arena->fingerUp(2, {200, 100}, 1.3);
    } else {
      s.arena->cancelAllFingers(1.1);
    }
    // A cancelled sequence must report kEnded rather than a cancelled state, so a listener needs
    // to handle only one kind of finish.
    CHECK(s.states == cases[i].states);
    // Back to kPossible, the recogniser is ready for the next sequence.
    CHECK(blocking->state() == S::kPossible);
  }
}

}  // namespace kvt_gesture_recognizers_map_test
