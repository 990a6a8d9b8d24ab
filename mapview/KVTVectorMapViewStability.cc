// The vector map view's stability: the labeling state the labeling listener reports, the last
// stable label snapshot with the viewport logging records rebuilt from it, and the reasons the
// map is not yet stable, with the delegate and a notification told of each change.

#include "Vector/labeling/placed_label_snapshot.h"
#include "Vector/labeling/viewport_logging.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/foundation/notification_center.h"
#include "renderer/entity_renderer.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTStyleTableService.h"

#include <vector>

// Keeps the last stable label snapshot for readers and works out, as a bit mask, why the map is
// not yet stable. The labels provider's snapshot is stored under a mutex together with the logging
// records derived from it, and the getters and the new-label report read it back under the same
// mutex. Separately, the stability check rebuilds the mask from the current renderer, tile, camera
// and labeling state, compares it with the previous mask, and passes any difference to the
// delegate first and then to the notification centre. A mask of 0 means that no reason is left.
void KVTVectorMapView::LabelSnapshots::store(
    std::shared_ptr<const kvtcore::vector::LabelSnapshot> stored) {
  platform::foundation::MutexLock lock(mutex);
  // Storing the same snapshot again keeps the existing logging records instead of rebuilding them.
  if (stored == snapshot) return;
  snapshot = std::move(stored);
  // A dynamic_cast of a null pointer gives null, so a cleared snapshot takes the legacy branch
  // just as a snapshot of another type does.
  if (const auto* placed =
          dynamic_cast<const kvtcore::vector::LabelSnapshotInternals*>(snapshot.get())) {
    viewportLogging = KVTViewportLoggingPlacedLabelSnapshot::initWithLabelSnapshot(*placed);
  } else {
    viewportLogging = KVTViewportLoggingLegacySnapshot::initWithLabelSnapshot(nullptr);
  }
}

void KVTVectorMapView::setLastStableLabelSnapshot(
    std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) {
  labelSnapshots_->store(std::move(snapshot));
}

void KVTVectorMapView::reportNewLabels() {
  const auto delegate = viewDelegate();
  if (delegate == nullptr) return;
  // The snapshot held now, which a later pass may have replaced since it was stored.
  const auto snapshot = lastStableLabelSnapshot();
  if (snapshot == nullptr) return;
  std::vector<KVTPlaceholderUpdate> placeholders;
  // Only this snapshot type carries placeholder updates. For others the list stays empty and the
  // new labels are still reported.
  if (const auto* placed =
          dynamic_cast<const kvtcore::vector::LabelSnapshotInternals*>(snapshot.get())) {
    placeholders.reserve(placed->placeholder_updates().size());
    // The kind is cast by number, so its values and those of KVTPlaceholderUpdate::State have to
    // stay in step.
    for (const auto& update : placed->placeholder_updates()) {
      placeholders.push_back(
          {update.placeholder_id, static_cast<KVTPlaceholderUpdate::State>(update.kind)});
    }
  }
  const auto& newOrUpdated = snapshot->infoForNewOrUpdatedLabels();
  if (newOrUpdated.empty() && placeholders.empty()) return;
  delegate->mapDidShowNewLabels(*this, newOrUpdated, placeholders);
}

void KVTVectorMapView::storeLabelsProviderSnapshot() {
  const auto labels = labelsEntityProvider_ ? labelsEntityProvider_->labelsForTiles() : nullptr;
  // Without a labels object the previous snapshot stays, but a labels object whose stable snapshot
  // is null clears it.
  if (labels != nullptr) setLastStableLabelSnapshot(labels->lastStableSnapshot());
}

std::shared_ptr<const kvtcore::vector::LabelSnapshot>
KVTVectorMapView::lastStableLabelSnapshot() const {
  // The pointer is copied out under the lock, so the caller's snapshot stays alive when a later
  // store replaces it.
  platform::foundation::MutexLock lock(labelSnapshots_->mutex);
  return labelSnapshots_->snapshot;
}

std::shared_ptr<const KVTViewportLoggingSnapshot>
KVTVectorMapView::viewportLoggingSnapshot() const {
  platform::foundation::MutexLock lock(labelSnapshots_->mutex);
  return labelSnapshots_->viewportLogging;
}

