#pragma once

// Stand-ins for the map-data connection, for tests of the services that talk to it. A test
// installs `KVTScopedNetworkProvider` (its provider makes the objects below) and binds a
// `KVTTestDASHConnection` and a `KVTTestNetworkMonitor` in its `SRLScopedTestRegistry`.
//
// - The connection queues every request sent to it; the test takes them in order and answers
//   or fails each, which calls the request's handler on its handler queue (as the real one
//   does: never inline), so the test pumps the main run loop to see the outcome.
// - The monitor reports the network type the test sets and posts lost and found when told.
// - The other objects record what built them and what they were told.
//
// Threads: every member may be called from any thread.

#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class SRLScopedTestRegistry;

// The arguments of `KVTDASHClientDescription::initWithLanguages`, and strings the test sets
// for the derived accessors.
class KVTTestDASHClientDescription final : public KVTDASHClientDescription {
 public:
  struct Arguments {
    std::vector<std::string> languages;
    int32_t enabledRNVTokens = 0;
    int32_t kvtReleaseLevel = 0;
    std::string distributionChannel;
    std::string SDKVersion;
    std::string coreVersion;
    std::string clientVersion;
    int32_t kvtClientType = 0;
    std::string APIKey;
  };
  explicit KVTTestDASHClientDescription(Arguments arguments) : arguments(std::move(arguments)) {}

  std::string bundleID() const override { return bundleIDValue; }
  std::string SDKAppVersion() const override { return SDKAppVersionValue; }
  std::string softwareVersion() const override { return softwareVersionValue; }
  std::string platformID() const override { return platformIDValue; }
  std::string distributionChannel() const override { return arguments.distributionChannel; }
  std::string firstLanguage() const override {
    return arguments.languages.empty() ? std::string() : arguments.languages.front();
  }
  std::string osVersion() const override { return osVersionValue; }
  void setFirstLanguage(std::string) override {}
  int32_t screenDensity() const override { return 0; }
  int32_t screenScale() const override { return 0; }
  int32_t releaseLevel() const override { return arguments.kvtReleaseLevel * 100; }
  int32_t clientType() const override { return 4; }
  uint64_t enabledRNVTokens() const override {
    return static_cast<uint64_t>(arguments.enabledRNVTokens);
  }
  std::string clientVersion() const override { return arguments.clientVersion; }
  std::string basedOnRNVVersion() const override { return arguments.coreVersion; }
  std::string APIKey() const override { return arguments.APIKey; }
  // None: the stand-in describes no client.
  ZRCRef<KVTx_RNVClientInformation> clientInformation() const override { return {}; }

  const Arguments arguments;
  // Set before the object is shared.
  std::string bundleIDValue = "com.example.host";
  std::string SDKAppVersionValue = "1.0.0";
  std::string softwareVersionValue = "1.0.0";
  std::string platformIDValue = "linux";
  std::string osVersionValue = "1.0";
};

class KVTTestDASHClientState final : public KVTDASHClientState {
 public:
  void setCrumbetMonitor(std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor) override;
  std::optional<std::string> crumbetCookie() const override;

  // The rest holds nothing: no cookie, cohort, country or token, and changes are dropped.
  uint64_t userCookie() const override { return 0; }
  void updateUserCookie(uint64_t) override {}
  std::optional<std::string> clientCohort() const override { return std::nullopt; }
  std::optional<std::string> legalCountry() const override { return std::nullopt; }
  ZRCRef<KVTx_RNVBiskelTokenProto> biskelToken() const override { return {}; }
  bool attributedUGCDisabled() const override { return false; }
  using KVTDASHClientState::updateFromRNVClientPropertiesResponseProto;
  void updateFromRNVClientPropertiesResponseProto(const KVTx_RNVClientPropertiesResponseProto&,
                                                  bool, bool) override {}
  void synchronizeToClientTokenOptions(uint64_t) override {}
  void clearRNVServerTokensWithExceptionKeys(const std::vector<std::string>&) override {}
  void updateClientInformationWithState(KVTx_RNVClientInformation&) override {}
  void setCellularInfo(std::weak_ptr<KVTCellularInfo>) override {}
  std::shared_ptr<platform::foundation::Locale> locale() const override { return nullptr; }
  void setLocale(std::shared_ptr<platform::foundation::Locale>) override {}
  ZRCRef<KVTx_RNVAutomotiveContext> automotiveContext() const override { return {}; }
  void setAutomotiveContext(ZRCRef<KVTx_RNVAutomotiveContext>) override {}

