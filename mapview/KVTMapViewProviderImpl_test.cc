#include "mapview/KVTMapViewProviderImpl.h"
#include "sdk/interfaces/mapview.h"

#include <doctest/doctest.h>

namespace kvt_map_view_provider_test {

TEST_CASE("the map view provider makes normalised immutable and mutable cameras") {
  auto previous = KVTInstalledMapViewProvider();
  KVTInstallMapViewProvider();
  auto camera = KVTCameraPosition::initWithLatitude(95, -190, 1, -90, 120);
  REQUIRE(camera != nullptr);
  CHECK(camera->target().latitude == 90);
  CHECK(camera->target().longitude == 170);
  CHECK(camera->zoom() == 2);
  CHECK(camera->bearing() == 270);
  CHECK(camera->viewingAngle() == 90);
  auto mutableCamera = KVTMutableCameraPosition::initWithTarget({1, 2}, 3);
  REQUIRE(mutableCamera != nullptr);
  mutableCamera->setZoom(30);
  CHECK(mutableCamera->zoom() == 21);
  KVTSetMapViewProvider(previous);
}

}  // namespace kvt_map_view_provider_test
