/*
 * Turns each camera update into a choice of focused building. The choice comes either from the
 * indoor state's hit-test ids or from a scan of its visible buildings, and both ways settle
 * several centred buildings by distance to the camera target. The outcome, null included, goes to
 * `setFocusedBuilding`, which stores it under the mutex and posts actual changes to the delegate
 * on the main queue.
 */
#include "mapview/indoor/KVTIndoorFocusManager.h"

#include "mapview/indoor/KVTIndoorState.h"
#include "model/geometry/frustum2d.h"
#include "platform/dispatch/queue.h"
#include "renderer/vector/camera.h"

#include <cfloat>
#include <cmath>

using kvtcore::model::Frustum2D;
using kvtcore::model::Point2D;
using kvtcore::vector::Camera;

std::shared_ptr<KVTIndoorFocusManager>
KVTIndoorFocusManager::initWithIndoorState(std::shared_ptr<KVTIndoorState> indoorState) {
  return std::make_shared<KVTIndoorFocusManager>(std::move(indoorState));
}

// `indoorState` must not be null, since camera updates dereference it without a check.
KVTIndoorFocusManager::KVTIndoorFocusManager(std::shared_ptr<KVTIndoorState> indoorState)
    : indoorState_(std::move(indoorState)) {}

void KVTIndoorFocusManager::updateViewportWithCamera(const Camera& camera) {
  // The presence of the list decides, not its content: an empty list still takes the hit-test
  // path, which gives null and clears the focus instead of falling back to the scan.
  setFocusedBuilding(indoorState_->hitTestCenterBuildingIds().has_value()
                         ? getHitTestFocusedBuilding(camera)
                         : findFocusedBuilding(camera));
}

// With a 400 by 800 point view, scale 2 and a centre offset of (0, 100) pixels, oy is 50, the
// height is (800 - 100) * 0.33 = 231 and the centre is (200, 350).
Frustum2D KVTIndoorFocusManager::focusFrustumForCamera(const Camera& camera) {
  if (!(camera.render_width_px() > 0 && camera.render_height_px() > 0)) {
    return Frustum2D(Point2D(), Point2D(), Point2D(), Point2D());
  }
  const float W = camera.render_width_pt();
  const float H = camera.render_height_pt();
  const float scale = camera.render_scale();
  const auto& offset = camera.render_target()->center_offset();
  // The offset is in pixels while W and H are in points, so it is scaled before the two are mixed.
  const float ox = offset.x / scale;
  const float oy = offset.y / scale;
  // Taking off twice the offset leaves the largest span that is centred on the shifted centre and
  // still fits in the view.
  const float w = (W - 2 * std::fabs(ox)) * kFocusAreaFraction;
  const float h = (H - 2 * std::fabs(oy)) * kFocusAreaFraction;
  const float cx = ox + W / 2;
  const float cy = H / 2 - oy;
  auto ground = [&](float x, float y) {
    bool ok = false;
    return camera.GetGroundPlaneCoordinatesPt(kvtcore::math::Vector2f{x, y}, &ok);
  };
  return Frustum2D(ground(cx - w / 2, cy + h / 2), ground(cx + w / 2, cy + h / 2),
                   ground(cx - w / 2, cy - h / 2), ground(cx + w / 2, cy - h / 2));
}

std::shared_ptr<KVTCoreIndoorBuilding>
KVTIndoorFocusManager::findFocusedBuilding(const Camera& camera) {
  if (camera.GetCameraPosition().zoom < kMinFocusZoom) return nullptr;
  const Frustum2D area = focusFrustumForCamera(camera);
  const KVTPoint2D target = camera.GetCameraPosition().target.point();
  std::vector<std::shared_ptr<KVTCoreIndoorBuilding>> candidates;
  std::shared_ptr<KVTCoreIndoorBuilding> remembered;
  KVTFeatureID rememberedLevel = kKVTFeatureIDInvalid;
  int distinctLevels = 0;
  for (const auto& building : indoorState_->visibleBuildings()) {
    // This comes before the target test, so a building outside the area can be neither a candidate
    // nor the remembered one.
    if (!building->bounds()->intersectsRegion2D(area)) continue;
    const KVTFeatureID level = indoorState_->activeLevelIDForBuilding(building.get());
    // Buildings that share their active level count as one group; the scan starts from the
    // invalid level, so buildings without one are not remembered.
    if (!KVTFeatureIDsAreEqual(level, rememberedLevel)) {
      remembered = building;
      rememberedLevel = level;
      ++distinctLevels;
    }
    if (building->bounds()->containsPoint(target)) {
      candidates.push_back(building);
      // Stopping here may leave `distinctLevels` incomplete, which is fine because a centred
      // candidate is preferred over the remembered building.
      if (candidates.size() == kMaxCenteredCandidates) break;
    }
  }
  if (auto centred = disambiguateCenteredBuildings(candidates, target)) return centred;
  // `remembered` is the first building of its group. Active levels A, A give a count of 1 and that
  // first building; A, B give 2 and no focus.
  return distinctLevels > 1 ? nullptr : remembered;
}

