#pragma once

// KVTVectorMapView: the internal map view a public map view keeps as its only map surface. It
// is at once the renderer view, the gesture handler and the map host: it makes and owns the
// map's entity providers (labels, client vector operations, tiles, my-location, points, in that
// order; the owner attaches its own after them), keeps behaviours queued before a renderer
// existed, hands every renderer it gets to every provider that can draw with it, sets up the
// render target, the cameras and the 36 render bins, and after each frame reports stability
// and the drawn camera.
//
// It also keeps the map's modes (light, dark, night, navigation, my-location dot), forwards
// gesture and camera events to its delegate and observers, picks the tappable item a tap
// selects and turns taps into coordinates with a tap radius, computes why the map is not yet
// stable, and offers its on-screen items to accessibility.
//
// Providers and remembered behaviours outlive renderers: a renderer may be made, paused,
// resumed and destroyed several times, and each new one is given everything again. Under Metal
// a provider that does not support Metal stays attached (and bound to taps) but hears of no
// renderer.
//
// Main thread (the rendering thread) only, except the labeling listener, which may be called
// from any thread and moves its delegate calls and notifications to the main queue.
//
// The class is defined across files by concern, as its member groups below name them:
// KVTVectorMapView.cc (set-up, providers, the renderer's life cycle, tiles) and
// KVTVectorMapView<Accessibility|Appearance|Gestures|Indoor|RenderBins|Stability|Taps>.cc.

#include "Vector/base/KVTEntityUIHandler.h"
#include "Vector/base/KVTMapEntityProviders.h"
#include "Vector/indoor/KVTIndoorTileObserver.h"
#include "Vector/tiles_provider/KVTMapRendering.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "mapview/KVTGestureHandlerView.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/TappableMapItemQueue.h"
#include "mapview/indoor/KVTIndoorFocusManager.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/foundation/mutex.h"
#include "renderer/render_target.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KVTCoreClientParameters;
class KVTEntityResources;
class KVTMapsSDKLogger;
class KVTServerResourceManager;
class KVTStyleTableService;
class KVTTileCounterfactualLogger;
class KVTTileFetcher;
class KVTTileServiceRegistry;
class KVTTimingClock;
class KVTVectorMapResources;
class KVTVectorMapSharedResourceCache;
class KVTVectorMapTiles;
class KVTGeometrySnapshot;
class KVTScreenInfo;
class KVTViewportLoggingSnapshot;
class KVTVectorMapView;
class KVTVectorMapViewAccessibilityElement;
namespace kvtcore::renderer {
class Behavior;
}  // namespace kvtcore::renderer
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace kvtcore::vector {
class LabelSnapshot;
class MyLocationIndicator;
class TextureAtlasesContext;
}  // namespace kvtcore::vector

// Map flags word bits the vector map view reads; the whole word goes on to labels and tiles.
inline constexpr uint32_t kKVTMapFlagMyLocationAvailable = 1u << 0;
inline constexpr uint32_t kKVTMapFlagKVTDoubleTapRecognizer = 1u << 3;
inline constexpr uint32_t kKVTMapFlagLabelingHysteresisOff = 1u << 5;
inline constexpr uint32_t kKVTMapFlagCarPlayMap = 1u << 7;

inline constexpr char kKVTMapViewDidInstantiateNotification[] =
    "KVTMapViewDidInstantiateNotification";
inline constexpr char kKVTMapViewDidInstantiateNotificationTimestampKey[] =
    "KVTMapViewDidInstantiateNotificationTimestampKey";

