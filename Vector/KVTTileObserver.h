#pragma once

// KVTTileObserver: follows which tile coordinates of one tile type enter and leave the viewport,
// and does its own work for them away from the rendering thread. The tiles provider lists
// observers; its tile updater behaviour posts every viewport change to the observer's own serial
// `dispatchQueue`, with copies of the coordinate sets and of the ground frustum.
//
// Threads: `viewportTilesAdded` and `didRemoveTileObserver` arrive on `dispatchQueue()`;
// `didSwitchToBaseTileType` arrives on the main thread. `dispatchQueue`, `onlyWantsBaseTiles` and
// `tileTypeHandled` are read on the rendering thread and must not change once the observer is
// added.

#include "model/geometry/wrapped_frustum2d.h"
#include "tiles/KVTTileCoords.h"

#include <memory>

class KVTTileType;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

class KVTTileObserver {
 public:
  virtual ~KVTTileObserver() = default;

  // The serial queue every viewport call comes on.
  virtual std::shared_ptr<platform::dispatch::Queue> dispatchQueue() const = 0;
  // Only the base overlay is observed, and only while its type is `tileTypeHandled`.
  virtual bool onlyWantsBaseTiles() const = 0;
  virtual const KVTTileType* tileTypeHandled() const = 0;
  // `added` / `removed` are null when nothing entered / left; `frustum` is the camera's ground
  // frustum of that frame (empty when the change does not come from a frame).
  virtual void viewportTilesAdded(std::shared_ptr<const KVTTileCoordsSet> added,
                                  std::shared_ptr<const KVTTileCoordsSet> removed,
                                  const KVTTileType* tileType,
                                  const kvtcore::model::WrappedFrustum2D& frustum) = 0;
  // The map's base tile type changed (null: no base overlay). Main thread.
  virtual void didSwitchToBaseTileType(const KVTTileType* tileType) = 0;
  // The provider dropped the observer; no viewport call follows.
  virtual void didRemoveTileObserver() = 0;
};
