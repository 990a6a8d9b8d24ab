/*
 * Takes one request from body to completion: the message is written out, the reply part is
 * decoded, and the result or a failure goes through one dispatch path. That path runs the response
 * hooks and the read observer on the calling thread, then hops to the handler queue, where the
 * request is either sent again after a back-off or completed. A non-null handler_ marks the
 * request as still open; completing and abandoning both clear it, and retries check it before they
 * act. Fields shared between threads are copied under monitor_, and callbacks run after it is
 * released.
 */
#include "network/dash/KVTDASHProtobufferRequestImpl.h"

#include "network/dash/KVTDASHRequestTelemetry.h"
#include "network/dash/KVTDASHStreamingReply.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/dash/utils/java_data_pb_support.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform_messages/message.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/time/AZTaskScheduling.h"

#include <cmath>
#include <map>
#include <random>
#include <vector>

using platform::foundation::Error;
using platform::foundation::MutexLock;

constinit const platform::foundation::ObjectClass KVTDASHProtobufferRequestImpl::kClass{
    "KVTDASHProtobufferRequestImpl", &KVTDASHProtobufferRequest::kClass};

namespace kvt_dash_protobuffer_request {

// The map is ordered, so hooks run in ascending id order, not in the order they were added. This
// matters when two hooks replace the same response, since the later one sees what the earlier one
// left.
struct ResponseHookTable {
  platform::foundation::Mutex mutex;
  std::map<std::string, KVTDASHProtobufferRequestImpl::ResponseHook> hooks GUARDED_BY(mutex);
};

ResponseHookTable& Hooks() {
  // Created on first use and never deleted, so the table stays usable while other static objects
  // are being destroyed.
  static ResponseHookTable* table = new ResponseHookTable;
  return *table;
}

// Replies are dispatched on the reply threads while hooks may be added elsewhere: the hooks
// run from a copy taken under the lock, so a hook may itself add or remove hooks.
std::vector<KVTDASHProtobufferRequestImpl::ResponseHook> SnapshotHooks() {
  ResponseHookTable& table = Hooks();
  MutexLock lock(table.mutex);
  std::vector<KVTDASHProtobufferRequestImpl::ResponseHook> hooks;
  hooks.reserve(table.hooks.size());
  // A hook removed after this copy was made still runs for the reply being dispatched.
  for (const auto& [id, hook] : table.hooks) hooks.push_back(hook);
  return hooks;
}

// In this class, code 100 means the reply data ran out and 101 means the part could not be turned
// into a message.
Error ConnectionError(int64_t code, platform::foundation::Dictionary userInfo = {}) {
  return Error(kKVTDASHConnectionErrorDomain, code, std::move(userInfo));
}

}  // namespace kvt_dash_protobuffer_request

std::shared_ptr<KVTDASHProtobufferRequestImpl> KVTDASHProtobufferRequestImpl::requestWithID(
    int32_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer, const ZRCClass* responseProtoClass,
    std::shared_ptr<platform::foundation::Object> transportContext,
    std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler) {
  // make_shared needs a public constructor; the protected Private tag keeps outside callers on
  // this factory. Shared ownership is required, because dispatch and retry call
  // shared_from_this().
  return std::make_shared<KVTDASHProtobufferRequestImpl>(
      Private{}, requestID, std::move(protobuffer), responseProtoClass, std::move(transportContext),
      std::move(handlerQueue), std::move(handler));
}

KVTDASHProtobufferRequestImpl::KVTDASHProtobufferRequestImpl(
    Private, int32_t requestID, ZRCRef<KVTx_ZRCMessage> protobuffer,
    const ZRCClass* responseProtoClass,
    std::shared_ptr<platform::foundation::Object> transportContext,
    std::shared_ptr<platform::dispatch::Queue> handlerQueue, Handler handler)
    : KVTDASHProtobufferRequest(requestID, std::move(transportContext)),
      protobuffer_(std::move(protobuffer)), handlerQueue_(std::move(handlerQueue)),
      startingRetryInterval_(RandomStartingRetryInterval()),
      responseProtoClass_(responseProtoClass), handler_(std::move(handler)) {}

