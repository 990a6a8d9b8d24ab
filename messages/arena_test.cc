#include "messages/arena.h"
#include "messages/sized_new_recorder_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KVTx_proto2 {
namespace {

using internal::AllocationPolicy;
using kvt_messages_testing::SizedNewRecorder;

// A block allocator for arena policies that remembers what it handed out and took back.
struct BlockLog {
  static std::mutex mu;
  static std::vector<std::pair<char*, size_t>> allocated;
  static std::vector<std::pair<char*, size_t>> freed;

  static void Clear() {
    std::lock_guard<std::mutex> lock(mu);
    allocated.clear();
    freed.clear();
  }
  static void* Allocate(size_t n) {
    char* p = static_cast<char*>(::operator new(n));
    std::lock_guard<std::mutex> lock(mu);
    allocated.emplace_back(p, n);
    return p;
  }
  static void Free(void* p, size_t n) {
    {
      std::lock_guard<std::mutex> lock(mu);
      freed.emplace_back(static_cast<char*>(p), n);
    }
    ::operator delete(p, n);
  }
  // The index of the allocated block that holds p, or -1.
  static int BlockOf(const void* p) {
    std::lock_guard<std::mutex> lock(mu);
    for (size_t i = 0; i < allocated.size(); ++i) {
      const char* c = static_cast<const char*>(p);
      if (c >= allocated[i].first && c < allocated[i].first + allocated[i].second) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }
  static std::vector<size_t> AllocatedSizes() {
    std::lock_guard<std::mutex> lock(mu);
    std::vector<size_t> sizes;
    for (const auto& block : allocated) sizes.push_back(block.second);
    return sizes;
  }
};
std::mutex BlockLog::mu;
std::vector<std::pair<char*, size_t>> BlockLog::allocated;
std::vector<std::pair<char*, size_t>> BlockLog::freed;

AllocationPolicy LoggingPolicy() {
  AllocationPolicy policy;
  policy.allocate_block = &BlockLog::Allocate;
  policy.free_block = &BlockLog::Free;
  return policy;
}

TEST_CASE("blocks of a default arena double from 256 up to 32768 bytes") {
  Arena arena;
  CHECK(arena.SpaceAllocated() == 0);
  // Each request fills the next block exactly, so every request after the first adds a block.
  struct Step {
    size_t request;
    size_t new_block;
  };
  const Step steps[] = {
      {40, 256},    {200, 0},       {496, 512},     {1008, 1024},   {2032, 2048},     {4080, 4096},
      {8176, 8192}, {16368, 16384}, {32752, 32768}, {32752, 32768}, {100000, 100016}, {8, 32768},
  };
  uint64_t total = 0;
  char* previous_end = nullptr;
  for (const Step& step : steps) {
    CAPTURE(step.request);
    char* p = static_cast<char*>(arena.Allocate(step.request));
    CHECK(reinterpret_cast<uintptr_t>(p) % 8 == 0);
    if (step.new_block == 0) CHECK(p == previous_end);  // bumped within the head block
    total += step.new_block;
    CHECK(arena.SpaceAllocated() == total);
    previous_end = p + step.request;
  }
}

TEST_CASE("an arena with a block policy takes and returns exactly the blocks it needs") {
  BlockLog::Clear();
  {
    const AllocationPolicy policy = LoggingPolicy();
    Arena arena(nullptr, 0, policy);
    // The first block carries the policy copy ahead of the first allocation.
    REQUIRE(BlockLog::AllocatedSizes() == std::vector<size_t>{256});
    char* first = static_cast<char*>(arena.Allocate(40));
    CHECK(first == BlockLog::allocated[0].first + 16 + sizeof(AllocationPolicy));
    CHECK(arena.SpaceUsed() == 40);
    arena.Allocate(256);
    arena.Allocate(100000);
    CHECK(BlockLog::AllocatedSizes() == std::vector<size_t>{256, 512, 100016});
    CHECK(arena.SpaceAllocated() == 256 + 512 + 100016);
    CHECK(BlockLog::freed.empty());
  }
  std::vector<std::pair<char*, size_t>> allocated = BlockLog::allocated;
  std::vector<std::pair<char*, size_t>> freed = BlockLog::freed;
  std::sort(allocated.begin(), allocated.end());
  std::sort(freed.begin(), freed.end());
  CHECK(freed == allocated);
}

TEST_CASE("a caller's initial block is used when it holds more than a header and never freed") {
  SUBCASE("16 bytes are ignored") {
    alignas(8) char buffer[16];
    Arena arena(buffer, sizeof(buffer));
    char* p = static_cast<char*>(arena.Allocate(8));
    CHECK((p < buffer || p >= buffer + sizeof(buffer)));
    CHECK(arena.SpaceAllocated() == 256);
  }
  SUBCASE("17 bytes become a first block with no room, so the first allocation adds a block") {
    alignas(8) char buffer[24];
    Arena arena(buffer, 17);
    CHECK(arena.SpaceAllocated() == 17);
    char* p = static_cast<char*>(arena.Allocate(8));
    CHECK((p < buffer || p >= buffer + sizeof(buffer)));
    // The next block doubles the caller's block size, then makes room for the request.
    CHECK(arena.SpaceAllocated() == 17 + 34);
  }
  SUBCASE("a larger buffer serves the first allocations") {
    alignas(8) char buffer[1024];
    Arena arena(buffer, sizeof(buffer));
    CHECK(arena.Allocate(64) == buffer + 16);
    CHECK(arena.Allocate(64) == buffer + 80);
    CHECK(arena.SpaceAllocated() == 1024);
  }
  SUBCASE("with a policy, 47 bytes are too small for the policy copy") {
    BlockLog::Clear();
    alignas(8) char buffer[48];
    {
      Arena arena(buffer, 47, LoggingPolicy());
      REQUIRE(BlockLog::allocated.size() == 1);
      CHECK(BlockLog::allocated[0].second >= 48);
    }
    CHECK(BlockLog::freed.size() == 1);
  }
  SUBCASE("with a policy, 48 bytes hold the header and the policy copy") {
    BlockLog::Clear();
    alignas(8) char buffer[48];
    {
      Arena arena(buffer, 48, LoggingPolicy());
      CHECK(BlockLog::allocated.empty());
      // No room is left after the policy copy; the next block doubles the caller's.
      arena.Allocate(8);
      CHECK(BlockLog::AllocatedSizes() == std::vector<size_t>{96});
    }
    CHECK(BlockLog::freed.size() == 1);  // only the arena's own block
  }
}

TEST_CASE("threads allocating from one arena use blocks of their own") {
  BlockLog::Clear();
  Arena arena(nullptr, 0, LoggingPolicy());
  char* main_first = static_cast<char*>(arena.Allocate(32));
  char* main_second = static_cast<char*>(arena.Allocate(32));
  char* other_first = nullptr;
  char* other_second = nullptr;
  char* other_inline = nullptr;
  std::thread([&] {
    other_first = static_cast<char*>(arena.Allocate(32));
    other_second = static_cast<char*>(arena.Allocate(32));
    // The parser's inline path knows the arena's first thread alone: another thread's request
    // goes the usual way, to its own block.
    other_inline = static_cast<char*>(arena.AllocateInline(32));
  }).join();
  CHECK(main_second == main_first + 32);
  CHECK(other_second == other_first + 32);
  CHECK(other_inline == other_second + 32);
  const int main_block = BlockLog::BlockOf(main_first);
  const int other_block = BlockLog::BlockOf(other_first);
  CHECK(main_block >= 0);
  CHECK(other_block >= 0);
  CHECK(main_block != other_block);
  // The other thread's serial arena lives in its own first block, which it obtained with room
  // for the request.
  const std::vector<size_t> sizes = BlockLog::AllocatedSizes();
  REQUIRE(sizes.size() == 2);
  CHECK(arena.SpaceAllocated() == sizes[0] + sizes[1]);
  CHECK(arena.SpaceUsed() == 5 * 32);
}

TEST_CASE("the registry of serial arenas grows in chunks of 64, 256, 1024 and 4096 bytes") {
  // Blocks come from the policy, so the size-returning allocation serves only registry chunks.
  // The threads stay alive together so that none inherits a finished thread's identity.
  constexpr int kThreads = 3 + 15 + 63 + 1;
  BlockLog::Clear();
  Arena arena(nullptr, 0, LoggingPolicy());
  std::vector<size_t> chunk_requests;
  {
    SizedNewRecorder recorder;
    std::barrier all_allocated(kThreads + 1);
    std::vector<std::thread> threads;
    std::mutex order_mu;  // registers the threads one by one, so chunk sizes are deterministic
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&] {
        {
          std::lock_guard<std::mutex> lock(order_mu);
          arena.Allocate(8);
        }
        all_allocated.arrive_and_wait();
      });
    }
    all_allocated.arrive_and_wait();
    for (std::thread& t : threads) t.join();
    chunk_requests = recorder.requests();
  }
  CHECK(chunk_requests == std::vector<size_t>{64, 256, 1024, 4096});
  // Every serial arena is counted: the creator's first block and one block per thread.
  uint64_t blocks = 0;
  for (size_t size : BlockLog::AllocatedSizes()) blocks += size;
  CHECK(arena.SpaceAllocated() == blocks);
}

