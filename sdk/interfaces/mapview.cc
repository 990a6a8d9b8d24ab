/*
 * Hands requests for display links, map-ID registries, location providers and cameras to one
 * installed provider, and holds the logic that is the same for every provider. The static makers
 * look the provider up in a shared slot and give null when it is empty, so it must be installed
 * before the first request. Frame-rate changes run from client to link: a client keeps weak
 * references to its links and asks each to recompute its rate. Camera equality, hash and
 * description read values through virtual getters.
 */
#include "sdk/interfaces/mapview.h"

#include "model/geometry/kvt_point2d.h"
#include "platform/foundation/string_format.h"
#include "renderer/vector/camera_position.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/provider_slot.h"
#include "sdk/utils/KVTEquality.h"

#include <bit>
#include <cmath>

namespace {
KVTProviderSlot<KVTMapViewProvider>& MapViewProviderSlot() {
  static auto* slot = new KVTProviderSlot<KVTMapViewProvider>();
  return *slot;
}
}  // namespace

using platform::foundation::Object;
using platform::foundation::ObjectClass;

// constinit demands constant initialisation, so these descriptors are ready before any dynamic
// initialiser runs.
constinit const ObjectClass KVTDisplayLink::kClass{"KVTDisplayLink", &Object::kClass};
constinit const ObjectClass KVTMapIDRegistry::kClass{"KVTMapIDRegistry", &Object::kClass};
constinit const ObjectClass KVTMyLocationProvider::kClass{"KVTMyLocationProvider", &Object::kClass};
constinit const ObjectClass KVTCameraPosition::kClass{"KVTCameraPosition", &Object::kClass};
constinit const ObjectClass KVTMutableCameraPosition::kClass{"KVTMutableCameraPosition",
                                                             &KVTCameraPosition::kClass};

std::shared_ptr<KVTMapViewProvider>
KVTSetMapViewProvider(std::shared_ptr<KVTMapViewProvider> provider) {
  return MapViewProviderSlot().exchange(std::move(provider));
}
std::shared_ptr<KVTMapViewProvider> KVTInstalledMapViewProvider() {
  return MapViewProviderSlot().get();
}

std::shared_ptr<KVTDisplayLink>
KVTDisplayLink::initWithScreen(platform::uikit::Screen* screen,
                               std::shared_ptr<platform::foundation::Thread> renderingThread) {
  auto provider = MapViewProviderSlot().getFor("map view", "a display link");
  return provider == nullptr ? nullptr
                             : provider->makeDisplayLink(screen, std::move(renderingThread));
}

KVTDisplayLinkClient::~KVTDisplayLinkClient() = default;

// Copies the list under the lock and calls the links after releasing it, so updateFrameRate can
// register or unregister observers on this client without meeting a held observersMutex_. A link
// removed just after the copy may still get one late call.
void KVTDisplayLinkClient::preferredFrameRateDidChange() {
  std::vector<std::weak_ptr<KVTDisplayLink>> observers;
  {
    platform::foundation::MutexLock lock(observersMutex_);
    observers = observers_;
  }
  for (const auto& weak : observers) {
    if (auto link = weak.lock()) link->updateFrameRate();
  }
}

// The link must already be owned by a shared_ptr, or shared_from_this throws, so a constructor is
// too early for this call. Observing the same client twice stores two entries, and each change
// then updates the link twice.
void KVTDisplayLink::observeClient(KVTDisplayLinkClient& client) {
  auto self = std::static_pointer_cast<KVTDisplayLink>(shared_from_this());
  platform::foundation::MutexLock lock(client.observersMutex_);
  // Pruning here keeps a long-lived client's list from growing as links come and go.
  std::erase_if(client.observers_, [](const auto& weak) { return weak.expired(); });
  client.observers_.push_back(self);
}

void KVTDisplayLink::stopObservingClient(KVTDisplayLinkClient& client) {
  platform::foundation::MutexLock lock(client.observersMutex_);
  // Drops all entries of this link, duplicates included, and dead ones too. During the link's own
  // destruction lock() already yields null, so there the null test is what removes its entry.
  std::erase_if(client.observers_, [this](const auto& weak) {
    auto link = weak.lock();
    return link == nullptr || link.get() == this;
  });
}

std::shared_ptr<KVTMapIDRegistry>
KVTMapIDRegistry::initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters) {
  auto provider = MapViewProviderSlot().getFor("map view", "a map-ID registry");
  return provider == nullptr ? nullptr : provider->makeMapIDRegistry(std::move(clientParameters));
}