  void setCrumbetCookie(std::optional<std::string> cookie);
  std::shared_ptr<KVTDASHClientStateCrumbetMonitor> crumbetMonitor() const;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor_ GUARDED_BY(mutex_);
  std::optional<std::string> cookie_ GUARDED_BY(mutex_);
};

// A request made through the provider: what built it, and the test's answer.
class KVTTestDASHProtobufferRequest final : public KVTDASHProtobufferRequest {
 public:
  KVTTestDASHProtobufferRequest(uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                                const ZRCClass* responseProtoClass,
                                std::shared_ptr<platform::foundation::Object> transportContext,
                                std::shared_ptr<platform::dispatch::Queue> handlerQueue,
                                Handler handler);

  ZRCRef<KVTx_ZRCMessage> protobuffer() const override;
  bool isRetryEnabled() const override { return false; }
  double nextRetryInterval() const override { return 0; }
  // The stand-in connection never frames requests into bodies.
  void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput&,
                                 const std::shared_ptr<KVTDASHConnection>&) override {}
  bool asyncReadResponse(kvtcore::utils::JavaDataInput&,
                         const std::shared_ptr<KVTDASHConnection>&) override {
    return false;
  }
  const ZRCClass* responseProtoClass() const { return responseProtoClass_; }
  const std::shared_ptr<platform::dispatch::Queue>& handlerQueue() const { return handlerQueue_; }

  // Calls the handler with the reply (null: a reply that could not be decoded, without an
  // error) on the handler queue. A request is answered or failed once; later calls are
  // reported and ignored.
  void answer(ZRCRef<KVTx_ZRCMessage> reply);
  // Decodes the bytes as the response class first, failing with the connection's parse
  // error (code 101) when they do not parse.
  void answerWithData(std::string_view bytes);
  void fail(platform::foundation::Error error);

 private:
  void finish(ZRCRef<KVTx_ZRCMessage> reply, std::optional<platform::foundation::Error> error);

  const ZRCRef<KVTx_ZRCMessage> protobuffer_;
  const ZRCClass* const responseProtoClass_;
  const std::shared_ptr<platform::dispatch::Queue> handlerQueue_;
  platform::foundation::Mutex mutex_;
  Handler handler_ GUARDED_BY(mutex_);
};

// The real session fetcher service under the connection's interface: tests read back the
// authoriser it was given.
class KVTTestSessionFetcherService final : public KVTSessionFetcherService {};

class KVTTestDASHConnection final : public KVTDASHConnection {
 public:
  // The arguments of `KVTDASHConnection::initWithCellularInfo` when the provider made it.
  struct Arguments {
    std::shared_ptr<KVTCellularInfo> cellularInfo;
    std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration;
    std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration;
    std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger;
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService;
    std::shared_ptr<KVTTimingClock> timingClock;
  };
  // Out of line: the location descriptors are complete only in the source.
  KVTTestDASHConnection();
  explicit KVTTestDASHConnection(Arguments arguments);
  ~KVTTestDASHConnection() override;

