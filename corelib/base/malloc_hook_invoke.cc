// Runners of the memory-mapping hook lists. Each takes a lock-free snapshot of its list and
// calls it outside any lock, so a hook may itself map memory or change the lists.

#include "corelib/base/macros.h"
#include "corelib/base/malloc_hook.h"

namespace KVTx_corex {
namespace base_internal {
namespace {

template <typename T, typename... Args>
void RunHooks(const zalloc::zalloc_internal::HookList<T>& list, Args... args) {
  constexpr int kMax = zalloc::zalloc_internal::HookList<T>::kHookListMaxValues;
  if (list.end.load(std::memory_order_acquire) < 1) return;
  T hooks[kMax];
  const int n = list.Traverse(hooks, kMax);
  for (int i = 0; i < n; ++i) hooks[i](args...);
}

// Asks only the first replacement: at most one can be set.
template <typename T, typename... Args>
bool RunReplacement(const zalloc::zalloc_internal::HookList<T>& list, Args... args) {
  if (list.end.load(std::memory_order_acquire) < 1) return false;
  T hook;
  if (list.Traverse(&hook, 1) < 1) return false;
  return hook(args...);
}

}  // namespace

void MallocHook::InvokePreMmapHookSlow(const void* start, size_t size, int protection, int flags,
                                       int fd, int64_t offset) {
  RunHooks(premmap_hooks_, start, size, protection, flags, fd, offset);
}

void MallocHook::InvokeMmapHookSlow(const void* result, const void* start, size_t size,
                                    int protection, int flags, int fd, int64_t offset) {
  RunHooks(mmap_hooks_, result, start, size, protection, flags, fd, offset);
}

bool MallocHook::InvokeMmapReplacementSlow(const void* start, size_t size, int protection,
                                           int flags, int fd, int64_t offset, void** result) {
  return RunReplacement(mmap_replacement_, start, size, protection, flags, fd, offset, result);
}

void MallocHook::InvokePreMunmapHookSlow(const void* start, size_t size) {
  RunHooks(premunmap_hooks_, start, size);
}

void MallocHook::InvokeMunmapHookSlow(const void* start, size_t size) {
  RunHooks(munmap_hooks_, start, size);
}

bool MallocHook::InvokeMunmapReplacementSlow(const void* start, size_t size, int* result) {
  return RunReplacement(munmap_replacement_, start, size, result);
}

void MallocHook::InvokeMremapHookSlow(const void* result, const void* old_addr, size_t old_size,
                                      size_t new_size, int flags, const void* new_addr) {
  RunHooks(mremap_hooks_, result, old_addr, old_size, new_size, flags, new_addr);
}

void MallocHook::InvokePreSbrkHookSlow(ptrdiff_t increment) {
  RunHooks(presbrk_hooks_, increment);
}

void MallocHook::InvokeSbrkHookSlow(const void* result, ptrdiff_t increment) {
  RunHooks(sbrk_hooks_, result, increment);
}

}  // namespace base_internal
}  // namespace KVTx_corex

extern "C" KVTX_ATTRIBUTE_WEAK void KVTx_MallocHook_InitAtFirstAllocation_MmapProfiler() {}
