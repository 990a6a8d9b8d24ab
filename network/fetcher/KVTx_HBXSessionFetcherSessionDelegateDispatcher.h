#pragma once

// The delegate of a fetcher service's shared URL session: it owns the session, maps each
// running task to the fetcher that made it and forwards every delegate call to that fetcher;
// for a task it does not know it answers safely (redirect refused, challenge cancelled,
// response cancelled, nothing cached, no body stream). When no task has been running for the
// discard interval it asks the service to discard the session (0: never).
//
// Threads: delegate calls arrive on the session's delegate queue; the other members may be
// called from any thread. The monitor is never held while calling a fetcher, the service or a
// completion handler. The idle timer fires on the main run loop.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "platform/foundation/urlsession/url_session_delegate.h"

#include <map>
#include <memory>

class KVTx_HBXSessionFetcher;
class KVTx_HBXSessionFetcherService;
namespace platform::foundation {
class Timer;
}  // namespace platform::foundation

class KVTx_HBXSessionFetcherSessionDelegateDispatcher
    : public platform::foundation::Object,
      public platform::foundation::URLSessionDelegate {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>
  initWithParentService(std::weak_ptr<KVTx_HBXSessionFetcherService> parentService,
                        double sessionDiscardInterval);

  KVTx_HBXSessionFetcherSessionDelegateDispatcher(
      std::weak_ptr<KVTx_HBXSessionFetcherService> parentService, double sessionDiscardInterval);
  ~KVTx_HBXSessionFetcherSessionDelegateDispatcher() override;

  // Maps the task to the fetcher (null: nothing) and cancels a pending discard.
  void setFetcherForTask(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
                         const std::shared_ptr<platform::foundation::URLSessionTask>& task);
  // Forgets every task of the fetcher; starts the idle timer when none is left.
  void removeFetcher(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher);
  std::shared_ptr<KVTx_HBXSessionFetcher>
  fetcherForTask(const std::shared_ptr<platform::foundation::URLSessionTask>& task) const;
  void removeTaskFromMap(const std::shared_ptr<platform::foundation::URLSessionTask>& task);
  // A fetcher is about to use the session: no discard now.
  void startSessionUsage();
  // Lets the session finish its tasks and invalidate, and drops it.
  void abandon();

  std::shared_ptr<platform::foundation::URLSession> session() const;
  void setSession(std::shared_ptr<platform::foundation::URLSession> session);
  double discardInterval() const;
  void setDiscardInterval(double seconds);
  const platform::foundation::Timer* discardTimer() const;

  // "KVTx_HBXSessionFetcherSessionDelegateDispatcher 0x... <session> <tasks>".
  std::string description() const override;

  // URLSessionDelegate.
  void sessionDidBecomeInvalid(const Session& session,
                               const std::optional<platform::foundation::Error>& error) override;
  void taskWillPerformHTTPRedirection(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::HTTPURLResponse> response,
      platform::foundation::URLRequest newRequest,
      std::function<void(std::optional<platform::foundation::URLRequest>)> completion) override;
  bool wantsServerTrustChallengeForTask(const Task& task) override;
  void taskDidReceiveChallenge(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::URLAuthenticationChallenge> challenge,
      ChallengeHandler completion) override;
  void taskNeedNewBodyStream(
      const Session& session, const Task& task,
      std::function<void(std::shared_ptr<platform::foundation::InputStream>)> completion) override;
  void taskDidSendBodyData(const Session& session, const Task& task, int64_t bytesSent,
                           int64_t totalBytesSent, int64_t totalBytesExpectedToSend) override;
  void taskDidFinishCollectingMetrics(
      const Session& session, const Task& task,
      std::shared_ptr<const platform::foundation::URLSessionTaskMetrics> metrics) override;
  void taskDidComplete(const Session& session, const Task& task,
                       const std::optional<platform::foundation::Error>& error) override;
  void dataTaskDidReceiveResponse(
      const Session& session, const DataTask& task,
      std::shared_ptr<const platform::foundation::URLResponse> response,
      std::function<void(platform::foundation::URLSessionResponseDisposition)> completion) override;
  void dataTaskDidBecomeDownloadTask(const Session& session, const DataTask& task,
                                     const DownloadTask& downloadTask) override;
  void dataTaskDidReceiveData(const Session& session, const DataTask& task,
                              std::shared_ptr<platform::foundation::Data> data) override;
  void dataTaskWillCacheResponse(
      const Session& session, const DataTask& task,
      std::shared_ptr<platform::foundation::CachedURLResponse> proposed,
      std::function<void(std::shared_ptr<platform::foundation::CachedURLResponse>)> completion)
      override;
  void downloadTaskDidFinishDownloading(const Session& session, const DownloadTask& task,
                                        const std::filesystem::path& location) override;
  void downloadTaskDidWriteData(const Session& session, const DownloadTask& task,
                                int64_t bytesWritten, int64_t totalBytesWritten,
                                int64_t totalBytesExpectedToWrite) override;
  void downloadTaskDidResume(const Session& session, const DownloadTask& task, int64_t fileOffset,
                             int64_t expectedTotalBytes) override;

 private:
  using TaskMap = std::map<std::shared_ptr<platform::foundation::URLSessionTask>,
                           std::shared_ptr<KVTx_HBXSessionFetcher>>;

  void startDiscardTimer() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  void destroyDiscardTimerLocked() EXCLUSIVE_LOCKS_REQUIRED(monitor_);
  // Drops the timer and hands the session its last tasks before it is invalidated.
  void destroySessionAndTimer();
  void discardTimerFired(const platform::foundation::Timer* timer);

  const std::weak_ptr<KVTx_HBXSessionFetcherService> parentService_;
  mutable platform::foundation::RecursiveMutex monitor_;
  std::shared_ptr<platform::foundation::URLSession> session_ GUARDED_BY(monitor_);
  TaskMap taskToFetcherMap_ GUARDED_BY(monitor_);
  std::shared_ptr<platform::foundation::Timer> discardTimer_ GUARDED_BY(monitor_);
  double discardInterval_ GUARDED_BY(monitor_);
};
