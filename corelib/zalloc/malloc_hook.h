#pragma once

// Callbacks that observe allocations and frees of the allocators that report to them (the
// low-level allocator's hooked arenas). Nothing in the kit adds a hook; the lists exist so
// that profilers and leak checkers can attach. A fresh process holds one initial hook that
// runs the first-allocation initialisers and then removes itself.

#include "corelib/zalloc/hook_list.h"

#include <cstddef>
#include <cstdint>

namespace zalloc {

class MallocHook {
 public:
  // A new block: its address and the size the caller asked for.
  struct NewInfo {
    const void* ptr;
    size_t requested_size;
  };
  // A block about to be freed.
  struct DeleteInfo {
    const void* ptr;
  };
  // An allocation picked for sampling.
  struct SampledAlloc {
    int64_t handle;
    size_t requested_size;
    size_t allocated_size;
    const void* ptr;
  };

  using NewHook = void (*)(const NewInfo& info);
  using DeleteHook = void (*)(const DeleteInfo& info);
  using SampledNewHook = void (*)(const SampledAlloc& alloc);
  using SampledDeleteHook = void (*)(SampledAlloc& alloc);

  // Each Add returns false for a null hook or a full list (7 hooks); each Remove returns
  // false for a hook that is not in the list.
  static bool AddNewHook(NewHook hook);
  static bool RemoveNewHook(NewHook hook);
  static bool AddDeleteHook(DeleteHook hook);
  static bool RemoveDeleteHook(DeleteHook hook);
  static bool AddSampledNewHook(SampledNewHook hook);
  static bool RemoveSampledNewHook(SampledNewHook hook);
  static bool AddSampledDeleteHook(SampledDeleteHook hook);
  static bool RemoveSampledDeleteHook(SampledDeleteHook hook);

  // Run a list; the inline forms enter the slow runner only when the list is not empty.
  static inline void InvokeNewHook(const NewInfo& info);
  static inline void InvokeDeleteHook(const DeleteInfo& info);
  static void InvokeNewHookSlow(const NewInfo& info);
  static void InvokeDeleteHookSlow(const DeleteInfo& info);
  static void InvokeSampledNewHookSlow(const SampledAlloc& alloc);
  static void InvokeSampledDeleteHookSlow(SampledAlloc& alloc);
};

namespace zalloc_internal {

extern HookList<MallocHook::NewHook> new_hooks_;
extern HookList<MallocHook::DeleteHook> delete_hooks_;
extern HookList<MallocHook::SampledNewHook> sampled_new_hooks_;
extern HookList<MallocHook::SampledDeleteHook> sampled_delete_hooks_;

// Sits in the new-hook list from the start; see malloc_hook.cc.
void InitialNewHook(const MallocHook::NewInfo& info);

}  // namespace zalloc_internal

inline void MallocHook::InvokeNewHook(const NewInfo& info) {
  if (!zalloc_internal::new_hooks_.empty()) InvokeNewHookSlow(info);
}

inline void MallocHook::InvokeDeleteHook(const DeleteInfo& info) {
  if (!zalloc_internal::delete_hooks_.empty()) InvokeDeleteHookSlow(info);
}

}  // namespace zalloc

// Notifications for a heap profiler or leak checker linked into the program; the weak
// defaults do nothing.
extern "C" {
void KVTx_MallocHook_HooksChanged();
void KVTx_MallocHook_InitAtFirstAllocation_HeapLeakChecker();
}
