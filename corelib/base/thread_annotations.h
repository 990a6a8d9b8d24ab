/*
 * Routes each attribute through one wrapper macro, so the `__attribute__` spelling lives in a
 * single place. The macros add no locking and no run-time check; they only describe to the
 * compiler what the annotated code already does. The wrapper has no compiler test around it, so a
 * compiler other than Clang sees the attributes too.
 */
#pragma once

// Clang thread-safety annotations. Lock-protected members say which lock guards them, and
// functions say which locks they need; -Wthread-safety checks both at compile time.

#define KVTX_THREAD_ANNOTATION(x) __attribute__((x))

#define GUARDED_BY(x) KVTX_THREAD_ANNOTATION(guarded_by(x))
// Guards the object pointed to, not the pointer itself, which needs GUARDED_BY of its own.
#define PT_GUARDED_BY(x) KVTX_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_AFTER(...) KVTX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define ACQUIRED_BEFORE(...) KVTX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define EXCLUSIVE_LOCKS_REQUIRED(...) KVTX_THREAD_ANNOTATION(exclusive_locks_required(__VA_ARGS__))
#define SHARED_LOCKS_REQUIRED(...) KVTX_THREAD_ANNOTATION(shared_locks_required(__VA_ARGS__))
#define LOCKS_EXCLUDED(...) KVTX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define LOCK_RETURNED(x) KVTX_THREAD_ANNOTATION(lock_returned(x))
#define LOCKABLE KVTX_THREAD_ANNOTATION(lockable)
#define SCOPED_LOCKABLE KVTX_THREAD_ANNOTATION(scoped_lockable)
#define EXCLUSIVE_LOCK_FUNCTION(...) KVTX_THREAD_ANNOTATION(exclusive_lock_function(__VA_ARGS__))
#define SHARED_LOCK_FUNCTION(...) KVTX_THREAD_ANNOTATION(shared_lock_function(__VA_ARGS__))
#define UNLOCK_FUNCTION(...) KVTX_THREAD_ANNOTATION(unlock_function(__VA_ARGS__))
// The first argument is the return value that means the lock was taken; any locks follow it.
#define EXCLUSIVE_TRYLOCK_FUNCTION(...)                                                            \
  KVTX_THREAD_ANNOTATION(exclusive_trylock_function(__VA_ARGS__))
#define SHARED_TRYLOCK_FUNCTION(...) KVTX_THREAD_ANNOTATION(shared_trylock_function(__VA_ARGS__))
#define ASSERT_EXCLUSIVE_LOCK(...) KVTX_THREAD_ANNOTATION(assert_exclusive_lock(__VA_ARGS__))
#define ASSERT_SHARED_LOCK(...) KVTX_THREAD_ANNOTATION(assert_shared_lock(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS KVTX_THREAD_ANNOTATION(no_thread_safety_analysis)
