/*
 * Passes chunks from the fetcher to a provider that the reply handler reads from on another queue.
 * The first non-empty chunk, an oversized reply or the end of the fetch starts the handler,
 * whichever comes first, and started_ keeps it to one run. Failures reach a handler that is
 * already running through the provider, and one not yet started through its error argument. The
 * end of the fetch is signalled once, on a semaphore that waiters share.
 */
#include "network/dash/KVTDASHStreamingReply.h"

#include "network/dash/utils/java_data_input.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/semaphore.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/data.h"
#include "sdk/interfaces/network.h"

#include <chrono>

#ifndef KVT_DASH_MAX_REPLY_BYTES
#error "The build defines KVT_DASH_MAX_REPLY_BYTES (network/CMakeLists.txt)."
#endif

using platform::foundation::Error;
using platform::foundation::MutexLock;

size_t KVTDASHMaxReplyBytes() {
  return static_cast<size_t>(KVT_DASH_MAX_REPLY_BYTES);
}

std::shared_ptr<KVTDASHStreamingReply>
KVTDASHStreamingReply::initWithDispatchGroup(std::shared_ptr<platform::dispatch::Group> group,
                                             std::shared_ptr<KVTx_HBXSessionFetcher> fetcher) {
  return std::make_shared<KVTDASHStreamingReply>(Private{}, std::move(group), std::move(fetcher),
                                                 KVTDASHMaxReplyBytes());
}

std::shared_ptr<KVTDASHStreamingReply>
KVTDASHStreamingReply::replyForTesting(std::shared_ptr<platform::dispatch::Group> group,
                                       size_t maxBytes, Handler handler) {
  auto reply =
      std::make_shared<KVTDASHStreamingReply>(Private{}, std::move(group), nullptr, maxBytes);
  MutexLock lock(reply->mutex_);
  reply->handler_ = std::move(handler);
  return reply;
}

KVTDASHStreamingReply::KVTDASHStreamingReply(Private,
                                             std::shared_ptr<platform::dispatch::Group> group,
                                             std::shared_ptr<KVTx_HBXSessionFetcher> fetcher,
                                             size_t maxBytes)
    : dispatchGroup_(std::move(group)), owningFetcher_(fetcher), provider_(maxBytes),
      completionSemaphore_(platform::dispatch::Semaphore::create(0)) {}

KVTDASHStreamingReply::~KVTDASHStreamingReply() = default;

void KVTDASHStreamingReply::startWithHandler(Handler handler) {
  {
    MutexLock lock(mutex_);
    // Stored before the fetch begins, since the first chunk may arrive on another thread and takes
    // the handler from here.
    handler_ = std::move(handler);
  }
  const std::shared_ptr<KVTx_HBXSessionFetcher> fetcher = owningFetcher_.lock();
  if (fetcher == nullptr) return;
  // The fetcher holds these blocks, and so the reply, until the fetch has ended.
  auto self = shared_from_this();
  // The handler and the connection wait for the completion: a stop (stopAllFetchers included)
  // must end the fetch with its error, not silently, or the requests are never answered and
  // the reader waits for bytes that will not come.
  fetcher->setStopFetchingTriggersCompletionHandler(true);
  fetcher->setAccumulateDataBlock([self](std::shared_ptr<platform::foundation::Data> data) {
    self->accumulateFetchedData(data);
  });
  fetcher->beginFetchWithCompletionHandler(
      [self](std::shared_ptr<platform::foundation::Data>, std::optional<Error> error) {
        self->fetchCompletedWithError(error);
      });
}

