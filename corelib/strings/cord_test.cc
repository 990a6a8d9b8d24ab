/*
 * Drives Cord through its public calls and compares the bytes with a std::string given the same
 * edits, while CordTestPeer exposes the raw 16 bytes and the root node so that layout, sharing and
 * reuse can be checked too. Bytes makes repeatable contents and Chunked builds cords with known
 * chunk boundaries. The chosen sizes sit around three limits: 15 bytes inline, 4083 in a normal
 * flat, and 512 from which an appended cord is shared. A failed doctest REQUIRE ends its case at
 * once, so it guards steps that would otherwise use a null root or a node of another kind.
 */
#include "corelib/strings/cord.h"
#include "corelib/strings/cord_analysis.h"
#include "corelib/strings/cord_test_peer.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_corex {

namespace kvt_strings_cord_test {

using cord_internal::CordRep;
using cord_internal::CordRepBtree;

// The result depends on n and seed alone, so a test can call it again instead of keeping the
// string. Bytes(4) is "anan" and Bytes(4, 1) is "huhu"; seeds 26 apart give the same bytes.
std::string Bytes(size_t n, size_t seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i != n; ++i) s[i] = static_cast<char>('a' + (i * 13 + seed * 7) % 26);
  return s;
}

// A cord of the given pieces, each its own flat: several chunks.
Cord Chunked(const std::vector<std::string>& pieces) {
  // A piece above 4083 bytes still spans several flats: 5000 bytes give chunks of 4083 and 917.
  // The temporaries part and rest are gone on return, so they add no references to the nodes of
  // the result.
  Cord c;
  for (const std::string& piece : pieces) {
    Cord part(piece);
    // Force a tree node of its own even for short pieces.
    if (piece.size() <= 15) {
      part = CordTestPeer::FromTree(cord_internal::CordRepFlat::Create(piece));
    }
    if (c.empty()) {
      c = part;
    } else {
      // Appending pieces of at most 511 bytes would copy them; share them by prepending to the
      // rest instead, which never copies a tree.
      Cord rest = part;
      // The order is kept because the older bytes go in front of the newer piece: with "ab" in c
      // and "cd" in rest, rest becomes "abcd".
      rest.Prepend(c);
      c = rest;
    }
  }
  return c;
}

// Copies each chunk out, since a string_view from Chunks() points into the cord's nodes and would
// dangle once they are released.
std::vector<std::string> ChunksOf(const Cord& c) {
  std::vector<std::string> chunks;
  for (string_view chunk : c.Chunks()) chunks.emplace_back(chunk);
  return chunks;
}

TEST_CASE("a cord value is 16 bytes: inline bytes or a handle and a root") {
  const Cord empty;
  const unsigned char* raw = CordTestPeer::Data(empty).raw_bytes();
  for (int i = 0; i != 16; ++i) CHECK(raw[i] == 0);

  const Cord fifteen(std::string(15, 'x'));
  CHECK(CordTestPeer::Data(fifteen).raw_bytes()[0] == 30);
  CHECK(CordTestPeer::Tree(fifteen) == nullptr);

  const Cord sixteen(std::string(16, 'x'));
  CHECK(CordTestPeer::Data(sixteen).cordz_handle() == 1);
  REQUIRE(CordTestPeer::Tree(sixteen) != nullptr);
}

TEST_CASE("appending past the inline limit moves the bytes into one flat") {
  Cord c;
  c.Append(std::string(15, 'a'));
  CHECK(CordTestPeer::Tree(c) == nullptr);
  c.Append("b");
  CordRep* rep = CordTestPeer::Tree(c);
  REQUIRE(rep != nullptr);
  REQUIRE(rep->IsFlat());
  CHECK(rep->length == 16);
  // 16 bytes plus the 13-byte header make 29, which rounds up to 32, and 32 / 8 + 2 gives tag 6.
  CHECK(rep->tag == cord_internal::FLAT);  // the smallest class holds 16 bytes
  CHECK(std::string(c) == std::string(15, 'a') + "b");
}

TEST_CASE("long contents become a tree of 4083-byte flats") {
  // One byte more than a 4096-byte allocation can hold after its header (4096 - 13 = 4083), so the
  // front flat is filled and one byte is left for the next. The cord of exactly 4083 bytes below
  // stays a single flat.
  const std::string data = Bytes(4084);
  const Cord c(data);
  CordRep* rep = CordTestPeer::Tree(c);
  REQUIRE(rep->IsBtree());
  CHECK(rep->btree()->Edge(CordRepBtree::kFront)->length == 4083);
  CHECK(std::string(c) == data);

  const Cord exact(Bytes(4083));
  CHECK(CordTestPeer::Tree(exact)->IsFlat());
}