double KVTDASHProtobufferRequestImpl::RandomStartingRetryInterval() {
  // One generator per thread, so drawing a number needs no lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  // The low 16 bits are scaled so that both ends are reachable: 0 gives 1.0, 65535 gives 2.0, and
  // 32768 gives about 1.5.
  return static_cast<double>(generator() & 0xFFFF) / 65535.0 + 1.0;
}

ZRCRef<KVTx_ZRCMessage> KVTDASHProtobufferRequestImpl::protobuffer() const {
  MutexLock lock(monitor_);
  return protobuffer_;
}

void KVTDASHProtobufferRequestImpl::setProtobuffer(ZRCRef<KVTx_ZRCMessage> protobuffer) {
  MutexLock lock(monitor_);
  protobuffer_ = std::move(protobuffer);
}

std::shared_ptr<platform::dispatch::Queue> KVTDASHProtobufferRequestImpl::handlerQueue() const {
  MutexLock lock(monitor_);
  return handlerQueue_;
}

void KVTDASHProtobufferRequestImpl::setHandlerQueue(
    std::shared_ptr<platform::dispatch::Queue> queue) {
  MutexLock lock(monitor_);
  handlerQueue_ = std::move(queue);
}

// Takes effect while handler_ is still in place. Clearing the class makes asyncReadResponse skip
// the part, and clearing the handler makes the retry interval 0 and ends completion early. The
// message and the queue are kept, since a reply may still be dispatched.
void KVTDASHProtobufferRequestImpl::abandon() {
  MutexLock lock(monitor_);
  handler_ = nullptr;
  responseProtoClass_ = nullptr;
  retryBlock_ = nullptr;
}

void KVTDASHProtobufferRequestImpl::asyncSerializeRequestData(
    kvtcore::utils::JavaDataOutput& output, const std::shared_ptr<KVTDASHConnection>&) {
  // One reference is taken up front, so the null check and the write see the same message even if
  // setProtobuffer runs in between.
  const ZRCRef<KVTx_ZRCMessage> message = protobuffer();
  if (message == nullptr) {
    output.WriteInt(0);
    return;
  }
  kvtcore::dash::JavaDataOutputPBSupport(&output).WriteProtocolBuffer(*message);
}

// Returns false when the input ran out of data and true for the other outcomes handled here,
// including a part that did not decode. Each of these outcomes is also dispatched, so the request
// is told of the failure whatever the return value.
bool KVTDASHProtobufferRequestImpl::asyncReadResponse(
    kvtcore::utils::JavaDataInput& input, const std::shared_ptr<KVTDASHConnection>& connection) {
  const ZRCClass* responseClass;
  const KVTx_ZRCExtensionRegistry* registry;
  {
    // Both values are copied so that decoding runs without the monitor. An abandon during the read
    // does not disturb it; the missing handler is noticed later, on the handler queue.
    MutexLock lock(monitor_);
    responseClass = responseProtoClass_;
    registry = extensionRegistry_;
  }
  kvtcore::dash::JavaDataInputPBSupport blocks(&input, KVTDASHMaxReplyBytes());
  try {
    if (responseClass == nullptr) {
      // Abandoned: the part still lies in the stream and is stepped over.
      blocks.SkipSubdata();
      // Hooks and the read observer still run for an abandoned request, here with neither a
      // response nor an error.
      dispatchHandlerWithResponse(nullptr, std::nullopt, connection);
      return true;
    }
    std::optional<Error> readError;
    ZRCRef<KVTx_ZRCMessage> response =
        blocks.ReadProtocolBufferOfClass(responseClass, registry, &readError);
    logResponsePayload(response.get());
    std::optional<Error> error;
    // Decoding can fail without throwing. A null response becomes error 101, with the reader's own
    // error attached as the underlying one if it gave any.
    if (response == nullptr) {
      platform::foundation::Dictionary userInfo;
      if (readError.has_value()) {
        userInfo.emplace(platform::foundation::kUnderlyingErrorKey,
                         platform::foundation::ErrorAsValue(*readError));
      }
      error = kvt_dash_protobuffer_request::ConnectionError(101, std::move(userInfo));
    }
    dispatchHandlerWithResponse(std::move(response), std::move(error), connection);
    return true;
  } catch (const kvtcore::utils::DataInputProvider::NotEnoughDataException&) {
    dispatchHandlerWithResponse(nullptr, kvt_dash_protobuffer_request::ConnectionError(100),
                                connection);
    return false;
  } catch (const KVTException&) {
    dispatchHandlerWithResponse(nullptr, kvt_dash_protobuffer_request::ConnectionError(101),
                                connection);
    return true;
  }
}

