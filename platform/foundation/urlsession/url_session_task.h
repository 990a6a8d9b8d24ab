#pragma once

// One load of a URL session: a data task (the body arrives through the delegate), an upload
// task (a data task whose request body comes from memory, a file or a stream the delegate
// hands out) or a download task (the body goes to a temporary file that the delegate moves
// away before it is deleted).
//
// States: a task is created suspended; resume() starts it (running); cancel() makes it
// canceling; it is completed once the delegate was told (taskDidComplete), which happens
// exactly once per task, also for a task cancelled before it ever ran.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/urlsession/url_request.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

class Data;
class URLResponse;
class URLSession;

namespace urlsession_internal {
class SessionCore;
struct TaskAccess;
struct TaskBody;
}  // namespace urlsession_internal

enum class URLSessionTaskState { kRunning = 0, kSuspended = 1, kCanceling = 2, kCompleted = 3 };

// The priority of a task without one of its own.
inline constexpr float kURLSessionTaskPriorityDefault = 0.5f;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
 public:
  enum class Kind { kData, kUpload, kDownload };

  virtual ~URLSessionTask();
  URLSessionTask(const URLSessionTask&) = delete;
  URLSessionTask& operator=(const URLSessionTask&) = delete;

  // Unique within the process.
  uint64_t taskIdentifier() const { return identifier_; }
  Kind kind() const { return kind_; }

  // The request the task was created with (none for a download resumed from data that named
  // no request), and the one it is loading now (after redirects).
  std::optional<URLRequest> originalRequest() const;
  std::optional<URLRequest> currentRequest() const;
  std::shared_ptr<const URLResponse> response() const;
  // Set once the task completed with a failure.
  std::optional<Error> error() const;
  URLSessionTaskState state() const;

  int64_t countOfBytesSent() const;
  int64_t countOfBytesExpectedToSend() const;  // -1 when unknown
  int64_t countOfBytesReceived() const;
  int64_t countOfBytesExpectedToReceive() const;  // -1 when unknown

  std::string taskDescription() const;
  void setTaskDescription(std::string description);
  // 0 (lowest) to 1 (highest). Kept for the caller: every transfer runs as soon as it starts.
  float priority() const;
  void setPriority(float priority);

  // Starts a suspended task; nothing for a task that runs or has ended.
  void resume();
  // Stops the task: it completes with kURLErrorCancelled (unless it completed already).
  void cancel();

 protected:
  URLSessionTask(Kind kind, std::shared_ptr<urlsession_internal::SessionCore> session,
                 std::optional<URLRequest> request,
                 std::shared_ptr<urlsession_internal::TaskBody> body);

  // Moves a running or suspended task to canceling; false when it is canceling or ended.
  bool beginCancel();
  std::shared_ptr<urlsession_internal::SessionCore> sessionCore() const { return session_.lock(); }

 private:
  friend struct urlsession_internal::TaskAccess;

  const uint64_t identifier_;
  const Kind kind_;
  const std::weak_ptr<urlsession_internal::SessionCore> session_;
  // What the transfer sends and where it resumes; read and written on the transfer thread.
  const std::shared_ptr<urlsession_internal::TaskBody> body_;

  mutable Mutex mutex_;
  const std::optional<URLRequest> originalRequest_;
  std::optional<URLRequest> currentRequest_ GUARDED_BY(mutex_);
  std::shared_ptr<const URLResponse> response_ GUARDED_BY(mutex_);
  std::optional<Error> error_ GUARDED_BY(mutex_);
  URLSessionTaskState state_ GUARDED_BY(mutex_) = URLSessionTaskState::kSuspended;
  bool started_ GUARDED_BY(mutex_) = false;
  int64_t bytesSent_ GUARDED_BY(mutex_) = 0;
  int64_t bytesExpectedToSend_ GUARDED_BY(mutex_) = -1;
  int64_t bytesReceived_ GUARDED_BY(mutex_) = 0;
  int64_t bytesExpectedToReceive_ GUARDED_BY(mutex_) = -1;
  std::string description_ GUARDED_BY(mutex_);
  float priority_ GUARDED_BY(mutex_) = kURLSessionTaskPriorityDefault;
};

class URLSessionDataTask : public URLSessionTask {
 public:
  URLSessionDataTask(Kind kind, std::shared_ptr<urlsession_internal::SessionCore> session,
                     std::optional<URLRequest> request,
                     std::shared_ptr<urlsession_internal::TaskBody> body)
      : URLSessionTask(kind, std::move(session), std::move(request), std::move(body)) {}
};

class URLSessionUploadTask final : public URLSessionDataTask {
 public:
  using URLSessionDataTask::URLSessionDataTask;
};

class URLSessionDownloadTask final : public URLSessionTask {
 public:
  URLSessionDownloadTask(std::shared_ptr<urlsession_internal::SessionCore> session,
                         std::optional<URLRequest> request,
                         std::shared_ptr<urlsession_internal::TaskBody> body)
      : URLSessionTask(Kind::kDownload, std::move(session), std::move(request), std::move(body)) {}

  // Cancels the download and hands `completion` (on the session's delegate queue, before the
  // task completes) the data from which downloadTaskWithResumeData continues it, or null
  // when it cannot be continued (nothing received yet, or the task has ended).
  void cancelByProducingResumeData(std::function<void(std::shared_ptr<Data>)> completion);
};

}  // namespace platform::foundation
