/*
 * Fakes the network layer in memory so tests can play the server: nothing here opens a connection.
 * The provider builds connections, requests, client descriptions and fetchers; a scoped object
 * installs it for a test's lifetime. Code under test sends requests into a connection, which
 * queues them, and the test takes them out and answers or fails them, which posts the handler to a
 * dispatch queue. Connections also log calls such as sends and suspensions as strings, so a test
 * can check their order. Mutable state sits behind a mutex in each object, because tests and
 * dispatch queues may touch it from different threads.
 */
#include "sdk/testing/network_stand_ins.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform_messages/message.h"
#include "schemas/logging_flags/server_version.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/startup_stand_ins.h"

using platform::foundation::Error;
using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {
// Being constexpr with static storage, the array can appear in the constinit initialiser of kClass
// below.
constexpr std::string_view kMonitorProtocols[] = {"KVTNetworkMonitoring"};
constexpr std::string_view kTrackerProtocols[] = {"KVTServerVersionMetadataTracking",
                                                  "KVTServerVersionMetadataInspecting"};
}  // namespace

// constinit makes the compiler reject any initialiser that needs run-time work, so the class
// object is ready before dynamic initialisation in any other source begins.
constinit const ObjectClass KVTTestNetworkMonitor::kClass{"KVTTestNetworkMonitor", &Object::kClass,
                                                          kMonitorProtocols};
constinit const ObjectClass KVTTestServerVersionMetadataTracker::kClass{
    "KVTTestServerVersionMetadataTracker", &Object::kClass, kTrackerProtocols};

// ----- Client state

void KVTTestDASHClientState::setCrumbetMonitor(
    std::weak_ptr<KVTDASHClientStateCrumbetMonitor> monitor) {
  MutexLock lock(mutex_);
  // Held weakly, so registering a monitor does not keep it alive.
  monitor_ = std::move(monitor);
}

std::optional<std::string> KVTTestDASHClientState::crumbetCookie() const {
  MutexLock lock(mutex_);
  return cookie_;
}

// Stores the value without calling the monitor. A test that wants the monitor to react has to
// fetch it through crumbetMonitor() and call it.
void KVTTestDASHClientState::setCrumbetCookie(std::optional<std::string> cookie) {
  MutexLock lock(mutex_);
  cookie_ = std::move(cookie);
}

std::shared_ptr<KVTDASHClientStateCrumbetMonitor> KVTTestDASHClientState::crumbetMonitor() const {
  MutexLock lock(mutex_);
  // Gives the caller a strong reference, or null if no monitor was set or the last owner has
  // released it.
  return monitor_.lock();
}

// ----- Requests

KVTTestDASHProtobufferRequest::KVTTestDASHProtobufferRequest(
    uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer, const ZRCClass* responseProtoClass,
    std::shared_ptr<Object> transportContext,
    std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler)
    : KVTDASHProtobufferRequest(requestID, std::move(transportContext)),
      protobuffer_(std::move(protobuffer)), responseProtoClass_(responseProtoClass),
      handlerQueue_(std::move(handlerQueue)), handler_(std::move(handler)) {}

ZRCRef<KVTx_ZRCMessage> KVTTestDASHProtobufferRequest::protobuffer() const {
  return protobuffer_;
}

// Passes the reply through unchanged with no error, so a null reply reaches the handler as null
// with nullopt.
void KVTTestDASHProtobufferRequest::answer(ZRCRef<KVTx_ZRCMessage> reply) {
  finish(std::move(reply), std::nullopt);
}

// Takes the route of a real wire reply: the bytes are parsed as the response class given when the
// request was made. Bytes that do not parse still use up the handler, which then gets a null reply
// and a connection-domain error.
void KVTTestDASHProtobufferRequest::answerWithData(std::string_view bytes) {
  std::optional<Error> parseError;
  ZRCRef<KVTx_ZRCMessage> reply =
      ZRCParseMessageFromData(responseProtoClass_, bytes, nullptr, &parseError);
  if (reply == nullptr) {
    finish(nullptr, Error(kKVTDASHConnectionErrorDomain, 101));
    return;
  }
  finish(std::move(reply), std::nullopt);
}