void KVTDASHProtobufferRequestImpl::asyncRequestFailed(
    const Error& error, const std::shared_ptr<KVTDASHConnection>& connection) {
  // Failures take the same path as replies, so hooks can replace the error and the same retry
  // rules apply.
  dispatchHandlerWithResponse(nullptr, error, connection);
}

void KVTDASHProtobufferRequestImpl::dispatchHandlerWithResponse(
    ZRCRef<KVTx_ZRCMessage> response, std::optional<Error> error,
    const std::shared_ptr<KVTDASHConnection>& connection) {
  // Hooks work on this call's own response and error. One that clears the error turns a failure
  // into a success, which also rules out a retry. The monitor is not held here, so a hook may use
  // the request's accessors.
  if (!bypassResponseHooks()) {
    for (const ResponseHook& hook : kvt_dash_protobuffer_request::SnapshotHooks())
      hook(*this, &response, &error);
  }
  ReadObserver observer;
  {
    MutexLock lock(monitor_);
    observer = readObserver_;
  }
  // Also called for failures, with a null response unless a hook supplied one, and again for each
  // retried attempt.
  if (observer != nullptr) observer(response);
  std::shared_ptr<platform::dispatch::Queue> queue = handlerQueue();
  if (queue == nullptr) queue = platform::dispatch::Queue::main();
  // The block holds a strong reference, so the request lives until its result has been handled,
  // even if the caller has dropped it.
  queue->async([self = std::static_pointer_cast<KVTDASHProtobufferRequestImpl>(shared_from_this()),
                response = std::move(response), error = std::move(error), connection] {
    self->scheduleRetryIfApplicableForResponse(response, error, connection);
    // Logged once per dispatched attempt, retried or not; an attempt without a response counts as
    // 0 bytes.
    self->logReceivedBytes(response != nullptr ? response->serializedSize() : 0, connection);
  });
}

