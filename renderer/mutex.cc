/*
 * Wraps pthread mutexes and read-write locks in scoped holders that report failures instead of
 * throwing. Plain mutex calls go through a replaceable table of function pointers, while
 * read-write locks call pthreads directly. Each holder notes whether its lock succeeded, and its
 * destructor unlocks only in that case.
 */
#include "renderer/mutex.h"

#include "base/report_error.h"

#include <atomic>
#include <cerrno>

namespace kvtcore {
namespace KVTx_base {
namespace {

constexpr MutexCalls kSystemCalls{
    &pthread_mutexattr_init,    &pthread_mutexattr_settype, &pthread_mutex_init,
    &pthread_mutexattr_destroy, &pthread_mutex_lock,        &pthread_mutex_unlock,
    &pthread_mutex_destroy,
};

// The table in use, shared by all mutexes and read anew for each operation, so a swap also affects
// mutexes that already exist.
std::atomic<const MutexCalls*> calls{&kSystemCalls};

const MutexCalls& Calls() {
  return *calls.load(std::memory_order_acquire);
}

// Repeats a call interrupted by a signal; reports any other failure. True on success.
template <typename Call>
bool Retrying(Call call) {
  int result;
  do {
    result = call();
  } while (result == EINTR);
  // These calls return their error code and do not set errno, so the result itself is tested and
  // reported.
  if (result != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr, "Mutex fncall error: %d", result);
  }
  return result == 0;
}

}  // namespace

const MutexCalls& SystemMutexCalls() {
  return kSystemCalls;
}

// Returns the table it replaces, so that a test can put it back. The new table must not be null
// and must outlive its use, since `Calls()` follows the pointer unchecked.
const MutexCalls* SetMutexCallsForTesting(const MutexCalls* table) {
  return calls.exchange(table, std::memory_order_acq_rel);
}

Mutex::Mutex() : active_(true), destroy_on_exit_(true) {
  if (active_) CreateMutex();
}

Mutex::~Mutex() {
  if (active_ && destroy_on_exit_) Retrying([&] { return Calls().mutex_destroy(&mutex_); });
}

void Mutex::CreateMutex() {
  // Fetched once, so that all four steps use the same table even if another is set meanwhile.
  const MutexCalls& c = Calls();
  // Each step runs even after an earlier one failed; every failure is reported.
  pthread_mutexattr_t attributes;
  if (const int err = c.mutexattr_init(&attributes); err != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr,
                            "Mutex pthread_mutexattr_init error: %d", err);
  }
  // With error checking, a thread locking a mutex it already holds gets an error (EDEADLK) instead
  // of waiting for itself forever. The holder depends on this to notice a recursive lock.
  if (const int err = c.mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK); err != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr,
                            "Mutex pthread_mutexattr_settype error: %d", err);
  }
  if (const int err = c.mutex_init(&mutex_, &attributes); err != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr,
                            "Mutex pthread_mutex_init error: %d", err);
  }
  if (const int err = c.mutexattr_destroy(&attributes); err != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr,
                            "Mutex pthread_mutexattr_destroy error: %d", err);
  }
}

MutexLock::MutexLock(Mutex* mutex) NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex) {
  if (mutex_->active_) {
    // The constructor returns even when the lock is refused; `locked_` keeps the outcome for the
    // destructor.
    locked_ = Retrying([&] { return Calls().mutex_lock(&mutex_->mutex_); });
  }
}

MutexLock::~MutexLock() NO_THREAD_SAFETY_ANALYSIS {
  // Only what this holder locked is unlocked: after a refused recursive lock, the mutex
  // belongs to the outer holder.
  if (locked_) Retrying([&] { return Calls().mutex_unlock(&mutex_->mutex_); });
}

RWMutex::RWMutex() : is_safe_(true), destroy_(true) {
  if (const int err = pthread_rwlock_init(&mutex_, nullptr); err != 0) {
    KVTCReportErrorInternal(false, nullptr, nullptr, 0, nullptr,
                            "Mutex pthread_rwlock_init error: %d", err);
  }
}

RWMutex::~RWMutex() {
  if (is_safe_ && destroy_) Retrying([&] { return pthread_rwlock_destroy(&mutex_); });
}

ReaderMutexLock::ReaderMutexLock(RWMutex* mutex) NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex) {
  // Readers share the lock with one another and wait only for writers.
  if (mutex_->is_safe_) locked_ = Retrying([&] { return pthread_rwlock_rdlock(&mutex_->mutex_); });
}

ReaderMutexLock::~ReaderMutexLock() NO_THREAD_SAFETY_ANALYSIS {
  if (locked_) Retrying([&] { return pthread_rwlock_unlock(&mutex_->mutex_); });
}

WriterMutexLock::WriterMutexLock(RWMutex* mutex) NO_THREAD_SAFETY_ANALYSIS : mutex_(mutex) {
  // A writer needs the lock alone, so it waits for all readers and any other writer.
  if (mutex_->is_safe_) locked_ = Retrying([&] { return pthread_rwlock_wrlock(&mutex_->mutex_); });
}

WriterMutexLock::~WriterMutexLock() NO_THREAD_SAFETY_ANALYSIS {
  if (locked_) Retrying([&] { return pthread_rwlock_unlock(&mutex_->mutex_); });
}

}  // namespace KVTx_base
}  // namespace kvtcore
