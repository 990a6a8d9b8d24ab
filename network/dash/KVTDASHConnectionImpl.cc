/*
 * Gathers requests into batches, posts each batch as one binary body and hands every part of the
 * reply to the request that asked for it. A sent request waits in a pending group; starting an
 * exchange only claims a share of that group, and the streaming body draws the actual requests
 * later, when the payload is built. The reply is read in the order the requests were written, and
 * one unreadable part ends the reading for all that follow. While the user cookie or an enabled
 * token is missing, grouped exchanges run one at a time, and the client-properties reply decides
 * whether that still holds. The queues, groups, suspension and cookie state are shared between
 * threads under one recursive mutex.
 */
#include "network/dash/KVTDASHConnectionImpl.h"

#include "network/dash/KVTCellNetworkType.h"
#include "network/dash/KVTClientTimeFormat.h"
#include "network/dash/KVTDASHBlocksRequest.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/KVTDASHRequestGroup.h"
#include "network/dash/KVTDASHRequestTelemetry.h"
#include "network/dash/KVTDASHStreamingReply.h"
#include "network/dash/KVTServerTiming.h"
#include "network/dash/KVTXGeoHeaderEncoder.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/additions/string_encoding.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/uikit/application.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/mobile_protocol/carrier_info.schema.platform.h"
#include "schemas/mobile_protocol/client_information.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "schemas/mobile_protocol/data_request.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "schemas/mobile_protocol/network_parameters.schema.platform.h"
#include "schemas/mobile_protocol/reset_signal.schema.platform.h"
#include "schemas/photo_places/status.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/logging/analytics_logging.h"
#include "sdk/logging/counter_names.h"
#include "sdk/logging/request_performance.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/time/KVTClock.h"
#include "sdk/utils/KVTDeviceUtilities.h"

#include <algorithm>
#include <map>

using kvtcore::utils::JavaDataInput;
using kvtcore::utils::JavaDataOutput;
using platform::foundation::Error;
using platform::foundation::RecursiveMutexLock;

// constinit has the descriptor set up at compile time, so it does not depend on the order in which
// other files' static objects are initialized.
constinit const platform::foundation::ObjectClass KVTDASHConnectionImpl::kClass{
    "KVTDASHConnectionImpl", &KVTDASHConnection::kClass};

namespace kvt_dash_connection {

// Written as the first two bytes of each body and expected as the first two bytes of each reply.
// Any other value there refuses the whole reply.
constexpr int16_t kProtocolVersion = 24;
// Sent without a payload; its part of the reply is a single 64-bit cookie.
constexpr int32_t kUserCookieRequestID = 15;
constexpr int32_t kClientPropertiesRequestID = 62;
// Used in both directions: it is sent with the body, and the reply's header must match it exactly.
// A reply typed "application/binary; charset=x" would be refused.
constexpr char kContentType[] = "application/binary";
// How long a reply task waits for the end of its HTTP fetch once it has read every part.
constexpr double kCompletionWaitSeconds = 120;
constexpr int64_t kNoXGeoHeaderRequestsCounter = 2915;
constexpr int64_t kNetworkLatencyCounter = 2761;

// The configured URL names the service; bodies go to its DASH path unless it names one.
std::optional<std::string> DASHURL(std::optional<std::string> url) {
  // No URL stays no URL. One that cannot be parsed, or that already names a path, is also returned
  // as it came.
  if (!url.has_value()) return url;
  const auto components = platform::foundation::URLComponents::create(*url);
  if (components.has_value() &&
      (components->percentEncodedPath().empty() || components->percentEncodedPath() == "/")) {
    // Trailing slashes go first, so a base with a final slash and one without give the same
    // result.
    std::string base = *url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + kKVTDASHServicePath;
  }
  return url;
}

// The callers here pass code 100 for every reply that cannot be read as expected: a wrong content
// type, a wrong version, or a part that is missing or out of order.
Error ConnectionError(int64_t code) {
  return Error(kKVTDASHConnectionErrorDomain, code);
}

// A fetch ended from this side (a stop, a cancel), which says nothing of the service.
bool IsStoppedFetch(const Error& error) {
  // A cancellation can surface from the fetcher or from the URL layer, each with its own domain.
  // Domain and code are tested in pairs, since a code means something only within its domain.
  return (error.domain() == kHBXSessionFetcherErrorDomain &&
          error.code() == kHBXSessionFetcherErrorUserCancelled) ||
         (error.domain() == platform::foundation::kURLErrorDomain &&
          error.code() == platform::foundation::kURLErrorCancelled);
}

// Requests that joined a body after its exchange started, enqueued ones and the built-in ones
// were not there when the exchange stamped its requests; they start when the body takes them.
void StampStartTimes(const std::vector<std::shared_ptr<KVTDASHConnectionRequest>>& requests,
                     int64_t now) {
  for (const auto& request : requests) {
    // Zero means "not stamped". A request stamped 1000 when its exchange started and drawn at 1050
    // keeps 1000, so its latency covers the whole exchange; an enqueued one still at 0 gets 1050.
    if (request->startTime() == 0) request->setStartTime(now);
  }
}

ZRCRef<KVTx_ZRCInt32Array> Int32Array(const std::vector<int32_t>& values) {
  auto array = KVTx_ZRCInt32Array::array();
  for (int32_t value : values) array->addValue(value);
  return array;
}

}  // namespace kvt_dash_connection

// The background task that covers the start of one exchange. Whoever swaps the invalid value in
// first is the one that ends the task, so the expiration handler and the normal end never both
// end it.
class KVTDASHConnectionTaskID {
 public:
  // Stores the new identifier and returns the one it replaces.
  uint64_t swappedTaskID(uint64_t taskID);
  // Ends the task unless someone already has.
  void endBackgroundTask(platform::uikit::Application& application);

 private:
  // Covers only the swap of the identifier; the application is called after the lock is released.
  platform::foundation::Mutex mutex_;
  // Starts out invalid, so ending a task that was never begun, as in an app extension, does
  // nothing.
  uint64_t taskID_ GUARDED_BY(mutex_) = platform::uikit::kInvalidBackgroundTask;
};

// Ignores the tagger and passes the rest on with the shared default client state. The other
// overload takes the state as an argument.
std::shared_ptr<KVTDASHConnectionImpl> KVTDASHConnectionImpl::initWithCellularInfo(
    std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
    std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
    std::shared_ptr<KVTNetworkRequestCUITagger>,
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
    std::shared_ptr<KVTTimingClock> timingClock) {
  return initWithCellularInfo(std::move(cellularInfo), std::move(clientDescriptionConfiguration),
                              std::move(connectionServerConfiguration),
                              std::move(sessionFetcherService), std::move(timingClock),
                              KVTDASHClientState::defaultState());
}

