#include "platform/corelocation/location_manager.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::corelocation {
namespace {

struct Recorder : LocationManagerDelegate {
  std::vector<std::string> events;
  void didUpdateLocations(LocationManager&, const std::vector<Location>& locations) override {
    events.push_back("at " + std::to_string(locations.back().coordinate.latitude));
  }
  void didFailWithError(LocationManager&, const platform::foundation::Error& error) override {
    events.push_back("error " + std::to_string(error.code()));
  }
  void didUpdateHeading(LocationManager&, const Heading& heading) override {
    events.push_back("heading " + std::to_string(static_cast<int>(heading.trueHeading)));
  }
  void didChangeAuthorization(LocationManager& manager) override {
    events.push_back("status " + std::to_string(static_cast<int>(manager.authorizationStatus())));
  }
};

Location At(double latitude) {
  Location location;
  location.coordinate = {latitude, 3};
  location.horizontalAccuracy = 10;
  return location;
}

TEST_CASE("updating needs authorisation, and delivered locations reach updating managers") {
  LocationSource::reset();
  auto manager = LocationManager::create();
  auto idle = LocationManager::create();
  auto recorder = std::make_shared<Recorder>();
  auto idle_recorder = std::make_shared<Recorder>();
  manager->setDelegate(recorder);
  idle->setDelegate(idle_recorder);

  manager->startUpdatingLocation();  // not yet authorised
  manager->requestWhenInUseAuthorization();
  manager->requestWhenInUseAuthorization();  // already answered
  manager->startUpdatingLocation();
  LocationSource::deliverLocation(At(12.5));
  LocationSource::setAuthorizationStatus(AuthorizationStatus::kDenied);
  LocationSource::deliverLocation(At(13.5));

  CHECK(recorder->events ==
        std::vector<std::string>{"error 1", "status 4", "at 12.500000", "status 2"});
  CHECK(idle_recorder->events == std::vector<std::string>{"status 4", "status 2"});
  CHECK(!manager->isUpdatingLocation());
  REQUIRE(manager->location());
  CHECK(manager->location()->coordinate.latitude == 13.5);
  LocationSource::reset();
}

TEST_CASE("headings reach only managers updating headings, without authorisation") {
  LocationSource::reset();
  auto manager = LocationManager::create();
  auto recorder = std::make_shared<Recorder>();
  manager->setDelegate(recorder);

  LocationSource::deliverHeading({.magneticHeading = 40, .trueHeading = 42, .headingAccuracy = 5});
  manager->startUpdatingHeading();
  LocationSource::deliverHeading({.magneticHeading = 88, .trueHeading = 90, .headingAccuracy = 5});
  manager->stopUpdatingHeading();
  LocationSource::deliverHeading({.magneticHeading = 1, .trueHeading = 3, .headingAccuracy = 5});
  CHECK(recorder->events == std::vector<std::string>{"heading 90"});
  CHECK_FALSE(manager->isUpdatingLocation());
}

}  // namespace
}  // namespace platform::corelocation
