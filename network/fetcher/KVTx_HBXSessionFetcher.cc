/*
 * Carries one fetch through its life: making the fetcher, guarding against a second begin,
 * stopping, finishing, and handing the result to the completion handler. State sits in fields
 * under a recursive monitor; the longer methods copy what they need in a locked block, then call
 * the service, the authorizer and the callbacks outside it. A finished or failed fetch passes its
 * result through the service's decorators, then to the handler on the callback queue, and tells
 * the service that it has stopped. Stop flags are set before that, and queued blocks read them
 * again when they run.
 */
#include "network/fetcher/KVTx_HBXSessionFetcher.h"

#include "network/fetcher/KVTx_HBXSessionCookieStorage.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/urlsession/transport_security.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/uikit/application.h"
#include "network/fetcher/session_fetcher_interfaces.h"

#include <filesystem>
#include <random>

using platform::dispatch::Queue;
using platform::foundation::Dictionary;
using platform::foundation::HTTPURLResponse;
using platform::foundation::MutableData;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::URLSessionTask;
using platform::foundation::URLSessionTaskState;
using platform::foundation::Value;

namespace {

constexpr std::string_view kFetcherProtocols[] = {"URLSessionDelegate"};

// The mutex guards the pointer, which may be set and read from different threads.
struct ApplicationSlot {
  std::mutex mutex;
  std::shared_ptr<platform::uikit::Application> substitute;
};

// Made on first use and never destroyed, so it stays usable while static objects are being torn
// down at exit.
ApplicationSlot& SubstituteApplication() {
  static auto* slot = new ApplicationSlot();
  return *slot;
}

// A finish handler is a typed callable, so there is no selector whose arguments could be wrong:
// the check has nothing to look at.
void HBXSessionFetcherAssertValidSelector(const KVTx_HBXSessionFetcher::DidFinishHandler&) {}

}  // namespace

// constinit makes this a compile-time constant, so it is ready before the static initialisers of
// other sources run.
constinit const platform::foundation::ObjectClass KVTx_HBXSessionFetcher::kClass{
    "KVTx_HBXSessionFetcher", &platform::foundation::Object::kClass, kFetcherProtocols};

std::string HBXFileURLPath(const platform::foundation::URL& url) {
  if (platform::foundation::URLScheme(url) != "file") return "";
  return platform::foundation::RemovePercentEncoding(
      platform::foundation::URLComponents::create(url).percentEncodedPath());
}

// ----- Making

