/*
 * Builds the public map view from its options, joins it to the vector map that draws, and logs its
 * usage events. The initialisers lead to initWithOptions, which makes the object and then runs
 * sharedInitWithServices; if that leaves `map_` null, the caller gets null. Set-up is bound to its
 * order: the logger and clock come before the first event, the map before the views and providers
 * attached to it, and `fullyInitialized_` last. The handlers registered here hold weak references,
 * so they do not keep the view alive. The report methods share the logger and an instance ID that
 * expires as it is read.
 */
#include "sdk/api/mapview/KVTMapView.h"

#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "Vector/stickers/KVTStickersEntityProvider.h"
#include "mapview/KVTCameraConstraints.h"
#include "mapview/KVTVectorMapView.h"
#include "model/geometry/kvt_point2d.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/uuid.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/application.h"
#include "platform/uikit/color.h"
#include "platform/uikit/gesture_long_press.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/api/mapview/KVTIndoorDisplay.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_keys.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/KVTCameraUpdate.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/main_thread.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/latest_map_id.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTTileServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvt_map_view {

// The gesture handler view stores a non-finite angle but does not draw it: no heading yet.
constexpr double kAngleInvalid = std::numeric_limits<double>::infinity();

// After a day an instance ID no longer names one session of use.
constexpr int64_t kInstanceIDTTLMs = 86'400'000;

// Map flag: labels without hysteresis.
constexpr uint32_t kDisableLabelingHysteresisFlag = 32;

// The drag of a marker starts after this long a press.
constexpr double kDragPressDuration = 0.4;

// Pass of the host's shapes.
constexpr int64_t kMarkupPassID = 17;

std::string RectDescription(const platform::coregraphics::Rect& r) {
  char text[160];
  // A frame at the origin of 320 by 480 gives "{{0, 0}, {320, 480}}". %g keeps six significant
  // digits, so 1234567 prints as 1.23457e+06, and four such numbers fit well inside the buffer.
  std::snprintf(text, sizeof(text), "{{%g, %g}, {%g, %g}}", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return text;
}

}  // namespace kvt_map_view

using namespace kvt_map_view;

// ----- Options

const platform::foundation::ObjectClass KVTMapViewOptions::kClass{"KVTMapViewOptions",
                                                                  &Object::kClass};

std::vector<int32_t> KVTMapViewOptions::nonDefaultOptions() const {
  std::vector<int32_t> options;
  const platform::coregraphics::Rect zero{};
  // An explicit all-zero frame equals the default and is not listed. For a frame of 320 by 480 and
  // a camera, the result is the frame option followed by the camera option.
  if (frame_.origin.x != zero.origin.x || frame_.origin.y != zero.origin.y ||
      frame_.size.width != zero.size.width || frame_.size.height != zero.size.height) {
    options.push_back(kKVTMapViewInitOptionFrame);
  }
  if (camera_ != nullptr) options.push_back(kKVTMapViewInitOptionCamera);
  if (mapID_ != nullptr) options.push_back(kKVTMapViewInitOptionMapId);
  if (services_ != nullptr) options.push_back(kKVTMapViewInitOptionServices);
  if (disableLabelingHysteresis_) options.push_back(kKVTMapViewInitOptionDisableLabelingHysteresis);
  if (displayLink_ != nullptr) options.push_back(kKVTMapViewInitOptionScreen);
  return options;
}

std::string KVTMapViewOptions::description() const {
  const auto orNull = [](const auto& object) -> std::string {
    return object == nullptr ? "<null>" : object->description();
  };
  std::string color = "<null>";
  if (backgroundColor_ != nullptr) {
    color = "color(";
    for (double component : backgroundColor_->components()) {
      // The opening bracket marks the first component, which gets no comma before it: 1 and 0.5
      // give "color(1.000000, 0.500000)".
      if (color.back() != '(') color += ", ";
      color += std::to_string(component);
    }
    color += ")";
  }
  return "{\n    backgroundColor = " + color + ";\n    camera = " + orNull(camera_) +
         ";\n    frame = \"" + RectDescription(frame_) + "\";\n    mapID = " + orNull(mapID_) +
         ";\n}";
}

// ----- Creation

