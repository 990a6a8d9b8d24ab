#pragma once

// Inside a URL session: the state a session shares with its tasks and its transfers (its
// configuration, its delegate and the queue that calls it, the tasks that have not completed)
// and what each task sends.
//
// The core keeps its public session, and so its delegate, alive until the session becomes
// invalid, as a session's delegate expects. Thread safety: every member may be called from
// any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/urlsession/url_session_configuration.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace platform::foundation {

class Data;
class URLResponse;
class URLSession;
class URLSessionDelegate;
class URLSessionTask;

namespace urlsession_internal {

// Where a partial download continues: the file so far and how the server named the version.
struct ResumePoint {
  std::filesystem::path partialFile;
  int64_t offset = 0;
  std::string entityTag;     // "ETag" of the first response, may be empty
  std::string lastModified;  // "Last-Modified" of the first response, may be empty
};

// What a task's transfers send besides the request, fixed when the task is made.
struct TaskBody {
  enum class Source {
    kRequest,  // the request's own body or body stream (data and download tasks)
    kData,     // upload from memory
    kFile,     // upload from a file, opened again for every transfer
    kStream,   // upload from streams the delegate hands out
  };
  Source source = Source::kRequest;
  std::shared_ptr<Data> data;
  std::filesystem::path file;
  std::optional<ResumePoint> resume;  // a download continued from resume data
};

// How the transfer thread updates what a task reports.
struct TaskAccess {
  static void setCurrentRequest(URLSessionTask& task, const URLRequest& request);
  // Also resets the received count and takes the expected one from the response.
  static void setResponse(URLSessionTask& task, std::shared_ptr<const URLResponse> response);
  static void setSent(URLSessionTask& task, int64_t sent, int64_t expected);
  static void addReceived(URLSessionTask& task, int64_t bytes);
  static void complete(URLSessionTask& task, const std::optional<Error>& error);
  // Whether resume() started the task.
  static bool started(URLSessionTask& task);
  static TaskBody& body(URLSessionTask& task);
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
 public:
  using DelegateCall =
      std::function<void(URLSessionDelegate& delegate, const std::shared_ptr<URLSession>& session)>;

  SessionCore(std::shared_ptr<URLSessionConfiguration> configuration,
              std::shared_ptr<URLSessionDelegate> delegate,
              std::shared_ptr<dispatch::Queue> givenQueue);

  // Called once by URLSession's maker: the core holds the session until it is invalid.
  void attach(const std::shared_ptr<URLSession>& session);

  const URLSessionConfiguration& configuration() const { return *configuration_; }
  const std::shared_ptr<dispatch::Queue>& givenQueue() const { return givenQueue_; }
  std::shared_ptr<URLSessionDelegate> delegate() const;
  std::shared_ptr<URLSession> session() const;

  // Runs `call` on the delegate queue, after every call submitted before it; dropped once
  // the session is invalid.
  void deliver(DelegateCall call);
  // Runs `block` on the delegate queue in order with the delegate calls, also once invalid.
  void onDelegateQueue(std::function<void()> block);

  // Registers a new task; false once the session is being invalidated.
  bool addTask(const std::shared_ptr<URLSessionTask>& task);
  // Tells the delegate the task completed and forgets the task; the session becomes invalid
  // after its last task when it was asked to. On the delegate queue.
  void completeTask(const std::shared_ptr<URLSessionTask>& task, const std::optional<Error>& error);
  std::vector<std::shared_ptr<URLSessionTask>> tasks() const;

  void invalidate(bool cancelTasks);

 private:
  void becomeInvalidIfDone();

  const std::shared_ptr<URLSessionConfiguration> configuration_;
  const std::shared_ptr<dispatch::Queue> givenQueue_;
  // Serial, targeting the given queue, so that calls stay in order on any queue.
  const std::shared_ptr<dispatch::Queue> delegateQueue_;

  mutable Mutex mutex_;
  std::shared_ptr<URLSessionDelegate> delegate_ GUARDED_BY(mutex_);
  std::shared_ptr<URLSession> session_ GUARDED_BY(mutex_);
  std::weak_ptr<URLSession> weakSession_ GUARDED_BY(mutex_);
  std::set<std::shared_ptr<URLSessionTask>> tasks_ GUARDED_BY(mutex_);
  bool invalidating_ GUARDED_BY(mutex_) = false;
  bool invalid_ GUARDED_BY(mutex_) = false;
};

}  // namespace urlsession_internal
}  // namespace platform::foundation