void KVTDASHStreamingReply::accumulateFetchedData(
    const std::shared_ptr<platform::foundation::Data>& data) {
  if (data == nullptr) {
    // The fetcher's sign that a second response replaced the first body. What the handler has
    // read cannot be taken back, so the reply is unusable.
    MutexLock lock(mutex_);
    // With no bytes received the handler has read nothing, so the new response can simply take the
    // place of the old one.
    if (sawError_ || dataLength_ == 0) return;
    sawError_ = true;
    provider_.MarkFailed();
    return;
  }
  if (data->length() == 0) return;
  {
    MutexLock lock(mutex_);
    if (sawError_) return;
    // Counted before the append, so dataLength() includes a chunk that the provider then refuses.
    dataLength_ += data->length();
  }
  if (!provider_.AppendData(data)) {
    abandonOversizedReply();
    return;
  }
  bool start;
  {
    MutexLock lock(mutex_);
    // This check only saves building an error for later chunks. The binding test is in
    // startWithError(), which checks and sets started_ under one lock.
    start = !started_;
  }
  if (!start) return;
  std::optional<Error> error;
  const std::shared_ptr<KVTx_HBXSessionFetcher> fetcher = owningFetcher_.lock();
  // Without a fetcher the status is 0, so no HTTP error arises. A 503 becomes an error with code
  // 503 that carries this first chunk, while a 200 starts the handler with no error.
  const int status = fetcher != nullptr ? fetcher->statusCode() : 0;
  if (status >= 300) {
    platform::foundation::Dictionary userInfo;
    userInfo.emplace(KVTx_kHBXSessionFetcherStatusDataKey, platform::foundation::Value(data));
    error = Error(KVTx_kHBXSessionFetcherStatusDomain, status, std::move(userInfo));
  }
  startWithError(std::move(error));
}

void KVTDASHStreamingReply::abandonOversizedReply() {
  bool start;
  {
    MutexLock lock(mutex_);
    if (sawError_) return;
    sawError_ = true;
    start = !started_;
  }
  // Marked before the handler can start, so a handler started here finds the provider already
  // failed. One that is already running gets no error argument and learns of it from its reads.
  provider_.MarkFailed();
  if (start) startWithError(Error(kKVTDASHConnectionErrorDomain, 100));
  // After a stop the fetcher calls no completion, so the reply ends the wait itself.
  if (const auto fetcher = owningFetcher_.lock()) fetcher->stopFetching();
  provider_.DoneAdding();
  MutexLock lock(mutex_);
  markDone();
}

void KVTDASHStreamingReply::fetchCompletedWithError(const std::optional<Error>& error) {
  bool start;
  {
    MutexLock lock(mutex_);
    // The reply may already have been ended by abandonOversizedReply(); a completion after that
    // changes nothing.
    if (done_) return;
    if (error.has_value()) {
      sawError_ = true;
      // Recorded before MarkFailed() below, so a handler whose read fails because of it finds the
      // cause in fetchError().
      fetchError_ = error;
    }
    start = !started_;
  }
  if (error.has_value()) provider_.MarkFailed();
  provider_.DoneAdding();
  // No byte ever came: the handler learns the outcome now (no error for an empty reply).
  if (start) startWithError(error);
  MutexLock lock(mutex_);
  markDone();
}

void KVTDASHStreamingReply::markDone() {
  if (done_) return;
  done_ = true;
  completionSemaphore_->signal();
}

void KVTDASHStreamingReply::startWithError(std::optional<Error> error) {
  Handler handler;
  {
    MutexLock lock(mutex_);
    if (started_) return;
    started_ = true;
    handler = std::move(handler_);
    // A moved-from std::function has no specified content, so it is cleared explicitly. The
    // handler and what it captured now live only as long as the queued block.
    handler_ = nullptr;
  }
  if (handler == nullptr) return;
  dispatchGroup_->async(
      platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility),
      [self = shared_from_this(), handler = std::move(handler), error = std::move(error)] {
        kvtcore::utils::JavaDataInput input(&self->provider_);
        handler(input, error, self);
      });
}

bool KVTDASHStreamingReply::waitForCompletionWithTimeout(double seconds) {
  // Zero and negative values mean no limit, not an immediate poll: 0.5 waits up to half a second,
  // 0 waits until the fetch ends.
  const platform::foundation::TimePoint deadline =
      seconds > 0 ? platform::foundation::DeadlineAfter(
                        std::chrono::duration_cast<platform::foundation::Duration>(
                            std::chrono::duration<double>(seconds)))
                  : platform::foundation::kDistantFuture;
  // The end of the fetch raises the count from 0 to 1. A successful wait takes it back to 0, and
  // the signal below restores it for the next waiter.
  if (!completionSemaphore_->wait(deadline)) return false;
  // Later waits return at once too.
  completionSemaphore_->signal();
  return true;
}

std::optional<Error> KVTDASHStreamingReply::fetchError() const {
  MutexLock lock(mutex_);
  return fetchError_;
}

uint64_t KVTDASHStreamingReply::dataLength() const {
  MutexLock lock(mutex_);
  return dataLength_;
}
