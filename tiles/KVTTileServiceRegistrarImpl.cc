/*
 * Builds the sets of tile services that maps draw from and hands them out: a default set made at
 * construction, a navigation set made on first demand, and styled sets per map ID or map style.
 * Styled sets are held weakly, so one lives as long as its users hold it and is rebuilt on the
 * next request. Each non-default set gets its own named tile store, derived from the configured
 * one. mutex_ guards the styled set maps, the navigation set and the list of stores; the build
 * helpers do not take it themselves, so their callers must hold it. When client parameters change,
 * the affected map IDs are worked out and announced on the main queue.
 */
#include "tiles/KVTTileServiceRegistrarImpl.h"

#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCoreDataStyleTableDiskCache.h"
#include "tiles/KVTSDKEpochResourcesModifier.h"
#include "tiles/KVTSDKTileServices.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTStyledVectorMapTileService.h"
#include "tiles/KVTTileService.h"

#include <chrono>
#include <filesystem>
#include <system_error>

using platform::foundation::MutexLock;

namespace kvt_tile_service_registrar {

// Serves as the size limit given both to the disk cache and to the style table service above it.
constexpr int64_t kStyleTableCacheSize = 16;
constexpr int64_t kStaleStyledMapSeconds = 2'592'000;  // 30 days
constexpr uint32_t kMapTypeNormal = 1;
// Key looked for in the update notification's userInfo; updates without it are ignored.
constexpr char kMapsAPIParametersGroup[] = "147";

// Reports and returns, so the caller still has to choose a result: buildTileServicesForMapID gives
// null, tileServicesForMapID gives the default set.
void ReportMapIDRequired() {
  KVTReportErrorInternal(false, "tileServicesForMapID", __FILE__, __LINE__, "mapID",
                         "MapID is required!");
}

// The newest content-modification time among an entry's direct contents (the entry's own for a
// file); the distant past for an empty or unreadable directory.
std::filesystem::file_time_type NewestModification(const std::filesystem::path& entry) {
  std::error_code error;
  auto newest = std::filesystem::file_time_type::min();
  // A path that cannot be examined also counts as not a directory here; the time lookup below then
  // fails as well and the minimum time is returned.
  if (!std::filesystem::is_directory(entry, error)) {
    auto time = std::filesystem::last_write_time(entry, error);
    return error ? newest : time;
  }
  // The error-code overloads keep file system trouble from throwing. A read error ends the scan,
  // and the newest time seen so far is the result.
  for (std::filesystem::directory_iterator it(entry, error), end; !error && it != end;
       it.increment(error)) {
    // Kept apart from the loop's error, so one entry whose time cannot be read is skipped without
    // ending the scan.
    std::error_code timeError;
    auto time = std::filesystem::last_write_time(it->path(), timeError);
    if (!timeError && time > newest) newest = time;
  }
  return newest;
}

// The file clock may count from another epoch than the system clock, so the time is carried over
// as a distance from now: a file written two hours ago gives an offset of minus two hours, which
// is then applied to the system clock's now. The clocks are read a moment apart, which does not
// matter against a limit of 30 days.
std::chrono::system_clock::time_point ToSystemTime(std::filesystem::file_time_type time) {
  const auto offset = time - std::filesystem::file_time_type::clock::now();
  return std::chrono::system_clock::now() +
         std::chrono::duration_cast<std::chrono::system_clock::duration>(offset);
}

}  // namespace kvt_tile_service_registrar

namespace tsr = kvt_tile_service_registrar;

constinit const platform::foundation::ObjectClass KVTTileServiceRegistrarImpl::kClass{
    "KVTTileServiceRegistrarImpl", &KVTTileServiceRegistrar::kClass};

