#pragma once

// KVTMapView: the view a host puts in its window to show a map. It is a thin front over the
// internal vector map view (mapview/KVTVectorMapView.h), which it creates, hosts as its only
// subview of drawing and then drives through the map's rendering interface alone
// (mapview/KVTMapRendering.h; the gesture handler and the host view are reached through it).
// Every initialiser funnels into one set-up that takes the services (building them
// synchronously when needed), makes the vector map view with the services' tile services,
// display link, fetcher and resources, then attaches in a fixed order the marker-drag
// recogniser, the UI settings, the camera bridge (KVTSDKEntityProvider), the first camera and
// the markup provider.
//
// Camera road: a camera request sets the animatable camera keys of the camera layer, inside a
// transaction that decides whether the move animates; each frame the drawn camera comes back
// through the camera bridge one main-thread turn later, and only then does the public `camera`
// change and the delegate hear `mapViewDidChangeCameraPosition`. `mapViewWillMove` is sent once
// per change from rest to moving (gesture YES, programmatic NO), `mapViewIdleAtCameraPosition`
// once per return to rest. A request made while the view has no size (and after set-up) waits
// for the first layout; during set-up it applies at once.
//
// Usage events: most public calls log one map-instance event through the services' logger,
// carrying this view's instance ID; the view is also the start-up logger's source of the latest
// map ID.
//
// Misuse throws KVTException ("NSRangeException" for a minimum zoom above the maximum,
// "NSInvalidArgumentException" for a frame rate outside KVTFrameRate). Everything else that
// is wrong (a missing collaborator) leaves that part of the map silent.
//
// Threads: main thread only. Camera callbacks always come in a later main-thread turn than the
// frame that drew the camera.
//
// The header stays one file: it is the one public class a host includes to show a map, and the
// options, delegates and observer declared with it are the types of that class's own interface.

#include "Vector/sdk_camera/KVTSDKEntityProvider.h"
#include "Vector/styling/KVTMapClientStyler.h"
#include "corelib/container/btree_map.h"
#include "corelib/container/btree_set.h"
#include "mapview/KVTMapRendering.h"
#include "platform/coregraphics/geometry.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/view.h"
#include "platform_messages/zrc_object.h"
#include "sdk/api/mapview/KVTDelegateForward.h"
#include "sdk/api/overlays/KVTMapViewOverlay.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/KVTMapViewCameraInterface.h"
#include "sdk/api/values/KVTMarkerDelayedRemovalManager.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class KVTCameraPosition;
class KVTCameraUpdate;
class KVTCoordinateBounds;
class KVTDatasetFeatureLayer;
class KVTDisplayLink;
class KVTFeature;
class KVTFeatureLayer;
class KVTImageTileOverlay;
class KVTIndoorDisplay;
class KVTMapID;
class KVTMapLayer;
class KVTMapStyle;
class KVTMapView;
class KVTMapsSDKLogger;
class KVTBubbleEntityProvider;
class KVTMarker;
class KVTMarkupProvider;
class KVTNativeViewContainer;
class KVTOffscreenEntitiesHostView;
class KVTStickersEntityProvider;
class KVTOverlay;
class KVTPolyline;
class KVTTileOverlay;
class KVTTileType;
class KVTProjection;
class KVTServices;
class KVTUISettings;
class WZRPMapEventMetadata;
class KVTx_ZJGEOMCamera;
namespace platform::foundation {
class KeyedUnarchiver;
}  // namespace platform::foundation
namespace platform::uikit {
class Color;
class LongPressGestureRecognizer;
}  // namespace platform::uikit

// Which public initialiser made a view, as the initialisation event reports it.
enum KVTMapViewAPIUsed : int32_t {
  kKVTMapViewAPIUsedUnknown = 0,
  kKVTMapViewAPIUsedInit = 1,
  kKVTMapViewAPIUsedInitWithOptions = 2,
  kKVTMapViewAPIUsedLegacy = 3,
};

// The options a view reports as set, in report order.
enum KVTMapViewInitOption : int32_t {
  kKVTMapViewInitOptionFrame = 1,
  kKVTMapViewInitOptionCamera = 2,
  kKVTMapViewInitOptionMapId = 3,
  kKVTMapViewInitOptionServices = 4,
  kKVTMapViewInitOptionDisableLabelingHysteresis = 5,
  kKVTMapViewInitOptionScreen = 6,
};

// Map capability flags.
inline constexpr uint64_t kKVTMapCapabilityAdvancedMarkers = 1;
inline constexpr uint64_t kKVTMapCapabilityDataDrivenStyling = 2;
inline constexpr uint64_t kKVTMapCapabilitySpritePolylines = 4;

// Frame-rate preferences: 15, 30 and 60 frames per second.
enum KVTFrameRate : uint32_t {
  kKVTFrameRatePowerSave = 0,
  kKVTFrameRateConservative = 1,
  kKVTFrameRateMaximum = 2,
};

// Map types.
enum KVTMapViewType : uint32_t {
  kKVTTypeNormal = 1,
  kKVTTypeSatellite = 2,
  kKVTTypeTerrain = 3,
  kKVTTypeHybrid = 4,
  kKVTTypeNone = 5,
};

// What a view is made with. A plain object: every property read-write, nothing validated.
class KVTMapViewOptions : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapViewOptions> init() { return std::make_shared<KVTMapViewOptions>(); }

  platform::coregraphics::Rect frame() const { return frame_; }
  void setFrame(const platform::coregraphics::Rect& frame) { frame_ = frame; }
  // Null: the default camera.
  const std::shared_ptr<KVTCameraPosition>& camera() const { return camera_; }
  void setCamera(std::shared_ptr<KVTCameraPosition> camera) { camera_ = std::move(camera); }
  const std::shared_ptr<const KVTMapID>& mapID() const { return mapID_; }
  void setMapID(std::shared_ptr<const KVTMapID> mapID) { mapID_ = std::move(mapID); }
  // Used when the map ID gives no background colour.
  const std::shared_ptr<const platform::uikit::Color>& backgroundColor() const {
    return backgroundColor_;
  }
  void setBackgroundColor(std::shared_ptr<const platform::uikit::Color> color) {
    backgroundColor_ = std::move(color);
  }
  // When set, the view comes from an interface archive and the frame is ignored.
  const std::shared_ptr<platform::foundation::KeyedUnarchiver>& coder() const { return coder_; }
  void setCoder(std::shared_ptr<platform::foundation::KeyedUnarchiver> coder) {
    coder_ = std::move(coder);
  }
  // Null: the shared services.
  const std::shared_ptr<KVTServices>& services() const { return services_; }
  void setServices(std::shared_ptr<KVTServices> services) { services_ = std::move(services); }
  // Null: the services' display link.
  const std::shared_ptr<KVTDisplayLink>& displayLink() const { return displayLink_; }
  void setDisplayLink(std::shared_ptr<KVTDisplayLink> link) { displayLink_ = std::move(link); }
  bool disableLabelingHysteresis() const { return disableLabelingHysteresis_; }
  void setDisableLabelingHysteresis(bool disable) { disableLabelingHysteresis_ = disable; }
  int32_t APIUsed() const { return APIUsed_; }
  void setAPIUsed(int32_t apiUsed) { APIUsed_ = apiUsed; }

  // The options that differ from their defaults, in KVTMapViewInitOption order; the
  // background colour and the coder are not reported.
  std::vector<int32_t> nonDefaultOptions() const;
  // Appends nonDefaultOptions() to the initialisation metadata's repeated options field.
  template <typename RepeatedEnum>
  void addNonDefaultOptions(RepeatedEnum& options) const {
    for (int32_t option : nonDefaultOptions()) options.addRawValue(option);
  }
  // "{ frame = ...; camera = ...; mapID = ...; backgroundColor = ...; }", nil values as
  // "<null>".
  std::string description() const override;

 private:
  platform::coregraphics::Rect frame_{};
  std::shared_ptr<KVTCameraPosition> camera_;
  std::shared_ptr<const KVTMapID> mapID_;
  std::shared_ptr<const platform::uikit::Color> backgroundColor_;
  std::shared_ptr<platform::foundation::KeyedUnarchiver> coder_;
  std::shared_ptr<KVTServices> services_;
  std::shared_ptr<KVTDisplayLink> displayLink_;
  bool disableLabelingHysteresis_ = false;
  int32_t APIUsed_ = 0;
};

