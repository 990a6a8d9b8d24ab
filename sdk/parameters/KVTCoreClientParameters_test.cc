// The engine's client parameters: the groups it derives tile tables from, the epoch-driven
// refetch and what it tells the paint front end.

#include "platform/oslog/system_log.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/KVTDeviceUtilities.h"

#include <doctest/doctest.h>

#include <memory>
#include <optional>
#include <string>

namespace kvt_parameters_KVTCoreClientParameters_test {

// Exposes the protected hooks, so a test can hand over one parameter group at a time and ask
// whether a fetch is wanted without composing a whole server reply.
class CoreUnderTest final : public KVTCoreClientParameters {
 public:
  explicit CoreUnderTest(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<CoreUnderTest> make() {
    return makeWithStoragePath<CoreUnderTest>(std::nullopt);
  }
  bool take(const ZRCRef<KVTx_RNVParameterGroupProto>& group) {
    return updateTypedParamGroup(group.get());
  }
  bool asksForRefetch() { return needsRefetch(); }
};

// Only the type is set. A test that needs content fills the matching submessage itself; passed on
// as it is, the group counts as an update that carries no values.
ZRCRef<KVTx_RNVParameterGroupProto> Group(RNVParameterGroupProto_Type type) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(type);
  return group;
}

// Paint parameters with one request template and, when `epoch` is given, epoch resources.
ZRCRef<KVTx_RNVParameterGroupProto> PaintGroup(std::optional<int32_t> epoch,
                                               std::string_view key = {}) {
  auto group = Group(RNVParameterGroupProto_Type_PaintParameters);
  group->paintParameters()->templateResponse()->paintRequestTemplateArray()->addObject(
      KVTx_LQVPaintRequestTemplate::create());
  // Without an epoch the epoch resources are never touched, which is what makes the parameters
  // count as having none. An empty key is likewise left unset: PaintGroup(5, "k") holds the pair
  // (5, "k"), while PaintGroup(3) holds epoch 3 with no key.
  if (epoch) {
    group->paintParameters()->epochResources()->setCurrentPaintEpoch(*epoch);
    if (!key.empty()) group->paintParameters()->epochResources()->setStyleTableConsistencyKey(key);
  }
  return group;
}

// Members are built in declaration order and destroyed in reverse, so the registry and providers
// exist before the core and outlive the fixture's reference to it.
struct Fixture {
  SRLScopedTestRegistry test;
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  // Must stay below the clock, because this initializer reads it.
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  std::shared_ptr<CoreUnderTest> core;

  Fixture() {
    KVTBindVirtualTime(test, scheduler);
    test.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
    core = CoreUnderTest::make();
  }

