#pragma once

// Callbacks around memory mapping, unmapping, remapping and program-break moves, and optional
// replacements of the mapping calls. The core library's low-level allocator maps its pages
// through UnhookedMMap/UnhookedMUnmap, which honour a replacement but run no observer, so an
// observer may itself allocate from that allocator. A fresh process holds initial pre-mmap
// and pre-sbrk hooks that run the first-use initialisers once and then remove themselves.

#include "corelib/zalloc/hook_list.h"

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace base_internal {

// What a stack frame was doing when a hook captured it; only "unknown" (0) is ever recorded.
enum class HookSection : uint32_t {};

class MallocHook {
 public:
  using PreMmapHook = void (*)(const void* start, size_t size, int protection, int flags, int fd,
                               int64_t offset);
  using MmapHook = void (*)(const void* result, const void* start, size_t size, int protection,
                            int flags, int fd, int64_t offset);
  // Returns true when it performed the mapping itself and stored the address in *result.
  using MmapReplacement = bool (*)(const void* start, size_t size, int protection, int flags,
                                   int fd, int64_t offset, void** result);
  using PreMunmapHook = void (*)(const void* start, size_t size);
  using MunmapHook = void (*)(const void* start, size_t size);
  // Returns true when it performed the unmapping itself and stored the result in *result.
  using MunmapReplacement = bool (*)(const void* start, size_t size, int* result);
  using MremapHook = void (*)(const void* result, const void* old_addr, size_t old_size,
                              size_t new_size, int flags, const void* new_addr);
  using PreSbrkHook = void (*)(ptrdiff_t increment);
  using SbrkHook = void (*)(const void* result, ptrdiff_t increment);

  // Each Add returns false for a null hook or a full list (7 hooks); each Remove returns
  // false for a hook that is not in the list.
  static bool AddPreMmapHook(PreMmapHook hook);
  static bool RemovePreMmapHook(PreMmapHook hook);
  static bool AddMmapHook(MmapHook hook);
  static bool RemoveMmapHook(MmapHook hook);
  // At most one replacement may be set; a second is a fatal error.
  static bool SetMmapReplacement(MmapReplacement hook);
  static bool RemoveMmapReplacement(MmapReplacement hook);
  static bool AddPreMunmapHook(PreMunmapHook hook);
  static bool RemovePreMunmapHook(PreMunmapHook hook);
  static bool AddMunmapHook(MunmapHook hook);
  static bool RemoveMunmapHook(MunmapHook hook);
  static bool SetMunmapReplacement(MunmapReplacement hook);
  static bool RemoveMunmapReplacement(MunmapReplacement hook);
  static bool AddMremapHook(MremapHook hook);
  static bool RemoveMremapHook(MremapHook hook);
  static bool AddPreSbrkHook(PreSbrkHook hook);
  static bool RemovePreSbrkHook(PreSbrkHook hook);
  static bool AddSbrkHook(SbrkHook hook);
  static bool RemoveSbrkHook(SbrkHook hook);

  // Runners: each calls a snapshot of its list, in slot order, without a lock.
  static void InvokePreMmapHookSlow(const void* start, size_t size, int protection, int flags,
                                    int fd, int64_t offset);
  static void InvokeMmapHookSlow(const void* result, const void* start, size_t size, int protection,
                                 int flags, int fd, int64_t offset);
  // Ask the replacement, if one is set; false when none is set or it declined.
  static bool InvokeMmapReplacementSlow(const void* start, size_t size, int protection, int flags,
                                        int fd, int64_t offset, void** result);
  static void InvokePreMunmapHookSlow(const void* start, size_t size);
  static void InvokeMunmapHookSlow(const void* start, size_t size);
  static bool InvokeMunmapReplacementSlow(const void* start, size_t size, int* result);
  static void InvokeMremapHookSlow(const void* result, const void* old_addr, size_t old_size,
                                   size_t new_size, int flags, const void* new_addr);
  static void InvokePreSbrkHookSlow(ptrdiff_t increment);
  static void InvokeSbrkHookSlow(const void* result, ptrdiff_t increment);

  // mmap and munmap without observers; a set replacement may still perform the call.
  static void* UnhookedMMap(void* start, size_t size, int protection, int flags, int fd,
                            int64_t offset);
  static int UnhookedMUnmap(void* start, size_t size);

  using StackUnwinder = int (*)(void** result, int max_depth, int skip_count);
  // The caller's stack through `unwinder`; returns the number of frames stored.
  static int GetCallerStackTrace(void** result, int max_depth, int skip_count,
                                 StackUnwinder unwinder);
  // The same, also marking the first max_depth sections (when given) as unknown.
  static int GetCallerStackTraceAndSections(void** result, HookSection* sections, int max_depth,
                                            int skip_count, StackUnwinder unwinder);
};

extern zalloc::zalloc_internal::HookList<MallocHook::PreMmapHook> premmap_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::MmapHook> mmap_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::MmapReplacement> mmap_replacement_;
extern zalloc::zalloc_internal::HookList<MallocHook::PreMunmapHook> premunmap_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::MunmapHook> munmap_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::MunmapReplacement> munmap_replacement_;
extern zalloc::zalloc_internal::HookList<MallocHook::MremapHook> mremap_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::PreSbrkHook> presbrk_hooks_;
extern zalloc::zalloc_internal::HookList<MallocHook::SbrkHook> sbrk_hooks_;

}  // namespace base_internal
}  // namespace KVTx_corex

// Run once, by the first mapping event that reaches the hooks, for a memory-mapping profiler
// linked into the program; the weak default does nothing.
extern "C" void KVTx_MallocHook_InitAtFirstAllocation_MmapProfiler();
