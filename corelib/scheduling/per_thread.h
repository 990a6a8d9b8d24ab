#pragma once

// Per-thread slots keyed by small integers, without compiler thread-locals: each thread gets
// a zero-filled block of 512 pointer-sized slots, found through a process-wide cache keyed
// by the stack page of the caller (a thread's stack pages are its own), with a pthread key
// as the fallback. Execution contexts and a cooperative scheduler's deferred calls keep
// their per-thread values here. A slot's destructor runs on its value at thread exit.
//
// A slot outlives the process's exit on the thread that ends the process: exit destroys that
// thread's thread_local objects before it runs the exit handlers and static destructors, but it
// never runs the pthread key's destructor. Per-thread state that code may still reach from an
// exit handler or a static destructor (a host letting its objects go as the process ends) is
// kept in a slot (PerThreadValue) rather than in a thread_local with a destructor.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class PerThread {
 public:
  static constexpr int kPerThreadSlots = 512;
  static constexpr size_t kDataBlockBytes = kPerThreadSlots * sizeof(void*);

  // One (stack page, data block) pair of the cache. A page of 0 marks a free pair and 1 a
  // pair being filled; the block is stored before the page, so a reader that sees its page
  // sees the block too.
  struct CachePair {
    std::atomic<uintptr_t> page;
    std::atomic<void**> data;
  };
  struct CacheEntry {
    CachePair pairs[4];
  };
  static constexpr int kCacheEntries = 1024;

  // The cache: 1024 entries of four pairs, 64 KiB, zero-filled when the image loads.
  static CacheEntry KVTx_per_thread_cache[kCacheEntries];

  // Gives *key a slot on first use (storing its byte offset in the data block) and records
  // the slot's destructor. At most 511 keys exist (slot 0 is reserved); one more is fatal.
  static void KVTx_AllocateInternal(std::atomic<int>* key, void (*destructor)(void*));

  // The calling thread's data block when the cache's first pairs missed: scans the pairs
  // from first_pair, then asks the pthread key, making the block when create is set, and
  // caches the result in a free pair. Null only without a block and without create.
  static void** KVTx_DataSlowPathNonTLS(bool create, int first_pair, long page, CacheEntry* entry);

  // Thread exit: runs the slots' destructors (repeating, at most four passes, while
  // destructors store new values), drops the block's cache pairs and frees the block.
  static void KeyDest(void** block);

  struct ModuleInit {
    // Creates the pthread key once.
    static void Init();
  };

  // The calling thread's slot for key, allocating the key on first use.
  static void** Slot(std::atomic<int>* key, void (*destructor)(void*));

  // The calling thread's T for key, made (value-initialised) on first use and destroyed at
  // thread exit.
  template <typename T>
  static T* Get(std::atomic<int>* key) {
    void** slot = Slot(key, [](void* p) { delete static_cast<T*>(p); });
    if (*slot == nullptr) {
      *slot = new T();
      IgnoreLeak(*slot);
    }
    return static_cast<T*>(*slot);
  }

 private:
  // Per-thread objects live until their thread exits; a leak checker must not count them.
  static void IgnoreLeak(const void* p);
};

// A T per thread in a slot of its own: made (value-initialised) on a thread's first get(),
// destroyed when that thread ends, and kept on the thread that ends the process. Declared at
// namespace scope (`constinit PerThreadValue<State> state;`); it has no destructor to run.
template <typename T>
class PerThreadValue {
 public:
  constexpr PerThreadValue() = default;
  PerThreadValue(const PerThreadValue&) = delete;
  PerThreadValue& operator=(const PerThreadValue&) = delete;

  T& get() { return *PerThread::Get<T>(&key_); }

 private:
  std::atomic<int> key_{0};
};
