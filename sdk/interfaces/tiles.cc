/*
 * Connects the static makers of the tile classes to whichever provider is installed at the time of
 * the call. A maker asks TilesProviderFor for the provider, which takes its own strong reference
 * under the mutex and reports a miss, and then forwards its arguments once the lock is released.
 * Because the provider runs unlocked, it may itself call these makers or swap the installed
 * provider without deadlocking. Nothing made here is cached, so a later provider affects later
 * calls only.
 */
#include "sdk/interfaces/tiles.h"

#include "corelib/synchronization/mutex.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/provider_slot.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

// Built on first use, so a provider can be installed even from another file's static initializer.
KVTx_corex::Mutex& TilesProviderMutex() {
  static KVTx_corex::Mutex mutex;
  return mutex;
}
// The pointer is allocated once and never deleted, so static destruction at exit does not release
// the installed provider. The reference it returns may be used only while TilesProviderMutex is
// held.
std::shared_ptr<KVTTilesProvider>& TilesProviderSlot() {
  static auto* slot = new std::shared_ptr<KVTTilesProvider>();
  return *slot;
}

// Reports carry the file and line of this helper, not of the maker, so `what` is the part that
// tells which kind of object was asked for. The returned reference keeps the provider alive
// through the call even if another thread replaces it meanwhile.
std::shared_ptr<KVTTilesProvider> TilesProviderFor(const char* what) {
  std::shared_ptr<KVTTilesProvider> provider = KVTInstalledTilesProvider();
  if (provider == nullptr) {
    KVTReportMissingProvider("tiles", what, __FILE__, __LINE__);
  }
  return provider;
}

}  // namespace

// These class objects are constant-initialized, so their addresses are usable before any dynamic
// initializer runs; each names Object's class as its parent.
constinit const ObjectClass KVTTileTypeExpirations::kClass{"KVTTileTypeExpirations",
                                                           &Object::kClass};
constinit const ObjectClass KVTZoomTableQuadTree::kClass{"KVTZoomTableQuadTree", &Object::kClass};
constinit const ObjectClass KVTCustomStyleLookup::kClass{"KVTCustomStyleLookup", &Object::kClass};

std::shared_ptr<KVTTilesProvider> KVTSetTilesProvider(std::shared_ptr<KVTTilesProvider> provider) {
  KVTx_corex::MutexLock lock(&TilesProviderMutex());
  // After the swap the parameter holds the old provider, which is moved out to the caller. Its
  // last reference can therefore go only after the lock is released, so its destructor never runs
  // under the mutex. With A installed, passing null returns A and leaves the slot empty.
  std::swap(TilesProviderSlot(), provider);
  return provider;
}

std::shared_ptr<KVTTilesProvider> KVTInstalledTilesProvider() {
  KVTx_corex::MutexLock lock(&TilesProviderMutex());
  // The copy is made before the lock is released, so it cannot race with the swap in
  // KVTSetTilesProvider.
  return TilesProviderSlot();
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTileTypeExpirations::expirationsWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) {
  auto provider = TilesProviderFor("an expiration table");
  // The proto is moved only on the branch that has a provider.
  return provider == nullptr ? nullptr
                             : provider->expirationsWithVectorMapsParametersProto(std::move(proto));
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTileTypeExpirations::expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) {
  auto provider = TilesProviderFor("an expiration table");
  return provider == nullptr ? nullptr
                             : provider->expirationsWithPaintRequestTemplates(std::move(templates));
}

std::shared_ptr<KVTTileTypeExpirations> KVTTileTypeExpirations::expirationsWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) {
  auto provider = TilesProviderFor("an expiration table");
  return provider == nullptr ? nullptr
                             : provider->expirationsWithExpirationsProto(std::move(proto));
}

std::shared_ptr<KVTZoomTableQuadTree>
KVTZoomTableQuadTree::quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                                                 bool usePaintZoomTableForAllTypes) {
  auto provider = TilesProviderFor("a zoom-table quad tree");
  return provider == nullptr ? nullptr
                             : provider->quadTreeWithPaintTemplates(std::move(templates),
                                                                    usePaintZoomTableForAllTypes);
}

