#include "sdk/startup/KVTServices.h"

#include "metrics/metrickit/metrickit_subscriber.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/string_format.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/gles/context.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/SRLRegistry.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/fileio/KVTProtoFiles.h"
#include "sdk/identity/KVTLicensesCache.h"
#include "sdk/identity/KVTMapsResources.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/interfaces/panorama.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/latest_map_id.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/resources/KVTLRUCache.h"
#include "sdk/resources/KVTVersion.h"
#include "sdk/services/KVTURLOpener.h"
#include "sdk/stability/KVTSDKUncaughtExceptionLogging.h"
#include "sdk/stability/KVTSDKUncleanTerminationDetector.h"
#include "sdk/startup/KVTAsyncInitServices.h"
#include "sdk/time/KVTClock.h"
#include "sdk/utils/directories.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <cmath>
#include <cstdio>
#include <map>

#ifndef KVT_MINIMUM_SYSTEM_VERSION
#define KVT_MINIMUM_SYSTEM_VERSION "8.0"
#endif
#ifndef KVT_WEB_MAP_HOST
#define KVT_WEB_MAP_HOST "maps.velmora.example/"
#endif
#ifndef KVT_TILE_KEY
#define KVT_TILE_KEY "5a3c9e17b2d4468f80a1c6e3f7b9d25e"
#endif

using platform::foundation::MutexLock;
using platform::foundation::Value;

namespace {

constexpr char kCoreVersion[] = "25.38.0";
constexpr int32_t kLoggingGroupType = 16;
constexpr int32_t kMapsApiExperimentGroupType = 266;
constexpr int32_t kAuthorizationProviderAPIEvent = 2300;
constexpr int32_t kUncaughtExceptionEventType = 3812;
constexpr int32_t kAppExitNormalEventType = 4100;
constexpr int32_t kAppExitAbnormalEventType = 4101;

// The current start-up and services objects, held weakly: the host's retains decide.
struct Current {
  platform::foundation::Mutex mutex;
  std::weak_ptr<KVTAsyncInitServices> startup GUARDED_BY(mutex);
  std::weak_ptr<KVTServices> services GUARDED_BY(mutex);
  std::map<const platform::foundation::ObjectClass*, KVTServices::Factory>
      factories GUARDED_BY(mutex);
};

Current& TheCurrent() {
  static auto* current = new Current();
  return *current;
}

#define Report(message)                                                                            \
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%@", std::string(message))

const std::shared_ptr<KVTMapSessionID>& Session() {
  return KVTMapSessionIDMake();
}

}  // namespace

std::optional<std::vector<uint8_t>> KVTTileKeyFromHex(std::string_view hex) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> key;
  bool valid = hex.size() == 32;
  for (size_t i = 0; valid && i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    valid = high >= 0 && low >= 0;
    key.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  if (!valid) {
    Report("The configured tile key is not 32 hexadecimal digits.");
    return std::nullopt;
  }
  return key;
}

std::optional<std::vector<uint8_t>> KVTConfiguredTileKey() {
  return KVTTileKeyFromHex(KVT_TILE_KEY);
}

constinit const platform::foundation::ObjectClass KVTServices::kClass{
    "KVTServices", &platform::foundation::Object::kClass};

// ----- Entry points

bool KVTServices::provideAPIKey(std::optional<std::string> key) {
  auto options = KVTServiceOptions::sharedInstance();
  if (options->APIKey().has_value()) {
    Report("provideAPIKey: should be called at most once");
    return false;
  }
  if (!key.has_value() || key->empty()) {
    Report("provideAPIKey: requires non-empty API key");
    return false;
  }
  options->setAPIKey(std::move(key));
  return true;
}

bool KVTServices::provideAPIOptions(const Value& codes) {
  auto options = KVTServiceOptions::sharedInstance();
  if (options->paintFeatures().has_value()) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "API options have already been finalized. Either provideAPIOptions: "
                           "has already been called or the kit has already been initialized.");
    return false;
  }
  options->setPaintFeatures(codes);
  const platform::foundation::Array* given = codes.getIf<platform::foundation::Array>();
  if (given == nullptr) return false;
  const std::vector<std::string>& accepted = *options->paintFeatures();
  if (accepted.size() != given->size()) return false;
  for (size_t i = 0; i < accepted.size(); ++i) {
    const std::string* code = (*given)[i].getIf<std::string>();
    if (code == nullptr || *code != accepted[i]) return false;
  }
  return true;
}

