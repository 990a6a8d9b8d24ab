#pragma once

// What the kit's services call of the map-data connection and its HTTP transport, ahead of
// that transport itself: the DASH connection and its protocol-buffer requests, the client
// description and state it sends, the network monitor, the server-version tracker and the
// session fetcher service. Instances are injected from the service registry; what has no
// instance to be called on (class methods and free functions) goes through the one installed
// `KVTNetworkProvider`, which the network folder installs and tests replace
// (sdk/testing/network_stand_ins.h).
//
// Threads: the provider may be installed and read from any thread. The objects say what
// their own members allow; unless stated, members may be called from any thread.
// Without a provider, the class methods below give null (a number: 0) and report the miss.

#include "network/experiment_flags.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/session_fetcher_interfaces.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCellularInfo;
class KVTClientParameters;
class KVTMapsRavelogClient;
class KVTDASHClientState;
class KVTDASHConnectionContext;
class KVTTimingClock;
class KVTx_HBXSessionFetcher;
class KVTx_LOCULocationDescriptor;
class KVTx_RNVAutomotiveContext;
class KVTx_RNVBiskelTokenProto;
class KVTx_RNVClientInformation;
class KVTx_RNVClientPropertiesResponseProto;
class KVTx_RNVRResetSignal;
class KVTx_RnvRavelogCountersDimensions;
class KVTx_UTILStatusProto;
class KVTx_ZRCMessage;
class LOGRNVServerVersionMetadata;
struct ZRCClass;
class KVTDASHConnection;
namespace kvtcore::utils {
class JavaDataInput;
class JavaDataOutput;
}  // namespace kvtcore::utils
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::foundation {
class Bundle;
class Locale;
class URLRequest;
}  // namespace platform::foundation

// The DASH connection's failures: 100 a reply whose request id does not match (or a body that
// ended early), 101 a reply part that could not be inflated or parsed.
inline constexpr char kKVTDASHConnectionErrorDomain[] = "com.orbano.KVTDASHConnection";

// Posted by a network monitor, with itself as object, when connectivity goes and comes back,
// and on every change of its reachability flags.
inline constexpr char kKVTNetworkMonitoringNetworkLost[] = "kKVTNetworkMonitoringNetworkLost";
inline constexpr char kKVTNetworkMonitoringNetworkFound[] = "kKVTNetworkMonitoringNetworkFound";
inline constexpr char kKVTNetworkMonitoringReachabilityFlagsUpdated[] =
    "kKVTNetworkMonitoringReachabilityFlagsUpdated";
// Posted by a client state, with itself as object, when the server gives a new legal country.
inline constexpr char kLegalCountryChangedNotification[] = "kLegalCountryChangedNotification";

// Token bits of a client description: 0 the client token, 1 the anonymous cookie, 2 the
// anonymous cookie is not required.
inline constexpr uint64_t kKVTRNVTokenBiskel = 1u << 0;
inline constexpr uint64_t kKVTRNVTokenCrumbet = 1u << 1;
inline constexpr uint64_t kKVTRNVTokenCrumbetNotRequired = 1u << 2;

// The client description sent in every DASH body: who the client is. Immutable but for the
// first language. Strings that may be absent are empty when absent.
class KVTDASHClientDescription : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Through the provider. Null when the token bits ask for both the client token and the
  // anonymous cookie, or when the first language or the channel is empty.
  static std::shared_ptr<KVTDASHClientDescription>
  initWithLanguages(std::vector<std::string> languages, int32_t enabledRNVTokens,
                    int32_t kvtReleaseLevel, std::string distributionChannel,
                    std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                    int32_t kvtClientType, std::string APIKey);

  virtual std::string bundleID() const = 0;
  // The host's bundle version when an SDK version was given.
  virtual std::string SDKAppVersion() const = 0;
  virtual std::string softwareVersion() const = 0;
  virtual std::string platformID() const = 0;
  virtual std::string distributionChannel() const = 0;
  virtual std::string firstLanguage() const = 0;
  virtual std::string osVersion() const = 0;

  virtual void setFirstLanguage(std::string language) = 0;
  // Client-properties screen codes.
  virtual int32_t screenDensity() const = 0;
  virtual int32_t screenScale() const = 0;
  // 100-500, or 0.
  virtual int32_t releaseLevel() const = 0;
  // 4 map kit, 6 navigation kit, 2 other.
  virtual int32_t clientType() const = 0;
  virtual uint64_t enabledRNVTokens() const = 0;
  virtual std::string clientVersion() const = 0;
  virtual std::string basedOnRNVVersion() const = 0;
  virtual std::string APIKey() const = 0;
  // A new message describing this client.
  virtual ZRCRef<KVTx_RNVClientInformation> clientInformation() const = 0;
};

