// The country map's place names as a map reader expects them, on each back end against the
// local service: in the crowded Rhine-Ruhr a city's name takes the side of its icon that has
// room, so the region's large cities keep their names, two cities of a size close together
// both show, and a city's name leaves a neighbour's icon uncovered where it has another side;
// and a small country's or an island state's capital keeps its name where its country's cannot
// show beside it.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kvt_map_view_place_names_test {

constexpr double kSide = 512;

struct View {
  const char* what;
  double latitude;
  double longitude;
  float zoom;
  // Places of data/mapserver/places.tsv in the view, and how many of them must be named.
  std::vector<std::string> places;
  size_t named;
};

// The ten largest cities in the Rhine-Ruhr's view, among some 290 places it shows; one name to
// the right of each icon alone leaves four of them out.
const View kViews[] = {
    {"the Rhine-Ruhr",
     51.45,
     7.0,
     8,
     {"Köln", "Essen", "Dortmund", "Düsseldorf", "Duisburg", "Bochum", "Wuppertal", "Bonn",
      "Münster", "Gelsenkirchen"},
     8},
    // A view held out of the above: the Low Countries' largest places, The Hague 24 points
    // north of Rotterdam, where one's name above its icon would hide the other.
    {"the Benelux",
     50.9,
     5.3,
     7,
     {"Brussels", "Amsterdam", "Rotterdam", "The Hague", "Antwerpen", "Utrecht"},
     6},
    // Leiden's icon 35 points east and 24 north of The Hague's, under The Hague's name above
    // it: the name takes the other sides first, so that Leiden keeps its name rather than
    // giving it to Leiderdorp, a town a fifth its size beside it.
    {"the Randstad",
     52.0,
     4.6,
     8,
     {"Amsterdam", "Rotterdam", "The Hague", "Utrecht", "Haarlem", "Zoetermeer", "Leiden", "Delft"},
     8},
    {"the Netherlands", 52.37, 4.89, 6, {"Amsterdam"}, 1},
    {"Fiji", -18.14, 178.44, 6, {"Suva"}, 1},
    {"Tonga", -21.14, -175.2, 7, {"Nuku‘alofa"}, 1},
};

std::vector<std::string> NamesInView(const View& place, bool metal) {
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
      kSide, KVTCameraPosition::cameraWithLatitude(place.latitude, place.longitude, place.zoom),
      metal);
  std::vector<std::string> names;
  for (const auto& reading : kvt_kit_testing::ReadNamedElements(*shown.view)) {
    names.push_back(reading.label);
  }
  shown.view->removeFromSuperview();
  return names;
}

void ShowPlaceNames(bool metal) {
  for (const View& place : kViews) {
    const std::string what = place.what;
    CAPTURE(what);
    const std::vector<std::string> names = NamesInView(place, metal);
    size_t named = 0;
    std::string missing;
    for (const std::string& name : place.places) {
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        ++named;
      } else {
        missing += name + "; ";
      }
    }
    CAPTURE(missing);
    CHECK(named >= place.named);
  }
}

constexpr char kPlaceNamesTest[] =
    "large cities of a crowded region and capitals of small countries keep their names";
TEST_CASE(kPlaceNamesTest) {
  kvt_kit_testing::RunOnEachBackEnd(kPlaceNamesTest, ShowPlaceNames);
}

}  // namespace kvt_map_view_place_names_test
