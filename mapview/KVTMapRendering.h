#pragma once

// KVTMapRendering: the vector map view as its owner, the public map view, drives it. It gathers
// the map's concerns, each an interface of its own so that a part of the owner can be written
// against just what it uses:
//
//   KVTMapAnalytics         stability and labeling state (and the indoor focus it hears)
//   KVTMapEntityUIHandling  taps and accessibility (the items' registry, the tap queue)
//   KVTMapMyLocation        the my-location dot and the indicators drawn around it
//   KVTMapTiling            modes, tile services and tile overlays (with KVTDataDrivenStyling)
//   KVTDisplayLinkClient    the frame clock's client
//   ZJCSTraitEnvironment    the traits the map's look follows
//   KVTTilesProviderMap     what the tiles provider reports to the map
//
// plus the map's own operations below: its providers and behaviours, the renderer switches,
// the gesture handler and host view (the map itself), and what it keeps for its owner.
//
// KVTMapRenderingDelegate: what the map tells its owner, beside what the tiles provider's
// feature items tell it. Every message is optional.
//
// Threads: main thread (the rendering thread) only, except where a member says otherwise.

#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/tiles_provider/KVTTilesProviderMap.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "mapview/KVTGestureHandlerView.h"
#include "mapview/KVTGestureRecognizers.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/TappableMapItemQueue.h"
#include "mapview/indoor/KVTIndoorFocusManager.h"
#include "platform/foundation/object.h"
#include "sdk/interfaces/mapview.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTClientVectorOpsEntityProvider;
class KVTEntityProvider;
class KVTEntityResources;
class KVTIndoorState;
class KVTLabelingBehaviorListener;
class KVTLegacyCalloutManager;
class KVTMapRendering;
class KVTMapRenderingDelegate;
class KVTMapViewObserver;
class KVTPointsEntityProvider;
class KVTStyleTableService;
class KVTTileOverlay;
class KVTTileServiceRegistry;
class KVTTileType;
class KVTViewportLoggingSnapshot;
namespace kvtcore::renderer {
class Behavior;
}  // namespace kvtcore::renderer
namespace kvtcore::vector {
class CalloutSharedState;
class GeometryAnnotationApplier;
class MyLocationIndicator;
}  // namespace kvtcore::vector
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

// A navigation session's identity, kept by the map for its owner; the map reads nothing of it.
class KVTNavigationSessionID {
 public:
  virtual ~KVTNavigationSessionID() = default;
};

// The traits the map's look follows (light or dark, scale, contrast), and the hook it runs when
// they change.
class ZJCSTraitEnvironment {
 public:
  virtual ~ZJCSTraitEnvironment() = default;
  virtual std::shared_ptr<const platform::uikit::TraitCollection> traitCollection() const = 0;
  virtual void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) = 0;
};

// Stability and labeling state. The reasons are bits of KVTMapStability.h; the labeling state
// is what the labels provider's listener last reported.
class KVTMapAnalytics : public KVTIndoorFocusDelegate {
 public:
  // Computes the reasons now and returns them.
  virtual uint64_t updateMapInstabilityReasons() = 0;
  virtual uint64_t lastMapInstabilityReasons() const = 0;
  virtual void setLastMapInstabilityReasons(uint64_t reasons) = 0;
  // The last reasons that count for stability.
  virtual uint64_t mapInstabilityReasons() const = 0;
  virtual bool isMapStable() const = 0;
  virtual void signalDelegateIfMapStabilityChangedWithCurrentReasons(uint64_t current,
                                                                     uint64_t changed) = 0;
  // Milliseconds since the reason last ended; -1 when unknown.
  virtual double timeSinceEndingMapInstabilityReason(uint64_t reason) const = 0;
  virtual bool lastLabelingStateWasRunning() const = 0;
  virtual bool lastLabelingStateWasStable() const = 0;
  virtual bool lastLabelingStateWasLabelingDeferred() const = 0;
  virtual bool lastLabelingStateHadDelayedRendering() const = 0;
  virtual bool lastLabelingStateRendererHadUpdates() const = 0;
  virtual void setLastLabelingStateWasRunning(bool running) = 0;
  virtual void setLastLabelingStateWasStable(bool stable) = 0;
  virtual void setLastLabelingStateWasLabelingDeferred(bool deferred) = 0;
  virtual void setLastLabelingStateHadDelayedRendering(bool delayed) = 0;
  virtual void setLastLabelingStateRendererHadUpdates(bool hadUpdates) = 0;
  // Any thread.
  virtual void
  setLastStableLabelSnapshot(std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) = 0;
  virtual std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableLabelSnapshot() const = 0;
  virtual std::shared_ptr<const KVTViewportLoggingSnapshot> viewportLoggingSnapshot() const = 0;
  virtual const std::shared_ptr<KVTLabelingBehaviorListener>& labelingUpdateListener() const = 0;
};

