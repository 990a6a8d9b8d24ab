// Tests of the parse handlers through generated messages: fixtures, random round trips, the
// fast and the mini-parse paths side by side, closed enums, nesting limits.

#include "messages/arena.h"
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

namespace {

using kvt_test::ParseWithTable;
using kvt_test::WireGenerator;
using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTableBase;
namespace gen = kvt::schematest::gen;
namespace gen3 = kvt::schematest::gen3;
namespace p2 = kvt::schematest;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  REQUIRE_MESSAGE(in.good(), "cannot read ", path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A message type of the test schemas with both of its tables.
struct Type {
  const char* name;
  const KVTx_MessageLite* prototype;
  const TcParseTableBase* fast;
  const TcParseTableBase* mini;
};

template <typename T>
Type TypeOf() {
  return {T::default_instance().GetTypeName().data(), &T::default_instance(), &T::_table_.header,
          &T::_mini_table_.header};
}

const std::vector<Type>& AllTypes() {
  static const std::vector<Type> types = {
      TypeOf<p2::Scalars>(),
      TypeOf<p2::Repeated>(),
      TypeOf<p2::Plain>(),
      TypeOf<p2::Shadow>(),
      TypeOf<gen::Singular>(),
      TypeOf<gen::RepeatedUnpackedShort>(),
      TypeOf<gen::RepeatedPackedShort>(),
      TypeOf<gen::Mixed>(),
      TypeOf<gen::Chain>(),
      TypeOf<gen3::Implicit>(),
      TypeOf<gen::Stored>(),
      TypeOf<gen3::Stored3>(),
      TypeOf<gen::Ranged>(),
      TypeOf<gen::Interleaved>(),
  };
  return types;
}

const Type* TypeNamed(const std::string& name) {
  for (const Type& t : AllTypes()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

// Parses with one table and serialises what it got; nullopt-like empty flag on failure.
struct Outcome {
  bool ok;
  std::string bytes;
  bool operator==(const Outcome&) const = default;
};

Outcome ParseAndSerialise(const Type& type, const std::string& input, bool mini,
                          Arena* arena = nullptr) {
  KVTx_MessageLite* const msg = type.prototype->New(arena);
  Outcome out{ParseWithTable(msg, input, mini ? type.mini : type.fast), ""};
  if (out.ok) out.bytes = msg->SerializeAsString();
  if (arena == nullptr) delete msg;
  return out;
}

TEST_CASE("the wire fixtures parse and serialise as their manifest says, on both paths") {
  const std::string dir = std::string(KVT_MESSAGES_TESTDATA) + "/wire/";
  std::istringstream manifest(ReadFile(dir + "MANIFEST"));
  std::string line;
  int checked = 0;
  while (std::getline(manifest, line)) {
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
        CHECK(got.bytes == ReadFile(dir + expectation.substr(8)));
      }
    }
    ++checked;
  }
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
      KVTx_MessageLite* const msg = type.prototype->New(nullptr);
      REQUIRE(ParseWithTable(msg, wire, type.fast));
      // Unknown fields of the top level come back byte for byte, in the order read.
      const std::string bytes = msg->SerializeAsString();
      CHECK(bytes.size() >= unknown.size());
      CHECK(bytes.substr(bytes.size() - unknown.size()) == unknown);
      // What a message serialises to parses back into the same message.
      const Outcome again = ParseAndSerialise(type, bytes, false);
      CHECK(again.ok);
      CHECK(again.bytes == bytes);
      Arena arena;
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
  std::mt19937_64 rng(5);
  int failures = 0;
  for (const Type& type : AllTypes()) {
    CAPTURE(type.name);
    for (int i = 0; i < 300; ++i) {
      std::string wire = generator.Message(type.fast, 3, nullptr);
      // Mutate most inputs: flip, drop, duplicate or cut bytes.
      const int mutations = static_cast<int>(rng() % 4);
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
          wire.insert(at, wire.substr(at, 1 + rng() % 4));
          break;
        default:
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
  const std::string minus_one = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01});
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

std::string Varint(uint64_t n) {
  std::string out;
  for (; n >= 0x80; n >>= 7) out.push_back(static_cast<char>((n & 0x7F) | 0x80));
  out.push_back(static_cast<char>(n));
  return out;
}

TEST_CASE("singular varints of every length store alike on both paths") {
  const Type* singular = TypeNamed("kvt.schematest.gen.Singular");
  // The value of every length from 1 to 10 bytes, and the 10-byte form whose last byte
  // continues (malformed).
  std::vector<std::string> values;
  for (int bits = 0; bits <= 63; bits += 7) values.push_back(Varint(uint64_t{1} << bits));
  values.push_back(Varint(~uint64_t{0}));
  values.push_back(Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}));
  // int32, int64, uint32, uint64, sint32, sint64 (fields 2 to 7, one-byte tags), then a
  // following field that must read where the value ended.
  for (int field = 2; field <= 7; ++field) {
    for (const std::string& value : values) {
      CAPTURE(field);
      CAPTURE(value.size());
      const std::string input = Bytes({field << 3}) + value + Bytes({0x08, 0x01});
      const Outcome fast = ParseAndSerialise(*singular, input, false);
      CHECK(fast == ParseAndSerialise(*singular, input, true));
      CHECK(fast.ok == (value.size() <= 10));
    }
  }
  gen::Singular m;
  REQUIRE(m.ParseFromString(Bytes({0x28}) + Varint(300000) + Bytes({0x10}) + Varint(16383)));
  CHECK(m.u64_1() == 300000);
  CHECK(m.i32_1() == 16383);
}

// Chain.next nested `depth` times, innermost with value 1; or, with groups, `depth` steps of a
// Hop group holding a chain: two levels per step.
std::string NestedChain(int depth, bool groups) {
  std::string inner = Bytes({0x18, 0x01});
  for (int i = 0; i < depth; ++i) {
    if (groups) {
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
    CHECK(ParseAndSerialise(*chain, NestedChain(100, false), mini).ok);
    CHECK_FALSE(ParseAndSerialise(*chain, NestedChain(101, false), mini).ok);
  }
  gen::Chain m;
  REQUIRE(m.ParseFromString(NestedChain(100, false)));
  const gen::Chain* link = &m;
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

TEST_CASE("long values parsed on an arena copy, swap and change like any other string") {
  const std::string long_text(300, 't');
  const std::string long_bytes = std::string(200, '\x01') + std::string(1, '\0') + "tail";
  gen::Singular source;
  source.set_str_1(long_text);
  source.set_bytes_1(long_bytes);
  source.set_str_2("short");
  const std::string wire = source.SerializeAsString();
  for (const bool mini : {false, true}) {
    CAPTURE(mini);
    Arena arena;
    auto* on_arena = static_cast<gen::Singular*>(gen::Singular::default_instance().New(&arena));
    REQUIRE(ParseWithTable(on_arena, wire,
                           mini ? &gen::Singular::_mini_table_.header
                                : &gen::Singular::_table_.header));
    CHECK(on_arena->str_1() == long_text);
    CHECK(on_arena->bytes_1() == long_bytes);
    CHECK(on_arena->SerializeAsString() == wire);

    // A heap copy owns its own strings, which outlive the arena's.
    auto heap_copy = std::make_unique<gen::Singular>(*on_arena);
    // Swapping with a heap message copies across; each side keeps its own storage.
    gen::Singular on_heap;
    on_heap.set_str_1("heap value");
    on_heap.Swap(on_arena);
    CHECK(on_heap.str_1() == long_text);
    CHECK(on_heap.bytes_1() == long_bytes);
    CHECK(on_arena->str_1() == "heap value");
    on_heap.Swap(on_arena);
    CHECK(on_arena->str_1() == long_text);
    CHECK(on_heap.str_1() == "heap value");

    // Changed through the accessors: grown beyond the parsed bytes, and cleared and parsed
    // again.
    on_arena->mutable_str_1()->append(1000, 'm');
    CHECK(on_arena->str_1() == long_text + std::string(1000, 'm'));
    on_arena->set_bytes_1(long_bytes + long_bytes);
    CHECK(on_arena->bytes_1() == long_bytes + long_bytes);
    on_arena->Clear();
    CHECK(on_arena->str_1().empty());
    REQUIRE(ParseWithTable(on_arena, wire,
                           mini ? &gen::Singular::_mini_table_.header
                                : &gen::Singular::_table_.header));
    CHECK(on_arena->SerializeAsString() == wire);
    // A copy onto a second arena, and a merge into a heap message.
    {
      Arena other;
      auto* copy = static_cast<gen::Singular*>(gen::Singular::default_instance().New(&other));
      copy->MergeFrom(*on_arena);
      CHECK(copy->SerializeAsString() == wire);
    }
    gen::Singular merged;
    merged.MergeFrom(*on_arena);
    CHECK(merged.SerializeAsString() == wire);
    CHECK(heap_copy->SerializeAsString() == wire);
  }
}

TEST_CASE("strings that must be UTF-8 are checked in every storage; bytes fields are not") {
  const Type* implicit = TypeNamed("kvt.schematest.gen3.Implicit");
  const Type* stored = TypeNamed("kvt.schematest.gen3.Stored3");
  const Type* stored2 = TypeNamed("kvt.schematest.gen.Stored");
  struct Case {
    const char* what;
    const Type* type;
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"text, one-byte tag", implicit, Bytes({0x5A, 0x02, 0xC3, 0xA9}), true},
      {"text, invalid", implicit, Bytes({0x5A, 0x01, 0xC3}), false},
      {"text_2, two-byte tag, invalid", implicit, Bytes({0x9A, 0x01, 0x01, 0xFF}), false},
      {"repeated texts, second invalid", implicit, Bytes({0x7A, 0x01, 0x41, 0x7A, 0x01, 0x80}),
       false},
      {"oneof name, invalid", implicit, Bytes({0xC2, 0x01, 0x01, 0xFE}), false},
      {"data accepts any bytes", implicit, Bytes({0x62, 0x02, 0xFF, 0xFE}), true},
      {"inlined", stored, Bytes({0x0A, 0x02, 0xC3, 0xA9}), true},
      {"inlined, invalid", stored, Bytes({0x0A, 0x01, 0xC3}), false},
      {"inlined, two-byte tag, invalid", stored, Bytes({0x82, 0x01, 0x01, 0xFF}), false},
      {"cord", stored, Bytes({0x12, 0x02, 0xC3, 0xA9}), true},
      {"cord, invalid", stored, Bytes({0x12, 0x01, 0xFF}), false},
      {"cord, two-byte tag, invalid", stored, Bytes({0x8A, 0x01, 0x01, 0xFF}), false},
      {"repeated cords, second invalid", stored, Bytes({0x1A, 0x01, 0x41, 0x1A, 0x01, 0x80}),
       false},
      {"piece, invalid", stored, Bytes({0x22, 0x01, 0xC3}), false},
      {"repeated pieces, second invalid", stored, Bytes({0x2A, 0x01, 0x41, 0x2A, 0x01, 0x80}),
       false},
      {"oneof cord, invalid", stored, Bytes({0xAA, 0x01, 0x01, 0xFE}), false},
      {"oneof piece, invalid", stored, Bytes({0xB2, 0x01, 0x01, 0xFE}), false},
      {"bytes in a cord and a piece", stored2, Bytes({0x1A, 0x01, 0xFF, 0x32, 0x01, 0xFE}), true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      // Each refusal is logged under the field's name; kept off the test's standard error.
      bool ok = false;
      kvt_testing::StandardErrorOf([&] { ok = ParseAndSerialise(*c.type, c.input, mini).ok; });
      CHECK(ok == c.ok);
    }
  }
}

TEST_CASE("string pieces view the caller's input only when the parse aliases it") {
  // Piece 6 well inside a longer input, then piece_2 (19) as the input's last bytes.
  const std::string input = Bytes({0x32, 0x05}) + "piece" + Bytes({0x0A, 0x20}) +
                            std::string(32, 'i') + Bytes({0x9A, 0x01, 0x04}) + "last";
  const auto inside = [&](std::string_view v) {
    return v.data() >= input.data() && v.data() + v.size() <= input.data() + input.size();
  };
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    auto* const m =
        static_cast<gen::Stored*>(gen::Stored::default_instance().New(on_arena ? &arena : nullptr));
    REQUIRE(m->ParseFromStringWithAliasing(input));
    CHECK(m->piece() == "piece");
    CHECK(inside(m->piece()));
    CHECK(m->piece_2() == "last");
    CHECK(inside(m->piece_2()));
    REQUIRE(m->ParseFromString(input));
    CHECK(m->piece() == "piece");
    CHECK_FALSE(inside(m->piece()));
    CHECK(m->piece_2() == "last");
    CHECK_FALSE(inside(m->piece_2()));
    if (!on_arena) delete m;
  }
  // Input shorter than the slop is read from a copy: the view names the caller's bytes.
  const std::string small = Bytes({0x32, 0x02}) + "ab";
  gen::Stored m;
  REQUIRE(m.ParseFromStringWithAliasing(small));
  CHECK(m.piece() == "ab");
  CHECK(m.piece().data() == small.data() + 2);
}

TEST_CASE("packed and unpacked encodings of one repeated field mix in wire order") {
  // RepeatedUnpackedShort.i32 (2) and .pi32 (17), each fed both forms.
  const std::string input = Bytes({0x10, 0x01, 0x12, 0x02, 0x02, 0x03, 0x10, 0x04,  // i32
                                   0x88, 0x01, 0x05, 0x8A, 0x01, 0x01, 0x06});      // pi32
  for (const bool mini : {false, true}) {
    gen::RepeatedUnpackedShort m;
    REQUIRE(ParseWithTable(&m, input, mini ? &m._mini_table_.header : &m._table_.header));
    CHECK(std::vector<int32_t>(m.i32().begin(), m.i32().end()) == std::vector<int32_t>{1, 2, 3, 4});
    CHECK(std::vector<int32_t>(m.pi32().begin(), m.pi32().end()) == std::vector<int32_t>{5, 6});
  }
}

TEST_CASE("packed varint runs decode values of every length at every position") {
  // Lengths 1 to 10 in a shifting mix, so that values start and end at every offset of the
  // decoder's blocks, then long runs of short values.
  std::vector<int64_t> values;
  for (int i = 0; i < 90; ++i) {
    const int bits = (i * 7) % 64;  // 0 to 63 bits: 1 to 10 bytes
    values.push_back(static_cast<int64_t>((uint64_t{1} << bits) | static_cast<uint64_t>(i)));
  }
  for (int i = 0; i < 40; ++i) values.push_back(i % 100);
  // One- and two-byte values in an irregular mix, so that two-byte values straddle the
  // boundaries of the decoder's 8-byte steps at every offset.
  for (int i = 0; i < 200; ++i) values.push_back((i * 37) % 7 < 3 ? 128 + 13 * i : i % 128);
  values.push_back(-1);
  std::vector<int32_t> zigzag;
  for (int i = -40; i < 40; ++i) zigzag.push_back(i * (i % 3 == 0 ? 100000 : 1));
  std::string pi64, ps32;
  for (const int64_t v : values) pi64 += Varint(static_cast<uint64_t>(v));
  for (const int32_t v : zigzag) {
    ps32 += Varint(
        static_cast<uint32_t>((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31)));
  }
  // The same bytes also as uint32 (truncated), sint64 (zig-zag) and bool runs.
  const std::string input = Bytes({0x1A}) + Varint(pi64.size()) + pi64 + Bytes({0x2A}) +
                            Varint(ps32.size()) + ps32 + Bytes({0x22}) + Varint(pi64.size()) +
                            pi64 + Bytes({0x32}) + Varint(pi64.size()) + pi64 + Bytes({0x0A}) +
                            Varint(pi64.size()) + pi64 + Bytes({0x18, 0x05});
  std::vector<uint32_t> as_u32;
  std::vector<int64_t> as_s64;
  std::vector<bool> as_bool;
  for (const int64_t v : values) {
    as_u32.push_back(static_cast<uint32_t>(v));
    as_s64.push_back(static_cast<int64_t>(static_cast<uint64_t>(v) >> 1) ^ -(v & 1));
    as_bool.push_back(v != 0);
  }
  // A varint of eleven bytes inside a run that the block decoder reads fails the parse on both
  // paths; the run's end byte alone may not make it look whole.
  const std::string bad =
      std::string(20, '\x01') + std::string(10, '\xFF') + "\x01" + std::string(20, '\x01');
  const Type* packed = TypeNamed("kvt.schematest.gen.RepeatedPackedShort");
  // The fast handlers decode in-buffer runs with the byte shuffle where the processor has it,
  // with AVX2 where it has that too; the SSSE3 steps and the portable loop must give the same
  // values and the same failures.
  namespace testing = KVTx_proto2::internal::packed_varint_testing;
  struct Restore {
    ~Restore() { testing::ReleaseDecoder(); }
  } restore;
  using KVTx_proto2::internal::RunDecoder;
  for (const RunDecoder decoder :
       {RunDecoder::kAvx2, RunDecoder::kShuffle, RunDecoder::kOneByOne}) {
    const int mode = static_cast<int>(decoder);
    CAPTURE(mode);
    testing::ForceDecoder(decoder);
    for (const bool mini : {false, true}) {
      CAPTURE(mini);
      gen::RepeatedPackedShort m;
      REQUIRE(ParseWithTable(&m, input, mini ? &m._mini_table_.header : &m._table_.header));
      CHECK(std::vector<int64_t>(m.pi64().begin(), m.pi64().end()) == [&] {
        std::vector<int64_t> expected = values;
        expected.push_back(5);  // the unpacked element after the run
        return expected;
      }());
      CHECK(std::vector<int32_t>(m.ps32().begin(), m.ps32().end()) == zigzag);
      CHECK(std::vector<uint32_t>(m.pu32().begin(), m.pu32().end()) == as_u32);
      CHECK(std::vector<int64_t>(m.ps64().begin(), m.ps64().end()) == as_s64);
      CHECK(std::vector<bool>(m.pb().begin(), m.pb().end()) == as_bool);
      CHECK_FALSE(ParseAndSerialise(*packed, Bytes({0x1A}) + Varint(bad.size()) + bad, mini).ok);
    }
  }
}

TEST_CASE("a packed run on an arena keeps the room of its values and gives the rest back") {
  // pu32 (field 4): five one-byte values and a two-byte one, in a run of 7 bytes that reserves
  // room for 15; pi64 (3) then appends to its first run.
  const std::string input = Bytes({0x22, 0x07, 1, 2, 3, 4, 5, 0x80, 0x01,  //
                                   0x1A, 0x02, 7, 8, 0x1A, 0x01, 9});
  alignas(8) static char buffer[4096];
  Arena arena(buffer, sizeof(buffer));
  auto* m = gen::RepeatedPackedShort::default_instance().New(&arena);
  REQUIRE(m->ParseFromString(input));
  CHECK(std::vector<uint32_t>(m->pu32().begin(), m->pu32().end()) ==
        std::vector<uint32_t>{1, 2, 3, 4, 5, 128});
  CHECK(std::vector<int64_t>(m->pi64().begin(), m->pi64().end()) == std::vector<int64_t>{7, 8, 9});
  // Six 4-byte values after the 8-byte header: 32 bytes, no slack.
  CHECK(m->pu32().Capacity() == 6);
  // The second run grew the field into a new block, cut back to its three values as well.
  CHECK(m->pi64().Capacity() == 3);
  // What the arena hands out next follows the last block's values.
  const int64_t* last = m->pi64().data();
  CHECK(static_cast<char*>(arena.Allocate(8)) ==
        reinterpret_cast<const char*>(last) + 8 * m->pi64().Capacity());
  m->mutable_pu32()->Add(6);
  CHECK(m->pu32().size() == 7);
  CHECK(m->pu32().Get(6) == 6);
}

TEST_CASE("a field's first packed run on an arena keeps the same values on every path") {
  // pu32 (field 4) as the first run of its field, then a ps32 run (field 5). Each case runs
  // through every decoder, from one buffer and from a stream of 7-byte blocks, on an arena with
  // a large first block and on one whose 256-byte first block has no room for the longer runs.
  struct Case {
    std::string name;
    std::string payload;
    bool ok;
    std::vector<uint32_t> kept;
  };
  std::vector<Case> cases;
  const auto run = [](const std::vector<uint32_t>& values) {
    std::string out;
    for (const uint32_t v : values) out += Varint(v);
    return out;
  };
  const auto add = [&](const char* name, const std::vector<uint32_t>& values) {
    cases.push_back({name, run(values), true, values});
  };
  add("one step", {1, 2, 3, 127});
  std::vector<uint32_t> mixed;
  for (uint32_t i = 0; i < 23; ++i) mixed.push_back(i * 131 % 300);
  add("full steps and a masked last one", mixed);
  std::vector<uint32_t> long_run;
  for (uint32_t i = 0; i < 200; ++i) long_run.push_back(i % 128);
  add("two-byte length", long_run);
  add("long varints", {5, 1u << 20, 6, 0xFFFFFFFFu, 7, 8, 9, 10, 11, 12});
  // Runs of up to 32 bytes take four 8-byte steps whatever their length; these lengths sit
  // around the steps' bounds and the loop's beyond, with two-byte values across the bounds.
  for (const int bytes : {8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 41}) {
    std::vector<uint32_t> values;
    for (int used = 0, i = 0; used < bytes; ++i) {
      const bool two_bytes = i % 3 == 1 && used + 2 <= bytes;
      values.push_back(two_bytes ? 200 + i : i);
      used += two_bytes ? 2 : 1;
    }
    cases.push_back({"a run of " + std::to_string(bytes) + " bytes", run(values), true, values});
  }
  std::vector<uint32_t> late_long(17, 1);
  late_long.insert(late_long.end(), {1u << 20, 5});
  add("a long varint in the third step", late_long);
  std::vector<uint32_t> across_steps(22, 2);
  across_steps.insert(across_steps.end(), {0xFFFFFFFFu, 6, 7});
  add("a long varint across the third and fourth steps", across_steps);
  const std::string eleven_bytes = std::string(10, '\xFF') + "\x01";
  const std::vector<uint32_t> twenty(20, 3);
  cases.push_back(
      {"malformed in the third and fourth steps", run(twenty) + eleven_bytes, false, twenty});
  cases.push_back({"malformed after values", run({1, 2}) + eleven_bytes + run({3}), false, {1, 2}});
  cases.push_back({"malformed at the start", eleven_bytes + run({3}), false, {}});
  cases.push_back({"last byte continues", run({1, 2}) + "\x80", false, {}});
  const std::string ps32 = Bytes({0x2A, 0x03, 0x01, 0x02, 0x7F});  // -1, 1, -64

  namespace testing = KVTx_proto2::internal::packed_varint_testing;
  struct Restore {
    ~Restore() { testing::ReleaseDecoder(); }
  } restore;
  using KVTx_proto2::internal::RunDecoder;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const std::string input = Bytes({0x22}) + Varint(c.payload.size()) + c.payload + ps32;
    for (const RunDecoder decoder :
         {RunDecoder::kAvx2, RunDecoder::kShuffle, RunDecoder::kOneByOne}) {
      testing::ForceDecoder(decoder);
      for (const bool large_block : {true, false}) {
        for (const bool stream : {false, true}) {
          CAPTURE(static_cast<int>(decoder));
          CAPTURE(large_block);
          CAPTURE(stream);
          alignas(8) static char buffer[1 << 16];
          std::optional<Arena> arena;
          if (large_block) {
            arena.emplace(buffer, sizeof(buffer));
          } else {
            arena.emplace();
          }
          auto* m = gen::RepeatedPackedShort::default_instance().New(&*arena);
          bool ok;
          if (stream) {
            KVTx_proto2::io::ArrayInputStream in(input.data(), static_cast<int>(input.size()), 7);
            ok = m->ParseFromZeroCopyStream(&in);
          } else {
            ok = m->ParseFromString(input);
          }
          CHECK(ok == c.ok);
          if (!c.ok && c.name == "last byte continues") continue;
          CHECK(std::vector<uint32_t>(m->pu32().begin(), m->pu32().end()) == c.kept);
          if (!c.ok) continue;
          CHECK(std::vector<int32_t>(m->ps32().begin(), m->ps32().end()) ==
                std::vector<int32_t>{-1, 1, -64});
          if (!stream) {
            // Each run's block ends where the values end, and the next allocation starts there.
            const int32_t* last = m->ps32().data();
            CHECK(static_cast<char*>(arena->Allocate(8)) ==
                  reinterpret_cast<const char*>(last + m->ps32().Capacity()));
          }
        }
      }
    }
  }
}

