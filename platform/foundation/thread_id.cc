/*
 * Caches the kernel ids of the thread and the process, with zero for not yet known, so that
 * repeated main-thread checks need no system call.
 */
#include "platform/foundation/thread_id.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace platform::foundation::internal {
namespace {

thread_local pid_t cached_thread_id = 0;
std::atomic<pid_t> cached_process_id{0};

// Runs in the child on its only thread, so clearing that thread's own copy is enough.
void ForgetIdsInChild() {
  cached_thread_id = 0;
  cached_process_id.store(0, std::memory_order_relaxed);
}

pid_t ProcessId() {
  pid_t pid = cached_process_id.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const int registered = pthread_atfork(nullptr, nullptr, &ForgetIdsInChild);
    (void)registered;
    pid = getpid();
    cached_process_id.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace

pid_t CurrentThreadId() {
  if (cached_thread_id == 0) {
    ProcessId();  // registers the fork handler before any id is cached
    cached_thread_id = gettid();
  }
  return cached_thread_id;
}

bool OnMainThread() {
  return CurrentThreadId() == ProcessId();
}

}  // namespace platform::foundation::internal
