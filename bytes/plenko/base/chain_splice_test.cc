// Every case runs twice: sharing the source (a constant reference) and taking it over (an
// rvalue). The seam decisions must not depend on which.

#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_test_peer.h"

#include <doctest/doctest.h>

#include <string>
#include <utility>
#include <vector>

namespace KVTx_plenko {
namespace {

using BlockInfo = ChainTestPeer::BlockInfo;

// With kShare the source stays with its owner; with kPass it is consumed. The tests loop over both
// with the same expected layout, and expectations differ only where the source or a reference
// count is checked afterwards.
enum class Ownership { kShare, kPass };
constexpr Ownership kBothOwnerships[] = {Ownership::kShare, Ownership::kPass};

const char* Name(Ownership ownership) {
  return ownership == Ownership::kShare ? "sharing" : "passing ownership";
}

// The cast to const makes the call bind to the constant-reference overload, and std::move to the
// rvalue one. After kPass the source can be empty, so callers must record its contents and block
// addresses beforehand.
void Splice(Chain& dest, Chain& src, Ownership ownership, bool prepend) {
  if (ownership == Ownership::kShare) {
    prepend ? dest.Prepend(static_cast<const Chain&>(src))
            : dest.Append(static_cast<const Chain&>(src));
  } else {
    prepend ? dest.Prepend(std::move(src)) : dest.Append(std::move(src));
  }
}

// Same dispatch for a single block. `src` holds a reference of its own, which kShare leaves with
// it and kPass hands over; the reference count check on a large block rests on this.
void Splice(Chain& dest, Chain::Block& src, Ownership ownership, bool prepend) {
  if (ownership == Ownership::kShare) {
    prepend ? dest.Prepend(static_cast<const Chain::Block&>(src))
            : dest.Append(static_cast<const Chain::Block&>(src));
  } else {
    prepend ? dest.Prepend(std::move(src)) : dest.Append(std::move(src));
  }
}

// Needed besides ToString(), which reads the same whether a seam was merged, left as two blocks or
// given an extra empty one.
std::vector<size_t> BlockSizes(const Chain& chain) {
  std::vector<size_t> sizes;
  for (const BlockInfo& block : ChainTestPeer::Blocks(chain)) sizes.push_back(block.size);
  return sizes;
}

std::string S(size_t n, char c) {
  return std::string(n, c);
}

TEST_CASE("a small source block goes into a small owned seam block with room") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    Chain appended;
    appended.Append(S(30, 'd'));
    // Recorded before the splice: an equal address afterwards shows that the 40 bytes were written
    // behind the 30 already there, rather than both being copied into a new block.
    const char* const appended_data = ChainTestPeer::Blocks(appended)[0].data;
    Chain src(S(40, 's'));
    Splice(appended, src, ownership, false);
    CHECK(BlockSizes(appended) == std::vector<size_t>{70});
    CHECK(ChainTestPeer::Blocks(appended)[0].data == appended_data);
    CHECK(appended.ToString() == S(30, 'd') + S(40, 's'));

    Chain prepended;
    prepended.Prepend(S(30, 'd'));
    Chain prepended_src(S(40, 's'));
    Splice(prepended, prepended_src, ownership, true);
    CHECK(BlockSizes(prepended) == std::vector<size_t>{70});
    CHECK(prepended.ToString() == S(40, 's') + S(30, 'd'));
  }
}

