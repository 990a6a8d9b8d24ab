#pragma once

// A platform context for renderer tests: a tile service that keeps requests until the test
// answers them (from any thread) with tiles of a generated equirectangular image, one colour per
// 30 degrees of heading, and a rendering device that records textures and draws.

#include "geo/imagery/viewer/internal/api/platform.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace geo_imagery_viewer::testing {

// The colour of image column `x` (normalised): heading (x - 0.5) * 360 degrees, in 30-degree
// bands from heading 0.
std::array<uint8_t, 3> BandColour(double x);

// Tile (x, y, zoom) of a `width` x `height` image cut into `tile` x `tile` tiles.
std::unique_ptr<api::Image> MakeTile(int width, int height, int tile, int x, int y, int zoom);

class FakeTileService final : public api::TileService {
 public:
  struct Pending;

  void Request(api::Request<api::Tile, api::Image>* request) override;
  void Cancel(const api::Tile& key) override;

  // Answers the oldest pending request whose zoom matches (any zoom when -1) with `image`;
  // false when none is pending. A request the engine withdrew takes the answer and drops it.
  bool AnswerNext(int zoom, std::unique_ptr<api::Image> image);
  // Answers every pending request with tiles of a `width` x `height` image.
  int AnswerAll(int width, int height, int tile);
  int pending() const;
  int cancelled() const;
  // Requests asked for so far, as "zoom/x/y".
  std::vector<std::string> asked() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Pending>> pending_;
  std::vector<std::string> asked_;
  int cancelled_ = 0;
};

class RecordingDevice final : public api::RenderingDevice {
 public:
  struct Draw {
    uint32_t texture;
    size_t vertices;
    float opacity;
  };

  uint32_t CreateTexture(const api::Image& image) override;
  void ReleaseTexture(uint32_t texture) override;
  void BeginFrame(int, int) override { draws.clear(); }
  void DrawTriangles(uint32_t texture, std::span<const api::MeshVertex> vertices,
                     const std::array<float, 16>&, float opacity, bool) override {
    draws.push_back({texture, vertices.size(), opacity});
  }
  void EndFrame() override {}

  std::map<uint32_t, std::array<int, 2>> live;  // texture -> image size
  std::vector<Draw> draws;                      // of the last frame
  uint32_t next = 1;
};

class FakePlatform final : public api::PlatformContext {
 public:
  api::SchedulingService* GetSchedulingService() override { return nullptr; }
  api::TextService* GetTextService() override { return nullptr; }
  api::TileService* GetTileService() override { return &tiles; }
  api::IconService* GetIconService() override { return nullptr; }
  api::ConnectivityService* GetConnectivityService() override { return nullptr; }
  api::RenderingDevice* GetRenderingDevice() override {
    if (!device_ready) return nullptr;
    return device_override != nullptr ? device_override : &device;
  }

  FakeTileService tiles;
  RecordingDevice device;
  bool device_ready = true;
  api::RenderingDevice* device_override = nullptr;
};

}  // namespace geo_imagery_viewer::testing
