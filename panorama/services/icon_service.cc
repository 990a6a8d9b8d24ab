#include "panorama/services/icon_service.h"

#include "panorama/services/network_service.h"
#include "panorama/services/request_container.h"
#include "panorama/services/tile_service.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/image.h"

#include <cstdio>

namespace api = geo_imagery_viewer::api;

KVTJetloIconServiceHolder::KVTJetloIconServiceHolder(std::weak_ptr<KVTJetloIconMap> owner,
                                                     std::shared_ptr<platform::uikit::Image> image,
                                                     std::string key)
    : owner_(std::move(owner)), image_(std::move(image)), key_(std::move(key)) {}

KVTJetloIconServiceHolder::~KVTJetloIconServiceHolder() {
  auto map = owner_.lock();
  if (map == nullptr) return;
  // This holder's own entry has expired by now; a live entry belongs to a newer holder.
  auto it = map->find(key_);
  if (it != map->end() && it->second.expired()) map->erase(it);
}

KVTJetloIconService::KVTJetloIconService() : map_(std::make_shared<KVTJetloIconMap>()) {}

KVTJetloIconService::~KVTJetloIconService() = default;

std::string KVTJetloIconService::KeyForImage(const platform::uikit::Image* image) {
  char key[64];
  std::snprintf(key, sizeof key, "%p", static_cast<const void*>(image));
  return key;
}

std::shared_ptr<KVTJetloIconService::Holder>
KVTJetloIconService::LoadIcon(std::shared_ptr<platform::uikit::Image> image) {
  std::string key = KeyForImage(image.get());
  std::weak_ptr<Holder>& entry = (*map_)[key];
  if (auto holder = entry.lock()) return holder;
  auto holder = std::make_shared<Holder>(map_, std::move(image), std::move(key));
  entry = holder;
  return holder;
}

void KVTJetloIconService::RemoveIcon(const std::string& key) {
  map_->erase(key);
}

void KVTJetloIconService::Request(api::Request<api::IconSource, api::Image>* request) {
  auto container = std::make_shared<api::RequestContainer<api::IconSource, api::Image>>(request);
  const std::string key = container->RawRequest().url();
  auto it = map_->find(key);
  std::shared_ptr<Holder> holder = it != map_->end() ? it->second.lock() : nullptr;
  if (holder == nullptr || holder->image() == nullptr) {
    container->OnComplete(nullptr);
    return;
  }
  std::shared_ptr<platform::foundation::Data> png = holder->pngData();
  std::shared_ptr<const platform::coregraphics::Image> image = holder->image()->CGImage();
  std::weak_ptr<Holder> weakHolder = holder;
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kBackground)
      ->async([container, png, image, weakHolder]() mutable {
        if (png == nullptr && image != nullptr) {
          png = platform::coregraphics::CreatePNGDataWithImage(*image);
        }
        container->OnComplete(
            png != nullptr ? geo_imagery_viewer::platform_ios::DecodeImage(
                                 png->view(), api::ColorSpaceUnspecified, api::kMaxIconImageSide)
                           : nullptr);
        platform::dispatch::Queue::main()->async([png, weakHolder] {
          auto alive = weakHolder.lock();
          if (alive == nullptr) return;
          alive->setPNGData(png);
          platform::foundation::NotificationCenter::defaultCenter()->postNotification(
              kJetloNetworkLoadNotification);
        });
      });
}