TEST_CASE("many small appends keep a short tree with a bounded reserve") {
  // 100,000 pieces of 16 bytes: flats capped at 4083 bytes would need over 400 of them and a
  // tree of height 3; flats grown by a tenth of the length need about a hundred.
  const std::string piece = "0123456789abcdef";
  Cord c;
  std::string expected;
  // The loop appends 1,600,000 bytes in total, so the memory bound at the end of the case comes to
  // 1,600,000 + 320,000 = 1,920,000 bytes.
  for (int i = 0; i != 100000; ++i) {
    c.Append(piece);
    expected += piece;
  }
  CHECK(std::string(c) == expected);
  CordRep* rep = CordTestPeer::Tree(c);
  REQUIRE(rep->IsBtree());
  CHECK(rep->btree()->height() <= 2);
  size_t chunks = 0;
  for (string_view chunk : c.Chunks()) chunks += chunk.empty() ? 0 : 1;
  CHECK(chunks < 128);
  // The spare room stays near the tenth reserved at each growth step.
  CHECK(cord_internal::GetEstimatedMemoryUsage(rep) < c.size() + c.size() / 5);
}

TEST_CASE("small appends fill the tail in place but never into bytes another cord shares") {
  // Piece sizes around the short-copy bounds, appended to trees whose root, back path or tail
  // flat another cord holds; each cord must keep its own bytes.
  for (const size_t size : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{15}, size_t{16},
                            size_t{17}, size_t{100}}) {
    CAPTURE(size);
    // Applies each piece to the cord and to its model, so the two stay comparable. Adding i to the
    // seed changes the contents from piece to piece, which makes a misplaced piece visible.
    const auto append = [size](Cord& cord, std::string& model, size_t pieces, size_t seed) {
      for (size_t i = 0; i != pieces; ++i) {
        const std::string piece = Bytes(size, seed + i);
        cord.Append(piece);
        model += piece;
      }
    };
    Cord c;
    std::string expected;
    append(c, expected, 3000, 0);
    REQUIRE(CordTestPeer::Tree(c)->IsBtree());
    Cord copy = c;  // shares the root
    std::string copy_expected = expected;
    // From here c and copy diverge: they append with different seeds after the same 3000 pieces,
    // so writing into a flat they share would leave wrong bytes in one of them.
    append(c, expected, 50, 1);
    // Even at size 1 the cord holds 3050 bytes here, so subtracting 1000 cannot wrap around.
    const Cord tail = c.Subcord(c.size() - 1000, 1000);  // shares the tail flat
    const std::string tail_expected = expected.substr(expected.size() - 1000);
    append(c, expected, 50, 2);
    // The copy grows on its own over flats the original also holds.
    append(copy, copy_expected, 50, 3);
    // The comparisons wait until every append is done, because a later append to one cord is what
    // could damage another.
    CHECK(std::string(c) == expected);
    CHECK(std::string(copy) == copy_expected);
    CHECK(std::string(tail) == tail_expected);
  }
}

TEST_CASE("appending a cord copies small sources and shares large ones") {
  // 511 and 512 lie on either side of the bound at which an appended cord is shared instead of
  // copied.
  const struct {
    size_t size;
    bool shared;
  } kCases[] = {{511, false}, {512, true}, {5000, true}};
  for (const auto& c : kCases) {
    // A source that is not a single flat, so that the size alone decides.
    Cord src = Chunked({Bytes(c.size / 2, 1), Bytes(c.size - c.size / 2, 2)});
    REQUIRE(src.size() == c.size);
    Cord dst(Bytes(100));
    dst.Append(src);
    CHECK(std::string(dst) == Bytes(100) + std::string(src));
    // Shared sources give their nodes to the destination's tree; copied ones keep them alone.
    const CordRep* src_edge = CordTestPeer::Tree(src)->btree()->Edge(CordRepBtree::kFront);
    // src still holds its front flat, so a count of one means that dst copied the bytes, and a
    // higher count that dst's tree refers to the same flat.
    CHECK_MESSAGE((src_edge->refcount.Get() > 1) == c.shared, "size " << c.size);
  }
}

TEST_CASE("appending a cord to itself doubles it") {
  // 5 and 100 bytes are below the 512-byte sharing bound, 600 and 9000 above it, so copying and
  // sharing are both tried with source and destination being the same object. Chunked gives even
  // the 5-byte cord a tree.
  for (size_t n : {5u, 100u, 600u, 9000u}) {
    const std::string data = Bytes(n);
    Cord c = Chunked({data.substr(0, n / 2), data.substr(n / 2)});
    c.Append(c);
    CHECK(std::string(c) == data + data);
  }
}

