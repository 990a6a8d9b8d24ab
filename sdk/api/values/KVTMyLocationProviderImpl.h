#pragma once

// KVTMyLocationProviderImpl: the my-location provider over the platform's location manager.
// It asks for the best accuracy, takes the activity type from the services option
// "LocationManagerActivityType" (a number is the type, a null value keeps the manager's own,
// anything else or no option is the fitness type) and follows the device's orientation for
// headings.
//
// Accepted are locations with a horizontal accuracy of 0 or more that differ from the last one,
// and true headings of 0 or more that differ from the last one, except a first reading of
// exactly 0 (the compass reports 0 before it has settled). Each accepted value, and enabling
// with a location known, tells the delegate and posts kKVTMyLocationProviderLocation.
// Updates that arrive while disabled change nothing.
//
// Main thread only.

#include "platform/corelocation/location_manager.h"
#include "platform/foundation/notification_center.h"
#include "sdk/interfaces/mapview.h"

#include <memory>
#include <optional>

class KVTMyLocationProviderImpl final : public KVTMyLocationProvider,
                                        public platform::corelocation::LocationManagerDelegate {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // With a new location manager.
  static std::shared_ptr<KVTMyLocationProviderImpl> init();
  static std::shared_ptr<KVTMyLocationProviderImpl>
  initWithManager(std::shared_ptr<platform::corelocation::LocationManager> manager);
  KVTMyLocationProviderImpl(Private,
                            std::shared_ptr<platform::corelocation::LocationManager> manager);
  ~KVTMyLocationProviderImpl() override;

  // KVTMyLocationProvider
  bool isEnabled() const override { return locationUpdatesEnabled_; }
  // On: asks for when-in-use authorisation, starts location and heading updates and reports a
  // location already known. Off: stops both.
  void setEnabled(bool enabled) override;
  std::shared_ptr<KVTMyLocationProviderDelegate> delegate() const override {
    return delegate_.lock();
  }
  void setDelegate(std::weak_ptr<KVTMyLocationProviderDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }
  std::optional<platform::corelocation::Location> lastLocation() const override {
    return location_;
  }
  double lastDeviceHeading() const override { return deviceHeading_; }

  const std::shared_ptr<platform::corelocation::LocationManager>& locationManager() const {
    return locationManager_;
  }

  // platform::corelocation::LocationManagerDelegate
  void didUpdateLocations(platform::corelocation::LocationManager& manager,
                          const std::vector<platform::corelocation::Location>& locations) override;
  void didUpdateHeading(platform::corelocation::LocationManager& manager,
                        const platform::corelocation::Heading& heading) override;
  void didFailWithError(platform::corelocation::LocationManager& manager,
                        const platform::foundation::Error& error) override {}

 private:
  void didChangeOrientation();
  void updateLocation();

  std::optional<platform::corelocation::Location> location_;
  double deviceHeading_ = -1;
  bool seenFirstDeviceHeading_ = false;
  const std::shared_ptr<platform::corelocation::LocationManager> locationManager_;
  bool locationUpdatesEnabled_ = false;
  std::weak_ptr<KVTMyLocationProviderDelegate> delegate_;
  platform::foundation::NotificationCenter::Token orientationObserver_;
};
