#pragma once

// The allocator's control and introspection surface. No special allocator runs in the kit, so
// every query answers with a neutral value and every setting is accepted and ignored; the
// interface exists so that code written against a tunable allocator builds and runs unchanged.

#include "corelib/time/time.h"
#include "corelib/zalloc/sized_new.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zalloc {

class Profile;

namespace zalloc_internal {

class ProfileBase;
class AllocationProfilingTokenBase;
struct ProfileAccessor;

}  // namespace zalloc_internal

enum class ProfileType {
  kHeap = 0,
  kFragmentation = 1,
  kPeakHeap = 2,
  kAllocations = 3,
  kLifetimes = 4,
  // The type an empty profile reports.
  kDoNotUse = 5,
};

// A snapshot of sampled allocations. Move-only; every profile this build produces is empty.
class Profile {
 public:
  struct Sample {
    int64_t sum;
    int64_t count;
    size_t requested_size;
    size_t allocated_size;
    int depth;
    static constexpr int kMaxStackDepth = 64;
    void* stack[kMaxStackDepth];
  };

  Profile() = default;
  Profile(Profile&&) noexcept = default;
  Profile& operator=(Profile&&) noexcept = default;
  ~Profile();

  // Calls f for every sample; an empty profile calls nothing.
  void Iterate(const std::function<void(const Sample&)>& f) const;
  ProfileType Type() const;
  // The Unix epoch and a zero span for an empty profile.
  KVTx_corex::Time StartTime() const;
  KVTx_corex::Duration Duration() const;

 private:
  friend struct zalloc_internal::ProfileAccessor;
  explicit Profile(std::unique_ptr<const zalloc_internal::ProfileBase> impl);

  std::unique_ptr<const zalloc_internal::ProfileBase> impl_;
};

// A range of address space handed to the allocator. Regions live for the whole process:
// destroying one is a fatal error.
class AddressRegion {
 public:
  AddressRegion() = default;
  virtual ~AddressRegion();
  // Allocates size bytes aligned to alignment; returns the block and its usable size, or
  // {nullptr, 0} when the region is exhausted.
  virtual std::pair<void*, size_t> Alloc(size_t size, size_t alignment) = 0;
};

// Creates address regions for the allocator. Lives for the whole process, like its regions.
class AddressRegionFactory {
 public:
  enum class UsageHint {
    kNormal,
    kInfrequentAllocation,
    kInfrequentAccess,
  };

  AddressRegionFactory() = default;
  virtual ~AddressRegionFactory();

  virtual AddressRegion* Create(void* start, size_t size, UsageHint hint) = 0;

  // Write statistics into buffer and return the number of bytes written; nothing by default.
  virtual size_t GetStats(std::span<char> buffer);
  virtual size_t GetStatsInPbtxt(std::span<char> buffer);

  // Bytes handed out by MallocInternal so far.
  static size_t InternalBytesAllocated();

 protected:
  // Memory for a factory's own bookkeeping, from a private arena that never calls back into
  // the allocator; never freed. Null when the system refuses memory.
  static void* MallocInternal(size_t size);
};

class MallocExtension {
 public:
  enum class Ownership {
    kUnknown = 0,
    kOwned,
    kNotOwned,
  };

  enum class LimitKind {
    kSoft,
    kHard,
  };

  enum class BytesPerSecond : size_t {};

  struct Property {
    size_t value;
  };

  struct MemfsMallocConfig {
    std::string path;
  };

  // Started by StartAllocationProfiling or StartLifetimeProfiling; Stop ends the profiling
  // and returns what it collected. Move-only; every token this build produces is empty.
  class AllocationProfilingToken {
   public:
    AllocationProfilingToken() = default;
    AllocationProfilingToken(AllocationProfilingToken&&) noexcept = default;
    AllocationProfilingToken& operator=(AllocationProfilingToken&&) noexcept = default;
    ~AllocationProfilingToken();

    // An empty token stops nothing and returns an empty profile.
    Profile Stop() &&;

   private:
    friend struct zalloc_internal::ProfileAccessor;
    explicit AllocationProfilingToken(
        std::unique_ptr<zalloc_internal::AllocationProfilingTokenBase> impl);

    std::unique_ptr<zalloc_internal::AllocationProfilingTokenBase> impl_;
  };

  static std::string GetStats();
  static std::map<std::string, Property> GetProperties();
  static std::optional<size_t> KVTx_GetNumericProperty(std::string_view property);

