/*
 * Checks how a run of one repeated byte is cut into blocks and what comes out when it is turned
 * into chains, cords and stream output. Contents are compared with a plain std::string of the same
 * length and byte, while sharing is shown by comparing data addresses, blocks and the text of a
 * structure dump. Several lengths sit on the borders where the form of storage changes, such as 16
 * and 17 zeros or 64 and 65 other bytes.
 */
#include "bytes/plenko/base/byte_fill.h"
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/base/cord_utils.h"
#include "corelib/strings/cord_buffer.h"

#include <doctest/doctest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace KVTx_plenko {
namespace {

using BlockInfo = ChainTestPeer::BlockInfo;

// Shows how a cord's bytes are divided into chunks, which comparing contents cannot reveal.
std::vector<size_t> ChunkSizes(const Cord& cord) {
  std::vector<size_t> sizes;
  for (const KVTx_corex::string_view chunk : cord.Chunks()) sizes.push_back(chunk.size());
  return sizes;
}

TEST_CASE("fills are cut into blocks that grow with the square root of the fill") {
  struct Case {
    const char* name;
    Position size;
    char fill;
    Position blocks;
    size_t block_size;
    size_t last_block_size;
    size_t kind;  // index in the block variant: zero, small, large
  };
  // 64 bytes still fit the inline block and 65 need a buffer, while 2049 is one more than the 2
  // KiB minimum and leaves a last block of 1 byte. 1 GiB reaches the 64 KiB ceiling, so it takes
  // 2^30 / 2^16 = 16384 blocks.
  const Case cases[] = {
      {"empty", 0, 'a', 0, 0, 0, 0},
      {"64 KiB of zeros", 65536, '\0', 1, 65536, 65536, 0},
      {"64 KiB and 1 of zeros", 65537, '\0', 2, 65536, 1, 0},
      {"64 of 'a'", 64, 'a', 1, 64, 64, 1},
      {"65 of 'a'", 65, 'a', 1, 65, 65, 2},
      {"2049 of 'a'", 2049, 'a', 2, 2048, 1, 2},
      {"1 MiB of 'a'", 1 << 20, 'a', 32, 32768, 32768, 2},
      {"1 GiB of 'a'", Position{1} << 30, 'a', 16384, 65536, 65536, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const ByteFill::Blocks blocks(c.size, c.fill);
    CHECK(blocks.size() == c.blocks);
    // An empty fill has no last block, and size() - 1 would wrap around below.
    if (blocks.empty()) continue;
    CHECK(blocks.block_size() == c.block_size);
    CHECK(blocks.last_block_size() == c.last_block_size);
    CHECK(blocks.block().index() == c.kind);
    CHECK(blocks[blocks.size() - 1].bytes() == std::string(c.last_block_size, c.fill));
  }
}

TEST_CASE("an empty fill converts to nothing") {
  const ByteFill empty(0, 'x');
  CHECK(Chain(empty).empty());
  CHECK(Cord(empty).empty());
  std::ostringstream out;
  out << empty;
  CHECK(out.str().empty());
}

TEST_CASE("zero fills share the process-wide zero array") {
  const Chain first(ByteFill(65537));
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(first);
  REQUIRE(blocks.size() == 2);
  CHECK(blocks[0].data == ByteFill::ZeroBlock::Data());
  CHECK(blocks[0].size == 65536);
  CHECK(first.ToString() == std::string(65537, '\0'));

  // A whole zero block is one process-wide block.
  const Chain second(ByteFill(65536));
  // The two chains were built apart, so finding the same block in both shows that it is shared,
  // not rebuilt.
  CHECK(ChainTestPeer::Blocks(second)[0].block == blocks[0].block);

  std::ostringstream dump;
  second.DumpStructure(dump);
  CHECK(dump.str().find("[zero_fill] { }") != std::string::npos);

  const Cord cord(ByteFill(65536));
  CHECK(cord.TryFlat()->data() == ByteFill::ZeroBlock::Data());
}

TEST_CASE("a zero fill is copied into a chain up to 16 bytes and shared above") {
  Chain copied;
  ByteFill(16).AppendTo(copied);
  CHECK(ChainTestPeer::IsShortData(copied));
  CHECK(copied.ToString() == std::string(16, '\0'));

  Chain shared;
  ByteFill(17).AppendTo(shared);
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(shared);
  REQUIRE(blocks.size() == 1);
  CHECK(blocks[0].data == ByteFill::ZeroBlock::Data());
}

TEST_CASE("one buffer serves every block of a long fill") {
  const Chain chain(ByteFill(4096, 'a'));
  std::ostringstream dump;
  chain.DumpStructure(dump);
  const std::string text = dump.str();
  // The block's own count is 1 and so is left out of the text. The 2 is the count of the buffer,
  // held by both 2048-byte blocks, and no capacity appears because the whole buffer is in use.
  const std::string block = "block { size: 2048 [large_fill] { ref_count: 2 } }";
  const size_t first = text.find(block);
  REQUIRE(first != std::string::npos);
  CHECK(text.find(block, first + 1) != std::string::npos);
  CHECK(chain.ToString() == std::string(4096, 'a'));

  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
  CHECK(blocks[0].data == blocks[1].data);
}

TEST_CASE("prepending a long fill puts its short last block next to the old bytes") {
  Chain chain("old");
  ByteFill(2049, 'p').PrependTo(chain);
  CHECK(chain.ToString() == std::string(2049, 'p') + "old");
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
  REQUIRE(blocks.size() == 2);
  CHECK(blocks[0].size == 2048);
  CHECK(blocks[1].size == 4);  // the last byte of the fill, joined with "old"
}

TEST_CASE("a short fill tops up a cord's last node") {
  // Leaves at least 100 bytes of spare room in the node, so the 10 bytes fit and the cord stays
  // one chunk of 110.
  KVTx_corex::CordBuffer buffer = KVTx_corex::CordBuffer::CreateWithDefaultLimit(200);
  std::memset(buffer.data(), 'a', 100);
  buffer.SetLength(100);
  Cord cord;
  cord.Append(std::move(buffer));
  ByteFill(10, 'b').AppendTo(cord);
  CHECK(ChunkSizes(cord) == std::vector<size_t>{110});
  CHECK(cord == std::string(100, 'a') + std::string(10, 'b'));
}

TEST_CASE("fills convert to cords and streams byte for byte") {
  struct Case {
    Position size;
    char fill;
  };
  const Case cases[] = {{5, 'x'}, {15, '\0'}, {16, '\0'}, {600, '\0'}, {2048, 'y'}, {70000, 'z'}};
  for (const Case& c : cases) {
    CAPTURE(c.size);
    const std::string expected(c.size, c.fill);
    CHECK(Cord(ByteFill(c.size, c.fill)) == expected);
    Cord appended("head");
    ByteFill(c.size, c.fill).AppendTo(appended);
    CHECK(appended == "head" + expected);
    Cord prepended("tail");
    ByteFill(c.size, c.fill).PrependTo(prepended);
    CHECK(prepended == expected + "tail");
    // Assigning must drop this text, whether the fill is shorter, such as 5 bytes, or longer, such
    // as 70000.
    Cord assigned("previous contents that are long enough to be a node of their own");
    ByteFill(c.size, c.fill).AssignTo(assigned);
    CHECK(assigned == expected);
    Chain chain("head");
    // The 4 counts the bytes of the head, so the hint is the exact final size.
    ByteFill(c.size, c.fill).AppendTo(chain, Chain::Options().set_expected_size(c.size + 4));
    CHECK(chain.ToString() == "head" + expected);
    std::ostringstream out;
    out << ByteFill(c.size, c.fill);
    CHECK(out.str() == expected);
  }
}

}  // namespace
}  // namespace KVTx_plenko
