/*
 * Joins two server configurations into a table of custom styles by map ID and tile type. A merge
 * first turns the map-ID configuration into an index from fingerprint to map IDs, then walks the
 * paint templates and files each one under the map IDs its fingerprint leads to. Reads return
 * shared pointers or copies, so callers keep what they got while later merges change the table.
 */
#include "tiles/KVTCustomStyleLookupImpl.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "tiles/KVTTileType.h"

namespace kvt_custom_style_lookup {

// The SDK map variant whose style configs carry the paint fingerprints.
constexpr int32_t kVariantRoadmap = 1;

}  // namespace kvt_custom_style_lookup

std::shared_ptr<KVTCustomStyle>
KVTCustomStyle::initWithFingerprint(std::string fingerprint,
                                    ZRCRef<KVTx_LQVPaintRequestTemplate> paintRequestTemplate) {
  return std::make_shared<KVTCustomStyle>(std::move(fingerprint), std::move(paintRequestTemplate));
}

KVTCustomStyle::KVTCustomStyle(std::string fingerprint,
                               ZRCRef<KVTx_LQVPaintRequestTemplate> paintRequestTemplate)
    : fingerprint_(std::move(fingerprint)), paintRequestTemplate_(std::move(paintRequestTemplate)) {}

std::shared_ptr<KVTCustomStyleLookupImpl> KVTCustomStyleLookupImpl::init() {
  return std::make_shared<KVTCustomStyleLookupImpl>();
}

// The dictionary's key is ignored and the ID comes from the config object itself. A map ID with
// two roadmap styles of the same fingerprint is listed twice, which only makes the merge assign
// the same style twice.
std::map<std::string, std::vector<std::string>>
KVTCustomStyleLookupImpl::buildMapIdArraysForPaintFingerprintsWithMapIdConfig(
    const ZRCObjectDictionary* mapIdConfig) {
  std::map<std::string, std::vector<std::string>> index;
  if (mapIdConfig == nullptr) return index;
  mapIdConfig->enumerateKeysAndObjectsUsingBlock([&](std::string_view, auto* object, bool*) {
    const auto* config = dynamic_cast<const KVTx_RNVCPMapsApiParameters_MapIdConfig*>(object);
    // Returning from the block skips just this entry; the enumeration goes on with the next.
    if (config == nullptr) return;
    const ZRCObjectArray* styles = config->defaultMapStyleConfigArray();
    for (uint64_t i = 0; styles != nullptr && i < styles->count(); ++i) {
      const auto* style =
          styles->objectAtIndexAs<KVTx_RNVCPMapsApiParameters_MapStyleConfig>(i);
      if (style == nullptr || !style->hasPaintRequestFingerprint() ||
          static_cast<int32_t>(style->sdkMapVariant()) != kvt_custom_style_lookup::kVariantRoadmap) {
        continue;
      }
      index[std::string(style->paintRequestFingerprint())].emplace_back(config->mapId());
    }
  });
  return index;
}

// operator[] inserts an empty mapping for a new ID. The reference points into lookup_, so it may
// be used only while mutex_ is held.
KVTCustomStyleLookup::StyleMapping&
KVTCustomStyleLookupImpl::styleMappingForMapID(const std::string& mapID) {
  return lookup_[mapID];
}

// Nothing is ever removed here: a style stays until a later entry for the same map ID and tile
// type replaces it. A null mapIdConfig gives an empty index, so the merge then changes nothing.
void KVTCustomStyleLookupImpl::mergePaintConfig(ZRCRef<KVTx_RNVCPMapsApiPaintConfig> paintConfig,
                                                ZRCRef<ZRCObjectDictionary> mapIdConfig) {
  if (paintConfig == nullptr) return;
  const auto index = buildMapIdArraysForPaintFingerprintsWithMapIdConfig(mapIdConfig.get());
  const ZRCObjectArray* entries = paintConfig->mapsApiPaintRequestTemplateArray();
  for (uint64_t i = 0; entries != nullptr && i < entries->count(); ++i) {
    const auto* entry = entries->objectAtIndexAs<KVTx_RNVCPMapsApiPaintRequestTemplate>(i);
    if (entry == nullptr || !entry->hasPaintRequestTemplate()) continue;
    KVTx_LQVPaintRequestTemplate* paintTemplate = entry->paintRequestTemplate();
    const KVTTileType* tileType =
        KVTTileType::tileTypeByPaintTileType(static_cast<uint32_t>(paintTemplate->tileType()));
    // A paint tile type without a matching KVTTileType has no key to be stored under.
    if (tileType == nullptr) continue;
    const std::string fingerprint(entry->paintTemplateFingerprint());
    // The style takes its own reference to the template, so it does not depend on paintConfig
    // staying alive. All map IDs of this entry share the one style object.
    auto style = KVTCustomStyle::initWithFingerprint(
        fingerprint, ZRCRef<KVTx_LQVPaintRequestTemplate>::retain(paintTemplate));
    const auto mapIDs = index.find(fingerprint);
    if (mapIDs == index.end()) continue;
    // Locked for each entry and not for the whole merge, so a read can fall between two entries
    // and see only the first of them applied.
    platform::foundation::MutexLock lock(mutex_);
    for (const std::string& mapID : mapIDs->second) styleMappingForMapID(mapID)[tileType] = style;
  }
}

// Null both for an unknown map ID and for a known one without a style for this tile type.
std::shared_ptr<KVTCustomStyle>
KVTCustomStyleLookupImpl::customStyleForMapID(const std::string& mapID,
                                              const KVTTileType& tileType) const {
  platform::foundation::MutexLock lock(mutex_);
  const auto mapping = lookup_.find(mapID);
  if (mapping == lookup_.end()) return nullptr;
  const auto style = mapping->second.find(&tileType);
  return style == mapping->second.end() ? nullptr : style->second;
}

// The IDs come out in ascending order, as std::map iterates. Each has at least one style, since
// the merge creates a mapping only to assign into it.
std::vector<std::string> KVTCustomStyleLookupImpl::keyEnumerator() const {
  platform::foundation::MutexLock lock(mutex_);
  std::vector<std::string> keys;
  for (const auto& [mapID, mapping] : lookup_) keys.push_back(mapID);
  return keys;
}

std::optional<KVTCustomStyleLookup::StyleMapping>
KVTCustomStyleLookupImpl::objectForKeyedSubscript(const std::string& mapID) const {
  platform::foundation::MutexLock lock(mutex_);
  const auto mapping = lookup_.find(mapID);
  if (mapping == lookup_.end()) return std::nullopt;
  // Returns a copy made under the lock, so the caller can walk it while another thread merges.
  return mapping->second;
}