void KVTServices::setMetalRendererEnabled(bool enabled) {
  KVTServiceOptions::sharedInstance()->setUseMetalRenderer(enabled);
}

void KVTServices::setAbnormalTerminationReportingEnabled(bool enabled) {
  KVTServiceOptions::sharedInstance()->setAbnormalTerminationReportingEnabled(enabled);
}

void KVTServices::provideAuthorizationProvider(
    std::shared_ptr<HBXFetcherAuthorizationProtocol> provider) {
  KVTServiceOptions::sharedInstance()->setAuthorizer(provider);
  auto services = sharedServicesIfActive();
  if (services == nullptr) return;
  if (services->connection_ != nullptr && services->connection_->fetcherService() != nullptr) {
    services->connection_->fetcherService()->setAuthorizer(provider);
  }
  if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger_)) {
    logger->addAPIEvent(kAuthorizationProviderAPIEvent, nullptr);
  }
}

void KVTServices::setOption(Value value, std::string_view key) {
  KVTServiceOptions::sharedInstance()->setOption(std::move(value), key);
}

std::optional<Value> KVTServices::optionForKey(std::string_view key) {
  return KVTServiceOptions::sharedInstance()->optionForKey(key);
}

void KVTServices::addInternalUsageAttributionID(std::string identifier) {
  auto options = KVTServiceOptions::sharedInstance();
  if (identifier.size() > 50) {
    KVTLogDeveloperMessageImpl(
        "Usage attribution ID is invalid which should be <= 50 characters in length.");
    return;
  }
  if (options->internalUsageAttributionIDs().size() >= 10) {
    KVTLogDeveloperMessageImpl("There are too many usage attribution IDs in the application.");
    return;
  }
  options->addInternalUsageAttributionID(std::move(identifier));
}

void KVTServices::setOverrideServicesClass(const platform::foundation::ObjectClass* servicesClass) {
  KVTServiceOptions::sharedInstance()->setServicesClass(servicesClass);
}

void KVTServices::registerServicesFactory(const platform::foundation::ObjectClass* servicesClass,
                                          Factory factory) {
  MutexLock lock(TheCurrent().mutex);
  TheCurrent().factories[servicesClass] = std::move(factory);
}

std::shared_ptr<KVTAsyncInitServices> KVTServices::sharedServices() {
  return preLaunchServicesWithCompletion(nullptr);
}

std::shared_ptr<KVTAsyncInitServices> KVTServices::preLaunchServices() {
  return preLaunchServicesWithCompletion(nullptr);
}

std::shared_ptr<KVTAsyncInitServices>
KVTServices::sharedServicesWithCompletion(Completion completion) {
  return preLaunchServicesWithCompletion(std::move(completion));
}

std::shared_ptr<KVTAsyncInitServices>
KVTServices::preLaunchServicesWithCompletion(Completion completion) {
  std::shared_ptr<KVTAsyncInitServices> existing;
  {
    MutexLock lock(TheCurrent().mutex);
    existing = TheCurrent().startup.lock();
  }
  if (existing != nullptr) {
    if (completion) platform::dispatch::Queue::main()->async(std::move(completion));
    return existing;
  }
  checkServicePreconditions();
  // Before any thread of the kit can use GL, on the host's own thread: an exit on another
  // thread cannot then meet the compiler's first use (platform/gles/context.h).
  platform::gles::SettleShaderCompiler();
  auto startup = KVTAsyncInitServices::initWithCompletion(std::move(completion));
  MutexLock lock(TheCurrent().mutex);
  TheCurrent().startup = startup;
  return startup;
}

