/*
 * Implements the tiles interface as a thin layer of makers, each handing its arguments to a
 * factory of the tiles folder and returning what that gives. The provider holds no state, so
 * makers may be called in any order and no result depends on an earlier call. What little is
 * decided here concerns arguments: a negative request limit is raised to zero, and the offline
 * tile cache is dropped. The install function at the end puts one instance behind the interface.
 */
#include "tiles/KVTTilesProviderImpl.h"

#include "tiles/KVTTileServiceRegistrarImpl.h"

#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCoreServerResourceManagerImpl.h"
#include "tiles/KVTCustomStyleLookupImpl.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileTypeExpirationsImpl.h"
#include "tiles/KVTZoomTableQuadTreeImpl.h"

namespace kvt_tiles_provider {

void ReportMissing(const char* what) {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "tiles",
                         "The tiles provider cannot make %s yet.", what);
}

class TilesProvider final : public KVTTilesProvider {
 public:
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithVectorMapsParametersProto(ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) override {
    // All three expiration makers start from the no-expiry table rather than from one made
    // earlier, so calls do not build on each other: each result reflects the argument of its own
    // call.
    return KVTTileTypeExpirationsImpl::expirationsWithNoExpiry()->copyWithVectorMapsParametersProto(
        std::move(proto));
  }
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) override {
    return KVTTileTypeExpirationsImpl::expirationsWithNoExpiry()->copyWithPaintRequestTemplates(
        std::move(templates));
  }
  std::shared_ptr<KVTTileTypeExpirations>
  expirationsWithExpirationsProto(ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) override {
    return KVTTileTypeExpirationsImpl::expirationsWithNoExpiry()->copyWithExpirationsProto(
        std::move(proto));
  }
  std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                             bool usePaintZoomTableForAllTypes) override {
    // The factory gets a raw pointer. The by-value reference keeps the templates alive until this
    // call returns, and an empty reference arrives as null.
    return KVTZoomTableQuadTreeImpl::quadTreeWithPaintTemplates(templates.get(),
                                                                usePaintZoomTableForAllTypes);
  }
  std::shared_ptr<KVTZoomTableQuadTree>
  quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                    ZRCRef<ZRCObjectArray> templates, bool usePaintZoomTableForAllTypes) override {
    // As above, both references are held by this frame while the factory reads through the raw
    // pointers.
    return KVTZoomTableQuadTreeImpl::quadTreeWithProto(proto.get(), templates.get(),
                                                       usePaintZoomTableForAllTypes);
  }
  std::shared_ptr<KVTCustomStyleLookup> makeCustomStyleLookup() override {
    return KVTCustomStyleLookupImpl::init();
  }
  std::shared_ptr<KVTCacheStorageDescriptor>
  makeCacheStorageDescriptor(std::string name,
                             std::shared_ptr<platform::foundation::Object> modelBundle,
                             std::optional<std::string> modelName, std::filesystem::path directory,
                             std::function<void()> resetHandler) override {
    // Every argument is moved on, so the parameters must not be read after this call.
    return KVTCacheStorageDescriptorImpl::initWithName(std::move(name), std::move(modelBundle),
                                                       std::move(modelName), std::move(directory),
                                                       std::move(resetHandler));
  }
  std::shared_ptr<KVTTileFetcher> makeTileFetcher(int32_t requestMax) override {
    // The clamp must come before the cast. A plain cast would turn -1 into 18446744073709551615, a
    // practically unlimited count, where the clamp gives 0.
    return KVTTileFetcherImpl::initWithRequestMax(
        static_cast<uint64_t>(requestMax < 0 ? 0 : requestMax));
  }
  std::shared_ptr<KVTTileServiceRegistrar>
  makeTileServiceRegistrar(std::shared_ptr<KVTSessionFetcherService> fetcherService,
                           std::shared_ptr<KVTDASHConnection> connection,
                           std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
                           std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
                           std::shared_ptr<KVTTimingClock> timingClock,
                           std::shared_ptr<platform::foundation::Object> /*offlineTileDataCache*/,
                           std::shared_ptr<KVTMapIDRegistry> mapIDRegistry) override {
    // The kit keeps no offline tile store, so none is handed on.
    KVTTileServiceRegistrarImpl::Configuration configuration;
    configuration.fetcherService = std::move(fetcherService);
    configuration.connection = std::move(connection);
    configuration.clientParameters = std::move(clientParameters);
    // The two descriptors have the same type, so the compiler would not notice if tile and object
    // storage were swapped here.
    configuration.tileCacheStorageDescriptor = std::move(tileCacheStorageDescriptor);
    configuration.objectCacheStorageDescriptor = std::move(objectCacheStorageDescriptor);
    configuration.timingClock = std::move(timingClock);
    configuration.mapIDRegistry = std::move(mapIDRegistry);
    return KVTTileServiceRegistrarImpl::initWithConfiguration(std::move(configuration));
  }
  void loadTileKey(const uint8_t* key, size_t length) override {
    // This is a static call: the provider keeps neither the pointer nor the length, and passes
    // both on as given.
    kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, length);
  }
  std::shared_ptr<KVTCoreServerResourceManager>
  makeServerResourceManager(std::shared_ptr<KVTDASHConnection> connection,
                            std::shared_ptr<KVTServerResourceOfflineLoader> offlineResourceLoader,
                            std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor,
                            int64_t capacity, int64_t diskCapacity) override {
    // Both capacities are 64-bit integers side by side, memory-style capacity first and disk
    // capacity second, so their order has to match the factory's. Unlike the request limit above,
    // they are not clamped.
    return KVTCoreServerResourceManagerImpl::initWithConnection(
        std::move(connection), std::move(offlineResourceLoader), std::move(clientParameters),
        std::move(cacheStorageDescriptor), capacity, diskCapacity);
  }
};

}  // namespace kvt_tiles_provider

// Each call makes a new provider. As the class has no fields, installing it again loses nothing.
void KVTInstallTilesProvider() {
  KVTSetTilesProvider(std::make_shared<kvt_tiles_provider::TilesProvider>());
}
