// Test and simulation hooks of the session fetcher: a test block answers a fetch, and the
// fetcher replays the callbacks of a real transfer before finishing the usual way; waiting for
// a fetcher's completion.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/fetcher_waiting.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using platform::dispatch::Queue;
using platform::foundation::RecursiveMutexLock;

namespace kvt_fetcher_testhooks {

// The process-wide block has a mutex of its own, because no single fetcher's monitor covers it.
// adoptTestBlockAtTaskStart takes this mutex while it holds monitor_, so code that holds it must
// not go on to lock a fetcher's monitor.
struct GlobalTestBlock {
  std::mutex mutex;
  KVTx_HBXSessionFetcher::TestBlock block;
};

GlobalTestBlock& Global() {
  // Created on first use and never destroyed, so threads still running at process exit find it
  // intact.
  static auto* global = new GlobalTestBlock();
  return *global;
}

// Hands out a copy, so the block is called without the mutex held and may itself replace the
// global block.
KVTx_HBXSessionFetcher::TestBlock GlobalBlock() {
  std::lock_guard<std::mutex> lock(Global().mutex);
  return Global().block;
}

// The file's bytes, or null with the reason in `error`.
std::shared_ptr<platform::foundation::Data>
ReadFile(const std::string& path, std::optional<platform::foundation::Error>* error) {
  std::ifstream in(path, std::ios::binary);
  // `error` must not be null here. It is written only when the file cannot be opened; an empty
  // file gives empty data, not null.
  if (!in) {
    *error = platform::foundation::POSIXError(ENOENT, "Cannot read body file", path);
    return nullptr;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::foundation::Data::create(std::move(bytes));
}

// Steps of a simulated transfer: length / divisor + 1 bytes each, the last one shorter.
template <typename Step>
void ForEachChunk(int64_t length, int64_t divisor, const Step& step) {
  // An empty transfer makes no step, so no progress is reported for it.
  if (length <= 0) return;
  // Adding 1 keeps the chunk above zero, so the loop ends, and limits the steps to `divisor`,
  // which must be positive. With length 10 and divisor 3 the chunk is 4, and the steps end at 4, 8
  // and 10.
  int64_t chunk = length / divisor + 1;
  int64_t total = 0;
  while (total < length) {
    chunk = std::min(chunk, length - total);
    const int64_t offset = total;
    total += chunk;
    step(offset, chunk, total);
  }
}

}  // namespace kvt_fetcher_testhooks

// Returns a copy, so that the caller can run the block without holding monitor_.
KVTx_HBXSessionFetcher::TestBlock KVTx_HBXSessionFetcher::testBlock() const {
  RecursiveMutexLock lock(monitor_);
  return testBlock_;
}

void KVTx_HBXSessionFetcher::setTestBlock(TestBlock block) {
  RecursiveMutexLock lock(monitor_);
  testBlock_ = std::move(block);
}

// Reaches only fetchers whose task has not started yet: at task start a fetcher copies the global
// block into its own field and keeps that copy.
void KVTx_HBXSessionFetcher::setGlobalTestBlock(TestBlock block) {
  std::lock_guard<std::mutex> lock(kvt_fetcher_testhooks::Global().mutex);
  kvt_fetcher_testhooks::Global().block = std::move(block);
}

// Becomes true at task start, not when a block is set, and goes back to false when resumeRealTask
// hands over to the real transfer.
bool KVTx_HBXSessionFetcher::isUsingTestBlock() const {
  RecursiveMutexLock lock(monitor_);
  return isUsingTestBlock_;
}

uint64_t KVTx_HBXSessionFetcher::testBlockAccumulateDataChunkCount() const {
  RecursiveMutexLock lock(monitor_);
  return testBlockAccumulateDataChunkCount_;
}

// An upper limit on the pieces in which simulateByteTransferWithData delivers the body; 0 counts
// as 1.
void KVTx_HBXSessionFetcher::setTestBlockAccumulateDataChunkCount(uint64_t count) {
  RecursiveMutexLock lock(monitor_);
  testBlockAccumulateDataChunkCount_ = count;
}

// Called by the begin routine at task start: the fetcher's own block, else the global one.
bool KVTx_HBXSessionFetcher::adoptTestBlockAtTaskStart() {
  TestBlock global;
  {
    RecursiveMutexLock lock(monitor_);
    if (testBlock_ == nullptr) global = kvt_fetcher_testhooks::GlobalBlock();
  }
  RecursiveMutexLock lock(monitor_);
  // The lock was released in between, so the field is tested again: a block set on this fetcher
  // meanwhile takes precedence over the global one.
  if (testBlock_ == nullptr) testBlock_ = std::move(global);
  isUsingTestBlock_ = testBlock_ != nullptr;
  return isUsingTestBlock_;
}

void KVTx_HBXSessionFetcher::resumeRealTask() {
  std::shared_ptr<platform::foundation::URLSessionTask> task;
  {
    RecursiveMutexLock lock(monitor_);
    // Clearing both fields makes the rest of the fetch count as a real one. The task is only
    // copied under the lock and resumed after it is released.
    testBlock_ = nullptr;
    isUsingTestBlock_ = false;
    task = sessionTask_;
  }
  if (task != nullptr) task->resume();
}

void KVTx_HBXSessionFetcher::simulateFetchForTestBlock() {
  TestBlock block = testBlock();
  // The block may have been cleared since the task start, and then the real transfer runs.
  if (block == nullptr) {
    resumeRealTask();
    return;
  }
  // Weak, so that a test which keeps the response handler does not keep the fetcher alive. An
  // answer given after the fetcher is gone is ignored.
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  block(self(), [weak](std::shared_ptr<const URLResponse> response, std::shared_ptr<Data> data,
                       std::optional<Error> error) {
    auto fetcher = weak.lock();
    if (fetcher == nullptr) return;
    // An answer of three nulls means that the block declines this request, and the real task is
    // resumed.
    if (response == nullptr && data == nullptr && !error.has_value()) {
      fetcher->resumeRealTask();
      return;
    }
    BodyStreamProvider streamProvider;
    std::shared_ptr<Data> bodyData;
    std::optional<URL> bodyFileURL;
    {
      // The body sources are copied under the lock, because the stream provider is caller code and
      // must not run with monitor_ held.
      RecursiveMutexLock lock(fetcher->monitor_);
      streamProvider = fetcher->bodyStreamProvider_;
      bodyData = fetcher->bodyData_;
      bodyFileURL = fetcher->bodyFileURL_;
    }
    // A stream provider comes before a body file, and a body file before body data.
    if (streamProvider != nullptr) {
      streamProvider([fetcher, response, data,
                      error](std::shared_ptr<platform::foundation::InputStream> stream) {
        // Read off the caller's thread; dropped when the fetch was stopped meanwhile.
        fetcher->callbackGroup_->async(
            Queue::global(platform::foundation::QualityOfService::kUserInitiated),
            [fetcher, stream, response, data, error] {
              if (fetcher->userStoppedFetching()) return;
              std::optional<Error> streamError;
              std::shared_ptr<Data> body;
              // A null stream leaves the body null without counting as an error.
              if (stream != nullptr) body = HBXDataFromInputStream(*stream, &streamError);
              Queue::main()->async([fetcher, body, response, data, error, streamError] {
                // An error from the test block takes precedence over one met while reading the
                // stream.
                fetcher->simulateDataCallbacksForTestBlockWithBodyData(
                    body, response, data, error.has_value() ? error : streamError);
              });
            });
      });
      return;
    }
    std::optional<Error> replayError = error;
    if (bodyFileURL.has_value()) {
      std::optional<Error> readError;
      bodyData = kvt_fetcher_testhooks::ReadFile(HBXFileURLPath(*bodyFileURL), &readError);
      replayError = readError;
    }
    // Queued even when the block answers at once, so the replay does not run inside the block's
    // own call to the handler.
    Queue::main()->async([fetcher, bodyData, response, data, replayError] {
      fetcher->simulateDataCallbacksForTestBlockWithBodyData(bodyData, response, data, replayError);
    });
  });
}

// Replays a transfer in the order of a real one: redirect, challenge, response, upload progress,
// then the body and the finish. The steps are set up under monitor_, while the caller's blocks go
// through the callback queue and are dropped once the fetch is stopped.
void KVTx_HBXSessionFetcher::simulateDataCallbacksForTestBlockWithBodyData(
    std::shared_ptr<Data> bodyData, std::shared_ptr<const URLResponse> response,
    std::shared_ptr<Data> responseData, std::optional<Error> error) {
  std::shared_ptr<Queue> delegateQueue;
  {
    RecursiveMutexLock lock(monitor_);
    const std::optional<URLRequest> request = request_;
    if (willRedirectBlock_ != nullptr) {
      // Null when the test answered with a response that is not HTTP; the redirect block is then
      // called with a null response.
      auto http = std::dynamic_pointer_cast<const platform::foundation::HTTPURLResponse>(response);
      invokeOnCallbackQueueUnlessStopped(
          [block = willRedirectBlock_, http, request = request.value_or(URLRequest())] {
            // The reply is discarded, here and for the challenge, response and cache blocks below,
            // so what a block decides does not change the replay.
            block(http, request, [](std::optional<URLRequest>) {});
          });
    }
    if (challengeBlock_ != nullptr) {
      std::optional<URL> url;
      if (request.has_value()) url = request->url();
      std::string host, scheme;
      int port = 0;
      if (url.has_value()) {
        host = platform::foundation::URLHost(*url);
        scheme = platform::foundation::URLScheme(*url);
        const auto components = platform::foundation::URLComponents::create(*url);
        if (components.port().has_value()) port = std::atoi(components.port()->c_str());
      }
      auto space = std::make_shared<platform::foundation::URLProtectionSpace>(
          host, port, scheme, std::nullopt, platform::foundation::kURLAuthenticationMethodHTTPBasic,
          false, nullptr);
      auto challenge = std::make_shared<platform::foundation::URLAuthenticationChallenge>(
          std::move(space), nullptr, 0, nullptr);
      invokeOnCallbackQueueUnlessStopped([block = challengeBlock_, self = self(), challenge] {
        block(self, challenge,
              [](platform::foundation::URLSessionAuthChallengeDisposition,
                 std::shared_ptr<platform::foundation::URLCredential>) {});
      });
    }
    if (didReceiveResponseBlock_ != nullptr && response != nullptr) {
      invokeOnCallbackQueueUnlessStopped([block = didReceiveResponseBlock_, response] {
        block(response, [](platform::foundation::URLSessionResponseDisposition) {});
      });
    }
    if (sendProgressBlock_ != nullptr && bodyData != nullptr) {
      // Uses a fixed divisor of 3, so a body of 10 bytes is reported as sent in totals of 4, 8 and
      // 10.
      simulateByteTransferReportWithDataLength(static_cast<int64_t>(bodyData->length()),
                                               sendProgressBlock_);
    }
    const int64_t responseLength =
        responseData != nullptr ? static_cast<int64_t>(responseData->length()) : 0;
    // With a destination file the body goes to disk and downloadedData_ is not set; the
    // accumulate, received-progress and cache blocks are passed over.
    if (destinationFileURL_.has_value()) {
      if (downloadProgressBlock_ != nullptr) {
        simulateByteTransferReportWithDataLength(responseLength, downloadProgressBlock_);
      }
      std::optional<Error> writeError;
      const std::filesystem::path path = HBXFileURLPath(*destinationFileURL_);
      std::error_code ec;
      // The error code overload does not throw, and a directory that already exists is no error.
      // If the directory is missing after this call, the write below fails and reports it.
      std::filesystem::create_directories(path.parent_path(), ec);
      platform::foundation::WriteFileAtomically(
          path, responseData != nullptr ? responseData->view() : std::string_view(), 0644,
          &writeError);
      // A failed write replaces the outcome chosen by the test, since the file the caller asked
      // for is not there.
      if (writeError.has_value()) error = writeError;
    } else {
      if (responseData != nullptr &&
          (accumulateDataBlock_ != nullptr || receivedProgressBlock_ != nullptr)) {
        simulateByteTransferWithData(
            responseData, [accumulate = accumulateDataBlock_, received = receivedProgressBlock_](
                              std::shared_ptr<Data> piece, int64_t length, int64_t total, int64_t) {
              if (accumulate != nullptr) accumulate(piece);
              if (received != nullptr) received(length, total);
            });
      }
      // With an accumulate block the caller has received the pieces, so the fetcher keeps no copy.
      // Otherwise it keeps a mutable copy of its own, apart from the data the test passed in.
      if (accumulateDataBlock_ == nullptr) {
        downloadedData_ = responseData != nullptr ? responseData->mutableCopy() : nullptr;
      }
      if (willCacheURLResponseBlock_ != nullptr) {
        auto cached = std::make_shared<platform::foundation::CachedURLResponse>(
            platform::foundation::CachedURLResponse{
                response, responseData != nullptr ? responseData : Data::create()});
        invokeOnCallbackQueueUnlessStopped([block = willCacheURLResponseBlock_, cached] {
          block(cached, [](std::shared_ptr<platform::foundation::CachedURLResponse>) {});
        });
      }
    }
    downloadedLength_ = responseLength;
    response_ = response;
    delegateQueue = delegateQueue_ != nullptr ? delegateQueue_ : Queue::main();
  }
  // Runs after monitor_ is released and on the queue that real delegate callbacks use, with the
  // main queue as the default. The block holds the fetcher until it has finished.
  delegateQueue->async([self = self(), error] {
    // Codes from 200 to 399 count as success even when they come as an error: 304 finishes without
    // an error, while 503 goes through the retry decision and finishes with its error.
    if (error.has_value() && (error->code() < 200 || error->code() > 399)) {
      self->shouldRetryNowForStatus(
          static_cast<int>(error->code()), error, false,
          [self, error](bool shouldRetry) { self->finishWithError(error, shouldRetry); });
      return;
    }
    self->finishWithError(std::nullopt, false);
  });
}

void KVTx_HBXSessionFetcher::simulateByteTransferReportWithDataLength(int64_t length,
                                                                      SendProgressBlock block) {
  if (block == nullptr) return;
  kvt_fetcher_testhooks::ForEachChunk(length, 3, [&](int64_t, int64_t chunk, int64_t total) {
    // The values are captured by copy, because this block may run after the chunk loop has ended.
    invokeOnCallbackQueueUnlessStopped(
        [block, chunk, total, length] { block(chunk, total, length); });
  });
}

void KVTx_HBXSessionFetcher::simulateByteTransferWithData(
    std::shared_ptr<Data> data,
    std::function<void(std::shared_ptr<Data>, int64_t, int64_t, int64_t)> block) {
  if (block == nullptr || data == nullptr) return;
  // Clamped to the range 1 to INT64_MAX, so the cast cannot turn negative and the divisor cannot
  // be 0. The count is a limit, not a promise: 5 bytes with a count of 4 make chunks of 2, 2 and
  // 1. The getter locks monitor_ again, which works under the replay's lock because the mutex is
  // recursive.
  const int64_t pieces = std::max<int64_t>(
      1, static_cast<int64_t>(std::min<uint64_t>(testBlockAccumulateDataChunkCount(), INT64_MAX)));
  const int64_t length = static_cast<int64_t>(data->length());
  kvt_fetcher_testhooks::ForEachChunk(
      length, pieces, [&](int64_t offset, int64_t chunk, int64_t total) {
        auto piece = Data::create(data->view().data() + offset, static_cast<size_t>(chunk));
        invokeOnCallbackQueueUnlessStopped(
            [block, piece, chunk, total, length] { block(piece, chunk, total, length); });
      });
}

std::shared_ptr<platform::foundation::Data>
KVTx_HBXSessionFetcher::HBXDataFromInputStream(platform::foundation::InputStream& stream,
                                               std::optional<Error>* error) {
  auto result = platform::foundation::MutableData::create();
  stream.open();
  uint8_t buffer[512];
  while (stream.hasBytesAvailable()) {
    const ptrdiff_t read = stream.read(buffer, sizeof buffer);
    // Covers both the end of the stream and a failed read; the stream error fetched below tells
    // them apart.
    if (read <= 0) break;
    result->appendBytes(buffer, static_cast<size_t>(read));
  }
  std::optional<Error> streamError = stream.streamError();
  stream.close();
  // Bytes read before the failure are discarded, so a caller gets the whole body or null. `error`
  // may be null.
  if (streamError.has_value()) {
    if (error != nullptr) *error = std::move(streamError);
    return nullptr;
  }
  return result;
}

// True needs three things at once: the task completed or absent, the completion handler cleared,
// and the callback group empty. The task state alone is not enough, since callbacks are still
// queued after it completes.
bool KVTx_HBXSessionFetcher::waitForCompletionWithTimeout(double seconds) {
  const auto deadline = kvt_fetcher_waiting::DeadlineAfterSeconds(seconds);
  const std::shared_ptr<Queue> queue = callbackQueue();
  // The run loop has to be turned here only if this is the main thread and the callbacks are due
  // on it; a null callback queue counts as the main one.
  const bool pumpsMain =
      platform::foundation::Thread::isMainThread() && (queue == nullptr || queue == Queue::main());
  while (true) {
    bool taskDone;
    bool handlerSet;
    {
      RecursiveMutexLock lock(monitor_);
      taskDone = sessionTask_ == nullptr ||
                 sessionTask_->state() == platform::foundation::URLSessionTaskState::kCompleted;
      handlerSet = completionHandler_ != nullptr;
    }
    // Blocking on the group from the main thread would starve callbacks queued there, so the
    // wait there is short and the run loop runs in between.
    const auto groupDeadline = platform::foundation::DeadlineAfter(
        pumpsMain ? platform::foundation::Duration::zero() : std::chrono::milliseconds(100));
    // Tested before the deadline, so a timeout of 0 still gets one look. The lock is already
    // released, since callbacks that need monitor_ could not finish during the group wait
    // otherwise.
    if (taskDone && !handlerSet && callbackGroup_->wait(groupDeadline)) return true;
    if (platform::foundation::Clock::now() >= deadline) return false;
    kvt_fetcher_waiting::WaitOneStep(pumpsMain);
  }
}

// ----- The service's test hooks

KVTx_HBXSessionFetcher::TestBlock KVTx_HBXSessionFetcherService::testBlock() const {
  RecursiveMutexLock lock(monitor_);
  return testBlock_;
}

void KVTx_HBXSessionFetcherService::setTestBlock(KVTx_HBXSessionFetcher::TestBlock block) {
  RecursiveMutexLock lock(monitor_);
  testBlock_ = std::move(block);
}

// Builds an HTTP response with status 500 if an error is given and 200 if not, then passes it on.
// The response is never null, so these fetchers do not fall through to a real transfer.
std::shared_ptr<KVTx_HBXSessionFetcherService>
KVTx_HBXSessionFetcherService::mockFetcherServiceWithFakedData(
    std::shared_ptr<platform::foundation::Data> data,
    std::optional<platform::foundation::Error> error) {
  // A reserved test domain: nothing real ever answers there.
  auto response = std::make_shared<platform::foundation::HTTPURLResponse>(
      *platform::foundation::URL::create("http://mock.example.com/"), error.has_value() ? 500 : 200,
      "HTTP/1.1", platform::foundation::HTTPHeaderFields());
  return mockFetcherServiceWithFakedData(std::move(data), std::move(response), std::move(error));
}

// Fetchers of this service receive the same answer whatever they request, and http URLs are
// allowed. If data, response and error are all null, the answer counts as declined and the real
// task is resumed.
std::shared_ptr<KVTx_HBXSessionFetcherService>
KVTx_HBXSessionFetcherService::mockFetcherServiceWithFakedData(
    std::shared_ptr<platform::foundation::Data> data,
    std::shared_ptr<const platform::foundation::URLResponse> response,
    std::optional<platform::foundation::Error> error) {
  auto service = init();
  service->setAllowedInsecureSchemes({"http"});
  service->setTestBlock(
      [data, response, error](const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                              KVTx_HBXSessionFetcher::TestResponseHandler handler) {
        handler(response, data, error);
      });
  return service;
}

bool KVTx_HBXSessionFetcherService::waitForCompletionOfAllFetchersWithTimeout(double seconds) {
  const auto deadline = kvt_fetcher_waiting::DeadlineAfterSeconds(seconds);
  {
    RecursiveMutexLock lock(monitor_);
    // A count rather than a flag, so that overlapping waits do not end each other; it is lowered
    // again on success and on timeout alike.
    ++waitsForAllFetchers_;
  }
  const bool onMain = platform::foundation::Thread::isMainThread();
  bool completed = false;
  while (true) {
    std::shared_ptr<KVTx_HBXSessionFetcher> stopped;
    bool idle;
    {
      // One look under the lock: a fetcher stopping on the delegate queue is listed here before
      // it leaves the running list, so no running fetcher is missed between the two.
      RecursiveMutexLock lock(monitor_);
      if (!stoppedFetchersToWaitFor_.empty()) {
        // The list holds weak references. A fetcher that no longer exists gives null here and
        // simply drops off the list.
        stopped = stoppedFetchersToWaitFor_.front().lock();
        stoppedFetchersToWaitFor_.erase(stoppedFetchersToWaitFor_.begin());
      }
      // The fetcher just taken off the list counts as pending too, so the wait cannot end before
      // that one has been looked at.
      idle = stoppedFetchersToWaitFor_.empty() && stopped == nullptr &&
             numberOfRunningFetchers() == 0 && numberOfDelayedFetchers() == 0;
    }
    if (idle) {
      completed = true;
      break;
    }
    if (platform::foundation::Clock::now() >= deadline) break;
    // Waits 0.01 seconds at a time with the lock released, so one slow fetcher does not use up the
    // whole timeout or hold up the service.
    if (stopped != nullptr && !stopped->waitForCompletionWithTimeout(0.01)) {
      // Not done yet: look at it again on a later pass.
      RecursiveMutexLock lock(monitor_);
      // Goes to the back of the list, so the other stopped fetchers have their turn first.
      stoppedFetchersToWaitFor_.push_back(std::move(stopped));
    }
    kvt_fetcher_waiting::WaitOneStep(onMain);
  }
  RecursiveMutexLock lock(monitor_);
  --waitsForAllFetchers_;
  return completed;
}