TEST_CASE("an empty source block at the seam is dropped unless it is the only one") {
  struct Case {
    const char* name;
    bool prepend;
    Chain dest;
    Chain src;
    std::vector<size_t> sizes;
  };
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    // Built anew for each ownership, because splicing changes `dest` and can consume `src`. A
    // source of {"", 300 bytes} adds one block and gives {300, 300}. A source of {""} has no other
    // block, so its empty one stays and gives {300, 0}, or {0, 300} when prepended.
    Case cases[] = {
        {"append, empty first of two",
         false,
         ChainTestPeer::FromBlocks({S(300, 'd')}),
         ChainTestPeer::FromBlocks({"", S(300, 's')}),
         {300, 300}},
        {"append, single empty",
         false,
         ChainTestPeer::FromBlocks({S(300, 'd')}),
         ChainTestPeer::FromBlocks({""}),
         {300, 0}},
        {"prepend, empty last of two",
         true,
         ChainTestPeer::FromBlocks({S(300, 'd')}),
         ChainTestPeer::FromBlocks({S(300, 's'), ""}),
         {300, 300}},
        {"prepend, single empty",
         true,
         ChainTestPeer::FromBlocks({S(300, 'd')}),
         ChainTestPeer::FromBlocks({""}),
         {0, 300}},
    };
    for (Case& c : cases) {
      CAPTURE(c.name);
      // Must be computed before Splice(), since passing ownership empties `src` and both ways
      // change `dest`.
      const std::string expected =
          c.prepend ? c.src.ToString() + c.dest.ToString() : c.dest.ToString() + c.src.ToString();
      Splice(c.dest, c.src, ownership, c.prepend);
      CHECK(BlockSizes(c.dest) == c.sizes);
      CHECK(c.dest.ToString() == expected);
    }
  }
}

TEST_CASE("two small seam blocks merge into one of their combined size") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    for (const bool prepend : {false, true}) {
      CAPTURE(prepend);
      Chain dest = ChainTestPeer::FromBlocks({"dd"});
      // Holds a second reference to the "dd" block, so the merge can't extend that block in place
      // and has to build another. This copy must still read "dd" at the end.
      const Chain keeps_dest_shared = dest;
      Chain src = prepend ? ChainTestPeer::FromBlocks({S(300, 'x'), "ss"})
                          : ChainTestPeer::FromBlocks({"ss", S(300, 'x')});
      // The large block is the one away from the seam: index 0 when prepending {300, 2}, index 1
      // when appending {2, 300}. It must be shared even though its small neighbour is copied.
      const void* const large = ChainTestPeer::Blocks(src)[prepend ? 0 : 1].block;
      const std::string expected = prepend ? src.ToString() + "dd" : "dd" + src.ToString();
      Splice(dest, src, ownership, prepend);
      const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
      REQUIRE(blocks.size() == 2);
      const BlockInfo& merged = blocks[prepend ? 1 : 0];
      const BlockInfo& shared = blocks[prepend ? 0 : 1];
      // 2 + 2 bytes. The merged block gets a capacity of just 16, unlike short data that grows
      // into a block, which gets 256 or more.
      CHECK(merged.size == 4);
      CHECK(merged.capacity == 16);
      CHECK(shared.block == large);
      CHECK(dest.ToString() == expected);
      CHECK(keeps_dest_shared.ToString() == "dd");
    }
  }
}

TEST_CASE("a block replaces an empty seam block") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    for (const bool prepend : {false, true}) {
      CAPTURE(prepend);
      Chain dest = prepend ? ChainTestPeer::FromBlocks({"", S(300, 'd')})
                           : ChainTestPeer::FromBlocks({S(300, 'd'), ""});
      const Chain holder = ChainTestPeer::FromBlocks({S(300, 'b')});
      Chain::Block block = ChainTestPeer::BlockAt(holder, 0);
      const void* const block_identity = ChainTestPeer::Blocks(holder)[0].block;
      Splice(dest, block, ownership, prepend);
      const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
      // The empty block sat at the spliced end, so keeping it would show up here as a third size
      // of 0.
      CHECK(BlockSizes(dest) == std::vector<size_t>{300, 300});
      CHECK(blocks[prepend ? 0 : 1].block == block_identity);
    }
  }
}

