/*
 * Keeps the parameters of each map ID by identifier, first from the client parameters at hand and
 * then from server responses. Lookups hand out the stored object, or default parameters when there
 * is none. A server response passes through changedMapIDsForMapsAPIParameters, which updates the
 * entries one by one and returns the map IDs whose maps need to take notice. One mutex guards the
 * table and the first-response flag.
 */
#include "sdk/api/values/KVTMapIDRegistryImpl.h"

#include "platform/uikit/color.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapIDParameters.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"

#include <string_view>

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTMapIDRegistryImpl::kClass{
    "KVTMapIDRegistryImpl", &KVTMapIDRegistry::kClass};

std::shared_ptr<KVTMapIDRegistryImpl> KVTMapIDRegistryImpl::initWithClientParameters(
    std::shared_ptr<KVTClientParameters> clientParameters) {
  auto registry = std::make_shared<KVTMapIDRegistryImpl>();
  auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(clientParameters);
  const auto maps = api == nullptr ? nullptr : api->mapsAPIParams();
  const ZRCObjectDictionary* configs = maps == nullptr ? nullptr : maps->mapIdConfig();
  // If any link in the chain is missing the registry starts empty, and map IDs get default
  // parameters until an update adds them.
  if (configs == nullptr) return registry;
  std::map<std::string, std::shared_ptr<KVTMapIDParametersImpl>> info;
  configs->enumerateKeysAndObjectsUsingBlock([&](std::string_view key, ZRCObject* object, bool*) {
    // An object of another type casts to null and still gets an entry, without styles. The ID then
    // counts as known and no longer gets the permissive defaults.
    info[std::string(key)] = KVTMapIDParametersImpl::initWithMapIdConfig(
        dynamic_cast<const KVTx_RNVCPMapsApiParameters_MapIdConfig*>(object));
  });
  MutexLock lock(registry->mutex_);
  registry->mapIDInfo_ = std::move(info);
  return registry;
}

bool KVTMapIDRegistryImpl::confirmedByServer() const {
  MutexLock lock(mutex_);
  return confirmedByServer_;
}

bool KVTMapIDRegistryImpl::trackServerResponse() {
  MutexLock lock(mutex_);
  // Returns the old value while setting the flag, in one step under the lock, so two threads can't
  // both see the first response.
  return std::exchange(confirmedByServer_, true);
}

std::shared_ptr<const KVTMapIDParameters>
KVTMapIDRegistryImpl::parametersForMapID(const KVTMapID* mapID) const {
  // The flag separates no map ID (false) from an ID not in the table (true); with true, the
  // defaults allow every feature type and dataset.
  if (mapID == nullptr) return std::make_shared<const KVTDefaultMapIDParameters>(false);
  MutexLock lock(mutex_);
  auto it = mapIDInfo_.find(mapID->identifier());
  if (it == mapIDInfo_.end()) return std::make_shared<const KVTDefaultMapIDParameters>(true);
  // This is the live object, not a snapshot: later updates show through it.
  return it->second;
}

bool KVTMapIDRegistryImpl::updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config,
                                             const std::shared_ptr<const KVTMapID>& mapID) {
  if (mapID == nullptr) return false;
  MutexLock lock(mutex_);
  // Indexing inserts a null entry for a new identifier, which is filled below before the lock is
  // released, so lookups never find a null. A new entry counts as changed.
  auto& parameters = mapIDInfo_[mapID->identifier()];
  if (parameters != nullptr) return parameters->updateMapIdConfig(config);
  parameters = KVTMapIDParametersImpl::initWithMapIdConfig(config);
  return true;
}

std::vector<std::shared_ptr<const KVTMapID>>
KVTMapIDRegistryImpl::changedMapIDsForMapIdConfig(const ZRCObjectDictionary* mapIdConfig,
                                                  bool isFirstServerResponse) {
  std::vector<std::shared_ptr<const KVTMapID>> changed;
  if (mapIdConfig == nullptr) return changed;
  // A dictionary's keys are distinct, so no identifier is reported twice.
  mapIdConfig->enumerateKeysAndObjectsUsingBlock(
      [&](std::string_view key, ZRCObject* object, bool*) {
        std::shared_ptr<const KVTMapID> mapID = KVTMapID::mapIDWithIdentifier(std::string(key));
        // This call locks the mutex for each key, so it must not already be held here. Stored IDs
        // that are absent from the dictionary are neither removed nor reported.
        const bool updated = updateMapIdConfig(
            dynamic_cast<const KVTx_RNVCPMapsApiParameters_MapIdConfig*>(object), mapID);
        // The first response reports every key, even those whose stored styles already matched.
        if (updated || isFirstServerResponse) changed.push_back(std::move(mapID));
      });
  return changed;
}

std::vector<std::shared_ptr<const KVTMapID>>
KVTMapIDRegistryImpl::changedMapIDsForMapsAPIParameters(
    const KVTx_RNVCPMapsApiParameters* parameters) {
  // The first call gets false from trackServerResponse and so sees true here; later calls see
  // false. The flag is set even when `parameters` is null.
  const bool isFirstServerResponse = !trackServerResponse();
  return changedMapIDsForMapIdConfig(parameters == nullptr ? nullptr : parameters->mapIdConfig(),
                                     isFirstServerResponse);
}

std::shared_ptr<platform::uikit::Color>
KVTMapIDRegistryImpl::backgroundColorForMapID(const KVTMapID* mapID, int32_t mapType) const {
  // Styles are stored by SDK variant, so the map type is translated first. parametersForMapID
  // returns an object for any input, so its result needs no null check.
  return parametersForMapID(mapID)->backgroundColorForMapVariant(
      sdkMapVariantForVersatileMapStyle(mapType));
}

bool KVTMapIDRegistryImpl::hasCloudStyleForMapID(const KVTMapID* mapID, int32_t mapType) const {
  return parametersForMapID(mapID)->includesMapVariant(sdkMapVariantForVersatileMapStyle(mapType));
}
