#pragma once

// KVTTileCoordsGenerator: which tiles cover a camera's view, once per frame for a tile overlay.
// It takes the tile zoom from the zoom table that applies at the camera target (the navigation
// type's table while navigating), lists the tiles of that zoom under the bounding box of the
// view frustum, keeps those whose rectangle meets the frustum and lets a subclass post-process
// the list.
//
// The answer is cached for one navigation flag until the camera's state token moves, the
// request parameters or (multi-zoom) the split size change, the server's tile zoom progression
// is updated, or a subclass says its own inputs changed; each clear bumps `generatorState()`.
// A still camera costs one token comparison.
//
// Variants: the labeling generator always uses the plain frustum (also for 3-D buildings); the
// multi-zoom generator replaces tiles that would look too large on screen by their children at
// the table's next finer zoom; the indoor generator (KVTIndoorTileCoordsGenerator.h) turns the
// frustum tiles into per-level indoor tiles.
//
// Threads: overlays call it from the main thread and their tile queues; every entry point that
// touches the cache, the request parameters or the split size holds the generator's monitor,
// as does the client-parameters observer before clearing. The camera is only read.

#include "corelib/base/thread_annotations.h"
#include "model/geometry/point2d.h"
#include "model/geometry/wrapped_frustum2d.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "renderer/reffed_ptr.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTTileType;
class KVTZoomTable;

namespace kvtcore::vector {
class Camera;
struct CameraPosition;
class MutableState;
class MutableStateTracker;
}  // namespace kvtcore::vector

using KVTTileCoordsArray = std::shared_ptr<const std::vector<KVTTileCoordsPtr>>;

// Beyond this many tiles under the frustum's box the list is reported (and still used whole).
inline constexpr size_t kKVTTileCoordsGeneratorMaxCoords = 10000;

class KVTTileCoordsGenerator : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Observes the client parameters' updates from the start.
  static std::shared_ptr<KVTTileCoordsGenerator>
  initWithTileTypeForZoomTable(const KVTTileType* tileType, const KVTTileType* navigationTileType,
                               std::shared_ptr<KVTCoreClientParameters> clientParameters);
  static std::shared_ptr<KVTTileCoordsGenerator>
  generatorForTileTypeForZoomTable(const KVTTileType* tileType,
                                   const KVTTileType* navigationTileType,
                                   std::shared_ptr<KVTCoreClientParameters> clientParameters);
  static std::shared_ptr<KVTTileCoordsGenerator>
  generatorForTileTypeForZoomTable(const KVTTileType* tileType,
                                   std::shared_ptr<KVTCoreClientParameters> clientParameters);
  // Tile zoom follows camera zoom (the host tile overlay's type).
  static std::shared_ptr<KVTTileCoordsGenerator>
  generatorForOneToOneZoomLevels(std::shared_ptr<KVTCoreClientParameters> clientParameters);

  KVTTileCoordsGenerator(Private, const KVTTileType* tileType,
                         const KVTTileType* navigationTileType,
                         std::shared_ptr<KVTCoreClientParameters> clientParameters);
  ~KVTTileCoordsGenerator() override;

  // The tiles of the camera, or none when no tile zoom applies. The same array object while
  // nothing changed.
  KVTTileCoordsArray tileCoordsArrayForCamera(const kvtcore::vector::Camera& camera,
                                              bool isNavigation);

  std::optional<KVTTileRequestParams> requestParams() const;
  // Clears the cache.
  void setRequestParams(std::optional<KVTTileRequestParams> params);

  std::shared_ptr<const KVTZoomTable> zoomTableForPoint(const kvtcore::model::Point2D& point,
                                                        bool isNavigation) const;
  std::shared_ptr<const KVTZoomTable>
  zoomTableForCameraPosition(const kvtcore::vector::CameraPosition& position,
                             bool isNavigation) const;
  // At the tile's centre; (0, 0) for none.
  std::shared_ptr<const KVTZoomTable> zoomTableForTileCoords(const KVTTileCoords* coords,
                                                             bool isNavigation) const;
  // No zoom table applies at the camera yet because the client parameters have never been
  // fetched: the generator names no tiles now, though it may once they arrive. With fetched
  // parameters a camera outside the tables has no tiles for good.
  bool awaitsZoomTables(const kvtcore::vector::CameraPosition& position, bool isNavigation) const;
  // -1 for none.
  virtual int32_t zoomLevelForCameraPosition(const kvtcore::vector::CameraPosition& position,
                                             bool isNavigation) const;
  virtual kvtcore::model::WrappedFrustum2D
  frustumForCamera(const kvtcore::vector::Camera& camera) const;
  // Post-processing of the frustum tiles (none when no tile zoom applied); the base returns
  // the list unchanged.
  virtual std::optional<std::vector<KVTTileCoordsPtr>>
  processCoordsList(std::optional<std::vector<KVTTileCoordsPtr>> coords,
                    const kvtcore::vector::Camera& camera, bool isNavigation,
                    const kvtcore::model::WrappedFrustum2D& viewFrustum)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // False when a subclass's own inputs changed since the cached answer.
  virtual bool cachedCoordsValid() EXCLUSIVE_LOCKS_REQUIRED(mutex_) { return true; }

  void clearCachedCoords();
  void clientParametersUpdated(const platform::foundation::Notification& notification);

  // 250 on iPad, 200 otherwise.
  virtual uint32_t coordsLimit() const;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> generatorState() const;

  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const {
    return clientParameters_;
  }
  const KVTTileType* tileTypeForZoomTable() const { return tileTypeForZoomTable_; }
  const KVTTileType* navigationTileTypeForZoomTable() const {
    return navigationTileTypeForZoomTable_;
  }

  // "<Class> 0x...: tileType: <type>" (and " navTileType: <type>" when it differs).
  std::string description() const override;

 protected:
  // Subscribes to the client parameters' updates; called once by every maker.
  void startObserving();
  void clearCachedCoordsLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  const KVTTileType* zoomTableTypeFor(bool isNavigation) const {
    return isNavigation ? navigationTileTypeForZoomTable_ : tileTypeForZoomTable_;
  }
  std::shared_ptr<const KVTZoomTable> zoomTableForType(const kvtcore::model::Point2D& point,
                                                       const KVTTileType* type) const;
  // The table's tile zoom for the position's zoom capped at its highest camera zoom.
  static int32_t TileZoomForPosition(const KVTZoomTable& table,
                                     const kvtcore::vector::CameraPosition& position);

  mutable platform::foundation::Mutex mutex_;
  std::optional<KVTTileRequestParams> requestParams_ GUARDED_BY(mutex_);

 private:
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> generatorState_;
  std::unique_ptr<kvtcore::vector::MutableStateTracker> cameraStateTracker_ GUARDED_BY(mutex_);
  bool cachedIsNavigation_ GUARDED_BY(mutex_) = false;
  bool hasCachedAnswer_ GUARDED_BY(mutex_) = false;
  KVTTileCoordsArray cachedCoordsArray_ GUARDED_BY(mutex_);
  const std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  const KVTTileType* const tileTypeForZoomTable_;
  const KVTTileType* const navigationTileTypeForZoomTable_;
  platform::foundation::NotificationCenter::Token observerToken_;
};