// Told when the anonymous cookie of a client state changes.
class KVTDASHClientStateCrumbetMonitor {
 public:
  virtual ~KVTDASHClientStateCrumbetMonitor() = default;
  virtual void clientStateCrumbetCookieChanged(const std::shared_ptr<KVTDASHClientState>& state,
                                               const std::optional<std::string>& cookie) = 0;
};

// What the server has told the client about itself (user cookie, cohort, legal country,
// client token), persisted in user defaults. Every member may be called from any thread.
class KVTDASHClientState : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The process-wide state (created once), through the provider.
  static std::shared_ptr<KVTDASHClientState> defaultState();

  // Held weakly.
  virtual void setCrumbetMonitor(std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor) = 0;
  // The current anonymous cookie, none when there is none.
  virtual std::optional<std::string> crumbetCookie() const = 0;

  // 0: none yet.
  virtual uint64_t userCookie() const = 0;
  // Adopts a non-zero cookie only while none is known.
  virtual void updateUserCookie(uint64_t cookie) = 0;
  virtual std::optional<std::string> clientCohort() const = 0;
  // The stored one, else the SIM country, else the locale's country.
  virtual std::optional<std::string> legalCountry() const = 0;
  virtual ZRCRef<KVTx_RNVBiskelTokenProto> biskelToken() const = 0;
  virtual bool attributedUGCDisabled() const = 0;
  // Applies what a client-properties reply changes.
  virtual void
  updateFromRNVClientPropertiesResponseProto(const KVTx_RNVClientPropertiesResponseProto& reply,
                                             bool skipUserState, bool skipCrumbet) = 0;
  void
  updateFromRNVClientPropertiesResponseProto(const KVTx_RNVClientPropertiesResponseProto& reply,
                                             bool skipUserState) {
    updateFromRNVClientPropertiesResponseProto(reply, skipUserState, false);
  }
  // Drops the client token (no bit 0) and the anonymous cookie (no bit 1).
  virtual void synchronizeToClientTokenOptions(uint64_t enabledRNVTokens) = 0;
  // Forgets the user cookie, the legal country (unless its key is excepted) and the tokens.
  virtual void clearRNVServerTokensWithExceptionKeys(const std::vector<std::string>& keys) = 0;
  // Writes the state's part of a client description into the message.
  virtual void updateClientInformationWithState(KVTx_RNVClientInformation& message) = 0;
  // Held weakly; gives the SIM country code.
  virtual void setCellularInfo(std::weak_ptr<KVTCellularInfo> cellularInfo) = 0;
  virtual std::shared_ptr<platform::foundation::Locale> locale() const = 0;
  virtual void setLocale(std::shared_ptr<platform::foundation::Locale> locale) = 0;
  virtual ZRCRef<KVTx_RNVAutomotiveContext> automotiveContext() const = 0;
  virtual void setAutomotiveContext(ZRCRef<KVTx_RNVAutomotiveContext> context) = 0;
};

// The DASH request timeout when a request sets none.
inline constexpr double kDASHRequestDefaultHTTPTimeoutSeconds = 15.0;

