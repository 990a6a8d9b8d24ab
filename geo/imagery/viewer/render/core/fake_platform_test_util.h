#pragma once

// A platform context for renderer tests: a tile service that keeps requests until the test
// answers them (from any thread) with tiles of a generated equirectangular image, one colour per
// 30 degrees of heading, and a rendering device that records textures and draws.

#include "geo/imagery/viewer/render/api/platform.h"

#include <algorithm>
#include <functional>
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

// Keeps each request until the test answers it. Answers may come from any thread; one for a
// request the engine withdrew is dropped, as the host would.
template <typename Key>
class FakeImageService : public api::Service<Key, api::Image> {
 public:
  void Request(api::Request<Key, api::Image>* request) override {
    auto pending = std::make_shared<Pending>();
    pending->key = request->RawRequest();
    pending->mutex = request->mutex;
    pending->request = request;
    {
      KVTx_corex::MutexLock lock(request->mutex.get());
      request->container = pending.get();
    }
    std::lock_guard lock(mu_);
    keys_.push_back(pending->key);
    pending_.push_back(std::move(pending));
  }
  void Cancel(const Key&) override {
    std::lock_guard lock(mu_);
    ++cancelled_;
  }

  // Answers the oldest pending request whose key `match` accepts; false when none is pending.
  bool AnswerNext(const std::function<bool(const Key&)>& match, std::unique_ptr<api::Image> image) {
    std::shared_ptr<Pending> pending;
    {
      std::lock_guard lock(mu_);
      auto it = std::find_if(pending_.begin(), pending_.end(),
                             [&](const auto& p) { return match(p->key); });
      if (it == pending_.end()) return false;
      pending = *it;
      pending_.erase(it);
    }
    KVTx_corex::MutexLock lock(pending->mutex.get());
    if (pending->request != nullptr) {
      pending->request->container = nullptr;
      pending->request->OnComplete(std::move(image));
    }
    return true;
  }
  // Answers every pending request with `make(key)`; returns how many.
  int AnswerAll(const std::function<std::unique_ptr<api::Image>(const Key&)>& make) {
    int answered = 0;
    for (;;) {
      Key key;
      {
        std::lock_guard lock(mu_);
        if (pending_.empty()) return answered;
        key = pending_.front()->key;
      }
      AnswerNext([](const Key&) { return true; }, make(key));
      ++answered;
    }
  }
  int pending() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(pending_.size());
  }
  // The keys of pending requests the engine still holds (not withdrawn).
  std::vector<Key> held() const {
    std::lock_guard lock(mu_);
    std::vector<Key> out;
    for (const auto& p : pending_) {
      KVTx_corex::MutexLock request_lock(p->mutex.get());
      if (p->request != nullptr) out.push_back(p->key);
    }
    return out;
  }
  int cancelled() const {
    std::lock_guard lock(mu_);
    return cancelled_;
  }
  // Every key asked for so far.
  std::vector<Key> keys() const {
    std::lock_guard lock(mu_);
    return keys_;
  }

 private:
  struct Pending final : api::Container {
    void Detach() override { request = nullptr; }
    Key key;
    std::shared_ptr<KVTx_corex::Mutex> mutex;
    api::Request<Key, api::Image>* request = nullptr;  // under *mutex
  };

  mutable std::mutex mu_;
  std::vector<std::shared_ptr<Pending>> pending_;
  std::vector<Key> keys_;
  int cancelled_ = 0;
};

class FakeTileService final : public FakeImageService<api::Tile> {
 public:
  // Answers the oldest pending request of `zoom` (any zoom when -1).
  bool AnswerNext(int zoom, std::unique_ptr<api::Image> image) {
    return FakeImageService::AnswerNext(
        [&](const api::Tile& t) { return zoom < 0 || static_cast<int>(t.zoom()) == zoom; },
        std::move(image));
  }
  // Answers every pending request with tiles of a `width` x `height` image.
  int AnswerAll(int width, int height, int tile);
  // Requests asked for so far, as "zoom/x/y".
  std::vector<std::string> asked() const;
};

// A plain image of one colour.
std::unique_ptr<api::Image> SolidImage(int width, int height, std::array<uint8_t, 4> rgba);

class RecordingDevice final : public api::RenderingDevice {
 public:
  struct Draw {
    uint32_t texture;
    size_t vertices;
    float opacity;
    std::vector<api::MeshVertex> mesh;
  };

  uint32_t CreateTexture(const api::Image& image) override;
  void ReleaseTexture(uint32_t texture) override;
  std::vector<uint32_t> released;  // in order
  void BeginFrame(int, int) override { draws.clear(); }
  void DrawTriangles(uint32_t texture, std::span<const api::MeshVertex> vertices,
                     const std::array<float, 16>&, float opacity, bool) override {
    draws.push_back({texture, vertices.size(), opacity, {vertices.begin(), vertices.end()}});
  }
  bool EndFrame() override { return presents; }
  bool presents = true;  // false: the surface drops each frame

  std::map<uint32_t, std::array<int, 2>> live;  // texture -> image size
  std::vector<Draw> draws;                      // of the last frame
  uint32_t next = 1;
};

class FakePlatform final : public api::PlatformContext {
 public:
  api::SchedulingService* GetSchedulingService() override { return nullptr; }
  api::TextService* GetTextService() override { return &texts; }
  api::TileService* GetTileService() override { return tiles_ready ? &tiles : nullptr; }
  api::IconService* GetIconService() override { return &icons; }
  api::ConnectivityService* GetConnectivityService() override { return nullptr; }
  api::RenderingDevice* GetRenderingDevice() override {
    if (!device_ready) return nullptr;
    return device_override != nullptr ? device_override : &device;
  }

  FakeTileService tiles;
  FakeImageService<api::IconSource> icons;
  FakeImageService<api::Text> texts;
  RecordingDevice device;
  bool device_ready = true;
  bool tiles_ready = true;
  api::RenderingDevice* device_override = nullptr;
};

}  // namespace geo_imagery_viewer::testing
