#pragma once

// What the kit's services call of the map view host and the public map interface ahead of
// them: the shared display link, the map-ID registry, the my-location provider and the camera
// position. Makers go through the one installed `KVTMapViewProvider`, which the map
// view folders install and tests replace (sdk/testing/startup_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. Without a provider, the
// makers give null after a report.

#include "corelib/base/thread_annotations.h"
#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/corelocation/location_manager.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTClientParameters;
class KVTMapID;
class KVTx_RNVCPMapsApiParameters;
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation
namespace platform::uikit {
class Screen;
}  // namespace platform::uikit

class KVTDisplayLink;
class KVTScreenInfo;
namespace platform::quartzcore {
class DisplayLink;
}  // namespace platform::quartzcore

// What the display link calls on each tick that is due for the client. The link holds its
// clients weakly; a client that goes away unremoved is skipped.
class KVTDisplayLinkClient {
 public:
  virtual ~KVTDisplayLinkClient();

  virtual void displayLinkFired(KVTDisplayLink& link) = 0;
  // Frames per second; 0 or a rate that does not divide 60 counts as 30 for the tick rate.
  virtual uint32_t preferredFrameRate() const = 0;
  // Lower priorities are called first on a tick.
  virtual int64_t clientPriority() const { return 0; }

  // The three adaptive members below count only when this answers true.
  virtual bool implementsAdaptiveFrameRate() const { return false; }
  virtual uint32_t adaptiveMinimumFrameRate() const { return 0; }
  // Asked on ticks due at the preferred rate but not at the adaptive minimum one.
  virtual bool shouldDrawFrameForAdaptiveFrameRate() { return true; }
  // Called instead of displayLinkFired when the answer above was false.
  virtual void displayLinkSkippedFrameForAdaptiveFrameRate(KVTDisplayLink& link) { (void)link; }

 protected:
  // A client whose preferredFrameRate() changed says so here: every display link it is
  // registered with recomputes its tick rate. Any thread.
  void preferredFrameRateDidChange();

 private:
  friend class KVTDisplayLink;
  platform::foundation::Mutex observersMutex_;
  std::vector<std::weak_ptr<KVTDisplayLink>> observers_ GUARDED_BY(observersMutex_);
};

// The frame clock of the map views on one screen: one platform display link, ticking at the
// least common multiple of the clients' rates, calls each client at its own rate on the
// rendering thread. Clients are added and removed from any thread.
class KVTDisplayLink : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // No clients yet.
  static std::shared_ptr<KVTDisplayLink>
  initWithScreen(platform::uikit::Screen* screen,
                 std::shared_ptr<platform::foundation::Thread> renderingThread);

  // Installs the link in the rendering thread's run loop, on that thread (at once when called
  // there).
  virtual void addToRunLoop() = 0;

  // For the common run-loop modes.
  virtual void addClient(const std::shared_ptr<KVTDisplayLinkClient>& client) = 0;
  // A client already registered (the same object) changes nothing, not even its modes.
  virtual void addClientForRunLoopModes(const std::shared_ptr<KVTDisplayLinkClient>& client,
                                        std::vector<std::string> modes) = 0;
  // By identity; an unknown client changes nothing. Safe from the client's destructor.
  virtual void removeClient(const KVTDisplayLinkClient* client) = 0;
  // Recomputes the tick rate from the clients' preferred rates.
  virtual void updateFrameRate() = 0;

  virtual platform::uikit::Screen* screen() const = 0;
  virtual std::shared_ptr<KVTScreenInfo> screenInfo() const = 0;
  virtual std::shared_ptr<platform::foundation::Thread> thread() const = 0;
  // Ticks processed since creation.
  virtual uint64_t frameNumber() const = 0;
  // Of the platform display link's current tick (rendering thread); 0 without one.
  virtual double timestamp() const = 0;
  // When the frame of the client being called will be presented (rendering thread).
  virtual double targetTimestamp() const = 0;
  virtual std::shared_ptr<platform::quartzcore::DisplayLink> displayLinkForTesting() const = 0;

 protected:
  // The link follows the client's preferredFrameRateDidChange from now on / no longer.
  void observeClient(KVTDisplayLinkClient& client);
  void stopObservingClient(KVTDisplayLinkClient& client);
};

class KVTx_RNVCPMapParamSet_LoggingHint;
class KVTx_RNVCPMapsApiParameters_MapIdConfig;
class WZRPCloudStylingMetadata;
class ZRCObjectDictionary;
template <typename T>
class ZRCRef;
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

// What the registry knows of one map ID's configuration: per SDK map variant (the server's
// numbering, 1 roadmap ... 15) a cloud style with its background colour, the data-driven
// styling feature types and datasets it enables and its logging hint. Feature types, datasets
// and the logging hint are those of the roadmap variant (1). Any thread.
class KVTMapIDParameters {
 public:
  virtual ~KVTMapIDParameters() = default;

