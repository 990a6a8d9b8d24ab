#include "corelib/base/low_level_alloc.h"
#include "corelib/zalloc/malloc_hook.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex::base_internal {
namespace {

char* AllocIn(LowLevelAlloc::Arena* arena, size_t n) {
  return static_cast<char*>(LowLevelAlloc::AllocWithArena(n, arena));
}

TEST_CASE("low-level allocation rounds requests up to 32-byte blocks with a 32-byte header") {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(0);
  CHECK(LowLevelAlloc::AllocWithArena(0, arena) == nullptr);
  struct Case {
    size_t request;
    ptrdiff_t block;  // distance to the next block of a fresh region
  };
  for (const Case c : {Case{1, 64}, Case{32, 64}, Case{33, 96}, Case{100, 160}, Case{4000, 4032}}) {
    CAPTURE(c.request);
    char* a = AllocIn(arena, c.request);
    char* b = AllocIn(arena, 1);
    CHECK(b - a == c.block);
    CHECK(reinterpret_cast<uintptr_t>(a) % 32 == 0);
    std::memset(a, 0xAB, c.request);  // the whole request is usable
    LowLevelAlloc::Free(a);
    LowLevelAlloc::Free(b);
  }
  CHECK(LowLevelAlloc::DeleteArena(arena));
}

TEST_CASE("a freed block is split only when the rest can stand as a block of its own") {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(0);
  // A: 128-byte block, B and C: 64-byte blocks, all adjacent.
  char* a = AllocIn(arena, 96);
  char* b = AllocIn(arena, 1);
  char* c = AllocIn(arena, 1);
  REQUIRE(b - a == 128);
  REQUIRE(c - b == 64);

  SUBCASE("a rest of 64 bytes is split off and reused") {
    LowLevelAlloc::Free(a);
    char* d = AllocIn(arena, 32);  // 64-byte block
    char* e = AllocIn(arena, 1);
    CHECK(d == a);
    CHECK(e == a + 64);
    LowLevelAlloc::Free(d);
    LowLevelAlloc::Free(e);
  }
  SUBCASE("a rest of 32 bytes stays with the block") {
    LowLevelAlloc::Free(a);
    char* d = AllocIn(arena, 64);  // 96-byte block in A's 128 bytes
    char* e = AllocIn(arena, 1);
    CHECK(d == a);
    CHECK(e == c + 64);  // nothing left in A
    LowLevelAlloc::Free(d);
    LowLevelAlloc::Free(e);
  }
  LowLevelAlloc::Free(b);
  LowLevelAlloc::Free(c);
  CHECK(LowLevelAlloc::DeleteArena(arena));
}

TEST_CASE("freeing adjacent blocks coalesces them in either order") {
  for (const bool forward : {true, false}) {
    CAPTURE(forward);
    LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(0);
    char* a = AllocIn(arena, 1);
    char* b = AllocIn(arena, 1);
    char* c = AllocIn(arena, 1);
    char* guard = AllocIn(arena, 1);
    LowLevelAlloc::Free(forward ? a : c);
    LowLevelAlloc::Free(b);
    LowLevelAlloc::Free(forward ? c : a);
    // Only the merged 192 bytes hold a 160-byte block below the guard.
    char* big = AllocIn(arena, 160);
    CHECK(big == a);
    LowLevelAlloc::Free(big);
    LowLevelAlloc::Free(guard);
    CHECK(LowLevelAlloc::DeleteArena(arena));
  }
}

TEST_CASE("an arena grows by whole mappings and serves many blocks of mixed sizes") {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(LowLevelAlloc::kArenaSignalSafe);
  std::vector<std::pair<unsigned char*, size_t>> blocks;
  uint32_t r = 12345;
  for (int i = 0; i < 3000; ++i) {
    r = r * 1103515245 + 12345;
    const size_t n = 1 + (r >> 16) % 3000;
    auto* p = static_cast<unsigned char*>(LowLevelAlloc::AllocWithArena(n, arena));
    std::memset(p, i & 0xFF, n);
    blocks.emplace_back(p, n);
    if (i % 3 == 0) {  // free an older block now and then
      const size_t victim = (r >> 8) % blocks.size();
      auto [q, m] = blocks[victim];
      const unsigned char fill = q[0];
      size_t intact = 0;
      while (intact < m && q[intact] == fill) ++intact;
      REQUIRE(intact == m);
      LowLevelAlloc::Free(q);
      blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(victim));
    }
  }
  CHECK_FALSE(LowLevelAlloc::DeleteArena(arena));
  for (auto [q, m] : blocks) LowLevelAlloc::Free(q);
  CHECK(LowLevelAlloc::DeleteArena(arena));
}

