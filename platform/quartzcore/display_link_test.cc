/*
 * Drives display links one refresh at a time and checks when their callbacks run and which time
 * stamps they see. Most tests install a virtual media clock, so that a refresh happens only when
 * the test steps and call counts are exact; the last one waits on the main run loop with the real
 * clock. The links here join the main run loop, which outlives each test, so a test has to
 * invalidate its link or let go of it before its recorder is destroyed.
 */
#include "platform/quartzcore/display_link.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"

#include <doctest/doctest.h>

#include <chrono>
#include <vector>

namespace kvt_quartzcore_display_link_test {

using platform::foundation::kDefaultRunLoopMode;
using platform::foundation::kRunLoopCommonModes;
using platform::foundation::RunLoop;
using platform::quartzcore::DisplayLink;
using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::Vsync;

// Records the stamps seen at each call. The callback captures this object's address, so it must
// neither move nor be destroyed while a link made here can still fire.
struct Ticks {
  std::vector<double> stamps;
  std::vector<double> targets;
  std::shared_ptr<DisplayLink> make(int rate) {
    auto link = DisplayLink::displayLinkWithCallback([this](DisplayLink& l) {
      stamps.push_back(l.timestamp());
      targets.push_back(l.targetTimestamp());
    });
    link->setPreferredFramesPerSecond(rate);
    return link;
  }
};

TEST_CASE("links fire on their own grid of refreshes with the next call as target") {
  ScopedVirtualMediaClock clock;
  struct Case {
    int rate;
    int interval;
    size_t calls_in_12;
  };
  // 25 does not divide 60: 2.4 rounds to an interval of 2, so it runs like 30. Rates above 60 and
  // below 0 fall back to every refresh.
  const Case cases[] = {{0, 1, 12}, {60, 1, 12}, {30, 2, 6}, {20, 3, 4}, {25, 2, 6},
                        {120, 1, 12}, {-5, 1, 12}, {1, 60, 1}};
  for (const auto& c : cases) {
    CAPTURE(c.rate);
    Ticks ticks;
    auto link = ticks.make(c.rate);
    CHECK(link->frameInterval() == c.interval);
    link->addToRunLoop(RunLoop::main(), kRunLoopCommonModes);
    // Start on a refresh that is a multiple of 60, so every grid begins together.
    while (std::llround(platform::quartzcore::CurrentMediaTime() * 60) % 60 != 59) Vsync::step();
    // The steps above may already have fired the link. The next 12 refreshes start on a multiple
    // of 60, so interval 3 fires at offsets 0, 3, 6 and 9, four calls, and interval 60 only at
    // offset 0.
    ticks.stamps.clear(), ticks.targets.clear();
    Vsync::step(12);
    CHECK(ticks.stamps.size() == c.calls_in_12);
    for (size_t i = 0; i < ticks.stamps.size(); ++i) {
      CHECK(ticks.targets[i] - ticks.stamps[i] == doctest::Approx(c.interval / 60.0));
      if (i > 0) CHECK(ticks.stamps[i] - ticks.stamps[i - 1] == doctest::Approx(c.interval / 60.0));
    }
    // The run loop would otherwise keep the link, and its pointer to this round's recorder, into
    // the next round.
    link->invalidate();
  }
}

TEST_CASE("pausing, modes, removal and invalidation stop the calls") {
  ScopedVirtualMediaClock clock;
  Ticks ticks;
  auto link = ticks.make(60);
  Vsync::step();
  CHECK(ticks.stamps.empty());  // in no run loop yet

  link->addToRunLoop(RunLoop::main(), "TrackingRunLoopMode");
  Vsync::step();
  CHECK(ticks.stamps.empty());  // a mode our loops never run
  link->addToRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  link->addToRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  Vsync::step();
  CHECK(ticks.stamps.size() == 1);  // added twice, called once

  link->setPaused(true);
  Vsync::step();
  CHECK(ticks.stamps.size() == 1);
  link->setPaused(false);

  // Removes only the entry for this mode. The tracking entry stays, but does not make the link
  // fire.
  link->removeFromRunLoop(RunLoop::main(), kDefaultRunLoopMode);
  Vsync::step();
  CHECK(ticks.stamps.size() == 1);

  link->addToRunLoop(RunLoop::main(), kRunLoopCommonModes);
  Vsync::step();
  CHECK(ticks.stamps.size() == 2);
  link->invalidate();
  CHECK_FALSE(link->isValid());
  // Adding after invalidation is ignored, so the count stays at 2.
  link->addToRunLoop(RunLoop::main(), kRunLoopCommonModes);
  Vsync::step();
  CHECK(ticks.stamps.size() == 2);
}

TEST_CASE("a link may invalidate itself from its callback and lives while scheduled") {
  ScopedVirtualMediaClock clock;
  int calls = 0;
  std::weak_ptr<DisplayLink> weak;
  {
    auto link = DisplayLink::displayLinkWithCallback([&calls](DisplayLink& self) {
      ++calls;
      self.invalidate();  // drops this very callback while it runs
    });
    link->addToRunLoop(RunLoop::main(), kRunLoopCommonModes);
    // From here on the test holds no strong reference, so only the scheduling can keep the link
    // alive.
    weak = link;
  }
  CHECK_FALSE(weak.expired());  // the run loop holds it
  Vsync::step(3);
  // Three refreshes but one call: the first call invalidated the link, which also ended its
  // scheduling and released it.
  CHECK(calls == 1);
  CHECK(weak.expired());
}

TEST_CASE("test stamps reach the callback as given") {
  Ticks ticks;
  auto link = ticks.make(0);
  // Works without any run loop or clock, and passes on a gap of 2.5 s that no real refresh would
  // give.
  link->fireForTesting(10, 12.5);
  REQUIRE(ticks.stamps.size() == 1);
  CHECK(ticks.stamps[0] == 10);
  CHECK(ticks.targets[0] == 12.5);
  link->invalidate();
  link->fireForTesting(1, 2);
  // After invalidation even a direct fire is ignored.
  CHECK(ticks.stamps.size() == 1);
}

TEST_CASE("with the real clock the main run loop drives links") {
  // A virtual clock left installed by another test would stop the refresh timer, and the wait
  // below would run into its deadline.
  REQUIRE_FALSE(platform::quartzcore::VirtualMediaClock::isInstalled());
  Ticks ticks;
  auto link = ticks.make(60);
  link->addToRunLoop(RunLoop::main(), kRunLoopCommonModes);
  // Generous: only a hang fails this; the count, not the time, is what is checked.
  const bool done = RunLoop::main()->runUntil([&] { return ticks.stamps.size() >= 3; },
                                              std::chrono::steady_clock::now() +
                                                  std::chrono::seconds(30));
  CHECK(done);
  // Only the order is checked, since the real time between refreshes varies with the machine's
  // load.
  CHECK(ticks.stamps[1] > ticks.stamps[0]);
  link->invalidate();
  Vsync::step();  // no virtual clock: does nothing
}

}  // namespace kvt_quartzcore_display_link_test