  // The map ID's service tier, which the tile services tell apart (1 and 2); the server's
  // configurations carry none, so 0 unless a stand-in says otherwise.
  virtual uint32_t tier() const { return 0; }
  // Of that variant's style; null without one.
  virtual std::shared_ptr<platform::uikit::Color>
  backgroundColorForMapVariant(int32_t variant) const = 0;
  // The variant has a style with a style URL or a background colour.
  virtual bool includesMapVariant(int32_t variant) const = 0;
  virtual bool hasMapFactsType(int32_t mapFactsType) const = 0;
  virtual bool hasDatasetID(const std::string& datasetID) const = 0;
  virtual ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const = 0;
  // What a usage report says of the cloud style shown for the engine map style; null without
  // styles.
  virtual ZRCRef<WZRPCloudStylingMetadata>
  cloudStylingMetadataForActiveVersatileMapStyle(int32_t mapStyle) const = 0;
};

// The per-map-ID configurations of one services object, fed by the client parameters; map IDs
// it does not know, and maps without a map ID, get parameters without styles. Any thread.
class KVTMapIDRegistry : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapIDRegistry>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters);

  // Never null: a known map ID's parameters, else parameters without styles whose feature-type
  // and dataset questions answer whether there was a map ID at all (a map ID the server has
  // not described yet may use every one).
  virtual std::shared_ptr<const KVTMapIDParameters>
  parametersForMapID(const KVTMapID* mapID) const = 0;
  std::shared_ptr<const KVTMapIDParameters> parametersForMapID(const KVTMapID& mapID) const {
    return parametersForMapID(&mapID);
  }
  // Takes the map ID's new configuration; true when it changed anything (a map ID seen for the
  // first time counts). False for a null map ID.
  virtual bool updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config,
                                 const std::shared_ptr<const KVTMapID>& mapID) = 0;
  // The map IDs (no two with one identifier) whose configuration in `mapIdConfig` (identifier
  // -> map-ID configuration) changed; every one of them on the first server response.
  virtual std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapIdConfig(const ZRCObjectDictionary* mapIdConfig,
                              bool isFirstServerResponse) = 0;
  // The same for the maps-API parameters of a server response; the first call counts as the
  // first server response.
  virtual std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters* parameters) = 0;
  // For the engine map style `mapType`: the map ID's background colour (null: none), and
  // whether it has a cloud style.
  virtual std::shared_ptr<platform::uikit::Color>
  backgroundColorForMapID(const KVTMapID* mapID, int32_t mapType) const = 0;
  virtual bool hasCloudStyleForMapID(const KVTMapID* mapID, int32_t mapType) const = 0;
};

class KVTMyLocationProvider;

// Hears each accepted location of a my-location provider, with the compass heading (degrees
// from true north; -1 when none is known).
class KVTMyLocationProviderDelegate {
 public:
  virtual ~KVTMyLocationProviderDelegate() = default;
  virtual void locationProvider(KVTMyLocationProvider& provider,
                                const platform::corelocation::Location& location,
                                double deviceHeading) = 0;
};

// Posted with each accepted location (the object: a shared platform::corelocation::Location).
inline constexpr char kKVTMyLocationProviderLocation[] = "kKVTMyLocationProviderLocation";

// The device's location and compass heading for the map views; it reads the option
// "LocationManagerActivityType" when made. Main thread.
class KVTMyLocationProvider : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMyLocationProvider> init();

  // Whether location and heading updates are running.
  virtual bool isEnabled() const = 0;
  virtual void setEnabled(bool enabled) = 0;
  virtual std::shared_ptr<KVTMyLocationProviderDelegate> delegate() const = 0;
  // Held weakly.
  virtual void setDelegate(std::weak_ptr<KVTMyLocationProviderDelegate> delegate) = 0;
  // The last accepted location; none at first.
  virtual std::optional<platform::corelocation::Location> lastLocation() const = 0;
  // The last accepted true heading in degrees; -1 until one is accepted.
  virtual double lastDeviceHeading() const = 0;
};

namespace kvtcore::vector {
struct CameraPosition;
}  // namespace kvtcore::vector
class KVTMutableCameraPosition;

// The lowest and highest zoom a camera position holds.
inline constexpr float kKVTMinZoomLevel = 2.0f;
inline constexpr float kKVTMaxZoomLevel = 21.0f;