KVTMapView::KVTMapView(Private, const Rect& frame) : View(frame, KVTMapLayer::create()) {
  // It draws on the main thread from its place and size.
  markMainThreadOnly();
}

KVTMapView::~KVTMapView() {
  // Set-up can stop before `services_` or `map_` is set, and the half-made view still comes
  // through here, so both are tested. Nothing in a destructor may call self(), as the last shared
  // owner is already gone.
  if (services_ != nullptr) reportAbandonedReadinessMeasurements();
  if (map_ != nullptr) {
    // The hosted map can live on, and this provider was built with the view as its bridge, so it
    // must not stay attached.
    if (entityProvider_ != nullptr) map_->removeEntityProvider(entityProvider_);
    if (stickersProvider_ != nullptr) map_->removeEntityProvider(stickersProvider_);
    if (markupProvider_ != nullptr) map_->removeEntityProvider(markupProvider_);
    detachBubbleProvider();
    map_->gestureHandlerView()->resetGestureState();
    // Pooled GL resources are given back once the view is gone, unless the application is in
    // the background, where GL must not be touched.
    platform::dispatch::Queue::main()->async([] {
      // May run after the view is gone and so captures nothing of it. Without a shared application
      // the state cannot be asked, and the resources are given back.
      auto application = platform::uikit::Application::sharedApplication();
      if (application != nullptr &&
          application->applicationState() == platform::uikit::ApplicationState::kBackground) {
        return;
      }
      KVTRecoverGLStateResources();
    });
    map_->gestureHandlerView()->layerRemoveAllAnimations();
    // The hosted view may outlive this one (a host holding it): it pauses until shown again.
    map_->gestureHandlerView()->didDisappear();
  }
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->removeObserver(mapStyleToken_);
  center->removeObserver(resignActiveToken_);
}

std::shared_ptr<KVTMapView> KVTMapView::self() {
  // Works only once make_shared has returned and a shared owner exists, so set-up that needs
  // self() cannot move into the constructor.
  return std::static_pointer_cast<KVTMapView>(shared_from_this());
}

std::shared_ptr<KVTMapView>
KVTMapView::initWithOptions(std::shared_ptr<KVTMapViewOptions> options) {
  KVTRequireMainThread();
  if (options == nullptr) options = KVTMapViewOptions::init();
  // A view from an archive takes its geometry from the layout that places it.
  const Rect frame = options->coder() != nullptr ? Rect{} : options->frame();
  auto view = std::make_shared<KVTMapView>(Private{}, frame);
  auto services =
      options->services() != nullptr ? options->services() : KVTServices::sharedServicesSync();
  const uint32_t flags = options->disableLabelingHysteresis() ? kDisableLabelingHysteresisFlag : 0;
  // The other initialisers have already put their own mark, so an unknown value means this one was
  // called directly. The mark is written to the caller's object and is still there if the options
  // are used again.
  if (options->APIUsed() == kKVTMapViewAPIUsedUnknown) {
    options->setAPIUsed(kKVTMapViewAPIUsedInitWithOptions);
  }
  view->sharedInitWithServices(std::move(services), options->mapID(), options->camera(), flags,
                               *options);
  // `map_` is the sign of success: it is null when no services were found or the vector map could
  // not be made. The view is then released and its destructor meets the partly set state.
  return view->map_ != nullptr ? view : nullptr;
}

std::shared_ptr<KVTMapView> KVTMapView::init() {
  KVTRequireMainThread();
  auto options = KVTMapViewOptions::init();
  // Set before the call, or initWithOptions would record this as its own use.
  options->setAPIUsed(kKVTMapViewAPIUsedInit);
  return initWithOptions(options);
}

std::shared_ptr<KVTMapView> KVTMapView::initWithFrame(const Rect& frame) {
  KVTRequireMainThread();
  // Null services, map ID and camera are filled in later: shared services, tile services chosen by
  // style, and the default camera.
  return initWithFrame(frame, nullptr, nullptr, nullptr);
}

std::shared_ptr<KVTMapView> KVTMapView::initWithFrame(const Rect& frame, CameraRef camera) {
  KVTRequireMainThread();
  return initWithFrame(frame, nullptr, nullptr, std::move(camera));
}