// Returns null, after reporting an error, when the description, state, fetcher service or clock is
// missing. Cellular information and the server configuration may be null: the first then counts as
// no voice and no data, the second leaves the URL unset.
std::shared_ptr<KVTDASHConnectionImpl> KVTDASHConnectionImpl::initWithCellularInfo(
    std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
    std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
    std::shared_ptr<KVTTimingClock> timingClock, std::shared_ptr<KVTDASHClientState> clientState) {
  std::shared_ptr<KVTDASHClientDescription> description =
      clientDescriptionConfiguration != nullptr
          ? clientDescriptionConfiguration->clientDescription()
          : nullptr;
  std::optional<std::string> url = connectionServerConfiguration != nullptr
                                       ? connectionServerConfiguration->serverURL()
                                       : std::nullopt;
  if (description == nullptr || clientState == nullptr || sessionFetcherService == nullptr ||
      timingClock == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "The DASH connection needs a client description and state, a fetcher "
                           "service and a clock.");
    return nullptr;
  }
  // The constructor takes a Private tag, so outside code goes through the factories. That keeps
  // every connection owned by a shared_ptr, which self() relies on.
  return std::make_shared<KVTDASHConnectionImpl>(
      Private{}, std::move(cellularInfo), std::move(description), std::move(clientState),
      std::move(url), std::move(sessionFetcherService), std::move(timingClock));
}

// The cellular flags are worked out once, from the member and not from the parameter, which has
// been moved from by then. This depends on cellularInfo_ being declared before the flags in the
// class, since members are initialized in declaration order.
KVTDASHConnectionImpl::KVTDASHConnectionImpl(
    Private, std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::shared_ptr<KVTDASHClientDescription> clientDescription,
    std::shared_ptr<KVTDASHClientState> clientState, std::optional<std::string> serverURL,
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
    std::shared_ptr<KVTTimingClock> timingClock)
    : cellularInfo_(std::move(cellularInfo)),
      hasCellularVoice_(cellularInfo_ != nullptr && cellularInfo_->supportsVoice()),
      hasCellularData_(cellularInfo_ != nullptr && cellularInfo_->supportsData()),
      clientDescription_(std::move(clientDescription)), clientState_(std::move(clientState)),
      fetcherService_(std::move(sessionFetcherService)), timingClock_(std::move(timingClock)),
      dispatchGroup_(platform::dispatch::Group::create()),
      xGeoEncoder_(std::make_unique<KVTXGeoHeaderEncoder>()),
      serverURL_(kvt_dash_connection::DASHURL(std::move(serverURL))) {
  // Gives the state the SIM's country as a source for the legal country when none is stored.
  clientState_->setCellularInfo(cellularInfo_);
  RecursiveMutexLock lock(monitor_);
  // This version is the one that ordinary requests share; sendRequest() issues a separate one for
  // each request that cannot share headers.
  defaultXGeoVersion_ = issueNewXGeoVersion();
}

KVTDASHConnectionImpl::~KVTDASHConnectionImpl() = default;

// Throws if no shared_ptr owns the object yet, so it must not be called from the constructor. The
// downcast is needed because shared_from_this() yields a base-class pointer.
std::shared_ptr<KVTDASHConnectionImpl> KVTDASHConnectionImpl::self() {
  return std::static_pointer_cast<KVTDASHConnectionImpl>(shared_from_this());
}

// ----- Sending

void KVTDASHConnectionImpl::sendRequest(std::shared_ptr<KVTDASHConnectionRequest> request) {
  // A null request or one with id 0 is dropped silently; its failure callback is not run.
  if (request == nullptr || request->requestID() == 0) return;
  // Filled in before the group id is made, because the authorizer is part of that id: requests
  // with different authorizers must not end up in one body.
  if (request->authorizer() == nullptr) request->setAuthorizer(fetcherService_->authorizer());
  {
    RecursiveMutexLock lock(monitor_);
    // Hooks run with monitor_ held. The mutex is recursive, so a hook may call back into the
    // connection on this thread, but it must not change the list that is being walked.
    for (const RequestHook& hook : requestHooks_) hook(request);
    if (suspendQueue_.has_value()) {
      suspendQueue_->push_back(std::move(request));
      return;
    }
    // Only requests that share one cellular setting and carry no location overrides can share
    // a body's headers; every other request gets a version, and so a group, of its own.
    const int64_t version =
        request->allowsCellularAccess() && !request->locationDescriptorOverridesByProducer()
            ? defaultXGeoVersion_
            : issueNewXGeoVersion();
    auto groupID = std::make_shared<KVTDASHRequestGroupID>(request->authorizer(), version);
    // Groups are matched by the value of their id, so a newly made id finds the group that an
    // earlier request created.
    std::shared_ptr<KVTDASHRequestGroup> group = pendingGroupLocked(groupID);
    if (group == nullptr) {
      group = std::make_shared<KVTDASHRequestGroup>(groupID);
      pendingRequestGroups_.push_back(group);
    }
    group->requests().push_back(std::move(request));
  }
  // From here on monitor_ is not held, because the block below may run at once and start an
  // exchange. The strong reference keeps the connection alive if the context arrives later.
  auto self = this->self();
  retrieveContext([self](std::shared_ptr<KVTDASHConnectionContext> context) {
    self->startConnectionsIfNeededWithContext(context);
  });
}

// Starts nothing by itself: the request waits until some group's last batch has room and then
// travels with it. It joins that batch whatever its own authorizer is, and it is not assigned one
// here.
void KVTDASHConnectionImpl::enqueueRequest(std::shared_ptr<KVTDASHConnectionRequest> request) {
  if (request == nullptr || request->requestID() == 0) return;
  RecursiveMutexLock lock(monitor_);
  for (const RequestHook& hook : requestHooks_) hook(request);
  if (suspendQueue_.has_value()) {
    // Testing suspendQueue_ is enough to dereference this one: suspendSending() creates the two
    // queues together and resumeSending() resets them together, both under monitor_.
    suspendedEnqueuedQueue_->push_back(std::move(request));
    return;
  }
  if (!enqueuedRequests_.has_value()) enqueuedRequests_.emplace();
  enqueuedRequests_->push_back(std::move(request));
}

void KVTDASHConnectionImpl::suspendSending() {
  RecursiveMutexLock lock(monitor_);
  // Created only if absent, so a second suspension keeps the requests already held instead of
  // dropping them.
  if (!suspendQueue_.has_value()) suspendQueue_.emplace();
  if (!suspendedEnqueuedQueue_.has_value()) suspendedEnqueuedQueue_.emplace();
}