void KVTTestDASHProtobufferRequest::fail(Error error) {
  finish(nullptr, std::move(error));
}

// Common end of answer(), answerWithData() and fail(). A request delivers one result at most, and
// the handler runs later on a queue, not inside this call.
void KVTTestDASHProtobufferRequest::finish(ZRCRef<KVTx_ZRCMessage> reply,
                                           std::optional<Error> error) {
  Handler handler;
  {
    MutexLock lock(mutex_);
    // Taking the handler and clearing the member in one locked step decides races: if two threads
    // answer together, one gets the handler and the other sees null. The lock is released before
    // anything else happens, so the handler never runs under it.
    handler = std::exchange(handler_, nullptr);
  }
  // Reached on a second answer, and also on the first one if the request was created with an empty
  // handler. The first result stands; this one is reported and dropped.
  if (handler == nullptr) {
    KVTReportErrorInternal(true, __func__, __FILE__, __LINE__, "handler",
                           "Request %d was answered twice.", requestID());
    return;
  }
  // Captures the handler and its results but not this, so the request may be released before the
  // queue gets to the call.
  auto call = [handler = std::move(handler), reply = std::move(reply), error = std::move(error)] {
    handler(reply, error);
  };
  if (handlerQueue_ != nullptr) {
    handlerQueue_->async(std::move(call));
  } else {
    // Without a queue of its own the request answers on the main queue, so a test must let that
    // queue run before it can see the result.
    platform::dispatch::Queue::main()->async(std::move(call));
  }
}

// ----- Connection

KVTTestDASHConnection::KVTTestDASHConnection() = default;
// Inside the parentheses the name means the parameter, outside it the member. makeConnection()
// reads the member back afterwards.
KVTTestDASHConnection::KVTTestDASHConnection(Arguments arguments)
    : arguments(std::move(arguments)) {}
KVTTestDASHConnection::~KVTTestDASHConnection() = default;

// Differs from enqueueRequest() just in the word it logs; both share the same queues. A null
// request is logged as -1, which no uint16_t request ID can equal.
void KVTTestDASHConnection::sendRequest(std::shared_ptr<KVTDASHConnectionRequest> request) {
  MutexLock lock(mutex_);
  events_.push_back("send " + std::to_string(request != nullptr ? request->requestID() : -1));
  if (suspended_) {
    // Held requests stay invisible to takeRequest() and pendingRequestCount() until
    // resumeSending() moves them over.
    held_.push_back(std::move(request));
  } else {
    pending_.push_back(std::move(request));
  }
}

void KVTTestDASHConnection::enqueueRequest(std::shared_ptr<KVTDASHConnectionRequest> request) {
  MutexLock lock(mutex_);
  events_.push_back("enqueue " + std::to_string(request != nullptr ? request->requestID() : -1));
  if (suspended_) {
    held_.push_back(std::move(request));
  } else {
    pending_.push_back(std::move(request));
  }
}

// Reports false to every caller, asynchronously on the main queue, so the completion never runs
// before this function returns.
void KVTTestDASHConnection::checkConnection(std::function<void(bool)> completion) {
  if (!completion) return;
  platform::dispatch::Queue::main()->async(
      [completion = std::move(completion)] { completion(false); });
}

void KVTTestDASHConnection::addRequestHook(RequestHook hook) {
  // Empty hooks are dropped here, so whoever goes through requestHooks() can call each entry
  // without checking it.
  if (!hook) return;
  MutexLock lock(mutex_);
  hooks_.push_back(std::move(hook));
}

void KVTTestDASHConnection::clearRequestHooks() {
  MutexLock lock(mutex_);
  hooks_.clear();
}

// Returns a copy, so hooks can be called without the lock and may themselves add or clear hooks.
// Sending does not run them; a test has to do that itself.
std::vector<KVTDASHConnection::RequestHook> KVTTestDASHConnection::requestHooks() const {
  MutexLock lock(mutex_);
  return hooks_;
}

