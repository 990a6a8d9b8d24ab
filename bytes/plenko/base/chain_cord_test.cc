/*
 * Checks how bytes move between chains and cords in both directions, and how blocky cords are
 * divided into nodes. Helpers build cords with a chosen layout, and ChainTestPeer shows the blocks
 * of a chain. Sharing is tested by comparing data addresses, because a copy would have equal
 * contents too; the text is compared as well, to catch lost or reordered bytes. The last cases
 * call the cord helpers directly and look at node sizes, use of free room and memory totals.
 */
#include "bytes/plenko/base/chain.h"
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "corelib/strings/cord_buffer.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/cord_test_peer.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace KVTx_plenko {
namespace kvt_base_chain_cord_test {

using BlockInfo = ChainTestPeer::BlockInfo;
using KVTx_corex::CordTestPeer;

// A cord made of `count` separate flat pieces of `size` bytes.
Cord Pieces(size_t count, size_t size) {
  Cord cord;
  for (size_t i = 0; i < count; ++i) {
    // The letter changes from piece to piece, so that swapped pieces show up in the text; the 27th
    // starts again at 'a'.
    cord.Append(CordTestPeer::FromTree(KVTx_corex::cord_internal::CordRepFlat::Create(
        std::string(size, static_cast<char>('a' + i % 26)))));
  }
  return cord;
}

// A flat cord of one node.
Cord Flat(size_t size) {
  return CordTestPeer::FromTree(
      KVTx_corex::cord_internal::CordRepFlat::Create(std::string(size, 'f')));
}

// A cord of one flat node holding `size` bytes with room for at least `capacity`.
Cord WithRoom(size_t size, size_t capacity) {
  KVTx_corex::CordBuffer buffer = KVTx_corex::CordBuffer::CreateWithDefaultLimit(capacity);
  std::memset(buffer.data(), 'a', size);
  // The first `size` bytes become the content and the rest of the buffer stays free room, so
  // `size` must not exceed `capacity`.
  buffer.SetLength(size);
  Cord cord;
  cord.Append(std::move(buffer));
  return cord;
}

std::vector<size_t> ChunkSizes(const Cord& cord) {
  std::vector<size_t> sizes;
  for (const KVTx_corex::string_view chunk : cord.Chunks()) sizes.push_back(chunk.size());
  return sizes;
}

bool SharesData(const Cord& cord, const char* data) {
  for (const KVTx_corex::string_view chunk : cord.Chunks()) {
    // Only the start of a chunk is compared, so `data` has to be an address where a chunk would
    // begin.
    if (chunk.data() == data) return true;
  }
  return false;
}

TEST_CASE("a flat cord becomes one shared block, a short one inline data") {
  // 20 bytes are too many for a chain's short data, 10 are not.
  const Cord twenty = Flat(20);
  const Chain from_twenty(twenty);
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(from_twenty);
  REQUIRE(blocks.size() == 1);
  CHECK(blocks[0].external);
  CHECK(blocks[0].data == twenty.TryFlat()->data());

  const Chain from_ten(Cord("0123456789"));
  CHECK(ChainTestPeer::IsShortData(from_ten));
  CHECK(from_ten.ToString() == "0123456789");
}

TEST_CASE("a flat cord appended to a chain is copied up to 255 bytes and shared above") {
  for (const size_t size : {size_t{100}, size_t{1000}}) {
    CAPTURE(size);
    const Cord cord = Flat(size);
    Chain chain("head");
    chain.Append(cord);
    // The cord's bytes are in the last block. The same address means that the cord's node is held,
    // a different one that the bytes were copied: 100 bytes are copied, 1000 are shared.
    const bool shared = ChainTestPeer::Blocks(chain).back().data == cord.TryFlat()->data();
    CHECK(shared == (size > 255));
    CHECK(chain.ToString() == "head" + std::string(size, 'f'));
  }
}

TEST_CASE("small cord pieces gather into well-sized blocks") {
  // 40 pieces of 10 bytes make 400. The constructor passes 400 as the expected size and gets one
  // block; Append() below gives no such hint, so the bytes spread over two.
  const Cord cord = Pieces(40, 10);
  const Chain constructed(cord);
  CHECK(ChainTestPeer::Blocks(constructed).size() == 1);
  CHECK(constructed.ToString() == std::string(cord));

  Chain appended;
  appended.Append(cord);
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(appended);
  REQUIRE(blocks.size() == 2);
  CHECK(blocks[0].capacity >= 256);
  CHECK(blocks[0].size + blocks[1].size == 400);
  CHECK(appended.ToString() == std::string(cord));

  // Large pieces between small ones are shared.
  Cord mixed = Pieces(3, 10);
  const Cord large = Flat(1000);
  mixed.Append(large);
  mixed.Append(Pieces(2, 10));
  Chain from_mixed;
  Cord::CharIterator iter = mixed.char_begin();
  from_mixed.AppendFrom(iter, mixed.size());
  // The place of the large piece among the blocks is not tested, so a match in any block counts.
  bool shared = false;
  for (const BlockInfo& block : ChainTestPeer::Blocks(from_mixed)) {
    shared |= block.data == large.TryFlat()->data();
  }
  CHECK(shared);
  CHECK(from_mixed.ToString() == std::string(mixed));
}

TEST_CASE("chain blocks go into a cord shared when large, copied up to the cord's limit") {
  struct Case {
    const char* name;
    bool cord_empty;
    bool consume;
    bool shared;
  };
  const Case cases[] = {
      {"300-byte block into an empty cord", true, false, true},
      {"300-byte block into a cord with bytes", false, false, false},
      {"300-byte block handed into an empty cord", true, true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Chain chain = ChainTestPeer::FromBlocks({std::string(300, 'b')});
    // Taken before the append, because a chain that was handed over has no blocks left to ask.
    const char* const data = ChainTestPeer::Blocks(chain)[0].data;
    Cord cord(c.cord_empty ? "" : "head");
    if (c.consume) {
      std::move(chain).AppendTo(cord);
      CHECK(chain.empty());
    } else {
      chain.AppendTo(cord);
    }
    CHECK(SharesData(cord, data) == c.shared);
    CHECK(cord == (c.cord_empty ? "" : "head") + std::string(300, 'b'));
  }

  // Two blocks with different letters show that prepending keeps the blocks in order.
  Chain two = ChainTestPeer::FromBlocks({std::string(600, 'x'), std::string(600, 'y')});
  Cord prepended("tail");
  two.PrependTo(prepended);
  CHECK(prepended == std::string(600, 'x') + std::string(600, 'y') + "tail");
}

TEST_CASE("a block holding a cord gives that cord back") {
  const Cord cord = Flat(1000);
  const Chain chain(cord);
  const Chain::Block block = ChainTestPeer::BlockAt(chain, 0);
  // The full range gives back the held cord itself, hence the same address. The part below starts
  // 10 bytes in and goes through Subcord().
  const Cord whole = block.ToCord(KVTx_corex::string_view(block.data(), block.size()));
  CHECK(whole.TryFlat()->data() == cord.TryFlat()->data());
  const Cord part = block.ToCord(KVTx_corex::string_view(block.data() + 10, 20));
  CHECK(part == std::string(20, 'f'));
}

TEST_CASE("blocky cords are made of nodes sized for what remains") {
  const std::string large(100000, 'z');
  const Cord blocky = cord_internal::MakeBlockyCord(large);
  const std::vector<size_t> sizes = ChunkSizes(blocky);
  REQUIRE(!sizes.empty());
  // 65536 - 13 is 65523, which leaves 34477 of the 100000 bytes. The next node takes 32768 - 13 =
  // 32755, and the last 1722 get a node of their own.
  CHECK(sizes[0] == 65536 - 13);
  CHECK(sizes == std::vector<size_t>{65523, 32755, 1722});
  CHECK(blocky == large);

  Cord assigned;
  // 4083 is 4096 - 13 and still fits one node. One byte more gives 2048 - 13 = 2035 and a rest of
  // 2049.
  cord_internal::AssignToBlockyCord(std::string(4083, 'a'), assigned);
  CHECK(ChunkSizes(assigned) == std::vector<size_t>{4083});
  // Above one default node, nodes follow the sizing rule: 4084 is rounded down to a 2 KiB
  // node, and the rest fits one node of its own size.
  cord_internal::AssignToBlockyCord(std::string(4084, 'a'), assigned);
  CHECK(ChunkSizes(assigned) == std::vector<size_t>{2035, 2049});
  // Assigned directly, a short text stays inside the cord object.
  cord_internal::AssignToBlockyCord("0123456789", assigned);
  CHECK(assigned.EstimatedMemoryUsage() == sizeof(Cord));

  Cord prepended("end");
  cord_internal::PrependToBlockyCord(std::string(5000, 'p'), prepended);
  CHECK(prepended == std::string(5000, 'p') + "end");
}

TEST_CASE("appending to a blocky cord fills the free room of its last node first") {
  Cord cord = WithRoom(100, 200);
  cord_internal::AppendToBlockyCord(std::string(300, 'b'), cord);
  const std::vector<size_t> sizes = ChunkSizes(cord);
  REQUIRE(sizes.size() == 2);
  // The first node began with 100 bytes and had room for at least 200, so 100 or more of the new
  // bytes must have gone into it.
  CHECK(sizes[0] >= 200);
  CHECK(cord == std::string(100, 'a') + std::string(300, 'b'));
}

TEST_CASE("a cord's tree is counted once by an estimator that has seen it") {
  const Cord cord = Pieces(4, 1000);
  MemoryEstimatorDefault once;
  PlenkoRegisterSubobjects(&cord, once);
  const size_t single = once.TotalMemory();
  // The total has to exceed the 4000 bytes of text because the nodes take memory too. Registering
  // the same tree again must add nothing.
  CHECK(single > 4000);
  PlenkoRegisterSubobjects(&cord, once);
  CHECK(once.TotalMemory() == single);

  MemoryEstimatorDefault empty;
  // These bytes lie inside the Cord object, so there is no separate memory to count.
  const Cord inline_cord("short");
  PlenkoRegisterSubobjects(&inline_cord, empty);
  CHECK(empty.TotalMemory() == 0);
}

}  // namespace kvt_base_chain_cord_test
}  // namespace KVTx_plenko