TEST_CASE("a small block joins short data in one block") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    for (const bool prepend : {false, true}) {
      CAPTURE(prepend);
      Chain dest("0123456789");
      const Chain holder = ChainTestPeer::FromBlocks({S(100, 'b')});
      Chain::Block block = ChainTestPeer::BlockAt(holder, 0);
      Splice(dest, block, ownership, prepend);
      const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
      REQUIRE(blocks.size() == 1);
      // 10 inline bytes + 100 from the block. Both are copied into one new block, whose capacity
      // of at least 256 leaves 146 bytes or more for later growth.
      CHECK(blocks[0].size == 110);
      CHECK(blocks[0].capacity >= 256);
      CHECK(dest.ToString() == (prepend ? S(100, 'b') + "0123456789" : "0123456789" + S(100, 'b')));
    }
  }
}

TEST_CASE("a large block is shared, not copied") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    const Chain holder = ChainTestPeer::FromBlocks({S(1000, 'b')});
    Chain::Block block = ChainTestPeer::BlockAt(holder, 0);
    Chain dest;
    Splice(dest, block, ownership, false);
    const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
    REQUIRE(blocks.size() == 1);
    CHECK(blocks[0].block == ChainTestPeer::Blocks(holder)[0].block);
    // When sharing, `holder`, `block` and `dest` each hold a reference, which makes 3. When
    // passing, `block` gives its reference to `dest`, so the count stays at 2.
    CHECK(blocks[0].ref_count == (ownership == Ownership::kShare ? 3 : 2));
  }
}

TEST_CASE("a spliced source is left whole when shared and empty when taken over") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    for (const bool prepend : {false, true}) {
      CAPTURE(prepend);
      Chain src = ChainTestPeer::FromBlocks({S(300, 'a'), S(300, 'b'), S(300, 'c')});
      const std::vector<BlockInfo> src_blocks = ChainTestPeer::Blocks(src);
      Chain dest = ChainTestPeer::FromBlocks({S(300, 'd')});
      Splice(dest, src, ownership, prepend);
      const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
      REQUIRE(blocks.size() == 4);
      // Source block i lands at i when prepended, and at i + 1 when appended because the block of
      // `dest` comes first. Equal addresses rule out copying for blocks of 300 bytes.
      for (size_t i = 0; i < 3; ++i)
        CHECK(blocks[prepend ? i : i + 1].block == src_blocks[i].block);
      // Sharing leaves all 3 * 300 bytes in `src`, with one reference from each chain. Passing
      // must leave no blocks behind, not even empty ones.
      if (ownership == Ownership::kShare) {
        CHECK(src.size() == 900);
        for (const BlockInfo& block : ChainTestPeer::Blocks(src)) CHECK(block.ref_count == 2);
      } else {
        CHECK(src.empty());
        CHECK(ChainTestPeer::Blocks(src).empty());
      }
    }
  }
}

TEST_CASE("a small block prepended to short data ends at the end of its block") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    Chain dest("abc");
    Chain src(S(40, 's'));
    Splice(dest, src, ownership, true);
    const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(dest);
    REQUIRE(blocks.size() == 1);
    // The 40 + 3 bytes end flush with the block, so whatever room it has left lies in front of
    // them, where the next prepend needs it.
    CHECK(blocks[0].space_after == 0);
    CHECK(dest.ToString() == S(40, 's') + "abc");
  }
}

TEST_CASE("a chain spliced into itself doubles") {
  for (const Ownership ownership : kBothOwnerships) {
    CAPTURE(Name(ownership));
    Chain chain = ChainTestPeer::FromBlocks({S(300, 'a'), S(300, 'b')});
    const std::string once = chain.ToString();
    // Source and destination are one object, so the splice must not go on to read the blocks it is
    // adding, nor clear the result when it empties a passed source. Either way 600 bytes become
    // 1200.
    Splice(chain, chain, ownership, false);
    CHECK(chain.ToString() == once + once);
  }
}

}  // namespace
}  // namespace KVTx_plenko
