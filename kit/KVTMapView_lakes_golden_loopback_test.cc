// The country map's lakes as a host's map view draws them against the local service, each
// view's picture on each back end compared with its golden image
// (data/golden/sdk/<view>_{gl,metal}.png, 256 x 256, every channel within 2): the Great Lakes
// at zoom 6, water with their shores and the border through them; Lakes Victoria, Tanganyika and
// Malawi at zoom 4, Victoria named clear of the capitals round it; Lake Victoria at zoom 5,
// named over the towns on its shores; the Caspian
// Sea at zoom 4, sea inside the land round it; and Chicago's lake
// front across the hand-over from the country map (zoom 12, the tiles of zoom 8) to the street
// map (zoom 13), the lake on both sides of it. The GL back end draws no placed labels; the Metal
// one draws the lakes' names too.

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

namespace kvt_map_view_lakes_golden_test {

namespace cg = platform::coregraphics;

constexpr double kSide = 256;

struct LakeView {
  const char* golden;  // the golden images' name, before _gl.png or _metal.png
  double latitude, longitude, zoom;
};
constexpr LakeView kLakeViews[] = {
    {"country_map_great_lakes", 43.5, -85.0, 6},
    {"country_map_african_lakes", -6.5, 31.5, 4},
    {"country_map_lake_victoria", -1.0, 33.0, 5},
    {"country_map_caspian_sea", 41.9, 50.8, 4},
    {"country_map_chicago_lake_front", 41.88, -87.62, 12},
    {"street_map_chicago_lake_front", 41.88, -87.62, 13},
};

void DrawLakeView(const LakeView& lake, bool metal) {
  INFO("view: " << lake.golden);
  const auto camera =
      KVTCameraPosition::cameraWithLatitude(lake.latitude, lake.longitude, lake.zoom, 0, 0);
  // A placed name keeps the side of its icon it first took while that side stays free, so the
  // names of a view whose tiles come in one by one sit where the order of their coming left
  // them (Tabriz and Mosul, Rostov-na-Donu and Donetsk trade sides on a loaded machine). Metal
  // draws the names: its view is drawn once before, to fill the tile cache, and the view
  // pictured then gets its tiles together and places its names from all of them at once. GL
  // draws no names, so its picture does not depend on the order.
  if (metal) {
    kvt_kit_testing::ShowMapViewUntilReady(kSide, camera, metal).view->removeFromSuperview();
  }
  const auto shown = kvt_kit_testing::ShowMapViewUntilReady(kSide, camera, metal);
  // Ready does not wait for the labels fading in (0.5 s): the picture is taken once they are
  // in.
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
  cg::MatchGoldenImage(*bitmap->createImage(),
                       std::string(KVT_KIT_GOLDEN_DIR) + "/" + lake.golden + "_" +
                           (metal ? "metal" : "gl") + ".png",
                       2);
  shown.view->removeFromSuperview();
}

constexpr char kLakesGoldenTest[] =
    "the country map draws the Great Lakes and Africa's great lakes, and Chicago keeps its lake "
    "from the street map to the country map, on each back end";
TEST_CASE(kLakesGoldenTest) {
  kvt_kit_testing::RunOnEachBackEnd(
      kLakesGoldenTest,
      [](bool metal) {
        for (const LakeView& lake : kLakeViews) DrawLakeView(lake, metal);
      },
      {}, kvt_kit_testing::Rasteriser::kFull);
}

}  // namespace kvt_map_view_lakes_golden_test