std::shared_ptr<KVTServices> KVTServices::sharedServicesSync() {
  {
    MutexLock lock(TheCurrent().mutex);
    if (auto services = TheCurrent().services.lock()) return services;
  }
  auto startup = preLaunchServices();
  auto services = startup->services();
  if (services != nullptr) {
    MutexLock lock(TheCurrent().mutex);
    TheCurrent().services = services;
  }
  return services;
}

std::shared_ptr<KVTServices> KVTServices::sharedServicesIfActive() {
  return unsafeSharedServicesIfActive();
}

std::shared_ptr<KVTServices> KVTServices::unsafeSharedServicesIfActive() {
  std::shared_ptr<KVTAsyncInitServices> startup;
  {
    MutexLock lock(TheCurrent().mutex);
    if (auto services = TheCurrent().services.lock()) return services;
    startup = TheCurrent().startup.lock();
  }
  if (startup == nullptr) return nullptr;
  auto services = startup->servicesIfActive();
  if (services != nullptr) {
    MutexLock lock(TheCurrent().mutex);
    TheCurrent().services = services;
  }
  return services;
}

std::optional<std::string> KVTServices::APIKey() {
  checkServicePreconditions();
  return KVTServiceOptions::sharedInstance()->APIKey();
}

void KVTServices::checkServicePreconditions() {
  auto minimum = KVTVersion::versionWithString(KVT_MINIMUM_SYSTEM_VERSION);
  auto system =
      KVTVersion::versionWithString(platform::uikit::Device::currentDevice().systemVersion());
  if (system->compare(*minimum) == KVTVersion::kOrderedAscending) {
    throw KVTException("KVTServicesException",
                       "The kit only supports iOS " KVT_MINIMUM_SYSTEM_VERSION "+");
  }
  auto options = KVTServiceOptions::sharedInstance();
  if (!options->paintFeatures().has_value()) {
    options->setPaintFeatures(Value(platform::foundation::Array()));
  }
}

std::string KVTServices::SDKVersion() {
  return KVTMapsShortVersion();
}
std::string KVTServices::SDKLongVersion() {
  return KVTMapsLongVersion();
}

std::optional<std::string> KVTServices::openSourceLicenseInfo() {
  return KVTLicensesCache::licenseWithName("oss_licenses_maps.txt", mapsBundle());
}

std::shared_ptr<platform::foundation::Bundle> KVTServices::mapsBundle() {
  return KVTMapsResources::sharedResources()->bundle();
}

std::shared_ptr<platform::uikit::Image> KVTServices::imageNamed(std::string_view name) {
  return KVTMapsResources::sharedResources()->imageNamed(name);
}

void KVTServices::openMapsAt(const KVTCameraPosition& camera) {
  const platform::corelocation::LocationCoordinate2D target = camera.target();
  if (!KVTLocationCoordinate2DIsValid(target)) return;
  const long zoom = std::lround(camera.zoom());
  const std::string parameters = platform::foundation::StringWithFormat(
      "?center=%lf,%lf&zoom=%ld", target.latitude, target.longitude, zoom);
  const std::string fallback = std::string(KVT_WEB_MAP_HOST) +
                               platform::foundation::StringWithFormat(
                                   "?ll=%lf,%lf&z=%ld", target.latitude, target.longitude, zoom);
  openMapsWithParameters(parameters, fallback);
}

void KVTServices::openMapsWithParameters(const std::string& parameters,
                                         const std::string& fallback) {
  auto opener = InjectKVTURLOpener();
  if (opener == nullptr) return;
  std::string url;
  if (opener->canOpenURL("comvelmora://")) {
    url = "comvelmora://" + parameters;
  } else if (opener->canOpenURL("orbanobrowser://")) {
    url = "orbanobrowser://" + fallback;
  } else {
    url = "https://" + fallback;
  }
  opener->openURL(url, {}, nullptr);
}

void KVTServices::resetForTest() {
  KVTServiceOptions::resetForTest();
  {
    MutexLock lock(TheCurrent().mutex);
    TheCurrent().startup.reset();
    TheCurrent().services.reset();
  }
  auto bundle = mapsBundle();
  std::optional<std::filesystem::path> support =
      KVTDirectoryURL(platform::foundation::SearchPathDirectory::kApplicationSupport);
  if (support.has_value() && bundle != nullptr && bundle->bundleIdentifier().has_value()) {
    KVTDeleteDirectoryContents(*support / *bundle->bundleIdentifier());
  }
}