// Makes a descriptor with a new name in the base's storage directory. A null base gives null, so a
// configuration without storage yields sets without a store.
std::shared_ptr<KVTCacheStorageDescriptor>
KVTCustomCacheStorageDescriptor(const std::shared_ptr<KVTCacheStorageDescriptor>& base,
                                std::string name) {
  if (base == nullptr) return nullptr;
  // The implementation class also carries a model bundle and model name, which the new store must
  // share; for other descriptors these are left empty.
  if (auto* impl = dynamic_cast<KVTCacheStorageDescriptorImpl*>(base.get())) {
    return KVTCacheStorageDescriptorImpl::initWithName(std::move(name), impl->modelBundle(),
                                                       impl->modelName(), impl->storageDirectory());
  }
  return KVTCacheStorageDescriptor::initWithName(std::move(name), nullptr, std::nullopt,
                                                 base->storageDirectory());
}

std::shared_ptr<KVTTileServiceRegistrarImpl>
KVTTileServiceRegistrarImpl::initWithConfiguration(Configuration configuration) {
  auto registrar =
      std::make_shared<KVTTileServiceRegistrarImpl>(Private{}, std::move(configuration));
  // The notification center holds this closure. A strong reference in it would keep the registrar
  // alive, and the destructor that removes the observer would never run. The weak pointer needs an
  // existing shared_ptr, so subscribing happens here and not in the constructor.
  std::weak_ptr<KVTTileServiceRegistrarImpl> weak = registrar;
  registrar->observer_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated, registrar->configuration_.clientParameters.get(),
      [weak](const platform::foundation::Notification& note) {
        if (auto self = weak.lock()) self->handleClientParametersUpdatedNotification(note);
      });
  return registrar;
}

KVTTileServiceRegistrarImpl::KVTTileServiceRegistrarImpl(Private, Configuration configuration)
    : configuration_(std::move(configuration)) {
  // Runs before any store is set up, so a directory is not removed from under a set that uses it.
  clearStaleTileDataCaches();
  MutexLock lock(mutex_);
  for (const auto& store :
       {configuration_.tileCacheStorageDescriptor, configuration_.objectCacheStorageDescriptor}) {
    if (store != nullptr) cacheStorageDescriptors_.push_back(store);
  }
  // Must come before the tile services: buildTileServicesForMapStyle passes this member on, and in
  // the other order the default set would get a null style table service.
  defaultStyleTableService_ = buildStyleTableServiceForMapIdentifier(std::nullopt);
  defaultTileServices_ = buildTileServicesForMapStyle(nullptr);
}

KVTTileServiceRegistrarImpl::~KVTTileServiceRegistrarImpl() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer_);
}

// Derives a store and records it for cacheStorageDescriptors(). The list is shared, so mutex_ must
// be held. A null parent gives null and records nothing.
std::shared_ptr<KVTCacheStorageDescriptor>
KVTTileServiceRegistrarImpl::addStore(const std::shared_ptr<KVTCacheStorageDescriptor>& parent,
                                      std::string name) {
  auto store = KVTCustomCacheStorageDescriptor(parent, std::move(name));
  if (store != nullptr) cacheStorageDescriptors_.push_back(store);
  return store;
}

// Deletes stores of styled maps that have not been modified for 30 days. Without a tile store or a
// clock there is nothing to compare, and it does nothing.
void KVTTileServiceRegistrarImpl::clearStaleTileDataCaches() {
  const auto& tiles = configuration_.tileCacheStorageDescriptor;
  if (tiles == nullptr || configuration_.timingClock == nullptr) return;
  const std::filesystem::path directory = tiles->storageDirectory();
  const std::string prefix =
      KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName("StyledMap", directory)
          .lexically_normal()
          .string();
  const auto now = std::chrono::system_clock::time_point(
      std::chrono::milliseconds(configuration_.timingClock->currentTimeMillis()));
  // The cutoff lies 2,592,000 seconds before now: a store last changed 31 days ago falls before it
  // and goes, one changed 29 days ago stays.
  const auto cutoff = now - std::chrono::seconds(tsr::kStaleStyledMapSeconds);
  std::error_code error;
  // Paths are collected first and removed after the scan, since deleting entries while a directory
  // is being iterated may or may not show up in the iteration.
  std::vector<std::filesystem::path> stale;
  for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end;
       it.increment(error)) {
    const std::string entry = it->path().lexically_normal().string();
    // Both paths are normalized so that a plain text prefix comparison works. Stores for map IDs
    // are named "StyledMap-" plus the identifier; those named "Styles-" do not match.
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const auto newest = tsr::NewestModification(it->path());
    // The minimum time means an empty or unreadable directory, which counts as stale. It is tested
    // first because converting such an extreme value could overflow.
    if (newest == std::filesystem::file_time_type::min() || tsr::ToSystemTime(newest) < cutoff) {
      stale.push_back(it->path());
    }
  }
  for (const auto& path : stale) {
    // A failed removal is ignored and the loop goes on; what remains is considered again when the
    // next registrar is constructed.
    std::error_code removeError;
    std::filesystem::remove_all(path, removeError);
  }
}

