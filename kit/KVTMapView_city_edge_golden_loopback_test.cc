// Where a city's street data ends, as a host's map view draws it against the local service at
// street zooms: the country map (land, lakes, borders, places) goes on past the data's edge and
// the street map hands over to it there without a gap, wherever the view's centre lies. Each
// view's picture on each back end is compared with its golden image
// (data/golden/sdk/<view>_{gl,metal}.png, 512 x 256): Chicago's south edge at zoom 13, the
// data's last row of tiles over the country map south of it and east of it, past 87.539
// degrees west; the same edge at zoom 15 along 41.7713 degrees north; views centred just south
// of that edge, off the data, at zoom 13 (the streets in the view's top half) and zoom 17 (a
// park and E 68th St in its top third); and the lake east of the data at zoom 13, the street
// map's own water handing over to the country map's lake. The GL back end draws no placed
// labels; the Metal one draws the names too.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_golden_test_util.h"

#include <doctest/doctest.h>

namespace kvt_map_view_city_edge_golden_test {

struct EdgeView {
  const char* golden;  // the golden images' name, before _gl.png or _metal.png
  double latitude, longitude, zoom;
};
constexpr EdgeView kEdgeViews[] = {
    {"street_map_edge_chicago_south_z13", 41.7750, -87.5800, 13},
    {"street_map_edge_chicago_south_z15", 41.7735, -87.6300, 15},
    {"street_map_edge_chicago_south_outside_z13", 41.7705, -87.6500, 13},
    {"street_map_edge_chicago_south_outside_z17", 41.7709, -87.6050, 17},
    {"street_map_edge_chicago_lake_z13", 41.8900, -87.5600, 13},
};

constexpr char kCityEdgeGoldenTest[] =
    "past the edge of a city's street data the country map goes on at street zooms, wherever "
    "the view is centred, on each back end";
TEST_CASE(kCityEdgeGoldenTest) {
  kvt_kit_testing::RunOnEachBackEnd(
      kCityEdgeGoldenTest,
      [](bool metal) {
        for (const EdgeView& edge : kEdgeViews) {
          kvt_kit_testing::MatchMapViewGolden(
              edge.golden,
              KVTCameraPosition::cameraWithLatitude(edge.latitude, edge.longitude, edge.zoom, 0, 0),
              512, 256, metal);
        }
      },
      {}, kvt_kit_testing::Rasteriser::kFull);
}

}  // namespace kvt_map_view_city_edge_golden_test