// ----- The object

KVTServices::KVTServices(Private) {}

std::shared_ptr<KVTServices>
KVTServices::initWithDisplayLink(std::shared_ptr<KVTDisplayLink> displayLink,
                                 std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache,
                                 std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                                 std::optional<std::filesystem::path> dataURL,
                                 std::optional<std::filesystem::path> cachesURL,
                                 std::shared_ptr<KVTServiceOptions> options) {
  const platform::foundation::ObjectClass* servicesClass =
      options != nullptr ? options->servicesClass() : nullptr;
  if (servicesClass != nullptr && servicesClass != &kClass) {
    Factory factory;
    {
      MutexLock lock(TheCurrent().mutex);
      auto it = TheCurrent().factories.find(servicesClass);
      if (it != TheCurrent().factories.end()) factory = it->second;
    }
    if (factory) {
      return factory(std::move(displayLink), std::move(resourceCache), std::move(ravelogClient),
                     std::move(dataURL), std::move(cachesURL), std::move(options));
    }
    Report("No factory is registered for the override services class; using KVTServices.");
  }
  auto services = std::make_shared<KVTServices>(Private{});
  services->wire(std::move(displayLink), std::move(resourceCache), std::move(ravelogClient),
                 std::move(dataURL), std::move(cachesURL), std::move(options));
  return services;
}

