#pragma once

// The busy scene of host tile overlays, in the view of the busy camera (busy_scene_test_util.h):
// tile layers whose every tile is an image the host draws in its own process, as a host that
// shades its own data over the map does. Shared by the map view's tests and its benchmark, so
// that both measure the same map.

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/gles/driver_uploads.h"
#include "platform/uikit/image.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/values/KVTTileLayer.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "tiles/KVTSDKTileServices.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvt_map_view_testing {

inline constexpr int kBusyTileLayers = 2;

// A host's tile layer: each tile a translucent 256 x 256 image with a frame, drawn anew on
// every request in a colour of the tile's coordinates.
class BusyTileLayer final : public KVTSyncTileLayer {
 public:
  std::shared_ptr<platform::uikit::Image> tileForX(uint32_t x, uint32_t y, uint32_t zoom) override {
    namespace cg = platform::coregraphics;
    constexpr int kSide = 256;
    auto context =
        cg::BitmapContext::create(nullptr, kSide, kSide, 8, kSide * 4, cg::ColorSpace::deviceRGB(),
                                  cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
    if (context == nullptr) return nullptr;
    const double red = (x % 4) / 4.0, green = (y % 4) / 4.0, blue = (zoom % 4) / 4.0;
    const auto edge = cg::Color::create(cg::ColorSpace::deviceRGB(), {red, green, blue, 0.25});
    const auto inside = cg::Color::create(cg::ColorSpace::deviceRGB(), {blue, red, green, 0.5});
    context->fillRect({{0, 0}, {kSide, kSide}}, *edge);
    context->fillRect({{8, 8}, {kSide - 16.0, kSide - 16.0}}, *inside);
    return platform::uikit::Image::imageWithCGImage(context->createImage());
  }
};

// Gives the map views of `services` the kit's set of tile services, in which a host's tile
// layer gets a service of its own, where the start-up stand-ins' registrar has a plain object
// that serves no layer. The set serves no base map: its base-map types get no service, as the
// busy scenes draw none.
inline void ServeHostTileLayers(KVTServices& services) {
  auto registrar =
      std::dynamic_pointer_cast<KVTTestTileServiceRegistrar>(services.tileServiceRegistrar());
  if (registrar == nullptr) throw std::logic_error("the services' registrar is not the stand-in");
  KVTTileServices::Configuration configuration;
  configuration.clientParameters =
      std::dynamic_pointer_cast<KVTCoreClientParameters>(registrar->clientParameters);
  configuration.cacheStorageDescriptor = registrar->tileCacheStorageDescriptor;
  configuration.timingClock = registrar->timingClock;
  configuration.serviceMaker = [](KVTTileServiceArguments) {
    return std::shared_ptr<KVTPaintTileServing>();
  };
  configuration.tileDataCacheMaker =
      [](std::shared_ptr<KVTCacheStorageDescriptor>, const KVTTileType&, uint64_t, uint64_t,
         std::shared_ptr<KVTTimingClock>,
         std::shared_ptr<KVTCoreClientParameters>) { return std::shared_ptr<KVTTileDataCache>(); };
  registrar->defaultServices =
      KVTSDKTileServices::initWithConfiguration(std::move(configuration), nullptr, nullptr, false);
}

// `count` tile layers on `view`, one over the other.
inline std::vector<std::shared_ptr<KVTTileLayer>>
AddBusyTileLayers(const std::shared_ptr<KVTMapView>& view, int count = kBusyTileLayers) {
  std::vector<std::shared_ptr<KVTTileLayer>> layers;
  for (int i = 0; i < count; ++i) {
    auto layer = std::make_shared<BusyTileLayer>();
    layer->setZIndex(i);
    layer->setMap(view);
    layers.push_back(std::move(layer));
  }
  return layers;
}

// Takes every layer off its map, and lets go of them as a host does.
inline void RemoveBusyTileLayers(std::vector<std::shared_ptr<KVTTileLayer>>& layers) {
  for (const auto& layer : layers) layer->setMap(nullptr);
  std::vector<std::shared_ptr<KVTTileLayer>>().swap(layers);
}

// How long the draws may take to settle: a sanitizer build draws a frame several times slower,
// so the wait grows there, not what is waited for.
#if defined(__has_feature) && (__has_feature(address_sanitizer) || __has_feature(thread_sanitizer))
inline constexpr std::chrono::seconds kDrawsSettleWithin{240};
#else
inline constexpr std::chrono::seconds kDrawsSettleWithin{60};
#endif

// Frames, each drawn by `frame`, until the driver's draws of a frame have stayed the same, and
// above none, for 30 drawn frames in a row: a host's tile layer answers on a queue of its own,
// and the map draws its tiles as they come. The renderer draws only frames in which something
// changed, so `frame` must make it draw (move the camera, or ask for a redraw): a map that has
// nothing left to change draws nothing, and its frames would pass for dropped ones. False when
// they have not settled within kDrawsSettleWithin; `history`, when given, then tells the draws
// of the frames, the same counts of neighbouring frames written once with their number of
// frames.
inline bool FramesUntilDrawsSettle(const std::function<void()>& frame,
                                   std::string* history = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + kDrawsSettleWithin;
  uint64_t last = 0;
  int same = 0;
  std::vector<std::pair<uint64_t, int>> seen;  // draws, frames in a row
  while (same < 30) {
    if (std::chrono::steady_clock::now() >= deadline) {
      if (history != nullptr) {
        history->clear();
        for (const auto& [draws, frames] : seen) {
          *history += std::to_string(draws) + " x" + std::to_string(frames) + " ";
        }
      }
      return false;
    }
    const uint64_t before = platform::gles::DriverUploadsSoFar().draws;
    frame();
    const uint64_t draws = platform::gles::DriverUploadsSoFar().draws - before;
    if (!seen.empty() && seen.back().first == draws) {
      ++seen.back().second;
    } else {
      seen.emplace_back(draws, 1);
    }
    // A frame that drew nothing was dropped (the executing Metal device finds no free drawable
    // on a loaded machine): it says nothing of the tiles.
    if (draws > 0) {
      same = draws == last ? same + 1 : 0;
      last = draws;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace kvt_map_view_testing
