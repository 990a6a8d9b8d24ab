#pragma once

// KVTServices: the host's first calls and the process-wide services object.
//
// Class methods (the entry points): the host provides the API key once, optional API option
// codes, renderer and crash-reporting choices, an authorisation provider and free-form options
// into the shared KVTServiceOptions, then asks for the services, which starts the kit
// (KVTAsyncInitServices). Misuse is reported, not thrown; only an unsupported system or a
// missing resource bundle throws "KVTServicesException".
//
// The object: made on the main thread by the start-up, it wires the long-lived services in a
// fixed order (clock, fetcher service, cellular information, the DASH connection held
// suspended while the client parameters, reset controller, start-up request and validator are
// wired, then the loggers, the monitors, the tile key, the two cache stores, the map-ID
// registry, the tile-service registrar, two tile fetchers and the server resource manager). A
// collaborator whose maker finds no provider is reported and left null; later steps skip it.
// Releasing the object drops the map-session scope, so the next start builds new
// session-scoped services.
//
// Threads: the entry points and the object are meant for the main thread. The weak references
// to the current start-up and services objects are locked.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"
#include "platform_messages/zrc_object.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTAPIClientParameters;
class KVTAsyncInitServices;
class KVTCacheStorageDescriptor;
class KVTCameraPosition;
class KVTCellularInfo;
class KVTClientParametersValidator;
class KVTCoreServerResourceManager;
class KVTDisplayLink;
class KVTMapIDRegistry;
class KVTMapsRavelogClient;
class KVTMapsSDKLogger;
class KVTMobileMapsPhotoService;
class KVTMyLocationProvider;
class KVTSDKMetricKitSubscriber;
class KVTSDKUncaughtExceptionLogging;
class KVTSDKUncleanTerminationDetector;
class KVTServiceOptions;
class KVTTileFetcher;
class KVTTileServiceRegistrar;
class KVTTimingClock;
class KVTVectorMapSharedResourceCache;
class KVTVersion;
class KVTx_RNVLoggingParametersProto;
template <typename K, typename V>
class KVTLRUCache;
namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

inline constexpr char kKVTCoreLastVersionKey[] = "com.orbano.Maps.KVTCoreLastVersion";
inline constexpr char kKVTSDKLastVersionKey[] = "com.orbano.Maps.KVTSDKLastVersion";
inline constexpr char kKVTAllowCrumbetSharedWithRidesharingKey[] =
    "WVCCrumbetStorageAllowCrumbetSharedWithRidesharingKey";
inline constexpr char kKVTAllowCrumbetSharedWithRidesharingNotification[] =
    "WVCCrumbetStorageAllowCrumbetSharedWithRidesharingNotificationKey";

// The 16 bytes of a tile de-obfuscation key written as 32 hexadecimal digits; none, after a
// report, for any other text.
std::optional<std::vector<uint8_t>> KVTTileKeyFromHex(std::string_view hex);
// The key the build was configured with (the setting KVT_TILE_KEY).
std::optional<std::vector<uint8_t>> KVTConfiguredTileKey();

class KVTServices : public platform::foundation::Object, public KVTDASHClientStateCrumbetMonitor {
 protected:
  struct Private {};

 public:
  using Completion = std::function<void()>;
  // Makes the services object of an override class (setOverrideServicesClass).
  using Factory = std::function<std::shared_ptr<KVTServices>(
      std::shared_ptr<KVTDisplayLink>, std::shared_ptr<KVTVectorMapSharedResourceCache>,
      std::shared_ptr<KVTMapsRavelogClient>, std::optional<std::filesystem::path>,
      std::optional<std::filesystem::path>, std::shared_ptr<KVTServiceOptions>)>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // ----- Entry points
  static bool provideAPIKey(std::optional<std::string> key);
  // `options` should be an array of option codes.
  static bool provideAPIOptions(const platform::foundation::Value& options);
  static void setMetalRendererEnabled(bool enabled);
  static void setAbnormalTerminationReportingEnabled(bool enabled);
  static void
  provideAuthorizationProvider(std::shared_ptr<HBXFetcherAuthorizationProtocol> provider);
  static void setOption(platform::foundation::Value value, std::string_view key);
  static std::optional<platform::foundation::Value> optionForKey(std::string_view key);
  static void addInternalUsageAttributionID(std::string identifier);
  // The class the start-up makes instead of KVTServices; its factory must be registered.
  static void setOverrideServicesClass(const platform::foundation::ObjectClass* servicesClass);
  static void registerServicesFactory(const platform::foundation::ObjectClass* servicesClass,
                                      Factory factory);

