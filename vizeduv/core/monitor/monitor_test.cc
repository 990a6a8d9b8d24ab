/*
 * Exercises the monitor through its handles, mostly on simulated time so that durations can be
 * compared exactly. Each of those cases builds its own monitor, so ids start again at 0. The last
 * case uses the real monotonic clock and waits for real, so it checks lower limits on elapsed time
 * instead of exact values.
 */
#include "util/time/simulated_clock.h"
#include "vizeduv/core/monitor/monitor.h"
#include "vizeduv/core/monitor/profiling_clock.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace KVTx_imp {
namespace {

using KVTx_corex::Milliseconds;

// A monitor whose time the test moves.
struct SimulatedMonitor {
  SimulatedMonitor() {
    auto owned = std::make_unique<util::SimulatedClock>(KVTx_corex::FromUnixSeconds(1000));
    // The raw pointer is taken before the move, since afterwards the monitor owns the clock. It
    // stays usable as long as the monitor keeps this clock.
    clock = owned.get();
    monitor.SetClock(std::move(owned));
  }
  Monitor monitor;
  util::SimulatedClock* clock;
};

TEST_CASE("samples give count, total, extremes and a moving average") {
  SimulatedMonitor m;
  DurationMeasurement frames(&m.monitor, "frame_duration");
  // In this order the first, smallest and last samples all differ, so mixing up two of the
  // statistics would show.
  for (int ms : {3, 1, 2}) frames.AddSample(Milliseconds(ms));
  const DurationMeasurementData* data = frames.data();
  CHECK(data->GetSampleCount() == 3);
  CHECK(data->GetTotalDuration() == Milliseconds(6));
  CHECK(data->GetMinimum() == Milliseconds(1));
  CHECK(data->GetMaximum() == Milliseconds(3));
  CHECK(data->GetLastSample() == Milliseconds(2));
  // 3 x 0.9^2 + 1 x 0.9 x 0.1 + 2 x 0.1, with the single-precision 0.9 and fused steps.
  const double f = static_cast<double>(0.9f);
  // Pins the widened constant: a plain double 0.9 has a different value and would fail here.
  CHECK(f == 0.8999999761581421);
  // Repeats the steps of AddSample: 3 seeds the average, the inner fma folds in 1 and the outer
  // one folds in 2. The exact comparison below depends on the same order and rounding.
  const double expected = std::fma(f, std::fma(f, 3.0, (1 - f) * 1.0), (1 - f) * 2.0);
  CHECK(data->GetAverageMilliseconds() == expected);
  // The sum is 2.43 + 0.09 + 0.2 = 2.72; the tolerance covers the gap between single-precision 0.9
  // and 0.9.
  CHECK(expected == doctest::Approx(3 * 0.81 + 0.09 + 0.2).epsilon(1e-6));
}

TEST_CASE("timed samples use the monitor's clock") {
  SimulatedMonitor m;
  DurationMeasurement frames(&m.monitor, "render");
  frames.EndSample();  // nothing running: nothing added
  CHECK(frames.data()->GetSampleCount() == 0);

  frames.BeginSample();
  CHECK(frames.IsInProgress());
  m.clock->AdvanceTime(Milliseconds(4));
  frames.BeginSample();  // ignored: the first start counts
  m.clock->AdvanceTime(Milliseconds(3));
  frames.AddSample(Milliseconds(100));  // ignored while a sample runs
  frames.EndSample();
  CHECK_FALSE(frames.IsInProgress());
  CHECK(frames.data()->GetSampleCount() == 1);
  // 4 + 3 ms from the first start. A restart at the second BeginSample would give 3 ms, and
  // counting the direct sample would add 100 ms.
  CHECK(frames.data()->GetTotalDuration() == Milliseconds(7));

  frames.BeginSample();
  frames.CancelSample();
  frames.BeginSample();
  frames.DiscardSample();
  CHECK_FALSE(frames.IsInProgress());
  // Both calls drop their sample, but only CancelSample raises this count.
  CHECK(frames.data()->GetCancelledSampleCount() == 1);
  CHECK(frames.data()->GetSampleCount() == 1);
}

TEST_CASE("measurements are shared by name and reset together") {
  SimulatedMonitor m;
  DurationMeasurement a(&m.monitor, "a");
  DurationMeasurement same(&m.monitor, "a");
  DurationMeasurement b(&m.monitor, "b");
  CHECK(a.id() == 0);
  CHECK(same.id() == 0);
  CHECK(b.id() == 1);
  CHECK(m.monitor.GetMeasurementId("b") == 1);
  CHECK(m.monitor.GetMeasurementId("c") == -1);
  // Ids 0 and 1 are taken, so 2 is the first position past the end.
  CHECK(m.monitor.GetMeasurementData(2) == nullptr);
  CHECK(m.monitor.GetMeasurementData(-1) == nullptr);

  DurationMeasurement::AddHistogram(&m.monitor, "a", Milliseconds(0), Milliseconds(1), 10);
  a.SetEnableAverages(true);
  a.AddSample(Milliseconds(2));
  same.AddSample(Milliseconds(3));
  // Left running on purpose, so that the reset below has a sample in progress to clear.
  a.BeginSample();
  CHECK(a.data()->GetSampleCount() == 2);
  // The 3 ms sample came through the other handle and falls in bucket 3, which covers [3, 4).
  CHECK(a.data()->GetHistogram()->buckets()[3].count == 1);

  m.clock->AdvanceTime(Milliseconds(50));
  m.monitor.Reset();
  CHECK(m.monitor.start_time() == KVTx_corex::FromUnixSeconds(1000) + Milliseconds(50));
  CHECK_FALSE(a.IsInProgress());
  CHECK(a.data()->GetSampleCount() == 0);
  CHECK(a.data()->GetTotalDuration() == KVTx_corex::ZeroDuration());
  // The reset empties the histogram but keeps it, so the pointer is not null here.
  CHECK(a.data()->GetHistogram()->buckets()[3].count == 0);
  CHECK(a.data()->AveragesEnabled());  // switches survive a reset

  // After a reset the next sample is a first sample again.
  a.AddSample(Milliseconds(8));
  // Exactly 8 because the sample seeds the average. Had the earlier average of about 2.1 survived,
  // the result would be about 2.69.
  CHECK(a.data()->GetAverageMilliseconds() == 8);
  CHECK(a.data()->GetMinimum() == Milliseconds(8));
}

TEST_CASE("histograms from durations, and their removal") {
  SimulatedMonitor m;
  DurationMeasurement::AddHistogram(&m.monitor, "frame", Milliseconds(0), Milliseconds(1), 200);
  DurationMeasurement frame(&m.monitor, "frame");
  // 0.7 ms is cut to 0 and 5.2 ms to 5, while 350 ms lies above the top and goes to the last
  // bucket, 199.
  frame.AddSample(KVTx_corex::Microseconds(700));
  frame.AddSample(KVTx_corex::Microseconds(5200));
  frame.AddSample(Milliseconds(350));
  const SimpleHistogram* h = frame.data()->GetHistogram();
  REQUIRE(h != nullptr);
  CHECK(h->buckets()[0].count == 1);
  CHECK(h->buckets()[5].count == 1);
  CHECK(h->buckets()[199].count == 1);

  // A zero width removes the histogram, as does the negative count further down; the measurement
  // itself stays.
  DurationMeasurement::AddHistogram(&m.monitor, "frame", Milliseconds(0), Milliseconds(0), 200);
  CHECK(frame.data()->GetHistogram() == nullptr);
  DurationMeasurement::AddHistogram(&m.monitor, "frame", Milliseconds(0), Milliseconds(1), 5);
  CHECK(frame.data()->GetHistogram()->bucket_count() == 5);
  DurationMeasurement::AddHistogram(&m.monitor, "frame", Milliseconds(0), Milliseconds(1), -3);
  CHECK(frame.data()->GetHistogram() == nullptr);
  DurationMeasurement::AddHistogram(&m.monitor, "new", Milliseconds(5), Milliseconds(2), 3);
  // AddHistogram created this measurement by itself; "frame" already holds id 0.
  CHECK(m.monitor.GetMeasurementId("new") == 1);
}

TEST_CASE("the profiling clock is monotonic and waits relative to itself") {
  ProfilingClock clock;
  const KVTx_corex::Time a = clock.TimeNow();
  const KVTx_corex::Time b = clock.TimeNow();
  CHECK(a <= b);
  const KVTx_corex::Time before = clock.TimeNow();
  clock.SleepUntil(before + Milliseconds(20));
  // Only a lower limit is checked, since a sleep may run longer than asked.
  CHECK(clock.TimeNow() - before >= Milliseconds(20));

  KVTx_corex::Mutex mu;
  // The condition stays false, so the wait can end only by its deadline and must return false.
  bool never = false;
  // The wait needs the mutex held on entry and holds it again on return, hence the unlock at the
  // end.
  mu.lock();
  const KVTx_corex::Time start = clock.TimeNow();
  CHECK_FALSE(
      clock.AwaitWithDeadline(&mu, KVTx_corex::Condition(&never), start + Milliseconds(20)));
  CHECK(clock.TimeNow() - start >= Milliseconds(20));
  mu.unlock();
}

}  // namespace
}  // namespace KVTx_imp