std::shared_ptr<KVTMapView> KVTMapView::initWithFrame(const Rect& frame,
                                                      std::shared_ptr<const KVTMapID> mapID,
                                                      CameraRef camera) {
  KVTRequireMainThread();
  return initWithFrame(frame, nullptr, std::move(mapID), std::move(camera));
}

std::shared_ptr<KVTMapView> KVTMapView::initWithFrame(const Rect& frame,
                                                      std::shared_ptr<KVTServices> services,
                                                      std::shared_ptr<const KVTMapID> mapID,
                                                      CameraRef camera) {
  KVTRequireMainThread();
  auto options = KVTMapViewOptions::init();
  options->setFrame(frame);
  options->setServices(std::move(services));
  options->setMapID(std::move(mapID));
  options->setCamera(std::move(camera));
  // The shorter frame initialisers and mapWithFrame end here, so they all report the same legacy
  // value.
  options->setAPIUsed(kKVTMapViewAPIUsedLegacy);
  return initWithOptions(options);
}

std::shared_ptr<KVTMapView>
KVTMapView::initWithCoder(std::shared_ptr<platform::foundation::KeyedUnarchiver> coder) {
  KVTRequireMainThread();
  auto options = KVTMapViewOptions::init();
  // Beyond the coder only the API mark is set, so such a view starts with shared services, no map
  // ID and the default camera.
  options->setCoder(std::move(coder));
  options->setAPIUsed(kKVTMapViewAPIUsedLegacy);
  return initWithOptions(options);
}

std::shared_ptr<KVTMapView> KVTMapView::mapWithFrame(const Rect& frame, CameraRef camera) {
  KVTRequireMainThread();
  return initWithFrame(frame, std::move(camera));
}

std::shared_ptr<KVTMapView> KVTMapView::mapWithFrame(const Rect& frame,
                                                     std::shared_ptr<const KVTMapID> mapID,
                                                     CameraRef camera) {
  KVTRequireMainThread();
  return initWithFrame(frame, std::move(mapID), std::move(camera));
}