TEST_CASE("assigning a string reuses an unshared flat that fits") {
  Cord c(Bytes(200));
  CordRep* flat = CordTestPeer::Tree(c);
  REQUIRE(flat->IsFlat());
  // The temporary string lives until the end of the full expression, so the view is valid during
  // the assignment. 100 bytes fit the flat made for 200, and the unchanged node address below
  // proves the reuse.
  c = string_view(Bytes(100, 3));
  CHECK(CordTestPeer::Tree(c) == flat);
  CHECK(std::string(c) == Bytes(100, 3));

  // Assigning the cord's own bytes works: they may overlap.
  c = string_view(*c.TryFlat()).substr(10, 50);
  CHECK(std::string(c) == Bytes(100, 3).substr(10, 50));

  const Cord other = c;
  c = string_view(Bytes(30, 4));
  // other keeps the old flat alive, so its address cannot be handed out again and a different
  // pointer really means a different node.
  CHECK(CordTestPeer::Tree(c) != flat);
  CHECK(std::string(other) == Bytes(100, 3).substr(10, 50));
  CHECK(std::string(c) == Bytes(30, 4));
}

TEST_CASE("a movable string is taken over only when the process allows it") {
  std::string big = Bytes(2000);
  const char* buffer = big.data();
  {
    Cord copied(std::move(big));
    CHECK(CordTestPeer::Tree(copied)->IsFlat());  // copied into a flat
    CHECK(std::string(copied) == Bytes(2000));
  }
  cord_internal::cord_steals_from_rvalue_strings = true;
  std::string stolen_src = Bytes(2000);
  // The address is taken before the move. 2000 bytes are far beyond a small-string buffer, so
  // moving the string hands over its heap block at the same address, which the external node's
  // base must then equal.
  buffer = stolen_src.data();
  Cord stolen(std::move(stolen_src));
  // The flag is global to the process. It is reset before the first REQUIRE, so a failure there
  // cannot leave it on for the cases that follow.
  cord_internal::cord_steals_from_rvalue_strings = false;
  REQUIRE(CordTestPeer::Tree(stolen)->IsExternal());
  CHECK(CordTestPeer::Tree(stolen)->external()->base == buffer);
  CHECK(std::string(stolen) == Bytes(2000));

  // Short strings are copied and left as they were.
  std::string small = "short";
  Cord from_small(std::move(small));
  CHECK(std::string(from_small) == "short");
}

TEST_CASE("prefix and suffix removal keep the remaining bytes") {
  const std::string data = Bytes(10000);
  // One cord for each shape: 12 bytes inline, 300 in a single flat, 10000 in a tree of flats
  // filled from the front, and a tree with a chunk boundary at 5000.
  const std::vector<Cord> cords = {Cord(data.substr(0, 12)), Cord(data.substr(0, 300)), Cord(data),
                                   Chunked({data.substr(0, 5000), data.substr(5000)})};
  for (const Cord& original : cords) {
    const std::string model(original);
    // None of the models is empty, so size() - 1 cannot wrap around. The values cover no removal,
    // one byte, half, all but one byte, and everything.
    for (size_t n : {size_t{0}, size_t{1}, model.size() / 2, model.size() - 1, model.size()}) {
      Cord prefix = original;
      prefix.RemovePrefix(n);
      CHECK(std::string(prefix) == model.substr(n));
      Cord suffix = original;
      suffix.RemoveSuffix(n);
      CHECK(std::string(suffix) == model.substr(0, model.size() - n));
      // prefix and suffix begin as copies that share the original's nodes, so this fails if a
      // removal edits a shared node in place.
      CHECK(std::string(original) == model);
    }
  }
  // Inline removal leaves zeros behind, so equal cords have equal representations.
  Cord a("abcdef");
  a.RemovePrefix(2);
  a.RemoveSuffix(1);
  const Cord b("cde");
  // "abcdef" without its first two bytes and its last one is "cde". Comparing all 16 bytes also
  // covers the unused ones, so a leftover "f" would fail here.
  CHECK(std::memcmp(CordTestPeer::Data(a).raw_bytes(), CordTestPeer::Data(b).raw_bytes(), 16) == 0);
}

TEST_CASE("removing more than the cord holds is fatal") {
  Cord c(Bytes(100));
  KVT_CHECK_DEATH(c.RemovePrefix(101),
                  "Check n <= size() failed: Requested prefix size 101 exceeds Cord's size 100");
  KVT_CHECK_DEATH(c.RemoveSuffix(101),
                  "Check n <= size() failed: Requested suffix size 101 exceeds Cord's size 100");
  Cord small("abc");
  KVT_CHECK_DEATH(small.RemovePrefix(4), "Requested prefix size 4 exceeds Cord's size 3");
  // The check is n <= size(), so removing exactly the whole length is allowed. It also needs c to
  // have kept its 100 bytes through the death checks above.
  c.RemovePrefix(100);
  CHECK(c.empty());
}

