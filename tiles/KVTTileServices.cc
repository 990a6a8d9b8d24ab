/*
 * Makes the tile services of one set on demand and keeps them by tile type. A request for a new
 * type first makes its data cache, if the type has a size for one, then gathers the arguments,
 * picks a request builder by data kind and hands all of it to the service maker. One mutex guards
 * the table of services and the record of cached types. Operations on the whole set copy that
 * state under the lock and call the services after releasing it.
 */
#include "tiles/KVTTileServices.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTSearchTileRequest.h"
#include "tiles/KVTStyledVectorMapTileService.h"
#include "tiles/KVTTileDataCache.h"
#include "tiles/KVTTileDataCacheImpl.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileType.h"

using platform::foundation::MutexLock;

namespace kvt_tile_services {

// Data kinds of tile types that have a request builder.
constexpr int32_t kDataKindImage = 0;
constexpr int32_t kDataKindVector = 4;
constexpr int32_t kDataKindSearch = 7;
constexpr uint32_t kServiceFlagNoPaintService = 0x20;

// A missing flag set or flag counts as off. The constructor stores the answer, so a set doesn't
// ask again for each service.
bool RavudVuvIzarEnabled() {
  auto flags = InjectKVTVuvIzarFlags(KVTMapSessionIDMake());
  if (flags == nullptr) return false;
  auto flag = flags->enableRavudVuvIzarFlag();
  return flag != nullptr && flag->isEnabled();
}

// Used when the configuration brings no cache maker. The type's flags go in as its identity, the
// same value that the record of cached types holds.
std::shared_ptr<KVTTileDataCache>
MakeTileDataCache(std::shared_ptr<KVTCacheStorageDescriptor> descriptor,
                  const KVTTileType& tileType, uint64_t maxCount, uint64_t maxSize,
                  std::shared_ptr<KVTTimingClock> timingClock,
                  std::shared_ptr<KVTCoreClientParameters> clientParameters) {
  auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
      std::move(descriptor), tileType.tileFlags(), maxCount, maxSize, std::move(timingClock),
      std::move(clientParameters));
  // No completion handler is passed, so the caller gets the cache without being told when its
  // start has finished.
  if (cache != nullptr) cache->startWithCompletionHandler(nullptr);
  return cache;
}

// The kit's services: styled base-map types follow their map style or map ID.
std::shared_ptr<KVTPaintTileServing> MakeTileService(KVTTileServiceArguments arguments) {
  if (arguments.styledMap) return KVTStyledVectorMapTileService::initWithArguments(arguments);
  return KVTDASHTileService::initWithArguments(std::move(arguments));
}

}  // namespace kvt_tile_services

constinit const platform::foundation::ObjectClass KVTTileServices::kClass{
    "KVTTileServices", &platform::foundation::Object::kClass};

KVTTileServices::KVTTileServices(Configuration configuration)
    : configuration_(std::move(configuration)),
      usingRavudVuvIzar_(kvt_tile_services::RavudVuvIzarEnabled()) {}

KVTTileServices::~KVTTileServices() = default;

// The type's address goes into the table and into the service's arguments, so the type object must
// outlive both.
std::shared_ptr<KVTTileService>
KVTTileServices::tileServiceForTileType(const KVTTileType* tileType) {
  if (tileType == nullptr) return nullptr;
  // Lookup and creation under one lock: two callers racing for a type would otherwise both
  // make a service (and its cache on the shared store) and one would be lost.
  MutexLock lock(mutex_);
  auto it = tileServices_.find(tileType);
  if (it != tileServices_.end()) return it->second;
  auto service = startTileServiceForTileType(*tileType);
  // A null result isn't stored, so a type without a service is tried afresh on the next request.
  if (service != nullptr) tileServices_.emplace(tileType, service);
  return service;
}

