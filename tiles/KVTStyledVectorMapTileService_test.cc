// The styled base-map service of a map ID: its paint template and cloud styling follow the map
// ID's configuration and custom style, and a new style fingerprint fails what is pending and
// empties the caches, except for the first fingerprint ever stored.

#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCustomStyleLookupImpl.h"
#include "tiles/KVTStyledVectorMapTileService.h"
#include "tiles/KVTTileDataCacheImpl.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/dash_tile_service_test_support.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt_styled_vector_map_tile_service_test {

using MapStyleConfig = KVTx_RNVCPMapsApiParameters_MapStyleConfig;
constexpr auto kRoadmap = RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant_VariantRoadmap;

// SDK parameters that take the groups the test hands them (no custom styles of their own).
class GroupParameters final : public KVTAPIClientParameters {
 public:
  explicit GroupParameters(Private key) : KVTAPIClientParameters(key) {}
  static std::shared_ptr<GroupParameters> make() {
    return makeWithStoragePath<GroupParameters>(std::nullopt);
  }
  bool useDirectToPaint() override { return false; }
  // A refused group stops the test here, before it could pass for a map ID without configuration.
  void take(const ZRCRef<KVTx_RNVParameterGroupProto>& group) {
    REQUIRE(updateTypedParamGroup(group.get()));
  }
};

// A map ID's configuration whose roadmap style names `styleTableURL` (may be empty) and
// `fingerprint`.
ZRCRef<KVTx_RNVCPMapsApiParameters_MapIdConfig>
MapIdConfig(const std::string& mapID, const std::string& styleTableURL,
            const std::string& fingerprint = "") {
  auto config = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
  config->setMapId(mapID);
  auto style = MapStyleConfig::create();
  style->setSdkMapVariant(kRoadmap);
  // Empty arguments leave the fields unset, so "plain" below has a roadmap style that names no
  // table.
  if (!styleTableURL.empty()) style->setStyleTableURL(styleTableURL);
  if (!fingerprint.empty()) style->setPaintRequestFingerprint(fingerprint);
  // The style becomes entry 0, the one KVTMapIDConfigHasStyleTable reads.
  config->defaultMapStyleConfigArray()->addObject(std::move(style));
  return config;
}

// Statuses delivered to requests, in order.
class Statuses {
 public:
  // The callback holds a plain pointer to this object, which must therefore outlive any request
  // that can still be answered.
  KVTTileCallback callback() {
    return [this](const std::shared_ptr<void>&, KVTTileService*, const KVTTileCoordsPtr&,
                  int32_t status, const KVTModelTile&) {
      std::lock_guard<std::mutex> lock(mutex_);
      statuses_.push_back(status);
    };
  }
  std::vector<int32_t> get() {
    // Returns a copy made under the lock, so a test can compare it while another thread delivers a
    // further status.
    std::lock_guard<std::mutex> lock(mutex_);
    return statuses_;
  }

 private:
  std::mutex mutex_;
  std::vector<int32_t> statuses_;
};

// The virtual clock is shared by the scheduler, the disk cache and the service configuration, so
// all of them agree on the time.
struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // Member initialisers run before the constructor's body, so this holds the provider that was
  // installed before the fixture replaced it. The destructor puts it back for the tests that
  // follow.
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  kvt_testing::TempDirectory dir;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  // Any object will do as the target of a request; the callbacks here ignore it.
  std::shared_ptr<void> target = std::make_shared<int>(0);
  kvt_dash_tile_service_test_support::BatchLog log;

  Fixture() {
    KVTInstallTilesProvider();
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
  }
  ~Fixture() { KVTSetTilesProvider(previous); }

  std::shared_ptr<KVTTileDataCacheImpl> DiskCache() {
    const std::filesystem::path bundle = dir.path() / "Model.bundle";
    std::filesystem::create_directories(bundle);
    // skip_existing lets a fixture open its cache more than once, where a plain copy would throw
    // on the second call.
    std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd",
                               std::filesystem::copy_options::skip_existing);
    auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
        "StyledMap-m1", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt,
        dir.path());
    auto cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
        descriptor, KVTTileTypeBase()->tileFlags(), 100, 0, clock, nullptr);
    cache->startWithCompletionHandler(nullptr);
    return cache;
  }

  // Builds a base-map service over the fixture's clock and batch log. A null map ID gives a
  // service without one, and without a cache argument the configuration's cache is left null.
  std::shared_ptr<KVTStyledVectorMapTileService>
  Make(std::shared_ptr<KVTCoreClientParameters> parameters, const char* mapID,
       std::shared_ptr<KVTTileDataCache> cache = nullptr) {
    KVTDASHTileService::Configuration c;
    c.connection = std::make_shared<KVTTestDASHConnection>();
    c.batchedTileRequestMaker = log.maker();
    c.clientParameters = std::move(parameters);
    c.requestBuilder = std::make_shared<KVTVectorTileRequestBuilder>();
    c.timingClock = clock;
    c.tileDataCache = std::move(cache);
    c.tileType = KVTTileTypeBase();
    auto service = KVTStyledVectorMapTileService::initWithConfiguration(
        std::move(c), mapID == nullptr ? nullptr : KVTMapID::mapIDWithIdentifier(mapID));
    REQUIRE(service != nullptr);
    // Start-up continues on the work queue. Waiting for it means that a custom style's fingerprint
    // is already stored when a test gets the service.
    REQUIRE(service->waitForWorkQueueWithTimeout(30));
    return service;
  }
};

}  // namespace kvt_styled_vector_map_tile_service_test