KVTx_HBXSessionFetcher::KVTx_HBXSessionFetcher(
    std::optional<URLRequest> request,
    std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration)
    : callbackGroup_(platform::dispatch::Group::create()) {
  RecursiveMutexLock lock(monitor_);
  // The body length has to be read before the request is moved into its field below. Without a
  // body the field keeps its default, and bodyLength() looks at the other body sources.
  if (request.has_value() && request->httpBody() != nullptr) {
    bodyLength_ = static_cast<int64_t>(request->httpBody()->length());
  }
  request_ = std::move(request);
  configuration_ = std::move(configuration);
  callbackQueue_ = Queue::main();
  delegateQueue_ = Queue::main();
  minRetryInterval_ = RandomMinimumRetryInterval();
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcher::init() {
  return initWithRequest(std::nullopt, nullptr);
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcher::initWithRequest(std::optional<URLRequest> request) {
  return initWithRequest(std::move(request), nullptr);
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcher::initWithRequest(
    std::optional<URLRequest> request,
    std::shared_ptr<platform::foundation::URLSessionConfiguration> configuration) {
  // A fetcher must be owned by a shared_ptr from the start, since self() is used throughout to
  // keep it alive in queued blocks.
  return std::make_shared<KVTx_HBXSessionFetcher>(std::move(request), std::move(configuration));
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcher::fetcherWithRequest(std::optional<URLRequest> request) {
  return initWithRequest(std::move(request), nullptr);
}

std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcher::fetcherWithURL(const URL& url) {
  return fetcherWithRequest(URLRequest(url));
}

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcher::fetcherWithURLString(std::string_view string) {
  return fetcherWithRequest(URLRequest::withURLString(string));
}

// There is no request in this case: the resume data stands in its place, and description() reports
// it as such.
std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcher::fetcherWithDownloadResumeData(std::shared_ptr<Data> resumeData) {
  auto fetcher = fetcherWithRequest(std::nullopt);
  fetcher->setComment("Resuming download");
  fetcher->setDownloadResumeData(std::move(resumeData));
  return fetcher;
}

// Works once a shared_ptr owns the fetcher, so it must not be called from the constructor.
std::shared_ptr<KVTx_HBXSessionFetcher> KVTx_HBXSessionFetcher::self() {
  return std::static_pointer_cast<KVTx_HBXSessionFetcher>(shared_from_this());
}

double KVTx_HBXSessionFetcher::RandomMinimumRetryInterval() {
  // Spreads the first retries of many clients over a second.
  thread_local std::mt19937 random(std::random_device{}());
  // The result lies from 1.0 up to just under 2.0 seconds: a draw of 0 gives 1.0, and 65534 gives
  // about 1.99998. The generator is per thread and so needs no lock.
  return 1.0 + std::uniform_int_distribution<int>(0, 65534)(random) / 65535.0;
}

// ----- Starting and stopping

void KVTx_HBXSessionFetcher::beginFetchWithCompletionHandler(CompletionHandler handler) {
  // Doubles as the verdict of the locked block: null means that the begin may go on, otherwise it
  // is the queue on which to report the refusal.
  std::shared_ptr<Queue> queue;
  {
    RecursiveMutexLock lock(monitor_);
    // A fetcher with a session identifier accepts the new handler even though it already has a
    // task; without an identifier, an existing task means a second begin.
    if (sessionTask_ == nullptr || sessionIdentifier_.has_value()) {
      completionHandler_ = std::move(handler);
      queue = nullptr;
    } else {
      queue = callbackQueue_;
    }
  }
  if (queue != nullptr) {
    // A begin while the task runs fails alone: the running fetch keeps its handler.
    if (handler != nullptr) {
      // The handler is captured rather than stored, so completionHandler_ of the running fetch is
      // untouched. Passing true delivers this error even if that fetch is stopped in the meantime.
      invokeOnCallbackQueue(
          queue, true,
          [handler, error = beginErrorWithCode(kHBXSessionFetcherErrorDownloadFailed)] {
            handler(nullptr, error);
          });
    }
    return;
  }
  // Called with the monitor released, after the handler has been stored, so that a quick failure
  // already finds it.
  beginFetchMayDelay(true, true, true);
}

KVTx_HBXSessionFetcher::CompletionHandler
KVTx_HBXSessionFetcher::completionHandlerWithTarget(DidFinishHandler didFinish) {
  if (didFinish == nullptr) return nullptr;
  // The handler ends up in a field of the fetcher itself, so a strong capture would form a cycle
  // and keep the fetcher alive. If the fetcher is gone, didFinish is not called.
  return [weak = std::weak_ptr<KVTx_HBXSessionFetcher>(self()),
          didFinish](std::shared_ptr<Data> data, std::optional<Error> error) {
    if (auto fetcher = weak.lock()) didFinish(fetcher, std::move(data), std::move(error));
  };
}

void KVTx_HBXSessionFetcher::beginFetchWithDelegate(DidFinishHandler didFinish) {
  HBXSessionFetcherAssertValidSelector(didFinish);
  beginFetchWithCompletionHandler(completionHandlerWithTarget(std::move(didFinish)));
}

// True from the moment a begin date is set until a stop or failure sets the flag; the wait between
// retries counts as fetching too.
bool KVTx_HBXSessionFetcher::isFetching() const {
  RecursiveMutexLock lock(monitor_);
  return initialBeginFetchDate_.has_value() && !hasStoppedFetching_;
}

// Chooses among three ways to stop by how far the begin has got. In states 1 to 3, with the
// handler wanted, the begin is failed with a "user cancelled" error. In state 5 the begin routine
// is left to notice the flag. Otherwise the task is cancelled here. For example, state 2 with
// triggers off takes the last way and releases the callbacks.
void KVTx_HBXSessionFetcher::stopFetching() {
  bool triggers;
  uint64_t state;
  {
    // The flag is set and the state read in one locked block, so a begin that checks under the
    // monitor either sees the stop or has already moved on to the state read here.
    RecursiveMutexLock lock(monitor_);
    triggers = stopFetchingTriggersCompletionHandler_;
    userStoppedFetching_ = true;
    state = startingState_;
  }
  if (state >= 1 && state <= 3 && triggers) {
    failToBeginFetchWithError(
        Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorUserCancelled));
  } else if (state == 5) {
    // The begin routine sees the stop at its next state check, or right after the task starts.
  } else {
    // With triggers on, the callbacks must survive the stop, because the handler still has to be
    // told of the cancellation.
    stopFetchReleasingCallbacks(!triggers);
  }
}

// Common end of a fetch, both for a user's stop and after finishWithError. The locked block
// detaches the task and session from the fetcher and notes what is left to do; the session,
// authorizer and service are then called without the monitor. A second call finds the task and
// session already gone, so it cancels nothing twice.
void KVTx_HBXSessionFetcher::stopFetchReleasingCallbacks(bool shouldReleaseCallbacks) {
  destroyRetryTimer();
  std::shared_ptr<KVTx_HBXSessionFetcherService> service;
  std::optional<URLRequest> authorizingRequest;
  std::shared_ptr<platform::foundation::URLSession> sessionToInvalidate;
  std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer;
  bool deferStopNotification = false;
  bool callbacksPending;
  {
    RecursiveMutexLock lock(monitor_);
    hasStoppedFetching_ = true;
    service = service_;
    authorizer = authorizer_;
    // The authorizer is told to stop just when the fetch was in state 3; in other states the
    // request stays unset and that call is skipped.
    if (startingState_ == 3) authorizingRequest = request_;
    bool cancelledTask = false;
    // Moving the pointer out leaves the field null, which lets a later begin pass its check. The
    // response must be saved first thing, because response() can no longer ask the task for it.
    if (std::shared_ptr<URLSessionTask> task = std::move(sessionTask_)) {
      if (auto taskResponse = task->response()) response_ = std::move(taskResponse);
      // A task that has already completed is left alone, and cancelledTask stays false, so the
      // session can be invalidated right away below.
      if (task->state() != URLSessionTaskState::kCompleted) {
        auto download =
            std::dynamic_pointer_cast<platform::foundation::URLSessionDownloadTask>(task);
        // Resume data exists for download tasks, and is produced just when someone has asked for
        // it; other tasks are cancelled plainly.
        if (resumeDataBlock_ != nullptr && download != nullptr) {
          ResumeDataBlock block = std::move(resumeDataBlock_);
          // A moved-from std::function is in an unspecified state, so it is cleared explicitly.
          // That also keeps the block from being called a second time.
          resumeDataBlock_ = nullptr;
          // The resume data arrives later, so the group is entered by hand now; otherwise a waiter
          // could think that the callbacks are done. Each path through the lambda must leave the
          // group once.
          callbackGroup_->enter();
          // The queue as it is now: releasing the callbacks below clears it.
          download->cancelByProducingResumeData(
              [self = self(), block, queue = callbackQueue_](std::shared_ptr<Data> data) {
                // invokeOnCallbackQueue drops a block silently when the queue is null, so that
                // case is caught here to keep the group balanced.
                if (queue == nullptr) {
                  self->callbackGroup_->leave();
                  return;
                }
                // Passing true skips the stop test: the user's stop is what produced this data,
                // and would otherwise suppress it.
                self->invokeOnCallbackQueue(queue, true, [self, block, data] {
                  block(data);
                  self->callbackGroup_->leave();
                });
              });
        } else {
          task->cancel();
        }
        cancelledTask = true;
      }
    }
    // The flag marks a session made for this fetch alone. A session shared with other fetchers is
    // left valid here.
    if (shouldInvalidateSession_ && session_ != nullptr) {
      std::shared_ptr<platform::foundation::URLSession> own = std::move(session_);
      session_ = nullptr;
      shouldInvalidateSession_ = false;
      if (cancelledTask) {
        // Invalidated once the cancelled task reports; the stop is announced then.
        sessionNeedingInvalidation_ = std::move(own);
        deferStopNotification = true;
      } else {
        sessionToInvalidate = std::move(own);
      }
    }
    // Tells the service that the completion handler is still to be called although the fetcher has
    // stopped.
    callbacksPending = stopFetchingTriggersCompletionHandler_ && userStoppedFetching_;
  }
  // Lets outstanding tasks finish and then drops the session's strong hold on its delegate, this
  // fetcher.
  if (sessionToInvalidate != nullptr) sessionToInvalidate->finishTasksAndInvalidate();
  if (!deferStopNotification) sendStopNotificationIfNeeded();
  if (authorizer != nullptr && authorizingRequest.has_value()) {
    authorizer->stopAuthorizationForRequest(*authorizingRequest);
  }
  // The callbacks are released after the resume-data lambda has taken its copy of the queue;
  // releasing them earlier would lose that delivery.
  if (shouldReleaseCallbacks) {
    releaseCallbacks();
    // Held to the end of this block, so it is free again before the service is called.
    RecursiveMutexLock lock(monitor_);
    authorizer_ = nullptr;
  }
  // By now the task is detached and the stopped flag set, so a service that asks the fetcher about
  // its state sees it as stopped.
  if (service != nullptr) service->fetcherDidStop(self(), callbacksPending);
  removePersistedBackgroundSessionFromDefaults();
  endBackgroundTask();
}

void KVTx_HBXSessionFetcher::endBackgroundTask() {
  uint64_t identifier;
  {
    RecursiveMutexLock lock(monitor_);
    // Read and reset in one locked step, so when two threads end the fetch at once, one of them
    // gets the identifier and the background task is ended once.
    identifier = backgroundTaskIdentifier_;
    backgroundTaskIdentifier_ = platform::uikit::kInvalidBackgroundTask;
  }
  if (identifier == platform::uikit::kInvalidBackgroundTask) return;
  if (auto application = fetcherUIApplication()) application->endBackgroundTask(identifier);
}

// ----- Finishing

platform::foundation::Dictionary KVTx_HBXSessionFetcher::HBXErrorUserInfoForData(
    const std::shared_ptr<Data>& data,
    const std::optional<platform::foundation::HTTPHeaderFields>& headers) {
  Dictionary info;
  // Without body bytes the dictionary stays empty, even if a content type is known, since the type
  // describes nothing then.
  if (data == nullptr || data->length() == 0) return info;
  // The downloaded data is a mutable buffer, so the error gets its own copy and does not change
  // with it later.
  info[KVTx_kHBXSessionFetcherStatusDataKey] = Value(data->copy());
  if (headers.has_value()) {
    if (const std::string* type = headers->find("Content-Type")) {
      info[kHBXSessionFetcherStatusDataContentTypeKey] = *type;
    }
  }
  return info;
}

// Builds the error for a bad HTTP status, with the server's body attached. When no data was
// gathered in memory, the body kept from a failed download task is used. The monitor is held here,
// and response() takes it again, which the recursive lock allows.
KVTx_HBXSessionFetcher::Error KVTx_HBXSessionFetcher::statusErrorLocked(int status) const {
  std::shared_ptr<Data> body = downloadedData_;
  if (body == nullptr || body->length() == 0) body = downloadTaskErrorData_;
  std::optional<platform::foundation::HTTPHeaderFields> headers;
  if (auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response())) {
    headers = http->allHeaderFields();
  }
  return Error(KVTx_kHBXSessionFetcherStatusDomain, status, HBXErrorUserInfoForData(body, headers));
}

// Decides between retry, failure and success. An error, or a status above 299, is a failure: 204
// succeeds, while 304 and 404 fail, as does a status 200 that comes with an error. The result is
// worked out under the monitor and delivered after it is released.
void KVTx_HBXSessionFetcher::finishWithError(std::optional<Error> error, bool shouldRetry) {
  const int status = statusCode();
  const bool failed = error.has_value() || status > 299;
  if (failed && shouldRetry) {
    // On a retry the handler is not called and the fetcher is not marked as stopped; just this
    // attempt is announced as over. The callbacks stay in place for the next attempt.
    beginRetryTimer();
    sendStopNotificationIfNeeded();
    return;
  }
  std::shared_ptr<Data> data;
  {
    RecursiveMutexLock lock(monitor_);
    if (failed) {
      if (error.has_value()) {
        // The block is taken out of its field here, so that the stop at the end of this method
        // cannot ask for resume data again.
        ResumeDataBlock block = std::move(resumeDataBlock_);
        resumeDataBlock_ = nullptr;
        const Value* resume =
            error->userInfoValue(platform::foundation::kURLSessionDownloadTaskResumeData);
        const auto* resumeData =
            resume != nullptr ? resume->getIf<std::shared_ptr<Data>>() : nullptr;
        // Both are needed: someone waiting for the data, and an error that carries it. Without
        // data the block is dropped uncalled.
        if (block != nullptr && resumeData != nullptr) {
          invokeOnCallbackQueueAfterUserStopped([block, data = *resumeData] { block(data); });
        }
      } else {
        // No transport error, so the status itself is the failure, and the error is made from the
        // response body.
        error = statusErrorLocked(status);
      }
      // After a failure, empty data is reported as null. After a success the buffer is passed as
      // it is, even when empty.
      if (downloadedData_ != nullptr && downloadedData_->length() > 0) data = downloadedData_;
      // After retries the error also tells how long and how often the fetch was tried. Its info is
      // copied, extended and put into a new error of the same domain and code; with a retry count
      // of 2 the info says 2 retries done.
      if (retryCount_ > 0 && initialRequestDate_.has_value()) {
        Dictionary info = error->userInfo();
        info[kHBXSessionFetcherElapsedIntervalWithRetriesKey] =
            std::chrono::duration<double>(std::chrono::system_clock::now() - *initialRequestDate_)
                .count();
        info[kHBXSessionFetcherNumberOfRetriesDoneKey] = static_cast<uint64_t>(retryCount_);
        error = Error(error->domain(), error->code(), std::move(info));
      }
    } else {
      if (downloadedData_ != nullptr && downloadedData_->length() > 0 &&
          destinationFileURL_.has_value()) {
        // A data task writing to a file ("data" URLs): the file replaces the data.
        const std::filesystem::path path = HBXFileURLPath(*destinationFileURL_);
        std::optional<Error> writeError;
        std::error_code ec;
        // Clears whatever is at the destination, a directory tree included, before the new file is
        // written. The code tested below is that of create_directories, which replaces the one set
        // here.
        std::filesystem::remove_all(path, ec);
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) {
          writeError = platform::foundation::POSIXError(ec.value(), "Cannot create directory",
                                                        path.parent_path().native());
        } else if (platform::foundation::WriteFileAtomically(path, downloadedData_->view(), 0644,
                                                             &writeError)) {
          // The content is now in the file, so the handler gets null data with no error. When
          // writing fails, the data is kept and passed on together with the write error.
          downloadedData_ = nullptr;
        }
        if (writeError.has_value()) {
          error = writeError;
          downloadFinishedError_ = writeError;
        }
      }
      data = downloadedData_;
    }
  }
  // The notification goes out ahead of the handler's call. Sending clears the flag, so the same
  // call inside stopFetchReleasingCallbacks does not announce this stop again.
  sendStopNotificationIfNeeded();
  invokeFetchCallbacksOnCallbackQueueWithData(data, error, true,
                                              shouldReleaseCallbacksUponCompletion());
  // The callbacks have been dealt with by the line above, according to
  // shouldReleaseCallbacksUponCompletion, so this stop must not release them on its own.
  stopFetchReleasingCallbacks(false);
}

// Ends a fetch that never got as far as a running task. Unlike a normal finish it has no data,
// offers no retry, and releases the callbacks in all cases once the handler has been taken.
void KVTx_HBXSessionFetcher::failToBeginFetchWithError(std::optional<Error> error) {
  std::shared_ptr<KVTx_HBXSessionFetcherService> service;
  std::shared_ptr<platform::foundation::URLSession> ownSession;
  {
    RecursiveMutexLock lock(monitor_);
    hasStoppedFetching_ = true;
    service = service_;
    // A session made for this fetch holds the fetcher as its delegate until invalidated.
    if (shouldInvalidateSession_ && sessionTask_ == nullptr) {
      ownSession = std::move(session_);
      session_ = nullptr;
      shouldInvalidateSession_ = false;
    }
  }
  if (ownSession != nullptr) ownSession->finishTasksAndInvalidate();
  removePersistedBackgroundSessionFromDefaults();
  // The handler must be able to tell failure from success, so a missing error is replaced by a
  // general one.
  if (!error.has_value()) {
    error = Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorDownloadFailed);
  }
  invokeFetchCallbacksOnCallbackQueueWithData(nullptr, std::move(error), true, true);
  if (service != nullptr) service->fetcherDidStop(self());
  RecursiveMutexLock lock(monitor_);
  authorizer_ = nullptr;
}