// Without an identifier, or with an empty one, the service uses the shared object store and no
// modifier. With one it gets its own store and a resources modifier bound to that identifier, so
// style tables of different map IDs are kept apart.
std::shared_ptr<KVTStyleTableService>
KVTTileServiceRegistrarImpl::buildStyleTableServiceForMapIdentifier(
    const std::optional<std::string>& identifier) {
  std::shared_ptr<KVTCacheStorageDescriptor> store = configuration_.objectCacheStorageDescriptor;
  std::shared_ptr<KVTEpochResourcesModifier> modifier;
  if (identifier.has_value() && !identifier->empty()) {
    store = addStore(configuration_.objectCacheStorageDescriptor, "Styles-" + *identifier);
    auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(configuration_.clientParameters);
    modifier = KVTSDKEpochResourcesModifier::initWithClientParameters(api.get(), *identifier);
  }
  // Without a store the service gets no disk cache and is still created.
  auto diskCache = store == nullptr
                       ? nullptr
                       : KVTCoreDataStyleTableDiskCache::initWithCacheStorageDescriptor(
                             store, tsr::kStyleTableCacheSize);
  std::vector<int32_t> preload;
  // The list stays empty outside the navigation SDK, so nothing is named for preloading there.
  if (KVTIsNavSDK()) preload = {4, 5};
  return KVTStyleTableService::initWithFetcherService(
      configuration_.fetcherService,
      std::dynamic_pointer_cast<KVTCoreClientParameters>(configuration_.clientParameters),
      std::move(diskCache), std::move(preload), tsr::kStyleTableCacheSize, std::move(modifier));
}

// Fills in what all sets have in common from the configuration, so they share one connection,
// clock, offline cache and pair of makers. The arguments carry the differences: store, style
// tables, styling and building flattening.
std::shared_ptr<KVTSDKTileServices> KVTTileServiceRegistrarImpl::makeSet(
    std::shared_ptr<KVTCacheStorageDescriptor> store, std::shared_ptr<KVTStyleTableService> styles,
    std::shared_ptr<const KVTMapID> mapID, std::shared_ptr<const KVTMapStyle> mapStyle,
    bool flattenBuildings) {
  KVTTileServices::Configuration set;
  set.connection = configuration_.connection;
  set.clientParameters =
      std::dynamic_pointer_cast<KVTCoreClientParameters>(configuration_.clientParameters);
  set.cacheStorageDescriptor = std::move(store);
  set.styleTableService = std::move(styles);
  set.timingClock = configuration_.timingClock;
  set.offlineTileDataCache = configuration_.offlineTileDataCache;
  set.serviceMaker = configuration_.serviceMaker;
  set.tileDataCacheMaker = configuration_.tileDataCacheMaker;
  return KVTSDKTileServices::initWithConfiguration(std::move(set), std::move(mapID),
                                                   std::move(mapStyle), flattenBuildings);
}

// A null style means the default set, which uses the configured store itself; a style gets a store
// under its own cache name. Both use the default style table service.
std::shared_ptr<KVTSDKTileServices> KVTTileServiceRegistrarImpl::buildTileServicesForMapStyle(
    const std::shared_ptr<const KVTMapStyle>& mapStyle) {
  auto store = mapStyle == nullptr ? configuration_.tileCacheStorageDescriptor
                                   : addStore(configuration_.tileCacheStorageDescriptor,
                                              mapStyle->styleCacheName());
  return makeSet(std::move(store), defaultStyleTableService_, nullptr, mapStyle, false);
}