// More than a query: it can end the settling and start-up phases and start the work that waited
// for them. The order counts, because both phases are judged by the bits gathered above them.
uint64_t KVTVectorMapView::updateMapInstabilityReasons() {
  uint64_t r = 0;
  auto* renderer = currentEntityRenderer();
  if (renderer == nullptr) {
    r |= kKVTMapInstabilityNoRenderer;
  } else if (renderer->HasPendingOps()) {
    r |= kKVTMapInstabilityPendingRenderOps;
  }
  const auto& tiles = tilesEntityProvider_;
  if (tiles != nullptr && (tiles->mapImageMode() != 0 || tiles->mapVectorMode() != 0) &&
      styleTableService_ != nullptr && !styleTableService_->hasActiveEpoch()) {
    r |= kKVTMapInstabilityStyleTablesNotReady;
  }
  if (tiles != nullptr && (!tiles->lastTileUpdateHadAllTiles() || tiles->updatePending())) {
    r |= kKVTMapInstabilityMissingTiles;
  }
  if (cameraMovementCounter_ > 0) r |= kKVTMapInstabilityCameraMovement;
  if (navigating_ && labelsEntityProvider_ != nullptr &&
      labelsEntityProvider_->isCameraFollowingUser()) {
    r |= kKVTMapInstabilityNavigationCameraFollowsUser;
  }
  if (activeCameraAnimationCount() != 0) r |= kKVTMapInstabilityCameraAnimation;
  // With labeling off, flags left from the last labeling report are ignored, so they cannot keep
  // the map unstable.
  if (isLabelingEnabled()) {
    if (lastLabelingStateWasRunning_) r |= kKVTMapInstabilityLabelsRunning;
    if (!lastLabelingStateWasStable_ || hasClientLabelsAwaitingLabeler()) {
      r |= kKVTMapInstabilityLabelsUnstable;
    }
    if (lastLabelingStateWasLabelingDeferred_) r |= kKVTMapInstabilityLabelingDeferred;
    if (lastLabelingStateHadDelayedRendering_) r |= kKVTMapInstabilityDelayedLabelRendering;
    if (lastLabelingStateRendererHadUpdates_) r |= kKVTMapInstabilityLabelsUpdating;
  }
  if (tiles != nullptr) {
    if (tiles->lastTileUpdateHadRequestsInFlight()) r |= kKVTMapInstabilityRequestsInFlight;
    // A pending update raises this reason as well as the missing-tiles one, even if the last
    // update had tiles.
    if (tiles->lastTileUpdateHadNoTiles() || tiles->updatePending()) {
      r |= kKVTMapInstabilityNoTiles;
    }
  }
  if (clientParameters_ != nullptr && clientParameters_->isLoadInProgress()) {
    r |= kKVTMapInstabilityClientParams;
  }
  if (mapIsSettling_) {
    // Settling lasts while any bit of 0x27 is set: a mask of 0x20 prolongs it, while 0x40 alone
    // ends it. Once cleared here, the flag is not set again by this check.
    if ((r & 0x27) != 0) {
      r |= kKVTMapInstabilityMapNotSettled;
    } else {
      mapIsSettling_ = false;
    }
  }
  if (appStartingUp_) {
    // Start-up waits on a different set of bits, tested after the settling step has added its own.
    // At this point 0x04 keeps start-up going, while 0x02 alone ends it.
    if ((r & 0x9B25) != 0) {
      r |= kKVTMapInstabilityAppStartingUp;
    } else {
      // Start-up is over for good: what waited for it starts now, once.
      appStartingUp_ = false;
      if (styleTableService_ != nullptr) styleTableService_->beginMapStylePreload();
      if (tiles != nullptr) tiles->setAllowTilePrefetch(true);
      if (labelsEntityProvider_ != nullptr) labelsEntityProvider_->setShouldAnimateLabels(true);
    }
  }
  // The flag is tested again because the block above may just have cleared it. These reasons come
  // after the 0x9B25 test and the mask starts from 0 on each call, so they describe start-up
  // progress without prolonging it.
  if (appStartingUp_ && tiles != nullptr) {
    if (!tiles->startupFirstBasemapTileDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpFirstBasemapTileNotRendered;
    }
    if (!tiles->startupAllBasemapTilesDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpNotAllBasemapTilesRendered;
    }
    if (!tiles->startupAllIdealTilesDidRender()) {
      r |= kKVTMapInstabilityAppStartingUpNotAllIdealTilesRendered;
    }
  }
  return r;
}

bool KVTVectorMapView::hasClientLabelsAwaitingLabeler() const {
  // Client operations reach the labeler a frame or two after they are set: first the client
  // operations behaviour hands them to the labels provider, then the labeling behaviour takes
  // them. Until the labeler has them, its reports describe a pass without them.
  return (clientVectorOpsEntityProvider_ != nullptr &&
          clientVectorOpsEntityProvider_->hasLabelsAwaitingLabeler()) ||
         (labelsEntityProvider_ != nullptr && labelsEntityProvider_->hasLabelsAwaitingLabeler());
}

void KVTVectorMapView::signalDelegateIfMapStabilityChanged() {
  const uint64_t current = updateMapInstabilityReasons();
  const uint64_t last = lastMapInstabilityReasons_;
  // The new mask is stored before anyone is told, so a delegate that triggers this check again is
  // compared with the new reasons and not the old ones.
  setLastMapInstabilityReasons(current);
  if (current != last) {
    // The exclusive or marks the reasons that began or ended: going from 0x05 to 0x06 gives 0x03,
    // where bit 0x01 ended and 0x02 began.
    signalDelegateIfMapStabilityChangedWithCurrentReasons(current, current ^ last);
  }
}

void KVTVectorMapView::signalDelegateIfMapStabilityChangedWithCurrentReasons(uint64_t current,
                                                                             uint64_t changed) {
  // The completion time is taken before the delegate is called, so a delegate asking for the time
  // since labeling ended gets the new value.
  if (timingClock_ != nullptr &&
      KVTMapInstabilityReasonsEnded(kKVTMapInstabilityLabelsRunning, current, changed)) {
    lastLabelingRunningCompletionTime_ = timingClock_->relativeTimeMillis();
  }
  if (auto d = viewDelegate()) d->mapStabilityState(*this, current, changed);
  platform::foundation::Dictionary info;
  info[kKVTMapStabilityStateUserInfo] = current;
  info[kKVTMapStabilityUpdateUserInfo] = changed;
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      {kKVTMapStabilityDidChangeNotification, self(), std::move(info)});
}

// Milliseconds since labeling last stopped running, for example 300 when it ended at 1200 and the
// clock reads 1500. The answer is -1 for any other reason, without a clock, or before a first
// completion.
double KVTVectorMapView::timeSinceEndingMapInstabilityReason(uint64_t reason) const {
  if (reason != kKVTMapInstabilityLabelsRunning || lastLabelingRunningCompletionTime_ < 0 ||
      timingClock_ == nullptr) {
    return -1;
  }
  return static_cast<double>(timingClock_->relativeTimeMillis() -
                             lastLabelingRunningCompletionTime_);
}
