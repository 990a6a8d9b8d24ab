#include "messages/arena.h"

#include "corelib/base/raw_logging.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/zalloc/sized_new.h"
#include "messages/arena_impl.h"
#include "messages/check_failure.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

constinit ArenaBlock kSentryArenaBlock(nullptr, 0);

constinit thread_local ThreadSafeArena::ThreadCache ThreadSafeArena::thread_cache_;

std::atomic<uint64_t> ThreadSafeArena::lifecycle_id_counter_{0};

namespace {

void FreeBlock(const AllocationPolicy* policy, void* p, size_t size) {
  if (policy != nullptr && policy->free_block != nullptr) {
    policy->free_block(p, size);
  } else {
    ::operator delete(p, size);
  }
}

}  // namespace

SizedPtr AllocateBlock(const AllocationPolicy* policy, size_t last_size, size_t min_bytes) {
  if (KVTX_PREDICT_FALSE(min_bytes >
                         std::numeric_limits<size_t>::max() - SerialArena::kBlockHeaderSize)) {
    FatalCheckFailure(
        "arena", 77,
        "min_bytes <= std::numeric_limits<size_t>::max() - SerialArena::kBlockHeaderSize", "");
  }
  const size_t first =
      policy != nullptr ? policy->first_block_size : AllocationPolicy::kDefaultStartBlockSize;
  const size_t largest =
      policy != nullptr ? policy->largest_block_size : AllocationPolicy::kDefaultMaxBlockSize;
  size_t size;
  if (last_size == 0) {
    size = first;
  } else {
    size = last_size > largest / 2 ? largest : 2 * last_size;
  }
  size = std::max(size, SerialArena::kBlockHeaderSize + min_bytes);
  if (policy != nullptr && policy->allocate_block != nullptr) {
    return {policy->allocate_block(size), size};
  }
  const KVTx_sized_ptr_t mem = KVTx___size_returning_new(size);
  return {mem.p, mem.n};
}

// ---------------------------------------------------------------------------------------------
// Serial arenas

SerialArena::SerialArena(ArenaBlock* block, ThreadSafeArena& owner, size_t reserved)
    : prefetch_at_(block->Pointer(kBlockHeaderSize + reserved)), head_block_(block),
      next_free_(block->Pointer(kBlockHeaderSize + reserved)), block_limit_(block->Limit()),
      bytes_allocated_(block->size), owner_(owner) {
  // The sentry has no allocatable bytes; its empty range sits at its end.
  if (block->IsSentry()) block_limit_ = next_free_;
}

SerialArena* SerialArena::New(SizedPtr memory, ThreadSafeArena& owner) {
  ArenaBlock* block = new (memory.p) ArenaBlock(nullptr, memory.n);
  return new (block->Pointer(kBlockHeaderSize)) SerialArena(block, owner, sizeof(SerialArena));
}

void SerialArena::Init(ArenaBlock* block, size_t reserved) {
  head_block_.store(block, std::memory_order_relaxed);
  prefetch_at_ = block->Pointer(kBlockHeaderSize + reserved);
  set_next_free(prefetch_at_);
  block_limit_ = block->IsSentry() ? next_free_ : block->Limit();
  bytes_allocated_.store(block->size, std::memory_order_relaxed);
  bytes_used_.store(0, std::memory_order_relaxed);
  cached_list_count_ = 0;
  cached_lists_ = nullptr;
  string_block_.store(nullptr, std::memory_order_relaxed);
  set_string_block_free(0);
  cleanup_ = cleanup::ChunkList();
}

SizedPtr SerialArena::Free(void (*free_block)(void*, size_t)) {
  FreeStringBlocks();
  ArenaBlock* block = head();
  while (block->next != nullptr) {
    ArenaBlock* older = block->next;
    if (free_block != nullptr) {
      free_block(block, block->size);
    } else {
      ::operator delete(block, block->size);
    }
    block = older;
  }
  return {block, block->size};
}

void SerialArena::AddBlock(size_t n) {
  ArenaBlock* old_head = head();
  size_t last_size = 0;
  if (!old_head->IsSentry()) {
    // The unused tail of the old block is abandoned.
    bytes_used_.store(bytes_used_.load(std::memory_order_relaxed) +
                          static_cast<size_t>(next_free_ - old_head->Pointer(kBlockHeaderSize)),
                      std::memory_order_relaxed);
    last_size = old_head->size;
  }
  const SizedPtr mem = AllocateBlock(owner_.policy(), last_size, n);
  bytes_allocated_.store(bytes_allocated_.load(std::memory_order_relaxed) + mem.n,
                         std::memory_order_relaxed);
  ArenaBlock* block = new (mem.p) ArenaBlock(old_head, mem.n);
  prefetch_at_ = block->Pointer(kBlockHeaderSize);
  set_next_free(prefetch_at_);
  block_limit_ = block->Limit();
  // Readers of the statistics on other threads must see an initialised header.
  head_block_.store(block, std::memory_order_release);
}