// Must run once, on a view that already has a shared owner, since it hands out self(). The two
// early returns leave `map_` null and never reach the line that sets `fullyInitialized_`; methods
// such as startRendering use `map_` untested, so such a view must not reach a host.
void KVTMapView::sharedInitWithServices(std::shared_ptr<KVTServices> services,
                                        std::shared_ptr<const KVTMapID> mapID, CameraRef camera,
                                        uint32_t mapFlags, const KVTMapViewOptions& options) {
  // 1. Services, logger, clock and identity.
  services_ = services != nullptr ? std::move(services) : KVTServices::sharedServicesSync();
  if (services_ == nullptr) return;
  // A logger of another type gives null here, and the report methods then drop their events.
  logger_ = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services_->logger());
  // The age of the instance ID counts from here. It is set before the first event because
  // reporting reads the ID and checks that age.
  if (auto clock = services_->clock()) mapCreatedTimeMs_ = clock->currentTimeMillis();
  mapInstanceID_ = platform::foundation::UUID::random().uuidString();

  // 2. The initialisation event.
  auto metadata = WZRPMapEventMetadata::create();
  auto* initialization = metadata->mapInitialization();
  initialization->setApiUsed(static_cast<WZRPMapInitializationMetadata_APIUsed>(options.APIUsed()));
  options.addNonDefaultOptions(*initialization->optionsArray());
  // Sent before `mapID_` is set; a map ID gets an event of its own below.
  reportMapInstanceEvent(kEventMapInit, {}, std::move(metadata));

  // 3-4. Map ID; the registrar tells when the styling of map IDs changes.
  indoorDisplay_ =
      KVTIndoorDisplay::initWithLogger(std::static_pointer_cast<KVTMapInstanceEventLogger>(self()));
  isMapStable_ = false;
  mapID_ = std::move(mapID);
  // The latest map ID is held in a shared object, so a map without one passes nullopt to keep an
  // earlier map's ID from standing as the latest.
  KVTLatestMapID::shared()->setLatestMapID(
      mapID_ != nullptr ? std::optional<std::string>(mapID_->identifier()) : std::nullopt);
  if (mapID_ != nullptr) {
    // A strong capture would let the notification centre keep the view alive, and its destructor,
    // which removes the observer, would never run.
    std::weak_ptr<KVTMapView> weak = self();
    mapStyleToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTMapStyleUpdatedNotification, nullptr,
        [weak](const platform::foundation::Notification& notification) {
          if (auto view = weak.lock()) view->handleMapStyleUpdatedNotification(notification);
        });
    reportMapInstanceEvent(kEventMapID);
  }

  // 5. Tile services of the normal map.
  mapType_ = kKVTTypeNormal;
  if (const auto& registrar = services_->tileServiceRegistrar()) {
    // The map ID decides when there is one, otherwise the map style. With no registrar there is
    // nothing to assign, and the vector map is then made without a style table.
    tileServices_ = mapID_ != nullptr ? registrar->tileServicesForMapID(mapID_, mapType_)
                                      : registrar->tileServicesForMapStyle(mapStyle_, mapType_);
  }
  auto tileServices = std::dynamic_pointer_cast<KVTTileServices>(tileServices_);

  // 6-7. Display link and the vector map view.
  displayLink_ =
      options.displayLink() != nullptr ? options.displayLink() : services_->displayLink();
  std::shared_ptr<KVTCoreClientParameters> clientParameters = services_->clientParameters();
  std::shared_ptr<KVTVectorMapView> vectorMap = KVTVectorMapView::initWithFrame(
      bounds(), tileServices, tileServices != nullptr ? tileServices->styleTableService() : nullptr,
      services_->tileFetcher(), clientParameters,
      std::dynamic_pointer_cast<KVTServerResourceManager>(services_->resourceManager()),
      services_->resourceCache(), services_->clock(), nullptr, displayLink_, {}, nullptr, mapFlags);
  if (vectorMap == nullptr) return;
  // From here on the map is driven through its rendering interface alone.
  map_ = std::move(vectorMap);
  isMetalActive_ =
      services_->resourceCache() != nullptr && services_->resourceCache()->isMetalActive();

  // 8. A link of the host's own is installed here; the services' link already runs.
  if (options.displayLink() != nullptr) options.displayLink()->addToRunLoop();

  // 9-11. Delegate, background and accessibility.
  map_->setDelegate(std::static_pointer_cast<KVTMapRenderingDelegate>(self()));
  optionsBackgroundColor_ = options.backgroundColor();
  handleMapBackgroundColorWithOptionsColor();
  setAccessibilityElementsHidden(true);
  map_->setEnableMapIsAccessibilityElement(true);
  map_->setIndoorEnabled(true);

  // 12. 2.5D buildings on the normal map.
  rebuildAndAddBuildings25DOverlay();

  // 13-15. The host view fills this view and draws the camera keys set on this view.
  map_->gestureHandlerView()->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                                  platform::uikit::kAutoresizingFlexibleHeight);
  // The view owns the recogniser and the recogniser owns this handler, so a strong capture would
  // close a ring and neither would be freed.
  std::weak_ptr<KVTMapView> weakView = self();
  dragRecognizer_ =
      std::make_shared<platform::uikit::LongPressGestureRecognizer>([weakView](auto& recognizer) {
        if (auto view = weakView.lock()) {
          view->handleDragGesture(
              static_cast<platform::uikit::LongPressGestureRecognizer&>(recognizer));
        }
      });
  // The pointer built here shares ownership of `map_` while it names the handler view, so the map
  // cannot go away under whoever holds it.
  dragRecognizer_->setDelegate(std::static_pointer_cast<platform::uikit::GestureRecognizerDelegate>(
      std::shared_ptr<KVTGestureHandlerView>(map_, map_->gestureHandlerView())));
  dragRecognizer_->setMinimumPressDuration(kDragPressDuration);
  map_->gestureHandlerView()->addGestureRecognizer(dragRecognizer_);
  // Subviews lie in the order they are added: the map at the bottom, then native views, then the
  // padding view with the controls. Moving one of these calls changes what covers what.
  addSubview(std::shared_ptr<platform::uikit::View>(map_, map_->hostView()));
  // Camera keys set on this view's layer drive the camera layer of the gesture handler view.
  cameraLayer().setWrapped(map_->gestureHandlerView()->layer());
  // A new size redisplays both layers: this one recentres the map in its padding, the camera
  // layer hands the camera to the renderer again.
  layer()->setNeedsDisplayOnBoundsChange(true);
  map_->gestureHandlerView()->layer()->setNeedsDisplayOnBoundsChange(true);
  setClipsToBounds(true);

  // 16. Capabilities and map type.
  updateCapabilities();
  setMapType(kKVTTypeNormal);
  cameraState_ = 0;

  // 17. The services' location provider reports to this view.
  locationProvider_ = services_->locationProvider();
  if (locationProvider_ != nullptr) {
    locationProvider_->setDelegate(std::static_pointer_cast<KVTMyLocationProviderDelegate>(self()));
  }

  // 18. The views of advanced markers and native info windows, over the map.
  nativeViewContainer_ = KVTNativeViewContainer::initWithFrame(bounds());
  nativeViewContainer_->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                            platform::uikit::kAutoresizingFlexibleHeight);
  addSubview(nativeViewContainer_);

  // 19. UI settings, whose padding view holds the controls over the map.
  settings_ = KVTUISettings::initWithMapView(self(), map_);
  if (settings_ != nullptr && settings_->paddingView() != nullptr) {
    settings_->paddingView()->setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                                                  platform::uikit::kAutoresizingFlexibleHeight);
    settings_->paddingView()->setFrame(bounds());
    addSubview(settings_->paddingView());
  }

  // 20. The layer the host's overlays draw their layers into.
  overlayLayer_ = platform::quartzcore::Layer::create();
  layer()->addSublayer(overlayLayer_);
  // An empty frame together with clipping hides whatever is added to this layer until the frame is
  // set to a real size.
  overlayLayer_->setFrame({});
  overlayLayer_->setMasksToBounds(true);

  // 21. The camera bridge, so the drawn camera comes back to this view.
  entityProvider_ = KVTSDKEntityProvider::initWithBridge(
      std::static_pointer_cast<KVTSDKEntityProviderBridge>(self()));
  map_->addEntityProvider(entityProvider_);

  // 22. The first camera applies at once, whatever the bounds: set-up is not finished.
  setCamera(camera != nullptr ? camera
                              : KVTCameraPosition::cameraWithLatitude(
                                    kDefaultLatitude, kDefaultLongitude, kDefaultZoom));

  // 23. The host's shapes.
  markupProvider_ = KVTMarkupProvider::initWithPassID(kMarkupPassID, services_->resourceManager());
  map_->addEntityProvider(markupProvider_);
  attachOverlayTaps();

  // 24-26. Markers and info windows draw offscreen views as stickers and a bubble.
  offscreenHost_ = KVTOffscreenEntitiesHostView::init();
  addSubview(offscreenHost_);
  map_->addEntityProvider(offscreenHost_);
  // The stickers provider takes the host as an argument, so the host must exist first; the host is
  // both a subview here and an entity provider of the map.
  stickersProvider_ = KVTStickersEntityProvider::initWithOffscreenHost(offscreenHost_);
  map_->addEntityProvider(stickersProvider_);
  attachBubbleProvider();

  // 27. No heading before the first location.
  map_->gestureHandlerView()->setUserBearing(kAngleInvalid);
  // An accuracy of 0 would read as a perfect heading, so the accuracy is marked unset along with
  // the bearing.
  map_->gestureHandlerView()->setUserBearingAccuracy(kAngleInvalid);

  // 28.
  markerRemovalManager_ =
      KVTMarkerDelayedRemovalManager<KVTMarker>::initWithTimingClock(services_->clock());

  // 29-30. Frame rate, then the renderer as soon as the view can draw.
  setPreferredFrameRate(kKVTFrameRateMaximum, false);
  paddingAdjustmentBehavior_ = 0;
  updateMapStyleProvider();
  map_->gestureHandlerView()->createRendererWhenPossible();

  // 31-32.
  resignActiveToken_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationWillResignActiveNotification, nullptr,
      [weak = std::weak_ptr<KVTMapView>(self())](const platform::foundation::Notification&) {
        if (auto view = weak.lock()) view->applicationWillResignActive();
      });
  if (isMetalActive_) reportMapInstanceEvent(kEventMetalRendering);
  // Has to stay last: the first camera in step 22 applies at once because this is not yet true.
  fullyInitialized_ = true;
}

