/*
 * Exercises the tile request builders by filling in a test tile service, asking a builder for its
 * header, map-tile request or paint request, and reading the resulting messages back field by
 * field. The expected values sit in tables or literals, and option lists are mostly compared in
 * exact order, so a builder that adds the right options in another order fails. Cases that build
 * client parameters open a `ParametersScope` first, because taking a parameter group reaches
 * services that the scope installs. The last case sends the serialised request to a local map
 * server and checks what that server's decoder logged, which covers the wire encoding as well as
 * the message objects.
 */
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/int32_array.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTPaintTileServing.h"
#include "tiles/KVTSDKTileRequestBuilder.h"
#include "tiles/KVTSearchTileRequest.h"
#include "tiles/KVTStyleTableDiskCache.h"
#include "tiles/KVTStyleTableService.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileServiceSizing.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/testing/epoch_only_disk_cache.h"

#include <doctest/doctest.h>

#include <regex>
#include <string>
#include <vector>

namespace kvt_tile_request_builder_test {

// Client parameters carrying the paint experiments and the vector-maps switches under test.
class BuilderClientParameters final : public KVTCoreClientParameters {
 public:
  explicit BuilderClientParameters(Private key) : KVTCoreClientParameters(key) {}
  // Fills two parameter groups, paint and vector maps, and hands each to `updateTypedParamGroup`.
  // A refused group fails the `REQUIRE` and ends the calling test case, so no case goes on with
  // half-set parameters. Callers need a live `ParametersScope`.
  static std::shared_ptr<BuilderClientParameters> make(std::vector<int32_t> experiments,
                                                       bool inlineLegendStyles,
                                                       bool disableSpotlightTactileStyler) {
    auto params = makeWithStoragePath<BuilderClientParameters>(std::nullopt);
    auto paint = KVTx_RNVParameterGroupProto::create();
    paint->setType(RNVParameterGroupProto_Type_PaintParameters);
    for (int32_t id : experiments) paint->paintParameters()->experimentIdArray()->addValue(id);
    // Paint parameters without epoch resources are not taken.
    paint->paintParameters()->epochResources()->setCurrentPaintEpoch(1);
    REQUIRE(params->updateTypedParamGroup(paint.get()));
    auto vector = KVTx_RNVParameterGroupProto::create();
    vector->setType(RNVParameterGroupProto_Type_VectorMaps);
    vector->vectorMaps()->setEnableInlineLegendStyles(inlineLegendStyles);
    vector->vectorMaps()->setDisableSpotlightTactileStyler(disableSpotlightTactileStyler);
    REQUIRE(params->updateTypedParamGroup(vector.get()));
    return params;
  }
};

// The services client parameters reach while they take groups.
struct ParametersScope {
  SRLScopedTestRegistry registry;
  // Members are initialised in declaration order and before the constructor body, so this reads
  // the provider that was in place before `KVTInstallTilesProvider` replaces it.
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  ParametersScope() {
    KVTBindVirtualTime(
        registry, std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>()));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    KVTInstallTilesProvider();
  }
  // Puts the earlier provider back so that later cases do not inherit this one. The body runs
  // before the members are destroyed, so the registry still exists during the switch.
  ~ParametersScope() { KVTSetTilesProvider(previous); }
};

// A map style with fixed answers. The `paintFEString` text is the one the cases look for,
// unchanged, as the value of the "styles" styler parameter.
class TestMapStyle final : public KVTMapStyle {
 public:
  uint64_t fingerprint() const override { return 42; }
  std::string styleCacheName() const override { return "json-42"; }
  std::string paintFEString() const override { return "s.t:2|p.c:#ff0000"; }
};

// Copies raw values rather than enum constants, so expected lists can be written as plain
// integers. A null array gives an empty vector, because the null test comes before `count()` in
// the loop condition.
std::vector<int32_t> Values(const KVTx_ZRCEnumArray* array) {
  std::vector<int32_t> values;
  for (uint64_t i = 0; array != nullptr && i < array->count(); ++i) {
    values.push_back(array->rawValueAtIndex(i));
  }
  return values;
}