// What the vector map view tells its owner, beside what the tiles provider's feature items
// tell it. Every message is optional: an owner that does not override one hears nothing.
class KVTVectorMapViewDelegate : public KVTMapRenderingDelegate {
 public:
  using Point = platform::coregraphics::Point;
  using CameraPosition = kvtcore::vector::CameraPosition;
  // Camera and gestures.
  virtual void mapDidMoveFromCameraPosition(KVTVectorMapView&, const CameraPosition& from,
                                            const CameraPosition& to, uint64_t reason) {}
  virtual void mapDidZoom(KVTVectorMapView&, float zoom) {}
  virtual void mapDidTilt(KVTVectorMapView&, double tilt) {}
  virtual void mapDidRotate(KVTVectorMapView&, double bearing) {}
  virtual void mapGesturesWillStart(KVTVectorMapView&, int gestureType) {}
  virtual void mapGesturesDidEnd(KVTVectorMapView&, int gestureType) {}
  virtual void mapCameraMovementWillStart(KVTVectorMapView&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementWillContinue(KVTVectorMapView&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementDidEnd(KVTVectorMapView&, int type, uint64_t aggregated) {}
  virtual void mapCameraMovementDidNotDecelerate(KVTVectorMapView&) {}
  virtual void updateRenderingFrameRateForMap(KVTVectorMapView&) {}
  virtual void mapWillBeginSingleTapGesture(KVTVectorMapView&, Point location) {}
  // Modes.
  virtual void mapDidChangeMapStyle(KVTVectorMapView&, int mapStyle) {}
  virtual void mapDidUpdateDarkMode(KVTVectorMapView&, bool dark) {}
  // Taps; `tapRadius` in metres.
  virtual void mapWillTapAt(KVTVectorMapView&, Point point) {}
  virtual void mapDidTapUIItem(KVTVectorMapView&, const std::shared_ptr<KVTEntityTappableUIItem>&,
                               KVTCoordinate coordinate, Point screen, double tapRadius) {}
  virtual void mapDidTapCoordinate(KVTVectorMapView&, KVTCoordinate coordinate, Point screen,
                                   double tapRadius) {}
  virtual void mapDidLongPressCoordinate(KVTVectorMapView&, KVTCoordinate coordinate,
                                         double radius) {}
  virtual void mapDidTapMyLocation(KVTVectorMapView&, Point screen, KVTCoordinate location) {}
  // Renderer, frames and stability.
  virtual void mapDidCreateRenderer(KVTVectorMapView&, KVTCindorRenderer&) {}
  // A copy of the behaviour camera after each drawn frame, on the main thread; the copy is made
  // only for an owner that answers true below.
  virtual bool implementsMapDidDraw() const { return false; }
  virtual void mapDidDraw(KVTVectorMapView&,
                          const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>&) {}
  virtual void mapStabilityState(KVTVectorMapView&, uint64_t state, uint64_t update) {}
  // Labeling settled on labels that are new or changed (`newOrUpdatedLabels`), or on a new
  // fate for placeholder labels of markers (`placeholders`); never both empty.
  virtual void
  mapDidShowNewLabels(KVTVectorMapView&,
                      const kvtcore::vector::LabelSnapshot::InfoSet& newOrUpdatedLabels,
                      const std::vector<KVTPlaceholderUpdate>& placeholders) {}
  virtual void mapDidUpdateVisibleCopyrights(KVTVectorMapView&,
                                             const std::set<std::string>& copyrights,
                                             const std::set<std::string>& imageryCopyrights,
                                             int32_t copyrightYear) {}
  // Indoor focus moved from `fromBuilding` to `building` (either may be null), which shows
  // `activeLevel`.
  virtual void
  mapDidUpdateFocusedBuilding(KVTVectorMapView&,
                              const std::shared_ptr<KVTCoreIndoorBuilding>& building,
                              const std::shared_ptr<KVTCoreIndoorBuilding>& fromBuilding,
                              const std::shared_ptr<KVTCoreIndoorLevel>& activeLevel) {}
};

// Observers of camera and gesture events beside the delegate (held weakly).
class KVTMapViewObserver {
 public:
  using CameraPosition = kvtcore::vector::CameraPosition;
  virtual ~KVTMapViewObserver() = default;
  virtual void mapViewCameraWillMoveFromPosition(const CameraPosition& from,
                                                 const CameraPosition& to, uint64_t reason,
                                                 bool animated) {}
  virtual void mapViewCameraDidMoveFrom(const CameraPosition& from, const CameraPosition& to,
                                        uint64_t reason) {}
  virtual void mapViewCameraDidZoom(float zoom) {}
  virtual void mapViewCameraDidTiltWithAngle(double angle) {}
  virtual void mapViewCameraDidRotate(double bearing) {}
  virtual void mapViewGesturesWillStartWithGestureType(int gestureType) {}
  virtual void mapViewGesturesWillStart() {}
  virtual void mapViewGesturesDidEndWithGestureType(int gestureType) {}
  virtual void mapViewGesturesDidEnd() {}
};

// The one accessibility element that stands for the map: its frame is the view's, in window
// coordinates. Adjustable, so that swipes up and down zoom; swipes and focus go to the view.
class KVTVectorMapViewAccessibilityElement : public KVTEntityAccessibleUIItem {
  struct Private {};

 public:
  // The element of `view` (held weakly); there is no element of no view.
  static std::shared_ptr<KVTVectorMapViewAccessibilityElement>
  initWithVectorMapView(std::weak_ptr<KVTVectorMapView> view) {
    return std::make_shared<KVTVectorMapViewAccessibilityElement>(Private{}, std::move(view));
  }
  KVTVectorMapViewAccessibilityElement(Private, std::weak_ptr<KVTVectorMapView> view)
      : view_(std::move(view)) {}
  bool isAccessibilityElement() const { return true; }
  // The view's own label; none once the view is gone.
  std::optional<std::string> accessibilityLabel() const override;
  platform::coregraphics::Rect accessibilityFrame() const override;
  uint64_t accessibilityTraits() const override;
  void accessibilityIncrement();
  void accessibilityDecrement();
  void accessibilityElementDidBecomeFocused() override;

 private:
  std::weak_ptr<KVTVectorMapView> view_;
};

class KVTVectorMapView : public KVTGestureHandlerView,
                         public KVTMapRendering,
                         public KVTGestureHandlerViewDelegate,
                         public KVTEntityUIHandler,
                         public KVTAccessibilityContainer,
                         public KVTMyLocationEntityProviderDelegate,
                         public KVTIndoorStateListener,
                         public KVTIndoorFocusDelegate,
                         public KVTIndoorTileObserverDelegate {
 public:
  using Behavior = kvtcore::renderer::Behavior;
  using BehaviorRef = kvtcore::KVTx_base::reffed_ptr<Behavior>;
  using TappableItem = std::shared_ptr<KVTEntityTappableUIItem>;
  using AccessibleItem = std::shared_ptr<KVTEntityAccessibleUIItem>;

  // --- Set-up and the tiles provider's map rendering (KVTVectorMapView.cc) ---
  // Null without a display link. Makes its providers through the installed
  // KVTVectorMapProviderMaker. Metal when the shared resource cache is Metal-active and has
  // Metal resources.
  static std::shared_ptr<KVTVectorMapView>
  initWithFrame(const Rect& frame, std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                std::shared_ptr<KVTStyleTableService> styleTableService,
                std::shared_ptr<KVTTileFetcher> tileFetcher,
                std::shared_ptr<KVTCoreClientParameters> clientParameters,
                std::shared_ptr<KVTServerResourceManager> resourceManager,
                std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
                std::shared_ptr<KVTTimingClock> timingClock,
                std::shared_ptr<KVTMapsSDKLogger> logger,
                std::shared_ptr<KVTDisplayLink> displayLink,
                std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
                kvtcore::renderer::Time* externalTime, uint32_t flags);
  KVTVectorMapView(const Rect& frame, std::shared_ptr<KVTVectorMapLayer> layer,
                   std::shared_ptr<KVTDisplayLink> displayLink,
                   kvtcore::renderer::Time* externalTime,
                   std::shared_ptr<KVTTimingClock> timingClock, uint32_t flags,
                   std::weak_ptr<KVTEntityRendererViewOffscreenSink> offscreenSink,
                   std::shared_ptr<KVTMetalSharedResources> metalResources,
                   std::shared_ptr<KVTCoreClientParameters> clientParameters);
  ~KVTVectorMapView() override;

  void setDelegate(std::weak_ptr<KVTVectorMapViewDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // This view as the tiles provider holds it.
  std::shared_ptr<KVTMapRendering> mapRendering();

  // KVTMapRendering.
  std::shared_ptr<platform::foundation::Thread> renderingThread() const override {
    return renderingThread_;
  }
  std::shared_ptr<KVTMapRenderingDelegate> delegate() const override { return delegate_.lock(); }
  std::shared_ptr<KVTScreenInfo> screenInfo() const override;
  void didUpdateVisibleCopyrights(const std::set<std::string>& copyrights,
                                  const std::set<std::string>& imageryCopyrights,
                                  int32_t copyrightYear) override;
  void setLastStableGeometrySnapshot(std::shared_ptr<KVTGeometrySnapshot> snapshot) override {
    lastStableGeometrySnapshot_ = std::move(snapshot);
  }
  const std::shared_ptr<KVTGeometrySnapshot>& lastStableGeometrySnapshot() const {
    return lastStableGeometrySnapshot_;
  }

  // --- Providers, behaviours and the renderer's life cycle (KVTVectorMapView.cc) ---
  void addEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider);
  void removeEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider);
  const std::vector<std::shared_ptr<KVTEntityProvider>>& entityProviders() const {
    return entityProviders_;
  }
  void addBehavior(const BehaviorRef& behavior);
  void removeBehavior(const BehaviorRef& behavior);
  const std::shared_ptr<KVTVectorMapLabels>& labelsEntityProvider() const {
    return labelsEntityProvider_;
  }
  const std::shared_ptr<KVTClientVectorOpsEntityProvider>& clientVectorOpsEntityProvider() const {
    return clientVectorOpsEntityProvider_;
  }
  const std::shared_ptr<KVTVectorMapTiles>& tilesEntityProvider() const {
    return tilesEntityProvider_;
  }
  const std::shared_ptr<KVTMyLocationEntityProvider>& myLocationEntityProvider() const {
    return myLocationEntityProvider_;
  }
  const std::shared_ptr<KVTPointsEntityProvider>& pointsEntityProvider() const {
    return pointsEntityProvider_;
  }
  const std::shared_ptr<KVTDimmingEntityProvider>& dimmingEntityProvider() const {
    return dimmingEntityProvider_;
  }
  const std::shared_ptr<KVTLegacyCalloutManager>& calloutManager() const { return calloutManager_; }
  // What the callout manager shares with the labels; null without a manager.
  std::shared_ptr<kvtcore::vector::CalloutSharedState> calloutState() const {
    return calloutManager_ != nullptr ? calloutManager_->calloutState() : nullptr;
  }
  const std::shared_ptr<KVTEntityResources>& entityResources() const { return entityResources_; }
  double framesPerSecond() const;
  void enableRenderingAndRedraw();
  void disableRendering();
  void waitUntilAllGlyphsLoaded();
  void clearTextureCaches();
  void draw() override;
  // Leaving the window also stops a running glide.
  void didDisappear() override;

  // --- Render bins and cameras (KVTVectorMapViewRenderBins.cc) ---
  // Render-bin passes the cameras draw: 5 to 44 without 39, pass 19 after 24.
  static std::vector<kvtcore::renderer::KVTPassID> cameraPasses();
  // The 36 render bins of a new renderer.
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>> cindorRenderBins();
  std::vector<std::unique_ptr<kvtcore::renderer::RenderBin>>
  createRenderBinsForRenderer(KVTCindorRenderer& renderer) override;

  // --- Modes (KVTVectorMapViewAppearance.cc) ---
  bool isDarkMode() const;
  bool isNightMode() const;
  void setDarkMode(bool dark);
  void setNightMode(bool night);
  void setForceDarkMode(bool force);
  int currentMode() const { return isDarkMode() ? 1 : (isNightMode() ? 1 : 0); }
  int mapStyleForCurrentMode() const;
  void setNavigating(bool navigating);
  bool isNavigating() const { return navigating_; }
  // The custom colour when set, else the map colour service's tile surface (null without one).
  std::shared_ptr<const platform::uikit::Color> currentBackgroundColor() const;
  void setCustomBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  void setUserLocationUnknownOrStale(bool stale);
  void setIncognitoMode(bool incognito);
  void setReducedAccuracyEnabled(bool enabled);
  void setMyLocationEnabled(bool enabled);
  void setMyLocationAvailable(bool available);
  // A fix has been shown since the dot was last turned off.
  bool isMyLocationAvailable() const { return myLocationAvailable_; }
  void setMyLocationTapEnabled(bool enabled);
  bool isCarPlayMap() const { return isCarPlayMap_; }
  bool isLabelingEnabled() const;
  void setLabelingEnabled(bool enabled);
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;

  // --- Tiles (KVTVectorMapView.cc: the tiles provider's; each style change restyles labels
  // and the background) ---
  bool preferHighContrastDrivingStyle() const;
  void setPreferHighContrastDrivingStyle(bool prefer);
  bool preferHighDetailNavigationStyle() const;
  void setPreferHighDetailNavigationStyle(bool prefer);
  int mapImageMode() const;
  int mapVectorMode() const;
  void setMapImageMode(int imageMode, int vectorMode);
  bool isBuildingsEnabled() const;
  void setBuildingsEnabled(bool enabled);
  bool shouldMakePOIsTappable() const;
  void setMakePOIsTappable(bool tappable);
  const KVTTileType* baseTileType() const;
  void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay);
  std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier> geometryAnnotationApplier() const;
  // The same registry again only reloads the style resources (and re-sets the tiles when they
  // changed); a new one also moves the indoor tile observer over to it.
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry);
  const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry() const {
    return tileServiceRegistry_;
  }
  const std::shared_ptr<KVTStyleTableService>& styleTableService() const {
    return styleTableService_;
  }
  // The indoor level under the coordinate, computed now and handed to `handler` later on
  // `queue` (the main queue when null). A null handler does nothing.
  void getIndoorLevelIDForCoordinate(const KVTCoordinate& coordinate,
                                     std::shared_ptr<platform::dispatch::Queue> queue,
                                     std::function<void(KVTFeatureID)> handler);
  // Passed to the my-location provider.
  void pushMyLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator);
  void removeMyLocationIndicator(
      const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MyLocationIndicator>& indicator);
  int locationDotMode() const;
  double locationDotTapRadiusPt() const;
  double myLocationEntityRadius() const { return locationDotTapRadiusPt(); }

  // --- Indoor display and network (KVTVectorMapViewIndoor.cc) ---
  // Off after creation. While on, the map keeps an indoor state fed by an indoor tile observer,
  // a focus manager that picks the focused building from the camera, and the dimmer of
  // underground levels.
  bool isIndoorEnabled() const { return indoorState_ != nullptr; }
  void setIndoorEnabled(bool enabled);
  const std::shared_ptr<KVTIndoorState>& indoorState() const { return indoorState_; }
  const std::shared_ptr<KVTIndoorFocusManager>& indoorFocusManager() const {
    return indoorFocusManager_;
  }
  const std::shared_ptr<KVTIndoorTileObserver>& indoorTileObserver() const {
    return indoorTileObserver_;
  }
  void didUpdateFocusedBuilding(std::shared_ptr<KVTCoreIndoorBuilding> building,
                                std::shared_ptr<KVTCoreIndoorBuilding> fromBuilding,
                                std::shared_ptr<KVTCoreIndoorLevel> activeLevel) override;
  // Dims the map for a level below ground; a null level counts as ground level.
  void setIndoorDimmerForLevel(const KVTCoreIndoorLevel* level);
  void indoorStateDidChangeActiveLevel(KVTIndoorState* state, KVTFeatureID level,
                                       KVTFeatureID fromLevel) override;
  void indoorTileObserverProcessedTileBatch(KVTIndoorTileObserver* observer) override;
  // Resumes an indoor tile observer that waited for the base map.
  void lastUpdateHadAllTiles() override;
  void networkWasLost();
  void networkWasFound();

  // --- Taps (KVTVectorMapViewTaps.cc) ---
  void addTappableUIItem(const TappableItem& item) override;
  void removeTappableUIItem(const TappableItem& item) override;
  void replaceTappableUIItem(const TappableItem& old, const TappableItem& item) override;
  std::vector<TappableItem> tappableUIItems() const { return tappableUIItems_.to_nsarray(); }
  void pushTappableClassState(const KVTEntityTapClassStatusSet& status);
  // The entry below the top becomes active and is returned; an empty stack gives the empty
  // deny-list and changes nothing.
  KVTEntityTapClassStatusSet popTappableClassState();
  // What a tap at the point would select now; the selection does not change.
  TappableItem calculateSelectedItemAt(Point point) const;
  std::vector<TappableItem> calculateTappableItemsAt(
      Point point, const kvtcore::vector::TappableMapItemQueue::Filter& filter = nullptr) const;
  const TappableItem& selectedUIItem() const { return selectedUIItem_; }
  void setSelectedUIItem(TappableItem item) { selectedUIItem_ = std::move(item); }
  void clearSelectedUIItem() { selectedUIItem_ = nullptr; }
  float tapPaddingSizePts() const { return tapPaddingSizePts_; }
  void setTapPaddingSizePts(float padding) { tapPaddingSizePts_ = padding; }
  void setDoubleTapTimeout(double seconds) { doubleTapTimeout_ = seconds; }
  void setDoubleTapOnPOITimeout(double seconds) { doubleTapOnPOITimeout_ = seconds; }
  double doubleTapTimeoutAt(Point point) const;
  // The ground a tap at `point` hits (the ground under the point's 20-point square), from the
  // view camera; empty without one.
  kvtcore::model::WrappedFrustum2D mapFrustrumForMapPointTap(Point point) const;
  void gestureHandlerViewDidTapAt(KVTGestureHandlerView&, Point point) override;
  void gestureHandlerViewDidStartLongPressAt(KVTGestureHandlerView&, Point point) override;
  using KVTGestureHandlerView::doubleTapTimeoutForTouch;
  double doubleTapTimeoutForTouch(KVTGestureHandlerView&, const platform::uikit::Touch&) override;
  void myLocationEntityProviderWasTapped(KVTMyLocationEntityProvider& provider) override;

  // --- Stability (KVTVectorMapViewStability.cc) ---
  uint64_t updateMapInstabilityReasons();
  // Labels of client vector operations added or removed that the labeler has not been given.
  bool hasClientLabelsAwaitingLabeler() const;
  uint64_t lastMapInstabilityReasons() const { return lastMapInstabilityReasons_; }
  void setLastMapInstabilityReasons(uint64_t reasons) { lastMapInstabilityReasons_ = reasons; }
  uint64_t mapInstabilityReasons() const {
    return lastMapInstabilityReasons_ & kKVTMapStabilityMask;
  }
  bool isMapStable() const { return mapInstabilityReasons() == 0; }
  void signalDelegateIfMapStabilityChanged() override;
  void signalDelegateIfMapStabilityChangedWithCurrentReasons(uint64_t current, uint64_t changed);
  // Milliseconds since labels last stopped running (LabelsRunning only); -1 when unknown.
  double timeSinceEndingMapInstabilityReason(uint64_t reason) const;
  const std::shared_ptr<KVTLabelingBehaviorListener>& labelingUpdateListener() const {
    return labelingUpdateListener_;
  }
  // Labeling state, as the labeling listener last reported it; the stability reasons read it.
  bool lastLabelingStateWasRunning() const { return lastLabelingStateWasRunning_; }
  bool lastLabelingStateWasStable() const { return lastLabelingStateWasStable_; }
  bool lastLabelingStateWasLabelingDeferred() const {
    return lastLabelingStateWasLabelingDeferred_;
  }
  bool lastLabelingStateHadDelayedRendering() const {
    return lastLabelingStateHadDelayedRendering_;
  }
  bool lastLabelingStateRendererHadUpdates() const { return lastLabelingStateRendererHadUpdates_; }
  void setLastLabelingStateWasRunning(bool running) { lastLabelingStateWasRunning_ = running; }
  void setLastLabelingStateWasStable(bool stable) { lastLabelingStateWasStable_ = stable; }
  void setLastLabelingStateWasLabelingDeferred(bool deferred) {
    lastLabelingStateWasLabelingDeferred_ = deferred;
  }
  void setLastLabelingStateHadDelayedRendering(bool delayed) {
    lastLabelingStateHadDelayedRendering_ = delayed;
  }
  void setLastLabelingStateRendererHadUpdates(bool hadUpdates) {
    lastLabelingStateRendererHadUpdates_ = hadUpdates;
  }
  // The labels provider's snapshot of the last time labeling settled (null until then). Setting
  // a different snapshot rebuilds the viewport logging records, which describe it (or, without
  // one, hold no lists). Both are read and written under one lock, so any thread may read them.
  void setLastStableLabelSnapshot(std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot);
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableLabelSnapshot() const;
  std::shared_ptr<const KVTViewportLoggingSnapshot> viewportLoggingSnapshot() const;

  // --- Accessibility (KVTVectorMapViewAccessibility.cc) ---
  void addAccessibleUIItem(const AccessibleItem& item) override;
  void removeAccessibleUIItem(const AccessibleItem& item) override;
  void replaceAccessibleUIItem(const AccessibleItem& old, const AccessibleItem& item) override;
  void startAccessibleUIItemTransaction() override;
  void commitAccessibleUIItemTransaction() override;
  bool areAccessibilityElementsEnabled() const { return accessibilityElementsEnabled_; }
  void setAccessibilityElementsEnabled(bool enabled);
  void setEnableMapIsAccessibilityElement(bool enable) {
    enableMapIsAccessibilityElement_ = enable;
  }
  // The view is a container, never an element itself.
  bool isAccessibilityElement() const { return false; }
  // The on-screen items (empty while elements are off).
  std::vector<AccessibleItem> accessibilityElements();
  // 0 while elements are off.
  size_t accessibilityElementCount() override;
  // The label (empty for none) and frame of an on-screen item; nothing while elements are off.
  std::optional<AccessibilityElementReading>
  accessibilityElementReadingAtIndex(size_t index) override;
  // These two look at the on-screen items whether elements are on or off. Null, and -1 (the
  // platform's "not found"), when out of range or not offered.
  AccessibleItem accessibilityElementAtIndex(size_t index);
  int64_t indexOfAccessibilityElement(const AccessibleItem& element);
  // The element with accessibility focus; null when none.
  const AccessibleItem& accessibilityItemSelected() const { return accessibilityItemSelected_; }
  const std::shared_ptr<KVTVectorMapViewAccessibilityElement>& mapAccessibilityElement() const {
    return mapAccessibilityElement_;
  }
  // How many times the visible items were rebuilt.
  int visibleAccessibilityRebuilds() const { return visibleAccessibilityRebuilds_; }
  // Swipes on the adjustable map element: zoom in or out by a step at the view's centre.
  void accessibilityIncrement();
  void accessibilityDecrement();
  // Pans by half the view in the direction (1 right, 2 left, 3 up, 4 down; 5 and 6 next and
  // previous do not move) in one 0.2 s animation. Always true.
  bool accessibilityScroll(int direction);
  // Focus on the view itself is focus on the map element.
  void accessibilityElementDidBecomeFocused();
  void accessibilityElementDidBecomeFocused(const AccessibleItem& element) override;
  // Clears the focus whatever element lost it.
  void accessibilityElementDidLoseFocus(const AccessibleItem& element) override;
  Rect accessibilityFrameForRect(const kvtcore::model::Point2D& min,
                                 const kvtcore::model::Point2D& max) override;
  Rect accessibilityFrameForPoint(const kvtcore::model::Point2D& point) override;
  Rect accessibilityFrameForPoints(const std::vector<kvtcore::model::Point2D>& points) override;
  // This view is both.
  const KVTViewCameraSource* gestureHandlerView() const override { return this; }
  const platform::uikit::View* hostView() const override { return this; }

  // --- Camera delegate of the gesture handler, and the map view observers
  // (KVTVectorMapViewGestures.cc) ---
  void addMapViewObserver(const std::shared_ptr<KVTMapViewObserver>& observer);
  void removeMapViewObserver(const KVTMapViewObserver* observer);
  void gestureHandlerViewWillStartGestures(KVTGestureHandlerView&, int gestureType) override;
  void gestureHandlerViewDidEndGestures(KVTGestureHandlerView&, int gestureType) override;
  void gestureHandlerViewWillBeginSingleTapGestureAt(KVTGestureHandlerView&, Point) override;
  void gestureHandlerViewDidZoom(KVTGestureHandlerView&, float zoom) override;
  void gestureHandlerViewDidRotate(KVTGestureHandlerView&, double bearing) override;
  void gestureHandlerViewDidTilt(KVTGestureHandlerView&, double tilt) override;
  void gestureHandlerViewCameraMovementWillStartType(KVTGestureHandlerView&, int type,
                                                     int aggregatedTypes) override;
  void gestureHandlerViewCameraMovementDidEndType(KVTGestureHandlerView&, int type,
                                                  int aggregatedTypes) override;
  void gestureHandlerViewIncrementCameraMovementWithType(KVTGestureHandlerView&, int type) override;
  void gestureHandlerViewDecrementCameraMovementWithType(KVTGestureHandlerView&, int type) override;
  void gestureHandlerViewCameraMovementDidNotDecelerate(KVTGestureHandlerView&) override;
  void gestureHandlerViewCameraAnimationsDidStart(KVTGestureHandlerView&) override;
  void gestureHandlerViewCameraAnimationsDidStop(KVTGestureHandlerView&) override;
  void gestureHandlerViewEnablePerformanceModes(KVTGestureHandlerView&, uint64_t modes) override;
  void gestureHandlerViewDisablePerformanceModes(KVTGestureHandlerView&, uint64_t modes) override;
  void gestureHandlerViewWillMoveFromCameraPosition(KVTGestureHandlerView&,
                                                    const CameraPosition& from,
                                                    const CameraPosition& to, uint64_t reason,
                                                    bool animated) override;
  void gestureHandlerViewDidMoveFromCameraPosition(KVTGestureHandlerView&,
                                                   const CameraPosition& from,
                                                   const CameraPosition& to,
                                                   uint64_t reason) override;
  void gestureHandlerViewSetRenderCameraPosition(KVTGestureHandlerView&,
                                                 const CameraPosition& position) override;
  void gestureHandlerViewSetCameraFollowsUser(KVTGestureHandlerView&, bool follows) override;
  void gestureHandlerViewSetViewCenterOffset(KVTGestureHandlerView&, Point offset) override;
  void gestureHandlerViewSetUserPosition(KVTGestureHandlerView&,
                                         const kvtcore::model::Point2D& position, double accuracy,
                                         double altitude, double bearing, double bearingAccuracy,
                                         bool bearingCalibrated) override;

 protected:
  void didCreateCindorRenderer(KVTCindorRenderer& renderer) override;
  void didResumeCindorRenderer(KVTCindorRenderer& renderer) override;
  void willPauseCindorRenderer(KVTCindorRenderer& renderer) override;
  void willDestroyCindorRenderer(KVTCindorRenderer& renderer) override;
  void didDestroyRenderer() override;
  void didChangeRenderTarget() override;

 private:
  class LabelingUpdateListener;
  friend class LabelingUpdateListener;
  class SizeListener;

  void setUpWithFlags(std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                      std::shared_ptr<KVTStyleTableService> styleTableService,
                      std::shared_ptr<KVTTileFetcher> tileFetcher,
                      std::shared_ptr<KVTServerResourceManager> resourceManager,
                      std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
                      std::shared_ptr<KVTMapsSDKLogger> logger);
  std::shared_ptr<KVTVectorMapView> self();
  std::shared_ptr<KVTVectorMapViewDelegate> viewDelegate() const { return delegate_.lock(); }
  // This view as its providers' UI handler; not owning while the view is being destroyed.
  std::shared_ptr<KVTEntityUIHandler> uiHandler();
  bool isCompatible(const KVTEntityProvider& provider) const;
  kvtcore::renderer::EntityRenderer* currentEntityRenderer() const;
  void queueOneShot(const char* name, int32_t priority,
                    std::function<uint32_t(kvtcore::renderer::EntityRenderer*)> block);
  // Render bins and cameras.
  void setupRenderTargetAndCameras();
  // Modes.
  void handleLightDarkModeChange();
  void updateMapStyle();
  void updateBackgroundColor();
  void updateMyLocationMode();
  void updateEntityProvidersWithMyLocation();
  // Indoor display.
  std::shared_ptr<KVTIndoorTileObserver> makeIndoorTileObserver();
  void updateIndoorFocusWithViewCamera();
  // Gestures.
  template <typename F>
  void forEachObserver(F&& f);
  // Taps. The ground under a tap and its radius in metres; none off the ground or without a
  // camera.
  std::optional<std::pair<KVTCoordinate, double>> tapCoordinateAndRadiusAt(Point point) const;
  // Stability.
  // Keeps the labels provider's last stable snapshot as the view's.
  void storeLabelsProviderSnapshot();
  // Tells the delegate what the stored snapshot newly shows; main thread.
  void reportNewLabels();
  // Accessibility.
  void handleUIItemTransactionIfAppropriate();
  void buildVisibleAccessibilityItems();
  Rect windowRectFromViewRect(const Rect& rect) const;

  std::weak_ptr<KVTVectorMapViewDelegate> delegate_;
  std::shared_ptr<KVTGeometrySnapshot> lastStableGeometrySnapshot_;
  std::vector<std::weak_ptr<KVTMapViewObserver>> mapViewObservers_;
  const uint32_t flags_;
  const std::shared_ptr<KVTDisplayLink> displayLink_;
  std::shared_ptr<KVTTimingClock> timingClock_;
  std::shared_ptr<KVTCoreClientParameters> clientParameters_;
  std::shared_ptr<platform::foundation::Thread> renderingThread_;
  std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry_;
  std::shared_ptr<KVTStyleTableService> styleTableService_;
  std::shared_ptr<KVTTileFetcher> tileFetcher_;
  std::shared_ptr<KVTServerResourceManager> resourceManager_;
  std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache_;

  std::shared_ptr<KVTVectorMapLabels> labelsEntityProvider_;
  std::shared_ptr<KVTClientVectorOpsEntityProvider> clientVectorOpsEntityProvider_;
  std::shared_ptr<KVTVectorMapTiles> tilesEntityProvider_;
  std::shared_ptr<KVTMyLocationEntityProvider> myLocationEntityProvider_;
  std::shared_ptr<KVTDimmingEntityProvider> dimmingEntityProvider_;
  std::shared_ptr<KVTPointsEntityProvider> pointsEntityProvider_;
  std::shared_ptr<KVTLegacyCalloutManager> calloutManager_;
  std::vector<std::shared_ptr<KVTEntityProvider>> entityProviders_;
  // Present only while indoor display is on.
  std::shared_ptr<KVTIndoorState> indoorState_;
  std::shared_ptr<KVTIndoorFocusManager> indoorFocusManager_;
  std::shared_ptr<KVTIndoorTileObserver> indoorTileObserver_;
  // Ordered by address, so each behaviour is kept once.
  std::set<BehaviorRef> behaviors_;

  std::shared_ptr<KVTVectorMapResources> resources_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::TextureAtlasesContext> textureAtlasesContext_;
  std::shared_ptr<KVTEntityResources> entityResources_;
  // Forwards render-target size changes to the gesture handler while a renderer exists.
  std::unique_ptr<SizeListener> sizeListener_;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> sizeListenerTarget_;
  platform::foundation::NotificationCenter::Token memoryWarningToken_;
  platform::foundation::NotificationCenter::Token networkLostToken_;
  platform::foundation::NotificationCenter::Token networkFoundToken_;

  // Modes.
  std::shared_ptr<const platform::uikit::Color> customBackgroundColor_;
  bool navigating_ = false;
  bool forceDarkMode_ = false;
  bool myLocationEnabled_ = true;
  bool myLocationAvailable_ = false;
  bool myLocationTapEnabled_ = false;
  bool userLocationUnknownOrStale_ = false;
  bool incognitoMode_ = false;
  bool reducedAccuracyEnabled_ = false;
  bool isCarPlayMap_ = false;
  int32_t roadsPerformanceCounter_ = 0;
  int32_t fetchOnlyRequiredBaseTilesPerformanceCounter_ = 0;
  int32_t cameraMovementCounter_ = 0;
  uint64_t cameraMovementTypeFlags_ = 0;

  // Taps.
  kvtcore::vector::TappableMapItemQueue tappableUIItems_;
  std::vector<KVTEntityTapClassStatusSet> tappableUIStatusStack_;
  TappableItem selectedUIItem_;
  float tapPaddingSizePts_ = 10.0f;
  double doubleTapTimeout_ = 0;
  double doubleTapOnPOITimeout_ = 0;

  // Stability.
  bool appStartingUp_ = true;
  bool mapIsSettling_ = true;
  uint64_t lastMapInstabilityReasons_ = 0;
  int64_t lastLabelingRunningCompletionTime_ = -1;
  bool lastLabelingStateWasRunning_ = false;
  bool lastLabelingStateWasStable_ = false;
  bool lastLabelingStateWasLabelingDeferred_ = false;
  bool lastLabelingStateHadDelayedRendering_ = false;
  bool lastLabelingStateRendererHadUpdates_ = false;
  std::shared_ptr<KVTLabelingBehaviorListener> labelingUpdateListener_;
  mutable platform::foundation::Mutex labelSnapshotMutex_;
  std::shared_ptr<const kvtcore::vector::LabelSnapshot>
      lastStableLabelSnapshot_ GUARDED_BY(labelSnapshotMutex_);
  std::shared_ptr<const KVTViewportLoggingSnapshot>
      viewportLoggingSnapshot_ GUARDED_BY(labelSnapshotMutex_);

  // Accessibility.
  std::vector<AccessibleItem> accessibilityItems_;
  std::optional<std::vector<AccessibleItem>> visibleAccessibilityItems_;
  int32_t uiItemTransactionCount_ = 0;
  // Kept when the item is removed, so that the next rebuild keeps the focus where it was.
  AccessibleItem accessibilityItemSelected_;
  bool accessibilityElementsEnabled_ = false;
  bool enableMapIsAccessibilityElement_ = false;
  int visibleAccessibilityRebuilds_ = 0;
  // Stands for the map itself; adjustable, so that swipes zoom.
  std::shared_ptr<KVTVectorMapViewAccessibilityElement> mapAccessibilityElement_;
};
