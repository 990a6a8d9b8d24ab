/*
 * Chooses how a protobuf request travels and returns an object that does nothing until start() is
 * called. requestWithProto gives a request that only reports an error when connections are
 * disabled, a DASH wrapper when the DASH details are present, and null otherwise. Callers set the
 * queue, retry policy and timeout on the result and then start it. The wrapper forwards most
 * settings to its DASH request, and both request types guard their own mutable fields with a
 * mutex.
 */
#include "network/dash/rpc/KVTHybridFetcherImpl.h"

#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/rpc/KVTRequestAllowlist.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/error.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/errors/error_reporting.h"

using platform::foundation::Error;
using platform::foundation::MutexLock;

namespace kvt_hybrid_fetcher {

// What a DASH request retries with when no policy is set.
constexpr uint64_t kDASHDefaultMaxRetries = 2;
constexpr double kDASHDefaultRetryFactor = 2.0;
// Not above 0: the request draws its own random start.
constexpr double kDASHDefaultStartingRetryInterval = 0.0;

}  // namespace kvt_hybrid_fetcher

// ----- KVTDASHRequestWrapper

std::shared_ptr<KVTDASHRequestWrapper> KVTDASHRequestWrapper::initWithDASHConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTDASHProtobufferRequestImpl> request) {
  return std::make_shared<KVTDASHRequestWrapper>(std::move(connection), std::move(request));
}

KVTDASHRequestWrapper::KVTDASHRequestWrapper(std::shared_ptr<KVTDASHConnection> connection,
                                             std::shared_ptr<KVTDASHProtobufferRequestImpl> request)
    : dashConnection_(std::move(connection)), dashRequest_(std::move(request)) {}

// Tolerates a missing connection or request by sending nothing, and calls no handler in that case.
// The forwarding setters below have no such check and need a request.
void KVTDASHRequestWrapper::start() {
  if (dashConnection_ != nullptr && dashRequest_ != nullptr)
    dashConnection_->sendRequest(dashRequest_);
}

void KVTDASHRequestWrapper::setResponseDispatchQueue(
    std::shared_ptr<platform::dispatch::Queue> queue) {
  // Replaces the main queue that createDASHRequestWithProto chose for the handler.
  dashRequest_->setHandlerQueue(std::move(queue));
}

void KVTDASHRequestWrapper::kvt_addLocationDescriptorOverride(
    ZRCRef<KVTx_LOCULocationDescriptor> descriptor) {
  dashRequest_->addLocationDescriptorOverride(std::move(descriptor));
}

void KVTDASHRequestWrapper::kvt_setAuthorization(
    std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) {
  dashRequest_->setAuthorizer(std::move(authorizer));
}

// Reports an internal error instead of removing anything; the false result tells the caller that
// the request is unchanged.
bool KVTDASHRequestWrapper::kvt_removeSignedOutStateRequest() {
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "false", "Not implemented for DASH");
  return false;
}

// Applies only while retries are off, so the order of calls matters: a timeout of 10 set after a
// retry policy is ignored, while one set before it has already reached the request. Zero and
// negative values leave the current timeout as it is.
void KVTDASHRequestWrapper::kvt_setRequestTimeout(double seconds) {
  if (seconds > 0 && !dashRequest_->isRetryEnabled()) dashRequest_->setHttpTimeout(seconds);
}

std::shared_ptr<KVTRetryPolicy> KVTDASHRequestWrapper::retryPolicy() const {
  MutexLock lock(mutex_);
  return retryPolicy_;
}