// Puts the failing address into the error's info, or the text "(missing URL)" when there is no
// request or the request has no URL.
KVTx_HBXSessionFetcher::Error KVTx_HBXSessionFetcher::beginErrorWithCode(int64_t code) const {
  std::optional<URLRequest> request = this->request();
  std::string url = request.has_value() && request->url().has_value()
                        ? request->url()->absoluteString()
                        : std::string("(missing URL)");
  return Error(kHBXSessionFetcherErrorDomain, code,
               Dictionary{{platform::foundation::kURLErrorFailingURLStringKey, std::move(url)}});
}

// ----- Callbacks

void KVTx_HBXSessionFetcher::invokeFetchCallbacksOnCallbackQueueWithData(
    std::shared_ptr<Data> data, std::optional<Error> error, bool mayDecorate,
    bool shouldReleaseCallbacks) {
  // Delivery runs in two passes. The first finds decorators and hands over to
  // invokeDecoratorsFinished; after the last decorator that method calls back with mayDecorate
  // false. Without that switch the two methods would call each other forever.
  std::shared_ptr<KVTx_HBXSessionFetcherService> service = this->service();
  if (mayDecorate && service != nullptr && !service->decorators().empty()) {
    invokeDecoratorsFinished(0, std::move(data), std::move(error), shouldReleaseCallbacks);
    return;
  }
  CompletionHandler handler;
  std::shared_ptr<Queue> queue;
  {
    RecursiveMutexLock lock(monitor_);
    // The handler is taken out of its field under the monitor, so two finishing paths cannot both
    // call it. The queue is read in the same step, since releaseCallbacks below sets that field to
    // null.
    handler = std::move(completionHandler_);
    completionHandler_ = nullptr;
    queue = callbackQueue_;
  }
  if (shouldReleaseCallbacks) releaseCallbacks();
  // Without a handler there is no "completion invoked" notification either, as it is posted from
  // the block below.
  if (handler == nullptr) return;
  // Passing false means that a stop made before this block runs can still suppress the handler,
  // unless stopping is set to trigger it.
  invokeOnCallbackQueue(queue, false, [self = self(), handler, data, error] {
    handler(data, error);
    Dictionary info;
    // Absent data or a missing error leaves its key out of the notification's info.
    if (data != nullptr) info[kHBXSessionFetcherCompletionDataKey] = Value(data);
    if (error.has_value()) {
      info[kHBXSessionFetcherCompletionErrorKey] = platform::foundation::ErrorAsValue(*error);
    }
    self->postNotificationOnMainThreadWithName(kHBXSessionFetcherCompletionInvokedNotification,
                                               std::move(info));
  });
}

