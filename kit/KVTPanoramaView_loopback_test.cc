// The public panorama view as a host makes it, against the local map-data service's sample
// street: the kit's providers and services, each back end in a fresh process of its own.

#include "kit/kit_loopback_test_util.h"
#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/panorama_view_test_util.h"
#include "platform/foundation/data.h"

#include <KVTKit/KVTKit.h>
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace kvt_panorama_view_loopback_test {

namespace ui = platform::uikit;

constexpr double kWidth = 256;
constexpr double kHeight = 160;

using Host = panorama_view_testing::RecordingHost;

int Finishes(const Host& host) {
  return static_cast<int>(std::count(host.log.begin(), host.log.end(), "finish"));
}

// The sample's horizon band straight ahead at bearing 0 (tools/gen_panorama_sample.py: the
// hue of the first 30-degree sector).
constexpr std::array<int, 3> kNorthHorizon = {229, 45, 45};

std::array<int, 3> CentrePixel(KVTPanoramaView& view, ui::Window& window) {
  // Metal frames reach the layer once its device ran them.
  if (auto metal =
          std::dynamic_pointer_cast<platform::metal::Layer>(view.ivglView()->sceneLayer())) {
    if (metal->device()) platform::metal::WaitUntilCommittedWorkCompleted(*metal->device());
  }
  const auto image = window.renderImage(1);
  REQUIRE(image != nullptr);
  const uint8_t* p = image->data()->bytes() + (image->height() / 2) * image->bytesPerRow() +
                     (image->width() / 2) * 4;
  return {p[0], p[1], p[2]};
}

void ShowSampleStreet(bool metal) {
  auto window = ui::Window::initWithFrame({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndVisible();
  auto host = std::make_shared<Host>();
  auto view = KVTPanoramaView::initWithFrame({{0, 0}, {kWidth, kHeight}});
  REQUIRE(view->ivglView() != nullptr);
  view->setDelegate(host);
  window->addSubview(view->view());

  // Of two moves only the second lands: near the apart panorama, then near the street's first.
  view->moveNearCoordinate(38.7223, -9.1393);
  view->moveNearCoordinate(38.711, -9.137);
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return Finishes(*host) == 1; },
                                             std::chrono::seconds(30)));
  CHECK(host->log ==
        std::vector<std::string>{"moved kvtSampleStreet-Pano01", "near 38", "start", "finish"});
  CHECK(view->areTilesRendered());
  CHECK(view->loadingIndicator() == nullptr);
  CHECK(view->copyright()->isHidden() == false);
  const auto centre = CentrePixel(*view, *window);
  for (int i = 0; i < 3; ++i) {
    CAPTURE(i);
    CHECK(std::abs(centre[i] - kNorthHorizon[i]) <= 6);
  }

  // A panorama of one root tile (512 x 256) finishes too.
  host->log.clear();
  view->moveNearCoordinate(38.7223, -9.1393);
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return Finishes(*host) == 1; },
                                             std::chrono::seconds(30)));
  CHECK(host->log ==
        std::vector<std::string>{"moved kvtSampleApart--Pano04", "near 38", "start", "finish"});
  view->view()->removeFromSuperview();
}

constexpr char kSampleStreetTest[] =
    "a panorama view shows the local service's sample street with either back end";
TEST_CASE(kSampleStreetTest) {
  kvt_kit_testing::RunOnEachBackEnd(kSampleStreetTest, ShowSampleStreet);
}

}  // namespace kvt_panorama_view_loopback_test
