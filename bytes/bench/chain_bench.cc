// A million appends of 16-byte pieces: a Chain against the core library's Cord, timed in the
// same run. The chain must be no slower.
//
// Where the time goes: both copy the piece into the spare room of their last block. The chain
// reaches that block through its array's last slot, the cord through every level of its tree
// and then raises each level's length, so the chain takes some 55 instructions an append to
// the cord's 90, about 0.6x its time.

#include "bytes/plenko/base/chain.h"
#include "corelib/strings/cord.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>
#include <malloc.h>

namespace {

constexpr char kPiece[] = "0123456789abcdef";  // 16 bytes
constexpr size_t kPieces = 1000000;

size_t AppendToChain() {
  KVTx_plenko::Chain chain;
  for (size_t i = 0; i != kPieces; ++i) chain.Append(KVTx_corex::string_view(kPiece, 16));
  return chain.size();
}

size_t AppendToCord() {
  KVTx_corex::Cord cord;
  for (size_t i = 0; i != kPieces; ++i) cord.Append(KVTx_corex::string_view(kPiece, 16));
  return cord.size();
}

TEST_CASE("appending 16-byte pieces to a chain and to a cord") {
  // Both sides allocate and free some 16 MB per round. The C library's allocator moves its
  // mmap and trim thresholds as blocks are freed, so depending on where it stands a round pays
  // for fresh pages from the kernel or not, and the ratio flipped between 0.7 and 1.8 from one
  // process to the next. Pinned thresholds give both sides the steady heap of a running process.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  REQUIRE(AppendToChain() == 16 * kPieces);
  REQUIRE(AppendToCord() == 16 * kPieces);
  kvt::bench::Compare(
      "Chain: 1,000,000 appends of 16 bytes", "Cord: the same appends",
      kvt::bench::Goal::Faster(1.0), [] { kvt::bench::DoNotOptimize(AppendToChain()); },
      [] { kvt::bench::DoNotOptimize(AppendToCord()); });
}

}  // namespace
