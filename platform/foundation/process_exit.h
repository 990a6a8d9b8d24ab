#pragma once

// The end of the process while the kit's threads run. A host ends the process by returning from
// main or calling exit, on any thread, at any moment of the kit's life, however it linked the
// kit. What follows tears down thread-local storage, static objects and the system libraries' own
// state (the TLS library, the GL driver and its compiler) while the kit's threads may still be
// in the middle of their work. Three rules keep that safe:
// - The kit's objects of static storage are never destroyed (the kit is compiled without static
//   destructors), so neither a thread of the kit nor a host's static destructor or exit handler
//   that calls the kit sees one go.
// - Per-thread state that code may reach on the exiting thread is kept in per-thread slots
//   (corelib/scheduling/per_thread.h), not in thread_local objects, which that thread destroys
//   before it runs the exit handlers.
// - One exit hook brings the kit's threads to rest before the exit handlers tear anything down.
//   Each kind of thread registers a step when it first starts: the step makes its threads take
//   no more work, lets the work under way finish (or drops work not yet begun), releases what the
//   threads hold of the system libraries (GL contexts, network transfers) and leaves them ended
//   or parked. Once the hook has run, the kit is at rest: later calls (a host letting its views
//   go, or moving a camera, from a static destructor or an exit handler) run on the exiting
//   thread and release what they hold, but nothing reaches the GL driver any more; GPU objects
//   are dropped with the process.
//
// When the hook runs, whatever thread ends the process and however the kit was linked:
// - Returning from main, or calling exit on the main thread: among the main thread's thread-local
//   destructors, which the C library runs before every exit handler.
// - Calling exit on another thread: as an exit handler, registered when the kit's first step is.
//   The kit defines no exit of its own, which would hold for some links only (process_exit.cc).
//   Handlers run newest first, and the system libraries register theirs as the kit's work first
//   needs them (the GL driver and its compiler on a first context, texture or draw), so the hook
//   is registered again in front of every handler registered so far each time something may have
//   added one: when a step is registered, and after each pass of a run loop, each task of a
//   dispatch worker, each pass of a labeling thread and each operation of a GL thread
//   (MoveExitHookToFront; a GL thread, whose operations come by the thousand, stacks a
//   registration on its last one after each operation, PushExitHookToFront, and moves it once its
//   queue drains). Only a handler registered by the work under way as exit is called, or by the
//   host after the kit's last move, still runs before it. The libraries whose first
//   use registers handlers while the kit's threads work at length (the GL driver's shader
//   compiler, the text shaper) are therefore first used in a short step of their own, the
//   hook moved right after it: the first context made (platform/gles/context.cc) and the first
//   font face (platform/coretext/font_face.cc). A rear guard registration of the hook, right
//   behind it, runs it in the moment of each move, when the moving registration is dropped and
//   not yet made again; the guard follows only after such steps (MoveExitHookAndGuardToFront).
// Steps run once, on the exiting thread, stage by stage in the order below, and within a stage in
// registration order. Waits inside steps are bounded by ExitDeadline(): a thread that does not
// come to rest in time is left as it is, so the process still ends.
//
// A host may also hold the kit in a shared library of its own (a plugin, a language binding) and
// unload it with dlclose while the kit's threads still work. From the first step on, the object
// that holds the kit is never unloaded: dlclose leaves its code, threads and exit handlers as
// they are, and every ending above holds after it.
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
  kDrivers,    // the kit's calls into the GL driver end; what they would release stays
  kSharedLibraries,  // what the kit made in libraries the host may use too: released, nothing else
};

// Registers `step` for the exit hook and installs the hook when this is the first step. A step
// registered after the hook ran never runs.
void AtProcessExit(ExitStage stage, std::function<void()> step);

// Registers the exit hook again, in front of every exit handler registered so far (once a step
// is registered; nothing after the hook has run). A thread of the kit calls it after each piece
// of its work, which may have brought up part of a system library that registers a handler of its
// own. It searches the C library's whole list of handlers under the C library's lock: about two
// microseconds once the GL driver's shader compiler has registered its handlers. A rear guard
// registration stands in for the hook while it moves; it stays where it was.
void MoveExitHookToFront();

// Registers the hook once more, in front of every exit handler registered so far, keeping the
// registrations it has: no search of the C library's list, so about a sixth of a microsecond,
// for a thread whose many short pieces of work would each pay for a move. What it stacks piles up,
// an entry of the C library's list each, until the next move drops it all with the registration it
// stands on: the thread moves the hook every so often (after at most some tens of pushes).
void PushExitHookToFront();

// Moves the hook and its rear guard in front of every exit handler registered so far, for a step
// that has just brought up a library that registers handlers (its first use settled on purpose,
// see above): the handlers it registered stay behind the hook even while the hook moves. Each
// call leaves one free entry in the C library's list of handlers, so it is for such steps only.
void MoveExitHookAndGuardToFront();

// Runs the exit hook now when the calling thread is the main one, for a thread_local destructor
// that would otherwise reach a system library while the kit's threads still run: the main
// thread's thread_local objects go as the process ends, newest first, so those made after the
// hook was armed go before it.
void RunExitHookAsMainThreadEnds();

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
