/*
 * Keeps the debug records of mutexes and condition variables in hash chains, with one spinlock
 * over the chains, the counter and the changeable fields of the records. EnsureSynchEvent sets an
 * object's bits and links its record, the setters fill it in, and PostSynchEvent finds it by
 * address to log the event and run the invariant. The table holds one reference to a linked
 * record, and EnsureSynchEvent and GetSynchEvent hand out another that the caller gives back with
 * UnrefSynchEvent. A record is freed when its count reaches zero.
 */
#include "corelib/synchronization/synch_event.h"

#include "corelib/base/low_level_alloc.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/spinlock.h"
#include "corelib/debugging/stacktrace.h"
#include "corelib/synchronization/mutex.h"

#include <cstdio>
#include <cstring>

namespace KVTx_corex {

struct SynchEvent {
  int refcount GUARDED_BY(synch_event_mu);
  SynchEvent* next GUARDED_BY(synch_event_mu);
  // The object's address, stored masked so that leak checkers do not count the object as
  // reachable from the table.
  uintptr_t masked_addr;
  void (*invariant)(void* arg) GUARDED_BY(synch_event_mu);
  void* arg GUARDED_BY(synch_event_mu);
  bool log GUARDED_BY(synch_event_mu);
  // Written before the record is linked and not changed afterwards, so holding a reference is
  // enough to read it without the lock.
  char name[1];  // the name follows the record

  static base_internal::SpinLock synch_event_mu;
};

namespace {

// 1031 is prime, so objects 8 bytes apart can still reach every chain; with 1024 chains they would
// use only 128.
constexpr int kNSynchEvent = 1031;
// A program that keeps switching debugging on for new objects would otherwise fill memory.
constexpr size_t kMaxSynchEventCount = 100 * 1024;
constexpr uintptr_t kAddrMask = 0xF03A5F7BF03A5F7BULL;

// constinit sets up the table before any dynamic initialiser runs, so a mutex used by a static
// constructor finds it ready.
constinit SynchEvent* synch_event[kNSynchEvent] GUARDED_BY(SynchEvent::synch_event_mu) = {};
constinit size_t synch_event_count GUARDED_BY(SynchEvent::synch_event_mu) = 0;
// Read through SynchInvariantChecksEnabled; PostSynchEvent runs a recorded invariant without
// looking at it.
std::atomic<bool> synch_check_invariants{false};

// Flag 0x2: the mutex is held when the event is posted, so the invariant runs.
constexpr int kSynchFLck = 0x2;

// Indexed by event number, so the rows must keep the order of SynchEventKind: kSynchEvUnlock is 8
// and picks "Unlock ".
struct {
  int flags;
  const char* msg;
} constexpr kEventProperties[] = {
    {0x6, "TryLock succeeded "},
    {0x0, "TryLock failed "},
    {0x7, "ReaderTryLock succeeded "},
    {0x0, "ReaderTryLock failed "},
    {0x0, "Lock blocking "},
    {0x2, "Lock returning "},
    {0x0, "ReaderLock blocking "},
    {0x3, "ReaderLock returning "},
    {0xA, "Unlock "},
    {0xB, "ReaderUnlock "},
    {0x0, "Wait on "},
    {0x0, "Wait unblocked "},
    {0x0, "Signal on "},
    {0x0, "SignalAll on "},
};

uint32_t Bucket(const void* object) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object) % kNSynchEvent);
}

void DeleteSynchEvent(SynchEvent* e) {
  base_internal::LowLevelAlloc::Free(e);
}

// Sets bits in *pv once lock_bit is clear; returns whether they were not all set before.
bool AtomicSetBits(std::atomic<intptr_t>* pv, intptr_t bits, intptr_t lock_bit) {
  intptr_t v = pv->load(std::memory_order_relaxed);
  for (;;) {
    // Tested before the lock bit, so a word that already carries the bits is reported without
    // waiting.
    if ((v & bits) == bits) return false;
    if ((v & lock_bit) == 0 && pv->compare_exchange_weak(v, v | bits, std::memory_order_release,
                                                         std::memory_order_relaxed)) {
      return true;
    }
    v = pv->load(std::memory_order_relaxed);
  }
}

}  // namespace

constinit base_internal::SpinLock SynchEvent::synch_event_mu(base_internal::kScheduleKernelOnly);

