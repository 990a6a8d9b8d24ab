#include "platform/foundation/process_exit.h"

#include "platform/foundation/mutex.h"
#include "platform/foundation/thread_id.h"

#include <dlfcn.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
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

// Two threads moving the hook at once would leave two registrations of a handle behind.
Mutex& MovingMutex() {
  static Mutex* const moving = new Mutex;
  return *moving;
}

// The process in which a thread is moving the hook, 0 when none is: the exiting thread waits for
// a move under way, since the C library's list of handlers must not be searched for the hook's
// entries while the exit frees it.
std::atomic<pid_t> moving_process{0};

// Forks under way in this process. A process forked in the middle of a move would keep the C
// library's list of handlers locked for good, and its exit would wait for it: a fork waits for a
// move under way to end, and no move starts while a fork is under way (each says it is moving
// before it checks, as the fork says it is forking before it looks). No lock is taken, so the
// fork handlers of other code keep whatever order they have among themselves.
std::atomic<int> forks_under_way{0};

void WaitForMoveBeforeFork() {
  forks_under_way.fetch_add(1);
  while (moving_process.load() != 0) std::this_thread::yield();
}
void EndForkInParent() {
  forks_under_way.fetch_sub(1);
}
// The child has this thread alone, and no move under way.
void EndForkInChild() {
  forks_under_way.store(0);
}
[[maybe_unused]] const int fork_handlers =
    pthread_atfork(&WaitForMoveBeforeFork, &EndForkInParent, &EndForkInChild);

void RunHook() {
  Hook& hook = TheHook();
  if (hook.exiting.exchange(true)) return;
  // No move starts from now on (each says it is moving before it checks), and one under way
  // ends first.
  while (moving_process.load() == ::getpid()) std::this_thread::yield();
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
// It is registered twice: the front registration moves after each piece of a thread's work, and
// the rear guard, registered right behind it, runs the hook in the moment of a move, when the
// front one is dropped and not yet made again (an exit on another thread would otherwise pass the
// hook by and run every handler behind it first, under the kit's working threads). The guard
// follows the front one only when the kit has just brought up a library that registers handlers
// (MoveExitHookAndGuardToFront): the C library reuses the entry the front registration frees,
// which is the last one, but the guard's, further back, stays a free entry in its list.
// A move drops a registration with __cxa_finalize, which runs the handlers of a handle and frees
// their entries, so each registration is made under a handle that no shared object has; two per
// registration, used in turn. __cxa_finalize goes on through the block of the list it was in
// once a handler returns, unless the handler registered one: an exit on another thread may free
// that block meanwhile, when the exit has run or passed every entry in it. So a move first
// registers a sentinel entry of the hook under a handle of its own, newer than every entry it
// drops: an exit that starts during the move runs the sentinel first and waits there for the
// move to end (RunHook), and frees nothing. The registration's entries then go without a word.
// Last the sentinel is dropped, and its handler makes the new registration: __cxa_finalize then
// searches the list again from its head, and the new entry takes the topmost free one, the
// sentinel's or, the entries above them being free too, the oldest dropped one's, leaving no
// free entry behind. An exit between the sentinel's drop and the new registration finds the
// guard.
// Whether a piece of work registered a handler cannot be asked cheaply: the C library offers
// neither its list's head nor a count of registrations, and a definition of __cxa_atexit of our
// own would see them for some links only, as one of exit would. A thread whose pieces of work are
// many and short pushes the hook after each instead, and moves it now and then.
// A push (PushExitHookToFront) stacks a further entry under the handle in use; the next move
// drops them all.
struct Registration {
  char handles[2];
  char sentinel;
  int current = -1;  // the handle in use; none before the first registration
};
Registration front_registration GUARDED_BY(MovingMutex());
Registration guard_registration GUARDED_BY(MovingMutex());

// What the hook's entries do when this thread's move runs them: nothing (kSilent), or, for the
// sentinel, register the hook under `replacing` (kReplace).
enum class Dropping { kNone, kSilent, kReplace };
constinit thread_local Dropping dropping = Dropping::kNone;
constinit thread_local char* replacing = nullptr;

}  // namespace
}  // namespace platform::foundation

