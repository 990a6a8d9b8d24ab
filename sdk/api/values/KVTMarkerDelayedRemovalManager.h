#pragma once

// KVTMarkerDelayedRemovalManager: holds back the removal of markers that label placement hid,
// so that a marker that comes back within kDelayMillis does not flicker. The map view asks
// after every frame which held markers are due (markersToRemove) and removes those; showing or
// updating a marker again unregisters it, which cancels its removal.
//
// `Marker` is the map's marker class; the manager asks only its `visible()` and keeps markers
// alive while it holds them. At most kMaxHeldMarkers are held: beyond that the map view hides a
// marker at once, so a flood of hidden markers cannot grow the maps without bound.
//
// Threads: the main thread of the map view that owns it.

#include "sdk/time/KVTClock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

template <typename Marker>
class KVTMarkerDelayedRemovalManager {
 public:
  using MarkerRef = std::shared_ptr<Marker>;

  static constexpr int64_t kDelayMillis = 300;
  static constexpr size_t kMaxHeldMarkers = 100;

  static std::shared_ptr<KVTMarkerDelayedRemovalManager>
  initWithTimingClock(std::shared_ptr<KVTTimingClock> clock) {
    return std::make_shared<KVTMarkerDelayedRemovalManager>(std::move(clock));
  }
  explicit KVTMarkerDelayedRemovalManager(std::shared_ptr<KVTTimingClock> clock)
      : timingClock_(std::move(clock)) {}

  // True when the marker's removal is now held back (a later hide replaces an earlier
  // deadline); false for an invisible marker and when the manager is full.
  bool tryToDelayHideMarker(const MarkerRef& marker) {
    if (marker == nullptr || !marker->visible()) return false;
    unregisterMarker(marker);
    if (markerToMostRecentTime_.size() >= kMaxHeldMarkers) return false;
    const int64_t deadline = timingClock_->currentTimeMillis() + kDelayMillis;
    markerToMostRecentTime_[marker] = deadline;
    timeToMarkerVectors_[deadline].push_back(marker);
    return true;
  }

  // The held markers whose deadline has come, earliest deadline first. They stay counted as
  // held until unregistered or cleared.
  std::vector<MarkerRef> markersToRemove() {
    std::vector<MarkerRef> due;
    const int64_t now = timingClock_->currentTimeMillis();
    while (!timeToMarkerVectors_.empty() && timeToMarkerVectors_.begin()->first <= now) {
      auto earliest = timeToMarkerVectors_.begin();
      due.insert(due.end(), earliest->second.begin(), earliest->second.end());
      timeToMarkerVectors_.erase(earliest);
    }
    return due;
  }

  // Cancels a pending removal; unknown markers are ignored.
  void unregisterMarker(const MarkerRef& marker) {
    auto held = markerToMostRecentTime_.find(marker);
    if (held == markerToMostRecentTime_.end()) return;
    if (auto list = timeToMarkerVectors_.find(held->second); list != timeToMarkerVectors_.end()) {
      auto& markers = list->second;
      for (auto it = markers.begin(); it != markers.end(); ++it) {
        if (*it == marker) {
          markers.erase(it);
          break;
        }
      }
    }
    markerToMostRecentTime_.erase(held);
  }

  void clearAllMarkers() {
    markerToMostRecentTime_.clear();
    timeToMarkerVectors_.clear();
  }

 private:
  const std::shared_ptr<KVTTimingClock> timingClock_;
  std::map<MarkerRef, int64_t> markerToMostRecentTime_;
  std::map<int64_t, std::vector<MarkerRef>> timeToMarkerVectors_;
};