// `params` goes into the tile coordinates and not into the request itself, so the cases that pass
// it check what the builders read from coordinates.
KVTTileRequestPtr Request(int32_t zoom, int32_t x, int32_t y,
                          std::optional<KVTTileRequestParams> params = std::nullopt) {
  return KVTTileRequest::initWithTileCoords(KVTTileCoords::initWithZoom(zoom, x, y, params),
                                            std::nullopt, nullptr, std::nullopt, 1, {}, nullptr,
                                            false);
}

// A cached tile the request refreshes, made under `experiments` and `country`.
void SetCachedTile(const KVTTileRequestPtr& request, std::string versionID,
                   std::vector<int32_t> experiments, std::string country) {
  // The tile is always made as a satellite tile of the request's own coordinates; what varies is
  // the version and the conditions it was made under. Those are what the builders compare with the
  // service's present experiments and country.
  auto tile = KVTImageTile::initWithTileCoords(
      request->tileCoords(), 1, 1, 256, "", KVTTileTypeSatellite(), false, 0, std::move(versionID),
      KVTInt32Array::arrayWithBuffer(experiments.data(), experiments.size()), std::move(country));
  REQUIRE(tile != nullptr);
  request->setCachedTile(tile);
}

// A layer with just a type and an ID, the two things the request code can recognise a layer by.
ZRCRef<KVTx_LQVLayerDescription> Layer(LQVLayerDescription_Type type, std::string id) {
  auto layer = KVTx_LQVLayerDescription::create();
  layer->setType(type);
  layer->setId_p(id);
  return layer;
}

}  // namespace kvt_tile_request_builder_test

namespace trbt = kvt_tile_request_builder_test;

