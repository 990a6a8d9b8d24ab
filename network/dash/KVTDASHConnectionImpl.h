#pragma once

// KVTDASHConnectionImpl: the kit's map-data connection. Services hand it typed requests; it
// groups them by authoriser and location-header version, packs up to 50 of a group behind the
// built-in requests (the user cookie while none is known, then client properties) into one
// binary POST body, sends it through the session fetcher and parses the reply while it
// streams in, handing each request its own part or an error.
//
// One exchange ("connection" below): started on the main thread (counted in progress) -> the
// body draws its requests when the HTTP layer first reads it -> the reply is read request by
// request on a utility queue -> finished (in-progress count lowered, idle time restarts).
// While no user cookie or a required token is missing (waiting-for-cookies state 2) only one
// exchange is in flight, so that its reply can deliver the cookie before more bodies go out.
//
// Errors handed to requests: kKVTDASHConnectionErrorDomain 100 (wrong content type or version,
// a reply part with the wrong id, a reply that ended early or was too large, and every later
// request of that body), 101 (a part that did not decode, from the request itself),
// "kGenericServerErrorDomain" with the status code the client-properties reply gave a request
// (such a request has no part in the reply), the fetcher's errors for a failed fetch. A whole
// exchange that fails (the fetch, or a reply that is not the service's) is also said to the
// host in the system log, rate-limited (connection_failure_log.h).
//
// Threads: every member may be called from any thread. The connection's state lives under its
// recursive monitor; request hooks run inside it. Byte totals and the in-progress count are
// atomic. The user cookie, the client-properties handler and the check callback run on the
// main queue; the statuses of a client-properties reply are applied on the reply thread, before
// the next part of the same reply is read.

#include "corelib/base/thread_annotations.h"
#include "network/dash/KVTDASHStreamingBody.h"
#include "network/dash/connection_failure_log.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/recursive_mutex.h"
#include "sdk/interfaces/network.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTCellularInfo;
class KVTDASHBlocksRequest;
class KVTDASHConnectionTaskID;
class KVTDASHConnectionContext;
class KVTDASHProtobufferRequestImpl;
class KVTDASHRequestGroup;
class KVTDASHRequestGroupID;
class KVTDASHStreamingCompletionContext;
class KVTTimingClock;
class KVTXGeoHeaderEncoder;
class KVTx_RNVClientPropertiesRequestProto;
class KVTx_RNVClientPropertiesResponseProto;
namespace platform::dispatch {
class Group;
}  // namespace platform::dispatch

// Posted on every exchange the connection starts and when its server URL changes (object: the
// connection), and when a client-properties reply carries server version metadata (user info
// below).
inline constexpr char kDASHConnectionStartingSendNotification[] =
    "DASHConnectionStartingSendNotification";
inline constexpr char kDASHConnectionServerURLChangedNotification[] =
    "DASHConnectionServerURLChanged";
inline constexpr char kDASHConnectionServerVersionMetadataUpdatedNotification[] =
    "DASHConnectionServerVersionMetadataUpdatedNotification";
inline constexpr char kDASHConnectionServerVersionMetadataKey[] =
    "DASHConnectionServerVersionMetadataKey";
inline constexpr char kDASHConnectionRequestIDsKey[] = "DASHConnectionRequestIDsKey";
// The domain of a request's server status code.
inline constexpr char kGenericServerErrorDomain[] = "kGenericServerErrorDomain";

class KVTDASHConnectionImpl final : public KVTDASHConnection, public KVTDASHStreamingBodySource {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The session's connection; the client state is the process's default state.
  static std::shared_ptr<KVTDASHConnectionImpl> initWithCellularInfo(
      std::shared_ptr<KVTCellularInfo> cellularInfo,
      std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
      std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
      std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
      std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
      std::shared_ptr<KVTTimingClock> timingClock);
  // The same with a client state of the caller's (tests keep theirs apart from the process's).
  static std::shared_ptr<KVTDASHConnectionImpl> initWithCellularInfo(
      std::shared_ptr<KVTCellularInfo> cellularInfo,
      std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
      std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
      std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
      std::shared_ptr<KVTTimingClock> timingClock, std::shared_ptr<KVTDASHClientState> clientState);
  KVTDASHConnectionImpl(Private, std::shared_ptr<KVTCellularInfo> cellularInfo,
                        std::shared_ptr<KVTDASHClientDescription> clientDescription,
                        std::shared_ptr<KVTDASHClientState> clientState,
                        std::optional<std::string> serverURL,
                        std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
                        std::shared_ptr<KVTTimingClock> timingClock);
  ~KVTDASHConnectionImpl() override;