// Runs the decorators one after another, each continuing the chain through the callback it is
// given. With two decorators the index goes 0, 1, and at 2 the result goes to the handler. The
// list is read again from the service at each step, so it should not be changed while a result is
// on its way.
void KVTx_HBXSessionFetcher::invokeDecoratorsFinished(size_t index, std::shared_ptr<Data> data,
                                                      std::optional<Error> error,
                                                      bool shouldReleaseCallbacks) {
  std::shared_ptr<KVTx_HBXSessionFetcherService> service = this->service();
  std::vector<std::shared_ptr<KVTx_HBXFetcherDecorator>> decorators;
  if (service != nullptr) decorators = service->decorators();
  // Also ends the chain when the service is gone or has no decorators left, so the handler is
  // still reached.
  if (index >= decorators.size()) {
    invokeFetchCallbacksOnCallbackQueueWithData(std::move(data), std::move(error), false,
                                                shouldReleaseCallbacks);
    return;
  }
  // A decorator may keep its continuation for long, and the weak pointer stops that from keeping
  // the fetcher alive. If the fetcher has gone by then, the chain ends there. The release flag
  // travels along, so the callbacks stay until the last step.
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  decorators[index]->fetcherDidFinish(
      self(), data, error, [weak, index, data, error, shouldReleaseCallbacks] {
        if (auto fetcher = weak.lock()) {
          fetcher->invokeDecoratorsFinished(index + 1, data, error, shouldReleaseCallbacks);
        }
      });
}

