/*
 * Exercises the wire-format parser with hand-written bytes, from flat buffers and from streams cut
 * into small blocks, so that values, tags and lengths fall across buffer boundaries. Some tests
 * parse a whole TestItem; others build a ParseContext and call one reader on it, in the later
 * tests mostly through ReadOver. Control follows one protocol: the context sets the start pointer,
 * a done test comes before the next read and brings in further input, and a reader returns the
 * advanced pointer or null on failure. Expected sizes and values are worked out by hand from the
 * bytes, so changing an input means recomputing them.
 */
#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/parse_context.h"
#include "messages/repeated_field.h"
#include "messages/string_piece_field.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kvt_test::Bytes;
using kvt_test::ChunkedInputStream;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcParser;

// The bytes followed by the 16 readable bytes every reader may touch.
std::string WithSlop(std::string bytes) {
  // A decoder may load bytes beyond the encoded value, so a bare string would let it read outside
  // the allocation. The zeros also end any varint that runs off the real bytes.
  bytes.append(16, '\0');
  return bytes;
}

// A varint of `n` bytes: n - 1 continuation bytes, then `last`.
std::string LongVarint(int n, int last) {
  // The continuation bytes carry zero payload bits, so the value is last << 7 * (n - 1):
  // LongVarint(10, 0x01) encodes 1 << 63. n must be at least 1, as n - 1 is used as a string
  // length.
  std::string out(n - 1, '\x80');
  out.push_back(static_cast<char>(last));
  return out;
}

// The wire bytes of a TestItem holding every kind of content the parser must carry across
// buffer boundaries: known fields, a child, and unknown varint, fixed, length-delimited and
// group fields (kept in the order met, after the known fields).
std::string SampleItem() {
  // The second field is count = -1: a negative varint is sign-extended to 64 bits and so takes ten
  // bytes. The whole sample is 141 bytes, and the 100-byte payload starts at offset 32; the
  // truncation test cuts at 40 to land inside it.
  std::string bytes = Bytes({0x08, 0x96, 0x01,  // id = 150
                             0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x1A,
                             0x02, 0x08, 0x2A});         // child { id: 42 }
  bytes += Bytes({0x28, 0xAC, 0x02});                    // unknown 5: 300
  bytes += Bytes({0x31, 1, 2, 3, 4, 5, 6, 7, 8});        // unknown 6: fixed64
  bytes += Bytes({0x3A, 0x64}) + std::string(100, 'x');  // unknown 7: 100 bytes
  bytes += Bytes({0x43, 0x48, 0x01, 0x44});              // unknown group 8 { 9: 1 }
  bytes += Bytes({0x55, 9, 8, 7, 6});                    // unknown 10: fixed32
  return bytes;
}

// Sixteen bytes is also the slop a reader may touch past its position, so input no longer than
// that has no tail to spare and is moved. The cases 16 and 17 pin the switch exactly.
TEST_CASE("flat input of up to 16 bytes is read from the patch buffer, larger input in place") {
  struct Case {
    size_t size;
    bool in_place;
  };
  for (const Case c :
       {Case{0, false}, Case{1, false}, Case{16, false}, Case{17, true}, Case{40, true}}) {
    CAPTURE(c.size);
    const std::string data(c.size, '\0');
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(data));
    // Comparing the start pointer with the input's own address is what tells the two modes apart;
    // the contents are zeros in both.
    CHECK((ptr == data.data()) == c.in_place);
    if (c.size == 0) {
      // Nothing to read: the first done test ends the parse cleanly.
      CHECK(ctx.Done(&ptr));
      CHECK(ptr != nullptr);
      // 0 records that the parse stopped at the end of the input and not on a tag. A 0 tag is
      // stored as 0 - 1, which wraps to ~0, the value the terminating-tag test expects.
      CHECK(ctx.end_tag_minus_one() == 0);
    }
  }
}

TEST_CASE("flat input parsed from a copy is read there and ends at its last byte") {
  const std::string data = Bytes({0x08, 0x05, 0x10, 0x07});
  // The destination needs room for the input plus 16 bytes of slop. It starts out full of 'x' so
  // that slop left unwritten would show up in the comparison below.
  std::string copy(data.size() + 16, 'x');
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(data), copy.data());
  CHECK(ptr == copy.data());
  CHECK(copy.substr(0, data.size()) == data);
  // The slop past the input reads as zeros, never as the buffer's old bytes.
  CHECK(copy.substr(data.size()) == std::string(16, '\0'));
  CHECK_FALSE(ctx.Done(&ptr));
  // Moves to the first byte after the four input bytes, as a reader would after consuming them.
  // The done test then returns true and leaves the pointer non-null, which is how a proper end
  // looks.
  const char* end = ptr + data.size();
  CHECK(ctx.Done(&end));
  CHECK(end != nullptr);
  CHECK(ctx.EndedAtLimit());
  // A position past the input is an overrun, not an end.
  const char* beyond = ptr + data.size() + 1;
  // The done test returns true here as well, so its result alone does not separate success from
  // failure; the pointer has to be checked for null afterwards.
  CHECK(ctx.Done(&beyond));
  CHECK(beyond == nullptr);
}