// The host's delegate. Every method is optional: a delegate answers through implements()
// which ones it has, and the view calls only those (a method with a result counts as NO or
// null otherwise). Each enumerator of Method is its method's name with a "k" before it
// (kMapViewDidTapMarker for mapViewDidTapMarker). A method the delegate overrides but does not
// list in implements() is never called, and nothing says so: list every method you override.
// The view is always the first argument.
class KVTMapViewDelegate {
 public:
  enum class Method {
    kMapViewWillMove,
    kMapViewDidChangeCameraPosition,
    kMapViewIdleAtCameraPosition,
    kMapViewDidTapAtCoordinate,
    kMapViewDidLongPressAtCoordinate,
    kMapViewDidTapMarker,
    kMapViewDidTapInfoWindowOfMarker,
    kMapViewDidLongPressInfoWindowOfMarker,
    kMapViewDidTapOverlay,
    kMapViewDidTapPOIWithPlaceID,
    kMapViewMarkerInfoWindow,
    kMapViewMarkerInfoContents,
    kMapViewDidCloseInfoWindowOfMarker,
    kMapViewDidBeginDraggingMarker,
    kMapViewDidDragMarker,
    kMapViewDidEndDraggingMarker,
    kDidTapMyLocationButtonForMapView,
    kMapViewDidTapMyLocation,
    kMapViewDidStartTileRendering,
    kMapViewDidFinishTileRendering,
    kMapViewSnapshotReady,
    kMapViewDidChangeMapCapabilities,
    kMapViewDidTapFeatures,
  };
  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using OverlayRef = std::shared_ptr<KVTOverlay>;

  virtual ~KVTMapViewDelegate() = default;
  virtual bool implements(Method method) const {
    (void)method;
    return false;
  }