TEST_CASE("packed fields are written the same into small stream blocks as into one buffer") {
  gen::RepeatedPackedShort m;
  for (int i = 0; i < 300; ++i) {
    m.add_pu32(static_cast<uint32_t>(i) * 40503u);
    m.add_ps32(i % 2 == 0 ? -i : i * 1000);
    m.add_pi64(-i);
  }
  const std::string whole = m.SerializeAsString();
  for (const int block : {1, 7, 64, 1000}) {
    CAPTURE(block);
    std::string out(whole.size(), '\0');
    {
      KVTx_proto2::io::ArrayOutputStream stream(out.data(), static_cast<int>(out.size()), block);
      KVTx_proto2::io::CodedOutputStream coded(&stream);
      REQUIRE(m.SerializeToCodedStream(&coded));
    }
    CHECK(out == whole);
  }
  gen::RepeatedPackedShort back;
  REQUIRE(back.ParseFromString(whole));
  CHECK(back.SerializeAsString() == whole);
}

// Holder.inners: a run of `n` small elements with values 1 to n (the last `missing` of them
// without their required value), each `pad` bytes longer by an unknown varint field.
std::string InnersRun(int n, int missing = 0, int pad = 0) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    std::string element;
    if (i <= n - missing) element += Bytes({0x08, i});
    for (int p = 0; p < pad; ++p) element += Bytes({0x78, 0x01});  // field 15, unknown
    out += Bytes({0x12, static_cast<int>(element.size())}) + element;
  }
  return out;
}

