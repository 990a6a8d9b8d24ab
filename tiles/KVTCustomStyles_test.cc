/*
 * Checks the custom style lookup and the epoch resources modifier on hand-built configurations.
 * Small structs describe the input, and builders turn them into the message objects the code under
 * test reads. Mappings goes the other way and flattens epoch resources into pairs, so a whole list
 * can be compared at once, order included.
 */
#include "tiles/KVTCustomStyleLookupImpl.h"
#include "tiles/KVTSDKEpochResourcesModifier.h"

#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

namespace kvt_custom_styles_test {

using Variant = RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant;
constexpr Variant kRoadmap = RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant_VariantRoadmap;
constexpr Variant kRoadmapDark =
    RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant_VariantRoadmapDark;

// An empty url or a fingerprint of nullopt leaves the field unset in the message, which is not the
// same as setting it to an empty string.
struct StyleConfig {
  Variant variant;
  std::string url;
  std::optional<std::string> fingerprint;
};

ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig> MapIdConfig(const std::string& mapID,
                                                            const std::vector<StyleConfig>& styles) {
  auto config = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
  config->setMapId(mapID);
  for (const StyleConfig& s : styles) {
    auto style = KVTx_RNVCPMapsApiParameters_MapStyleConfig::create();
    style->setSdkMapVariant(s.variant);
    if (!s.url.empty()) style->setStyleTableURL(s.url);
    if (s.fingerprint) style->setPaintRequestFingerprint(*s.fingerprint);
    config->defaultMapStyleConfigArray()->addObject(std::move(style));
  }
  return config;
}

// A paintTileType of 0 still creates a template, with tile type 0, while nullopt creates none; the
// two reach different checks in the merge.
struct TemplateEntry {
  std::string fingerprint;
  std::optional<uint32_t> paintTileType;  // none: the entry has no template
  std::vector<std::string> mapIDs;
};

// Keeps the order of the entries, which matters because a later entry replaces an earlier one for
// the same map ID and tile type.
ZRCRef<KVTx_RNVCPMapsApiPaintConfig> PaintConfig(const std::vector<TemplateEntry>& entries) {
  auto config = KVTx_RNVCPMapsApiPaintConfig::create();
  for (const TemplateEntry& e : entries) {
    auto entry = KVTx_RNVCPMapsApiPaintRequestTemplate::create();
    entry->setPaintTemplateFingerprint(e.fingerprint);
    for (const std::string& id : e.mapIDs) entry->mapIdArray()->addObject(ZRCString::create(id));
    if (e.paintTileType) {
      auto paintTemplate = KVTx_LQVPaintRequestTemplate::create();
      paintTemplate->setTileType(static_cast<LQVPaintRequestTemplateTileType>(*e.paintTileType));
      entry->setPaintRequestTemplate(std::move(paintTemplate));
    }
    config->mapsApiPaintRequestTemplateArray()->addObject(std::move(entry));
  }
  return config;
}

TEST_CASE("a map ID receives the custom styles whose fingerprint its roadmap config names") {
  const KVTTileType& base = *KVTTileTypeBase();
  const KVTTileType& indoor = *KVTTileTypeIndoor();
  // The entry with tile type 0 below stands for a type the lookup cannot place, so neither real
  // type may have that number.
  REQUIRE(base.paintTileType() != 0);
  REQUIRE(indoor.paintTileType() != 0);
  auto mapIdConfig = ZRCObjectDictionary::dictionary();
  mapIdConfig->setObject(MapIdConfig("m1", {{kRoadmap, "", "F"}}), "m1");
  mapIdConfig->setObject(MapIdConfig("m2", {{kRoadmap, "", "G"}}), "m2");
  // Only the roadmap variant's fingerprint counts.
  mapIdConfig->setObject(MapIdConfig("m3", {{kRoadmapDark, "", "F"}}), "m3");

  auto lookup = KVTCustomStyleLookupImpl::init();
  // F leads to m1 only, and G to m2 only. The third entry lists m1 among its own map IDs, yet its
  // fingerprint G takes it to m2; if that list counted, m1's base style would turn from F into G.
  // The last two entries are skipped, one for its tile type and one for its missing template.
  lookup->mergePaintConfig(PaintConfig({{"F", base.paintTileType(), {}},
                                        {"F", indoor.paintTileType(), {}},
                                        {"G", base.paintTileType(), {"m1"}},
                                        {"F", 0u, {}},
                                        {"F", std::nullopt, {}}}),
                           mapIdConfig);

  auto m1Base = lookup->customStyleForMapID("m1", base);
  REQUIRE(m1Base != nullptr);
  CHECK(m1Base->fingerprint() == "F");
  CHECK(static_cast<uint32_t>(m1Base->paintRequestTemplate()->tileType()) == base.paintTileType());
  REQUIRE(lookup->customStyleForMapID("m1", indoor) != nullptr);
  CHECK(lookup->customStyleForMapID("m2", base)->fingerprint() == "G");
  CHECK(lookup->customStyleForMapID("m2", indoor) == nullptr);
  // Base and indoor make 2; a larger number would mean that one of the two unusable entries got
  // in.
  CHECK(lookup->objectForKeyedSubscript("m1")->size() == 2);
  // m3 names F only in its dark variant, so it never enters the index and has no mapping at all,
  // not an empty one.
  CHECK_FALSE(lookup->objectForKeyedSubscript("m3").has_value());
  CHECK(lookup->keyEnumerator() == std::vector<std::string>{"m1", "m2"});

  // Later merges overwrite and add, never remove.
  mapIdConfig->setObject(MapIdConfig("m2", {{kRoadmap, "", "F"}}), "m2");
  // F now leads to m1 and m2, and the only template is for indoor. So m2 gains an indoor style and
  // keeps its base style from G, although its config no longer names G.
  lookup->mergePaintConfig(PaintConfig({{"F", indoor.paintTileType(), {}}}), mapIdConfig);
  CHECK(lookup->customStyleForMapID("m2", base)->fingerprint() == "G");
  CHECK(lookup->customStyleForMapID("m2", indoor)->fingerprint() == "F");
  // Compares pointers: with no base template in the second merge, m1 must still hold the very same
  // object.
  CHECK(lookup->customStyleForMapID("m1", base) == m1Base);
}

// Takes pairs of map style number and URL and adds them in the given order; a number may appear
// twice.
ZRCRef<KVTx_LQVEpochResources> Resources(const std::vector<std::pair<int32_t, std::string>>& map) {
  auto resources = KVTx_LQVEpochResources::create();
  resources->setCurrentPaintEpoch(12);
  for (const auto& [style, url] : map) {
    auto mapping = KVTx_LQVStyleTableMapping::create();
    mapping->setMapStyle(static_cast<LQVStyleTableMapping_VersatileMapStyle>(style));
    mapping->setURL(url);
    resources->styleTableMappingArray()->addObject(std::move(mapping));
  }
  return resources;
}

// Inverse of Resources for the mapping list; the epoch is left out of the comparison.
std::vector<std::pair<int32_t, std::string>> Mappings(const KVTx_LQVEpochResources& resources) {
  std::vector<std::pair<int32_t, std::string>> out;
  const ZRCObjectArray* array = resources.styleTableMappingArray();
  for (uint64_t i = 0; i < array->count(); ++i) {
    const auto* m = array->objectAtIndexAs<KVTx_LQVStyleTableMapping>(i);
    out.emplace_back(static_cast<int32_t>(m->mapStyle()), std::string(m->URL()));
  }
  return out;
}

TEST_CASE("a map ID's modifier puts its roadmap style table into the epoch resources") {
  // The roadmap (8) is always overwritable; the maps-API experiments come from the registry.
  SRLScopedTestRegistry registry;
  auto modifier = std::make_shared<KVTSDKEpochResourcesModifier>("m1");
  CHECK(modifier->descriptionDetails() == "mapID:m1");
  CHECK_FALSE(modifier->isReady());
  // A null config is refused without using up the one initialisation, as the successful call below
  // shows.
  CHECK_FALSE(modifier->initializeWithMapIdConfig(nullptr));

  auto config = MapIdConfig("m1", {{kRoadmap, "https://s/m1-roadmap", std::nullopt},
                                   {kRoadmap, "https://s/second", std::nullopt}});
  CHECK(modifier->initializeWithMapIdConfig(config.get()));
  CHECK(modifier->isReady());
  // Even the same config is refused once the modifier is ready; later changes go through
  // requiresReloadGivenMapIdConfig.
  CHECK_FALSE(modifier->initializeWithMapIdConfig(config.get()));

  // Style 8 occurs twice. Only its first mapping gets the new URL; the second keeps "x", and the
  // terrain mapping before them keeps both its place and its URL.
  auto replaced = Resources({{12, "https://s/terrain"}, {8, "https://s/roadmap"}, {8, "x"}});
  modifier->modifyEpochResources(*replaced);
  CHECK(Mappings(*replaced) == std::vector<std::pair<int32_t, std::string>>{
                                   {12, "https://s/terrain"}, {8, "https://s/m1-roadmap"}, {8, "x"}});
  // With no mapping for style 8 to overwrite, one is added at the end of the list.
  auto gained = Resources({{12, "https://s/terrain"}});
  modifier->modifyEpochResources(*gained);
  CHECK(Mappings(*gained) == std::vector<std::pair<int32_t, std::string>>{
                                 {12, "https://s/terrain"}, {8, "https://s/m1-roadmap"}});

  // Same parameters twice: no reload; a new URL: one reload.
  CHECK_FALSE(modifier->requiresReloadGivenMapIdConfig(config.get()));
  auto changed = MapIdConfig("m1", {{kRoadmap, "https://s/m1-v2", std::nullopt}});
  // The first call also takes over the new parameters, so the second call with the same config
  // finds no difference. Swapping or repeating these calls would change their answers.
  CHECK(modifier->requiresReloadGivenMapIdConfig(changed.get()));
  CHECK_FALSE(modifier->requiresReloadGivenMapIdConfig(changed.get()));

  // Without style-table URLs the modifier is ready and changes nothing.
  auto plain = std::make_shared<KVTSDKEpochResourcesModifier>("m2");
  // The fingerprint alone gives the modifier nothing to put into the resources, as it works with
  // style-table URLs.
  auto noURLs = MapIdConfig("m2", {{kRoadmap, "", "F"}});
  CHECK(plain->initializeWithMapIdConfig(noURLs.get()));
  CHECK(plain->isReady());
  // Style 8 is present here, so a modifier that wrote an empty URL would be noticed.
  auto untouched = Resources({{8, "https://s/roadmap"}});
  plain->modifyEpochResources(*untouched);
  CHECK(Mappings(*untouched) ==
        std::vector<std::pair<int32_t, std::string>>{{8, "https://s/roadmap"}});
}

}  // namespace kvt_custom_styles_test
