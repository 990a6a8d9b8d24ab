/*
 * Stores for each failed tile the time at which it may be asked for again. Marking writes that
 * time from the clock and reading compares it with the same clock. No timer removes lapsed marks:
 * one that is not read again stays in the map until it is replaced or clearMarkers runs.
 */
#include "tiles/KVTTileCoordsTombstoneTracker.h"

#include "sdk/time/KVTClock.h"

KVTTileCoordsTombstoneTracker::KVTTileCoordsTombstoneTracker()
    : KVTTileCoordsTombstoneTracker(std::make_shared<KVTSystemClock>()) {}

KVTTileCoordsTombstoneTracker::KVTTileCoordsTombstoneTracker(std::shared_ptr<KVTTimingClock> clock)
    : clock_(std::move(clock)) {}

void KVTTileCoordsTombstoneTracker::markDeadCoord(const KVTTileCoordsPtr& coords,
                                                  bool isLongTerm) {
  if (coords == nullptr) return;
  mapping_[coords] = clock_->currentTimeMillis() + (isLongTerm ? kLongTermMillis : kShortTermMillis);
}

bool KVTTileCoordsTombstoneTracker::isDeadCoord(const KVTTileCoordsPtr& coords) {
  // Most frames have no dead tile at all; skip hashing the coordinates then.
  if (mapping_.empty()) return false;
  const auto it = mapping_.find(coords);
  if (it == mapping_.end()) return false;
  // Strictly later: a mark made at 1000 for the short term holds through 300999 and is gone at
  // 301000.
  if (it->second > clock_->currentTimeMillis()) return true;
  mapping_.erase(it);
  return false;
}

bool KVTTileCoordsTombstoneTracker::clearMarkers() {
  // Taken before the clear, which would make the answer false every time.
  const bool had = !mapping_.empty();
  mapping_.clear();
  return had;
}