// Null has two causes here: no provider, which is reported, or a progression the provider cannot
// use, which this function passes on without a report.
std::shared_ptr<KVTZoomTableQuadTree>
KVTZoomTableQuadTree::quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                                        ZRCRef<ZRCObjectArray> templates,
                                        bool usePaintZoomTableForAllTypes) {
  auto provider = TilesProviderFor("a zoom-table quad tree");
  return provider == nullptr ? nullptr
                             : provider->quadTreeWithProto(std::move(proto), std::move(templates),
                                                           usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTCustomStyleLookup> KVTCustomStyleLookup::init() {
  auto provider = TilesProviderFor("a custom style lookup");
  return provider == nullptr ? nullptr : provider->makeCustomStyleLookup();
}

constinit const ObjectClass KVTCacheStorageDescriptor::kClass{"KVTCacheStorageDescriptor",
                                                              &Object::kClass};
constinit const ObjectClass KVTTileFetcher::kClass{"KVTTileFetcher", &Object::kClass};
constinit const ObjectClass KVTTileServiceRegistrar::kClass{"KVTTileServiceRegistrar",
                                                            &Object::kClass};

std::shared_ptr<KVTCacheStorageDescriptor> KVTCacheStorageDescriptor::initWithName(
    std::string name, std::shared_ptr<Object> modelBundle, std::optional<std::string> modelName,
    std::filesystem::path directory, std::function<void()> resetHandler) {
  auto provider = TilesProviderFor("a cache storage descriptor");
  // Without a provider the reset handler is dropped along with the other arguments and is not
  // called.
  if (provider == nullptr) return nullptr;
  return provider->makeCacheStorageDescriptor(std::move(name), std::move(modelBundle),
                                              std::move(modelName), std::move(directory),
                                              std::move(resetHandler));
}

std::shared_ptr<KVTTileFetcher> KVTTileFetcher::initWithRequestMax(int32_t requestMax) {
  auto provider = TilesProviderFor("a tile fetcher");
  return provider == nullptr ? nullptr : provider->makeTileFetcher(requestMax);
}

// The tile and object descriptors share one type, so exchanging them would still compile; their
// order must match makeTileServiceRegistrar's.
std::shared_ptr<KVTTileServiceRegistrar> KVTTileServiceRegistrar::initWithFetcherService(
    std::shared_ptr<KVTSessionFetcherService> fetcherService,
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
    std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
    std::shared_ptr<KVTTimingClock> timingClock, std::shared_ptr<Object> offlineTileDataCache,
    std::shared_ptr<KVTMapIDRegistry> mapIDRegistry) {
  auto provider = TilesProviderFor("a tile service registrar");
  if (provider == nullptr) return nullptr;
  return provider->makeTileServiceRegistrar(
      std::move(fetcherService), std::move(connection), std::move(clientParameters),
      std::move(tileCacheStorageDescriptor), std::move(objectCacheStorageDescriptor),
      std::move(timingClock), std::move(offlineTileDataCache), std::move(mapIDRegistry));
}

void kvtcore::cachestorage::KVTTileCrypt::LoadKey(const uint8_t* key, size_t length) {
  // The key is handed straight on and not kept here. A call made before a provider is installed
  // only reports the miss, and a provider installed later does not receive that key.
  if (auto provider = TilesProviderFor("the tile key")) provider->loadTileKey(key, length);
}

constinit const ObjectClass KVTCoreServerResourceManager::kClass{"KVTCoreServerResourceManager",
                                                                 &Object::kClass};

std::shared_ptr<KVTCoreServerResourceManager> KVTCoreServerResourceManager::initWithConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity) {
  auto provider = TilesProviderFor("a server resource manager");
  // A null result does not prove that the provider is missing: a capacity of 0 is forwarded like
  // any other and also yields null, without a report from here. The two capacities share one type,
  // so keep memory before disk.
  if (provider == nullptr) return nullptr;
  return provider->makeServerResourceManager(
      std::move(connection), std::move(offlineResourceLoader), std::move(clientParameters),
      std::move(cacheStorageDescriptor), capacity, diskCapacity);
}