  // Camera.
  virtual void mapViewWillMove(KVTMapView&, bool gesture) {}
  virtual void mapViewDidChangeCameraPosition(KVTMapView&,
                                              const std::shared_ptr<KVTCameraPosition>&) {}
  virtual void mapViewIdleAtCameraPosition(KVTMapView&, const std::shared_ptr<KVTCameraPosition>&) {
  }
  // Taps and presses.
  virtual void mapViewDidTapAtCoordinate(KVTMapView&, Coordinate) {}
  virtual void mapViewDidLongPressAtCoordinate(KVTMapView&, Coordinate) {}
  // Markers are overlays of type 1 (and 2, advanced markers).
  virtual bool mapViewDidTapMarker(KVTMapView&, const OverlayRef&) { return false; }
  virtual void mapViewDidTapInfoWindowOfMarker(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidLongPressInfoWindowOfMarker(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidTapOverlay(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidTapPOIWithPlaceID(KVTMapView&, const std::string& placeID,
                                           const std::string& name, Coordinate location) {}
  virtual std::shared_ptr<platform::uikit::View> mapViewMarkerInfoWindow(KVTMapView&,
                                                                         const OverlayRef&) {
    return nullptr;
  }
  virtual std::shared_ptr<platform::uikit::View> mapViewMarkerInfoContents(KVTMapView&,
                                                                           const OverlayRef&) {
    return nullptr;
  }
  virtual void mapViewDidCloseInfoWindowOfMarker(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidBeginDraggingMarker(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidDragMarker(KVTMapView&, const OverlayRef&) {}
  virtual void mapViewDidEndDraggingMarker(KVTMapView&, const OverlayRef&) {}
  virtual bool didTapMyLocationButtonForMapView(KVTMapView&) { return false; }
  virtual void mapViewDidTapMyLocation(KVTMapView&, Coordinate location) {}
  // Readiness.
  virtual void mapViewDidStartTileRendering(KVTMapView&) {}
  virtual void mapViewDidFinishTileRendering(KVTMapView&) {}
  virtual void mapViewSnapshotReady(KVTMapView&) {}
  // Capability flags: 1 advanced markers, 2 data-driven styling, 4 sprite polylines.
  virtual void mapViewDidChangeMapCapabilities(KVTMapView&, uint64_t capabilities) {}
  virtual void mapViewDidTapFeatures(KVTMapView&,
                                     const std::vector<std::shared_ptr<KVTFeature>>& features,
                                     const std::shared_ptr<KVTFeatureLayer>& layer,
                                     Coordinate location) {}
};

// The secondary delegate protocol, forwarded through the same delegate object.
class KVTMapViewOrbanoDelegate {
 public:
  enum class Method { kMapViewDidTapPOIWithID };
  virtual ~KVTMapViewOrbanoDelegate() = default;
  virtual bool implements(Method method) const {
    (void)method;
    return false;
  }
  virtual void mapViewDidTapPOIWithID(KVTMapView&, const std::string& featureID,
                                      const std::string& name,
                                      platform::corelocation::LocationCoordinate2D location) {}
};

// The forwarder every delegate call of a map view goes through.
using KVTMapViewAllDelegates = KVTDelegateForward<KVTMapViewDelegate, KVTMapViewOrbanoDelegate>;

// A navigation companion that attaches itself to a map view: the view tells it of camera and
// gesture changes and layout. What it does with them is its own business.
class KVTMapViewInternalNavSDKDelegate {
 public:
  virtual ~KVTMapViewInternalNavSDKDelegate() = default;
  virtual void cameraPositionWasSetProgrammatically() {}
  virtual void layoutMapViewSubviews() {}
  virtual void cameraDidMoveFrom(const kvtcore::vector::CameraPosition& from,
                                 const kvtcore::vector::CameraPosition& to, uint64_t reason) {}
  virtual void gestureWillStart() {}
  virtual void gestureDidEnd() {}
  // A callout of the map was tapped; `feature` is what the callout shows.
  virtual void userDidTapCallout(const std::shared_ptr<platform::foundation::Object>& feature) {}
  // An incident point of interest was tapped while incident taps are on.
  virtual void userDidTapIncidentPOI(const std::shared_ptr<platform::foundation::Object>& feature) {
  }
  // The compass was tapped; true keeps the map from turning north.
  virtual bool handleCompassButtonTap() { return false; }
  // The host turned the compass on or off: the companion shows it in place of the map's own.
  virtual void setNavigationCompassEnabled(bool enabled) { (void)enabled; }
  // The controls' frame (`uiFrame`) or the map's visual centre changed.
  virtual void mapUiFrameChanged() {}
  // The companion's own fix, preferred over the map's; none when it has none.
  virtual std::optional<platform::corelocation::Location> lastLocation() const {
    return std::nullopt;
  }
};

// Told around every change of the public `camera` (key-value observation of "camera").
class KVTMapViewCameraObserver {
 public:
  virtual ~KVTMapViewCameraObserver() = default;
  virtual void mapViewCameraWillChange(KVTMapView&) {}
  virtual void mapViewCameraDidChange(KVTMapView&) {}
};

class KVTMapView : public platform::uikit::View,
                   public KVTMapRenderingDelegate,
                   public KVTMapViewCameraInterface,
                   public KVTMapInstanceEventLogger,
                   public KVTSDKEntityProviderBridge,
                   public KVTRendererDelegate,
                   public KVTMapViewOverlay,
                   public KVTMarkerMapViewSupport,
                   public KVTTileLayerMap,
                   public KVTMyLocationProviderDelegate,
                   public KVTMapClientStylerProtocol {
  struct Private {};

 public:
  using Rect = platform::coregraphics::Rect;
  using Size = platform::coregraphics::Size;
  using Coordinate = platform::corelocation::LocationCoordinate2D;
  using CameraRef = std::shared_ptr<KVTCameraPosition>;
  using EdgeInsets = platform::uikit::EdgeInsets;

  // The camera a view shows when made without one.
  static constexpr double kDefaultLatitude = 51.1789;
  static constexpr double kDefaultLongitude = -1.8264;
  static constexpr float kDefaultZoom = 4;

  // ----- Creation (every initialiser ends in one set-up; null when no view can be made)
  // Options may be null.
  static std::shared_ptr<KVTMapView> initWithOptions(std::shared_ptr<KVTMapViewOptions> options);
  static std::shared_ptr<KVTMapView> init();
  static std::shared_ptr<KVTMapView> initWithFrame(const Rect& frame);
  static std::shared_ptr<KVTMapView> initWithFrame(const Rect& frame, CameraRef camera);
  static std::shared_ptr<KVTMapView>
  initWithFrame(const Rect& frame, std::shared_ptr<const KVTMapID> mapID, CameraRef camera);
  static std::shared_ptr<KVTMapView> initWithFrame(const Rect& frame,
                                                   std::shared_ptr<KVTServices> services,
                                                   std::shared_ptr<const KVTMapID> mapID,
                                                   CameraRef camera);
  static std::shared_ptr<KVTMapView>
  initWithCoder(std::shared_ptr<platform::foundation::KeyedUnarchiver> coder);
  static std::shared_ptr<KVTMapView> mapWithFrame(const Rect& frame, CameraRef camera);
  static std::shared_ptr<KVTMapView>
  mapWithFrame(const Rect& frame, std::shared_ptr<const KVTMapID> mapID, CameraRef camera);
  KVTMapView(Private, const Rect& frame);
  ~KVTMapView() override;

  // ----- Accessors
  // The hosted vector map view.
  const std::shared_ptr<KVTMapRendering>& map() const { return map_; }
  const std::shared_ptr<KVTServices>& services() const { return services_; }
  const std::shared_ptr<KVTUISettings>& settings() const { return settings_; }
  const std::shared_ptr<KVTMapsSDKLogger>& logger() const { return logger_; }
  const std::shared_ptr<KVTDisplayLink>& displayLink() const { return displayLink_; }
  const std::shared_ptr<const KVTMapID>& mapID() const { return mapID_; }
  bool isFullyInitialized() const { return fullyInitialized_; }
  bool isMetalActive() const { return isMetalActive_; }
  // The SDK camera bridge and the markup provider made at set-up.
  const std::shared_ptr<KVTSDKEntityProvider>& entityProvider() const { return entityProvider_; }
  const std::shared_ptr<KVTMarkupProvider>& markupProvider() const { return markupProvider_; }
  // The host's overlays and their views, made at set-up.
  const std::shared_ptr<KVTNativeViewContainer>& nativeViewContainer() const {
    return nativeViewContainer_;
  }
  const std::shared_ptr<KVTOffscreenEntitiesHostView>& offscreenHost() const {
    return offscreenHost_;
  }
  const std::shared_ptr<KVTStickersEntityProvider>& stickersProvider() const {
    return stickersProvider_;
  }
  const std::shared_ptr<KVTBubbleEntityProvider>& bubbleProvider() const { return bubbleProvider_; }
  // Holds back the removal of markers that label placement hid.
  const std::shared_ptr<KVTMarkerDelayedRemovalManager<KVTMarker>>& markerRemovalManager() const {
    return markerRemovalManager_;
  }
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>& dragRecognizer() const {
    return dragRecognizer_;
  }

  // ----- Rendering switches
  void startRendering();
  void stopRendering();

  // ----- Delegate (held weakly, behind the forwarder)
  std::shared_ptr<KVTMapViewDelegate> delegate() const {
    return forward_ != nullptr ? forward_->kvt_internalDelegate() : nullptr;
  }
  void setDelegate(std::weak_ptr<KVTMapViewDelegate> delegate);
  // Null without a delegate.
  const std::shared_ptr<KVTMapViewAllDelegates>& forward() const { return forward_; }
  // Key-value observation of "camera" (held weakly).
  void addCameraObserver(std::weak_ptr<KVTMapViewCameraObserver> observer);
  void removeCameraObserver(const KVTMapViewCameraObserver* observer);

  // ----- Delegate, taps and capabilities (KVTMapViewTaps.cc)
  // A tap reaches the host in three steps: markers are re-ordered for the camera before the hit
  // test, the one item hit hears of it (a marker, a shape, the info window, the my-location
  // dot, a point of interest), then a tap on the ground is reported as a tap on empty map when
  // nothing was hit. Data-driven-styling features under a tap are reported beside either.
  //
  // Extra listeners to marker taps, asked in order before the host's delegate; the first to
  // answer true handles the tap. Held strongly, as companions attach for the view's lifetime.
  void addMarkerTapDelegate(std::shared_ptr<KVTMapViewDelegate> delegate);
  void removeMarkerTapDelegate(const KVTMapViewDelegate* delegate);
  const std::vector<std::shared_ptr<KVTMapViewDelegate>>& markerTapDelegates() const {
    return markerTapDelegates_;
  }
  bool incidentPOIsTappable() const { return incidentPOIsTappable_; }
  void setIncidentPOIsTappable(bool tappable);
  // Points of interest take taps while anyone listens to them: incident taps, or a delegate
  // with either point-of-interest method.
  void updatePOIsTappable();
  // Flags of kKVTMapCapability...; logs 3601 on every read.
  uint64_t mapCapabilities();
  // Recomputes the flags from the renderer and the map ID's styling; a change after set-up is
  // announced to the delegate and logged (3600).
  void updateCapabilities();
  // The compass was tapped (after the UI settings logged it): the map turns north unless a
  // navigation companion takes the tap.
  void didTapCompassButton();
  // The info-window bubble was tapped.
  void didTapBubble();
  // The vector map view's tap reports, in the order a tap makes them.
  void mapWillTapAt(KVTMapRendering&, platform::coregraphics::Point point) override;
  void mapDidTapUIItem(KVTMapRendering&, const std::shared_ptr<KVTEntityTappableUIItem>& item,
                       KVTCoordinate coordinate, platform::coregraphics::Point screen,
                       double tapRadius) override;
  void mapDidTapCoordinate(KVTMapRendering&, KVTCoordinate coordinate,
                           platform::coregraphics::Point screen, double tapRadius) override;
  void mapDidLongPressCoordinate(KVTMapRendering&, KVTCoordinate coordinate,
                                 double radius) override;
  void mapDidTapMyLocation(KVTMapRendering&, platform::coregraphics::Point screen,
                           KVTCoordinate location) override;
  void mapDidTapFeatureItem(KVTTilesProviderMap* map,
                            const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) override;
  void mapDidTapCallout(KVTTilesProviderMap* map,
                        const std::shared_ptr<KVTModelFeatureEntityUIItem>& item) override;

  // ----- Appearance: map type and style, buildings, traffic, indoor, styling layers,
  // background, interface style, my location, accessibility (KVTMapViewAppearance.cc)
  // Map type and style decide the tile services the vector map view draws with; a map ID
  // overrides the style, and a navigation companion with a style set falls back to the default
  // services.
  uint32_t mapType() const { return mapType_; }
  // Types 1-5 set the vector map view's image and vector modes and log their own event; any
  // value is stored (the modes stay for an unknown one) and logs 1101.
  void setMapType(uint32_t mapType);
  const std::shared_ptr<const KVTMapStyle>& mapStyle() const { return mapStyle_; }
  // Ignored (event 2604) while the view has a map ID.
  void setMapStyle(std::shared_ptr<const KVTMapStyle> mapStyle);
  // The tile services draw a custom style.
  bool isUsingCustomStyle() const;
  // The tile services of the current type, style, map ID and companion, handed to the vector
  // map view; the buildings overlay follows.
  void updateMapStyleProvider();
  // 2.5D buildings: shown on the normal map while enabled, unless the map ID flattens them.
  bool isBuildingsEnabled() const;
  void setBuildingsEnabled(bool enabled);
  void rebuildAndAddBuildings25DOverlay();
  bool hasBuildings25DOverlay() const { return lazyBuildings25DOverlay_ != nullptr; }
  // The overlay on the map now; null while buildings are not shown.
  const std::shared_ptr<KVTTileOverlay>& shownBuildings25DOverlay() const {
    return shownBuildings25DOverlay_;
  }
  // The map ID's roadmap configuration asks for flat buildings.
  bool isBuildingFlattenedOnMapID() const;
  // Indoor maps (on after set-up).
  bool isIndoorEnabled() const;
  void setIndoorEnabled(bool enabled);
  const std::shared_ptr<KVTIndoorDisplay>& indoorDisplay() const { return indoorDisplay_; }
  // Traffic stays enabled under map type 5, but its overlay is off the map there.
  bool isTrafficEnabled() const { return trafficEnabled_; }
  void setTrafficEnabled(bool enabled);
  const std::shared_ptr<KVTTileOverlay>& trafficOverlay() const { return trafficOverlay_; }
  // A vector overlay of one of the map's own tile types, drawn with the map ID's services when
  // custom-styled, else the default ones; null without services for the type.
  std::shared_ptr<KVTTileOverlay> tileOverlayForTileType(const KVTTileType* tileType,
                                                         bool useCustomStyle);
  // Data-driven styling. The first request makes the client styler and its overlay; a layer
  // is made once per key and handed out again after.
  std::shared_ptr<KVTFeatureLayer> featureLayerOfFeatureType(const std::string& featureType);
  std::shared_ptr<KVTDatasetFeatureLayer>
  datasetFeatureLayerOfDatasetID(const std::string& datasetID);
  void configureDataDrivenStylingOverlay();
  const std::shared_ptr<KVTTileOverlay>& dataDrivenStylingOverlay() const {
    return dataDrivenStylingOverlay_;
  }
  const std::shared_ptr<KVTMapClientStyler>& mapClientStyler() const { return mapClientStyler_; }
  // KVTMapClientStylerProtocol: passed on to the client styler, when there is one.
  void restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                     const std::string& styleHandlerKey) override;
  // The options' colour unless the map ID's registry gives one for the current mode's style.
  void handleMapBackgroundColorWithOptionsColor();
  // The vector map view's custom background; logs 105 for a colour.
  void setMapBackgroundColor(std::shared_ptr<const platform::uikit::Color> color);
  // The colour the renderer clears to, also this view's background.
  void setVectorMapClearColor(std::shared_ptr<const platform::uikit::Color> color);
  // Logs 118 with the selection and the map type.
  void setOverrideUserInterfaceStyle(platform::uikit::UserInterfaceStyle style);
  // A navigation companion (held weakly; null detaches) turns the location dot on and changes
  // the choice of tile services.
  void setInternalNavSDKDelegate(std::weak_ptr<KVTMapViewInternalNavSDKDelegate> companion);
  std::shared_ptr<KVTMapViewInternalNavSDKDelegate> internalNavSDKDelegate() const {
    return navigationCompanion_.lock();
  }
  // My location. The dot shows while enabled or while a companion is attached.
  bool isMyLocationEnabled() const { return myLocationEnabled_; }
  void setMyLocationEnabled(bool enabled);
  // Logs 1201: the companion's last location when it has one, else the last fix.
  std::optional<platform::corelocation::Location> myLocation();
  // The last fix a provider reported (no event).
  const std::optional<platform::corelocation::Location>& lastMyLocation() const {
    return myLocation_;
  }
  double deviceHeading() const;
  // The services' location provider, whose delegate this view is from set-up on.
  const std::shared_ptr<KVTMyLocationProvider>& locationProvider() const {
    return locationProvider_;
  }
  const std::shared_ptr<KVTMyLocationProvider>& externalMyLocationProvider() const {
    return externalMyLocationProvider_;
  }
  void setExternalMyLocationProvider(std::shared_ptr<KVTMyLocationProvider> provider);
  // The external provider, else the built-in one.
  const std::shared_ptr<KVTMyLocationProvider>& currentMyLocationProvider() const;
  void refreshMyLocationState();
  // KVTMyLocationProviderDelegate: a heading of -1 is none; the first fix does not animate.
  void locationProvider(KVTMyLocationProvider& provider,
                        const platform::corelocation::Location& location,
                        double deviceHeading) override;
  // The vector map view's indoor focus and copyrights go to the indoor display and UI settings.
  void mapDidUpdateFocusedBuilding(KVTMapRendering&,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& building,
                                   const std::shared_ptr<KVTCoreIndoorBuilding>& fromBuilding,
                                   const std::shared_ptr<KVTCoreIndoorLevel>& activeLevel) override;
  void mapDidUpdateVisibleCopyrights(KVTMapRendering&, const std::set<std::string>& copyrights,
                                     const std::set<std::string>& imageryCopyrights,
                                     int32_t copyrightYear) override;
  // The map's items are offered to accessibility while not hidden; the label lives on the
  // vector map view's host view then, else on this view.
  bool accessibilityElementsHidden() const;
  void setAccessibilityElementsHidden(bool hidden);
  std::string accessibilityLabel() const;
  void setAccessibilityLabel(std::string label);

  // ----- Camera
  CameraRef camera() const override;
  // An immediate move; waits for the first layout while the view has no size.
  void setCamera(const CameraRef& camera);
  // Animates with the enclosing transaction's duration (none when it disables actions).
  void animateToCameraPosition(const CameraRef& camera);
  // Only a valid coordinate moves the target; the event is logged either way.
  void animateToLocation(Coordinate location);
  void animateToZoom(float zoom);
  void animateToBearing(double bearing);
  void animateToViewingAngle(double viewingAngle);
  void animateWithCameraUpdate(const std::shared_ptr<KVTCameraUpdate>& update);
  void moveCamera(const std::shared_ptr<KVTCameraUpdate>& update);
  // A camera with target and zoom only, or null for invalid or inverted bounds.
  CameraRef cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                            const EdgeInsets& insets) const override;
  CameraRef cameraForBounds(const std::shared_ptr<KVTCoordinateBounds>& bounds,
                            const EdgeInsets& insets, float maxZoomLevel) const;
  // The zoom that fits a world rectangle (2^30 units around the world) into `mapSize` points,
  // clamped to [kKVTMinZoomLevel, kKVTMaxZoomLevel]; an axis of zero extent does not limit.
  static float zoomLevelForRect(const kvtcore::model::Point2D& min,
                                const kvtcore::model::Point2D& max, Size mapSize);
  float minZoom() const;
  float maxZoom() const;
  // Throws KVTException "NSRangeException" when min is above max; nothing changes then.
  void setMinZoom(float minZoom, float maxZoom);
  const std::shared_ptr<KVTCoordinateBounds>& cameraTargetBounds() const {
    return cameraTargetBounds_;
  }
  // Null lifts the restriction.
  void setCameraTargetBounds(std::shared_ptr<KVTCoordinateBounds> bounds);
  std::shared_ptr<KVTProjection> projection() const override;
  std::shared_ptr<KVTProjection> projectionForCamera(const CameraRef& camera) const override;
  std::shared_ptr<KVTProjection>
  projectionWithVectorCamera(kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera) const;
  // Same integer world target, and zoom, bearing and viewing angle within 1e-12.
  static bool areEqualForRenderingPosition(const KVTCameraPosition& a, const KVTCameraPosition& b);
  // The camera the view shows now as a geometry camera message, for a navigation companion;
  // null before the view has a camera.
  ZRCRef<KVTx_ZJGEOMCamera> zjGEOMCamera() const;
  // Moves (or animates) to the message's target at the zoom its altitude gives.
  void updateCameraWithZJGEOMCamera(const KVTx_ZJGEOMCamera& camera, bool animated);
  // Pans driven by an external display; each does nothing while scroll gestures are off.
  void didBeginCarPlayPanGesture();
  void didUpdateCarPlayPanGestureWithTranslation(platform::coregraphics::Point translation,
                                                 platform::coregraphics::Point velocity);
  void didEndCarPlayPanGestureWithVelocity(platform::coregraphics::Point velocity);
  // 0 idle, 1 moving programmatically, 2 moving by a gesture.
  int8_t cameraState() const { return cameraState_; }

  // ----- Padding and frame rate (KVTMapViewPadding.cc)
  // The padded area holds the controls (the UI settings' padding view) and its centre is the
  // map's visual centre; a padding change inside a view animation moves both with its timing.
  EdgeInsets padding() const { return padding_; }
  // Logs 2200; layout re-applies it. Negative edges count as 0.
  void setPadding(const EdgeInsets& padding);
  // How padding meets the safe area: 0 added, 1 the larger per edge, 2 padding alone.
  uint32_t paddingAdjustmentBehavior() const { return paddingAdjustmentBehavior_; }
  void setPaddingAdjustmentBehavior(uint32_t behavior);
  // The insets of the padded area under this view's adjustment behaviour (an unknown value
  // adds them).
  EdgeInsets effectiveEdgeInsets(const EdgeInsets& padding, const EdgeInsets& safeArea) const;
  EdgeInsets safeAreaInsetsInternal() const { return safeAreaInsets(); }
  void safeAreaInsetsDidChange() override;
  void safeAreaInsetsDidChangeInternal() { refreshSettingsViewFrame(); }
  // Further inset of the controls inside the padded area; the visual centre ignores it.
  EdgeInsets uiInsets() const { return uiInsets_; }
  void setUiInsets(const EdgeInsets& insets);
  // The controls' area: the padding view's frame as presented (following an animation), inset
  // by uiInsets.
  Rect uiFrame() const;
  Rect lastUiFrame() const { return lastUiFrame_; }
  // Places the padding view for the padding, safe area and bounds, then the visual centre.
  void refreshSettingsViewFrame();
  // Moves the map's visual centre to the centre of the padded area (this view's layer has no
  // content of its own). A view of zero size keeps the centre it has.
  bool displayLayer(platform::quartzcore::Layer& layer) override;
  // The vector map view's measured frame rate.
  double framesPerSecond() const;
  uint32_t preferredFrameRate() const { return preferredFrameRate_; }
  void setPreferredFrameRate(uint32_t rate) { setPreferredFrameRate(rate, true); }
  // Throws KVTException "NSInvalidArgumentException" for a value that is not a KVTFrameRate.
  void setPreferredFrameRate(uint32_t rate, bool reportsEvent);
  uint32_t effectiveAbsoluteFrameRate() const { return effectiveAbsoluteFrameRate_; }
  static bool isValidFrameRate(uint32_t rate) { return rate < 3; }
  // 30 on a low-end device, else 60.
  static uint32_t maxFrameRate();
  // 15, 30 or 60 for the three preferences; 30 for anything else.
  static uint32_t absoluteFrameRate(uint32_t rate);

  // ----- Overlays, markers and info windows (KVTMapViewOverlays.cc)
  // Attaches, redraws or detaches `overlay`, told apart by the map it names: this view attaches
  // or redraws, none detaches one this view manages; any other map is refused with an internal
  // error and changes nothing.
  void updateOverlay(const std::shared_ptr<KVTOverlay>& overlay) override;
  void registerProxy(const std::shared_ptr<KVTOverlay>& proxy,
                     const std::shared_ptr<KVTOverlay>& overlay) override;
  void didTapMarker(const std::shared_ptr<KVTOverlay>& marker) override;
  // Sent as given; taps on shapes reach it with the public object they draw.
  void didTapOverlay(const std::shared_ptr<KVTOverlay>& overlay) override;
  void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID) override;
  // The vector map view.
  std::shared_ptr<KVTAccessibilityContainer> overlayAccessibilityContainer() const override;
  // Detaches every overlay; the base map's own overlays, the camera, padding, settings and the
  // delegate stay.
  void clear();
  bool managesOverlay(const std::shared_ptr<KVTOverlay>& overlay) const;
  bool isInTappableOverlays(const std::shared_ptr<KVTOverlay>& overlay) const;
  // The managed overlays registered as tap targets, in the order the tap pass visits them.
  std::vector<std::shared_ptr<KVTOverlay>> tappableOverlays() const;
  // The overlay a markup item draws (a stamp item answers for its polyline); null for none.
  std::shared_ptr<KVTOverlay> overlayForMarkupItem(uint64_t itemID) const;
  const std::shared_ptr<KVTMarker>& selectedMarker() const { return selectedMarker_; }
  // A marker of another map view is ignored with a log line. Selecting opens the marker's info
  // window: the delegate's window (none when it has no area), else the delegate's contents in
  // the kit's bubble, else the kit's bubble with the marker's title and snippet (none when both
  // are empty), which follows later changes of those texts. Opening the kit's bubble announces
  // its label to the screen reader.
  void setSelectedMarker(const std::shared_ptr<KVTMarker>& marker);
  // The open info window; null when none is open.
  const std::shared_ptr<platform::uikit::View>& currentInfoWindow() const {
    return currentInfoWindow_;
  }
  size_t clientVectorOpsMarkerCount() const { return markerToClientVectorOps_.size(); }
  size_t placeholderIdCount() const {
    return placeholderIdsToMarker_.size() + plainPlaceholderCount_;
  }
  // Objects companion components keep with the map's overlays; the map only holds them (each
  // once) until they are removed or the map is cleared.
  void addOverlayInfo(std::shared_ptr<platform::foundation::Object> info);
  void removeOverlayInfo(const std::shared_ptr<platform::foundation::Object>& info);
  const std::set<std::shared_ptr<platform::foundation::Object>>& overlayInfos() const {
    return overlayInfos_;
  }
  // Only advanced markers know forced visibility and optionality.
  static void marker(const std::shared_ptr<KVTMarker>& marker, bool forcedVisibility);
  static bool isOptionalMarker(const std::shared_ptr<KVTMarker>& marker);
  // The long press that drags draggable markers.
  void handleDragGesture(platform::uikit::LongPressGestureRecognizer& recognizer);
  const std::shared_ptr<KVTMarker>& draggedMarker() const { return draggedMarker_; }
  // A layer naming this view gets a tile overlay of its own; one naming none loses it; one
  // naming another view changes nothing here.
  void updateTileLayer(const std::shared_ptr<KVTTileLayer>& layer) override;
  void reportMapInstanceEvent(int32_t eventType, const std::string& objectInstanceID,
                              const WZRPMapEventMetadata* metadata) override;
  // KVTMarkerMapViewSupport
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> viewCameraCopy() const override;
  platform::coregraphics::Rect
  convertRectFromMapViewToWindow(const platform::coregraphics::Rect& rect) const override;

  // ----- Readiness, frame callbacks and instance events (KVTMapViewReadiness.cc)
  // Readiness follows the vector map view's stability reports: the delegate hears
  // `mapViewDidStartTileRendering` when tiles or labels start loading, the matching finish once
  // both are done, and `mapViewSnapshotReady` once the first frame where the map is stable,
  // nothing animates or moves and no overlay change is younger than four frame ends has been
  // presented, so a capture of the layer tree in the callback shows that frame. How long
  // the map took to become ready, and to load tiles and labels, is logged once per view.
  bool isMapStable() const { return isMapStable_; }
  bool isRenderingTiles() const { return isRenderingTiles_; }
  bool isLabeling() const { return isLabeling_; }
  bool isMapStyled() const { return isMapStyled_; }
  bool hasPendingOverlayChanges() const { return hasPendingOverlayChanges_; }
  // A snapshot-ready time exists.
  bool isSnapshotReady() const { return snapshotReadyTimestamp_.has_value(); }
  // Seconds since the view became ready (absolute); 0 when it is not ready.
  double snapshotReadySeconds() const;
  // Seconds since the Unix epoch, wall clock; empty while not ready.
  std::optional<double> snapshotReadyTimestamp() const { return snapshotReadyTimestamp_; }
  void setSnapshotReadyTimestamp(std::optional<double> timestamp) {
    snapshotReadyTimestamp_ = timestamp;
  }
  void markSnapshotNotReady() { snapshotReadyTimestamp_.reset(); }
  // An overlay changed: readiness waits for four more frame ends.
  void markHasPendingOverlayChanges();
  // Measurement bookkeeping.
  bool isMapReadySLIInterrupted() const { return mapReadySLIInterrupted_; }
  void markMapReadySLIReported() { mapReadySLIReported_ = true; }
  bool isMapTilesLoadingInterrupted() const { return mapTilesLoadingInterrupted_; }
  bool isMapLabelsLoadingInterrupted() const { return mapLabelsLoadingInterrupted_; }
  bool isMapTilesLoading() const { return isLoadingTiles_; }
  bool isMapLabelsLoading() const { return isLoadingLabels_; }
  // Set the flag and take the start time now.
  void markMapTilesLoading(bool loading);
  void markMapLabelsLoading(bool loading);
  void reportMapReadyWithLatency(int32_t latencyMs, int32_t status);
  void reportStyledMapReadyWithLatency(int32_t latencyMs, int32_t status);
  // The application left the foreground: running measurements count as interrupted.
  void applicationWillResignActive();
  // A user gesture began: the same interruptions as leaving the foreground.
  void markReadinessMeasurementsInterrupted();
  void raiseMapViewSnapshotReadyIfAppropriate();
  void reportMapReadinessSLIIfAppropriate();
  void maybeReportMapUseCloudStyling(int mapStyle);
  // Usage metadata naming the cloud style the map ID gives `mapStyle`; null without a map ID
  // or its parameters.
  ZRCRef<WZRPMapEventMetadata> cloudStylingEventMetadata(int mapStyle) const;
  // The vector map view's and the renderer's reports.
  void mapStabilityState(KVTMapRendering&, uint64_t state, uint64_t update) override;
  void mapDidShowNewLabels(KVTMapRendering&,
                           const kvtcore::vector::LabelSnapshot::InfoSet& newOrUpdatedLabels,
                           const std::vector<KVTPlaceholderUpdate>& placeholders) override;
  void mapDidChangeMapStyle(KVTMapRendering&, int mapStyle) override;
  void mapDidCreateRenderer(KVTMapRendering&, KVTCindorRenderer& renderer) override;
  bool implementsMapDidDraw() const override { return true; }
  void mapDidDraw(KVTMapRendering&,
                  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>&) override;
  void rendererWillBeginFrame(KVTCindorRenderer&) override;
  void rendererDidEndFrame(KVTCindorRenderer&) override;

  // ----- Usage events (KVTMapInstanceEventLogger)
  void reportMapInstanceEvent(int32_t eventType) override;
  void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID,
                              ZRCRef<WZRPMapEventMetadata> metadata) override;
  void reportMapInstanceSLIEvent(int32_t eventType, ZRCRef<WZRPMapEventMetadata> metadata,
                                 int32_t latencyMs, int32_t status);
  // A UUID, replaced for good by "over_ttl" a day after creation.
  std::string mapInstanceID();
  int32_t cloudStylingVersion() const { return cloudStylingVersion_; }

  // ----- The camera bridge (KVTSDKEntityProviderBridge)
  void updateWithCamera(std::optional<kvtcore::vector::CameraPosition> camera) override;
  void updateWithMatchingCamera() override;
  void addBehavior(const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>&) override;
  void removeBehavior(const kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::Behavior>&) override;

  // ----- The vector map view's reports (KVTMapRenderingDelegate)
  void mapDidMoveFromCameraPosition(KVTMapRendering&, const CameraPosition& from,
                                    const CameraPosition& to, uint64_t reason) override;
  void mapGesturesWillStart(KVTMapRendering&, int gestureType) override;
  void mapGesturesDidEnd(KVTMapRendering&, int gestureType) override;
  void mapCameraMovementWillStart(KVTMapRendering&, int type, uint64_t aggregated) override;
  void mapCameraMovementDidEnd(KVTMapRendering&, int type, uint64_t aggregated) override;

  // ----- View
  // The view tree's calls that move or resize the map view, or a view that holds it, are
  // main-thread only, as every call of the map view is: each throws on another thread before
  // anything changes (the map view is main-thread only, platform/uikit/view.h).
  void layoutSubviews() override;

  // Deferred camera requests: NO (nothing stored) until set-up finished.
  bool setPostLayoutCameraUpdate(std::shared_ptr<KVTCameraUpdate> update, bool animated);
  bool setPostLayoutCameraPosition(CameraRef camera, bool animated);

 private:
  void sharedInitWithServices(std::shared_ptr<KVTServices> services,
                              std::shared_ptr<const KVTMapID> mapID, CameraRef camera,
                              uint32_t mapFlags, const KVTMapViewOptions& options);
  std::shared_ptr<KVTMapView> self();
  // The layer whose camera keys drive the drawn camera.
  KVTMapLayer& cameraLayer() const;
  void internalSetCamera(const CameraRef& camera);
  void reportCameraEvent();
  bool updateToCameraState(int8_t state);
  void raiseWillMove(bool gesture);
  void handleMapStyleUpdatedNotification(const platform::foundation::Notification& notification);
  bool boundsAreEmpty() const;
  // The info-window bubble provider: made, attached and handed to the native view container;
  // detached at teardown.
  void attachBubbleProvider();
  void detachBubbleProvider();
  // The overlay that draws a tile layer's tiles; null without the kit's tile services.
  std::shared_ptr<KVTImageTileOverlay>
  imageTileOverlayForTileLayer(const std::shared_ptr<KVTTileLayer>& layer);

  std::shared_ptr<KVTMapViewAllDelegates> forward_;
  std::vector<std::weak_ptr<KVTMapViewCameraObserver>> cameraObservers_;

  std::shared_ptr<KVTServices> services_;
  std::shared_ptr<KVTMapsSDKLogger> logger_;
  int64_t mapCreatedTimeMs_ = 0;
  std::string mapInstanceID_;
  std::shared_ptr<KVTMapRendering> map_;
  std::shared_ptr<KVTDisplayLink> displayLink_;
  std::shared_ptr<const KVTMapID> mapID_;
  uint32_t mapType_ = kKVTTypeNormal;
  std::shared_ptr<const KVTMapStyle> mapStyle_;
  bool isMetalActive_ = false;
  std::shared_ptr<const platform::uikit::Color> optionsBackgroundColor_;
  std::shared_ptr<KVTUISettings> settings_;
  std::shared_ptr<platform::quartzcore::Layer> overlayLayer_;
  std::shared_ptr<KVTSDKEntityProvider> entityProvider_;
  std::shared_ptr<KVTMarkupProvider> markupProvider_;
  std::shared_ptr<KVTNativeViewContainer> nativeViewContainer_;
  std::shared_ptr<KVTOffscreenEntitiesHostView> offscreenHost_;
  std::shared_ptr<KVTStickersEntityProvider> stickersProvider_;
  std::shared_ptr<KVTBubbleEntityProvider> bubbleProvider_;
  std::shared_ptr<KVTMarkerDelayedRemovalManager<KVTMarker>> markerRemovalManager_;
  // Hears the bubble's taps for this view.
  std::shared_ptr<void> bubbleDelegate_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> dragRecognizer_;
  std::shared_ptr<platform::foundation::Object> tileServices_;
  platform::foundation::NotificationCenter::Token mapStyleToken_;
  platform::foundation::NotificationCenter::Token resignActiveToken_;

  bool fullyInitialized_ = false;
  bool isMapStable_ = false;
  int32_t cloudStylingVersion_ = 0;

  // Camera.
  CameraRef camera_;
  std::shared_ptr<KVTCameraUpdate> postLayoutCameraUpdate_;
  CameraRef postLayoutCameraPosition_;
  bool animatePostLayoutCameraUpdate_ = false;
  int8_t cameraState_ = 0;
  int32_t cameraMovementCounter_ = 0;
  bool duringGesture_ = false;
  std::shared_ptr<KVTCoordinateBounds> cameraTargetBounds_;
  platform::coregraphics::Point carPlayPanLocation_{};
  std::weak_ptr<KVTMapViewInternalNavSDKDelegate> navigationCompanion_;

  // Overlays, markers and info windows.
  // Markup and sticker ids resolve taps and removals back to the host's objects; every map is
  // ordered so that clear() detaches in a stable order. The maps that hold an entry for every
  // marker keep their entries in B-tree nodes rather than a node each. Which managed overlays
  // are tap targets is a flag on the overlay (tapListed), read in the order of overlays_.
  // Ordered by the overlay's address; found by the address too.
  struct ByOverlayAddress {
    using is_transparent = void;
    static const KVTOverlay* address(const KVTOverlay* overlay) { return overlay; }
    static const KVTOverlay* address(const std::shared_ptr<KVTOverlay>& overlay) {
      return overlay.get();
    }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return address(a) < address(b);
    }
  };
  KVTx_corex::btree_set<std::shared_ptr<KVTOverlay>, ByOverlayAddress> overlays_;
  std::map<uint64_t, std::shared_ptr<KVTOverlay>> markupOverlays_;
  // Stamp item of a polyline -> the polyline's own item.
  std::map<uint64_t, uint64_t> relatedMarkupIDs_;
  // Internal overlay -> the public object taps name (a circle's polygon -> the circle).
  std::map<const KVTOverlay*, std::weak_ptr<KVTOverlay>> overlayProxies_;
  // The label operations a marker carried when last drawn; the marker keeps them alive.
  // The label operations registered for each marker (an optional marker is counted here while it
  // waits for placement).
  std::map<const KVTMarker*, ZRCRef<KVTx_LQVCClientVectorOps>> markerToClientVectorOps_;
  // Only advanced markers are found by their placeholder number (the labeler's placements
  // concern optional markers alone); plain markers are counted, each flagged on the marker
  // (placeholderListed), which spares an entry a marker.
  KVTx_corex::btree_map<uint64_t, std::weak_ptr<KVTMarker>> placeholderIdsToMarker_;
  size_t plainPlaceholderCount_ = 0;
  std::vector<std::shared_ptr<KVTMarker>> draggableMarkers_;
  std::set<std::shared_ptr<platform::foundation::Object>> overlayInfos_;
  std::map<const KVTOverlay*, std::weak_ptr<KVTOverlay>> attachedAdvancedMarkers_;
  std::shared_ptr<KVTMarker> selectedMarker_;
  std::shared_ptr<platform::uikit::View> currentInfoWindow_;
  // The selected marker as it was when its window was made.
  std::shared_ptr<KVTOverlay> currentInfoWindowMarkerData_;
  bool currentInfoWindowWasCreatedInternally_ = false;
  std::shared_ptr<KVTMarker> draggedMarker_;
  platform::coregraphics::Point dragOffset_{};
  bool clearingMarkup_ = false;
  struct TileLayerEntry {
    std::shared_ptr<KVTTileLayer> layer;
    std::shared_ptr<KVTTileOverlay> overlay;
    // What the layer holds (weakly) to set alpha and fade-in on its overlay.
    std::shared_ptr<KVTTileLayerOverlay> control;
  };
  std::map<const KVTTileLayer*, TileLayerEntry> layerProviders_;