void KVTMapView::handleMapStyleUpdatedNotification(
    const platform::foundation::Notification& notification) {
  if (mapID_ == nullptr) return;
  auto it = notification.userInfo.find(kKVTMapStyleUpdatedMapIDsKey);
  // A notification that lacks the list of map IDs, or holds it in another form, is ignored.
  if (it == notification.userInfo.end()) return;
  const auto* identifiers = it->second.getIf<platform::foundation::Array>();
  if (identifiers == nullptr) return;
  for (const auto& identifier : *identifiers) {
    const auto* text = identifier.getIf<std::string>();
    // Entries that are not strings are passed over. For a list of a and b and a map whose ID is b,
    // the second entry matches; the return below then keeps a repeated ID from doing the work
    // twice.
    if (text != nullptr && *text == mapID_->identifier()) {
      // The styling overlay draws with the map ID's services, which may have changed.
      if (mapClientStyler_ != nullptr) configureDataDrivenStylingOverlay();
      updateCapabilities();
      return;
    }
  }
}

// ----- Rendering, delegate, observers

void KVTMapView::startRendering() {
  map_->gestureHandlerView()->setPauseDraw(false);
}

void KVTMapView::stopRendering() {
  KVTRequireMainThread();
  // Drawing is only paused, by a flag on the handler view that startRendering clears; the map and
  // its providers stay in place meanwhile.
  map_->gestureHandlerView()->setPauseDraw(true);
}