// Either pointer may be null when the caller wants just one of the counts.
void KVTTestDASHConnection::getOutgoingByteCount(int64_t* outgoing, int64_t* incoming) const {
  if (outgoing != nullptr) *outgoing = 0;
  if (incoming != nullptr) *incoming = 0;
}

std::optional<std::string> KVTTestDASHConnection::serverURL() const {
  MutexLock lock(mutex_);
  return serverURL_;
}

void KVTTestDASHConnection::setServerURL(std::optional<std::string> url) {
  MutexLock lock(mutex_);
  serverURL_ = std::move(url);
}

size_t KVTTestDASHConnection::numberOfBatchesInSuspension() const {
  MutexLock lock(mutex_);
  // Rounds up to batches of 50: 0 held requests give 0, 1 to 50 give 1, and 51 give (51 + 49) / 50
  // = 2.
  return (held_.size() + 49) / 50;
}

int32_t KVTTestDASHConnection::navUsage() const {
  MutexLock lock(mutex_);
  return navUsage_;
}

void KVTTestDASHConnection::setNavUsage(int32_t usage) {
  MutexLock lock(mutex_);
  navUsage_ = usage;
}

std::vector<int32_t> KVTTestDASHConnection::experimentIDs() const {
  MutexLock lock(mutex_);
  return experimentIDs_;
}

void KVTTestDASHConnection::setExperimentIDs(std::vector<int32_t> identifiers) {
  MutexLock lock(mutex_);
  experimentIDs_ = std::move(identifiers);
}

bool KVTTestDASHConnection::suppressUserState() const {
  MutexLock lock(mutex_);
  return suppressUserState_;
}

void KVTTestDASHConnection::setSuppressUserState(bool suppress) {
  MutexLock lock(mutex_);
  suppressUserState_ = suppress;
}

void KVTTestDASHConnection::setLocationDescriptors(
    std::vector<ZRCRef<KVTx_LOCULocationDescriptor>> descriptors) {
  MutexLock lock(mutex_);
  locationDescriptors_ = std::move(descriptors);
}

std::vector<ZRCRef<KVTx_LOCULocationDescriptor>>
KVTTestDASHConnection::locationDescriptors() const {
  MutexLock lock(mutex_);
  return locationDescriptors_;
}

// Suspension is a flag, not a counter: after two suspends a single resume releases everything,
// though both calls are logged.
void KVTTestDASHConnection::suspendSending() {
  MutexLock lock(mutex_);
  events_.push_back("suspend");
  suspended_ = true;
}

void KVTTestDASHConnection::resumeSending() {
  MutexLock lock(mutex_);
  events_.push_back("resume");
  // The call is logged before this check, so a resume with nothing suspended still shows up in
  // events().
  if (!suspended_) return;
  suspended_ = false;
  // Held requests go behind those already pending, in sending order. Send 1, suspend, send 2, send
  // 3, resume leaves 1, 2, 3 for takeRequest().
  for (auto& request : held_) pending_.push_back(std::move(request));
  // The loop leaves moved-from null pointers behind. Without the clear they would count as batches
  // and be queued again at the next resume.
  held_.clear();
}

void KVTTestDASHConnection::setVoiceSearchEnabled(bool enabled) {
  MutexLock lock(mutex_);
  // Logged on every call, even when the setting does not change.
  events_.push_back(enabled ? "voice search on" : "voice search off");
  voiceSearchEnabled_ = enabled;
}

std::shared_ptr<KVTDASHClientDescription> KVTTestDASHConnection::clientDescription() const {
  MutexLock lock(mutex_);
  return clientDescription_;
}

std::shared_ptr<KVTDASHClientState> KVTTestDASHConnection::clientState() const {
  MutexLock lock(mutex_);
  return clientState_;
}

void KVTTestDASHConnection::setServerResetController(
    std::shared_ptr<KVTServerResetController> controller) {
  MutexLock lock(mutex_);
  events_.push_back("reset controller");
  resetController_ = std::move(controller);
}

std::shared_ptr<KVTServerResetController> KVTTestDASHConnection::serverResetController() const {
  MutexLock lock(mutex_);
  return resetController_;
}

