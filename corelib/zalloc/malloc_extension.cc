/*
 * Implements the handle types as thin forwards to an optional implementation object, and the
 * extension's static methods as fixed answers and empty setters. A Profile or token that holds an
 * implementation passes calls on to it, and one without falls back to a neutral result. Real state
 * sits only with the region factory: MallocInternal draws from one arena created on first use and
 * adds to a byte counter that InternalBytesAllocated reads.
 */
#include "corelib/zalloc/malloc_extension.h"

#include "corelib/base/call_once.h"
#include "corelib/base/low_level_alloc.h"

namespace zalloc {

// Constant-initialised, so it can be counted into before dynamic initialisers have run.
// MallocInternal raises it after a successful allocation.
std::atomic<size_t> address_region_factory_internal_bytes_allocated{0};

// Profile

Profile::Profile(std::unique_ptr<const zalloc_internal::ProfileBase> impl)
    : impl_(std::move(impl)) {}

// Defaulted out of line because ProfileBase is only forward-declared where the header defines
// Profile, and unique_ptr needs the complete type to delete it.
Profile::~Profile() = default;

void Profile::Iterate(const std::function<void(const Sample&)>& f) const {
  if (impl_ != nullptr) impl_->Iterate(f);
}

// A null impl_ covers both a default-constructed profile and one that has been moved from.
ProfileType Profile::Type() const {
  return impl_ != nullptr ? impl_->Type() : ProfileType::kDoNotUse;
}

KVTx_corex::Time Profile::StartTime() const {
  return impl_ != nullptr ? impl_->StartTime() : KVTx_corex::UnixEpoch();
}

KVTx_corex::Duration Profile::Duration() const {
  return impl_ != nullptr ? impl_->Duration() : KVTx_corex::ZeroDuration();
}

MallocExtension::AllocationProfilingToken::AllocationProfilingToken(
    std::unique_ptr<zalloc_internal::AllocationProfilingTokenBase> impl)
    : impl_(std::move(impl)) {}

MallocExtension::AllocationProfilingToken::~AllocationProfilingToken() = default;

// Moving impl_ into a local empties the token first, so a second Stop finds null and returns an
// empty profile. The local also destroys the implementation when this function returns, after the
// result has been built.
Profile MallocExtension::AllocationProfilingToken::Stop() && {
  std::unique_ptr<zalloc_internal::AllocationProfilingTokenBase> impl = std::move(impl_);
  if (impl == nullptr) return Profile();
  // The cast is needed because the base's Stop is rvalue-qualified; it moves nothing by itself.
  return std::move(*impl).Stop();
}

// Address regions

// Regions and factories are handed to the allocator for the life of the process; destroying
// one would pull memory from under live blocks.
AddressRegion::~AddressRegion() {
  // A derived destructor runs before this one, so the process dies after the derived cleanup but
  // before the object's storage is released.
  __builtin_trap();
}

AddressRegionFactory::~AddressRegionFactory() {
  __builtin_trap();
}

// Leaves the buffer untouched, without even a terminating zero, so a caller must go by the
// returned count.
size_t AddressRegionFactory::GetStats(std::span<char>) {
  return 0;
}

size_t AddressRegionFactory::GetStatsInPbtxt(std::span<char>) {
  return 0;
}

size_t AddressRegionFactory::InternalBytesAllocated() {
  // Relaxed order is enough for a statistic: the value orders no other memory, and a concurrent
  // allocation may not show up yet.
  return address_region_factory_internal_bytes_allocated.load(std::memory_order_relaxed);
}

// Counts the size asked for, not any rounding the arena may do: a request of 100 bytes raises the
// counter by 100. A null result leaves the counter alone.
void* AddressRegionFactory::MallocInternal(size_t size) {
  using KVTx_corex::base_internal::LowLevelAlloc;
  static KVTx_corex::once_flag once;
  static LowLevelAlloc::Arena* arena;
  // Concurrent first callers wait here until the one arena exists, so the pointer is set by the
  // time it is read below.
  KVTx_corex::call_once(once, [] { arena = LowLevelAlloc::NewArena(0); });
  void* result = LowLevelAlloc::AllocWithArena(size, arena);
  if (result != nullptr) {
    address_region_factory_internal_bytes_allocated.fetch_add(size, std::memory_order_relaxed);
  }
  return result;
}

// Extension defaults

std::string MallocExtension::GetStats() {
  return std::string();
}

std::map<std::string, MallocExtension::Property> MallocExtension::GetProperties() {
  return {};
}

// An empty optional lets a caller tell an unavailable property from one whose value is 0.
std::optional<size_t> MallocExtension::KVTx_GetNumericProperty(std::string_view) {
  return std::nullopt;
}

size_t MallocExtension::GetMemoryLimit(LimitKind) {
  return 0;
}
void MallocExtension::SetMemoryLimit(size_t, LimitKind) {}

// Setting an interval does not change this answer: after SetProfileSamplingInterval(1024) it is
// still -1.
int64_t MallocExtension::GetProfileSamplingInterval() {
  return -1;
}
void MallocExtension::SetProfileSamplingInterval(int64_t) {}
int64_t MallocExtension::GetGuardedSamplingInterval() {
  return -1;
}
void MallocExtension::SetGuardedSamplingInterval(int64_t) {}
void MallocExtension::ActivateGuardedSampling() {}

bool MallocExtension::PerCpuCachesActive() {
  return false;
}
int32_t MallocExtension::GetMaxPerCpuCacheSize() {
  return -1;
}
void MallocExtension::SetMaxPerCpuCacheSize(int32_t) {}
int64_t MallocExtension::GetMaxTotalThreadCacheBytes() {
  return -1;
}
void MallocExtension::SetMaxTotalThreadCacheBytes(int64_t) {}

bool MallocExtension::GetBackgroundProcessActionsEnabled() {
  return false;
}
void MallocExtension::SetBackgroundProcessActionsEnabled(bool) {}
KVTx_corex::Duration MallocExtension::GetBackgroundProcessSleepInterval() {
  return KVTx_corex::ZeroDuration();
}
void MallocExtension::SetBackgroundProcessSleepInterval(KVTx_corex::Duration) {}
KVTx_corex::Duration MallocExtension::GetSkipSubreleaseShortInterval() {
  return KVTx_corex::ZeroDuration();
}
void MallocExtension::SetSkipSubreleaseShortInterval(KVTx_corex::Duration) {}
KVTx_corex::Duration MallocExtension::GetSkipSubreleaseLongInterval() {
  return KVTx_corex::ZeroDuration();
}
void MallocExtension::SetSkipSubreleaseLongInterval(KVTx_corex::Duration) {}
KVTx_corex::Duration MallocExtension::GetCacheDemandReleaseShortInterval() {
  return KVTx_corex::ZeroDuration();
}
void MallocExtension::SetCacheDemandReleaseShortInterval(KVTx_corex::Duration) {}
KVTx_corex::Duration MallocExtension::GetCacheDemandReleaseLongInterval() {
  return KVTx_corex::ZeroDuration();
}
void MallocExtension::SetCacheDemandReleaseLongInterval(KVTx_corex::Duration) {}

MallocExtension::BytesPerSecond MallocExtension::GetBackgroundReleaseRate() {
  // BytesPerSecond is a scoped enum, so the zero has to be converted explicitly.
  return BytesPerSecond{0};
}
void MallocExtension::SetBackgroundReleaseRate(BytesPerSecond) {}
size_t MallocExtension::ReleaseCpuMemory(int) {
  return 0;
}
void MallocExtension::ReleaseMemoryToSystem(size_t) {}

AddressRegionFactory* MallocExtension::GetRegionFactory() {
  return nullptr;
}
void MallocExtension::SetRegionFactory(AddressRegionFactory*) {}

std::optional<MallocExtension::MemfsMallocConfig> MallocExtension::GetMemfsMallocConfig() {
  return std::nullopt;
}
void MallocExtension::ActivateMemfsMalloc(const MemfsMallocConfig&) {}

Profile MallocExtension::SnapshotCurrent(ProfileType) {
  return Profile();
}
// The default token holds no implementation, so stopping it yields an empty profile.
MallocExtension::AllocationProfilingToken MallocExtension::StartAllocationProfiling() {
  return AllocationProfilingToken();
}
MallocExtension::AllocationProfilingToken MallocExtension::StartLifetimeProfiling() {
  return AllocationProfilingToken();
}

void MallocExtension::KVTx_MarkThreadIdle() {}
void MallocExtension::KVTx_MarkThreadBusy() {}

bool MallocExtension::KVTx_NeedsProcessBackgroundActions() {
  return false;
}
void MallocExtension::KVTx_ProcessBackgroundActions() {}

size_t MallocExtension::GetEstimatedAllocatedSize(size_t size) {
  return KVTx_nallocx(size, 0);
}
// The hint has no influence: both overloads give the same answer for the same size.
size_t MallocExtension::GetEstimatedAllocatedSize(size_t size, __hot_cold_t) {
  return KVTx_nallocx(size, 0);
}
// The pointer is not looked at, so null or the address of a stack object is acceptable.
std::optional<size_t> MallocExtension::GetAllocatedSize(const void*) {
  return std::nullopt;
}
MallocExtension::Ownership MallocExtension::GetOwnership(const void*) {
  return Ownership::kUnknown;
}

}  // namespace zalloc
