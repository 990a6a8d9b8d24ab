// The begin pipeline of the session fetcher: from beginFetchWithCompletionHandler to the
// started URL-session task, with its pauses (service gate, user agent, authoriser,
// decorators) and the stop check at each of them.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/KVTx_HBXSessionFetcherSessionDelegateDispatcher.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/urlsession/http_cookie_storage.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "network/fetcher/session_fetcher_interfaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using platform::dispatch::Queue;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::URLSession;
using platform::foundation::URLSessionConfiguration;
using platform::foundation::URLSessionTask;

namespace {

// Values of startingState_, which record where a begin is paused so that a stop can tell what it
// interrupts. The restoring path in the background-session code writes a literal 0 for "not
// starting", so this value must stay 0.
constexpr uint64_t kStateNotStarting = 0;
constexpr uint64_t kStateDelayedByService = 1;
constexpr uint64_t kStateUserAgent = 2;
constexpr uint64_t kStateAuthorizing = 3;
constexpr uint64_t kStateDecorating = 4;
constexpr uint64_t kStateBeginning = 5;

bool IsLocalhost(std::string_view host) {
  return platform::foundation::EqualsIgnoringCase(host, "localhost") || host == "::1" ||
         host == "127.0.0.1";
}

// The scheme exactly as written ("" when there is none).
std::string RawScheme(const platform::foundation::URL& url) {
  return platform::foundation::URLComponents::create(url).scheme().value_or("");
}

void LogRefusal(const std::string& message) {
  platform::oslog::Log(platform::oslog::Level::kError, message);
}

}  // namespace

// The stop flag is tested and the state set under one lock, so a stop is either seen here or finds
// the new state. The fetch is ended after the lock is released, with a cancelled error or
// silently. After false the caller must simply return.
bool KVTx_HBXSessionFetcher::enterStartingState(uint64_t state) {
  bool triggers;
  {
    RecursiveMutexLock lock(monitor_);
    if (!userStoppedFetching_) {
      startingState_ = state;
      return true;
    }
    triggers = stopFetchingTriggersCompletionHandler_;
  }
  if (triggers) {
    failToBeginFetchWithError(
        Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorUserCancelled));
  } else {
    stopFetchReleasingCallbacks(true);
  }
  return false;
}

