// Optional advanced markers on a map view as a host makes it, against the local map-data
// service: the real labeler places each marker's label among the map's own, and only then does
// the map view show the marker. The service gives the map its style tables and their epoch,
// which the labeler waits for before any pass; stand-in services without them never get one.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "platform/uikit/view.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>

namespace kvt_map_view_optional_marker_test {

constexpr double kSide = 256;

using kvt_kit_testing::SnapshotReady;

std::shared_ptr<KVTAdvancedMarker> OptionalMarker(double latitude, double longitude) {
  auto marker = KVTAdvancedMarker::markerWithPosition({latitude, longitude});
  marker->setIconView(platform::uikit::View::initWithFrame({{0, 0}, {24, 32}}));
  marker->setCollisionBehavior(kKVTCollisionBehaviorOptionalAndHidesLowerPriority);
  return marker;
}

void ShowOptionalMarker(bool metal) {
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  window->makeKeyAndVisible();
  auto options = KVTMapViewOptions::init();
  options->setFrame({{0, 0}, {kSide, kSide}});
  options->setCamera(KVTCameraPosition::cameraWithLatitude(38.7223, -9.1393, 7));
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  REQUIRE(view->isMetalActive() == metal);
  auto delegate = std::make_shared<SnapshotReady>();
  view->setDelegate(delegate);
  window->addSubview(view);
  view->layoutIfNeeded();
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return delegate->ready; },
                                             std::chrono::seconds(90)));

  // Off the city's own label, in the view: free space for the marker's label.
  auto marker = OptionalMarker(38.2, -9.6);
  marker->setMap(view);
  CHECK(marker->pending());
  CHECK_FALSE(view->managesOverlay(marker));
  // The labeler's report comes through the frames that follow.
  CHECK(kvt_kit_testing::PumpMainLoopUntil(
      [&] { return !marker->pending() && view->managesOverlay(marker); },
      std::chrono::seconds(60)));
  CHECK(marker->visible());
  marker->setMap(nullptr);
  CHECK_FALSE(view->managesOverlay(marker));
  view->removeFromSuperview();
}

constexpr char kOptionalMarkerTest[] =
    "an optional advanced marker shows once the real labeler placed its label, on each back end";
TEST_CASE(kOptionalMarkerTest) {
  kvt_kit_testing::RunOnEachBackEnd(kOptionalMarkerTest, ShowOptionalMarker);
}

}  // namespace kvt_map_view_optional_marker_test
