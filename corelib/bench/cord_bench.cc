// Appending many small pieces to a Cord against a std::string in the same run: the cord must
// stay linear and within a small factor of the string (the goal: within 3x of it at one
// million pieces). Two sizes show the growth.

#include "corelib/strings/cord.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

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
