// The executing device's GL thread: what an operation handed to it holds is let go on it, and
// the exit hook stays in front of what its operations register.

#include "platform/foundation/process_exit.h"
#include "platform/gles/display.h"
#include "platform/metal/gl_thread.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace platform::metal {
namespace {

// Notes the thread its last reference went on, where a GL object holder deletes its names.
struct Holder {
  struct Release {
    bool released = false;
    bool on_gl_thread = false;
  };
  Holder(const GLThread* thread, Release* release) : thread(thread), release(release) {}
  ~Holder() { *release = {true, thread->IsCurrent()}; }
  const GLThread* const thread;
  Release* const release;  // read once the thread has run everything handed to it
};

// Each hands the holder over and waits, in one expression, until the thread has run the
// operation and dropped it: a copy the caller kept (Async's parameter) would go only as the
// expression ends, with the last reference.
void HandOverAlone(GLThread& thread, std::shared_ptr<Holder> holder) {
  (thread.Async([held = std::move(holder)] {}), thread.Sync([] {}));
}
void HandOverWithBytes(GLThread& thread, std::shared_ptr<Holder> holder) {
  (thread.Async(
       [held = std::move(holder), bytes = std::array<char, 256>{}] { static_cast<void>(bytes); }),
   thread.Sync([] {}));
}

TEST_CASE("what an operation holds is released on the GL thread, after the operation ran") {
  gles::UseSoftwareRendererForTesting();
  std::string failure;
  const std::unique_ptr<GLThread> thread = GLThread::Start(&failure);
  REQUIRE_MESSAGE(thread != nullptr, failure);
  struct Case {
    const char* name;
    void (*hand_over)(GLThread&, std::shared_ptr<Holder>);
  };
  // A small operation sits inside its function object, which a move may copy; a large one lives
  // apart and the function object hands it on.
  for (const Case& c :
       {Case{"a small operation", &HandOverAlone}, Case{"a large one", &HandOverWithBytes}}) {
    const std::string name = c.name;
    CAPTURE(name);
    Holder::Release release;
    c.hand_over(*thread, std::make_shared<Holder>(thread.get(), &release));
    CHECK(release.released);
    CHECK(release.on_gl_thread);
  }
}

// Straight to the pipe: stdio may already be flushed and closed when the last handlers run.
void Say(const char* what) {
  (void)!::write(1, what, std::strlen(what));
}

// The GL driver registers exit handlers as an operation first needs a part of it, in the middle
// of whatever batch of operations is queued: the hook must be in front of such a handler by the
// time the next operation runs, or an exit on another thread meanwhile tears the driver down
// under the thread.
constexpr char kMidBatchHandlerTest[] =
    "a handler an operation registers in the middle of a batch runs after the exit hook";
TEST_CASE(kMidBatchHandlerTest) {
  const auto child = kvt_testing::RunInNewProcess(kMidBatchHandlerTest, [] {
    gles::UseSoftwareRendererForTesting();
    std::string failure;
    // Kept to the end: the exit ends the process with the thread in use.
    GLThread* const thread = GLThread::Start(&failure).release();
    if (thread == nullptr) {
      Say(failure.c_str());
      return;
    }
    foundation::AtProcessExit(foundation::ExitStage::kFrames, [] { Say("hook "); });
    // The batch is queued whole while the thread waits in the operation before it, so it never
    // drains between its operations.
    std::promise<void> queued;
    std::shared_future<void> all_queued = queued.get_future().share();
    std::promise<void> third;
    thread->Async([all_queued] { all_queued.wait(); });
    thread->Async([] {});
    thread->Async([] { std::atexit([] { Say("driver "); }); });
    thread->Async([&third] {
      third.set_value();
      // The exit comes while this operation runs: the hook stops the thread once it returns.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    queued.set_value();
    third.get_future().wait();
    std::thread([] { std::exit(0); }).join();
  });
  REQUIRE_MESSAGE(child.exited, "signal " << child.signal << ", timed out " << child.timed_out);
  CHECK(child.out.substr(0, child.out.find("[doctest]")) == "hook driver ");
}

}  // namespace
}  // namespace platform::metal
