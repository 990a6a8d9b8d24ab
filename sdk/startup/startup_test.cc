// The services start-up against stand-ins of its collaborators and virtual time, each scenario
// in a fresh run of the test binary with a home directory of its own (the kit's directories
// and shared objects are made once per process).

#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/alert_view.h"
#include "platform/uikit/device.h"
#include "platform_messages/object_array.h"
#include "renderer/resource_finder.h"
#include "renderer/vector/camera_position.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/interfaces/provider_slot.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/services/KVTURLOpener.h"
#include "sdk/startup/KVTAsyncInitServices.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "sdk/utils/stub_auth_provider.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::foundation::Array;
using platform::foundation::Value;
namespace fs = std::filesystem;

// In a fresh run: a failed expectation is written to standard error, which fails the parent.
bool Expect(bool condition, const char* what) {
  if (!condition) std::fprintf(stderr, "expected: %s\n", what);
  return condition;
}
#define EXPECT(condition) ok = Expect((condition), #condition) && ok

// Runs `body` in a fresh run of this binary with a home and defaults directory of its own.
void InFreshProcess(const char* test, int id, const std::function<bool(const fs::path&)>& body) {
  std::optional<kvt_testing::TempDirectory> home;
  const char* given = std::getenv("KVT_FRESH_HOME");
  if (given == nullptr) home.emplace();
  const fs::path path = given != nullptr ? fs::path(given) : home->path();
  CHECK(kvt_testing::KVTRunInFreshProcess(test, id, {"KVT_FRESH_HOME=" + path.native()}, [&] {
    platform::foundation::FileManager::setHomeDirectory(path);
    platform::foundation::UserDefaults::setDirectory(path / "defaults");
    return body(path);
  }));
}

// The stand-ins and virtual time a start needs.
struct StartupFixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  KVTScopedStartupProviders providers;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTTestSessionFetcherService> fetcherService =
      std::make_shared<KVTTestSessionFetcherService>();

  StartupFixture() {
    KVTBindVirtualTime(registry, scheduler);
    registry.bindInstance(&SRLGenerated_KVTSessionFetcherService_API, fetcherService);
  }

  // Pumps the main run loop until `done` (at most five seconds of real time).
  static bool pumpUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      KVTPumpMainRunLoop();
    }
    return true;
  }
};

fs::path CachesDirectory(const fs::path& home) {
  auto main = platform::foundation::Bundle::mainBundle();
  return home / "Library" / "Caches" /
         ((main ? main->bundleIdentifier().value_or("") : std::string()) + ".KVTCacheStorage");
}

}  // namespace

namespace {
// Whether `message` holds `text`.
bool Mentions(const std::string& message, std::string_view text) {
  return message.find(text) != std::string::npos;
}
}  // namespace

TEST_CASE("the API key is taken once, and only a non-empty one") {
  KVTServiceOptions::resetForTest();
  platform::oslog::ScopedCapture log;
  CHECK_FALSE(KVTServices::provideAPIKey(std::string()));
  CHECK_FALSE(KVTServices::provideAPIKey(std::nullopt));
  CHECK(KVTServices::provideAPIKey(std::string("first key")));
  CHECK_FALSE(KVTServices::provideAPIKey(std::string("second key")));
  CHECK(KVTServiceOptions::sharedInstance()->APIKey() == "first key");
  // Each refusal is reported, saying why.
  const auto messages = log.messages();
  REQUIRE_MESSAGE(messages.size() == 3, messages);
  CHECK_MESSAGE(Mentions(messages[0], "provideAPIKey: requires non-empty API key"), messages);
  CHECK_MESSAGE(Mentions(messages[1], "provideAPIKey: requires non-empty API key"), messages);
  CHECK_MESSAGE(Mentions(messages[2], "provideAPIKey: should be called at most once"), messages);
  KVTServiceOptions::resetForTest();
}

