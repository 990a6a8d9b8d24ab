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
// Its owner drives it through KVTMapRendering (mapview/KVTMapRendering.h), which it adopts,
// and hears it back through KVTMapRenderingDelegate.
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
#include "Vector/tiles_provider/label_snapshot.h"
#include "mapview/KVTGestureHandlerView.h"
#include "mapview/KVTMapRendering.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/TappableMapItemQueue.h"
#include "mapview/indoor/KVTIndoorFocusManager.h"
#include "mapview/indoor/KVTIndoorState.h"
#include "platform/foundation/mutex.h"
#include "renderer/render_target.h"

#include <cstdint>
#include <deque>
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
                         public KVTMyLocationEntityProviderDelegate,
                         public KVTIndoorStateListener,
                         public KVTIndoorTileObserverDelegate {
 public:
  using Behavior = KVTMapRendering::Behavior;
  using BehaviorRef = KVTMapRendering::BehaviorRef;
  using Point = KVTGestureHandlerView::Point;
  using Rect = KVTGestureHandlerView::Rect;
  using CameraPosition = KVTGestureHandlerView::CameraPosition;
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

  void setDelegate(std::weak_ptr<KVTMapRenderingDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  // This view as the tiles provider holds it.
  std::shared_ptr<KVTTilesProviderMap> tilesProviderMap();

  // KVTTilesProviderMap.
  std::shared_ptr<platform::foundation::Thread> renderingThread() const override {
    return renderingThread_;
  }
  std::shared_ptr<KVTTilesProviderMapDelegate> delegate() const override {
    return delegate_.lock();
  }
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
  void addEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) override;
  void removeEntityProvider(const std::shared_ptr<KVTEntityProvider>& provider) override;
  const std::vector<std::shared_ptr<KVTEntityProvider>>& entityProviders() const {
    return entityProviders_;
  }
  void addBehavior(const BehaviorRef& behavior) override;
  void removeBehavior(const BehaviorRef& behavior) override;
  const std::shared_ptr<KVTVectorMapLabels>& labelsEntityProvider() const override {
    return labelsEntityProvider_;
  }
  const std::shared_ptr<KVTClientVectorOpsEntityProvider>&
  clientVectorOpsEntityProvider() const override {
    return clientVectorOpsEntityProvider_;
  }
  const std::shared_ptr<KVTVectorMapTiles>& tilesEntityProvider() const {
    return tilesEntityProvider_;
  }
  const std::shared_ptr<KVTMyLocationEntityProvider>& myLocationEntityProvider() const {
    return myLocationEntityProvider_;
  }
  const std::shared_ptr<KVTPointsEntityProvider>& pointsEntityProvider() const override {
    return pointsEntityProvider_;
  }
  const std::shared_ptr<KVTDimmingEntityProvider>& dimmingEntityProvider() const {
    return dimmingEntityProvider_;
  }
  const std::shared_ptr<KVTLegacyCalloutManager>& calloutManager() const override {
    return calloutManager_;
  }
  // What the callout manager shares with the labels; null without a manager.
  std::shared_ptr<kvtcore::vector::CalloutSharedState> calloutState() const override {
    return calloutManager_ != nullptr ? calloutManager_->calloutState() : nullptr;
  }
  const std::shared_ptr<KVTEntityResources>& entityResources() const override {
    return entityResources_;
  }
  double framesPerSecond() const override;
  void enableRenderingAndRedraw() override;
  void disableRendering() override;
  void waitUntilAllGlyphsLoaded() override;
  void clearTextureCaches() override;
  const std::shared_ptr<KVTDisplayLink>& displayLink() const override { return displayLink_; }
  std::shared_ptr<KVTNavigationSessionID> navigationSessionID() const override {
    return navigationSessionID_;
  }
  void setNavigationSessionID(std::shared_ptr<KVTNavigationSessionID> sessionID) override {
    navigationSessionID_ = std::move(sessionID);
  }
  // The view's own traits (a trait collection provider changes only what the map follows
  // when the traits change).
  std::shared_ptr<const platform::uikit::TraitCollection> traitCollection() const override {
    return KVTGestureHandlerView::traitCollection();
  }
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
  bool isDarkMode() const override;
  bool isNightMode() const override;
  void setDarkMode(bool dark) override;
  void setNightMode(bool night) override;
  void setForceDarkMode(bool force) override;
  int currentMode() const override { return isDarkMode() ? 1 : (isNightMode() ? 1 : 0); }
  int mapStyleForCurrentMode() const override;
  void setNavigating(bool navigating) override;
  bool isNavigating() const override { return navigating_; }
  // The custom colour when set, else the map colour service's tile surface (null without one).
  std::shared_ptr<const platform::uikit::Color> currentBackgroundColor() const override;
  void setCustomBackgroundColor(std::shared_ptr<const platform::uikit::Color> color) override;
  void setUserLocationUnknownOrStale(bool stale) override;
  void setIncognitoMode(bool incognito) override;
  void setReducedAccuracyEnabled(bool enabled) override;
  void setMyLocationEnabled(bool enabled) override;
  void setMyLocationAvailable(bool available) override;
  // A fix has been shown since the dot was last turned off.
  bool isMyLocationAvailable() const override { return myLocationAvailable_; }
  void setMyLocationTapEnabled(bool enabled) override;
  bool isCarPlayMap() const { return isCarPlayMap_; }
  bool isLabelingEnabled() const override;
  void setLabelingEnabled(bool enabled) override;
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;

  // --- Tiles (KVTVectorMapView.cc: the tiles provider's; each style change restyles labels
  // and the background) ---
  bool preferHighContrastDrivingStyle() const override;
  void setPreferHighContrastDrivingStyle(bool prefer) override;
  bool preferHighDetailNavigationStyle() const override;
  void setPreferHighDetailNavigationStyle(bool prefer) override;
  int mapImageMode() const override;
  int mapVectorMode() const override;
  void setMapImageMode(int imageMode, int vectorMode) override;
  bool isBuildingsEnabled() const override;
  void setBuildingsEnabled(bool enabled) override;
  bool shouldMakePOIsTappable() const override;
  void setMakePOIsTappable(bool tappable) override;
  const KVTTileType* baseTileType() const override;
  // Feature layers restyle through the map view's client styler; nothing is restyled here.
  void restyleTileOverlay(const std::shared_ptr<KVTTileOverlay>&, KVTMapClientStyleHandler,
                          const std::string&) override {}
  void addTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) override;
  void removeTileOverlay(const std::shared_ptr<KVTTileOverlay>& overlay) override;
  std::shared_ptr<kvtcore::vector::GeometryAnnotationApplier>
  geometryAnnotationApplier() const override;
  // The same registry again only reloads the style resources (and re-sets the tiles when they
  // changed); a new one also moves the indoor tile observer over to it.
  void setTileServiceRegistry(std::shared_ptr<KVTTileServiceRegistry> registry) override;
  const std::shared_ptr<KVTTileServiceRegistry>& tileServiceRegistry() const override {
    return tileServiceRegistry_;
  }
  const std::shared_ptr<KVTStyleTableService>& styleTableService() const override {
    return styleTableService_;
  }
  // The indoor level under the coordinate, computed now and handed to `handler` later on
  // `queue` (the main queue when null). A null handler does nothing.
  void getIndoorLevelIDForCoordinate(const KVTCoordinate& coordinate,
                                     std::shared_ptr<platform::dispatch::Queue> queue,
                                     std::function<void(KVTFeatureID)> handler) override;
  // Passed to the my-location provider.
  void pushMyLocationIndicator(const IndicatorRef& indicator) override;
  void removeMyLocationIndicator(const IndicatorRef& indicator) override;
  int locationDotMode() const override;
  double locationDotTapRadiusPt() const override;
  double myLocationEntityRadius() const override { return locationDotTapRadiusPt(); }

  // --- Indoor display and network (KVTVectorMapViewIndoor.cc) ---
  // Off after creation. While on, the map keeps an indoor state fed by an indoor tile observer,
  // a focus manager that picks the focused building from the camera, and the dimmer of
  // underground levels.
  bool isIndoorEnabled() const override { return indoorState_ != nullptr; }
  void setIndoorEnabled(bool enabled) override;
  const std::shared_ptr<KVTIndoorState>& indoorState() const override { return indoorState_; }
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
  std::vector<TappableItem> tappableUIItems() const override {
    return tappableUIItems_.to_nsarray();
  }
  void pushTappableClassState(const KVTEntityTapClassStatusSet& status) override;
  // The entry below the top becomes active and is returned; an empty stack gives the empty
  // deny-list and changes nothing.
  KVTEntityTapClassStatusSet popTappableClassState() override;
  // What a tap at the point would select now; the selection does not change.
  TappableItem calculateSelectedItemAt(Point point) const override;
  std::vector<TappableItem> calculateTappableItemsAt(
      Point point,
      const kvtcore::vector::TappableMapItemQueue::Filter& filter = nullptr) const override;
  const TappableItem& selectedUIItem() const override { return selectedUIItem_; }
  void setSelectedUIItem(TappableItem item) override { selectedUIItem_ = std::move(item); }
  void clearSelectedUIItem() override { selectedUIItem_ = nullptr; }
  float tapPaddingSizePts() const override { return tapPaddingSizePts_; }
  void setTapPaddingSizePts(float padding) override { tapPaddingSizePts_ = padding; }
  void setDoubleTapTimeout(double seconds) override { doubleTapTimeout_ = seconds; }
  void setDoubleTapOnPOITimeout(double seconds) override { doubleTapOnPOITimeout_ = seconds; }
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
  uint64_t updateMapInstabilityReasons() override;
  // Labels of client vector operations added or removed that the labeler has not been given.
  bool hasClientLabelsAwaitingLabeler() const;
  uint64_t lastMapInstabilityReasons() const override { return lastMapInstabilityReasons_; }
  void setLastMapInstabilityReasons(uint64_t reasons) override {
    lastMapInstabilityReasons_ = reasons;
  }
  uint64_t mapInstabilityReasons() const override {
    return lastMapInstabilityReasons_ & kKVTMapStabilityMask;
  }
  bool isMapStable() const override { return mapInstabilityReasons() == 0; }
  void signalDelegateIfMapStabilityChanged() override;
  void signalDelegateIfMapStabilityChangedWithCurrentReasons(uint64_t current,
                                                             uint64_t changed) override;
  // Milliseconds since labels last stopped running (LabelsRunning only); -1 when unknown.
  double timeSinceEndingMapInstabilityReason(uint64_t reason) const override;
  const std::shared_ptr<KVTLabelingBehaviorListener>& labelingUpdateListener() const override {
    return labelingUpdateListener_;
  }
  // Labeling state, as the labeling listener last reported it; the stability reasons read it.
  bool lastLabelingStateWasRunning() const override { return lastLabelingStateWasRunning_; }
  bool lastLabelingStateWasStable() const override { return lastLabelingStateWasStable_; }
  bool lastLabelingStateWasLabelingDeferred() const override {
    return lastLabelingStateWasLabelingDeferred_;
  }
  bool lastLabelingStateHadDelayedRendering() const override {
    return lastLabelingStateHadDelayedRendering_;
  }
  bool lastLabelingStateRendererHadUpdates() const override {
    return lastLabelingStateRendererHadUpdates_;
  }
  void setLastLabelingStateWasRunning(bool running) override {
    lastLabelingStateWasRunning_ = running;
  }
  void setLastLabelingStateWasStable(bool stable) override { lastLabelingStateWasStable_ = stable; }
  void setLastLabelingStateWasLabelingDeferred(bool deferred) override {
    lastLabelingStateWasLabelingDeferred_ = deferred;
  }
  void setLastLabelingStateHadDelayedRendering(bool delayed) override {
    lastLabelingStateHadDelayedRendering_ = delayed;
  }
  void setLastLabelingStateRendererHadUpdates(bool hadUpdates) override {
    lastLabelingStateRendererHadUpdates_ = hadUpdates;
  }
  // The labels provider's snapshot of the last time labeling settled (null until then). Setting
  // a different snapshot rebuilds the viewport logging records, which describe it (or, without
  // one, hold no lists). Both are read and written under one lock, so any thread may read them.
  void setLastStableLabelSnapshot(
      std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot) override;
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableLabelSnapshot() const override;
  std::shared_ptr<const KVTViewportLoggingSnapshot> viewportLoggingSnapshot() const override;

  // --- Accessibility (KVTVectorMapViewAccessibility.cc) ---
  void addAccessibleUIItem(const AccessibleItem& item) override;
  void removeAccessibleUIItem(const AccessibleItem& item) override;
  void replaceAccessibleUIItem(const AccessibleItem& old, const AccessibleItem& item) override;
  void startAccessibleUIItemTransaction() override;
  void commitAccessibleUIItemTransaction() override;
  bool areAccessibilityElementsEnabled() const override { return accessibilityElementsEnabled_; }
  void setAccessibilityElementsEnabled(bool enabled) override;
  void setEnableMapIsAccessibilityElement(bool enable) override {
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
  const KVTGestureHandlerView* gestureHandlerView() const override { return this; }
  KVTGestureHandlerView* gestureHandlerView() override { return this; }
  const platform::uikit::View* hostView() const override { return this; }
  platform::uikit::View* hostView() override { return this; }

  // --- Camera delegate of the gesture handler, and the map view observers
  // (KVTVectorMapViewGestures.cc) ---
  void addMapViewObserver(const std::shared_ptr<KVTMapViewObserver>& observer) override;
  void removeMapViewObserver(const KVTMapViewObserver* observer) override;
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
  // The last stable label snapshot and its viewport logging records, under their own lock. The
  // labeling thread stores into it without taking the view: a view it took could be freed there,
  // off the main thread, when the host let it go meanwhile.
  struct LabelSnapshots {
    void store(std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot);
    mutable platform::foundation::Mutex mutex;
    std::shared_ptr<const kvtcore::vector::LabelSnapshot> snapshot GUARDED_BY(mutex);
    std::shared_ptr<const KVTViewportLoggingSnapshot> viewportLogging GUARDED_BY(mutex);
  };

  void setUpWithFlags(std::shared_ptr<KVTTileServiceRegistry> tileServiceRegistry,
                      std::shared_ptr<KVTStyleTableService> styleTableService,
                      std::shared_ptr<KVTTileFetcher> tileFetcher,
                      std::shared_ptr<KVTServerResourceManager> resourceManager,
                      std::shared_ptr<KVTVectorMapSharedResourceCache> sharedResourceCache,
                      std::shared_ptr<KVTMapsSDKLogger> logger);
  std::shared_ptr<KVTVectorMapView> self();
  std::shared_ptr<KVTMapRenderingDelegate> viewDelegate() const { return delegate_.lock(); }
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

  std::weak_ptr<KVTMapRenderingDelegate> delegate_;
  std::shared_ptr<KVTNavigationSessionID> navigationSessionID_;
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
  std::unique_ptr<SizeListener> viewRenderTargetChangedSizeListener_;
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
  const std::shared_ptr<LabelSnapshots> labelSnapshots_ = std::make_shared<LabelSnapshots>();

  // Accessibility.
  // The place of `item` in accessibilityItems_ (the first when it is there more than once);
  // npos when it is not there.
  size_t accessibilityItemPlace(const AccessibleItem& item) const;
  // Empties place `i` of accessibilityItems_ and forgets it there; settling afterwards drops
  // the holes at the end and closes the others once they outnumber the items.
  void releaseAccessibilityItemAt(size_t i);
  void settleAccessibilityItems();
  void compactAccessibilityItems();

  // In registration order. A removal empties the item's place instead of moving every later
  // item down, so that taking thousands of markers away one by one costs linear time; the
  // holes are skipped where the list is read and closed once they outnumber the items. Kept
  // in blocks, so that a hundred thousand markers leave no doubled room spare, as a growing
  // array would, and the room of removed ones goes back block by block.
  std::deque<AccessibleItem> accessibilityItems_;
  size_t accessibilityItemHoles_ = 0;
  // Set once an item is registered twice: removals then search for every copy.
  bool accessibilityItemRepeated_ = false;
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