namespace svt = kvt_styled_vector_map_tile_service_test;

TEST_CASE("a styled service's paint template and cloud styling follow its map ID") {
  svt::Fixture f;
  const KVTTileType& base = *KVTTileTypeBase();
  // Configured map IDs: "cloud" is styled by the server's style table, "plain" is not.
  auto configured = svt::GroupParameters::make();
  configured->take(kvt_dash_tile_service_test_support::PaintTemplateGroup(base, std::nullopt));
  auto maps = KVTx_RNVParameterGroupProto::create();
  // The same group number that the service checks for in its update notices.
  maps->setType(static_cast<RNVParameterGroupProto_Type>(147));
  // The identifier is given twice, in the configuration and as the key; the service finds the
  // configuration by the key.
  maps->mapsApiParameters()->mapIdConfig()->setObject(svt::MapIdConfig("cloud", "https://s/t"),
                                                      "cloud");
  maps->mapsApiParameters()->mapIdConfig()->setObject(svt::MapIdConfig("plain", ""), "plain");
  configured->take(maps);
  // The expected template comes from a plain service over the same parameters, so the cases
  // compare the styled service with its base class and not with a template written out by hand.
  const auto ownTemplate = KVTDASHTileService::initWithConfiguration([&] {
    KVTDASHTileService::Configuration c;
    c.clientParameters = configured;
    c.requestBuilder = std::make_shared<KVTVectorTileRequestBuilder>();
    c.timingClock = f.clock;
    c.tileType = &base;
    return c;
  }())->extractPaintRequestTemplate();
  REQUIRE(ownTemplate != nullptr);

  // "custom" has a custom style of its own, fingerprint "F".
  auto custom = KVTAPIClientParameters::initWithStoragePath(std::nullopt);
  auto mapIdConfig = ZRCObjectDictionary::dictionary();
  // No style table, only the fingerprint "F", so this map ID must not count as cloud-styled.
  mapIdConfig->setObject(svt::MapIdConfig("custom", "", "F"), "custom");
  auto paintConfig = KVTx_RNVCPMapsApiPaintConfig::create();
  auto entry = KVTx_RNVCPMapsApiPaintRequestTemplate::create();
  // The fingerprint joins the two halves: the map ID's style names "F", and the template listed
  // under "F" becomes that style's.
  entry->setPaintTemplateFingerprint("F");
  auto customTemplate = KVTx_LQVPaintRequestTemplate::create();
  customTemplate->setTileType(static_cast<LQVPaintRequestTemplateTileType>(base.paintTileType()));
  entry->setPaintRequestTemplate(customTemplate);
  paintConfig->mapsApiPaintRequestTemplateArray()->addObject(std::move(entry));
  // Merged into the look-up only. The parameters get no maps-API group here, so the template
  // expected for "custom" has to come from its custom style.
  custom->customStyleLookup()->mergePaintConfig(paintConfig, mapIdConfig);

  struct Case {
    const char* name;
    std::shared_ptr<KVTCoreClientParameters> parameters;
    const char* mapID;
    // Null when no template is expected; otherwise borrowed from ownTemplate or customTemplate,
    // which both outlive the cases.
    const KVTx_LQVPaintRequestTemplate* paintTemplate;
    bool zodovoviz;
    // The expected answer of isUsingCustomStyle(), which counts cloud styling as well: for "cloud"
    // it is true because of the style table.
    bool customStyle;
  };
  const Case cases[] = {
      {"cloud-styled map ID: the type's own template", configured, "cloud", ownTemplate.get(),
       true, true},
      {"configured map ID without styles: the type's own template", configured, "plain",
       ownTemplate.get(), false, false},
      {"unconfigured map ID: no template", configured, "unknown", nullptr, false, false},
      {"no map ID: the type's own template", configured, nullptr, ownTemplate.get(), false, false},
      {"custom style: its template", custom, "custom", customTemplate.get(), false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto service = f.Make(c.parameters, c.mapID);
    // Has to come before the two styling checks, since this call is what sets the cloud flag they
    // read.
    const auto paintTemplate = service->extractPaintRequestTemplate();
    if (c.paintTemplate == nullptr) {
      CHECK(paintTemplate == nullptr);
    } else {
      REQUIRE(paintTemplate != nullptr);
      // Compares contents, since the service may return another object than the expected one.
      CHECK(paintTemplate->isEqual(*c.paintTemplate));
    }
    CHECK(service->isUsingZodovoviz() == c.zodovoviz);
    CHECK(service->isUsingCustomStyle() == c.customStyle);
    CHECK_FALSE(service->isDarkLaunch());
  }

  SUBCASE("a custom style's template is asked for again only on maps-API updates that need it") {
    // Kept on disk: the fingerprint the service stored at start-up is still there.
    auto service = f.Make(custom, "custom", f.DiskCache());
    // The keys are the numbers of the updated groups: this notice names only 37, the next one 147.
    const platform::foundation::Notification other{
        kKVTClientParametersUpdated, custom, platform::foundation::Dictionary{{"37", true}}};
    const platform::foundation::Notification mapsAPI{
        kKVTClientParametersUpdated, custom, platform::foundation::Dictionary{{"147", true}}};
    // Another group's update answers before the pending flag is touched, so the next check still
    // finds it set.
    CHECK_FALSE(service->shouldUpdatePaintRequestForClientParametersUpdated(other));
    // Made with an update pending; the fingerprint is already the stored one.
    CHECK(service->shouldUpdatePaintRequestForClientParametersUpdated(mapsAPI));
    // The check before took the flag, and "F" is still the stored fingerprint, so neither reason
    // for a new template is left.
    CHECK_FALSE(service->shouldUpdatePaintRequestForClientParametersUpdated(mapsAPI));
  }
}

TEST_CASE("a new style fingerprint fails pending requests and empties the caches once") {
  svt::Fixture f;
  KVTx_ZJCSSetIsTestingOverrideForTesting(true);
  // These parameters hold no groups, so "m1" has neither configuration nor custom style and
  // start-up stores no fingerprint. That makes "A" below the first one.
  auto service = f.Make(svt::GroupParameters::make(), "m1", f.DiskCache());
  std::atomic<int> invalidated{0};
  // Limited to this service, so another sender's notice would not be counted.
  auto token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTTileServiceCachesWereInvalidated, service.get(),
      [&](const platform::foundation::Notification&) { ++invalidated; });

  // The first fingerprint ever stored changes nothing else.
  CHECK(service->updateFingerprint("A"));
  CHECK_FALSE(service->updateFingerprint("A"));
  CHECK_FALSE(service->updateFingerprint(std::nullopt));
  // Anything that the calls above put on the work queue is done after this, so a count of 0 means
  // that nothing was emptied and not that it was still to come.
  REQUIRE(service->waitForWorkQueueWithTimeout(30));
  CHECK(invalidated == 0);

  // A request waits in a batch the server never answers.
  svt::Statuses statuses;
  service->requestTile(KVTTileCoords::initWithZoom(5, 1, 2), f.target, statuses.callback());
  REQUIRE(service->waitForWorkQueueWithTimeout(30));
  // So far the request has had status 3 and nothing else, which ties the 4 seen later to the
  // change of fingerprint.
  REQUIRE(statuses.get() == std::vector<int32_t>{3});

  // Capturing starts only now, so the single line expected below can come only from the change to
  // "B".
  platform::oslog::ScopedCapture log;
  CHECK(service->updateFingerprint("B"));
  // The notice follows the deletion of both caches, each answering on the work queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // One wait for the queue may end between two steps of the deletion, so this repeats until the
  // notice comes. The limit is in real time, since the fixture's clock is virtual.
  while (invalidated == 0 && std::chrono::steady_clock::now() < deadline) {
    REQUIRE(service->waitForWorkQueueWithTimeout(30));
    std::this_thread::yield();
  }
  // The 4 appears once, so the waiting request was failed a single time.
  CHECK(statuses.get() == std::vector<int32_t>{3, 4});
  CHECK(invalidated == 1);
  // The service says why its caches went.
  const auto lines = log.messages();
  REQUIRE_MESSAGE(lines.size() == 1, lines);
  // Only the ending is compared, because the line begins with the service's own description.
  CHECK_MESSAGE(lines[0].ends_with(": Dumping tile cache for fingerprint change."), lines);
  const auto stored = service->tileDataCache()->propertyForKey("ServerFingerprint");
  REQUIRE(stored.has_value());
  // The property outlived the deletion of the tiles and names the new style, so a repeated "B"
  // would now change nothing.
  CHECK(*std::get<platform::foundation::Value>(*stored).getIf<std::string>() == "B");
  // The observer writes to the local counter and must not outlast it.
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  // Takes back the override set at the start of the test, so that it does not carry over into
  // others.
  KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt);
}