// The Itanium C++ ABI's exit-handler functions, which the C library provides.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* handle);
extern "C" void __cxa_finalize(void* handle);

namespace platform::foundation {
namespace {

void RunHookAsExitHandler(void*) {
  switch (dropping) {
  case Dropping::kNone:
    RunHook();
    return;
  case Dropping::kSilent:
    return;
  case Dropping::kReplace:
    dropping = Dropping::kNone;
    __cxa_atexit(&RunHookAsExitHandler, nullptr, std::exchange(replacing, nullptr));
    return;
  }
}

void Move(Registration& registration) EXCLUSIVE_LOCKS_REQUIRED(MovingMutex()) {
  const int next = registration.current < 0 ? 0 : 1 - registration.current;
  if (registration.current >= 0) {
    __cxa_atexit(&RunHookAsExitHandler, nullptr, &registration.sentinel);
    dropping = Dropping::kSilent;
    __cxa_finalize(&registration.handles[registration.current]);
    replacing = &registration.handles[next];
    dropping = Dropping::kReplace;
    __cxa_finalize(&registration.sentinel);
  } else {
    replacing = &registration.handles[next];
  }
  dropping = Dropping::kNone;
  // Not made as the sentinel was dropped (the first registration, or an exit ran the sentinel
  // just before): made here instead.
  if (replacing != nullptr) {
    __cxa_atexit(&RunHookAsExitHandler, nullptr, std::exchange(replacing, nullptr));
  }
  registration.current = next;
}

// The exit handler and the kit's threads outlive a host's dlclose of a shared library of its own
// that holds the kit (a plugin, a language binding): the code they run must stay mapped until
// the process ends. From the first step on, whatever object holds this code is marked never to
// be unloaded; dlclose then leaves it, its threads and its handlers as they are. A program is
// never unloaded anyway. The handle is not closed: the object stays for the process's life.
void KeepCodeLoaded() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RunHookAsExitHandler), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return;
  }
  dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

bool HookMovable() {
  const Hook& hook = TheHook();
  return hook.installed.load(std::memory_order_acquire) && !hook.exiting.load() &&
         forks_under_way.load() == 0;
}

// Marks the calling thread's move for its scope, under the moving mutex.
class MoveScope {
 public:
  MoveScope() { moving_process.store(::getpid()); }
  ~MoveScope() { moving_process.store(0); }
  MoveScope(const MoveScope&) = delete;
  MoveScope& operator=(const MoveScope&) = delete;
};

}  // namespace

void MoveExitHookToFront() {
  if (!HookMovable()) return;
  MutexLock lock(MovingMutex());
  const MoveScope moving;
  if (!HookMovable()) return;
  Move(front_registration);
}

void PushExitHookToFront() {
  if (!HookMovable()) return;
  MutexLock lock(MovingMutex());
  // The exiting thread and a fork wait for it as for a move: the C library's list is locked while
  // the entry is made.
  const MoveScope moving;
  if (!HookMovable()) return;
  if (front_registration.current < 0) {
    Move(front_registration);
    return;
  }
  __cxa_atexit(&RunHookAsExitHandler, nullptr,
               &front_registration.handles[front_registration.current]);
}

void MoveExitHookAndGuardToFront() {
  if (!HookMovable()) return;
  MutexLock lock(MovingMutex());
  const MoveScope moving;
  if (!HookMovable()) return;
  // Each stands in for the hook while the other moves.
  Move(guard_registration);
  Move(front_registration);
}

void AtProcessExit(ExitStage stage, std::function<void()> step) {
  Hook& hook = TheHook();
  [[maybe_unused]] static const bool kept_loaded = (KeepCodeLoaded(), true);
  {
    MutexLock lock(hook.mutex);
    if (hook.exiting.load()) return;
    hook.steps.emplace(stage, std::move(step));
    hook.installed.store(true, std::memory_order_release);
  }
  // What the step guards has just been brought up, and with it, maybe, exit handlers of the
  // system libraries it uses: the hook goes in front of them.
  MoveExitHookAndGuardToFront();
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