std::shared_ptr<KVTSDKTileServices> KVTTileServiceRegistrarImpl::buildTileServicesForMapID(
    const std::shared_ptr<const KVTMapID>& mapID) {
  if (mapID == nullptr) {
    tsr::ReportMapIDRequired();
    return nullptr;
  }
  // The map ID gets two stores: identifier "abc" leads to "StyledMap-abc" for tiles and
  // "Styles-abc" for style tables. The first name is the one clearStaleTileDataCaches looks for.
  auto store =
      addStore(configuration_.tileCacheStorageDescriptor, "StyledMap-" + mapID->identifier());
  auto styles = buildStyleTableServiceForMapIdentifier(mapID->identifier());
  return makeSet(std::move(store), std::move(styles), mapID, nullptr, false);
}

// Read without the lock, since the member is set in the constructor and not assigned again here.
std::shared_ptr<platform::foundation::Object> KVTTileServiceRegistrarImpl::defaultTileServices() {
  return defaultTileServices_;
}

std::shared_ptr<platform::foundation::Object>
KVTTileServiceRegistrarImpl::defaultStyleTableService() const {
  return defaultStyleTableService_;
}

std::shared_ptr<platform::foundation::Object>
KVTTileServiceRegistrarImpl::internalNavSDKTileServices() {
  // Held across the check and the build, so two threads asking at once get the same set. Unlike
  // the styled sets this one is held strongly and stays until the registrar goes.
  MutexLock lock(mutex_);
  if (internalNavSDKTileServices_ == nullptr) {
    auto store = addStore(configuration_.tileCacheStorageDescriptor, "KVTNavSDKTileCacheName");
    internalNavSDKTileServices_ =
        makeSet(std::move(store), defaultStyleTableService_, nullptr, nullptr, true);
  }
  return internalNavSDKTileServices_;
}

// Falls back to the default set unless the map ID needs styling of its own: direct-to-paint must
// be on, its parameters must be known with a tier other than 1, and its style type must not be 1.
std::shared_ptr<platform::foundation::Object>
KVTTileServiceRegistrarImpl::tileServicesForMapID(const std::shared_ptr<const KVTMapID>& mapID,
                                                  uint32_t /*mapType*/) {
  if (mapID == nullptr) {
    tsr::ReportMapIDRequired();
    return defaultTileServices_;
  }
  auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(configuration_.clientParameters);
  if (api == nullptr || !api->useDirectToPaint()) return defaultTileServices_;
  const std::vector<std::string> requested = api->requestedMapIdentifiers();
  // An identifier not asked for before triggers a fetch, but this call does not wait: it decides
  // on the parameters known now, so a first call may well get the default set.
  if (std::find(requested.begin(), requested.end(), mapID->identifier()) == requested.end()) {
    api->refetchWithMapIdentifier(mapID->identifier());
  }
  auto parameters = configuration_.mapIDRegistry == nullptr
                        ? nullptr
                        : configuration_.mapIDRegistry->parametersForMapID(*mapID);
  if (parameters == nullptr || parameters->tier() == 1 || styleTypeForMapID(*mapID) == 1) {
    return defaultTileServices_;
  }
  // Taken only now, because the checks above read no guarded member. It is held through the build,
  // which appends to the store list.
  MutexLock lock(mutex_);
  // A missing key creates an empty weak pointer, so a new map ID and one whose set has expired
  // look the same: lock() gives null and a set is built.
  auto& slot = cloudStylingTileServices_[mapID->identifier()];
  auto set = slot.lock();
  if (set == nullptr) {
    set = buildTileServicesForMapID(mapID);
    slot = set;
  }
  return set;
}

