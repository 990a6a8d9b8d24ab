/*
 * Holds the process's hook lists for allocation and for memory mapping, with the methods that
 * change them. The allocation runners copy a list into a local array and then call the copies. The
 * new, pre-mmap and pre-sbrk lists start out with an initial hook that, at the first event, takes
 * itself off its list, calls an initialiser and forwards the event to hooks that were added
 * meanwhile. Changes to the new and delete lists are also announced through
 * KVTx_MallocHook_HooksChanged. The unhooked mapping calls try a registered replacement before
 * they turn to the system.
 */
#include "corelib/zalloc/malloc_hook.h"

#include "corelib/base/call_once.h"
#include "corelib/base/malloc_hook.h"
#include "corelib/base/raw_logging.h"

#include <sys/mman.h>

namespace {
// The source name the fatal checks of this file report, as the rest of the system knows it.
constexpr char kSourceFile[] = "malloc_hook";
}  // namespace

namespace zalloc {
namespace zalloc_internal {

// constinit sets the lock up at compile time, so hooks can be registered before dynamic
// initialisers have run.
constinit KVTx_corex::base_internal::SpinLock HookListBase::hooklist_spinlock_;

// Starts with one occupied slot, so the first event to reach the runner finds InitialNewHook.
// Constant initialisation matters because allocations can come before dynamic initialisers, and a
// later constructor would wipe out hooks already added.
constinit HookList<MallocHook::NewHook> new_hooks_{1, {InitialNewHook}};
constinit HookList<MallocHook::DeleteHook> delete_hooks_{};
constinit HookList<MallocHook::SampledNewHook> sampled_new_hooks_{};
constinit HookList<MallocHook::SampledDeleteHook> sampled_delete_hooks_{};

namespace {

KVTx_corex::once_flag initial_new_hook_once;

// The initial hook leaves the list before the initialiser runs, which frees its slot for a hook
// the initialiser adds. The removal is itself the checked condition, so it must be evaluated in
// every build; finding the hook absent is fatal.
void RunFirstAllocationInitialisers() {
  KVTX_RAW_CHECK_AT(kSourceFile, 54, MallocHook::RemoveNewHook(&InitialNewHook), "");
  KVTx_MallocHook_HooksChanged();
  KVTx_MallocHook_InitAtFirstAllocation_HeapLeakChecker();
}

// Calls hooks from a local copy, so a hook may add or remove hooks, itself included, without
// disturbing the loop. A hook removed meanwhile can therefore still be called for this event, and
// one added is not called by this loop. The arguments are passed as lvalues each time, since
// forwarding an rvalue would let the first hook consume what later ones need.
template <typename T, typename... Args>
void RunHooks(const HookList<T>& list, Args&&... args) {
  T hooks[HookList<T>::kHookListMaxValues];
  const int n = list.Traverse(hooks, HookList<T>::kHookListMaxValues);
  for (int i = 0; i < n; ++i) hooks[i](args...);
}

}  // namespace

void InitialNewHook(const MallocHook::NewInfo& info) {
  constexpr int kMax = HookList<MallocHook::NewHook>::kHookListMaxValues;
  MallocHook::NewHook before[kMax];
  // Stays -1 for a caller whose once-body did not run. Any count from 0 up marks the caller that
  // did the initialising.
  int n_before = -1;
  KVTx_corex::base_internal::LowLevelCallOnce(&initial_new_hook_once, [&] {
    // Must come before the removal. Say the list is {InitialNewHook, A} and the initialiser adds
    // B, which takes the freed slot: the list becomes {B, A}, the snapshot holds InitialNewHook
    // and A, and only B is run from here, while A is left to the runner.
    n_before = new_hooks_.Traverse(before, kMax);
    RunFirstAllocationInitialisers();
  });
  // Hooks the initialisers added see the allocation that started them. Hooks that were
  // already listed are run by the runner that called us; running them here too would report
  // the allocation twice. A caller that lost the race leaves everything to its runner.
  if (n_before >= 0) new_hooks_.RunAddedSince(before, n_before, info);
}

}  // namespace zalloc_internal

using zalloc_internal::delete_hooks_;
using zalloc_internal::new_hooks_;
using zalloc_internal::RunHooks;
using zalloc_internal::sampled_delete_hooks_;
using zalloc_internal::sampled_new_hooks_;

// Returns false for a null hook or a full list, and then announces nothing, as the list is
// unchanged.
bool MallocHook::AddNewHook(NewHook hook) {
  const bool changed = new_hooks_.Add(hook);
  if (changed) KVTx_MallocHook_HooksChanged();
  return changed;
}
bool MallocHook::RemoveNewHook(NewHook hook) {
  const bool changed = new_hooks_.Remove(hook);
  if (changed) KVTx_MallocHook_HooksChanged();
  return changed;
}
bool MallocHook::AddDeleteHook(DeleteHook hook) {
  const bool changed = delete_hooks_.Add(hook);
  if (changed) KVTx_MallocHook_HooksChanged();
  return changed;
}
bool MallocHook::RemoveDeleteHook(DeleteHook hook) {
  const bool changed = delete_hooks_.Remove(hook);
  if (changed) KVTx_MallocHook_HooksChanged();
  return changed;
}
// Unlike the new and delete lists, the sampled lists change without an announcement.
bool MallocHook::AddSampledNewHook(SampledNewHook hook) {
  return sampled_new_hooks_.Add(hook);
}
bool MallocHook::RemoveSampledNewHook(SampledNewHook hook) {
  return sampled_new_hooks_.Remove(hook);
}
bool MallocHook::AddSampledDeleteHook(SampledDeleteHook hook) {
  return sampled_delete_hooks_.Add(hook);
}
bool MallocHook::RemoveSampledDeleteHook(SampledDeleteHook hook) {
  return sampled_delete_hooks_.Remove(hook);
}

// On the first run the copied list still holds InitialNewHook, so the initialisation happens
// inside this loop.
void MallocHook::InvokeNewHookSlow(const NewInfo& info) {
  RunHooks(new_hooks_, info);
}
void MallocHook::InvokeDeleteHookSlow(const DeleteInfo& info) {
  RunHooks(delete_hooks_, info);
}
void MallocHook::InvokeSampledNewHookSlow(const SampledAlloc& alloc) {
  RunHooks(sampled_new_hooks_, alloc);
}
// The allocation is passed by non-const reference, so a later hook sees what an earlier one
// changed in it.
void MallocHook::InvokeSampledDeleteHookSlow(SampledAlloc& alloc) {
  RunHooks(sampled_delete_hooks_, alloc);
}

}  // namespace zalloc

