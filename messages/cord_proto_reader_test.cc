/*
 * Checks the decoding of encoded message fields held in cords. The cases build byte strings, cut
 * them into pieces with Chunked and run them through ParseMessageSetItem, CordProtoReader,
 * cord_impl::DecodeRawValue and cord_impl::SkipField. Reader cases follow a fixed order: ReadTag
 * gives the next field number and leaves its value pending, then ReadValue takes that value with a
 * matching field type. Group nesting is tried on both sides of the limit of 100, for item parsing
 * and for group values.
 */
#include "corelib/strings/cord.h"
#include "messages/cord_proto_reader.h"
#include "messages/test_messages_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace contrib {
namespace partial_message {
namespace {

using internal::WireFormatLite;
using kvt_test::Bytes;
using kvt_test::Hex;
using KVTx_corex::Cord;

// The bytes as a cord of several nodes, so that reads cross node boundaries.
Cord Chunked(const std::string& bytes, size_t piece = 16) {
  Cord cord;
  // The last piece may be shorter, since substr stops at the end: 44 bytes with the default piece
  // become 16, 16 and 12. A piece of 0 would never advance.
  for (size_t i = 0; i < bytes.size(); i += piece) {
    cord.Append(Cord(KVTx_corex::string_view(bytes).substr(i, piece)));
  }
  return cord;
}

std::string Flat(const Cord& cord) {
  return std::string(cord);
}

TEST_CASE("message-set items are taken apart in either order") {
  struct Case {
    const char* name;
    std::string item;
    bool ok;
    int type_id;
    std::string message;
  };
  // The length byte 0x28 in the cases below is this 40, so the two must change together.
  const std::string payload(40, 'p');  // spans nodes
  // A tag byte is the field number times 8 plus the wire type: 0x10 is field 2 as a varint (the
  // type id), 0x1A is field 3 length-delimited (the message). Field 4 plays the unknown field,
  // tried with different wire types to show that skipping it leaves the parse in step.
  const Case cases[] = {
      {"type id first", Bytes({0x10, 0x05, 0x1A, 0x28}) + payload, true, 5, payload},
      {"message first", Bytes({0x1A, 0x28}) + payload + Bytes({0x10, 0x05}), true, 5, payload},
      {"type id twice", Bytes({0x10, 0x05, 0x10, 0x06, 0x1A, 0x00}), false, 0, ""},
      {"message twice", Bytes({0x1A, 0x00, 0x1A, 0x00, 0x10, 0x05}), false, 0, ""},
      {"field 4 varint before", Bytes({0x20, 0x96, 0x01, 0x10, 0x05, 0x1A, 0x00}), true, 5, ""},
      {"field 4 fixed64 before", Bytes({0x21, 1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0x05, 0x1A, 0x00}),
       true, 5, ""},
      {"field 4 bytes before", Bytes({0x22, 0x02, 'a', 'b', 0x10, 0x05, 0x1A, 0x00}), true, 5, ""},
      {"field 4 fixed32 before", Bytes({0x25, 1, 2, 3, 4, 0x10, 0x05, 0x1A, 0x00}), true, 5, ""},
      {"field 4 wire type 6 before", Bytes({0x26, 0x10, 0x05, 0x1A, 0x00}), false, 0, ""},
      {"type id above 2^31 keeps its low 32 bits",
       Bytes({0x10, 0x85, 0x80, 0x80, 0x80, 0x18, 0x1A, 0x00}), true, static_cast<int>(0x80000005u),
       ""},
      {"message longer than the item", Bytes({0x10, 0x05, 0x1A, 0x05, 'a'}), false, 0, ""},
      {"type id without message", Bytes({0x10, 0x05}), false, 0, ""},
      {"type id of the wrong wire type", Bytes({0x15, 1, 0, 0, 0, 0x1A, 0x00}), false, 0, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    int type_id = 0;
    Cord message;
    CHECK(ParseMessageSetItem(Chunked(c.item), &type_id, &message) == c.ok);
    if (c.ok) {
      CHECK(type_id == c.type_id);
      CHECK(Flat(message) == c.message);
    } else {
      // A rejected item must leave the output message empty. What type_id holds after a failure is
      // not checked.
      CHECK(message.empty());
    }
  }
}

TEST_CASE("skipping nested groups of an item stops at 100 levels") {
  for (const int levels : {1, 100, 101}) {
    CAPTURE(levels);
    // Opens and closes field 4 groups (0x23 is 4 * 8 + 3, 0x24 the matching end), then adds a
    // complete type id and message, so that the nesting depth alone decides the result. At 101
    // levels the item is 206 bytes, cut into four pieces.
    const std::string item = std::string(static_cast<size_t>(levels), '\x23') +
                             std::string(static_cast<size_t>(levels), '\x24') +
                             Bytes({0x10, 0x05, 0x1A, 0x00});
    int type_id = 0;
    Cord message;
    CHECK(ParseMessageSetItem(Chunked(item, 64), &type_id, &message) == (levels <= 100));
  }
}

TEST_CASE("a group value is copied re-encoded, within the same depth budget") {
  // Field 1 as a group holding one value of each wire type and a nested group.
  const std::string body = Bytes({0x08, 0x96, 0x01, 0x11, 1, 2, 3, 4, 5,    6,    7,    8,   0x1A,
                                  0x02, 'h',  'i',  0x25, 9, 8, 7, 6, 0x2B, 0x30, 0x01, 0x2C});
  {
    const Cord input = Chunked(Bytes({0x0B}) + body + Bytes({0x0C, 0x10, 0x07}));
    CordProtoReader reader(input);
    int field = 0;
    REQUIRE(reader.ReadTag(&field));
    CHECK(field == 1);
    Cord value;
    REQUIRE(reader.ReadValue(WireFormatLite::TYPE_GROUP, &value));
    // The copy holds the group's fields without the outer start and end tags, while the nested
    // group's own tags 0x2B and 0x2C stay in.
    CHECK(Hex(Flat(value)) == Hex(body));
    // The reader continues after the group's end tag.
    int after = 0;
    REQUIRE(reader.ReadTag(&field));
    REQUIRE(reader.ReadValue(WireFormatLite::TYPE_INT32, &after));
    CHECK(after == 7);
  }
  struct Case {
    const char* name;
    std::string input;
    bool ok;
  };
  // The outer field 1 group counts as one level, so nested(100) puts 99 field 2 groups inside it.
  // levels must be at least 1, or the size_t count would wrap round.
  const auto nested = [](int levels) {
    return Bytes({0x0B}) + std::string(static_cast<size_t>(levels - 1), '\x13') +
           std::string(static_cast<size_t>(levels - 1), '\x14') + Bytes({0x0C});
  };
  const Case cases[] = {
      {"100 levels", nested(100), true},
      {"101 levels", nested(101), false},
      {"wire type 6 inside", Bytes({0x0B, 0x0E, 0x0C}), false},
      {"wire type 7 inside", Bytes({0x0B, 0x0F, 0x0C}), false},
      {"no end tag", Bytes({0x0B, 0x08, 0x01}), false},
      {"bytes longer than the rest", Bytes({0x0B, 0x1A, 0x09, 'x', 0x0C}), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const Cord input = Chunked(c.input, 32);
    CordProtoReader reader(input);
    int field = 0;
    REQUIRE(reader.ReadTag(&field));
    Cord value;
    CHECK(reader.ReadValue(WireFormatLite::TYPE_GROUP, &value) == c.ok);
  }
}

TEST_CASE("a value is read only as a type of its wire type and category") {
  const Cord input = Chunked(Bytes({0x08, 0x03, 0x15, 0xFE, 0xFF, 0xFF, 0xFF, 0x1A, 0x01, 'z'}));
  CordProtoReader reader(input);
  int field = 0;
  int value = 0;
  Cord bytes;
  CHECK_FALSE(reader.ReadValue(WireFormatLite::TYPE_INT32, &value));  // nothing pending
  REQUIRE(reader.ReadTag(&field));
  // A refused ReadValue does not use up the pending value: after both refusals the same field can
  // still be read as SINT32.
  CHECK_FALSE(reader.ReadValue(WireFormatLite::TYPE_FIXED32, &value));  // wire type differs
  CHECK_FALSE(reader.ReadValue(WireFormatLite::TYPE_BYTES, &bytes));    // category differs
  REQUIRE(reader.ReadValue(WireFormatLite::TYPE_SINT32, &value));       // zig-zag 3 is -2
  CHECK(value == -2);
  CHECK_FALSE(reader.ReadValue(WireFormatLite::TYPE_SINT32, &value));  // consumed
  REQUIRE(reader.ReadTag(&field));
  // The four bytes are little-endian 0xFFFFFFFE, which is -2 as a signed 32-bit number.
  REQUIRE(reader.ReadValue(WireFormatLite::TYPE_SFIXED32, &value));
  CHECK(value == -2);
  REQUIRE(reader.ReadTag(&field));
  CHECK_FALSE(reader.ReadValue(WireFormatLite::TYPE_UINT32, &value));  // not the int32 category
  REQUIRE(reader.ReadValue(WireFormatLite::TYPE_STRING, &bytes));
  CHECK(Flat(bytes) == "z");
  CHECK_FALSE(reader.ReadTag(&field));
}

TEST_CASE("raw values decode by field type") {
  using cord_impl::DecodeRawValue;
  int i = 0;
  // Only the low 32 bits count for a 32-bit field: 0x1'0000'0003 becomes 3, and zig-zag decoding
  // turns 3 into -2.
  DecodeRawValue(uint64_t{0x1'0000'0003}, &i, WireFormatLite::TYPE_SINT32);
  CHECK(i == -2);
  DecodeRawValue(uint64_t{0xFFFF'FFFF'FFFF'FFFF}, &i, WireFormatLite::TYPE_INT32);
  CHECK(i == -1);
  long long ll = 0;
  DecodeRawValue(uint64_t{3}, &ll, WireFormatLite::TYPE_SINT64);
  CHECK(ll == -2);
  unsigned int u = 0;
  DecodeRawValue(uint64_t{0x1'0000'0007}, &u, WireFormatLite::TYPE_UINT32);
  CHECK(u == 7);
  double d = 0;
  DecodeRawValue(uint64_t{0x3FF8000000000000}, &d, WireFormatLite::TYPE_DOUBLE);
  CHECK(d == 1.5);
  float f = 0;
  DecodeRawValue(uint32_t{0x3FC00000}, &f, WireFormatLite::TYPE_FLOAT);
  CHECK(f == 1.5f);
  bool b = false;
  // The low byte of 256 is zero, so the value must be compared with zero at full width; narrowing
  // it to a byte first would give false.
  DecodeRawValue(uint64_t{256}, &b, WireFormatLite::TYPE_BOOL);
  CHECK(b);
  Cord source("moved");
  Cord out;
  DecodeRawValue(std::move(source), &out, WireFormatLite::TYPE_BYTES);
  CHECK(Flat(out) == "moved");
}

TEST_CASE("skipping fails on short input and on an end tag outside a group") {
  struct Case {
    const char* name;
    WireType type;
    std::string input;
    bool ok;
  };
  // The length bytes 0xC8 0x01 are 72 + 1 * 128 = 200. The group case ends with 0x7C, an end tag
  // for field 15; SkipField is given only a wire type, so it has no opening number to compare it
  // with.
  const Case cases[] = {
      {"varint", WireFormatLite::WIRETYPE_VARINT, Bytes({0x80, 0x01}), true},
      {"truncated varint", WireFormatLite::WIRETYPE_VARINT, Bytes({0x80}), false},
      {"fixed64", WireFormatLite::WIRETYPE_FIXED64, std::string(8, 'x'), true},
      {"short fixed64", WireFormatLite::WIRETYPE_FIXED64, std::string(7, 'x'), false},
      {"long bytes", WireFormatLite::WIRETYPE_LENGTH_DELIMITED,
       Bytes({0xC8, 0x01}) + std::string(200, 'b'), true},
      {"short bytes", WireFormatLite::WIRETYPE_LENGTH_DELIMITED, Bytes({0x05, 'a'}), false},
      {"fixed32", WireFormatLite::WIRETYPE_FIXED32, std::string(4, 'x'), true},
      {"end group", WireFormatLite::WIRETYPE_END_GROUP, "", false},
      {"group ended by any end tag", WireFormatLite::WIRETYPE_START_GROUP,
       Bytes({0x08, 0x01, 0x7C}), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const Cord input = Chunked(c.input, 17);
    KVTx_CordReader reader(input);
    CHECK(cord_impl::SkipField(c.type, &reader, kMaxGroupDepth) == c.ok);
    // A successful skip must consume the value exactly; the position after a failed one is not
    // checked.
    if (c.ok) CHECK(reader.Available() == 0);
  }
}

}  // namespace
}  // namespace partial_message
}  // namespace contrib
}  // namespace KVTx_proto2