// Runs once or several times for one fetch. Each pause returns, and its continuation calls this
// again with flags that skip finished stages: (false, true, true) after the service queue, (false,
// false, true) after the authoriser, (false, false, false) after the decorators. Steps before a
// pause are therefore repeated and have to tolerate that.
void KVTx_HBXSessionFetcher::beginFetchMayDelay(bool mayDelay, bool mayAuthorize,
                                                bool mayDecorate) {
  // 1. Note the request; the first begin's time.
  if (!enterStartingState(kStateBeginning)) return;
  std::optional<URL> url;
  std::optional<std::string> sessionIdentifier;
  bool hasTask;
  bool hasResumeData;
  std::optional<URL> bodyFileURL;
  {
    RecursiveMutexLock lock(monitor_);
    if (request_.has_value()) url = request_->url();
    sessionIdentifier = sessionIdentifier_;
    // Set on the first pass only, so later passes and pauses count from the original begin.
    if (!initialBeginFetchDate_.has_value())
      initialBeginFetchDate_ = std::chrono::system_clock::now();
    hasTask = sessionTask_ != nullptr;
    hasResumeData = downloadResumeData_ != nullptr;
    bodyFileURL = bodyFileURL_;
  }

  // 2. Something to fetch, and no task running.
  if (hasTask) {
    // Beginning again while a task runs is ignored for a fetcher with a session identifier and is
    // an error for the others.
    if (sessionIdentifier.has_value()) return;
    failToBeginFetchWithError(beginErrorWithCode(kHBXSessionFetcherErrorDownloadFailed));
    return;
  }
  // Resume data or a session identifier can stand in for a URL; with none of the three there is
  // nothing to start from.
  if (!url.has_value() && !hasResumeData && !sessionIdentifier.has_value()) {
    failToBeginFetchWithError(beginErrorWithCode(kHBXSessionFetcherErrorDownloadFailed));
    return;
  }

  // 3.
  {
    RecursiveMutexLock lock(monitor_);
    // Worked out anew on each pass. Creating a configuration that has an identifier turns it on
    // again, which covers a fetcher built from an identifier alone.
    usingBackgroundSession_ = userRequestedBackgroundSession_ && canFetchWithBackgroundSession();
  }

  // 4. A body file must be there.
  if (bodyFileURL.has_value()) {
    const std::string path = HBXFileURLPath(*bodyFileURL);
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) {
      // An empty path never reaches access(), so errno would be left over from some earlier call;
      // EINVAL is reported instead.
      const Error error = platform::foundation::POSIXError(path.empty() ? EINVAL : errno,
                                                           "Body file is unreachable", path);
      LogRefusal("Body file is unreachable: " + path + "\n  " + error.localizedDescription());
      failToBeginFetchWithError(error);
      return;
    }
  }

  // 5. Schemes: "data" never in a background session; insecure schemes only when allowed.
  const std::string scheme = url.has_value() ? RawScheme(*url) : "";
  if (scheme == "data") {
    RecursiveMutexLock lock(monitor_);
    // With both cleared, createSessionWithDelegate picks an ephemeral configuration if the fetcher
    // has none yet.
    sessionIdentifier_.reset();
    usingBackgroundSession_ = false;
  } else if (url.has_value() && appAllowsInsecureRequests() &&
             !platform::foundation::EqualsIgnoringCase(scheme, "https")) {
    std::vector<std::string> allowedSchemes;
    bool allowLocalhost;
    {
      RecursiveMutexLock lock(monitor_);
      allowedSchemes = allowedInsecureSchemes_;
      allowLocalhost = allowLocalhostRequest_;
    }
    bool allowed = false;
    for (const std::string& allowedScheme : allowedSchemes) {
      if (platform::foundation::EqualsIgnoringCase(allowedScheme, scheme)) allowed = true;
    }
    if (!allowed && allowLocalhost) {
      const std::string host = platform::foundation::URLHost(*url);
      allowed = (host.empty() && platform::foundation::EqualsIgnoringCase(scheme, "file")) ||
                IsLocalhost(host);
    }
    if (!allowed) {
      LogRefusal("Insecure fetch disallowed for " + url->absoluteString());
      failToBeginFetchWithError(beginErrorWithCode(kHBXSessionFetcherErrorInsecureRequest));
      return;
    }
  }

  // 6-8. Cookies and the session.
  std::shared_ptr<KVTx_HBXSessionFetcherService> service;
  bool canShare;
  bool needsSession;
  // A fetcher re-created for a background session: an identifier and no request.
  const bool restoring = sessionIdentifier.has_value() && !url.has_value() && !hasResumeData;
  {
    RecursiveMutexLock lock(monitor_);
    // Storage set by the caller is kept; the static one is used only when there is none. It has to
    // be in place before the session is created, as the configuration takes it from this member.
    if (cookieStorage_ == nullptr) cookieStorage_ = staticCookieStorage();
    service = service_;
    // Only ordinary fetches under a service use its shared session. Restoring and background
    // fetches depend on a session identifier of their own and need a session to themselves.
    canShareSession_ = service_ != nullptr && !restoring && !usingBackgroundSession_;
    canShare = canShareSession_;
    // A session from an earlier pass is reused unless a pause has dropped it.
    needsSession = session_ == nullptr;
  }
  if (needsSession) {
    std::shared_ptr<URLSession> session;
    if (canShare) {
      std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
      session = service->sessionWithCreationBlock(
          [weak](const std::shared_ptr<KVTx_HBXSessionFetcherSessionDelegateDispatcher>& dispatcher)
              -> std::shared_ptr<URLSession> {
            // The block holds the fetcher weakly, so it does not prolong its life. A fetcher that
            // is gone by then produces no session.
            auto fetcher = weak.lock();
            return fetcher == nullptr ? nullptr : fetcher->createSessionWithDelegate(dispatcher);
          });
    } else {
      session = createSessionWithDelegate(nullptr);
    }
    RecursiveMutexLock lock(monitor_);
    session_ = std::move(session);
  }

  // 9. Reconnect to the background session's task, if it still has one.
  if (restoring) {
    // There is no request to send, so none of the later steps apply.
    restoreBackgroundSessionTask(this->session());
    return;
  }

  // 10.
  int64_t priority;
  {
    RecursiveMutexLock lock(monitor_);
    // Data from an earlier attempt is thrown away, so a new attempt starts from zero bytes.
    downloadedData_ = nullptr;
    downloadedLength_ = 0;
    priority = servicePriority_;
  }

  // 11. The service's per-host limit.
  if (priority != kServicePriorityBypassLimit && mayDelay && service != nullptr) {
    // The state is entered before the service is asked, so a stop arriving from here on finds the
    // fetcher waiting on the service.
    if (!enterStartingState(kStateDelayedByService)) return;
    const bool admitted = service->fetcherShouldBeginFetching(self());
    bool stoppedMeanwhile;
    {
      // Checked together with the state change: a later stop sees the state it must handle.
      RecursiveMutexLock lock(monitor_);
      stoppedMeanwhile = userStoppedFetching_;
      if (!stoppedMeanwhile) {
        if (admitted) {
          startingState_ = kStateBeginning;
        } else if (canShareSession_) {
          // While queued, the fetcher lets go of the shared session; the restarted pass asks the
          // service for it again. A session of its own is kept.
          session_ = nullptr;
        }
      }
    }
    if (stoppedMeanwhile) {
      // The stop was completed when it came, but it may have told the service before the
      // service listed this fetcher; listed, the fetcher and the service would hold each other
      // (and the shared session) for ever. Take it off the service's lists again.
      service->fetcherDidStop(self());
      return;
    }
    // Queued: the service restarts the fetcher when a slot frees up.
    if (!admitted) return;
  }

  // 12. The user agent, at once when the provider has one ready.
  std::shared_ptr<KVTx_HBXUserAgentProvider> provider;
  bool hasUserAgent;
  bool userAgentUnavailable;
  {
    RecursiveMutexLock lock(monitor_);
    hasUserAgent = request_.has_value() && request_->allHTTPHeaderFields().contains("User-Agent");
    provider = userAgentProvider_;
    userAgentUnavailable = userAgentUnavailable_;
  }
  // A header set by the caller wins. The unavailable flag ends the search once the provider has
  // returned nothing; without it each new pass would ask again and never reach the task.
  if (!hasUserAgent && provider != nullptr && !userAgentUnavailable) {
    if (std::optional<std::string> cached = provider->cachedUserAgent()) {
      updateRequestValue(*cached, "User-Agent");
    } else {
      updateUserAgentAsynchronouslyForRequest(provider, mayAuthorize, mayDecorate);
      return;
    }
  }

  // 13. Method and body.
  bool needsUploadTask;
  bool isGETWithoutBody;
  bool isHEAD;
  std::optional<URLRequest> request;
  {
    RecursiveMutexLock lock(monitor_);
    if (request_.has_value()) {
      URLRequest& pending = *request_;
      // The override header decides how the request is classified: a POST with an override of GET
      // is treated as a GET. An empty method counts as GET as well.
      const std::string method =
          pending.valueForHTTPHeaderField("X-HTTP-Method-Override").value_or(pending.httpMethod());
      const bool isGET = method == "GET" || method.empty();
      isHEAD = method == "HEAD";
      needsUploadTask =
          useUploadTask_ || bodyFileURL_.has_value() || bodyStreamProvider_ != nullptr;
      const bool hasBody = bodyData_ != nullptr || bodyStreamProvider_ != nullptr ||
                           pending.httpBodyStream() != nullptr;
      if (hasBody) {
        // A GET with a body is turned into a POST. Body data goes into the request only for a data
        // task, because an upload task receives it as a separate argument.
        if (isGET) pending.setHTTPMethod("POST");
        if (bodyData_ != nullptr && !needsUploadTask) pending.setHTTPBody(bodyData_);
        isGETWithoutBody = false;
      } else {
        isGETWithoutBody = isGET;
      }
    } else {
      needsUploadTask = false;
      isGETWithoutBody = true;
      isHEAD = false;
    }
    // Copied after the changes above, so the authoriser check sees the final method and body.
    request = request_;
  }

  // 14. The authoriser signs the request.
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer = this->authorizer();
  if (mayAuthorize && authorizer != nullptr && scheme != "data" && request.has_value() &&
      !authorizer->isAuthorizedRequest(*request)) {
    {
      RecursiveMutexLock lock(monitor_);
      // The shared session is given up for the length of the pause, and the pass that follows
      // takes it from the service again. The flag cleared on return keeps an authoriser that did
      // not sign from being asked endlessly.
      if (canShareSession_) session_ = nullptr;
    }
    authorizeRequest();
    return;
  }

  // 15. The service's decorators see the request.
  if (mayDecorate && service != nullptr && !service->decorators().empty()) {
    {
      RecursiveMutexLock lock(monitor_);
      if (canShareSession_) session_ = nullptr;
    }
    // Starts the chain at the first decorator. The pass that follows the last one has mayDecorate
    // off, so the chain runs once.
    applyDecoratorsAtRequestWillStart(0);
    return;
  }

  // 16. The default longest retry delay.
  {
    RecursiveMutexLock lock(monitor_);
    if (isRetryEnabledUnsynchronized() && maxRetryInterval_ <= 0) {
      // Sixty seconds for a GET without a body or a HEAD, ten minutes for everything else. A
      // positive value set earlier is kept.
      maxRetryInterval_ = isGETWithoutBody || isHEAD ? 60.0 : 600.0;
    }
  }

  // 17. The task.
  if (!enterStartingState(kStateBeginning)) return;
  std::shared_ptr<URLSession> session;
  std::shared_ptr<Data> resumeData;
  std::optional<URL> destination;
  BodyStreamProvider streamProvider;
  std::shared_ptr<Data> bodyData;
  std::string taskDescription;
  float taskPriority;
  bool skipBackgroundTask;
  bool usingBackgroundSession;
  {
    RecursiveMutexLock lock(monitor_);
    session = session_;
    // Read again, because decorators, the authoriser or the caller may have changed these members
    // since the first snapshot.
    request = request_;
    resumeData = downloadResumeData_;
    destination = destinationFileURL_;
    streamProvider = bodyStreamProvider_;
    bodyData = bodyData_;
    bodyFileURL = bodyFileURL_;
    taskDescription = taskDescription_;
    taskPriority = taskPriority_;
    skipBackgroundTask = skipBackgroundTask_;
    usingBackgroundSession = usingBackgroundSession_;
  }
  const std::string sessionText =
      session != nullptr ? platform::foundation::PointerString(session.get()) : "(null)";
  const std::string requestText = request.has_value() ? request->description() : "(null)";
  // The first matching kind wins: resume data, download to a file, upload from a file, streamed
  // upload, upload of data, plain data task. Each branch also prepares the text to log, which is
  // used only if no task comes back.
  std::shared_ptr<URLSessionTask> task;
  std::string refusal;
  if (session == nullptr) {
    refusal = "Failed dataTaskWithRequest for " + sessionText + ", " + requestText;
  } else if (resumeData != nullptr) {
    task = session->downloadTaskWithResumeData(resumeData);
    refusal = "Failed downloadTaskWithResumeData for " + sessionText + ", resume data " +
              std::to_string(resumeData->length()) + " bytes";
  } else if (destination.has_value() && scheme != "data") {
    // A "data" URL never gets here even with a destination; it falls through to the branches after
    // this one.
    if (request.has_value()) task = session->downloadTaskWithRequest(*request);
    refusal = "Failed downloadTaskWithRequest for " + sessionText + ", " + requestText;
  } else if (needsUploadTask && bodyFileURL.has_value()) {
    const std::string path = HBXFileURLPath(*bodyFileURL);
    if (request.has_value()) task = session->uploadTaskWithRequest(*request, path);
    refusal =
        "Failed uploadTaskWithRequest for " + sessionText + ", " + requestText + ", file " + path;
  } else if (needsUploadTask && streamProvider != nullptr) {
    if (request.has_value()) task = session->uploadTaskWithStreamedRequest(*request);
    refusal = "Failed uploadTaskWithStreamedRequest for " + sessionText + ", " + requestText;
  } else if (needsUploadTask) {
    // Missing body data is logged, but the task is still requested, and a null result is handled
    // with the other failures further down.
    if (bodyData == nullptr) LogRefusal("Upload task needs body data, " + requestText);
    if (request.has_value()) task = session->uploadTaskWithRequest(*request, bodyData);
    refusal = "Failed uploadTaskWithRequest for " + sessionText + ", " + requestText +
              ", body data " + std::to_string(bodyData != nullptr ? bodyData->length() : 0) +
              " bytes";
  } else {
    if (request.has_value()) task = session->dataTaskWithRequest(*request);
    refusal = "Failed dataTaskWithRequest for " + sessionText + ", " + requestText;
  }
  if (task == nullptr) {
    LogRefusal(refusal);
    {
      RecursiveMutexLock lock(monitor_);
      sessionTask_ = nullptr;
    }
    failToBeginFetchWithError(beginErrorWithCode(kHBXSessionFetcherErrorTaskCreationFailed));
    return;
  }
  {
    RecursiveMutexLock lock(monitor_);
    sessionTask_ = task;
    // A buffer is needed only when bytes are collected in memory. A download task writes to a
    // file, and an accumulate block receives the data itself.
    if (task->kind() != URLSessionTask::Kind::kDownload && accumulateDataBlock_ == nullptr) {
      downloadedData_ = platform::foundation::MutableData::create();
    }
  }

  // 18.
  if (!taskDescription.empty()) task->setTaskDescription(taskDescription);
  // A negative priority means none was chosen, so the task keeps its default.
  if (taskPriority >= 0) task->setPriority(taskPriority);

  // 19.
  const bool simulated = adoptTestBlockAtTaskStart();

  // 20. Time to finish in the background.
  if (!skipBackgroundTask && !usingBackgroundSession) {
    if (auto application = fetcherUIApplication()) {
      // The identifier is known only after beginBackgroundTask returns, yet the expiration handler
      // passed to that call needs it. The shared atomic carries it there and outlives this scope.
      auto identifier =
          std::make_shared<std::atomic<uint64_t>>(platform::uikit::kInvalidBackgroundTask);
      std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
      std::weak_ptr<platform::uikit::Application> weakApplication = application;
      identifier->store(application->beginBackgroundTask(
          "HBXSessionFetcher", [weak, weakApplication, identifier] {
            const uint64_t expired = identifier->load();
            if (auto fetcher = weak.lock()) {
              RecursiveMutexLock lock(fetcher->monitor_);
              // Cleared only if the fetcher still refers to this background task, since a later
              // attempt may have stored its own.
              if (fetcher->backgroundTaskIdentifier_ == expired) {
                fetcher->backgroundTaskIdentifier_ = platform::uikit::kInvalidBackgroundTask;
              }
            }
            // Done even when the fetcher is gone, because the system expects every background task
            // to be ended and may terminate an app that lets one expire.
            if (auto app = weakApplication.lock()) app->endBackgroundTask(expired);
          }));
      RecursiveMutexLock lock(monitor_);
      backgroundTaskIdentifier_ = identifier->load();
    }
  }

  // 21. Announce the start.
  {
    RecursiveMutexLock lock(monitor_);
    // Set when the first task starts and kept by later attempts. The begin date above is earlier
    // by any pauses in between.
    if (!initialRequestDate_.has_value()) initialRequestDate_ = std::chrono::system_clock::now();
  }
  // A stop notification still owed for an earlier attempt goes out before the new start is
  // announced, so starts and stops stay paired.
  sendStopNotificationIfNeeded();
  // Recorded before the start is announced and before the task is resumed, so a process that ends
  // while the session runs can find it at the next launch.
  addPersistedBackgroundSessionToDefaults();
  setStopNotificationNeeded(true);
  postNotificationOnMainThreadWithName(kHBXSessionFetcherStartedNotification);
  if (service != nullptr) service->fetcherDidBeginFetching(self());

  // 22.
  if (simulated) {
    // The task is never resumed in this case; the test block supplies the result.
    simulateFetchForTestBlock();
  } else {
    task->resume();
  }

  // 23. A stop that came while the routine ran.
  bool stopped;
  bool triggers;
  {
    RecursiveMutexLock lock(monitor_);
    // The flag is read and the state reset under one lock. A later stop therefore sees a running
    // fetch, and one that came during the start is completed below.
    stopped = userStoppedFetching_;
    triggers = stopFetchingTriggersCompletionHandler_;
    if (!stopped) startingState_ = kStateNotStarting;
  }
  if (stopped) {
    if (triggers) {
      // The task has already been started and announced, so the fetch goes through the normal
      // finish instead of the failed-to-begin path.
      finishWithError(Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorUserCancelled),
                      false);
    } else {
      stopFetchReleasingCallbacks(true);
    }
  }
}

