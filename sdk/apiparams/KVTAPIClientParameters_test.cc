// The SDK's client parameters store against the stand-in connection and virtual time.

#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/zrc_string.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/sdk_experiment_flag.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using platform::foundation::UserDefaults;
using platform::foundation::Value;

// Builds one server parameter group. The hash goes on it whatever the type, but mapIDs matters
// only for type 147: Group(147, 1, 2) holds configurations for "map0" and "map1", while Group(92,
// 1, 2) holds none.
ZRCRef<KVTx_RNVParameterGroupProto> Group(int32_t type, uint64_t hash, int mapIDs) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(static_cast<RNVParameterGroupProto_Type>(type));
  group->setHash_p(hash);
  if (type == 147) {
    for (int i = 0; i < mapIDs; ++i) {
      auto config = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
      config->setMapId("map" + std::to_string(i));
      // The dictionary key repeats the configuration's own map ID, so a lookup by key and a read
      // of mapId() agree.
      group->mapsApiParameters()->mapIdConfig()->setObject(config, "map" + std::to_string(i));
    }
  }
  return group;
}

// Makes a full reply with one group for each type the store handles, all carrying the same hash.
// Tests pass a new hash for each reply so that it differs from the one before, and vary mapIDs to
// change only the type 147 group.
ZRCRef<KVTx_RNVClientParametersResponseProto> Reply(uint64_t hash, int mapIDs) {
  auto reply = KVTx_RNVClientParametersResponseProto::create();
  for (int32_t type : KVTAPIClientParameters::groupTypes()) {
    reply->parameterGroupArray()->addObject(Group(type, hash, mapIDs));
  }
  return reply;
}

// Members are initialised in declaration order and destroyed in reverse: clock must stay above
// scheduler, which is built from it, and directory above path. The test registry comes first, so
// it outlives everything declared after it.
struct Fixture {
  SRLScopedTestRegistry test;
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  kvt_testing::TempDirectory directory;
  std::filesystem::path path = directory.path() / "ServerControlledParams";
  std::shared_ptr<UserDefaults> defaults;

  Fixture() {
    KVTBindVirtualTime(test, scheduler);
    test.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
    // The directory is set before the suite is opened, so the defaults are created with the
    // temporary directory already in force.
    UserDefaults::setDirectory(directory.path());
    defaults = UserDefaults::initWithSuiteName("shared");
  }
  // A destructor's body runs before its members are destroyed, so this wait for the file queue
  // happens while the temporary directory still exists.
  ~Fixture() { KVTWaitForFileIOQueueWithTimeout(10); }

  // Creates a store on the fixture's path and defaults, starts it and runs the work already due.
  // The first request is left unanswered on the connection, so a test can look at the store before
  // any reply or pass one to answer().
  std::shared_ptr<KVTAPIClientParameters> start() {
    auto store = KVTAPIClientParameters::initWithStoragePath(path, defaults);
    store->startWithCompletionHandler([](const auto&) {});
    scheduler->runDue();
    return store;
  }
  // Completes one round trip: runs due work so that a request reaches the connection, answers it,
  // then runs the work the reply caused. It returns the request that was sent, so a test can check
  // what the store asked for.
  ZRCRef<KVTx_RNVClientParametersRequestProto>
  answer(ZRCRef<KVTx_RNVClientParametersResponseProto> reply) {
    scheduler->runDue();
    const auto request = connection->takeProtobufferRequest();
    // Stops the test here when nothing was sent, since the lines below dereference the request.
    REQUIRE(request != nullptr);
    // The message is retained before the request is answered, so the caller can still read it
    // afterwards. The static cast checks nothing: this helper relies on the store sending only
    // client parameters requests.
    auto sent = ZRCRef<KVTx_RNVClientParametersRequestProto>::retain(
        static_cast<KVTx_RNVClientParametersRequestProto*>(request->protobuffer().get()));
    request->answer(std::move(reply));
    scheduler->runDue();
    return sent;
  }
};

}  // namespace

TEST_CASE("a launch with saved parameters fetches at once and works from the saved ones") {
  Fixture f;
  {
    auto reply = Reply(1, 2);
    // The saved file is simply the serialised reply. The stream is a temporary, so it is flushed
    // and closed at the end of this statement, before the store starts.
    std::ofstream(f.path, std::ios::binary) << reply->data()->view();
  }
  auto store = f.start();
  // The saved groups are in use before the reply.
  REQUIRE(store->mapsAPIParams() != nullptr);
  // No reply has been given yet, so both map IDs can only come from the file.
  CHECK(store->mapsAPIParams()->mapIdConfig_Count() == 2);
  CHECK(f.connection->pendingRequestCount() == 1);
}