void* SerialArena::AllocateAlignedFallback(size_t n) {
  AddBlock(n);
  void* p;
  const bool ok = MaybeAllocateAligned(n, &p);
  KVTX_RAW_CHECK(ok, "a fresh arena block is too small for its request");
  return p;
}

void* SerialArena::AllocateAlignedWithCleanupFallback(size_t n, size_t align,
                                                      void (*destroy)(void*)) {
  // Room for the worst-case padding: the block's free range starts 8-aligned.
  const size_t required = align <= 8 ? n : n + align - 8;
  AddBlock(required);
  return AllocateAlignedWithCleanup(n, align, destroy);
}

void* SerialArena::AllocateFromStringBlockFallback() {
  StringBlock* current = string_block_.load(std::memory_order_relaxed);
  size_t used = bytes_used_.load(std::memory_order_relaxed);
  if (current != nullptr) used += current->allocated_size() - StringBlock::kHeaderSize;
  const size_t size = StringBlock::NextSize(current);

  StringBlock* block;
  void* memory;
  if (MaybeAllocateAligned(size, &memory)) {
    // Counted through its slots, not as used block bytes.
    used -= size;
    block = StringBlock::Emplace(memory, size, current, /*heap_allocated=*/false);
  } else {
    const size_t allocated = StringBlock::AllocatedSize(size);
    memory = ::operator new(allocated);
    bytes_allocated_.store(bytes_allocated_.load(std::memory_order_relaxed) + allocated,
                           std::memory_order_relaxed);
    block = StringBlock::Emplace(memory, size, current, /*heap_allocated=*/true);
  }
  bytes_used_.store(used, std::memory_order_relaxed);
  string_block_.store(block, std::memory_order_release);
  set_string_block_free(block->allocated_size() - StringBlock::kHeaderSize -
                        StringBlock::kSlotSize);
  return block->end() - StringBlock::kSlotSize;
}

size_t SerialArena::FreeStringBlocks(StringBlock* block, size_t free_bytes) {
  size_t freed = 0;
  size_t offset = free_bytes;  // only the current block has slots not yet handed out
  while (block != nullptr) {
    StringBlock* next = block->next();
    for (char* slot = block->slots() + offset; slot < block->end();
         slot += StringBlock::kSlotSize) {
      reinterpret_cast<std::string*>(slot)->~basic_string();
    }
    if (block->heap_allocated()) {
      const size_t size = block->allocated_size();
      ::operator delete(block, size);
      freed += size;
    }
    block = next;
    offset = 0;
  }
  return freed;
}

void SerialArena::ReturnArrayMemory(void* p, size_t size) {
  if (size < 16) return;  // too small to be found by any array request
  // floor(log2(size)) - 4: every block in list c holds at least 16 * 2^c bytes, enough for
  // any request that maps to class c when allocating.
  const size_t index = static_cast<size_t>(63 - __builtin_clzll(size)) - 4;
  if (index < cached_list_count_) {
    CachedBlock* block = static_cast<CachedBlock*>(p);
    block->next = cached_lists_[index];
    cached_lists_[index] = block;
    return;
  }
  // No list for this size yet: the block itself becomes a larger array of list heads. The old
  // array is abandoned to the arena.
  CachedBlock** lists = static_cast<CachedBlock**>(p);
  const size_t count = std::min<size_t>(size / sizeof(CachedBlock*), 64);
  std::copy(cached_lists_, cached_lists_ + cached_list_count_, lists);
  std::fill(lists + cached_list_count_, lists + count, nullptr);
  cached_lists_ = lists;
  cached_list_count_ = static_cast<uint8_t>(count);
}

