#include "Vector/base/large_array_allocator.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <vector>

namespace kvtcore::vector {
namespace {

// As a simplifier's vertex: wider alignment than the heap gives by itself.
struct alignas(32) Wide {
  int64_t value;
};

template <typename T>
bool Aligned(const T* p) {
  return reinterpret_cast<uintptr_t>(p) % alignof(T) == 0;
}

TEST_CASE("an array of any size is whole and aligned, small or in large pages") {
  // Bytes: a few, just below and at the size that goes to large pages, and past it by a part.
  for (const size_t bytes :
       {size_t{32}, (size_t{4} << 20) - 32, size_t{4} << 20, (size_t{9} << 20) + 96}) {
    CAPTURE(bytes);
    const size_t n = bytes / sizeof(Wide);
    std::vector<Wide, LargeArrayAllocator<Wide>> wide(n);
    REQUIRE(Aligned(wide.data()));
    for (size_t i = 0; i < n; ++i) wide[i].value = static_cast<int64_t>(i) * 3;
    bool whole = true;
    for (size_t i = 0; i < n; ++i) whole = whole && wide[i].value == static_cast<int64_t>(i) * 3;
    CHECK(whole);
  }
}

TEST_CASE("an array grown past the large size keeps what it held") {
  std::vector<int32_t, LargeArrayAllocator<int32_t>> grown;
  // 12 MB at the end: reallocated from the heap into large pages, and among them.
  constexpr int32_t kCount = 3 << 20;
  for (int32_t i = 0; i < kCount; ++i) grown.push_back(i ^ 0x5a5a);
  bool kept = true;
  for (int32_t i = 0; i < kCount; ++i) kept = kept && grown[static_cast<size_t>(i)] == (i ^ 0x5a5a);
  CHECK(kept);
  grown.resize(10);
  grown.shrink_to_fit();
  CHECK(grown.back() == (9 ^ 0x5a5a));
}

}  // namespace
}  // namespace kvtcore::vector
