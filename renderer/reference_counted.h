#pragma once

// Intrusive, thread-safe reference counting for engine objects shared between the main,
// labeling and tile-building threads. An object starts with one reference, owned by its
// creator, and is destroyed by the Unref that drops the last one, on whichever thread that
// happens. Objects are held through reffed_ptr (reffed_ptr.h); Ref and Unref by hand are for
// code that hands references across an interface.
//
// Thread safety: Ref, TryRef, Unref and RefIsUnique may be called from any thread at any time.
// Releasing more references than were taken is a programming error that is not detected.

#include <atomic>
#include <cstdint>

namespace kvtcore {
namespace KVTx_base {

// How reffed_ptr::reset takes a pointer.
enum RefTakingMode {
  kAddReference = 0,    // the pointer is shared: take a reference of our own
  kAdoptReference = 1,  // the caller hands over a reference it owns (a new object's first)
};

class ReferenceCounted {
 public:
  ReferenceCounted() = default;
  ReferenceCounted(const ReferenceCounted&) = delete;
  ReferenceCounted& operator=(const ReferenceCounted&) = delete;

  void Ref() const { count_.fetch_add(1, std::memory_order_relaxed); }

  // Takes a reference unless the last one is already gone (the object is being destroyed);
  // for caches that find objects through pointers that own nothing, under a lock that the
  // object's destructor also takes before it leaves the cache.
  bool TryRef() const {
    int32_t count = count_.load(std::memory_order_relaxed);
    while (count > 0) {
      if (count_.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
    }
    return false;
  }

  // Drops one reference; true exactly when this call destroyed the object. Always a
  // read-modify-write: a cache may take a new reference through TryRef at any time.
  bool Unref() const {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      delete this;
      return true;
    }
    return false;
  }

  bool RefIsUnique() const { return count_.load(std::memory_order_acquire) == 1; }

 protected:
  virtual ~ReferenceCounted() = default;

 private:
  mutable std::atomic<int32_t> count_{1};
};

}  // namespace KVTx_base
}  // namespace kvtcore
