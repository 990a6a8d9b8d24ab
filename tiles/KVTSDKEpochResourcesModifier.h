#pragma once

// The epoch-resources modifier of one cloud-styled map ID: the style-table URLs its map-ID
// configuration gives for the map styles the maps-API experiments let it overwrite replace (or
// join) the epoch's own mappings. It is ready once the client parameters know the map ID.
//
// Threads: any; state under the modifier's own lock.

#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"
#include "tiles/KVTEpochResourcesModifier.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class KVTx_RNVCPMapsApiParameters_MapIdConfig;
class ZRCObjectArray;

// Map style → style-table URL: for each map style the session may overwrite, the URL of the
// first style config (with a non-empty URL) whose SDK map variant gives that style.
std::map<int32_t, std::string> KVTBuildStyleURLCacheUsingMapStyleConfig(
    const ZRCObjectArray* mapStyleConfigs);

class KVTSDKEpochResourcesModifier final : public KVTEpochResourcesModifier {
 public:
  static std::shared_ptr<KVTSDKEpochResourcesModifier>
  initWithClientParameters(const KVTAPIClientParameters* clientParameters,
                           std::string mapIdentifier);
  explicit KVTSDKEpochResourcesModifier(std::string mapIdentifier);

  std::string descriptionDetails() const override;
  bool isReady() const override;
  void modifyEpochResources(KVTx_LQVEpochResources& resources) const override;
  bool initializeIfNeededWithClientParameters(const KVTAPIClientParameters& parameters) override;
  bool requiresReloadGivenClientParameters(const KVTAPIClientParameters& parameters) override;
  // With the map ID's configuration (null: none).
  bool initializeWithMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config);
  bool requiresReloadGivenMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config);

  const std::string& mapIdentifier() const { return mapIdentifier_; }

 private:
  ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>
  mapIdConfig(const KVTAPIClientParameters& parameters) const;

  const std::string mapIdentifier_;
  mutable platform::foundation::Mutex mutex_;
  std::optional<std::map<int32_t, std::string>> cachedStyleURLMap_ GUARDED_BY(mutex_);
};
