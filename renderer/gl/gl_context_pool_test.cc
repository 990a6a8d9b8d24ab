/*
 * Checks that the pool limits and counts its contexts, and that borrowings and scoped contexts
 * leave the right context and GLState current. The borrowing cases take a fresh test pool with a
 * sharegroup of its own, so that its count starts at one and a GLTestContext does not already
 * belong to the group; the case in which nothing is borrowed uses the process's pool instead. The
 * threaded case steers its borrowers with one mutex and condition variable.
 */
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/ios_gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace {

using platform::gles::Context;

TEST_CASE("six threads borrowing: five get contexts, the sixth waits for a release") {
  GLTestContext warm_up;  // the display and the process's pool exist before the threads start
  std::unique_ptr<GLContextPool> pool = GLContextPool::GetNewGLContextPoolForTesting();
  REQUIRE(pool->GetNumAllocatedContexts() == 1);

  std::mutex mutex;
  std::condition_variable changed;
  int borrowed = 0;
  int released = 0;
  bool release_one = false;
  std::atomic<int> max_in_use{0};
  std::vector<std::thread> threads;
  // Each of the five holds its context until told to go on: the first waits for release_one, the
  // others for a first release. `mutex` is not held across UseAGLContext or ReleaseAGLContext, so
  // a thread waiting in the pool cannot block the rest.
  auto borrower = [&](bool first_to_return) {
    void* token = pool->UseAGLContext();
    // The borrowed context and its state are this thread's.
    auto context = std::dynamic_pointer_cast<KVTIOSGLContext>(Context::currentContext());
    const bool got_context =
        token != nullptr && context != nullptr && GLState::Current() == context->glState();
    max_in_use = std::max<int>(max_in_use, static_cast<int>(pool->GetNumContextsInUse()));
    std::unique_lock<std::mutex> lock(mutex);
    CHECK(got_context);
    ++borrowed;
    changed.notify_all();
    changed.wait(lock, [&] { return first_to_return ? release_one : released > 0; });
    lock.unlock();
    pool->ReleaseAGLContext(token);
    // A new thread starts with no context current, so that is what the release restores.
    CHECK(Context::currentContext() == nullptr);
    lock.lock();
    ++released;
    changed.notify_all();
  };

  for (int i = 0; i < 5; ++i) threads.emplace_back(borrower, i == 0);
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return borrowed == 5; });
  }
  // The pool began with one context and made four more for these borrowers.
  CHECK(pool->GetNumAllocatedContexts() == 5);
  CHECK(pool->GetNumContextsInUse() == 5);
  CHECK_FALSE(pool->HasContextAvailable());

  std::atomic<bool> sixth_borrowed{false};
  threads.emplace_back([&] {
    void* token = pool->UseAGLContext();
    sixth_borrowed = true;
    CHECK(token != nullptr);
    pool->ReleaseAGLContext(token);
  });
  // The pause gives the sixth thread time to reach the wait in UseAGLContext, where condition_ is
  // 1 until a context comes back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  CHECK_FALSE(sixth_borrowed);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release_one = true;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  CHECK(sixth_borrowed);
  CHECK(max_in_use <= 5);
  // Still 5: the sixth borrowing got a returned context, as the pool was at its limit.
  CHECK(pool->GetNumAllocatedContexts() == 5);
  CHECK(pool->GetNumContextsInUse() == 0);
  CHECK(pool->HasContextAvailable());
}

TEST_CASE("a borrowing ends with the previous context and its state current again") {
  std::unique_ptr<GLContextPool> pool = GLContextPool::GetNewGLContextPoolForTesting();
  GLTestContext previous;  // of another sharegroup than the test pool's
  void* token = pool->UseAGLContext();
  REQUIRE(token != nullptr);
  CHECK(Context::currentContext() != previous.context());
  CHECK(GLState::Current() != previous.state());
  pool->ReleaseAGLContext(token);
  CHECK(Context::currentContext() == previous.context());
  CHECK(GLState::Current() == previous.state());

  // With none current before, none is current after.
  KVTIOSGLContext::setCurrentContext(nullptr);
  token = pool->UseAGLContext();
  pool->ReleaseAGLContext(token);
  CHECK(Context::currentContext() == nullptr);
}

TEST_CASE("a context of the system sharegroup borrows nothing") {
  GLTestContext map_context;  // as the map view's context, in the process pool's sharegroup
  GLContextPool* pool = GLContextPool::GetGLContextPool();
  const int64_t in_use = pool->GetNumContextsInUse();
  // The sharegroups match, so UseAGLContext returns before it touches the pool's count, and
  // releasing the null token does nothing.
  void* token = pool->UseAGLContext();
  CHECK(token == nullptr);
  CHECK(pool->GetNumContextsInUse() == in_use);
  CHECK(Context::currentContext() == map_context.context());
  pool->ReleaseAGLContext(token);
  CHECK(Context::currentContext() == map_context.context());
}

TEST_CASE("a context whose owner allows clean-up is not restored after a borrowing") {
  std::unique_ptr<GLContextPool> pool = GLContextPool::GetNewGLContextPoolForTesting();
  GLTestContext owned;
  CHECK_FALSE(kvt_allowPoolCleanup(owned.context()));
  kvt_setAllowPoolCleanup(owned.context(), true);
  CHECK(kvt_allowPoolCleanup(owned.context()));
  // ReleaseAGLContext makes current whatever the token's oldContext() answers, so for a context
  // open to clean-up that has to be none.
  void* token = pool->UseAGLContext();
  pool->ReleaseAGLContext(token);
  CHECK(Context::currentContext() == nullptr);
}

TEST_CASE("scoped contexts restore the previous context; the recorded state follows the kit's") {
  GLTestContext outer;
  auto inner = KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                            outer.context()->sharegroup());
  REQUIRE(inner != nullptr);
  {
    // The outer context is remembered as the previous one here and made current again, with its
    // state, when the block ends.
    GLScopedContext scoped(inner);
    CHECK(Context::currentContext() == inner);
    CHECK(GLState::Current() == inner->glState());
  }
  CHECK(Context::currentContext() == outer.context());
  CHECK(GLState::Current() == outer.state());

  // No context current keeps the recorded state; destroying its context clears it.
  KVTIOSGLContext::setCurrentContext(inner);
  KVTIOSGLContext::setCurrentContext(nullptr);
  CHECK(GLState::Current() == inner->glState());
  // The scope above has ended and no context is current, so the last reference to the context goes
  // here.
  inner.reset();
  CHECK(GLState::Current() == nullptr);
  CHECK(Context::currentContext() == nullptr);
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