// One unit of work in a DASH body: it knows its 16-bit request id, writes its own payload into
// the body, reads its own part of the reply and reports the outcome to whoever made it. The
// connection only frames, orders and routes; it stamps the start time and the sent bytes, and
// sets the status the client-properties reply gave the request.
//
// Threads: the fields are guarded by the request's own lock and may be read and written from
// any thread. The connection calls asyncSerializeRequestData on the thread that builds the
// body, and asyncReadResponse / asyncRequestFailed on its reply thread.
class KVTDASHConnectionRequest : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  int32_t requestID() const { return requestID_; }
  const std::shared_ptr<platform::foundation::Object>& transportContext() const {
    return transportContext_;
  }
  double httpTimeout() const;
  void setHttpTimeout(double seconds);
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer() const;
  void setAuthorizer(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer);
  bool allowsCellularAccess() const;
  void setAllowsCellularAccess(bool allows);
  // Milliseconds of the timing clock when the body was started; 0 before.
  int64_t startTime() const;
  void setStartTime(int64_t milliseconds);
  // Bytes this request added to its body, its id included.
  uint64_t sentBytes() const;
  void setSentBytes(uint64_t bytes);
  // The status the client-properties reply gave this request (null: none).
  ZRCRef<KVTx_UTILStatusProto> responseStatus() const;
  void setResponseStatus(ZRCRef<KVTx_UTILStatusProto> status);
  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher() const;
  void setFetcher(std::weak_ptr<KVTx_HBXSessionFetcher> fetcher);

  // Keeps `descriptor` under its producer number, replacing an earlier override of that
  // producer. A request with overrides goes in a body of its own with its own "X-Geo".
  void addLocationDescriptorOverride(ZRCRef<KVTx_LOCULocationDescriptor> descriptor);
  // None when there are none, else a copy: producer number to descriptor.
  std::optional<std::map<int32_t, ZRCRef<KVTx_LOCULocationDescriptor>>>
  locationDescriptorOverridesByProducer() const;

  // Telemetry of the request's outcome, in counters named "RequestPerformance" + metric + the
  // request kind's name with the DASH network dimensions; a kind without a name logs nothing.
  // Built with the DASH connection's telemetry (network/dash), whose library every request
  // kind links.
  //
  // Milliseconds since the start time plus `timeFromPastRetriesMs` spent between retries. A
  // request other than client properties (62) without a start time is reported, logs none.
  void logEndToEndLatency(int64_t timeFromPastRetriesMs = 0) const;
  // "NumTries" and the outcome's own tries counter, bucket = `count`.
  void logEndToEndNumTries(uint64_t count, const std::shared_ptr<KVTDASHConnection>& connection,
                           const std::optional<platform::foundation::Error>& error) const;
  void logReceivedBytes(uint64_t count, const std::shared_ptr<KVTDASHConnection>& connection) const;
  // Only a failure logs a status.
  void logRequestStatus(const std::optional<platform::foundation::Error>& error,
                        const std::shared_ptr<KVTDASHConnection>& connection) const;

  // Appends the request's payload to the body.
  virtual void asyncSerializeRequestData(kvtcore::utils::JavaDataOutput& output,
                                         const std::shared_ptr<KVTDASHConnection>& connection) = 0;
  // Reads the request's part of the reply; false when the stream can no longer be used. May
  // throw the reader's out-of-data exception, which the connection turns into its error 100.
  virtual bool asyncReadResponse(kvtcore::utils::JavaDataInput& input,
                                 const std::shared_ptr<KVTDASHConnection>& connection) = 0;
  // The request will get no reply part: the body failed, or the server gave it a status.
  virtual void asyncRequestFailed(const platform::foundation::Error& error,
                                  const std::shared_ptr<KVTDASHConnection>& connection) {}

 protected:
  KVTDASHConnectionRequest(int32_t requestID,
                           std::shared_ptr<platform::foundation::Object> transportContext);
  ~KVTDASHConnectionRequest() override;

 private:
  const int32_t requestID_;
  const std::shared_ptr<platform::foundation::Object> transportContext_;
  mutable platform::foundation::Mutex mutex_;
  std::map<int32_t, ZRCRef<KVTx_LOCULocationDescriptor>>
      locationDescriptorOverridesByProducer_ GUARDED_BY(mutex_);
  bool allowsCellularAccess_ GUARDED_BY(mutex_) = true;
  double httpTimeout_ GUARDED_BY(mutex_) = kDASHRequestDefaultHTTPTimeoutSeconds;
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer_ GUARDED_BY(mutex_);
  int64_t startTime_ GUARDED_BY(mutex_) = 0;
  uint64_t sentBytes_ GUARDED_BY(mutex_) = 0;
  ZRCRef<KVTx_UTILStatusProto> responseStatus_ GUARDED_BY(mutex_);
  std::weak_ptr<KVTx_HBXSessionFetcher> fetcher_ GUARDED_BY(mutex_);
};

class KVTDASHProtobufferRequest : public KVTDASHConnectionRequest {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The decoded reply (null on failure) and the error (none on success).
  using Handler = std::function<void(ZRCRef<KVTx_ZRCMessage> reply,
                                     const std::optional<platform::foundation::Error>& error)>;

  // A request carrying one message under a 16-bit request id, whose reply is decoded as
  // `responseProtoClass`; the handler is called once on `handlerQueue`. Through the provider.
  static std::shared_ptr<KVTDASHProtobufferRequest>
  requestWithID(uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                const ZRCClass* responseProtoClass,
                std::shared_ptr<platform::foundation::Object> transportContext,
                std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler);

  // What the connection asks of a protobuffer request besides the common members.
  virtual bool isRetryEnabled() const = 0;
  // Seconds before the next retry; 0 when none will happen.
  virtual double nextRetryInterval() const = 0;
  virtual ZRCRef<KVTx_ZRCMessage> protobuffer() const = 0;

 protected:
  using KVTDASHConnectionRequest::KVTDASHConnectionRequest;
};

// The kit's only use of a request tagger is to pass it on; no member is called.
class KVTNetworkRequestCUITagger {
 public:
  virtual ~KVTNetworkRequestCUITagger() = default;
};