TEST_CASE("threads racing to allocate keep their memory apart and all cleanups run") {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> destroyed{0};
  {
    Arena arena;
    std::barrier start(kThreads);
    std::vector<std::vector<std::pair<unsigned char*, size_t>>> blocks(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();  // every thread registers at once
        for (int i = 0; i < kRounds; ++i) {
          const size_t n = 8 * (1 + (i * 7 + t) % 64);
          auto* p = static_cast<unsigned char*>(i % 3 == 0 ? arena.AllocateForArray(n)
                                                           : arena.Allocate(n));
          std::fill(p, p + n, static_cast<unsigned char>(t));
          blocks[t].emplace_back(p, n);
          if (i % 5 == 0) {
            arena.AddCleanup(&destroyed, [](void* counter) {
              static_cast<std::atomic<int>*>(counter)->fetch_add(1);
            });
          }
          if (i % 7 == 0) new (arena.AllocateFromStringBlock()) std::string(40, 's');
          if (i % 11 == 0) {
            auto [q, m] = blocks[t].back();
            blocks[t].pop_back();
            arena.ReturnArrayMemory(q, m);
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
    bool intact = true;
    for (int t = 0; t < kThreads; ++t) {
      for (const auto& [p, n] : blocks[t]) {
        intact = intact && std::all_of(p, p + n, [&](unsigned char c) { return c == t; });
      }
    }
    CHECK(intact);  // no thread's memory was handed to another
    CHECK(arena.SpaceUsed() <= arena.SpaceAllocated());
  }
  CHECK(destroyed.load() == kThreads * (kRounds / 5));
}

TEST_CASE("statistics may be read on one thread while another allocates") {
  Arena arena;
  std::atomic<bool> done{false};
  std::thread allocator([&] {
    for (int i = 0; i < 20000; ++i) {
      arena.Allocate(8 + 8 * (i % 50));
      if (i % 3 == 0) new (arena.AllocateFromStringBlock()) std::string();
    }
    done.store(true);
  });
  // Not exact while the other thread allocates; a data race under the thread sanitizer if the
  // words it reads are not read as the allocating thread writes them.
  std::atomic<uint64_t> reading{0};
  do {
    reading.store(arena.SpaceUsed() + arena.SpaceAllocated(), std::memory_order_relaxed);
  } while (!done.load());
  allocator.join();
  // The allocating thread's own serial arena lives in its first block, which is not counted.
  uint64_t expected = 0;
  for (int i = 0; i < 20000; ++i) expected += 8 + 8 * (i % 50);
  CHECK(arena.SpaceUsed() == expected + 24 * ((20000 + 2) / 3));
}

TEST_CASE("array memory given back is handed out again to array requests of its size class") {
  alignas(8) char buffer[4096];
  Arena arena(buffer, sizeof(buffer));
  char* p = static_cast<char*>(arena.Allocate(64));
  char* q = static_cast<char*>(arena.Allocate(64));
  char* r = static_cast<char*>(arena.Allocate(128));
  // The first block given back becomes the array of list heads (8 lists); it is never handed
  // out again.
  arena.ReturnArrayMemory(p, 64);
  arena.ReturnArrayMemory(q, 64);
  arena.ReturnArrayMemory(r, 128);
  // 33 to 64 bytes map to the list of q; 65 to 128 to the list of r.
  CHECK(arena.AllocateForArray(40) == q);
  CHECK(arena.AllocateForArray(128) == r);
  // Lists are empty now, and plain allocations never look at them.
  char* fresh = static_cast<char*>(arena.AllocateForArray(64));
  CHECK(fresh != p);
  CHECK(fresh != q);
  arena.ReturnArrayMemory(fresh, 64);
  CHECK(arena.Allocate(64) != fresh);
  CHECK(arena.AllocateForArray(64) == fresh);
  // Requests below 16 bytes never use the lists.
  arena.ReturnArrayMemory(fresh, 64);
  CHECK(arena.AllocateForArray(8) != fresh);
}

TEST_CASE("only the newest allocation can be shrunk, and the next one starts where it ends") {
  alignas(8) char buffer[1024];
  Arena arena(buffer, sizeof(buffer));
  char* first = static_cast<char*>(arena.Allocate(64));
  char* last = static_cast<char*>(arena.Allocate(64));
  CHECK_FALSE(arena.TryShrinkLastAllocation(first, 64, 16));
  const uint64_t used = arena.SpaceUsed();
  REQUIRE(arena.TryShrinkLastAllocation(last, 64, 24));
  CHECK(arena.SpaceUsed() == used - 40);
  CHECK(arena.Allocate(8) == last + 24);
  CHECK_FALSE(arena.TryShrinkLastAllocation(last, 24, 8));
}

TEST_CASE("an open allocation takes only what is committed, and only when its room is there") {
  alignas(8) char buffer[1024];
  Arena arena(buffer, sizeof(buffer));
  char* const before = static_cast<char*>(arena.Allocate(16));
  KVTx_proto2::internal::SerialArena* serial = nullptr;
  char* open = nullptr;
  REQUIRE(arena.OpenAllocation(256, &serial, &open));
  CHECK(open == before + 16);
  // Bytes written past what is committed stay free: the next allocation starts at the end.
  std::memset(open, 0xAB, 256);
  const uint64_t used = arena.SpaceUsed();
  serial->CommitOpenAllocation(open + 40);
  CHECK(arena.SpaceUsed() == used + 40);
  CHECK(arena.Allocate(8) == open + 40);
  // More than the head block holds: nothing is offered, and allocation goes on as usual.
  char* none = nullptr;
  CHECK_FALSE(arena.OpenAllocation(4096, &serial, &none));
  CHECK(arena.Allocate(8) == open + 48);
}

TEST_CASE("array memory given back on another thread stays with the arena") {
  alignas(8) char buffer[1024];
  Arena arena(buffer, sizeof(buffer));
  char* heads = static_cast<char*>(arena.Allocate(64));
  char* p = static_cast<char*>(arena.Allocate(64));
  arena.ReturnArrayMemory(heads, 64);
  // This thread has no serial arena of the arena in its cache, so nothing is recorded.
  std::thread([&] { arena.ReturnArrayMemory(p, 64); }).join();
  CHECK(arena.AllocateForArray(64) != p);
}

// Appends its id to a shared log when destroyed.
struct Recorder {
  std::vector<int>* log;
  int id;
  ~Recorder() { log->push_back(id); }
};

TEST_CASE("cleanups run newest first, across chunks, when the arena is destroyed") {
  std::vector<int> log;
  {
    Arena arena;
    std::vector<void*> objects;
    for (int i = 0; i < 10; ++i) {
      void* memory = arena.AllocateAlignedWithCleanup(
          sizeof(Recorder), alignof(Recorder),
          &internal::cleanup::KVTx_arena_destruct_object<Recorder>);
      new (memory) Recorder{&log, i};
      objects.insert(objects.begin(), memory);
    }
    CHECK(arena.PeekCleanupListForTesting() == objects);
    CHECK(log.empty());
  }
  CHECK(log == std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
}

TEST_CASE("cleanup chunks start at 64 bytes (3 nodes) and double") {
  Arena arena;
  int object = 0;
  const std::pair<int, uint64_t> steps[] = {
      {1, 64}, {3, 64}, {4, 64 + 128}, {10, 64 + 128}, {11, 64 + 128 + 256}};
  int added = 0;
  for (const auto& [registrations, allocated] : steps) {
    while (added < registrations) {
      arena.AddCleanup(&object, [](void*) {});
      ++added;
    }
    CAPTURE(registrations);
    CHECK(arena.SpaceAllocated() == allocated);
  }
}

TEST_CASE("cleanup allocations honour large alignments") {
  std::vector<int> log;
  Arena arena;
  arena.Allocate(8);
  for (size_t align : {16, 64, 256}) {
    CAPTURE(align);
    void* p = arena.AllocateAlignedWithCleanup(24, align, [](void*) {});
    CHECK(reinterpret_cast<uintptr_t>(p) % align == 0);
  }
  CHECK(arena.PeekCleanupListForTesting().size() == 3);
}

TEST_CASE("string slots come from blocks of 256, 256, 512, ... bytes handed out back to front") {
  Arena arena;  // no head block, so every string block comes from the heap and is counted
  std::vector<std::string*> strings;
  const std::pair<int, uint64_t> steps[] = {{1, 256},
                                            {10, 256},
                                            {11, 512},
                                            {20, 512},
                                            {21, 512 + 496},
                                            {40, 512 + 496},
                                            {41, 512 + 496 + 1024}};
  int made = 0;
  for (const auto& [count, allocated] : steps) {
    while (made < count) {
      // Long enough to own a heap buffer, which the arena must free.
      strings.push_back(new (arena.AllocateFromStringBlock())
                            std::string(100, static_cast<char>('a' + made % 26)));
      ++made;
    }
    CAPTURE(count);
    CHECK(arena.SpaceAllocated() == allocated);
  }
  // Within a block, each slot sits right below the previous one.
  for (int i = 1; i < 10; ++i) CHECK(strings[i] + 1 == strings[i - 1]);
  CHECK(*strings[40] == std::string(100, 'a' + 40 % 26));
}

TEST_CASE("string blocks are carved from the head block when it has room") {
  alignas(8) char buffer[1024];
  Arena arena(buffer, sizeof(buffer));
  std::string* s = new (arena.AllocateFromStringBlock()) std::string("x");
  CHECK(reinterpret_cast<char*>(s) == buffer + 16 + 256 - 24);
  CHECK(arena.SpaceAllocated() == 1024);
  CHECK(arena.SpaceUsed() == 24);
}

TEST_CASE("reset destroys everything and starts over on the caller's block") {
  alignas(8) char buffer[512];
  Arena arena(buffer, sizeof(buffer));
  std::vector<int> log;
  void* memory =
      arena.AllocateAlignedWithCleanup(sizeof(Recorder), alignof(Recorder),
                                       &internal::cleanup::KVTx_arena_destruct_object<Recorder>);
  new (memory) Recorder{&log, 1};
  new (arena.AllocateFromStringBlock()) std::string(200, 'z');
  arena.Allocate(4000);
  const uint64_t allocated = arena.SpaceAllocated();
  CHECK(allocated == 512 + 64 + 4016);
  CHECK(arena.Reset() == allocated);
  CHECK(log == std::vector<int>{1});
  CHECK(arena.SpaceAllocated() == 512);
  CHECK(arena.SpaceUsed() == 0);
  CHECK(arena.Allocate(8) == buffer + 16);
  CHECK(arena.PeekCleanupListForTesting().empty());
}

TEST_CASE("reset keeps the policy copy and drops every thread's cached serial arena") {
  BlockLog::Clear();
  Arena arena(nullptr, 0, LoggingPolicy());
  std::binary_semaphore go(0), done(0);
  char* before = nullptr;
  char* after = nullptr;
  std::thread other([&] {
    before = static_cast<char*>(arena.Allocate(16));
    done.release();
    go.acquire();
    after = static_cast<char*>(arena.Allocate(16));
    done.release();
  });
  done.acquire();
  const uint64_t allocated = arena.SpaceAllocated();
  CHECK(arena.Reset() == allocated);
  // Only the first block, with the policy copy in it, is left.
  CHECK(BlockLog::freed.size() == 1);
  CHECK(arena.SpaceAllocated() == 256);
  CHECK(arena.Allocate(8) == BlockLog::allocated[0].first + 16 + sizeof(AllocationPolicy));
  go.release();
  done.acquire();
  other.join();
  // The thread had to register a fresh serial arena in a fresh block.
  CHECK(BlockLog::BlockOf(after) == 2);
  CHECK(arena.SpaceAllocated() == 256 + BlockLog::allocated[2].second);
}

TEST_CASE("a request too large for any block is a fatal check") {
  KVT_CHECK_DEATH(
      {
        Arena arena;
        arena.Allocate(std::numeric_limits<size_t>::max() & ~size_t{7});
      },
      "arena:77] Check failed: min_bytes <= std::numeric_limits<size_t>::max() - "
      "SerialArena::kBlockHeaderSize");
}

}  // namespace
}  // namespace KVTx_proto2
