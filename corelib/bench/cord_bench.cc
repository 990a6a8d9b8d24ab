// Appending many small pieces to a Cord against a std::string in the same run: the cord must
// stay linear and within a small factor of the string (the goal: within 3x of it at one
// million pieces). Two sizes show the growth.
//
// Where the time goes: the string copies 16 bytes and now and then doubles, about 2 ns an
// append; the cord finds its tail flat from the root (the last edge and an unshared check per
// level, two levels at a million pieces), then raises each level's length: some 90
// instructions and 4 ns an append, about 2.1x the string. The walk is the floor the tree's
// layout sets. Run inside the general append path's frame the same walk took 5.5 ns, and
// through all of that path (sampling, checksum node, a call to the C library's memcpy) 11 ns.
// Time it on an idle core: on a core another busy process shared the ratio moved from 2.2 to 2.9.

#include "corelib/strings/cord.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>
#include <malloc.h>

#include <string>

namespace {

constexpr char kPiece[] = "0123456789abcdef";  // 16 bytes

size_t AppendToCord(size_t pieces) {
  KVTx_corex::Cord cord;
  for (size_t i = 0; i != pieces; ++i) cord.Append(KVTx_corex::string_view(kPiece, 16));
  return cord.size();
}

size_t AppendToString(size_t pieces) {
  std::string s;
  for (size_t i = 0; i != pieces; ++i) s.append(kPiece, 16);
  return s.size();
}

TEST_CASE("Appending 16-byte pieces") {
  // Both sides allocate and free some 16 MB per round. The C library's allocator moves its
  // mmap and trim thresholds as blocks are freed, so a round paid for fresh pages from the
  // kernel or not depending on what ran before: the ratio swung between 0.15 and 3.6 from one
  // process to the next. Pinned thresholds give both sides the steady heap of a running process.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  REQUIRE(AppendToCord(1000) == 16000);
  BENCHMARK("Cord: 250k pieces") {
    return AppendToCord(250000);
  };
  BENCHMARK("Cord: 1M pieces") {
    return AppendToCord(1000000);
  };
  BENCHMARK("std::string: 250k pieces") {
    return AppendToString(250000);
  };
  BENCHMARK("std::string: 1M pieces") {
    return AppendToString(1000000);
  };
  kvt::bench::Compare(
      "Cord, 1M appends of 16 bytes", "std::string", kvt::bench::Goal::Within(3.0),
      [] { kvt::bench::DoNotOptimize(AppendToCord(1000000)); },
      [] { kvt::bench::DoNotOptimize(AppendToString(1000000)); });
}

}  // namespace