void KVTDASHProtobufferRequestImpl::scheduleRetryIfApplicableForResponse(
    ZRCRef<KVTx_ZRCMessage> response, std::optional<Error> error,
    const std::shared_ptr<KVTDASHConnection>& connection) {
  bool possible;
  double interval;
  RetryBlock retryBlock;
  {
    MutexLock lock(monitor_);
    // Read before retryCount_ is raised, so the first retry waits the starting interval itself.
    // With a start of 1.5 s, factor 2 and two retries, the waits are 1.5 s and 3 s; the third
    // failure gets 0 and completes the request.
    interval = nextRetryIntervalLocked();
    possible = error.has_value() && retryEnabled_ && connection != nullptr && handler_ != nullptr &&
               interval > 0;
    retryBlock = retryBlock_;
  }
  if (possible) {
    const bool retryable = isRetryableError(*error);
    // The block is asked only when a retry is possible at all, so it can force one for a
    // non-retryable error but cannot go past maxRetries_ or override disabled retries.
    const bool retry = retryBlock != nullptr ? retryBlock(retryable, error) : retryable;
    if (retry) {
      {
        MutexLock lock(monitor_);
        ++retryCount_;
      }
      // The connection is held weakly, so a pending back-off does not keep it alive, while the
      // request itself is held strongly until the timer fires.
      std::weak_ptr<KVTDASHConnection> weakConnection = connection;
      auto self = std::static_pointer_cast<KVTDASHProtobufferRequestImpl>(shared_from_this());
      const auto delayMs = static_cast<int64_t>(std::llround(interval * 1000.0));
      if (const auto scheduler = InjectAZTaskScheduling()) {
        scheduler->dispatchAfter(delayMs, platform::dispatch::Queue::main(),
                                 [self, weakConnection] { self->retryRequestNow(weakConnection); });
      } else {
        platform::dispatch::Queue::main()->after(
            std::chrono::milliseconds(delayMs),
            [self, weakConnection] { self->retryRequestNow(weakConnection); });
      }
      // handler_ stays in place, which keeps the request open for the next attempt's result.
      return;
    }
  }
  Handler handler;
  bool retryEnabled;
  uint64_t retryCount;
  double start;
  double factor;
  {
    MutexLock lock(monitor_);
    // Moving the handler out under the lock lets a single caller win it, which is what limits it
    // to one call. A moved-from std::function has an unspecified value, hence the explicit null
    // after it.
    handler = std::move(handler_);
    handler_ = nullptr;
    retryBlock_ = nullptr;
    retryEnabled = retryEnabled_;
    retryCount = retryCount_;
    start = startingRetryInterval_;
    factor = retryFactor_;
  }
  // Completed or abandoned before: a late reply or retry ends here.
  if (handler == nullptr) return;
  // Called without the monitor, so the handler may call back into the request.
  handler(response, error);
  double backOffMs = 0;
  if (retryEnabled) {
    double step = start;
    // Adds up the waits of the retries made: start 1.5 s, factor 2 and two retries give 1500 +
    // 3000 = 4500 ms. Without retries the sum is 0.
    for (uint64_t i = 0; i < retryCount; ++i, step *= factor) backOffMs += step * 1000.0;
  }
  logRequestStatus(error, connection);
  logEndToEndLatency(static_cast<int64_t>(std::llround(backOffMs)));
  // The first send is not counted in retryCount, so two retries are logged as three tries.
  logEndToEndNumTries(retryCount + 1, connection, error);
}

void KVTDASHProtobufferRequestImpl::retryRequestNow(
    const std::weak_ptr<KVTDASHConnection>& connection) {
  {
    MutexLock lock(monitor_);
    // Covers a request that was abandoned or completed during the back-off.
    if (handler_ == nullptr) return;
  }
  if (const auto strong = connection.lock()) {
    strong->sendRequest(std::static_pointer_cast<KVTDASHConnectionRequest>(shared_from_this()));
  }
}

double KVTDASHProtobufferRequestImpl::nextRetryInterval() const {
  MutexLock lock(monitor_);
  return nextRetryIntervalLocked();
}

// Split from nextRetryInterval() so that the retry decision can read the interval and the other
// fields under one hold of the monitor. A result of 0 means no further retry.
double KVTDASHProtobufferRequestImpl::nextRetryIntervalLocked() const {
  if (!retryEnabled_ || handler_ == nullptr || retryCount_ >= maxRetries_) return 0;
  // factor^retryCount by repeated squaring.
  double power = 1.0;
  double base = retryFactor_;
  // For exponent 5 (binary 101) and factor 2, power takes 2, skips 4, then takes 16, giving 32.
  // With no retries yet the loop does not run and power stays 1.
  for (uint64_t exponent = retryCount_; exponent > 0; exponent >>= 1) {
    if ((exponent & 1) != 0) power *= base;
    base *= base;
  }
  return startingRetryInterval_ * power;
}

// The domain is checked before the code, because a code has meaning only within its domain. This
// class's own errors 100 and 101 match neither domain, so they are retried only if a retry block
// says so.
bool KVTDASHProtobufferRequestImpl::isRetryableError(const Error& error) {
  if (error.domain() == KVTx_kHBXSessionFetcherStatusDomain) {
    const int64_t code = error.code();
    return code == 408 || code == 502 || code == 503 || code == 504;
  }
  if (error.domain() == platform::foundation::kURLErrorDomain) {
    return error.code() == -1001 || error.code() == -1005;
  }
  return false;
}

void KVTDASHProtobufferRequestImpl::addResponseHookWithID(const std::string& hookID,
                                                          ResponseHook hook) {
  kvt_dash_protobuffer_request::ResponseHookTable& table = kvt_dash_protobuffer_request::Hooks();
  MutexLock lock(table.mutex);
  // An existing hook is kept as it is; to replace one, remove its id first.
  table.hooks.try_emplace(hookID, std::move(hook));
}

