#pragma once

// Location services with a settable source. There are no location sensors here: the host (or
// a test) decides through LocationSource whether services are enabled, what the user answers
// to an authorisation request, and which locations and errors arrive. Managers that are
// updating pass each arriving location to their delegate.
//
// Delegates are called synchronously, on the thread that delivers the location or changes the
// authorisation, and never with an internal lock held (a delegate may stop its manager).
//
// Thread safety: every member may be called from any thread.

#include "platform/corelocation/coordinate/location_coordinate.h"
#include "platform/foundation/error.h"

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace platform::corelocation {

enum class AuthorizationStatus {
  kNotDetermined = 0,
  kRestricted = 1,
  kDenied = 2,
  kAuthorizedAlways = 3,
  kAuthorizedWhenInUse = 4,
};

enum class ActivityType {
  kOther = 1,
  kAutomotiveNavigation = 2,
  kFitness = 3,
  kOtherNavigation = 4,
  kAirborne = 5,
};

struct Location {
  LocationCoordinate2D coordinate;
  double altitude = 0;             // metres
  double horizontalAccuracy = -1;  // metres; negative: the coordinate is invalid
  double verticalAccuracy = -1;    // metres; negative: the altitude is invalid
  double course = -1;              // degrees from north; negative: unknown
  double speed = -1;               // metres per second; negative: unknown
  std::chrono::system_clock::time_point timestamp;
};

// A compass reading. Negative headings are invalid.
struct Heading {
  double magneticHeading = -1;  // degrees from magnetic north
  double trueHeading = -1;      // degrees from true north
  double headingAccuracy = -1;  // degrees; negative: the heading is invalid
};

// Which way up the device is held when headings are computed (the platform's numbering).
enum class DeviceOrientation {
  kUnknown = 0,
  kPortrait = 1,
  kPortraitUpsideDown = 2,
  kLandscapeLeft = 3,
  kLandscapeRight = 4,
  kFaceUp = 5,
  kFaceDown = 6,
};

class LocationManager;

class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  virtual void didUpdateLocations(LocationManager& manager,
                                  const std::vector<Location>& locations) {}
  virtual void didFailWithError(LocationManager& manager,
                                const platform::foundation::Error& error) {}
  virtual void didChangeAuthorization(LocationManager& manager) {}
  virtual void didUpdateHeading(LocationManager& manager, const Heading& heading) {}
};

class LocationManager : public std::enable_shared_from_this<LocationManager> {
  struct Private {};

 public:
  static std::shared_ptr<LocationManager> create();
  explicit LocationManager(Private) {}
  ~LocationManager();

  // Held weakly.
  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate);

  static bool locationServicesEnabled();
  AuthorizationStatus authorizationStatus() const;
  // While the status is not determined, the user answers (LocationSource decides how) and
  // every manager's delegate hears of the change.
  void requestWhenInUseAuthorization();

  // Updating needs enabled services and an authorisation; without them the delegate gets a
  // kLocationErrorDenied error and nothing starts.
  void startUpdatingLocation();
  void stopUpdatingLocation();
  bool isUpdatingLocation() const;
  // Headings need no authorisation; managers that are updating hear every delivered heading.
  void startUpdatingHeading();
  void stopUpdatingHeading();
  bool isUpdatingHeading() const;
  DeviceOrientation headingOrientation() const;
  void setHeadingOrientation(DeviceOrientation orientation);

  // The most recent location delivered to any manager; null before the first.
  std::optional<Location> location() const;

  ActivityType activityType() const;
  void setActivityType(ActivityType type);
  double desiredAccuracy() const;
  void setDesiredAccuracy(double metres);
  double distanceFilter() const;  // negative: every change is delivered
  void setDistanceFilter(double metres);

 private:
  friend class LocationSource;
  std::shared_ptr<LocationManagerDelegate> delegate() const;

  // Guarded by the location services' one lock.
  struct Settings {
    std::weak_ptr<LocationManagerDelegate> delegate;
    bool updating = false;
    bool updating_heading = false;
    DeviceOrientation heading_orientation = DeviceOrientation::kPortrait;
    ActivityType activity = ActivityType::kOther;
    double accuracy = 0;
    double distance_filter = -1;
  };
  Settings settings_;
};

inline constexpr char kLocationErrorDomain[] = "platform.corelocation";
inline constexpr int64_t kLocationErrorLocationUnknown = 0;
inline constexpr int64_t kLocationErrorDenied = 1;

// The stand-in for the system's location services.
class LocationSource {
 public:
  static void setLocationServicesEnabled(bool enabled);
  // Changes the status and tells every manager's delegate when it changed.
  static void setAuthorizationStatus(AuthorizationStatus status);
  // The status a request for authorisation moves to (default: authorised when in use).
  static void setAnswerToAuthorizationRequest(AuthorizationStatus status);
  // Passes the location to every updating manager's delegate.
  static void deliverLocation(const Location& location);
  // Passes the heading to every manager updating headings.
  static void deliverHeading(const Heading& heading);
  static void deliverError(const platform::foundation::Error& error);
  // Back to the state of a fresh process: no managers' state is touched.
  static void reset();
};

}  // namespace platform::corelocation
