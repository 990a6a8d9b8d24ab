/*
 * Records in the user defaults which SDKs were in use when an uncaught exception struck, and
 * reports it at the next start. Usage marks maintain a running list, the exception handler copies
 * that list to the crashed list, and a new logging object that finds its identifier there runs its
 * block and removes the entry. The handler is a plain function, so it gets its defaults from
 * process-wide state behind a mutex. The logging objects change the lists on the main thread,
 * which keeps their read-and-write steps from interleaving.
 */
#include "sdk/stability/KVTSDKUncaughtExceptionLogging.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/uncaught_exception_handler.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/uikit/application.h"
#include "sdk/ServiceRegistry/bindings.srl.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

using platform::foundation::Array;
using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace {

struct HandlerState {
  platform::foundation::Mutex mutex;
  platform::foundation::UncaughtExceptionHandler previous GUARDED_BY(mutex) = nullptr;
  // The defaults the handler marks; the latest logging object's.
  std::shared_ptr<UserDefaults> defaults GUARDED_BY(mutex);
};

// Allocated once and never freed, so the handler can still use it while static objects are being
// destroyed at exit.
HandlerState& State() {
  static auto* state = new HandlerState();
  return *state;
}

void KVTSDKUncaughtExceptionHandler(const KVTException& exception) {
  platform::foundation::UncaughtExceptionHandler previous;
  std::shared_ptr<UserDefaults> defaults;
  {
    // Both values are copied out so that the lock is released before other code is called; a
    // previous handler that led back to this mutex would otherwise deadlock.
    platform::foundation::MutexLock lock(State().mutex);
    previous = State().previous;
    defaults = State().defaults;
  }
  // The earlier handler goes first; if it does not return, nothing is recorded.
  if (previous != nullptr) previous(exception);
  if (defaults == nullptr) return;
  std::optional<Array> running = defaults->arrayForKey(kKVTSDKUncaughtExceptionRunningSDKsKey);
  // With no SDK in use the crashed list is left alone, so entries still waiting there survive.
  if (running.has_value() && !running->empty()) {
    defaults->setObject(Value(*running), kKVTSDKUncaughtExceptionCrashedSDKsKey);
    // The process ends next, without the exit handlers that write pending defaults.
    defaults->synchronize();
  }
}

// Runs `block` on the main thread, waiting for it when called elsewhere.
void OnMainThread(const std::function<void()>& block) {
  // Waiting on the main queue from the main thread itself would deadlock, hence the direct call.
  if (platform::foundation::Thread::isMainThread()) {
    block();
  } else {
    // The wait also keeps the caller's captured references valid while the block runs.
    platform::dispatch::Queue::main()->sync(block);
  }
}

bool ContainsIdentifier(const Array& array, int64_t identifier) {
  return std::any_of(array.begin(), array.end(), [&](const Value& value) {
    // Values of another type never match and are not converted: a stored string "7" is not the
    // identifier 7.
    const int64_t* number = value.getIf<int64_t>();
    return number != nullptr && *number == identifier;
  });
}

void RemoveIdentifier(Array& array, int64_t identifier) {
  // Removes all matches, so a duplicate entry cannot keep an SDK on the list.
  std::erase_if(array, [&](const Value& value) {
    const int64_t* number = value.getIf<int64_t>();
    return number != nullptr && *number == identifier;
  });
}

}  // namespace

std::shared_ptr<KVTSDKUncaughtExceptionLogging>
KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(int64_t SDKIdentifier,
                                                      LoggingBlock loggingBlock) {
  return initWithSDKIdentifier(SDKIdentifier, std::move(loggingBlock), InjectSharedUserDefaults());
}

std::shared_ptr<KVTSDKUncaughtExceptionLogging>
KVTSDKUncaughtExceptionLogging::initWithSDKIdentifier(
    int64_t SDKIdentifier, LoggingBlock loggingBlock,
    std::shared_ptr<UserDefaults> sharedDefaults) {
  // The other methods dereference the defaults without a check, so no object is made without them.
  if (sharedDefaults == nullptr) return nullptr;
  auto logging = std::make_shared<KVTSDKUncaughtExceptionLogging>(
      SDKIdentifier, std::move(loggingBlock), std::move(sharedDefaults));
  logging->completeInitialization();
  return logging;
}

