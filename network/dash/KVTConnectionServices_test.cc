#include "network/dash/KVTConnectionServices.h"
#include "network/dash/KVTNetworkMonitorImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "network/dash/KVTNetworkSupportServices.h"
#include "network/dash/KVTServerVersionMetadataTrackerImpl.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "platform/systemconfiguration/reachability.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>

namespace kvt_connection_services_test {

TEST_CASE("context fetchers answer at once with a fresh context, and nothing without a block") {
  std::vector<std::shared_ptr<KVTDASHConnectionContextFetcher>> fetchers{
      std::make_shared<KVTSDKDASHConnectionContextFetcherImpl>(),
      std::make_shared<KVTAttestraDASHConnectionContextFetcherImpl>()};
  for (const auto& fetcher : fetchers) {
    std::vector<std::shared_ptr<KVTDASHConnectionContext>> contexts;
    fetcher->retrieveContext([&](std::shared_ptr<KVTDASHConnectionContext> context) {
      contexts.push_back(std::move(context));
    });
    fetcher->retrieveContext([&](std::shared_ptr<KVTDASHConnectionContext> context) {
      contexts.push_back(std::move(context));
    });
    fetcher->retrieveContext(nullptr);
    REQUIRE(contexts.size() == 2);
    CHECK_FALSE(contexts[0]->signedOutStateRequired());
    CHECK(contexts[0] != contexts[1]);
  }
}

TEST_CASE("the SDK identifier carries the kit's version in four parts") {
  struct Case {
    const char* shortVersion;
    const char* identifier;
  };
  const Case cases[] = {{"9.1", "KVT-SDK/9.1.0.0"},
                        {"?", "KVT-SDK/0.0.0.0"},
                        {"", "KVT-SDK/0.0.0.0"},
                        {"10.2.3.4", "KVT-SDK/10.2.3.4"},
                        {"7.x.1", "KVT-SDK/7.0.0.0"}};
  for (const Case& c : cases) {
    CAPTURE(c.shortVersion);
    CHECK(KVTVersionedDASHSDKIdentifier(c.shortVersion) == c.identifier);
  }
}

TEST_CASE("user agents put the SDK identifier between the application and the system") {
  kvt_testing::TempDirectory directory;
  std::ofstream(directory.path() / "Info.strings")
      << "\"BundleIdentifier\" = \"com.kvt.host\";\n\"CFBundleShortVersionString\" = \"3.0\";\n";
  auto bundle = platform::foundation::Bundle::bundleWithPath(directory.path());
  const std::string system = HBXFetcherSystemVersionString();
  CHECK(KVTUserAgentWithBundleAndSDKIdentifier(bundle, "") ==
        "com.kvt.host/3.0 " + system + " (gzip)");
  auto agent = KVTVersionedDASHUserAgentImpl::initWithMainNSBundle(bundle, "9.1");
  CHECK(agent->userAgent() == "com.kvt.host/3.0 KVT-SDK/9.1.0.0 " + system + " (gzip)");

  auto service = KVTConnectionSessionFetcherServiceImpl::initWithUserAgent(agent);
  CHECK(service->userAgent() == agent->userAgent());
  REQUIRE(service->sessionDelegateQueue() != nullptr);
  CHECK(service->sessionDelegateQueue()->label() == "KVTDashConnectionFetcherDelegateQueue");
}

class FixedHeaderSource final : public KVTNetworkFetcherHeaderSource {
 public:
  explicit FixedHeaderSource(std::optional<std::map<std::string, std::string>> headers)
      : headers_(std::move(headers)) {}
  std::optional<std::map<std::string, std::string>> headers() const override { return headers_; }

 private:
  const std::optional<std::map<std::string, std::string>> headers_;
};

TEST_CASE("fetcher headers join the sources in order, later ones overriding") {
  CHECK(KVTNetworkFetcherHeadersImpl({}).headers().empty());
  KVTNetworkFetcherHeadersImpl headers({
      std::make_shared<FixedHeaderSource>(
          std::map<std::string, std::string>{{"A", "1"}, {"B", "1"}}),
      std::make_shared<FixedHeaderSource>(std::nullopt),
      std::make_shared<FixedHeaderSource>(std::map<std::string, std::string>{{"B", "2"}}),
  });
  CHECK(headers.headers() == std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}});
}

