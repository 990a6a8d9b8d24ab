/*
 * Extends the DASH tile service so that a map ID's style decides its paint template and how long
 * its cached tiles stay valid. When the data cache has started, the custom style's fingerprint is
 * recorded; later maps-API parameter updates record it again and decide whether a new template is
 * needed. Both paths meet in updateFingerprint, which drops tiles of an earlier style and leaves a
 * flag for the next such update to consume. The map ID's configuration comes from the client
 * parameters and its custom style from their look-up, and either may be absent.
 */
#include "tiles/KVTStyledVectorMapTileService.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "tiles/KVTCachePropertyValueTransformer.h"
#include "tiles/KVTCustomStyleLookupImpl.h"
#include "tiles/KVTTileDataCache.h"

#include <utility>

using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTStyledVectorMapTileService::kClass{
    "KVTStyledVectorMapTileService", &KVTDASHTileService::kClass};

namespace kvt_styled_vector_map_tile_service {

constexpr char kServerFingerprintKey[] = "ServerFingerprint";
// The maps-API parameter group (RNVParameterGroupProto_Type).
constexpr int32_t kMapsAPIParametersGroup = 147;

}  // namespace kvt_styled_vector_map_tile_service

namespace ksv = kvt_styled_vector_map_tile_service;

ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>
KVTMapIDConfigForIdentifier(const KVTAPIClientParameters* parameters,
                            const std::string& identifier) {
  if (parameters == nullptr) return nullptr;
  const auto maps = parameters->mapsAPIParams();
  if (maps == nullptr) return nullptr;
  auto* configs = maps->mapIdConfig();
  if (configs == nullptr) return nullptr;
  // The dictionary is not typed by its values, so the cast turns an entry of another type into
  // null, and callers see it as no configuration.
  return ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>::retain(
      dynamic_cast<KVTx_RNVCPMapsApiParameters_MapIdConfig*>(configs->objectForKey(identifier)));
}

bool KVTMapIDConfigHasStyleTable(const KVTx_RNVCPMapsApiParameters_MapIdConfig* config) {
  // The count is checked before index 0 is read. Only that first style matters: a style table
  // named by a later one is ignored.
  if (config == nullptr || config->defaultMapStyleConfigArray_Count() == 0) return false;
  const auto* style = config->defaultMapStyleConfigArray()
                          ->objectAtIndexAs<KVTx_RNVCPMapsApiParameters_MapStyleConfig>(0);
  return style != nullptr && !style->styleTableURL().empty();
}

// Works on its own copy, which leaves the constructor's configuration intact for the initialisers
// that still read it.
KVTDASHTileService::Configuration
KVTStyledVectorMapTileService::styledConfiguration(Configuration configuration) {
  configuration.tileEdgeLength = 256;
  configuration.imageTileFormats = false;
  configuration.textSize = 1;
  configuration.needsZoomShift = false;
  return configuration;
}

std::shared_ptr<KVTStyledVectorMapTileService>
KVTStyledVectorMapTileService::initWithConfiguration(Configuration configuration,
                                                     std::shared_ptr<const KVTMapID> mapID) {
  if (!isComplete(configuration)) return nullptr;
  auto service = std::make_shared<KVTStyledVectorMapTileService>(
      Private{}, std::move(configuration), std::move(mapID));
  // Started only when the object is complete and shared, so that start-up can reach this class's
  // overrides; from the base constructor it could not.
  startService(service);
  return service;
}

std::shared_ptr<KVTPaintTileServing>
KVTStyledVectorMapTileService::initWithArguments(KVTTileServiceArguments arguments) {
  // Taken out first, because the arguments are moved away in the call below.
  std::shared_ptr<const KVTMapID> mapID = arguments.mapID;
  return initWithConfiguration(configurationWithArguments(std::move(arguments)),
                               std::move(mapID));
}

// The configuration is copied into the base, not moved, because clientParameters is read from it
// afterwards. The look-up is taken from apiClientParameters_, so that member has to stay declared
// before customStyleLookup_.
KVTStyledVectorMapTileService::KVTStyledVectorMapTileService(Private key,
                                                             Configuration configuration,
                                                             std::shared_ptr<const KVTMapID> mapID)
    : KVTDASHTileService(key, styledConfiguration(configuration)), mapID_(std::move(mapID)),
      apiClientParameters_(
          std::dynamic_pointer_cast<KVTAPIClientParameters>(configuration.clientParameters)),
      customStyleLookup_(apiClientParameters_ == nullptr ? nullptr
                                                         : apiClientParameters_->customStyleLookup()) {
  if (apiClientParameters_ == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "clientParameters",
                           "clientParameters must be of API type");
  }
}