TEST_CASE("a maps-API group that knows fewer map IDs than the accepted one is refused") {
  Fixture f;
  auto store = f.start();
  f.answer(Reply(1, 2));
  CHECK(store->resolvedMapIdentifierCount() == 2);
  store->refetchClientParameters();
  // This reply has a new hash but one map ID against the accepted two, so the checks below still
  // see two.
  f.answer(Reply(2, 1));
  CHECK(store->mapsAPIParams()->mapIdConfig_Count() == 2);
  CHECK(store->resolvedMapIdentifierCount() == 2);
  store->refetchClientParameters();
  // Three IDs are not fewer than two, so this group replaces the accepted one. The refused reply
  // in between does not block later ones.
  f.answer(Reply(3, 3));
  CHECK(store->mapsAPIParams()->mapIdConfig_Count() == 3);
  // The paint configuration of every accepted group went to the style lookup: the empty one
  // the store starts from, then the two accepted replies.
  auto lookup = std::dynamic_pointer_cast<KVTTestCustomStyleLookup>(store->customStyleLookup());
  // The cast gives null if the store uses another kind of lookup, so the test stops before reading
  // the recorded merges.
  REQUIRE(lookup != nullptr);
  CHECK(lookup->merges().size() == 3);
}

TEST_CASE("a reply with only legacy map parameter sets configures their map IDs") {
  Fixture f;
  auto store = f.start();
  // With mapIDs at 0 the type 147 group has no map-ID configuration, which leaves the legacy sets
  // added below as its only source of IDs.
  auto reply = Reply(1, 0);
  for (const ZRCRef<ZRCObject>& object : reply->parameterGroupArray()->objects()) {
    // The array hands out its elements as base objects, hence the cast. The pointer refers to the
    // group inside the reply, so the edits below are part of what answer() sends.
    auto* group = static_cast<KVTx_RNVParameterGroupProto*>(object.get());
    if (group->type() != 147) continue;
    for (const char* mapID : {"legacyA", "legacyB"}) {
      group->mapsApiParameters()->mapParamSet()->setObject(KVTx_RNVCPMapParamSet::create(), mapID);
    }
  }
  f.answer(reply);
  REQUIRE(store->mapsAPIParams() != nullptr);
  CHECK(store->mapsAPIParams()->mapIdConfig_Count() == 2);
  CHECK(store->resolvedMapIdentifierCount() == 2);
  const auto* legacyB = store->mapsAPIParams()
                           ->mapIdConfig()
                           ->objectForKeyAs<KVTx_RNVCPMapsApiParameters_MapIdConfig>("legacyB");
  REQUIRE(legacyB != nullptr);
  CHECK(legacyB->mapId() == "legacyB");
  // A later reply that knows only one configured ID is refused against the migrated two.
  store->refetchClientParameters();
  f.answer(Reply(2, 1));
  CHECK(store->mapsAPIParams()->mapIdConfig_Count() == 2);
}

TEST_CASE("the navigation SDK's location-provider flag reads the navigation-SDK group") {
  Fixture f;
  auto store = f.start();
  // The flag is fetched before any reply and kept, to show that the same object follows later
  // parameter changes.
  auto flag = store->navSDKEnableZJF();
  REQUIRE(flag != nullptr);
  CHECK_FALSE(flag->isEnabled());
  auto reply = Reply(1, 0);
  for (const ZRCRef<ZRCObject>& object : reply->parameterGroupArray()->objects()) {
    auto* group = static_cast<KVTx_RNVParameterGroupProto*>(object.get());
    if (group->type() == 92) group->navigationSdk()->setEnableIosZjfLocationProvider(true);
  }
  f.answer(reply);
  CHECK(flag->isEnabled());
  // Asking again returns the same object, so callers may hold on to the flag instead of fetching
  // it each time.
  CHECK(store->navSDKEnableZJF() == flag);
}

TEST_CASE("requested map IDs are remembered in the defaults and sent with every request") {
  Fixture f;
  // The saved array mixes in a number and a repeated ID. Reading it keeps the strings in order,
  // once each: "a", 4, "b", "a" becomes "a", "b".
  f.defaults->setObject(
      Value(platform::foundation::Array{Value("a"), Value(int64_t{4}), Value("b"), Value("a")}),
      kKVTMapIdentifiersDefaultsKey);
  auto store = f.start();
  CHECK(store->requestedMapIdentifiers() == std::vector<std::string>{"a", "b"});
  store->setOptionalPaintFeatures(std::vector<std::string>{"FEATURE1"});
  f.answer(Reply(1, 0));

  // "c" is new, so it is appended after the two remembered IDs. It is therefore at index 2 in the
  // next request, and the defaults then hold three entries.
  store->refetchWithMapIdentifier("c");
  auto sent = f.answer(Reply(2, 0));
  const auto* ids = sent->requestInfo()->mapsApiClientInfo()->mapIdArray();
  REQUIRE(ids->count() == 3);
  CHECK(ids->objectAtIndexAs<ZRCString>(2)->str() == "c");
  CHECK(sent->requestInfo()->paintfeClientProperties()->optionalPaintFeatureArray_Count() == 1);
  CHECK(f.defaults->arrayForKey(kKVTMapIdentifiersDefaultsKey)->size() == 3);
  // A known ID writes nothing but still fetches.
  f.defaults->removeObjectForKey(kKVTMapIdentifiersDefaultsKey);
  // The key was removed just above, so any write by the store would bring it back. Its absence at
  // the end proves that a known ID is not saved again.
  store->refetchWithMapIdentifier("a");
  f.scheduler->runDue();
  CHECK(f.connection->pendingRequestCount() == 1);
  CHECK_FALSE(f.defaults->arrayForKey(kKVTMapIdentifiersDefaultsKey).has_value());
}