// KVTCameraPosition: where the map camera looks: a target coordinate, a zoom, a bearing
// (degrees clockwise from north) and a viewing angle (degrees from the vertical). Values are
// normalised when set: latitude clamped to [-90, 90], longitude wrapped into [-180, 180),
// bearing wrapped into [0, 360), zoom clamped to [kKVTMinZoomLevel, kKVTMaxZoomLevel], viewing
// angle clamped to [0, 90]. A NaN latitude, zoom or viewing angle is kept as it is; a NaN
// longitude or bearing stays NaN.
//
// Immutable; KVTMutableCameraPosition adds setters that normalise the same way. Cameras are
// made by the installed map-view provider (null after a report without one); equality, hash
// and description hold for any implementation.
//
// Threads: immutable cameras on any thread; mutable ones on one thread at a time.
class KVTCameraPosition : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Coordinate = platform::corelocation::LocationCoordinate2D;

  // Target (0, 0) at zoom 21, looking north straight down.
  static std::shared_ptr<KVTCameraPosition> init();
  static std::shared_ptr<KVTCameraPosition> initWithTarget(Coordinate target, float zoom,
                                                           double bearing, double viewingAngle);
  static std::shared_ptr<KVTCameraPosition> initWithTarget(Coordinate target, float zoom);
  static std::shared_ptr<KVTCameraPosition> initWithLatitude(double latitude, double longitude,
                                                             float zoom);
  static std::shared_ptr<KVTCameraPosition> initWithLatitude(double latitude, double longitude,
                                                             float zoom, double bearing,
                                                             double viewingAngle);
  // From the engine's position: its target back to a coordinate, its radians to degrees.
  static std::shared_ptr<KVTCameraPosition>
  initWithCameraPosition(const kvtcore::vector::CameraPosition& position);
  // Always an immutable camera, also when named through the mutable class.
  static std::shared_ptr<KVTCameraPosition> cameraWithTarget(Coordinate target, float zoom);
  static std::shared_ptr<KVTCameraPosition> cameraWithTarget(Coordinate target, float zoom,
                                                             double bearing, double viewingAngle);
  static std::shared_ptr<KVTCameraPosition> cameraWithLatitude(double latitude, double longitude,
                                                               float zoom);
  static std::shared_ptr<KVTCameraPosition> cameraWithLatitude(double latitude, double longitude,
                                                               float zoom, double bearing,
                                                               double viewingAngle);
  // The zoom at which `meters` at the coordinate's latitude span `points` points; not clamped.
  static float zoomAtCoordinate(Coordinate coordinate, double meters, double points);

  virtual Coordinate target() const = 0;
  virtual float zoom() const = 0;
  virtual double bearing() const = 0;
  virtual double viewingAngle() const = 0;

  // An immutable camera returns itself; a mutable one a new immutable camera.
  virtual std::shared_ptr<KVTCameraPosition> copy() const = 0;
  virtual std::shared_ptr<KVTMutableCameraPosition> mutableCopy() const = 0;
  // The engine's position: angles in radians, a 30-degree field of view, no offsets.
  virtual kvtcore::vector::CameraPosition cameraPosition() const = 0;

  // Same or inherited classes and the five values equal as numbers (so NaN never is).
  bool isEqual(const platform::foundation::Object* other) const override;
  size_t hash() const override;
  // "KVTCameraPosition 0x...: target:(lat, lng) bearing:... zoomLevel:... viewingAngle:...".
  std::string description() const override;
};

class KVTMutableCameraPosition : public KVTCameraPosition {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // As the immutable initialisers, making mutable cameras.
  static std::shared_ptr<KVTMutableCameraPosition> init();
  static std::shared_ptr<KVTMutableCameraPosition>
  initWithTarget(Coordinate target, float zoom, double bearing, double viewingAngle);
  static std::shared_ptr<KVTMutableCameraPosition> initWithTarget(Coordinate target, float zoom);
  static std::shared_ptr<KVTMutableCameraPosition> initWithLatitude(double latitude,
                                                                    double longitude, float zoom);
  static std::shared_ptr<KVTMutableCameraPosition> initWithLatitude(double latitude,
                                                                    double longitude, float zoom,
                                                                    double bearing,
                                                                    double viewingAngle);

  virtual void setTarget(Coordinate target) = 0;
  virtual void setZoom(float zoom) = 0;
  virtual void setBearing(double bearing) = 0;
  virtual void setViewingAngle(double viewingAngle) = 0;
};

// A coordinate with latitude in [-90, 90] and longitude in [-180, 180].
bool KVTLocationCoordinate2DIsValid(platform::corelocation::LocationCoordinate2D coordinate);

class KVTMapViewProvider {
 public:
  virtual ~KVTMapViewProvider() = default;
  virtual std::shared_ptr<KVTDisplayLink>
  makeDisplayLink(platform::uikit::Screen* screen,
                  std::shared_ptr<platform::foundation::Thread> renderingThread) = 0;
  virtual std::shared_ptr<KVTMapIDRegistry>
  makeMapIDRegistry(std::shared_ptr<KVTClientParameters> clientParameters) = 0;
  virtual std::shared_ptr<KVTMyLocationProvider> makeMyLocationProvider() = 0;
  // Cameras with these values, normalised. A provider that makes none answers null.
  virtual std::shared_ptr<KVTCameraPosition>
  makeCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                     double bearing, double viewingAngle);
  virtual std::shared_ptr<KVTMutableCameraPosition>
  makeMutableCameraPosition(platform::corelocation::LocationCoordinate2D target, float zoom,
                            double bearing, double viewingAngle);
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTMapViewProvider>
KVTSetMapViewProvider(std::shared_ptr<KVTMapViewProvider> provider);
std::shared_ptr<KVTMapViewProvider> KVTInstalledMapViewProvider();