// Breaks reference cycles, since callers' blocks often capture the fetcher. With the queue gone as
// well, a block sent later through callbackQueue() is dropped, until setCallbackQueue gives a
// queue again.
void KVTx_HBXSessionFetcher::releaseCallbacks() {
  RecursiveMutexLock lock(monitor_);
  callbackQueue_ = nullptr;
  completionHandler_ = nullptr;
  configurationBlock_ = nullptr;
  didReceiveResponseBlock_ = nullptr;
  challengeBlock_ = nullptr;
  willRedirectBlock_ = nullptr;
  sendProgressBlock_ = nullptr;
  receivedProgressBlock_ = nullptr;
  downloadProgressBlock_ = nullptr;
  accumulateDataBlock_ = nullptr;
  willCacheURLResponseBlock_ = nullptr;
  retryBlock_ = nullptr;
  resumeDataBlock_ = nullptr;
  metricsCollectionBlock_ = nullptr;
}

// Whether a block may still run is decided on the queue just before it runs, not when it is sent,
// so a stop made in between takes effect. The block holds the fetcher until then, and the group
// counts it as pending.
void KVTx_HBXSessionFetcher::invokeOnCallbackQueue(const std::shared_ptr<Queue>& queue,
                                                   bool afterUserStopped,
                                                   std::function<void()> block) {
  // A null queue means that the callbacks have been released; the block is then dropped without a
  // call.
  if (queue == nullptr) return;
  callbackGroup_->async(queue, [self = self(), afterUserStopped, block = std::move(block)] {
    if (!afterUserStopped) {
      bool stopped;
      bool triggers;
      std::optional<Date> begun;
      std::shared_ptr<KVTx_HBXSessionFetcherService> service;
      {
        RecursiveMutexLock lock(self->monitor_);
        stopped = self->userStoppedFetching_;
        triggers = self->stopFetchingTriggersCompletionHandler_;
        begun = self->initialBeginFetchDate_;
        service = self->service_;
      }
      // When stopping is set to trigger the handler, neither a user's stop nor a stop of the whole
      // service suppresses the block.
      if (!triggers) {
        if (stopped) return;
        if (service != nullptr) {
          const auto stoppedAll = service->stoppedAllFetchersDate();
          // Drops fetches begun at or before the service's last stop of everything. With that stop
          // at second 5, a fetch begun at second 3 is dropped and one begun at second 7 goes on.
          if (stoppedAll.has_value() && begun.has_value() && *begun <= *stoppedAll) return;
        }
      }
    }
    block();
  });
}

void KVTx_HBXSessionFetcher::invokeOnCallbackQueueUnlessStopped(std::function<void()> block) {
  invokeOnCallbackQueue(callbackQueue(), false, std::move(block));
}

void KVTx_HBXSessionFetcher::invokeOnCallbackQueueAfterUserStopped(std::function<void()> block) {
  invokeOnCallbackUnsynchronizedQueueAfterUserStopped(std::move(block));
}

void KVTx_HBXSessionFetcher::invokeOnCallbackUnsynchronizedQueueAfterUserStopped(
    std::function<void()> block) {
  // The queue is read under the monitor all the same: it is recursive, so it does not matter
  // whether the caller holds it.
  invokeOnCallbackQueue(callbackQueue(), true, std::move(block));
}

// The name is kept as a pointer, so it must outlive the queued block, as the string constants
// passed here do.
void KVTx_HBXSessionFetcher::postNotificationOnMainThreadWithName(const char* name,
                                                                  Dictionary userInfo) {
  bool postNow;
  {
    RecursiveMutexLock lock(monitor_);
    // Posting directly is right just on the main thread with nothing waiting. If a background
    // thread has queued one notification, the count is 1, and one posted from the main thread must
    // queue behind it or it would overtake.
    postNow = pendingNotifications_ == 0 && platform::foundation::Thread::isMainThread();
    if (!postNow) ++pendingNotifications_;
  }
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  if (postNow) {
    center->postNotification(name, shared_from_this(), std::move(userInfo));
    return;
  }
  // Through the main queue, in the order issued, behind the ones already waiting.
  Queue::main()->async([self = self(), name, userInfo = std::move(userInfo), center]() mutable {
    {
      RecursiveMutexLock lock(self->monitor_);
      // Counted down before posting, so an observer that causes another notification gets it
      // posted at once when no others wait.
      --self->pendingNotifications_;
    }
    center->postNotification(name, self, std::move(userInfo));
  });
}

void KVTx_HBXSessionFetcher::setStopNotificationNeeded(bool needed) {
  RecursiveMutexLock lock(monitor_);
  isStopNotificationNeeded_ = needed;
}

void KVTx_HBXSessionFetcher::sendStopNotificationIfNeeded() {
  {
    RecursiveMutexLock lock(monitor_);
    if (!isStopNotificationNeeded_) return;
    // Cleared in the same locked step as the test, so callers racing here post the notification
    // once for each time it was marked as needed.
    isStopNotificationNeeded_ = false;
  }
  postNotificationOnMainThreadWithName(kHBXSessionFetcherStoppedNotification);
}

// ----- Class-wide

bool KVTx_HBXSessionFetcher::appAllowsInsecureRequests() {
  // Asked once per process; later calls reuse the answer.
  static const bool allows = platform::foundation::AppAllowsArbitraryLoads();
  return allows;
}

// One store for the whole process, made on first use, so the fetchers that use it share their
// cookies.
std::shared_ptr<platform::foundation::HTTPCookieStorage>
KVTx_HBXSessionFetcher::staticCookieStorage() {
  static const std::shared_ptr<platform::foundation::HTTPCookieStorage> storage =
      KVTx_HBXSessionCookieStorage::init();
  return storage;
}

// Passing null takes the substitute away again, after which fetcherUIApplication falls back to the
// shared application.
void KVTx_HBXSessionFetcher::setSubstituteUIApplication(
    std::shared_ptr<platform::uikit::Application> application) {
  std::lock_guard<std::mutex> lock(SubstituteApplication().mutex);
  SubstituteApplication().substitute = std::move(application);
}

std::shared_ptr<platform::uikit::Application> KVTx_HBXSessionFetcher::substituteUIApplication() {
  std::lock_guard<std::mutex> lock(SubstituteApplication().mutex);
  return SubstituteApplication().substitute;
}