std::shared_ptr<KVTSessionFetcherService> KVTTestDASHConnection::fetcherService() const {
  MutexLock lock(mutex_);
  return fetcherService_;
}

std::optional<std::string> KVTTestDASHConnection::legalCountry() const {
  MutexLock lock(mutex_);
  return legalCountry_;
}

// Keeps nullopt and an empty list apart, so a test can tell "no list" from "a list with nothing in
// it".
void KVTTestDASHConnection::setTriggerExperimentIDs(
    std::optional<std::vector<int32_t>> identifiers) {
  MutexLock lock(mutex_);
  triggerExperimentIDs_ = std::move(identifiers);
}

size_t KVTTestDASHConnection::pendingRequestCount() const {
  MutexLock lock(mutex_);
  return pending_.size();
}

// Hands out the oldest pending request and removes it, or returns null at once when none is
// pending; it does not wait for one to arrive.
std::shared_ptr<KVTDASHConnectionRequest> KVTTestDASHConnection::takeRequest() {
  MutexLock lock(mutex_);
  if (pending_.empty()) return nullptr;
  auto request = std::move(pending_.front());
  pending_.pop_front();
  return request;
}

std::shared_ptr<KVTTestDASHProtobufferRequest> KVTTestDASHConnection::takeProtobufferRequest() {
  // The request leaves the queue before its type is checked. If the front one is of another kind,
  // the result is null and that request is gone from the queue, so use takeRequest() where kinds
  // are mixed.
  return std::dynamic_pointer_cast<KVTTestDASHProtobufferRequest>(takeRequest());
}

bool KVTTestDASHConnection::isSuspended() const {
  MutexLock lock(mutex_);
  return suspended_;
}

// A snapshot by value; later calls on the connection do not change it.
std::vector<std::string> KVTTestDASHConnection::events() const {
  MutexLock lock(mutex_);
  return events_;
}

bool KVTTestDASHConnection::voiceSearchEnabled() const {
  MutexLock lock(mutex_);
  return voiceSearchEnabled_;
}

std::optional<std::vector<int32_t>> KVTTestDASHConnection::triggerExperimentIDs() const {
  MutexLock lock(mutex_);
  return triggerExperimentIDs_;
}

void KVTTestDASHConnection::setClientDescription(
    std::shared_ptr<KVTDASHClientDescription> description) {
  MutexLock lock(mutex_);
  clientDescription_ = std::move(description);
}

void KVTTestDASHConnection::setClientState(std::shared_ptr<KVTDASHClientState> state) {
  MutexLock lock(mutex_);
  clientState_ = std::move(state);
}

void KVTTestDASHConnection::setFetcherService(std::shared_ptr<KVTSessionFetcherService> service) {
  MutexLock lock(mutex_);
  fetcherService_ = std::move(service);
}

void KVTTestDASHConnection::setLegalCountry(std::optional<std::string> country) {
  MutexLock lock(mutex_);
  legalCountry_ = std::move(country);
}

// ----- Monitor

void KVTTestNetworkMonitor::setServerURL(std::string url) {
  MutexLock lock(mutex_);
  serverURL_ = std::move(url);
}

// Just records that checking was requested, for isChecking(). No check runs, and the post methods
// below work whatever the flag says.
void KVTTestNetworkMonitor::startReachabilityCheck() {
  MutexLock lock(mutex_);
  checking_ = true;
}

void KVTTestNetworkMonitor::stopReachabilityCheck() {
  MutexLock lock(mutex_);
  checking_ = false;
}

int32_t KVTTestNetworkMonitor::networkType() const {
  MutexLock lock(mutex_);
  return networkType_;
}

// Changes the value without telling observers; a test that needs them to notice must also post one
// of the notifications.
void KVTTestNetworkMonitor::setNetworkType(int32_t type) {
  MutexLock lock(mutex_);
  networkType_ = type;
}

std::string KVTTestNetworkMonitor::serverURL() const {
  MutexLock lock(mutex_);
  return serverURL_;
}