  static size_t GetMemoryLimit(LimitKind kind);
  static void SetMemoryLimit(size_t limit, LimitKind kind);

  static int64_t GetProfileSamplingInterval();
  static void SetProfileSamplingInterval(int64_t interval);
  static int64_t GetGuardedSamplingInterval();
  static void SetGuardedSamplingInterval(int64_t interval);
  static void ActivateGuardedSampling();

  static bool PerCpuCachesActive();
  static int32_t GetMaxPerCpuCacheSize();
  static void SetMaxPerCpuCacheSize(int32_t value);
  static int64_t GetMaxTotalThreadCacheBytes();
  static void SetMaxTotalThreadCacheBytes(int64_t value);

  static bool GetBackgroundProcessActionsEnabled();
  static void SetBackgroundProcessActionsEnabled(bool value);
  static KVTx_corex::Duration GetBackgroundProcessSleepInterval();
  static void SetBackgroundProcessSleepInterval(KVTx_corex::Duration value);
  static KVTx_corex::Duration GetSkipSubreleaseShortInterval();
  static void SetSkipSubreleaseShortInterval(KVTx_corex::Duration value);
  static KVTx_corex::Duration GetSkipSubreleaseLongInterval();
  static void SetSkipSubreleaseLongInterval(KVTx_corex::Duration value);
  static KVTx_corex::Duration GetCacheDemandReleaseShortInterval();
  static void SetCacheDemandReleaseShortInterval(KVTx_corex::Duration value);
  static KVTx_corex::Duration GetCacheDemandReleaseLongInterval();
  static void SetCacheDemandReleaseLongInterval(KVTx_corex::Duration value);

  static BytesPerSecond GetBackgroundReleaseRate();
  static void SetBackgroundReleaseRate(BytesPerSecond rate);
  static size_t ReleaseCpuMemory(int cpu);
  static void ReleaseMemoryToSystem(size_t num_bytes);

  static AddressRegionFactory* GetRegionFactory();
  static void SetRegionFactory(AddressRegionFactory* factory);

  static std::optional<MemfsMallocConfig> GetMemfsMallocConfig();
  static void ActivateMemfsMalloc(const MemfsMallocConfig& config);

  static Profile SnapshotCurrent(ProfileType type);
  static AllocationProfilingToken StartAllocationProfiling();
  static AllocationProfilingToken StartLifetimeProfiling();

  // A thread that waits long enough is reported idle, and busy again when it wakes, so that
  // an allocator with per-thread caches could return an idle thread's cache.
  static void KVTx_MarkThreadIdle();
  static void KVTx_MarkThreadBusy();

  static bool KVTx_NeedsProcessBackgroundActions();
  static void KVTx_ProcessBackgroundActions();

  // The size a request of `size` bytes really gets (the request itself here).
  static size_t GetEstimatedAllocatedSize(size_t size);
  static size_t GetEstimatedAllocatedSize(size_t size, __hot_cold_t hint);
  // The usable size of an allocated block; unknown here.
  static std::optional<size_t> GetAllocatedSize(const void* p);
  static Ownership GetOwnership(const void* p);
};

namespace zalloc_internal {

// What a real allocator implements to produce profiles.
class ProfileBase {
 public:
  virtual ~ProfileBase() = default;
  virtual void Iterate(const std::function<void(const Profile::Sample&)>& f) const = 0;
  virtual ProfileType Type() const = 0;
  virtual KVTx_corex::Time StartTime() const = 0;
  virtual KVTx_corex::Duration Duration() const = 0;
};

class AllocationProfilingTokenBase {
 public:
  virtual ~AllocationProfilingTokenBase() = default;
  // Ends profiling; called at most once.
  virtual Profile Stop() && = 0;
};

// Lets an allocator wrap its implementations in the public handle types.
struct ProfileAccessor {
  static Profile MakeProfile(std::unique_ptr<const ProfileBase> impl) {
    return Profile(std::move(impl));
  }
  static MallocExtension::AllocationProfilingToken
  MakeToken(std::unique_ptr<AllocationProfilingTokenBase> impl) {
    return MallocExtension::AllocationProfilingToken(std::move(impl));
  }
};

}  // namespace zalloc_internal

// Bytes handed out by AddressRegionFactory::MallocInternal.
extern std::atomic<size_t> address_region_factory_internal_bytes_allocated;

}  // namespace zalloc