TEST_CASE("API option codes are accepted once, at most ten of them") {
  struct Case {
    const char* name;
    Array codes;
    bool accepted;
    size_t kept;
  };
  Array twelve;
  for (int i = 0; i < 12; ++i) twelve.emplace_back("OPTIONCODE00" + std::to_string(10 + i));
  const Case cases[] = {
      {"twelve codes", twelve, false, 10},
      {"a lower-case code among valid ones",
       Array{Value("OPTIONCODE0001"), Value("optioncode0002"), Value("OPTIONCODE0003")}, false, 2},
      {"no codes", Array{}, true, 0},
      {"two valid codes", Array{Value("OPTIONCODE0001"), Value("OPTIONCODE0002")}, true, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTServiceOptions::resetForTest();
    platform::oslog::ScopedCapture log;
    CHECK(KVTServices::provideAPIOptions(Value(c.codes)) == c.accepted);
    CHECK(KVTServiceOptions::sharedInstance()->paintFeatures()->size() == c.kept);
    // A second call is refused.
    CHECK_FALSE(KVTServices::provideAPIOptions(Value(Array{})));
    // A refused code list is reported first, then the refused second call.
    const auto messages = log.messages();
    REQUIRE_MESSAGE(messages.size() == (c.accepted ? 1u : 2u), messages);
    if (!c.accepted) {
      CHECK_MESSAGE((Mentions(messages[0], "Maximum number of API options exceeded") ||
                     Mentions(messages[0], "Ignoring invalid API option: optioncode0002")),
                    messages);
    }
    CHECK_MESSAGE(Mentions(messages.back(), "API options have already been finalized"), messages);
  }
  // Frozen by the first services request's preconditions.
  KVTServiceOptions::resetForTest();
  KVTServices::checkServicePreconditions();
  platform::oslog::ScopedCapture log;
  CHECK_FALSE(KVTServices::provideAPIOptions(Value(Array{})));
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(Mentions(log.messages()[0], "API options have already been finalized"),
                log.messages());
  KVTServiceOptions::resetForTest();
}

TEST_CASE("a system below the minimum version cannot start the kit") {
  KVTServiceOptions::resetForTest();
  auto& device = platform::uikit::Device::currentDevice();
  const std::string system = device.systemVersion();
  device.setSystemVersion("7.1");
  bool thrown = false;
  try {
    KVTServices::sharedServices();
  } catch (const KVTException& exception) {
    thrown = true;
    CHECK(exception.name() == "KVTServicesException");
    CHECK(exception.reason() == "The kit only supports iOS 8.0+");
  }
  CHECK(thrown);
  device.setSystemVersion("8.0");
  CHECK_NOTHROW(KVTServices::checkServicePreconditions());
  device.setSystemVersion(system);
  KVTServiceOptions::resetForTest();
}

TEST_CASE("usage attribution IDs are at most 50 characters and at most ten") {
  KVTServiceOptions::resetForTest();
  platform::oslog::Messages messages;
  KVTLogDeveloperMessageSetTestingHandler([&](std::string_view message) {
    messages.emplace_back(message);
    return true;
  });
  KVTServices::addInternalUsageAttributionID(std::string(50, 'a'));
  KVTServices::addInternalUsageAttributionID(std::string(51, 'b'));
  CHECK(KVTServiceOptions::sharedInstance()->internalUsageAttributionIDs().size() == 1);
  for (int i = 0; i < 12; ++i) KVTServices::addInternalUsageAttributionID("id" + std::to_string(i));
  CHECK(KVTServiceOptions::sharedInstance()->internalUsageAttributionIDs().size() == 10);
  REQUIRE_MESSAGE(messages.size() == 4, messages);
  CHECK_MESSAGE(messages[0] ==
                    "Usage attribution ID is invalid which should be <= 50 characters in length.",
                messages);
  CHECK_MESSAGE(messages[1] == "There are too many usage attribution IDs in the application.",
                messages);
  KVTLogDeveloperMessageSetTestingHandler({});
  KVTServiceOptions::resetForTest();
}

TEST_CASE("the tile key is read from 32 hexadecimal digits") {
  struct Case {
    const char* hex;
    bool valid;
  };
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0eFF", true},
      {"000102030405060708090a0b0c0d0e", false},      // too short
      {"000102030405060708090a0b0c0d0eff00", false},  // too long
      {"000102030405060708090a0b0c0d0eg1", false},    // not hexadecimal
      {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.hex);
    platform::oslog::ScopedCapture log;
    const auto key = KVTTileKeyFromHex(c.hex);
    CHECK(key.has_value() == c.valid);
    // A key that is refused is reported.
    const auto messages = log.messages();
    CHECK_MESSAGE(messages.size() == (c.valid ? 0u : 1u), messages);
    for (const std::string& message : messages) {
      CHECK(Mentions(message, "The configured tile key is not 32 hexadecimal digits."));
    }
    if (key.has_value()) {
      REQUIRE(key->size() == 16);
      CHECK((*key)[1] == 1);
      CHECK((*key)[10] == 10);
      CHECK((*key)[15] == 255);
    }
  }
  CHECK(KVTConfiguredTileKey().has_value());
}

