// The session fetcher's URL-session delegate handling: body accumulation, progress,
// redirects under the scheme rule, challenges, downloads moved into place, and the decision at
// completion between success, retry and failure.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <filesystem>
#include <mutex>

using platform::dispatch::Queue;
using platform::foundation::CachedURLResponse;
using platform::foundation::Dictionary;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::URLAuthenticationChallenge;
using platform::foundation::URLCredential;
using platform::foundation::URLSessionAuthChallengeDisposition;
using platform::foundation::URLSessionResponseDisposition;
using platform::foundation::URLSessionTask;

namespace {

// A download that failed keeps its body for the status error only when it is small.
constexpr int64_t kMaxDownloadErrorBody = 20000;

// Trust evaluations of all fetchers never overlap.
std::mutex& TrustEvaluationLock() {
  static auto* lock = new std::mutex();
  return *lock;
}

bool SameOrigin(const std::optional<platform::foundation::URL>& a,
                const std::optional<platform::foundation::URL>& b) {
  if (!a.has_value() || !b.has_value()) return false;
  return platform::foundation::URLOrigin::of(*a) == platform::foundation::URLOrigin::of(*b);
}

}  // namespace

void KVTx_HBXSessionFetcher::setSessionTask(const std::shared_ptr<URLSessionTask>& task) {
  RecursiveMutexLock lock(monitor_);
  sessionTask_ = task;
  if (!request_.has_value() && task != nullptr) request_ = task->originalRequest();
}

void KVTx_HBXSessionFetcher::sessionDidBecomeInvalid(const Session& session,
                                                     const std::optional<Error>&) {
  RecursiveMutexLock lock(monitor_);
  if (session_ == session) session_ = nullptr;
}

void KVTx_HBXSessionFetcher::taskWillPerformHTTPRedirection(
    const Session&, const Task& task,
    std::shared_ptr<const platform::foundation::HTTPURLResponse> response, URLRequest newRequest,
    std::function<void(std::optional<URLRequest>)> completion) {
  setSessionTask(task);
  URLRequest followed;
  WillRedirectBlock willRedirect;
  if (userStoppedFetching()) {
    completion(std::nullopt);
    return;
  }
  if (response == nullptr || !newRequest.url().has_value()) {
    completion(std::move(newRequest));
    return;
  }
  {
    RecursiveMutexLock lock(monitor_);
    followed = request_.value_or(newRequest);
    const std::optional<URL> previousURL = followed.url();
    followed.setURL(redirectURLWithOriginalRequestURL(previousURL, newRequest.url()));
    for (const auto& [name, value] : newRequest.allHTTPHeaderFields().fields()) {
      followed.setValueForHTTPHeaderField(value, name);
    }
    // Credentials the authoriser gave this request are for its origin alone.
    if (!SameOrigin(previousURL, followed.url())) {
      followed.setValueForHTTPHeaderField(std::nullopt, "Authorization");
      followed.setValueForHTTPHeaderField(std::nullopt, "Proxy-Authorization");
    }
    response_ = response;
    willRedirect = willRedirectBlock_;
    if (willRedirect == nullptr) request_ = followed;
  }
  if (willRedirect == nullptr) {
    completion(std::move(followed));
    return;
  }
  invokeOnCallbackQueueAfterUserStopped(
      [self = self(), willRedirect, response, followed, completion = std::move(completion)] {
        willRedirect(response, followed, [self, completion](std::optional<URLRequest> answer) {
          if (answer.has_value()) self->updateMutableRequest(*answer);
          completion(std::move(answer));
        });
      });
}

void KVTx_HBXSessionFetcher::dataTaskDidReceiveResponse(
    const Session&, const DataTask& task, std::shared_ptr<const URLResponse> response,
    std::function<void(URLSessionResponseDisposition)> completion) {
  setSessionTask(task);
  DidReceiveResponseBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    block = didReceiveResponseBlock_;
  }
  auto handler = [self = self(), completion](URLSessionResponseDisposition disposition) {
    self->acceptResponse(disposition, completion);
  };
  if (block == nullptr) {
    handler(URLSessionResponseDisposition::kAllow);
    return;
  }
  invokeOnCallbackQueueAfterUserStopped(
      [block, response, handler = std::move(handler)] { block(response, handler); });
}

