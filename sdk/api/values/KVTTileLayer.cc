/*
 * Connects a host's tile source to the map: a receiver asks for a tile by x, y and zoom, and the
 * layer answers it with an image, at once or later from a queue or a fetch. The base class keeps
 * the settings and weak links to map, overlay and invalidator under one mutex, and calls those
 * objects after releasing it. Opacity and fade-in are pushed to the live overlay, while a new
 * z-index or tile size detaches the layer and attaches it again. The subclasses differ in where
 * the image comes from: a synchronous method or a URL.
 */
#include "sdk/api/values/KVTTileLayer.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/uuid.h"
#include "platform/uikit/image.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tile_receiver.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <cstdint>
#include <utility>

using platform::foundation::MutexLock;

namespace kvt_tile_layer {

// Usage events of tile layers.
constexpr int32_t kClearTileCacheEvent = 701;
constexpr int32_t kSetOpacityEvent = 704;
constexpr int32_t kSetFadeInEvent = 705;

// Compared with a fetch error's code to tell a missing tile from a failed fetch.
constexpr int64_t kHTTPNotFound = 404;

// A layer's images may be drawn at up to four pixels per point of its tile size (screens
// reach three); larger sides are not tiles of that size.
constexpr int64_t kTileImageSideAllowance = 4;

// A 1x1 transparent image: only its identity matters.
std::shared_ptr<platform::uikit::Image> MakeNoTileImage() {
  namespace cg = platform::coregraphics;
  // Four 8-bit components make 32 bits, so the single row is 4 bytes long and four zero bytes fill
  // the whole image.
  return platform::uikit::Image::imageWithCGImage(
      cg::Image::create(1, 1, 8, 32, 4, cg::ColorSpace::deviceRGB(),
                        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                        platform::foundation::Data::create(std::string(4, '\0'))));
}

// What the platform raises for a message a class does not answer, here making an abstract
// class or calling a member a subclass had to provide.
[[noreturn]] void RaiseUnrecognized(std::string_view className, std::string_view selector) {
  throw KVTException(kInvalidArgumentException,
                     platform::foundation::StringWithFormat(
                         "-[%@ %@]: unrecognized selector sent to instance", className, selector));
}

}  // namespace kvt_tile_layer

namespace ktl = kvt_tile_layer;

const std::shared_ptr<platform::uikit::Image> kKVTTileLayerNoTile = ktl::MakeNoTileImage();

constinit const platform::foundation::ObjectClass KVTTileLayer::kClass{
    "KVTTileLayer", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTSyncTileLayer::kClass{"KVTSyncTileLayer",
                                                                           &KVTTileLayer::kClass};
constinit const platform::foundation::ObjectClass KVTURLTileLayer::kClass{"KVTURLTileLayer",
                                                                          &KVTTileLayer::kClass};

// ----- KVTTileLayer

KVTTileLayer::KVTTileLayer()
    : objectInstanceID_(platform::foundation::UUID::random().uuidString()) {}

// Throws instead of returning a layer; concrete layers come from a subclass's own factory.
std::shared_ptr<KVTTileLayer> KVTTileLayer::init() {
  ktl::RaiseUnrecognized("KVTTileLayer", "init");
}

void KVTTileLayer::requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                                   const std::shared_ptr<KVTTileReceiver>& receiver) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "tile layer",
                         "%@ does not implement requestTileForX:y:zoom:receiver:", className());
  // The receiver still gets an answer after the error is reported, so its request does not stay
  // open.
  if (receiver != nullptr) receiver->receiveTileWithX(x, y, zoom, kKVTTileLayerNoTile);
}

void KVTTileLayer::clearTileCache() {
  reportEvent(ktl::kClearTileCacheEvent);
  // The invalidator is fetched as a strong reference and called with the mutex released. Without
  // one, the event is all that happens.
  if (auto invalidator = tileInvalidator()) invalidator->invalidateReceivedTiles();
}

std::shared_ptr<KVTTileLayerMap> KVTTileLayer::map() const {
  MutexLock lock(mutex_);
  // Null when no map is set and also when the map has been destroyed, since the layer does not
  // keep it alive.
  return map_.lock();
}

// Moves the layer in two steps: the old map is told after map_ is cleared, and the new one after
// map_ names it. Each map can thus read map() during updateTileLayer to learn whether the layer is
// still its own. Both calls run unlocked, because the getters a map may use take the mutex.
void KVTTileLayer::setMap(const std::shared_ptr<KVTTileLayerMap>& map) {
  std::shared_ptr<KVTTileLayerMap> previous;
  {
    MutexLock lock(mutex_);
    previous = map_.lock();
    // Setting the current map again does nothing, nor does null on a layer without one.
    if (previous == map) return;
    map_.reset();
  }
  // Needs the layer to be owned by a shared_ptr already, so a map cannot be set from a
  // constructor.
  auto self = std::static_pointer_cast<KVTTileLayer>(shared_from_this());
  if (previous != nullptr) previous->updateTileLayer(self);
  if (map != nullptr) {
    {
      MutexLock lock(mutex_);
      map_ = map;
    }
    map->updateTileLayer(self);
  }
}