// Taps and accessibility: where items register, which item a tap selects, and the map's
// accessibility settings.
class KVTMapEntityUIHandling : public KVTAccessibilityContainer,
                               public virtual KVTDoubleTapGestureRecognizerDelegate,
                               public KVTEntityUIHandler {
 public:
  using TappableItem = std::shared_ptr<KVTEntityTappableUIItem>;
  using Point = platform::coregraphics::Point;

  virtual std::vector<TappableItem> tappableUIItems() const = 0;
  virtual void pushTappableClassState(const KVTEntityTapClassStatusSet& status) = 0;
  virtual KVTEntityTapClassStatusSet popTappableClassState() = 0;
  // What a tap at the point would select now; the selection does not change.
  virtual TappableItem calculateSelectedItemAt(Point point) const = 0;
  virtual std::vector<TappableItem>
  calculateTappableItemsAt(Point point,
                           const kvtcore::vector::TappableMapItemQueue::Filter& filter) const = 0;
  virtual const TappableItem& selectedUIItem() const = 0;
  virtual void setSelectedUIItem(TappableItem item) = 0;
  virtual void clearSelectedUIItem() = 0;
  virtual float tapPaddingSizePts() const = 0;
  virtual void setTapPaddingSizePts(float padding) = 0;
  virtual void setDoubleTapTimeout(double seconds) = 0;
  virtual void setDoubleTapOnPOITimeout(double seconds) = 0;
  virtual bool areAccessibilityElementsEnabled() const = 0;
  virtual void setAccessibilityElementsEnabled(bool enabled) = 0;
  virtual void setEnableMapIsAccessibilityElement(bool enable) = 0;
};

// The my-location dot: whether it shows and how, and the indicators drawn with it.
class KVTMapMyLocation {
 public:
  using IndicatorRef = kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>;
  virtual ~KVTMapMyLocation() = default;
  virtual void setMyLocationEnabled(bool enabled) = 0;
  virtual void setMyLocationAvailable(bool available) = 0;
  virtual bool isMyLocationAvailable() const = 0;
  virtual void setMyLocationTapEnabled(bool enabled) = 0;
  virtual void setUserLocationUnknownOrStale(bool stale) = 0;
  virtual void setIncognitoMode(bool incognito) = 0;
  virtual void setReducedAccuracyEnabled(bool enabled) = 0;
  virtual void pushMyLocationIndicator(const IndicatorRef& indicator) = 0;
  virtual void removeMyLocationIndicator(const IndicatorRef& indicator) = 0;
  virtual int locationDotMode() const = 0;
  virtual double locationDotTapRadiusPt() const = 0;
  virtual double myLocationEntityRadius() const = 0;
};

// Restyling a tile overlay's features by a client's handler. The vector map view styles its
// features through the client styler of its feature layers instead, so here it does nothing.
class KVTDataDrivenStyling {
 public:
  virtual ~KVTDataDrivenStyling() = default;
  virtual void restyleTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay,
                                  KVTMapClientStyleHandler styleHandler,
                                  const std::string& styleHandlerKey) = 0;
};

