#pragma once

// A host's screenshot of a map view compared with its golden images: the view as a host shows
// it, once ready and its labels faded in, drawn by its layer into a bitmap and matched with
// data/golden/sdk/<name>_{gl,metal}.png (every channel within 2).

#include "kit/map_view_ready_test_util.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "sdk/api/mapview/KVTMapLayer.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>
#include <string>

namespace kvt_kit_testing {

inline void MatchMapViewGolden(const std::string& name,
                               const std::shared_ptr<KVTCameraPosition>& camera, double width,
                               double height, bool metal) {
  namespace cg = platform::coregraphics;
  INFO("view: " << name);
  // Names placed from tiles that came one by one sit where the order of their coming left
  // them: Metal, which draws the names, draws its view once before to fill the tile cache, so
  // that the view pictured gets its tiles together. GL draws no names.
  if (metal) ShowMapViewUntilReady(width, height, camera, metal).view->removeFromSuperview();
  const auto shown = ShowMapViewUntilReady(width, height, camera, metal);
  // Ready does not wait for the labels fading in (0.5 s): the picture is taken once they are
  // in.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  PumpMainLoopUntil([&] { return std::chrono::steady_clock::now() >= settled; },
                    std::chrono::seconds(2));

  auto layer = std::dynamic_pointer_cast<KVTMapLayer>(shown.view->layer());
  REQUIRE(layer != nullptr);
  auto bitmap = cg::BitmapContext::create(
      nullptr, static_cast<int>(width), static_cast<int>(height), 8, static_cast<size_t>(width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(bitmap != nullptr);
  layer->renderInContext(*bitmap);
  cg::MatchGoldenImage(
      *bitmap->createImage(),
      std::string(KVT_KIT_GOLDEN_DIR) + "/" + name + "_" + (metal ? "metal" : "gl") + ".png", 2);
  shown.view->removeFromSuperview();
}

}  // namespace kvt_kit_testing
