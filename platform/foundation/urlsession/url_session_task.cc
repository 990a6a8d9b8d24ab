/*
 * Keeps the state of one load behind a mutex and hands the work itself to the shared
 * TransferEngine. resume() and cancel() first change the state under the lock, then release it and
 * call the engine with the task and its session. TaskAccess is the way back in: it writes the same
 * guarded fields that the getters copy out. Because the state changes first, repeated or competing
 * calls are turned away before they reach the engine.
 */
#include "platform/foundation/urlsession/url_session_task.h"

#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/session_core.h"
#include "platform/foundation/urlsession/transfer_engine.h"
#include "platform/foundation/urlsession/url_response.h"

#include <algorithm>
#include <atomic>

namespace platform::foundation {

namespace {

uint64_t NextTaskIdentifier() {
  // The first task gets 1. Relaxed ordering is enough because the atomic add alone makes each
  // number unique, and no other data is published through it.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The request is copied into originalRequest_ before it is moved into currentRequest_. That order
// comes from the member declarations in the class, so swapping those two would copy from a
// moved-from request. The session is kept as a weak pointer, so a task does not keep its session
// alive.
URLSessionTask::URLSessionTask(Kind kind, std::shared_ptr<urlsession_internal::SessionCore> session,
                               std::optional<URLRequest> request,
                               std::shared_ptr<urlsession_internal::TaskBody> body)
    : identifier_(NextTaskIdentifier()), kind_(kind), session_(session), body_(std::move(body)),
      originalRequest_(request), currentRequest_(std::move(request)) {}

URLSessionTask::~URLSessionTask() = default;

std::optional<URLRequest> URLSessionTask::originalRequest() const {
  // Needs no lock: the member is const and set by the constructor.
  return originalRequest_;
}

std::optional<URLRequest> URLSessionTask::currentRequest() const {
  MutexLock lock(mutex_);
  return currentRequest_;
}

std::shared_ptr<const URLResponse> URLSessionTask::response() const {
  MutexLock lock(mutex_);
  return response_;
}

std::optional<Error> URLSessionTask::error() const {
  MutexLock lock(mutex_);
  return error_;
}

URLSessionTaskState URLSessionTask::state() const {
  MutexLock lock(mutex_);
  return state_;
}

int64_t URLSessionTask::countOfBytesSent() const {
  MutexLock lock(mutex_);
  return bytesSent_;
}

int64_t URLSessionTask::countOfBytesExpectedToSend() const {
  MutexLock lock(mutex_);
  return bytesExpectedToSend_;
}

int64_t URLSessionTask::countOfBytesReceived() const {
  MutexLock lock(mutex_);
  return bytesReceived_;
}

int64_t URLSessionTask::countOfBytesExpectedToReceive() const {
  MutexLock lock(mutex_);
  return bytesExpectedToReceive_;
}

std::string URLSessionTask::taskDescription() const {
  MutexLock lock(mutex_);
  return description_;
}

void URLSessionTask::setTaskDescription(std::string description) {
  MutexLock lock(mutex_);
  description_ = std::move(description);
}

float URLSessionTask::priority() const {
  MutexLock lock(mutex_);
  return priority_;
}

void URLSessionTask::setPriority(float priority) {
  MutexLock lock(mutex_);
  // Values outside the range are pulled to its ends, so 1.5 is stored as 1 and -2 as 0.
  priority_ = std::clamp(priority, 0.0f, 1.0f);
}

void URLSessionTask::resume() {
  {
    MutexLock lock(mutex_);
    // A task cancelled before it ran is no longer suspended, so it stops here and started_ stays
    // false.
    if (started_ || state_ != URLSessionTaskState::kSuspended) return;
    started_ = true;
    state_ = URLSessionTaskState::kRunning;
  }
  auto session = session_.lock();
  if (session == nullptr) return;
  // Called with the mutex released, so TaskAccess can lock it during the call. shared_from_this()
  // needs the task to be owned by a shared_ptr.
  urlsession_internal::TransferEngine::shared().start(shared_from_this(), std::move(session));
}

bool URLSessionTask::beginCancel() {
  MutexLock lock(mutex_);
  // Test and change happen under one lock, so of several threads cancelling at once just one gets
  // true and goes on to the engine.
  if (state_ == URLSessionTaskState::kCanceling || state_ == URLSessionTaskState::kCompleted) {
    return false;
  }
  state_ = URLSessionTaskState::kCanceling;
  return true;
}

void URLSessionTask::cancel() {
  if (!beginCancel()) return;
  auto session = session_.lock();
  if (session == nullptr) return;
  urlsession_internal::TransferEngine::shared().cancel(shared_from_this(), std::move(session));
}

void URLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(std::shared_ptr<Data>)> completion) {
  if (completion == nullptr) completion = [](std::shared_ptr<Data>) {};
  auto session = sessionCore();
  // beginCancel() stands first so that the state moves to canceling whether or not the session
  // still exists.
  if (!beginCancel() || session == nullptr) {
    if (session != nullptr) {
      session->onDelegateQueue([completion = std::move(completion)] { completion(nullptr); });
    }
    return;
  }
  urlsession_internal::TransferEngine::shared().cancel(shared_from_this(), std::move(session),
                                                       std::move(completion));
}

namespace urlsession_internal {

void TaskAccess::setCurrentRequest(URLSessionTask& task, const URLRequest& request) {
  MutexLock lock(task.mutex_);
  task.currentRequest_ = request;
}

void TaskAccess::setResponse(URLSessionTask& task, std::shared_ptr<const URLResponse> response) {
  MutexLock lock(task.mutex_);
  task.bytesExpectedToReceive_ = response != nullptr ? response->expectedContentLength() : -1;
  // The count starts over with each response, so bytes added for an earlier one do not mix with
  // this one's.
  task.bytesReceived_ = 0;
  task.response_ = std::move(response);
}

void TaskAccess::setSent(URLSessionTask& task, int64_t sent, int64_t expected) {
  MutexLock lock(task.mutex_);
  task.bytesSent_ = sent;
  task.bytesExpectedToSend_ = expected;
}

void TaskAccess::addReceived(URLSessionTask& task, int64_t bytes) {
  MutexLock lock(task.mutex_);
  // Takes the size of one more piece, whereas setSent stores running totals.
  task.bytesReceived_ += bytes;
}

// Error and state change under one lock, so whoever reads kCompleted gets the final error from a
// later error() call.
void TaskAccess::complete(URLSessionTask& task, const std::optional<Error>& error) {
  MutexLock lock(task.mutex_);
  task.error_ = error;
  task.state_ = URLSessionTaskState::kCompleted;
}

bool TaskAccess::started(URLSessionTask& task) {
  MutexLock lock(task.mutex_);
  return task.started_;
}

TaskBody& TaskAccess::body(URLSessionTask& task) {
  // The pointer is const and needs no lock, but the mutex does not cover the object behind it.
  return *task.body_;
}

}  // namespace urlsession_internal

}  // namespace platform::foundation