void KVTx_HBXSessionFetcher::updateUserAgentAsynchronouslyForRequest(
    std::shared_ptr<KVTx_HBXUserAgentProvider> provider, bool mayAuthorize, bool mayDecorate) {
  // Asks for the user agent off the calling thread, because userAgent() returns its answer
  // directly and may take time. The outcome is stored in the fetcher, and the begin routine then
  // runs again from the top.
  if (!enterStartingState(kStateUserAgent)) return;
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  Queue::global(platform::foundation::QualityOfService::kDefault)
      ->async([weak, provider = std::move(provider), mayAuthorize, mayDecorate] {
        std::optional<std::string> userAgent = provider->userAgent();
        auto fetcher = weak.lock();
        if (fetcher == nullptr) return;
        {
          RecursiveMutexLock lock(fetcher->monitor_);
          // A stop during the wait ends the matter here: neither the request nor the starting
          // state is touched, and the begin is not resumed.
          if (fetcher->userStoppedFetching_) return;
          if (userAgent.has_value()) {
            if (fetcher->request_.has_value()) {
              fetcher->request_->setValueForHTTPHeaderField(*userAgent, "User-Agent");
            }
          } else {
            // Remembered so that the next pass goes on without a User-Agent header instead of
            // returning here.
            fetcher->userAgentUnavailable_ = true;
          }
          fetcher->startingState_ = kStateNotStarting;
        }
        // Delay is off because the service has already had its turn; the other two flags are
        // passed on unchanged, as those stages come later.
        fetcher->beginFetchMayDelay(false, mayAuthorize, mayDecorate);
      });
}

