#pragma once

// Per-object debugging of mutexes and condition variables: a process-wide table of records
// keyed by the object's address, so that the objects themselves stay one word each. An
// object in debugging mode carries an event bit in its word that sends its operations to the
// slow paths, which post numbered events here to be logged (with a stack trace) and to have
// the mutex's invariant checked.

#include <atomic>
#include <cstdint>

namespace KVTx_corex {

struct SynchEvent;

// Events posted by the slow paths.
enum SynchEventKind {
  kSynchEvTryLockSuccess = 0,
  kSynchEvTryLockFailed,
  kSynchEvReaderTryLockSuccess,
  kSynchEvReaderTryLockFailed,
  kSynchEvLock,
  kSynchEvLockReturning,
  kSynchEvReaderLock,
  kSynchEvReaderLockReturning,
  kSynchEvUnlock,
  kSynchEvReaderUnlock,
  kSynchEvWait,
  kSynchEvWaitReturning,
  kSynchEvSignal,
  kSynchEvSignalAll,
};

// Sets `bits` in the object's word (waiting while `lock_bit` is set) and returns a
// referenced record for the object, making one when the bits were not all set before or no
// record exists. `name` is copied; null means no name.
SynchEvent* EnsureSynchEvent(std::atomic<intptr_t>* word, const char* name, intptr_t bits,
                             intptr_t lock_bit);
// The object's record with a reference taken, or null.
SynchEvent* GetSynchEvent(const void* object);
// Drops a reference; null is ignored.
void UnrefSynchEvent(SynchEvent* e);

// Logs the event for the object unless it has a record without logging; for events posted
// while the mutex is held, then runs the record's invariant.
void PostSynchEvent(void* object, int event);

// Record settings, changed under the table lock.
void SetSynchEventLog(SynchEvent* e);
void SetSynchEventInvariant(SynchEvent* e, void (*invariant)(void*), void* arg);
// Whether EnableInvariantDebugging takes effect.
bool SynchInvariantChecksEnabled();
// Copies the record's name (empty when none) into buf.
void CopySynchEventName(const SynchEvent* e, char* buf, int size);

}  // namespace KVTx_corex
