/*
 * Exercises the tracker through its public methods with hand-made image loads, then checks the
 * derived counts, the identifiers that are ignored and the effect of resigning active. Each case
 * builds its own tracker, so no figures carry over between them.
 */
#include "platform/uikit/application.h"
#include "sdk/resources/KVTBundleImageTracker.h"

#include <doctest/doctest.h>

#include <chrono>
#include <thread>

TEST_CASE("a transition's image loads tell preloads used, wasted and lost") {
  auto tracker = KVTBundleImageTracker::init();
  tracker->startTrackingTransition(73);
  CHECK(tracker->activeTransitions() == std::set<uint64_t>{73});
  // A is created on the main thread with no background fetch, so it counts as an initialization
  // but not as a lost race.
  tracker->recordImageLoad("A", true, false, 2500);
  tracker->recordImageLoad("B", false, false, 900);
  // B was made in the background and is now a cache hit on the main thread, which makes it the one
  // used preload.
  tracker->recordImageLoad("B", true, true, 0);
  tracker->recordImageLoad("C", false, false, 100);  // preloaded, never shown
  tracker->recordImageLoad("C", false, true, 0);     // asked again in the background
  tracker->recordImageLoad("D", false, true, 0);     // fetched in the background first...
  tracker->recordImageLoad("D", true, false, 600);   // ...but created on the main thread
  CHECK(tracker->utilizedPreloadedImageCountForTransition(73) == 1);
  CHECK(tracker->unutilizedPreloadedImageCountForTransition(73) == 1);
  CHECK(tracker->mainThreadImageInitializationCountForTransition(73) == 2);
  // A took 2500 and D 600 microseconds; the sum of 3100 is cut to 3 whole milliseconds.
  CHECK(tracker->mainThreadImageInitializationTimeForTransition(73) == 3);
  CHECK(tracker->imagePreloadingRaceLossCountForTransition(73) == 1);
  CHECK(tracker->redundantPreloadImageRequestsCountForTransition(73) == 1);
  tracker->endTrackingTransition(73);
  // Loads after the end change nothing.
  tracker->recordImageLoad("E", true, false, 5000);
  CHECK(tracker->mainThreadImageInitializationCountForTransition(73) == 2);
  CHECK(tracker->activeTransitions().empty());
}

TEST_CASE("only transition 73 records loads, and only while active") {
  auto tracker = KVTBundleImageTracker::init();
  tracker->startTrackingTransition(5);
  tracker->recordImageLoad("A", true, false, 2000);
  // Transition 5 is active but doesn't record, and 73 records but has not started, so the load is
  // dropped for both.
  CHECK(tracker->mainThreadImageInitializationCountForTransition(5) == 0);
  CHECK(tracker->mainThreadImageInitializationCountForTransition(73) == 0);
  CHECK(tracker->mainThreadImageInitializationTimeForTransition(73) == -1);
  // Transitions without data, and 0, are ignored.
  tracker->startTrackingTransition(0);
  tracker->startTrackingTransition(99);
  CHECK(tracker->activeTransitions() == std::set<uint64_t>{5});
  // The two -1 results come from different branches: 99 has no record at all, while 26 has one
  // that was not started.
  CHECK(tracker->durationForTransition(99) == -1);
  CHECK(tracker->durationForTransition(26) == -1);
}

TEST_CASE("durations run from the first start, and resigning active voids them") {
  auto tracker = KVTBundleImageTracker::init();
  tracker->startTrackingTransition(26);
  // The pause lies between the two starts, so if the second one reset the clock the duration would
  // fall well below 30.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  tracker->startTrackingTransition(26);  // keeps the first start
  tracker->endTrackingTransition(26);
  CHECK(tracker->durationForTransition(26) >= 30);

  tracker->startTrackingTransition(20);
  tracker->startTrackingTransition(73);
  // Going active first makes the next change a real move from active to inactive, whatever state
  // the application was in before.
  platform::uikit::Application::sharedApplication()->setApplicationState(
      platform::uikit::ApplicationState::kActive);
  platform::uikit::Application::sharedApplication()->setApplicationState(
      platform::uikit::ApplicationState::kInactive);
  tracker->endTrackingTransition(20);
  CHECK(tracker->durationForTransition(20) == -1);
  // Transition 73 is still running here, which shows that the mark takes effect at once and not
  // only after the end.
  CHECK(tracker->mainThreadImageInitializationTimeForTransition(73) == -1);
  // Transition 26 had ended: untouched.
  CHECK(tracker->durationForTransition(26) >= 30);
}