// Detaches and attaches again so that the map takes the layer up with its new settings. The trip
// through null is needed because setMap returns early for the map it already has. The local
// reference remembers the map, as the first call clears map_. Without a map both calls return at
// once.
void KVTTileLayer::rebindMap() {
  auto map = this->map();
  setMap(nullptr);
  setMap(map);
}

int32_t KVTTileLayer::zIndex() const {
  MutexLock lock(mutex_);
  return zIndex_;
}

void KVTTileLayer::setZIndex(int32_t zIndex) {
  {
    MutexLock lock(mutex_);
    if (zIndex_ == zIndex) return;
    // Stored before the rebind, so the map reads the new value when it takes the layer up again.
    zIndex_ = zIndex;
  }
  // Must run after the block above has released the mutex, since setMap locks it again.
  rebindMap();
}

int32_t KVTTileLayer::tileSize() const {
  MutexLock lock(mutex_);
  return tileSize_;
}

void KVTTileLayer::setTileSize(int32_t size) {
  {
    MutexLock lock(mutex_);
    if (tileSize_ == size) return;
    // The size also sets the image limit of a URL layer's later requests: 256 admits sides up to
    // 256 x 4 = 1024, unless kMaxImageSide is lower.
    tileSize_ = size;
  }
  rebindMap();
}

float KVTTileLayer::opacity() const {
  MutexLock lock(mutex_);
  return opacity_;
}

void KVTTileLayer::setOpacity(float opacity) {
  // Recorded before the equality test, so setting an unchanged opacity counts as a use too.
  reportEvent(ktl::kSetOpacityEvent);
  std::shared_ptr<KVTTileLayerOverlay> overlay;
  {
    MutexLock lock(mutex_);
    if (opacity_ == opacity) return;
    opacity_ = opacity;
    overlay = tileOverlay_.lock();
  }
  // With no overlay yet, the value just stays in the layer until setTileOverlay passes it on.
  if (overlay != nullptr) overlay->setAlpha(opacity);
}

bool KVTTileLayer::fadeIn() const {
  MutexLock lock(mutex_);
  return fadeIn_;
}

void KVTTileLayer::setFadeIn(bool fadeIn) {
  reportEvent(ktl::kSetFadeInEvent);
  std::shared_ptr<KVTTileLayerOverlay> overlay;
  {
    MutexLock lock(mutex_);
    if (fadeIn_ == fadeIn) return;
    fadeIn_ = fadeIn;
    overlay = tileOverlay_.lock();
  }
  // Like opacity, this reaches the overlay directly and needs no rebind.
  if (overlay != nullptr) overlay->setFadeIn(fadeIn);
}

std::shared_ptr<KVTTileLayerOverlay> KVTTileLayer::tileOverlay() const {
  MutexLock lock(mutex_);
  return tileOverlay_.lock();
}

// Settings made before the overlay existed reach it here. They are copied under the same lock that
// stores the overlay and applied after it is released. Null just unlinks the overlay.
void KVTTileLayer::setTileOverlay(const std::shared_ptr<KVTTileLayerOverlay>& overlay) {
  float opacity;
  bool fadeIn;
  {
    MutexLock lock(mutex_);
    tileOverlay_ = overlay;
    opacity = opacity_;
    fadeIn = fadeIn_;
  }
  if (overlay == nullptr) return;
  overlay->setAlpha(opacity);
  overlay->setFadeIn(fadeIn);
}

std::shared_ptr<KVTTileInvalidator> KVTTileLayer::tileInvalidator() const {
  MutexLock lock(mutex_);
  return invalidator_.lock();
}

void KVTTileLayer::setTileInvalidator(std::weak_ptr<KVTTileInvalidator> invalidator) {
  MutexLock lock(mutex_);
  invalidator_ = std::move(invalidator);
}

// Prefers the map, which the strong reference keeps alive during the call, and otherwise uses the
// active services' logger. Both routes carry the layer's instance ID. With neither a map nor a
// suitable logger the event is dropped.
void KVTTileLayer::reportEvent(int32_t eventType) {
  if (auto map = this->map()) {
    map->reportMapInstanceEvent(eventType, objectInstanceID_, nullptr);
    return;
  }
  auto services = KVTServices::sharedServicesIfActive();
  auto logger = services == nullptr
                    ? nullptr
                    : std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger());
  if (logger == nullptr) return;
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setObjectInstanceID(objectInstanceID_);
  logger->addEvent(*event);
}

// ----- KVTSyncTileLayer

std::shared_ptr<KVTSyncTileLayer> KVTSyncTileLayer::init() {
  ktl::RaiseUnrecognized("KVTSyncTileLayer", "init");
}