// The session fetcher service under which the connection's fetcher service is bound; it adds
// nothing of its own.
class KVTSessionFetcherService : public KVTx_HBXSessionFetcherService {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

// Where the connection learns which client it speaks for (made per map session).
class KVTDASHClientDescriptionConfiguration {
 public:
  virtual ~KVTDASHClientDescriptionConfiguration() = default;
  virtual std::shared_ptr<KVTDASHClientDescription> clientDescription() = 0;
};

// Where the connection learns its server (made per map session).
class KVTDASHConnectionServerConfiguration {
 public:
  virtual ~KVTDASHConnectionServerConfiguration() = default;
  // The map-data server's base URL; none when not configured.
  virtual std::optional<std::string> serverURL() const = 0;
};

// Where the reset controller records its decisions.
class KVTServerResetLogging {
 public:
  virtual ~KVTServerResetLogging() = default;
  virtual void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                                       const KVTx_RnvRavelogCountersDimensions* dimensions) = 0;
};

// Drops the persisted client parameters when the server's reset signal says they are too old,
// at most once per threshold; the connection keeps it. Main queue.
class KVTServerResetController : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The client parameters are held weakly; the logger is the analytics client. Through the
  // provider.
  static std::shared_ptr<KVTServerResetController>
  initWithClientParameters(std::shared_ptr<KVTClientParameters> clientParameters,
                           std::shared_ptr<KVTMapsRavelogClient> logger);

  using AllowedResetTimeBlock = std::function<int64_t()>;

  virtual void setResetActionEnabled(bool enabled) = 0;
  virtual bool resetActionEnabled() const = 0;
  virtual void setLogger(std::shared_ptr<KVTServerResetLogging> logger) = 0;
  virtual bool shouldEvaluateResetSignal(const KVTx_RNVRResetSignal* signal) const = 0;
  virtual void
  resetPersistedClientParametersIfNeededWithResetSignal(const KVTx_RNVRResetSignal* signal) = 0;
  virtual void resetPersistedClientParametersIfNeededWithResetSignal(
      const KVTx_RNVRResetSignal* signal, const AllowedResetTimeBlock& allowedResetTime) = 0;
  virtual void resetPersistedClientParametersIfNeededWithTimestamp(
      int64_t thresholdSeconds, const AllowedResetTimeBlock& allowedResetTime) = 0;
};

// What tests ask of a DASH connection: whether its exchanges have ended, and its cookie wait.
class KVTDASHConnectionTesting {
 public:
  virtual ~KVTDASHConnectionTesting() = default;
  // True when every reply task ended within the interval.
  virtual bool waitOnCurrentStreamingConnectionsWithTimeout(double seconds) = 0;
  virtual void
  updateWaitingForCookiesWithContext(const std::shared_ptr<KVTDASHConnectionContext>& context) = 0;
  // Exchanges started and not finished (connection checks excluded).
  virtual int32_t numberOfConnectionsInProgress() const = 0;
  // 0 not evaluated yet, 1 not waiting, 2 waiting for cookies.
  virtual int32_t waitingForCookiesState() const = 0;
};

// The DASH connection of one map session: services hand it typed requests; it packs them into
// batched POST bodies behind its built-in requests and hands each request its part of the
// streamed reply or an error (network/dash/KVTDASHConnectionImpl.h says how).
//
// Threads: every member may be called from any thread. Request hooks run under the
// connection's monitor; the check callback runs on the main queue.
// Every connection also answers the testing protocol.
class KVTDASHConnection : public platform::foundation::Object, public KVTDASHConnectionTesting {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using RequestHook = std::function<void(const std::shared_ptr<KVTDASHConnectionRequest>&)>;

  // Through the provider (the registry's factory of a session's connection calls it).
  static std::shared_ptr<KVTDASHConnection> initWithCellularInfo(
      std::shared_ptr<KVTCellularInfo> cellularInfo,
      std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
      std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
      std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
      std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
      std::shared_ptr<KVTTimingClock> timingClock);

  // ----- Sending
  // Enqueues the request (id 0 is dropped); it is framed into the next batched body and its
  // handler reports.
  virtual void sendRequest(std::shared_ptr<KVTDASHConnectionRequest> request) = 0;
  // Queues a request that starts no exchange of its own: it rides with the next body that has
  // room.
  virtual void enqueueRequest(std::shared_ptr<KVTDASHConnectionRequest> request) = 0;
  // From now on requests are collected instead of sent (no effect when already suspended).
  virtual void suspendSending() = 0;
  // Sends the collected queued requests, then the collected direct ones, each in issue order.
  virtual void resumeSending() = 0;
  // Sends a body with only the built-in requests; the block (main queue) gets whether the
  // reply had the right content type and version.
  virtual void checkConnection(std::function<void(bool)> completion) = 0;

