#pragma once

// Decides which loaded indoor building has focus: the one whose floor picker shows and whose
// levels the user switches. At most one building is focused, and only from camera zoom 18.
// A building under the view centre wins; otherwise a single building (or group of buildings
// sharing their active level) in the central third of the view; several independent buildings
// with none under the centre give no focus. When the indoor state carries a hit-test id list,
// only those buildings can be focused.
//
// Threads: camera updates come on the main thread and tile-batch updates from the tile
// observer's callbacks; `setFocusedBuilding` is serialised by the manager's lock and always
// reports to the delegate later on the main queue, in the order of the changes.

#include "mapview/indoor/KVTCoreIndoorBuilding.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kvtcore::model {
class Frustum2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector

class KVTIndoorState;

class KVTIndoorFocusDelegate {
 public:
  virtual ~KVTIndoorFocusDelegate() = default;
  // The new building (or null), the previous one, and the new building's active level.
  virtual void didUpdateFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                        std::shared_ptr<KVTCoreIndoorBuilding> fromBuilding,
                                        std::shared_ptr<KVTCoreIndoorLevel> activeLevel) = 0;
};

class KVTIndoorFocusManager {
 public:
  // Below this camera zoom nothing is focused.
  static constexpr float kMinFocusZoom = 18.0f;
  // The focus area's share of the usable view width and height.
  static constexpr float kFocusAreaFraction = 0.33f;
  // The scan for buildings under the camera target stops once it holds this many.
  static constexpr size_t kMaxCenteredCandidates = 11;

  static std::shared_ptr<KVTIndoorFocusManager>
  initWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState);
  explicit KVTIndoorFocusManager(std::shared_ptr<KVTIndoorState> indoorState);

  void updateViewportWithCamera(const kvtcore::vector::Camera& camera);
  std::shared_ptr<KVTCoreIndoorBuilding> findFocusedBuilding(const kvtcore::vector::Camera& camera);
  std::shared_ptr<KVTCoreIndoorBuilding>
  getHitTestFocusedBuilding(const kvtcore::vector::Camera& camera);
  // The focus area on the ground; degenerate (all corners at the origin) for a view without size.
  static kvtcore::model::Frustum2D focusFrustumForCamera(const kvtcore::vector::Camera& camera);
  // The candidate whose centre is nearest the target, the earliest on ties; null for none.
  static std::shared_ptr<KVTCoreIndoorBuilding> disambiguateCenteredBuildings(
      const std::vector<std::shared_ptr<KVTCoreIndoorBuilding>>& buildings,
      KVTPoint2D cameraTarget);

  void setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building);
  std::shared_ptr<KVTCoreIndoorBuilding> focusedBuilding() const;
  const std::shared_ptr<KVTIndoorState>& indoorState() const { return indoorState_; }
  std::shared_ptr<KVTIndoorFocusDelegate> delegate() const;
  // Held weakly.
  void setDelegate(const std::shared_ptr<KVTIndoorFocusDelegate>& delegate);

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<KVTCoreIndoorBuilding> focusedBuilding_;
  const std::shared_ptr<KVTIndoorState> indoorState_;
  std::weak_ptr<KVTIndoorFocusDelegate> delegate_;
};
