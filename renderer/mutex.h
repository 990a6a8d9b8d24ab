#pragma once

// The renderer's locks: a non-recursive, error-checking POSIX mutex whose failures are
// reported (through KVTCReportErrorInternal) and never fatal, with a scoped holder.
//
// Locking a Mutex that the calling thread already holds does not block: the error-checking
// mutex refuses it, the refusal is reported as "Mutex fncall error: <EDEADLK>", and the
// MutexLock that asked holds nothing (its destructor unlocks nothing, so the outer holder
// keeps its lock). A call interrupted by a signal (EINTR) is retried and not reported.
//
// The POSIX calls go through a table that tests replace (SetMutexCallsForTesting) to make
// them fail or be interrupted.
//
// Thread safety: a Mutex is locked and unlocked from any thread; a MutexLock belongs to the
// thread that made it.

#include "corelib/base/thread_annotations.h"

#include <pthread.h>

namespace kvtcore {
namespace KVTx_base {

class LOCKABLE Mutex {
 public:
  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

 private:
  friend class MutexLock;
  void CreateMutex();

  pthread_mutex_t mutex_;
  bool active_;
  bool destroy_on_exit_;
};

class SCOPED_LOCKABLE MutexLock {
 public:
  explicit MutexLock(Mutex* mutex) EXCLUSIVE_LOCK_FUNCTION(mutex);
  ~MutexLock() UNLOCK_FUNCTION();
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // False when the lock call failed (and was reported): nothing is held.
  bool locked() const { return locked_; }

 private:
  Mutex* const mutex_;
  bool locked_ = false;
};

// A read/write lock over a POSIX rwlock, reporting failures like Mutex and never fatal: a
// failed initialisation is reported as "Mutex pthread_rwlock_init error: <n>", every later
// call that fails (other than with EINTR, which is retried) as "Mutex fncall error: <n>", and
// the guard then holds nothing. Any number of readers, or one writer.
class LOCKABLE RWMutex {
 public:
  RWMutex();
  ~RWMutex();
  RWMutex(const RWMutex&) = delete;
  RWMutex& operator=(const RWMutex&) = delete;

 private:
  friend class ReaderMutexLock;
  friend class WriterMutexLock;

  pthread_rwlock_t mutex_;
  // Locking is performed only when true.
  bool is_safe_;
  // The lock is destroyed with its owner only when true.
  bool destroy_;
};

class SCOPED_LOCKABLE ReaderMutexLock {
 public:
  explicit ReaderMutexLock(RWMutex* mutex) SHARED_LOCK_FUNCTION(mutex);
  ~ReaderMutexLock() UNLOCK_FUNCTION();
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  RWMutex* const mutex_;
  bool locked_ = false;
};

class SCOPED_LOCKABLE WriterMutexLock {
 public:
  explicit WriterMutexLock(RWMutex* mutex) EXCLUSIVE_LOCK_FUNCTION(mutex);
  ~WriterMutexLock() UNLOCK_FUNCTION();
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;

 private:
  RWMutex* const mutex_;
  bool locked_ = false;
};

// The POSIX calls the Mutex makes.
struct MutexCalls {
  int (*mutexattr_init)(pthread_mutexattr_t*);
  int (*mutexattr_settype)(pthread_mutexattr_t*, int);
  int (*mutex_init)(pthread_mutex_t*, const pthread_mutexattr_t*);
  int (*mutexattr_destroy)(pthread_mutexattr_t*);
  int (*mutex_lock)(pthread_mutex_t*);
  int (*mutex_unlock)(pthread_mutex_t*);
  int (*mutex_destroy)(pthread_mutex_t*);
};

// The system's calls.
const MutexCalls& SystemMutexCalls();
// Makes every later Mutex operation use `calls` (which must outlive that use); returns the
// table in use before.
const MutexCalls* SetMutexCallsForTesting(const MutexCalls* calls);

}  // namespace KVTx_base
}  // namespace kvtcore
