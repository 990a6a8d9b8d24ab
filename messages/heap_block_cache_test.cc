#include "messages/heap_block_cache.h"
#include "messages/testdata/all_kinds.schema.h"

#include <doctest/doctest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

using KVTx_proto2::internal::AllocateHeapBlock;
using KVTx_proto2::internal::AllocateHeapBlockAtLeast;
using KVTx_proto2::internal::FreeHeapBlock;
using KVTx_proto2::internal::HeapBlockCacheBytes;
using KVTx_proto2::internal::kHeapBlockCacheCapBytes;
using KVTx_proto2::internal::kHeapBlockCacheEnabled;
using KVTx_proto2::internal::kHeapBlockCacheSlotBytes;
using KVTx_proto2::internal::kMaxCachedBlockBytes;

// Runs `body` on a thread of its own, whose cache starts empty.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread(body).join();
}

TEST_CASE("a freed block serves the next request of its size, and only of its size") {
  struct Seen {
    void* freed;
    void* same_size;
    void* other_size;
    void* again;
    size_t held_after_free;
    size_t held_at_end;
  } seen{};
  OnFreshThread([&seen] {
    seen.freed = ::operator new(64);
    FreeHeapBlock(seen.freed, 64);
    seen.held_after_free = HeapBlockCacheBytes();
    seen.other_size = AllocateHeapBlock(72);
    seen.same_size = AllocateHeapBlock(64);
    seen.again = AllocateHeapBlock(64);
    seen.held_at_end = HeapBlockCacheBytes();
    FreeHeapBlock(seen.other_size, 72);
    FreeHeapBlock(seen.same_size, 64);
    FreeHeapBlock(seen.again, 64);
  });
  if constexpr (kHeapBlockCacheEnabled) {
    CHECK(seen.held_after_free == 64 + kHeapBlockCacheSlotBytes);
    CHECK(seen.same_size == seen.freed);
    CHECK(seen.other_size != seen.freed);
    CHECK(seen.again != seen.freed);
  } else {
    CHECK(seen.held_after_free == 0);
  }
  CHECK(seen.held_at_end == 0);
}

TEST_CASE("sizes the cache does not keep go straight back") {
  const size_t sizes[] = {12, kMaxCachedBlockBytes + 8, 4096};
  for (size_t n : sizes) {
    CAPTURE(n);
    size_t held = 1;
    OnFreshThread([n, &held] {
      FreeHeapBlock(::operator new(n), n);
      held = HeapBlockCacheBytes();
    });
    CHECK(held == 0);
  }
}

TEST_CASE("the size-returning request grants a cached block exactly, else what was granted") {
  struct Seen {
    KVTx_sized_ptr_t first;
    KVTx_sized_ptr_t reused;
    KVTx_sized_ptr_t odd;
  } seen{};
  OnFreshThread([&seen] {
    seen.first = AllocateHeapBlockAtLeast(96);
    FreeHeapBlock(seen.first.p, seen.first.n);
    seen.reused = AllocateHeapBlockAtLeast(96);
    seen.odd = AllocateHeapBlockAtLeast(20);
    FreeHeapBlock(seen.reused.p, seen.reused.n);
    ::operator delete(seen.odd.p, seen.odd.n);
  });
  CHECK(seen.first.n >= 96);
  CHECK(seen.odd.n >= 20);
  if constexpr (kHeapBlockCacheEnabled) {
    CHECK(seen.reused.p == seen.first.p);
    CHECK(seen.reused.n == 96);
  }
}

TEST_CASE("a block made on one thread and freed on another joins the freeing thread's cache") {
  constexpr int kBlocks = 100;
  std::vector<void*> made(kBlocks);
  size_t maker_holds = 1;
  OnFreshThread([&] {
    for (void*& p : made) p = AllocateHeapBlock(48);
    maker_holds = HeapBlockCacheBytes();
  });
  size_t freer_holds = 0;
  int served_from_cache = 0;
  OnFreshThread([&] {
    for (void* p : made) FreeHeapBlock(p, 48);
    freer_holds = HeapBlockCacheBytes();
    std::vector<void*> again(kBlocks);
    for (void*& p : again) p = AllocateHeapBlock(48);
    for (void* p : again) {
      for (void* m : made) served_from_cache += p == m ? 1 : 0;
    }
    for (void* p : again) FreeHeapBlock(p, 48);
  });
  CHECK(maker_holds == 0);
  if constexpr (kHeapBlockCacheEnabled) {
    CHECK(freer_holds == kBlocks * (48 + kHeapBlockCacheSlotBytes));
    CHECK(served_from_cache == kBlocks);
  } else {
    CHECK(freer_holds == 0);
  }
}