// Each row sets up one service and lists the header it should give. Reading the rows against each
// other shows what drives an option: flag 0x4 puts 0 right after 4 and 5, an active epoch adds 17,
// and inline legend styles add 23 at the end.
TEST_CASE("the request header carries the service's options, density and experiments") {
  trbt::ParametersScope scope;
  struct Case {
    const char* name;
    const KVTTileType* type;
    bool vector;
    float scale;
    uint32_t flags;
    // A value of -1 still creates a style-table service, but one without a usable epoch. Its row
    // expects neither option 17 nor a paint epoch, the same as having no service at all, while 7
    // gives both.
    int32_t activeEpoch;  // 0: no style-table service
    bool inlineLegend;
    std::vector<int32_t> options;
    // Density does not follow the scale in proportion: the rows expect 1 for scales 1 and 1.5, and
    // 4 for scales 2 and 3.
    int32_t density;
    // The exact scale, expected on the vector rows only: 1.5 is sent as 1.5 here although its
    // density is 1. The raster row at scale 2 expects no ratio.
    std::optional<float> dpi;
    std::optional<int32_t> paintEpoch;
  };
  const std::vector<Case> cases = {
      {"raster at scale 1 asking for copyrights",
       KVTTileTypeSatellite(),
       false,
       1,
       0x4,
       0,
       false,
       {4, 5, 0},
       1,
       std::nullopt,
       std::nullopt},
      {"raster without device density at scale 2",
       KVTTileTypeSatellite(),
       false,
       2,
       0x8,
       0,
       false,
       {4, 5},
       4,
       std::nullopt,
       std::nullopt},
      {"base map with an active epoch and inline legend styles",
       KVTTileTypeBase(),
       true,
       2,
       0,
       7,
       true,
       {4, 5, 10, 6, 9, 8, 12, 21, 11, 18, 17, 23},
       4,
       2.0f,
       7},
      {"base map whose style service has no epoch yet",
       KVTTileTypeBase(),
       true,
       3,
       0x4,
       -1,
       false,
       {4, 5, 0, 10, 6, 9, 8, 12, 21, 11, 18},
       4,
       3.0f,
       std::nullopt},
      {"transit: global styles without overdraw",
       KVTTileTypeTransit(),
       true,
       1.5f,
       0,
       0,
       false,
       {4, 5, 6, 9, 8, 12, 21, 11, 18},
       1,
       1.5f,
       std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTTestPaintTileService service;
    service.type = c.type;
    service.scale = c.scale;
    service.flags = c.flags;
    service.parameters = trbt::BuilderClientParameters::make({11, 12}, c.inlineLegend, false);
    if (c.activeEpoch != 0) {
      // The disk cache is the one real collaborator passed in, so the epoch it reports is the
      // epoch the header builder finds.
      service.styles = KVTStyleTableService::initWithFetcherService(
          nullptr, nullptr, std::make_shared<KVTEpochOnlyDiskCache>(c.activeEpoch), {}, 16,
          nullptr);
    }
    KVTVectorTileRequestBuilder vectorBuilder;
    KVTTileRequestBuilder imageBuilder;
    // Binding a base reference keeps the chosen object whole, so the virtual call below reaches
    // the vector override when `c.vector` is set.
    KVTTileRequestBuilder& builder = c.vector ? vectorBuilder : imageBuilder;
    auto header = builder.tileRequestHeaderForTileService(service, 4, 3);
    CHECK(trbt::Values(header->tileOptionArray()) == c.options);
    CHECK(static_cast<int32_t>(header->screenPixelDensity()) == c.density);
    CHECK(header->hasDpiRatio() == c.dpi.has_value());
    if (c.dpi) CHECK(header->dpiRatio() == doctest::Approx(*c.dpi));
    // Presence is checked apart from the value, so a header that sets an epoch of 0 where none is
    // expected fails too.
    CHECK(header->hasPaintEpoch() == c.paintEpoch.has_value());
    if (c.paintEpoch) CHECK(header->paintEpoch() == *c.paintEpoch);
    CHECK(header->hasSetEnable3DBuildingMeshes() == c.vector);
    CHECK(header->tileSize() == 256);
    CHECK(header->fetchType() == 4);
    CHECK(trbt::Values(header->tileFormatArray()) == std::vector<int32_t>{0, 20});
    // The count must hold before the element at index 1 is read. That element being 12 shows that
    // the experiments keep the order they have in the client parameters, {11, 12}.
    REQUIRE(header->experimentArray_Count() == 2);
    CHECK(header->experimentArray()
              ->objectAtIndexAs<KVTx_RNVMapTileRequestHeader_MapTileRequestExperiment>(1)
              ->experimentId() == 12);
  }
}

// The first request carries everything a map tile can pick up here, and the second carries
// nothing. Comparing the two tiles of one batch shows that parameters and versions stay with their
// own tile.
TEST_CASE("map tiles carry the wire zoom, the type, the version and the coordinates' parameters") {
  KVTTestPaintTileService service;
  // The shift is added to the zoom on the wire only: zoom 10 is sent as 10 + 2 = 12, while x and y
  // stay 5 and 6.
  service.shift = 2;
  auto spotlight = KVTx_KVTLSpotlightDescription::create();
  spotlight->setDisplayName("token");
  // The level is a string and the spotlight is the serialised message as data, which are the value
  // types the builder accepts for these keys. The last entry is a key the builder does not know,
  // and it must not disturb the others.
  KVTTileRequestParams params{
      {kKVTMapTileServiceCoordsIndoorLevelID, std::string("level-3")},
      {kKVTMapTileServiceCoordsSpotlightDescription,
       platform::foundation::Data::create(std::string(spotlight->data()->view()))},
      {"some other key", std::string("ignored")}};
  auto first = trbt::Request(10, 5, 6, params);
  first->setDataVersion(9);
  trbt::SetCachedTile(first, "v-1", {}, "DE");
  auto second = trbt::Request(10, 7, 8);

  KVTVectorTileRequestBuilder builder;
  auto request = builder.requestProtoBufForTileService(service, {first, second}, 1);
  REQUIRE(request->mapTileArray_Count() == 2);
  auto* tile = request->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(0);
  CHECK(tile->zoomLevel() == 12);
  CHECK(tile->tileIndexX() == 5);
  CHECK(tile->tileIndexY() == 6);
  CHECK(tile->tileType() == 10);
  CHECK(tile->legendSet() == "Roadmap");
  CHECK(tile->versionId()->supportsTileHash());
  CHECK(tile->versionId()->versionId() == "v-1");
  CHECK(tile->indoorLevelId() == "level-3");
  CHECK(tile->spotlightDescription()->displayName() == "token");
  auto* plain = request->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(1);
  // A tile without a cached copy still gets the version message, but with no version inside it.
  // Code that reads the request has to test the inner field, not just the presence of the message.
  CHECK(plain->hasVersionId());
  CHECK_FALSE(plain->versionId()->hasVersionId());
  CHECK_FALSE(plain->hasIndoorLevelId());

  // doctest runs the whole case again for each subcase, so the changed service type below does not
  // carry over into the next one.
  SUBCASE("a type outside the map-tile enum is sent as type 0") {
    service.type = KVTTileTypeIndoorDefault();
    auto other = builder.requestProtoBufForTileService(service, {second}, 1);
    CHECK(other->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(0)->tileType() == 0);
    CHECK(other->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(0)->legendSet() ==
          "Roadmap");
  }
  // With no first request to take values from, the header must still be built, and the fetch type
  // passed in, 12, must reach it.
  SUBCASE("an empty batch has a header and no tiles") {
    auto empty = builder.requestProtoBufForTileService(service, {}, 12);
    CHECK(empty->mapTileArray_Count() == 0);
    CHECK(empty->header()->fetchType() == 12);
  }
}

// For the powers of two listed, the edge equals 128 times two to the power of the shift: 1024 =
// 128 × 8 gives 3, and 32 = 128 / 4 gives -2. An edge of 0 has no such power and is expected to
// give 0.
TEST_CASE("zoom shift follows the tile edge length") {
  const std::vector<std::pair<uint32_t, int32_t>> cases = {{256, 1}, {512, 2},  {128, 0}, {64, -1},
                                                           {32, -2}, {1024, 3}, {0, 0}};
  for (auto [edge, shift] : cases) {
    CAPTURE(edge);
    CHECK(KVTZoomShiftForTileEdgeLength(edge) == shift);
  }
}

TEST_CASE("paint requests copy the template per batch and stamp each request") {
  KVTTestPaintTileService service;
  // With a shift of 2, zoom 14 would be 16 on the wire. The region check below can therefore tell
  // the requested zoom from the shifted one; with a shift of 0 it could not.
  service.shift = 2;
  service.paintTemplate = KVTx_LQVPaintRequest::create();
  // Experiment 31 is the condition now in force. Cached tiles made under {31} match it, and the
  // one made under {30} does not.
  service.paintTemplate->experimentIdArray()->addValue(31);
  // The layer IDs come from the tile types, not from literals, so that the request code can find
  // the traffic and indoor layers by the same IDs.
  service.paintTemplate->layerArray()->addObject(
      trbt::Layer(LQVLayerDescription_Type_TypeAux, *KVTTileTypeTrafficV2()->paintLayerID()));
  service.paintTemplate->layerArray()->addObject(
      trbt::Layer(LQVLayerDescription_Type_TypeAux, *KVTTileTypeIndoor()->paintLayerID()));
  auto extra = trbt::Layer(LQVLayerDescription_Type_TypeMap, "extra");
  KVTTileRequestParams params{
      {kKVTMapTileServiceCoordsSecondsIntoWeek, std::string("3600")},
      {kKVTMapTileServiceCoordsIndoorLevelID, std::string("L1")},
      {kKVTTileCoordsLayerDescriptionKey,
       platform::foundation::Data::create(std::string(extra->data()->view()))}};
  // The three requests cover the three outcomes of the epoch check. This one has a version but was
  // made under experiment 30, so unchanged-epoch detection must be switched off for it. The next
  // has a version and matching conditions, so the field stays unset.
  auto stale = trbt::Request(14, 1, 2, params);
  trbt::SetCachedTile(stale, "v-old", {30}, "DE");
  auto sameConditions = trbt::Request(14, 3, 4);
  trbt::SetCachedTile(sameConditions, "v-same", {31}, "DE");
  // The country differs (FR against DE), but there is no version to compare with, so a mismatch
  // has nothing to protect and the field must stay unset here as well.
  auto otherCountryNoVersion = trbt::Request(14, 5, 6);
  trbt::SetCachedTile(otherCountryNoVersion, "", {31}, "FR");

  KVTVectorTileRequestBuilder builder;
  auto paint = builder.paintRequestProtoBufForTileService(
      service, {stale, sameConditions, otherCountryNoVersion}, 1);
  REQUIRE(paint != nullptr);
  REQUIRE(paint->regionArray_Count() == 3);
  const auto region = [&](uint64_t i) {
    return paint->regionArray()->objectAtIndexAs<KVTx_LQVRegionDescription>(i);
  };
  // Regions are addressed at the requested zoom, not the shifted wire zoom.
  CHECK(region(0)->tile()->zoom() == 14);
  CHECK(region(1)->tile()->x() == 3);
  CHECK(region(0)->clientTileVersionId() == "v-old");
  // Switched off means present and false, which differs from unset. Both halves are checked
  // because the getter alone could return false in either state.
  CHECK(region(0)->hasEnableUnchangedEpochDetection());
  CHECK_FALSE(region(0)->enableUnchangedEpochDetection());
  CHECK_FALSE(region(1)->hasEnableUnchangedEpochDetection());
  CHECK_FALSE(region(2)->hasEnableUnchangedEpochDetection());
  // The stamps describe the conditions of the new request, not those of the cached tile: the
  // request with a tile from {30} gets 31, and the one with a tile from FR gets DE.
  for (const auto& request : {stale, sameConditions, otherCountryNoVersion}) {
    REQUIRE(request->paintExperiments() != nullptr);
    CHECK(request->paintExperiments()->valueAtIndex(0) == 31);
    CHECK(request->legalCountry() == "DE");
  }
  // The first tile's parameters: the extra layer, the time of week on the traffic layer and the
  // indoor level on the indoor layer.
  REQUIRE(paint->layerArray_Count() == 3);
  auto* traffic = paint->layerArray()->objectAtIndexAs<KVTx_LQVLayerDescription>(0);
  REQUIRE(traffic->auxParamArray_Count() == 1);
  auto* seconds =
      traffic->auxParamArray()->objectAtIndexAs<KVTx_LQVLayerDescription_AuxiliaryParameter>(0);
  CHECK(seconds->key() == "seconds_into_week");
  CHECK(seconds->value() == "3600");
  auto* indoor = paint->layerArray()->objectAtIndexAs<KVTx_LQVLayerDescription>(1);
  REQUIRE(indoor->auxParamArray_Count() == 1);
  CHECK(indoor->auxParamArray()
            ->objectAtIndexAs<KVTx_LQVLayerDescription_AuxiliaryParameter>(0)
            ->value() == "L1");
  CHECK(paint->layerArray()->objectAtIndexAs<KVTx_LQVLayerDescription>(2)->id_p() == "extra");
  // The template itself is never changed.
  CHECK(service.paintTemplate->regionArray_Count() == 0);
  CHECK(service.paintTemplate->layerArray()
            ->objectAtIndexAs<KVTx_LQVLayerDescription>(0)
            ->auxParamArray_Count() == 0);

  SUBCASE("without a template there is no paint request") {
    service.paintTemplate = nullptr;
    CHECK(builder.paintRequestProtoBufForTileService(service, {sameConditions}, 1) == nullptr);
  }
}

// Calls the conversion function directly, without a service or builder. The tile's type, the
// header's option and epoch, and a road-graph layer in the template are all supplied by hand; the
// epoch 55 must end up on that layer.
TEST_CASE("road-graph tiles take the metadata option and the epoch from the header") {
  auto paintTemplate = KVTx_LQVPaintRequest::create();
  paintTemplate->layerArray()->addObject(trbt::Layer(LQVLayerDescription_Type_TypeRoadGraph, "rg"));
  auto tile = KVTx_RNVMapTileProto::create();
  tile->setTileType(RNVMapTileProto_TileTypeEnum_RoadGraphV2);
  auto header = KVTx_RNVMapTileRequestHeader::create();
  header->tileOptionArray()->addRawValue(
      RNVMapTileRequestHeader_TileOption_IncludeRoadGraphV2Metadata);
  header->setPaintEpoch(55);
  auto paint = KVTPaintRequestFromMapTileProto(*tile, header.get(), paintTemplate.get());
  REQUIRE(paint != nullptr);
  CHECK(paint->roadGraphTileOptions()->includeMetadata());
  CHECK(paint->layerArray()->objectAtIndexAs<KVTx_LQVLayerDescription>(0)->epoch() == 55);
  // The template is the base that gets copied, so without one the result is null even though the
  // tile and header are complete.
  CHECK(KVTPaintRequestFromMapTileProto(*tile, header.get(), nullptr) == nullptr);
}

TEST_CASE("styled services ask for their style and drop the global legend styles") {
  trbt::ParametersScope scope;
  KVTTestPaintTileService service;
  service.parameters = trbt::BuilderClientParameters::make({}, false, false);
  // Epoch 7 is active for every row, so the style service offers legend styles each time. Only the
  // row with neither a map style nor a map ID may use them.
  service.styles = KVTStyleTableService::initWithFetcherService(
      nullptr, nullptr, std::make_shared<KVTEpochOnlyDiskCache>(7), {}, 16, nullptr);
  // An empty template is enough here. Without one the paint request would be null and its stylers
  // could not be checked.
  service.paintTemplate = KVTx_LQVPaintRequest::create();
  struct Case {
    const char* name;
    bool mapStyle;
    bool mapID;
    // Pairs of styler type and parameter value, in the expected order. No value means that the
    // parameter is sent with its key alone, which is not the same as sending an empty string.
    std::vector<std::pair<int32_t, std::optional<std::string>>> stylers;
    bool legendStyles;
  };
  const std::vector<Case> cases = {
      {"map style", true, false, {{37, std::nullopt}, {26, "s.t:2|p.c:#ff0000"}}, false},
      {"map ID", false, true, {{37, std::nullopt}}, false},
      {"neither", false, false, {{37, std::nullopt}}, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTSDKTileRequestBuilder builder(c.mapID ? KVTMapID::mapIDWithIdentifier("abc") : nullptr,
                                     c.mapStyle ? std::make_shared<trbt::TestMapStyle>() : nullptr);
    auto request = builder.requestProtoBufForTileService(
        service, {trbt::Request(3, 1, 1), trbt::Request(3, 2, 1)}, 1);
    const std::vector<int32_t> options = trbt::Values(request->header()->tileOptionArray());
    const bool hasLegend = std::find(options.begin(), options.end(), 17) != options.end();
    CHECK(hasLegend == c.legendStyles);
    CHECK(request->header()->paintEpoch() == (c.legendStyles ? 7 : 0));
    // Option 17 comes last when legend styles are in use. When they are dropped the list ends at
    // 18, so nothing is put in place of 17.
    CHECK(options.back() == (c.legendStyles ? 17 : 18));
    for (uint64_t i = 0; i < request->mapTileArray_Count(); ++i) {
      auto* tile = request->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(i);
      // Index 0 is a real reference to the first paint description, so it must be set explicitly
      // on each tile and not merely read as 0.
      CHECK(tile->hasPaintDescriptionIndex());
      CHECK(tile->paintDescriptionIndex() == 0);
    }
    // Both tiles share one paint description; styles are not repeated for each tile.
    REQUIRE(request->paintDescriptionArray_Count() == 1);
    ZRCObjectArray* stylers = request->paintDescriptionArray()
                                  ->objectAtIndexAs<KVTx_RNVMapTilePaintDescriptionProto>(0)
                                  ->stylerDescriptionArray();
    auto paint = builder.paintRequestProtoBufForTileService(service, {trbt::Request(3, 1, 1)}, 1);
    REQUIRE(paint != nullptr);
    // The same stylers must appear in the map-tile request and in the paint request, so that a
    // tile looks the same whichever way it is fetched.
    for (const ZRCObjectArray* list : {stylers, paint->styleOptions()->stylerArray()}) {
      REQUIRE(list->count() == c.stylers.size());
      for (size_t i = 0; i < c.stylers.size(); ++i) {
        auto* styler = list->objectAtIndexAs<KVTx_LQVStylerDescription>(i);
        CHECK(styler->type() == c.stylers[i].first);
        REQUIRE(styler->paramArray_Count() == 1);
        auto* param = styler->paramArray()->objectAtIndexAs<KVTx_LQVStylerDescription_Parameter>(0);
        CHECK(param->key() == (i == 0 ? "smartmaps" : "styles"));
        CHECK(param->hasValue() == c.stylers[i].second.has_value());
        if (c.stylers[i].second) CHECK(param->value() == *c.stylers[i].second);
      }
    }
  }
}

namespace kvt_tile_request_builder_test {

// Counts the calls that deliver features and ignores those that deliver label candidates.
struct SearchRecorder final : public KVTSearchRequestBuilderDelegate {
  int featureCalls = 0;
  void
  searchRequestBuilder(KVTSearchTileRequestBuilder&,
                       const std::vector<std::shared_ptr<platform::foundation::Object>>&) override {
    ++featureCalls;
  }
  void searchRequestBuilder(KVTSearchTileRequestBuilder&,
                            const std::shared_ptr<vuvizar::labeler::LabelCandidates>&) override {}
};

// Keeps the statuses in order of arrival, so a case can check both how many deliveries were
// reported and their sequence.
struct DeliveryCounter final : public KVTSearchTileRequestDelegate {
  std::vector<int32_t> statuses;
  void searchTileRequest(KVTSearchTileRequest&, int32_t status, KVTTileService*,
                         const KVTModelTile&) override {
    statuses.push_back(status);
  }
};

}  // namespace kvt_tile_request_builder_test

TEST_CASE("search tiles ask for full spotlight and report every delivery") {
  trbt::ParametersScope scope;
  KVTTestPaintTileService service;
  auto builder = std::make_shared<KVTSearchTileRequestBuilder>();
  SUBCASE("full spotlight unless the tactile styler is off") {
    for (bool disabled : {false, true}) {
      service.parameters = trbt::BuilderClientParameters::make({}, false, disabled);
      const auto options =
          trbt::Values(builder->tileRequestHeaderForTileService(service, 1, 0)->tileOptionArray());
      // The client parameter is worded as a switch-off, so option 13 must be present exactly when
      // `disabled` is false.
      CHECK((std::find(options.begin(), options.end(), 13) != options.end()) == !disabled);
    }
  }
  SUBCASE("partial zoom placement goes into the paint request") {
    service.paintTemplate = KVTx_LQVPaintRequest::create();
    builder->setEnablePartialZoomPlacement(true);
    auto paint = builder->paintRequestProtoBufForTileService(service, {trbt::Request(3, 1, 1)}, 1);
    REQUIRE(paint != nullptr);
    CHECK(paint->labelPlacementOptions()->performPartialZoomPlacement());
    CHECK(paint->labelPlacementOptions()->partialZoomPlacementRate() == 1);
  }
  // Delivery to the requester and reporting to the delegate are separate paths. The requester's
  // callback must stay silent once its target is gone, while the delegate must still hear each
  // status.
  SUBCASE("the delegate hears deliveries whose requester has gone") {
    auto target = std::make_shared<int>(0);
    int reached = 0;
    auto request = builder->tileRequestForTileService(
        service, KVTTileCoords::initWithZoom(3, 1, 1), std::nullopt, 1, target,
        [&](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr&, int32_t,
            const KVTModelTile&) { ++reached; });
    auto* search = dynamic_cast<KVTSearchTileRequest*>(request.get());
    REQUIRE(search != nullptr);
    // The builder makes itself the delegate of the requests it creates. The case replaces it with
    // a counter to see the deliveries directly.
    CHECK(search->delegate().get() == builder.get());
    auto counter = std::make_shared<trbt::DeliveryCounter>();
    search->setDelegate(counter);
    // Drops the reference the test holds. The callback must then not run, which also means that
    // the request must not keep its target alive.
    target.reset();
    request->invokeCallbackWithTileService(&service, KVTTileCallbackStatusMakingServerRequest,
                                           nullptr);
    request->invokeCallbackWithTileService(&service, KVTTileCallbackStatusFailure, nullptr);
    CHECK(reached == 0);
    // One entry per delivery in call order: the server-request status is 3 and the failure status
    // is 4.
    CHECK(counter->statuses == std::vector<int32_t>{3, 4});
  }
  SUBCASE("only vector tiles reach the builder's delegate") {
    auto recorder = std::make_shared<trbt::SearchRecorder>();
    builder->setDelegate(recorder);
    // The request has no target and no callback, and the delivery below brings no tile. The
    // builder hears of it as the request's delegate, but has no vector tile to pass on, so the
    // recorder must stay at 0.
    auto request = builder->tileRequestForTileService(service, KVTTileCoords::initWithZoom(3, 1, 1),
                                                      std::nullopt, 1, {}, nullptr);
    request->invokeCallbackWithTileService(&service, KVTTileCallbackStatusNotFound, nullptr);
    CHECK(recorder->featureCalls == 0);
  }
}

TEST_CASE("the local service decodes the builder's request as sent" *
          doctest::test_suite("loopback")) {
  trbt::ParametersScope scope;
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  // Empties the server's request log first, so that the text searched below can come only from
  // this case's request.
  REQUIRE(server->control("DELETE", "requests").status == 200);
  KVTTestPaintTileService service;
  service.parameters = trbt::BuilderClientParameters::make({5}, true, false);
  service.flags = 0x4;
  KVTSDKTileRequestBuilder builder(nullptr, std::make_shared<trbt::TestMapStyle>());
  auto request = builder.requestProtoBufForTileService(service, {trbt::Request(3, 4, 3)}, 1);
  // The body wraps the serialised message under request ID 108, the ID of map-tile requests, so
  // the server decodes it as it would a client's.
  const auto reply =
      server->request("POST", "/glm/mmap", {},
                      kvt_testing::DashBody({{108, std::string(request->data()->view())}}));
  REQUIRE(reply.status == 200);

  // What the service's own decoder made of the bytes, from its request log.
  const std::string log = server->control("GET", "requests").body;
  // Removes all whitespace so the searches do not depend on how the log is laid out. It also
  // removes line breaks, which `.` in the pattern below would not match.
  const auto flat = std::regex_replace(log, std::regex(R"(\s+)"), "");
  // The list follows from the setup: 0 comes from flag 0x4 and 23 from the inline legend styles.
  // Option 17 is absent, as it is for a service with a map style.
  CHECK(flat.find(R"("tileOptionArray":[4,5,0,10,6,9,8,12,21,11,18,23])") != std::string::npos);
  CHECK(flat.find(R"("legendSet":"Roadmap")") != std::string::npos);
  CHECK(flat.find(R"("screenPixelDensity":4)") != std::string::npos);
  CHECK(flat.find(R"("paintEpoch":0)") != std::string::npos);
  // The styler without a value must come before the one carrying the style text. The first part
  // also requires the "smartmaps" parameter to close right after its key, so a value sent as an
  // empty string would fail.
  CHECK(std::regex_search(
      flat,
      std::regex(
          R"re("type":37,"paramArray":\[\{"key":"smartmaps"\}\].*"type":26,"paramArray":\[\{"key":"styles","value":"s\.t:2\|p\.c:#ff0000"\}\])re")));
}
