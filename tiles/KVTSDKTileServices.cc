/*
 * Configures the tile services and caches of one SDK map, specializing a general set of tile
 * services. Creation hands the map ID, style and flatten flag to the set and requests the base
 * service at once. When a service is configured, the four styled map types get a request builder
 * carrying that ID and style, and other types fall through to the base class. Queries about custom
 * styling go to the base map's service, and style-mapping updates are offered to the active styled
 * services.
 */
#include "tiles/KVTSDKTileServices.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/string_format.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTCustomStyleLookupImpl.h"
#include "tiles/KVTCustomTileService.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTSDKTileRequestBuilder.h"
#include "tiles/KVTStyledVectorMapTileService.h"
#include "tiles/KVTTileService.h"
#include "tiles/KVTTileType.h"

#include <cstdio>

namespace kvt_sdk_tile_services {

// The first three are the second number of the pair cacheSizeForTileType returns; the last goes to
// custom layer services instead.
constexpr uint64_t kRasterCacheEntries = 2048;
constexpr uint64_t kVectorCacheEntries = 4096;
constexpr uint64_t kLabelsOnlyCacheEntries = 256;
constexpr uint64_t kLayerMemCacheSize = 96;

// Tile types are compared by address, so a type must be the very object its accessor returns; a
// copy with equal contents would not match.
bool IsStyledMapType(const KVTTileType& type) {
  return &type == KVTTileTypeBase() || &type == KVTTileTypeDataDrivenStyling() ||
         &type == KVTTileTypeIndoor() || &type == KVTTileTypeBuilding3D();
}

}  // namespace kvt_sdk_tile_services

namespace sts = kvt_sdk_tile_services;

constinit const platform::foundation::ObjectClass KVTSDKTileServices::kClass{
    "KVTSDKTileServices", &KVTTileServices::kClass};

std::shared_ptr<KVTSDKTileServices> KVTSDKTileServices::initWithConfiguration(
    Configuration configuration, std::shared_ptr<const KVTMapID> mapID,
    std::shared_ptr<const KVTMapStyle> mapStyle, bool enableFlattenBuildings) {
  // The base service is requested only after make_shared returns: a constructor could not do it,
  // since virtual calls there do not reach a further derived class and weak_from_this, used when
  // cache storage is absent, is still empty.
  auto services =
      std::make_shared<KVTSDKTileServices>(Private{}, std::move(configuration), std::move(mapID),
                                           std::move(mapStyle), enableFlattenBuildings);
  // The base map is always shown, so its service (and its cache's start-up) begins at once.
  services->tileServiceForTileType(KVTTileTypeBase());
  return services;
}

KVTSDKTileServices::KVTSDKTileServices(Private, Configuration configuration,
                                       std::shared_ptr<const KVTMapID> mapID,
                                       std::shared_ptr<const KVTMapStyle> mapStyle,
                                       bool enableFlattenBuildings)
    : KVTTileServices(std::move(configuration)), mapID_(std::move(mapID)),
      mapStyle_(std::move(mapStyle)), enableFlattenBuildings_(enableFlattenBuildings) {}

std::shared_ptr<KVTAPIClientParameters> KVTSDKTileServices::apiClientParameters() const {
  // Null when the set holds no client parameters or holds ones of another class.
  return std::dynamic_pointer_cast<KVTAPIClientParameters>(clientParameters());
}

std::shared_ptr<KVTCustomTileService>
KVTSDKTileServices::customTileServiceWithLayer(std::shared_ptr<KVTTileLayer> layer) {
  char name[48];
  // The name must be made before the layer is moved away below. The layer's address tells live
  // layers apart, and the buffer has room: with a 64-bit pointer printed as 0x and 16 digits, the
  // text takes 27 characters plus the terminator. snprintf would cut a longer one.
  std::snprintf(name, sizeof(name), "sdkLayer_%p", static_cast<const void*>(layer.get()));
  return KVTCustomTileService::initWithTileLayer(std::move(layer), timingClock(),
                                                 sts::kLayerMemCacheSize, name);
}

std::shared_ptr<KVTStyledVectorMapTileService> KVTSDKTileServices::styledBaseService() {
  // Null when the base service is missing or is not a styled vector service, so callers check
  // before use.
  return std::dynamic_pointer_cast<KVTStyledVectorMapTileService>(
      tileServiceForTileType(KVTTileTypeBase()));
}

bool KVTSDKTileServices::isUsingCustomStyle() {
  // A map style settles the answer without asking for the base service; otherwise that service
  // decides, and having none counts as no custom style.
  if (mapStyle_ != nullptr) return true;
  const auto base = styledBaseService();
  return base != nullptr && base->isUsingCustomStyle();
}