void KVTDASHConnectionImpl::resumeSending() {
  Requests sends;
  Requests enqueues;
  {
    RecursiveMutexLock lock(monitor_);
    if (suspendQueue_.has_value()) sends = std::move(*suspendQueue_);
    if (suspendedEnqueuedQueue_.has_value()) enqueues = std::move(*suspendedEnqueuedQueue_);
    // Both queues must be gone before the replay below. While suspendQueue_ has a value,
    // sendRequest() and enqueueRequest() would just put every request back on hold.
    suspendQueue_.reset();
    suspendedEnqueuedQueue_.reset();
  }
  // Enqueued requests first, so that they wait when the first body draws its requests.
  for (auto& request : enqueues) enqueueRequest(std::move(request));
  for (auto& request : sends) sendRequest(std::move(request));
}

// Runs an exchange that belongs to no group. It bypasses the start loop, so it neither waits for
// cookies nor counts as an exchange in progress. The completion gets true when the reply had the
// right type and version, whatever became of its parts.
void KVTDASHConnectionImpl::checkConnection(std::function<void(bool)> completion) {
  internalStartConnectionWithGroupID(nullptr, true, nullptr, std::move(completion));
}

// Without a registered fetcher the block runs before this returns, with a null context. Callers
// must cope with both, and must not rely on the block running later.
void KVTDASHConnectionImpl::retrieveContext(
    std::function<void(std::shared_ptr<KVTDASHConnectionContext>)> block) {
  if (const auto fetcher = InjectKVTDASHConnectionContextFetcher()) {
    fetcher->retrieveContext(block);
    return;
  }
  block(nullptr);
}

// The caller must hold monitor_. Null is an ordinary result: a group leaves the list as soon as
// its last requests are drawn, while its id may still be held by exchanges under way.
std::shared_ptr<KVTDASHRequestGroup> KVTDASHConnectionImpl::pendingGroupLocked(
    const std::shared_ptr<KVTDASHRequestGroupID>& groupID) const {
  for (const auto& group : pendingRequestGroups_) {
    if (group->groupID()->isEqual(groupID.get())) return group;
  }
  return nullptr;
}

void KVTDASHConnectionImpl::updateWaitingForCookiesWithContext(
    const std::shared_ptr<KVTDASHConnectionContext>&) {
  RecursiveMutexLock lock(monitor_);
  updateWaitingForCookiesLocked();
}

// Sets the state to 1 when nothing is missing and to 2 when something is; 0 means it was never
// worked out. A nonzero user cookie is not enough by itself: with the Biskel bit enabled and no
// such token stored, the result is still 2.
void KVTDASHConnectionImpl::updateWaitingForCookiesLocked() {
  const uint64_t tokens = clientDescription_->enabledRNVTokens();
  bool missingToken = false;
  if ((tokens & kKVTRNVTokenBiskel) != 0 && clientState_->biskelToken() == nullptr) {
    missingToken = true;
  }
  if ((tokens & kKVTRNVTokenCrumbet) != 0 && (tokens & kKVTRNVTokenCrumbetNotRequired) == 0 &&
      !clientState_->crumbetCookie().has_value()) {
    missingToken = true;
  }
  // The user cookie is needed whichever tokens are enabled. The conditional binds weaker than ||,
  // so either lack gives 2.
  waitingForCookiesState_ = clientState_->userCookie() == 0 || missingToken ? 2 : 1;
}

int32_t KVTDASHConnectionImpl::waitingForCookiesState() const {
  RecursiveMutexLock lock(monitor_);
  return waitingForCookiesState_;
}

// Each turn of the loop claims one exchange for one group and starts it. The loop ends when every
// pending request is covered by a claim, or when cookies are missing and an exchange is already in
// flight.
void KVTDASHConnectionImpl::startConnectionsIfNeededWithContext(
    const std::shared_ptr<KVTDASHConnectionContext>& context) {
  for (;;) {
    std::shared_ptr<KVTDASHRequestGroupID> groupID;
    {
      RecursiveMutexLock lock(monitor_);
      // Worked out here only the first time; afterwards the client-properties reply brings it up
      // to date.
      if (waitingForCookiesState_ == 0) updateWaitingForCookiesLocked();
      std::shared_ptr<KVTDASHRequestGroup> group;
      // With a batch size of 10 and 25 requests, the claim counts 0, 1 and 2 pass the test (25 >
      // 0, 25 > 10, 25 > 20) and 3 does not (25 > 30), so three exchanges are started.
      for (const auto& candidate : pendingRequestGroups_) {
        // Requests that no started exchange will take.
        if (candidate->requests().size() > batchSize_ * candidate->prePostConnectionCount()) {
          group = candidate;
          break;
        }
      }
      if (group == nullptr) return;
      // While cookies are missing one exchange at a time, so its reply can bring them.
      if (waitingForCookiesState_ == 2 && numInProgressConnections_.load() > 0) return;
      // The claim is made under the same lock as the test above, so two threads cannot both start
      // an exchange for the same requests. The body gives the claim back when it draws them.
      group->setPrePostConnectionCount(group->prePostConnectionCount() + 1);
      ++numInProgressConnections_;
      groupID = group->groupID();
    }
    // The background task covers the hop to the main thread and the start of the fetch.
    StartParams params{std::make_shared<KVTDASHConnectionTaskID>(), groupID};
    // No background task is begun in an app extension, so the task object keeps its invalid
    // identifier there.
    if (!KVTIsAppExtension()) {
      auto application = platform::uikit::Application::sharedApplication();
      params.taskIDObject->swappedTaskID(application->beginBackgroundTask(
          "KVTDASHConnection", [task = params.taskIDObject, application] {
            task->endBackgroundTask(*application);
          }));
    }
    auto self = this->self();
    auto start = [self, params = std::move(params), context] {
      self->startConnectionWithParams(params, context);
    };
    // On the main thread the exchange starts at once, inside this loop; from elsewhere it is
    // queued. Either way monitor_ has been released, so the start can take it again.
    if (platform::foundation::Thread::isMainThread()) {
      start();
    } else {
      platform::dispatch::Queue::main()->async(std::move(start));
    }
  }
}

uint64_t KVTDASHConnectionTaskID::swappedTaskID(uint64_t taskID) {
  platform::foundation::MutexLock lock(mutex_);
  return std::exchange(taskID_, taskID);
}

void KVTDASHConnectionTaskID::endBackgroundTask(platform::uikit::Application& application) {
  // With identifier 7 stored, the first caller gets 7 and ends that task; a second caller gets the
  // invalid value and does nothing.
  const uint64_t previous = swappedTaskID(platform::uikit::kInvalidBackgroundTask);
  if (previous != platform::uikit::kInvalidBackgroundTask) application.endBackgroundTask(previous);
}