// The largest accepted size is 2147483631, which is INT_MAX - 16, so that adding the slop to it
// cannot overflow an int. The next value up is rejected, as are 8 << 28 = 2^31 and a prefix of six
// bytes.
TEST_CASE("size prefixes are limited to INT_MAX minus the slop") {
  struct Case {
    std::string bytes;
    int size;  // -1: rejected
    int length;
  };
  const Case cases[] = {
      {Bytes({0x7F}), 127, 1},
      {Bytes({0x80, 0x01}), 128, 2},
      {Bytes({0xFF, 0xFF, 0xFF, 0x7F}), (1 << 28) - 1, 4},
      {Bytes({0xEF, 0xFF, 0xFF, 0xFF, 0x07}), 2147483631, 5},
      {Bytes({0xF0, 0xFF, 0xFF, 0xFF, 0x07}), -1, 0},
      {Bytes({0x80, 0x80, 0x80, 0x80, 0x08}), -1, 0},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), -1, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.bytes));
    const std::string buf = WithSlop(c.bytes);
    const char* p = buf.data();
    const int size = KVTx_proto2::internal::ReadSize(&p);
    // A rejected prefix is reported through the pointer, not through the returned size, so the
    // size is left unchecked here.
    if (c.size < 0) {
      CHECK(p == nullptr);
    } else {
      REQUIRE(p != nullptr);
      CHECK(size == c.size);
      CHECK(p - buf.data() == c.length);
    }
  }
}

// A 64-bit value needs ten groups of seven bits, the tenth supplying only bit 63. The 32-bit
// decoders accept the same ten bytes and keep the low 32 bits, because a sign-extended negative
// value arrives in that form.
TEST_CASE("varints take at most ten bytes and decode every bit length") {
  SUBCASE("ten bytes with a final 0x01 set bit 63; eleven bytes fail") {
    const std::string ten = WithSlop(LongVarint(10, 0x01));
    uint64_t v64 = 0;
    CHECK(KVTx_proto2::internal::VarintParse(ten.data(), &v64) == ten.data() + 10);
    CHECK(v64 == uint64_t{1} << 63);
    // Starts at 1 so that the 0 expected below proves the decoder stored a result.
    uint32_t v32 = 1;
    CHECK(KVTx_proto2::internal::VarintParse(ten.data(), &v32) == ten.data() + 10);
    CHECK(v32 == 0);

    const std::string eleven = WithSlop(LongVarint(11, 0x01));
    CHECK(KVTx_proto2::internal::VarintParse(eleven.data(), &v64) == nullptr);
    // The slow decoders take the first byte as a second argument, already loaded by the caller,
    // along with a pointer that still addresses that byte.
    CHECK(KVTx_proto2::internal::VarintParseSlow64(eleven.data(), 0x80).first == nullptr);
    CHECK(KVTx_proto2::internal::VarintParseSlow32(eleven.data(), 0x80).first == nullptr);
  }
  SUBCASE("every bit length round-trips through the fast and the portable decoders") {
    for (int bits = 0; bits <= 64; ++bits) {
      // Builds a value whose highest set bit is bit bits - 1, with bit 1 cleared when bits > 2 so
      // that the groups are not all ones. For bits = 8 this is 0xFF ^ 2 = 0xFD, encoded as FD 01.
      // Zero is handled apart because shifting a 64-bit value by 64 is undefined.
      const uint64_t value = bits == 0 ? 0 : (~uint64_t{0} >> (64 - bits)) ^ (bits > 2 ? 2 : 0);
      std::string enc;
      uint64_t v = value;
      while (v >= 0x80) {
        enc.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
      }
      enc.push_back(static_cast<char>(v));
      CAPTURE(bits);
      const std::string buf = WithSlop(enc);
      uint64_t out64;
      CHECK(KVTx_proto2::internal::VarintParse(buf.data(), &out64) == buf.data() + enc.size());
      CHECK(out64 == value);
      uint32_t out32;
      CHECK(KVTx_proto2::internal::VarintParse(buf.data(), &out32) == buf.data() + enc.size());
      CHECK(out32 == static_cast<uint32_t>(value));
      // The slow decoders are tried only on encodings of two bytes or more, where the first byte
      // has its continuation bit set.
      if (enc.size() > 1) {
        const auto slow64 =
            KVTx_proto2::internal::VarintParseSlow64(buf.data(), static_cast<uint8_t>(buf[0]));
        CHECK(slow64.first == buf.data() + enc.size());
        CHECK(slow64.second == value);
        const auto slow32 =
            KVTx_proto2::internal::VarintParseSlow32(buf.data(), static_cast<uint8_t>(buf[0]));
        CHECK(slow32.first == buf.data() + enc.size());
        CHECK(slow32.second == static_cast<uint32_t>(value));
      }
    }
  }
}

