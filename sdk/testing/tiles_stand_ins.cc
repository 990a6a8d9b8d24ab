#include "sdk/testing/tiles_stand_ins.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/testing/startup_stand_ins.h"

using platform::foundation::MutexLock;

namespace {

// The table must already be owned by a `shared_ptr`, or `shared_from_this` throws. The static cast
// is sound because the argument already has the derived type.
std::shared_ptr<const KVTTestTileTypeExpirations> Self(const KVTTestTileTypeExpirations* table) {
  return std::static_pointer_cast<const KVTTestTileTypeExpirations>(table->shared_from_this());
}

}  // namespace

// Records only the new proto. A table built from expirations `p` and copied with vector maps
// parameters `q` has `q` in its own record, while `p` is found through `copiedFrom`. The link
// shares ownership, so the source lives as long as the copy.
std::shared_ptr<KVTTileTypeExpirations>
KVTTestTileTypeExpirations::copyWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) const {
  return std::make_shared<KVTTestTileTypeExpirations>(
      Record{.builtBy = "copyWithVectorMapsParametersProto",
             .vectorMapsParameters = std::move(proto),
             .copiedFrom = Self(this)});
}

// The templates are stored as passed, null included, and the source table is left unchanged.
std::shared_ptr<KVTTileTypeExpirations>
KVTTestTileTypeExpirations::copyWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) const {
  return std::make_shared<KVTTestTileTypeExpirations>(
      Record{.builtBy = "copyWithPaintRequestTemplates",
             .paintRequestTemplates = std::move(templates),
             .copiedFrom = Self(this)});
}

// The `builtBy` text differs from the provider's `expirationsWithExpirationsProto`, which lets a
// test tell a copy from a table made afresh.
std::shared_ptr<KVTTileTypeExpirations> KVTTestTileTypeExpirations::copyWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) const {
  return std::make_shared<KVTTestTileTypeExpirations>(Record{.builtBy = "copyWithExpirationsProto",
                                                             .expirations = std::move(proto),
                                                             .copiedFrom = Self(this)});
}

// Unlike the table copies, this one carries state over: the zoom progression and the flag come
// from the source, and only the templates change. A tree made from proto `p`, templates `a` and
// true, copied with `b`, records `p`, `b` and true. Passing null drops the templates; it does not
// keep the old ones.
std::shared_ptr<KVTZoomTableQuadTree>
KVTTestZoomTableQuadTree::copyWithPaintTemplates(ZRCRef<ZRCObjectArray> templates) const {
  return std::make_shared<KVTTestZoomTableQuadTree>(
      Record{.builtBy = "copyWithPaintTemplates",
             .zoomProgression = record.zoomProgression,
             .paintTemplates = std::move(templates),
             .copiedFrom =
                 std::static_pointer_cast<const KVTTestZoomTableQuadTree>(shared_from_this())},
      usePaintZoomTableForAllTypes());
}

// Nothing is merged. Each call adds one entry, so repeated configs stay separate and in the order
// they arrived.
void KVTTestCustomStyleLookup::mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                                                ZRCRef<ZRCObjectDictionary> mapIdConfig) {
  MutexLock lock(mutex_);
  merges_.push_back(Merge{std::move(paintConfig), std::move(mapIdConfig)});
}

// Returns a copy taken under the lock, so a caller can walk it while other threads add merges.
std::vector<KVTTestCustomStyleLookup::Merge> KVTTestCustomStyleLookup::merges() const {
  MutexLock lock(mutex_);
  return merges_;
}

// `copiedFrom` is left unset, which marks a table made directly by the provider.
std::shared_ptr<KVTTileTypeExpirations>
KVTTestTilesProvider::expirationsWithVectorMapsParametersProto(
    ZRCRef<KVTx_RNVVectorMapsParametersProto> proto) {
  return std::make_shared<KVTTestTileTypeExpirations>(
      KVTTestTileTypeExpirations::Record{.builtBy = "expirationsWithVectorMapsParametersProto",
                                         .vectorMapsParameters = std::move(proto)});
}

std::shared_ptr<KVTTileTypeExpirations>
KVTTestTilesProvider::expirationsWithPaintRequestTemplates(ZRCRef<ZRCObjectArray> templates) {
  return std::make_shared<KVTTestTileTypeExpirations>(
      KVTTestTileTypeExpirations::Record{.builtBy = "expirationsWithPaintRequestTemplates",
                                         .paintRequestTemplates = std::move(templates)});
}

std::shared_ptr<KVTTileTypeExpirations> KVTTestTilesProvider::expirationsWithExpirationsProto(
    ZRCRef<KVTx_RNVTileTypeExpirationParametersProto> proto) {
  return std::make_shared<KVTTestTileTypeExpirations>(KVTTestTileTypeExpirations::Record{
      .builtBy = "expirationsWithExpirationsProto", .expirations = std::move(proto)});
}