std::shared_ptr<KVTTileService>
KVTTileServices::startTileServiceForTileType(const KVTTileType& tileType) {
  auto cache = configuredTileDataCacheForTileType(tileType);
  // The caller already holds the mutex, so this uses the Locked form; recordTileDataCacheType
  // would try to take it again. Recording the type keeps its rows when deleteTileCaches sweeps the
  // store.
  if (cache != nullptr) recordTileDataCacheTypeLocked(tileType);
  return configuredTileServiceForTileType(tileType, std::move(cache));
}

// With a count of zero, configuredTileDataCacheForTileType makes no cache, so types sized here
// live in memory only.
std::pair<uint64_t, uint64_t> KVTTileServices::cacheSizeForTileType(const KVTTileType& /*type*/) {
  return {0, 0};
}

std::shared_ptr<KVTTileDataCache>
KVTTileServices::configuredTileDataCacheForTileType(const KVTTileType& tileType) {
  // The pair gives size before count, while the maker takes count before size. Both are uint64_t,
  // so the compiler would not notice a swap. Only a zero count means no cache.
  const auto [maxSize, maxCount] = cacheSizeForTileType(tileType);
  if (maxCount == 0) return nullptr;
  // When the default is chosen, the conditional makes a temporary function object, and binding it
  // to a const reference keeps it alive for the call.
  const KVTTileDataCacheMaker& maker = configuration_.tileDataCacheMaker
                                           ? configuration_.tileDataCacheMaker
                                           : kvt_tile_services::MakeTileDataCache;
  auto cache = maker(configuration_.cacheStorageDescriptor, tileType, maxCount, maxSize,
                     configuration_.timingClock, configuration_.clientParameters);
  if (cache == nullptr) return nullptr;
  if (configuration_.clientParameters != nullptr) {
    // Without an expiration table the cache keeps the period it started with.
    if (auto expirations = configuration_.clientParameters->tileTypeExpirations()) {
      cache->setExpirationPeriodMS(expirations->expirationPeriodMSForTileType(tileType));
    }
  }
  return cache;
}

// Fills in what all data kinds share. The builder, style tables and paint setting are left to
// configuredTileServiceForTileType.
KVTTileServiceArguments
KVTTileServices::baseArgumentsForTileType(const KVTTileType& tileType,
                                          std::shared_ptr<KVTTileDataCache> cache) const {
  KVTTileServiceArguments arguments;
  arguments.connection = configuration_.connection;
  arguments.clientParameters = configuration_.clientParameters;
  arguments.timingClock = configuration_.timingClock;
  arguments.tileDataCache = std::move(cache);
  arguments.memCacheSize = KVTMemCacheSizeForTileType(tileType);
  arguments.serviceFlags = KVTServiceFlagsForTileType(tileType);
  arguments.tileType = &tileType;
  // These tiles have twice the 128-pixel edge of the server's, which is a zoom shift of 1.
  arguments.tileEdgeLength = 256;
  arguments.textSize = KVTMapTileRequestTextSize();
  return arguments;
}

std::shared_ptr<KVTTileService>
KVTTileServices::configuredTileServiceForTileType(const KVTTileType& tileType,
                                                  std::shared_ptr<KVTTileDataCache> tileDataCache) {
  KVTTileServiceArguments arguments = baseArgumentsForTileType(tileType, std::move(tileDataCache));
  if (&tileType == KVTTileTypeBase())
    arguments.offlineTileDataCache = configuration_.offlineTileDataCache;
  // With the flag on, types other than Base go without a paint service. The bit is added to the
  // sizing flags, not put in their place: a type with 0x8 ends up with 0x28.
  if (usingRavudVuvIzar_ && &tileType != KVTTileTypeBase()) {
    arguments.serviceFlags |= kvt_tile_services::kServiceFlagNoPaintService;
    arguments.hasPaintService = false;
  }
  switch (tileType.dataType()) {
  case kvt_tile_services::kDataKindVector:
    arguments.requestBuilder = std::make_shared<KVTVectorTileRequestBuilder>();
    arguments.styleTableService = styleTableService();
    break;
  case kvt_tile_services::kDataKindSearch:
    arguments.requestBuilder = std::make_shared<KVTSearchTileRequestBuilder>();
    arguments.styleTableService = styleTableService();
    break;
  case kvt_tile_services::kDataKindImage:
    arguments.requestBuilder = std::make_shared<KVTTileRequestBuilder>();
    arguments.imageTileFormats = true;
    arguments.needsZoomShift = true;
    break;
  default:
    // Other kinds have no request builder, so no service is made, even for those that have a
    // memory cache size.
    return nullptr;
  }
  return makeService(std::move(arguments));
}

