#include "platform/gles/context.h"
#include "platform/gles/display.h"
#include "platform/oslog/system_log.h"
#include "testing/subprocess.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace platform::gles {
namespace {

std::shared_ptr<Context> NewContext(std::shared_ptr<Sharegroup> sharegroup = nullptr) {
  UseSoftwareRendererForTesting();
  auto context = Context::create(RenderingAPI::kOpenGLES2, std::move(sharegroup));
  REQUIRE(context != nullptr);
  return context;
}

// Leaves no context current on the test's thread, whatever the test did.
struct NoContextAfterwards {
  ~NoContextAfterwards() { Context::setCurrentContext(nullptr); }
};

TEST_CASE("contexts of one sharegroup see each other's textures, other contexts do not") {
  NoContextAfterwards cleanup;
  auto first = NewContext();
  auto second = NewContext(first->sharegroup());
  auto stranger = NewContext();
  CHECK(second->sharegroup() == first->sharegroup());
  CHECK(stranger->sharegroup() != first->sharegroup());

  REQUIRE(Context::setCurrentContext(first));
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glFinish();

  REQUIRE(Context::setCurrentContext(second));
  CHECK(glIsTexture(texture) == GL_TRUE);
  REQUIRE(Context::setCurrentContext(stranger));
  CHECK(glIsTexture(texture) == GL_FALSE);

  // The group outlives the context that started it: a context made afterwards still shares.
  REQUIRE(Context::setCurrentContext(nullptr));
  first.reset();
  auto late = NewContext(second->sharegroup());
  REQUIRE(Context::setCurrentContext(late));
  CHECK(glIsTexture(texture) == GL_TRUE);
  glDeleteTextures(1, &texture);
  CHECK(glGetError() == GL_NO_ERROR);
}

TEST_CASE("the current context belongs to one thread, and is held while current") {
  NoContextAfterwards cleanup;
  auto context = NewContext();
  std::weak_ptr<Context> weak = context;
  REQUIRE(Context::setCurrentContext(context));
  CHECK(Context::currentContext() == context);
  context.reset();
  CHECK_FALSE(weak.expired());

  std::thread([&] {
    CHECK(Context::currentContext() == nullptr);
    oslog::ScopedCapture log;
    // Busy on the test's thread: EGL refuses, and nothing is current here.
    CHECK_FALSE(Context::setCurrentContext(weak.lock()));
    CHECK(Context::currentContext() == nullptr);
    CHECK_MESSAGE(log.messages().size() == 1, log.messages());
  }).join();

  REQUIRE(Context::setCurrentContext(nullptr));
  CHECK(weak.expired());
}

TEST_CASE("a context current at thread exit is released for other threads") {
  NoContextAfterwards cleanup;
  auto context = NewContext();
  std::thread([&] { REQUIRE(Context::setCurrentContext(context)); }).join();
  CHECK(Context::setCurrentContext(context));
}

constexpr char kRestTest[] =
    "once the kit is at rest at exit, releasing a context calls nothing of the driver";
TEST_CASE(kRestTest) {
  const auto child = kvt_testing::RunInNewProcess(kRestTest, [] {
    // As a host's view keeps the kit's context past the end of main.
    static std::shared_ptr<Context>* const held = new std::shared_ptr<Context>(NewContext());
    static EGLContext bound = EGL_NO_CONTEXT;
    if (!Context::setCurrentContext(*held)) return;
    bound = eglGetCurrentContext();
    // Runs after the exit hook, as the driver's own exit handlers may: the context stays bound
    // and its destruction reaches nothing.
    std::atexit([] {
      const bool ended = DriverCallsEnded();
      const bool released = Context::setCurrentContext(nullptr);
      held->reset();
      std::printf("ended %d released %d still bound %d\n", ended, released,
                  eglGetCurrentContext() == bound);
      std::fflush(stdout);
    });
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(child.out.find("ended 1 released 1 still bound 1\n") != std::string::npos);
  CHECK(child.err.empty());
}

}  // namespace
}  // namespace platform::gles
