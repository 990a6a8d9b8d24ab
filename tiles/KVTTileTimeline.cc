/*
 * Hands tile stage reports to one process-wide listener. The atomic flag is a cheap first test,
 * while the mutex guards the pointer that decides. A report copies the pointer under the mutex and
 * calls through the copy, which keeps a replaced listener alive until calls already running on it
 * return.
 */
#include "tiles/KVTTileTimeline.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace {

std::atomic<bool> gListening{false};
std::mutex gListenerMutex;
// Shared, so that a report calls its copy outside the mutex while the listener is replaced.
std::shared_ptr<const KVTTileTimelineListener> gListener;

}  // namespace

const char* KVTTileTimelineStageName(KVTTileTimelineStage stage) {
  switch (stage) {
  case KVTTileTimelineStage::kRequested:
    return "requested";
  case KVTTileTimelineStage::kReceived:
    return "received";
  case KVTTileTimelineStage::kDecoded:
    return "decoded";
  case KVTTileTimelineStage::kBuilt:
    return "built";
  case KVTTileTimelineStage::kFirstDrawn:
    return "first drawn";
  }
  return "unknown";
}

void KVTSetTileTimelineListener(KVTTileTimelineListener listener) {
  std::shared_ptr<const KVTTileTimelineListener> next;
  if (listener) next = std::make_shared<const KVTTileTimelineListener>(std::move(listener));
  std::lock_guard lock(gListenerMutex);
  // Must come before the move below, which leaves next null.
  gListening.store(next != nullptr, std::memory_order_relaxed);
  gListener = std::move(next);
}

bool KVTTileTimelineIsListening() {
  return gListening.load(std::memory_order_relaxed);
}

void KVTReportTileTimeline(KVTTileTimelineStage stage, const KVTTileCoords& coords) {
  if (!KVTTileTimelineIsListening()) return;
  // The clock is read only once a listener is known to be set.
  KVTReportTileTimeline(stage, coords, std::chrono::system_clock::now());
}

void KVTReportTileTimeline(KVTTileTimelineStage stage, const KVTTileCoords& coords,
                           std::chrono::system_clock::time_point at) {
  if (!KVTTileTimelineIsListening()) return;
  std::shared_ptr<const KVTTileTimelineListener> listener;
  {
    std::lock_guard lock(gListenerMutex);
    listener = gListener;
  }
  // The listener may have been cleared after the flag was read, so the copy can be null here.
  if (listener != nullptr) (*listener)({stage, &coords, at});
}