// Stores the policy and copies its settings into the DASH request. The request receives values, so
// later changes inside the policy object don't reach it through this method.
void KVTDASHRequestWrapper::setRetryPolicy(std::shared_ptr<KVTRetryPolicy> policy) {
  {
    MutexLock lock(mutex_);
    // Compares pointers, not contents: passing the same policy object again forwards nothing, even
    // if its numbers have changed.
    if (policy == retryPolicy_) return;
    // Copied, not moved, because policy is still read after the lock is released.
    retryPolicy_ = policy;
  }
  dashRequest_->setRetryEnabled(policy != nullptr);
  // Turning retries off also puts the three numbers back, so a former policy's values don't
  // linger: after a policy with 5 retries, null brings the maximum back to 2.
  if (policy == nullptr) {
    dashRequest_->setMaxRetries(kvt_hybrid_fetcher::kDASHDefaultMaxRetries);
    dashRequest_->setRetryFactor(kvt_hybrid_fetcher::kDASHDefaultRetryFactor);
    dashRequest_->setStartingRetryInterval(kvt_hybrid_fetcher::kDASHDefaultStartingRetryInterval);
    return;
  }
  dashRequest_->setMaxRetries(policy->maxRetries());
  dashRequest_->setRetryFactor(policy->retryFactor());
  dashRequest_->setStartingRetryInterval(policy->startingRetryInterval());
  if (KVTRetryPolicy::RetryBlock block = policy->retryBlock()) {
    dashRequest_->setRetryBlock(std::move(block));
  }
}

bool KVTDASHRequestWrapper::requireAdSpamEssentialCookie() const {
  MutexLock lock(mutex_);
  return requireAdSpamEssentialCookie_;
}

void KVTDASHRequestWrapper::setRequireAdSpamEssentialCookie(bool require) {
  MutexLock lock(mutex_);
  // Only stored on the wrapper; unlike the queue or authorizer, it isn't forwarded to the DASH
  // request.
  requireAdSpamEssentialCookie_ = require;
}

// ----- KVTNetworkDisabledGRPCRequest

std::shared_ptr<KVTNetworkDisabledGRPCRequest>
KVTNetworkDisabledGRPCRequest::initWithHandler(KVTDASHProtobufferRequest::Handler handler) {
  return std::make_shared<KVTNetworkDisabledGRPCRequest>(std::move(handler));
}

// Starts with the main queue, the same default that DASH requests get, so handlers run there
// unless the caller picks another queue.
KVTNetworkDisabledGRPCRequest::KVTNetworkDisabledGRPCRequest(
    KVTDASHProtobufferRequest::Handler handler)
    : handler_(std::move(handler)), handlerDispatchQueue_(platform::dispatch::Queue::main()) {}

// Delivers the failure asynchronously, so start() doesn't run the handler inside its own call. The
// object must be owned by a shared_ptr, as initWithHandler arranges, or shared_from_this() throws.
void KVTNetworkDisabledGRPCRequest::start() {
  std::shared_ptr<platform::dispatch::Queue> queue;
  {
    MutexLock lock(mutex_);
    // A null queue passed to setResponseDispatchQueue falls back to main here. The copy lets the
    // lock go before the block is queued.
    queue = handlerDispatchQueue_ != nullptr ? handlerDispatchQueue_
                                             : platform::dispatch::Queue::main();
  }
  // Capturing self keeps the request alive until the block runs, even if the caller drops it right
  // after start().
  queue->async([self = shared_from_this()] {
    // handler_ is set in the constructor and not reassigned here, so it is read without the lock.
    if (self->handler_ == nullptr) return;
    // The response is null and the error is in the URL error domain, so code that sorts connection
    // failures by domain covers this case as well.
    self->handler_(nullptr, Error(platform::foundation::kURLErrorDomain, -1009,
                                  {{platform::foundation::kLocalizedDescriptionKey,
                                    std::string("Disabled network")}}));
  });
}

void KVTNetworkDisabledGRPCRequest::setResponseDispatchQueue(
    std::shared_ptr<platform::dispatch::Queue> queue) {
  MutexLock lock(mutex_);
  // Has effect only before start(), which takes its own copy of the queue; a later change doesn't
  // move a block already queued.
  handlerDispatchQueue_ = std::move(queue);
}

std::shared_ptr<KVTRetryPolicy> KVTNetworkDisabledGRPCRequest::retryPolicy() const {
  MutexLock lock(mutex_);
  return retryPolicy_;
}

void KVTNetworkDisabledGRPCRequest::setRetryPolicy(std::shared_ptr<KVTRetryPolicy> policy) {
  MutexLock lock(mutex_);
  retryPolicy_ = std::move(policy);
}

bool KVTNetworkDisabledGRPCRequest::requireAdSpamEssentialCookie() const {
  MutexLock lock(mutex_);
  return requireAdSpamEssentialCookie_;
}