  // ----- State
  // -1 before any reply was processed, 0 while an exchange runs, else ms since the last ended.
  virtual int64_t connectionIdleTimeMS() const = 0;
  // Hooks are called with every request handed to sendRequest or enqueueRequest, in the order
  // added; an empty hook is ignored.
  virtual void addRequestHook(RequestHook hook) = 0;
  virtual void clearRequestHooks() = 0;
  virtual std::vector<RequestHook> requestHooks() const = 0;
  // Lifetime totals of body bytes built and reply bytes consumed; either pointer may be null.
  virtual void getOutgoingByteCount(int64_t* outgoing, int64_t* incoming) const = 0;
  virtual std::optional<std::string> serverURL() const = 0;
  // Replaces the URL and always posts "DASHConnectionServerURLChanged".
  virtual void setServerURL(std::optional<std::string> url) = 0;
  virtual std::shared_ptr<KVTDASHClientDescription> clientDescription() const = 0;
  virtual std::shared_ptr<KVTDASHClientState> clientState() const = 0;
  virtual std::shared_ptr<KVTTimingClock> timingClock() const = 0;
  virtual std::shared_ptr<KVTSessionFetcherService> fetcherService() const = 0;
  // The legal country code the client state keeps (may be empty or none).
  virtual std::optional<std::string> legalCountry() const = 0;
  // Requests sent and not yet drawn into a body.
  virtual size_t pendingRequestCount() const = 0;
  virtual size_t pendingEnqueueCount() const = 0;
  // Bodies the requests held while suspended will need.
  virtual size_t numberOfBatchesInSuspension() const = 0;
  virtual void setServerResetController(std::shared_ptr<KVTServerResetController> controller) = 0;
  virtual std::shared_ptr<KVTServerResetController> serverResetController() const = 0;

  // ----- What the client-properties request reports
  virtual int32_t navUsage() const = 0;
  virtual void setNavUsage(int32_t usage) = 0;
  virtual std::vector<int32_t> experimentIDs() const = 0;
  virtual void setExperimentIDs(std::vector<int32_t> identifiers) = 0;
  // None when none were set (or they were cleared).
  virtual std::optional<std::vector<int32_t>> triggerExperimentIDs() const = 0;
  // A copy is kept; none clears them.
  virtual void setTriggerExperimentIDs(std::optional<std::vector<int32_t>> identifiers) = 0;
  virtual bool voiceSearchEnabled() const = 0;
  virtual void setVoiceSearchEnabled(bool enabled) = 0;
  // Leaves out the user cookie, the client token, the device fields and the location headers.
  virtual bool suppressUserState() const = 0;
  virtual void setSuppressUserState(bool suppress) = 0;
  // The device's location context for the "X-Geo" header; setting descriptors unlike the
  // current ones starts a new group version.
  virtual void
  setLocationDescriptors(std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors) = 0;
  virtual std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> locationDescriptors() const = 0;
};

class KVTRetryPolicy;
class KVTRequestAllowlist;

class KVTCoreClientParameters;
class KVTPaintTileServing;
class KVTTileRequest;

// One closed batch of tile requests of one tile service, sent as a single request of a DASH
// body. Its map-tile request is built only when the connection writes the body, from the batch
// as it is then; the tile service's handleServerResponse is called exactly once, on the
// service's work queue, with the decoded reply or an error. The tile service is held weakly.
//
// Threads: any thread.
class KVTDASHBatchedTileRequest {
 public:
  virtual ~KVTDASHBatchedTileRequest() = default;

  // Takes the request id, reply class, work queue and cellular access of `delegate`. Through
  // the provider (null without one).
  static std::shared_ptr<KVTDASHBatchedTileRequest>
  initWithTileRequests(std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                       std::shared_ptr<KVTTimingClock> timingClock,
                       std::weak_ptr<KVTPaintTileServing> delegate);

  // What is handed to the DASH connection's sendRequest.
  virtual std::shared_ptr<KVTDASHConnectionRequest> connectionRequest() = 0;
  // The open batch grows here until the tile service's stopAddingToRequest closes it; the
  // tile service appends under the same lock that stopAddingToRequest takes, so nothing joins
  // a batch after its message was built.
  virtual void addTileRequest(std::shared_ptr<KVTTileRequest> tileRequest) = 0;
  // A copy of the batch.
  virtual std::vector<std::shared_ptr<KVTTileRequest>> tileRequests() const = 0;
  // Timing-clock milliseconds when the body was written; 0 before.
  virtual int64_t requestStartTime() const = 0;
};