void KVTx_HBXSessionFetcher::authorizeRequest() {
  if (!enterStartingState(kStateAuthorizing)) return;
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer;
  std::shared_ptr<URLRequest> copy;
  {
    RecursiveMutexLock lock(monitor_);
    authorizer = authorizer_;
    // The authoriser works on a copy. The fetcher's own request is replaced only when
    // authorisation succeeds, so a failure leaves it as it was.
    copy = std::make_shared<URLRequest>(request_.value_or(URLRequest()));
  }
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  // The authoriser may have been removed since the begin routine looked. The fetch then goes on
  // unsigned, with authorisation switched off for the next pass.
  if (authorizer == nullptr) {
    {
      RecursiveMutexLock lock(monitor_);
      startingState_ = kStateNotStarting;
    }
    beginFetchMayDelay(false, false, true);
    return;
  }
  if (authorizer->supportsAuthorizeRequestCompletionHandler()) {
    // This form reports just an error, so the closure keeps the copy that the authoriser has
    // changed in place. The other form below hands the request back itself.
    authorizer->authorizeRequestCompletionHandler(copy,
                                                  [weak, copy](const std::optional<Error>& error) {
                                                    if (auto fetcher = weak.lock())
                                                      fetcher->authorizerFinished(copy, error);
                                                  });
    return;
  }
  authorizer->authorizeRequest(copy, [weak](HBXFetcherAuthorizationProtocol&,
                                            const std::shared_ptr<URLRequest>& request,
                                            const std::optional<Error>& error) {
    if (auto fetcher = weak.lock()) fetcher->authorizerFinished(request, error);
  });
}

