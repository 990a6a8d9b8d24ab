/*
 * Tests the two process-wide clocks, the session provider that hands one of them out, and the
 * conversions between wall time in seconds and Time. Most timing checks take a reading before and
 * after the call and allow for the time that passes in between, so a slow machine does not fail
 * them. Checks that need a fresh process run in a child, which reports through its output.
 */
#include "corelib/synchronization/mutex.h"
#include "testing/subprocess.h"
#include "util/time/clock.h"
#include "util/time/smc_clock_provider.h"
#include "util/time/steady_clock.h"
#include "util/time/walltime.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace util {
namespace {

using KVTx_corex::Condition;
using KVTx_corex::Duration;
using KVTx_corex::Milliseconds;
using KVTx_corex::Mutex;
using KVTx_corex::MutexLock;
using KVTx_corex::Time;

TEST_CASE("every call of either real clock returns the same clock, also when first calls race") {
  // The child has made no clock yet, so the first calls really do race; in this process another
  // case may already have created both. The result is printed because the child's variables are
  // not visible here.
  const auto child = kvt_testing::RunInChild([] {
    std::vector<std::thread> threads;
    // The vectors have their full size before the threads start, and each thread writes only its
    // own slot, so no lock is needed.
    std::vector<Clock*> plain(8);
    std::vector<maps_shared_client_clock::Clock*> steady(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&, i] {
        steady[i] = maps_shared_client_clock::Clock::KVTx_RealClock();
        plain[i] = Clock::KVTx_RealClock();
      });
    }
    for (std::thread& t : threads) t.join();
    int differing = 0;
    for (int i = 0; i < 8; ++i) {
      // The whole condition adds at most 1 per slot, and it also counts a slot where the two kinds
      // of clock share an address.
      differing += plain[i] != plain[0] || steady[i] != steady[0] || plain[i] == nullptr ||
                   steady[i] == nullptr || steady[i] == plain[i];
    }
    std::printf("differing=%d\n", differing);
  });
  CHECK(child.exited);
  CHECK(child.out == "differing=0\n");
}

TEST_CASE("the real clock reads, sleeps and waits on the system's time") {
  Clock* clock = Clock::KVTx_RealClock();
  const Time before = KVTx_corex::Now();
  const Time read = clock->TimeNow();
  CHECK(read >= before);
  CHECK(read <= KVTx_corex::Now());

  // A time in the past needs no sleep; sleeping for this span would never end.
  clock->SleepUntil(KVTx_corex::InfinitePast());
  clock->SleepUntil(before - KVTx_corex::Hours(1));

  const Time start = KVTx_corex::Now();
  clock->Sleep(Milliseconds(20));
  // Only a lower bound is checked, since the scheduler may wake the thread much later.
  CHECK(KVTx_corex::Now() - start >= Milliseconds(20));
  clock->SleepUntil(KVTx_corex::Now() + Milliseconds(5));

  Mutex mu;
  bool ready = false;
  // AwaitWithDeadline needs the mutex held on entry and holds it again on return, so one lock
  // covers both waits and the write to ready between them.
  MutexLock l(&mu);
  CHECK_FALSE(
      clock->AwaitWithDeadline(&mu, Condition(&ready), KVTx_corex::Now() + Milliseconds(5)));
  ready = true;
  // The condition is already true, so the wait returns even though the deadline never comes.
  CHECK(clock->AwaitWithDeadline(&mu, Condition(&ready), KVTx_corex::InfiniteFuture()));
}

TEST_CASE("destroying a real clock is fatal") {
  KVT_CHECK_DEATH(delete Clock::KVTx_RealClock(), "RealTimeClock should never be destroyed");
  KVT_CHECK_DEATH(delete maps_shared_client_clock::Clock::KVTx_RealClock(),
                  "RealTimeClock should never be destroyed");
}