  void sendRequest(std::shared_ptr<KVTDASHConnectionRequest> request) override;
  // Queued like a sent request, recorded as "enqueue <request id>".
  void enqueueRequest(std::shared_ptr<KVTDASHConnectionRequest> request) override;
  void suspendSending() override;
  void resumeSending() override;
  // Answers false on the main queue: the stand-in has no server.
  void checkConnection(std::function<void(bool)> completion) override;
  void setVoiceSearchEnabled(bool enabled) override;
  std::shared_ptr<KVTDASHClientDescription> clientDescription() const override;
  std::shared_ptr<KVTDASHClientState> clientState() const override;
  void setServerResetController(std::shared_ptr<KVTServerResetController> controller) override;
  std::shared_ptr<KVTServerResetController> serverResetController() const override;
  std::shared_ptr<KVTSessionFetcherService> fetcherService() const override;
  std::optional<std::string> legalCountry() const override;
  void setTriggerExperimentIDs(std::optional<std::vector<int32_t>> identifiers) override;
  // No exchange ever runs: idle time -1, byte totals 0, nothing in progress, never waiting.
  int64_t connectionIdleTimeMS() const override { return -1; }
  void addRequestHook(RequestHook hook) override;
  void clearRequestHooks() override;
  std::vector<RequestHook> requestHooks() const override;
  void getOutgoingByteCount(int64_t* outgoing, int64_t* incoming) const override;
  std::optional<std::string> serverURL() const override;
  void setServerURL(std::optional<std::string> url) override;
  std::shared_ptr<KVTTimingClock> timingClock() const override { return arguments.timingClock; }
  size_t pendingEnqueueCount() const override { return 0; }
  size_t numberOfBatchesInSuspension() const override;
  int32_t navUsage() const override;
  void setNavUsage(int32_t usage) override;
  std::vector<int32_t> experimentIDs() const override;
  void setExperimentIDs(std::vector<int32_t> identifiers) override;
  bool suppressUserState() const override;
  void setSuppressUserState(bool suppress) override;
  void
  setLocationDescriptors(std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors) override;
  std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> locationDescriptors() const override;
  bool waitOnCurrentStreamingConnectionsWithTimeout(double) override { return true; }
  void
  updateWaitingForCookiesWithContext(const std::shared_ptr<KVTDASHConnectionContext>&) override {}
  int32_t numberOfConnectionsInProgress() const override { return 0; }
  int32_t waitingForCookiesState() const override { return 1; }

  // ----- For the test
  // Requests sent and not yet taken, oldest first (those held while suspended not included).
  size_t pendingRequestCount() const override;
  // The oldest request not yet taken, or null.
  std::shared_ptr<KVTDASHConnectionRequest> takeRequest();
  // The same, as a request made through the stand-in provider (null otherwise).
  std::shared_ptr<KVTTestDASHProtobufferRequest> takeProtobufferRequest();
  bool isSuspended() const;
  // What the kit asked of the connection, in order: "suspend", "resume", "send <request id>",
  // "voice search on" / "voice search off", "reset controller".
  std::vector<std::string> events() const;
  bool voiceSearchEnabled() const override;
  std::optional<std::vector<int32_t>> triggerExperimentIDs() const override;
  void setClientDescription(std::shared_ptr<KVTDASHClientDescription> description);
  void setClientState(std::shared_ptr<KVTDASHClientState> state);
  void setFetcherService(std::shared_ptr<KVTSessionFetcherService> service);
  void setLegalCountry(std::optional<std::string> country);

  const Arguments arguments;

 private:
  mutable platform::foundation::Mutex mutex_;
  std::deque<std::shared_ptr<KVTDASHConnectionRequest>> pending_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<KVTDASHConnectionRequest>> held_ GUARDED_BY(mutex_);
  bool suspended_ GUARDED_BY(mutex_) = false;
  std::vector<std::string> events_ GUARDED_BY(mutex_);
  bool voiceSearchEnabled_ GUARDED_BY(mutex_) = false;
  std::optional<std::vector<int32_t>> triggerExperimentIDs_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTDASHClientDescription> clientDescription_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTDASHClientState> clientState_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTServerResetController> resetController_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTSessionFetcherService> fetcherService_ GUARDED_BY(mutex_);
  std::optional<std::string> legalCountry_ GUARDED_BY(mutex_);
  std::vector<RequestHook> hooks_ GUARDED_BY(mutex_);
  std::optional<std::string> serverURL_ GUARDED_BY(mutex_);
  int32_t navUsage_ GUARDED_BY(mutex_) = 0;
  std::vector<int32_t> experimentIDs_ GUARDED_BY(mutex_);
  bool suppressUserState_ GUARDED_BY(mutex_) = false;
  std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> locationDescriptors_ GUARDED_BY(mutex_);
};