KVTSDKUncaughtExceptionLogging::KVTSDKUncaughtExceptionLogging(
    int64_t SDKIdentifier, LoggingBlock loggingBlock, std::shared_ptr<UserDefaults> defaults)
    : SDKIdentifier_(SDKIdentifier), loggingBlock_(std::move(loggingBlock)),
      defaults_(std::move(defaults)) {}

void KVTSDKUncaughtExceptionLogging::completeInitialization() {
  OnMainThread([this] {
    // The old crash list is dealt with before registration, while it still describes an earlier
    // run.
    handleCrash();
    registerUncaughtExceptionHandler();
  });
}

void KVTSDKUncaughtExceptionLogging::handleCrash() {
  Array crashed = defaults_->arrayForKey(kKVTSDKUncaughtExceptionCrashedSDKsKey).value_or(Array());
  if (!ContainsIdentifier(crashed, SDKIdentifier_)) return;
  // Runs before the entry is removed: if the process dies inside the block, the entry stays and is
  // reported at the next start.
  if (loggingBlock_) loggingBlock_();
  // Only this identifier is taken out; other SDKs in the list still have their own reports to
  // make.
  RemoveIdentifier(crashed, SDKIdentifier_);
  defaults_->setObject(Value(std::move(crashed)), kKVTSDKUncaughtExceptionCrashedSDKsKey);
}

void KVTSDKUncaughtExceptionLogging::registerUncaughtExceptionHandler() {
  char address[32];
  std::snprintf(address, sizeof address, "%p",
                static_cast<const void*>(platform::uikit::Application::sharedApplication().get()));
  {
    platform::foundation::MutexLock lock(State().mutex);
    // Set before the early return below, so the handler marks the newest object's defaults even
    // when registration is skipped.
    State().defaults = defaults_;
  }
  if (defaults_->stringForKey(kKVTSDKUncaughtExceptionHandlerRegisteredApplicationKey) ==
      std::string(address)) {
    return;
  }
  static std::once_flag once;
  // A second installation would fetch this handler as its own predecessor, and it would then call
  // itself without end.
  std::call_once(once, [] {
    platform::foundation::UncaughtExceptionHandler previous =
        platform::foundation::GetUncaughtExceptionHandler();
    {
      // The predecessor is stored before the new handler goes in, so an exception right after
      // installation already finds it.
      platform::foundation::MutexLock lock(State().mutex);
      State().previous = previous;
    }
    platform::foundation::SetUncaughtExceptionHandler(&KVTSDKUncaughtExceptionHandler);
  });
  defaults_->setObject(Value(std::string(address)),
                       kKVTSDKUncaughtExceptionHandlerRegisteredApplicationKey);
}

void KVTSDKUncaughtExceptionLogging::markSDKUsageStarted() {
  OnMainThread([this] {
    Array running =
        defaults_->arrayForKey(kKVTSDKUncaughtExceptionRunningSDKsKey).value_or(Array());
    // Starting twice leaves one entry, so usage is not counted: a single end call takes the SDK
    // off the list.
    if (ContainsIdentifier(running, SDKIdentifier_)) return;
    running.push_back(Value(SDKIdentifier_));
    defaults_->setObject(Value(std::move(running)), kKVTSDKUncaughtExceptionRunningSDKsKey);
  });
}

void KVTSDKUncaughtExceptionLogging::markSDKUsageEnded() {
  OnMainThread([this] {
    Array running =
        defaults_->arrayForKey(kKVTSDKUncaughtExceptionRunningSDKsKey).value_or(Array());
    // Without a matching entry this changes nothing, and the same list is written back.
    RemoveIdentifier(running, SDKIdentifier_);
    defaults_->setObject(Value(std::move(running)), kKVTSDKUncaughtExceptionRunningSDKsKey);
  });
}