void KVTServices::wire(std::shared_ptr<KVTDisplayLink> displayLink,
                       std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache,
                       std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                       std::optional<std::filesystem::path> dataURL,
                       std::optional<std::filesystem::path> cachesURL,
                       std::shared_ptr<KVTServiceOptions> options) {
  // 1. What the start-up made.
  displayLink_ = std::move(displayLink);
  resourceCache_ = std::move(resourceCache);
  ravelogClient_ = std::move(ravelogClient);
  options_ = options != nullptr ? std::move(options) : KVTServiceOptions::sharedInstance();
  if (dataURL.has_value()) loggingParamsPath_ = *dataURL / "LoggingParams";

  // 2. Versions of this and the previous launch.
  // No version recorded (a first launch, or no defaults) is no prior version at all: read as
  // 0.0.0.0 it crossed every boundary, and every process of a fresh home deleted the stores
  // the others had just opened.
  auto standard = InjectStandardUserDefaults();
  if (standard != nullptr) {
    if (const std::optional<std::string> last = standard->stringForKey(kKVTCoreLastVersionKey)) {
      previousCoreVersion_ = KVTVersion::versionWithString(*last);
    }
    standard->setObject(Value(std::string(kCoreVersion)), kKVTCoreLastVersionKey);
    standard->setObject(Value(KVTMapsShortVersion()), kKVTSDKLastVersionKey);
  }

  // 3-5. Image keys, the clock, the cookie monitor.
  coordToImageKeyCache_ =
      KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>::initWithMaxEntries(
          64, "coordToImageKeyCache");
  clock_ = InjectKVTTimingClock();
  if (auto state = KVTDASHClientState::defaultState()) {
    state->setCrumbetMonitor(std::static_pointer_cast<KVTServices>(shared_from_this()));
  }

  // 6-8. Fetcher service, cellular information, reachability.
  fetcherService_ = InjectKVTSessionFetcherService(Session());
  if (fetcherService_ != nullptr) fetcherService_->setAuthorizer(options_->authorizer());
  cellularInfo_ = InjectKVTCellularInfo(Session());
  if (auto server = InjectKVTDASHConnectionServerConfiguration(Session())) {
    if (std::optional<std::string> url = server->serverURL()) {
      networkMonitor_ = InjectKVTNetworkMonitoring(Session());
      if (networkMonitor_ != nullptr) {
        networkMonitor_->setServerURL(*url);
        networkMonitor_->startReachabilityCheck();
      }
    }
  }

  // 9-17. The connection stays suspended until the parameters, the reset controller, the
  // start-up request and the validator are wired, so their requests leave together, in order.
  connection_ = InjectKVTDASHConnection();
  if (connection_ != nullptr) {
    connection_->suspendSending();
    connection_->setVoiceSearchEnabled(false);
    hybridFetcher_ = KVTHybridFetcher::initWithDASHConnection(
        connection_, connection_->clientDescription(), connection_->clientState(), cellularInfo_,
        std::nullopt);
  } else {
    Report("No DASH connection: the services start without one.");
  }
  if (hybridFetcher_ != nullptr) {
    photoService_ = KVTMobileMapsPhotoService::initWithFetcher(hybridFetcher_, nullptr);
  }
  std::optional<std::filesystem::path> parametersPath;
  if (dataURL.has_value()) parametersPath = *dataURL / "ServerControlledParams";
  clientParameters_ = KVTAPIClientParameters::initWithStoragePath(parametersPath);
  clientParameters_->setOptionalPaintFeatures(options_->paintFeatures());
  resetController_ =
      KVTServerResetController::initWithClientParameters(clientParameters_, ravelogClient_);
  if (resetController_ != nullptr) {
    if (connection_ != nullptr) connection_->setServerResetController(resetController_);
    resetController_->setResetActionEnabled(true);
  }
  startupClientParameters();
  clientParamsValidator_ =
      KVTClientParametersValidator::initWithClientParameters(clientParameters_);
  std::weak_ptr<KVTServices> weak = std::static_pointer_cast<KVTServices>(shared_from_this());
  parametersObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated, nullptr, [weak](const platform::foundation::Notification& n) {
        if (auto strong = weak.lock()) strong->clientParametersUpdated(n);
      });
  clientParametersUpdated(clientParameters_->notificationForAllGroups());
  if (connection_ != nullptr) connection_->resumeSending();

  // 18-19. The analytics client and the logger.
  if (ravelogClient_ != nullptr) {
    if (auto group = InjectOptionalKVTLoggingParameters()) {
      ravelogClient_->setLoggingParams(group->loggingParameters());
    }
    ravelogClient_->setPanoramaRenderer(KVTPanoramaMetalFlag::lastStoredPanoramaMetalFlagValue());
    ravelogClient_->setTimingClock(clock_);
    if (auto state = KVTDASHClientState::defaultState()) {
      ravelogClient_->setCrumbetCookie(state->crumbetCookie());
    }
  }
  if (options_->logger() != nullptr) {
    logger_ = options_->logger();
  } else if (ravelogClient_ != nullptr) {
    // Events of no map view carry the map ID of the latest map view.
    logger_ = KVTMapsSDKLogger::initWithRavelogClient(ravelogClient_, KVTLatestMapID::shared(),
                                                      clock_);
  }

  // 20-22. Monitors of how the application ends.
  if (options_->abnormalTerminationReportingEnabled() && ravelogClient_ != nullptr) {
    ravelogClient_->logStartupIsColdStart(true);
    uncleanTerminationDetector_ = KVTSDKUncleanTerminationDetector::initWithSDKIdentifier(
        KVTSDKIdentifierMaps, platform::uikit::Application::sharedApplication(), ravelogClient_);
    if (uncleanTerminationDetector_ != nullptr) uncleanTerminationDetector_->markSDKUsageStarted();
  }
  ZRCRef<KVTx_RNVCPMapsApiExperimentParameters> experiments;
  if (auto group = InjectOptionalKVTMapsApiExperimentParameters(Session())) {
    experiments = group->mapsApiExperimentParameters();
  }
  if (experiments != nullptr && experiments->enableUncaughtExceptionHandler() &&
      ravelogClient_ != nullptr) {
    std::weak_ptr<KVTMapsRavelogClient> client = ravelogClient_;
    uncaughtExceptionLogging_ = KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(0, [client] {
      if (auto strong = client.lock()) {
        strong->addEvent(*KVTMXLogEvent::initWithEventType(kUncaughtExceptionEventType));
      }
    });
    if (uncaughtExceptionLogging_ != nullptr) uncaughtExceptionLogging_->markSDKUsageStarted();
  }
  if (experiments != nullptr && experiments->irnvEnableMetricKitAppExitLogging() &&
      ravelogClient_ != nullptr) {
    std::weak_ptr<KVTMapsRavelogClient> client = ravelogClient_;
    appExitSubscriber_ = KVTSDKMetricKitSubscriber::initWithAppExitLoggingBlock(
        [client](uint64_t normalExits, uint64_t abnormalExits) {
          auto strong = client.lock();
          if (strong == nullptr) return;
          strong->addAggregatedEvent(*KVTMXLogEvent::initWithEventType(kAppExitNormalEventType), {},
                                     static_cast<int32_t>(normalExits));
          strong->addAggregatedEvent(*KVTMXLogEvent::initWithEventType(kAppExitAbnormalEventType),
                                     {}, static_cast<int32_t>(abnormalExits));
        });
    if (appExitSubscriber_ != nullptr) appExitSubscriber_->startListening();
  }
  if (options_->authorizer() != nullptr) {
    if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(logger_)) {
      logger->addAPIEvent(kAuthorizationProviderAPIEvent, nullptr);
    }
  }

  // 24. The tile key comes from the build's setting, not from the code.
  if (std::optional<std::vector<uint8_t>> key = KVTConfiguredTileKey()) {
    kvtcore::cachestorage::KVTTileCrypt::LoadKey(key->data(), key->size());
  }

  // 25-29. Caches, registries, fetchers, resources.
  tileStorage_ =
      cacheStorageDescriptorForName("Tiles", *KVTVersion::versionWithString("3.0.0.0"), cachesURL);
  objectStorage_ = cacheStorageDescriptorForName(
      "Objects", *KVTVersion::versionWithString("2.0.0.0"), cachesURL);
  mapIDRegistry_ = KVTMapIDRegistry::initWithClientParameters(clientParameters_);
  tileServiceRegistrar_ = KVTTileServiceRegistrar::initWithFetcherService(
      fetcherService_, connection_, clientParameters_, tileStorage_, objectStorage_, clock_,
      nullptr, mapIDRegistry_);
  tileFetcher_ = KVTTileFetcher::initWithRequestMax(16);
  customTileFetcher_ = KVTTileFetcher::initWithRequestMax(16);
  if (connection_ != nullptr) {
    resourceManager_ = KVTCoreServerResourceManager::initWithConnection(
        connection_, nullptr, clientParameters_, objectStorage_, 64, 512);
    if (resourceManager_ != nullptr) resourceManager_->startWithCompletionHandler(nullptr);
  }
}

