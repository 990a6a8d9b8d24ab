// The public panorama view as a host makes it, against the local map-data service's sample
// street: the kit's providers and services, each back end in a fresh process of its own.

#include "kit/kit_loopback_test_util.h"
#include "mapview/KVTCopyrightOverlay.h"
#include "panorama/KVTJetloIVGLView.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/panorama_view_test_util.h"
#include "platform/foundation/data.h"
#include "testing/fresh_process.h"
#include "testing/mapserver.h"

#include <KVTKit/KVTKit.h>
#include <doctest/doctest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <optional>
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

// The sample street's drawing (tools/gen_panorama_sample.py) above the horizon, at a compass
// bearing and an elevation in degrees: the sky runs from its top colour to its horizon colour
// over the image rows down to the hue band, which spans 11.25 degrees above the horizon with one
// hue per 30 degrees of bearing. Null within kBlend of a change of colour, where a tile's
// filtering blends the two sides over half a texel: 0.18 degrees in the zoom-1 tile that stands
// in for a withheld zoom-2 tile, 0.35 in the root, whose blending reaches past the margin.
constexpr double kBlend = 0.3;
std::optional<std::array<int, 3>> SampleColour(double bearing, double elevation) {
  constexpr double kBand = 11.25;
  if (std::abs(elevation - kBand) < kBlend || elevation < kBlend) return std::nullopt;
  if (elevation > kBand) {
    // Rows of the 1,024-row image from the zenith; the sky ends 448 rows down.
    const double t = std::floor((90 - elevation) / 180 * 1024) / 448;
    constexpr std::array<int, 3> kTop = {40, 90, 180};
    constexpr std::array<int, 3> kHorizon = {170, 200, 235};
    std::array<int, 3> sky;
    for (int c = 0; c < 3; ++c) sky[c] = static_cast<int>(kTop[c] + (kHorizon[c] - kTop[c]) * t);
    return sky;
  }
  const double within = std::fmod(bearing, 30);
  if (within < kBlend || within > 30 - kBlend) return std::nullopt;
  // Hues of the sectors from 0 to 90 degrees: hsv(sector / 12, 0.8, 0.9).
  constexpr std::array<std::array<int, 3>, 3> kHues = {
      {{229, 45, 45}, {229, 137, 45}, {229, 229, 45}}};
  return kHues.at(static_cast<size_t>(bearing / 30));
}

// Looking level at heading 45 with a 60-degree field of view across the view's width, the
// sample's zoom-2 tiles 2/1_0 (above the horizon) and 2/1_1 (below it) fill the view.
constexpr char kWithheldTile[] = "/pano/tile/kvtSampleStreet-Pano01/2/1_0.png";

void ShowWithheldTile(bool) {
  auto window = ui::Window::initWithFrame({{0, 0}, {kWidth, kHeight}});
  window->makeKeyAndVisible();
  auto host = std::make_shared<Host>();
  auto view = KVTPanoramaView::initWithFrame({{0, 0}, {kWidth, kHeight}});
  REQUIRE(view->ivglView() != nullptr);
  view->setDelegate(host);
  window->addSubview(view->view());
  view->view()->layoutIfNeeded();
  // Wide first, at zoom 1: tile 1/0_0, the parent of the withheld tile, comes in.
  view->setCamera(KVTPanoramaCamera::cameraWithHeading(45, 0, 1, 90));
  view->moveNearCoordinate(38.711, -9.137);
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return Finishes(*host) == 1; },
                                             std::chrono::seconds(30)));
  view->setCamera(KVTPanoramaCamera::cameraWithHeading(45, 0, 1, 60));
  REQUIRE(kvt_kit_testing::PumpMainLoopUntil([&] { return Finishes(*host) == 2; },
                                             std::chrono::seconds(30)));
  if (auto metal =
          std::dynamic_pointer_cast<platform::metal::Layer>(view->ivglView()->sceneLayer())) {
    if (metal->device()) platform::metal::WaitUntilCommittedWorkCompleted(*metal->device());
  }
  const auto image = window->renderImage(1);
  REQUIRE(image != nullptr);
  REQUIRE(image->width() == static_cast<size_t>(kWidth));
  // The pinhole camera's rays, above the horizon and clear of the view's controls at the bottom.
  const double half_x = std::tan(30 * M_PI / 180);
  const double half_y = half_x * kHeight / kWidth;
  int compared = 0;
  std::vector<std::string> wrong;
  for (int py = 0; py < kHeight / 2; ++py) {
    for (int px = 0; px < kWidth; ++px) {
      const uint8_t* p = image->data()->bytes() + py * image->bytesPerRow() + px * 4;
      // Nothing of the view is left uncovered, whichever tile draws it.
      if (std::max({p[0], p[1], p[2]}) <= 3) wrong.push_back("black at " + std::to_string(px));
      const double x = (2 * (px + 0.5) / kWidth - 1) * half_x;
      const double y = (1 - 2 * (py + 0.5) / kHeight) * half_y;
      const double bearing = 45 + std::atan2(x, 1) * 180 / M_PI;
      const double elevation = std::atan2(y, std::hypot(1, x)) * 180 / M_PI;
      const auto expected = SampleColour(bearing, elevation);
      if (!expected) continue;
      ++compared;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - (*expected)[c]) > 6) {
          wrong.push_back(std::to_string(px) + "," + std::to_string(py) + " channel " +
                          std::to_string(c) + ": " + std::to_string(p[c]) + " for " +
                          std::to_string((*expected)[c]));
          break;
        }
      }
    }
  }
  CHECK(compared > kWidth * kHeight / 3);
  std::string first;
  for (size_t k = 0; k < std::min<size_t>(wrong.size(), 5); ++k) first += wrong[k] + "; ";
  CAPTURE(wrong.size());
  CAPTURE(first);
  CHECK(wrong.empty());
  view->view()->removeFromSuperview();
}

constexpr char kWithheldTileTest[] =
    "a tile the local service withholds shows its parent tile's colours with either back end";
TEST_CASE(kWithheldTileTest) {
  kvt_testing::MapServer* server =
      kvt_testing::KVTInFreshProcess() ? nullptr : kvt_testing::MapServer::Shared();
  constexpr int kUses = 1000;
  if (server != nullptr) {
    REQUIRE(server
                ->control("POST", "faults",
                          std::string("[{\"path\": \"") + kWithheldTile +
                              "\", \"status\": 404, \"times\": " + std::to_string(kUses) + "}]")
                .status == 200);
  }
  kvt_kit_testing::RunOnEachBackEnd(kWithheldTileTest, ShowWithheldTile);
  if (server != nullptr) {
    // Both back ends asked for the tile and were refused it.
    const std::string rules = server->control("GET", "faults").body;
    const size_t at = rules.find("\"uses_left\":");
    REQUIRE(at != std::string::npos);
    CHECK(std::stoi(rules.substr(at + 12)) <= kUses - 2);
    server->control("DELETE", "faults");
  }
}

}  // namespace kvt_panorama_view_loopback_test