void KVTDASHConnectionImpl::startConnectionWithParams(
    const StartParams& params, const std::shared_ptr<KVTDASHConnectionContext>& context) {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kDASHConnectionStartingSendNotification, shared_from_this());
  internalStartConnectionWithGroupID(params.groupID, false, context, nullptr);
  if (KVTIsAppExtension()) return;
  // Reached once the call that starts the fetch has returned. The task thus covers the start of
  // the exchange, not the wait for its reply.
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kBackground)
      ->async([task = params.taskIDObject] {
        task->endBackgroundTask(*platform::uikit::Application::sharedApplication());
      });
}

// Prepares the POST around a body that draws its requests only later, then starts the reply
// reader. The requests still sit in their group here, so headers and timeout are taken from
// whatever is pending now. A null group id means a connection check; the group may also be gone
// already, so each lookup allows for null.
void KVTDASHConnectionImpl::internalStartConnectionWithGroupID(
    const std::shared_ptr<KVTDASHRequestGroupID>& groupID, bool asConnectionCheck,
    const std::shared_ptr<KVTDASHConnectionContext>& context,
    std::function<void(bool)> serverCallback) {
  auto self = this->self();
  auto body = KVTDASHStreamingBody::initWithConnection(self, groupID, asConnectionCheck, context);

  const std::optional<std::string> url = serverURL();
  platform::foundation::URLRequest request(url.has_value() ? platform::foundation::URL::create(*url)
                                                           : std::nullopt);
  request.setHTTPMethod("POST");
  request.setValueForHTTPHeaderField(kvt_dash_connection::kContentType, "Content-Type");
  {
    auto encoder = KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding();
    encoder->setDoPad(true);
    const std::string timeFormat = KVTHTTPHeaderClientTimeFormatContextData();
    // If the encoding fails the header is simply left out and the request still goes.
    if (auto encoded = encoder->encodeString(timeFormat, nullptr)) {
      request.setValueForHTTPHeaderField(*encoded, "X-Client-Time-Format");
    }
  }

  bool suppress;
  size_t descriptorCount;
  {
    RecursiveMutexLock lock(monitor_);
    // Both values are read under the lock and kept, since the counter further down needs them
    // after the lock is gone.
    suppress = suppressUserState_;
    descriptorCount = locationDescriptors_.size();
  }
  // Connection checks and requests sent while user state is suppressed must carry no location, so
  // the descriptors are not even gathered for them.
  if (!asConnectionCheck && !suppress) {
    std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors;
    std::map<int32_t, ZRCRef<KVTx_LOCULocationDescriptor>> overrides;
    {
      RecursiveMutexLock lock(monitor_);
      for (const auto& descriptor : locationDescriptors_) {
        // Copied because an override may be merged in below, which would otherwise alter the
        // connection's own descriptors for all later requests.
        ZRCRef<KVTx_ZRCMessage> copy = descriptor->copy();
        descriptors.push_back(ZRCRef<KVTx_LOCULocationDescriptor>::retain(
            static_cast<KVTx_LOCULocationDescriptor*>(copy.get())));
      }
      if (const auto group = groupID != nullptr ? pendingGroupLocked(groupID) : nullptr) {
        for (const auto& pending : group->requests()) {
          if (auto byProducer = pending->locationDescriptorOverridesByProducer()) {
            // The first request's override wins for each producer.
            for (auto& [producer, descriptor] : *byProducer)
              overrides.emplace(producer, descriptor);
          }
        }
      }
    }
    // An override is merged into the first descriptor with the same producer and then removed, so
    // that it is not added a second time. With descriptors for producers 1 and 2 and overrides for
    // 2 and 5, descriptor 2 is merged, 5 is appended, and three descriptors are encoded.
    for (auto& descriptor : descriptors) {
      const auto found = overrides.find(static_cast<int32_t>(descriptor->producer()));
      if (found == overrides.end()) continue;
      descriptor->mergeFrom(*found->second);
      overrides.erase(found);
    }
    for (auto& [producer, descriptor] : overrides) descriptors.push_back(descriptor);
    const std::string xGeo = xGeoEncoder_->encodeWithLocationDescriptors(descriptors);
    if (!xGeo.empty()) request.setValueForHTTPHeaderField(xGeo, "X-Geo");
  }

  {
    RecursiveMutexLock lock(monitor_);
    // The body waits as long as its most patient request. A protobuffer request with retries
    // enabled counts with its next retry interval instead of its own timeout, so timeouts of 10
    // and 20 beside a retry interval of 30 give 30.
    double timeout = 0;
    if (const auto group = groupID != nullptr ? pendingGroupLocked(groupID) : nullptr) {
      for (const auto& pending : group->requests()) {
        double candidate = pending->httpTimeout();
        if (pending->isKindOfClass(KVTDASHProtobufferRequest::kClass)) {
          const auto& protobufferRequest = static_cast<const KVTDASHProtobufferRequest&>(*pending);
          if (protobufferRequest.isRetryEnabled())
            candidate = protobufferRequest.nextRetryInterval();
        }
        timeout = std::max(timeout, candidate);
        // The last request's value stands for all of them, because sendRequest() puts a request
        // that may not use cellular access in a group of its own.
        request.setAllowsCellularAccess(pending->allowsCellularAccess());
      }
    }
    // Zero is left over when the group is gone or when none of its requests names a timeout; the
    // default then applies.
    request.setTimeoutInterval(timeout > 0 ? timeout : kDASHRequestDefaultHTTPTimeoutSeconds);
  }
  // A DASH reply has its own bound, larger than the session's default.
  request.setMaximumBodyBytes(static_cast<int64_t>(KVTDASHMaxReplyBytes()));

  if (!request.valueForHTTPHeaderField("X-Geo").has_value()) {
    // Packs three facts into one number: the hundreds count the descriptors, the tens tell whether
    // user state was suppressed, and the last digit marks a connection check. Three descriptors
    // while suppressed give 310, and a check in that same situation 311. The value is even before
    // the last step, so setting the lowest bit adds exactly 1.
    int64_t bucket = (suppress ? 10 : 0) + 100 * static_cast<int64_t>(descriptorCount);
    if (asConnectionCheck) bucket |= 1;
    if (const auto logger = InjectKVTAnalyticsLogging(KVTMapSessionIDMake())) {
      logger->incrementBucket(bucket, kvt_dash_connection::kNoXGeoHeaderRequestsCounter);
    }
  }

  std::shared_ptr<KVTx_HBXSessionFetcher> fetcher = fetcherService_->fetcherWithRequest(request);
  // The requests of a group share one authorizer, which is why a single one can serve the whole
  // fetch. A check has no group and uses the service's.
  fetcher->setAuthorizer(groupID != nullptr ? groupID->authorizer()
                                            : fetcherService_->authorizer());
  fetcher->setRetryEnabled(false);
  fetcher->setUseUploadTask(true);
  fetcher->setBodyData(body);
  body->setFetcher(fetcher);
  if (asConnectionCheck)
    fetcher->setProperty(platform::foundation::Value(true), "isConnectionCheck");
  // The fetcher must not keep the connection alive.
  fetcher->setUserData(std::make_shared<std::weak_ptr<KVTDASHConnectionImpl>>(self));

  auto reply = KVTDASHStreamingReply::initWithDispatchGroup(dispatchGroup_, fetcher);
  {
    RecursiveMutexLock lock(monitor_);
    if (const auto group = groupID != nullptr ? pendingGroupLocked(groupID) : nullptr) {
      const int64_t now = timingClock_->currentTimeMillis();
      // Marks everything pending in the group, overwriting earlier stamps. Requests that join the
      // body after this point are stamped when they are drawn.
      for (const auto& pending : group->requests()) pending->setStartTime(now);
    }
  }
  // The handler holds strong references to the connection, the body and the fetcher, so all three
  // last until the reply has been dealt with.
  reply->startWithHandler([self, body, fetcher, asConnectionCheck,
                           serverCallback = std::move(serverCallback)](
                              JavaDataInput& input, const std::optional<Error>& error,
                              const std::shared_ptr<KVTDASHStreamingReply>& completion) {
    self->handleReply(input, error, *completion, body, fetcher, asConnectionCheck, serverCallback);
    // What the reader consumed, once the fetch has ended.
    self->incomingCount_ += static_cast<int64_t>(completion->bytesConsumed());
    self->lastRequestCompletedTime_ = self->timingClock_->currentTimeMillis();
    // A connection check was never added to the count of exchanges in progress, so it must leave
    // before the decrement or the count would drop below the true number.
    if (asConnectionCheck) return;
    // Has to come before the restart below: with cookies missing, the start loop would otherwise
    // still see this exchange in flight and start nothing.
    --self->numInProgressConnections_;
    // Requests held back while this exchange was in flight (cookies missing) go now: its reply
    // may have brought no cookie, and then nothing else would start them.
    self->retrieveContext([self](std::shared_ptr<KVTDASHConnectionContext> context) {
      self->startConnectionsIfNeededWithContext(context);
    });
  });
}

