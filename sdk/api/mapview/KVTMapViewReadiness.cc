// Readiness of the public map view: stability reports become tile-rendering and snapshot
// callbacks, frame ends count down overlay changes, and the time to a ready map, to loaded
// tiles and to loaded labels is measured once per view.

#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "mapview/KVTMapStability.h"
#include "platform/quartzcore/transaction.h"
#include "renderer/entity_renderer.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/time/KVTClock.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kvt_map_view_readiness {

// Measurement and event codes of readiness.
constexpr int32_t kSLIMapReady = 104;
constexpr int32_t kSLITilesLoaded = 106;
constexpr int32_t kSLILabelsLoaded = 107;
constexpr int32_t kSLITilesLoadedWhileDrawing = 108;
constexpr int32_t kSLIStyledMapReady = 117;
constexpr int32_t kEventCloudStylingUsed = 2803;

// Measurement outcomes.
constexpr int32_t kStatusAbandoned = 0;
constexpr int32_t kStatusCompleted = 1;
constexpr int32_t kStatusInterrupted = 2;

// Reasons that, while any is present, make the map count as unstable: no renderer, missing
// tiles, camera animation, unstable, deferred or delayed labels, style tables, start-up.
constexpr uint64_t kUnstableMask =
    kKVTMapInstabilityNoRenderer | kKVTMapInstabilityMissingTiles |
    kKVTMapInstabilityCameraAnimation | kKVTMapInstabilityLabelsUnstable |
    kKVTMapInstabilityLabelingDeferred | kKVTMapInstabilityDelayedLabelRendering |
    kKVTMapInstabilityStyleTablesNotReady | kKVTMapInstabilityAppStartingUp;
static_assert(kUnstableMask == 39717);

// Labels count as shown once neither of these holds any more.
constexpr uint64_t kLabelsSettledMask =
    kKVTMapInstabilityLabelsUnstable | kKVTMapInstabilityDelayedLabelRendering;

// A custom style has been drawn once every reason about tiles, labels, style tables and
// client parameters has ended.
constexpr uint64_t kStyledMask =
    kKVTMapInstabilityMissingTiles | kKVTMapInstabilityNoTiles | kKVTMapInstabilityLabelsRunning |
    kKVTMapInstabilityLabelsUnstable | kKVTMapInstabilityLabelingDeferred |
    kKVTMapInstabilityLabelsUpdating | kKVTMapInstabilityDelayedLabelRendering |
    kKVTMapInstabilityStyleTablesNotReady | kKVTMapInstabilityClientParams;
static_assert(kStyledMask == 16268);

// An overlay change holds readiness back until this counter has run out at frame ends (three
// decrements, then the frame end that clears the flag: four frame ends in all).
constexpr int32_t kOverlayStableFrames = 3;

// The bits of `mask` entered the state with this update, and all of them together.
bool Started(uint64_t mask, uint64_t state, uint64_t update) {
  return (update & mask) != 0 && (update & mask) == (state & mask);
}

// The last of the bits of `mask` left the state with this update.
bool Ended(uint64_t mask, uint64_t state, uint64_t update) {
  return (state & mask) == 0 && (update & mask) != 0;
}