bool KVTSDKTileServices::isUsingZodovoviz() {
  const auto base = styledBaseService();
  return base != nullptr && base->isUsingZodovoviz();
}

// Walks the active services and stops at the first whose fingerprint update returns true, so true
// means one service took a change. False means no service matched an entry or none reported a
// change.
bool KVTSDKTileServices::updateStyleMapping(
    const KVTCustomStyleLookup::StyleMapping& styleMapping) {
  for (const auto& service : activeTileServices()) {
    auto styled = std::dynamic_pointer_cast<KVTStyledVectorMapTileService>(service);
    if (styled == nullptr) continue;
    const auto entry = styleMapping.find(styled->serverTileType());
    // A tile type with no entry, a null entry or an empty fingerprint leaves its service as it is.
    if (entry == styleMapping.end() || entry->second == nullptr ||
        entry->second->fingerprint().empty()) {
      continue;
    }
    if (styled->updateFingerprint(entry->second->fingerprint())) return true;
  }
  return false;
}

// The checks run from specific to general. A type that is not storable gets {0, 0} whatever its
// data, and labels-only is tested before the data type: with data type 4 it still gets 256
// entries, not 4096.
std::pair<uint64_t, uint64_t>
KVTSDKTileServices::cacheSizeForTileType(const KVTTileType& tileType) {
  if (!tileType.isStorable()) return {0, 0};
  if (&tileType == KVTTileTypeLabelsOnly()) return {0, sts::kLabelsOnlyCacheEntries};
  switch (tileType.dataType()) {
  case 0:
    return {0, sts::kRasterCacheEntries};
  case 4:
  case 6:
    return {0, sts::kVectorCacheEntries};
  case 1:
  case 2:
  case 3:
  case 5:
  case 7:
  case 8:
  case 9:
    // These known data types are reported as an internal error and get no cache space; values
    // outside the list get the same sizes without a report.
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "dataType",
                           "Shouldn't be using %@ in the SDK", tileType.stringValue());
    return {0, 0};
  default:
    return {0, 0};
  }
}

std::shared_ptr<KVTTileDataCache>
KVTSDKTileServices::configuredTileDataCacheForTileType(const KVTTileType& tileType) {
  if (cacheStorageDescriptor() == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "cacheStorageDescriptor",
                           "Failed to initialize tile cache storage, can't use disk caching.");
    // Posted from the main queue: observers may ask this set for services, and the set's lock is
    // held here.
    std::weak_ptr<platform::foundation::Object> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak] {
      if (auto self = weak.lock()) {
        platform::foundation::NotificationCenter::defaultCenter()->postNotification(
            kKVTVectorTileServicesCacheIsNilNotification, self);
      }
    });
    // The null cache is returned at once, before the notification has run.
    return nullptr;
  }
  return KVTTileServices::configuredTileDataCacheForTileType(tileType);
}

std::shared_ptr<KVTTileService> KVTSDKTileServices::configuredTileServiceForTileType(
    const KVTTileType& tileType, std::shared_ptr<KVTTileDataCache> tileDataCache) {
  if (!sts::IsStyledMapType(tileType)) {
    return KVTTileServices::configuredTileServiceForTileType(tileType, std::move(tileDataCache));
  }
  KVTTileServiceArguments arguments = baseArgumentsForTileType(tileType, std::move(tileDataCache));
  // Each styled service gets its own builder, which shares the set's map ID and style.
  auto builder = KVTSDKTileRequestBuilder::initWithMapID(mapID_, mapStyle_);
  // Indoor and 3-D building services get false here even when the set enables flattening. The flag
  // has to be set before the builder is moved into the arguments, as the local pointer is empty
  // afterwards.
  builder->setEnableFlattenBuildings(
      (&tileType == KVTTileTypeBase() || &tileType == KVTTileTypeDataDrivenStyling()) &&
      enableFlattenBuildings_);
  arguments.requestBuilder = std::move(builder);
  arguments.clientParameters = apiClientParameters();
  // Only the plain map may show tiles of the offline store: a styled map's tiles differ.
  if (&tileType == KVTTileTypeBase() && mapStyle_ == nullptr && mapID_ == nullptr) {
    arguments.offlineTileDataCache = offlineTileDataCache();
  }
  arguments.styleTableService = styleTableService();
  arguments.textSize = 1;
  arguments.styledMap = true;
  arguments.mapID = mapID_;
  return makeService(std::move(arguments));
}