TEST_CASE("the real steady clock converts to wall time within the time between two reads") {
  maps_shared_client_clock::Clock* clock = maps_shared_client_clock::Clock::KVTx_RealClock();
  const Time before = KVTx_corex::Now();
  const Time wall = clock->AbsoluteFromRelative(clock->SteadyTimeNow());
  const Time after = KVTx_corex::Now();
  // Off by at most the time that passed between the steady read and the wall read, and by
  // the wall clock's own reading error.
  const Duration slack = (after - before) + Milliseconds(1);
  CHECK(wall >= before - slack);
  CHECK(wall <= after + slack);

  const maps_shared_client_clock::SteadyTime s0 = clock->SteadyTimeNow();
  // This reading falls between s0 and s1, but the conversion reads clocks at slightly different
  // moments, so the lower bound is relaxed by the whole span s1 - s0 and by a millisecond.
  const maps_shared_client_clock::SteadyTime s = clock->RelativeFromAbsolute(clock->TimeNow());
  const maps_shared_client_clock::SteadyTime s1 = clock->SteadyTimeNow();
  CHECK(s >= s0 - (s1 - s0) - Milliseconds(1));
  CHECK(s <= s1 + Milliseconds(1));
  // A point an hour ahead on one clock is an hour ahead on the other.
  const Duration error = clock->AbsoluteFromRelative(s1 + KVTx_corex::Hours(1)) -
                         (KVTx_corex::Now() + KVTx_corex::Hours(1));
  // The bound is wide because Now() is read later than s1, and that delay goes straight into the
  // error.
  CHECK(error <= KVTx_corex::Seconds(1));
  CHECK(error >= -KVTx_corex::Seconds(1));
}

TEST_CASE("every session's clock provider hands out the process-wide real clock") {
  // A null session is accepted. Each call makes a provider of its own, and only the clock behind
  // them is shared.
  const std::shared_ptr<SMCClockProvider> a = SMCClockProvider::initWithSessionID(nullptr);
  const std::shared_ptr<SMCClockProvider> b = SMCClockProvider::initWithSessionID(nullptr);
  REQUIRE(a != nullptr);
  CHECK(a != b);
  CHECK(a->vuvIzarClock() == maps_shared_client_clock::Clock::KVTx_RealClock());
  CHECK(b->vuvIzarClock() == a->vuvIzarClock());
  const SMCClockProviderProtocol& protocol = *a;
  CHECK(protocol.vuvIzarClock() == a->vuvIzarClock());
}

TEST_CASE("wall time in seconds converts to the nearest quarter nanosecond and back") {
  using KVTx_base::FromWallTime;
  using KVTx_base::ToWallTime;
  using KVTx_corex::UnixEpoch;
  struct Case {
    double seconds;
    Time time;
  };
  // 2^63 is a power of two and so exact as a double, and it is the first whole number of seconds
  // too large for a signed 64-bit count; from there on the result saturates.
  const double kTwo63 = std::ldexp(1.0, 63);
  // One tick is a quarter of a nanosecond, the smallest step of a Duration: 1e-10 s is 0.4 tick
  // and rounds to 0, while 1.25e-10 s is half a tick and rounds away from zero to 1.
  const Duration kTick = KVTx_corex::time_internal::MakeDuration(0, 1);
  const Case cases[] = {
      {0.0, UnixEpoch()},
      {1.5, UnixEpoch() + Milliseconds(1500)},
      {-1.5, UnixEpoch() - Milliseconds(1500)},
      {1e-10, UnixEpoch()},             // 0.4 tick
      {1.25e-10, UnixEpoch() + kTick},  // half a tick rounds away
      {-1.25e-10, UnixEpoch() - kTick},
      {1700000000.25, KVTx_corex::FromUnixMillis(1700000000250)},
      {kTwo63, KVTx_corex::InfiniteFuture()},
      {std::numeric_limits<double>::infinity(), KVTx_corex::InfiniteFuture()},
      {-kTwo63, KVTx_corex::InfinitePast()},
      {std::nan(""), KVTx_corex::InfinitePast()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.seconds);
    CHECK(FromWallTime(c.seconds) == c.time);
  }
  // 1.5 and the .25 fraction below are exact in binary, so == holds for them; a single tick of
  // 2.5e-10 s is not, and needs the approximate comparison.
  CHECK(ToWallTime(UnixEpoch() + Milliseconds(1500)) == 1.5);
  CHECK(ToWallTime(UnixEpoch() - kTick) == doctest::Approx(-2.5e-10).epsilon(1e-9));
  CHECK(ToWallTime(KVTx_corex::FromUnixMillis(1700000000250)) == 1700000000.25);
  CHECK(ToWallTime(KVTx_corex::InfiniteFuture()) == std::numeric_limits<double>::infinity());
  CHECK(ToWallTime(KVTx_corex::InfinitePast()) == -std::numeric_limits<double>::infinity());

  CHECK(WallTime_CPS() > 0);
  // The two factors are reciprocals, so their product is 1 apart from rounding.
  CHECK(WallTime_CPS() * WallTime_SPC() == doctest::Approx(1.0));
  const double before = ToWallTime(KVTx_corex::Now());
  const auto [wall, cycles] = WallTimeConverter::Now();
  // The pair's wall part is on the same scale as ToWallTime, so it cannot be earlier than the
  // reading just before unless the system clock is set back.
  CHECK(wall >= before);
  CHECK(cycles > 0);
}

}  // namespace
}  // namespace util
