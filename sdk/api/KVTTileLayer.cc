/*
 * Implements the base of host tile layers: a fallback tile request, the shared "no tile" image,
 * and the tile size and invalidator kept under one mutex. Clearing the cache drops nothing here;
 * it logs an event and passes the request to the invalidator, if that is still alive.
 */
#include "sdk/api/KVTTileLayer.h"

#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/uikit/image.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tile_receiver.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/startup/KVTServices.h"

namespace kvt_tile_layer {

// The usage event of a host clearing a tile layer's cache.
constexpr int32_t kClearTileCacheAPIEvent = 701;

// A 1x1 transparent image: only its identity matters.
std::shared_ptr<platform::uikit::Image> MakeNoTileImage() {
  namespace cg = platform::coregraphics;
  // One pixel of four 8-bit components is 32 bits, so a row is 4 bytes and the single row needs
  // exactly the 4 zero bytes given; zero alpha makes it transparent.
  return platform::uikit::Image::imageWithCGImage(cg::Image::create(
      1, 1, 8, 32, 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::string(4, '\0'))));
}

}  // namespace kvt_tile_layer

// Created once during dynamic initialization, so another file's static initializer may still see
// it null.
const std::shared_ptr<platform::uikit::Image> kKVTTileLayerNoTile =
    kvt_tile_layer::MakeNoTileImage();

constinit const platform::foundation::ObjectClass KVTTileLayer::kClass{
    "KVTTileLayer", &platform::foundation::Object::kClass};

void KVTTileLayer::requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                                   const std::shared_ptr<KVTTileReceiver>& receiver) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "tile layer",
                         "%@ does not implement requestTileForX:y:zoom:receiver:", className());
  // Answers even on this error path, so the asker is not left waiting for a tile.
  if (receiver != nullptr) receiver->receiveTileWithX(x, y, zoom, kKVTTileLayerNoTile);
}

void KVTTileLayer::setTileInvalidator(std::weak_ptr<KVTTileInvalidator> invalidator) {
  platform::foundation::MutexLock lock(mutex_);
  invalidator_ = std::move(invalidator);
}

void KVTTileLayer::clearTileCache() {
  // Logging is optional: without active services, or with another kind of logger, clearing still
  // goes ahead.
  if (auto services = KVTServices::sharedServicesIfActive()) {
    if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger())) {
      logger->addAPIEvent(kvt_tile_layer::kClearTileCacheAPIEvent, nullptr);
    }
  }
  std::shared_ptr<KVTTileInvalidator> invalidator;
  {
    platform::foundation::MutexLock lock(mutex_);
    // The weak pointer is promoted under the lock but called after its release, so the invalidator
    // can call back into this layer, for example tileSize(), without meeting a held mutex.
    invalidator = invalidator_.lock();
  }
  if (invalidator != nullptr) invalidator->invalidateReceivedTiles();
}

int32_t KVTTileLayer::tileSize() const {
  platform::foundation::MutexLock lock(mutex_);
  return tileSize_;
}

void KVTTileLayer::setTileSize(int32_t size) {
  platform::foundation::MutexLock lock(mutex_);
  // Just stores the value; tiles already received are not invalidated.
  tileSize_ = size;
}