SynchEvent* EnsureSynchEvent(std::atomic<intptr_t>* word, const char* name, intptr_t bits,
                             intptr_t lock_bit) {
  const uint32_t h = Bucket(word);
  base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
  // Counts calls, including those that find an existing record, and restarts from zero at each
  // flush.
  if (++synch_event_count > kMaxSynchEventCount) {
    synch_event_count = 0;
    KVTX_RAW_LOG(ERROR,
                 "Accumulated %zu Mutex debug objects. If you see this in production, it may "
                 "mean that the production code accidentally calls "
                 "Mutex/CondVar::EnableDebugLog/EnableInvariantDebugging.",
                 kMaxSynchEventCount);
    for (SynchEvent*& head : synch_event) {
      for (SynchEvent* e = head; e != nullptr;) {
        // Read next first, as the record may be freed below. A record that a caller still
        // references survives, but lookups no longer find it.
        SynchEvent* next = e->next;
        if (--e->refcount == 0) DeleteSynchEvent(e);
        e = next;
      }
      head = nullptr;
    }
  }
  SynchEvent* e = nullptr;
  // The object's queue lock may be held while its bits are set; the table lock is held
  // across that wait, which is the one place where the two nest.
  if (!AtomicSetBits(word, bits, lock_bit)) {
    // Searched only when the bits were already set. Otherwise a new record goes to the head of the
    // chain, where lookups meet it before an older one for the same address.
    for (e = synch_event[h];
         e != nullptr && e->masked_addr != (reinterpret_cast<uintptr_t>(word) ^ kAddrMask);
         e = e->next) {
    }
  }
  if (e == nullptr) {
    if (name == nullptr) name = "";
    const size_t l = std::strlen(name);
    // name[1] already has room for the terminator, so l extra bytes are enough: a name of 5
    // characters copies 6 bytes.
    e = static_cast<SynchEvent*>(base_internal::LowLevelAlloc::Alloc(sizeof(*e) + l));
    e->refcount = 2;  // one for the table, one for the caller
    e->masked_addr = reinterpret_cast<uintptr_t>(word) ^ kAddrMask;
    e->invariant = nullptr;
    e->arg = nullptr;
    e->log = false;
    std::memcpy(e->name, name, l + 1);
    e->next = synch_event[h];
    synch_event[h] = e;
  } else {
    ++e->refcount;
  }
  return e;
}

SynchEvent* GetSynchEvent(const void* object) {
  const uint32_t h = Bucket(object);
  base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
  SynchEvent* e = synch_event[h];
  while (e != nullptr && e->masked_addr != (reinterpret_cast<uintptr_t>(object) ^ kAddrMask)) {
    e = e->next;
  }
  // Taken under the same lock as the search, so the record cannot be freed between being found and
  // being referenced.
  if (e != nullptr) ++e->refcount;
  return e;
}

void UnrefSynchEvent(SynchEvent* e) {
  if (e == nullptr) return;
  bool del;
  {
    base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
    // At zero the table's reference is gone too, so no lookup can reach the record and it can be
    // freed after the lock is released.
    del = --e->refcount == 0;
  }
  if (del) DeleteSynchEvent(e);
}

void SetSynchEventLog(SynchEvent* e) {
  base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
  e->log = true;
}

void SetSynchEventInvariant(SynchEvent* e, void (*invariant)(void*), void* arg) {
  base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
  e->invariant = invariant;
  e->arg = arg;
}

bool SynchInvariantChecksEnabled() {
  return synch_check_invariants.load(std::memory_order_acquire);
}

void CopySynchEventName(const SynchEvent* e, char* buf, int size) {
  if (size <= 0) return;
  buf[0] = '\0';
  if (e != nullptr) std::snprintf(buf, static_cast<size_t>(size), "%s", e->name);
}

void EnableMutexInvariantDebugging(bool enabled) {
  synch_check_invariants.store(enabled, std::memory_order_release);
}

void PostSynchEvent(void* object, int event) {
  SynchEvent* e = GetSynchEvent(object);
  // Stays true for an object without a record, so its events are logged.
  bool log = true;
  void (*invariant)(void*) = nullptr;
  void* arg = nullptr;
  if (e != nullptr) {
    // The settings are copied out so that the spinlock is free again while the invariant runs; an
    // invariant that posts events itself would need it.
    base_internal::SpinLockHolder l(&SynchEvent::synch_event_mu);
    log = e->log;
    invariant = e->invariant;
    arg = e->arg;
  }
  if (log) {
    // " @" and the return addresses, as many as fit.
    void* pcs[40];
    const int n = GetStackTrace(pcs, 40, 1);
    char buffer[960];
    int pos = std::snprintf(buffer, sizeof(buffer), " @");
    for (int i = 0; i != n; ++i) {
      const int b =
          std::snprintf(&buffer[pos], sizeof(buffer) - static_cast<size_t>(pos), " %p", pcs[i]);
      // snprintf returns the length it needed, so a sum of 960 or more means this address was cut.
      if (b < 0 || static_cast<size_t>(b) + static_cast<size_t>(pos) >= sizeof(buffer)) break;
      pos += b;
    }
    KVTX_RAW_LOG(INFO, "%s%p %s %s", kEventProperties[event].msg, object,
                 e == nullptr ? "" : e->name, buffer);
  }
  if (e != nullptr && (kEventProperties[event].flags & kSynchFLck) != 0 && invariant != nullptr) {
    invariant(arg);
  }
  // Until here the reference keeps e->name readable, even if a flush unlinks the record meanwhile.
  UnrefSynchEvent(e);
}

}  // namespace KVTx_corex