constexpr char kStartTest[] = "the first services request starts the kit and wires its services";
TEST_CASE(kStartTest) {
  InFreshProcess(kStartTest, 1, [](const fs::path& home) {
    bool ok = true;
    StartupFixture f;
    // The previous launch ran core version 2.9: the tile store predates 3.0.0.0 and goes.
    platform::foundation::UserDefaults::standardUserDefaults()->setObject(Value("2.9.0.0"),
                                                                          kKVTCoreLastVersionKey);
    const fs::path caches = CachesDirectory(home);
    fs::create_directories(caches / "KVTCacheStorage-Tiles");
    fs::create_directories(caches / "KVTCacheStorage-Objects");

    // The maps-API experiments allow the anonymous cookie to be shared with ride-sharing apps.
    auto experiments = KVTMapsApiExperimentParameters::init();
    {
      auto group = KVTx_RNVParameterGroupProto::create();
      group->setType(static_cast<RNVParameterGroupProto_Type>(266));
      group->mapsApiExperimentParameters()->setAllowCrumbetSharedWithRidesharing(true);
      experiments->updateParameterGroupWithProto(group.get());
    }
    f.registry.bindInstance(&SRLGenerated_KVTMapsApiExperimentParameters_API, experiments);

    // What the connection had been asked when the parameters store started (its start
    // announces the held groups), to see that its start-up request was queued while the
    // connection was held.
    std::optional<std::vector<std::string>> eventsAtParametersStart;
    auto startObserver = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTClientParametersUpdated, nullptr, [&](const platform::foundation::Notification&) {
          const auto made = f.network.provider().connections();
          if (!eventsAtParametersStart.has_value() && !made.empty()) {
            eventsAtParametersStart = made.back()->events();
          }
        });

    EXPECT(KVTServices::sharedServicesIfActive() == nullptr);
    std::atomic<bool> completed{false};
    auto startup = KVTServices::sharedServicesWithCompletion([&] { completed = true; });
    EXPECT(startup != nullptr);
    EXPECT(StartupFixture::pumpUntil([&] { return completed.load(); }));
    auto services = KVTServices::sharedServicesIfActive();
    EXPECT(services != nullptr);
    if (services == nullptr) return false;

    const fs::path data = *startup->dataURL();
    EXPECT(data.filename() == "com.orbano.Velmora");
    // The engine finds the kit's resources (the shader library's bundle) through the finder
    // the start-up installed.
    const std::unique_ptr<kvtcore::renderer::ResourceFinder> finder =
        kvtcore::renderer::MakeKitResourceFinder();
    const char* info = finder != nullptr ? finder->PathForResourceName("Info", "strings") : nullptr;
    EXPECT(info != nullptr && fs::path(info).parent_path().filename() == "KVTCoreResources.bundle");
    // One writer of the realtime log, shared by the analytics logger and the log client.
    const auto analytics = std::dynamic_pointer_cast<KVTBaseAnalyticsLogger>(
        InjectOptionalKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection()));
    EXPECT(analytics != nullptr && startup->ravelogClient() != nullptr &&
           analytics->realtimeLogger() != nullptr &&
           startup->ravelogClient()->realtimeLogger() == analytics->realtimeLogger());
    EXPECT(fs::exists(data / "stability.dat"));
    KVTWaitForFileIOQueueWithTimeout(10);
    EXPECT(platform::foundation::UserDefaults::standardUserDefaults()->stringForKey(
               kKVTCoreLastVersionKey) == "25.38.0");
    EXPECT(platform::foundation::UserDefaults::standardUserDefaults()->stringForKey(
               kKVTSDKLastVersionKey) == "10.4.0");
    EXPECT(!fs::exists(caches / "KVTCacheStorage-Tiles"));
    EXPECT(fs::exists(caches / "KVTCacheStorage-Objects"));

    // The connection was held from before the reset controller was installed until after the
    // parameters store had started, and the start-up request left once it resumed.
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(startObserver);
    auto connections = f.network.provider().connections();
    EXPECT(connections.size() == 1);
    if (connections.size() != 1) return false;
    auto connection = connections.front();
    const std::vector<std::string> heldWhileWired = {"suspend", "voice search off",
                                                     "reset controller"};
    EXPECT(eventsAtParametersStart == heldWhileWired);
    EXPECT(!connection->isSuspended());
    EXPECT(StartupFixture::pumpUntil([&] { return connection->pendingRequestCount() > 0; }));
    const std::vector<std::string> sentAfterResuming = {"suspend", "voice search off",
                                                        "reset controller", "resume", "send 75"};
    EXPECT(connection->events() == sentAfterResuming);
    auto request = connection->takeProtobufferRequest();
    EXPECT(request != nullptr && request->requestID() == 75);
    EXPECT(!connection->voiceSearchEnabled());
    EXPECT(connection->serverResetController() != nullptr);

    // The parameters and the logging parameters are saved in the data directory.
    auto reply = KVTx_RNVClientParametersResponseProto::create();
    for (int32_t type : KVTAPIClientParameters::groupTypes()) {
      auto group = KVTx_RNVParameterGroupProto::create();
      group->setType(static_cast<RNVParameterGroupProto_Type>(type));
      group->setHash_p(7);
      if (type == 16) group->logging()->setMinimumUe3LoggingIntervalSeconds(30);
      reply->parameterGroupArray()->addObject(group);
    }
    if (request != nullptr) request->answer(reply);
    StartupFixture::pumpUntil([] { return false; });
    f.scheduler->runDue();
    KVTWaitForFileIOQueueWithTimeout(10);
    EXPECT(fs::exists(data / "ServerControlledParams"));
    EXPECT(fs::exists(data / "LoggingParams"));

    // Collaborators: GL unless Metal is offered, the tile key of the build setting, the stores,
    // two fetchers of 16 requests, the started resource manager.
    EXPECT(!services->isMetalActive());
    // The start-up counter of abnormal-termination reporting is the first to log dimensions.
    EXPECT(services->hasLoggedRavelogClientDimensions() ==
           services->currentOptions()->abnormalTerminationReportingEnabled());
    const auto key = KVTConfiguredTileKey();
    EXPECT(key.has_value() && key->size() == 16);
    if (key.has_value()) {
      EXPECT(f.tiles.provider().tileKey() ==
             std::string(reinterpret_cast<const char*>(key->data()), key->size()));
    }
    auto fetcher = std::dynamic_pointer_cast<KVTTestTileFetcher>(services->tileFetcher());
    EXPECT(fetcher != nullptr && fetcher->requestMax == 16);
    EXPECT(services->customTileFetcher() != services->tileFetcher());
    auto manager =
        std::dynamic_pointer_cast<KVTTestServerResourceManager>(services->resourceManager());
    EXPECT(manager != nullptr && manager->starts == 1 && manager->capacity == 64 &&
           manager->diskCapacity == 512);
    auto registrar =
        std::dynamic_pointer_cast<KVTTestTileServiceRegistrar>(services->tileServiceRegistrar());
    EXPECT(registrar != nullptr && registrar->mapIDRegistry == services->mapIDRegistry());
    auto links = f.providers.mapView().displayLinks();
    EXPECT(links.size() == 1 && links.front()->addedToRunLoop == 1);

    // The stability file says nothing failed: segment 1 was entered and left.
    std::ifstream stability(data / "stability.dat", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(stability)), {});
    EXPECT(bytes == std::string("\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16));

    // An authorisation provider given while the services are active reaches the connection's
    // fetcher service.
    auto connectionFetcher = std::make_shared<KVTTestSessionFetcherService>();
    connection->setFetcherService(connectionFetcher);
    auto authorizer = std::make_shared<KVTStubAuthProvider>();
    KVTServices::provideAuthorizationProvider(authorizer);
    EXPECT(connectionFetcher->authorizer() == authorizer);
    EXPECT(KVTServiceOptions::sharedInstance()->authorizer() == authorizer);

    // An update of the maps-API experiments stores and announces the ride-sharing permission.
    std::atomic<bool> announced{false};
    auto observer = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTAllowCrumbetSharedWithRidesharingNotification, nullptr,
        [&](const platform::foundation::Notification&) { announced = true; });
    services->clientParametersUpdated(platform::foundation::Notification{
        kKVTClientParametersUpdated, nullptr, {{"266", Value(true)}}});
    EXPECT(StartupFixture::pumpUntil([&] { return announced.load(); }));
    EXPECT(InjectSharedUserDefaults()->objectForKey(kKVTAllowCrumbetSharedWithRidesharingKey) ==
           Value(true));
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer);

    // Released services come back with new session services.
    startup.reset();
    services.reset();
    connection.reset();
    EXPECT(KVTServices::sharedServicesIfActive() == nullptr);
    auto again = KVTServices::sharedServicesSync();
    EXPECT(again != nullptr);
    EXPECT(f.network.provider().connections().size() == 2);
    if (again != nullptr) EXPECT(again->connection() == f.network.provider().connections().back());
    return ok;
  });
}

