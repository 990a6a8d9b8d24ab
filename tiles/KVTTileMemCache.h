#pragma once

// KVTTileMemCache: a tile service's memory cache of decoded tiles by coordinates (with their
// parameters), bounded by count with per-client reservations, plus the coordinates the source
// had no tile for. A look-up of such coordinates answers the service's not-found marker, even
// when a tile was stored for them afterwards, until `removeAllObjects`.
//
// KVTNotFoundMarkerTile: the marker. It holds nothing and answers fixed values; each service
// makes its own and recognises it by identity. KVTCustomNotFoundMarkerTile is the developer
// tile layer service's marker, whose epoch reads 0 rather than -1.
//
// Threads: every operation of the cache, the update predicate included, runs under the cache's
// own lock; the request, cache and reply paths of one service share it from several queues.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "tiles/KVTTile.h"
#include "tiles/KVTTileCoords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

template <typename Key, typename Value>
class KVTLRUCache;

class KVTNotFoundMarkerTile : public platform::foundation::Object, public KVTTile {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTNotFoundMarkerTile> init();
  explicit KVTNotFoundMarkerTile(Private) : KVTNotFoundMarkerTile(-1) {}

  int32_t majorEpoch() const override { return majorEpoch_; }
  const std::shared_ptr<const KVTTileCoords>& coords() const override;
  const KVTTileType* tileType() const override { return nullptr; }
  int32_t dataVersion() const override { return -1; }
  const std::shared_ptr<KVTTileExpirationState>& expirationState() const override;
  std::vector<std::string> mapDataCopyrights() const override { return {}; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return -1; }
  const std::optional<std::string>& versionID() const override;
  const std::shared_ptr<const KVTInt32Array>& paintExperiments() const override;
  const std::optional<std::string>& legalCountry() const override;
  bool isTileStoreTile() const override { return false; }
  void refreshValidationTime(int64_t) override {}

 protected:
  explicit KVTNotFoundMarkerTile(int32_t majorEpoch) : majorEpoch_(majorEpoch) {}

 private:
  const int32_t majorEpoch_;
};

class KVTCustomNotFoundMarkerTile final : public KVTNotFoundMarkerTile {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTCustomNotFoundMarkerTile> init();
  explicit KVTCustomNotFoundMarkerTile(Private) : KVTNotFoundMarkerTile(0) {}
};

// The LRU key: coordinates compared and hashed by value, parameters included.
struct KVTTileCoordsKey {
  KVTTileCoordsPtr coords;
  bool operator==(const KVTTileCoordsKey& other) const {
    return KVTTileCoordsEqual()(coords, other.coords);
  }
  template <typename H>
  friend H CorexHashValue(H state, const KVTTileCoordsKey& key) {
    return H::combine(std::move(state), key.coords == nullptr ? size_t{0} : key.coords->hash());
  }
};

class KVTTileMemCache final {
  struct Private {};

 public:
  // (existing tile, new tile) → whether the new tile replaces the existing one.
  using UpdatePredicate = std::function<bool(const KVTModelTile& existing, const KVTModelTile& tile)>;

  // Null for a count of 0. With `removeUnreservedOnMemoryWarnings` the cache drops its
  // unreserved tiles when the application reports a memory warning.
  static std::shared_ptr<KVTTileMemCache>
  initWithMaxCount(uint64_t maxCount, bool removeUnreservedOnMemoryWarnings,
                   KVTModelTile notFoundMarker, UpdatePredicate updatePredicate = nullptr);
  KVTTileMemCache(Private, uint64_t maxCount, KVTModelTile notFoundMarker,
                  UpdatePredicate updatePredicate);
  ~KVTTileMemCache();
  KVTTileMemCache(const KVTTileMemCache&) = delete;
  KVTTileMemCache& operator=(const KVTTileMemCache&) = delete;

  // The marker for not-found coordinates, else the tile (now the most recently used), else null.
  KVTModelTile objectForKey(const KVTTileCoordsPtr& coords);
  void setObject(KVTModelTile tile, const KVTTileCoordsPtr& coords);
  // The removed tile; a not-found mark stays.
  KVTModelTile removeObjectForKey(const KVTTileCoordsPtr& coords);
  void markKeyAsNotFound(const KVTTileCoordsPtr& coords);
  // Every tile and every not-found mark.
  void removeAllObjects();
  // The tiles no client reserves; not-found marks stay.
  void removeAllUnreservedObjects();
  void reserveSet(const KVTTileCoordsSet& coords, const void* client);
  void cancelReservationForClient(const void* client);
  void didReceiveMemoryWarning(const platform::foundation::Notification& notification);

  uint64_t count() const;
  uint64_t notFoundCount() const;
  const KVTModelTile& notFoundMarker() const { return notFoundMarker_; }
  // "KVTTileMemCache 0x...: lru: <entries>, notFound: <marks>".
  std::string description() const;

 private:
  using LRU = KVTLRUCache<KVTTileCoordsKey, KVTModelTile>;

  mutable platform::foundation::Mutex mutex_;
  const std::shared_ptr<LRU> lru_ PT_GUARDED_BY(mutex_);
  std::optional<KVTTileCoordsSet> notFoundSet_ GUARDED_BY(mutex_);
  const KVTModelTile notFoundMarker_;
  const UpdatePredicate updatePredicate_;
  platform::foundation::NotificationCenter::Token memoryWarningToken_;
};
