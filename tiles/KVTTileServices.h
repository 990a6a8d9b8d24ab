#pragma once

// KVTTileServices: one set of tile services, one service per tile type, each made on first
// demand together with the type's persistent tile cache and kept for the set's life. Tile
// overlays reach a set through `KVTTileServiceRegistry`. Every service of a set shares the
// map-data connection, the client parameters, the style-table service, the clock, one cache
// store and (Base only) the offline tile cache.
//
// Threads: any thread may ask for a service. One mutex guards lookup and creation together,
// so concurrent callers asking for one type get one service (the maker runs under it; it must
// not call back into the set). Services and caches do their own locking.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class KVTCacheStorageDescriptor;
class KVTCoreClientParameters;
class KVTDASHConnection;
class KVTMapID;
class KVTOfflineTileDataCache;
class KVTPaintTileServing;
class KVTStyleTableService;
class KVTTileDataCache;
class KVTTileRequestBuilder;
class KVTTileService;
class KVTTileType;
class KVTTimingClock;

// What tile overlays ask of a set.
class KVTTileServiceRegistry {
 public:
  virtual ~KVTTileServiceRegistry() = default;
  // None for a type no service can serve.
  virtual std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* tileType) = 0;
  // Free bytes of the volume of the set's store.
  virtual uint64_t cacheSpaceAvailable() const = 0;
  virtual std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const = 0;
  virtual void deleteTileCaches() = 0;
  virtual void toggleNetworkFetchingForTesting(bool enabled) = 0;
  // `handler` runs once, on the main queue, when every service has answered.
  virtual void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) = 0;
  virtual void deleteOnlineTileCaches() {}
  virtual void recordTileDataCacheType(const KVTTileType* /*tileType*/) {}
};

// What a set hands the maker of one DASH tile service.
struct KVTTileServiceArguments {
  std::shared_ptr<KVTDASHConnection> connection;
  // False when the type's batches must stay on the DASH connection (service flag 0x20).
  bool hasPaintService = true;
  std::shared_ptr<KVTCoreClientParameters> clientParameters;
  std::shared_ptr<KVTTileRequestBuilder> requestBuilder;
  std::shared_ptr<KVTTimingClock> timingClock;
  std::shared_ptr<KVTTileDataCache> tileDataCache;
  std::shared_ptr<KVTOfflineTileDataCache> offlineTileDataCache;
  std::shared_ptr<KVTStyleTableService> styleTableService;
  uint64_t memCacheSize = 0;
  uint32_t serviceFlags = 0;
  const KVTTileType* tileType = nullptr;
  uint32_t tileEdgeLength = 256;
  // Raster types ask for image formats and get a zoom shift; the others ask for vector formats.
  bool imageTileFormats = false;
  int32_t textSize = 1;
  bool needsZoomShift = false;
  // Styled base-map types of a set with a map style or map ID: the service follows the style's
  // fingerprint of `mapID` (none for a map style's set).
  bool styledMap = false;
  std::shared_ptr<const KVTMapID> mapID;
};
using KVTTileServiceMaker =
    std::function<std::shared_ptr<KVTPaintTileServing>(KVTTileServiceArguments arguments)>;

// The persistent cache of one tile type in a store (the kit's: KVTTileDataCacheImpl, not yet
// started); null for none.
using KVTTileDataCacheMaker = std::function<std::shared_ptr<KVTTileDataCache>(
    std::shared_ptr<KVTCacheStorageDescriptor> descriptor, const KVTTileType& tileType,
    uint64_t maxCount, uint64_t maxSize, std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<KVTCoreClientParameters> clientParameters)>;

class KVTTileServices : public platform::foundation::Object, public KVTTileServiceRegistry {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  struct Configuration {
    std::shared_ptr<KVTDASHConnection> connection;
    std::shared_ptr<KVTCoreClientParameters> clientParameters;
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor;
    std::shared_ptr<KVTStyleTableService> styleTableService;
    std::shared_ptr<KVTTimingClock> timingClock;
    std::shared_ptr<KVTOfflineTileDataCache> offlineTileDataCache;
    // How services and persistent caches are made; the defaults make the kit's own (DASH tile
    // services, styled ones for the styled base-map types, and store-backed caches).
    KVTTileServiceMaker serviceMaker;
    KVTTileDataCacheMaker tileDataCacheMaker;
  };

  explicit KVTTileServices(Configuration configuration);
  ~KVTTileServices() override;

  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* tileType) override;
  uint64_t cacheSpaceAvailable() const override;
  std::vector<std::shared_ptr<KVTTileService>> activeTileServices() const override;
  void deleteTileCaches() override;
  void toggleNetworkFetchingForTesting(bool /*enabled*/) override {}
  void invalidateTileEpochsInCachesWithCompletionHandler(std::function<void()> handler) override;
  void deleteOnlineTileCaches() override;
  void recordTileDataCacheType(const KVTTileType* tileType) override;

  // The map-core switch in force when the set was made: every type but Base then gets no paint
  // service.
  bool isUsingRavudVuvIzar() const { return usingRavudVuvIzar_; }
  std::set<uint32_t> tileDataCacheTypes() const;
  const std::shared_ptr<KVTCoreClientParameters>& clientParameters() const {
    return configuration_.clientParameters;
  }
  const std::shared_ptr<KVTDASHConnection>& connection() const { return configuration_.connection; }
  const std::shared_ptr<KVTCacheStorageDescriptor>& cacheStorageDescriptor() const {
    return configuration_.cacheStorageDescriptor;
  }
  const std::shared_ptr<KVTTimingClock>& timingClock() const { return configuration_.timingClock; }
  const std::shared_ptr<KVTOfflineTileDataCache>& offlineTileDataCache() const {
    return configuration_.offlineTileDataCache;
  }
  virtual std::shared_ptr<KVTStyleTableService> styleTableService() const {
    return configuration_.styleTableService;
  }

 protected:
  // Guards lookup-and-create and what creation records.
  mutable platform::foundation::Mutex mutex_;

  // Hooks of making one service; subclasses decide sizes and the styled services. Called with
  // the set's lock held.
  virtual std::shared_ptr<KVTTileService> startTileServiceForTileType(const KVTTileType& tileType)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  virtual std::shared_ptr<KVTTileDataCache>
  configuredTileDataCacheForTileType(const KVTTileType& tileType);
  // (maximum bytes, maximum entries); 0 entries: no persistent cache.
  virtual std::pair<uint64_t, uint64_t> cacheSizeForTileType(const KVTTileType& tileType);
  virtual std::shared_ptr<KVTTileService>
  configuredTileServiceForTileType(const KVTTileType& tileType,
                                   std::shared_ptr<KVTTileDataCache> tileDataCache);

  const Configuration& configuration() const { return configuration_; }
  void recordTileDataCacheTypeLocked(const KVTTileType& tileType) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  // The configured maker's service, or the kit's.
  std::shared_ptr<KVTTileService> makeService(KVTTileServiceArguments arguments) const;
  // The arguments shared by every DASH service of this set.
  KVTTileServiceArguments baseArgumentsForTileType(const KVTTileType& tileType,
                                                   std::shared_ptr<KVTTileDataCache> cache) const;

 private:
  const Configuration configuration_;
  const bool usingRavudVuvIzar_;
  std::set<uint32_t> tileDataCacheTypes_ GUARDED_BY(mutex_);
  // By tile type identity; values never removed.
  std::map<const KVTTileType*, std::shared_ptr<KVTTileService>> tileServices_ GUARDED_BY(mutex_);
};