TEST_CASE("the network flags are off") {
  KVTNetworkFlagsImpl flags;
  CHECK_FALSE(flags.enableHybridDirectionsServiceUsingKVTRPCClientFlag()->isEnabled());
  CHECK_FALSE(flags.enableNetworkPathMonitorProvidedInformationFlag()->isEnabled());
}

// The kit's registry with the network provider installed: what the services inject.
struct ProviderFixture {
  ProviderFixture() : previous(KVTInstalledNetworkProvider()) {
    UserDefaults::setDirectory(directory.path());
    registry.bindInstance(&SRLGenerated_SharedUserDefaults_API,
                          UserDefaults::initWithSuiteName("registry"));
    KVTInstallNetworkProvider();
    platform::systemconfiguration::SetInjectedReachabilityFlags(KVTNetworkMonitoring::kReachable);
  }
  ~ProviderFixture() {
    platform::systemconfiguration::SetInjectedReachabilityFlags(std::nullopt);
    KVTSetNetworkProvider(previous);
  }
  using UserDefaults = platform::foundation::UserDefaults;
  kvt_testing::TempDirectory directory;
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTNetworkProvider> previous;
};

TEST_CASE("the registry binds the network folder's services through its provider") {
  ProviderFixture f;
  const auto& session = SRLMakeKVTMapSessionIDForInjection();
  CHECK(std::dynamic_pointer_cast<KVTSDKDASHConnectionContextFetcherImpl>(
            InjectKVTDASHConnectionContextFetcher()) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTVersionedDASHUserAgentImpl>(InjectKVTUserAgent()) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTConnectionSessionFetcherServiceImpl>(
            InjectKVTSessionFetcherService(session)) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTNetworkFlagsImpl>(InjectKVTNetworkFlags()) != nullptr);
  CHECK(std::dynamic_pointer_cast<KVTNetworkFetcherHeadersImpl>(InjectKVTNetworkFetcherHeaders()) !=
        nullptr);
  CHECK(std::dynamic_pointer_cast<KVTNetworkMonitorImpl>(InjectKVTNetworkMonitoring(session)) !=
        nullptr);
  // One tracker answers both of its interfaces.
  auto tracking = InjectKVTServerVersionMetadataTracking(session);
  auto inspecting = InjectKVTServerVersionMetadataInspecting(session);
  REQUIRE(std::dynamic_pointer_cast<KVTServerVersionMetadataTrackerImpl>(tracking) != nullptr);
  CHECK(dynamic_cast<KVTServerVersionMetadataTrackerImpl*>(inspecting.get()) ==
        dynamic_cast<KVTServerVersionMetadataTrackerImpl*>(tracking.get()));
  // A session injector checks its argument, and the registry says which parameter.
  platform::oslog::ScopedCapture log;
  CHECK(InjectKVTNetworkMonitoring(nullptr) == nullptr);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(
      log.messages()[0].find("Parameter of type 'id<KVTMapSessionID>' provided to "
                             "'InjectKVTNetworkMonitoring()' function must not be nil!") !=
          std::string::npos,
      log.messages());
}

TEST_CASE("the analytics logger reports the session's real network monitor and tracker") {
  ProviderFixture f;
  const auto& session = SRLMakeKVTMapSessionIDForInjection();
  auto monitor = InjectKVTNetworkMonitoring(session);
  REQUIRE(monitor != nullptr);
  monitor->setServerURL("https://maps.example.com/glm/mmap");
  monitor->startReachabilityCheck();
  auto loop = platform::foundation::RunLoop::main();
  loop->runUntil([&] { return monitor->areReachabilityFlagsAvailable(); },
                 platform::foundation::DeadlineAfter(std::chrono::seconds(10)));
  auto logger = KVTRavelogLogger::initWithTimingClock(nullptr, [] { return nullptr; });
  auto dimensions = logger->customDimensionsProto();
  REQUIRE(dimensions->hasNetworkType());
  CHECK(dimensions->networkType() == RNVNetworkType_Wifi);
  monitor->stopReachabilityCheck();

  auto tracker = InjectKVTServerVersionMetadataTracking(session);
  REQUIRE(tracker != nullptr);
  CHECK(tracker->serverVersionMetadataOnlyUsingInitialValue(false) != nullptr);
}

}  // namespace kvt_connection_services_test