TEST_CASE("tags take at most five bytes and keep 32 bits") {
  // Five groups hold 35 bits, so the top three bits of the last 0x7F fall away and the tag is
  // 0xFFFFFFFF. In the six-byte case the fifth byte still has its continuation bit set, and that
  // alone makes it fail.
  const std::string five = WithSlop(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  uint32_t tag = 0;
  CHECK(KVTx_proto2::internal::ReadTag(five.data(), &tag) == five.data() + 5);
  CHECK(tag == 0xFFFFFFFF);
  const std::string six = WithSlop(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x01}));
  CHECK(KVTx_proto2::internal::ReadTag(six.data(), &tag) == nullptr);
}

TEST_CASE("a message parses alike from flat input and from streams of any block sizes") {
  const std::string bytes = SampleItem();
  TestItem flat;
  REQUIRE(flat.ParseFromString(bytes));
  CHECK(flat.id() == 150);
  CHECK(flat.count() == -1);
  CHECK(flat.child().id() == 42);
  // Byte equality works only because the sample is already in the order the serializer writes:
  // known fields first, then the unknown ones as met, with minimal varints. A sample in another
  // order would parse but not compare equal.
  CHECK(flat.SerializeAsString() == bytes);

  // Sizes of 0 add empty blocks, which must not be taken for the end of the stream. 16 and 17 sit
  // on either side of the slop size, and 200 holds the whole 141-byte sample in one block.
  const std::vector<std::vector<int>> patterns = {{1},  {0, 1},      {1, 0, 0, 2}, {3},  {16},
                                                  {17}, {16, 0, 20}, {5, 40},      {200}};
  for (const auto& pattern : patterns) {
    CAPTURE(pattern.size());
    CAPTURE(pattern[0]);
    ChunkedInputStream stream(bytes, pattern);
    TestItem item;
    REQUIRE(item.ParseFromZeroCopyStream(&stream));
    CHECK(item.SerializeAsString() == bytes);
    // A successful parse must have consumed the stream to its last byte, with nothing left over or
    // handed back.
    CHECK(stream.ByteCount() == static_cast<int64_t>(bytes.size()));
  }
}

TEST_CASE("flat inputs of every length parse from the end of the buffer") {
  // Messages ending exactly at and around the 16-byte patch boundary.
  for (int padding = 0; padding < 40; ++padding) {
    CAPTURE(padding);
    std::string bytes = Bytes({0x3A, static_cast<int>(padding)}) + std::string(padding, 'p');
    bytes += Bytes({0x08, 0x05});
    TestItem item;
    REQUIRE(item.ParseFromString(bytes));
    CHECK(item.id() == 5);
    CHECK(item.unknown_fields().size() == static_cast<size_t>(2 + padding));
    // One byte short ends inside the last field.
    CHECK_FALSE(item.ParseFromString(std::string_view(bytes).substr(0, bytes.size() - 1)));
  }
}

TEST_CASE("flat inputs parse alike on either side of the size that is parsed from a copy") {
  // Inputs up to 512 bytes are parsed from a copy with a slop of its own, longer ones in
  // place with the patch buffer for their last bytes: a long unknown field, then a varint that
  // ends at the input's end.
  for (int size = 500; size <= 530; ++size) {
    CAPTURE(size);
    // Five bytes go to the tag, the two-byte length and the final id field. For size 512 the
    // padding is 507 = 3 * 128 + 123, written as FB 03. The two-byte length form holds only for
    // paddings from 128 to 16383.
    const int padding = size - 5;
    std::string bytes = Bytes({0x3A, 0x80 | (padding & 0x7F), padding >> 7});
    bytes += std::string(padding, 'p') + Bytes({0x08, 0x05});
    REQUIRE(bytes.size() == static_cast<size_t>(size));
    TestItem item;
    REQUIRE(item.ParseFromString(bytes));
    CHECK(item.id() == 5);
    CHECK(item.unknown_fields() == bytes.substr(0, bytes.size() - 2));
    CHECK_FALSE(item.ParseFromString(std::string_view(bytes).substr(0, bytes.size() - 1)));
  }
}

TEST_CASE("truncated and malformed input fails from every kind of input") {
  const std::string bytes = SampleItem();
  const std::string cases[] = {
      bytes.substr(0, bytes.size() - 1),            // inside the last fixed32
      bytes.substr(0, 40),                          // inside the 100-byte field
      Bytes({0x08}),                                // tag without value
      Bytes({0x08}) + LongVarint(11, 0x01),         // varint of eleven bytes
      Bytes({0x3A, 0xF0, 0xFF, 0xFF, 0xFF, 0x07}),  // size beyond the limit
      Bytes({0x3A, 0x05, 0x01}),                    // length beyond the input
      Bytes({0x08, 0x01, 0x00}),                    // 0 tag at top level
      Bytes({0x08, 0x01, 0x0C}),                    // end-group tag at top level
      Bytes({0x43, 0x48, 0x01, 0x4C}),              // group closed with another number
      Bytes({0x43, 0x48, 0x01}),                    // group never closed
      Bytes({0x1A, 0x03, 0x08, 0x01, 0x00}),        // sub-message ended by a 0 tag
      Bytes({0x1A, 0x05, 0x08, 0x01}),              // sub-message longer than its parent
      Bytes({0x07}),                                // field number 0
      Bytes({0x0E, 0x00}),                          // wire type 6
  };
  for (const std::string& input : cases) {
    CAPTURE(Hex(input));
    TestItem item;
    CHECK_FALSE(item.ParseFromString(input));
    // Tiny blocks make the parser refill in the middle of the broken field, so the failure has to
    // be found on the refill path as well as in one flat buffer.
    for (const int block : {1, 3}) {
      ChunkedInputStream stream(input, {block});
      CHECK_FALSE(item.ParseFromZeroCopyStream(&stream));
    }
  }
}