TEST_CASE("a full cache turns blocks away, and gives back what no request reached") {
  if constexpr (!kHeapBlockCacheEnabled) return;
  constexpr size_t kBig = kMaxCachedBlockBytes;
  constexpr size_t kEach = kBig + kHeapBlockCacheSlotBytes;
  constexpr size_t kFit = kHeapBlockCacheCapBytes / kEach;
  struct Seen {
    size_t full;
    size_t after_free_burst;
    size_t after_first_period;
    size_t after_second_period;
    void* kept;
    void* served;
  } seen{};
  OnFreshThread([&seen] {
    std::vector<void*> blocks(kFit + 3);
    for (void*& p : blocks) p = ::operator new(kBig);
    for (size_t i = 0; i < kFit; ++i) FreeHeapBlock(blocks[i], kBig);
    seen.full = HeapBlockCacheBytes();
    // Nothing asked of the cache since it started: one more block is turned away.
    FreeHeapBlock(blocks[kFit], kBig);
    seen.after_free_burst = HeapBlockCacheBytes();
    // Requests of another size; every block held came in since the cache was last full, so
    // none is judged yet, and the next is turned away too.
    std::vector<void*> small(4);
    for (void*& p : small) p = AllocateHeapBlock(32);
    FreeHeapBlock(blocks[kFit + 1], kBig);
    seen.after_first_period = HeapBlockCacheBytes();
    // One block of the big size is asked for and comes back: all the others lay below
    // anything asked since, and go back when the next block finds the cache full.
    FreeHeapBlock(AllocateHeapBlock(kBig), kBig);
    seen.kept = blocks[kFit + 2];
    FreeHeapBlock(blocks[kFit + 2], kBig);
    seen.after_second_period = HeapBlockCacheBytes();
    seen.served = AllocateHeapBlock(kBig);
    FreeHeapBlock(seen.served, kBig);
    for (void* p : small) FreeHeapBlock(p, 32);
  });
  CHECK(seen.full == kFit * kEach);
  CHECK(seen.after_free_burst == kFit * kEach);
  CHECK(seen.after_first_period == kFit * kEach);
  CHECK(seen.after_second_period == 2 * kEach);
  CHECK(seen.served == seen.kept);
}

// Destroyed on its thread after the cache has been emptied for the thread's end (thread-local
// objects end in the reverse order of their construction, and this one is made first).
struct LateFree {
  bool armed = false;
  size_t* held;
  ~LateFree() {
    if (!armed) return;
    FreeHeapBlock(::operator new(64), 64);
    *held = HeapBlockCacheBytes();
  }
};

TEST_CASE("blocks freed after a thread's cache was emptied at its end go straight back") {
  size_t held_late = 1;
  size_t held_before_end = 0;
  OnFreshThread([&] {
    static thread_local LateFree late;
    late.held = &held_late;
    late.armed = true;
    FreeHeapBlock(::operator new(64), 64);
    held_before_end = HeapBlockCacheBytes();
  });
  CHECK(held_before_end == (kHeapBlockCacheEnabled ? 64 + kHeapBlockCacheSlotBytes : 0));
  CHECK(held_late == 0);
}

// A packed run parsed into a heap message keeps a block of its values' size, not of the
// reading's reserve; a second run of the field grows it and keeps the new size too.
TEST_CASE("packed runs parsed into heap messages keep blocks of their size") {
  using kvt::schematest::gen::RepeatedUnpackedShort;
  enum Field { kU32, kBool, kI64 };
  struct Case {
    const char* name;
    Field field;
    std::vector<int> runs;  // values per run of one-byte varints (0 or 1 for booleans)
    int size;
    int capacity;
  };
  const Case cases[] = {
      {"uint32: one run of 2, inline", kU32, {2}, 2, 2},
      {"uint32: one run of 5", kU32, {5}, 5, 6},
      {"uint32: one run of 40", kU32, {40}, 40, 40},
      {"uint32: one run of 200, a two-byte length", kU32, {200}, 200, 200},
      {"uint32: one run of 300, beyond the room on the stack", kU32, {300}, 300, 300},
      {"uint32: runs of 5 and 3", kU32, {5, 3}, 8, 8},
      {"bool: one run of 5, an 8-byte block", kBool, {5}, 5, 8},
      {"bool: one run of 20", kBool, {20}, 20, 24},
      {"int64: one run of 3", kI64, {3}, 3, 3},
      {"int64: one run of 9", kI64, {9}, 9, 9},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // pu32 (19), pb (16), pi64 (18), length-delimited, on two-byte tags.
    const char tag = c.field == kU32 ? '\x9A' : c.field == kBool ? '\x82' : '\x92';
    const uint32_t modulus = c.field == kBool ? 2 : 128;
    std::string wire;
    uint32_t next = 0;
    for (int n : c.runs) {
      wire += tag;
      wire += '\x01';
      for (uint32_t length = static_cast<uint32_t>(n);; length >>= 7) {
        wire += static_cast<char>(length < 0x80 ? length : (length & 0x7F) | 0x80);
        if (length < 0x80) break;
      }
      for (int i = 0; i < n; ++i) wire += static_cast<char>(next++ % modulus);
    }
    // Other fields after the runs, so that they lie whole in the parser's buffer.
    for (int i = 0; i < 20; ++i) wire += std::string("\x10\x01", 2);  // i32 (2) = 1
    for (int round = 0; round < 2; ++round) {
      auto* msg = new RepeatedUnpackedShort;
      REQUIRE(msg->ParseFromString(wire));
      std::vector<uint64_t> values;
      int capacity = 0;
      if (c.field == kU32) {
        values.assign(msg->pu32().begin(), msg->pu32().end());
        capacity = msg->pu32().Capacity();
      } else if (c.field == kBool) {
        values.assign(msg->pb().begin(), msg->pb().end());
        capacity = msg->pb().Capacity();
      } else {
        values.assign(msg->pi64().begin(), msg->pi64().end());
        capacity = msg->pi64().Capacity();
      }
      REQUIRE(values.size() == static_cast<size_t>(c.size));
      for (int i = 0; i < c.size; ++i) CHECK(values[i] == static_cast<uint64_t>(i % modulus));
      CHECK(capacity == c.capacity);
      delete msg;
    }
  }
}

}  // namespace