constexpr char kFirstLaunchTest[] = "a first launch, with no version recorded, deletes no store";
TEST_CASE(kFirstLaunchTest) {
  // Several processes of one fresh home start at once: one that deleted the stores the others
  // had just opened left them without a cache for their whole life.
  InFreshProcess(kFirstLaunchTest, 1, [](const fs::path& home) {
    bool ok = true;
    StartupFixture f;
    const fs::path caches = CachesDirectory(home);
    fs::create_directories(caches / "KVTCacheStorage-Tiles");
    fs::create_directories(caches / "KVTCacheStorage-Objects");
    std::atomic<bool> completed{false};
    auto startup = KVTServices::sharedServicesWithCompletion([&] { completed = true; });
    EXPECT(StartupFixture::pumpUntil([&] { return completed.load(); }));
    EXPECT(fs::exists(caches / "KVTCacheStorage-Tiles"));
    EXPECT(fs::exists(caches / "KVTCacheStorage-Objects"));
    return ok;
  });
}

constexpr char kSyncTest[] = "a synchronous request on the main thread builds the services once";
TEST_CASE(kSyncTest) {
  InFreshProcess(kSyncTest, 1, [](const fs::path&) {
    bool ok = true;
    StartupFixture f;
    f.providers.gpu().offerMetal = true;
    std::atomic<int> completions{0};
    auto startup = KVTServices::sharedServicesWithCompletion([&] { ++completions; });
    auto services = startup->services();
    EXPECT(services != nullptr);
    EXPECT(services != nullptr && services->isMetalActive());
    // The asynchronous step still runs the completion and builds nothing more.
    EXPECT(StartupFixture::pumpUntil([&] { return completions.load() == 1; }));
    EXPECT(startup->services() == services);
    EXPECT(f.providers.gpu().cachesMade == 1);
    // A second request while active: the same object, the completion on the main queue.
    auto second = KVTServices::sharedServicesWithCompletion([&] { ++completions; });
    EXPECT(second == startup);
    EXPECT(StartupFixture::pumpUntil([&] { return completions.load() == 2; }));
    return ok;
  });
}