// The direct path to the paint (vector-tile) server: one signed GET per batch, its base URL and
// signing key from the client parameters' paint parameters.
class KVTPaintService : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Through the provider (null without one).
  static std::shared_ptr<KVTPaintService>
  initWithFetcherService(std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                         std::shared_ptr<KVTTimingClock> timingClock,
                         std::shared_ptr<KVTCoreClientParameters> clientParameters);

  // Closes the batch, marks its requests as travelling on the paint path (mode 3) and sends
  // it. Ends with exactly one handleServerResponse on `tileService`: a map-tile response made
  // from the paint server's answer (an HTTP failure becomes a response code, not an error), or
  // an error when the request cannot be built (code 1) or sent (code 2) or the base URL changed
  // while it was under way (code 4). The two early errors arrive on the calling thread, every
  // other answer on the service's work queue.
  virtual void sendRequest(const std::shared_ptr<KVTDASHBatchedTileRequest>& request,
                           int32_t tileType,
                           const std::shared_ptr<KVTPaintTileServing>& tileService) = 0;
};

// A request the hybrid fetcher hands back: configured by its caller, then started. Its handler
// runs once, on the response queue (the main queue unless set before `start`).
class KVTNetworkFetcherRequest {
 public:
  virtual ~KVTNetworkFetcherRequest() = default;
  virtual void start() = 0;
  virtual void setResponseDispatchQueue(std::shared_ptr<platform::dispatch::Queue> queue) = 0;
  virtual void kvt_addLocationDescriptorOverride(ZRCRef<KVTx_LOCULocationDescriptor> descriptor) = 0;
  virtual void
  kvt_setAuthorization(std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) = 0;
  // Each answers whether it removed anything.
  virtual bool kvt_removeSideChannelIdentifiers() = 0;
  virtual bool kvt_removeSignedOutStateRequest() = 0;
  virtual void kvt_setRequestTimeout(double seconds) = 0;
  virtual std::shared_ptr<KVTRetryPolicy> retryPolicy() const = 0;
  // Null: no retry.
  virtual void setRetryPolicy(std::shared_ptr<KVTRetryPolicy> policy) = 0;
  virtual bool requireAdSpamEssentialCookie() const = 0;
  virtual void setRequireAdSpamEssentialCookie(bool require) = 0;
};

// Where the kit's services get request objects for their request/response calls.
class KVTNetworkFetcher {
 public:
  virtual ~KVTNetworkFetcher() = default;
  // The RPC selector and service describe the same call as an RPC; `handler` gets the decoded
  // reply or an error. Null when the request cannot travel (no DASH id or no reply class).
  virtual std::shared_ptr<KVTNetworkFetcherRequest>
  requestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t DASHRequestID,
                   const ZRCClass* DASHProtoResponseClass, std::string GRPCServiceSelector,
                   KVTDASHProtobufferRequest::Handler handler,
                   std::shared_ptr<platform::foundation::Object> GRPCService) = 0;
  virtual std::shared_ptr<KVTDASHConnection> dashConnection() const = 0;
  virtual std::shared_ptr<KVTDASHClientDescription> clientDescription() const = 0;
  virtual std::shared_ptr<KVTDASHClientState> clientState() const = 0;
  virtual std::shared_ptr<KVTRequestAllowlist> GRPCServerAllowlist() const = 0;
  virtual std::shared_ptr<KVTRequestAllowlist> GRPCZevAllowlist() const = 0;
};

// Chooses how each request of the kit's services travels and hands back the request object;
// gives the client state the cellular information. Holds no mutable state after creation.
class KVTHybridFetcher : public platform::foundation::Object, public KVTNetworkFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // True when every request should fail as on a disabled network.
  virtual bool shouldDisableConnections() const = 0;

  // Through the provider; the kit passes no RPC API key.
  static std::shared_ptr<KVTHybridFetcher>
  initWithDASHConnection(std::shared_ptr<KVTDASHConnection> connection,
                         std::shared_ptr<KVTDASHClientDescription> clientDescription,
                         std::shared_ptr<KVTDASHClientState> clientState,
                         std::shared_ptr<KVTCellularInfo> cellularInfo,
                         std::optional<std::string> GRPCAPIKey);
};

// The reachability monitor of a map session.
class KVTNetworkMonitoring {
 public:
  virtual ~KVTNetworkMonitoring() = default;
  // Restarts a running check for the new URL.
  virtual void setServerURL(std::string url) = 0;
  virtual void startReachabilityCheck() = 0;
  virtual void stopReachabilityCheck() = 0;
  // The counter-dimension network type (1 disconnected, 2 Wi-Fi, 3 cell, ...).
  virtual int32_t networkType() const = 0;

  // The reachability flag bits.
  static constexpr uint32_t kReachable = 0x2;
  static constexpr uint32_t kConnectionRequired = 0x4;
  static constexpr uint32_t kConnectionOnTraffic = 0x8;
  static constexpr uint32_t kInterventionRequired = 0x10;
  static constexpr uint32_t kConnectionOnDemand = 0x20;
  static constexpr uint32_t kIsWWAN = 0x40000;