KVTServices::~KVTServices() {
  if (cellularInfo_ != nullptr) cellularInfo_->deactivate();
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(parametersObserver_);
  const bool onMain = platform::foundation::Thread::isMainThread();
  auto application = platform::uikit::Application::sharedApplication();
  bool recoverGL = !KVTx_ZJCSIsTesting() && !isMetalActive();
  if (recoverGL && onMain) {
    recoverGL = application->applicationState() != platform::uikit::ApplicationState::kBackground;
  }
  if (uncleanTerminationDetector_ != nullptr) uncleanTerminationDetector_->markSDKUsageEnded();
  if (uncaughtExceptionLogging_ != nullptr) uncaughtExceptionLogging_->markSDKUsageEnded();
  if (networkMonitor_ != nullptr) networkMonitor_->stopReachabilityCheck();
  if (ravelogClient_ != nullptr) ravelogClient_->flushAndResetRealtimeCounters();
  KVTx_SRLRegistry::sharedInstance()->removeScopesWithTag(Session().get());
  if (recoverGL) {
    platform::dispatch::Queue::main()->async([application] {
      if (application->applicationState() != platform::uikit::ApplicationState::kBackground) {
        KVTRecoverGLStateResources();
      }
    });
  }
}

std::shared_ptr<KVTCacheStorageDescriptor>
KVTServices::cacheStorageDescriptorForName(const std::string& name,
                                           const KVTVersion& boundaryVersion,
                                           const std::optional<std::filesystem::path>& cachesURL) {
  if (!cachesURL.has_value()) return nullptr;
  // The handler names its descriptor, which exists only once made: it reaches it through a cell
  // filled below (weakly, so the descriptor does not own itself).
  auto self = std::make_shared<std::weak_ptr<KVTCacheStorageDescriptor>>();
  auto descriptor =
      KVTCacheStorageDescriptor::initWithName(name, mapsBundle(), std::nullopt, *cachesURL, [self] {
        if (auto reset = self->lock()) {
          platform::foundation::NotificationCenter::defaultCenter()->postNotification(
              kKVTCacheStorageDidResetNotification, reset);
        }
      });
  if (descriptor == nullptr) return nullptr;
  *self = descriptor;
  auto current = KVTVersion::versionWithString(kCoreVersion);
  if (previousCoreVersion_ != nullptr &&
      current->didCrossBoundaryVersion(boundaryVersion, *previousCoreVersion_)) {
    descriptor->deleteStoreFiles();
  }
  return descriptor;
}

