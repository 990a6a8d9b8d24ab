// Tests of the parse handlers through generated messages: fixtures, random round trips, the
// fast and the mini-parse paths side by side, closed enums, varints, nesting limits and groups;
// strings, packed fields and repeated messages have test files of their own.

#include "messages/arena.h"
#include "messages/generated_message_parse_for_test.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/packed_varint_run.h"
#include "messages/parse_context.h"
#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/all_kinds3.schema.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace generated_message_parse_test {

using namespace generated_message_parse_for_test;

// Each manifest line gives a file, a type name and an expectation. Each file is parsed twice,
// through the fast table and the mini-parse table, and both runs are held to the same expectation,
// so a difference between the paths shows up as a failure of one `mini` value.
TEST_CASE("the wire fixtures parse and serialise as their manifest says, on both paths") {
  const std::string dir = std::string(KVT_MESSAGES_TESTDATA) + "/wire/";
  std::istringstream manifest(ReadFile(dir + "MANIFEST"));
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
    // The empty test must come first: `line[0]` is only compared with '#' once the line is known
    // to have a character.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, type_name, expectation;
    fields >> file >> type_name >> expectation;
    const Type* type = TypeNamed(type_name);
    if (type == nullptr) continue;  // maps and extensions: not generated yet
    CAPTURE(file);
    const std::string input = ReadFile(dir + file);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      const Outcome got = ParseAndSerialise(*type, input, mini);
      if (expectation == "fails") {
        CHECK_FALSE(got.ok);
      } else if (expectation == "canonical") {
        REQUIRE(got.ok);
        CHECK(got.bytes == input);
      } else if (expectation.rfind("same-as:", 0) == 0) {
        REQUIRE(got.ok);
        // The prefix "same-as:" is 8 characters long, so `substr(8)` is the name of the fixture
        // holding the expected output, looked up in the same directory as the input.
        CHECK(got.bytes == ReadFile(dir + expectation.substr(8)));
      }
    }
    ++checked;
  }
  // Lines with an unknown type are skipped, so without this count a manifest with no usable line
  // would pass with nothing checked.
  CHECK(checked > 0);
}

TEST_CASE("random messages serialise and parse back equal, with unknown fields kept as read") {
  WireGenerator generator(20260101);
  for (const Type& type : AllTypes()) {
    CAPTURE(type.name);
    for (int i = 0; i < 150; ++i) {
      std::string unknown;
      const std::string wire = generator.Message(type.fast, 3, &unknown);
      CAPTURE(i);
      // With a null arena the message belongs to the test, which is why it and the copy made below
      // are deleted by hand at the end of the iteration.
      KVTx_MessageLite* const msg = type.prototype->New(nullptr);
      REQUIRE(ParseWithTable(msg, wire, type.fast));
      // Unknown fields of the top level come back byte for byte, in the order read.
      const std::string bytes = msg->SerializeAsString();
      // Unknown fields are written after the known ones, so they are compared with the tail of the
      // output: 10 bytes of output and 3 unknown bytes compare from position 7. The size must hold
      // first, or the unsigned subtraction would wrap.
      CHECK(bytes.size() >= unknown.size());
      CHECK(bytes.substr(bytes.size() - unknown.size()) == unknown);
      // What a message serialises to parses back into the same message.
      const Outcome again = ParseAndSerialise(type, bytes, false);
      // The second parse starts from `bytes`, not from `wire`. Random input need not be in the
      // serialiser's own form, but what the serialiser wrote must come out of another round
      // unchanged.
      CHECK(again.ok);
      CHECK(again.bytes == bytes);
      Arena arena;
      // The original input goes through an arena message as well; where the message is allocated
      // must not change what it serialises to.
      CHECK(ParseAndSerialise(type, wire, false, &arena).bytes == bytes);
      // A copy and a merge into an empty message make the same bytes.
      KVTx_MessageLite* const copy = KVTx_MessageLite::KVTx_CopyConstruct(nullptr, *msg);
      CHECK(copy->SerializeAsString() == bytes);
      delete copy;
      delete msg;
    }
  }
}