void KVTx_HBXSessionFetcher::acceptResponse(
    URLSessionResponseDisposition disposition,
    const std::function<void(URLSessionResponseDisposition)>& systemHandler) {
  int64_t received;
  AccumulateDataBlock accumulate;
  {
    RecursiveMutexLock lock(monitor_);
    received = downloadedLength_;
    if (downloadedData_ != nullptr) downloadedData_->setLength(0);
    downloadedLength_ = 0;
    accumulate = accumulateDataBlock_;
  }
  // A second response replaces the first body: the accumulating caller drops what it has.
  if (disposition != URLSessionResponseDisposition::kCancel && received > 0 &&
      accumulate != nullptr) {
    invokeOnCallbackQueueUnlessStopped([accumulate] { accumulate(nullptr); });
  }
  systemHandler(disposition);
}

void KVTx_HBXSessionFetcher::dataTaskDidBecomeDownloadTask(const Session&, const DataTask&,
                                                           const DownloadTask& downloadTask) {
  setSessionTask(downloadTask);
}

void KVTx_HBXSessionFetcher::dataTaskDidReceiveData(const Session&, const DataTask& task,
                                                    std::shared_ptr<Data> data) {
  setSessionTask(task);
  if (data == nullptr || data->length() == 0) return;
  RecursiveMutexLock lock(monitor_);
  const int64_t length = static_cast<int64_t>(data->length());
  if (accumulateDataBlock_ != nullptr) {
    downloadedLength_ += length;
    invokeOnCallbackQueueUnlessStopped([block = accumulateDataBlock_, data] { block(data); });
    return;
  }
  if (userStoppedFetching_) return;
  if (downloadedData_ == nullptr) downloadedData_ = platform::foundation::MutableData::create();
  downloadedData_->appendData(*data);
  downloadedLength_ = static_cast<int64_t>(downloadedData_->length());
  if (receivedProgressBlock_ != nullptr) {
    invokeOnCallbackQueueUnlessStopped([self = self(), block = receivedProgressBlock_, length] {
      int64_t total;
      {
        RecursiveMutexLock lock(self->monitor_);
        total = self->downloadedLength_;
      }
      block(length, total);
    });
  }
}

void KVTx_HBXSessionFetcher::taskNeedNewBodyStream(
    const Session&, const Task& task,
    std::function<void(std::shared_ptr<platform::foundation::InputStream>)> completion) {
  setSessionTask(task);
  BodyStreamProvider provider = bodyStreamProvider();
  if (provider == nullptr) {
    completion(nullptr);
    return;
  }
  invokeOnCallbackQueueUnlessStopped(
      [provider, completion = std::move(completion)] { provider(completion); });
}

void KVTx_HBXSessionFetcher::taskDidSendBodyData(const Session&, const Task& task,
                                                 int64_t bytesSent, int64_t totalBytesSent,
                                                 int64_t totalBytesExpectedToSend) {
  setSessionTask(task);
  {
    RecursiveMutexLock lock(monitor_);
    if (sendProgressBlock_ == nullptr) return;
  }
  invokeOnCallbackQueueUnlessStopped(
      [self = self(), bytesSent, totalBytesSent, totalBytesExpectedToSend] {
        SendProgressBlock block;
        {
          RecursiveMutexLock lock(self->monitor_);
          block = self->sendProgressBlock_;
        }
        if (block != nullptr) block(bytesSent, totalBytesSent, totalBytesExpectedToSend);
      });
}

void KVTx_HBXSessionFetcher::dataTaskWillCacheResponse(
    const Session&, const DataTask&, std::shared_ptr<CachedURLResponse> proposed,
    std::function<void(std::shared_ptr<CachedURLResponse>)> completion) {
  WillCacheURLResponseBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    block = willCacheURLResponseBlock_;
  }
  if (block == nullptr) {
    completion(std::move(proposed));
    return;
  }
  invokeOnCallbackQueueAfterUserStopped(
      [block, proposed, completion = std::move(completion)] { block(proposed, completion); });
}

void KVTx_HBXSessionFetcher::downloadTaskDidWriteData(const Session&, const DownloadTask& task,
                                                      int64_t bytesWritten,
                                                      int64_t totalBytesWritten,
                                                      int64_t totalBytesExpectedToWrite) {
  setSessionTask(task);
  DownloadProgressBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    block = downloadProgressBlock_;
  }
  if (block == nullptr) return;
  if (totalBytesExpectedToWrite < totalBytesWritten) totalBytesExpectedToWrite = -1;
  invokeOnCallbackQueueUnlessStopped(
      [block, bytesWritten, totalBytesWritten, totalBytesExpectedToWrite] {
        block(bytesWritten, totalBytesWritten, totalBytesExpectedToWrite);
      });
}