std::shared_ptr<platform::foundation::Object> KVTTileServiceRegistrarImpl::tileServicesForMapStyle(
    const std::shared_ptr<const KVTMapStyle>& mapStyle, uint32_t mapType) {
  if (mapStyle == nullptr || mapType != tsr::kMapTypeNormal) return defaultTileServices_;
  MutexLock lock(mutex_);
  // Keyed by fingerprint rather than by object, so separate style objects with equal fingerprints
  // share one set while it is alive.
  auto& slot = jsonStylingTileServices_[mapStyle->fingerprint()];
  auto set = slot.lock();
  if (set == nullptr) {
    set = buildTileServicesForMapStyle(mapStyle);
    slot = set;
  }
  return set;
}

// Gives 3 if the custom style lookup has an entry, 2 for a configuration with a style table, 1 for
// one without, and 0 if nothing is known. The lookup is asked first, so a map ID present in both
// places gives 3.
uint32_t KVTTileServiceRegistrarImpl::styleTypeForMapID(const KVTMapID& mapID) {
  auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(configuration_.clientParameters);
  if (api == nullptr) return 0;
  if (auto lookup = api->customStyleLookup()) {
    if (lookup->objectForKeyedSubscript(mapID.identifier()).has_value()) return 3;
  }
  const auto config = KVTMapIDConfigForIdentifier(api.get(), mapID.identifier());
  if (config == nullptr) return 0;
  return KVTMapIDConfigHasStyleTable(config.get()) ? 2 : 1;
}

// The version is not the style type: types 2 and 3 change places, so a style table gives 3 and a
// custom style entry gives 2. A null or empty map ID gives 1, an unknown one 0.
int32_t
KVTTileServiceRegistrarImpl::styleVersionForMapID(const std::shared_ptr<const KVTMapID>& mapID) {
  if (mapID == nullptr || mapID->identifier().empty()) return 1;
  switch (styleTypeForMapID(*mapID)) {
  case 1:
    return 1;
  case 2:
    return 3;
  case 3:
    return 2;
  default:
    return 0;
  }
}

bool KVTTileServiceRegistrarImpl::templatesExistForMapID(const KVTMapID& mapID) {
  return styleTypeForMapID(mapID) == 3;
}

// More than a query: if a set for this map ID is alive, the mapping is applied to it and the set's
// answer is returned. Without a live set, tier 2 decides. A missing mapping gives false and
// touches nothing.
bool KVTTileServiceRegistrarImpl::shouldNotifyStyleChangeForMapID(
    const KVTMapID& mapID, const std::optional<KVTCustomStyleLookup::StyleMapping>& styleMapping) {
  if (!styleMapping.has_value()) return false;
  std::shared_ptr<KVTSDKTileServices> set;
  {
    // The lock covers the lookup alone. The strong reference taken here keeps the set alive, so
    // updateStyleMapping can run without mutex_ held. Using find() avoids leaving an empty slot
    // for an unknown map ID.
    MutexLock lock(mutex_);
    auto it = cloudStylingTileServices_.find(mapID.identifier());
    if (it != cloudStylingTileServices_.end()) set = it->second.lock();
  }
  if (set != nullptr) return set->updateStyleMapping(*styleMapping);
  auto parameters = configuration_.mapIDRegistry == nullptr
                        ? nullptr
                        : configuration_.mapIDRegistry->parametersForMapID(mapID);
  return parameters != nullptr && parameters->tier() == 2;
}

