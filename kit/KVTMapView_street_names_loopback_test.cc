// The street map's names as a map reader expects them, on each back end against the local
// service, in views the demo never shows: a name stands once in a stretch of road a reader takes
// in, however the data cut the road into pieces (at every tile edge, at crossings, one piece
// per carriageway), in flat views and in views turned and tilted: the same name's labels keep
// at least 256 points apart in a 512-point view, and each view still names its streets. The
// tilted views come first, in a new home: the first view of a new user's first run is made
// before the service's parameters (the limit on a name's repeats in tilted views among them)
// have arrived, and is labeled by them once they do, as every later view is.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/startup/KVTServices.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace kvt_map_view_street_names_test {

constexpr double kSide = 512;
// The least room between two labels of one name, between their own boxes.
constexpr double kNameGap = 256;
// What the labels entity provider adds around a placed label's own box in its frame.
constexpr double kFramePadding = 8;

struct View {
  const char* what;
  double latitude, longitude, zoom, bearing, tilt;
  // Names the view shows, each at least once.
  std::vector<std::string> names;
};

const View kViews[] = {
    // Tilted, the far half of a view shows several times the road of the near half: the
    // stretches the service set a name on at the zoom's flat scale stand closer there.
    {"San Francisco's Buena Vista, turned and tilted", 37.7680, -122.4410, 17, 30, 60, {}},
    {"San Francisco's Panhandle, turned and tilted", 37.7720, -122.4450, 15, 75, 50, {}},
    {"San Francisco's Haight Street", 37.7705, -122.4440, 15, 0, 0, {"Haight St"}},
    {"San Francisco's Cole Valley", 37.7655, -122.4480, 15, 0, 0, {"Delmar St"}},
    {"Chicago's Pilsen", 41.8587, -87.6650, 15, 0, 0, {"W 17th St"}},
    {"Chicago's Wicker Park", 41.9088, -87.6775, 15, 0, 0, {"W North Ave"}},
    {"Chicago's Loop, turned", 41.8825, -87.6230, 15, 90, 0, {}},
};

// The room between two boxes (x0, y0, x1, y1): none where they meet.
double Gap(const platform::coregraphics::Rect& a, const platform::coregraphics::Rect& b) {
  const double dx = std::max({0.0, b.origin.x - (a.origin.x + a.size.width),
                              a.origin.x - (b.origin.x + b.size.width)});
  const double dy = std::max({0.0, b.origin.y - (a.origin.y + a.size.height),
                              a.origin.y - (b.origin.y + b.size.height)});
  return std::hypot(dx, dy);
}

// Whether this process has the service's parameters.
bool HaveParameters() {
  const auto services = KVTServices::sharedServicesIfActive();
  return services != nullptr && services->clientParameters() != nullptr &&
         services->clientParameters()->haveParamsEverBeenFetched();
}

void ShowStreetNames(bool metal) {
  // A new home holds no parameters of an earlier run: the first view is made without them.
  REQUIRE_FALSE(HaveParameters());
  for (const View& place : kViews) {
    const std::string what = place.what;
    CAPTURE(what);
    const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
        kSide,
        KVTCameraPosition::cameraWithLatitude(place.latitude, place.longitude, place.zoom,
                                              place.bearing, place.tilt),
        metal);
    std::vector<platform::uikit::View::AccessibilityElementReading> labels =
        kvt_kit_testing::ReadNamedElements(*shown.view);
    shown.view->removeFromSuperview();
    // They came while the view was shown.
    REQUIRE(HaveParameters());
    for (auto& label : labels) {
      label.frame.origin.x += kFramePadding;
      label.frame.origin.y += kFramePadding;
      label.frame.size.width -= 2 * kFramePadding;
      label.frame.size.height -= 2 * kFramePadding;
    }
    std::ostringstream close;
    for (size_t i = 0; i < labels.size(); ++i) {
      for (size_t j = i + 1; j < labels.size(); ++j) {
        if (labels[i].label != labels[j].label) continue;
        const double gap = Gap(labels[i].frame, labels[j].frame);
        if (gap < kNameGap) close << labels[i].label << " twice " << gap << " points apart; ";
      }
    }
    const std::string twice = close.str();
    CAPTURE(twice);
    CHECK(twice.empty());
    for (const std::string& name : place.names) {
      CAPTURE(name);
      CHECK(std::any_of(labels.begin(), labels.end(),
                        [&](const auto& label) { return label.label == name; }));
    }
    // The view names its streets: a dozen names at least.
    CHECK(labels.size() >= 12);
  }
}

constexpr char kStreetNamesTest[] =
    "a street's name stands once in a stretch of road a reader takes in, and the streets are "
    "named";
TEST_CASE(kStreetNamesTest) {
  kvt_kit_testing::RunOnEachBackEnd(kStreetNamesTest, ShowStreetNames);
}

}  // namespace kvt_map_view_street_names_test