void KVTx_HBXSessionFetcher::downloadTaskDidResume(const Session&, const DownloadTask& task,
                                                   int64_t, int64_t) {
  setSessionTask(task);
}

void KVTx_HBXSessionFetcher::downloadTaskDidFinishDownloading(
    const Session&, const DownloadTask& task, const std::filesystem::path& location) {
  setSessionTask(task);
  std::error_code ec;
  const auto size = std::filesystem::file_size(location, ec);
  const int64_t length = ec ? 0 : static_cast<int64_t>(size);
  std::optional<URL> destination;
  {
    RecursiveMutexLock lock(monitor_);
    downloadedLength_ = length;
    destination = destinationFileURL_;
  }
  const std::filesystem::path path = destination.has_value() ? HBXFileURLPath(*destination) : "";
  if (!path.empty()) std::filesystem::remove_all(path, ec);
  const int status = statusCode();
  // A response without a status (a file URL) counts as a success.
  if (status == 0 || (status >= 200 && status <= 399)) {
    if (path.empty()) return;
    std::optional<Error> failure;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      failure = platform::foundation::POSIXError(ec.value(), "Cannot create directory",
                                                 path.parent_path().native());
    } else {
      std::filesystem::rename(location, path, ec);
      if (ec == std::errc::cross_device_link) {
        ec.clear();
        std::filesystem::copy_file(location, path, ec);
      }
      if (ec)
        failure =
            platform::foundation::POSIXError(ec.value(), "Cannot move download", path.native());
    }
    if (failure.has_value()) {
      RecursiveMutexLock lock(monitor_);
      downloadFinishedError_ = std::move(failure);
    }
    return;
  }
  if (length >= 1 && length <= kMaxDownloadErrorBody) {
    std::optional<Error> readError;
    if (auto body =
            platform::foundation::ReadFileAtMost(location, kMaxDownloadErrorBody, &readError)) {
      RecursiveMutexLock lock(monitor_);
      downloadTaskErrorData_ = Data::create(std::move(*body));
    }
  }
}

bool KVTx_HBXSessionFetcher::wantsServerTrustChallengeForTask(const Task&) {
  RecursiveMutexLock lock(monitor_);
  return challengeBlock_ != nullptr || allowInvalidServerCertificates_;
}

void KVTx_HBXSessionFetcher::taskDidReceiveChallenge(
    const Session&, const Task& task, std::shared_ptr<const URLAuthenticationChallenge> challenge,
    ChallengeHandler completion) {
  setSessionTask(task);
  ChallengeBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    block = challengeBlock_;
  }
  if (block == nullptr) {
    respondToChallenge(challenge, completion);
    return;
  }
  invokeOnCallbackQueueAfterUserStopped(
      [self = self(), block, challenge, completion] { block(self, challenge, completion); });
}

void KVTx_HBXSessionFetcher::respondToChallenge(
    const std::shared_ptr<const URLAuthenticationChallenge>& challenge,
    ChallengeHandler completion) {
  RecursiveMutexLock lock(monitor_);
  if (challenge->previousFailureCount() > 2) {
    completion(URLSessionAuthChallengeDisposition::kCancelAuthenticationChallenge, nullptr);
    return;
  }
  const auto& space = challenge->protectionSpace();
  if (space->authenticationMethod() == platform::foundation::kURLAuthenticationMethodServerTrust) {
    std::shared_ptr<const platform::foundation::ServerTrust> trust = space->serverTrust();
    if (trust == nullptr) {
      completion(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, nullptr);
    } else if (allowInvalidServerCertificates_) {
      completion(URLSessionAuthChallengeDisposition::kUseCredential,
                 URLCredential::forTrust(trust));
    } else {
      evaluateServerTrust(trust, [trust, completion](bool trusted) {
        if (trusted) {
          completion(URLSessionAuthChallengeDisposition::kUseCredential,
                     URLCredential::forTrust(trust));
        } else {
          completion(URLSessionAuthChallengeDisposition::kCancelAuthenticationChallenge, nullptr);
        }
      });
    }
    return;
  }
  std::shared_ptr<URLCredential> credential = credential_;
  if (space->isProxy() && proxyCredential_ != nullptr) credential = proxyCredential_;
  if (credential != nullptr) {
    completion(URLSessionAuthChallengeDisposition::kUseCredential, credential);
  } else {
    completion(URLSessionAuthChallengeDisposition::kPerformDefaultHandling, nullptr);
  }
}

