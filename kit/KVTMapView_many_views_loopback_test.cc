// Twenty map views, one after another in one process, as a host that opens and closes its map
// screen many times makes them, each drawn until it is ready with the full software rasteriser.
// Each GL view compiles its own programs on the main thread, about ten, so the process compiles
// some two hundred: the thread sanitizer's run must see every lock the rasteriser's compiler
// takes let go again (cmake/tsan.supp), or its deadlock detector overflows after 63 of them and
// the run hangs until the test's time limit.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"

#include <doctest/doctest.h>

#include <iterator>

namespace kvt_map_view_many_views_test {

constexpr double kSide = 128;
constexpr int kViews = 20;

struct Place {
  double latitude, longitude, zoom;
};
// Places of the sample data at several zooms, so that views load tiles of their own as well as
// tiles an earlier view left in the cache.
constexpr Place kPlaces[] = {
    {43.5, -85.0, 6}, {-6.5, 31.5, 4}, {41.9, 50.8, 4}, {41.88, -87.62, 12}, {38.7223, -9.1393, 10},
};

constexpr char kManyViewsTest[] =
    "twenty map views made one after another in one process each become ready with the full "
    "rasteriser, on each back end";
TEST_CASE(kManyViewsTest) {
  kvt_kit_testing::RunOnEachBackEnd(
      kManyViewsTest,
      [](bool metal) {
        for (int i = 0; i < kViews; ++i) {
          const Place& place = kPlaces[i % std::size(kPlaces)];
          INFO("view " << i + 1 << " of " << kViews);
          const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
              kSide,
              KVTCameraPosition::cameraWithLatitude(place.latitude, place.longitude, place.zoom, 0,
                                                    0),
              metal);
          shown.view->removeFromSuperview();
        }
      },
      {}, kvt_kit_testing::Rasteriser::kFull);
}

}  // namespace kvt_map_view_many_views_test
