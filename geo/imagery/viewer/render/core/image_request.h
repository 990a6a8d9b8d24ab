#pragma once

// The engine's pending image request behind the tile, icon and text services. The host answers
// on any thread under the request's mutex; the rendering thread takes the answer over and, for
// icons and labels, keeps the image to make (and remake, after a context change) its texture.

#include "geo/imagery/viewer/render/api/platform.h"

#include <memory>

namespace geo_imagery_viewer::core {

template <typename Key>
class ImageRequest final : public api::Request<Key, api::Image> {
 public:
  // Larger icon and label images are refused: no sprite or text needs more, and a texture that
  // size is a host's mistake.
  static constexpr int kMaxSide = api::kMaxIconImageSide;

  explicit ImageRequest(Key key) : key_(std::move(key)) {}
  ~ImageRequest() override { this->Withdraw(); }

  // Called by the host under *mutex.
  void OnComplete(std::unique_ptr<api::Image> image) override {
    answer_ = std::move(image);
    answered_ = true;
  }
  Key RawRequest() const override { return key_; }
  const Key& key() const { return key_; }

  // True once answered; `image` then holds the answer (null for a failure).
  bool Take(std::unique_ptr<api::Image>* image) {
    KVTx_corex::MutexLock lock(this->mutex.get());
    if (!answered_) return false;
    *image = std::move(answer_);
    return true;
  }

  // Rendering thread only, as are the calls below: keeps an arrived usable image; returns it,
  // or null while none is there.
  const api::Image* Settle() {
    if (kept_ == nullptr && !failed_) {
      std::unique_ptr<api::Image> image;
      if (Take(&image)) {
        failed_ = image == nullptr || image->width <= 0 || image->height <= 0 ||
                  image->width > kMaxSide || image->height > kMaxSide ||
                  image->pixels.size() != static_cast<size_t>(image->width) * image->height * 4;
        if (!failed_) kept_ = std::move(image);
      }
    }
    return kept_.get();
  }
  // The kept image's texture on `device`, made on first use; 0 while no usable image is there.
  uint32_t Texture(api::RenderingDevice* device) {
    if (texture_ == 0 && Settle() != nullptr) {
      texture_ = device->CreateTexture(*kept_);
      device_ = device;
    }
    return texture_;
  }
  // Frees the texture through `device` when it made it; a texture of another device is only
  // forgotten, since that device may be gone.
  void ReleaseTexture(api::RenderingDevice* device) {
    if (texture_ != 0 && device == device_) device->ReleaseTexture(texture_);
    texture_ = 0;
    device_ = nullptr;
  }

 private:
  const Key key_;
  // Both under *mutex.
  std::unique_ptr<api::Image> answer_;
  bool answered_ = false;
  // Rendering thread.
  std::unique_ptr<api::Image> kept_;
  bool failed_ = false;
  uint32_t texture_ = 0;
  api::RenderingDevice* device_ = nullptr;
};

}  // namespace geo_imagery_viewer::core