TEST_CASE("sub-cords cut to what exists") {
  const std::string data = Bytes(9000);
  const Cord c = Chunked({data.substr(0, 3000), data.substr(3000, 10), data.substr(3010)});
  // The pieces meet at 3000 and 3010. {2995, 10} crosses the first boundary, {2995, 20} touches
  // three pieces, {3000, 10} is exactly the middle one, and {8990, 100} is cut to the last 10
  // bytes.
  const struct {
    size_t pos, n;
  } kCases[] = {{0, 9000},   {0, 5},    {2995, 10}, {2995, 20}, {100, 8000},
                {8990, 100}, {9000, 5}, {12000, 5}, {5, 0},     {3000, 10}};
  for (const auto& k : kCases) {
    const Cord sub = c.Subcord(k.pos, k.n);
    // std::string::substr throws when pos is beyond the end, while Subcord returns an empty cord,
    // so the model's position is capped. 12000 becomes 9000, where substr gives "".
    const size_t pos = std::min(k.pos, data.size());
    CHECK(std::string(sub) == data.substr(pos, k.n));
    // A result of at most 15 bytes must come back inline, even {3000, 10}, which matches a whole
    // node that could have been shared.
    if (sub.size() <= 15) CHECK(CordTestPeer::Tree(sub) == nullptr);
  }
  // The whole of a single node is shared, not copied.
  const Cord flat(Bytes(100));
  const Cord whole = flat.Subcord(0, 100);
  CHECK(CordTestPeer::Tree(whole) == CordTestPeer::Tree(flat));
}

TEST_CASE("chunks and bytes iterate in order across chunk boundaries") {
  const std::vector<std::string> pieces = {"first-", "second piece-", Bytes(5000), "z"};
  const Cord c = Chunked(pieces);
  CHECK(ChunksOf(c) == std::vector<std::string>{"first-", "second piece-",
                                                Bytes(5000).substr(0, 4083),
                                                Bytes(5000).substr(4083), "z"});
  std::string bytes;
  for (char ch : c.Chars()) bytes.push_back(ch);
  CHECK(bytes == std::string(c));
  CHECK(Cord().chunk_begin() == Cord().chunk_end());

  // Reading across chunks: small reads are copied inline, larger ones share.
  std::mt19937 rng(3);
  const std::string model(c);
  for (int trial = 0; trial != 100; ++trial) {
    Cord::CharIterator it = c.char_begin();
    size_t pos = 0;
    while (pos < model.size()) {
      // n may be 0, which tests an empty read or skip and just takes another turn of the loop. The
      // cap at the remaining length keeps the iterator from being moved past the end.
      const size_t n = std::min<size_t>(model.size() - pos, rng() % (rng() % 2 ? 20 : 3000));
      // Both branches move the iterator by n, so the common pos += n keeps the model's position in
      // step.
      if (rng() % 2 == 0) {
        const Cord piece = Cord::AdvanceAndRead(&it, n);
        REQUIRE(std::string(piece) == model.substr(pos, n));
      } else {
        Cord::Advance(&it, n);
      }
      pos += n;
      // At pos == model.size() the iterator is at the end and must not be dereferenced.
      if (pos < model.size()) {
        REQUIRE(*it == model[pos]);
        REQUIRE(Cord::ChunkRemaining(it).front() == model[pos]);
      }
    }
    CHECK(it == c.char_end());
  }
}

TEST_CASE("a single-node cord reads pieces as substrings of its node") {
  const Cord c(Bytes(1000));
  Cord::CharIterator it = c.char_begin();
  Cord::Advance(&it, 100);
  const Cord piece = Cord::AdvanceAndRead(&it, 500);
  REQUIRE(CordTestPeer::Tree(piece)->IsSubstring());
  CHECK(std::string(piece) == Bytes(1000).substr(100, 500));
  // 100 skipped, 500 read and 400 read add up to the 1000 bytes of the cord, so the iterator has
  // to equal char_end() afterwards.
  const Cord rest = Cord::AdvanceAndRead(&it, 400);
  CHECK(std::string(rest) == Bytes(1000).substr(600));
  CHECK(it == c.char_end());
}

