#pragma once

// Kernel thread ids, which tell the main thread apart: on Linux the initial thread's id is the
// process id. Both are cached, and the caches are refreshed in a forked child, whose only
// thread is its initial thread.

#include <sys/types.h>

namespace platform::foundation::internal {

pid_t CurrentThreadId();
bool OnMainThread();

}  // namespace platform::foundation::internal
