#include "platform/metal/gl_thread.h"

#include "platform/foundation/process_exit.h"
#include "platform/gles/context.h"
#include "platform/gles/display.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <vector>

namespace platform::metal {
namespace {

// A queue that never drains still moves the exit hook after this many operations, so that the
// registrations pushed between moves stay few.
constexpr int kMostOperationsBetweenMoves = 64;

bool HasExtension(const char* name) {
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, i));
    if (extension != nullptr && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

}  // namespace

foundation::ExitRoster<GLThread>& GLThread::Live() {
  static auto* const live =
      new foundation::ExitRoster<GLThread>(foundation::ExitStage::kGraphics, &GLThread::StopAll);
  return *live;
}

void GLThread::StopAll(const std::vector<GLThread*>& threads) {
  for (GLThread* thread : threads) thread->Stop(/*atExit=*/true);
}

std::unique_ptr<GLThread> GLThread::Start(std::string* failure) {
  std::unique_ptr<GLThread> thread(new GLThread);
  std::promise<std::string> started;
  std::future<std::string> result = started.get_future();
  GLThread* self = thread.get();
  thread->thread_ = std::thread([self, &started] {
    pthread_setname_np(pthread_self(), "KVTMetalDevice");
    std::string why;
    const bool ok = self->SetUp(&why);
    started.set_value(why);
    if (ok) self->Loop();
  });
  thread->id_ = thread->thread_.get_id();
  *failure = result.get();
  if (!failure->empty()) {
    thread->thread_.join();
    return nullptr;
  }
  Live().Add(thread.get());
  return thread;
}

bool GLThread::SetUp(std::string* failure) {
  context_ = gles::Context::create(gles::RenderingAPI::kOpenGLES3);
  if (context_ == nullptr || !gles::Context::setCurrentContext(context_)) {
    *failure = "no GL ES 3 context";
    context_ = nullptr;
    return false;
  }
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  if (major < 3 || (major == 3 && minor < 2)) {
    *failure = "GL ES " + std::to_string(major) + "." + std::to_string(minor) + " is below 3.2";
  } else if (!HasExtension("GL_EXT_clip_control")) {
    *failure = "no GL_EXT_clip_control";
  }
  if (!failure->empty()) {
    gles::Context::setCurrentContext(nullptr);
    context_ = nullptr;
    return false;
  }
  extensions_.clip_control =
      reinterpret_cast<PFNGLCLIPCONTROLEXTPROC>(gles::GetProcAddress("glClipControlEXT"));
  if (HasExtension("GL_EXT_polygon_offset_clamp")) {
    extensions_.polygon_offset_clamp = reinterpret_cast<PFNGLPOLYGONOFFSETCLAMPEXTPROC>(
        gles::GetProcAddress("glPolygonOffsetClampEXT"));
  }
  extensions_.depth_clamp = HasExtension("GL_EXT_depth_clamp");
  extensions_.clip_control(GL_UPPER_LEFT_EXT, GL_ZERO_TO_ONE_EXT);
  glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return true;
}

GLThread::~GLThread() {
  Live().Remove(this);
  Stop(/*atExit=*/false);
}

void GLThread::Stop(bool atExit) {
  {
    foundation::MutexLock lock(mutex_);
    stop_ = true;
    wake_.notify_all();
    if (atExit) {
      const auto deadline = foundation::ExitDeadline();
      while (!ended_ && lock.waitUntil(ended_signal_, deadline)) {
      }
      if (!ended_) {
        // A release already under way is short and must finish before the driver's exit
        // handlers free what it touches. Any other thread is left as it is, stuck in an
        // operation: it is told to keep its context rather than release it into a driver
        // that is being torn down, and the process ends around it.
        if (!releasing_) {
          abandoned_ = true;
          // Nothing will join it: it ends on its own once its operation returns.
          thread_.detach();
          return;
        }
        while (!ended_) lock.wait(ended_signal_);
      }
    }
  }
  if (thread_.joinable()) thread_.join();
}

void GLThread::Loop() {
  // Operations run since the exit hook last moved.
  int since_move = 0;
  while (true) {
    Operation operation;
    bool drained = false;
    {
      foundation::MutexLock lock(mutex_);
      while (operations_.empty() && !stop_) lock.wait(wake_);
      if (abandoned_) return;
      if (operations_.empty()) {
        releasing_ = true;
        break;
      }
      operation = std::move(operations_.front());
      operations_.pop_front();
      drained = operations_.empty();
    }
    operation();
    // The GL driver and its compiler register exit handlers as an operation first needs them,
    // so the hook goes in front of them after each operation. A move walks the C library's
    // whole list of handlers, and a frame that releases many buffers queues an operation for
    // each: the hook is pushed on its last registration instead, and moves, dropping what was
    // pushed, once the queue drains.
    if (drained || ++since_move >= kMostOperationsBetweenMoves) {
      foundation::MoveExitHookToFront();
      since_move = 0;
    } else {
      foundation::PushExitHookToFront();
    }
  }
  gles::Context::setCurrentContext(nullptr);
  context_ = nullptr;
  foundation::MutexLock lock(mutex_);
  ended_ = true;
  ended_signal_.notify_all();
}

void GLThread::Async(Operation operation) {
  foundation::MutexLock lock(mutex_);
  operations_.push_back(std::move(operation));
  // A function moved from may keep a copy of what it holds (a small one, kept inside the
  // function object, can be copied into the queue rather than moved). Dropped here, before this
  // thread can run and destroy the queued one, so that the queued operation holds the last
  // reference: a GL object holder it captures is then released on this thread, never on the
  // caller's, where its GL calls would delete names in whatever context the caller has current.
  operation = nullptr;
  wake_.notify_one();
}

void GLThread::Sync(const Operation& operation) {
  if (IsCurrent()) {
    operation();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  {
    foundation::MutexLock lock(mutex_);
    // Nothing runs any more: waiting would never end.
    if (stop_) return;
    operations_.push_back([&] {
      operation();
      done.set_value();
    });
    wake_.notify_one();
  }
  finished.wait();
}

}  // namespace platform::metal