void KVTSyncTileLayer::requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                                       const std::shared_ptr<KVTTileReceiver>& receiver) {
  // Held weakly so that waiting requests do not prolong the layer's life; the receiver is held
  // strongly so that it still gets its answer.
  std::weak_ptr<KVTSyncTileLayer> weakSelf =
      std::static_pointer_cast<KVTSyncTileLayer>(shared_from_this());
  // The subclass's tileForX runs on the queue, so slow drawing does not hold up the caller.
  platform::dispatch::Queue::global()->async([weakSelf, x, y, zoom, receiver] {
    auto self = weakSelf.lock();
    // A layer destroyed before its turn answers with no tile. Otherwise the lock above keeps it
    // alive throughout tileForX.
    auto tile = self == nullptr ? kKVTTileLayerNoTile : self->tileForX(x, y, zoom);
    // The layer may be the last owner of the receiver's service: let it go first.
    self.reset();
    if (receiver != nullptr) receiver->receiveTileWithX(x, y, zoom, std::move(tile));
  });
}

// ----- KVTURLTileLayer

KVTURLTileLayer::KVTURLTileLayer(Private) : fetcherService_(KVTx_HBXSessionFetcherService::init()) {
  // Set in the constructor, before any fetcher is made, so that a host's URLs may use plain http,
  // local files or localhost.
  fetcherService_->setAllowedInsecureSchemes({"http", "file"});
  fetcherService_->setAllowLocalhostRequest(true);
}

std::shared_ptr<KVTURLTileLayer> KVTURLTileLayer::init() {
  // A layer made this way has no URL constructor and answers each request with no tile.
  return std::make_shared<KVTURLTileLayer>(Private{});
}

std::shared_ptr<KVTURLTileLayer>
KVTURLTileLayer::tileLayerWithURLConstructor(URLConstructor constructor) {
  // An empty function is refused here with a null layer.
  if (!constructor) return nullptr;
  auto layer = init();
  layer->urlConstructor_ = std::move(constructor);
  return layer;
}

std::optional<std::string> KVTURLTileLayer::userAgent() const {
  return fetcherService_->userAgent();
}

void KVTURLTileLayer::setUserAgent(std::optional<std::string> userAgent) {
  fetcherService_->setUserAgent(std::move(userAgent));
}

void KVTURLTileLayer::requestTileForX(uint32_t x, uint32_t y, uint32_t zoom,
                                      const std::shared_ptr<KVTTileReceiver>& receiver) {
  // The constructor is set once, before the layer is shared.
  const std::optional<platform::foundation::URL> url =
      urlConstructor_ ? urlConstructor_(x, y, zoom) : std::nullopt;
  // No URL means no tile: the answer is given at once, on the caller's thread, without a fetch.
  if (!url.has_value()) {
    if (receiver != nullptr) receiver->receiveTileWithX(x, y, zoom, kKVTTileLayerNoTile);
    return;
  }
  // The server's bytes may declare far more pixels than a tile of the size asked for holds:
  // such images are refused from their header, before they are decoded.
  const int maxSide =
      static_cast<int>(std::clamp<int64_t>(int64_t{tileSize()} * ktl::kTileImageSideAllowance, 1,
                                           platform::uikit::Image::kMaxImageSide));
  // The host's tile server is a third party's: one tile may not grow without bound.
  platform::foundation::URLRequest request(*url);
  // The limit has to be on the request before it is moved into the fetcher below.
  request.setMaximumBodyBytes(KVT_TILE_LAYER_MAX_BYTES);
  auto fetcher = fetcherService_->fetcherWithRequest(std::move(request));
  // Tile x 3, y 5 at zoom 4 is labelled "KVTURLTileProvider (3,5) 4". The casts match %lu, which
  // takes an unsigned long and not a uint32_t.
  fetcher->setComment(platform::foundation::StringWithFormat(
      "KVTURLTileProvider (%lu,%lu) %lu", static_cast<unsigned long>(x),
      static_cast<unsigned long>(y), static_cast<unsigned long>(zoom)));
  // The handler holds the receiver but not the layer. It uses the maxSide worked out for this
  // request, so a later change of tile size does not affect a fetch under way.
  fetcher->beginFetchWithCompletionHandler(
      [receiver, x, y, zoom, maxSide](std::shared_ptr<platform::foundation::Data> data,
                                      std::optional<platform::foundation::Error> error) {
        if (receiver == nullptr) return;
        std::shared_ptr<platform::uikit::Image> image;
        if (error.has_value()) {
          // Only this code gives the no-tile image. After other errors, or without data, the image
          // stays null, so the receiver can tell a tile that does not exist from one that failed
          // to load.
          if (error->code() == ktl::kHTTPNotFound) image = kKVTTileLayerNoTile;
        } else if (data != nullptr) {
          image = platform::uikit::Image::imageWithData(data->view(), 1, maxSide);
        }
        receiver->receiveTileWithX(x, y, zoom, std::move(image));
      });
}