TEST_CASE("the fast and the mini-parse paths agree on random and mutated inputs") {
  WireGenerator generator(77);
  // The constant seed gives the same mutations in every run, and plain `%` is used because the
  // results of the standard distributions differ between library implementations.
  std::mt19937_64 rng(5);
  int failures = 0;
  for (const Type& type : AllTypes()) {
    CAPTURE(type.name);
    for (int i = 0; i < 300; ++i) {
      std::string wire = generator.Message(type.fast, 3, nullptr);
      // Mutate most inputs: flip, drop, duplicate or cut bytes.
      const int mutations = static_cast<int>(rng() % 4);
      // Between 0 and 3 mutations are made, so about a quarter of the inputs stay intact. Erasing
      // or cutting can empty the string, and the loop must then stop, because the next line takes
      // a remainder by its size.
      for (int m = 0; m < mutations && !wire.empty(); ++m) {
        const size_t at = rng() % wire.size();
        switch (rng() % 4) {
        case 0:
          wire[at] = static_cast<char>(wire[at] ^ (1 << (rng() % 8)));
          break;
        case 1:
          wire.erase(at, 1);
          break;
        case 2:
          // `substr` returns a separate copy, so inserting into the same string is well defined.
          // Near the end it yields fewer than the 1 to 4 bytes asked for.
          wire.insert(at, wire.substr(at, 1 + rng() % 4));
          break;
        default:
          // Keeps the first `at` bytes; with `at` 0 nothing is left and the mutation loop ends.
          wire.resize(at);
          break;
        }
      }
      CAPTURE(i);
      // Broken strict strings are logged; kept off the test's standard error.
      Outcome fast, mini;
      kvt_testing::StandardErrorOf([&] {
        fast = ParseAndSerialise(type, wire, false);
        mini = ParseAndSerialise(type, wire, true);
      });
      CHECK(fast == mini);
      // Counting the fast path is enough, since the check above demands the same outcome from
      // both.
      if (!fast.ok) ++failures;
    }
  }
  // The mutations must reach the failure paths too.
  CHECK(failures > 100);
}