namespace {

class RecordingURLOpener final : public KVTURLOpener {
 public:
  void openURL(std::string_view url, const platform::foundation::Dictionary&,
               const std::function<void(bool)>&) override {
    opened.emplace_back(url);
  }
  bool canOpenURL(std::string_view url) const override {
    return std::find(openable.begin(), openable.end(), url) != openable.end();
  }
  std::vector<std::string> openable;
  std::vector<std::string> opened;
};

class Camera final : public KVTCameraPosition {
 public:
  Camera(double latitude, double longitude, float zoom)
      : target_{latitude, longitude}, zoom_(zoom) {}
  platform::corelocation::LocationCoordinate2D target() const override { return target_; }
  float zoom() const override { return zoom_; }
  double bearing() const override { return 0; }
  double viewingAngle() const override { return 0; }
  std::shared_ptr<KVTCameraPosition> copy() const override { return nullptr; }
  std::shared_ptr<KVTMutableCameraPosition> mutableCopy() const override { return nullptr; }
  kvtcore::vector::CameraPosition cameraPosition() const override { return {}; }

 private:
  platform::corelocation::LocationCoordinate2D target_;
  float zoom_;
};

}  // namespace

TEST_CASE("the maps application, else the browser, else the web opens at a camera's target") {
  struct Case {
    const char* name;
    std::vector<std::string> openable;
    const char* expected;
  };
  const Case cases[] = {
      {"the maps application",
       {"comvelmora://", "orbanobrowser://"},
       "comvelmora://?center=47.500000,8.250000&zoom=13"},
      {"the browser",
       {"orbanobrowser://"},
       "orbanobrowser://maps.velmora.example/?ll=47.500000,8.250000&z=13"},
      {"the web", {}, "https://maps.velmora.example/?ll=47.500000,8.250000&z=13"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    SRLScopedTestRegistry registry;
    auto opener = std::make_shared<RecordingURLOpener>();
    opener->openable = c.openable;
    registry.bindInstance(&SRLGenerated_KVTURLOpener_API, opener);
    KVTServices::openMapsAt(Camera(47.5, 8.25, 12.6f));
    KVTServices::openMapsAt(Camera(91, 8.25, 12));  // not a valid target: nothing opens
    CHECK(opener->opened == std::vector<std::string>{c.expected});
  }
}

TEST_CASE("queued completions run once the parameters are fresh; an outdated version warns") {
  kvt_testing::TempDirectory dir;
  StartupFixture f;
  auto connection = std::make_shared<KVTTestDASHConnection>();
  f.registry.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
  platform::foundation::UserDefaults::setDirectory(dir.path());
  auto store = KVTAPIClientParameters::initWithStoragePath(
      dir.path() / "ServerControlledParams",
      platform::foundation::UserDefaults::initWithSuiteName("shared"));
  auto validator = KVTClientParametersValidator::initWithClientParameters(store);
  platform::uikit::AlertView::clearShownAlerts();
  // A shown alert goes to the system log, there being no screen.
  platform::oslog::ScopedCapture log;
  int calls = 0;
  validator->checkClientParametersWithCompletion([&] { ++calls; });
  validator->checkClientParametersWithCompletion(nullptr);
  CHECK(calls == 0);

  store->startWithCompletionHandler(nullptr);
  f.scheduler->runDue();
  auto request = connection->takeProtobufferRequest();
  REQUIRE(request != nullptr);
  auto reply = KVTx_RNVClientParametersResponseProto::create();
  for (int32_t type : KVTAPIClientParameters::groupTypes()) {
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(type));
    group->setHash_p(3);
    if (type == 12) group->api()->setNoLongerSupported(true);
    reply->parameterGroupArray()->addObject(group);
  }
  request->answer(reply);
  f.scheduler->runDue();
  StartupFixture::pumpUntil([&] { return calls > 0; });
  CHECK(calls == 1);
  // The outdated-version alert: the three strings of the core table, a cancel button only.
  const auto resources = InjectKVTCoreResources();
  REQUIRE(resources != nullptr);
  const platform::uikit::AlertView::Record outdated{resources->stringForID(1000000),
                                                    resources->stringForID(1000006),
                                                    resources->stringForID(1000001),
                                                    {},
                                                    false};
  CHECK(platform::uikit::AlertView::shownAlerts() ==
        std::vector<platform::uikit::AlertView::Record>{outdated});
  CHECK(log.messages() ==
        std::vector<std::string>{"Alert: " + outdated.title + ": " + outdated.message});
  validator->checkClientParametersWithCompletion([&] { ++calls; });
  CHECK(calls == 2);
  platform::uikit::AlertView::clearShownAlerts();
  KVTWaitForFileIOQueueWithTimeout(10);
}