TEST_CASE("flattening makes the bytes contiguous") {
  const std::string data = Bytes(6000);
  // The first cord has 30 bytes, which fit one small flat. The second has 6000, more than the 4083
  // of a normal flat, so its contiguous copy needs a larger block.
  for (const Cord& original : {Chunked({data.substr(0, 10), data.substr(10, 20)}),
                               Chunked({data.substr(0, 3000), data.substr(3000)})}) {
    Cord c = original;
    CHECK_FALSE(c.TryFlat().has_value());
    const std::string model(c);
    const string_view flat = c.Flatten();
    CHECK(flat == model);
    REQUIRE(c.TryFlat().has_value());
    // Equal addresses show that Flatten left the contiguous bytes in the cord itself, so a later
    // TryFlat finds them without another copy.
    CHECK(c.TryFlat()->data() == flat.data());
    CHECK(std::string(original) == model);
  }
}

TEST_CASE("the expected checksum lasts until the bytes change") {
  Cord c(Bytes(100));
  CHECK_FALSE(c.ExpectedChecksum().has_value());
  c.SetExpectedChecksum(0x1234);
  CHECK(c.ExpectedChecksum() == 0x1234u);
  CHECK(std::string(c) == Bytes(100));
  CHECK(c.size() == 100);
  Cord copy = c;
  CHECK(copy.ExpectedChecksum() == 0x1234u);

  const auto dropped_by = [&](auto&& change) {
    // Each change works on a new copy, which leaves c's checksum in place for the next one. The
    // last call, Append(""), expects the checksum to be kept, so it also fails if an earlier
    // change removed it from c.
    Cord x = c;
    change(x);
    return !x.ExpectedChecksum().has_value();
  };
  CHECK(dropped_by([](Cord& x) { x.Append("more"); }));
  CHECK(dropped_by([](Cord& x) { x.Prepend("more"); }));
  CHECK(dropped_by([](Cord& x) { x.RemovePrefix(1); }));
  CHECK(dropped_by([](Cord& x) { x.RemoveSuffix(1); }));
  CHECK(dropped_by([](Cord& x) { x.Append(Cord(Bytes(1000))); }));
  CHECK_FALSE(dropped_by([](Cord& x) { x.Append(""); }));

  // An empty cord can carry a checksum, and loses it on the first append.
  Cord empty;
  // The checksum node has a null child and length 0 here, so code that looks below it must cope
  // with null. Equality compares the bytes alone, so this cord still equals a default one.
  empty.SetExpectedChecksum(7);
  CHECK(empty.empty());
  CHECK(empty.ExpectedChecksum() == 7u);
  CHECK(Cord() == empty);
  empty.Append("x");
  CHECK_FALSE(empty.ExpectedChecksum().has_value());
  CHECK(std::string(empty) == "x");

  // An inline cord moves its bytes into a flat under the checksum node.
  Cord small("abc");
  small.SetExpectedChecksum(9);
  CHECK(std::string(small) == "abc");
  CHECK(small.Subcord(1, 2) == "bc");
  CHECK(small[2] == 'c');
}

TEST_CASE("caller-owned memory is released once, when the last reference goes") {
  // The releaser captures nothing, so it reports through these statics. It also copies the bytes
  // it is given, which lets the test compare them after the cords are gone.
  static std::string released;
  static int calls = 0;
  const std::string memory = Bytes(3000);
  {
    Cord c("head");
    c.AppendExternalMemory(memory, nullptr, [](string_view data, void*) {
      released = std::string(data);
      ++calls;
    });
    CHECK(std::string(c) == "head" + memory);
    Cord copy = c;
    // copy still refers to the external node, so clearing c must not run the releaser. That
    // happens when copy is destroyed at the end of the block, with memory still alive because it
    // is declared outside.
    c.Clear();
    CHECK(calls == 0);
  }
  CHECK(calls == 1);
  CHECK(released == memory);

  int arg_calls = 0;
  Cord c;
  // With no bytes there is no node to hold on to, so the releaser has to run before the call
  // returns. This form of releaser receives only the argument pointer.
  c.AppendExternalMemory(string_view(), &arg_calls, [](void* arg) { ++*static_cast<int*>(arg); });
  CHECK(arg_calls == 1);
  CHECK(c.empty());
}