TEST_CASE("unknown fields are re-encoded as read") {
  TestItem item;
  REQUIRE(item.ParseFromString(Bytes({0x28, 0xAC, 0x02})));
  CHECK(Hex(item.unknown_fields()) == "28 AC 02");
  // An over-long varint is kept at its value, re-encoded minimally.
  REQUIRE(item.ParseFromString(Bytes({0x28, 0x81, 0x80, 0x00})));
  CHECK(Hex(item.unknown_fields()) == "28 01");
}

TEST_CASE("nesting is limited to 100 levels below the top") {
  // Wraps the field id = 1 in `depth` child messages, working from the inside out because each
  // wrapper must state the length of what it holds. The length reaches 128 at the 64th wrapper, so
  // it is written as a varint and not as a single byte.
  auto nested = [](int depth) {
    std::string inner = Bytes({0x08, 0x01});
    for (int i = 0; i < depth; ++i) {
      std::string outer = Bytes({0x1A});
      uint32_t len = static_cast<uint32_t>(inner.size());
      while (len >= 0x80) {
        outer.push_back(static_cast<char>(len | 0x80));
        len >>= 7;
      }
      outer.push_back(static_cast<char>(len));
      inner = outer + inner;
    }
    return inner;
  };
  TestItem item;
  CHECK(item.ParseFromString(nested(100)));
  CHECK(item.Depth() == 100);
  CHECK_FALSE(item.ParseFromString(nested(101)));

  // Groups spend the same budget.
  std::string groups;
  for (int i = 0; i < 101; ++i) groups += Bytes({0x43});
  for (int i = 0; i < 101; ++i) groups += Bytes({0x44});
  CHECK_FALSE(item.ParseFromString(groups));
  // Dropping the first and last byte removes one start tag (0x43) and one end tag (0x44), leaving
  // 100 balanced groups, which is the deepest nesting allowed.
  CHECK(item.ParseFromString(groups.substr(1, groups.size() - 2)));
}

TEST_CASE("a bounded parse leaves the stream right after the message") {
  // count = 0, written over-long so that the message ends in a 0x00 byte.
  const std::string message = Bytes({0x08, 0x05, 0x3A, 0x03, 'a', 'b', 'c', 0x10, 0x80, 0x00});
  REQUIRE(message.size() == 10);
  // The trailer is not a message.
  const std::string input = message + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5});
  // Blocks of 9, 10 and 11 bytes put a boundary just before, at and just after the end of the
  // message. With larger blocks the parser has already received trailer bytes and must give them
  // back to the stream.
  for (const int block : {1, 2, 3, 7, 9, 10, 11, 20, 100}) {
    CAPTURE(block);
    ChunkedInputStream stream(input, {block});
    TestItem item;
    REQUIRE(item.ParseFromBoundedZeroCopyStream(&stream, 10));
    CHECK(item.id() == 5);
    CHECK(stream.ByteCount() == 10);
    const void* data;
    int size;
    REQUIRE(stream.Next(&data, &size));
    // Reading on from the stream must yield the first trailer byte, which shows that the position
    // itself is right and not only the byte count.
    CHECK(static_cast<uint8_t>(*static_cast<const char*>(data)) == 0xFF);
  }
  SUBCASE("a byte count that ends inside a field or beyond the stream fails") {
    // 9 cuts the over-long count after its 0x80 byte, 21 is one more than the 20 bytes in the
    // stream, and -1 is no valid length.
    for (const int bound : {9, 21, -1}) {
      CAPTURE(bound);
      ChunkedInputStream stream(input, {3});
      TestItem item;
      CHECK_FALSE(item.ParseFromBoundedZeroCopyStream(&stream, bound));
    }
  }
}