// ----- The body's side

KVTDASHConnectionImpl::Requests KVTDASHConnectionImpl::requestsForStreamingBodyForGroupID(
    const std::shared_ptr<KVTDASHRequestGroupID>& groupID) {
  RecursiveMutexLock lock(monitor_);
  const auto group = groupID != nullptr ? pendingGroupLocked(groupID) : nullptr;
  // Another exchange may have drained the group already. The body then carries no requests of
  // callers.
  if (group == nullptr) return {};
  // Gives back the claim made when the exchange was started. The test keeps the count, which is
  // multiplied by the batch size elsewhere, from going below zero.
  if (group->prePostConnectionCount() > 0) {
    group->setPrePostConnectionCount(group->prePostConnectionCount() - 1);
  }
  Requests& pending = group->requests();
  Requests drawn;
  // A group larger than one batch stays in the list with the rest. For 25 requests and a batch
  // size of 10 the draws are 10, 10 and 5. After the first, 15 requests remain under two claims
  // (15 > 20 is false), so no extra exchange is started.
  if (pending.size() > batchSize_) {
    drawn.assign(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(batchSize_));
    pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(batchSize_));
    kvt_dash_connection::StampStartTimes(drawn, timingClock_->currentTimeMillis());
    return drawn;
  }
  drawn = std::move(pending);
  // A moved-from vector is valid but need not be empty, so it is emptied explicitly.
  pending.clear();
  // The local shared_ptr keeps the group alive after it leaves the list.
  std::erase(pendingRequestGroups_, group);
  // Enqueued requests only fill up a group's last batch. With a batch size of 10, 5 drawn and 8
  // enqueued, 5 of them go along and 3 keep waiting; a full batch takes none.
  if (enqueuedRequests_.has_value() && !enqueuedRequests_->empty() && drawn.size() < batchSize_) {
    const size_t room = batchSize_ - drawn.size();
    const size_t take = std::min(room, enqueuedRequests_->size());
    drawn.insert(drawn.end(), enqueuedRequests_->begin(),
                 enqueuedRequests_->begin() + static_cast<ptrdiff_t>(take));
    enqueuedRequests_->erase(enqueuedRequests_->begin(),
                             enqueuedRequests_->begin() + static_cast<ptrdiff_t>(take));
  }
  kvt_dash_connection::StampStartTimes(drawn, timingClock_->currentTimeMillis());
  return drawn;
}

// Completes the caller's list in place and serializes it. The built-in requests go in front, so
// the order becomes user cookie (if needed), client properties, then the rest. The reply is read
// in this same order, so the list must not be rearranged afterwards.
std::shared_ptr<platform::foundation::Data> KVTDASHConnectionImpl::buildServerPayloadForRequests(
    Requests& requests, const std::shared_ptr<KVTDASHConnectionContext>& context) {
  // Still empty when the client-properties request receives it, because that request has to appear
  // in the list itself. It is filled once the order is final.
  auto bodyRequests = std::make_shared<BodyRequestList>();
  requests.insert(requests.begin(),
                  clientPropertiesRequestForMutableRequests(requests, context, bodyRequests));
  const bool suppress = suppressUserState();
  const uint64_t cookie = suppress ? 0 : clientState_->userCookie();
  // Inserted after the client-properties request, yet at the front, so it comes first in the body.
  // While user state is suppressed the body carries cookie 0 without asking for a new one.
  if (!suppress && cookie == 0) requests.insert(requests.begin(), userCookieRequest());
  bodyRequests->set(requests);
  kvt_dash_connection::StampStartTimes(requests, timingClock_->currentTimeMillis());

  JavaDataOutput out;
  // The header has a fixed order: 16-bit version, 64-bit cookie, then the four strings. Nothing in
  // the stream names these fields, so both ends depend on that order.
  out.WriteShort(kvt_dash_connection::kProtocolVersion);
  out.WriteLong(static_cast<int64_t>(cookie));
  out.WriteUTF(clientDescription_->firstLanguage());
  out.WriteUTF(clientDescription_->platformID());
  out.WriteUTF(clientDescription_->softwareVersion());
  out.WriteUTF(clientDescription_->distributionChannel());
  auto self = this->self();
  for (const auto& request : requests) {
    const size_t before = out.length();
    out.WriteShort(static_cast<int16_t>(static_cast<uint16_t>(request->requestID())));
    request->asyncSerializeRequestData(out, self);
    // Counts the two bytes of the id as well: a request that writes 100 bytes is recorded as 102.
    request->setSentBytes(out.length() - before);
  }
  outgoingCount_ += static_cast<int64_t>(out.length());
  return platform::foundation::Data::create(out.bytes(), out.length());
}

