#pragma once

// KVTMapIDRegistryImpl: the services object's map-ID registry. It starts from the map-ID
// configurations held in the client parameters (maps-API parameters' `mapIdConfig`, identifier
// -> configuration), takes each server response's configurations and reports the map IDs whose
// configuration changed, so that tile services and map views reload their styles. The first
// server response reports every map ID it describes: what was held before came from disk.
// Map IDs the server no longer describes keep their last parameters.
//
// Threads: any; one lock guards the table (taken before a parameters object's own).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/mapview.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class KVTMapIDParametersImpl;

class KVTMapIDRegistryImpl final : public KVTMapIDRegistry {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null client parameters, or ones without maps-API parameters: an empty registry.
  static std::shared_ptr<KVTMapIDRegistryImpl>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters);

  // Whether a server response with map-ID configurations has been taken.
  bool confirmedByServer() const;

  using KVTMapIDRegistry::parametersForMapID;
  std::shared_ptr<const KVTMapIDParameters>
  parametersForMapID(const KVTMapID* mapID) const override;
  bool updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config,
                         const std::shared_ptr<const KVTMapID>& mapID) override;
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapIdConfig(const ZRCObjectDictionary* mapIdConfig,
                              bool isFirstServerResponse) override;
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters* parameters) override;
  std::shared_ptr<platform::uikit::Color> backgroundColorForMapID(const KVTMapID* mapID,
                                                                  int32_t mapType) const override;
  bool hasCloudStyleForMapID(const KVTMapID* mapID, int32_t mapType) const override;

 private:
  // The previous value of confirmedByServer, which is true from now on.
  bool trackServerResponse();

  mutable platform::foundation::Mutex mutex_;
  // Keyed by identifier: map IDs are values.
  std::map<std::string, std::shared_ptr<KVTMapIDParametersImpl>> mapIDInfo_ GUARDED_BY(mutex_);
  bool confirmedByServer_ GUARDED_BY(mutex_) = false;
};
