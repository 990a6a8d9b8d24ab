/*
 * Builds the upload bytes of one exchange on the first read and remembers which requests went into
 * them. Reading the data and asking for the sent requests both end in the same build step, which
 * runs once under the lock; releasing the requests early turns that step into an empty body.
 */
#include "network/dash/KVTDASHStreamingBody.h"

#include "network/dash/KVTDASHRequestGroup.h"
#include "sdk/interfaces/network.h"

std::shared_ptr<KVTDASHStreamingBody>
KVTDASHStreamingBody::initWithConnection(std::shared_ptr<KVTDASHStreamingBodySource> connection,
                                         std::shared_ptr<KVTDASHRequestGroupID> groupID,
                                         bool ignoreRequests,
                                         std::shared_ptr<KVTDASHConnectionContext> context) {
  return std::make_shared<KVTDASHStreamingBody>(
      Private{}, std::move(connection), std::move(groupID), ignoreRequests, std::move(context));
}

KVTDASHStreamingBody::KVTDASHStreamingBody(Private,
                                           std::shared_ptr<KVTDASHStreamingBodySource> connection,
                                           std::shared_ptr<KVTDASHRequestGroupID> groupID,
                                           bool ignoreRequests,
                                           std::shared_ptr<KVTDASHConnectionContext> context)
    : Data(Deferred{}), groupID_(std::move(groupID)), ignoreRequests_(ignoreRequests),
      context_(std::move(context)), connection_(std::move(connection)) {}

KVTDASHStreamingBody::~KVTDASHStreamingBody() = default;

void KVTDASHStreamingBody::materialize() {
  // The acquire pairs with the release store in buildPayload(): a thread that sees true here also
  // sees the finished bytes, without taking the lock.
  if (published_.load(std::memory_order_acquire)) return;
  platform::foundation::MutexLock lock(monitor_);
  buildPayload();
}

void KVTDASHStreamingBody::buildPayload() {
  if (built_) return;
  // Set even when nothing gets built, so a null payload or an early release leaves an empty body
  // for good instead of a second draw.
  built_ = true;
  // A body whose requests were released before anyone read it has nothing left to send; its
  // requests have already been failed or answered.
  if (!requestsReleased_ && connection_ != nullptr) {
    Requests requests = collectRequests();
    std::shared_ptr<platform::foundation::Data> payload =
        connection_->buildServerPayloadForRequests(requests, context_);
    if (payload != nullptr) bytes_ = std::string(payload->view());
    // Stored only after the payload call, because that call takes the list by reference and puts
    // the built-in requests in front.
    requests_ = std::move(requests);
    logRequestPayload();
  }
  connection_ = nullptr;
  published_.store(true, std::memory_order_release);
}

KVTDASHStreamingBody::Requests KVTDASHStreamingBody::collectRequests() {
  if (ignoreRequests_) return {};
  return connection_->requestsForStreamingBodyForGroupID(groupID_);
}

KVTDASHStreamingBody::Requests KVTDASHStreamingBody::sentRequests() {
  platform::foundation::MutexLock lock(monitor_);
  // Forces the build, so the list is complete even if nobody has read the bytes. After
  // releaseRequests() the result is empty.
  buildPayload();
  return requests_;
}

void KVTDASHStreamingBody::releaseRequests() {
  platform::foundation::MutexLock lock(monitor_);
  requests_.clear();
  requestsReleased_ = true;
  connection_ = nullptr;
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTDASHStreamingBody::fetcher() const {
  platform::foundation::MutexLock lock(monitor_);
  return fetcher_.lock();
}

void KVTDASHStreamingBody::setFetcher(std::weak_ptr<KVTx_HBXSessionFetcher> fetcher) {
  platform::foundation::MutexLock lock(monitor_);
  fetcher_ = std::move(fetcher);
}