  // ----- Sending
  // Queues the request (id 0 is dropped) and starts exchanges as needed.
  void sendRequest(std::shared_ptr<KVTDASHConnectionRequest> request) override;
  // Queues a request that starts no exchange: it rides with the next body that has room.
  void enqueueRequest(std::shared_ptr<KVTDASHConnectionRequest> request) override;
  void suspendSending() override;
  // Releases what was held: the enqueued requests first, then the sent ones, in order.
  void resumeSending() override;
  // A body with only the built-in requests; the block (main queue) gets whether the reply had
  // the right content type and version.
  void checkConnection(std::function<void(bool)> completion) override;

  // ----- State
  // -1 before any reply was processed, 0 while an exchange runs, else ms since the last ended.
  int64_t connectionIdleTimeMS() const override;
  void addRequestHook(RequestHook hook) override;
  void clearRequestHooks() override;
  std::vector<RequestHook> requestHooks() const override;
  // Lifetime totals of body bytes built and reply bytes consumed; either pointer may be null.
  void getOutgoingByteCount(int64_t* outgoing, int64_t* incoming) const override;
  std::optional<std::string> serverURL() const override;
  // Posts kDASHConnectionServerURLChangedNotification.
  void setServerURL(std::optional<std::string> url) override;
  std::shared_ptr<KVTDASHClientDescription> clientDescription() const override;
  std::shared_ptr<KVTDASHClientState> clientState() const override;
  std::shared_ptr<KVTTimingClock> timingClock() const override { return timingClock_; }
  std::shared_ptr<KVTSessionFetcherService> fetcherService() const override;
  std::optional<std::string> legalCountry() const override;
  size_t pendingRequestCount() const override;
  size_t pendingEnqueueCount() const override;
  size_t numberOfBatchesInSuspension() const override;
  void setServerResetController(std::shared_ptr<KVTServerResetController> controller) override;
  std::shared_ptr<KVTServerResetController> serverResetController() const override;
  int32_t navUsage() const override;
  void setNavUsage(int32_t usage) override;
  std::vector<int32_t> experimentIDs() const override;
  void setExperimentIDs(std::vector<int32_t> identifiers) override;
  std::optional<std::vector<int32_t>> triggerExperimentIDs() const override;
  void setTriggerExperimentIDs(std::optional<std::vector<int32_t>> identifiers) override;
  bool voiceSearchEnabled() const override;
  void setVoiceSearchEnabled(bool enabled) override;
  bool suppressUserState() const override;
  void setSuppressUserState(bool suppress) override;
  // Setting descriptors unlike the current ones starts a new group version.
  void
  setLocationDescriptors(std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors) override;
  std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> locationDescriptors() const override;
  // The next location-header version; ordinary requests of later sends share a new one.
  int64_t issueNewXGeoVersion();
  void startNewBatch();

  // ----- For tests
  // True when every reply task ended within the interval.
  bool waitOnCurrentStreamingConnectionsWithTimeout(double seconds) override;
  void updateWaitingForCookiesWithContext(
      const std::shared_ptr<KVTDASHConnectionContext>& context) override;
  int32_t numberOfConnectionsInProgress() const override {
    return numInProgressConnections_.load();
  }
  // 0 not evaluated yet, 1 not waiting, 2 waiting for cookies.
  int32_t waitingForCookiesState() const override;

  // ----- The body's side
  Requests requestsForStreamingBodyForGroupID(
      const std::shared_ptr<KVTDASHRequestGroupID>& groupID) override;
  std::shared_ptr<platform::foundation::Data>
  buildServerPayloadForRequests(Requests& requests,
                                const std::shared_ptr<KVTDASHConnectionContext>& context) override;

  // The request's status code as an error in kGenericServerErrorDomain.
  static platform::foundation::Error
  serverErrorFromRequest(const KVTDASHConnectionRequest& request);

 private:
  // The request list of one body, held weakly (the body owns the requests), so that the
  // client-properties request can hand out the statuses of its reply.
  class BodyRequestList {
   public:
    void set(const Requests& requests);
    void applyStatuses(const KVTx_RNVClientPropertiesResponseProto& reply);

   private:
    platform::foundation::Mutex mutex_;
    std::vector<std::weak_ptr<KVTDASHConnectionRequest>> requests_ GUARDED_BY(mutex_);
  };

