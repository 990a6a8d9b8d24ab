#include "platform/foundation/process_exit.h"

#include "platform/foundation/mutex.h"
#include "platform/foundation/thread_id.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace platform::foundation {
namespace {

// Long enough for a frame or a shader compile to end, short enough that a process whose thread
// never comes to rest still ends within a few seconds of main returning. The sanitizers slow
// every thread several times over, and a busy machine more: their builds wait longer, so that
// work under way still ends before the system libraries' teardown rather than during it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KVT_EXIT_SLOW_RUNTIME 1
#endif
#endif
#ifdef KVT_EXIT_SLOW_RUNTIME
constexpr auto kQuiesceBudget = std::chrono::seconds(6);
#else
constexpr auto kQuiesceBudget = std::chrono::seconds(2);
#endif

struct Hook {
  Mutex mutex;
  std::multimap<ExitStage, std::function<void()>> steps GUARDED_BY(mutex);
  bool installed GUARDED_BY(mutex) = false;
  std::atomic<bool> exiting{false};
  std::atomic<pid_t> exitingThread{0};
  std::atomic<Duration::rep> deadline{0};  // since the clock's epoch; 0 before the hook
};

Hook& TheHook() {
  // Never destroyed: the hook runs among the exit handlers, and threads ask it whether the
  // process is ending up to the last moment.
  static Hook* const hook = new Hook;
  return *hook;
}

void RunHook() {
  Hook& hook = TheHook();
  if (hook.exiting.exchange(true)) return;
  hook.exitingThread.store(internal::CurrentThreadId());
  hook.deadline.store((Clock::now() + kQuiesceBudget).time_since_epoch().count());
  std::vector<std::function<void()>> steps;
  {
    MutexLock lock(hook.mutex);
    for (auto& [stage, step] : hook.steps) steps.push_back(std::move(step));
    hook.steps.clear();
  }
  for (auto& step : steps) step();
}

// The main thread's thread-local destructors run before any exit handler: whoever registered a
// handler, and however late, the kit's threads are at rest before it runs.
struct MainThreadExit {
  ~MainThreadExit() { RunHook(); }
};

void ArmMainThread() {
  thread_local MainThreadExit armed;
  (void)armed;
}

}  // namespace

void AtProcessExit(ExitStage stage, std::function<void()> step) {
  Hook& hook = TheHook();
  bool first = false;
  {
    MutexLock lock(hook.mutex);
    if (hook.exiting.load()) return;
    hook.steps.emplace(stage, std::move(step));
    first = !hook.installed;
    hook.installed = true;
  }
  if (first) ::atexit(&RunHook);
  // Only the main thread's own storage runs ahead of the exit handlers; a first step from
  // another thread arms it at the main thread's next registration.
  if (internal::OnMainThread()) ArmMainThread();
}

bool ProcessIsExiting() {
  return TheHook().exiting.load(std::memory_order_acquire);
}

bool IsExitingThread() {
  const Hook& hook = TheHook();
  return hook.exiting.load(std::memory_order_acquire) &&
         hook.exitingThread.load() == internal::CurrentThreadId();
}

TimePoint ExitDeadline() {
  const Duration::rep since_epoch = TheHook().deadline.load();
  if (since_epoch == 0) return Clock::now() + kQuiesceBudget;
  return TimePoint(Duration(since_epoch));
}

}  // namespace platform::foundation

// The linker sends every call of exit in a program linked with this library here (the library's
// link option --wrap=exit), and __real_exit to the C library's exit. Weak: a program linked
// without the option never calls this, and needs no __real_exit.
extern "C" [[noreturn]] void __real_exit(int status) __attribute__((weak));
extern "C" [[noreturn]] void __wrap_exit(int status) {
  platform::foundation::RunHook();
  __real_exit(status);
}
