// The host guide's tap, run as the page writes it (tools/doc_snippets.py takes it from
// docs/HOST.md): fingers into the window's gesture arena at the real media clock and the host's
// loop after them, on a map view as a host makes one against the local map-data service. The
// map must hear a tap on the sea, and one on a marker.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/KVTProjection.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The snippet, as the page writes it.
void HostGuideTap(std::shared_ptr<platform::uikit::Window> window, std::shared_ptr<KVTMapView> view,
                  std::string json, const bool& done);

namespace kvt_map_view_host_guide_tap_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;

// Where the page's snippet taps, in window points.
constexpr platform::coregraphics::Point kTapped{256, 256};

// Hears taps as a host's delegate does; `done` turns true with the first, or when the time a
// tap may take on a loaded machine ran out, so that the page's loop ends either way.
class Taps final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewDidTapAtCoordinate || method == Method::kMapViewDidTapMarker;
  }
  void mapViewDidTapAtCoordinate(KVTMapView&, Coordinate where) override {
    heard.push_back("map");
    at = where;
    done = true;
  }
  bool mapViewDidTapMarker(KVTMapView&, const OverlayRef&) override {
    heard.push_back("marker");
    done = true;
    return true;
  }
  std::vector<std::string> heard;
  Coordinate at{};
  bool done = false;
};

// Runs the page's snippet until the delegate heard a tap, at most `limit` of the real clock.
void TapAsThePageDoes(const kvt_kit_testing::ReadyMapView& shown, Taps& taps,
                      std::chrono::seconds limit) {
  taps.heard.clear();
  taps.done = false;
  auto stop = std::make_shared<bool>(false);
  platform::dispatch::Queue::main()->after(limit, [&taps, stop] {
    if (!*stop) taps.done = true;
  });
  HostGuideTap(shown.window, shown.view, "", taps.done);
  *stop = true;
}

void TapTheSeaAndAMarker(bool metal) {
  // Over the ocean west of Lisbon, the tapped point in the middle of the view.
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
      2 * kTapped.x, 2 * kTapped.y, KVTCameraPosition::cameraWithLatitude(38.7, -11.5, 7), metal);
  auto taps = std::make_shared<Taps>();
  shown.view->setDelegate(taps);

  TapAsThePageDoes(shown, *taps, std::chrono::seconds(60));
  CHECK(taps->heard == std::vector<std::string>{"map"});
  const Coordinate expected = shown.view->projection()->coordinateForPoint(kTapped);
  CHECK(taps->at.latitude == doctest::Approx(expected.latitude).epsilon(1e-6));
  CHECK(taps->at.longitude == doctest::Approx(expected.longitude).epsilon(1e-6));

  // A marker whose pin covers the tapped point: its icon stands above its position.
  const Coordinate below =
      shown.view->projection()->coordinateForPoint({kTapped.x, kTapped.y + 12});
  auto marker = KVTMarker::markerWithPosition(below);
  marker->setMap(shown.view);
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return shown.view->managesOverlay(marker); },
                                             std::chrono::seconds(60)));
  TapAsThePageDoes(shown, *taps, std::chrono::seconds(60));
  CHECK(taps->heard == std::vector<std::string>{"marker"});
  marker->setMap(nullptr);
}

constexpr char kHostGuideTapTest[] =
    "the host guide's tap, run as the page writes it, reaches the delegate on the sea and on a "
    "marker, on each back end";
TEST_CASE(kHostGuideTapTest) {
  kvt_kit_testing::RunOnEachBackEnd(kHostGuideTapTest, TapTheSeaAndAMarker);
}

}  // namespace kvt_map_view_host_guide_tap_test
