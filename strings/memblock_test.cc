#include "corelib/flags/kit_flags.h"
#include "corelib/strings/cord.h"
#include "strings/memblock.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// Counts the heap allocations of the current thread while a counter is installed. Replaces the
// global allocation functions of this test program; under the thread checker, whose runtime
// owns those functions, its allocation hook counts instead.
namespace {
thread_local int* allocation_counter = nullptr;
}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVT_MEMBLOCK_TEST_ALLOCATION_HOOK 1
#endif
#endif

#ifdef KVT_MEMBLOCK_TEST_ALLOCATION_HOOK
#include <sanitizer/allocator_interface.h>

namespace {
void CountAllocation(const volatile void*, size_t) {
  if (allocation_counter != nullptr) ++*allocation_counter;
}
void IgnoreFree(const volatile void*) {}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree);
}  // namespace
#else
void* operator new(size_t n) {
  if (allocation_counter != nullptr) ++*allocation_counter;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  return ::operator new(n);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}
#endif

namespace strings {
namespace {

class CountAllocations {
 public:
  CountAllocations() { allocation_counter = &count_; }
  ~CountAllocations() { allocation_counter = nullptr; }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

TEST_CASE("a new block costs one allocation unless that would cross a 1 KiB boundary") {
  struct Case {
    size_t size;
    int allocations;
    size_t footprint;
  };
  // The block object is 48 bytes; a one-allocation block reports at least 8 data bytes.
  const Case cases[] = {{0, 1, 48},     {1, 1, 56},      {976, 1, 1024},
                        {977, 2, 1025}, {1024, 2, 1072}, {1025, 1, 1073}};
  for (const Case& c : cases) {
    CAPTURE(c.size);
    std::unique_ptr<KVTx_MemBlock> block;
    {
      CountAllocations counter;
      block = KVTx_MemBlock::New(c.size);
      CHECK(counter.count() == c.allocations);
    }
    CHECK(block->length() == c.size);
    CHECK(block->GetStats() == std::pair<int32_t, size_t>{-1, c.footprint});
    if (c.size != 0) {
      block->data()[0] = 'a';
      block->data()[c.size - 1] = 'z';
    } else {
      CHECK(block->data() == nullptr);
    }
  }
}

TEST_CASE("the window narrows from either end; the buffer stays") {
  auto block = KVTx_MemBlock::New(10);
  block->DiscardPrefix(2);
  block->DiscardSuffix(3);
  CHECK(block->data() == block->orig_data() + 2);
  CHECK(block->length() == 5);
  CHECK(block->orig_length() == 10);
  KVT_CHECK_DEATH(block->DiscardPrefix(6), "Check failed: n <= length() (6 vs. 5)");
  KVT_CHECK_DEATH(block->DiscardSuffix(6), "Check failed: n <= length() (6 vs. 5)");
}

TEST_CASE("aligned blocks") {
  AlignedMemBlock empty(0, 64);
  CHECK(empty.data() == nullptr);
  for (size_t alignment : {1u, 8u, 64u, 4096u}) {
    AlignedMemBlock block(100, alignment);
    CHECK(reinterpret_cast<uintptr_t>(block.data()) % alignment == 0);
  }
  KVT_CHECK_DEATH(AlignedMemBlock(16, 24), "alignment (24) is not a power of 2.");
}

TEST_CASE("locking a block shorter than a page locks nothing and succeeds") {
  auto block = KVTx_MemBlock::New(100);
  CHECK(block->MLockGeneral(false, 0, 1 << 20));
  CHECK(block->locked_bytes() == 0);
}

// Whether the page at `p` is mapped.
bool Mapped(void* p) {
  return msync(p, 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST_CASE("mapped blocks count while alive and unmap on deletion, whole or in pieces") {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t before = MMappedMemBlock::TotalMappedBytes();
  for (uint64_t pieces : {0, 3}) {
    CAPTURE(pieces);
    FLAGS_mmappedmemblock_madvdontneed_pages_per_call.Set(pieces);
    // Giving back succeeds, so the pieced unmapping is reached only through its own flag.
    FLAGS_mmappedmemblock_munmap_pages_per_call.Set(pieces);
    const size_t size = 11 * page;
    void* const mapping =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    REQUIRE(mapping != MAP_FAILED);
    static_cast<char*>(mapping)[size - 1] = 1;
    {
      MMappedMemBlock block(mapping, size);
      CHECK(MMappedMemBlock::TotalMappedBytes() == before + size);
      CHECK(block.GetStats().second == size + sizeof(MMappedMemBlock));
    }
    CHECK(MMappedMemBlock::TotalMappedBytes() == before);
    for (size_t off = 0; off < size; off += page) CHECK(!Mapped(static_cast<char*>(mapping) + off));
  }
  FLAGS_mmappedmemblock_madvdontneed_pages_per_call.Set(0);
  FLAGS_mmappedmemblock_munmap_pages_per_call.Set(0);
}

class RecordingBlock : public KVTx_NoCleanupMemBlock {
 public:
  RecordingBlock(char* data, size_t size, bool* deleted)
      : KVTx_NoCleanupMemBlock(data, size), deleted_(deleted) {}
  ~RecordingBlock() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

TEST_CASE("a cord over a block shares its window and deletes it when done") {
  char bytes[] = "0123456789";
  bool deleted = false;
  {
    auto block = std::make_unique<RecordingBlock>(bytes, 10, &deleted);
    block->DiscardPrefix(3);
    KVTx_corex::Cord cord = CordFromMemBlock(std::move(block));
    CHECK(std::string(cord) == "3456789");
    bytes[4] = 'x';  // shared, not copied
    CHECK(std::string(cord) == "3x56789");
    CHECK(!deleted);
  }
  CHECK(deleted);

  deleted = false;
  KVTx_corex::Cord empty = CordFromMemBlock(std::make_unique<RecordingBlock>(bytes, 0, &deleted));
  CHECK(empty.empty());
  CHECK(deleted);
}

}  // namespace
}  // namespace strings
