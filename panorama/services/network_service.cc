/*
 * Downloads a URL through a URL session and hands the whole body, or null, to a callback. A
 * request gets its size limit and then moves to a global queue, where its task is created,
 * registered with the delegate under the task's identifier, and only then resumed. The delegate
 * gathers the body piece by piece and, on completion, takes the entry out and answers it. That
 * table of pending tasks is the state shared between threads, and its mutex guards it. Metrics are
 * optional throughout, so timers and counters are checked for null before use.
 */
#include "panorama/services/network_service.h"

#include "corelib/strings/escaping.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/urlsession/url_session_delegate.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <map>

namespace foundation = platform::foundation;

// Collects each task's body and answers its callback once the task completes.
class IVIOSNetworkService::Delegate final : public foundation::URLSessionDelegate {
 public:
  // What a task needs until it ends. The callback, the timer and the counter may each be null; the
  // body starts empty and grows with every piece received.
  struct Pending {
    Callback callback;
    std::shared_ptr<IVTimerMetric> timer;
    std::shared_ptr<IVCounterMetric> failCounter;
    std::string body;
  };

  // Must run before the task is resumed: data or a completion that finds no entry is ignored, and
  // the callback would then never run.
  void add(uint64_t task, Pending pending) {
    foundation::MutexLock lock(mutex_);
    pending_[task] = std::move(pending);
  }

  void dataTaskDidReceiveData(const Session&, const DataTask& task,
                              std::shared_ptr<foundation::Data> data) override {
    foundation::MutexLock lock(mutex_);
    auto found = pending_.find(task->taskIdentifier());
    if (found != pending_.end() && data != nullptr) found->second.body += data->view();
  }

  void taskDidComplete(const Session&, const Task& task,
                       const std::optional<foundation::Error>& error) override {
    // The entry is moved out under the lock and answered after it is released. A callback may
    // therefore start another download, whose add() needs the same mutex, and a slow callback does
    // not hold up other tasks.
    Pending pending;
    {
      foundation::MutexLock lock(mutex_);
      auto found = pending_.find(task->taskIdentifier());
      if (found == pending_.end()) return;
      pending = std::move(found->second);
      pending_.erase(found);
    }
    // A response that is not HTTP makes this cast null and so counts as a failure. By status, 204
    // succeeds with an empty body, while 304 and 404 fail.
    auto http = std::dynamic_pointer_cast<const foundation::HTTPURLResponse>(task->response());
    // An error page is not the message asked for, whatever its body.
    const bool success = !error.has_value() && http != nullptr && http->statusCode() >= 200 &&
                         http->statusCode() < 300;
    if (!success) {
      if (pending.failCounter != nullptr) pending.failCounter->increment();
      if (pending.callback) pending.callback(nullptr);
      return;
    }
    if (pending.timer != nullptr) pending.timer->stop();
    if (pending.callback) {
      pending.callback(foundation::Data::create(std::move(pending.body)));
    }
    platform::dispatch::Queue::main()->async([] {
      foundation::NotificationCenter::defaultCenter()->postNotification(
          kJetloNetworkLoadNotification);
    });
  }

 private:
  foundation::Mutex mutex_;
  std::map<uint64_t, Pending> pending_ GUARDED_BY(mutex_);
};

std::shared_ptr<IVIOSNetworkService>
IVIOSNetworkService::initWithMetrics(std::shared_ptr<IVMetrics> metrics,
                                     std::string_view userAgent) {
  // The constructor is protected, so std::make_shared could not call it.
  std::shared_ptr<IVIOSNetworkService> service(new IVIOSNetworkService());
  service->metrics_ = std::move(metrics);
  auto configuration = foundation::URLSessionConfiguration::defaultSessionConfiguration();
  foundation::HTTPHeaderFields headers;
  headers.set("Accept-Encoding", "gzip");
  if (!userAgent.empty()) headers.set("User-Agent", userAgent);
  configuration->setHTTPAdditionalHeaders(std::move(headers));
  service->delegate_ = std::make_shared<Delegate>();
  service->session_ =
      foundation::URLSession::sessionWithConfiguration(configuration, service->delegate_, nullptr);
  return service;
}

namespace {
// Panorama metadata is a few kilobytes of messages per request; a reply a thousand times
// larger is no metadata, and the bound stops a compressed one from inflating without end.
constexpr int64_t kMaximumMetadataBytes = int64_t{4} << 20;
}  // namespace

IVIOSNetworkService::~IVIOSNetworkService() {
  // Stops downloads still running when the service goes away. The session is null in a subclass
  // object that was not made through initWithMetrics.
  if (session_ != nullptr) session_->invalidateAndCancel();
}

void IVIOSNetworkService::requestForURLString(const std::string& url, Callback callback) {
  // Without metrics both the timer and the counter are null, which the longer overload accepts.
  requestForURLString(url, std::move(callback),
                      metrics_ != nullptr ? metrics_->pavoraProtoLoadTime() : nullptr,
                      metrics_ != nullptr ? metrics_->pavoraProtoLoadFailureCount() : nullptr);
}

void IVIOSNetworkService::requestForURLString(const std::string& url, Callback callback,
                                              std::shared_ptr<IVTimerMetric> timer,
                                              std::shared_ptr<IVCounterMetric> failCounter) {
  foundation::URLRequest request = foundation::URLRequest::withURLString(url);
  // The limit is 4 << 20 = 4,194,304 bytes. It is set before the request is copied into the queued
  // block, so the task is created with it.
  request.setMaximumBodyBytes(kMaximumMetadataBytes);
  // Decided before the timer starts, so a URL that cannot be parsed leaves the timer untouched.
  // The callback runs before this method returns; a caller must not hold a lock that its callback
  // takes.
  if (!request.url().has_value()) {
    if (failCounter != nullptr) failCounter->increment();
    if (callback) callback(nullptr);
    return;
  }
  // Started here and not in the queued block, so the measured time includes the wait for the
  // queue.
  if (timer != nullptr) timer->start();
  // Weak, so that a block still waiting in the queue does not prolong the session's life; if the
  // service is gone by the time it runs, no task is started.
  std::weak_ptr<foundation::URLSession> session = session_;
  std::weak_ptr<Delegate> delegate = delegate_;
  platform::dispatch::Queue::global(foundation::QualityOfService::kUserInitiated)
      ->async([session, delegate, request,
               pending = Delegate::Pending{std::move(callback), timer, failCounter, {}}]() mutable {
        auto liveSession = session.lock();
        auto liveDelegate = delegate.lock();
        if (liveSession == nullptr || liveDelegate == nullptr) return;
        auto task = liveSession->dataTaskWithRequest(request);
        liveDelegate->add(task->taskIdentifier(), std::move(pending));
        task->resume();
      });
}

namespace geo_imagery_viewer::platform_ios {

std::string WebSafeBase64Encode(std::string_view data) {
  return KVTx_corex::WebSafeBase64Escape(data);
}

}  // namespace geo_imagery_viewer::platform_ios