std::vector<int> InnerValues(const p2::Holder& m) {
  std::vector<int> out;
  for (const auto& inner : m.inners()) out.push_back(inner.value());
  return out;
}

TEST_CASE("a run of repeated messages holds exactly the elements read, on every kind of input") {
  struct Case {
    const char* name;
    int n;
    int arena_block;   // initial arena block; 0 for the heap
    int stream_block;  // input block size; 0 for flat input
    int pad;
  };
  const Case cases[] = {
      {"one element", 1, 4096, 0, 0},
      {"two", 2, 4096, 0, 0},
      {"ends inside a batch", 6, 4096, 0, 0},
      {"many batches", 100, 65536, 0, 0},
      {"the arena block runs out mid-run", 100, 512, 0, 0},
      {"elements across stream blocks", 60, 65536, 7, 3},
      {"one-byte stream blocks", 20, 65536, 1, 0},
      {"on the heap", 40, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The run, then another field, then a second run that appends to the first.
    const std::string input = InnersRun(c.n, 0, c.pad) + Bytes({0x0A, 0x00}) + InnersRun(3);
    std::vector<int> expected;
    for (int i = 1; i <= c.n; ++i) expected.push_back(i);
    for (int i = 1; i <= 3; ++i) expected.push_back(i);

    std::vector<char> block(static_cast<size_t>(c.arena_block));
    std::unique_ptr<Arena> arena;
    if (c.arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(arena.get()));
    if (c.stream_block == 0) {
      REQUIRE(m->ParseFromString(input));
    } else {
      KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                                               c.stream_block);
      REQUIRE(m->ParseFromZeroCopyStream(&stream));
    }
    CHECK(InnerValues(*m) == expected);
    CHECK(m->inners().ClearedCount() == 0);
    // A further element is a new one, after those read.
    m->mutable_inners()->Add()->set_value(99);
    CHECK(m->inners_size() == c.n + 4);
    CHECK(m->inners(c.n + 3).value() == 99);
    if (!arena) delete m;
  }
}