std::shared_ptr<KVTTileService> KVTTileServices::makeService(KVTTileServiceArguments arguments) const {
  const KVTTileServiceMaker& maker = configuration_.serviceMaker
                                         ? configuration_.serviceMaker
                                         : kvt_tile_services::MakeTileService;
  return maker(std::move(arguments));
}

uint64_t KVTTileServices::cacheSpaceAvailable() const {
  // Zero can mean that there is no store as well as that the disk is full.
  return configuration_.cacheStorageDescriptor == nullptr
             ? 0
             : configuration_.cacheStorageDescriptor->fileSystemFreeSpace();
}

// Returns a copy, so callers can use the services without the lock. A service made after the copy
// is not in it.
std::vector<std::shared_ptr<KVTTileService>> KVTTileServices::activeTileServices() const {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<KVTTileService>> services;
  services.reserve(tileServices_.size());
  for (const auto& [type, service] : tileServices_) services.push_back(service);
  return services;
}

std::set<uint32_t> KVTTileServices::tileDataCacheTypes() const {
  MutexLock lock(mutex_);
  return tileDataCacheTypes_;
}

// For callers that don't hold the mutex; those that do must use the Locked form.
void KVTTileServices::recordTileDataCacheType(const KVTTileType* tileType) {
  if (tileType == nullptr) return;
  MutexLock lock(mutex_);
  recordTileDataCacheTypeLocked(*tileType);
}

void KVTTileServices::recordTileDataCacheTypeLocked(const KVTTileType& tileType) {
  tileDataCacheTypes_.insert(tileType.tileFlags());
}

void KVTTileServices::deleteTileCaches() {
  // Services are told outside the lock: they post notifications and call back on their queues.
  const auto services = activeTileServices();
  const auto keptTypes = tileDataCacheTypes();
  bool storeSwept = false;
  for (const auto& service : services) {
    service->deleteTileCaches();
    // The set's caches share one store, so one sweep is enough. This skips only the sweep: the
    // remaining services are still told to delete their own tiles.
    if (storeSwept) continue;
    // Rows of types this set keeps no cache for would otherwise stay in the shared store. Only
    // a cache that deletes rows sweeps: a stub's answer would mark the store swept for nothing.
    if (auto* serving = dynamic_cast<KVTPaintTileServing*>(service.get())) {
      if (const auto& cache = serving->tileDataCache();
          cache != nullptr && cache->offersDeleteTileDataCachesExceptTypes()) {
        cache->deleteTileDataCachesExceptTypes(keptTypes, nullptr);
        storeSwept = true;
      }
    }
  }
}

void KVTTileServices::deleteOnlineTileCaches() {
  for (const auto& service : activeTileServices()) {
    if (auto* serving = dynamic_cast<KVTPaintTileServing*>(service.get())) {
      serving->deleteOnlineTileCaches();
    } else {
      // A service without an online-only deletion loses its whole cache, offline tiles included if
      // it has them.
      service->deleteTileCaches();
    }
  }
}

void KVTTileServices::invalidateTileEpochsInCachesWithCompletionHandler(
    std::function<void()> handler) {
  auto group = platform::dispatch::Group::create();
  for (const auto& service : activeTileServices()) {
    // Entered before the call, because a service may answer at once and its leave must have an
    // enter to match.
    group->enter();
    service->invalidateTileEpochsInCachesWithCompletionHandler([group] { group->leave(); });
  }
  // The handler runs on the main queue after the last service has answered. With no services the
  // group is empty, and the handler is still called.
  group->notify(platform::dispatch::Queue::main(), [handler = std::move(handler)] {
    if (handler) handler();
  });
}