// Modes, tile services, tile overlays and indoor display: mostly the tiles provider's.
class KVTMapTiling : public KVTDataDrivenStyling {
 public:
  using Color = platform::uikit::Color;
  virtual bool isDarkMode() const = 0;
  virtual bool isNightMode() const = 0;
  virtual void setDarkMode(bool dark) = 0;
  virtual void setNightMode(bool night) = 0;
  virtual void setForceDarkMode(bool force) = 0;
  // 1 in dark mode, else whether it is night.
  virtual int currentMode() const = 0;
  virtual int mapStyleForCurrentMode() const = 0;
  virtual void setNavigating(bool navigating) = 0;
  virtual bool isNavigating() const = 0;
  virtual std::shared_ptr<const Color> currentBackgroundColor() const = 0;
  virtual void setCustomBackgroundColor(std::shared_ptr<const Color> color) = 0;
  virtual bool preferHighContrastDrivingStyle() const = 0;
  virtual void setPreferHighContrastDrivingStyle(bool prefer) = 0;
  virtual bool preferHighDetailNavigationStyle() const = 0;
  virtual void setPreferHighDetailNavigationStyle(bool prefer) = 0;
  virtual int mapImageMode() const = 0;
  virtual int mapVectorMode() const = 0;
  virtual void setMapImageMode(int imageMode, int vectorMode) = 0;
  virtual bool isBuildingsEnabled() const = 0;
  virtual void setBuildingsEnabled(bool enabled) = 0;
  virtual bool shouldMakePOIsTappable() const = 0;
  virtual void setMakePOIsTappable(bool tappable) = 0;
  virtual const KVTTileType* baseTileType() const = 0;
  virtual void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) = 0;
  virtual void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) = 0;
  virtual std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>
  geometryAnnotationApplier() const = 0;
  virtual void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) = 0;
  virtual const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry() const = 0;
  virtual const std::shared_ptr<KVTStyleTableService>& styleTableService() const = 0;
  // The indoor level under the coordinate, handed to `handler` on `queue` (the main queue when
  // null); a null handler does nothing.
  virtual void getIndoorLevelIDForCoordinate(const KVTCoordinate& coordinate,
                                             std::shared_ptr<platform::dispatch::Queue> queue,
                                             std::function<void(KVTFeatureID)> handler) = 0;
  virtual bool isIndoorEnabled() const = 0;
  virtual void setIndoorEnabled(bool enabled) = 0;
  virtual const std::shared_ptr<KVTIndoorState>& indoorState() const = 0;
};

// The frame clock's client and the double-tap delegate are virtual bases, here and in the
// renderer view and gesture handler, so that a map that is both has each of them once.
class KVTMapRendering : public KVTMapAnalytics,
                        public KVTMapEntityUIHandling,
                        public KVTMapMyLocation,
                        public KVTMapTiling,
                        public virtual KVTDisplayLinkClient,
                        public ZJCSTraitEnvironment,
                        public KVTTilesProviderMap {
 public:
  using Behavior = kvtcore::renderer::Behavior;
  using BehaviorRef = kvtcore::KVTx_base::reffed_ptr<Behavior>;

  virtual void setDelegate(std::weak_ptr<KVTMapRenderingDelegate> delegate) = 0;

  // Providers keep their attachment order; behaviours are kept once each. Both outlive
  // renderers and are given to each new one.
  virtual void addEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) = 0;
  virtual void removeEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) = 0;
  virtual void addBehavior(const BehaviorRef& behavior) = 0;
  virtual void removeBehavior(const BehaviorRef& behavior) = 0;
  virtual const std::shared_ptr<KVTEntityResources>& entityResources() const = 0;
  virtual const std::shared_ptr<KVTVectorMapLabels>& labelsEntityProvider() const = 0;
  virtual const std::shared_ptr<KVTPointsEntityProvider>& pointsEntityProvider() const = 0;
  virtual const std::shared_ptr<KVTLegacyCalloutManager>& calloutManager() const = 0;
  virtual const std::shared_ptr<KVTClientVectorOpsEntityProvider>&
  clientVectorOpsEntityProvider() const = 0;
  virtual std::shared_ptr<kvtcore::vector::CalloutSharedState> calloutState() const = 0;
  virtual const std::shared_ptr<KVTDisplayLink>& displayLink() const = 0;
  virtual bool isLabelingEnabled() const = 0;
  virtual void setLabelingEnabled(bool enabled) = 0;
  virtual void addMapViewObserver(const std::shared_ptr<KVTMapViewObserver>& observer) = 0;
  virtual void removeMapViewObserver(const KVTMapViewObserver* observer) = 0;

  // The map is its own gesture handler and host view.
  const KVTGestureHandlerView* gestureHandlerView() const override = 0;
  virtual KVTGestureHandlerView* gestureHandlerView() = 0;
  const platform::uikit::View* hostView() const override = 0;
  virtual platform::uikit::View* hostView() = 0;

  // The renderer's rate.
  virtual double framesPerSecond() const = 0;
  // Queued for the next frame: draw with the renderer on (and redraw), or off.
  virtual void enableRenderingAndRedraw() = 0;
  virtual void disableRendering() = 0;
  // GL only: wait for the glyph cache, or empty the texture caches.
  virtual void waitUntilAllGlyphsLoaded() = 0;
  virtual void clearTextureCaches() = 0;

  // Hooks the vector map has nothing to do for: the host's shutdown, its liveness ticks and
  // memory warnings (the caches hear those themselves). Its rendering report is none.
  virtual void hardShutdownWillOccur() {}
  virtual void heartbeat() {}
  virtual void didReceiveMemoryWarning() {}
  virtual std::shared_ptr<platform::foundation::Object> mapRenderingReport() const {
    return nullptr;
  }

  // Kept for the owner; the map reads nothing of it.
  virtual std::shared_ptr<KVTNavigationSessionID> navigationSessionID() const = 0;
  virtual void setNavigationSessionID(std::shared_ptr<KVTNavigationSessionID> sessionID) = 0;
  // The tile type of a separately drawn base map; the vector map has none.
  virtual const KVTTileType* psmTileType() const { return nullptr; }
};

