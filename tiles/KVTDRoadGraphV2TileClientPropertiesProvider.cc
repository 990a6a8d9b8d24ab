/*
 * Fills the road-graph properties message, picking the data version from one of two sources. The
 * weakly held cache is asked first, and a zero from it, or no cache at all, sends the choice to
 * the defaults. A version found in the cache is also copied to the defaults, so a call that looks
 * like a plain read can write stored state.
 */
#include "tiles/KVTDRoadGraphV2TileClientPropertiesProvider.h"

#include "maps/rnv/snapping/logging.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "tiles/KVTRoadGraphV2TileDataCache.h"
#include "tiles/KVTSnaptileManager.h"

#include <utility>

constinit const platform::foundation::ObjectClass
    KVTDRoadGraphV2TileClientPropertiesProvider::kClass{
        "KVTDRoadGraphV2TileClientPropertiesProvider", &platform::foundation::Object::kClass};

std::shared_ptr<KVTDRoadGraphV2TileClientPropertiesProvider>
KVTDRoadGraphV2TileClientPropertiesProvider::initWithUserDefaults(
    std::shared_ptr<KVTDRoadGraphTileVersionDefaults> userDefaults) {
  // Refusing null here is what lets roadGraphProperties use userDefaults_ without a check.
  if (userDefaults == nullptr) return nullptr;
  return std::make_shared<KVTDRoadGraphV2TileClientPropertiesProvider>(Private{},
                                                                       std::move(userDefaults));
}

KVTDRoadGraphV2TileClientPropertiesProvider::KVTDRoadGraphV2TileClientPropertiesProvider(
    Private, std::shared_ptr<KVTDRoadGraphTileVersionDefaults> userDefaults)
    : userDefaults_(std::move(userDefaults)) {
  maps_rnv_snapping::LogWithSourceLocationToAutoRecording(
      "KVTDRoadGraphV2TileClientPropertiesProvider created");
}

KVTDRoadGraphV2TileClientPropertiesProvider::~KVTDRoadGraphV2TileClientPropertiesProvider() {
  maps_rnv_snapping::LogWithSourceLocationToAutoRecording(
      "KVTDRoadGraphV2TileClientPropertiesProvider destroyed");
}

ZRCRef<KVTx_LQVRoadGraphTileClientProperties>
KVTDRoadGraphV2TileClientPropertiesProvider::roadGraphProperties() {
  auto properties = KVTx_LQVRoadGraphTileClientProperties::create();
  properties->setReroutileFormatVersion(kKVTReroutileFormatVersion);
  properties->setSnaptileFormatVersion(kKVTSnaptileFormatVersion);
  // The local shared_ptr keeps the cache alive through the version read, even if its owner
  // releases it meanwhile.
  const auto cache = dataCache();
  const int32_t cached = cache == nullptr ? 0 : cache->latestCachedRoadGraphV2DataVersion();
  // With 41 in the defaults and nothing cached, 41 is reported; once the cache answers 42, 42 is
  // stored and reported, and later calls skip the write while the two agree.
  if (cached != 0) {
    // Kept for the next launch, whose first requests go out before anything is stored.
    if (userDefaults_->latestCachedRoadGraphV2DataVersion() != cached) {
      userDefaults_->setLatestCachedRoadGraphV2DataVersion(cached);
    }
    properties->setCachedEpoch(cached);
  } else {
    properties->setCachedEpoch(userDefaults_->latestCachedRoadGraphV2DataVersion());
  }
  return properties;
}
