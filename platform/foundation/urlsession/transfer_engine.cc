#include "platform/foundation/urlsession/transfer_engine.h"

#include "corelib/base/thread_annotations.h"
#include "platform/commoncrypto/crypto_lifetime.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/urlsession/session_core.h"
#include "platform/foundation/urlsession/transfer.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_session_task.h"

#include <curl/curl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace platform::foundation::urlsession_internal {

class TransferEngine::Impl {
 public:
  Impl() : multi_(curl_multi_init()) {
    thread_ = std::thread([this] { run(); });
    thread_.detach();
  }

  void post(std::function<void()> command) {
    {
      MutexLock lock(mutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  Transfer* transferFor(uint64_t identifier) {
    auto it = transfers_.find(identifier);
    return it == transfers_.end() ? nullptr : it->second.get();
  }

  void add(std::unique_ptr<Transfer> transfer) {
    Transfer* raw = transfer.get();
    transfers_[raw->identifier()] = std::move(transfer);
    raw->start();
  }

  CURLM* multi() const { return multi_; }
  pid_t owner() const { return owner_; }

  // The exit hook's step: the thread stops between two turns of its loop, before anything
  // of the network library is torn down under it, and parks.
  void quiesce() {
    MutexLock lock(mutex_);
    exiting_ = true;
    curl_multi_wakeup(multi_);
    const TimePoint deadline = ExitDeadline();
    while (!parked_ && lock.waitUntil(rested_, deadline)) {
    }
  }

 private:
  void parkIfExiting() {
    MutexLock lock(mutex_);
    if (!exiting_) return;
    parked_ = true;
    rested_.notify_all();
    // Its transfers stay as they are: the process ends around them.
    for (;;) lock.wait(rested_);
  }

  void run() {
    pthread_setname_np(pthread_self(), "URLSessionXfer");
    for (;;) {
      parkIfExiting();
      runCommands();
      bool localWork = false;
      for (auto& [id, transfer] : transfers_) {
        if (transfer->pumpLocal()) localWork = true;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        // A transfer may already have moved on from the handle that finished.
        if (transfer != nullptr && transfer->easy() == message->easy_handle) {
          transfer->onCurlDone(message->data.result);
        }
      }
      const TimePoint now = Clock::now();
      TimePoint nextDeadline = kDistantFuture;
      for (auto& [id, transfer] : transfers_) {
        transfer->checkDeadline(now);
        if (!transfer->isDone()) nextDeadline = std::min(nextDeadline, transfer->deadline());
      }
      std::erase_if(transfers_, [](const auto& entry) { return entry.second->isDone(); });

      int waitMillis = 1000;
      if (localWork) {
        waitMillis = 0;
      } else if (nextDeadline != kDistantFuture) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(nextDeadline - now).count();
        waitMillis = static_cast<int>(std::clamp<int64_t>(left + 1, 0, 1000));
      }
      if (!hasCommands()) curl_multi_poll(multi_, nullptr, 0, waitMillis, nullptr);
    }
  }

  bool hasCommands() {
    MutexLock lock(mutex_);
    return !commands_.empty();
  }

  void runCommands() {
    std::deque<std::function<void()>> commands;
    {
      MutexLock lock(mutex_);
      commands.swap(commands_);
    }
    for (auto& command : commands) command();
  }

  CURLM* const multi_;
  const pid_t owner_ = ::getpid();
  std::thread thread_;
  Mutex mutex_;
  std::deque<std::function<void()>> commands_ GUARDED_BY(mutex_);
  bool exiting_ GUARDED_BY(mutex_) = false;
  bool parked_ GUARDED_BY(mutex_) = false;
  std::condition_variable rested_;
  // Transfer-thread only.
  std::map<uint64_t, std::unique_ptr<Transfer>> transfers_;
};

namespace {

struct EngineSlot {
  Mutex mutex;
  TransferEngine* engine GUARDED_BY(mutex) = nullptr;
};

EngineSlot& TheEngineSlot() {
  // Leaked on purpose, with the engines: the thread runs until the process ends, past static
  // destruction.
  static EngineSlot* const slot = new EngineSlot;
  return *slot;
}

}  // namespace

TransferEngine& TransferEngine::shared() {
  EngineSlot& slot = TheEngineSlot();
  MutexLock lock(slot.mutex);
  // A forked child has no transfer thread: it starts its own.
  if (slot.engine == nullptr || slot.engine->impl_->owner() != ::getpid()) {
    // Before the transfer library sets up the crypto library, which it would free at exit under
    // a transfer still verifying its server.
    platform::commoncrypto::KeepCryptoStatePastExit();
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
    if (slot.engine == nullptr) {
      AtProcessExit(ExitStage::kTransfers, [] {
        EngineSlot& slot = TheEngineSlot();
        MutexLock lock(slot.mutex);
        if (slot.engine != nullptr && slot.engine->impl_->owner() == ::getpid()) {
          slot.engine->impl_->quiesce();
        }
      });
    }
    slot.engine = new TransferEngine(new Impl());
  }
  return *slot.engine;
}

void TransferEngine::post(std::function<void()> command) {
  impl_->post(std::move(command));
}

Transfer* TransferEngine::transferFor(uint64_t taskIdentifier) {
  return impl_->transferFor(taskIdentifier);
}

void TransferEngine::start(std::shared_ptr<URLSessionTask> task,
                           std::shared_ptr<SessionCore> core) {
  impl_->post([impl = impl_, task = std::move(task), core = std::move(core)]() mutable {
    impl->add(std::make_unique<Transfer>(impl->multi(), std::move(task), std::move(core)));
  });
}

void TransferEngine::cancel(std::shared_ptr<URLSessionTask> task, std::shared_ptr<SessionCore> core,
                            std::function<void(std::shared_ptr<Data>)> resumeData) {
  impl_->post([impl = impl_, task = std::move(task), core = std::move(core),
               resumeData = std::move(resumeData)]() mutable {
    if (Transfer* transfer = impl->transferFor(task->taskIdentifier())) {
      transfer->cancel(std::move(resumeData));
      return;
    }
    // A started task's transfer reports its own end (or sees the cancel when it starts).
    if (TaskAccess::started(*task)) return;
    if (resumeData != nullptr) {
      core->onDelegateQueue([resumeData = std::move(resumeData)] { resumeData(nullptr); });
    }
    const auto request = task->currentRequest();
    Error error = URLError(kURLErrorCancelled, "cancelled",
                           request.has_value() && request->url().has_value()
                               ? std::optional<std::string_view>(request->url()->absoluteString())
                               : std::nullopt);
    core->onDelegateQueue([core, task, error] {
      if (task->state() == URLSessionTaskState::kCompleted) return;
      TaskAccess::complete(*task, error);
      core->completeTask(task, error);
    });
  });
}

}  // namespace platform::foundation::urlsession_internal
