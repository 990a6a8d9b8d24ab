#pragma once

// KVTDRoadGraphV2TileClientPropertiesProvider: tells the server which road-graph data version
// the device holds, so that it can answer with tiles of a version the snapping component can
// use. The version is the road-graph cache's latest stored one in this launch, else the one the
// defaults kept from an earlier launch; a new version is written to the defaults when read.
//
// Nothing in the kit creates the provider or sets it on the client parameters; whoever offers
// route snapping does.
//
// Threads: `roadGraphProperties` runs on the request-building thread; the cache is read under
// its own lock. The provider holds the cache weakly: a provider outliving its cache reports the
// defaults' version.

#include "platform/foundation/object.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <memory>

class KVTDRoadGraphTileVersionDefaults;
class KVTRoadGraphV2TileDataCache;

// The road-graph tile formats this kit reads.
inline constexpr int32_t kKVTReroutileFormatVersion = 18;
inline constexpr int32_t kKVTSnaptileFormatVersion = 1;

using KVTRoadGraphV2TileClientPropertiesProvider = KVTRoadGraphPropertiesProvider;

class KVTDRoadGraphV2TileClientPropertiesProvider final
    : public platform::foundation::Object,
      public KVTRoadGraphV2TileClientPropertiesProvider {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null without defaults.
  static std::shared_ptr<KVTDRoadGraphV2TileClientPropertiesProvider>
  initWithUserDefaults(std::shared_ptr<KVTDRoadGraphTileVersionDefaults> userDefaults);
  KVTDRoadGraphV2TileClientPropertiesProvider(
      Private, std::shared_ptr<KVTDRoadGraphTileVersionDefaults> userDefaults);
  ~KVTDRoadGraphV2TileClientPropertiesProvider() override;

  std::shared_ptr<KVTRoadGraphV2TileDataCache> dataCache() const { return dataCache_.lock(); }
  // Set once by the owner before requests are built.
  void setDataCache(const std::shared_ptr<KVTRoadGraphV2TileDataCache>& cache) {
    dataCache_ = cache;
  }

  ZRCRef<KVTx_LQVRoadGraphTileClientProperties> roadGraphProperties() override;

 private:
  const std::shared_ptr<KVTDRoadGraphTileVersionDefaults> userDefaults_;
  std::weak_ptr<KVTRoadGraphV2TileDataCache> dataCache_;
};