constexpr char kMissingBundleTest[] = "a program without the resource bundle cannot start the kit";
TEST_CASE(kMissingBundleTest) {
  // A host that installed the kit's providers hears where the bundle is looked for; one that
  // forgot the call hears of the call, and no warning about the bundle.
  for (const bool installed : {true, false}) {
    CAPTURE(installed);
    InFreshProcess(kMissingBundleTest, installed ? 1 : 2, [installed](const fs::path& home) {
      bool ok = true;
      StartupFixture f;
      if (installed) KVTNoteKitProvidersInstalled();
      // A main bundle that holds no Velmora.bundle.
      fs::create_directories(home / "Empty.app");
      platform::foundation::Bundle::setMainBundlePath(home / "Empty.app");
      std::vector<std::string> developerMessages;
      KVTLogDeveloperMessageSetTestingHandler([&](std::string_view message) {
        developerMessages.emplace_back(message);
        return true;
      });
      std::optional<KVTException> thrown;
      try {
        KVTServices::sharedServices();
      } catch (const KVTException& exception) {
        thrown = exception;
      }
      EXPECT(thrown.has_value() && thrown->name() == "KVTServicesException");
      if (installed) {
        EXPECT(thrown.has_value() && thrown->reason() ==
                                         "The kit requires Velmora.bundle: it is looked for in the "
                                         "installed package's share/kvt, in $KVT_RESOURCE_DIR and "
                                         "beside the executable");
        EXPECT(developerMessages.size() == 1 &&
               developerMessages[0].find("'Velmora.bundle' for the kit.") != std::string::npos);
      } else {
        EXPECT(thrown.has_value() && thrown->reason() == kKVTInstallKitProvidersHint);
        EXPECT(developerMessages.empty());
      }
      EXPECT(KVTServices::sharedServicesIfActive() == nullptr);
      return ok;
    });
  }
}