void KVTDASHConnectionImpl::BodyRequestList::set(const Requests& requests) {
  platform::foundation::MutexLock lock(mutex_);
  // The list refers to the requests weakly. The client-properties request owns an observer that
  // owns this list, and the list names that very request, so strong references would form a cycle
  // that is never freed.
  requests_.assign(requests.begin(), requests.end());
}

void KVTDASHConnectionImpl::BodyRequestList::applyStatuses(
    const KVTx_RNVClientPropertiesResponseProto& reply) {
  platform::foundation::MutexLock lock(mutex_);
  const auto* statuses = reply.datarequestStatusArray();
  const size_t count = reply.datarequestStatusArray_Count();
  // Statuses are matched to requests by position alone. If the counts differ, none is applied,
  // because a shifted status would fail the wrong request.
  if (statuses == nullptr || count != requests_.size()) return;
  for (size_t i = 0; i < count; ++i) {
    // A request that no longer exists is skipped, but its position still counts, so later statuses
    // stay aligned.
    if (const auto request = requests_[i].lock()) {
      request->setResponseStatus(
          ZRCRef<KVTx_UTILStatusProto>::retain(statuses->objectAtIndexAs<KVTx_UTILStatusProto>(i)));
    }
  }
}

std::shared_ptr<KVTDASHBlocksRequest> KVTDASHConnectionImpl::userCookieRequest() {
  std::weak_ptr<KVTDASHClientState> state = clientState_;
  return KVTDASHBlocksRequest::requestWithID(
      kvt_dash_connection::kUserCookieRequestID, std::shared_ptr<platform::foundation::Data>(),
      [state](JavaDataInput& input) {
        // Read straight away on the reply thread, since the next part of the stream begins right
        // behind it. Only the adoption moves to the main queue, and it is dropped if the state is
        // gone by then.
        const auto cookie = static_cast<uint64_t>(input.ReadLong());
        platform::dispatch::Queue::main()->async([state, cookie] {
          if (const auto strong = state.lock()) strong->updateUserCookie(cookie);
        });
        // True says that the part was consumed and reading may go on with the next request.
        return true;
      });
}

std::shared_ptr<KVTDASHProtobufferRequestImpl>
KVTDASHConnectionImpl::clientPropertiesRequestForMutableRequests(
    const Requests& requests, const std::shared_ptr<KVTDASHConnectionContext>&,
    const std::shared_ptr<BodyRequestList>& bodyRequests) {
  // Becomes true when at least one request in this body has an id on the configured list. Missing
  // parameters or an empty list leave it false, and then no server token is added.
  bool requireFlagora = false;
  if (const auto group = InjectKVTNetworkParameters()) {
    if (const auto parameters = group->networkParameters()) {
      const KVTx_ZRCInt32Array* ids = parameters->flagoraServerTokenEnabledRequestTypeIdArray();
      const size_t count = parameters->flagoraServerTokenEnabledRequestTypeIdArray_Count();
      for (size_t i = 0; ids != nullptr && i < count && !requireFlagora; ++i) {
        for (const auto& request : requests) {
          if (request->requestID() == ids->valueAtIndex(i)) requireFlagora = true;
        }
      }
    }
  }
  auto proto = clientPropertiesProtoSuppressingUserState(suppressUserState(), requireFlagora);
  // Weak, so that a request still waiting for its answer does not keep the connection alive; if
  // the connection is gone, the answer is ignored.
  std::weak_ptr<KVTDASHConnectionImpl> weakSelf = self();
  auto request = KVTDASHProtobufferRequestImpl::requestWithID(
      kvt_dash_connection::kClientPropertiesRequestID, proto,
      &KVTx_RNVClientPropertiesResponseProto::kZRCClass, nullptr, platform::dispatch::Queue::main(),
      [weakSelf](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>&) {
        if (const auto self = weakSelf.lock()) {
          self->handleClientPropertiesResponse(
              static_cast<const KVTx_RNVClientPropertiesResponseProto*>(response.get()));
        }
      });
  // The statuses decide whether later parts of this very reply exist, so they are applied on
  // the reply thread as soon as the client-properties part is read; applied later on the main
  // queue, a part the server left out would be read as present and fail the whole rest.
  request->setReadObserver([bodyRequests](const ZRCRef<KVTx_ZRCMessage>& response) {
    if (response == nullptr) return;
    bodyRequests->applyStatuses(
        static_cast<const KVTx_RNVClientPropertiesResponseProto&>(*response));
  });
  return request;
}