void KVTx_HBXSessionFetcher::authorizerFinished(const std::shared_ptr<URLRequest>& request,
                                                const std::optional<Error>& error) {
  {
    RecursiveMutexLock lock(monitor_);
    // A stop that came while the authoriser was working ends the begin here, whatever the
    // authoriser reports.
    if (userStoppedFetching_) return;
  }
  if (error.has_value()) {
    failToBeginFetchWithError(error);
    return;
  }
  {
    RecursiveMutexLock lock(monitor_);
    // A null request without an error leaves the current one in place. The next pass skips the
    // authoriser but still runs the decorators, which therefore see the signed request.
    if (request != nullptr) request_ = *request;
    startingState_ = kStateNotStarting;
  }
  beginFetchMayDelay(false, false, true);
}

// Walks the decorators one at a time, each callback starting the next. With two decorators the
// calls use index 0, 1 and 2, and the last finds the list exhausted and re-enters the begin
// routine with every pause switched off.
void KVTx_HBXSessionFetcher::applyDecoratorsAtRequestWillStart(size_t index) {
  std::shared_ptr<KVTx_HBXSessionFetcherService> service = this->service();
  std::vector<std::shared_ptr<KVTx_HBXFetcherDecorator>> decorators;
  if (service != nullptr) decorators = service->decorators();
  if (index >= decorators.size()) {
    {
      RecursiveMutexLock lock(monitor_);
      startingState_ = kStateNotStarting;
    }
    beginFetchMayDelay(false, false, false);
    return;
  }
  // The state is entered once, at the first decorator. Later steps rely on the stop check inside
  // the callback.
  if (index == 0 && !enterStartingState(kStateDecorating)) return;
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  decorators[index]->fetcherWillStart(
      self(), [weak, index](std::optional<URLRequest> request, std::optional<Error> error) {
        auto fetcher = weak.lock();
        if (fetcher == nullptr) return;
        bool stopped;
        {
          RecursiveMutexLock lock(fetcher->monitor_);
          stopped = fetcher->userStoppedFetching_;
          if (stopped) {
            // A stop overrides what the decorator reported: it becomes a cancelled error if the
            // completion handler is to be called, and no error at all otherwise, in which case the
            // chain just ends.
            error = fetcher->stopFetchingTriggersCompletionHandler_
                        ? std::optional<Error>(Error(kHBXSessionFetcherErrorDomain,
                                                     kHBXSessionFetcherErrorUserCancelled))
                        : std::nullopt;
          }
        }
        if (error.has_value()) {
          fetcher->failToBeginFetchWithError(std::move(error));
          return;
        }
        if (stopped) return;
        // Applied before moving on, so the next decorator sees the changed request. No request
        // means no change.
        if (request.has_value()) fetcher->updateMutableRequest(std::move(request));
        fetcher->applyDecoratorsAtRequestWillStart(index + 1);
      });
}