TEST_CASE("SDK map variants map to the server's map styles and back") {
  // Indexed by SDK variant. A 0 marks a variant without a server style, here 0, 8, 9 and 12.
  const int32_t styles[] = {0, 8, 27, 4, 5, 12, 29, 11, 0, 0, 44, 45, 0};
  for (int32_t variant = 0; variant <= 12; ++variant) {
    CAPTURE(variant);
    CHECK(versatileMapStyleForSDKMapVariant(variant) == styles[variant]);
    // The way back is checked only for non-zero styles: variant 2 gives 27 and 27 gives 2. Several
    // variants share style 0, which cannot lead back to each of them and returns variant 0.
    if (styles[variant] != 0) CHECK(sdkMapVariantForVersatileMapStyle(styles[variant]) == variant);
  }
  CHECK(sdkMapVariantForVersatileMapStyle(0) == 0);
  // Style 9 is not in the table, and an unknown style falls back to variant 0.
  CHECK(sdkMapVariantForVersatileMapStyle(9) == 0);
}

TEST_CASE("legacy map parameter sets become map-ID configurations for IDs without one") {
  auto parameters = KVTx_RNVCPMapsApiParameters::create();
  const auto mapping = [](int32_t style, const char* url) {
    auto entry = KVTx_LQVStyleTableMapping::create();
    entry->setMapStyle(static_cast<LQVStyleTableMapping_VersatileMapStyle>(style));
    entry->setURL(url);
    return entry;
  };
  // "a": a roadmap mapping with an empty URL and a paint template fingerprint.
  auto a = KVTx_RNVCPMapParamSet::create();
  a->styleTableMappingArray()->addObject(mapping(27, "dark"));
  a->styleTableMappingArray()->addObject(mapping(8, ""));
  parameters->mapParamSet()->setObject(a, "a");
  auto paintTemplate = KVTx_RNVCPMapsApiPaintRequestTemplate::create();
  paintTemplate->mapIdArray()->addObject(ZRCString::create("a"));
  paintTemplate->setPaintTemplateFingerprint("fp");
  parameters->paintConfig()->mapsApiPaintRequestTemplateArray()->addObject(paintTemplate);
  // "b": nothing to fill from; "c": already configured.
  parameters->mapParamSet()->setObject(KVTx_RNVCPMapParamSet::create(), "b");
  auto c = KVTx_RNVCPMapParamSet::create();
  c->styleTableMappingArray()->addObject(mapping(8, "roadmap"));
  parameters->mapParamSet()->setObject(c, "c");
  auto existing = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
  // The stored ID differs from its key "c" on purpose, so that replacing this configuration during
  // the migration would show.
  existing->setMapId("kept");
  parameters->mapIdConfig()->setObject(existing, "c");

  // The migration edits the message in place; the caller keeps its reference and reads the result
  // from the same object.
  migrateMapParamSetToMapIdConfigIfNeeded(parameters.get());

  REQUIRE(parameters->mapIdConfig_Count() == 3);
  const auto* configA =
      parameters->mapIdConfig()->objectForKeyAs<KVTx_RNVCPMapsApiParameters_MapIdConfig>("a");
  CHECK(configA->mapId() == "a");
  // The two mappings of "a" yield one style configuration. Its variant 1 corresponds to style 8,
  // and the style 27 mapping adds none.
  REQUIRE(configA->defaultMapStyleConfigArray_Count() == 1);
  const auto* style = configA->defaultMapStyleConfigArray()
                          ->objectAtIndexAs<KVTx_RNVCPMapsApiParameters_MapStyleConfig>(0);
  CHECK(style->sdkMapVariant() == 1);
  CHECK(style->defaultForVariant());
  // An empty URL is left unset rather than stored as an empty string. The fingerprint comes from
  // the paint template that lists "a" among its map IDs.
  CHECK_FALSE(style->hasStyleTableURL());
  CHECK(style->paintRequestFingerprint() == "fp");
  const auto* configB =
      parameters->mapIdConfig()->objectForKeyAs<KVTx_RNVCPMapsApiParameters_MapIdConfig>("b");
  // "b" still receives a configuration, only without styles, so the ID itself is not lost.
  CHECK(configB->defaultMapStyleConfigArray_Count() == 0);
  CHECK(parameters->mapIdConfig()
            ->objectForKeyAs<KVTx_RNVCPMapsApiParameters_MapIdConfig>("c")
            ->mapId() == "kept");
  CHECK(KVTGetStyleURL(27, a->styleTableMappingArray()) == "dark");
  // A style with no mapping gives an empty optional.
  CHECK_FALSE(KVTGetStyleURL(12, a->styleTableMappingArray()).has_value());
}