  uint64_t addMarker(const std::shared_ptr<KVTMarker>& marker, uint64_t overlayID);
  void hideMarker(const std::shared_ptr<KVTMarker>& marker);
  void hideAndCleanupMarker(const std::shared_ptr<KVTMarker>& marker);
  void removeLabelForMarker(const std::shared_ptr<KVTMarker>& marker);
  // Registers the marker's label operations when they changed; an optional marker starts (or
  // stays) pending until the labeler places its label. `itemID` is the marker's sticker.
  void updateMarkerLabeling(const std::shared_ptr<KVTMarker>& marker, uint64_t& itemID);
  // An optional marker whose label was placed: shown, or kept shown.
  void postLabelingAddMarker(const std::shared_ptr<KVTMarker>& marker);
  // Markers whose delayed removal is due are hidden and cleaned up.
  void removeDueMarkers();
  void removeMarkerLabelOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops);
  uint64_t updatePolyline(KVTPolyline& polyline, bool attached, uint64_t itemID);
  // Removes the polyline's stamp item, if any, and forgets it.
  void dropRelatedItem(KVTPolyline& polyline);
  void finishUpdatingOverlay(const std::shared_ptr<KVTOverlay>& overlay, uint64_t overlayID,
                             bool alreadyManaged);
  void cleanupRemovedOverlay(const std::shared_ptr<KVTOverlay>& overlay);
  void markupItemTapped(uint64_t itemID);
  std::shared_ptr<platform::uikit::View>
  infoWindowForMarker(const std::shared_ptr<KVTMarker>& marker);
  void refreshInfoWindow();
  // The bubble's half of the info window (KVTMapViewBubble.cc).
  void showInfoWindowBubble(const std::shared_ptr<KVTMarker>& marker);
  void removeInfoWindowBubble();
  // Hooks the markup provider's taps to this view; set-up calls it once.
  void attachOverlayTaps();

  // Readiness and frame callbacks.
  // Measurements the view still owes at teardown, reported as abandoned.
  void reportAbandonedReadinessMeasurements();
  void raiseRenderingStart();
  void raiseRenderingFinish();
  int64_t nowMs() const;
  // A stability report has reached the view (the first one is read as a start).
  bool heardMapStability_ = false;
  bool isLabeling_ = false;
  bool isLoadingLabels_ = false;
  bool isLoadingTiles_ = false;
  bool isRenderingTiles_ = false;
  bool isMapStyled_ = false;
  bool hasPendingOverlayChanges_ = false;
  int32_t overlayStableFrameCount_ = 0;
  std::optional<double> snapshotReadyTimestamp_;
  // A frame ended and readiness waits for it to be presented (mapDidDraw), so that a
  // screen capture in `mapViewSnapshotReady` finds that frame in the layer tree.
  bool frameAwaitingPresentation_ = false;
  int64_t latestLoadingTilesStartTimeMs_ = 0;
  int64_t latestLoadingLabelsStartTimeMs_ = 0;
  bool mapReadySLIReported_ = false;
  bool styledMapReadySLIReported_ = false;
  bool mapReadySLIInterrupted_ = false;
  bool mapTilesLoadingInterrupted_ = false;
  bool mapLabelsLoadingInterrupted_ = false;

  // Taps and capabilities (KVTMapViewTaps.cc).
  // Reports the data-driven-styling features under a tap, grouped per feature layer, when the
  // delegate listens to them.
  void dispatchDataDrivenStylingTapsAtCoordinate(Coordinate coordinate,
                                                 platform::coregraphics::Point screen);
  // The layer a tapped feature is reported under; null skips the feature.
  std::shared_ptr<KVTFeatureLayer> featureLayerForTappedFeature(const KVTFeature& feature);
  // The selected marker's info window covers the point of the map (KVTMapViewBubble.cc).
  bool isInfoWindowBubbleHitAt(Coordinate coordinate) const;
  std::vector<std::shared_ptr<KVTMapViewDelegate>> markerTapDelegates_;
  bool incidentPOIsTappable_ = false;
  uint64_t mapCapabilities_ = 0;

  // Appearance (KVTMapViewAppearance.cc).
  void updateTraffic();
  std::shared_ptr<KVTTileOverlay> buildings25DOverlay();
  std::shared_ptr<KVTIndoorDisplay> indoorDisplay_;
  bool trafficEnabled_ = false;
  std::shared_ptr<KVTTileOverlay> trafficOverlay_;
  // Made on first use; shownBuildings25DOverlay_ is it while on the map.
  std::shared_ptr<KVTTileOverlay> lazyBuildings25DOverlay_;
  std::shared_ptr<KVTTileOverlay> shownBuildings25DOverlay_;
  std::shared_ptr<KVTTileOverlay> dataDrivenStylingOverlay_;
  std::shared_ptr<KVTMapClientStyler> mapClientStyler_;
  std::map<std::string, std::shared_ptr<KVTFeatureLayer>> featureLayers_;
  std::map<std::string, std::shared_ptr<KVTDatasetFeatureLayer>> datasetFeatureLayers_;
  bool myLocationEnabled_ = false;
  std::shared_ptr<KVTMyLocationProvider> locationProvider_;
  std::shared_ptr<KVTMyLocationProvider> externalMyLocationProvider_;
  std::optional<platform::corelocation::Location> myLocation_;

  // Padding and frame rate.
  EdgeInsets padding_{};
  EdgeInsets uiInsets_{};
  Rect lastUiFrame_{};
  uint32_t paddingAdjustmentBehavior_ = 0;
  uint32_t preferredFrameRate_ = kKVTFrameRateMaximum;
  uint32_t effectiveAbsoluteFrameRate_ = 0;
};
