#pragma once

// What the tile services read of the map view's indoor state: the building levels on show and
// the change counter the indoor tile coordinates follow. The map view host implements it; tests
// give their own.
//
// Threads: the owner changes the state on the main thread and bumps `mutationState()` on every
// change; readers on other threads watch that counter and then read the levels.

#include "model/geometry/rectangle2d.h"
#include "platform/foundation/value.h"
#include "sdk/features/feature_id.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {
class MutableState;
}  // namespace kvtcore::vector

// One level of a building as the tile services see it.
class KVTCoreIndoorLevel {
 public:
  virtual ~KVTCoreIndoorLevel() = default;
  // Below this camera zoom (truncated) the level's tiles are not asked for.
  virtual int32_t minRenderingZoom() const = 0;
  // The level's tile parameters (its indoor id under "kKVTMapTileServiceCoordsIndoorLevelID").
  virtual const platform::foundation::Dictionary& requestParams() const = 0;
  // The building's footprint in world units.
  virtual kvtcore::model::Rectangle2D approximateBounds() const = 0;
  // Levels below the building's default level are negative, the default level 0, above positive.
  virtual int32_t relativeElevation() const { return 0; }
};

class KVTIndoorState {
 public:
  virtual ~KVTIndoorState() = default;
  virtual kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> mutationState() const = 0;
  virtual std::vector<std::shared_ptr<KVTCoreIndoorLevel>> visibleLevels() const = 0;
  // `areDefault` true: the visible levels that are their building's default level; false: the
  // others.
  virtual std::vector<std::shared_ptr<KVTCoreIndoorLevel>>
  visibleLevelsThatAreDefault(bool areDefault) const = 0;
  // The visible level with the indoor id (then: one visible a moment ago), or none.
  virtual std::shared_ptr<KVTCoreIndoorLevel> findVisibleLevelByID(const KVTFeatureID& id) const {
    return nullptr;
  }
  virtual std::shared_ptr<KVTCoreIndoorLevel>
  findRecentVisibleLevelByID(const KVTFeatureID& id) const {
    return nullptr;
  }
};
