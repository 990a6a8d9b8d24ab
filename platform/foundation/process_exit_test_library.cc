// A shared library of a host's that holds the exit hook, for process_exit_test.cc, which loads it
// with dlopen and unloads it. Its one step is registered on a thread of its own, so no
// thread-local object of the library waits for any thread's end: nothing but the hook itself
// keeps the library loaded once the host lets it go.

#include "platform/foundation/process_exit.h"

#include <unistd.h>

#include <thread>

extern "C" __attribute__((visibility("default"))) void kvt_process_exit_test_library_start() {
  std::thread([] {
    platform::foundation::AtProcessExit(platform::foundation::ExitStage::kQueues, [] {
      constexpr char kSaid[] = "library step ";
      (void)!::write(1, kSaid, sizeof(kSaid) - 1);
    });
  }).join();
}