// Latencies are logged as 32-bit values; a clock that went backwards gives -1.
int32_t ClampLatency(int64_t latencyMs) {
  if (latencyMs < 0) return -1;
  if (latencyMs > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(latencyMs);
}

double WallClockSeconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace kvt_map_view_readiness

using namespace kvt_map_view_readiness;

int64_t KVTMapView::nowMs() const {
  if (services_ == nullptr || services_->clock() == nullptr) return mapCreatedTimeMs_;
  return services_->clock()->currentTimeMillis();
}

double KVTMapView::snapshotReadySeconds() const {
  if (!snapshotReadyTimestamp_.has_value()) return 0;
  return std::fabs(WallClockSeconds() - *snapshotReadyTimestamp_);
}

void KVTMapView::markHasPendingOverlayChanges() {
  overlayStableFrameCount_ = kOverlayStableFrames;
  hasPendingOverlayChanges_ = true;
  markSnapshotNotReady();
}

// ----- Measurement bookkeeping

void KVTMapView::markMapTilesLoading(bool loading) {
  isLoadingTiles_ = loading;
  latestLoadingTilesStartTimeMs_ = nowMs();
}

void KVTMapView::markMapLabelsLoading(bool loading) {
  isLoadingLabels_ = loading;
  latestLoadingLabelsStartTimeMs_ = nowMs();
}

void KVTMapView::reportMapReadyWithLatency(int32_t latencyMs, int32_t status) {
  reportMapInstanceSLIEvent(kSLIMapReady, nullptr, latencyMs, status);
}

void KVTMapView::reportStyledMapReadyWithLatency(int32_t latencyMs, int32_t status) {
  reportMapInstanceSLIEvent(
      kSLIStyledMapReady,
      cloudStylingEventMetadata(map_ != nullptr ? map_->mapStyleForCurrentMode() : 0), latencyMs,
      status);
}

ZRCRef<WZRPMapEventMetadata> KVTMapView::cloudStylingEventMetadata(int mapStyle) const {
  if (mapID_ == nullptr || services_ == nullptr || services_->mapIDRegistry() == nullptr) {
    return nullptr;
  }
  auto parameters = services_->mapIDRegistry()->parametersForMapID(*mapID_);
  if (parameters == nullptr) return nullptr;
  auto metadata = WZRPMapEventMetadata::create();
  metadata->setCloudStylingMetadata(
      parameters->cloudStylingMetadataForActiveVersatileMapStyle(mapStyle));
  return metadata;
}

void KVTMapView::applicationWillResignActive() {
  markReadinessMeasurementsInterrupted();
}

void KVTMapView::markReadinessMeasurementsInterrupted() {
  if (!mapReadySLIReported_) mapReadySLIInterrupted_ = true;
  if (isLoadingTiles_) mapTilesLoadingInterrupted_ = true;
  if (isLoadingLabels_) mapLabelsLoadingInterrupted_ = true;
}

void KVTMapView::reportAbandonedReadinessMeasurements() {
  const int64_t now = nowMs();
  if (!mapReadySLIReported_) {
    // A view gone within the same millisecond never had a chance to draw: nothing to say.
    const int64_t latency = now - mapCreatedTimeMs_;
    if (latency >= 1) {
      if (isMapStyled_) {
        reportStyledMapReadyWithLatency(ClampLatency(latency), kStatusAbandoned);
      } else {
        reportMapReadyWithLatency(ClampLatency(latency), kStatusAbandoned);
      }
    }
  }
  if (isLoadingTiles_) {
    reportMapInstanceSLIEvent(kSLITilesLoaded, nullptr,
                              ClampLatency(now - latestLoadingTilesStartTimeMs_), kStatusAbandoned);
  }
  if (isLoadingLabels_) {
    reportMapInstanceSLIEvent(kSLILabelsLoaded, nullptr,
                              ClampLatency(now - latestLoadingLabelsStartTimeMs_),
                              kStatusAbandoned);
  }
}

// ----- Rendering start and finish

void KVTMapView::raiseRenderingStart() {
  if (isRenderingTiles_) return;
  isRenderingTiles_ = true;
  markSnapshotNotReady();
  if (forward_ != nullptr) {
    forward_->call(&KVTMapViewDelegate::mapViewDidStartTileRendering,
                   KVTMapViewDelegate::Method::kMapViewDidStartTileRendering, *this);
  }
}

void KVTMapView::raiseRenderingFinish() {
  // Tiles and labels finish separately; the host hears one finish when both are done.
  if (isLabeling_ || isLoadingTiles_) return;
  isRenderingTiles_ = false;
  if (forward_ != nullptr) {
    forward_->call(&KVTMapViewDelegate::mapViewDidFinishTileRendering,
                   KVTMapViewDelegate::Method::kMapViewDidFinishTileRendering, *this);
  }
}

// ----- Stability and labels

void KVTMapView::mapStabilityState(KVTMapRendering& map, uint64_t state, uint64_t update) {
  // The map's reasons are computed when it is made, before this view listens, and are told
  // only as they change: tiles missing since then would never count as loading, and labels
  // that settle meanwhile would finish rendering on a map without its tiles. The first report
  // takes every reason it finds as started.
  if (!heardMapStability_) {
    heardMapStability_ = true;
    update |= state;
  }
  if (Started(kUnstableMask, state, update)) isMapStable_ = false;
  if (Ended(kUnstableMask, state, update)) isMapStable_ = true;

  const uint64_t missingTiles = kKVTMapInstabilityMissingTiles;
  if (Started(missingTiles, state, update) && !isLoadingTiles_) {
    isLoadingTiles_ = true;
    markSnapshotNotReady();
    raiseRenderingStart();
    latestLoadingTilesStartTimeMs_ = nowMs();
    mapTilesLoadingInterrupted_ = false;
  }
  if (Ended(missingTiles, state, update) && isLoadingTiles_) {
    isLoadingTiles_ = false;
    raiseRenderingFinish();
    const int32_t latency = ClampLatency(nowMs() - latestLoadingTilesStartTimeMs_);
    const int32_t status = mapTilesLoadingInterrupted_ ? kStatusInterrupted : kStatusCompleted;
    reportMapInstanceSLIEvent(kSLITilesLoaded, nullptr, latency, status);
    if (map.framesPerSecond() > 0) {
      reportMapInstanceSLIEvent(kSLITilesLoadedWhileDrawing, nullptr, latency, status);
    }
  }

  const uint64_t labelsRunning = kKVTMapInstabilityLabelsRunning;
  if (Started(labelsRunning, state, update) && !isLabeling_) {
    isLabeling_ = true;
    markSnapshotNotReady();
    raiseRenderingStart();
  }
  if (Ended(kLabelsSettledMask, state, update) && isLabeling_) {
    isLabeling_ = false;
    isLoadingLabels_ = false;
    raiseRenderingFinish();
  }
  if ((state & labelsRunning) != 0 && isLabeling_ && !isLoadingLabels_) {
    isLoadingLabels_ = true;
    latestLoadingLabelsStartTimeMs_ = nowMs();
    mapLabelsLoadingInterrupted_ = false;
  }

  if (Ended(kStyledMask, state, update) && isUsingCustomStyle()) isMapStyled_ = true;
}

void KVTMapView::mapDidShowNewLabels(
    KVTMapRendering& map, const kvtcore::vector::LabelSnapshot::InfoSet& newOrUpdatedLabels,
    const std::vector<KVTPlaceholderUpdate>& placeholders) {
  for (const KVTPlaceholderUpdate& update : placeholders) {
    const auto found = placeholderIdsToMarker_.find(update.placeholderId);
    if (found == placeholderIdsToMarker_.end()) continue;
    const std::shared_ptr<KVTMarker> marker = found->second.lock();
    if (marker == nullptr || !isOptionalMarker(marker)) continue;
    if (update.state == KVTPlaceholderUpdate::kGone) {
      hideAndCleanupMarker(marker);
    } else if (update.state == KVTPlaceholderUpdate::kPlaced) {
      postLabelingAddMarker(marker);
    }
  }

  // A report of placeholders alone showed no label of the map.
  if (newOrUpdatedLabels.empty()) return;
  // The report travels through the main queue and may land after the stability update that
  // settled those labels: reopening labeling then would wait for a settle that has passed, and
  // the map would never be ready for a snapshot.
  const uint64_t labelsOpen = kKVTMapInstabilityLabelsRunning | kLabelsSettledMask;
  if (!isLabeling_ && (map.mapInstabilityReasons() & labelsOpen) != 0) {
    isLabeling_ = true;
    markSnapshotNotReady();
    raiseRenderingStart();
  }
  if (isLoadingLabels_) {
    const int32_t latency = ClampLatency(nowMs() - latestLoadingLabelsStartTimeMs_);
    reportMapInstanceSLIEvent(kSLILabelsLoaded, nullptr, latency,
                              mapLabelsLoadingInterrupted_ ? kStatusInterrupted : kStatusCompleted);
    isLoadingLabels_ = false;
  }
}

void KVTMapView::mapDidChangeMapStyle(KVTMapRendering&, int mapStyle) {
  maybeReportMapUseCloudStyling(mapStyle);
  // The map ID may give each style its own background.
  handleMapBackgroundColorWithOptionsColor();
}

// ----- Frames

void KVTMapView::mapDidCreateRenderer(KVTMapRendering&, KVTCindorRenderer& renderer) {
  renderer.setDelegate(std::static_pointer_cast<KVTRendererDelegate>(self()));
}

void KVTMapView::rendererWillBeginFrame(KVTCindorRenderer&) {
  if (stickersProvider_ != nullptr && stickersProvider_->hasAnimatingStickers()) {
    markSnapshotNotReady();
  }
}

void KVTMapView::mapDidDraw(KVTMapRendering& map,
                            const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& camera) {
  // Native marker views move in the same transaction that shows the frame, so they never lag
  // the map by one frame; the synchronised path costs a wait and is taken only while there are
  // such views.
  platform::quartzcore::Transaction::begin();
  map.gestureHandlerView()->presentSynchronized();
  if (nativeViewContainer_ != nullptr) {
    nativeViewContainer_->updateWithCamera(camera);
    map.gestureHandlerView()->setUseSynchronizedDisplayPresentation(
        nativeViewContainer_->hasMarkers());
  }
  platform::quartzcore::Transaction::commit();
  // The frame that just ended is in the layer tree now (a deferred drawable was presented
  // above): only from here does a host's capture in the readiness callback show it.
  if (frameAwaitingPresentation_) {
    frameAwaitingPresentation_ = false;
    raiseMapViewSnapshotReadyIfAppropriate();
  }
}

void KVTMapView::rendererDidEndFrame(KVTCindorRenderer& renderer) {
  if (overlayStableFrameCount_ < 1) {
    hasPendingOverlayChanges_ = false;
  } else {
    --overlayStableFrameCount_;
  }
  removeDueMarkers();
  // Readiness is raised once the frame has been presented (mapDidDraw). A frame the
  // engine dropped put nothing on screen, so a capture then would miss it: the engine draws
  // the next frame even without changes, and readiness waits for that one.
  const kvtcore::renderer::EntityRenderer* engine = renderer.renderer();
  if (engine == nullptr || !engine->last_frame_dropped()) frameAwaitingPresentation_ = true;
}

void KVTMapView::raiseMapViewSnapshotReadyIfAppropriate() {
  if (!snapshotReadyTimestamp_.has_value()) {
    const bool animating =
        stickersProvider_ != nullptr && stickersProvider_->hasAnimatingStickers();
    const bool ready = isMapStable_ && !animating && !isLabeling_ && !isLoadingTiles_ &&
                       !hasPendingOverlayChanges_ && cameraState_ == 0 && !isRenderingTiles_ &&
                       cameraMovementCounter_ == 0;
    if (!ready) return;
    snapshotReadyTimestamp_ = WallClockSeconds();
    if (forward_ != nullptr) {
      forward_->call(&KVTMapViewDelegate::mapViewSnapshotReady,
                     KVTMapViewDelegate::Method::kMapViewSnapshotReady, *this);
    }
  }
  reportMapReadinessSLIIfAppropriate();
}

void KVTMapView::reportMapReadinessSLIIfAppropriate() {
  const int32_t latency = ClampLatency(nowMs() - mapCreatedTimeMs_);
  const int32_t status = mapReadySLIInterrupted_ ? kStatusInterrupted : kStatusCompleted;
  if (isMapStyled_ && !styledMapReadySLIReported_) {
    reportStyledMapReadyWithLatency(latency, status);
    styledMapReadySLIReported_ = true;
    mapReadySLIReported_ = true;
    if (map_ != nullptr) maybeReportMapUseCloudStyling(map_->mapStyleForCurrentMode());
  } else if (!mapReadySLIReported_) {
    reportMapReadyWithLatency(latency, status);
    mapReadySLIReported_ = true;
  }
}

void KVTMapView::maybeReportMapUseCloudStyling(int mapStyle) {
  if (mapID_ == nullptr || !styledMapReadySLIReported_ || services_ == nullptr) return;
  const auto& registry = services_->mapIDRegistry();
  if (registry == nullptr) return;
  auto parameters = registry->parametersForMapID(*mapID_);
  if (parameters == nullptr || !parameters->includesMapVariant(mapStyle)) return;
  reportMapInstanceEvent(kEventCloudStylingUsed, "", cloudStylingEventMetadata(mapStyle));
}