namespace KVTx_corex {
namespace base_internal {
namespace {

// Declared ahead because the list initialisers below need the addresses at compile time, while the
// definitions further down use those lists.
void InitialPreMMapHook(const void* start, size_t size, int protection, int flags, int fd,
                        int64_t offset);
void InitialPreSbrkHook(ptrdiff_t increment);

}  // namespace

constinit zalloc::zalloc_internal::HookList<MallocHook::PreMmapHook> premmap_hooks_{
    1, {InitialPreMMapHook}};
constinit zalloc::zalloc_internal::HookList<MallocHook::MmapHook> mmap_hooks_{};
// Kept in a hook list like the others, though SetMmapReplacement admits only one entry at a time.
constinit zalloc::zalloc_internal::HookList<MallocHook::MmapReplacement> mmap_replacement_{};
constinit zalloc::zalloc_internal::HookList<MallocHook::PreMunmapHook> premunmap_hooks_{};
constinit zalloc::zalloc_internal::HookList<MallocHook::MunmapHook> munmap_hooks_{};
constinit zalloc::zalloc_internal::HookList<MallocHook::MunmapReplacement> munmap_replacement_{};
constinit zalloc::zalloc_internal::HookList<MallocHook::MremapHook> mremap_hooks_{};
constinit zalloc::zalloc_internal::HookList<MallocHook::PreSbrkHook> presbrk_hooks_{
    1, {InitialPreSbrkHook}};
constinit zalloc::zalloc_internal::HookList<MallocHook::SbrkHook> sbrk_hooks_{};

namespace {

// Shared by both initial hooks, so a first mmap and a first sbrk on different threads still run
// the initialiser once.
once_flag mapping_hooks_once;

// Takes both initial hooks off, whichever event led here, so the other kind of event no longer
// passes through its own. As in the allocation case, the removals are the checked conditions and
// must be evaluated.
void RemoveInitialHooksAndCallInitializers() {
  KVTX_RAW_CHECK_AT(kSourceFile, 112, MallocHook::RemovePreMmapHook(&InitialPreMMapHook), "");
  KVTX_RAW_CHECK_AT(kSourceFile, 113, MallocHook::RemovePreSbrkHook(&InitialPreSbrkHook), "");
  KVTx_MallocHook_InitAtFirstAllocation_MmapProfiler();
}

// Taken from the pre-mmap list but also used to size the pre-sbrk array, which relies on both
// lists having the same limit.
constexpr int kMaxHooks =
    zalloc::zalloc_internal::HookList<MallocHook::PreMmapHook>::kHookListMaxValues;

// Which hooks were listed before the initialisers ran; see InitialNewHook for why the initial
// hooks forward only to hooks added after that.
struct ListedBefore {
  MallocHook::PreMmapHook premmap[kMaxHooks];
  int n_premmap = -1;
  MallocHook::PreSbrkHook presbrk[kMaxHooks];
  int n_presbrk = -1;
};

// Fills the snapshot only for the caller whose lambda runs; the others keep their counts of -1 and
// forward nothing. Both lists are copied before the initial hooks go, because new hooks may reuse
// the freed slots.
void RunMappingInitialisersOnce(ListedBefore* before) {
  call_once(mapping_hooks_once, [before] {
    before->n_premmap = premmap_hooks_.Traverse(before->premmap, kMaxHooks);
    before->n_presbrk = presbrk_hooks_.Traverse(before->presbrk, kMaxHooks);
    RemoveInitialHooksAndCallInitializers();
  });
}

void InitialPreMMapHook(const void* start, size_t size, int protection, int flags, int fd,
                        int64_t offset) {
  ListedBefore before;
  RunMappingInitialisersOnce(&before);
  if (before.n_premmap >= 0) {
    premmap_hooks_.RunAddedSince(before.premmap, before.n_premmap, start, size, protection, flags,
                                 fd, offset);
  }
}

void InitialPreSbrkHook(ptrdiff_t increment) {
  ListedBefore before;
  RunMappingInitialisersOnce(&before);
  // sbrk(0) only asks where the break is. It still triggers the initialisation, but is not
  // reported to the added hooks.
  if (increment != 0 && before.n_presbrk >= 0) {
    presbrk_hooks_.RunAddedSince(before.presbrk, before.n_presbrk, increment);
  }
}

}  // namespace

bool MallocHook::AddPreMmapHook(PreMmapHook hook) {
  return premmap_hooks_.Add(hook);
}
bool MallocHook::RemovePreMmapHook(PreMmapHook hook) {
  return premmap_hooks_.Remove(hook);
}
bool MallocHook::AddMmapHook(MmapHook hook) {
  return mmap_hooks_.Add(hook);
}
bool MallocHook::RemoveMmapHook(MmapHook hook) {
  return mmap_hooks_.Remove(hook);
}
// Changing the replacement means removing the old one first, as a second one is fatal even if it
// is the same function.
bool MallocHook::SetMmapReplacement(MmapReplacement hook) {
  // Two replacements would fight over which one maps; the runner asks only the first.
  KVTX_RAW_CHECK_AT(kSourceFile, 162, mmap_replacement_.empty(),
                    "Only one MMapReplacement is allowed.");
  return mmap_replacement_.Add(hook);
}
bool MallocHook::RemoveMmapReplacement(MmapReplacement hook) {
  return mmap_replacement_.Remove(hook);
}
bool MallocHook::AddPreMunmapHook(PreMunmapHook hook) {
  return premunmap_hooks_.Add(hook);
}
bool MallocHook::RemovePreMunmapHook(PreMunmapHook hook) {
  return premunmap_hooks_.Remove(hook);
}
bool MallocHook::AddMunmapHook(MunmapHook hook) {
  return munmap_hooks_.Add(hook);
}
bool MallocHook::RemoveMunmapHook(MunmapHook hook) {
  return munmap_hooks_.Remove(hook);
}
bool MallocHook::SetMunmapReplacement(MunmapReplacement hook) {
  KVTX_RAW_CHECK_AT(kSourceFile, 180, munmap_replacement_.empty(),
                    "Only one MunmapReplacement is allowed.");
  return munmap_replacement_.Add(hook);
}
bool MallocHook::RemoveMunmapReplacement(MunmapReplacement hook) {
  return munmap_replacement_.Remove(hook);
}
bool MallocHook::AddMremapHook(MremapHook hook) {
  return mremap_hooks_.Add(hook);
}
bool MallocHook::RemoveMremapHook(MremapHook hook) {
  return mremap_hooks_.Remove(hook);
}
bool MallocHook::AddPreSbrkHook(PreSbrkHook hook) {
  return presbrk_hooks_.Add(hook);
}
bool MallocHook::RemovePreSbrkHook(PreSbrkHook hook) {
  return presbrk_hooks_.Remove(hook);
}
bool MallocHook::AddSbrkHook(SbrkHook hook) {
  return sbrk_hooks_.Add(hook);
}
bool MallocHook::RemoveSbrkHook(SbrkHook hook) {
  return sbrk_hooks_.Remove(hook);
}

// Calls no mapping hooks itself. A replacement may decline by making the slow call return false,
// and the request then goes to the system's mmap.
void* MallocHook::UnhookedMMap(void* start, size_t size, int protection, int flags, int fd,
                               int64_t offset) {
  void* result;
  if (!mmap_replacement_.empty() &&
      InvokeMmapReplacementSlow(start, size, protection, flags, fd, offset, &result)) {
    return result;
  }
  return mmap(start, size, protection, flags, fd, static_cast<off_t>(offset));
}

int MallocHook::UnhookedMUnmap(void* start, size_t size) {
  int result;
  // The result is read only when the replacement reports that it handled the call; otherwise it
  // was never set here.
  if (!munmap_replacement_.empty() && InvokeMunmapReplacementSlow(start, size, &result)) {
    return result;
  }
  return munmap(start, size);
}

// The unwinder does all the work and its return value is passed back unchanged, so it must not be
// null.
int MallocHook::GetCallerStackTrace(void** result, int max_depth, int skip_count,
                                    StackUnwinder unwinder) {
  return unwinder(result, max_depth, skip_count);
}

int MallocHook::GetCallerStackTraceAndSections(void** result, HookSection* sections, int max_depth,
                                               int skip_count, StackUnwinder unwinder) {
  // The sections array is optional. All max_depth entries are zeroed before the unwinding, so
  // those beyond the depth finally returned hold defined values too.
  if (sections != nullptr) {
    for (int i = 0; i < max_depth; ++i) sections[i] = HookSection{0};
  }
  return GetCallerStackTrace(result, max_depth, skip_count, unwinder);
}

}  // namespace base_internal
}  // namespace KVTx_corex

extern "C" {
// Weak and empty, so the calls above do nothing unless the program links a strong definition,
// which then replaces this one.
KVTX_ATTRIBUTE_WEAK void KVTx_MallocHook_HooksChanged() {}
KVTX_ATTRIBUTE_WEAK void KVTx_MallocHook_InitAtFirstAllocation_HeapLeakChecker() {}
}
