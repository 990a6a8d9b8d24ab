/*
 * Derives a zoom from a screen's shorter side and keeps one such value in a process-wide atomic,
 * which reads 1 until the setter stores another.
 */
#include "renderer/utils/screen_zoom_level.h"

#include <algorithm>
#include <atomic>

namespace kvtcore::map {
namespace {

std::atomic<int> min_zoom_level{1};

}  // namespace

int ZoomLevelForScreenDimensions(double width, double height) {
  const double shorter = std::min(width, height) * 10 / 9;
  // Counting down finds the deepest match first: a shorter side of 1080 becomes 1200, below 2048
  // but not 1024, so 3.
  for (int zoom = 22; zoom >= 2; --zoom) {
    if (shorter >= 128.0 * (1 << zoom)) return zoom;
  }
  return 1;
}

void SetMinZoomLevelForScreenDimensions(double width, double height) {
  min_zoom_level.store(ZoomLevelForScreenDimensions(width, height), std::memory_order_relaxed);
}

int MinZoomLevelForScreenDimensions() {
  return min_zoom_level.load(std::memory_order_relaxed);
}

}  // namespace kvtcore::map