size_t SerialArena::SpaceUsed() const {
  // Read while the owner may allocate: each word is a snapshot, and the words need not agree
  // (a head block newer than the bump pointer read, free bytes of an older string block), so
  // every difference is bounded by the size of its block.
  size_t used = 0;
  if (StringBlock* block = string_block_.load(std::memory_order_acquire)) {
    const size_t slots = block->allocated_size() - StringBlock::kHeaderSize;
    used += slots - std::min(__atomic_load_n(&string_block_free_, __ATOMIC_RELAXED), slots);
  }
  ArenaBlock* block = head_block_.load(std::memory_order_acquire);
  if (!block->IsSentry()) {
    const size_t in_head =
        reinterpret_cast<uintptr_t>(__atomic_load_n(&next_free_, __ATOMIC_RELAXED)) -
        reinterpret_cast<uintptr_t>(block->Pointer(kBlockHeaderSize));
    used += bytes_used_.load(std::memory_order_relaxed) + std::min(in_head, block->size);
  }
  return used;
}

// ---------------------------------------------------------------------------------------------
// Registry of serial arenas

// A header, then `capacity` owner identities, then `capacity` serial arena pointers.
class SerialArenaChunk {
 public:
  static constexpr size_t kHeaderSize = 16;
  static constexpr size_t kSlotSize = 2 * sizeof(void*);

  static constexpr size_t SizeOf(uint32_t capacity) { return kHeaderSize + kSlotSize * capacity; }

  SerialArenaChunk(uint32_t capacity, void* thread_id, SerialArena* serial)
      : next_(nullptr), capacity_(capacity), size_(1) {
    for (uint32_t i = 0; i < capacity; ++i) {
      new (&ids()[i]) std::atomic<void*>(nullptr);
      new (&arenas()[i]) std::atomic<SerialArena*>(nullptr);
    }
    ids()[0].store(thread_id, std::memory_order_relaxed);
    arenas()[0].store(serial, std::memory_order_relaxed);
  }
  constexpr SerialArenaChunk() : next_(nullptr), capacity_(0), size_(0) {}

  SerialArenaChunk* next() const { return next_; }
  void set_next(SerialArenaChunk* next) { next_ = next; }
  uint32_t capacity() const { return capacity_; }
  std::atomic<uint32_t>& size() { return size_; }
  // Slots claimed and possibly still being filled.
  uint32_t claimed() const { return std::min(size_.load(std::memory_order_relaxed), capacity_); }

  std::atomic<void*>* ids() const {
    return reinterpret_cast<std::atomic<void*>*>(
        const_cast<char*>(reinterpret_cast<const char*>(this) + kHeaderSize));
  }
  std::atomic<SerialArena*>* arenas() const {
    return reinterpret_cast<std::atomic<SerialArena*>*>(ids() + capacity_);
  }

  // Claims a slot for (thread_id, serial); false when the chunk is full.
  bool TryAdd(void* thread_id, SerialArena* serial) {
    if (capacity_ == 0) return false;
    const uint32_t index = size_.fetch_add(1, std::memory_order_relaxed);
    if (index >= capacity_) {
      // Keep the counter from creeping towards overflow under repeated failed claims.
      size_.store(capacity_, std::memory_order_relaxed);
      return false;
    }
    ids()[index].store(thread_id, std::memory_order_relaxed);
    arenas()[index].store(serial, std::memory_order_release);
    return true;
  }

 private:
  SerialArenaChunk* next_;
  const uint32_t capacity_;
  std::atomic<uint32_t> size_;
};
static_assert(sizeof(SerialArenaChunk) == SerialArenaChunk::kHeaderSize);

namespace {
constinit SerialArenaChunk kSentryArenaChunk;
constexpr size_t kMaxChunkBytes = 4096;
}  // namespace

SerialArenaChunk* ThreadSafeArena::SentrySerialArenaChunk() {
  return &kSentryArenaChunk;
}

SerialArenaChunk* ThreadSafeArena::NewSerialArenaChunk(uint32_t prev_capacity, void* thread_id,
                                                       SerialArena* serial) {
  const size_t bytes = std::min(4 * SerialArenaChunk::SizeOf(prev_capacity), kMaxChunkBytes);
  const KVTx_sized_ptr_t mem = KVTx___size_returning_new(bytes);
  const size_t capacity =
      std::min<size_t>((mem.n - SerialArenaChunk::kHeaderSize) / SerialArenaChunk::kSlotSize,
                       std::numeric_limits<uint32_t>::max());
  return new (mem.p) SerialArenaChunk(static_cast<uint32_t>(capacity), thread_id, serial);
}

