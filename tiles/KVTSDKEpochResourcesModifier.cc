/*
 * Builds a map from style to style-table URL out of one map ID's configuration, caches it, and
 * writes it into epoch resources on request. Client parameters enter through the initialize and
 * requires-reload methods, which both resolve the configuration by map identifier and run the same
 * builder. The first fills the cache once, while the second replaces it when the freshly built map
 * differs. modifyEpochResources then applies whatever is cached and does nothing before the first
 * fill. The cache is the one piece of mutable state, and each method that touches it takes the
 * mutex.
 */
#include "tiles/KVTSDKEpochResourcesModifier.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"

// A null array is treated like an empty one: the loop is skipped, and the overwritable styles are
// then looked up in an empty mapping list.
std::map<int32_t, std::string> KVTBuildStyleURLCacheUsingMapStyleConfig(
    const ZRCObjectArray* mapStyleConfigs) {
  auto mappings = ZRCObjectArray::array();
  for (uint64_t i = 0; mapStyleConfigs != nullptr && i < mapStyleConfigs->count(); ++i) {
    const auto* config =
        mapStyleConfigs->objectAtIndexAs<KVTx_RNVCPMapsApiParameters_MapStyleConfig>(i);
    if (config == nullptr || config->styleTableURL().empty()) continue;
    auto mapping = KVTx_LQVStyleTableMapping::create();
    // The configuration speaks in SDK map variants and the lookup below in versatile styles, so
    // the variant is converted before it is stored.
    mapping->setMapStyle(static_cast<LQVStyleTableMapping_VersatileMapStyle>(
        versatileMapStyleForSDKMapVariant(static_cast<int32_t>(config->sdkMapVariant()))));
    mapping->setURL(config->styleTableURL());
    mappings->addObject(std::move(mapping));
  }
  std::map<int32_t, std::string> urls;
  auto experiments = InjectKVTMapsApiExperimentParameters(KVTMapSessionIDMake());
  // The empty map returned here is still a value: a caller that caches it becomes ready and then
  // overrides nothing.
  if (experiments == nullptr) return urls;
  for (int32_t style : experiments->overwritableStyleURLTypes()) {
    // A style without a URL gets no entry, which leaves the epoch's own mapping for that style
    // untouched.
    if (auto url = KVTGetStyleURL(style, mappings.get())) urls.emplace(style, std::move(*url));
  }
  return urls;
}

std::shared_ptr<KVTSDKEpochResourcesModifier>
KVTSDKEpochResourcesModifier::initWithClientParameters(
    const KVTAPIClientParameters* clientParameters, std::string mapIdentifier) {
  auto modifier = std::make_shared<KVTSDKEpochResourcesModifier>(std::move(mapIdentifier));
  if (clientParameters != nullptr) {
    modifier->initializeIfNeededWithClientParameters(*clientParameters);
  }
  return modifier;
}

KVTSDKEpochResourcesModifier::KVTSDKEpochResourcesModifier(std::string mapIdentifier)
    : mapIdentifier_(std::move(mapIdentifier)) {}

std::string KVTSDKEpochResourcesModifier::descriptionDetails() const {
  return "mapID:" + mapIdentifier_;
}

bool KVTSDKEpochResourcesModifier::isReady() const {
  platform::foundation::MutexLock lock(mutex_);
  // Tests whether a map was cached, not whether it has entries, so a configuration that yields no
  // URLs also makes the modifier ready.
  return cachedStyleURLMap_.has_value();
}

ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>
KVTSDKEpochResourcesModifier::mapIdConfig(const KVTAPIClientParameters& parameters) const {
  auto maps = parameters.mapsAPIParams();
  if (maps == nullptr || maps->mapIdConfig() == nullptr) return nullptr;
  // An entry of another type under this identifier makes the cast yield null. The returned
  // reference is a temporary in both callers and lives until their full expression ends, so the
  // raw pointer they pass on stays valid for the whole call.
  return ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>::retain(
      dynamic_cast<KVTx_RNVCPMapsApiParameters_MapIdConfig*>(
          maps->mapIdConfig()->objectForKey(mapIdentifier_)));
}

bool KVTSDKEpochResourcesModifier::initializeIfNeededWithClientParameters(
    const KVTAPIClientParameters& parameters) {
  return initializeWithMapIdConfig(mapIdConfig(parameters).get());
}

bool KVTSDKEpochResourcesModifier::initializeWithMapIdConfig(
    const KVTx_RNVCPMapsApiParameters_MapIdConfig* config) {
  if (config == nullptr) return false;
  // Built outside the lock: it reaches the service registry.
  auto urls = KVTBuildStyleURLCacheUsingMapStyleConfig(config->defaultMapStyleConfigArray());
  platform::foundation::MutexLock lock(mutex_);
  // Two threads may both have built a map by now; the first to take the lock stores its own, and
  // the other drops its copy and returns false.
  if (cachedStyleURLMap_.has_value()) return false;
  cachedStyleURLMap_ = std::move(urls);
  return true;
}

bool KVTSDKEpochResourcesModifier::requiresReloadGivenClientParameters(
    const KVTAPIClientParameters& parameters) {
  return requiresReloadGivenMapIdConfig(mapIdConfig(parameters).get());
}

bool KVTSDKEpochResourcesModifier::requiresReloadGivenMapIdConfig(
    const KVTx_RNVCPMapsApiParameters_MapIdConfig* config) {
  if (config == nullptr) return false;
  auto urls = KVTBuildStyleURLCacheUsingMapStyleConfig(config->defaultMapStyleConfigArray());
  platform::foundation::MutexLock lock(mutex_);
  // An unset cache never equals a map, even an empty one, so the first known configuration counts
  // as a change. Afterwards, {1: "a"} against {1: "b"} stores the new map and returns true, and
  // the same input again returns false.
  if (cachedStyleURLMap_ == urls) return false;
  cachedStyleURLMap_ = std::move(urls);
  return true;
}

void KVTSDKEpochResourcesModifier::modifyEpochResources(KVTx_LQVEpochResources& resources) const {
  platform::foundation::MutexLock lock(mutex_);
  if (!cachedStyleURLMap_.has_value()) return;
  ZRCObjectArray* mappings = resources.styleTableMappingArray();
  for (const auto& [style, url] : *cachedStyleURLMap_) {
    bool replaced = false;
    // Stops at the first mapping of this style; a later duplicate in the array keeps its URL.
    for (uint64_t i = 0; i < mappings->count() && !replaced; ++i) {
      auto* mapping = mappings->objectAtIndexAs<KVTx_LQVStyleTableMapping>(i);
      if (mapping != nullptr && static_cast<int32_t>(mapping->mapStyle()) == style) {
        mapping->setURL(url);
        replaced = true;
      }
    }
    if (!replaced) {
      auto mapping = KVTx_LQVStyleTableMapping::create();
      mapping->setMapStyle(static_cast<LQVStyleTableMapping_VersatileMapStyle>(style));
      mapping->setURL(url);
      mappings->addObject(std::move(mapping));
    }
  }
}