TEST_CASE("deleting an arena with an allocated block is refused and changes nothing") {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(0);
  char* a = AllocIn(arena, 40);
  std::strcpy(a, "still here");
  CHECK_FALSE(LowLevelAlloc::DeleteArena(arena));
  CHECK(std::string(a) == "still here");
  char* b = AllocIn(arena, 1);  // the arena still works
  CHECK(b == a + 96);
  LowLevelAlloc::Free(a);
  LowLevelAlloc::Free(b);
  CHECK(LowLevelAlloc::DeleteArena(arena));
}

TEST_CASE("concurrent allocation from one arena hands out disjoint blocks") {
  LowLevelAlloc::Arena* arena = LowLevelAlloc::NewArena(0);
  constexpr int kThreads = 4;
  constexpr int kBlocks = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([arena, t] {
      std::vector<char*> mine;
      for (int i = 0; i < kBlocks; ++i) {
        char* p = AllocIn(arena, 48);
        std::memset(p, t, 48);
        mine.push_back(p);
      }
      for (char* p : mine) {
        int intact = 0;
        while (intact < 48 && p[intact] == t) ++intact;
        REQUIRE(intact == 48);
        LowLevelAlloc::Free(p);
      }
    });
  }
  for (auto& th : threads) th.join();
  CHECK(LowLevelAlloc::DeleteArena(arena));
}

TEST_CASE("the signal-safe arena is made once and serves allocations") {
  InitSigSafeArena();
  LowLevelAlloc::Arena* arena = SigSafeArena();
  REQUIRE(arena != nullptr);
  InitSigSafeArena();
  CHECK(SigSafeArena() == arena);
  void* p = LowLevelAlloc::AllocWithArena(100, arena);
  CHECK(p != nullptr);
  LowLevelAlloc::Free(p);
}

TEST_CASE("misuse of the low-level allocator is fatal") {
  KVT_CHECK_DEATH(LowLevelAlloc::DeleteArena(LowLevelAlloc::DefaultArena()),
                  "may not delete default arena");
  KVT_CHECK_DEATH(LowLevelAlloc::AllocWithArena(8, nullptr), "must pass a valid arena");
  KVT_CHECK_DEATH(
      {
        void* p = LowLevelAlloc::Alloc(8);
        LowLevelAlloc::Free(p);
        LowLevelAlloc::Free(p);
      },
      "bad magic number in AddToFreelist()");
}

const void* hooked_new = nullptr;
size_t hooked_size = 0;
const void* hooked_delete = nullptr;
int hook_calls = 0;

void NewHook(const zalloc::MallocHook::NewInfo& info) {
  hooked_new = info.ptr;
  hooked_size = info.requested_size;
  ++hook_calls;
}
void DeleteHook(const zalloc::MallocHook::DeleteInfo& info) {
  hooked_delete = info.ptr;
  ++hook_calls;
}

TEST_CASE("only arenas that call hooks report allocations and frees") {
  REQUIRE(zalloc::MallocHook::AddNewHook(NewHook));
  REQUIRE(zalloc::MallocHook::AddDeleteHook(DeleteHook));
  hook_calls = 0;
  CHECK(LowLevelAlloc::Alloc(0) == nullptr);
  CHECK(hook_calls == 0);

  void* p = LowLevelAlloc::Alloc(77);
  CHECK(hooked_new == p);
  CHECK(hooked_size == 77);
  LowLevelAlloc::Free(p);
  CHECK(hooked_delete == p);
  CHECK(hook_calls == 2);

  LowLevelAlloc::Arena* quiet = LowLevelAlloc::NewArena(0);
  void* q = LowLevelAlloc::AllocWithArena(10, quiet);
  LowLevelAlloc::Free(q);
  CHECK(hook_calls == 2);
  CHECK(LowLevelAlloc::DeleteArena(quiet));

  CHECK(zalloc::MallocHook::RemoveNewHook(NewHook));
  CHECK(zalloc::MallocHook::RemoveDeleteHook(DeleteHook));
}

// State that only a fresh process has: this case re-runs itself in a new process image.
TEST_CASE("the first hooked allocation runs the initial hook and the hook removes itself") {
  if (std::getenv("KVT_LLA_FRESH") == nullptr) {
    const auto child =
        kvt_testing::RunProgram({"/proc/self/exe", "--test-case=the first hooked allocation runs "
                                                   "the initial hook and the hook removes itself"},
                                {"KVT_LLA_FRESH=1"});
    CHECK(child.exited);
    CHECK(child.exit_code == 0);
    CHECK(child.out.find("1 passed") != std::string::npos);
    return;
  }
  REQUIRE_FALSE(zalloc::zalloc_internal::new_hooks_.empty());
  void* p = LowLevelAlloc::Alloc(16);
  CHECK(zalloc::zalloc_internal::new_hooks_.empty());
  LowLevelAlloc::Free(p);
}

}  // namespace
}  // namespace KVTx_corex::base_internal
