#include "tiles/KVTTileMemCache.h"

#include "platform/foundation/string_format.h"
#include "platform/uikit/application.h"
#include "sdk/resources/KVTLRUCache_impl.h"
#include "tiles/KVTTileExpirationState.h"

template class KVTReservations<KVTTileCoordsKey>;
template class KVTLRUCache<KVTTileCoordsKey, KVTModelTile>;

namespace kvt_tile_mem_cache {
constexpr std::string_view kProtocols[] = {kKVTTileProtocol};
}  // namespace kvt_tile_mem_cache

constinit const platform::foundation::ObjectClass KVTNotFoundMarkerTile::kClass{
    "KVTNotFoundMarkerTile", &platform::foundation::Object::kClass,
    kvt_tile_mem_cache::kProtocols};
constinit const platform::foundation::ObjectClass KVTCustomNotFoundMarkerTile::kClass{
    "KVTCustomNotFoundMarkerTile", &KVTNotFoundMarkerTile::kClass};

std::shared_ptr<KVTNotFoundMarkerTile> KVTNotFoundMarkerTile::init() {
  return std::make_shared<KVTNotFoundMarkerTile>(Private{});
}

std::shared_ptr<KVTCustomNotFoundMarkerTile> KVTCustomNotFoundMarkerTile::init() {
  return std::make_shared<KVTCustomNotFoundMarkerTile>(Private{});
}

// The marker answers "none" through references, so the empty values live for the process.
const std::shared_ptr<const KVTTileCoords>& KVTNotFoundMarkerTile::coords() const {
  static const std::shared_ptr<const KVTTileCoords> none;
  return none;
}
const std::shared_ptr<KVTTileExpirationState>& KVTNotFoundMarkerTile::expirationState() const {
  static const std::shared_ptr<KVTTileExpirationState> none;
  return none;
}
const std::optional<std::string>& KVTNotFoundMarkerTile::versionID() const {
  static const std::optional<std::string> none;
  return none;
}
const std::shared_ptr<const KVTInt32Array>& KVTNotFoundMarkerTile::paintExperiments() const {
  static const std::shared_ptr<const KVTInt32Array> none;
  return none;
}
const std::optional<std::string>& KVTNotFoundMarkerTile::legalCountry() const {
  return versionID();
}

std::shared_ptr<KVTTileMemCache>
KVTTileMemCache::initWithMaxCount(uint64_t maxCount, bool removeUnreservedOnMemoryWarnings,
                                  KVTModelTile notFoundMarker, UpdatePredicate updatePredicate) {
  if (maxCount == 0) return nullptr;
  auto cache = std::make_shared<KVTTileMemCache>(Private{}, maxCount, std::move(notFoundMarker),
                                                 std::move(updatePredicate));
  if (removeUnreservedOnMemoryWarnings) {
    std::weak_ptr<KVTTileMemCache> weak = cache;
    cache->memoryWarningToken_ =
        platform::foundation::NotificationCenter::defaultCenter()->addObserver(
            platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
            [weak](const platform::foundation::Notification& notification) {
              if (auto strong = weak.lock()) strong->didReceiveMemoryWarning(notification);
            });
  }
  return cache;
}

KVTTileMemCache::KVTTileMemCache(Private, uint64_t maxCount, KVTModelTile notFoundMarker,
                                 UpdatePredicate updatePredicate)
    : lru_(LRU::initWithMaxEntries(maxCount, "TileMemCache")),
      notFoundMarker_(std::move(notFoundMarker)),
      updatePredicate_(std::move(updatePredicate)) {}

KVTTileMemCache::~KVTTileMemCache() {
  if (memoryWarningToken_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(memoryWarningToken_);
  }
}

KVTModelTile KVTTileMemCache::objectForKey(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr) return nullptr;
  platform::foundation::MutexLock lock(mutex_);
  if (notFoundSet_ && notFoundSet_->contains(coords)) return notFoundMarker_;
  return lru_->objectForKey(KVTTileCoordsKey{coords});
}

void KVTTileMemCache::setObject(KVTModelTile tile, const KVTTileCoordsPtr& coords) {
  if (coords == nullptr || tile == nullptr) return;
  platform::foundation::MutexLock lock(mutex_);
  const KVTTileCoordsKey key{coords};
  if (updatePredicate_) {
    // Peek without refreshing recency: a refused store must not keep the old tile alive longer.
    KVTModelTile existing = lru_->findObjectForKey(key);
    if (existing != nullptr && !updatePredicate_(existing, tile)) return;
  }
  lru_->setObject(std::move(tile), key);
}

KVTModelTile KVTTileMemCache::removeObjectForKey(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr) return nullptr;
  platform::foundation::MutexLock lock(mutex_);
  return lru_->removeObjectForKey(KVTTileCoordsKey{coords});
}

void KVTTileMemCache::markKeyAsNotFound(const KVTTileCoordsPtr& coords) {
  if (coords == nullptr) return;
  platform::foundation::MutexLock lock(mutex_);
  if (!notFoundSet_) notFoundSet_.emplace();
  notFoundSet_->insert(coords);  // coordinates are immutable: sharing them is the copy
}

void KVTTileMemCache::removeAllObjects() {
  platform::foundation::MutexLock lock(mutex_);
  lru_->removeAllObjects();
  notFoundSet_.reset();
}

void KVTTileMemCache::removeAllUnreservedObjects() {
  platform::foundation::MutexLock lock(mutex_);
  lru_->removeAllUnreservedObjects();
}

void KVTTileMemCache::reserveSet(const KVTTileCoordsSet& coords, const void* client) {
  LRU::KeySet keys;
  keys.reserve(coords.size());
  for (const KVTTileCoordsPtr& c : coords) {
    if (c != nullptr) keys.insert(KVTTileCoordsKey{c});
  }
  platform::foundation::MutexLock lock(mutex_);
  lru_->reserveSet(keys, client);
}

void KVTTileMemCache::cancelReservationForClient(const void* client) {
  platform::foundation::MutexLock lock(mutex_);
  lru_->cancelReservationForClient(client);
}

void KVTTileMemCache::didReceiveMemoryWarning(const platform::foundation::Notification&) {
  removeAllUnreservedObjects();
}

uint64_t KVTTileMemCache::count() const {
  platform::foundation::MutexLock lock(mutex_);
  return lru_->count();
}

uint64_t KVTTileMemCache::notFoundCount() const {
  platform::foundation::MutexLock lock(mutex_);
  return notFoundSet_ ? notFoundSet_->size() : 0;
}

std::string KVTTileMemCache::description() const {
  platform::foundation::MutexLock lock(mutex_);
  return platform::foundation::StringWithFormat(
      "%@ %p: lru: %lu, notFound: %lu", "KVTTileMemCache", static_cast<const void*>(this),
      static_cast<unsigned long>(lru_->count()),
      static_cast<unsigned long>(notFoundSet_ ? notFoundSet_->size() : 0));
}
