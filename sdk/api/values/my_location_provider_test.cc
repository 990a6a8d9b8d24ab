/*
 * Feeds made-up locations and headings to a location provider and checks what reaches its
 * delegate, its last-value getters, its location manager and the notification center. Input
 * normally comes through the shared LocationSource. One case calls the provider's own callbacks as
 * well, for input the source would not pass on. The source and the service options outlive a
 * single case, so they are reset around each provider, and options must be set before the provider
 * is built.
 */
#include "platform/uikit/application.h"
#include "sdk/api/values/KVTMyLocationProviderImpl.h"
#include "sdk/options/KVTServiceOptions.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace my_location_provider_test {

using platform::corelocation::ActivityType;
using platform::corelocation::Heading;
using platform::corelocation::Location;
using platform::corelocation::LocationManager;
using platform::corelocation::LocationSource;

// Each report becomes one pair, so comparing the vector checks the number, order and content of
// reports together. A heading of -1 means that no heading has been accepted yet.
struct Recorder : KVTMyLocationProviderDelegate {
  std::vector<std::pair<double, double>> fixes;  // latitude, heading
  void locationProvider(KVTMyLocationProvider&, const Location& location, double heading) override {
    fixes.emplace_back(location.coordinate.latitude, heading);
  }
};

// Longitude is fixed at 8, so a test tells fixes apart by latitude alone. A negative accuracy
// makes the fix invalid.
Location At(double latitude, double accuracy = 5) {
  Location location;
  location.coordinate = {latitude, 8};
  location.horizontalAccuracy = accuracy;
  return location;
}

// Both north references get the same angle, so the expected heading does not depend on which one
// the provider reads.
Heading Facing(double degrees) {
  return {.magneticHeading = degrees, .trueHeading = degrees, .headingAccuracy = 5};
}

// A provider with a recording delegate over the settable location source.
struct Fixture {
  Fixture() {
    LocationSource::reset();
    KVTServiceOptions::resetForTest();
    provider = KVTMyLocationProviderImpl::init();
    provider->setDelegate(recorder);
  }
  // The body runs before the members are destroyed, so the source is reset while the provider
  // still exists.
  ~Fixture() { LocationSource::reset(); }

  // Declared ahead of the provider and initialised before the constructor body, so it exists when
  // setDelegate is called and is destroyed after the provider.
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<KVTMyLocationProviderImpl> provider;
};

TEST_CASE("locations are accepted once each, only while enabled and with a valid accuracy") {
  Fixture f;
  LocationSource::deliverLocation(At(1));  // disabled: not even updating
  f.provider->setEnabled(true);
  CHECK(f.provider->locationManager()->isUpdatingLocation());
  CHECK(f.provider->locationManager()->isUpdatingHeading());
  LocationSource::deliverLocation(At(2));
  LocationSource::deliverLocation(At(2));                              // the same fix again
  LocationSource::deliverLocation(At(3, -1));                          // invalid accuracy
  // deliverLocation carries one fix at a time, so an empty batch has to be passed to the callback
  // directly.
  f.provider->didUpdateLocations(*f.provider->locationManager(), {});  // empty batch
  // Of the five inputs so far only the first At(2) counts; its heading is -1 because no heading
  // has arrived.
  CHECK(f.recorder->fixes == std::vector<std::pair<double, double>>{{2, -1}});
  REQUIRE(f.provider->lastLocation().has_value());
  CHECK(f.provider->lastLocation()->coordinate.latitude == 2);

  f.provider->setEnabled(false);
  CHECK_FALSE(f.provider->locationManager()->isUpdatingLocation());
  // The manager has stopped updating, so these direct calls show that the provider checks the
  // enabled state itself.
  f.provider->didUpdateLocations(*f.provider->locationManager(), {At(4)});
  f.provider->didUpdateHeading(*f.provider->locationManager(), Facing(50));
  CHECK(f.provider->lastLocation()->coordinate.latitude == 2);
  CHECK(f.provider->lastDeviceHeading() == -1);

  // Enabling with a known location reports it at once.
  f.provider->setEnabled(true);
  CHECK(f.recorder->fixes.size() == 2);
  CHECK(f.recorder->fixes.back() == std::pair<double, double>{2, -1});
}

TEST_CASE("headings: a first 0 is ignored, a later 0 is taken, negatives and repeats never") {
  Fixture f;
  f.provider->setEnabled(true);
  LocationSource::deliverLocation(At(7));
  // Drops the report made by the fix itself, leaving only those caused by headings.
  f.recorder->fixes.clear();
  for (double heading : {0.0, -1.0, 90.0, 90.0, 0.0})
    LocationSource::deliverHeading(Facing(heading));
  // The first 0, the -1 and the second 90 add nothing. Each accepted heading reports the last
  // location again, hence latitude 7 in both pairs.
  CHECK(f.recorder->fixes == std::vector<std::pair<double, double>>{{7, 90}, {7, 0}});
  CHECK(f.provider->lastDeviceHeading() == 0);
}

TEST_CASE("each accepted fix is posted as a notification") {
  Fixture f;
  std::vector<double> posted;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto token = center->addObserver(
      kKVTMyLocationProviderLocation, nullptr, [&](const platform::foundation::Notification& n) {
        // The notification carries the location behind an untyped pointer, and the cast is
        // unchecked, so the type here must match what the provider posts.
        posted.push_back(static_cast<Location*>(n.object.get())->coordinate.latitude);
      });
  f.provider->setEnabled(true);
  LocationSource::deliverLocation(At(11));
  // The observer captures a local vector by reference, so it must be removed before the case ends.
  center->removeObserver(token);
  CHECK(posted == std::vector<double>{11});
}

TEST_CASE("the activity type follows the services option") {
  struct Case {
    // Empty means the option is never set, which differs from setting a null value: the first
    // gives kFitness, the second kOther.
    std::optional<platform::foundation::Value> option;
    ActivityType expected;
  };
  const Case cases[] = {
      {std::nullopt, ActivityType::kFitness},
      {platform::foundation::Value(nullptr), ActivityType::kOther},  // the manager's default
      {platform::foundation::Value(2), ActivityType::kAutomotiveNavigation},
      {platform::foundation::Value("walking"), ActivityType::kFitness},
  };
  for (const Case& c : cases) {
    KVTServiceOptions::resetForTest();
    if (c.option.has_value()) {
      KVTServiceOptions::sharedInstance()->setOption(
          *c.option, KVTServiceOptionKeyLocationManagerActivityType);
    }
    auto provider = KVTMyLocationProviderImpl::init();
    CHECK(provider->locationManager()->activityType() == c.expected);
  }
  KVTServiceOptions::resetForTest();
}

TEST_CASE("turning the device turns the heading orientation") {
  // The provider is never enabled here, so the orientation has to follow the device even while no
  // updates run.
  Fixture f;
  auto application = platform::uikit::Application::sharedApplication();
  // The status bar's orientation reaches the location manager number for number (3 is
  // landscape left to both); the last turn goes back to portrait.
  for (const int value : {3, 2, 4, 1}) {
    CAPTURE(value);
    application->setStatusBarOrientation(platform::uikit::InterfaceOrientation{value});
    CHECK(static_cast<int>(f.provider->locationManager()->headingOrientation()) == value);
  }
}

}  // namespace my_location_provider_test
