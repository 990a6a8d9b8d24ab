// The cities at street level as a host's map view draws them against the local service, each
// view's picture on each back end compared with its golden image
// (data/golden/sdk/<view>_{gl,metal}.png, 256 x 256, every channel within 2): San Francisco's
// university hill above Cole Valley at zoom 16, tilted 55 degrees and turned 20, its buildings
// standing in 3D by their heights among the streets, parks and paths; and, from above, views the
// demo never shows: Sherman Park's lagoon in Chicago with the island in it (the park's lawn, not
// water), San Francisco's roofs round their courtyards, and the Loop's elevated rail over Lake
// Street and Wabash Avenue, whose names stand over it inside their halos. The GL back end draws no placed
// labels; the Metal one draws the street names and points of interest too.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "sdk/api/mapview/KVTMapLayer.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>
#include <string>

namespace kvt_map_view_street_golden_test {

namespace cg = platform::coregraphics;

constexpr double kSide = 256;
// Of a picture's 65,536 pixels, how many may differ from its golden (see below).
constexpr int kOutlinePixels = 64;

struct StreetMapScene {
  const char* golden;  // the golden images' name, before _gl.png or _metal.png
  double latitude, longitude, zoom, bearing, tilt;
};
constexpr StreetMapScene kStreetMapScenes[] = {
    {"street_map_san_francisco", 37.7635, -122.4570, 16, 20, 55},
    {"street_map_chicago_lagoon", 41.7963, -87.6573, 16, 0, 0},
    {"street_map_san_francisco_courtyards", 37.7781, -122.4472, 17, 0, 0},
    {"street_map_chicago_loop_rail", 41.8857, -87.6265, 16, 0, 0},
};

void DrawStreetMapScene(const StreetMapScene& street, bool metal) {
  INFO("view: " << street.golden);
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(
      kSide,
      KVTCameraPosition::cameraWithLatitude(street.latitude, street.longitude, street.zoom,
                                            street.bearing, street.tilt),
      metal);
  // Ready does not wait for what still moves: the GL buildings growing to their heights (0.4 s
  // from when their tile first draws) and the labels fading in (0.5 s). The picture is taken
  // once both are over.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  kvt_kit_testing::PumpMainLoopUntil([&] { return std::chrono::steady_clock::now() >= settled; },
                                     std::chrono::seconds(2));

  // A host's screenshot: the map's layer draws the renderer's own picture into the bitmap.
  auto layer = std::dynamic_pointer_cast<KVTMapLayer>(shown.view->layer());
  REQUIRE(layer != nullptr);
  auto bitmap = cg::BitmapContext::create(
      nullptr, static_cast<int>(kSide), static_cast<int>(kSide), 8, static_cast<size_t>(kSide) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(bitmap != nullptr);
  layer->renderInContext(*bitmap);
  // Where a nearer building stands before a farther one of another tile, the farther one's
  // outline shows over the nearer one or not by which tile drew first (on GL, whose buildings
  // are translucent, more of it), and tiles draw in the order they arrived: a few dozen pixels
  // along such outlines may differ from run to run.
  cg::MatchGoldenImage(*bitmap->createImage(),
                       std::string(KVT_KIT_GOLDEN_DIR) + "/" + street.golden + "_" +
                           (metal ? "metal" : "gl") + ".png",
                       2, kOutlinePixels);
  shown.view->removeFromSuperview();
}

constexpr char kStreetGoldenTest[] =
    "street maps of both cities show their buildings, courtyards, islands and parks on each "
    "back end";
TEST_CASE(kStreetGoldenTest) {
  kvt_kit_testing::RunOnEachBackEnd(
      kStreetGoldenTest,
      [](bool metal) {
        for (const StreetMapScene& street : kStreetMapScenes) DrawStreetMapScene(street, metal);
      },
      {}, kvt_kit_testing::Rasteriser::kFull);
}

}  // namespace kvt_map_view_street_golden_test
