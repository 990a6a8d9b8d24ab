/*
 * Checks the size-returning allocation functions, the hinted forms of operator new and the
 * extension's handles and statics. The handles are tested twice, once empty and once around fakes:
 * FakeToken produces a FakeProfile through ProfileAccessor, which shows that calls are forwarded
 * and ownership is passed on. CountingFactory opens the protected factory allocator so that its
 * byte counter can be compared before and after a request.
 */
#include "corelib/zalloc/malloc_extension.h"
#include "corelib/zalloc/sized_new.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

// The failing-allocation case below asks for an impossible size on purpose; sanitizer runtimes
// must report that as a failed allocation, as the plain allocator does, instead of stopping.
extern "C" const char* __asan_default_options() {
  // The sanitizer runtime finds this function by its exact name, so the name and the C linkage
  // must stay.
  return "allocator_may_return_null=1";
}
extern "C" const char* __tsan_default_options() {
  return "allocator_may_return_null=1";
}

namespace zalloc {
namespace {

TEST_CASE("size-returning allocation reports exactly the requested size") {
  // Size 0 is included on purpose: it must still give a non-null pointer, with a reported size of
  // 0.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{4096}}) {
    CAPTURE(n);
    const KVTx_sized_ptr_t plain = KVTx___size_returning_new(n);
    CHECK(plain.p != nullptr);
    CHECK(plain.n == n);
    // Touches all the bytes reported, so that a sanitizer can catch a block smaller than its
    // stated size.
    std::memset(plain.p, 1, n);
    ::operator delete(plain.p);

    const KVTx_sized_ptr_t hinted = KVTx___size_returning_new_hot_cold(n, __hot_cold_t{200});
    CHECK(hinted.n == n);
    ::operator delete(hinted.p);

    const KVTx_sized_ptr_t nothrow = KVTx_zalloc_size_returning_operator_new_nothrow(n);
    CHECK(nothrow.p != nullptr);
    CHECK(nothrow.n == n);
    ::operator delete(nothrow.p);

    // 256 is above the usual default alignment of operator new, so the modulo checks really test
    // the request. Such blocks must go back through the delete that takes the same alignment.
    const std::align_val_t align{256};
    const KVTx_sized_ptr_t aligned = KVTx___size_returning_new_aligned(n, align);
    CHECK(reinterpret_cast<uintptr_t>(aligned.p) % 256 == 0);
    CHECK(aligned.n == n);
    ::operator delete(aligned.p, align);

    const KVTx_sized_ptr_t aligned_nothrow =
        KVTx_zalloc_size_returning_operator_new_aligned_hot_cold_nothrow(n, align, __hot_cold_t{0});
    CHECK(reinterpret_cast<uintptr_t>(aligned_nothrow.p) % 256 == 0);
    CHECK(aligned_nothrow.n == n);
    ::operator delete(aligned_nothrow.p, align);

    CHECK(KVTx_nallocx(n, 0) == n);
    CHECK(MallocExtension::GetEstimatedAllocatedSize(n) == n);
  }
}

TEST_CASE("a nothrow size-returning allocation that fails returns null and size 0") {
  // In a child: a sanitizer runtime warns of the failed allocation on standard error.
  const auto child = kvt_testing::RunInChild([] {
    // On a 64-bit platform this is 2^63 - 1 bytes, more than a process can address, so the request
    // has to fail.
    const KVTx_sized_ptr_t huge = KVTx_zalloc_size_returning_operator_new_nothrow(SIZE_MAX / 2);
    std::printf("null=%d n=%zu", huge.p == nullptr, huge.n);
  });
  // Required first, since the captured text means little if the child did not finish.
  REQUIRE(child.exited);
  CHECK(child.out == "null=1 n=0");
#if !__has_feature(address_sanitizer) && !__has_feature(thread_sanitizer)
  // Sanitizer runtimes end the process instead of throwing from a failed operator new.
  CHECK_THROWS_AS(KVTx___size_returning_new(SIZE_MAX / 2), std::bad_alloc);
#endif
}

TEST_CASE("hinted operator new allocates like the plain one") {
  // The hint is a placement argument, but the object is released with an ordinary delete
  // expression.
  int* one = new (__hot_cold_t{128}) int(7);
  CHECK(*one == 7);
  delete one;
  auto* many = new (std::align_val_t{64}, __hot_cold_t{1}) char[100];
  CHECK(reinterpret_cast<uintptr_t>(many) % 64 == 0);
  ::operator delete[](many, std::align_val_t{64});
}

TEST_CASE("the allocator extension answers with neutral values and ignores settings") {
  MallocExtension::SetMaxPerCpuCacheSize(1 << 20);
  CHECK(MallocExtension::GetMaxPerCpuCacheSize() == -1);
  MallocExtension::SetProfileSamplingInterval(1024);
  CHECK(MallocExtension::GetProfileSamplingInterval() == -1);
  CHECK(MallocExtension::GetMemoryLimit(MallocExtension::LimitKind::kHard) == 0);
  CHECK(MallocExtension::GetStats().empty());
  CHECK(MallocExtension::GetProperties().empty());
  CHECK_FALSE(MallocExtension::KVTx_GetNumericProperty("dynamic_tool.stack_size_multiplier"));
  // A stack object will do, because the query does not depend on where the pointer came from.
  int object = 0;
  CHECK_FALSE(MallocExtension::GetAllocatedSize(&object));
  CHECK(MallocExtension::GetOwnership(nullptr) == MallocExtension::Ownership::kUnknown);
  CHECK(MallocExtension::GetBackgroundProcessSleepInterval() == KVTx_corex::ZeroDuration());
  CHECK(MallocExtension::GetRegionFactory() == nullptr);
  CHECK_FALSE(MallocExtension::PerCpuCachesActive());
}

TEST_CASE("empty profiles and tokens report the empty type, no samples and zero times") {
  const Profile profile = MallocExtension::SnapshotCurrent(ProfileType::kHeap);
  CHECK(profile.Type() == ProfileType::kDoNotUse);
  int samples = 0;
  profile.Iterate([&](const Profile::Sample&) { ++samples; });
  CHECK(samples == 0);
  CHECK(profile.Duration() == KVTx_corex::ZeroDuration());
  CHECK(profile.StartTime() == KVTx_corex::UnixEpoch());

  // The temporary token is already an rvalue, so Stop can be called without std::move.
  Profile stopped = MallocExtension::StartAllocationProfiling().Stop();
  CHECK(stopped.Type() == ProfileType::kDoNotUse);
}

// Its answers all differ from those of an empty profile, so a test can tell forwarding from the
// null fallback.
struct FakeProfile : zalloc_internal::ProfileBase {
  void Iterate(const std::function<void(const Profile::Sample&)>& f) const override {
    Profile::Sample s{};
    s.count = 3;
    f(s);
  }
  ProfileType Type() const override { return ProfileType::kPeakHeap; }
  KVTx_corex::Time StartTime() const override { return KVTx_corex::FromUnixSeconds(10); }
  KVTx_corex::Duration Duration() const override { return KVTx_corex::Seconds(2); }
};

// Reports its own destruction through a flag it borrows from the test, so the flag must outlive
// the token.
struct FakeToken : zalloc_internal::AllocationProfilingTokenBase {
  explicit FakeToken(bool* destroyed) : destroyed_(destroyed) {}
  ~FakeToken() override { *destroyed_ = true; }
  Profile Stop() && override {
    return zalloc_internal::ProfileAccessor::MakeProfile(std::make_unique<FakeProfile>());
  }
  bool* destroyed_;
};

TEST_CASE("a token hands over its implementation's profile and destroys it on stop") {
  bool destroyed = false;
  MallocExtension::AllocationProfilingToken token =
      zalloc_internal::ProfileAccessor::MakeToken(std::make_unique<FakeToken>(&destroyed));
  // Moving before stopping shows that the implementation follows the move; the last check of this
  // case then stops the emptied source.
  MallocExtension::AllocationProfilingToken moved = std::move(token);
  const Profile profile = std::move(moved).Stop();
  // Already true while the handle is in scope, because Stop takes the implementation out and
  // destroys it on return. The profile is a separate object and stays usable.
  CHECK(destroyed);
  CHECK(profile.Type() == ProfileType::kPeakHeap);
  CHECK(profile.Duration() == KVTx_corex::Seconds(2));
  int64_t count = 0;
  profile.Iterate([&](const Profile::Sample& s) { count += s.count; });
  CHECK(count == 3);
  CHECK(std::move(token).Stop().Type() == ProfileType::kDoNotUse);  // the moved-from token is empty
}

// Republishes the protected MallocInternal as a static method. No instance is made, since
// destroying one would trap in the base destructor.
struct CountingFactory : AddressRegionFactory {
  AddressRegion* Create(void*, size_t, UsageHint) override { return nullptr; }
  static void* Internal(size_t n) { return MallocInternal(n); }
};

TEST_CASE("factory-internal allocations are counted") {
  // The counter is shared by the whole process, so the checks compare against a starting value
  // instead of 0.
  const size_t before = AddressRegionFactory::InternalBytesAllocated();
  void* p = CountingFactory::Internal(100);
  REQUIRE(p != nullptr);
  std::memset(p, 0, 100);
  CHECK(AddressRegionFactory::InternalBytesAllocated() == before + 100);
  // A request of 0 bytes gives null, which is not counted, so the total stays at before + 100.
  CHECK(CountingFactory::Internal(0) == nullptr);
  CHECK(AddressRegionFactory::InternalBytesAllocated() == before + 100);
}

}  // namespace
}  // namespace zalloc