void KVTx_HBXSessionFetcher::serviceRestartingFetcher() {
  {
    RecursiveMutexLock lock(monitor_);
    startingState_ = kStateNotStarting;
  }
  // Called when a slot becomes free, so the service must not be asked to admit the fetcher again.
  // It was queued before authorising and decorating, so both are still to be done.
  beginFetchMayDelay(false, true, true);
}

std::shared_ptr<URLSession> KVTx_HBXSessionFetcher::createSessionWithDelegate(
    const std::shared_ptr<platform::foundation::URLSessionDelegate>& delegate) {
  std::shared_ptr<URLSessionConfiguration> configuration;
  ConfigurationBlock configurationBlock;
  std::shared_ptr<Queue> delegateQueue;
  bool useGivenDelegate;
  {
    RecursiveMutexLock lock(monitor_);
    // The configuration is chosen once and reused for later sessions: an existing identifier
    // first, then a new one for a background fetch, otherwise an ephemeral one that keeps nothing
    // on disk.
    if (configuration_ == nullptr) {
      if (sessionIdentifier_.has_value()) {
        configuration_ = URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
            *sessionIdentifier_);
      } else if (usingBackgroundSession_) {
        // Background sessions here are ordinary ones under an identifier of their own.
        configuration_ = URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(
            createSessionIdentifierWithMetadata(std::nullopt));
      } else {
        configuration_ = URLSessionConfiguration::ephemeralSessionConfiguration();
      }
      if (configuration_->identifier().has_value()) {
        // From here on a lookup by identifier finds this fetcher. The monitor is held, as the
        // registration requires, and sharing is ruled out because the session now belongs to one
        // identifier.
        registerSessionIdentifierLocked();
        usingBackgroundSession_ = true;
        canShareSession_ = false;
      }
      configuration_->setTLSMinimumSupportedProtocolVersion(
          platform::foundation::TLSProtocolVersion::kTLSv12);
    }
    // Set on each call, also for a configuration supplied earlier, so that the fetcher's cookie
    // storage applies to every new session.
    configuration_->setHTTPCookieStorage(cookieStorage_);
    configuration = configuration_;
    configurationBlock = configurationBlock_;
    delegateQueue = delegateQueue_;
    // Read after the branch above, which may just have turned sharing off; a given delegate is
    // then ignored and the fetcher becomes the delegate itself.
    useGivenDelegate = delegate != nullptr && canShareSession_;
  }
  // Caller code, so it runs without the monitor. It comes after the defaults are in place and
  // before the session is made, so its changes take effect.
  if (configurationBlock != nullptr) configurationBlock(self(), configuration);
  std::shared_ptr<platform::foundation::URLSessionDelegate> sessionDelegate =
      useGivenDelegate ? delegate : std::static_pointer_cast<URLSessionDelegate>(self());
  auto session = URLSession::sessionWithConfiguration(
      configuration, sessionDelegate, delegateQueue != nullptr ? delegateQueue : Queue::main());
  if (!useGivenDelegate && session != nullptr) {
    RecursiveMutexLock lock(monitor_);
    // Only a session with the fetcher as its delegate is the fetcher's to invalidate; one using
    // the dispatcher is shared through the service.
    shouldInvalidateSession_ = true;
  }
  return session;
}
