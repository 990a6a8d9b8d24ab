#include "network/fetcher/KVTx_HBXSessionFetcherSessionDelegateDispatcher.h"

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <cstdint>
#include <vector>

using platform::foundation::RecursiveMutexLock;
using platform::foundation::URLSessionAuthChallengeDisposition;
using platform::foundation::URLSessionResponseDisposition;
using platform::foundation::URLSessionTask;

namespace {

constexpr std::string_view kDispatcherProtocols[] = {"URLSessionDelegate"};

}  // namespace

constinit const platform::foundation::ObjectClass
    KVTx_HBXSessionFetcherSessionDelegateDispatcher::kClass{
        "KVTx_HBXSessionFetcherSessionDelegateDispatcher", &platform::foundation::Object::kClass,
        kDispatcherProtocols};

std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
KVTx_HBXSessionFetcherSessionDelegateDispatcher::initWithParentService(
    std::weak_ptr<KVTx_HBXSessionFetcherService> parentService, double sessionDiscardInterval) {
  return std::make_shared<KVTx_HBXSessionFetcherSessionDelegateDispatcher>(std::move(parentService),
                                                                           sessionDiscardInterval);
}

KVTx_HBXSessionFetcherSessionDelegateDispatcher::KVTx_HBXSessionFetcherSessionDelegateDispatcher(
    std::weak_ptr<KVTx_HBXSessionFetcherService> parentService, double sessionDiscardInterval)
    : parentService_(std::move(parentService)), discardInterval_(sessionDiscardInterval) {}

KVTx_HBXSessionFetcherSessionDelegateDispatcher::
    ~KVTx_HBXSessionFetcherSessionDelegateDispatcher() {
  RecursiveMutexLock lock(monitor_);
  destroyDiscardTimerLocked();
}

