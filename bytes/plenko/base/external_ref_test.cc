/*
 * Checks when an ExternalRef copies bytes and when it hands their owner over, for chains, cords
 * and external data. The tests note the address of the bytes or block before the move and look for
 * it in the destination: the same address means shared, another means copied. Contents are
 * compared as well in most cases, since a wrong offset could leave the sharing intact.
 */
#include "bytes/plenko/base/chain_test_peer.h"
#include "bytes/plenko/base/external_ref.h"
#include "corelib/flags/kit_flags.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>
#include <vector>

namespace KVTx_plenko {
namespace {

using BlockInfo = ChainTestPeer::BlockInfo;

// Turns on avoiding wasteful objects for the life of the object.
class AvoidWastefulObjects {
 public:
  // The destructor sets the flag to false rather than to its earlier value, so these objects must
  // not be nested: the inner one would turn the flag off for the outer.
  AvoidWastefulObjects() {
    KVTx_corex::SetFlag(&KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects, true);
  }
  ~AvoidWastefulObjects() {
    KVTx_corex::SetFlag(&KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects, false);
  }
};

// A string of `size` bytes whose buffer holds at least `capacity`.
std::string WithCapacity(size_t size, size_t capacity) {
  std::string text;
  // Reserving first leaves the spare room in place, as assigning fewer characters does not shrink
  // the buffer.
  text.reserve(capacity);
  text.assign(size, 'w');
  return text;
}

TEST_CASE("strings are copied into a chain when small or wasteful, else taken over") {
  struct Case {
    const char* name;
    size_t size;
    size_t capacity;
    bool avoid_waste;
    bool shared;
  };
  // The last two rows differ only in the flag: about 3700 idle bytes against 300 used are accepted
  // by default and lead to a copy when waste is avoided.
  const Case cases[] = {
      {"10 bytes", 10, 10, false, false},
      {"1000 bytes", 1000, 1000, false, true},
      {"300 of 4000, default", 300, 4000, false, true},
      {"300 of 4000, avoiding waste", 300, 4000, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Declared in the loop body so that the flag stays on through the conversion and is off again
    // before the next case.
    std::optional<AvoidWastefulObjects> avoid;
    if (c.avoid_waste) avoid.emplace();
    std::string text = WithCapacity(c.size, c.capacity);
    const char* const data = text.data();
    Chain chain("not empty");
    ExternalRef(std::move(text)).AppendTo(chain);
    CHECK(chain.ToString() == "not empty" + std::string(c.size, 'w'));
    const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(chain);
    // The appended bytes are in the last block, after those already in the chain, so its address
    // tells whether the string's own buffer was kept.
    const bool shared = !blocks.empty() && blocks.back().data == data;
    CHECK(shared == c.shared);
    if (shared) CHECK(blocks.back().external);
    // A string that was copied was left alone.
    if (!c.shared) CHECK(text.size() == c.size);
  }
}

TEST_CASE("a block is taken over whole and wrapped for a part") {
  // The holder keeps the block alive through the whole test, so its address cannot be reused by
  // another block and the comparisons stay meaningful.
  const Chain holder = ChainTestPeer::FromBlocks({std::string(1000, 'b')});
  const void* const identity = ChainTestPeer::Blocks(holder)[0].block;

  {
    // The inner scope drops this chain's reference before the count is checked below.
    Chain whole;
    Chain::Block block = ChainTestPeer::BlockAt(holder, 0);
    ExternalRef(std::move(block)).AppendTo(whole);
    CHECK(ChainTestPeer::Blocks(whole)[0].block == identity);
  }

  Chain part;
  Chain::Block again = ChainTestPeer::BlockAt(holder, 0);
  const string_view middle(again.data() + 100, 500);
  ExternalRef(std::move(again), middle).AppendTo(part);
  const std::vector<BlockInfo> blocks = ChainTestPeer::Blocks(part);
  REQUIRE(blocks.size() == 1);
  CHECK(blocks[0].block != identity);
  CHECK(blocks[0].data == middle.data());
  std::ostringstream dump;
  part.DumpStructure(dump);
  // The two references are the holder's and the one inside the wrapping block. The offset of 100
  // is where the part starts in the original 1000 bytes.
  CHECK(dump.str().find("block { size: 500 [block] { offset: 100 block { ref_count: 2 size: 1000 "
                        "space_after: 0 } } }") != std::string::npos);
}

TEST_CASE("bytes are copied into a cord up to its limit and shared above it") {
  struct Case {
    const char* name;
    size_t size;
    bool cord_empty;
    bool shared;
  };
  // The two rows of 300 bytes show that the destination matters: the same size is over the limit
  // of 15 for an empty cord and under 511 for one with bytes.
  const Case cases[] = {
      {"300 bytes into an empty cord", 300, true, true},
      {"10 bytes into an empty cord", 10, true, false},
      {"300 bytes into a cord with bytes", 300, false, false},
      {"600 bytes into a cord with bytes", 600, false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::string text(c.size, 'c');
    const char* const data = text.data();
    Cord cord(c.cord_empty ? "" : "head");
    ExternalRef(std::move(text)).AppendTo(cord);
    bool shared = false;
    // Looks at each chunk, because the shared bytes come after the head when the cord was not
    // empty.
    for (const KVTx_corex::string_view chunk : cord.Chunks()) shared |= chunk.data() == data;
    CHECK(shared == c.shared);
    CHECK(cord == (c.cord_empty ? "" : "head") + std::string(c.size, 'c'));
  }
}

TEST_CASE("external data is the object itself unless it is wasteful") {
  // With the flag off, even 300 bytes in a buffer of 4000 keep their string.
  std::string text = WithCapacity(300, 4000);
  const char* const data = text.data();
  const ExternalData shared = static_cast<ExternalData>(ExternalRef(std::move(text)));
  CHECK(shared.substr.data() == data);
  CHECK(shared.substr == std::string(300, 'w'));

  // Stays in force to the end of the test, so the same sizes now give a copy at another address.
  const AvoidWastefulObjects avoid;
  std::string wasteful = WithCapacity(300, 4000);
  const char* const wasteful_data = wasteful.data();
  const ExternalData copied = static_cast<ExternalData>(ExternalRef(std::move(wasteful)));
  CHECK(copied.substr.data() != wasteful_data);
  CHECK(copied.substr == std::string(300, 'w'));
}

}  // namespace
}  // namespace KVTx_plenko