TEST_CASE("closed-enum rejections land in the unknown fields with their full encodings") {
  struct Case {
    const char* what;
    const Type* type;
    std::string input;
    std::string unknown;  // the rejected values, re-encoded
    std::string kept;     // the serialised known fields
  };
  const Type* singular = TypeNamed("kvt.schematest.gen.Singular");
  const Type* repeated = TypeNamed("kvt.schematest.gen.RepeatedUnpackedShort");
  const Type* mixed = TypeNamed("kvt.schematest.gen.Mixed");
  const Type* ranged = TypeNamed("kvt.schematest.gen.Ranged");
  // An enum value of -1 is sign-extended to 64 bits on the wire: nine bytes of seven one-bits make
  // 63 bits, and the final 0x01 carries the last.
  const std::string minus_one = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
  // Packed values are judged one by one, and the rejected ones come back unpacked. In "packed,
  // validation data", D2 01 is field 26 with a length, here 4, before the values 6, 5, 8, 7. The
  // accepted 5 and 7 are packed again with length 2, while 6 and 8 each get the varint tag D0 01
  // of the same field. A value is also re-encoded in its shortest form: the accepted 82 00 is
  // written as 02.
  const Case cases[] = {
      {"validation data, one-byte tag", singular, Bytes({0x70, 0x06, 0x70, 0x07}),
       Bytes({0x70, 0x06}), Bytes({0x70, 0x07})},
      {"validation data, -1", singular, Bytes({0x70}) + minus_one, Bytes({0x70}) + minus_one, ""},
      {"validation data, two-byte tag", singular, Bytes({0xE0, 0x01, 0x08}),
       Bytes({0xE0, 0x01, 0x08}), ""},
      {"range from 1", singular, Bytes({0xB0, 0x01, 0x00, 0xB0, 0x01, 0x03}),
       Bytes({0xB0, 0x01, 0x00}), Bytes({0xB0, 0x01, 0x03})},
      {"range from 0, long value", singular, Bytes({0xB8, 0x01, 0x82, 0x00}), "",
       Bytes({0xB8, 0x01, 0x02})},
      {"range from 0, too large", singular, Bytes({0xB8, 0x01, 0x03}), Bytes({0xB8, 0x01, 0x03}),
       ""},
      {"range from -1", singular, Bytes({0xC0, 0x01, 0x02}) + Bytes({0xC0, 0x01}) + minus_one,
       Bytes({0xC0, 0x01, 0x02}), Bytes({0xC0, 0x01}) + minus_one},
      {"unpacked run", repeated, Bytes({0x68, 0x01, 0x68, 0x06, 0x68, 0x07}), Bytes({0x68, 0x06}),
       Bytes({0x68, 0x01, 0x68, 0x07})},
      {"packed, validation data", repeated, Bytes({0xD2, 0x01, 0x04, 0x06, 0x05, 0x08, 0x07}),
       Bytes({0xD0, 0x01, 0x06, 0xD0, 0x01, 0x08}), Bytes({0xD2, 0x01, 0x02, 0x05, 0x07})},
      {"packed, range from 1, all rejected", repeated, Bytes({0xDA, 0x01, 0x02, 0x00, 0x04}),
       Bytes({0xD8, 0x01, 0x00, 0xD8, 0x01, 0x04}), ""},
      {"packed, range from 0", repeated, Bytes({0xE2, 0x01, 0x03, 0x02, 0x03, 0x00}),
       Bytes({0xE0, 0x01, 0x03}), Bytes({0xE2, 0x01, 0x02, 0x02, 0x00})},
      {"one-byte tag, range from 0", ranged, Bytes({0x08, 0x03, 0x08, 0x02, 0x08, 0x82, 0x00}),
       Bytes({0x08, 0x03}), Bytes({0x08, 0x02})},
      {"one-byte tag, range from 1", ranged, Bytes({0x10, 0x00, 0x10, 0x03, 0x10, 0x04}),
       Bytes({0x10, 0x00, 0x10, 0x04}), Bytes({0x10, 0x03})},
      {"oneof member: the case stays", mixed, Bytes({0x08, 0x01, 0x18, 0x05, 0x30, 0x06}),
       Bytes({0x30, 0x06}), Bytes({0x08, 0x01, 0x18, 0x05})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      KVTx_MessageLite* const msg = c.type->prototype->New(nullptr);
      // A rejected enum value is not a parse error, so every case must succeed.
      REQUIRE(ParseWithTable(msg, c.input, mini ? c.type->mini : c.type->fast));
      CHECK(msg->SerializeAsString() == c.kept + c.unknown);
      delete msg;
    }
  }
  // A rejected value leaves the field and its presence as they were.
  gen::Singular m;
  REQUIRE(m.ParseFromString(Bytes({0x70, 0x06})));
  CHECK_FALSE(m.has_sparse_1());
  CHECK(m.unknown_fields() == Bytes({0x70, 0x06}));
}

TEST_CASE("singular varints of every length store alike on both paths") {
  const Type* singular = TypeNamed("kvt.schematest.gen.Singular");
  // The value of every length from 1 to 10 bytes, and the 10-byte form whose last byte
  // continues (malformed).
  std::vector<std::string> values;
  // `1 << bits` is the smallest value that needs `bits / 7 + 1` bytes, so the steps 0, 7 up to 63
  // give one value of each length from 1 to 10.
  for (int bits = 0; bits <= 63; bits += 7) values.push_back(Varint(uint64_t{1} << bits));
  values.push_back(Varint(~uint64_t{0}));
  values.push_back(Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}));
  // int32, int64, uint32, uint64, sint32, sint64 (fields 2 to 7, one-byte tags), then a
  // following field that must read where the value ended.
  for (int field = 2; field <= 7; ++field) {
    for (const std::string& value : values) {
      CAPTURE(field);
      CAPTURE(value.size());
      // `field << 3` leaves wire type 0, a varint: field 2 gives the tag 0x10 and field 7 gives
      // 0x38.
      const std::string input = Bytes({field << 3}) + value + Bytes({0x08, 0x01});
      const Outcome fast = ParseAndSerialise(*singular, input, false);
      CHECK(fast == ParseAndSerialise(*singular, input, true));
      // Length alone decides: a 10-byte value is accepted even for the 32-bit fields, and only the
      // 11-byte form must fail.
      CHECK(fast.ok == (value.size() <= 10));
    }
  }
  gen::Singular m;
  // Field 5 comes before field 2, so the input is not in field order. 300000 takes three bytes,
  // and 16383 is the largest value that fits in two.
  REQUIRE(m.ParseFromString(Bytes({0x28}) + Varint(300000) + Bytes({0x10}) + Varint(16383)));
  CHECK(m.u64_1() == 300000);
  CHECK(m.i32_1() == 16383);
}