TEST_CASE("a parse that must stop at a terminating tag does not pull the next block") {
  // The 0 tag lies in the last 16 bytes of the first block, which the refill inspects.
  const std::string first =
      Bytes({0x08, 0x01, 0x08, 0x01, 0x08, 0x02, 0x00}) + std::string(13, '\x7F');
  // The first block is 20 bytes long and its 0 tag is at offset 6, within the last 16 bytes
  // (offsets 4 to 19). The 0x7F filler is not meant to be parsed; it only has to lie beyond the
  // tag.
  const std::string input = first + std::string(30, '\x7F');
  for (const bool stop_at_terminator : {true, false}) {
    CAPTURE(stop_at_terminator);
    ChunkedInputStream stream(input, {static_cast<int>(first.size()), 30});
    TestItem item;
    const char* ptr;
    ParseContext ctx(100, false, &ptr, &stream);
    // This must be set before the loop starts, since the refill consults it when deciding whether
    // a terminating tag in the tail makes the next block unnecessary. Without it the parse gives
    // the same result but calls Next a second time.
    if (stop_at_terminator) ctx.set_open_groups(0);
    ptr = TcParser::ParseLoop(&item, ptr, &ctx, TestItem::table());
    REQUIRE(ptr != nullptr);
    CHECK(ctx.end_tag_minus_one() == ~uint32_t{0});
    CHECK(item.id() == 2);
    CHECK(stream.next_calls() == (stop_at_terminator ? 1 : 2));
    if (stop_at_terminator) {
      // Returns the unread part of the block to the stream. Three two-byte fields and the 0 tag
      // were consumed, so the count falls from 20 to 7.
      ctx.BackUp(ptr);
      CHECK(stream.ByteCount() == 7);
    }
  }
}

TEST_CASE("flat inputs of negative or oversized length are refused without reading them") {
  TestItem item;
  // Only one byte really exists behind the pointer, so an attempt to read the claimed length would
  // leave the object. INT_MAX - 15 is the same value at which ReadSize starts to reject.
  const char byte = 0x08;
  CHECK_FALSE(item.ParseFromArray(&byte, -1));
  CHECK_FALSE(item.ParsePartialFromArray(&byte, INT_MIN));
  // Only the length is looked at: the pointer is never read.
  CHECK_FALSE(item.ParseFromArray(&byte, INT_MAX));
  CHECK_FALSE(item.ParseFromArray(&byte, INT_MAX - 15));
  CHECK_FALSE(item.ParseFromArrayWithAliasing(&byte, INT_MAX - 15));
}

TEST_CASE("string readers copy across buffers and stop at the limit") {
  const std::string payload(70, 'q');
  const std::string input = Bytes({0x3A, 70}) + payload + Bytes({0x08, 0x01});
  for (const int block : {1, 5, 16, 33}) {
    CAPTURE(block);
    ChunkedInputStream stream(input, {block});
    const char* ptr;
    ParseContext ctx(100, false, &ptr, &stream);
    // The done test has to come before the tag is read, because it is what fetches more input when
    // the current buffer is used up.
    REQUIRE_FALSE(ctx.Done(&ptr));
    REQUIRE(*ptr == 0x3A);
    ++ptr;
    std::string out = "old";
    // The pointer stands on the length prefix, which the parser reads itself. It must replace the
    // old content of the string, not append to it, and the 70 bytes span at least three blocks at
    // each size used.
    ptr = KVTx_proto2::internal::InlineGreedyStringParser(&out, ptr, &ctx);
    REQUIRE(ptr != nullptr);
    CHECK(out == payload);
    REQUIRE_FALSE(ctx.Done(&ptr));
    CHECK(*ptr == 0x08);
  }
}

}  // namespace