  std::shared_ptr<KVTDASHConnectionImpl> self();
  void retrieveContext(std::function<void(std::shared_ptr<KVTDASHConnectionContext>)> block);
  void
  startConnectionsIfNeededWithContext(const std::shared_ptr<KVTDASHConnectionContext>& context);
  void updateWaitingForCookiesLocked() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  // What one exchange's start carries to the main thread.
  struct StartParams {
    std::shared_ptr<KVTDASHConnectionTaskID> taskIDObject;
    std::shared_ptr<KVTDASHRequestGroupID> groupID;
  };
  void startConnectionWithParams(const StartParams& params,
                                 const std::shared_ptr<KVTDASHConnectionContext>& context);
  void internalStartConnectionWithGroupID(const std::shared_ptr<KVTDASHRequestGroupID>& groupID,
                                          bool asConnectionCheck,
                                          const std::shared_ptr<KVTDASHConnectionContext>& context,
                                          std::function<void(bool)> serverCallback);
  std::shared_ptr<KVTDASHRequestGroup>
  pendingGroupLocked(const std::shared_ptr<KVTDASHRequestGroupID>& groupID) const
      EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  std::shared_ptr<KVTDASHBlocksRequest> userCookieRequest();
  std::shared_ptr<KVTDASHProtobufferRequestImpl> clientPropertiesRequestForMutableRequests(
      const Requests& requests, const std::shared_ptr<KVTDASHConnectionContext>& context,
      const std::shared_ptr<BodyRequestList>& bodyRequests);
  ZRCRef<KVTx_RNVClientPropertiesRequestProto>
  clientPropertiesProtoSuppressingUserState(bool suppressUserState, bool requireFlagoraServerToken);
  void handleClientPropertiesResponse(const KVTx_RNVClientPropertiesResponseProto* response);
  // Reads the reply on the reply queue; see the header comment.
  void handleReply(kvtcore::utils::JavaDataInput& input,
                   const std::optional<platform::foundation::Error>& error,
                   KVTDASHStreamingCompletionContext& completion,
                   const std::shared_ptr<KVTDASHStreamingBody>& body,
                   const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher, bool asConnectionCheck,
                   const std::function<void(bool)>& serverCallback);
  bool readRequest(const std::shared_ptr<KVTDASHConnectionRequest>& request,
                   kvtcore::utils::JavaDataInput& input);
  // Once the fetch has ended the whole reply is known: where a debugging build would write it
  // out. This kit keeps reply bodies out of its logs, so it does nothing.
  void writeLogResponseBodyForFetcher(const KVTx_HBXSessionFetcher* /*fetcher*/) const {}

  const std::shared_ptr<KVTCellularInfo> cellularInfo_;
  const bool hasCellularVoice_;
  const bool hasCellularData_;
  const std::shared_ptr<KVTDASHClientDescription> clientDescription_;
  const std::shared_ptr<KVTDASHClientState> clientState_;
  const std::shared_ptr<KVTSessionFetcherService> fetcherService_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<platform::dispatch::Group> dispatchGroup_;
  const std::unique_ptr<KVTXGeoHeaderEncoder> xGeoEncoder_;
  const size_t batchSize_ = 50;

  std::atomic<int64_t> outgoingCount_{0};
  std::atomic<int64_t> incomingCount_{0};
  std::atomic<int32_t> numInProgressConnections_{0};
  std::atomic<int64_t> lastRequestCompletedTime_{-1};
  // Tells the host when exchanges fail (the first at once, then at most once a minute).
  KVTDASHConnectionFailureLog failureLog_;

  mutable platform::foundation::RecursiveMutex monitor_;
  std::optional<std::string> serverURL_ GUARDED_BY(monitor_);
  std::optional<Requests> suspendQueue_ GUARDED_BY(monitor_);
  std::optional<Requests> suspendedEnqueuedQueue_ GUARDED_BY(monitor_);
  std::vector<std::shared_ptr<KVTDASHRequestGroup>> pendingRequestGroups_ GUARDED_BY(monitor_);
  std::optional<Requests> enqueuedRequests_ GUARDED_BY(monitor_);
  std::vector<RequestHook> requestHooks_ GUARDED_BY(monitor_);
  int32_t waitingForCookiesState_ GUARDED_BY(monitor_) = 0;
  int64_t defaultXGeoVersion_ GUARDED_BY(monitor_) = 0;
  int64_t nextXGeoVersion_ GUARDED_BY(monitor_) = 0;
  std::vector<int32_t> experimentIDs_ GUARDED_BY(monitor_);
  std::optional<std::vector<int32_t>> triggerExperimentIDs_ GUARDED_BY(monitor_);
  bool suppressUserState_ GUARDED_BY(monitor_) = false;
  bool voiceSearchEnabled_ GUARDED_BY(monitor_) = false;
  int32_t navUsage_ GUARDED_BY(monitor_) = 0;
  std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> locationDescriptors_ GUARDED_BY(monitor_);
  std::shared_ptr<KVTServerResetController> serverResetController_ GUARDED_BY(monitor_);
};
