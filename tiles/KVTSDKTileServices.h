#pragma once

// KVTSDKTileServices: the sets of tile services the kit makes. Beside the plain set it fixes
// the persistent cache sizes (storable vector and raster types only), makes the styled
// base-map services of a map style or map ID with the SDK request builder, and makes the Base
// service at once.
//
// Threads: as KVTTileServices.

#include "sdk/interfaces/tiles.h"
#include "tiles/KVTTileServices.h"

#include <memory>

class KVTAPIClientParameters;
class KVTCustomTileService;
class KVTMapStyle;
class KVTStyledVectorMapTileService;
class KVTTileLayer;

// Posted (object: the set) when a set has no store to keep its tiles in.
inline constexpr char kKVTVectorTileServicesCacheIsNilNotification[] =
    "kKVTVectorTileServicesCacheIsNilNotification";

class KVTSDKTileServices final : public KVTTileServices {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The set with its Base service already made.
  static std::shared_ptr<KVTSDKTileServices>
  initWithConfiguration(Configuration configuration, std::shared_ptr<const KVTMapID> mapID,
                        std::shared_ptr<const KVTMapStyle> mapStyle, bool enableFlattenBuildings);
  KVTSDKTileServices(Private, Configuration configuration, std::shared_ptr<const KVTMapID> mapID,
                     std::shared_ptr<const KVTMapStyle> mapStyle, bool enableFlattenBuildings);

  const std::shared_ptr<const KVTMapID>& mapID() const { return mapID_; }
  const std::shared_ptr<const KVTMapStyle>& mapStyle() const { return mapStyle_; }
  bool enableFlattenBuildings() const { return enableFlattenBuildings_; }
  // The client parameters when they are the SDK's, else none.
  std::shared_ptr<KVTAPIClientParameters> apiClientParameters() const;
  // The service of a host tile layer: memory cache 96, name "sdkLayer_<address>".
  std::shared_ptr<KVTCustomTileService>
  customTileServiceWithLayer(std::shared_ptr<KVTTileLayer> layer);
  // A JSON style, or the Base service's custom or cloud style.
  bool isUsingCustomStyle();
  // The Base service's map ID is styled in the cloud.
  bool isUsingZodovoviz();
  // Hands each styled service its type's new fingerprint, until one reports a change (those
  // after it take theirs at their next check); answers whether one did.
  bool updateStyleMapping(const KVTCustomStyleLookup::StyleMapping& styleMapping);

 protected:
  std::pair<uint64_t, uint64_t> cacheSizeForTileType(const KVTTileType& tileType) override;
  std::shared_ptr<KVTTileDataCache>
  configuredTileDataCacheForTileType(const KVTTileType& tileType) override;
  std::shared_ptr<KVTTileService>
  configuredTileServiceForTileType(const KVTTileType& tileType,
                                   std::shared_ptr<KVTTileDataCache> tileDataCache) override;

 private:
  std::shared_ptr<KVTStyledVectorMapTileService> styledBaseService();

  const std::shared_ptr<const KVTMapID> mapID_;
  const std::shared_ptr<const KVTMapStyle> mapStyle_;
  const bool enableFlattenBuildings_;
};