TEST_CASE("append buffers take the cord's tail or its inline bytes") {
  Cord inline_cord("abc");
  // The bytes move out with the buffer: the cord is empty until the buffer is appended back, so
  // dropping the buffer would lose "abc".
  CordBuffer buffer = inline_cord.GetAppendBuffer(100);
  CHECK(inline_cord.empty());
  CHECK(buffer.length() == 3);
  CHECK(string_view(buffer.data(), 3) == "abc");
  // available() starts behind the three bytes already there. Writing to it does not change the
  // length, so IncreaseLengthBy must follow or the append would leave out "defg".
  std::memcpy(buffer.available().data(), "defg", 4);
  buffer.IncreaseLengthBy(4);
  inline_cord.Append(std::move(buffer));
  CHECK(std::string(inline_cord) == "abcdefg");

  // A cord whose root is a flat with room.
  Cord flat_cord;
  CordBuffer roomy = CordBuffer::CreateWithDefaultLimit(1000);
  std::memcpy(roomy.data(), Bytes(100).data(), 100);
  roomy.SetLength(100);
  flat_cord.Append(std::move(roomy));
  CordRep* flat = CordTestPeer::Tree(flat_cord);
  REQUIRE(flat->IsFlat());
  CordBuffer tail = flat_cord.GetAppendBuffer(10);
  CHECK(flat_cord.empty());
  CHECK(tail.length() == 100);
  flat_cord.Append(std::move(tail));
  // The same node address after the round trip shows that the flat itself was handed out and taken
  // back, with no copy of its 100 bytes.
  CHECK(CordTestPeer::Tree(flat_cord) == flat);

  // A shared tail is not taken: a fresh buffer comes instead.
  Cord shared(Bytes(100));
  // This second reference is what makes the tail shared; writing into the flat would then change
  // holder as well.
  const Cord holder = shared;
  CordBuffer fresh = shared.GetAppendBuffer(50);
  CHECK(fresh.length() == 0);
  CHECK(shared.size() == 100);

  // Small requests get an inline buffer.
  CHECK(CordBuffer::CreateWithDefaultLimit(15).capacity() == 15);
  CHECK(CordBuffer::CreateWithDefaultLimit(16).capacity() >= 16);
}

TEST_CASE("custom buffers pick a block size that wastes little") {
  // Each block includes the 13-byte header. 16371 + 13 fills 16384 exactly and 16243 + 13 leaves
  // 128 bytes spare, so both get that block. 16240 would leave 131 and 16372 no longer fits, so
  // both drop to 8192. The result can be smaller than the request, as 10000 shows.
  const struct {
    size_t block;
    size_t capacity;
    size_t allocated;
  } kCases[] = {
      {4096, 5000, 4096},    {4096, 4083, 4096},        {4096, 100, 120},
      {65536, 10000, 8192},  {65536, 16384, 16384},     {65536, 16300, 16384},
      {65536, 16371, 16384}, {65536, 16243, 16384},     {65536, 16372, 8192},
      {65536, 16240, 8192},  {1 << 20, 1 << 20, 65536},
  };
  for (const auto& c : kCases) {
    const CordBuffer buffer = CordBuffer::CreateWithCustomLimit(c.block, c.capacity);
    CHECK_MESSAGE(buffer.capacity() == c.allocated - 13, c.block << " " << c.capacity);
  }
}

TEST_CASE("comparison orders bytes, then lengths") {
  // The expected values are compared exactly, so Compare has to return -1, 0 or 1 and not just the
  // right sign. "b" against "abc" shows that the first differing byte outranks the length.
  const struct {
    const char* lhs;
    const char* rhs;
    int result;
  } kCases[] = {{"abc", "abcd", -1}, {"abd", "abc", 1}, {"abc", "abc", 0},
                {"", "", 0},         {"", "a", -1},     {"b", "abc", 1}};
  for (const auto& c : kCases) {
    CHECK(Cord(c.lhs).Compare(c.rhs) == c.result);
    CHECK(Cord(c.lhs).Compare(Cord(c.rhs)) == c.result);
  }
  // Chunked cords compare across their chunk boundaries.
  const std::string data = Bytes(3000);
  const Cord a = Chunked({data.substr(0, 7), data.substr(7, 1000), data.substr(1007)});
  const Cord b = Chunked({data.substr(0, 2000), data.substr(2000)});
  CHECK(a == b);
  CHECK(a == string_view(data));
  std::string bigger = data;
  // "~" sorts after the lowercase letters that Bytes produces, so the strings first differ at 2500
  // and bigger is greater. That byte lies in the last piece of both a and b, behind their
  // differing boundaries.
  bigger[2500] = '~';
  CHECK(a.Compare(bigger) < 0);
  CHECK(Cord(bigger).Compare(b) > 0);
  CHECK(a < Cord(bigger));
  CHECK(a.EndsWith(data.substr(1000)));
  CHECK(a.EndsWith(Cord(data.substr(2990))));
  CHECK(a.EndsWith(""));
  CHECK_FALSE(Cord("ab").EndsWith("abc"));
  CHECK_FALSE(a.EndsWith(bigger.substr(2000)));
}

