#include "strings/memblock.h"

#include "corelib/flags/kit_flags.h"
#include "corelib/log/check.h"
#include "corelib/strings/cord.h"

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace strings {

KVTx_corex::Mutex total_lock;
size_t total_mmapped = 0;

namespace {

// The block object and its bytes in one allocation.
class SwissMemblock final : public KVTx_MemBlock {
 public:
  static SwissMemblock* Make(size_t size) {
    // At least 16 data bytes, rounded up to 16: 64 bytes in all for sizes up to 8.
    const size_t room = size <= 16 ? 16 : (size + 15) & ~size_t{15};
    void* const mem = ::operator new(sizeof(SwissMemblock) + room);
    return new (mem) SwissMemblock(static_cast<char*>(mem) + sizeof(SwissMemblock), size);
  }
  // The allocation is larger than the object: free it unsized.
  static void operator delete(void* p) { ::operator delete(p); }

  std::pair<int32_t, size_t> GetStats() const override {
    return {-1, std::max<size_t>(orig_length(), 8) + sizeof(SwissMemblock)};
  }

 private:
  SwissMemblock(char* data, size_t size) : KVTx_MemBlock(data, size) {}
};

static_assert(sizeof(SwissMemblock) == 48, "the 1 KiB rule below assumes a 48-byte object");

size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t RoundUp(size_t n, size_t unit) {
  return (n + unit - 1) / unit * unit;
}

// Finds the page size of the mapping at `start` by trying `op` on its second page at the
// system page size, doubling while that fails and two such pages still fit. Returns 0 when no
// size worked.
template <typename Op>
size_t FindMappingPageSize(char* start, size_t size, const Op& op) {
  for (size_t page = PageSize(); 2 * page <= size; page *= 2) {
    if (op(start + page, page)) return page;
  }
  return 0;
}

// Gives the pages of the mapping back; false when a call failed.
bool GiveBackPages(char* start, size_t size) {
  const uint64_t pieces = FLAGS_mmappedmemblock_madvdontneed_pages_per_call.Get();
  const auto dontneed = [](char* p, size_t n) { return madvise(p, n, MADV_DONTNEED) == 0; };
  if (pieces == 0) return dontneed(start, size);
  const size_t page = FindMappingPageSize(start, size, dontneed);
  if (page == 0) return dontneed(start, size);
  bool ok = dontneed(start, page);
  const size_t chunk = static_cast<size_t>(pieces) * page;
  for (size_t off = 2 * page; off < size; off += chunk) {
    const size_t n = std::min(chunk, size - off);
    ok = dontneed(start + off, n) && ok;
    if (n == chunk) sched_yield();
  }
  return ok;
}

void Unmap(char* start, size_t size, bool gave_back) {
  const uint64_t pieces = FLAGS_mmappedmemblock_munmap_pages_per_call.Get();
  if (pieces != 0 && !gave_back) {
    const size_t page_size = FindMappingPageSize(start, size, [](char* p, size_t n) {
      if (munmap(p, n) == 0) return true;
      CHECK(errno == EINVAL);
      return false;
    });
    if (page_size != 0) {
      CHECK(munmap(start, page_size) == 0);
      // The second page is gone already.
      start += 2 * page_size;
      size -= 2 * page_size;
      const size_t chunk_size = static_cast<size_t>(pieces) * page_size;
      while (size > chunk_size) {
        CHECK(munmap(start, chunk_size) == 0);
        start += chunk_size;
        size -= chunk_size;
        sched_yield();
      }
      if (size == 0) return;
    }
  }
  CHECK(munmap(start, size) == 0);
}

}  // namespace

std::unique_ptr<KVTx_MemBlock> KVTx_MemBlock::New(size_t size) {
  if (size == 0) return std::make_unique<KVTx_NoCleanupMemBlock>(nullptr, 0);
  if ((size - 1) % 1024 < 1024 - sizeof(SwissMemblock)) {
    return std::unique_ptr<KVTx_MemBlock>(SwissMemblock::Make(size));
  }
  return std::make_unique<NewedMemBlock>(size);
}

void KVTx_MemBlock::DiscardPrefix(size_t n) {
  CHECK_LE(n, length());
  data_ += n;
  length_ -= n;
}

void KVTx_MemBlock::DiscardSuffix(size_t n) {
  CHECK_LE(n, length());
  length_ -= n;
}

bool KVTx_MemBlock::MLockGeneral(bool retry_smaller, size_t chunk_bytes, int64_t max_bytes) {
  const size_t page = PageSize();
  size_t chunk = RoundUp(chunk_bytes, page);
  const size_t end = max_bytes < 0 ? 0 : std::min(orig_length_, static_cast<size_t>(max_bytes));
  int retries = 0;
  while (locked_ + page <= end) {
    const size_t rest = end - locked_;
    const size_t piece = chunk == 0 || chunk > rest ? rest : chunk;
    if (mlock(orig_data_ + locked_, piece) == 0) {
      locked_ += piece;
      continue;
    }
    if (!retry_smaller || errno != ENOMEM) {
      MUnlock();
      return false;
    }
    if (retries == 9 || piece < 10 * page) return locked_ != 0;
    ++retries;
    chunk = RoundUp(piece / 10 * 9, page);
  }
  return true;
}

void KVTx_MemBlock::MUnlock() {
  if (locked_ == 0) return;
  const int r = munlock(orig_data_, locked_);
  if (r != 0) {
    char address[32];
    std::snprintf(address, sizeof(address), "%" PRIxPTR, reinterpret_cast<uintptr_t>(orig_data_));
    CHECK(r == 0) << " Could not unlock memory " << address << " " << locked_ << " "
                  << std::strerror(errno);
  }
  locked_ = 0;
}

std::pair<int32_t, size_t> KVTx_MemBlock::GetStats() const {
  return {-1, orig_length_ + sizeof(KVTx_MemBlock)};
}

MallocedMemBlock::MallocedMemBlock(size_t size)
    : KVTx_MemBlock(static_cast<char*>(std::malloc(size)), size) {}

MallocedMemBlock::~MallocedMemBlock() {
  MUnlock();
  std::free(orig_data());
}

NewedMemBlock::~NewedMemBlock() {
  MUnlock();
  delete[] orig_data();
}

KVTx_StringDataMemBlock::KVTx_StringDataMemBlock(std::unique_ptr<std::string> s)
    : KVTx_MemBlock(s->data(), s->size()), string_(std::move(s)) {}

KVTx_StringDataMemBlock::~KVTx_StringDataMemBlock() {
  MUnlock();
}

MMappedMemBlock::MMappedMemBlock(void* address, size_t size, bool owned)
    : KVTx_MemBlock(static_cast<char*>(address), size), owned_(owned) {
  KVTx_corex::MutexLock lock(&total_lock);
  total_mmapped += size;
}

MMappedMemBlock::~MMappedMemBlock() {
  if (owned_) {
    const bool gave_back = GiveBackPages(orig_data(), orig_length());
    Unmap(orig_data(), orig_length(), gave_back);
  }
  KVTx_corex::MutexLock lock(&total_lock);
  total_mmapped -= orig_length();
}

std::pair<int32_t, size_t> MMappedMemBlock::GetStats() const {
  return {-1, orig_length() + sizeof(MMappedMemBlock)};
}

size_t MMappedMemBlock::TotalMappedBytes() {
  KVTx_corex::MutexLock lock(&total_lock);
  return total_mmapped;
}

namespace {

char* AlignedAllocate(size_t size, size_t alignment) {
  if (size == 0) return nullptr;
  if (alignment < 8) return static_cast<char*>(std::malloc(size));
  void* p = nullptr;
  return posix_memalign(&p, alignment, size) == 0 ? static_cast<char*>(p) : nullptr;
}

// Checked before the allocation, which needs a valid alignment.
size_t CheckedAlignment(size_t alignment) {
  CHECK(0u == (alignment & (alignment - 1)))
      << " alignment (" << alignment << ") is not a power of 2.";
  return alignment;
}

}  // namespace

AlignedMemBlock::AlignedMemBlock(size_t size, size_t alignment)
    : KVTx_MemBlock(AlignedAllocate(size, CheckedAlignment(alignment)), size) {
  if (size == 0) {
    CHECK(orig_data() == nullptr);
    return;
  }
  CHECK(orig_data() != nullptr) << "out of memory";
  CHECK(0u == (reinterpret_cast<uintptr_t>(data()) & (alignment - 1)));
}

AlignedMemBlock::~AlignedMemBlock() {
  MUnlock();
  std::free(orig_data());
}

KVTx_corex::Cord CordFromMemBlock(std::unique_ptr<const KVTx_MemBlock> block) {
  KVTx_corex::Cord cord;
  if (block->length() == 0) return cord;
  const KVTx_corex::string_view view(block->data(), block->length());
  cord.AppendExternalMemory(view, const_cast<KVTx_MemBlock*>(block.release()), &DeleteMemBlock);
  return cord;
}

void NoopReleaser(void*) {}

void DeleteMemBlock(void* block) {
  delete static_cast<KVTx_MemBlock*>(block);
}

void DeleteString(void* s) {
  delete static_cast<std::string*>(s);
}

void DeleteCharArray(void* array) {
  delete[] static_cast<char*>(array);
}

}  // namespace strings
