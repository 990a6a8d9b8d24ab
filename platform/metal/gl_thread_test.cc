// The executing device's GL thread: what an operation handed to it holds is let go on it.

#include "platform/gles/display.h"
#include "platform/metal/gl_thread.h"

#include <doctest/doctest.h>

#include <array>
#include <memory>
#include <string>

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

}  // namespace
}  // namespace platform::metal