TEST_CASE("search finds needles across chunks") {
  const Cord c = Chunked({"hello wo", "rld, hel", "lo again", "!"});
  const std::string model(c);
  // The cord reads "hello world, hello again!". "world" crosses the first boundary, "hello" occurs
  // at 0 and 13 and the first must win, and "lo again!" has a false start at 3 before its match at
  // 16. The needle with "!!" is one byte longer than the cord.
  const char* kNeedles[] = {"",
                            "h",
                            "world",
                            "o wor",
                            "hello",
                            "lo again!",
                            "again!",
                            "xyz",
                            "hello world, hello again!",
                            "hello world, hello again!!",
                            "!"};
  for (const char* needle : kNeedles) {
    const size_t expected = model.find(needle);
    // Turns an iterator into an offset by counting steps from the start, and the end into npos, so
    // that it compares directly with std::string::find.
    const auto position = [&](Cord::CharIterator it) -> size_t {
      if (it == c.char_end()) return std::string::npos;
      size_t pos = 0;
      for (Cord::CharIterator i = c.char_begin(); i != it; ++i) ++pos;
      return pos;
    };
    CHECK_MESSAGE(position(c.Find(needle)) == expected, needle);
    // Splits the needle after two bytes so that it has chunks of its own. The min keeps substr
    // from throwing on needles shorter than two bytes, such as "h".
    const Cord needle_cord =
        Chunked({std::string(needle).substr(0, 2),
                 std::string(needle).substr(std::min<size_t>(2, strlen(needle)))});
    CHECK_MESSAGE(position(c.Find(needle_cord)) == expected, needle);
    CHECK(c.Contains(needle) == (expected != std::string::npos));
  }
  CHECK(c.Contains(Cord()));
  CHECK(c.Find("") == c.char_begin());
}

TEST_CASE("fingerprints and hashes do not depend on the chunking") {
  const std::string data = Bytes(5000);
  // 4000 bytes fit one flat, while the other cord holds the same bytes as 13 + 2000 + 1987.
  const Cord flat(data.substr(0, 4000));
  const Cord chunked =
      Chunked({data.substr(0, 13), data.substr(13, 2000), data.substr(2013, 1987)});
  REQUIRE(std::string(chunked) == data.substr(0, 4000));
  CHECK(flat.Fingerprint() == chunked.Fingerprint());
  CHECK(flat.HashTo32() == chunked.HashTo32());
  CHECK(Cord().Fingerprint() == 0xABC00000DEFull);
  CHECK(Cord("abc").HashTo32() != Cord("abd").HashTo32());
}

TEST_CASE("copying out gives the bytes") {
  const std::string data = Bytes(5000);
  const Cord c = Chunked({data.substr(0, 100), data.substr(100)});
  std::string out = "old contents";
  CopyCordToString(c, &out);
  CHECK(out == data);
  std::string appended = "prefix";
  AppendCordToString(c, &appended);
  AppendCordToString(Cord("xy"), &appended);
  CHECK(appended == "prefix" + data + "xy");
  // The old string is longer than the result, so its tail must be cut off and not only
  // overwritten.
  std::string small = "zzzz";
  CopyCordToString(Cord("ab"), &small);
  CHECK(small == "ab");
  std::ostringstream stream;
  stream << c;
  CHECK(stream.str() == data);
  // 99 and 100 lie on either side of the boundary between the pieces; 0 and 4999 are the first and
  // last bytes.
  for (size_t i : {size_t{0}, size_t{99}, size_t{100}, size_t{4999}}) CHECK(c[i] == data[i]);
}

TEST_CASE("tree dumps show one line per node") {
  std::ostringstream inline_dump;
  Cord("abc").DumpTreeStructure(false, &inline_dump);
  CHECK(inline_dump.str() == "inline []\n");
  std::ostringstream inline_data;
  Cord("a\nb").DumpTreeStructure(true, &inline_data);
  // The line break in the data is written as an escape, otherwise the node would take up two
  // lines.
  CHECK(inline_data.str() == "inline [a\\nb]\n");

  Cord flat(Bytes(20));
  std::ostringstream flat_dump;
  flat.DumpTreeStructure(false, &flat_dump);
  // 20 + 13 = 33 rounds up to a 40-byte allocation, which leaves a capacity of 27.
  CHECK(flat_dump.str() == "  1      20 [] FLAT cap=27 []\n");

  Cord sub = flat;
  sub.RemovePrefix(2);
  std::ostringstream sub_dump;
  sub.DumpTreeStructure(false, &sub_dump);
  // The flat's first column reads 2 because both flat and sub's substring node hold it. It keeps
  // its full length of 20, while the substring shows 18 bytes from offset 2.
  CHECK(sub_dump.str() == "  1      18 [] SUBSTRING @ 2\n  2      20 []  FLAT cap=27 []\n");

  Cord crc(Bytes(20));
  crc.SetExpectedChecksum(0xabc);
  std::ostringstream crc_dump;
  crc.DumpTreeStructure(false, &crc_dump);
  CHECK(crc_dump.str() == "  1      20 [] CRC crc=00000abc\n  1      20 []  FLAT cap=27 []\n");
}