void KVTx_HBXSessionFetcher::evaluateServerTrust(
    std::shared_ptr<const platform::foundation::ServerTrust> trust,
    std::function<void(bool trusted)> completion) {
  Queue::global(platform::foundation::QualityOfService::kDefault)
      ->async([trust = std::move(trust), completion = std::move(completion)] {
        bool trusted;
        {
          std::lock_guard<std::mutex> lock(TrustEvaluationLock());
          trusted = trust->evaluate();
        }
        completion(trusted);
      });
}

void KVTx_HBXSessionFetcher::taskDidFinishCollectingMetrics(
    const Session&, const Task&,
    std::shared_ptr<const platform::foundation::URLSessionTaskMetrics> metrics) {
  MetricsCollectionBlock block;
  {
    RecursiveMutexLock lock(monitor_);
    block = metricsCollectionBlock_;
  }
  if (block == nullptr) return;
  invokeOnCallbackQueueUnlessStopped([block, metrics] { block(metrics); });
}

void KVTx_HBXSessionFetcher::taskDidComplete(const Session& session, const Task& task,
                                             const std::optional<Error>& sessionError) {
  // A simulated fetch finishes by its replay; its never-run task only reports the cancel, which
  // lets the session parked at the stop go.
  if (isUsingTestBlock()) {
    std::shared_ptr<platform::foundation::URLSession> parked;
    {
      RecursiveMutexLock lock(monitor_);
      parked = std::move(sessionNeedingInvalidation_);
      sessionNeedingInvalidation_ = nullptr;
    }
    if (parked != nullptr) parked->finishTasksAndInvalidate();
    sendStopNotificationIfNeeded();
    return;
  }
  setSessionTask(task);
  // A background session holds this one task: once it reported, the session delivered all its
  // events. Told after this completion was handled, on the same delegate queue.
  std::shared_ptr<Queue> eventsQueue;
  {
    RecursiveMutexLock lock(monitor_);
    if (usingBackgroundSession_ && session != nullptr && session_ == session) {
      eventsQueue = delegateQueue_ != nullptr ? delegateQueue_ : Queue::main();
    }
  }
  if (eventsQueue != nullptr) {
    eventsQueue->async([self = self(), session] {
      self->URLSessionDidFinishEventsForBackgroundURLSession(session);
    });
  }
  const int status = statusCode();
  std::optional<Error> error = sessionError;
  bool userStoppedAndNotifying;
  bool succeeded;
  std::shared_ptr<platform::foundation::URLSession> parked;
  {
    RecursiveMutexLock lock(monitor_);
    userStoppedAndNotifying = userStoppedFetching_ && stopFetchingTriggersCompletionHandler_;
    if (!error.has_value()) error = downloadFinishedError_;
    succeeded = !error.has_value() && status < 300;
    if (succeeded && !userStoppedAndNotifying) bodyLength_ = task->countOfBytesSent();
    // The session parked at a stop is done with its cancelled task, whichever way this ends.
    parked = std::move(sessionNeedingInvalidation_);
    sessionNeedingInvalidation_ = nullptr;
  }
  if (parked != nullptr) parked->finishTasksAndInvalidate();

  if (userStoppedAndNotifying) {
    Dictionary info{{platform::foundation::kLocalizedDescriptionKey, "Operation cancelled"}};
    if (error.has_value()) {
      info[platform::foundation::kUnderlyingErrorKey] = platform::foundation::ErrorAsValue(*error);
    }
    finishWithError(
        Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorUserCancelled, std::move(info)),
        false);
    return;
  }
  if (succeeded) {
    finishWithError(std::nullopt, false);
    return;
  }

  // A 403 after a redirect that lost the "Authorization" header: try the redirected URL
  // again, signed anew, as long as it stays on the request's origin.
  bool forceRetry = false;
  if (status == 403) {
    auto response = this->response();
    std::shared_ptr<platform::foundation::URLSession> dropped;
    {
      RecursiveMutexLock lock(monitor_);
      if (usingBackgroundSession_ && response != nullptr && request_.has_value() &&
          request_->url().has_value() && !(response->url() == *request_->url()) &&
          request_->allHTTPHeaderFields().contains("Authorization") &&
          SameOrigin(response->url(), request_->url())) {
        request_->setURL(response->url());
        if (shouldInvalidateSession_) dropped = session_;
        shouldInvalidateSession_ = false;
        session_ = nullptr;
        forceRetry = true;
      }
    }
    if (dropped != nullptr) dropped->finishTasksAndInvalidate();
  }
  shouldRetryNowForStatus(status, error, forceRetry, [self = self(), error](bool shouldRetry) {
    self->finishWithError(error, shouldRetry);
  });
}
