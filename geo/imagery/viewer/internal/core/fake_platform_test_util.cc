/*
 * Stands in for the tile server and the GPU in renderer tests. A tile request is parked with a
 * Pending as its container until AnswerNext or AnswerAll completes it, on the thread that calls
 * them. The service's own mutex guards its queue and counters, while each request's mutex guards
 * the link between request and Pending; the two are never held together here, so a completion may
 * issue new requests.
 */
#include "geo/imagery/viewer/internal/core/fake_platform_test_util.h"

#include <algorithm>
#include <cmath>

namespace geo_imagery_viewer::testing {

// Detach cuts the link back to the request, so a later answer finds null and is dropped. The
// shared mutex keeps the lock alive even if the request is gone.
struct FakeTileService::Pending final : api::Container {
  void Detach() override { request = nullptr; }

  api::Tile key;
  std::shared_ptr<KVTx_corex::Mutex> mutex;
  api::Request<api::Tile, api::Image>* request = nullptr;  // under *mutex
};

std::array<uint8_t, 3> BandColour(double x) {
  static constexpr std::array<std::array<uint8_t, 3>, 12> kBands = {{
      {230, 25, 75},
      {60, 180, 75},
      {255, 225, 25},
      {0, 130, 200},
      {245, 130, 48},
      {145, 30, 180},
      {70, 240, 240},
      {240, 50, 230},
      {210, 245, 60},
      {250, 190, 190},
      {0, 128, 128},
      {170, 110, 40},
  }};
  double heading = std::fmod((x - 0.5) * 360, 360);
  if (heading < 0) heading += 360;
  // For x = 0.25 the heading is -90, wrapped to 270, which gives band 9. The cap at 11 matters
  // when a tiny negative heading rounds to exactly 360 on wrapping.
  return kBands[static_cast<size_t>(std::min(11.0, std::floor(heading / 30)))];
}

std::unique_ptr<api::Image> MakeTile(int width, int height, int tile, int x, int y, int zoom) {
  // The highest zoom is full size and each lower one halves it: 1024 x 512 with 256-pixel tiles
  // gives max_zoom 2, so zoom 1 is 512 x 256.
  int max_zoom = 0;
  while ((std::max(width, height) >> max_zoom) > tile) ++max_zoom;
  const int scaled_w = std::max(1, width >> (max_zoom - zoom));
  const int scaled_h = std::max(1, height >> (max_zoom - zoom));
  auto image = std::make_unique<api::Image>();
  image->width = std::min(tile, scaled_w - x * tile);
  image->height = std::min(tile, scaled_h - y * tile);
  if (image->width <= 0 || image->height <= 0) return nullptr;
  image->pixels.resize(static_cast<size_t>(image->width) * image->height * 4);
  for (int j = 0; j < image->height; ++j) {
    for (int i = 0; i < image->width; ++i) {
      // Sampling at the pixel's centre across the whole scaled width keeps the bands continuous
      // from tile to tile.
      const auto c = BandColour((x * tile + i + 0.5) / scaled_w);
      uint8_t* p = &image->pixels[(static_cast<size_t>(j) * image->width + i) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return image;
}

void FakeTileService::Request(api::Request<api::Tile, api::Image>* request) {
  auto pending = std::make_shared<Pending>();
  pending->key = request->RawRequest();
  pending->mutex = request->mutex;
  pending->request = request;
  {
    KVTx_corex::MutexLock lock(request->mutex.get());
    request->container = pending.get();
  }
  std::lock_guard lock(mu_);
  asked_.push_back(std::to_string(pending->key.zoom()) + "/" + std::to_string(pending->key.x()) +
                   "/" + std::to_string(pending->key.y()));
  pending_.push_back(std::move(pending));
}

// Only counts: the request stays queued and still uses up an answer.
void FakeTileService::Cancel(const api::Tile&) {
  std::lock_guard lock(mu_);
  ++cancelled_;
}

bool FakeTileService::AnswerNext(int zoom, std::unique_ptr<api::Image> image) {
  std::shared_ptr<Pending> pending;
  {
    std::lock_guard lock(mu_);
    auto it = std::find_if(pending_.begin(), pending_.end(), [&](const auto& p) {
      return zoom < 0 || static_cast<int>(p->key.zoom()) == zoom;
    });
    if (it == pending_.end()) return false;
    pending = *it;
    pending_.erase(it);
  }
  KVTx_corex::MutexLock lock(pending->mutex.get());
  if (pending->request != nullptr) {
    // Unlinked first, because this Pending dies when the function returns.
    pending->request->container = nullptr;
    pending->request->OnComplete(std::move(image));
  }
  return true;
}

int FakeTileService::AnswerAll(int width, int height, int tile) {
  int answered = 0;
  for (;;) {
    api::Tile key;
    {
      std::lock_guard lock(mu_);
      if (pending_.empty()) return answered;
      key = pending_.front()->key;
    }
    // Requests added during completion are answered by this loop too.
    AnswerNext(-1, MakeTile(width, height, tile, static_cast<int>(key.x()),
                            static_cast<int>(key.y()), static_cast<int>(key.zoom())));
    ++answered;
  }
}

int FakeTileService::pending() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(pending_.size());
}

int FakeTileService::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

std::vector<std::string> FakeTileService::asked() const {
  std::lock_guard lock(mu_);
  return asked_;
}

uint32_t RecordingDevice::CreateTexture(const api::Image& image) {
  live[next] = {image.width, image.height};
  return next++;
}

void RecordingDevice::ReleaseTexture(uint32_t texture) {
  live.erase(texture);
}

}  // namespace geo_imagery_viewer::testing