TEST_CASE("memory estimates split shared flats between their holders") {
  const Cord a(Bytes(100));
  // b serves only to add a second reference to the flat. 100 + 13 = 113 bytes round up to 120, so
  // the fair share is 60 for each cord.
  const Cord b = a;
  const size_t flat_size = 120;
  CHECK(a.EstimatedMemoryUsage() == sizeof(Cord) + flat_size);
  CHECK(a.EstimatedMemoryUsage(CordMemoryAccounting::kFairShare) == sizeof(Cord) + flat_size / 2);
  CHECK(Cord("x").EstimatedMemoryUsage() == sizeof(Cord));
}

TEST_CASE("layout facts for tests") {
  using strings_internal::CordTestAccess;
  CHECK(CordTestAccess::FlatOverhead() == 13);
  CHECK(CordTestAccess::MaxFlatLength() == 4083);
  CHECK(CordTestAccess::FlatTagToLength(6) == 19);
  // 19 + 13 = 32 gives 32 / 8 + 2 = 6, 27 + 13 = 40 gives 7, and 4083 + 13 = 4096 falls in the
  // 64-byte steps, giving 4096 / 64 + 58 = 122.
  CHECK(CordTestAccess::LengthToTag(19) == 6);
  CHECK(CordTestAccess::LengthToTag(27) == 7);
  CHECK(CordTestAccess::LengthToTag(4083) == 122);
  CHECK(CordTestAccess::SizeofCordRepSubstring() == 32);
  KVT_CHECK_DEATH(CordTestAccess::LengthToTag(4084),
                  "Check s <= kMaxFlatLength failed: Invalid length 4084");
}

// Random operations against a string model.
TEST_CASE("random edits agree with a string model") {
  // Created once outside the rounds, so every round continues the sequence with different edits
  // while the whole run stays repeatable.
  std::mt19937 rng(99);
  for (int round = 0; round != 30; ++round) {
    Cord c;
    std::string model;
    std::vector<Cord> keep;  // copies that must not change
    std::vector<std::string> keep_model;
    for (int step = 0; step != 80; ++step) {
      // About one step in five draws up to 5999 bytes, enough for several flats; the others stay
      // below 40, around the inline limit. A length of 0 is possible too.
      const size_t n = rng() % (rng() % 5 == 0 ? 6000 : 40);
      const std::string data = Bytes(n, step + round);
      switch (rng() % 9) {
      case 0:
        c.Append(data);
        model += data;
        break;
      case 1:
        c.Prepend(data);
        model = data + model;
        break;
      case 2: {
        const Cord other(data);
        c.Append(other);
        model += data;
        break;
      }
      case 3: {
        Cord other(data);
        other.Append(Cord(Bytes(n / 2 + 1, 5)));
        c.Prepend(other);
        model = std::string(other) + model;
        break;
      }
      case 4: {
        // k ranges from 0 to the whole length, so a removal can also empty the cord, and the steps
        // after it start again from nothing.
        const size_t k = model.empty() ? 0 : rng() % (model.size() + 1);
        c.RemovePrefix(k);
        model.erase(0, k);
        break;
      }
      case 5: {
        const size_t k = model.empty() ? 0 : rng() % (model.size() + 1);
        c.RemoveSuffix(k);
        model.erase(model.size() - k);
        break;
      }
      case 6: {
        // pos is at most the length, so the model's substr cannot throw. pos + len may go past the
        // end, where both sides cut the result.
        const size_t pos = rng() % (model.size() + 1);
        const size_t len = rng() % (model.size() + 1);
        c = c.Subcord(pos, len);
        model = model.substr(pos, len);
        break;
      }
      case 7:
        // Keeping a copy makes later edits of c run on shared nodes. The copies are compared at
        // the end of the round, after those edits have had their chance to disturb them.
        keep.push_back(c);
        keep_model.push_back(model);
        break;
      default:
        c.Append(std::string(data));
        model += data;
        break;
      }
      REQUIRE(c.size() == model.size());
      REQUIRE(std::string(c) == model);
      if (CordRep* tree = CordTestPeer::Tree(c)) {
        // Checks the tree's structure after each step as well, since a damaged tree can still
        // yield the right bytes for a while.
        if (tree->IsBtree()) REQUIRE(CordRepBtree::IsValid(tree->btree()));
      }
    }
    for (size_t i = 0; i != keep.size(); ++i) REQUIRE(std::string(keep[i]) == keep_model[i]);
  }
}

}  // namespace kvt_strings_cord_test
}  // namespace KVTx_corex