void KVTServices::clientParametersUpdated(const platform::foundation::Notification& notification) {
  if (KVTClientParametersGroupTypeUpdated(notification, kLoggingGroupType)) {
    if (auto group = InjectOptionalKVTLoggingParameters()) {
      ZRCRef<KVTx_RNVLoggingParametersProto> parameters = group->loggingParameters();
      if (parameters != nullptr && loggingParamsPath_.has_value()) {
        const std::filesystem::path path = *loggingParamsPath_;
        KVTScheduleFileIOBlockWithBackgroundTask(
            [parameters, path] { KVTSaveProto(*parameters, path); });
      }
      if (ravelogClient_ != nullptr) ravelogClient_->setLoggingParams(parameters);
    }
  }
  if (!KVTClientParametersGroupTypeUpdated(notification, kMapsApiExperimentGroupType)) return;
  platform::dispatch::Queue::global()->async([] {
    auto group = InjectOptionalKVTMapsApiExperimentParameters(Session());
    if (group == nullptr) return;
    ZRCRef<KVTx_RNVCPMapsApiExperimentParameters> parameters = group->mapsApiExperimentParameters();
    if (parameters == nullptr || !parameters->hasAllowCrumbetSharedWithRidesharing()) return;
    if (auto shared = InjectOptionalSharedUserDefaults()) {
      shared->setBool(parameters->allowCrumbetSharedWithRidesharing(),
                      kKVTAllowCrumbetSharedWithRidesharingKey);
    }
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kKVTAllowCrumbetSharedWithRidesharingNotification);
  });
}

std::optional<std::string> KVTServices::crumbetCookie() const {
  if (connection_ == nullptr || connection_->clientState() == nullptr) return std::nullopt;
  return connection_->clientState()->crumbetCookie();
}

void KVTServices::clientStateCrumbetCookieChanged(const std::shared_ptr<KVTDASHClientState>&,
                                                  const std::optional<std::string>& cookie) {
  if (ravelogClient_ != nullptr) ravelogClient_->setCrumbetCookie(cookie);
}

bool KVTServices::isMetalActive() const {
  return resourceCache_ != nullptr && resourceCache_->isMetalActive();
}

void KVTServices::startupClientParameters() {
  clientParameters_->startWithCompletionHandler(nullptr);
}

bool KVTServices::hasLoggedRavelogClientDimensions() const {
  return ravelogClient_ != nullptr && ravelogClient_->latestLoggedDimensions() != nullptr;
}

std::shared_ptr<KVTMyLocationProvider> KVTServices::locationProvider() const {
  return KVTMyLocationProvider::init();
}

std::shared_ptr<platform::foundation::Object> KVTServices::tileServiceRegistry() const {
  return tileServiceRegistrar_ != nullptr ? tileServiceRegistrar_->defaultTileServices() : nullptr;
}

void KVTServices::clearOnDiskCache(Completion completion) {
  if (tileServiceRegistrar_ == nullptr) {
    if (completion) completion();
    return;
  }
  tileServiceRegistrar_->deleteAllCachesWithCompletionHandler(std::move(completion));
}

void KVTServices::setClientParametersForTests(
    std::shared_ptr<KVTAPIClientParameters> clientParameters) {
  clientParameters_ = std::move(clientParameters);
}