// The substitute is looked up on each call and wins even inside an extension; the extension test
// itself is made once, because the executable does not change while the process runs.
std::shared_ptr<platform::uikit::Application> KVTx_HBXSessionFetcher::fetcherUIApplication() {
  if (auto substitute = substituteUIApplication()) return substitute;
  // An extension has no application to ask for background time.
  static const bool isExtension = [] {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Looks at the directory holding the executable: "/apps/Widget.appex/Widget" has the parent
    // "Widget.appex" and counts as an extension. If the link cannot be read, the process is
    // treated as an application.
    return !ec && executable.parent_path().extension() == ".appex";
  }();
  if (isExtension) return nullptr;
  return platform::uikit::Application::sharedApplication();
}

// Picks the URL to follow after a redirect. The redirect is taken as it is when the scheme stays
// the same or goes from http to https; otherwise its scheme is replaced by the original's. With
// either URL missing, the other is returned.
std::optional<platform::foundation::URL>
KVTx_HBXSessionFetcher::redirectURLWithOriginalRequestURL(const std::optional<URL>& original,
                                                          const std::optional<URL>& redirect) {
  if (!redirect.has_value()) return original;
  if (!original.has_value()) return redirect;
  std::string originalScheme = platform::foundation::URLScheme(*original);
  // An original without a scheme is treated as https.
  if (originalScheme.empty()) originalScheme = "https";
  const std::string redirectScheme = platform::foundation::URLScheme(*redirect);
  if (redirectScheme == originalScheme || (originalScheme == "http" && redirectScheme == "https")) {
    return redirect;
  }
  // Never downgrade, nor switch to another scheme: keep the original's.
  const std::string& text = redirect->absoluteString();
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return redirect;
  auto rewritten = URL::create(originalScheme + text.substr(colon));
  return rewritten.has_value() ? rewritten : redirect;
}

// ----- Accessors

std::optional<platform::foundation::URLRequest> KVTx_HBXSessionFetcher::request() const {
  RecursiveMutexLock lock(monitor_);
  return request_;
}

void KVTx_HBXSessionFetcher::setRequest(std::optional<URLRequest> request) {
  RecursiveMutexLock lock(monitor_);
  // Ignored without a report while a fetch is under way; after a stop the request can be replaced
  // again.
  if (initialBeginFetchDate_.has_value() && !hasStoppedFetching_) return;
  request_ = std::move(request);
}

void KVTx_HBXSessionFetcher::setRequestValue(std::optional<std::string_view> value,
                                             std::string_view field) {
  RecursiveMutexLock lock(monitor_);
  if (initialBeginFetchDate_.has_value() && !hasStoppedFetching_) return;
  if (request_.has_value()) request_->setValueForHTTPHeaderField(value, field);
}

// Unlike setRequestValue this also works while fetching, which makes it the way to add headers to
// a request on its way out. Without a request nothing happens.
void KVTx_HBXSessionFetcher::updateRequestValue(std::optional<std::string_view> value,
                                                std::string_view field) {
  RecursiveMutexLock lock(monitor_);
  if (request_.has_value()) request_->setValueForHTTPHeaderField(value, field);
}

// Replaces the request even while fetching, without the check that setRequest makes.
void KVTx_HBXSessionFetcher::updateMutableRequest(std::optional<URLRequest> request) {
  RecursiveMutexLock lock(monitor_);
  request_ = std::move(request);
}

// A live task's response wins, as it is the latest; the saved one serves before the task has
// answered and after a stop has detached it.
std::shared_ptr<const platform::foundation::URLResponse> KVTx_HBXSessionFetcher::response() const {
  RecursiveMutexLock lock(monitor_);
  if (sessionTask_ != nullptr) {
    if (auto taskResponse = sessionTask_->response()) return taskResponse;
  }
  return response_;
}

int KVTx_HBXSessionFetcher::statusCode() const {
  return platform::foundation::StatusCodeOf(response().get());
}

std::optional<platform::foundation::HTTPHeaderFields>
KVTx_HBXSessionFetcher::responseHeaders() const {
  auto http = std::dynamic_pointer_cast<const HTTPURLResponse>(response());
  if (http == nullptr) return std::nullopt;
  return http->allHeaderFields();
}

std::shared_ptr<platform::foundation::Data> KVTx_HBXSessionFetcher::downloadedData() const {
  RecursiveMutexLock lock(monitor_);
  return downloadedData_;
}

void KVTx_HBXSessionFetcher::setDownloadedData(std::shared_ptr<Data> data) {
  RecursiveMutexLock lock(monitor_);
  // The fetcher takes its own mutable copy, so later changes to the caller's object do not reach
  // it. Null clears the data. The separate downloadedLength_ is left as it was.
  downloadedData_ = data != nullptr ? data->mutableCopy() : nullptr;
}

int64_t KVTx_HBXSessionFetcher::downloadedLength() const {
  RecursiveMutexLock lock(monitor_);
  return downloadedLength_;
}

// Takes the first source that is known: the stored length, the body data, then the size of the
// body file, and -1 when none gives an answer. A stored length of 0 counts as known. The file size
// is asked anew on each call, while the monitor is held.
int64_t KVTx_HBXSessionFetcher::bodyLength() const {
  RecursiveMutexLock lock(monitor_);
  if (bodyLength_ >= 0) return bodyLength_;
  if (bodyData_ != nullptr) return static_cast<int64_t>(bodyData_->length());
  if (bodyFileURL_.has_value()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(HBXFileURLPath(*bodyFileURL_), ec);
    if (!ec) return static_cast<int64_t>(size);
  }
  return -1;
}

bool KVTx_HBXSessionFetcher::userStoppedFetching() const {
  RecursiveMutexLock lock(monitor_);
  return userStoppedFetching_;
}

bool KVTx_HBXSessionFetcher::hasStoppedFetching() const {
  RecursiveMutexLock lock(monitor_);
  return hasStoppedFetching_;
}

std::optional<KVTx_HBXSessionFetcher::Date> KVTx_HBXSessionFetcher::initialBeginFetchDate() const {
  RecursiveMutexLock lock(monitor_);
  return initialBeginFetchDate_;
}

std::optional<KVTx_HBXSessionFetcher::Date> KVTx_HBXSessionFetcher::initialRequestDate() const {
  RecursiveMutexLock lock(monitor_);
  return initialRequestDate_;
}

