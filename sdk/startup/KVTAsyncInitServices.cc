#include "sdk/startup/KVTAsyncInitServices.h"

#include "metrics/flags/flagora.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/uikit/device.h"
#include "renderer/resource_finder.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/identity/KVTMapsResources.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/gpu.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/fetcher_log_transport.h"
#include "sdk/logging/logging_params_file.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/options/KVTServiceOptions.h"
#include "sdk/resources/IOSResourceFinder.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/stability/KVTLaunchStabilityController.h"
#include "sdk/stability/KVTSDKRecoveryController.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/utils/directories.h"

using platform::foundation::SearchPathDirectory;

namespace {

constexpr uint32_t kLaunchSegmentCount = 3;
constexpr int64_t kServicesLaunchSegment = 1;

std::shared_ptr<KVTx_RVQRavelogUploader> SharedLogUploader() {
  static std::shared_ptr<KVTx_RVQRavelogUploader>* uploader = [] {
    KVTx_RVQRavelogLogger::useLocalCachesDirectory();
    KVTx_FJQFlagora::useLocalCachesDirectory();
    auto* made = new std::shared_ptr<KVTx_RVQRavelogUploader>(
        KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr));
    KVTInstallLogUploadTransport(**made);
    (*made)->startAutoUpload();
    return made;
  }();
  return *uploader;
}

// The engine's finder of the kit's resources: the core resources' bundle, where the shader
// library is packed. Asked afresh each time, so a changed configuration is followed.
std::unique_ptr<kvtcore::renderer::ResourceFinder> MakeCoreResourcesFinderForEngine() {
  const std::shared_ptr<KVTCoreResources> resources = InjectKVTCoreResources();
  if (resources == nullptr) return nullptr;
  return resources->resourceFinder();
}

void DispatchCompletion(const KVTAsyncInitServices::Completion& completion) {
  if (!completion) return;
  platform::dispatch::Queue::global()->async(completion);
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTAsyncInitServices::kClass{
    "KVTAsyncInitServices", &platform::foundation::Object::kClass};

KVTAsyncInitServices::KVTAsyncInitServices(Private) {}

std::shared_ptr<KVTAsyncInitServices>
KVTAsyncInitServices::initWithCompletion(Completion completion) {
  auto object = std::make_shared<KVTAsyncInitServices>(Private{});
  object->prepare(std::move(completion));
  return object;
}

void KVTAsyncInitServices::prepare(Completion completion) {
  // Engine code reports through the kit's error reporting, and finds the kit's resources
  // through its core resources, from the first start on.
  static const bool hooksInstalled =
      (KVTInstallEngineReportHooks(),
       kvtcore::renderer::SetKitResourceFinderMaker(&MakeCoreResourcesFinderForEngine), true);
  (void)hooksInstalled;
  std::lock_guard lock(monitor_);
  // The core resources exist before anything else.
  std::shared_ptr<platform::foundation::Bundle> bundle =
      KVTMapsResources::sharedResources()->bundle();
  InjectKVTCoreResources();

  std::optional<platform::foundation::Error> error;
  const std::string dataName = bundle != nullptr
                                   ? bundle->bundleIdentifier().value_or(kKVTMapsBundleIdentifier)
                                   : std::string(kKVTMapsBundleIdentifier);
  std::optional<std::filesystem::path> data =
      KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, dataName, &error);
  if (data.has_value() && !error.has_value()) {
    dataURL_ = data;
    KVTSetSkipBackupAttribute(*data);
  } else {
    KVTReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                           "Error creating SDK data directory: %@",
                           error.has_value() ? error->localizedDescription()
                                             : std::string("no Application Support directory"));
  }

  error.reset();
  auto main = platform::foundation::Bundle::mainBundle();
  const std::string hostIdentifier =
      main != nullptr ? main->bundleIdentifier().value_or("") : std::string();
  std::optional<std::filesystem::path> caches = KVTCreateDirectoryInDirectory(
      SearchPathDirectory::kCaches, hostIdentifier + ".KVTCacheStorage", &error);
  if (caches.has_value() && !error.has_value()) {
    cachesURL_ = caches;
  } else {
    KVTReportErrorInternal(
        true, __func__, __FILE__, __LINE__, nullptr, "Error creating SDK cache directory: %@",
        error.has_value() ? error->localizedDescription() : std::string("no Caches directory"));
  }

  serviceOptions_ = KVTServiceOptions::sharedInstance();
  if (dataURL_.has_value()) loggingParams_ = KVTLoadLoggingParams(*dataURL_);
  ravelogClient_ = KVTMapsRavelogClient::initWithAPIKey(
      serviceOptions_->APIKey().value_or(""), loggingParams_,
      serviceOptions_->useMetalRenderer() ? KVTMapsRavelogClient::kRendererMetal
                                          : KVTMapsRavelogClient::kRendererOpengl,
      KVTMapsRavelogClient::kRendererUnspecified, KVTMapsShortVersion(), SharedLogUploader());
  // The realtime log has one writer per process: two writers on one log directory would let the
  // uploader take a file one of them is still appending to.
  const auto analytics = std::dynamic_pointer_cast<KVTBaseAnalyticsLogger>(
      InjectOptionalKVTAnalyticsLogging(SRLMakeKVTMapSessionIDForInjection()));
  if (analytics != nullptr && analytics->realtimeLogger() != nullptr) {
    ravelogClient_->setRealtimeLogger(analytics->realtimeLogger());
  }

  if (dataURL_.has_value()) {
    launchStabilityController_ = KVTLaunchStabilityController::initWithFileURL(
        *dataURL_ / "stability.dat", kLaunchSegmentCount);
    recoveryController_ = KVTSDKRecoveryController::initWithClientParametersPath(
        *dataURL_ / "ServerControlledParams", cachesURL_.value_or(std::filesystem::path()));
  }
  if (launchStabilityController_ != nullptr) {
    launchStabilityController_->checkForUnsuccessfulLaunchWithDelegate(recoveryController_.get());
  }
  if (serviceOptions_->abnormalTerminationReportingEnabled() && recoveryController_ != nullptr &&
      ravelogClient_ != nullptr) {
    recoveryController_->logRecoveryActionWithLogger(*ravelogClient_, KVTSDKIdentifierMaps);
  }

  if (auto active = KVTServices::sharedServicesIfActive()) {
    services_ = active;
    displayLink_ = active->displayLink();
    resourceCache_ = active->resourceCache();
    DispatchCompletion(completion);
    return;
  }
  std::weak_ptr<KVTAsyncInitServices> weak =
      std::static_pointer_cast<KVTAsyncInitServices>(shared_from_this());
  platform::dispatch::Queue::global()->async([weak, completion = std::move(completion)] {
    if (auto strong = weak.lock()) strong->completionStep(completion);
  });
}