  static std::shared_ptr<KVTAsyncInitServices> sharedServices();
  static std::shared_ptr<KVTAsyncInitServices> preLaunchServices();
  static std::shared_ptr<KVTAsyncInitServices> sharedServicesWithCompletion(Completion completion);
  static std::shared_ptr<KVTAsyncInitServices>
  preLaunchServicesWithCompletion(Completion completion);
  static std::shared_ptr<KVTServices> sharedServicesSync();
  static std::shared_ptr<KVTServices> sharedServicesIfActive();
  static std::shared_ptr<KVTServices> unsafeSharedServicesIfActive();

  static std::optional<std::string> APIKey();
  // Throws "KVTServicesException" on a system below the build's minimum; freezes the options.
  static void checkServicePreconditions();
  static std::string SDKVersion();
  static std::string SDKLongVersion();
  static std::optional<std::string> openSourceLicenseInfo();
  static std::shared_ptr<platform::foundation::Bundle> mapsBundle();
  static std::shared_ptr<platform::uikit::Image> imageNamed(std::string_view name);
  static void openMapsAt(const KVTCameraPosition& camera);
  static void openMapsWithParameters(const std::string& parameters, const std::string& fallback);
  static void resetForTest();

  // ----- The object
  static std::shared_ptr<KVTServices>
  initWithDisplayLink(std::shared_ptr<KVTDisplayLink> displayLink,
                      std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache,
                      std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                      std::optional<std::filesystem::path> dataURL,
                      std::optional<std::filesystem::path> cachesURL,
                      std::shared_ptr<KVTServiceOptions> options);
  explicit KVTServices(Private);
  ~KVTServices() override;

  // The named store in the caches directory; its files are deleted first when the core
  // version crossed `boundaryVersion` since the previous launch.
  std::shared_ptr<KVTCacheStorageDescriptor>
  cacheStorageDescriptorForName(const std::string& name, const KVTVersion& boundaryVersion,
                                const std::optional<std::filesystem::path>& cachesURL);
  void clientParametersUpdated(const platform::foundation::Notification& notification);
  std::optional<std::string> crumbetCookie() const;
  void clientStateCrumbetCookieChanged(const std::shared_ptr<KVTDASHClientState>& state,
                                       const std::optional<std::string>& cookie) override;

  bool isMetalActive() const;
  std::shared_ptr<KVTMyLocationProvider> locationProvider() const;
  std::shared_ptr<platform::foundation::Object> tileServiceRegistry() const;
  void clearOnDiskCache(Completion completion);
  void setClientParametersForTests(std::shared_ptr<KVTAPIClientParameters> clientParameters);
  // Whether the analytics client has logged its dimensions with a counter yet.
  bool hasLoggedRavelogClientDimensions() const;