TEST_CASE("a run of repeated messages of a large type holds each element as it was read") {
  // Elements too large to be stamped from one image are copied one by one from the prototype
  // as the parser takes them.
  REQUIRE(sizeof(gen::Mixed) > 80);
  struct Case {
    const char* name;
    int n;
    int arena_block;  // initial arena block; 0 for the heap
  };
  const Case cases[] = {
      {"one element", 1, 8192},       {"ends inside a batch", 6, 8192},
      {"many batches", 150, 1 << 20}, {"the arena block runs out mid-run", 150, 1024},
      {"on the heap", 20, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    gen::Mixed source;
    source.set_id(-1);
    for (int i = 1; i <= c.n; ++i) {
      gen::Mixed* child = source.add_children();
      child->set_id(i);
      if (i % 3 == 0) child->set_second_fixed(static_cast<uint32_t>(i));
    }
    const std::string wire = source.SerializeAsString();
    std::vector<char> block(static_cast<size_t>(c.arena_block));
    std::unique_ptr<Arena> arena;
    if (c.arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
    auto* m = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(arena.get()));
    REQUIRE(m->ParseFromString(wire));
    REQUIRE(m->children_size() == c.n);
    for (int i = 1; i <= c.n; ++i) {
      const gen::Mixed& child = m->children(i - 1);
      CHECK(child.id() == i);
      CHECK(child.has_second_fixed() == (i % 3 == 0));
      CHECK(child.name() == "unnamed");
      CHECK(child.GetArena() == arena.get());
    }
    CHECK(m->SerializeAsString() == wire);
    m->add_children()->set_id(99);
    CHECK(m->children_size() == c.n + 1);
    CHECK(m->children(c.n).id() == 99);
    if (!arena) delete m;
  }
}

TEST_CASE("runs of a repeated message field that other fields interrupt keep filling one batch") {
  SUBCASE("a small type stamped from one image") {
    // Holder.inners in 40 runs of 1 to 7 elements, each followed by Holder.nested, as a tile
    // layer interleaves its values and features.
    std::string input;
    std::vector<int> expected;
    for (int r = 0; r < 40; ++r) {
      const int n = 1 + r % 7;
      input += InnersRun(n) + Bytes({0x0A, 0x00});
      for (int i = 1; i <= n; ++i) expected.push_back(i);
    }
    for (const int block : {1 << 16, 512}) {
      CAPTURE(block);
      std::vector<char> memory(static_cast<size_t>(block));
      Arena arena(memory.data(), memory.size());
      auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
      REQUIRE(m->ParseFromString(input));
      CHECK(InnerValues(*m) == expected);
      CHECK(m->inners().ClearedCount() == 0);
      if (block == 1 << 16) {
        // Elements of one batch lie side by side: the 160 elements start a new batch only when
        // one is full (batches of up to 32), not in every run.
        int batches = 1;
        for (int i = 1; i < m->inners_size(); ++i) {
          const char* const before = reinterpret_cast<const char*>(&m->inners(i - 1));
          if (reinterpret_cast<const char*>(&m->inners(i)) != before + sizeof(m->inners(i))) {
            ++batches;
          }
        }
        CHECK(batches <= 10);
      }
      m->mutable_inners()->Add()->set_value(99);
      CHECK(m->inners(m->inners_size() - 1).value() == 99);
    }
  }

  SUBCASE("nested runs of other fields in between, of a type made slot by slot") {
    // Mixed.children (too large for one image) in runs merged from separate messages, each
    // child with children of its own, whose runs take the kept batches' places in turn.
    gen::Mixed reference;
    std::string wire;
    for (int r = 0; r < 12; ++r) {
      gen::Mixed part;
      part.set_id(r);
      for (int c = 0; c <= r % 4; ++c) {
        gen::Mixed* child = part.add_children();
        child->set_id(100 * r + c);
        for (int g = 0; g < c; ++g) child->add_children()->set_id(g);
      }
      if (r % 3 == 0) part.mutable_choice_message()->set_id(7);
      if (r % 3 == 1) part.set_choice_int(r);
      wire += part.SerializeAsString();
      reference.MergeFrom(part);
    }
    for (const int block : {1 << 16, 512}) {
      CAPTURE(block);
      std::vector<char> memory(static_cast<size_t>(block));
      Arena arena(memory.data(), memory.size());
      auto* m = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
      REQUIRE(m->ParseFromString(wire));
      CHECK(m->SerializeAsString() == reference.SerializeAsString());
      CHECK(m->children().ClearedCount() == 0);
      for (const gen::Mixed& child : m->children()) CHECK(child.children().ClearedCount() == 0);
    }
  }
}

// Elements of Interleaved's repeated fields in a random order drawn from `fields`, each
// marked with its place in the input (Mixed's required id left out of the one at `unset`),
// and the message the accessors build from the same elements.
struct InterleavedInput {
  std::string wire;
  gen::Interleaved expected;
};

InterleavedInput MakeInterleaved(std::mt19937& rng, int elements, const std::vector<int>& fields,
                                 int unset = -1) {
  InterleavedInput in;
  for (int i = 0; i < elements; ++i) {
    const int field = fields[rng() % fields.size()];
    std::string body;
    switch (field) {
    case 2:
    case 16: {
      gen::Pair* const pair = field == 2 ? in.expected.add_pairs() : in.expected.add_far_pairs();
      pair->set_key(i);
      if (i % 3 != 0) pair->set_value(-i);
      body = pair->SerializeAsString();
      break;
    }
    case 3:
    case 17: {
      gen::Singular* const item =
          field == 3 ? in.expected.add_items() : in.expected.add_far_items();
      item->set_i32_1(i);
      if (i % 2 == 0) item->set_str_1(std::string(static_cast<size_t>(i % 7), 'k'));
      body = item->SerializeAsString();
      break;
    }
    case 4:
      body = "key" + std::to_string(i);
      in.expected.add_keys(body);
      break;
    case 5: {
      gen::Mixed* const item = in.expected.add_required_items();
      if (i != unset) item->set_id(i);
      if (i % 4 == 1) item->add_children()->set_id(-i);
      body = item->SerializePartialAsString();
      break;
    }
    default: {
      gen::Interleaved* const nested = in.expected.add_nested();
      nested->set_id(i);
      nested->add_pairs()->set_key(i);
      nested->add_far_pairs()->set_key(-i);
      nested->add_pairs()->set_key(i + 1);
      // The nested message's own elements interleave too.
      body = Bytes({0x08}) + Varint(static_cast<uint64_t>(i)) + Bytes({0x12}) +
             Varint(nested->pairs(0).ByteSizeLong()) + nested->pairs(0).SerializeAsString() +
             Bytes({0x82, 0x01}) + Varint(nested->far_pairs(0).ByteSizeLong()) +
             nested->far_pairs(0).SerializeAsString() + Bytes({0x12}) +
             Varint(nested->pairs(1).ByteSizeLong()) + nested->pairs(1).SerializeAsString();
      break;
    }
    }
    in.wire += Varint(static_cast<uint64_t>(field) << 3 | 2) + Varint(body.size()) + body;
  }
  return in;
}

TEST_CASE("elements of repeated message fields that interleave land in their own fields") {
  const Type* const type = TypeNamed("kvt.schematest.gen.Interleaved");
  REQUIRE(type != nullptr);
  struct Case {
    const char* name;
    std::vector<int> fields;
  };
  const Case cases[] = {
      {"two fields of a small type", {2, 16}},
      {"a small and a large type", {2, 3}},
      {"a large type and one with a required field", {3, 5}},
      {"a string field between", {2, 4, 3}},
      {"three fields", {2, 3, 6}},
      {"two-byte tags", {16, 17}},
      {"every field", {2, 3, 4, 5, 6, 16, 17}},
  };
  std::mt19937 rng(21);
  for (const Case& c : cases) {
    CAPTURE(c.name);
    for (const int elements : {1, 2, 9, 80}) {
      CAPTURE(elements);
      const InterleavedInput in = MakeInterleaved(rng, elements, c.fields);
      const std::string expected = in.expected.SerializeAsString();
      // Flat and in stream blocks; on the heap, and on arenas whose first block holds all or
      // runs out mid-run.
      for (const int stream_block : {0, 7, 1}) {
        CAPTURE(stream_block);
        for (const int arena_block : {0, 1 << 16, 512}) {
          CAPTURE(arena_block);
          for (const bool mini : {false, true}) {
            CAPTURE(mini);
            std::vector<char> block(static_cast<size_t>(arena_block));
            std::unique_ptr<Arena> arena;
            if (arena_block != 0) arena = std::make_unique<Arena>(block.data(), block.size());
            KVTx_MessageLite* const msg = type->prototype->New(arena.get());
            const TcParseTableBase* const table = mini ? type->mini : type->fast;
            const bool ok = stream_block == 0 ? ParseWithTable(msg, in.wire, table)
                                              : ParseWithTable(msg, in.wire, stream_block, table);
            CHECK(ok);
            CHECK(msg->SerializeAsString() == expected);
            const auto* const got = static_cast<const gen::Interleaved*>(msg);
            CHECK(got->pairs().ClearedCount() == 0);
            CHECK(got->items().ClearedCount() == 0);
            if (arena == nullptr) delete msg;
          }
        }
      }
    }
  }

  SUBCASE("a missing required field, a failure and a cut in mid-run") {
    const std::vector<int> fields = {2, 3, 5, 6, 16};
    for (int round = 0; round < 200; ++round) {
      CAPTURE(round);
      InterleavedInput in = MakeInterleaved(rng, 12, fields, round % 12);
      switch (round % 3) {
      case 0:
        break;  // the unset required id alone
      case 1:
        // An element whose length runs past the input's end.
        in.wire += Bytes({0x12, 0x40, 0x08, 0x01});
        break;
      default:
        in.wire.resize(rng() % in.wire.size());
        break;
      }
      for (const bool on_arena : {false, true}) {
        CAPTURE(on_arena);
        Arena fast_arena, mini_arena;
        const Outcome fast =
            ParseAndSerialise(*type, in.wire, false, on_arena ? &fast_arena : nullptr);
        const Outcome mini =
            ParseAndSerialise(*type, in.wire, true, on_arena ? &mini_arena : nullptr);
        CHECK(fast == mini);
        if (round % 3 == 1) CHECK_FALSE(fast.ok);
      }
      // The required id checked at the end, as a parse entry does.
      if (round % 3 == 0) {
        gen::Interleaved m;
        CHECK(m.ParseFromString(in.wire) == in.expected.IsInitialized());
        CHECK(m.ParsePartialFromString(in.wire));
        CHECK(m.SerializePartialAsString() == in.expected.SerializePartialAsString());
      }
    }
  }
}

TEST_CASE("a value whose length ends past the end of the input keeps no byte beyond it") {
  // Past the last buffer the parser's readable bytes are not input: they hold zeros or an
  // earlier block's bytes. A value of any storage that claims them must fail having taken
  // input bytes only: a prefix of what came, or nothing.
  std::string lead;
  for (int i = 0; i < 12; ++i) lead += Bytes({0x78, 0x45});  // unknown field 15: 69
  // The value's bytes: rising, so that a byte out of place breaks the prefix; each one is a
  // whole varint.
  const auto body = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>(0x21 + i));
    return out;
  };
  const auto is_prefix = [](std::string_view got, std::string_view of) {
    return of.substr(0, got.size()) == got;
  };
  const auto all_prefixes = [&](const auto& values, const std::string& real) {
    for (const auto& v : values) {
      if (!is_prefix(v, real)) return false;
    }
    return true;
  };
  // 0: flat input; else stream blocks of that size.
  const auto parse = [](KVTx_MessageLite& m, const std::string& input, int block) {
    if (block == 0) return m.ParseFromString(input);
    KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()), block);
    return m.ParseFromZeroCopyStream(&stream);
  };
  // A field kept unparsed writes back the bytes it kept (before the unknown lead): a prefix of
  // the input's sub-message.
  const auto kept_bytes_are_input = [&](const p2::lazy::Holder& m, const std::string& input,
                                        const std::string& real) {
    const std::string written = m.SerializePartialAsString();
    if (written.size() < 2 || written[0] != 0x12) return written == lead;
    const std::string kept = written.substr(2, static_cast<uint8_t>(written[1]));
    return is_prefix(kept, input.substr(input.size() - real.size() - 2));
  };
  struct Kind {
    std::string name;
    // The field's tag, then any framing around a value that claims `claimed` bytes.
    std::string (*head)(int claimed);
    // Parses the input, which must fail, and tells whether every value holds input bytes only.
    std::function<bool(const std::string& input, int block, const std::string& real)> check;
  };
  const Kind kinds[] = {
      {"string", [](int c) { return Bytes({0x4A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         return all_prefixes(m.r_string(), real);
       }},
      {"bytes", [](int c) { return Bytes({0x52, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         return all_prefixes(m.r_bytes(), real);
       }},
      {"packed run", [](int c) { return Bytes({0x12, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         std::string got;
         for (const int32_t v : m.p_int32()) got.push_back(static_cast<char>(v));
         return is_prefix(got, real) && static_cast<size_t>(m.p_int32_size()) == got.size();
       }},
      {"sub-message", [](int c) { return Bytes({0x5A, c + 2, 0x7A, c}); },  // { f_bytes }
       [&](const std::string& input, int block, const std::string& real) {
         p2::Repeated m;
         CHECK_FALSE(parse(m, input, block));
         for (const p2::Scalars& s : m.r_message()) {
           if (s.has_f_bytes() && !is_prefix(s.f_bytes(), real)) return false;
         }
         return true;
       }},
      {"inlined bytes", [](int c) { return Bytes({0x0A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.inlined_bytes(), real);
       }},
      {"cord", [](int c) { return Bytes({0x1A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(std::string(m.cord_bytes()), real);
       }},
      {"string piece", [](int c) { return Bytes({0x32, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         gen::Stored m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.piece(), real);
       }},
      {"compact string", [](int c) { return Bytes({0x1A, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         p2::lazy::Holder m;
         CHECK_FALSE(parse(m, input, block));
         return is_prefix(m.compact(), real);
       }},
      {"kept sub-message", [](int c) { return Bytes({0x12, c + 2, 0x12, c}); },  // { text }
       [&](const std::string& input, int block, const std::string& real) {
         p2::lazy::Holder m;
         CHECK_FALSE(parse(m, input, block));
         return kept_bytes_are_input(m, input, real);
       }},
      {"kept sub-message on an arena", [](int c) { return Bytes({0x12, c + 2, 0x12, c}); },
       [&](const std::string& input, int block, const std::string& real) {
         Arena arena;
         auto* m = static_cast<p2::lazy::Holder*>(p2::lazy::Holder::default_instance().New(&arena));
         CHECK_FALSE(parse(*m, input, block));
         return kept_bytes_are_input(*m, input, real);
       }},
  };
  for (const Kind& kind : kinds) {
    for (const int n : {3, 30}) {
      // The claimed length ends at the first, a middle and the last of the 16 bytes past the
      // input, and just beyond them.
      for (const int past : {1, 8, 16, 17}) {
        const std::string real = body(n);
        const std::string input = lead + kind.head(n + past) + real;
        for (const int block : {0, 7, 20, static_cast<int>(input.size())}) {
          CAPTURE(kind.name);
          CAPTURE(n);
          CAPTURE(past);
          CAPTURE(block);
          CHECK(kind.check(input, block, real));
        }
      }
    }
  }
}

TEST_CASE("short values parsed on an arena hold their bytes wherever they end") {
  // A short value is made in place only where every byte its making reads is input; at the end
  // of the input, or of a buffer, it takes the longer way. Both must give the same string, and
  // the value's own limit holds either way.
  const auto value_of = [](int size) {
    std::string value;
    for (int i = 0; i < size; ++i) value.push_back(static_cast<char>('a' + i));
    return value;
  };
  for (const int size : {0, 1, 7, 21, 22, 23}) {
    for (const int after : {0, 1, 11, 20}) {  // varint fields of two bytes after the value
      const std::string value = value_of(size);
      std::string input = Bytes({0x7A, size}) + value;
      for (int i = 0; i < after; ++i) input += Bytes({0x18, 0x05});  // f_int32 = 5
      for (const int block : {0, 5, static_cast<int>(input.size())}) {
        CAPTURE(size);
        CAPTURE(after);
        CAPTURE(block);
        Arena arena;
        auto* m = static_cast<p2::Scalars*>(p2::Scalars::default_instance().New(&arena));
        if (block == 0) {
          REQUIRE(m->ParseFromString(input));
        } else {
          KVTx_proto2::io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()),
                                                   block);
          REQUIRE(m->ParseFromZeroCopyStream(&stream));
        }
        CHECK(m->f_bytes() == value);
        CHECK(m->f_bytes().c_str()[size] == '\0');
        CHECK(m->f_int32() == (after == 0 ? -42 : 5));
        CHECK(arena.PeekCleanupListForTesting().empty());
      }
    }
  }
  // A value may not reach past the end of its message, though the input goes on.
  for (const int size : {3, 22}) {
    CAPTURE(size);
    const std::string value = value_of(size);
    const std::string input = Bytes({0x5A, size, 0x7A, size}) + value + std::string(30, '\x08');
    Arena arena;
    auto* m = static_cast<p2::Repeated*>(p2::Repeated::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(input));
  }
}

TEST_CASE("a run of repeated messages that fails keeps the elements made up to the failure") {
  alignas(8) static char buffer[8192];
  SUBCASE("an element longer than the input") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(5) + Bytes({0x12, 0x05, 0x08, 0x01})));
    CHECK(m->inners_size() == 6);
    CHECK(m->inners().ClearedCount() == 0);
  }
  SUBCASE("an element that ends on a 0 tag") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(2) + Bytes({0x12, 0x03, 0x08, 0x01, 0x00})));
    CHECK(m->inners_size() == 3);
    CHECK(m->inners().ClearedCount() == 0);
  }
  SUBCASE("an element without its required value parses only partially") {
    Arena arena(buffer, sizeof(buffer));
    auto* m = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
    CHECK_FALSE(m->ParseFromString(InnersRun(9, 1)));
    REQUIRE(m->ParsePartialFromString(InnersRun(9, 1)));
    CHECK(m->inners_size() == 9);
    CHECK_FALSE(m->inners(8).has_value());
    CHECK(m->inners(7).value() == 8);
  }
}

TEST_CASE("repeated messages spend one nesting level each, as singular ones do") {
  auto nested = [](int depth) {
    std::string inner = Bytes({0x08, 0x01});
    for (int i = 0; i < depth; ++i) {
      std::string outer = Bytes({0x42});  // children
      for (uint32_t len = static_cast<uint32_t>(inner.size());; len >>= 7) {
        outer.push_back(static_cast<char>(len >= 0x80 ? (len & 0x7F) | 0x80 : len));
        if (len < 0x80) break;
      }
      // A sibling before each level: the level is spent once per run, not per element.
      inner = Bytes({0x42, 0x02, 0x08, 0x02}) + outer + inner;
    }
    return inner;
  };
  gen::Mixed m;
  CHECK(m.ParsePartialFromString(nested(100)));
  CHECK(m.children_size() == 2);
  CHECK_FALSE(m.ParsePartialFromString(nested(101)));
}

TEST_CASE("cleared repeated messages are reused in order before new ones are made") {
  gen::Mixed m;
  REQUIRE(m.ParseFromString(Bytes({0x08, 0x01, 0x42, 0x02, 0x08, 0x02, 0x42, 0x02, 0x08, 0x03})));
  const gen::Mixed* first = &m.children(0);
  const gen::Mixed* second = &m.children(1);
  m.Clear();
  REQUIRE(m.MergeFromString(Bytes({0x08, 0x01, 0x42, 0x02, 0x08, 0x07})));
  CHECK(&m.children(0) == first);
  CHECK(m.children(0).id() == 7);
  REQUIRE(m.MergePartialFromString(Bytes({0x42, 0x00})));
  CHECK(&m.children(1) == second);
  CHECK_FALSE(m.children(1).has_id());

  // Small elements on an arena, which runs otherwise make in batches: the cleared ones first,
  // then new ones.
  Arena arena;
  auto* h = static_cast<p2::Holder*>(p2::Holder::default_instance().New(&arena));
  REQUIRE(h->ParseFromString(InnersRun(3)));
  const auto* kept = &h->inners(1);
  h->Clear();
  REQUIRE(h->ParseFromString(InnersRun(5)));
  CHECK(&h->inners(1) == kept);
  CHECK(InnerValues(*h) == std::vector<int>{1, 2, 3, 4, 5});
  CHECK(h->inners().ClearedCount() == 0);
}

}  // namespace
