/*
 * Turns the location manager's readings into reports for a delegate and for observers of a
 * notification. Locations and headings arrive through separate callbacks, are filtered against the
 * values last kept, and meet in updateLocation, which sends the stored location together with the
 * stored heading. A heading is therefore held back until a location is known, and is then sent
 * with it. The enabled flag gates both callbacks, while changes of orientation are passed to the
 * manager whether or not updates are enabled.
 */
#include "sdk/api/values/KVTMyLocationProviderImpl.h"

#include "platform/uikit/application.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/startup/KVTServices.h"

namespace {

using platform::corelocation::ActivityType;
using platform::corelocation::Location;

// The platform's best accuracy: the finest the device can give.
constexpr double kLocationAccuracyBest = -1;

// Compares exactly, timestamp included, so the same position measured again at a later time counts
// as new.
bool SameLocation(const Location& a, const Location& b) {
  return a.coordinate.latitude == b.coordinate.latitude &&
         a.coordinate.longitude == b.coordinate.longitude && a.altitude == b.altitude &&
         a.horizontalAccuracy == b.horizontalAccuracy && a.verticalAccuracy == b.verticalAccuracy &&
         a.course == b.course && a.speed == b.speed && a.timestamp == b.timestamp;
}

// The activity type the host asked for: nothing for a null option (the manager keeps its own).
std::optional<ActivityType> RequestedActivityType() {
  const auto option = KVTServices::optionForKey(KVTServiceOptionKeyLocationManagerActivityType);
  if (!option.has_value()) return ActivityType::kFitness;
  if (option->isNull()) return std::nullopt;
  if (const auto* value = option->getIf<int64_t>()) return static_cast<ActivityType>(*value);
  if (const auto* value = option->getIf<uint64_t>()) return static_cast<ActivityType>(*value);
  // A fractional number loses its fraction on the way to an integer, so 2.7 selects type 2.
  if (const auto* value = option->getIf<double>()) {
    return static_cast<ActivityType>(static_cast<int64_t>(*value));
  }
  return ActivityType::kFitness;
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTMyLocationProviderImpl::kClass{
    "KVTMyLocationProviderImpl", &KVTMyLocationProvider::kClass};

std::shared_ptr<KVTMyLocationProviderImpl> KVTMyLocationProviderImpl::init() {
  return initWithManager(platform::corelocation::LocationManager::create());
}

// The delegate and the observer are attached here and not in the constructor, because a weak
// pointer to the provider exists only once make_shared has returned. A null manager gives a null
// provider, so the other methods may use locationManager_ unchecked.
std::shared_ptr<KVTMyLocationProviderImpl> KVTMyLocationProviderImpl::initWithManager(
    std::shared_ptr<platform::corelocation::LocationManager> manager) {
  if (manager == nullptr) return nullptr;
  auto provider = std::make_shared<KVTMyLocationProviderImpl>(Private{}, std::move(manager));
  provider->locationManager_->setDelegate(
      std::weak_ptr<platform::corelocation::LocationManagerDelegate>(provider));
  // The block holds the provider weakly. A strong capture would keep it alive for as long as the
  // observer is registered, and the destructor that removes the observer would not run.
  std::weak_ptr<KVTMyLocationProviderImpl> weak = provider;
  provider->orientationObserver_ =
      platform::foundation::NotificationCenter::defaultCenter()->addObserver(
          platform::uikit::kDeviceOrientationDidChangeNotification, nullptr,
          [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock()) self->didChangeOrientation();
          });
  return provider;
}

KVTMyLocationProviderImpl::KVTMyLocationProviderImpl(
    Private, std::shared_ptr<platform::corelocation::LocationManager> manager)
    : locationManager_(std::move(manager)) {
  locationManager_->setDesiredAccuracy(kLocationAccuracyBest);
  if (auto type = RequestedActivityType()) locationManager_->setActivityType(*type);
}

KVTMyLocationProviderImpl::~KVTMyLocationProviderImpl() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(orientationObserver_);
  locationManager_->setDelegate({});
}

void KVTMyLocationProviderImpl::setEnabled(bool enabled) {
  // Set before the manager is started, so that a reading delivered during the start calls already
  // passes the check in the callbacks.
  locationUpdatesEnabled_ = enabled;
  if (enabled) {
    locationManager_->requestWhenInUseAuthorization();
    locationManager_->startUpdatingLocation();
    locationManager_->startUpdatingHeading();
    updateLocation();
  } else {
    locationManager_->stopUpdatingLocation();
    locationManager_->stopUpdatingHeading();
  }
}

void KVTMyLocationProviderImpl::didUpdateLocations(platform::corelocation::LocationManager&,
                                                   const std::vector<Location>& locations) {
  if (!locationUpdatesEnabled_ || locations.empty()) return;
  // Only the last entry of a batch is considered. If it is rejected, the earlier entries are not
  // tried in its place.
  const Location& location = locations.back();
  if (location.horizontalAccuracy < 0) return;
  if (location_.has_value() && SameLocation(*location_, location)) return;
  location_ = location;
  updateLocation();
}

void KVTMyLocationProviderImpl::didUpdateHeading(platform::corelocation::LocationManager&,
                                                 const platform::corelocation::Heading& heading) {
  if (!locationUpdatesEnabled_) return;
  const double trueHeading = heading.trueHeading;
  if (trueHeading < 0 || trueHeading == deviceHeading_) return;
  // The flag is set by the first reading that gets this far, whatever its value. Readings 0, 0, 90
  // drop the first 0, accept the second because deviceHeading_ is still -1, then accept 90.
  const bool first = !seenFirstDeviceHeading_;
  seenFirstDeviceHeading_ = true;
  if (trueHeading == 0 && first) return;
  deviceHeading_ = trueHeading;
  updateLocation();
}

void KVTMyLocationProviderImpl::didChangeOrientation() {
  locationManager_->setHeadingOrientation(static_cast<platform::corelocation::DeviceOrientation>(
      platform::uikit::Application::sharedApplication()->statusBarOrientation()));
}

void KVTMyLocationProviderImpl::updateLocation() {
  if (!location_.has_value() || location_->horizontalAccuracy < 0) return;
  // The copy gives the delegate and the notification the same location, even if the delegate's
  // handler causes location_ to change. The delegate is told first, and its heading is -1 until
  // one has been accepted.
  const Location location = *location_;
  if (auto delegate = delegate_.lock()) {
    delegate->locationProvider(*this, location, deviceHeading_);
  }
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTMyLocationProviderLocation, std::make_shared<Location>(location));
}