void KVTAsyncInitServices::completionStep(Completion completion) {
  {
    std::lock_guard lock(monitor_);
    if (displayLink_ == nullptr) {
      displayLink_ = KVTDisplayLink::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                                    platform::foundation::Thread::mainThread());
      if (displayLink_ != nullptr) displayLink_->addToRunLoop();
    }
  }
  if (platform::foundation::Thread::isMainThread()) {
    build(std::move(completion));
    return;
  }
  std::weak_ptr<KVTAsyncInitServices> weak =
      std::static_pointer_cast<KVTAsyncInitServices>(shared_from_this());
  platform::foundation::RunLoop::main()->perform([weak, completion = std::move(completion)] {
    if (auto strong = weak.lock()) strong->build(completion);
  });
}

void KVTAsyncInitServices::build(Completion completion) {
  {
    std::lock_guard lock(monitor_);
    if (services_ == nullptr) {
      if (launchStabilityController_ != nullptr) {
        launchStabilityController_->enterLaunchSegment(kServicesLaunchSegment);
      }
      resourceCache_ =
          KVTVectorMapSharedResourceCache::initWithMetalActive(serviceOptions_->useMetalRenderer());
      services_ = KVTServices::initWithDisplayLink(displayLink_, resourceCache_, ravelogClient_,
                                                   dataURL_, cachesURL_, serviceOptions_);
      if (launchStabilityController_ != nullptr) {
        launchStabilityController_->exitLaunchSegment(kServicesLaunchSegment);
      }
    }
  }
  DispatchCompletion(completion);
}

std::shared_ptr<KVTServices> KVTAsyncInitServices::services() {
  std::lock_guard lock(monitor_);
  if (services_ != nullptr) return services_;
  completionStep(nullptr);
  return services_;
}

std::shared_ptr<KVTServices> KVTAsyncInitServices::servicesIfActive() const {
  std::lock_guard lock(monitor_);
  return services_;
}