// Always the plain view frustum, also for 3-D buildings.
class KVTLabelingTileCoordsGenerator final : public KVTTileCoordsGenerator {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTLabelingTileCoordsGenerator>
  generatorForTileTypeForZoomTable(const KVTTileType* tileType,
                                   const KVTTileType* navigationTileType,
                                   std::shared_ptr<KVTCoreClientParameters> clientParameters);

  using KVTTileCoordsGenerator::KVTTileCoordsGenerator;
  kvtcore::model::WrappedFrustum2D
  frustumForCamera(const kvtcore::vector::Camera& camera) const override;
};

// Raster overlays: a tile whose projected screen area exceeds maxTileEdgeLength² is replaced by
// its children at the table's next finer zoom that meet the frustum, examined again in the same
// pass. 0 disables splitting. The units are those of the camera's projected screen area.
class KVTMultiZoomTileCoordsGenerator final : public KVTTileCoordsGenerator {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMultiZoomTileCoordsGenerator>
  generatorForTileTypeForZoomTable(const KVTTileType* tileType,
                                   const KVTTileType* navigationTileType,
                                   std::shared_ptr<KVTCoreClientParameters> clientParameters);
  static std::shared_ptr<KVTMultiZoomTileCoordsGenerator>
  generatorForOneToOneZoomLevels(std::shared_ptr<KVTCoreClientParameters> clientParameters);

  using KVTTileCoordsGenerator::KVTTileCoordsGenerator;

  uint64_t maxTileEdgeLength() const;
  // A different value clears the cache.
  void setMaxTileEdgeLength(uint64_t length);

  // Without tiles (no tile zoom) and a non-zero size: an empty list.
  std::optional<std::vector<KVTTileCoordsPtr>>
  processCoordsList(std::optional<std::vector<KVTTileCoordsPtr>> coords,
                    const kvtcore::vector::Camera& camera, bool isNavigation,
                    const kvtcore::model::WrappedFrustum2D& viewFrustum) override
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);

 private:
  uint64_t maxTileEdgeLength_ GUARDED_BY(mutex_) = 0;
};
