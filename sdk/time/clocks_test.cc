/*
 * Checks the time conversions, the system clock, the registry's time bindings and both schedulers.
 * The conversion cases are pure or use a test clock, so their expected values are fixed numbers or
 * are derived from that clock. The run-loop case uses real timers of about a millisecond and has
 * to turn the main run loop itself before anything fires. The last case replaces waiting with a
 * virtual clock that only the test advances, which lets it compare exact firing times.
 */
#include "platform/dispatch/queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/services/KVTTimerTracking.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"
#include "sdk/time/KVTTimeConversions.h"
#include "util/time/smc_clock_provider.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using platform::foundation::DeadlineAfter;
using platform::foundation::RunLoop;

namespace kvt_time_clocks_test {

// A ceiling for the run-loop wait, far above the 1 ms delays scheduled below, so that a slow
// machine does not fail the test.
constexpr auto kPatience = std::chrono::seconds(10);

struct RoundingCase {
  int64_t (*function)(double);
  double value;
  int64_t expected;
};
// Computed by tools/gen_time_rounding_table.py with decimal arithmetic.
const RoundingCase kRoundingCases[] = {
#include "sdk/time/time_rounding_table.inc"
};

// Gives the real scheduler a known key, which the timer test then reads back from a task.
class TestTracking final : public KVTTimerTracking {
 public:
  std::string trackingKey() const override { return "tracked"; }
};

TEST_CASE("conversions round the exact product, halves away from zero") {
  // Not a true tie: the double nearest 0.0025 lies slightly above it, so the exact product is just
  // over 2.5 although the rounded product is 2.5. The positive remainder decides for 3, and the
  // negative case mirrors it.
  CHECK(KVTTimeSecondsToMs(0.0025) == 3);
  CHECK(KVTTimeSecondsToMs(-0.0025) == -3);
  for (const RoundingCase& c : kRoundingCases) {
    CAPTURE(c.value);
    CHECK(c.function(c.value) == c.expected);
  }
  CHECK(KVTTimeSecondsToMs(std::numeric_limits<double>::quiet_NaN()) == -1);
  // Infinity passes the NaN test and meets the upper limit before any remainder is computed, so it
  // saturates.
  CHECK(KVTTimeSecondsToMs(std::numeric_limits<double>::infinity()) == INT64_MAX);
  CHECK(KVTTimeMsToMicroseconds(7) == 7000);
  CHECK(KVTTimeMsToSeconds(1500) == 1.5);
  CHECK(KVTTimeNanosToTimeInterval(2'500'000'000) == 2.5);
  CHECK(KVTTimeMsIsValid(0));
  CHECK_FALSE(KVTTimeMsIsValid(-1));
}

TEST_CASE("dates and the relative time base") {
  KVTTestTimingClock clock;
  CHECK(KVTRelativeTimeFromCurrentTime(-5, clock) == -1);
  // The wall-clock terms cancel: now + relative - now leaves the relative time.
  CHECK(KVTRelativeTimeFromCurrentTime(clock.currentTimeMillis(), clock) ==
        clock.relativeTimeMillis());

  using std::chrono::microseconds;
  struct Case {
    int64_t micros, ms;
  };
  // Integer division truncates toward zero, so the rest keeps the sign of the input: -1500 splits
  // into -1 and -500, which rounds to -2, while -1499 leaves -499 and stays at -1.
  for (const Case c : {Case{1500, 2}, Case{1499, 1}, Case{-1500, -2}, Case{-1499, -1}}) {
    CHECK(KVTTimeMsFromNSDate(KVTDate(microseconds(c.micros))) == c.ms);
  }
  CHECK(KVTNSDateFromTimeMs(1234) == KVTDate(microseconds(1'234'000)));

  const KVTDate date = KVTNSDateFromTimeMs(clock.currentTimeMillis() - 2500);
  CHECK(KVTTimeIntervalTillNow(date, clock) == 2.5);
  CHECK(KVTTimeIntervalSinceNow(date, clock) == -2.5);
  // The sum passes through a double of seconds, so the date is compared after rounding to
  // milliseconds.
  CHECK(KVTTimeMsFromNSDate(KVTDateWithTimeIntervalSinceNow(clock, 1.5)) ==
        clock.currentTimeMillis() + 1500);

  // A missing date wins over a given clock, and a null clock means that no skew is added.
  CHECK(KVTTimeMsFromNSDateAddingSkew(std::nullopt, &clock) == -1);
  CHECK(KVTTimeMsFromNSDateAddingSkew(date, nullptr) == KVTTimeMsFromNSDate(date));
  // Now on the system's time line is now on the clock's.
  const int64_t moved = KVTTimeMsFromNSDateAddingSkew(std::chrono::system_clock::now(), &clock);
  // The system clock is read twice, once for the argument and once inside the conversion. The
  // result is off by the time between the two reads, hence the tolerance of a second.
  CHECK(std::abs(moved - clock.currentTimeMillis()) < 1000);
}

TEST_CASE("the system clock reads the wall and monotonic clocks") {
  KVTSystemClock clock;
  const double seconds = clock.timeIntervalSince1970();
  const int64_t millis = clock.currentTimeMillis();
  // Both sides truncate and millis is read second, so it can't be smaller unless the wall clock is
  // set back in between.
  CHECK(millis >= static_cast<int64_t>(seconds * 1000));
  CHECK(millis - static_cast<int64_t>(seconds * 1000) < 1000);
  CHECK(clock.relativeTimeMillis() > 0);
  // The compiler may evaluate the operands in either order. If the relative time is read last and
  // a millisecond passes in between, the uptime is one less, which the - 1 allows.
  CHECK(clock.uptimeMillis() >= clock.relativeTimeMillis() - 1);
  CHECK(clock.appStartTimeMillis() == 0);
  clock.setAppStartTimeMillis(42);
  CHECK(clock.appStartTimeMillis() == 42);
}

TEST_CASE("the registry hands out one clock for both interfaces and one scheduler") {
  SRLScopedTestRegistry registry;
  const auto zjcs = InjectZJCSClock();
  const auto timing = InjectKVTTimingClock();
  REQUIRE(zjcs != nullptr);
  REQUIRE(timing != nullptr);
  // Pointers to two interfaces of one object may differ in address, so the timing clock is
  // converted to the base interface before the comparison.
  CHECK(dynamic_cast<const KVTx_ZJCSClock*>(timing.get()) == zjcs.get());
  const auto scheduling = InjectAZTaskScheduling();
  REQUIRE(scheduling != nullptr);
  CHECK(InjectAZTaskScheduling() == scheduling);
  // No tracking is bound, so timers are not tagged.
  CHECK(std::dynamic_pointer_cast<AZTaskScheduling>(scheduling)->trackingKey() == std::nullopt);
  const auto provider = InjectSMCClockProvider(SRLMakeKVTMapSessionIDForInjection());
  REQUIRE(provider != nullptr);
  CHECK(provider->vuvIzarClock() != nullptr);
}

TEST_CASE("timers run on the main run loop; delayed blocks never run inline") {
  const auto scheduling = AZTaskScheduling::initWithTimerTracking(std::make_shared<TestTracking>());
  std::vector<std::string> ran;
  // The entry records the thread as well: a block run elsewhere would add "once" and fail the
  // comparison below.
  auto once = scheduling->scheduleTaskAfterTimeInterval(0.001, [&] {
    ran.push_back(platform::foundation::Thread::isMainThread() ? "once on main" : "once");
  });
  auto cancelled = scheduling->scheduleTaskAfterTimeInterval(0.001, [&] { ran.push_back("x"); });
  // Cancelled before the loop turns, so an "x" in the list would mean that cancelling did not
  // hold.
  scheduling->cancelTask(cancelled);
  CHECK(once->trackingKey() == "tracked");
  scheduling->dispatchAfter(0, [&] { ran.push_back("after 0"); });
  // Even the block with a delay of 0 must still be pending here.
  CHECK(ran.empty());
  CHECK(RunLoop::main()->runUntil([&] { return ran.size() == 2; }, DeadlineAfter(kPatience)));
  // The timer and the queue's block have no fixed order between them, so both orders pass.
  CHECK((ran == std::vector<std::string>{"after 0", "once on main"} ||
         ran == std::vector<std::string>{"once on main", "after 0"}));
  CHECK_FALSE(once->isValid());
  CHECK_FALSE(cancelled->isValid());

  // With three hours between firings these tasks can't fire during the test; only their properties
  // and cancelling are examined.
  auto every = scheduling->scheduleRepeatingTaskWithTimeInterval(10800, 0, [] {});
  auto tolerant = scheduling->scheduleRepeatingTaskWithTimeInterval(10800, 300, [] {});
  CHECK(every->tolerance() == 0);
  CHECK(tolerant->tolerance() == 300);
  CHECK(tolerant->repeats());
  scheduling->cancelTask(every);
  scheduling->cancelTask(tolerant);
  CHECK_FALSE(tolerant->isValid());
}

TEST_CASE("virtual time runs due tasks in order and moves the clock to each") {
  auto clock = std::make_shared<KVTTestTimingClock>();
  KVTTestTaskScheduling scheduling(clock);
  const int64_t start = clock->relativeTimeMillis();
  std::vector<std::pair<std::string, int64_t>> ran;
  // The text is captured by value because the returned block outlives this call. The list and the
  // clock are captured by reference, so they must outlive every run of the block.
  auto note = [&](std::string what) {
    return [&ran, &clock, what] { ran.emplace_back(what, clock->relativeTimeMillis()); };
  };
  scheduling.scheduleTaskAfterTimeInterval(2, note("two"));
  auto repeating = scheduling.scheduleRepeatingTaskWithTimeInterval(1.5, 0, note("every"));
  scheduling.dispatchAfter(1000, note("after"));
  auto cancelled = scheduling.scheduleTaskAfterTimeInterval(1, note("cancelled"));
  scheduling.cancelTask(cancelled);
  scheduling.dispatchAfter(0, platform::dispatch::Queue::main(), note("now"));
  CHECK(ran.empty());
  CHECK(scheduling.nextDueInMillis() == 0);

  // Tasks run by due time, not in the order they were scheduled: 0, 1000, 1500, 2000 and 3000 ms
  // fall within the 3200. Each block sees the clock at its own due time, not at the end of the
  // advance.
  scheduling.advance(3200);
  const std::vector<std::pair<std::string, int64_t>> expected = {{"now", start},
                                                                 {"after", start + 1000},
                                                                 {"every", start + 1500},
                                                                 {"two", start + 2000},
                                                                 {"every", start + 3000}};
  CHECK(ran == expected);
  CHECK(clock->relativeTimeMillis() == start + 3200);
  // The repeating task is next due at 4500 ms, and 4500 - 3200 = 1300.
  CHECK(scheduling.nextDueInMillis() == 1300);
  // One-shot tasks leave the list once run or cancelled, so just the repeating one remains.
  CHECK(scheduling.scheduledTasks().size() == 1);
  scheduling.cancelTask(repeating);
  CHECK(scheduling.nextDueInMillis() == std::nullopt);
}
}  // namespace kvt_time_clocks_test