constexpr char kNoDataTest[] =
    "without a data directory the services still start, without stability";
TEST_CASE(kNoDataTest) {
  InFreshProcess(kNoDataTest, 1, [](const fs::path& home) {
    bool ok = true;
    StartupFixture f;
    // A file where the Application Support directory should be.
    fs::create_directories(home / "Library");
    std::ofstream(home / "Library" / "Application Support") << "not a directory";
    platform::oslog::ScopedCapture capture;
    auto startup = KVTServices::sharedServices();
    const auto messages = capture.messages();
    EXPECT(messages.size() == 1 &&
           messages[0].find("Error creating SDK data directory: ") != std::string::npos);
    EXPECT(!startup->dataURL().has_value());
    EXPECT(startup->launchStabilityController() == nullptr);
    EXPECT(startup->recoveryController() == nullptr);
    auto services = startup->services();
    EXPECT(services != nullptr && services->clientParameters() != nullptr);
    return ok;
  });
}

namespace {
constinit const platform::foundation::ObjectClass kOverrideServicesClass{"TestServices",
                                                                         &KVTServices::kClass};
}  // namespace

TEST_CASE("an override services class is made by the factory registered for it") {
  auto options = std::make_shared<KVTServiceOptions>();
  options->setServicesClass(&kOverrideServicesClass);
  int made = 0;
  KVTServices::registerServicesFactory(
      &kOverrideServicesClass,
      [&](auto&&, auto&&, auto&&, auto&&, auto&&, const std::shared_ptr<KVTServiceOptions>& given) {
        made += given == options ? 1 : 100;
        return std::shared_ptr<KVTServices>();
      });
  CHECK(KVTServices::initWithDisplayLink(nullptr, nullptr, nullptr, std::nullopt, std::nullopt,
                                         options) == nullptr);
  CHECK(made == 1);
  KVTServices::registerServicesFactory(&kOverrideServicesClass, nullptr);
}