void KVTNetworkDisabledGRPCRequest::setRequireAdSpamEssentialCookie(bool require) {
  MutexLock lock(mutex_);
  requireAdSpamEssentialCookie_ = require;
}

// ----- KVTHybridFetcherImpl

constinit const platform::foundation::ObjectClass KVTHybridFetcherImpl::kClass{
    "KVTHybridFetcherImpl", &KVTHybridFetcher::kClass};

std::shared_ptr<KVTHybridFetcherImpl> KVTHybridFetcherImpl::initWithDASHConnection(
    std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTDASHClientDescription> clientDescription,
    std::shared_ptr<KVTDASHClientState> clientState, std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::optional<std::string> GRPCAPIKey) {
  return std::make_shared<KVTHybridFetcherImpl>(
      Private{}, std::move(connection), std::move(clientDescription), std::move(clientState),
      std::move(cellularInfo), std::move(GRPCAPIKey));
}

KVTHybridFetcherImpl::KVTHybridFetcherImpl(
    Private, std::shared_ptr<KVTDASHConnection> connection,
    std::shared_ptr<KVTDASHClientDescription> clientDescription,
    std::shared_ptr<KVTDASHClientState> clientState, std::shared_ptr<KVTCellularInfo> cellularInfo,
    std::optional<std::string> GRPCAPIKey)
    : GRPCAPIKey_(std::move(GRPCAPIKey)), cellularInfo_(std::move(cellularInfo)),
      flagoraServerTokenEnabledRequestIDs_(KVTx_ZRCInt32Array::array()),
      dashConnection_(std::move(connection)), clientDescription_(std::move(clientDescription)),
      clientState_(std::move(clientState)), GRPCServerAllowlist_(AZGRPCServerAllowlist()),
      GRPCZevAllowlist_(AZGRPCZevAllowlist()) {
  // Must pass the member: the parameter was moved from in the initializer list and is now empty.
  // The fetcher and the client state then share one cellular info object.
  if (clientState_ != nullptr) clientState_->setCellularInfo(cellularInfo_);
}

KVTHybridFetcherImpl::~KVTHybridFetcherImpl() = default;

// Wraps the message in a DASH request bound to this fetcher's connection, which all wrappers made
// here share. Nothing is sent yet.
std::shared_ptr<KVTDASHRequestWrapper> KVTHybridFetcherImpl::createDASHRequestWithProto(
    ZRCRef<KVTx_ZRCMessage> proto, KVTDASHProtobufferRequest::Handler handler,
    int32_t DASHRequestID, const ZRCClass* DASHProtoResponseClass) const {
  auto request = KVTDASHProtobufferRequestImpl::requestWithID(
      DASHRequestID, std::move(proto), DASHProtoResponseClass, nullptr,
      platform::dispatch::Queue::main(), std::move(handler));
  return KVTDASHRequestWrapper::initWithDASHConnection(dashConnection_, std::move(request));
}

// The unnamed string and object parameters are ignored, so passing them changes nothing about the
// chosen route.
std::shared_ptr<KVTNetworkFetcherRequest>
KVTHybridFetcherImpl::requestWithProto(ZRCRef<KVTx_ZRCMessage> proto, int32_t DASHRequestID,
                                       const ZRCClass* DASHProtoResponseClass, std::string,
                                       KVTDASHProtobufferRequest::Handler handler,
                                       std::shared_ptr<platform::foundation::Object>) {
  // Checked first, so with connections disabled even a request without DASH details gets an object
  // that reports the error, not null.
  if (shouldDisableConnections()) return KVTNetworkDisabledGRPCRequest::initWithHandler(handler);
  // Both parts are needed: ID 108 with a response class gives a wrapper, while ID 108 without a
  // class, or ID 0 with one, falls through.
  if (DASHRequestID != 0 && DASHProtoResponseClass != nullptr) {
    return createDASHRequestWithProto(std::move(proto), std::move(handler), DASHRequestID,
                                      DASHProtoResponseClass);
  }
  // No route was found and the handler is not called, so callers must check for null before
  // start().
  return nullptr;
}