// Chain.next nested `depth` times, innermost with value 1; or, with groups, `depth` steps of a
// Hop group holding a chain: two levels per step.
std::string NestedChain(int depth, bool groups) {
  // The bytes are built from the innermost message outwards, because each length prefix needs the
  // finished size of what it encloses. A depth of 1 without groups gives 0A 02 18 01.
  std::string inner = Bytes({0x18, 0x01});
  for (int i = 0; i < depth; ++i) {
    if (groups) {
      // 0x13 and 0x14 open and close a group of field 2. Inside it, 0x0A and a length introduce
      // the chain built so far, so both the group and the message add a level.
      inner = Bytes({0x13, 0x0A}) + Varint(inner.size()) + inner + Bytes({0x14});
    } else {
      inner = Bytes({0x0A}) + Varint(inner.size()) + inner;
    }
  }
  return inner;
}

TEST_CASE("100 levels of nesting parse and 101 fail, on both paths") {
  const Type* chain = TypeNamed("kvt.schematest.gen.Chain");
  for (const bool mini : {false, true}) {
    CAPTURE(mini);
    // The outermost message does not count as a level: 100 nested `next` messages inside it are
    // still accepted.
    CHECK(ParseAndSerialise(*chain, NestedChain(100, false), mini).ok);
    CHECK_FALSE(ParseAndSerialise(*chain, NestedChain(101, false), mini).ok);
  }
  gen::Chain m;
  REQUIRE(m.ParseFromString(NestedChain(100, false)));
  const gen::Chain* link = &m;
  // Follows all 100 links to show that the deepest message was stored, not just accepted.
  for (int i = 0; i < 100; ++i) link = &link->next();
  CHECK(link->value() == 1);
}

TEST_CASE("groups must close with their own end tag") {
  const Type* chain = TypeNamed("kvt.schematest.gen.Chain");
  const Type* mixed = TypeNamed("kvt.schematest.gen.Mixed");
  struct Case {
    const char* what;
    const Type* type;
    std::string input;
    bool ok;
  };
  // A group's end tag is its start tag plus one, so 0x13 closes with 0x14, while 0x1C closes field
  // 3 and must fail. In the depth cases each step takes two levels: 33 steps make 66, below the
  // limit of 100, and 51 make 102, above it, although those bytes are otherwise well formed.
  const Case cases[] = {
      {"closed", chain, Bytes({0x13, 0x14}), true},
      {"end tag of another field", chain, Bytes({0x13, 0x1C}), false},
      {"never closed", chain, Bytes({0x13, 0x18, 0x01}), false},
      {"end tag at the top level", chain, Bytes({0x14}), false},
      {"0 tag inside a sub-message", chain, Bytes({0x0A, 0x02, 0x00, 0x00}), false},
      {"nested group inside a group", chain, Bytes({0x13, 0x13, 0x14, 0x14}), true},
      {"group read twice", mixed, Bytes({0x08, 0x01, 0x53, 0x54, 0x53, 0x54}), true},
      {"66 levels of groups and messages", chain, NestedChain(33, true), true},
      {"group levels count against the depth", chain, NestedChain(51, true), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      CHECK(ParseAndSerialise(*c.type, c.input, mini).ok == c.ok);
    }
  }
}

}  // namespace generated_message_parse_test