  // Requests sent since the last call.
  size_t sent() {
    // Fetches may be queued as tasks, so due work has to run before the connection is counted.
    // Taking the requests also drains them, which is why each call sees new ones only.
    scheduler->runDue();
    size_t count = 0;
    while (connection->takeRequest()) ++count;
    return count;
  }
};

// Walks one object through a sequence in which every step depends on the pairs asked for earlier,
// so the steps cannot be reordered.
TEST_CASE("each expected (epoch, key) fetches once, one at a time, never the one held") {
  Fixture f;
  REQUIRE(f.core->take(PaintGroup(5, "k")));
  // A promo group ends the outstanding fetch while leaving the held paint pair (5, "k") as it was,
  // which the later check against the held pair relies on.
  const auto clear = [&] { REQUIRE(f.core->take(Group(RNVParameterGroupProto_Type_Promo))); };

  f.core->refetchClientParametersExpectingPaintEpoch(7, std::nullopt);
  CHECK(f.sent() == 1);
  // While that fetch is outstanding nothing else is asked for.
  f.core->refetchClientParametersExpectingPaintEpoch(7, std::nullopt);
  // Dropped because the fetch for 7 is outstanding, and not remembered as asked for: the same call
  // at the end of the test does send a request.
  f.core->refetchClientParametersExpectingPaintEpoch(8, std::nullopt);
  CHECK(f.sent() == 0);
  // Epoch 5 is held, so the wish to fetch comes from the outstanding request alone; it goes away
  // once a group arrives.
  CHECK(f.core->asksForRefetch());

  clear();  // a group update ends the outstanding fetch
  CHECK_FALSE(f.core->asksForRefetch());
  f.core->refetchClientParametersExpectingPaintEpoch(7, std::nullopt);  // asked before
  f.core->refetchClientParametersExpectingPaintEpoch(5, "k");           // the one held
  CHECK(f.sent() == 0);
  // Requests are remembered by the whole pair, so (7, "x") is new although (7, none) was already
  // sent.
  f.core->refetchClientParametersExpectingPaintEpoch(7, "x");  // same epoch, another key
  CHECK(f.sent() == 1);
  clear();
  f.core->refetchClientParametersExpectingPaintEpoch(8, std::nullopt);
  CHECK(f.sent() == 1);
}

TEST_CASE("paint parameters without epoch resources still rebuild the tile tables") {
  Fixture f;
  CHECK(f.core->asksForRefetch());  // no paint parameters yet
  // The group is accepted even though its paint parameters are not kept, since its templates are
  // still used for the tables.
  REQUIRE(f.core->take(PaintGroup(std::nullopt)));
  CHECK(f.core->paintParameters() == nullptr);
  CHECK(f.core->asksForRefetch());
  const auto expirations =
      std::dynamic_pointer_cast<KVTTestTileTypeExpirations>(f.core->tileTypeExpirations());
  const auto tree =
      std::dynamic_pointer_cast<KVTTestZoomTableQuadTree>(f.core->zoomTableQuadTree());
  REQUIRE(expirations);
  REQUIRE(tree);
  CHECK(expirations->record.builtBy == "expirationsWithPaintRequestTemplates");
  CHECK(expirations->record.paintRequestTemplates->count() == 1);
  CHECK(tree->record.builtBy == "quadTreeWithPaintTemplates");

  // Paint parameters with epoch resources are kept; the tables are copied from the current ones.
  REQUIRE(f.core->take(PaintGroup(3)));
  REQUIRE(f.core->paintParameters() != nullptr);
  CHECK_FALSE(f.core->asksForRefetch());
  const auto copied =
      std::dynamic_pointer_cast<KVTTestZoomTableQuadTree>(f.core->zoomTableQuadTree());
  REQUIRE(copied);
  CHECK(copied->record.builtBy == "copyWithPaintTemplates");
  // Comparing with the earlier tree shows that the second update started from the current table
  // rather than from nothing.
  CHECK(copied->record.copiedFrom == tree);
}

TEST_CASE("thick tiles and paint zoom tables follow the vector-map parameters") {
  Fixture f;
  REQUIRE(f.core->take(PaintGroup(3)));
  // Taken once, before the loop, so the checks below show that a vector-map update switches the
  // existing tree rather than only a replacement.
  const auto tree =
      std::dynamic_pointer_cast<KVTTestZoomTableQuadTree>(f.core->zoomTableQuadTree());
  REQUIRE(tree);
  // True comes first so that the second pass proves the setting can also be turned off again.
  for (bool thick : {true, false}) {
    CAPTURE(thick);
    auto group = Group(RNVParameterGroupProto_Type_VectorMaps);
    group->vectorMaps()->setRequestThickTileZooms(thick);
    REQUIRE(f.core->take(group));
    CHECK(f.core->enableThickTiles() == thick);
    CHECK(f.core->enablePaintZoomTables() == thick);
    CHECK(tree->usePaintZoomTableForAllTypes() == thick);
  }
  const auto expirations =
      std::dynamic_pointer_cast<KVTTestTileTypeExpirations>(f.core->tileTypeExpirations());
  REQUIRE(expirations);
  CHECK(expirations->record.builtBy == "copyWithVectorMapsParametersProto");
}

TEST_CASE("a zoom progression that makes no quad tree is refused and keeps the tree") {
  Fixture f;
  REQUIRE(f.core->take(Group(RNVParameterGroupProto_Type_TileZoomProgression)));
  const auto tree = f.core->zoomTableQuadTree();
  REQUIRE(tree);
  // Set only after one progression was accepted, so there is a tree to keep when the next one is
  // refused.
  f.tiles.provider().refuseZoomProgressions = true;
  // Starts after the accepted update, so the single message expected below belongs to the refusal.
  platform::oslog::ScopedCapture log;
  CHECK_FALSE(f.core->take(Group(RNVParameterGroupProto_Type_TileZoomProgression)));
  CHECK(f.core->zoomTableQuadTree() == tree);
  const auto messages = log.messages();
  REQUIRE_MESSAGE(messages.size() == 1, messages);
  CHECK_MESSAGE(messages[0].find("Failed to make a new KVTZoomTableQuadTree from proto: ") !=
                    std::string::npos,
                messages);
}

TEST_CASE("the client properties describe the client from the connection") {
  Fixture f;
  KVTTestDASHClientDescription::Arguments arguments;
  // Two languages, to show that the first one, "fr", becomes the language code.
  arguments.languages = {"fr", "en"};
  arguments.distributionChannel = "channel";
  auto description = std::make_shared<KVTTestDASHClientDescription>(arguments);
  f.connection->setClientDescription(description);
  auto thick = Group(RNVParameterGroupProto_Type_VectorMaps);
  thick->vectorMaps()->setRequestThickTileZooms(true);
  REQUIRE(f.core->take(thick));

  // "CH" must give a country code, while an empty string and no value must both leave the field
  // unset.
  for (const std::optional<std::string>& country :
       {std::optional<std::string>("CH"), std::optional<std::string>(""),
        std::optional<std::string>()}) {
    // Changed on the same object in every pass, which works because the properties are made afresh
    // for each call.
    f.connection->setLegalCountry(country);
    const auto properties = f.core->nativeClientProperties();
    CHECK(properties->applicationName() == description->bundleID());
    CHECK(properties->applicationVersion() == description->SDKAppVersion());
    CHECK(properties->mapsApiVersion() == description->softwareVersion());
    CHECK(properties->clientPlatform() == description->platformID());
    CHECK(properties->distributionChannel() == "channel");
    CHECK(properties->languageCode() == "fr");
    CHECK(properties->osVersion() == description->osVersion());
    CHECK(properties->styleTableFormatSupport() ==
          LQVEpochResources_StyleTableFormat_CompactMultizoomStyleTable);
    CHECK(properties->thickTilesSupported());
    CHECK(properties->dpiRatio() == static_cast<float>(KVTScreenScale()));
    CHECK(properties->hasCountryCode() == (country && !country->empty()));
  }
}

}  // namespace kvt_parameters_KVTCoreClientParameters_test