// Collects what the server is told about this client. Optional texts are set only when nonempty,
// so an absent field means "not known" rather than an empty value.
ZRCRef<KVTx_RNVClientPropertiesRequestProto>
KVTDASHConnectionImpl::clientPropertiesProtoSuppressingUserState(bool suppress,
                                                                 bool requireFlagoraServerToken) {
  auto proto = KVTx_RNVClientPropertiesRequestProto::create();
  const KVTDASHClientDescription& description = *clientDescription_;
  const uint64_t tokens = description.enabledRNVTokens();
  if (auto cohort = clientState_->clientCohort(); cohort.has_value() && !cohort->empty()) {
    proto->setCohort(*cohort);
  }
  if (auto country = legalCountry(); country.has_value() && !country->empty()) {
    proto->setLegalCountry(*country);
  }
  // Carrier lookup is off in the cellular information: it never has an MCC-MNC to report.
  proto->setGzipEnabled(true);
  proto->setApplicationName(description.bundleID());
  proto->setVoiceSearchEnabled(voiceSearchEnabled());
  proto->setMapTileCacheType(RNVClientPropertiesRequestProto_MapTileCacheType_PerAppCache);
  if (const std::string version = description.SDKAppVersion(); !version.empty()) {
    proto->setApiApplicationVersion(version);
  }
  if (const std::string version = description.basedOnRNVVersion(); !version.empty()) {
    proto->setBasedOnRnvVersion(version);
  }
  if (const auto ids = experimentIDs(); !ids.empty())
    proto->setExperimentIdArray(kvt_dash_connection::Int32Array(ids));
  if (const auto ids = triggerExperimentIDs().value_or(std::vector<int32_t>{}); !ids.empty()) {
    proto->setTriggerExperimentIdArray(kvt_dash_connection::Int32Array(ids));
  }
  auto fingerprint = KVTx_RNVIosAppFingerprintProto::create();
  if (const std::string key = description.APIKey(); !key.empty()) fingerprint->setApiKey(key);
  fingerprint->setBundleId(description.bundleID());
  proto->setIosApiAppFingerprint(fingerprint);
  if ((tokens & kKVTRNVTokenCrumbet) != 0) {
    // Set outside the test for suppressed user state, so unlike the Biskel token it is sent in
    // both modes. The flag goes out even when there is no cookie yet.
    proto->setCrumbetCookieEnabled(true);
    if (const auto cookie = clientState_->crumbetCookie()) proto->setCrumbetNidCookie(*cookie);
  }
  // While user state is suppressed, the token and the details of screen, navigation use, system
  // version and cellular abilities are all left out.
  if (!suppress) {
    if ((tokens & kKVTRNVTokenBiskel) != 0) {
      proto->setBiskelTokenEnabled(true);
      ZRCRef<KVTx_RNVBiskelTokenProto> token = clientState_->biskelToken();
      // With the token enabled but none stored, an empty message is sent instead of no field.
      proto->setBiskelToken(token != nullptr ? token : KVTx_RNVBiskelTokenProto::create());
    }
    proto->setScreenPixelDensity(static_cast<RNVClientPropertiesRequestProto_ScreenPixelDensity>(
        description.screenDensity()));
    auto density = KVTx_RNVClientInformation_PixelDensity::create();
    density->setIosScreenScale(
        static_cast<RNVClientInformation_PixelDensity_IosScreenScale>(description.screenScale()));
    proto->setPixelDensity(density);
    proto->setNavigationUsage(
        static_cast<RNVClientPropertiesRequestProto_NavigationUsage>(navUsage()));
    proto->setOsVersion(description.osVersion());
    proto->setVoiceCellularDevice(hasCellularVoice_);
    proto->setDataCellularDevice(hasCellularData_);
  }
  proto->setAttributedUgcDisabled(clientState_->attributedUGCDisabled());
  if (const auto monitor = InjectKVTNetworkMonitoring(KVTMapSessionIDMake())) {
    proto->setNetworkType(static_cast<RNVNetworkType>(monitor->networkType()));
  }
  if (const auto radio = KVTCellularInfo::currentRadioAccessTechnology()) {
    proto->setCellNetworkType(
        static_cast<RNVCellNetworkType>(KVTCellNetworkTypeForRadioAccessTechnology(*radio)));
  }
  // The description already holds the schema's numbers, for example 500 for a release build, so a
  // cast is enough here.
  proto->setClientType(static_cast<RNVClientInformation_ClientType>(description.clientType()));
  proto->setReleaseLevel(static_cast<RNVReleaseLevel>(description.releaseLevel()));
  const std::string clientVersion = description.clientVersion();
  // Without a client version of its own, the software version is reported, so this field is always
  // set.
  proto->setClientVersion(!clientVersion.empty() ? clientVersion : description.softwareVersion());
  if (auto context = clientState_->automotiveContext()) proto->setAutomotiveContext(context);
  if (requireFlagoraServerToken) {
    if (const auto group = InjectKVTLoggingParameters()) {
      if (const auto parameters = group->loggingParameters();
          parameters != nullptr && !parameters->tidemixServerToken().empty()) {
        auto tokensArray = ZRCObjectArray::array();
        tokensArray->addObject(ZRCString::create(parameters->tidemixServerToken()));
        proto->setServerTokenArray(tokensArray);
      }
    }
  }
  return proto;
}

// Runs on the main queue. A null response, as after a failure, skips the updates but still reaches
// the end, where held-back requests get another chance to start.
void KVTDASHConnectionImpl::handleClientPropertiesResponse(
    const KVTx_RNVClientPropertiesResponseProto* response) {
  if (response != nullptr) {
    // The reset comes before the state is updated; the other way round it could wipe values that
    // this same reply has just brought.
    if (const auto controller = serverResetController(); controller && response->hasResetSignal()) {
      controller->resetPersistedClientParametersIfNeededWithResetSignal(response->resetSignal());
    }
    clientState_->updateFromRNVClientPropertiesResponseProto(*response, suppressUserState());
    if (response->hasServerVersionMetadata()) {
      ZRCRef<LOGRNVServerVersionMetadata> metadata =
          ZRCRef<LOGRNVServerVersionMetadata>::retain(response->serverVersionMetadata());
      platform::foundation::Dictionary userInfo;
      // Without bytes the metadata key is left out, so observers must be ready for its absence.
      if (ZRCRef<ZRCBytes> bytes = metadata->data()) {
        userInfo.emplace(kDASHConnectionServerVersionMetadataKey,
                         platform::foundation::Value(
                             platform::foundation::Data::create(bytes->bytes(), bytes->length())));
      }
      userInfo.emplace(kDASHConnectionRequestIDsKey,
                       platform::foundation::Value(platform::foundation::Array{}));
      platform::foundation::NotificationCenter::defaultCenter()->postNotification(
          kDASHConnectionServerVersionMetadataUpdatedNotification, shared_from_this(),
          std::move(userInfo));
      if (const auto tracker = InjectKVTServerVersionMetadataTracking(KVTMapSessionIDMake())) {
        tracker->updateWithServerVersionMetadata(metadata);
      }
    }
  }
  // Requests held back while cookies were missing may go now.
  auto self = this->self();
  retrieveContext([self](std::shared_ptr<KVTDASHConnectionContext> context) {
    // The cookie state must be refreshed before the start loop runs, or the loop would still go by
    // the old value and hold the requests back.
    self->updateWaitingForCookiesWithContext(context);
    self->startConnectionsIfNeededWithContext(context);
  });
}

