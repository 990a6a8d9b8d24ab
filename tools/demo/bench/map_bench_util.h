#pragma once

// What the demo host's benchmarks share: the renderer view inside a map view, pumping the main
// run loop, and the best of several timing rounds. Main thread only.

#include "testing/bench_report.h"

#include <memory>

class KVTEntityRendererView;
namespace platform::uikit {
class View;
}

namespace kvt_demo_bench {

// Rounds of a timed row: the best one counts, so a busy moment of the machine falls on none.
inline constexpr int kRounds = 7;

// The renderer view in `view`'s tree, or null.
std::shared_ptr<KVTEntityRendererView>
FindRendererView(const std::shared_ptr<platform::uikit::View>& view);

// Runs the main run loop (timers, the display link, the queues) for `seconds` of the real clock.
void Pump(double seconds);

// Best seconds per call of `run` over the rounds.
template <typename F>
double Best(F&& run) {
  double best = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double seconds = kvt::bench::SecondsPerRun(run);
    if (seconds < best) best = seconds;
  }
  return best;
}

}  // namespace kvt_demo_bench
