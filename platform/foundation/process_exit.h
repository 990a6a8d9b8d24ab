#pragma once

// The end of the process while the kit's threads run. A host ends the process by returning from
// main or calling exit, at any moment of the kit's life. What follows tears down thread-local
// storage, static objects and the system libraries' own state (the TLS library, the GL driver
// and its compiler) while the kit's threads may still be in the middle of their work. Two rules
// keep that safe:
// - Process-wide objects that the kit's threads use are never destroyed: they are made on first
//   use and leaked on purpose, so a thread never sees one go.
// - One exit hook quiesces the kit's threads before any of that teardown. Each kind of thread
//   registers a step when it first starts: the step makes its threads take no more work, lets
//   the work under way finish (or drops work not yet begun), releases what the threads hold of
//   the system libraries (GL contexts, network transfers) and leaves them ended or parked.
//
// When it runs: the hook is installed with the first step, and must run before any exit
// handler, whoever registered it and when: a handler registered after the first step (a static
// object made later, a library's own teardown) would otherwise tear down what the kit's threads
// still use. Returning from main, it runs as the first destructor of the main thread's
// thread-local storage, which the C library runs before every exit handler. A call of exit on
// any thread reaches it first: programs that link this library wrap exit (the link option
// travels with the library, into the installed kit), so the hook runs on the calling thread
// before the C library's exit begins. A call the wrap does not reach (from another shared
// library) runs it as an exit handler registered with the first step. Steps run once, on the
// exiting thread, stage by stage in the order below, and within a stage in registration order.
// Waits inside steps are bounded by ExitDeadline(): a thread that does not come to rest in time
// is left as it is, so the process still ends.
//
// The host's main thread may still run the main run loop while another thread exits: the loop
// then finishes the pass under way and runs nothing more, its thread parked in it until the
// process ends (RunLoop).
//
// Thread safety: every function may be called from any thread. A step must not take locks that
// a thread it waits for holds while waiting on the hook.

#include "platform/foundation/clock.h"
#include "platform/foundation/mutex.h"

#include <unistd.h>

#include <functional>
#include <vector>

namespace platform::foundation {

enum class ExitStage {
  kFrames,     // display links and the main run loop: no frame or pass starts, those under way end
  kThreads,    // threads that serve one object (the labeling threads): ended
  kQueues,     // dispatch: no block starts, the running ones finish
  kTransfers,  // network transfers: no more I/O
  kGraphics,   // GL threads: the queued work runs, then their contexts go and the threads end
};

// Registers `step` for the exit hook and installs the hook when this is the first step. A step
// registered after the hook ran never runs.
void AtProcessExit(ExitStage stage, std::function<void()> step);

// Whether the exit hook has begun: the process is ending.
bool ProcessIsExiting();

// Whether the calling thread runs the exit hook (or the exit handlers after it).
bool IsExitingThread();

// Until when the steps may wait for threads to come to rest.
TimePoint ExitDeadline();

// The live objects of one kind whose threads the exit hook brings to rest. A roster is made on
// first use and never destroyed: the hook reads it among the exit handlers. A forked child
// starts from an empty roster, since it has none of its parent's threads.
template <typename T>
class ExitRoster {
 public:
  // Runs once at exit, under the roster's lock, with the objects this process added.
  using Rest = void (*)(const std::vector<T*>& live);

  ExitRoster(ExitStage stage, Rest rest) : stage_(stage), rest_(rest) {}
  ExitRoster(const ExitRoster&) = delete;
  ExitRoster& operator=(const ExitRoster&) = delete;

  // Adds `object`, installing the roster's step with the first one.
  void Add(T* object) {
    MutexLock lock(mutex_);
    if (owner_ != ::getpid()) {
      owner_ = ::getpid();
      objects_.clear();
    }
    objects_.push_back(object);
    if (!hooked_) {
      hooked_ = true;
      AtProcessExit(stage_, [this] { RestAll(); });
    }
  }

  void Remove(T* object) {
    MutexLock lock(mutex_);
    std::erase(objects_, object);
  }

 private:
  void RestAll() {
    MutexLock lock(mutex_);
    if (owner_ == ::getpid()) rest_(objects_);
  }

  const ExitStage stage_;
  const Rest rest_;
  Mutex mutex_;
  std::vector<T*> objects_ GUARDED_BY(mutex_);
  bool hooked_ GUARDED_BY(mutex_) = false;
  pid_t owner_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::foundation
