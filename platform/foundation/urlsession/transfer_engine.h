#pragma once

// The transfer thread: one thread per process that drives every network transfer through one
// libcurl multi handle and reads data and file URLs, so that the state of all transfers
// changes on that thread alone. Other threads hand it commands (start a task, cancel it, the
// delegate's answers), which it runs in the order they came.
//
// The thread starts on first use and lives as long as the process (a forked child starts its
// own). It waits in the multi handle's poll when there is nothing to do.
//
// Thread safety: start, cancel and post may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::foundation {

class Data;
class URLSessionTask;

namespace urlsession_internal {

class SessionCore;
class Transfer;

class TransferEngine {
 public:
  static TransferEngine& shared();

  // Starts loading a resumed task.
  void start(std::shared_ptr<URLSessionTask> task, std::shared_ptr<SessionCore> core);
  // Completes the task with kURLErrorCancelled; with `resumeData`, first hands it what the
  // download can be continued from (null when nothing).
  void cancel(std::shared_ptr<URLSessionTask> task, std::shared_ptr<SessionCore> core,
              std::function<void(std::shared_ptr<Data>)> resumeData = nullptr);
  // Runs `command` on the transfer thread.
  void post(std::function<void()> command);

  // On the transfer thread: the transfer of a task, or null once it ended.
  Transfer* transferFor(uint64_t taskIdentifier);

 private:
  class Impl;
  explicit TransferEngine(Impl* impl) : impl_(impl) {}
  Impl* const impl_;
};

}  // namespace urlsession_internal
}  // namespace platform::foundation