void KVTMapView::addCameraObserver(std::weak_ptr<KVTMapViewCameraObserver> observer) {
  KVTRequireMainThread();
  // Stored weakly, so the host must keep the observer alive. Duplicates are not looked for: adding
  // one twice makes two entries, and a single removal takes out both.
  cameraObservers_.push_back(std::move(observer));
}

void KVTMapView::removeCameraObserver(const KVTMapViewCameraObserver* observer) {
  KVTRequireMainThread();
  // Expired entries go as well: with A, a dead entry and B in the list, removing A leaves B. The
  // argument is compared and never dereferenced, so an observer may pass itself from its own
  // destructor, where its weak entry no longer locks.
  std::erase_if(cameraObservers_, [&](const auto& weak) {
    auto strong = weak.lock();
    return strong == nullptr || strong.get() == observer;
  });
}

// ----- Usage events

std::string KVTMapView::mapInstanceID() {
  // Expiry is checked on reading and is final, as the first test then fails at once. With creation
  // at 1,000 ms the real ID is still given at 86,401,000, where the age equals the limit, and
  // "over_ttl" from 86,401,001 on. Without a clock the ID never expires.
  if (mapInstanceID_ != "over_ttl" && services_ != nullptr && services_->clock() != nullptr &&
      services_->clock()->currentTimeMillis() - mapCreatedTimeMs_ > kInstanceIDTTLMs) {
    mapInstanceID_ = "over_ttl";
  }
  return mapInstanceID_;
}

void KVTMapView::reportMapInstanceEvent(int32_t eventType) {
  // The form for events about the map as a whole, with no object and no metadata; KVTMapLayer uses
  // it when the host renders its layer into a bitmap.
  reportMapInstanceEvent(eventType, {}, nullptr);
}

void KVTMapView::reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID,
                                        ZRCRef<WZRPMapEventMetadata> metadata) {
  if (logger_ == nullptr) return;
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setCloudStylingVersion(cloudStylingVersion_);
  // Asks the method, not the member, so an ID past its day is replaced before it goes out.
  event->setMapInstanceID(mapInstanceID());
  event->setObjectInstanceID(std::string(objectInstanceID));
  event->setMetadata(std::move(metadata));
  logger_->addEvent(*event);
}

// Takes the same route as a plain event, with a latency and a status added; no object ID is set.
void KVTMapView::reportMapInstanceSLIEvent(int32_t eventType, ZRCRef<WZRPMapEventMetadata> metadata,
                                           int32_t latencyMs, int32_t status) {
  if (logger_ == nullptr) return;
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setCloudStylingVersion(cloudStylingVersion_);
  event->setMapInstanceID(mapInstanceID());
  event->setMetadata(std::move(metadata));
  event->setLatencyMs(latencyMs);
  event->setStatus(status);
  // Marks the event as a measurement, which tells it apart from a usage event of the same type
  // number.
  event->setLogType(KVTMXLogEvent::kLogTypeSLI);
  logger_->addEvent(*event);
}