bool KVTTestNetworkMonitor::isChecking() const {
  MutexLock lock(mutex_);
  return checking_;
}

// The monitor must be owned by a shared_ptr, or shared_from_this() throws. mutex_ is not held
// while posting, so an observer may call back into networkType() or serverURL().
void KVTTestNetworkMonitor::postNetworkLost() {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTNetworkMonitoringNetworkLost, shared_from_this());
}

void KVTTestNetworkMonitor::postNetworkFound() {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTNetworkMonitoringNetworkFound, shared_from_this());
}

// ----- Server version tracker

ZRCRef<LOGRNVServerVersionMetadata>
KVTTestServerVersionMetadataTracker::serverVersionMetadataOnlyUsingInitialValue(bool onlyInitial) {
  MutexLock lock(mutex_);
  // The two slots are independent, with no fallback between them: after an update alone, asking
  // for the initial value still returns whatever setInitialMetadata() last stored.
  return onlyInitial ? initial_ : current_;
}

void KVTTestServerVersionMetadataTracker::updateWithServerVersionMetadata(
    ZRCRef<LOGRNVServerVersionMetadata> metadata) {
  MutexLock lock(mutex_);
  current_ = std::move(metadata);
}

void KVTTestServerVersionMetadataTracker::setInitialMetadata(
    ZRCRef<LOGRNVServerVersionMetadata> metadata) {
  MutexLock lock(mutex_);
  initial_ = std::move(metadata);
}

void KVTTestServerVersionMetadataTracker::setCurrentMetadata(
    ZRCRef<LOGRNVServerVersionMetadata> metadata) {
  MutexLock lock(mutex_);
  current_ = std::move(metadata);
}

// ----- Provider

std::shared_ptr<KVTDASHClientState> KVTTestNetworkProvider::defaultClientState() {
  // The same object that makeConnection() gives to each connection, so a cookie set through one is
  // seen through the others, unless a test swaps the state with setClientState().
  return clientState_;
}

std::shared_ptr<KVTDASHClientDescription> KVTTestNetworkProvider::makeClientDescription(
    std::vector<std::string> languages, int32_t enabledRNVTokens, int32_t kvtReleaseLevel,
    std::string distributionChannel, std::string SDKVersion, std::string coreVersion,
    std::string clientVersion, int32_t kvtClientType, std::string APIKey) {
  // Arguments is filled by position. Four strings in a row and neighbouring integers mean that
  // swapped values would still compile, so keep this order in step with the struct.
  return std::make_shared<KVTTestDASHClientDescription>(KVTTestDASHClientDescription::Arguments{
      std::move(languages), enabledRNVTokens, kvtReleaseLevel, std::move(distributionChannel),
      std::move(SDKVersion), std::move(coreVersion), std::move(clientVersion), kvtClientType,
      std::move(APIKey)});
}

std::shared_ptr<KVTDASHProtobufferRequest> KVTTestNetworkProvider::makeProtobufferRequest(
    uint16_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer, const ZRCClass* responseProtoClass,
    std::shared_ptr<Object> transportContext,
    std::shared_ptr<platform::dispatch::Queue> handlerQueue,
    KVTDASHProtobufferRequest::Handler handler) {
  return std::make_shared<KVTTestDASHProtobufferRequest>(
      requestID, std::move(protobuffer), responseProtoClass, std::move(transportContext),
      std::move(handlerQueue), std::move(handler));
}