// Gathers changed map IDs from two sources, first the registry's comparison with the new
// parameters, then the custom style entries, and posts them as one notification.
void KVTTileServiceRegistrarImpl::handleClientParametersUpdatedNotification(
    const platform::foundation::Notification& note) {
  if (note.userInfo.find(tsr::kMapsAPIParametersGroup) == note.userInfo.end()) return;
  auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(configuration_.clientParameters);
  std::vector<std::shared_ptr<const KVTMapID>> changed;
  if (configuration_.mapIDRegistry != nullptr) {
    changed = configuration_.mapIDRegistry->changedMapIDsForMapsAPIParameters(
        api == nullptr ? nullptr : api->mapsAPIParams().get());
  }
  const auto contains = [&](const std::string& identifier) {
    return std::any_of(changed.begin(), changed.end(),
                       [&](const auto& id) { return id->identifier() == identifier; });
  };
  if (auto lookup = api == nullptr ? nullptr : api->customStyleLookup()) {
    for (const std::string& identifier : lookup->keyEnumerator()) {
      auto mapID = KVTMapID::mapIDWithIdentifier(identifier);
      // An identifier the registry has already listed is passed over, so it is not added a second
      // time.
      if (!contains(identifier) &&
          shouldNotifyStyleChangeForMapID(*mapID, lookup->objectForKeyedSubscript(identifier))) {
        changed.push_back(mapID);
      }
    }
  }
  platform::foundation::Array identifiers;
  for (const auto& mapID : changed) identifiers.emplace_back(mapID->identifier());
  // The block runs later on the main queue and must not prolong the registrar's life; if it is
  // gone by then, nothing is posted. An update that changed no map ID still posts, with an empty
  // list.
  std::weak_ptr<platform::foundation::Object> weak = weak_from_this();
  platform::dispatch::Queue::main()->async([weak, identifiers = std::move(identifiers)] {
    auto self = weak.lock();
    if (self == nullptr) return;
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kKVTMapStyleUpdatedNotification, self,
        platform::foundation::Dictionary{{kKVTMapStyleUpdatedMapIDsKey, identifiers}});
  });
}

// Takes strong references under the lock, so callers can work through the sets afterwards without
// holding mutex_ and without one expiring midway. Expired styled sets are skipped; their slots
// stay in the maps.
std::vector<std::shared_ptr<KVTSDKTileServices>>
KVTTileServiceRegistrarImpl::sdkTileServiceRegistries() {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<KVTSDKTileServices>> sets;
  if (defaultTileServices_ != nullptr) sets.push_back(defaultTileServices_);
  if (internalNavSDKTileServices_ != nullptr) sets.push_back(internalNavSDKTileServices_);
  for (const auto& [key, weak] : jsonStylingTileServices_) {
    if (auto set = weak.lock()) sets.push_back(std::move(set));
  }
  for (const auto& [key, weak] : cloudStylingTileServices_) {
    if (auto set = weak.lock()) sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<std::shared_ptr<platform::foundation::Object>>
KVTTileServiceRegistrarImpl::tileServiceRegistries() {
  auto sets = sdkTileServiceRegistries();
  return {sets.begin(), sets.end()};
}

std::vector<std::shared_ptr<KVTTileService>> KVTTileServiceRegistrarImpl::activeTileServices() {
  std::vector<std::shared_ptr<KVTTileService>> services;
  for (const auto& set : sdkTileServiceRegistries()) {
    auto active = set->activeTileServices();
    services.insert(services.end(), active.begin(), active.end());
  }
  return services;
}

std::vector<std::shared_ptr<KVTCacheStorageDescriptor>>
KVTTileServiceRegistrarImpl::cacheStorageDescriptors() const {
  // Returns a copy made under the lock, so stores added later do not disturb a caller going
  // through the list.
  MutexLock lock(mutex_);
  return cacheStorageDescriptors_;
}

// Clears the tile caches and style tables of the sets alive at this moment. The group counts the
// style table clears alone, so those are what the handler waits for.
void KVTTileServiceRegistrarImpl::deleteAllCachesWithCompletionHandler(
    std::function<void()> handler) {
  auto group = platform::dispatch::Group::create();
  for (const auto& set : sdkTileServiceRegistries()) {
    set->deleteTileCaches();
    if (auto styles = set->styleTableService()) {
      // Entered before the clear starts; otherwise the count could fall to zero early and run the
      // handler too soon. Sets may share a style table service, which is then cleared once per
      // set: three sets with one service make three enters and three leaves.
      group->enter();
      styles->clearCachesWithCompletionHandler([group] { group->leave(); });
    }
  }
  // If no clear was started the group is already empty and the block is queued at once. Either way
  // the handler runs on a background queue, not on the caller's thread.
  group->notify(
      platform::dispatch::Queue::global(platform::foundation::QualityOfService::kBackground),
      [handler = std::move(handler)] {
        // Calling an empty std::function throws, so callers may pass no handler.
        if (handler) handler();
      });
}