// ----- Map and timer

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::setFetcherForTask(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
    const std::shared_ptr<URLSessionTask>& task) {
  RecursiveMutexLock lock(monitor_);
  if (fetcher == nullptr || task == nullptr) return;
  taskToFetcherMap_[task] = fetcher;
  destroyDiscardTimerLocked();
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::removeFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  RecursiveMutexLock lock(monitor_);
  std::erase_if(taskToFetcherMap_, [&](const auto& entry) { return entry.second == fetcher; });
  if (taskToFetcherMap_.empty()) startDiscardTimer();
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcherSessionDelegateDispatcher::fetcherForTask(
    const std::shared_ptr<URLSessionTask>& task) const {
  RecursiveMutexLock lock(monitor_);
  auto it = taskToFetcherMap_.find(task);
  return it == taskToFetcherMap_.end() ? nullptr : it->second;
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::removeTaskFromMap(
    const std::shared_ptr<URLSessionTask>& task) {
  RecursiveMutexLock lock(monitor_);
  taskToFetcherMap_.erase(task);
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::startSessionUsage() {
  RecursiveMutexLock lock(monitor_);
  destroyDiscardTimerLocked();
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::abandon() {
  destroySessionAndTimer();
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::destroySessionAndTimer() {
  std::shared_ptr<platform::foundation::URLSession> session;
  {
    RecursiveMutexLock lock(monitor_);
    destroyDiscardTimerLocked();
    session = std::move(session_);
    session_ = nullptr;
  }
  if (session != nullptr) session->finishTasksAndInvalidate();
}

std::shared_ptr<platform::foundation::URLSession>
KVTx_HBXSessionFetcherSessionDelegateDispatcher::session() const {
  RecursiveMutexLock lock(monitor_);
  return session_;
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::setSession(
    std::shared_ptr<platform::foundation::URLSession> session) {
  RecursiveMutexLock lock(monitor_);
  session_ = std::move(session);
}

double KVTx_HBXSessionFetcherSessionDelegateDispatcher::discardInterval() const {
  RecursiveMutexLock lock(monitor_);
  return discardInterval_;
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::setDiscardInterval(double seconds) {
  RecursiveMutexLock lock(monitor_);
  discardInterval_ = seconds;
}

const platform::foundation::Timer*
KVTx_HBXSessionFetcherSessionDelegateDispatcher::discardTimer() const {
  RecursiveMutexLock lock(monitor_);
  return discardTimer_.get();
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::startDiscardTimer() {
  destroyDiscardTimerLocked();
  if (discardInterval_ <= 0) return;
  std::weak_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher> weak =
      std::static_pointer_cast<KVTx_HBXSessionFetcherSessionDelegateDispatcher>(shared_from_this());
  discardTimer_ = platform::foundation::Timer::create(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(discardInterval_)),
      false, [weak](platform::foundation::Timer& timer) {
        if (auto dispatcher = weak.lock()) dispatcher->discardTimerFired(&timer);
      });
  platform::foundation::RunLoop::main()->addTimer(discardTimer_);
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::destroyDiscardTimerLocked() {
  if (discardTimer_ == nullptr) return;
  discardTimer_->invalidate();
  discardTimer_ = nullptr;
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::discardTimerFired(
    const platform::foundation::Timer* timer) {
  std::shared_ptr<KVTx_HBXSessionFetcherService> service;
  {
    RecursiveMutexLock lock(monitor_);
    if (taskToFetcherMap_.empty()) service = parentService_.lock();
  }
  if (service != nullptr) service->resetSessionForDispatcherDiscardTimer(timer);
}

std::string KVTx_HBXSessionFetcherSessionDelegateDispatcher::description() const {
  RecursiveMutexLock lock(monitor_);
  std::string tasks;
  for (const auto& [task, fetcher] : taskToFetcherMap_) {
    if (!tasks.empty()) tasks += ", ";
    tasks += std::to_string(task->taskIdentifier()) + ": " + fetcher->description();
  }
  return std::string(className()) + " " + platform::foundation::PointerString(this) + " " +
         (session_ != nullptr ? platform::foundation::PointerString(session_.get())
                              : std::string("<no session>")) +
         " " + (tasks.empty() ? std::string("<no tasks>") : "{" + tasks + "}");
}

// ----- Forwarding

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::sessionDidBecomeInvalid(
    const Session& session, const std::optional<platform::foundation::Error>& error) {
  TaskMap tasks;
  {
    RecursiveMutexLock lock(monitor_);
    if (session_ == session) session_ = nullptr;
    tasks = taskToFetcherMap_;
  }
  const platform::foundation::Error cancelled =
      platform::foundation::URLError(platform::foundation::kURLErrorCancelled, "cancelled");
  for (const auto& [task, fetcher] : tasks) {
    if (fetcher->session() == session) fetcher->taskDidComplete(session, task, cancelled);
  }
  platform::foundation::Dictionary info{
      {kHBXSessionFetcherServiceSessionKey,
       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(session.get()))}};
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kHBXSessionFetcherServiceSessionBecameInvalidNotification, parentService_.lock(),
      std::move(info));
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskWillPerformHTTPRedirection(
    const Session& session, const Task& task,
    std::shared_ptr<const platform::foundation::HTTPURLResponse> response,
    platform::foundation::URLRequest newRequest,
    std::function<void(std::optional<platform::foundation::URLRequest>)> completion) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->taskWillPerformHTTPRedirection(session, task, std::move(response),
                                            std::move(newRequest), std::move(completion));
  } else {
    completion(std::nullopt);
  }
}

bool KVTx_HBXSessionFetcherSessionDelegateDispatcher::wantsServerTrustChallengeForTask(
    const Task& task) {
  const auto fetcher = fetcherForTask(task);
  return fetcher != nullptr && fetcher->wantsServerTrustChallengeForTask(task);
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskDidReceiveChallenge(
    const Session& session, const Task& task,
    std::shared_ptr<const platform::foundation::URLAuthenticationChallenge> challenge,
    ChallengeHandler completion) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->taskDidReceiveChallenge(session, task, std::move(challenge), std::move(completion));
  } else {
    completion(URLSessionAuthChallengeDisposition::kCancelAuthenticationChallenge, nullptr);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskNeedNewBodyStream(
    const Session& session, const Task& task,
    std::function<void(std::shared_ptr<platform::foundation::InputStream>)> completion) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->taskNeedNewBodyStream(session, task, std::move(completion));
  } else {
    completion(nullptr);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskDidSendBodyData(
    const Session& session, const Task& task, int64_t bytesSent, int64_t totalBytesSent,
    int64_t totalBytesExpectedToSend) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->taskDidSendBodyData(session, task, bytesSent, totalBytesSent,
                                 totalBytesExpectedToSend);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskDidFinishCollectingMetrics(
    const Session& session, const Task& task,
    std::shared_ptr<const platform::foundation::URLSessionTaskMetrics> metrics) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->taskDidFinishCollectingMetrics(session, task, std::move(metrics));
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::taskDidComplete(
    const Session& session, const Task& task,
    const std::optional<platform::foundation::Error>& error) {
  auto fetcher = fetcherForTask(task);
  removeTaskFromMap(task);
  if (fetcher != nullptr) fetcher->taskDidComplete(session, task, error);
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::dataTaskDidReceiveResponse(
    const Session& session, const DataTask& task,
    std::shared_ptr<const platform::foundation::URLResponse> response,
    std::function<void(URLSessionResponseDisposition)> completion) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->dataTaskDidReceiveResponse(session, task, std::move(response), std::move(completion));
  } else {
    completion(URLSessionResponseDisposition::kCancel);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::dataTaskDidBecomeDownloadTask(
    const Session& session, const DataTask& task, const DownloadTask& downloadTask) {
  auto fetcher = fetcherForTask(task);
  removeTaskFromMap(task);
  if (fetcher == nullptr) return;
  setFetcherForTask(fetcher, downloadTask);
  fetcher->dataTaskDidBecomeDownloadTask(session, task, downloadTask);
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::dataTaskDidReceiveData(
    const Session& session, const DataTask& task,
    std::shared_ptr<platform::foundation::Data> data) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->dataTaskDidReceiveData(session, task, std::move(data));
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::dataTaskWillCacheResponse(
    const Session& session, const DataTask& task,
    std::shared_ptr<platform::foundation::CachedURLResponse> proposed,
    std::function<void(std::shared_ptr<platform::foundation::CachedURLResponse>)> completion) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->dataTaskWillCacheResponse(session, task, std::move(proposed), std::move(completion));
  } else {
    completion(nullptr);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::downloadTaskDidFinishDownloading(
    const Session& session, const DownloadTask& task, const std::filesystem::path& location) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->downloadTaskDidFinishDownloading(session, task, location);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::downloadTaskDidWriteData(
    const Session& session, const DownloadTask& task, int64_t bytesWritten,
    int64_t totalBytesWritten, int64_t totalBytesExpectedToWrite) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->downloadTaskDidWriteData(session, task, bytesWritten, totalBytesWritten,
                                      totalBytesExpectedToWrite);
  }
}

void KVTx_HBXSessionFetcherSessionDelegateDispatcher::downloadTaskDidResume(
    const Session& session, const DownloadTask& task, int64_t fileOffset,
    int64_t expectedTotalBytes) {
  if (auto fetcher = fetcherForTask(task)) {
    fetcher->downloadTaskDidResume(session, task, fileOffset, expectedTotalBytes);
  }
}
