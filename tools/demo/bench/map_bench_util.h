#pragma once

// What the demo host's benchmarks share: the renderer view inside a map view, pumping the main
// run loop, the pan step of their rows, a forced and finished frame, and the best of several
// timing rounds. Main thread only.

#include "testing/bench_report.h"

#include <memory>

class KVTEntityRendererView;
class KVTMapView;
namespace platform::uikit {
class View;
}

namespace kvt_demo_bench {

// Rounds of a timed row: the best one counts, so a busy moment of the machine falls on none.
inline constexpr int kRounds = 7;

// The rows' pan step: the camera moves this many points east each step, kPanSteps times, then
// as many back west: to and fro over two tiles' width at a whole zoom.
inline constexpr double kPanPoints = 64;
inline constexpr int kPanSteps = 8;

class Panner {
 public:
  explicit Panner(KVTMapView& map) : map_(map) {}
  // One step, east or west by where the to and fro stands.
  void Step();
  // The whole range four times with the display link drawing and the host's queue running:
  // every tile of it arrives and stays in the memory cache. Ends where it began.
  void WarmUp();

 private:
  KVTMapView& map_;
  int step_ = 0;
};

// A frame drawn now, forced, and finished: GL finished, or the Metal command buffer completed.
void DrawFinishedFrame(KVTEntityRendererView& view, bool metal);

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