// Binds a new stand-in connection in `registry` and answers it. Objects that reach the session's
// connection through the registry when they are made (the client parameters' store, the tile
// services) then never need the real one, which would need the session's user agent and
// fetcher service.
std::shared_ptr<KVTTestDASHConnection> KVTBindTestDASHConnection(SRLScopedTestRegistry& registry);

class KVTTestNetworkMonitor final : public platform::foundation::Object,
                                    public KVTNetworkMonitoring {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  void setServerURL(std::string url) override;
  void startReachabilityCheck() override;
  void stopReachabilityCheck() override;
  int32_t networkType() const override;
  std::string serverURL() const override;
  // Flags are never available: blocks wait for ever, and nothing is reachable.
  void invokeWhenReachabilityFlagsAreAvailable(std::function<void()>) override {}
  bool hasReachability() const override { return false; }
  bool areReachabilityFlagsAvailable() const override { return false; }
  uint32_t reachabilityFlags() const override { return 0; }
  bool isServerReachable() const override { return false; }
  int32_t networkStatus() const override { return 0; }
  bool networkDisabled() const override { return false; }
  void setNetworkDisabled(bool) override {}

  void setNetworkType(int32_t type);
  bool isChecking() const;
  // Post kKVTNetworkMonitoringNetworkLost / Found on the default centre, with this monitor as
  // object, on the calling thread.
  void postNetworkLost();
  void postNetworkFound();

 private:
  mutable platform::foundation::Mutex mutex_;
  int32_t networkType_ GUARDED_BY(mutex_) = 2;  // Wi-Fi
  std::string serverURL_ GUARDED_BY(mutex_);
  bool checking_ GUARDED_BY(mutex_) = false;
};

class KVTTestServerVersionMetadataTracker final : public platform::foundation::Object,
                                                  public KVTServerVersionMetadataTracking,
                                                  public KVTServerVersionMetadataInspecting {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  ZRCRef<LOGRNVServerVersionMetadata>
  serverVersionMetadataOnlyUsingInitialValue(bool onlyInitial) override;
  void updateWithServerVersionMetadata(ZRCRef<LOGRNVServerVersionMetadata> metadata) override;
  std::vector<std::pair<int32_t, int64_t>> serverToMaximumVersionMap() const override { return {}; }
  std::string savedServerVersionMetadataKey() const override {
    return "kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey";
  }

  // What the two questions answer.
  void setInitialMetadata(ZRCRef<LOGRNVServerVersionMetadata> metadata);
  void setCurrentMetadata(ZRCRef<LOGRNVServerVersionMetadata> metadata);

 private:
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<LOGRNVServerVersionMetadata> initial_ GUARDED_BY(mutex_);
  ZRCRef<LOGRNVServerVersionMetadata> current_ GUARDED_BY(mutex_);
};

