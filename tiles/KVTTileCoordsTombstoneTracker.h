#pragma once

// KVTTileCoordsTombstoneTracker: tiles that recently failed, so that an overlay does not ask
// for them again at once: 300 seconds after a failure, 1200 after a not-found. A mark that has
// run out is dropped when read.
//
// Threads: none of its own; the owning overlay calls it from one queue.

#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class KVTTimingClock;

class KVTTileCoordsTombstoneTracker {
 public:
  static constexpr int64_t kShortTermMillis = 300 * 1000;
  static constexpr int64_t kLongTermMillis = 1200 * 1000;

  // Times from the system clock.
  KVTTileCoordsTombstoneTracker();
  explicit KVTTileCoordsTombstoneTracker(std::shared_ptr<KVTTimingClock> clock);

  // Replaces an earlier mark of the tile (compared with its request parameters).
  void markDeadCoord(const KVTTileCoordsPtr& coords, bool isLongTerm);
  bool isDeadCoord(const KVTTileCoordsPtr& coords);
  // Whether there were any marks.
  bool clearMarkers();

 private:
  std::shared_ptr<KVTTimingClock> clock_;
  // Wall-clock milliseconds until which each tile counts as dead.
  std::unordered_map<KVTTileCoordsPtr, int64_t, KVTTileCoordsHash, KVTTileCoordsEqual> mapping_;
};