std::shared_ptr<KVTMyLocationProvider> KVTMyLocationProvider::init() {
  auto provider = MapViewProviderSlot().getFor("map view", "a my-location provider");
  return provider == nullptr ? nullptr : provider->makeMyLocationProvider();
}

// Both ends count as valid, so longitudes 180 and -180 both pass; latitude 90.001, NaN and
// infinities fail. Nothing is clamped or wrapped.
bool KVTLocationCoordinate2DIsValid(platform::corelocation::LocationCoordinate2D coordinate) {
  return std::isfinite(coordinate.latitude) && std::isfinite(coordinate.longitude) &&
         coordinate.latitude >= -90 && coordinate.latitude <= 90 && coordinate.longitude >= -180 &&
         coordinate.longitude <= 180;
}

// ----- Camera positions

namespace {

using Coordinate = platform::corelocation::LocationCoordinate2D;

// pi / 180, and below it 180 / pi: std::cos and the engine's camera use radians, the cameras here
// degrees.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
// The circumference of a sphere of radius 6371009 m, and the world's width in points at zoom 0.
constexpr double kEarthCircumferenceMeters = 40030230.14070891;
constexpr double kWorldPointsAtZoom0 = 256;

void ReportNoCameras() {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "mapview",
                         "The installed map view provider makes no camera positions.");
}

// The immutable makers all end here. Angles are in degrees and values go on as given, so
// normalising them is up to the provider.
std::shared_ptr<KVTCameraPosition> MakeCamera(Coordinate target, float zoom, double bearing,
                                              double viewingAngle) {
  auto provider = MapViewProviderSlot().getFor("map view", "a camera position");
  return provider == nullptr ? nullptr
                             : provider->makeCameraPosition(target, zoom, bearing, viewingAngle);
}

std::shared_ptr<KVTMutableCameraPosition> MakeMutableCamera(Coordinate target, float zoom,
                                                            double bearing, double viewingAngle) {
  auto provider = MapViewProviderSlot().getFor("map view", "a mutable camera position");
  return provider == nullptr
             ? nullptr
             : provider->makeMutableCameraPosition(target, zoom, bearing, viewingAngle);
}

}  // namespace

// Has a body so that a provider without cameras need not override it. The mutable maker below is
// separate, so a provider must override both to serve both kinds.
std::shared_ptr<KVTCameraPosition> KVTMapViewProvider::makeCameraPosition(Coordinate, float, double,
                                                                          double) {
  ReportNoCameras();
  return nullptr;
}

std::shared_ptr<KVTMutableCameraPosition>
KVTMapViewProvider::makeMutableCameraPosition(Coordinate, float, double, double) {
  ReportNoCameras();
  return nullptr;
}

std::shared_ptr<KVTCameraPosition> KVTCameraPosition::init() {
  return MakeCamera({0, 0}, kKVTMaxZoomLevel, 0, 0);
}
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::initWithTarget(Coordinate target, float zoom,
                                                                     double bearing,
                                                                     double viewingAngle) {
  return MakeCamera(target, zoom, bearing, viewingAngle);
}
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::initWithTarget(Coordinate target,
                                                                     float zoom) {
  return MakeCamera(target, zoom, 0, 0);
}
std::shared_ptr<KVTCameraPosition>
KVTCameraPosition::initWithLatitude(double latitude, double longitude, float zoom) {
  return MakeCamera({latitude, longitude}, zoom, 0, 0);
}
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::initWithLatitude(double latitude,
                                                                       double longitude, float zoom,
                                                                       double bearing,
                                                                       double viewingAngle) {
  return MakeCamera({latitude, longitude}, zoom, bearing, viewingAngle);
}
// Reads only target, zoom, bearing and viewing_angle; anything else in the engine's position is
// dropped. A bearing of pi / 2 becomes 90 degrees. KVTMutableCameraPosition declares no version of
// its own, so a call through that class still gives an immutable camera.
std::shared_ptr<KVTCameraPosition>
KVTCameraPosition::initWithCameraPosition(const kvtcore::vector::CameraPosition& position) {
  return MakeCamera(KVTPoint2DToCLCoordinate(position.target.point()), position.zoom,
                    position.bearing * kDegreesPerRadian,
                    position.viewing_angle * kDegreesPerRadian);
}
// Inside this class initWithTarget means the immutable maker, even when the caller writes
// KVTMutableCameraPosition::cameraWithTarget. The other cameraWith makers work the same way.
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::cameraWithTarget(Coordinate target,
                                                                       float zoom) {
  return initWithTarget(target, zoom);
}
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::cameraWithTarget(Coordinate target,
                                                                       float zoom, double bearing,
                                                                       double viewingAngle) {
  return initWithTarget(target, zoom, bearing, viewingAngle);
}
std::shared_ptr<KVTCameraPosition>
KVTCameraPosition::cameraWithLatitude(double latitude, double longitude, float zoom) {
  return initWithLatitude(latitude, longitude, zoom);
}
std::shared_ptr<KVTCameraPosition> KVTCameraPosition::cameraWithLatitude(double latitude,
                                                                         double longitude,
                                                                         float zoom, double bearing,
                                                                         double viewingAngle) {
  return initWithLatitude(latitude, longitude, zoom, bearing, viewingAngle);
}

