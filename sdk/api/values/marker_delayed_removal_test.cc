/*
 * Tests a manager that keeps hidden markers for 300 ms before handing them over for removal. Time
 * comes from a test clock, so deadlines are hit exactly and without waiting. Markers go in through
 * a delayed hide and come out once, when they are collected after their deadline.
 */
#include "sdk/api/values/KVTMarkerDelayedRemovalManager.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace kvt_marker_delayed_removal_test {

struct StandInMarker {
  bool visible() const { return shown; }
  bool shown = true;
};

using Manager = KVTMarkerDelayedRemovalManager<StandInMarker>;
using MarkerRef = std::shared_ptr<StandInMarker>;

struct Fixture {
  // Must stay declared before the manager, whose initializer uses it. Both share the one clock, so
  // advance() moves the manager's time.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<Manager> manager = Manager::initWithTimingClock(clock);
  void advance(int64_t millis) { clock->advance(millis); }
};

TEST_CASE("a hidden marker is due 300 ms after its latest hide") {
  Fixture f;
  auto marker = std::make_shared<StandInMarker>();
  CHECK(f.manager->tryToDelayHideMarker(marker));
  f.advance(100);
  CHECK(f.manager->tryToDelayHideMarker(marker));  // the deadline moves to 400
  // Now at 399, past the first deadline of 300 but one short of the second.
  f.advance(299);
  CHECK(f.manager->markersToRemove().empty());
  f.advance(1);
  CHECK(f.manager->markersToRemove() == std::vector<MarkerRef>{marker});
  // Collecting a marker also releases it, so the second call finds nothing.
  CHECK(f.manager->markersToRemove().empty());
}

TEST_CASE("due markers come earliest deadline first, in order of hiding") {
  Fixture f;
  auto a = std::make_shared<StandInMarker>();
  auto b = std::make_shared<StandInMarker>();
  auto c = std::make_shared<StandInMarker>();
  f.manager->tryToDelayHideMarker(b);
  f.manager->tryToDelayHideMarker(c);
  f.advance(10);
  f.manager->tryToDelayHideMarker(a);
  // At 310 all three are due: b and c since 300, a just now.
  f.advance(300);
  CHECK(f.manager->markersToRemove() == std::vector<MarkerRef>{b, c, a});
}

TEST_CASE("unregistering or clearing cancels a pending removal") {
  Fixture f;
  auto kept = std::make_shared<StandInMarker>();
  auto removed = std::make_shared<StandInMarker>();
  f.manager->tryToDelayHideMarker(kept);
  f.manager->tryToDelayHideMarker(removed);
  f.manager->unregisterMarker(kept);
  f.manager->unregisterMarker(std::make_shared<StandInMarker>());  // unknown: ignored
  f.advance(300);
  CHECK(f.manager->markersToRemove() == std::vector<MarkerRef>{removed});
  // A marker can be held again after it was unregistered.
  f.manager->tryToDelayHideMarker(kept);
  f.manager->clearAllMarkers();
  f.advance(300);
  CHECK(f.manager->markersToRemove().empty());
}

TEST_CASE("invisible markers are never held and a full manager refuses more") {
  Fixture f;
  auto marker = std::make_shared<StandInMarker>();
  CHECK(f.manager->tryToDelayHideMarker(marker));
  marker->shown = false;
  // Refused without touching the pending removal.
  CHECK_FALSE(f.manager->tryToDelayHideMarker(marker));
  CHECK_FALSE(f.manager->tryToDelayHideMarker(nullptr));
  // With the marker above this makes 100, the most the manager holds.
  for (int i = 1; i < 100; ++i) {
    CHECK(f.manager->tryToDelayHideMarker(std::make_shared<StandInMarker>()));
  }
  CHECK_FALSE(f.manager->tryToDelayHideMarker(std::make_shared<StandInMarker>()));
  f.advance(300);
  const auto due = f.manager->markersToRemove();
  REQUIRE(due.size() == 100);
  // The refused second hide left the first marker's place and deadline as they were.
  CHECK(due.front() == marker);
}

}  // namespace kvt_marker_delayed_removal_test
