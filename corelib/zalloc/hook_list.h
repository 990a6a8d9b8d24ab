#pragma once

// Fixed-size lists of allocation callbacks. Runners read them without a lock from inside the
// allocator, on any thread, so a list never allocates and a change is a single release store
// into a slot; only changes are serialised, by one spin lock shared by every list.

#include "corelib/base/spinlock.h"

#include <atomic>

namespace zalloc {
namespace zalloc_internal {

struct HookListBase {
  static KVTx_corex::base_internal::SpinLock hooklist_spinlock_;
};

// A list of at most kHookListMaxValues callbacks of pointer type T. Zero-initialised storage
// is an empty list, so lists can be constant-initialised, with or without a first hook.
template <typename T>
struct HookList {
  static constexpr int kHookListMaxValues = 7;

  // Puts `value` into the first free slot. False for a null value or a full list.
  bool Add(T value) {
    if (value == nullptr) return false;
    KVTx_corex::base_internal::SpinLockHolder l(&HookListBase::hooklist_spinlock_);
    int index = 0;
    while (index < kHookListMaxValues && slots[index].load(std::memory_order_relaxed) != nullptr) {
      ++index;
    }
    if (index == kHookListMaxValues) return false;
    slots[index].store(value, std::memory_order_release);
    if (end.load(std::memory_order_relaxed) <= index) {
      end.store(index + 1, std::memory_order_release);
    }
    return true;
  }

  // Clears the slot holding `value`. False for a null value or one not in the list.
  bool Remove(T value) {
    if (value == nullptr) return false;
    KVTx_corex::base_internal::SpinLockHolder l(&HookListBase::hooklist_spinlock_);
    int hooks_end = end.load(std::memory_order_relaxed);
    int index = 0;
    while (index < hooks_end && slots[index].load(std::memory_order_relaxed) != value) ++index;
    if (index == hooks_end) return false;
    slots[index].store(nullptr, std::memory_order_release);
    if (hooks_end == index + 1) {
      // Keep runners from scanning trailing empty slots.
      hooks_end = index;
      while (hooks_end > 0 && slots[hooks_end - 1].load(std::memory_order_relaxed) == nullptr) {
        --hooks_end;
      }
      end.store(hooks_end, std::memory_order_release);
    }
    return true;
  }

  // Copies up to n callbacks, in slot order and skipping free slots, into output; returns how
  // many. A hook removed meanwhile may still be copied, one added meanwhile may be missed.
  int Traverse(T* output, int n) const {
    const int hooks_end = end.load(std::memory_order_acquire);
    int count = 0;
    for (int i = 0; i < hooks_end && n > 0; ++i) {
      const T data = slots[i].load(std::memory_order_acquire);
      if (data != nullptr) {
        output[count++] = data;
        --n;
      }
    }
    return count;
  }

  bool empty() const { return end.load(std::memory_order_acquire) == 0; }

  // Calls, with args, every hook now in the list that is not among the n in `before`. The
  // initial hooks use it to hand the event that started the first-use initialisers to the
  // hooks those initialisers added: the runner that called them had not seen those yet, and
  // it runs the others itself.
  template <typename... Args>
  void RunAddedSince(const T* before, int n, Args&&... args) const {
    T hooks[kHookListMaxValues];
    const int count = Traverse(hooks, kHookListMaxValues);
    for (int i = 0; i < count; ++i) {
      bool seen = false;
      for (int j = 0; j < n && !seen; ++j) seen = before[j] == hooks[i];
      if (!seen) hooks[i](args...);
    }
  }

  // One past the highest slot that may be occupied.
  std::atomic<int> end;
  std::atomic<T> slots[kHookListMaxValues];
};

}  // namespace zalloc_internal
}  // namespace zalloc