namespace {
namespace payload_readers {

using kvt_test::Bytes;
using kvt_test::ChunkedInputStream;
using kvt_test::Hex;
using kvt_test::TestItem;

using KVTx_proto2::RepeatedField;
using KVTx_proto2::internal::ParseContext;

// Runs `read` over `payload` delivered in blocks of `block` bytes (0: flat input), positioned at
// its start, and returns whether it succeeded.
bool ReadOver(const std::string& payload, int block,
              const std::function<const char*(const char*, ParseContext*)>& read) {
  const char* ptr;
  if (block == 0) {
    ParseContext ctx(100, false, &ptr, std::string_view(payload));
    // An empty flat input still reaches the reader, whereas the stream branch below skips the
    // reader when its first done test reports the end.
    if (payload.empty() || !ctx.Done(&ptr)) ptr = read(ptr, &ctx);
    // A reader may stop in the slop past the input; the next done test finds that.
    if (ptr != nullptr) ctx.Done(&ptr);
    return ptr != nullptr;
  }
  ChunkedInputStream stream(payload, {block});
  ParseContext ctx(100, false, &ptr, &stream);
  if (!ctx.Done(&ptr)) ptr = read(ptr, &ctx);
  // The return value is ignored on purpose: what matters is whether the done test turns the
  // pointer into null because the reader went past the end.
  if (ptr != nullptr) ctx.Done(&ptr);
  return ptr != nullptr;
}

TEST_CASE("packed varints are read across buffers and must end with their payload") {
  std::string payload;
  std::vector<int64_t> expected;
  for (int i = 0; i < 60; ++i) {
    // Multiples of three give 0 or a negative value, the latter taking ten bytes each; the others
    // are single bits whose encodings grow from one byte to nine. The mixed lengths make values
    // straddle block boundaries at many offsets.
    const int64_t v = (i % 3 == 0) ? -i : int64_t{1} << (i % 63);
    expected.push_back(v);
    uint64_t u = static_cast<uint64_t>(v);
    while (u >= 0x80) {
      payload.push_back(static_cast<char>(u | 0x80));
      u >>= 7;
    }
    payload.push_back(static_cast<char>(u));
  }
  // The payload is 386 bytes = 3 * 128 + 2, so its prefix is 82 03. The field after the payload
  // must stay unread, since an extra value would break the comparison with the expected list.
  const std::string input = Bytes({static_cast<int>(0x80 | (payload.size() & 0x7F)),
                                   static_cast<int>(payload.size() >> 7)}) +
                            payload + Bytes({0x08, 0x01});
  for (const int block : {0, 1, 3, 16, 17, 40}) {
    CAPTURE(block);
    RepeatedField<int64_t> values;
    CHECK(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
      return KVTx_proto2::internal::PackedInt64Parser(&values, p, ctx);
    }));
    CHECK(std::vector<int64_t>(values.begin(), values.end()) == expected);
  }
  struct Case {
    std::string input;
    bool ok;
    std::vector<int32_t> values;
  };
  // Zig-zag decoding maps n to (n >> 1) ^ -(n & 1), so 3 becomes -2 and 150 becomes 75. In the
  // second case the size covers only the first byte of 96 01; the value 75 is still appended
  // before the parse fails, so callers can see partial output.
  const Case cases[] = {
      {Bytes({0x01, 0x03}), true, {-2}},                   // sint32 zig-zag
      {Bytes({0x02, 0x01, 0x96, 0x01}), false, {-1, 75}},  // the last varint runs past the size
      {Bytes({0x03, 0x01, 0x02, 0x03}), true, {-1, 1, -2}},
      {Bytes({0x05, 0x01}), false, {}},  // the payload runs past the input
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.input));
    for (const int block : {0, 1}) {
      RepeatedField<int32_t> values;
      CHECK(ReadOver(c.input, block, [&](const char* p, ParseContext* ctx) {
              return KVTx_proto2::internal::PackedSInt32Parser(&values, p, ctx);
            }) == c.ok);
      if (!c.values.empty()) {
        CHECK(std::vector<int32_t>(values.begin(), values.end()) == c.values);
      }
    }
  }
}

TEST_CASE("packed fixed values append whole values and fail on a partial one") {
  // The prefix says ten bytes: two whole little-endian values, then two bytes that cannot form a
  // third. The reader fails but keeps the two values it has already appended.
  const std::string ten = Bytes({0x0A, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0});
  for (const int block : {0, 1, 3, 7}) {
    CAPTURE(block);
    RepeatedField<uint32_t> values;
    CHECK_FALSE(ReadOver(ten, block, [&](const char* p, ParseContext* ctx) {
      return KVTx_proto2::internal::PackedFixed32Parser(&values, p, ctx);
    }));
    CHECK(std::vector<uint32_t>(values.begin(), values.end()) == std::vector<uint32_t>{1, 2});
  }
  std::string many = Bytes({0xC8, 0x01});  // 200 bytes: 25 doubles
  std::vector<double> expected;
  for (int i = 0; i < 25; ++i) {
    const double d = i * 1.5;
    expected.push_back(d);
    char bytes[8];
    // Copies the double in host byte order, which matches the little-endian wire order only on a
    // little-endian host.
    std::memcpy(bytes, &d, 8);
    many.append(bytes, 8);
  }
  for (const int block : {0, 1, 5, 16, 33}) {
    CAPTURE(block);
    RepeatedField<double> values;
    CHECK(ReadOver(many, block, [&](const char* p, ParseContext* ctx) {
      return KVTx_proto2::internal::PackedDoubleParser(&values, p, ctx);
    }));
    CHECK(std::vector<double>(values.begin(), values.end()) == expected);
  }
}

TEST_CASE("UTF-8 is checked across buffer boundaries") {
  // A 3-byte character split at every position, then a 2-byte character cut at the end.
  const std::string text = std::string(15, 'a') + "\xE2\x82\xAC" + std::string(20, 'b');
  // The three-byte character occupies offsets 15 to 17. Blocks of 16 and 17 cut it after its first
  // and second byte, and a block of 18 ends right behind it.
  for (const int block : {1, 2, 16, 17, 18}) {
    CAPTURE(block);
    CHECK(ReadOver(text, block, [&](const char* p, ParseContext* ctx) {
      return ctx->VerifyUTF8(p, text.size());
    }));
    // 0xC3 announces a two-byte character, so text that ends on it is incomplete and must fail
    // even though no later byte contradicts it.
    const std::string cut = std::string(20, 'a') + "\xC3";
    CHECK_FALSE(ReadOver(cut, block, [&](const char* p, ParseContext* ctx) {
      return ctx->VerifyUTF8(p, cut.size());
    }));
    // Here 0x28 follows the lead byte and is not a continuation byte, so the error lies in the
    // middle of the text and valid bytes after it must not hide it.
    const std::string bad = std::string(20, 'a') + "\xC3\x28" + std::string(20, 'a');
    CHECK_FALSE(ReadOver(bad, block, [&](const char* p, ParseContext* ctx) {
      return ctx->VerifyUTF8(p, bad.size());
    }));
  }
  CHECK(KVTx_proto2::internal::VerifyUTF8(text, "f"));
  CHECK_FALSE(KVTx_proto2::internal::VerifyUTF8("\xC3\x28", nullptr));
}

