#include "platform/corelocation/location_manager.h"

#include <algorithm>
#include <mutex>

namespace platform::corelocation {

namespace {

// One lock for the source and every manager's settings: managers are few and their calls rare.
std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

struct Source {
  bool enabled = true;
  AuthorizationStatus status = AuthorizationStatus::kNotDetermined;
  AuthorizationStatus answer = AuthorizationStatus::kAuthorizedWhenInUse;
  std::optional<Location> last;
  std::vector<std::weak_ptr<LocationManager>> managers;
};

Source& TheSource() {
  static Source source;
  return source;
}

bool Authorized(AuthorizationStatus status) {
  return status == AuthorizationStatus::kAuthorizedAlways ||
         status == AuthorizationStatus::kAuthorizedWhenInUse;
}

// The live managers, for calls made after the lock is released.
std::vector<std::shared_ptr<LocationManager>> Managers() {
  std::vector<std::shared_ptr<LocationManager>> out;
  auto& managers = TheSource().managers;
  std::erase_if(managers, [&](const auto& weak) {
    auto manager = weak.lock();
    if (manager == nullptr) return true;
    out.push_back(std::move(manager));
    return false;
  });
  return out;
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::create() {
  auto manager = std::make_shared<LocationManager>(Private{});
  std::lock_guard<std::mutex> lock(Lock());
  TheSource().managers.push_back(manager);
  return manager;
}

LocationManager::~LocationManager() = default;

void LocationManager::setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.delegate = std::move(delegate);
}

std::shared_ptr<LocationManagerDelegate> LocationManager::delegate() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.delegate.lock();
}

bool LocationManager::locationServicesEnabled() {
  std::lock_guard<std::mutex> lock(Lock());
  return TheSource().enabled;
}

AuthorizationStatus LocationManager::authorizationStatus() const {
  std::lock_guard<std::mutex> lock(Lock());
  return TheSource().status;
}

void LocationManager::requestWhenInUseAuthorization() {
  AuthorizationStatus answer;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (TheSource().status != AuthorizationStatus::kNotDetermined) return;
    answer = TheSource().answer;
  }
  LocationSource::setAuthorizationStatus(answer);
}

void LocationManager::startUpdatingLocation() {
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (TheSource().enabled && Authorized(TheSource().status)) {
      settings_.updating = true;
      return;
    }
  }
  if (auto d = delegate()) {
    d->didFailWithError(*this,
                        platform::foundation::Error(kLocationErrorDomain, kLocationErrorDenied));
  }
}

void LocationManager::stopUpdatingLocation() {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.updating = false;
}

bool LocationManager::isUpdatingLocation() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.updating;
}

void LocationManager::startUpdatingHeading() {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.updating_heading = true;
}

void LocationManager::stopUpdatingHeading() {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.updating_heading = false;
}

bool LocationManager::isUpdatingHeading() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.updating_heading;
}

DeviceOrientation LocationManager::headingOrientation() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.heading_orientation;
}

void LocationManager::setHeadingOrientation(DeviceOrientation orientation) {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.heading_orientation = orientation;
}

std::optional<Location> LocationManager::location() const {
  std::lock_guard<std::mutex> lock(Lock());
  return TheSource().last;
}

ActivityType LocationManager::activityType() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.activity;
}
void LocationManager::setActivityType(ActivityType type) {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.activity = type;
}
double LocationManager::desiredAccuracy() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.accuracy;
}
void LocationManager::setDesiredAccuracy(double metres) {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.accuracy = metres;
}
double LocationManager::distanceFilter() const {
  std::lock_guard<std::mutex> lock(Lock());
  return settings_.distance_filter;
}
void LocationManager::setDistanceFilter(double metres) {
  std::lock_guard<std::mutex> lock(Lock());
  settings_.distance_filter = metres;
}

void LocationSource::setLocationServicesEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(Lock());
  TheSource().enabled = enabled;
}

void LocationSource::setAuthorizationStatus(AuthorizationStatus status) {
  std::vector<std::shared_ptr<LocationManager>> managers;
  {
    std::lock_guard<std::mutex> lock(Lock());
    if (TheSource().status == status) return;
    TheSource().status = status;
    managers = Managers();
    // Updating stops with the authorisation.
    if (!Authorized(status)) {
      for (const auto& manager : managers) manager->settings_.updating = false;
    }
  }
  for (const auto& manager : managers) {
    if (auto d = manager->delegate()) d->didChangeAuthorization(*manager);
  }
}

void LocationSource::setAnswerToAuthorizationRequest(AuthorizationStatus status) {
  std::lock_guard<std::mutex> lock(Lock());
  TheSource().answer = status;
}

void LocationSource::deliverLocation(const Location& location) {
  std::vector<std::shared_ptr<LocationManager>> updating;
  {
    std::lock_guard<std::mutex> lock(Lock());
    TheSource().last = location;
    for (auto& manager : Managers()) {
      if (manager->settings_.updating) updating.push_back(std::move(manager));
    }
  }
  const std::vector<Location> locations{location};
  for (const auto& manager : updating) {
    if (auto d = manager->delegate()) d->didUpdateLocations(*manager, locations);
  }
}

void LocationSource::deliverHeading(const Heading& heading) {
  std::vector<std::shared_ptr<LocationManager>> updating;
  {
    std::lock_guard<std::mutex> lock(Lock());
    for (auto& manager : Managers()) {
      if (manager->settings_.updating_heading) updating.push_back(std::move(manager));
    }
  }
  for (const auto& manager : updating) {
    if (auto d = manager->delegate()) d->didUpdateHeading(*manager, heading);
  }
}

void LocationSource::deliverError(const platform::foundation::Error& error) {
  std::vector<std::shared_ptr<LocationManager>> updating;
  {
    std::lock_guard<std::mutex> lock(Lock());
    for (auto& manager : Managers()) {
      if (manager->settings_.updating) updating.push_back(std::move(manager));
    }
  }
  for (const auto& manager : updating) {
    if (auto d = manager->delegate()) d->didFailWithError(*manager, error);
  }
}

void LocationSource::reset() {
  std::lock_guard<std::mutex> lock(Lock());
  Source& source = TheSource();
  source.enabled = true;
  source.status = AuthorizationStatus::kNotDetermined;
  source.answer = AuthorizationStatus::kAuthorizedWhenInUse;
  source.last.reset();
}

}  // namespace platform::corelocation