// Makes the stand-ins above; remembers the connections it made.
class KVTTestNetworkProvider final : public KVTNetworkProvider {
 public:
  std::shared_ptr<KVTDASHClientState> defaultClientState() override;
  std::shared_ptr<KVTDASHClientDescription>
  makeClientDescription(std::vector<std::string> languages, int32_t enabledRNVTokens,
                        int32_t kvtReleaseLevel, std::string distributionChannel,
                        std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                        int32_t kvtClientType, std::string APIKey) override;
  std::shared_ptr<KVTDASHProtobufferRequest>
  makeProtobufferRequest(uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                         const ZRCClass* responseProtoClass,
                         std::shared_ptr<platform::foundation::Object> transportContext,
                         std::shared_ptr<platform::dispatch::Queue> handlerQueue,
                         KVTDASHProtobufferRequest::Handler handler) override;
  std::shared_ptr<KVTDASHConnection> makeConnection(
      std::shared_ptr<KVTCellularInfo> cellularInfo,
      std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
      std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
      std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
      std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
      std::shared_ptr<KVTTimingClock> timingClock) override;
  int32_t cellNetworkTypeForRadioType(std::string_view radioAccessTechnology) override;
  std::shared_ptr<KVTHybridFetcher>
  makeHybridFetcher(std::shared_ptr<KVTDASHConnection> connection,
                    std::shared_ptr<KVTDASHClientDescription> clientDescription,
                    std::shared_ptr<KVTDASHClientState> clientState,
                    std::shared_ptr<KVTCellularInfo> cellularInfo,
                    std::optional<std::string> GRPCAPIKey) override;
  std::shared_ptr<KVTServerResetController>
  makeServerResetController(std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTMapsRavelogClient> logger) override;
  // No tile batches and no paint service: the tests of tile services that send them install
  // the network folder's provider.
  std::shared_ptr<KVTDASHBatchedTileRequest>
  makeDASHBatchedTileRequest(std::vector<std::shared_ptr<KVTTileRequest>>,
                             std::shared_ptr<KVTTimingClock>,
                             std::weak_ptr<KVTPaintTileServing>) override {
    return nullptr;
  }
  std::shared_ptr<KVTPaintService>
  makePaintService(std::shared_ptr<KVTx_HBXSessionFetcherService>, std::shared_ptr<KVTTimingClock>,
                   std::shared_ptr<KVTCoreClientParameters>) override {
    return nullptr;
  }
  // The registry's network services: none (tests bind their own stand-ins).
  std::shared_ptr<platform::foundation::Object>
  makeNetworkMonitor(const platform::foundation::Object*) override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object>
  makeServerVersionMetadataTracker(const platform::foundation::Object*) override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object> makeDASHConnectionContextFetcher(int32_t) override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object>
  makeVersionedDASHUserAgent(std::shared_ptr<platform::foundation::Bundle>) override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object>
  makeConnectionSessionFetcherService(std::shared_ptr<KVTUserAgent>) override {
    return nullptr;
  }
  std::shared_ptr<platform::foundation::Object> makeNetworkFlags() override { return nullptr; }
  std::shared_ptr<platform::foundation::Object> makeNetworkFetcherHeaders() override {
    return nullptr;
  }

  // The value `KVTCellNetworkTypeForRadioType` gives for a technology (others: 0).
  void setCellNetworkType(std::string radioAccessTechnology, int32_t type);
  std::vector<std::shared_ptr<KVTTestDASHConnection>> connections() const;
  const std::shared_ptr<KVTTestDASHClientState>& clientState() const { return clientState_; }

 private:
  const std::shared_ptr<KVTTestDASHClientState> clientState_ =
      std::make_shared<KVTTestDASHClientState>();
  mutable platform::foundation::Mutex mutex_;
  std::map<std::string, int32_t, std::less<>> cellTypes_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<KVTTestDASHConnection>> connections_ GUARDED_BY(mutex_);
};

// Installs a `KVTTestNetworkProvider` for its lifetime, then the previous provider again.
class KVTScopedNetworkProvider {
 public:
  KVTScopedNetworkProvider();
  ~KVTScopedNetworkProvider();
  KVTScopedNetworkProvider(const KVTScopedNetworkProvider&) = delete;
  KVTScopedNetworkProvider& operator=(const KVTScopedNetworkProvider&) = delete;

  KVTTestNetworkProvider& provider() { return *provider_; }

 private:
  const std::shared_ptr<KVTTestNetworkProvider> provider_ =
      std::make_shared<KVTTestNetworkProvider>();
  std::shared_ptr<KVTNetworkProvider> previous_;
};
