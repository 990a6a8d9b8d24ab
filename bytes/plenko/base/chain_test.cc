/*
 * Checks a chain of bytes from inline contents up to many blocks, both for the bytes it holds and
 * for how it stores them. Many tests build an exact layout with ChainTestPeer::FromBlocks(), run
 * public operations, then compare ToString() with a separately built string and inspect sizes,
 * addresses and reference counts through ChainTestPeer::Blocks(). An equal address means that a
 * block was shared or written in place. Block details are snapshots, so tests read them before an
 * operation when the earlier layout matters. Extra chains such as `sharer` exist to hold a second
 * reference, which rules out in-place changes.
 */
#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_details.h"
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/base/external_ref.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <iomanip>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_plenko {
namespace kvt_base_chain_test {

using BlockInfo = ChainTestPeer::BlockInfo;

std::string Dump(const Chain& chain) {
  std::ostringstream out;
  chain.DumpStructure(out);
  return out.str();
}

std::vector<size_t> BlockSizes(const Chain& chain) {
  std::vector<size_t> sizes;
  for (const BlockInfo& block : ChainTestPeer::Blocks(chain)) sizes.push_back(block.size);
  return sizes;
}

// Sixteen bytes are the inline limit. The next byte moves all 17 into a block with a capacity of
// at least 256, so that further small appends don't allocate again.
TEST_CASE("short contents stay inline and the seventeenth byte makes one block") {
  Chain chain;
  chain.Append(std::string(16, 'a'));
  CHECK(ChainTestPeer::IsShortData(chain));
  chain.Append("b");
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
  REQUIRE(blocks.size() == 1);
  CHECK(blocks[0].size == 17);
  CHECK(blocks[0].capacity >= 256);
  CHECK(chain.ToString() == std::string(16, 'a') + "b");

  Chain appended_at_once;
  appended_at_once.Append(std::string(17, 'x'));
  // Pins the exact dump text. 17 bytes used and 239 free make a block of 256; the reported memory
  // is larger because it covers more than the contents.
  CHECK(Dump(appended_at_once) ==
        "chain {\n  size: 17 memory: 328\n  block { size: 17 space_after: 239 }\n}\n");
}

TEST_CASE("block sizes follow the chain's growth and the expected size") {
  Chain expected;
  expected.Append(std::string(20, 'e'), Chain::Options().set_expected_size(1000));
  REQUIRE(ChainTestPeer::Blocks(expected).size() == 1);
  CHECK(ChainTestPeer::Blocks(expected)[0].capacity >= 1000);

  // Without an expectation each new block is about as large as everything before it.
  Chain grown;
  for (int i = 0; i < 100; ++i) grown.Append(std::string(1000, 'g'));
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(grown);
  // 100 appends of 1000 bytes must not make 100 blocks. Growing with the chain keeps the count
  // below 12, while the cap of 65536 bounds a single block, so the 100000 bytes need at least two.
  CHECK(blocks.size() < 12);
  for (const BlockInfo& block : blocks) CHECK(block.capacity <= 65536);
  CHECK(grown.size() == 100000);
}

TEST_CASE("an append is written into the last block only when that block alone owns room") {
  const std::string piece = "0123456789abcdef";
  enum class Last { kRoomy, kNearlyFull, kShared, kExternal };
  struct Case {
    const char* name;
    Last last;
    bool in_place;
  };
  const Case cases[] = {
      {"an internal block with room", Last::kRoomy, true},
      {"an internal block with less room than the piece", Last::kNearlyFull, false},
      {"a block another chain holds", Last::kShared, false},
      {"an external block", Last::kExternal, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Chain chain = ChainTestPeer::FromBlocks({std::string(300, 'a')}, 1000);
    Chain sharer;
    // Fills the block until exactly 5 bytes are free. The 16-byte piece then splits: 5 bytes
    // complete this block and 11 go into a new one.
    if (c.last == Last::kNearlyFull) {
      chain.Append(std::string(ChainTestPeer::Blocks(chain)[0].space_after - 5, 'b'));
    }
    if (c.last == Last::kShared) sharer = chain;
    if (c.last == Last::kExternal) ExternalRef(std::string(1000, 'e')).AppendTo(chain);
    const std::string before = chain.ToString();
    // Taken after the setup and before the append, so that the block address and size can be
    // compared across it. The REQUIRE confirms that the setup produced the kind of last block the
    // case is about.
    const BlockInfo last = ChainTestPeer::Blocks(chain).back();
    REQUIRE(last.external == (c.last == Last::kExternal));

    chain.Append(piece);

    CHECK(chain.ToString() == before + piece);
    CHECK(chain.size() == before.size() + piece.size());
    const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
    CHECK((blocks.back().block == last.block) == c.in_place);
    if (c.in_place) CHECK(blocks.back().size == last.size + piece.size());
    if (c.last == Last::kNearlyFull) {
      // The room left is filled before a new block takes the rest.
      REQUIRE(blocks.size() == 2);
      CHECK(blocks[0].space_after == 0);
      CHECK(blocks[1].size == piece.size() - 5);
    }
    // The shared block may have free room, but writing there would touch memory that `sharer` also
    // holds, so its contents must stay as they were.
    if (c.last == Last::kShared) CHECK(sharer.ToString() == std::string(300, 'a'));
  }
}

TEST_CASE("a buffer of zero minimum length never allocates next to a shared block") {
  Chain chain(std::string(300, 's'));
  const Chain sharer = chain;
  // The last block has two owners, so its free room can't be handed out for writing. As the
  // minimum length is 0, an empty buffer is a valid answer and better than allocating for the 10
  // bytes that were only wished for.
  const std::span<char> buffer = chain.AppendBuffer(0, 0, 10);
  CHECK(buffer.empty());
  CHECK(ChainTestPeer::Blocks(chain).size() == 1);
  CHECK(chain.size() == 300);
}

TEST_CASE("removing a suffix of a shared block copies small remnants and shares large ones") {
  struct Case {
    const char* name;
    bool with_block_before;
    size_t kept;
    bool shared;
  };
  // The limits depend on what stands before the block. After another block, a remnant of 256 bytes
  // stays shared and 255 are copied. As the only block, 17 bytes stay shared, while 16 fit inline
  // and need no block at all.
  const Case cases[] = {
      {"after another block, 256 kept", true, 256, true},
      {"after another block, 255 kept", true, 255, false},
      {"only block, 17 kept", false, 17, true},
      {"only block, 16 kept", false, 16, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Chain chain =
        c.with_block_before ? ChainTestPeer::FromBlocks({std::string(300, 'a')}) : Chain();
    Chain tail = ChainTestPeer::FromBlocks({std::string(1000, 'b')});
    const Chain keeps_tail_shared = tail;
    chain.Append(tail);
    const char* const tail_data = ChainTestPeer::Blocks(tail)[0].data;

    chain.RemoveSuffix(1000 - c.kept);
    CHECK(chain.size() == (c.with_block_before ? 300 : 0) + c.kept);
    const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
    // Removing a suffix doesn't move the start of the data, so an equal address means the block is
    // still shared. Blocks() can be empty when the remnant went inline, hence the test before
    // back().
    CHECK((!blocks.empty() && blocks.back().data == tail_data) == c.shared);
    CHECK(chain.ToString() ==
          (c.with_block_before ? std::string(300, 'a') : "") + std::string(c.kept, 'b'));
  }
}

TEST_CASE("removing a prefix merges the two small blocks left at the front") {
  Chain chain = ChainTestPeer::FromBlocks({std::string(300, 'a'), "bc", std::string(300, 'd')});
  // Leaves 10 of the first 300 bytes. Together with "bc" they make one block of 12, while the last
  // block keeps its size.
  chain.RemovePrefix(290);
  CHECK(BlockSizes(chain) == std::vector<size_t>{12, 300});
  CHECK(chain.ToString() == std::string(10, 'a') + "bc" + std::string(300, 'd'));

  Chain short_chain("0123456789");
  short_chain.RemovePrefix(4);
  CHECK(short_chain.ToString() == "456789");
  // Removing exactly the whole size is allowed and leaves an empty chain; the limit is crossed
  // only by one byte more.
  short_chain.RemovePrefix(6);
  CHECK(short_chain.empty());
}

// The first case, on inline data, matches the whole message with its operands, 4 to remove against
// 3 present. The second does the same to a chain of 40 bytes, too long to be inline, and matches
// only the explanation.
TEST_CASE("removing more than the size is a fatal precondition failure") {
  KVT_CHECK_DEATH(
      {
        Chain chain("abc");
        chain.RemovePrefix(chain.size() + 1);
      },
      "Check failed in void KVTx_plenko::Chain::RemovePrefix(size_t, Options): length <= size() "
      "(4 vs. 3); Failed precondition of Chain::RemovePrefix(): length to remove greater than "
      "current size");
  KVT_CHECK_DEATH(
      {
        Chain chain(std::string(40, 'x'));
        chain.RemoveSuffix(41);
      },
      "length to remove greater than current size");
}

TEST_CASE("comparison skips empty blocks and orders bytes as unsigned") {
  const Chain with_empty = ChainTestPeer::FromBlocks({"a", "", "b"});
  CHECK(Chain::Compare(with_empty, "ab") == 0);
  CHECK(Chain::Compare(with_empty, "abc") == -1);
  CHECK(Chain::Compare(with_empty, "a") == 1);
  // 'b' is 0x62 and must sort below 0xff. As a signed char, 0xff would be -1 and the order would
  // turn round.
  CHECK(Chain::Compare(with_empty, "a\xff") == -1);
  CHECK(Chain::Compare(with_empty, Chain("ab")) == 0);
  // The first two bytes are equal, so the longer chain is the greater one.
  CHECK(Chain::Compare(Chain("ab\x80"), with_empty) == 1);
  CHECK(Chain::Compare(Chain(), Chain()) == 0);
}

TEST_CASE("positions are found in every form of the chain") {
  struct Case {
    const char* name;
    Chain chain;
  };
  Case cases[] = {
      {"empty", Chain()},
      {"short data", Chain("0123456789")},
      {"two inline blocks", ChainTestPeer::FromBlocks({"01234", "56789"})},
      {"heap array", ChainTestPeer::FromBlocks({"0", "12", "", "345", "6789"})},
  };
  for (Case& c : cases) {
    CAPTURE(c.name);
    const std::string contents = c.chain.ToString();
    const auto [end, end_index] = c.chain.BlockAndCharIndex(c.chain.size());
    // The position just past the last byte maps to the end iterator with index 0, not to the last
    // block with an index equal to its size. For the empty chain this is the only valid position.
    CHECK(end == c.chain.blocks().end());
    CHECK(end_index == 0);
    for (size_t i = 0; i < contents.size(); ++i) {
      const auto [block, index] = c.chain.BlockAndCharIndex(i);
      // Rules out landing on an empty block. In the heap array case, position 3 follows "0" and
      // "12" and must give index 0 in "345", not the empty block before it.
      REQUIRE(index < (*block).size());
      CHECK((*block)[index] == contents[i]);
      CHECK(block.CharIndexInChainInternal() + index == i);
    }
  }
}

TEST_CASE("flattening drops empty end blocks before copying anything") {
  Chain chain = ChainTestPeer::FromBlocks({"", std::string(300, 'f')});
  const char* const data = ChainTestPeer::Blocks(chain)[1].data;
  const string_view flat = chain.Flatten();
  // The view points into the existing block: once the empty one is gone, a single block is left
  // and is already flat. Three blocks of content, as below, have to be copied into one.
  CHECK(flat.data() == data);
  CHECK(flat.size() == 300);

  Chain pieces = ChainTestPeer::FromBlocks({"ab", "cd", "ef"});
  CHECK(pieces.Flatten() == "abcdef");
  CHECK(ChainTestPeer::Blocks(pieces).size() == 1);
}

TEST_CASE("copies share blocks and never change each other") {
  const Chain source = ChainTestPeer::FromBlocks(
      {std::string(300, 'a'), std::string(300, 'b'), std::string(300, 'c')}, 1000);
  Chain copy = source;
  for (const BlockInfo& block : ChainTestPeer::Blocks(source)) CHECK(block.ref_count == 2);
  // The end blocks have two owners, so neither addition may be written into them, whatever room
  // they have. The copy grows by 4 + 4 to 908 bytes and the source stays at 900.
  copy.Append("tail");
  copy.Prepend("head");
  CHECK(source.ToString() == std::string(300, 'a') + std::string(300, 'b') + std::string(300, 'c'));
  CHECK(copy.size() == 908);
}

TEST_CASE("a string held by the only block moves out without a copy") {
  std::string text(1000, 't');
  // At 1000 characters the string keeps its text on the heap, so a move hands over the buffer and
  // the address survives. It must do so twice: into the chain and out again.
  const char* const data = text.data();
  Chain chain;
  ExternalRef(std::move(text)).AppendTo(chain);
  std::string out;
  std::move(chain).AppendTo(out);
  CHECK(out.data() == data);
  CHECK(out == std::string(1000, 't'));
  CHECK(chain.empty());

  Chain copied;
  copied.Append(std::string(1000, 'u'));
  // The target already has content and the chain holds plain bytes, not a string, so here the
  // bytes are appended behind the "x".
  std::string appended = "x";
  std::move(copied).AppendTo(appended);
  CHECK(appended == "x" + std::string(1000, 'u'));
}

TEST_CASE("a held string dumps as an external block; its own hook shows its capacity") {
  Chain chain;
  ExternalRef(std::string(1000, 't')).AppendTo(chain);
  CHECK(Dump(chain).find("block { size: 1000 [external] { } }") != std::string::npos);

  const std::string held(300, 'h');
  std::ostringstream out;
  PlenkoDumpStructure(&held, out);
  // The expected capacity is asked of the string itself, since libraries may round it differently.
  CHECK(out.str() == "[string] { capacity: " + std::to_string(held.capacity()) + " }");
}

TEST_CASE("stream output honours width, fill and adjustment") {
  const Chain chain = ChainTestPeer::FromBlocks({"ab", "c"});
  std::ostringstream right;
  // The width applies to the whole chain, not to its first block: 3 bytes in a width of 6 get 3
  // fill characters. The "|" printed next shows that the width was reset, as it would be padded
  // otherwise.
  right << std::setw(6) << std::setfill('*') << chain << "|";
  CHECK(right.str() == "***abc|");
  std::ostringstream left;
  left << std::left << std::setw(5) << chain << "|";
  CHECK(left.str() == "abc  |");
}

TEST_CASE("prepending and appending bytes keep their order across blocks") {
  Chain chain;
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    // Lengths vary between 0 and 499 without a simple pattern, starting with an empty piece at i =
    // 0, so inline data, small merges and new blocks all come up. Even steps append and odd steps
    // prepend.
    const std::string piece(static_cast<size_t>(i * 37 % 500), static_cast<char>('a' + i % 26));
    if (i % 2 == 0) {
      chain.Append(piece);
      expected += piece;
    } else {
      chain.Prepend(piece);
      expected.insert(0, piece);
    }
  }
  CHECK(chain.ToString() == expected);
  Chain moved = std::move(chain);
  CHECK(moved.ToString() == expected);
  CHECK(chain.empty());
  swap(moved, chain);
  CHECK(chain.ToString() == expected);
}

TEST_CASE("chains sharing blocks are used from several threads") {
  Chain shared;
  for (int i = 0; i < 8; ++i) shared.Append(std::string(5000, static_cast<char>('a' + i)));
  const std::string expected = shared.ToString();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared, &expected] {
      for (int round = 0; round < 50; ++round) {
        // Four threads copy `shared` at once and never modify it, so the only concurrent changes
        // to its blocks are to reference counts. Later edits act on chains local to the thread.
        Chain mine = shared;
        mine.Append(std::string(100, 'z'));
        mine.RemovePrefix(3000);
        Chain other;
        other.Append(mine);
        // Takes off the 100 'z' bytes added above. What remains is the 40000 shared bytes without
        // the first 3000, that is 37000, which the Cord must also report after taking the blocks
        // over.
        other.RemoveSuffix(100);
        CHECK(other.ToString() == expected.substr(3000));
        Cord cord(std::move(other));
        CHECK(cord.size() == expected.size() - 3000);
      }
    });
  }
  // The threads refer to `shared` and `expected` on this stack, and destroying a thread that
  // wasn't joined terminates the program, so all must finish before the last check and the return.
  for (std::thread& thread : threads) thread.join();
  CHECK(shared.ToString() == expected);
}

}  // namespace kvt_base_chain_test
}  // namespace KVTx_plenko
