#pragma once

// kvtcore::renderer::FPSCounter: the renderer's smoothed frame rate. Each sample, taken at most
// every 1/30 s, mixes the rate since the previous sample into the estimate (30% new, 70% old);
// the first call always samples.
//
// Thread safety: rendering thread only.

#include <cstdint>

namespace kvtcore::renderer {

class FPSCounter {
 public:
  void OnFrameRendered() { ++frames_; }
  // `now` in seconds.
  void Update(double now) {
    const double elapsed = now - last_time_;
    if (last_time_ >= 0 && elapsed < 1.0 / 30) return;
    const double rate = frames_ / elapsed;
    frames_ = 0;
    fps_ = 0.7 * fps_ + 0.3 * rate;
    last_time_ = now;
  }

  double fps() const { return fps_; }

 private:
  double fps_ = 0;
  double last_time_ = -1;
  int32_t frames_ = 0;
};

}  // namespace kvtcore::renderer