// Null templates still give a tree, and `refuseZoomProgressions` has no say here.
std::shared_ptr<KVTZoomTableQuadTree>
KVTTestTilesProvider::quadTreeWithPaintTemplates(ZRCRef<ZRCObjectArray> templates,
                                                 bool usePaintZoomTableForAllTypes) {
  return std::make_shared<KVTTestZoomTableQuadTree>(
      KVTTestZoomTableQuadTree::Record{.builtBy = "quadTreeWithPaintTemplates",
                                       .paintTemplates = std::move(templates)},
      usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTZoomTableQuadTree>
KVTTestTilesProvider::quadTreeWithProto(ZRCRef<KVTx_RNVTileZoomProgressionProto> proto,
                                        ZRCRef<ZRCObjectArray> templates,
                                        bool usePaintZoomTableForAllTypes) {
  // Lets a test drive the caller's path for a proto that yields no tree. The check comes first, so
  // even a valid proto gives null while the switch is on.
  if (refuseZoomProgressions) return nullptr;
  return std::make_shared<KVTTestZoomTableQuadTree>(
      KVTTestZoomTableQuadTree::Record{.builtBy = "quadTreeWithProto",
                                       .zoomProgression = std::move(proto),
                                       .paintTemplates = std::move(templates)},
      usePaintZoomTableForAllTypes);
}

std::shared_ptr<KVTCustomStyleLookup> KVTTestTilesProvider::makeCustomStyleLookup() {
  return std::make_shared<KVTTestCustomStyleLookup>();
}

// Only the name and directory are used. The unnamed arguments are dropped, so the callback passed
// last is never run.
std::shared_ptr<KVTCacheStorageDescriptor> KVTTestTilesProvider::makeCacheStorageDescriptor(
    std::string name, std::shared_ptr<platform::foundation::Object>, std::optional<std::string>,
    std::filesystem::path directory, std::function<void()>) {
  return std::make_shared<KVTTestCacheStorageDescriptor>(std::move(name), std::move(directory));
}

// The manager comes back unstarted, with `starts` at 0, and the offline loader is not recorded.
// Its fields are plain members without a lock, so they are filled in before the manager is shared.
std::shared_ptr<KVTCoreServerResourceManager> KVTTestTilesProvider::makeServerResourceManager(
    std::shared_ptr<KVTDASHConnection> connection, std::shared_ptr<KVTServerResourceOfflineLoader>,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTCacheStorageDescriptor> cacheStorageDescriptor, int64_t capacity,
    int64_t diskCapacity) {
  auto manager = std::make_shared<KVTTestServerResourceManager>();
  manager->connection = std::move(connection);
  manager->clientParameters = std::move(clientParameters);
  manager->cacheStorageDescriptor = std::move(cacheStorageDescriptor);
  manager->capacity = capacity;
  manager->diskCapacity = diskCapacity;
  return manager;
}

std::shared_ptr<KVTTileFetcher> KVTTestTilesProvider::makeTileFetcher(int32_t requestMax) {
  if (fetcherMaker) return fetcherMaker(requestMax);
  return std::make_shared<KVTTestTileFetcher>(requestMax);
}

std::shared_ptr<KVTTileServiceRegistrar> KVTTestTilesProvider::makeTileServiceRegistrar(
    std::shared_ptr<KVTSessionFetcherService> fetcherService,
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTCacheStorageDescriptor> tileCacheStorageDescriptor,
    std::shared_ptr<KVTCacheStorageDescriptor> objectCacheStorageDescriptor,
    std::shared_ptr<KVTTimingClock> timingClock,
    std::shared_ptr<platform::foundation::Object> offlineTileDataCache,
    std::shared_ptr<KVTMapIDRegistry> mapIDRegistry) {
  // Every argument is kept for the test to compare. The tile services are not among them: the
  // registrar creates its own default set, and `styledServices` stays null until a test assigns
  // it.
  auto registrar = std::make_shared<KVTTestTileServiceRegistrar>();
  registrar->fetcherService = std::move(fetcherService);
  registrar->connection = std::move(connection);
  registrar->clientParameters = std::move(clientParameters);
  registrar->tileCacheStorageDescriptor = std::move(tileCacheStorageDescriptor);
  registrar->objectCacheStorageDescriptor = std::move(objectCacheStorageDescriptor);
  registrar->timingClock = std::move(timingClock);
  registrar->offlineTileDataCache = std::move(offlineTileDataCache);
  registrar->mapIDRegistry = std::move(mapIDRegistry);
  return registrar;
}

// Copies the bytes, so the caller may reuse its buffer, and replaces an earlier key. The explicit
// length keeps zero bytes: 16 bytes with a zero at index 3 are stored as 16, not cut to 3.
void KVTTestTilesProvider::loadTileKey(const uint8_t* key, size_t length) {
  platform::foundation::MutexLock lock(mutex_);
  tileKey_.assign(reinterpret_cast<const char*>(key), length);
}

// Gives a copy, which a later `loadTileKey` does not change. It may contain zero bytes, so compare
// it by its full size.
std::string KVTTestTilesProvider::tileKey() const {
  platform::foundation::MutexLock lock(mutex_);
  return tileKey_;
}

// Installing returns the provider that was active before, kept here so that the destructor can
// restore it.
KVTScopedTilesProvider::KVTScopedTilesProvider() : previous_(KVTSetTilesProvider(provider_)) {}

// Objects already made don't refer back to the provider and may outlive this scope. Nested scopes
// must end innermost first, so that each one restores what it found.
KVTScopedTilesProvider::~KVTScopedTilesProvider() {
  KVTSetTilesProvider(previous_);
}