// At zoom z the world is 256 * 2^z points wide and spans the circumference times cos(latitude) in
// metres; equating the two scales and solving for z gives the log2. On the equator 256 points for
// 40030230.14 m give log2(1) = 0, and half the metres give 1. At latitude 60 the cosine is 0.5,
// which lowers both by 1. Zero points give minus infinity, and zero metres with positive points
// plus infinity.
float KVTCameraPosition::zoomAtCoordinate(Coordinate coordinate, double meters, double points) {
  return static_cast<float>(std::log2(points * std::cos(coordinate.latitude * kRadiansPerDegree) *
                                      kEarthCircumferenceMeters / (meters * kWorldPointsAtZoom0)));
}

bool KVTCameraPosition::isEqual(const Object* other) const {
  // Settling identity first makes a camera that holds a NaN equal to itself, though two separate
  // cameras with NaN are never equal.
  if (other == this) return true;
  if (!KVTAreSameOrInheritedClasses(this, other)) return false;
  const auto* camera = dynamic_cast<const KVTCameraPosition*>(other);
  if (camera == nullptr) return false;
  return target().latitude == camera->target().latitude &&
         target().longitude == camera->target().longitude && zoom() == camera->zoom() &&
         bearing() == camera->bearing() && viewingAngle() == camera->viewingAngle();
}

// Multiplying by 31 before each addition makes the order of the values count, and unsigned
// overflow wraps. bit_cast needs equal sizes, so the float zoom passes through 32 bits before
// widening. For target (0, 0), zoom 21 and zero angles, h runs 31, 961, 29791, 923521, then
// 28629151 + 0x41A80000 = 1130158239, and ends at 35034905409.
size_t KVTCameraPosition::hash() const {
  uint64_t h = 31;
  for (uint64_t bits :
       {std::bit_cast<uint64_t>(target().latitude), std::bit_cast<uint64_t>(target().longitude),
        std::bit_cast<uint64_t>(bearing()), uint64_t{std::bit_cast<uint32_t>(zoom())},
        std::bit_cast<uint64_t>(viewingAngle())}) {
    h = 31 * h + bits;
  }
  return h;
}

// Rounded for reading, not for comparing: zooms 14.0001 and 14.0002 both print as 14.000, yet
// isEqual tells them apart.
std::string KVTCameraPosition::description() const {
  return platform::foundation::StringWithFormat(
      "%@ %p: target:(%0.3f, %0.3f) bearing:%0.3f zoomLevel:%0.3f viewingAngle:%0.3f", className(),
      static_cast<const void*>(this), target().latitude, target().longitude, bearing(),
      static_cast<double>(zoom()), viewingAngle());
}

// The makers from here on hide the base class's statics of the same names, so calls through
// KVTMutableCameraPosition return the mutable type.
std::shared_ptr<KVTMutableCameraPosition> KVTMutableCameraPosition::init() {
  return MakeMutableCamera({0, 0}, kKVTMaxZoomLevel, 0, 0);
}
std::shared_ptr<KVTMutableCameraPosition>
KVTMutableCameraPosition::initWithTarget(Coordinate target, float zoom, double bearing,
                                         double viewingAngle) {
  return MakeMutableCamera(target, zoom, bearing, viewingAngle);
}
std::shared_ptr<KVTMutableCameraPosition>
KVTMutableCameraPosition::initWithTarget(Coordinate target, float zoom) {
  return MakeMutableCamera(target, zoom, 0, 0);
}
std::shared_ptr<KVTMutableCameraPosition>
KVTMutableCameraPosition::initWithLatitude(double latitude, double longitude, float zoom) {
  return MakeMutableCamera({latitude, longitude}, zoom, 0, 0);
}
std::shared_ptr<KVTMutableCameraPosition>
KVTMutableCameraPosition::initWithLatitude(double latitude, double longitude, float zoom,
                                           double bearing, double viewingAngle) {
  return MakeMutableCamera({latitude, longitude}, zoom, bearing, viewingAngle);
}