std::shared_ptr<KVTCoreIndoorBuilding>
KVTIndoorFocusManager::getHitTestFocusedBuilding(const Camera& camera) {
  const auto ids = indoorState_->hitTestCenterBuildingIds();
  if (!ids.has_value() || ids->empty() || camera.GetCameraPosition().zoom < kMinFocusZoom) {
    return nullptr;
  }
  std::vector<std::shared_ptr<KVTCoreIndoorBuilding>> candidates;
  for (const auto& text : *ids) {
    // Ids without a visible building are skipped. Neither the focus area nor the outline is
    // checked on this path.
    if (auto building = indoorState_->visibleBuildingWithID(KVTFeatureIDMakeFromString(text))) {
      candidates.push_back(std::move(building));
    }
  }
  return disambiguateCenteredBuildings(candidates, camera.GetCameraPosition().target.point());
}

std::shared_ptr<KVTCoreIndoorBuilding> KVTIndoorFocusManager::disambiguateCenteredBuildings(
    const std::vector<std::shared_ptr<KVTCoreIndoorBuilding>>& buildings, KVTPoint2D cameraTarget) {
  if (buildings.empty()) return nullptr;
  if (buildings.size() == 1) return buildings[0];
  std::shared_ptr<KVTCoreIndoorBuilding> best;
  float bestDistance = FLT_MAX;
  for (const auto& building : buildings) {
    const float d = KVTPoint2DDistanceSquared(building->center(), cameraTarget);
    // Squared distances order the same as real ones. The strict comparison keeps the earlier
    // building on a tie: 9, 4, 4 picks the second.
    if (d < bestDistance) {
      best = building;
      bestDistance = d;
    }
  }
  return best;
}

void KVTIndoorFocusManager::setFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building) {
  // Read before taking the lock: the indoor state calls its listeners under its own lock, and
  // they may ask this manager for the focused building.
  std::shared_ptr<KVTCoreIndoorLevel> level;
  if (building != nullptr) {
    const uint64_t index =
        building->levelIndexForIndoorID(indoorState_->activeLevelIDForBuilding(building.get()));
    // Without a matching level, `level` stays null and the delegate receives null for it.
    if (index != kKVTIndoorLevelIndexNotFound) level = building->levels()[index];
  }
  std::lock_guard lock(mutex_);
  // Compares object identity, so a new active level in the same building is not reported here.
  if (building == focusedBuilding_) return;
  std::shared_ptr<KVTCoreIndoorBuilding> previous = std::exchange(focusedBuilding_, building);
  // The delegate is looked up when the message runs; a released delegate drops it.
  std::weak_ptr<KVTIndoorFocusDelegate> weak = delegate_;
  // Posting while the mutex is held keeps the messages in the order of the changes. The delegate
  // itself runs later without this lock, so it can call `focusedBuilding()`, which may by then
  // return a newer building.
  platform::dispatch::Queue::main()->async([weak, building, previous, level] {
    if (auto delegate = weak.lock()) delegate->didUpdateFocusedBuilding(building, previous, level);
  });
}

// The returned pointer shares ownership, so the building stays alive for the caller after the
// focus moves on.
std::shared_ptr<KVTCoreIndoorBuilding> KVTIndoorFocusManager::focusedBuilding() const {
  std::lock_guard lock(mutex_);
  return focusedBuilding_;
}

std::shared_ptr<KVTIndoorFocusDelegate> KVTIndoorFocusManager::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

// Messages already queued still go to the delegate that was set when the focus changed, and a new
// delegate isn't told of the current focus.
void KVTIndoorFocusManager::setDelegate(const std::shared_ptr<KVTIndoorFocusDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}
