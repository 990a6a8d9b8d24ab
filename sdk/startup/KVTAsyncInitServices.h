#pragma once

// KVTAsyncInitServices: the start-up object the first services request makes. On the calling
// thread it prepares what must exist before any map service: the kit's data directory
// (Application Support, named after the resource bundle's identifier, excluded from backup)
// and caches directory (Caches, "<host bundle identifier>.KVTCacheStorage"), the stored logging
// parameters, the log uploader (once per process), the analytics client, the launch-stability
// file (3 segments) and the recovery controller, which clears the caches after two failed
// launches. Then, on a global queue, it makes the display link, and on the main thread builds
// the services object inside launch segment 1, so that a crash while wiring counts as a failed
// launch.
//
// Holding the object keeps the services alive. `services` builds them at once when called on
// the main thread; elsewhere it only queues the building and answers null until the main
// thread has run it.
//
// Threads: made on any thread (normally the main one); its state is guarded by its monitor.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class KVTDisplayLink;
class KVTLaunchStabilityController;
class KVTMapsRavelogClient;
class KVTSDKRecoveryController;
class KVTServiceOptions;
class KVTServices;
class KVTVectorMapSharedResourceCache;
class KVTx_RNVLoggingParametersProto;

class KVTAsyncInitServices : public platform::foundation::Object {
  struct Private {};

 public:
  using Completion = std::function<void()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The completion runs on the global queue of default priority once the services exist.
  static std::shared_ptr<KVTAsyncInitServices> initWithCompletion(Completion completion);
  static std::shared_ptr<KVTAsyncInitServices> init() { return initWithCompletion(nullptr); }
  explicit KVTAsyncInitServices(Private);

  std::shared_ptr<KVTServices> services();
  std::shared_ptr<KVTServices> servicesIfActive() const;
  const std::shared_ptr<KVTServiceOptions>& serviceOptions() const { return serviceOptions_; }
  const ZRCRef<KVTx_RNVLoggingParametersProto>& loggingParams() const { return loggingParams_; }
  const std::shared_ptr<KVTLaunchStabilityController>& launchStabilityController() const {
    return launchStabilityController_;
  }
  const std::shared_ptr<KVTSDKRecoveryController>& recoveryController() const {
    return recoveryController_;
  }
  const std::shared_ptr<KVTMapsRavelogClient>& ravelogClient() const { return ravelogClient_; }
  const std::optional<std::filesystem::path>& dataURL() const { return dataURL_; }
  const std::optional<std::filesystem::path>& cachesURL() const { return cachesURL_; }

 private:
  void prepare(Completion completion);
  // Makes the display link if needed and performs the building on the main thread.
  void completionStep(Completion completion);
  void build(Completion completion);

  mutable std::recursive_mutex monitor_;
  std::shared_ptr<KVTServices> services_;
  std::shared_ptr<KVTServiceOptions> serviceOptions_;
  std::optional<std::filesystem::path> dataURL_;
  std::optional<std::filesystem::path> cachesURL_;
  std::shared_ptr<KVTDisplayLink> displayLink_;
  std::shared_ptr<KVTMapsRavelogClient> ravelogClient_;
  std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache_;
  ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams_;
  std::shared_ptr<KVTLaunchStabilityController> launchStabilityController_;
  std::shared_ptr<KVTSDKRecoveryController> recoveryController_;
};
