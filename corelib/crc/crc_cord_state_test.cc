/*
 * Tests of the checksum state through its public interface: the empty state, removal of a prefix,
 * sharing between copies, moves and poisoning. Expected values come from computing the checksum
 * directly over the same bytes, so derived results are compared with an independent calculation.
 */
#include "corelib/crc/crc_cord_state.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_corex::crc_internal {
namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  // The values run 3, 10, 17 and so on, modulo 256. As 7 is odd, they repeat only after 256 bytes,
  // so the 100 bytes used below all differ and a wrong offset changes the input.
  for (size_t i = 0; i != n; ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST_CASE("a new state has no checksum and no prefixes") {
  CrcCordState state;
  CHECK(state.Checksum() == crc32c_t{0});
  CHECK(state.rep().prefix_crc.empty());
  CHECK(state.IsNormalized());
}

TEST_CASE("the checksum of the data after a removed prefix is derived from the prefixes") {
  const std::string data = Bytes(100);
  CrcCordState state;
  state.mutable_rep()->prefix_crc.emplace_back(100, ComputeCrc32c(data));
  state.mutable_rep()->removed_prefix =
      CrcCordState::PrefixCrc(40, ComputeCrc32c(string_view(data).substr(0, 40)));

  const crc32c_t rest = ComputeCrc32c(string_view(data).substr(40));
  CHECK(state.Checksum() == rest);
  // 100 recorded bytes less the 40 removed.
  CHECK(state.NormalizedPrefixCrcAtNthChunk(0).length == 60);
  CHECK(state.NormalizedPrefixCrcAtNthChunk(0).crc == rest);

  // Copies share until one is written to.
  CrcCordState copy = state;
  copy.Normalize();
  CHECK(copy.IsNormalized());
  REQUIRE(copy.rep().prefix_crc.size() == 1);
  CHECK(copy.rep().prefix_crc[0].length == 60);
  CHECK(copy.rep().prefix_crc[0].crc == rest);
  CHECK(copy.rep().removed_prefix.length == 0);
  CHECK(copy.rep().removed_prefix.crc == crc32c_t{0});
  CHECK(copy.Checksum() == rest);

  // Normalize() on the copy had to detach it first; the original keeps its prefix and its 100-byte
  // entry.
  CHECK_FALSE(state.IsNormalized());
  CHECK(state.rep().prefix_crc[0].length == 100);
  CHECK(state.Checksum() == rest);
}

TEST_CASE("a moved-from state is empty and usable") {
  CrcCordState state;
  state.mutable_rep()->prefix_crc.emplace_back(9, ComputeCrc32c("123456789"));
  CrcCordState moved = std::move(state);
  // 0xE3069283 is the standard CRC-32C check value for the text "123456789".
  CHECK(moved.Checksum() == crc32c_t{0xE3069283u});
  // The moved-from state shares the empty representation; writing to it copies that first.
  CHECK(state.Checksum() == crc32c_t{0});  // NOLINT(bugprone-use-after-move)
  state.mutable_rep()->prefix_crc.emplace_back(1, crc32c_t{5});
  CHECK(state.Checksum() == crc32c_t{5});
  CrcCordState other;
  other = std::move(moved);
  CHECK(other.Checksum() == crc32c_t{0xE3069283u});
  // The assignment above already emptied `moved`, so this moves from a moved-from state, which
  // must again yield an empty one.
  CHECK(CrcCordState(std::move(moved)).Checksum() == crc32c_t{0});
}

TEST_CASE("poisoning makes the checksum disagree with the data") {
  CrcCordState empty;
  empty.Poison();
  CHECK(empty.Checksum() == crc32c_t{1});

  const crc32c_t real = ComputeCrc32c("123456789");
  CrcCordState state;
  state.mutable_rep()->prefix_crc.emplace_back(9, real);
  // Sharing the representation here forces Poison() to copy before scrambling, which the last
  // check confirms.
  const CrcCordState before = state;
  state.Poison();
  CHECK(state.Checksum() != real);
  CHECK(before.Checksum() == real);
}

}  // namespace
}  // namespace KVTx_corex::crc_internal
