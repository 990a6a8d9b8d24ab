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
  std::atomic<bool> installed{false};  // a step is registered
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
// handler, and however late, the kit's threads are at rest before it runs. Always destroyed,
// unlike the kit's other objects of static or thread storage: running is its purpose.
struct MainThreadExit {
  ~MainThreadExit() { RunHook(); }
};

void ArmMainThread() {
  [[clang::always_destroy]] thread_local MainThreadExit armed;
  (void)armed;
}

// The exit handler, for an exit on another thread than the main one. The kit does not define
// exit to run the hook first: a library's definition of a C library function holds only for some
// links. Exported from a shared library that embeds the kit it replaces exit for the whole
// program; in a plugin, or hidden, it never sees the host's calls; in a program linked with the
// C library's archive there is no exit after it to forward to, or the C library's own wins. An
// exit handler is there for every link, whichever thread calls exit. Handlers run newest first,
// so the hook is registered again, in front of the handlers registered since, as the kit's
// threads go on (MoveExitHookToFront).
// Each registration is made under this handle, which no shared object has, so that the one
// before can be found and dropped: __cxa_finalize runs the handlers of a handle (the hook's, told
// apart by `moving_hook`) and frees their entries, and the C library reuses the freed entry when
// nothing was registered after it.
char hook_handle;
constinit thread_local bool moving_hook = false;

void RunHookAsExitHandler(void*) {
  if (!moving_hook) RunHook();
}

}  // namespace
}  // namespace platform::foundation

// The Itanium C++ ABI's exit-handler functions, which the C library provides.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* handle);
extern "C" void __cxa_finalize(void* handle);

namespace platform::foundation {

void MoveExitHookToFront() {
  Hook& hook = TheHook();
  if (!hook.installed.load(std::memory_order_acquire) || hook.exiting.load()) return;
  // Two threads moving it at once would leave two registrations behind.
  static Mutex* const moving = new Mutex;
  MutexLock lock(*moving);
  moving_hook = true;
  __cxa_finalize(&hook_handle);
  moving_hook = false;
  __cxa_atexit(&RunHookAsExitHandler, nullptr, &hook_handle);
}

void AtProcessExit(ExitStage stage, std::function<void()> step) {
  Hook& hook = TheHook();
  {
    MutexLock lock(hook.mutex);
    if (hook.exiting.load()) return;
    hook.steps.emplace(stage, std::move(step));
    hook.installed.store(true, std::memory_order_release);
  }
  // What the step guards has just been brought up, and with it, maybe, exit handlers of the
  // system libraries it uses: the hook goes in front of them.
  MoveExitHookToFront();
  // Only the main thread's own storage runs ahead of the exit handlers; a first step from
  // another thread arms it at the main thread's next registration.
  if (internal::OnMainThread()) ArmMainThread();
}

void RunExitHookAsMainThreadEnds() {
  if (internal::OnMainThread()) RunHook();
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