TEST_CASE("unknown fields without a target are skipped across buffers") {
  const std::string big(100000, 'z');
  // The length A0 8D 06 is 32 + 13 * 128 + 6 * 16384 = 100000. The small field behind the large
  // one shows that skipping stops at the right byte.
  const std::string input = Bytes({0x3A, 0xA0, 0x8D, 0x06}) + big + Bytes({0x28, 0x07});
  for (const int block : {0, 1000}) {
    CAPTURE(block);
    CHECK(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
      return KVTx_proto2::internal::UnknownGroupLiteParse(nullptr, p, ctx);
    }));
  }
  TestItem item;
  ChunkedInputStream stream(input, {1000});
  CHECK(item.ParseFromZeroCopyStream(&stream));
  // The stored unknown fields match the input in size because the input already uses minimal
  // varints, so re-encoding changes no length.
  CHECK(item.unknown_fields().size() == input.size());
}

TEST_CASE("broken parser invariants end the process, reported at their own places") {
  // An end-group tag never reaches the one-field reader: its callers stop on it.
  KVT_CHECK_DEATH(ReadOver(Bytes({0x00}), 0,
                           [](const char* p, ParseContext* ctx) {
                             // The tag is 12, field 1 with wire type 4, an end-group. It is passed
                             // in directly, and the one-byte input only serves to get ReadOver as
                             // far as calling the reader.
                             return KVTx_proto2::internal::UnknownFieldParse((1 << 3) | 4, nullptr,
                                                                             p, ctx);
                           }),
                  "parse_context:2028] Can't happen");
  // Only the variable's address is wanted. The expected text stops right after 0x, so the digits
  // of a pointer, which vary between runs, need not match.
  int field = 0;
  KVT_CHECK_DEATH(KVTx_proto2::internal::FailPackedStorage(&field, 3),
                  "parse_context:1896] Check failed: dst != nullptr 0x");
}

TEST_CASE("cords are copied when small and taken from the stream when large") {
  const std::string big(3000, 'k');
  const std::string payload = Bytes({0x08, 0x01}) + big + Bytes({0x08, 0x02});
  SUBCASE("flat input replaces the old value") {
    for (const int size : {100, 3000}) {
      CAPTURE(size);
      KVTx_corex::Cord cord("old");
      CHECK(ReadOver(payload, 0, [&](const char* p, ParseContext* ctx) {
        // ReadCord is given the size by its caller and reads no prefix, so p + 2 merely steps over
        // the leading two-byte field.
        return ctx->ReadCord(p + 2, size, &cord);
      }));
      CHECK(std::string(cord) == big.substr(0, size));
    }
  }
  SUBCASE("a cord stream shares its nodes and the parse goes on after the value") {
    const KVTx_corex::Cord source(payload);
    KVTx_proto2::io::CordInputStream stream(&source);
    const char* ptr;
    ParseContext ctx(100, false, &ptr, &stream);
    KVTx_corex::Cord cord("old");
    ptr = ctx.ReadCord(ptr + 2, 3000, &cord);
    REQUIRE(ptr != nullptr);
    CHECK(std::string(cord) == big);
    // A count above 1 shows that the result holds a reference to the source's data and not a copy.
    // It must be checked while the result cord is still alive.
    CHECK(source.Internal_GetReferenceCount() > 1);
    REQUIRE_FALSE(ctx.Done(&ptr));
    CHECK(Hex(std::string_view(ptr, 2)) == "08 02");
  }
  SUBCASE("small blocks") {
    // With seven bytes per block the 3000 bytes have to be gathered from more than 400 blocks, and
    // the parse must then still find the field that follows.
    ChunkedInputStream stream(payload, {7});
    const char* ptr;
    ParseContext ctx(100, false, &ptr, &stream);
    REQUIRE_FALSE(ctx.Done(&ptr));
    KVTx_corex::Cord cord;
    ptr = ctx.ReadCord(ptr + 2, 3000, &cord);
    REQUIRE(ptr != nullptr);
    CHECK(std::string(cord) == big);
    REQUIRE_FALSE(ctx.Done(&ptr));
    CHECK(Hex(std::string_view(ptr, 2)) == "08 02");
  }
}

