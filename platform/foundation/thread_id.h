#pragma once

// Kernel thread ids, which tell the main thread apart: on Linux the initial thread's id is the
// process id.

#include <sys/types.h>
#include <unistd.h>

namespace platform::foundation::internal {

inline pid_t CurrentThreadId() {
  thread_local const pid_t id = gettid();
  return id;
}

inline bool OnMainThread() {
  return CurrentThreadId() == getpid();
}

}  // namespace platform::foundation::internal