  virtual std::string serverURL() const = 0;
  // Runs the block once on the main thread when flags are (or become) available.
  virtual void invokeWhenReachabilityFlagsAreAvailable(std::function<void()> block) = 0;
  // An immediate check of general connectivity, independent of the running one.
  virtual bool hasReachability() const = 0;
  virtual bool areReachabilityFlagsAvailable() const = 0;
  virtual uint32_t reachabilityFlags() const = 0;
  virtual bool isServerReachable() const = 0;
  // 0 not reachable, 1 reachable, 2 reachable over cellular.
  virtual int32_t networkStatus() const = 0;
  virtual bool networkDisabled() const = 0;
  virtual void setNetworkDisabled(bool disabled) = 0;
};

class KVTServerVersionMetadataTracking {
 public:
  virtual ~KVTServerVersionMetadataTracking() = default;
  // The value the previous run saved (YES) or the one this run has built (NO); may be null.
  virtual ZRCRef<LOGRNVServerVersionMetadata>
  serverVersionMetadataOnlyUsingInitialValue(bool onlyInitial) = 0;
  virtual void updateWithServerVersionMetadata(ZRCRef<LOGRNVServerVersionMetadata> metadata) = 0;
};

class KVTServerVersionMetadataInspecting {
 public:
  virtual ~KVTServerVersionMetadataInspecting() = default;
  // Server tag to the highest version seen.
  virtual std::vector<std::pair<int32_t, int64_t>> serverToMaximumVersionMap() const = 0;
  virtual std::string savedServerVersionMetadataKey() const = 0;
};

// The map session's network monitor and server version tracker (class records the registry
// binds; the network folder makes them).
class KVTNetworkMonitor : public platform::foundation::Object, public KVTNetworkMonitoring {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};
class KVTServerVersionMetadataTracker : public platform::foundation::Object,
                                        public KVTServerVersionMetadataTracking,
                                        public KVTServerVersionMetadataInspecting {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

// The cell network type value of a radio access technology (0 when unknown); through the
// provider.
int32_t KVTCellNetworkTypeForRadioType(std::string_view radioAccessTechnology);

// The user-agent string of the connection's fetchers (process scope).
class KVTUserAgent {
 public:
  virtual ~KVTUserAgent() = default;
  virtual std::string userAgent() const = 0;
};

// The user agent the connection's fetchers send (the registry's class record; the network
// folder makes it).
class KVTVersionedDASHUserAgent : public platform::foundation::Object, public KVTUserAgent {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

// Extra headers for the fetchers; every bound source is asked.
class KVTNetworkFetcherHeaderSource {
 public:
  virtual ~KVTNetworkFetcherHeaderSource() = default;
  // None adds nothing.
  virtual std::optional<std::map<std::string, std::string>> headers() const = 0;
};

// The headers of all sources, later sources overriding earlier ones (process scope).
class KVTNetworkFetcherHeaders : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  virtual std::map<std::string, std::string> headers() const = 0;
};

// The network feature flags (process scope).
class KVTNetworkFlags : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
  virtual std::shared_ptr<KVTBoolExperimentFlag>
  enableHybridDirectionsServiceUsingKVTRPCClientFlag() const = 0;
  virtual std::shared_ptr<KVTBoolExperimentFlag>
  enableNetworkPathMonitorProvidedInformationFlag() const = 0;
};

// What the connection learns before it starts a body; made by the context fetcher.
class KVTDASHConnectionContextFetcher {
 public:
  virtual ~KVTDASHConnectionContextFetcher() = default;
  // Calls the block (when there is one) with a new context.
  virtual void
  retrieveContext(const std::function<void(std::shared_ptr<KVTDASHConnectionContext>)>& block) = 0;
};

// The two context fetchers the registry chooses between (class records; the network folder
// makes them): the plain one and the app-attestation one.
class KVTSDKDASHConnectionContextFetcher : public platform::foundation::Object,
                                           public KVTDASHConnectionContextFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};
class KVTAttestraDASHConnectionContextFetcher : public platform::foundation::Object,
                                                public KVTDASHConnectionContextFetcher {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

// The connection's session fetcher service (class record; the network folder makes it).
class KVTConnectionSessionFetcherService : public KVTSessionFetcherService {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }
};