std::shared_ptr<KVTCustomStyle> KVTStyledVectorMapTileService::customStyle() const {
  if (mapID_ == nullptr || customStyleLookup_ == nullptr || serverTileType() == nullptr) {
    return nullptr;
  }
  // Asked afresh on each call and not kept, so a style that the look-up gains later takes effect
  // without any notice to this service.
  return customStyleLookup_->customStyleForMapID(mapID_->identifier(), *serverTileType());
}

bool KVTStyledVectorMapTileService::isUsingCustomStyle() const {
  // The flag is set by extractPaintRequestTemplate, so until that has run, a map ID styled only
  // through a style table answers false.
  return usingZodovoviz_.load() || customStyle() != nullptr;
}

// With "A" stored, "A" again answers false, while "B" is stored, empties the caches and answers
// true. With nothing stored, "A" is stored and answers true but empties nothing.
bool KVTStyledVectorMapTileService::updateFingerprint(
    const std::optional<std::string>& fingerprint) {
  if (!fingerprint.has_value()) return false;
  bool hadOne = false;
  {
    // Compare and store as one step: two callers with one new fingerprint empty the caches once.
    // The property outlives deletion of the cache's tiles, so storing first is safe.
    MutexLock lock(fingerprintMutex_);
    const auto stored = tileDataCache()->propertyForKey(ksv::kServerFingerprintKey);
    const std::string* storedText = nullptr;
    if (stored.has_value()) {
      if (const auto* value = std::get_if<platform::foundation::Value>(&*stored)) {
        storedText = value->getIf<std::string>();
      }
    }
    if (storedText != nullptr && *storedText == *fingerprint) return false;
    // Judged by the property and not by its text: a stored value that is not a string also counts
    // as an earlier fingerprint, and its tiles are dropped.
    hadOne = stored.has_value();
    tileDataCache()->setProperty(KVTCachePropertyValue(platform::foundation::Value(*fingerprint)),
                                 ksv::kServerFingerprintKey);
  }
  if (hadOne) {
    KVTLogInternal(__func__, __FILE__, __LINE__, "%@: Dumping tile cache for fingerprint change.",
                   description());
    failAllInFlightRequests();
    deleteTileCaches();
    // Kept for the next maps-API update. By then the new fingerprint is already stored and
    // comparing it would show no change, so the flag is what still asks for the template.
    needsPaintRequestUpdate_.store(true);
  }
  return true;
}

void KVTStyledVectorMapTileService::verifyCacheFingerprint() {
  if (mapID_ == nullptr) return;
  const auto style = customStyle();
  // A map ID without a custom style passes none, which leaves the stored fingerprint and the tiles
  // as they are.
  updateFingerprint(style == nullptr ? std::nullopt
                                     : std::optional<std::string>(style->fingerprint()));
}

void KVTStyledVectorMapTileService::completeTileDataCacheStartup() {
  // The base goes first because the fingerprint is compared with a property read from the data
  // cache.
  KVTDASHTileService::completeTileDataCacheStartup();
  verifyCacheFingerprint();
}

ZRCRef<KVTx_LQVPaintRequestTemplate> KVTStyledVectorMapTileService::extractPaintRequestTemplate() {
  if (mapID_ == nullptr) return KVTDASHTileService::extractPaintRequestTemplate();
  const auto config = KVTMapIDConfigForIdentifier(apiClientParameters_.get(), mapID_->identifier());
  // Set here and not cleared again, so a map ID that has once named a style table counts as
  // cloud-styled for the rest of the service's life.
  if (KVTMapIDConfigHasStyleTable(config.get())) usingZodovoviz_.store(true);
  // A custom style wins over the configuration. With neither, the answer is null and not the
  // type's own template.
  if (const auto style = customStyle()) return style->paintRequestTemplate();
  if (config != nullptr) return KVTDASHTileService::extractPaintRequestTemplate();
  return nullptr;
}

bool KVTStyledVectorMapTileService::shouldUpdatePaintRequestForClientParametersUpdated(
    const platform::foundation::Notification& notification) {
  if (mapID_ == nullptr) {
    return KVTDASHTileService::shouldUpdatePaintRequestForClientParametersUpdated(notification);
  }
  if (!KVTClientParametersGroupTypeUpdated(notification, ksv::kMapsAPIParametersGroup)) {
    return false;
  }
  if (const auto style = customStyle()) {
    // A statement of its own, because || would skip it while the flag is set. It also runs before
    // the exchange: a change sets the flag, and the exchange then clears it, so one change asks
    // for one template. The flag starts out true, so the first maps-API update answers true even
    // for an unchanged fingerprint.
    const bool changed = updateFingerprint(style->fingerprint());
    return needsPaintRequestUpdate_.exchange(false) || changed;
  }
  // Without a custom style there is no fingerprint to compare, so each maps-API update asks for
  // the template again as long as the map ID is configured.
  return KVTMapIDConfigForIdentifier(apiClientParameters_.get(), mapID_->identifier()) != nullptr;
}