// Judges the reply as a whole and then walks the sent requests in order, giving each either a
// failure or its part of the stream. The first broken part sets connectionError, and every later
// request fails with it. With five requests and a wrong id on the third, readRequest() tells the
// third, and the fourth and fifth get code 100 from the loop.
void KVTDASHConnectionImpl::handleReply(JavaDataInput& input, const std::optional<Error>& error,
                                        KVTDASHStreamingCompletionContext& completion,
                                        const std::shared_ptr<KVTDASHStreamingBody>& body,
                                        const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                                        bool asConnectionCheck,
                                        const std::function<void(bool)>& serverCallback) {
  const auto reportFailure = [&](const Error& failure) {
    // Starts from the configured URL and prefers the one the fetcher's request carries, if there
    // is one.
    std::optional<std::string> url = serverURL();
    if (fetcher != nullptr) {
      if (const auto request = fetcher->request(); request.has_value() && request->url()) {
        url = request->url()->absoluteString();
      }
    }
    failureLog_.report(url, failure);
  };
  std::optional<Error> connectionError = error;
  // A reply whose reading ran out of bytes because its fetch failed (a stall, a reset) is said
  // as that failure: running out is its consequence, not a sign of the service's kind.
  std::optional<Error> cutShortBy;
  if (!connectionError.has_value()) {
    const auto headers = fetcher != nullptr ? fetcher->responseHeaders() : std::nullopt;
    const std::optional<std::string> contentType =
        headers.has_value() ? headers->value("Content-Type") : std::nullopt;
    // A missing header compares unequal too, so a reply without a content type is refused like one
    // with the wrong type.
    if (contentType != kvt_dash_connection::kContentType) {
      connectionError = kvt_dash_connection::ConnectionError(100);
    } else {
      try {
        if (input.ReadShort() != kvt_dash_connection::kProtocolVersion)
          connectionError = kvt_dash_connection::ConnectionError(100);
      } catch (const kvtcore::utils::DataInputProvider::NotEnoughDataException&) {
        connectionError = kvt_dash_connection::ConnectionError(100);
        cutShortBy = completion.fetchError();
      }
    }
  }
  // Fixed before any part is read: a malformed part later on fails requests but does not turn a
  // connection check into a failure.
  const bool success = !connectionError.has_value();
  // The log names the failed fetch when that is what cut the reply short, while the requests
  // themselves are given code 100.
  if (!success) reportFailure(cutShortBy.value_or(*connectionError));

  // In the order of the body, built-in requests included, which is the order of the parts in the
  // reply.
  const Requests requests = body->sentRequests();
  std::map<std::string, std::string> responseHeaders;
  if (fetcher != nullptr) {
    if (const auto headers = fetcher->responseHeaders()) {
      for (const auto& [name, value] : headers->fields()) responseHeaders[name] = value;
    }
  }
  const auto logger = InjectKVTAnalyticsLogging(KVTMapSessionIDMake());
  const auto dimensions = KVTDASHNetworkLoggingDimensions();
  auto self = this->self();
  for (const auto& request : requests) {
    const int32_t id = request->requestID();
    const int64_t start = request->startTime();
    if (start == 0 && id != kvt_dash_connection::kClientPropertiesRequestID) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Request %d is missing a startTime.", id);
    }
    if (logger != nullptr) {
      // Taken when the loop reaches this request, so the time spent reading earlier parts counts
      // towards later ones.
      const int64_t elapsed = timingClock_->currentTimeMillis() - start;
      auto latencyDimensions = KVTx_RnvRavelogCountersDimensions::create();
      // The dimension is an enumeration: an id it does not list is left out.
      if (RNVDataRequestProto_RequestId_IsValidValue(id)) {
        latencyDimensions->setRequestId(static_cast<RNVDataRequestProto_RequestId>(id));
      }
      latencyDimensions->setBatchSize(static_cast<int32_t>(requests.size()));
      logger->logElapsedTime(elapsed,
                             KVTRavelogCounterName(kvt_dash_connection::kNetworkLatencyCounter), 1,
                             latencyDimensions.get());
      if (const auto name = KVTRequestPerformanceCounterName("NetworkLatency", id)) {
        logger->logElapsedTime(elapsed, *name, 1, dimensions.get());
      }
      KVTLogServerTimingMetricsFromResponseHeadersForRequestID(logger.get(), responseHeaders, id,
                                                               dimensions.get());
      if (const auto name = KVTRequestPerformanceCounterName("SentBytes", id)) {
        logger->logCounterIncrement(*name, static_cast<int64_t>(request->sentBytes()), 1,
                                    dimensions.get());
      }
    }
    // Once the stream is broken its position can no longer be relied on, so nothing more is read
    // from it and the remaining requests only learn the error.
    if (connectionError.has_value()) {
      request->asyncRequestFailed(*connectionError, self);
      continue;
    }
    // Must be tested before reading: the server wrote nothing for this request, so the next bytes
    // belong to the following one. It is looked up at this point and not ahead of the loop,
    // because reading the client-properties part in an earlier turn is what sets these statuses.
    if (const auto status = request->responseStatus(); status != nullptr && status->hasCode()) {
      // The server left this request's part out of the reply.
      request->asyncRequestFailed(serverErrorFromRequest(*request), self);
      continue;
    }
    if (!readRequest(request, input)) connectionError = kvt_dash_connection::ConnectionError(100);
  }
  if (success && connectionError.has_value()) {
    // The reply broke off after its version. A service's malformed part is the request's
    // business; a fetch that failed (not one stopped here) is the host's.
    if (const std::optional<Error> failure = completion.fetchError();
        failure.has_value() && !kvt_dash_connection::IsStoppedFetch(*failure)) {
      reportFailure(*failure);
    }
  }

  // Queued before the wait below, so the caller of a connection check does not have to sit through
  // it.
  if (serverCallback != nullptr) {
    platform::dispatch::Queue::main()->async(
        [serverCallback, success] { serverCallback(success); });
  }
  completion.waitForCompletionWithTimeout(kvt_dash_connection::kCompletionWaitSeconds);
  writeLogResponseBodyForFetcher(fetcher.get());
  // Comes last, since the body's references to its requests are of no more use once every request
  // has had its answer.
  body->releaseRequests();
}

// Checks that the next part belongs to this request and lets the request read it. False tells the
// caller that the stream cannot be used any further.
bool KVTDASHConnectionImpl::readRequest(const std::shared_ptr<KVTDASHConnectionRequest>& request,
                                        JavaDataInput& input) {
  uint16_t id;
  try {
    id = static_cast<uint16_t>(input.ReadShort());
  } catch (const kvtcore::utils::DataInputProvider::NotEnoughDataException&) {
    request->asyncRequestFailed(kvt_dash_connection::ConnectionError(100), self());
    return false;
  }
  // Both sides are compared as unsigned 16-bit values because the id travels as a signed short. An
  // id of 40000 is read back as -25536, and the casts turn both into 40000.
  if (id != static_cast<uint16_t>(request->requestID())) {
    request->asyncRequestFailed(kvt_dash_connection::ConnectionError(100), self());
    return false;
  }
  try {
    // The request decides how many bytes to consume. Its false has the same effect as a wrong id:
    // every request after it fails.
    return request->asyncReadResponse(input, self());
  } catch (const kvtcore::utils::DataInputProvider::NotEnoughDataException&) {
    // The request's own reading ran out of bytes; it has not been told, and the rest of the
    // stream is unusable.
    return false;
  }
}

// Carries the server's own status code to the request. Code 0 stands in if there is no status,
// though the reply loop calls this only for a status that has a code.
Error KVTDASHConnectionImpl::serverErrorFromRequest(const KVTDASHConnectionRequest& request) {
  const auto status = request.responseStatus();
  return Error(kGenericServerErrorDomain, status != nullptr ? status->code() : 0);
}
