#include "corelib/base/call_once.h"
#include "corelib/base/low_level_scheduling.h"
#include "corelib/base/thread_identity.h"

#include <doctest/doctest.h>

#include <thread>

namespace KVTx_corex::base_internal {
namespace {

int reclaimed = 0;

// Runs `body` on a fresh thread with a stand-in identity installed and reports whether the
// identity was handed to its reclaimer at thread exit.
template <typename Body>
bool WithIdentity(Body body) {
  alignas(ThreadIdentity) static unsigned char storage[sizeof(ThreadIdentity)];
  ThreadIdentity* identity = reinterpret_cast<ThreadIdentity*>(storage);
  identity->scheduling_disable_depth = 0;
  reclaimed = 0;
  std::thread([&] {
    CHECK(CurrentThreadIdentityIfPresent() == nullptr);
    SetCurrentThreadIdentity(identity, [](void* p) {
      CHECK(p == storage);
      ++reclaimed;
    });
    CHECK(CurrentThreadIdentityIfPresent() == identity);
    body(identity);
  }).join();
  return reclaimed == 1;
}

TEST_CASE("an installed identity is the thread's own and is reclaimed at thread exit") {
  CHECK(WithIdentity([](ThreadIdentity*) {}));
  ThreadIdentity* seen = reinterpret_cast<ThreadIdentity*>(1);
  std::thread([&] { seen = CurrentThreadIdentityIfPresent(); }).join();
  CHECK(seen == nullptr);
}

TEST_CASE("scheduling guards raise and restore the disable depth") {
  WithIdentity([](ThreadIdentity* identity) {
    {
      SchedulingGuard::ScopedDisable outer;
      CHECK(identity->scheduling_disable_depth == 1);
      {
        SchedulingGuard::ScopedDisable inner;
        CHECK(identity->scheduling_disable_depth == 2);
        {
          SchedulingGuard::ScopedEnable enable;
          CHECK(identity->scheduling_disable_depth == 0);
        }
        CHECK(identity->scheduling_disable_depth == 2);
      }
      CHECK(identity->scheduling_disable_depth == 1);
    }
    CHECK(identity->scheduling_disable_depth == 0);

    {
      SchedulingHelper kernel_only(kScheduleKernelOnly);
      CHECK(identity->scheduling_disable_depth == 1);
      SchedulingHelper cooperative(kScheduleCooperativeAndKernel);
      CHECK(identity->scheduling_disable_depth == 1);
    }
    CHECK(identity->scheduling_disable_depth == 0);

    int depth_inside = -1;
    once_flag flag;
    LowLevelCallOnce(&flag, [&] { depth_inside = identity->scheduling_disable_depth; });
    CHECK(depth_inside == 1);
    CHECK(identity->scheduling_disable_depth == 0);
  });
}

TEST_CASE("scheduling guards do nothing for a thread without an identity") {
  std::thread([] {
    SchedulingGuard::ScopedDisable disable;
    SchedulingGuard::ScopedEnable enable;
    SchedulingHelper helper(kScheduleKernelOnly);
    CHECK_FALSE(SchedulingGuard::DisableRescheduling());
    CHECK(CurrentThreadIdentityIfPresent() == nullptr);
  }).join();
}

}  // namespace
}  // namespace KVTx_corex::base_internal
