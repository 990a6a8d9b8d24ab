/*
 * Creates sessions and their tasks, and carries delegate calls and invalidation through a
 * SessionCore that the session and its tasks share. Task makers check their input, describe the
 * body and register the task with the core, which refuses it once invalidation has begun. Delegate
 * calls run on the core's serial queue. The core's mutex guards the task set, the delegate and
 * session pointers and the invalidation flags, and is released before the delegate is called. The
 * session ends when it is invalidating and its last task has left the set.
 */
#include "platform/foundation/urlsession/url_session.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/resume_data.h"
#include "platform/foundation/urlsession/session_core.h"
#include "platform/foundation/urlsession/transfer_engine.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_session_delegate.h"
#include "platform/foundation/urlsession/url_session_task.h"

namespace platform::foundation {

using urlsession_internal::SessionCore;
using urlsession_internal::TaskBody;

// ----- Configurations

std::shared_ptr<URLSessionConfiguration> URLSessionConfiguration::defaultSessionConfiguration() {
  return std::make_shared<URLSessionConfiguration>();
}

// Starts from the same field values as the default configuration, with a null cookie storage.
std::shared_ptr<URLSessionConfiguration> URLSessionConfiguration::ephemeralSessionConfiguration() {
  return std::make_shared<URLSessionConfiguration>();
}

std::shared_ptr<URLSessionConfiguration>
URLSessionConfiguration::backgroundSessionConfigurationWithIdentifier(std::string identifier) {
  auto configuration = std::make_shared<URLSessionConfiguration>();
  configuration->setIdentifier(std::move(identifier));
  return configuration;
}

// ----- Session core

namespace urlsession_internal {

// `delegateQueue_` is built from the member `givenQueue_`, since the parameter has been moved from
// by then; `givenQueue_` must therefore stay declared before it.
SessionCore::SessionCore(std::shared_ptr<URLSessionConfiguration> configuration,
                         std::shared_ptr<URLSessionDelegate> delegate,
                         std::shared_ptr<dispatch::Queue> givenQueue)
    : configuration_(std::move(configuration)), givenQueue_(std::move(givenQueue)),
      delegateQueue_(dispatch::Queue::createSerial("com.kvt.urlsession.delegate",
                                                   QualityOfService::kUnspecified, givenQueue_)),
      delegate_(std::move(delegate)) {}

// The strong `session_` forms a cycle with the session's own `core_`, so a session lives on after
// its caller drops it. becomeInvalidIfDone breaks the cycle; a session that is never invalidated
// is never freed.
void SessionCore::attach(const std::shared_ptr<URLSession>& session) {
  MutexLock lock(mutex_);
  session_ = session;
  weakSession_ = session;
}

std::shared_ptr<URLSessionDelegate> SessionCore::delegate() const {
  MutexLock lock(mutex_);
  return delegate_;
}

std::shared_ptr<URLSession> SessionCore::session() const {
  MutexLock lock(mutex_);
  return weakSession_.lock();
}

// Delegate and session are looked up when the block runs, not when it is queued, so a call still
// waiting when the session becomes invalid is dropped. The local pointers keep both alive during
// the call.
void SessionCore::deliver(DelegateCall call) {
  delegateQueue_->async([self = shared_from_this(), call = std::move(call)] {
    std::shared_ptr<URLSessionDelegate> delegate = self->delegate();
    std::shared_ptr<URLSession> session = self->session();
    if (delegate != nullptr && session != nullptr) call(*delegate, session);
  });
}

void SessionCore::onDelegateQueue(std::function<void()> block) {
  delegateQueue_->async(std::move(block));
}

// Test and insertion share one lock, so no task can join after invalidate has set the flag and
// copied the set.
bool SessionCore::addTask(const std::shared_ptr<URLSessionTask>& task) {
  MutexLock lock(mutex_);
  if (invalidating_) return false;
  tasks_.insert(task);
  return true;
}

// Calls the delegate directly, so it must already run on the delegate queue. The task leaves the
// set only after taskDidComplete returns; erasing it earlier could let the session report itself
// invalid before the task's last call.
void SessionCore::completeTask(const std::shared_ptr<URLSessionTask>& task,
                               const std::optional<Error>& error) {
  std::shared_ptr<URLSessionDelegate> delegate = this->delegate();
  std::shared_ptr<URLSession> session = this->session();
  if (delegate != nullptr && session != nullptr) delegate->taskDidComplete(session, task, error);
  {
    MutexLock lock(mutex_);
    tasks_.erase(task);
  }
  becomeInvalidIfDone();
}

// Returns a copy, so callers can walk it without the lock while tasks come and go.
std::vector<std::shared_ptr<URLSessionTask>> SessionCore::tasks() const {
  MutexLock lock(mutex_);
  return {tasks_.begin(), tasks_.end()};
}

void SessionCore::invalidate(bool cancelTasks) {
  std::vector<std::shared_ptr<URLSessionTask>> toCancel;
  {
    MutexLock lock(mutex_);
    // A repeated call matters only if it cancels: invalidateAndCancel after
    // finishTasksAndInvalidate still cancels the tasks that remain.
    if (invalidating_) {
      if (!cancelTasks) return;
    }
    invalidating_ = true;
    if (cancelTasks) toCancel.assign(tasks_.begin(), tasks_.end());
  }
  // Cancelled outside the lock, so that a task may call back into the core without deadlock.
  for (const auto& task : toCancel) task->cancel();
  // After the completions already queued, so that the delegate hears them first.
  onDelegateQueue([self = shared_from_this()] { self->becomeInvalidIfDone(); });
}

// On the delegate queue.
void SessionCore::becomeInvalidIfDone() {
  std::shared_ptr<URLSessionDelegate> delegate;
  std::shared_ptr<URLSession> session;
  {
    MutexLock lock(mutex_);
    // Reached from each completion and from invalidate. With two tasks running, the first
    // completion finds one left and returns, and the second goes on. `invalid_` keeps the final
    // call from being made twice.
    if (!invalidating_ || invalid_ || !tasks_.empty()) return;
    invalid_ = true;
    // Moving both pointers out makes delegate() null at once and ends the core's ownership; the
    // locals hold the objects until the final call returns.
    delegate = std::move(delegate_);
    session = std::move(session_);
    if (session == nullptr) session = weakSession_.lock();
  }
  if (delegate != nullptr && session != nullptr) {
    delegate->sessionDidBecomeInvalid(session, std::nullopt);
  }
}

}  // namespace urlsession_internal

// ----- Session

URLSession::URLSession(Private, std::shared_ptr<SessionCore> core) : core_(std::move(core)) {}

URLSession::~URLSession() = default;

std::shared_ptr<URLSession> URLSession::sessionWithConfiguration(
    const std::shared_ptr<const URLSessionConfiguration>& configuration,
    std::shared_ptr<URLSessionDelegate> delegate, std::shared_ptr<dispatch::Queue> delegateQueue) {
  // The session works on its own copy, and a null configuration means the default one.
  auto copy = configuration != nullptr ? configuration->copy()
                                       : URLSessionConfiguration::defaultSessionConfiguration();
  auto core =
      std::make_shared<SessionCore>(std::move(copy), std::move(delegate), std::move(delegateQueue));
  auto session = std::make_shared<URLSession>(Private{}, core);
  // The core exists before the session, so it can learn of the session only here, before any task
  // is made.
  core->attach(session);
  return session;
}

// Copied again, so that changes by the caller do not reach the running session.
std::shared_ptr<URLSessionConfiguration> URLSession::configuration() const {
  return core_->configuration().copy();
}

std::shared_ptr<URLSessionDelegate> URLSession::delegate() const {
  return core_->delegate();
}

std::shared_ptr<dispatch::Queue> URLSession::delegateQueue() const {
  return core_->givenQueue();
}

namespace {

// Keeps the concrete task type for the caller. A refused task is dropped and the caller gets null.
template <typename T>
std::shared_ptr<T> Register(const std::shared_ptr<SessionCore>& core, std::shared_ptr<T> task) {
  if (!core->addTask(task)) return nullptr;
  return task;
}

std::shared_ptr<TaskBody> BodyFrom(TaskBody::Source source) {
  auto body = std::make_shared<TaskBody>();
  body->source = source;
  return body;
}

}  // namespace

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(const URLRequest& request) {
  if (!request.url().has_value()) return nullptr;
  return Register(core_,
                  std::make_shared<URLSessionDataTask>(URLSessionTask::Kind::kData, core_, request,
                                                       BodyFrom(TaskBody::Source::kRequest)));
}

std::shared_ptr<URLSessionUploadTask>
URLSession::uploadTaskWithRequest(const URLRequest& request, std::shared_ptr<Data> body) {
  if (!request.url().has_value()) return nullptr;
  auto source = BodyFrom(TaskBody::Source::kData);
  // A null body becomes an empty Data, so a kData source does not carry a null pointer.
  source->data = body != nullptr ? std::move(body) : Data::create();
  return Register(core_, std::make_shared<URLSessionUploadTask>(URLSessionTask::Kind::kUpload,
                                                                core_, request, std::move(source)));
}

std::shared_ptr<URLSessionUploadTask>
URLSession::uploadTaskWithRequest(const URLRequest& request, const std::filesystem::path& file) {
  if (!request.url().has_value() || file.empty()) return nullptr;
  auto source = BodyFrom(TaskBody::Source::kFile);
  // Only the path is recorded; the file is not opened or checked here.
  source->file = file;
  return Register(core_, std::make_shared<URLSessionUploadTask>(URLSessionTask::Kind::kUpload,
                                                                core_, request, std::move(source)));
}

std::shared_ptr<URLSessionUploadTask>
URLSession::uploadTaskWithStreamedRequest(const URLRequest& request) {
  if (!request.url().has_value()) return nullptr;
  return Register(
      core_, std::make_shared<URLSessionUploadTask>(URLSessionTask::Kind::kUpload, core_, request,
                                                    BodyFrom(TaskBody::Source::kStream)));
}

std::shared_ptr<URLSessionDownloadTask>
URLSession::downloadTaskWithRequest(const URLRequest& request) {
  if (!request.url().has_value()) return nullptr;
  return Register(core_, std::make_shared<URLSessionDownloadTask>(
                             core_, request, BodyFrom(TaskBody::Source::kRequest)));
}

std::shared_ptr<URLSessionDownloadTask>
URLSession::downloadTaskWithResumeData(std::shared_ptr<Data> data) {
  if (data == nullptr) return nullptr;
  std::optional<urlsession_internal::ResumeRecord> record =
      urlsession_internal::ParseResumeData(data->view());
  if (!record.has_value()) return nullptr;
  auto body = BodyFrom(TaskBody::Source::kRequest);
  // The request comes from the parsed record, and the resume point travels with the body
  // description.
  body->resume = record->point;
  return Register(core_, std::make_shared<URLSessionDownloadTask>(core_, std::move(record->request),
                                                                  std::move(body)));
}

void URLSession::getTasksWithCompletionHandler(
    std::function<void(std::vector<std::shared_ptr<URLSessionDataTask>>,
                       std::vector<std::shared_ptr<URLSessionUploadTask>>,
                       std::vector<std::shared_ptr<URLSessionDownloadTask>>)>
        completion) {
  if (completion == nullptr) return;
  // Captures the core, not the session, so the answer still comes if the session object is gone by
  // then.
  core_->onDelegateQueue([core = core_, completion = std::move(completion)] {
    std::vector<std::shared_ptr<URLSessionDataTask>> data;
    std::vector<std::shared_ptr<URLSessionUploadTask>> upload;
    std::vector<std::shared_ptr<URLSessionDownloadTask>> download;
    for (const auto& task : core->tasks()) {
      // A task can be completed but not yet removed by completeTask, so it is filtered out here.
      if (task->state() == URLSessionTaskState::kCompleted) continue;
      // Upload is tested before data, so a task that matches both types is listed only as an
      // upload.
      if (auto u = std::dynamic_pointer_cast<URLSessionUploadTask>(task)) {
        upload.push_back(std::move(u));
      } else if (auto d = std::dynamic_pointer_cast<URLSessionDataTask>(task)) {
        data.push_back(std::move(d));
      } else if (auto l = std::dynamic_pointer_cast<URLSessionDownloadTask>(task)) {
        download.push_back(std::move(l));
      }
    }
    completion(std::move(data), std::move(upload), std::move(download));
  });
}

// Running tasks go on to their end, but new ones are refused from now on.
void URLSession::finishTasksAndInvalidate() {
  core_->invalidate(false);
}

// Returns without waiting; the delegate hears of the end later, on its queue.
void URLSession::invalidateAndCancel() {
  core_->invalidate(true);
}

}  // namespace platform::foundation