class KVTMapRenderingDelegate : public KVTTilesProviderMapDelegate {
 public:
  using Point = platform::coregraphics::Point;
  using CameraPosition = kvtcore::vector::CameraPosition;
  // Camera and gestures.
  virtual void mapDidMoveFromCameraPosition(KVTMapRendering&, const CameraPosition& from,
                                            const CameraPosition& to, uint64_t reason) {}
  virtual void mapDidZoom(KVTMapRendering&, float zoom) {}
  virtual void mapDidTilt(KVTMapRendering&, double tilt) {}
  virtual void mapDidRotate(KVTMapRendering&, double bearing) {}
  virtual void mapGesturesWillStart(KVTMapRendering&, int gestureType) {}
  virtual void mapGesturesDidEnd(KVTMapRendering&, int gestureType) {}
  virtual void mapCameraMovementWillStart(KVTMapRendering&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementWillContinue(KVTMapRendering&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementDidEnd(KVTMapRendering&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementDidNotDecelerate(KVTMapRendering&) {}
  virtual void updateRenderingFrameRateForMap(KVTMapRendering&) {}
  virtual void mapWillBeginSingleTapGesture(KVTMapRendering&, Point location) {}
  // Modes.
  virtual void mapDidChangeMapStyle(KVTMapRendering&, int mapStyle) {}
  virtual void mapDidUpdateDarkMode(KVTMapRendering&, bool dark) {}
  // Taps; `tapRadius` in metres.
  virtual void mapWillTapAt(KVTMapRendering&, Point point) {}
  virtual void mapDidTapUIItem(KVTMapRendering&, const std::shared_ptr<KVTEntityTappableUIItem>&,
                               KVTCoordinate coordinate, Point screen, double tapRadius) {}
  virtual void mapDidTapCoordinate(KVTMapRendering&, KVTCoordinate coordinate, Point screen,
                                   double tapRadius) {}
  virtual void mapDidLongPressCoordinate(KVTMapRendering&, KVTCoordinate coordinate,
                                         double radius) {}
  virtual void mapDidTapMyLocation(KVTMapRendering&, Point screen, KVTCoordinate location) {}
  // Renderer, frames and stability.
  virtual void mapDidCreateRenderer(KVTMapRendering&, KVTCindorRenderer&) {}
  // A copy of the behaviour camera after each drawn frame, on the main thread; the copy is made
  // only for an owner that answers true below.
  virtual bool implementsMapDidDraw() const { return false; }
  virtual void mapDidDraw(KVTMapRendering&,
                          const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>&) {}
  virtual void mapStabilityState(KVTMapRendering&, uint64_t state, uint64_t update) {}
  // Labeling settled on labels that are new or changed (`newOrUpdatedLabels`), or on a new
  // fate for placeholder labels of markers (`placeholders`); never both empty.
  virtual void
  mapDidShowNewLabels(KVTMapRendering&,
                      const kvtcore::vector::LabelSnapshot::InfoSet& newOrUpdatedLabels,
                      const std::vector<KVTPlaceholderUpdate>& placeholders) {}
  virtual void mapDidUpdateVisibleCopyrights(KVTMapRendering&,
                                             const std::set<std::string>& copyrights,
                                             const std::set<std::string>& imageryCopyrights,
                                             int32_t copyrightYear) {}
  // Indoor focus moved from `fromBuilding` to `building` (either may be null), which shows
  // `activeLevel`.
  virtual void
  mapDidUpdateFocusedBuilding(KVTMapRendering&,
                              const std::shared_ptr<KVTCoreIndoorBuilding>& building,
                              const std::shared_ptr<KVTCoreIndoorBuilding>& fromBuilding,
                              const std::shared_ptr<KVTCoreIndoorLevel>& activeLevel) {}
};