std::shared_ptr<KVTDASHConnection> KVTTestNetworkProvider::makeConnection(
    std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::shared_ptr<KVTDASHClientDescriptionConfiguration> clientDescriptionConfiguration,
    std::shared_ptr<KVTDASHConnectionServerConfiguration> connectionServerConfiguration,
    std::shared_ptr<KVTNetworkRequestCUITagger> networkRequestCUITagger,
    std::shared_ptr<KVTSessionFetcherService> sessionFetcherService,
    std::shared_ptr<KVTTimingClock> timingClock) {
  auto connection = std::make_shared<KVTTestDASHConnection>(KVTTestDASHConnection::Arguments{
      std::move(cellularInfo), std::move(clientDescriptionConfiguration),
      std::move(connectionServerConfiguration), std::move(networkRequestCUITagger),
      std::move(sessionFetcherService), std::move(timingClock)});
  // Read from connection->arguments because the parameters were moved from above and are now
  // empty.
  connection->setFetcherService(connection->arguments.sessionFetcherService);
  connection->setClientState(clientState_);
  // A null configuration is allowed; the connection then keeps the description it was constructed
  // with.
  if (connection->arguments.clientDescriptionConfiguration != nullptr) {
    connection->setClientDescription(
        connection->arguments.clientDescriptionConfiguration->clientDescription());
  }
  MutexLock lock(mutex_);
  // Recorded after setup, so a thread calling connections() never sees a half-configured one. The
  // list holds strong references, which keeps connections inspectable after the code under test
  // drops them.
  connections_.push_back(connection);
  return connection;
}

int32_t
KVTTestNetworkProvider::cellNetworkTypeForRadioType(std::string_view radioAccessTechnology) {
  MutexLock lock(mutex_);
  // Searching with a string_view avoids building a string, and needs a map whose comparison
  // accepts both types. Unlike operator[], find() adds no entry; unregistered names give 0.
  auto it = cellTypes_.find(radioAccessTechnology);
  return it == cellTypes_.end() ? 0 : it->second;
}

void KVTTestNetworkProvider::setCellNetworkType(std::string radioAccessTechnology, int32_t type) {
  MutexLock lock(mutex_);
  cellTypes_[std::move(radioAccessTechnology)] = type;
}

std::vector<std::shared_ptr<KVTTestDASHConnection>> KVTTestNetworkProvider::connections() const {
  MutexLock lock(mutex_);
  return connections_;
}

// Installs the provider and keeps the one it replaces. provider_ must be declared before
// previous_, since members are initialised in declaration order and this initialiser reads it.
KVTScopedNetworkProvider::KVTScopedNetworkProvider()
    : previous_(KVTSetNetworkProvider(provider_)) {}

KVTScopedNetworkProvider::~KVTScopedNetworkProvider() {
  // Nested scopes must end in reverse order. If B is created inside A, ending B brings back A's
  // provider and ending A the earlier one; ending A first would leave A's provider installed after
  // both are gone.
  KVTSetNetworkProvider(previous_);
}

std::shared_ptr<KVTHybridFetcher> KVTTestNetworkProvider::makeHybridFetcher(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTDASHClientDescription> clientDescription,
    std::shared_ptr<KVTDASHClientState> clientState, std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::optional<std::string> GRPCAPIKey) {
  // The inputs are stored on the fetcher for tests to inspect. The provider keeps no list of
  // fetchers, so a test reaches this one through the code that asked for it.
  auto fetcher = std::make_shared<KVTTestHybridFetcher>();
  fetcher->connection = std::move(connection);
  fetcher->clientDescription_ = std::move(clientDescription);
  fetcher->clientState_ = std::move(clientState);
  fetcher->cellularInfo = std::move(cellularInfo);
  fetcher->GRPCAPIKey = std::move(GRPCAPIKey);
  return fetcher;
}

std::shared_ptr<KVTServerResetController> KVTTestNetworkProvider::makeServerResetController(
    std::shared_ptr<KVTClientParameters> clientParameters,
    std::shared_ptr<KVTMapsRavelogClient> logger) {
  return std::make_shared<KVTTestServerResetController>(std::move(clientParameters),
                                                        std::move(logger));
}

// For code that gets its connection from the registry instead of the provider. The returned
// pointer is the bound object itself, so the test can take requests from it. Unlike
// makeConnection(), this sets no client state, description or fetcher service and does not add to
// connections(); a test that needs those must set them before the code under test reads them.
std::shared_ptr<KVTTestDASHConnection> KVTBindTestDASHConnection(SRLScopedTestRegistry& registry) {
  auto connection = std::make_shared<KVTTestDASHConnection>();
  registry.bindInstance(&SRLGenerated_KVTDASHConnection_API, connection);
  return connection;
}