std::shared_ptr<URLSessionTask> KVTx_HBXSessionFetcher::sessionTask() const {
  RecursiveMutexLock lock(monitor_);
  return sessionTask_;
}

std::shared_ptr<platform::foundation::URLSession> KVTx_HBXSessionFetcher::session() const {
  RecursiveMutexLock lock(monitor_);
  return session_;
}

bool KVTx_HBXSessionFetcher::canShareSession() const {
  RecursiveMutexLock lock(monitor_);
  return canShareSession_;
}

uint64_t KVTx_HBXSessionFetcher::startingState() const {
  RecursiveMutexLock lock(monitor_);
  return startingState_;
}

std::optional<platform::foundation::Error> KVTx_HBXSessionFetcher::downloadFinishedError() const {
  RecursiveMutexLock lock(monitor_);
  return downloadFinishedError_;
}

std::shared_ptr<platform::foundation::Data> KVTx_HBXSessionFetcher::downloadTaskErrorData() const {
  RecursiveMutexLock lock(monitor_);
  return downloadTaskErrorData_;
}

// Defines a getter that returns a copy and a setter that moves the value in, both under the
// monitor. These setters do not check for a running fetch, so a change made during one lands at
// once in the field that it reads.
#define KVT_FETCHER_PROPERTY(Type, getter, setter, field)                                          \
  Type KVTx_HBXSessionFetcher::getter() const {                                                    \
    RecursiveMutexLock lock(monitor_);                                                             \
    return field;                                                                                  \
  }                                                                                                \
  void KVTx_HBXSessionFetcher::setter(Type value) {                                                \
    RecursiveMutexLock lock(monitor_);                                                             \
    field = std::move(value);                                                                      \
  }

// Properties whose setters refuse a change while fetching or replace null by a default are written
// out by hand instead; adding one of those here would lose the check.
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::URLSessionConfiguration>, configuration,
                     setConfiguration, configuration_)
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::Data>, bodyData, setBodyData, bodyData_)
KVT_FETCHER_PROPERTY(std::optional<platform::foundation::URL>, bodyFileURL, setBodyFileURL,
                     bodyFileURL_)
KVT_FETCHER_PROPERTY(KVTx_HBXSessionFetcher::BodyStreamProvider, bodyStreamProvider,
                     setBodyStreamProvider, bodyStreamProvider_)
KVT_FETCHER_PROPERTY(bool, useUploadTask, setUseUploadTask, useUploadTask_)
KVT_FETCHER_PROPERTY(std::optional<platform::foundation::URL>, destinationFileURL,
                     setDestinationFileURL, destinationFileURL_)
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::Data>, downloadResumeData,
                     setDownloadResumeData, downloadResumeData_)
KVT_FETCHER_PROPERTY(std::string, taskDescription, setTaskDescription, taskDescription_)
KVT_FETCHER_PROPERTY(float, taskPriority, setTaskPriority, taskPriority_)
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::URLCredential>, credential,
                     setCredential, credential_)
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::URLCredential>, proxyCredential,
                     setProxyCredential, proxyCredential_)
KVT_FETCHER_PROPERTY(std::shared_ptr<KVTx_HBXSessionFetcherService>, service, setService, service_)
KVT_FETCHER_PROPERTY(std::optional<std::string>, serviceHost, setServiceHost, serviceHost_)
KVT_FETCHER_PROPERTY(int64_t, servicePriority, setServicePriority, servicePriority_)
KVT_FETCHER_PROPERTY(std::shared_ptr<platform::foundation::HTTPCookieStorage>, cookieStorage,
                     setCookieStorage, cookieStorage_)
KVT_FETCHER_PROPERTY(std::shared_ptr<KVTx_HBXUserAgentProvider>, userAgentProvider,
                     setUserAgentProvider, userAgentProvider_)
KVT_FETCHER_PROPERTY(std::vector<std::string>, allowedInsecureSchemes, setAllowedInsecureSchemes,
                     allowedInsecureSchemes_)
KVT_FETCHER_PROPERTY(bool, allowLocalhostRequest, setAllowLocalhostRequest, allowLocalhostRequest_)
KVT_FETCHER_PROPERTY(bool, allowInvalidServerCertificates, setAllowInvalidServerCertificates,
                     allowInvalidServerCertificates_)
KVT_FETCHER_PROPERTY(bool, skipBackgroundTask, setSkipBackgroundTask, skipBackgroundTask_)
KVT_FETCHER_PROPERTY(bool, useBackgroundSession, setUseBackgroundSession,
                     userRequestedBackgroundSession_)
KVT_FETCHER_PROPERTY(KVTx_HBXSessionFetcher::CompletionHandler, completionHandler,
                     setCompletionHandler, completionHandler_)
KVT_FETCHER_PROPERTY(std::shared_ptr<void>, userData, setUserData, userData_)
KVT_FETCHER_PROPERTY(std::string, comment, setComment, comment_)

#undef KVT_FETCHER_PROPERTY

bool KVTx_HBXSessionFetcher::isUsingBackgroundSession() const {
  // Tells what is in use now, while useBackgroundSession above returns what the caller asked for;
  // the two are separate fields and may differ.
  RecursiveMutexLock lock(monitor_);
  return usingBackgroundSession_;
}

std::optional<std::string> KVTx_HBXSessionFetcher::sessionIdentifier() const {
  RecursiveMutexLock lock(monitor_);
  return sessionIdentifier_;
}

std::shared_ptr<Queue> KVTx_HBXSessionFetcher::callbackQueue() const {
  RecursiveMutexLock lock(monitor_);
  return callbackQueue_;
}

void KVTx_HBXSessionFetcher::setCallbackQueue(std::shared_ptr<Queue> queue) {
  RecursiveMutexLock lock(monitor_);
  // Null selects the main queue, so through this setter the field is never null; releaseCallbacks
  // is what empties it.
  callbackQueue_ = queue != nullptr ? std::move(queue) : Queue::main();
}

std::shared_ptr<Queue> KVTx_HBXSessionFetcher::sessionDelegateQueue() const {
  RecursiveMutexLock lock(monitor_);
  return delegateQueue_;
}

void KVTx_HBXSessionFetcher::setSessionDelegateQueue(std::shared_ptr<Queue> queue) {
  RecursiveMutexLock lock(monitor_);
  // The same default as for the callback queue: null selects the main queue.
  delegateQueue_ = queue != nullptr ? std::move(queue) : Queue::main();
}

