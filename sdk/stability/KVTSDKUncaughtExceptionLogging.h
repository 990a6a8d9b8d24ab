#pragma once

// KVTSDKUncaughtExceptionLogging: records which of the maker's SDKs were in use when an
// exception escaped, and reports it at the SDK's next start. The SDKs that share the shared
// user defaults keep one list of running SDK identifiers; the process-wide handler copies it
// to the crashed list when an exception nobody caught ends the process (after calling the
// handler that was installed before). Each SDK consumes its own crashed mark at its next start
// and calls its logging block once.
//
// Thread safety: its defaults updates run on the main thread; called on another thread, they
// are performed synchronously on the main queue (so the main thread must be running its run
// loop). The handler runs on whichever thread is terminating.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr char kKVTSDKUncaughtExceptionRunningSDKsKey[] =
    "KVTSDKUncaughtExceptionRunningSDKsKey";
inline constexpr char kKVTSDKUncaughtExceptionCrashedSDKsKey[] =
    "KVTSDKUncaughtExceptionCrashedSDKsKey";
inline constexpr char kKVTSDKUncaughtExceptionHandlerRegisteredApplicationKey[] =
    "KVTSDKUncaughtExceptionHandlerRegisteredApplicationKey";

class KVTSDKUncaughtExceptionLogging {
 public:
  using LoggingBlock = std::function<void()>;

  // On the shared user defaults of the service registry.
  static std::shared_ptr<KVTSDKUncaughtExceptionLogging>
  initWithSDKIdentifier(int64_t SDKIdentifier, LoggingBlock loggingBlock);
  static std::shared_ptr<KVTSDKUncaughtExceptionLogging>
  initWithSDKIdentifier(int64_t SDKIdentifier, LoggingBlock loggingBlock,
                        std::shared_ptr<platform::foundation::UserDefaults> sharedDefaults);
  KVTSDKUncaughtExceptionLogging(int64_t SDKIdentifier, LoggingBlock loggingBlock,
                                 std::shared_ptr<platform::foundation::UserDefaults> defaults);

  // handleCrash, then registerUncaughtExceptionHandler.
  void completeInitialization();
  void handleCrash();
  void registerUncaughtExceptionHandler();
  void markSDKUsageStarted();
  void markSDKUsageEnded();

 private:
  const int64_t SDKIdentifier_;
  const LoggingBlock loggingBlock_;
  const std::shared_ptr<platform::foundation::UserDefaults> defaults_;
};