TEST_CASE("copying to a byte sink stops at the current limit") {
  const std::string inner = std::string(1000, 'i');
  const std::string input = Bytes({0xE8, 0x07}) + inner + Bytes({0x08, 0x05});
  for (const int block : {0, 1, 100, 5000}) {
    CAPTURE(block);
    std::string copied;
    strings::KVTx_StringByteSink sink(&copied);
    bool after_ok = false;
    CHECK(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
      int size = KVTx_proto2::internal::ReadSize(&p);
      // The limit counts from the position after the prefix, so ReadSize has to advance p first.
      // The prefix E8 07 is 104 + 7 * 128 = 1000.
      const auto token = ctx->PushLimit(p, size);
      p = ctx->CopyToByteSink(p, &sink);
      if (p == nullptr) return p;
      // The region ends where the copy stopped.
      if (!ctx->Done(&p) || !ctx->PopLimit(token)) return static_cast<const char*>(nullptr);
      // With the outer bounds restored, the same done test must now report more input and show the
      // field behind the region.
      after_ok = !ctx->Done(&p) && *p == 0x08;
      return p;
    }));
    CHECK(copied == inner);
    CHECK(after_ok);
  }
}

TEST_CASE("a value that ends inside the buffer is read from it, from streams of every block size") {
  // A region that ends in the buffer is parsed there and its bounds restored as they were: a
  // reader that gave the buffer back to the stream left them pointing into the old one.
  // The value's region is followed by more than a slop's worth of fields, so that in one large
  // block it ends inside the buffer.
  const std::string value(600, 'v');
  std::string input = Bytes({0x0A, 0xD8, 0x04}) + value + Bytes({0x08, 0x05});
  for (int i = 0; i < 12; ++i) input += Bytes({0x08, 0x01});
  for (const bool cord : {false, true}) {
    // The input is 629 bytes, so block sizes run from flat input (0) to 630, larger than the whole
    // input. This places the end of the value at each possible distance from the end of a block.
    for (int block = 0; block <= static_cast<int>(input.size()) + 1; ++block) {
      CAPTURE(cord);
      CAPTURE(block);
      std::string copied;
      KVTx_corex::Cord read;
      bool after_ok = false;
      CHECK(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
        // p + 1 skips the tag. ParseLengthDelimitedInlined reads the length, limits the context to
        // the value and calls the lambda at its first byte, so the sink copy can simply run to the
        // limit while ReadCord needs the size passed in.
        p = ctx->ParseLengthDelimitedInlined(p + 1, [&](const char* q) {
          if (cord) return ctx->ReadCord(q, static_cast<int>(value.size()), &read);
          strings::KVTx_StringByteSink sink(&copied);
          return ctx->CopyToByteSink(q, &sink);
        });
        if (p == nullptr) return p;
        after_ok = !ctx->Done(&p) && Hex(std::string_view(p, 2)) == "08 05";
        // Steps over the checked field so that the final done test in ReadOver starts from a field
        // boundary.
        return after_ok ? p + 2 : nullptr;
      }));
      CHECK((cord ? std::string(read) : copied) == value);
      CHECK(after_ok);
    }
  }
}

TEST_CASE("string pieces are copied into the field's scratch buffer") {
  const std::string input = Bytes({0x40}) + std::string(64, 's');
  for (const int block : {0, 3, 40}) {
    CAPTURE(block);
    KVTx_proto2::internal::StringPieceField field;
    CHECK(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
      int size = KVTx_proto2::internal::ReadSize(&p);
      return ctx->ReadStringPieceFallback(p, size, &field);
    }));
    CHECK(field.Get() == std::string(64, 's'));
  }
  KVTx_proto2::internal::StringPieceField field;
  // The prefix declares 64 bytes and one is present, so the reader must fail instead of filling
  // the piece from the slop.
  CHECK_FALSE(ReadOver(Bytes({0x40, 's'}), 0, [&](const char* p, ParseContext* ctx) {
    int size = KVTx_proto2::internal::ReadSize(&p);
    return ctx->ReadStringPieceFallback(p, size, &field);
  }));
}

TEST_CASE("a forged string piece length sizes no buffer for bytes that never arrive") {
  // 0x10000000 bytes declared, 64 present.
  const std::string input = Bytes({0x80, 0x80, 0x80, 0x80, 0x01}) + std::string(64, 'f');
  for (const int block : {0, 3, 40}) {
    CAPTURE(block);
    // The field allocates its scratch buffer from this arena, which makes the memory spent
    // measurable. The arena is declared first so that it outlives the field.
    KVTx_proto2::Arena arena;
    KVTx_proto2::internal::StringPieceField field(&arena);
    CHECK_FALSE(ReadOver(input, block, [&](const char* p, ParseContext* ctx) {
      int size = KVTx_proto2::internal::ReadSize(&p);
      return ctx->ReadStringPieceFallback(p, size, &field);
    }));
    CHECK(field.Get().empty());
    // The declared length is 256 MiB, so a buffer sized from the prefix would far exceed this
    // bound. Growth has to follow the bytes that actually arrive, and the failed read leaves the
    // field empty.
    CHECK(arena.SpaceAllocated() < 64 * 1024);
  }
}

}  // namespace payload_readers
}  // namespace