void ThreadSafeArena::AddSerialArena(void* thread_id, SerialArena* serial) {
  SerialArenaChunk* head = arena_chunks_.load(std::memory_order_acquire);
  if (head->TryAdd(thread_id, serial)) return;

  KVTx_corex::MutexLock lock(mutex());
  SerialArenaChunk* newest = arena_chunks_.load(std::memory_order_acquire);
  if (newest != head && newest->TryAdd(thread_id, serial)) return;
  SerialArenaChunk* chunk = NewSerialArenaChunk(newest->capacity(), thread_id, serial);
  chunk->set_next(newest);
  arena_chunks_.store(chunk, std::memory_order_release);
}

template <typename Visit>
void ThreadSafeArena::VisitSerialArenas(Visit visit) const {
  // Newest chunk first and, within a chunk, the last slot first.
  for (SerialArenaChunk* chunk = arena_chunks_.load(std::memory_order_acquire);
       chunk->capacity() != 0; chunk = chunk->next()) {
    for (uint32_t i = chunk->claimed(); i-- > 0;) {
      // A slot claimed by a thread still registering may not hold its arena yet.
      if (SerialArena* serial = chunk->arenas()[i].load(std::memory_order_acquire)) visit(serial);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The arena

uint64_t ThreadSafeArena::GetNextLifeCycleId() {
  ThreadCache& cache = thread_cache();
  uint64_t id = cache.next_lifecycle_id;
  // Threads take ids in ranges of 256 so that the shared counter is touched rarely.
  constexpr uint64_t kRange = 256;
  if ((id & (kRange - 1)) == 0) {
    id = lifecycle_id_counter_.fetch_add(1, std::memory_order_relaxed) * kRange;
  }
  cache.next_lifecycle_id = id + 1;
  return id;
}

static_assert(sizeof(KVTx_corex::Mutex) == 8 && alignof(KVTx_corex::Mutex) <= 8);
static_assert(std::is_trivially_destructible_v<KVTx_corex::Mutex>);

KVTx_corex::Mutex* ThreadSafeArena::mutex() {
  return std::launder(reinterpret_cast<KVTx_corex::Mutex*>(mutex_));
}

ThreadSafeArena::ThreadSafeArena() : first_serial_(&kSentryArenaBlock, *this) {
  Init();
}

ThreadSafeArena::ThreadSafeArena(char* memory, size_t size)
    : first_serial_(FirstBlock(memory, size), *this) {
  alloc_policy_.set_is_user_owned_initial_block(!first_serial_.head()->IsSentry());
  Init();
}

ThreadSafeArena::ThreadSafeArena(void* memory, size_t size, const AllocationPolicy& policy)
    : first_serial_(FirstBlock(memory, size, policy), *this) {
  InitializeWithPolicy(policy);
}

ArenaBlock* ThreadSafeArena::FirstBlock(void* memory, size_t size) {
  if (memory == nullptr || size <= SerialArena::kBlockHeaderSize) return &kSentryArenaBlock;
  return new (memory) ArenaBlock(nullptr, size);
}

ArenaBlock* ThreadSafeArena::FirstBlock(void* memory, size_t size, const AllocationPolicy& policy) {
  if (policy.IsDefault()) {
    ArenaBlock* block = FirstBlock(memory, size);
    alloc_policy_.set_is_user_owned_initial_block(!block->IsSentry());
    return block;
  }
  // The block must hold the header and the policy copy.
  if (memory != nullptr && size >= SerialArena::kBlockHeaderSize + sizeof(AllocationPolicy)) {
    alloc_policy_.set_is_user_owned_initial_block(true);
    return new (memory) ArenaBlock(nullptr, size);
  }
  const SizedPtr mem = AllocateBlock(&policy, 0, sizeof(AllocationPolicy));
  return new (mem.p) ArenaBlock(nullptr, mem.n);
}

void ThreadSafeArena::Init() {
  // Reset never runs while another thread allocates, so the mutex is never held here.
  new (mutex_) KVTx_corex::Mutex();
  lifecycle_id_ = GetNextLifeCycleId();
  arena_chunks_.store(SentrySerialArenaChunk(), std::memory_order_relaxed);
  first_thread_ = ThreadPointer();
}

void ThreadSafeArena::InitializeWithPolicy(const AllocationPolicy& policy) {
  Init();
  if (policy.IsDefault()) return;
  void* p;
  if (!first_serial_.MaybeAllocateAligned(sizeof(AllocationPolicy), &p)) {
    FatalLog("arena", 668, "MaybeAllocateAligned cannot fail here.");
  }
  alloc_policy_.set_policy(new (p) AllocationPolicy(policy));
}

void* ThreadSafeArena::AllocateAlignedOutOfLine(size_t n) {
  return AllocateAligned(n);
}

SerialArena* ThreadSafeArena::GetSerialArenaFallback(size_t n) {
  // The first thread needs no entry of its own (GetSerialArenaFast).
  if (ThreadPointer() == first_thread_) return &first_serial_;
  ThreadCache& cache = thread_cache();
  void* const id = &cache;
  SerialArena* serial = nullptr;
  for (SerialArenaChunk* chunk = arena_chunks_.load(std::memory_order_acquire);
       serial == nullptr && chunk->capacity() != 0; chunk = chunk->next()) {
    const uint32_t claimed = chunk->claimed();
    for (uint32_t i = 0; i < claimed; ++i) {
      if (chunk->ids()[i].load(std::memory_order_relaxed) == id) {
        serial = chunk->arenas()[i].load(std::memory_order_acquire);
        break;
      }
    }
  }
  if (serial == nullptr) {
    const size_t rounded = (n + 7) & ~size_t{7};
    const SizedPtr mem = AllocateBlock(policy(), 0, rounded + sizeof(SerialArena));
    serial = SerialArena::New(mem, *this);
    AddSerialArena(id, serial);
  }
  cache.last_serial_arena = serial;
  cache.last_lifecycle_id_seen = lifecycle_id_;
  return serial;
}

uint64_t ThreadSafeArena::SpaceAllocated() const {
  uint64_t total = first_serial_.SpaceAllocated();
  VisitSerialArenas([&](SerialArena* serial) { total += serial->SpaceAllocated(); });
  return total;
}

uint64_t ThreadSafeArena::SpaceUsed() const {
  // Serial arenas of other threads live in their own first block, and the policy copy in the
  // first block of the arena: neither is space the caller used.
  uint64_t total = first_serial_.SpaceUsed();
  VisitSerialArenas(
      [&](SerialArena* serial) { total += serial->SpaceUsed() - sizeof(SerialArena); });
  if (alloc_policy_.get() != nullptr) total -= sizeof(AllocationPolicy);
  return total;
}

void ThreadSafeArena::CleanupList() {
  VisitSerialArenas([](SerialArena* serial) { serial->CleanupList(); });
  first_serial_.CleanupList();
}

SizedPtr ThreadSafeArena::Free() {
  const AllocationPolicy* policy = alloc_policy_.get();
  void (*free_block)(void*, size_t) = policy != nullptr ? policy->free_block : nullptr;
  SerialArenaChunk* chunk = arena_chunks_.load(std::memory_order_relaxed);
  while (chunk->capacity() != 0) {
    SerialArenaChunk* older = chunk->next();
    for (uint32_t i = chunk->claimed(); i-- > 0;) {
      SerialArena* serial = chunk->arenas()[i].load(std::memory_order_relaxed);
      if (serial == nullptr) continue;
      // The oldest block holds the serial arena itself, so it goes last.
      const SizedPtr oldest = serial->Free(free_block);
      FreeBlock(policy, oldest.p, oldest.n);
    }
    ::operator delete(chunk, SerialArenaChunk::SizeOf(chunk->capacity()));
    chunk = older;
  }
  return first_serial_.Free(free_block);
}

ThreadSafeArena::~ThreadSafeArena() {
  CleanupList();
  // The policy copy may live in the first block: read what freeing needs before freeing it.
  const AllocationPolicy* policy_copy = alloc_policy_.get();
  AllocationPolicy policy = policy_copy != nullptr ? *policy_copy : AllocationPolicy();
  const SizedPtr oldest = Free();
  if (!alloc_policy_.is_user_owned_initial_block() && oldest.n != 0) {
    FreeBlock(&policy, oldest.p, oldest.n);
  }
}

uint64_t ThreadSafeArena::Reset() {
  const uint64_t space_allocated = SpaceAllocated();
  CleanupList();
  const SizedPtr oldest = Free();
  AllocationPolicy* policy = alloc_policy_.get();
  if (alloc_policy_.is_user_owned_initial_block() || policy != nullptr) {
    // Keep the first block (and the policy copy at its start) for the next round.
    ArenaBlock* block = new (oldest.p) ArenaBlock(nullptr, oldest.n);
    first_serial_.Init(block, policy != nullptr ? sizeof(AllocationPolicy) : 0);
  } else {
    first_serial_.Init(&kSentryArenaBlock, 0);
  }
  Init();
  return space_allocated;
}

}  // namespace internal
}  // namespace KVTx_proto2