void KVTDASHProtobufferRequestImpl::removeResponseHookWithID(const std::string& hookID) {
  kvt_dash_protobuffer_request::ResponseHookTable& table = kvt_dash_protobuffer_request::Hooks();
  MutexLock lock(table.mutex);
  table.hooks.erase(hookID);
}

void KVTDASHProtobufferRequestImpl::removeAllResponseHooks() {
  kvt_dash_protobuffer_request::ResponseHookTable& table = kvt_dash_protobuffer_request::Hooks();
  MutexLock lock(table.mutex);
  table.hooks.clear();
}

// Defines a getter and setter pair that each hold the monitor for one access. Values are passed by
// copy, which suits the flags, numbers and pointers listed below; fields with a check or without a
// setter are written out by hand.
#define KVT_REQUEST_FIELD(Type, getter, setter, field)                                             \
  Type KVTDASHProtobufferRequestImpl::getter() const {                                             \
    MutexLock lock(monitor_);                                                                      \
    return field;                                                                                  \
  }                                                                                                \
  void KVTDASHProtobufferRequestImpl::setter(Type value) {                                         \
    MutexLock lock(monitor_);                                                                      \
    field = value;                                                                                 \
  }
// The retry settings are read when a result is handled, so a change also affects a request already
// sent. The extension registry is a raw pointer used after the monitor is released, so it must
// outlive the read.
KVT_REQUEST_FIELD(bool, isRetryEnabled, setRetryEnabled, retryEnabled_)
KVT_REQUEST_FIELD(bool, bypassRequestHooks, setBypassRequestHooks, bypassRequestHooks_)
KVT_REQUEST_FIELD(bool, bypassResponseHooks, setBypassResponseHooks, bypassResponseHooks_)
KVT_REQUEST_FIELD(bool, requireAdSpamEssentialCookie, setRequireAdSpamEssentialCookie,
                  requireAdSpamEssentialCookie_)
KVT_REQUEST_FIELD(double, retryFactor, setRetryFactor, retryFactor_)
KVT_REQUEST_FIELD(uint64_t, maxRetries, setMaxRetries, maxRetries_)
KVT_REQUEST_FIELD(const KVTx_ZRCExtensionRegistry*, extensionRegistry, setExtensionRegistry,
                  extensionRegistry_)
#undef KVT_REQUEST_FIELD

uint64_t KVTDASHProtobufferRequestImpl::retryCount() const {
  MutexLock lock(monitor_);
  return retryCount_;
}

double KVTDASHProtobufferRequestImpl::startingRetryInterval() const {
  MutexLock lock(monitor_);
  return startingRetryInterval_;
}

void KVTDASHProtobufferRequestImpl::setStartingRetryInterval(double seconds) {
  // Keeps the stored interval above 0, because an interval of 0 would read as "no retry". A NaN
  // fails the comparison and also draws a random value.
  const double interval = seconds > 0 ? seconds : RandomStartingRetryInterval();
  MutexLock lock(monitor_);
  startingRetryInterval_ = interval;
}

void KVTDASHProtobufferRequestImpl::setReadObserver(ReadObserver observer) {
  MutexLock lock(monitor_);
  readObserver_ = std::move(observer);
}

// A null block leaves the decision to isRetryableError alone. The block is dropped on completion
// or abandon, which releases whatever it captured.
void KVTDASHProtobufferRequestImpl::setRetryBlock(RetryBlock block) {
  MutexLock lock(monitor_);
  retryBlock_ = std::move(block);
}

const ZRCClass* KVTDASHProtobufferRequestImpl::responseProtoClass() const {
  MutexLock lock(monitor_);
  return responseProtoClass_;
}

std::string KVTDASHProtobufferRequestImpl::description() const {
  // protobuffer() takes and releases the monitor, so the message's text is built without holding
  // it.
  const ZRCRef<KVTx_ZRCMessage> message = protobuffer();
  return std::string(className()) + " " + platform::foundation::PointerString(this) +
         ": protobuf:" + (message != nullptr ? message->description() : "(null)");
}