// The registry's makers of the network folder's services (sdk/ServiceRegistry/bindings.srl),
// through the provider, so that the services never name that folder's classes. Each answers
// null, after a report, without a provider.
std::shared_ptr<platform::foundation::Object>
KVTMakeNetworkMonitor(const platform::foundation::Object* sessionID);
std::shared_ptr<platform::foundation::Object>
KVTMakeServerVersionMetadataTracker(const platform::foundation::Object* sessionID);
// 0 the app-attestation fetcher, 1 the plain one.
std::shared_ptr<platform::foundation::Object> KVTMakeDASHConnectionContextFetcher(int32_t which);
// Which context fetcher the registry binds: the plain one, 1.
int32_t KVTSelectDASHConnectionContextFetcher();
std::shared_ptr<platform::foundation::Object>
KVTMakeVersionedDASHUserAgent(std::shared_ptr<platform::foundation::Bundle> mainBundle);
std::shared_ptr<platform::foundation::Object>
KVTMakeConnectionSessionFetcherService(std::shared_ptr<KVTUserAgent> userAgent);
std::shared_ptr<platform::foundation::Object> KVTMakeNetworkFlags();
std::shared_ptr<platform::foundation::Object> KVTMakeNetworkFetcherHeaders();

// What only the network folder can make. Installed once it exists; tests install stand-ins.
class KVTNetworkProvider {
 public:
  virtual ~KVTNetworkProvider() = default;
  virtual std::shared_ptr<KVTDASHClientState> defaultClientState() = 0;
  virtual std::shared_ptr<KVTDASHClientDescription>
  makeClientDescription(std::vector<std::string> languages, int32_t enabledRNVTokens,
                        int32_t kvtReleaseLevel, std::string distributionChannel,
                        std::string SDKVersion, std::string coreVersion, std::string clientVersion,
                        int32_t kvtClientType, std::string APIKey) = 0;
  virtual std::shared_ptr<KVTDASHProtobufferRequest>
  makeProtobufferRequest(uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
                         const ZRCClass* responseProtoClass,
                         std::shared_ptr<platform::foundation::Object> transportContext,
                         std::shared_ptr<platform::dispatch::Queue> handlerQueue,
                         KVTDASHProtobufferRequest::Handler handler) = 0;
  virtual std::shared_ptr<KVTDASHConnection> makeConnection(
      std::shared_ptr<KVTCellularInfo> cellularInfo,
      std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
      std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
      std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
      std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
      std::shared_ptr<KVTTimingClock> timingClock) = 0;
  virtual int32_t cellNetworkTypeForRadioType(std::string_view radioAccessTechnology) = 0;
  virtual std::shared_ptr<KVTHybridFetcher>
  makeHybridFetcher(std::shared_ptr<KVTDASHConnection> connection,
                    std::shared_ptr<KVTDASHClientDescription> clientDescription,
                    std::shared_ptr<KVTDASHClientState> clientState,
                    std::shared_ptr<KVTCellularInfo> cellularInfo,
                    std::optional<std::string> GRPCAPIKey) = 0;
  virtual std::shared_ptr<KVTServerResetController>
  makeServerResetController(std::shared_ptr<KVTClientParameters> clientParameters,
                            std::shared_ptr<KVTMapsRavelogClient> logger) = 0;
  virtual std::shared_ptr<KVTDASHBatchedTileRequest>
  makeDASHBatchedTileRequest(std::vector<std::shared_ptr<KVTTileRequest>> tileRequests,
                             std::shared_ptr<KVTTimingClock> timingClock,
                             std::weak_ptr<KVTPaintTileServing> delegate) = 0;
  virtual std::shared_ptr<KVTPaintService>
  makePaintService(std::shared_ptr<KVTx_HBXSessionFetcherService> fetcherService,
                   std::shared_ptr<KVTTimingClock> timingClock,
                   std::shared_ptr<KVTCoreClientParameters> clientParameters) = 0;
  // The registry's services (see the makers above).
  virtual std::shared_ptr<platform::foundation::Object>
  makeNetworkMonitor(const platform::foundation::Object* sessionID) = 0;
  virtual std::shared_ptr<platform::foundation::Object>
  makeServerVersionMetadataTracker(const platform::foundation::Object* sessionID) = 0;
  virtual std::shared_ptr<platform::foundation::Object>
  makeDASHConnectionContextFetcher(int32_t which) = 0;
  virtual std::shared_ptr<platform::foundation::Object>
  makeVersionedDASHUserAgent(std::shared_ptr<platform::foundation::Bundle> mainBundle) = 0;
  virtual std::shared_ptr<platform::foundation::Object>
  makeConnectionSessionFetcherService(std::shared_ptr<KVTUserAgent> userAgent) = 0;
  virtual std::shared_ptr<platform::foundation::Object> makeNetworkFlags() = 0;
  virtual std::shared_ptr<platform::foundation::Object> makeNetworkFetcherHeaders() = 0;
};

// Installs the provider and returns the previous one (null: none).
std::shared_ptr<KVTNetworkProvider>
KVTSetNetworkProvider(std::shared_ptr<KVTNetworkProvider> provider);
std::shared_ptr<KVTNetworkProvider> KVTInstalledNetworkProvider();