std::shared_ptr<HBXFetcherAuthorizationProtocol> KVTx_HBXSessionFetcher::authorizer() const {
  RecursiveMutexLock lock(monitor_);
  return authorizer_;
}

void KVTx_HBXSessionFetcher::setAuthorizer(
    std::shared_ptr<HBXFetcherAuthorizationProtocol> authorizer) {
  RecursiveMutexLock lock(monitor_);
  // Refused during a fetch, so the authorizer that is asked to stop is the one that was set before
  // it began.
  if (initialBeginFetchDate_.has_value() && !hasStoppedFetching_) return;
  authorizer_ = std::move(authorizer);
}

bool KVTx_HBXSessionFetcher::stopFetchingTriggersCompletionHandler() const {
  RecursiveMutexLock lock(monitor_);
  return stopFetchingTriggersCompletionHandler_;
}

void KVTx_HBXSessionFetcher::setStopFetchingTriggersCompletionHandler(bool triggers) {
  RecursiveMutexLock lock(monitor_);
  // Stricter than the request's check: once a begin date is set the choice is fixed, even after a
  // stop, because blocks already queued read it when they run.
  if (initialBeginFetchDate_.has_value()) return;
  stopFetchingTriggersCompletionHandler_ = triggers;
}

// Setters for the callback blocks; passing nullptr removes one. Running code takes its block from
// the same field, so a change during a fetch counts for calls still to come.
#define KVT_FETCHER_BLOCK_SETTER(Type, setter, field)                                              \
  void KVTx_HBXSessionFetcher::setter(Type block) {                                                \
    RecursiveMutexLock lock(monitor_);                                                             \
    field = std::move(block);                                                                      \
  }

KVT_FETCHER_BLOCK_SETTER(ConfigurationBlock, setConfigurationBlock, configurationBlock_)
KVT_FETCHER_BLOCK_SETTER(AccumulateDataBlock, setAccumulateDataBlock, accumulateDataBlock_)
KVT_FETCHER_BLOCK_SETTER(ReceivedProgressBlock, setReceivedProgressBlock, receivedProgressBlock_)
KVT_FETCHER_BLOCK_SETTER(DownloadProgressBlock, setDownloadProgressBlock, downloadProgressBlock_)
KVT_FETCHER_BLOCK_SETTER(SendProgressBlock, setSendProgressBlock, sendProgressBlock_)
KVT_FETCHER_BLOCK_SETTER(ResumeDataBlock, setResumeDataBlock, resumeDataBlock_)
KVT_FETCHER_BLOCK_SETTER(DidReceiveResponseBlock, setDidReceiveResponseBlock,
                         didReceiveResponseBlock_)
KVT_FETCHER_BLOCK_SETTER(ChallengeBlock, setChallengeBlock, challengeBlock_)
KVT_FETCHER_BLOCK_SETTER(WillRedirectBlock, setWillRedirectBlock, willRedirectBlock_)
KVT_FETCHER_BLOCK_SETTER(WillCacheURLResponseBlock, setWillCacheURLResponseBlock,
                         willCacheURLResponseBlock_)
KVT_FETCHER_BLOCK_SETTER(RetryBlock, setRetryBlock, retryBlock_)
KVT_FETCHER_BLOCK_SETTER(MetricsCollectionBlock, setMetricsCollectionBlock, metricsCollectionBlock_)

#undef KVT_FETCHER_BLOCK_SETTER

KVTx_HBXSessionFetcher::ConfigurationBlock KVTx_HBXSessionFetcher::configurationBlock() const {
  RecursiveMutexLock lock(monitor_);
  return configurationBlock_;
}

KVTx_HBXSessionFetcher::SendProgressBlock KVTx_HBXSessionFetcher::sendProgressBlock() const {
  RecursiveMutexLock lock(monitor_);
  return sendProgressBlock_;
}

KVTx_HBXSessionFetcher::RetryBlock KVTx_HBXSessionFetcher::retryBlock() const {
  RecursiveMutexLock lock(monitor_);
  return retryBlock_;
}

platform::foundation::Dictionary KVTx_HBXSessionFetcher::properties() const {
  RecursiveMutexLock lock(monitor_);
  return properties_;
}

// Replaces the whole dictionary, while addPropertiesFromDictionary merges into it.
void KVTx_HBXSessionFetcher::setProperties(Dictionary properties) {
  RecursiveMutexLock lock(monitor_);
  properties_ = std::move(properties);
}

void KVTx_HBXSessionFetcher::setProperty(std::optional<Value> value, std::string_view key) {
  RecursiveMutexLock lock(monitor_);
  // No value and a null value both mean removal, so a null is not stored by this method; removing
  // an absent key does nothing.
  if (!value.has_value() || value->isNull()) {
    if (auto it = properties_.find(key); it != properties_.end()) properties_.erase(it);
    return;
  }
  properties_.insert_or_assign(std::string(key), std::move(*value));
}

std::optional<Value> KVTx_HBXSessionFetcher::propertyForKey(std::string_view key) const {
  RecursiveMutexLock lock(monitor_);
  auto it = properties_.find(key);
  if (it == properties_.end()) return std::nullopt;
  return it->second;
}

void KVTx_HBXSessionFetcher::addPropertiesFromDictionary(const Dictionary& dictionary) {
  RecursiveMutexLock lock(monitor_);
  // Keys in both take the new value, and keys found just in the fetcher stay: {a:1, b:2} with
  // {b:3} added gives {a:1, b:3}.
  for (const auto& [key, value] : dictionary) properties_.insert_or_assign(key, value);
}

std::string KVTx_HBXSessionFetcher::log() const {
  RecursiveMutexLock lock(monitor_);
  return log_;
}

// Names the fetcher in logs by what it fetches: the request's URL first, then resume data, then a
// session identifier. The text is chosen under the monitor and put together after it is released.
std::string KVTx_HBXSessionFetcher::description() const {
  std::string what;
  {
    RecursiveMutexLock lock(monitor_);
    if (request_.has_value() && request_->url().has_value()) {
      what = request_->url()->absoluteString();
    } else if (downloadResumeData_ != nullptr) {
      what = "<download resume data>";
    } else if (sessionIdentifier_.has_value()) {
      what = "<from bg session>";
    } else {
      what = "<no request>";
    }
  }
  return std::string(className()) + " " + platform::foundation::PointerString(this) + " (" + what +
         ")";
}
