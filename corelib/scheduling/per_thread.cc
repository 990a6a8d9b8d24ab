/*
 * Finds the calling thread's block of slots from the address of a local variable, and tears the
 * block down when the thread ends. Slot turns a key into a byte offset, allocated under slot_lock
 * the first time, then looks its stack page up in the shared cache. A miss goes to
 * KVTx_DataSlowPathNonTLS, which asks the pthread key, makes the block if there is none and tries
 * to cache it. The cache takes no lock: it relies on the order in which a pair's page and data are
 * written.
 */
#include "corelib/scheduling/per_thread.h"

#include "corelib/base/call_once.h"
#include "corelib/base/low_level_alloc.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/spinlock.h"
#include "corelib/base/thread_annotations.h"

#include <pthread.h>

#include <cstring>

// The leak checker is told directly, not through the leak-check library: a weak reference
// does not bring that library's member into a program, and the values of the thread that ends
// the process, which live on in blocks the checker does not scan, would read as leaked.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KVTX_PER_THREAD_LEAK_CHECKER 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

alignas(64) constinit PerThread::CacheEntry PerThread::KVTx_per_thread_cache[kCacheEntries] = {};

namespace {

// The source name the fatal checks of this file report, as the rest of the system knows it.
constexpr char kPerThreadSourceFile[] = "per_thread";

constinit KVTx_corex::base_internal::SpinLock
    slot_lock(KVTx_corex::base_internal::kScheduleKernelOnly);
// Counts in slots, while keys hold byte offsets. A key of 0 means no slot yet, so slot 0 cannot be
// given out.
constinit int next_free_key GUARDED_BY(slot_lock) = 1;  // slot 0 is reserved
constinit void (*destructors[PerThread::kPerThreadSlots])(void*) GUARDED_BY(slot_lock) = {};

KVTx_corex::once_flag key_once;
pthread_key_t per_thread_key;

bool SetSlowPathTLS(void** data) {
  return pthread_setspecific(per_thread_key, data) == 0;
}

// The image's load-time set-up: the cache is constant-initialised to zero already.
[[maybe_unused]] const bool module_initialised = (PerThread::ModuleInit::Init(), true);

}  // namespace

void PerThread::ModuleInit::Init() {
  KVTx_corex::base_internal::LowLevelCallOnce(&key_once, [] {
    if (pthread_key_create(&per_thread_key,
                           [](void* v) { PerThread::KeyDest(reinterpret_cast<void**>(v)); }) != 0) {
      KVTx_corex::raw_log_internal::RawLog(
          KVTx_corex::LogSeverity::kFatal, kPerThreadSourceFile, 188, "Check %s failed: %s",
          "pthread_key_create(&per_thread_key, [](void *v) { "
          "PerThread::KeyDest(reinterpret_cast<void **>(v)); }) == 0",
          "");
    }
  });
}

void PerThread::IgnoreLeak(const void* p) {
#ifdef KVTX_PER_THREAD_LEAK_CHECKER
  __lsan_ignore_object(p);
#else
  static_cast<void>(p);
#endif
}

void PerThread::KVTx_AllocateInternal(std::atomic<int>* key, void (*destructor)(void*)) {
  KVTx_corex::base_internal::SpinLockHolder l(&slot_lock);
  if (key->load(std::memory_order_relaxed) != 0) return;  // another thread won
  KVTX_RAW_CHECK_AT(kPerThreadSourceFile, 168, next_free_key < kPerThreadSlots,
                    "too many PerThread keys in use");
  destructors[next_free_key] = destructor;
  // Stored after the destructor is recorded. With 8-byte pointers the first key gets 8 and the
  // last, slot 511, gets 4088.
  key->store(next_free_key * static_cast<int>(sizeof(void*)), std::memory_order_release);
  ++next_free_key;
}