  const std::shared_ptr<KVTCellularInfo>& cellularInfo() const { return cellularInfo_; }
  const std::shared_ptr<KVTServiceOptions>& currentOptions() const { return options_; }
  const std::shared_ptr<KVTSessionFetcherService>& fetcherService() const {
    return fetcherService_;
  }
  const std::shared_ptr<KVTMobileMapsPhotoService>& mobileMapsPhotoService() const {
    return photoService_;
  }
  const std::shared_ptr<KVTTileServiceRegistrar>& tileServiceRegistrar() const {
    return tileServiceRegistrar_;
  }
  const std::shared_ptr<KVTTileFetcher>& tileFetcher() const { return tileFetcher_; }
  const std::shared_ptr<KVTTileFetcher>& customTileFetcher() const { return customTileFetcher_; }
  const std::shared_ptr<KVTMapIDRegistry>& mapIDRegistry() const { return mapIDRegistry_; }
  const std::shared_ptr<KVTCoreServerResourceManager>& resourceManager() const {
    return resourceManager_;
  }
  const std::shared_ptr<KVTAPIClientParameters>& clientParameters() const {
    return clientParameters_;
  }
  const std::shared_ptr<KVTDisplayLink>& displayLink() const { return displayLink_; }
  const std::shared_ptr<KVTVectorMapSharedResourceCache>& resourceCache() const {
    return resourceCache_;
  }
  const std::shared_ptr<KVTTimingClock>& clock() const { return clock_; }
  const std::shared_ptr<KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>>&
  coordToImageKeyCache() const {
    return coordToImageKeyCache_;
  }
  const std::shared_ptr<KVTClientParametersValidator>& clientParamsValidator() const {
    return clientParamsValidator_;
  }
  const std::shared_ptr<platform::foundation::Object>& logger() const { return logger_; }
  const std::shared_ptr<KVTSDKUncleanTerminationDetector>& uncleanTerminationDetector() const {
    return uncleanTerminationDetector_;
  }
  const std::shared_ptr<KVTDASHConnection>& connection() const { return connection_; }
  const std::shared_ptr<KVTCacheStorageDescriptor>& tileCacheStorageDescriptor() const {
    return tileStorage_;
  }
  const std::shared_ptr<KVTCacheStorageDescriptor>& objectCacheStorageDescriptor() const {
    return objectStorage_;
  }

 protected:
  // The wiring, in order.
  void wire(std::shared_ptr<KVTDisplayLink> displayLink,
            std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache,
            std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
            std::optional<std::filesystem::path> dataURL,
            std::optional<std::filesystem::path> cachesURL,
            std::shared_ptr<KVTServiceOptions> options);

 private:
  // Step 14: the start-up request of the client parameters.
  void startupClientParameters();

  std::shared_ptr<KVTDisplayLink> displayLink_;
  std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache_;
  std::shared_ptr<KVTMapsRavelogClient> ravelogClient_;
  std::shared_ptr<KVTServiceOptions> options_;
  std::optional<std::filesystem::path> loggingParamsPath_;
  std::shared_ptr<KVTVersion> previousCoreVersion_;
  std::shared_ptr<KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>>
      coordToImageKeyCache_;
  std::shared_ptr<KVTTimingClock> clock_;
  std::shared_ptr<KVTSessionFetcherService> fetcherService_;
  std::shared_ptr<KVTCellularInfo> cellularInfo_;
  std::shared_ptr<KVTNetworkMonitoring> networkMonitor_;
  std::shared_ptr<KVTDASHConnection> connection_;
  std::shared_ptr<KVTHybridFetcher> hybridFetcher_;
  std::shared_ptr<KVTMobileMapsPhotoService> photoService_;
  std::shared_ptr<KVTAPIClientParameters> clientParameters_;
  std::shared_ptr<KVTServerResetController> resetController_;
  std::shared_ptr<KVTClientParametersValidator> clientParamsValidator_;
  std::shared_ptr<platform::foundation::Object> logger_;
  std::shared_ptr<KVTSDKUncleanTerminationDetector> uncleanTerminationDetector_;
  std::shared_ptr<KVTSDKUncaughtExceptionLogging> uncaughtExceptionLogging_;
  std::shared_ptr<KVTSDKMetricKitSubscriber> appExitSubscriber_;
  std::shared_ptr<KVTCacheStorageDescriptor> tileStorage_;
  std::shared_ptr<KVTCacheStorageDescriptor> objectStorage_;
  std::shared_ptr<KVTMapIDRegistry> mapIDRegistry_;
  std::shared_ptr<KVTTileServiceRegistrar> tileServiceRegistrar_;
  std::shared_ptr<KVTTileFetcher> tileFetcher_;
  std::shared_ptr<KVTTileFetcher> customTileFetcher_;
  std::shared_ptr<KVTCoreServerResourceManager> resourceManager_;
  platform::foundation::NotificationCenter::Token parametersObserver_;
};
