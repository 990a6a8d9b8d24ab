#pragma once

// The executing device's thread: a GL ES 3.2 context of its own, current on it for its whole
// life, and a first-in first-out queue of operations that run there one at a time. Every GL call
// of the device happens on this thread.
//
// The context is set up the way Metal draws: clip-space depth 0 to 1 and the window's origin at
// the top left (so rows of textures and of drawn pixels are top first), primitive restart at the
// all-ones index, tightly packed pixel rows.
//
// Thread safety: Async and Sync may be called from any thread. Sync called on the thread itself
// runs the operation at once (an operation waiting for the queue it runs on would never end).
// What an operation handed to Async holds is let go on the thread, once the operation ran: the
// caller keeps no copy of it, so the GL objects it may hold the last reference to are deleted
// in this thread's context, not in one the caller has current.
//
// At exit (process_exit.h) every GL thread runs the operations queued so far, releases its
// context and ends, before the GL driver's own exit handlers run. Operations handed to it after
// that never run: Async drops them and Sync returns at once. A thread still inside an operation
// when the exit's time is up keeps its context and ends without touching the driver again.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/process_exit.h"

#include <GLES3/gl32.h>
// The extensions' names, after the core names they build on.
#include <GLES2/gl2ext.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform::gles {
class Context;
}  // namespace platform::gles

namespace platform::metal {

// Entry points of the extensions the device uses; null when absent.
struct GLExtensions {
  PFNGLCLIPCONTROLEXTPROC clip_control = nullptr;
  PFNGLPOLYGONOFFSETCLAMPEXTPROC polygon_offset_clamp = nullptr;
  bool depth_clamp = false;
};

class GLThread {
 public:
  using Operation = std::function<void()>;

  // A started thread, or null with `failure` saying why (no display, no GL ES 3.2 context, no
  // clip control).
  static std::unique_ptr<GLThread> Start(std::string* failure);
  ~GLThread();
  GLThread(const GLThread&) = delete;
  GLThread& operator=(const GLThread&) = delete;

  void Async(Operation operation);
  void Sync(const Operation& operation);
  bool IsCurrent() const { return std::this_thread::get_id() == id_; }
  const GLExtensions& extensions() const { return extensions_; }

 private:
  GLThread() = default;
  // Sets up the context; false with `failure` set when it cannot.
  bool SetUp(std::string* failure);
  void Loop();
  // Asks the thread to end once its queued operations have run and waits until it has
  // (or, at exit, until the exit deadline).
  void Stop(bool atExit);
  // The exit hook's step: stops every GL thread of this process.
  static void StopAll(const std::vector<GLThread*>& threads);
  // The GL threads of the process, for the exit hook.
  static foundation::ExitRoster<GLThread>& Live();

  std::thread thread_;
  std::thread::id id_;
  GLExtensions extensions_;
  std::shared_ptr<gles::Context> context_;

  foundation::Mutex mutex_;
  std::condition_variable wake_;
  std::deque<Operation> operations_ GUARDED_BY(mutex_);
  bool stop_ GUARDED_BY(mutex_) = false;
  bool releasing_ GUARDED_BY(mutex_) = false;  // the queue is done; the context is being released
  bool ended_ GUARDED_BY(mutex_) = false;      // the loop has left and the context is released
  bool abandoned_ GUARDED_BY(mutex_) = false;  // the exit stopped waiting: keep the context, end
  std::condition_variable ended_signal_;
};

}  // namespace platform::metal