void** PerThread::KVTx_DataSlowPathNonTLS(bool create, int first_pair, long page,
                                          CacheEntry* entry) {
  const long sp = page;
  // 1 marks a pair being filled, so it cannot stand for a page.
  KVTX_RAW_CHECK_AT(kPerThreadSourceFile, 265, sp != 1,
                    "PerThread can't tolerate using page frame 1 in a stack");
  for (int i = first_pair; i < 4; ++i) {
    if (entry->pairs[i].page.load(std::memory_order_acquire) == static_cast<uintptr_t>(page)) {
      return entry->pairs[i].data.load(std::memory_order_relaxed);
    }
  }
  // A static initialiser elsewhere may use a slot before this file's own initialisers run, so the
  // pthread key is created here if needed.
  ModuleInit::Init();
  void** data = static_cast<void**>(pthread_getspecific(per_thread_key));
  if (data == nullptr) {
    if (!create) return nullptr;
    data = static_cast<void**>(KVTx_corex::base_internal::LowLevelAlloc::Alloc(kDataBlockBytes));
    std::memset(data, 0, kDataBlockBytes);
    KVTX_RAW_CHECK_AT(kPerThreadSourceFile, 256, SetSlowPathTLS(data), "");
  }
  // Swapping 0 for 1 claims a pair against other threads. With all four taken the block is still
  // returned, just not cached.
  for (CachePair& pair : entry->pairs) {
    uintptr_t expected = 0;
    if (pair.page.compare_exchange_strong(expected, 1, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
      pair.data.store(data, std::memory_order_relaxed);
      pair.page.store(static_cast<uintptr_t>(page), std::memory_order_release);
      break;
    }
  }
  return data;
}

void** PerThread::Slot(std::atomic<int>* key, void (*destructor)(void*)) {
  int offset = key->load(std::memory_order_acquire);
  if (KVTX_PREDICT_FALSE(offset == 0)) {
    KVTx_AllocateInternal(key, destructor);
    offset = key->load(std::memory_order_acquire);
  }
  char local;
  const uintptr_t address = reinterpret_cast<uintptr_t>(&local);
  const uintptr_t page = address >> 12;
  // The mask leaves a multiple of 64, the size of an entry with 8-byte pointers, so it is a byte
  // offset into the cache. Address 0x12345678 has page 0x12345; adding 0x91A gives 0x12C5F, masked
  // to 0x2C40, which is entry 177.
  CacheEntry* entry = reinterpret_cast<CacheEntry*>(reinterpret_cast<char*>(KVTx_per_thread_cache) +
                                                    ((page + (address >> 17)) & 0xFFC0));
  void** data;
  if (entry->pairs[0].page.load(std::memory_order_acquire) == page) {
    data = entry->pairs[0].data.load(std::memory_order_relaxed);
  } else if (entry->pairs[1].page.load(std::memory_order_acquire) == page) {
    data = entry->pairs[1].data.load(std::memory_order_relaxed);
  } else {
    data = KVTx_DataSlowPathNonTLS(true, 2, static_cast<long>(page), entry);
  }
  return reinterpret_cast<void**>(reinterpret_cast<char*>(data) + offset);
}

void PerThread::KeyDest(void** block) {
  void (*dtors[kPerThreadSlots])(void*);
  {
    // Copied so that the destructors run without slot_lock, which Slot takes when one of them uses
    // a new key.
    KVTx_corex::base_internal::SpinLockHolder l(&slot_lock);
    std::memcpy(dtors, destructors, sizeof(dtors));
  }
  // Destructors may still read and write other slots of this thread.
  pthread_setspecific(per_thread_key, block);
  for (int pass = 0; pass < 4; ++pass) {
    bool called = false;
    for (int i = 0; i < kPerThreadSlots; ++i) {
      void* value = block[i];
      if (value != nullptr && dtors[i] != nullptr) {
        // Cleared before the call, so the value is not destroyed twice and one the destructor
        // stores here is left for the next pass.
        block[i] = nullptr;
        dtors[i](value);
        called = true;
      }
    }
    if (!called) break;
  }
  // A value left in the key would make pthread call KeyDest again, on a freed block.
  pthread_setspecific(per_thread_key, nullptr);
  // A later thread may get the same stack pages, and a stale pair would hand it the freed block.
  // One block can be cached under several pages, hence the full scan.
  for (CacheEntry& entry : KVTx_per_thread_cache) {
    for (CachePair& pair : entry.pairs) {
      if (pair.data.load(std::memory_order_relaxed) == block) {
        // Page 1 keeps readers from matching and other threads from claiming the pair until its
        // data is cleared.
        pair.page.store(1, std::memory_order_relaxed);
        pair.data.store(nullptr, std::memory_order_relaxed);
        pair.page.store(0, std::memory_order_release);
      }
    }
  }
  KVTx_corex::base_internal::LowLevelAlloc::Free(block);
}
