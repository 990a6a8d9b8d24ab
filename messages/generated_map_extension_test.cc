// Map fields, extensions and message sets through the classes the schema compiler generates
// from the test schemas.

#include "corelib/status/status.h"
#include "messages/arena.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/generated_message_util.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/test_messages_for_test.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "messages/testdata/proto3_kinds.schema.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvt::schematest {
namespace {

using kvt_test::Bytes;
using kvt_test::ChunkedInputStream;
using kvt_test::Hex;

template <typename K, typename V>
std::map<K, V> Contents(const KVTx_proto2::Map<K, V>& m) {
  std::map<K, V> out;
  for (const auto& [k, v] : m) out.emplace(k, v);
  return out;
}

// ----- Maps

TEST_CASE("map entries: missing parts default, later keys win, extra fields are dropped") {
  struct Case {
    const char* name;
    std::string input;
    std::map<int32_t, int32_t> counts;
  };
  // 62 is the tag of field 12, counts; inside an entry 08 introduces the key and 10 the value. The
  // entry with the negative key is 13 bytes long because int32 -1 takes ten varint bytes, plus one
  // for its tag and two for the value.
  const Case cases[] = {
      {"only a value", Bytes({0x62, 0x02, 0x10, 0x05}), {{0, 5}}},
      {"only a key", Bytes({0x62, 0x02, 0x08, 0x07}), {{7, 0}}},
      {"empty entry", Bytes({0x62, 0x00}), {{0, 0}}},
      {"same key twice",
       Bytes({0x62, 0x04, 0x08, 0x01, 0x10, 0x02, 0x62, 0x04, 0x08, 0x01, 0x10, 0x03}),
       {{1, 3}}},
      {"repeated value field", Bytes({0x62, 0x06, 0x08, 0x01, 0x10, 0x02, 0x10, 0x09}), {{1, 9}}},
      {"extra field 3", Bytes({0x62, 0x06, 0x08, 0x01, 0x10, 0x02, 0x18, 0x07}), {{1, 2}}},
      {"negative key",
       Bytes({0x62, 0x0D, 0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x10,
              0x04}),
       {{-1, 4}}},
      {"entries between other fields",
       Bytes({0x62, 0x04, 0x08, 0x01, 0x10, 0x02, 0x40, 0x05, 0x62, 0x04, 0x08, 0x02, 0x10, 0x03}),
       {{1, 2}, {2, 3}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Nested msg;
    REQUIRE(msg.ParseFromString(c.input));
    CHECK(Contents(msg.counts()) == c.counts);
    // Field 3 inside an entry is discarded, not kept as unknown. A closed enum value outside its
    // set is treated differently and saves the whole entry.
    CHECK(msg.unknown_fields().empty());
    // Written back and read again, the map is the same.
    Nested again;
    REQUIRE(again.ParseFromString(msg.SerializeAsString()));
    CHECK(Contents(again.counts()) == c.counts);
  }
}

TEST_CASE("a repeated message value merges both occurrences") {
  // inner_by_name: key "a", value {value: 5}, then value {next {value: 6}}.
  Nested msg;
  // The entry is 13 bytes: three for the key, four for the first value, six for the second. A
  // scalar value given twice is replaced, but a message value is merged, so the 5 from the first
  // survives beside next from the second.
  REQUIRE(msg.ParsePartialFromString(Bytes(
      {0x52, 0x0D, 0x0A, 0x01, 'a', 0x12, 0x02, 0x08, 0x05, 0x12, 0x04, 0x12, 0x02, 0x08, 0x06})));
  REQUIRE(msg.inner_by_name().size() == 1);
  const Nested::Inner& inner = msg.inner_by_name().at("a");
  CHECK(inner.value() == 5);
  CHECK(inner.next().value() == 6);
}

TEST_CASE("a closed enum value outside its set keeps the whole entry as an unknown field") {
  // sparse_by_key: map<sint64, Sparse> = 11; key 7 is zig-zag 14.
  struct Case {
    const char* name;
    std::string entry;
  };
  const Case cases[] = {
      {"value 9", Bytes({0x5A, 0x04, 0x08, 0x0E, 0x10, 0x09})},
      {"value -1, ten bytes", Bytes({0x5A, 0x0D, 0x08, 0x0E, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Nested msg;
    // The leading entry has key 1 (zig-zag 2) and the valid value 7, which shows that a rejected
    // entry leaves its neighbours in the map.
    REQUIRE(msg.ParseFromString(Bytes({0x5A, 0x04, 0x08, 0x02, 0x10, 0x07}) + c.entry));
    CHECK(Contents(msg.sparse_by_key()) == std::map<int64_t, Sparse>{{1, SPARSE_SEVEN}});
    // The comparison covers the entry's tag and length too, and in the second row all ten bytes of
    // -1, so the unknown bytes must match the input exactly.
    CHECK(Hex(msg.unknown_fields()) == Hex(c.entry));
  }
}

TEST_CASE("malformed map entries fail the parse") {
  struct Case {
    const char* name;
    std::string input;
  };
  // 0C is an end-group tag with no group open. The string key claims five bytes where its entry
  // has one left, and a final 80 promises another varint byte that never comes.
  const Case cases[] = {
      {"end-group tag inside the entry", Bytes({0x62, 0x03, 0x08, 0x01, 0x0C})},
      {"zero tag inside the entry", Bytes({0x62, 0x03, 0x08, 0x01, 0x00})},
      {"entry longer than the input", Bytes({0x62, 0x05, 0x08, 0x01})},
      {"string key past the entry", Bytes({0x52, 0x03, 0x0A, 0x05, 'a'})},
      {"truncated varint value", Bytes({0x62, 0x02, 0x10, 0x80})},
      {"message value failing", Bytes({0x52, 0x04, 0x12, 0x02, 0x08, 0x80})},
  };
  for (const bool on_arena : {false, true}) {
    for (const Case& c : cases) {
      CAPTURE(c.name);
      CAPTURE(on_arena);
      KVTx_proto2::Arena arena;
      Nested* msg =
          on_arena ? static_cast<Nested*>(Nested::default_instance().New(&arena)) : new Nested();
      // A good entry first: it stays in the map.
      CHECK_FALSE(msg->ParsePartialFromString(Bytes({0x62, 0x04, 0x08, 0x01, 0x10, 0x02}) +
                                              Bytes({0x52, 0x06, 0x0A, 0x04, 'k', 'e', 'y', 's'}) +
                                              c.input));
      if (!on_arena) delete msg;
    }
  }
}

TEST_CASE("map entries split over input blocks parse as from one buffer") {
  Nested source;
  // Gives an empty string key, keys of up to 39 characters and negative counts of ten bytes each,
  // so that block edges fall inside keys and values. In the first round set_value(0) still sets
  // the required field, which the full parse below needs.
  for (int i = 0; i < 40; ++i) {
    (*source.mutable_counts())[i * 7919] = -i;
    (*source.mutable_inner_by_name())[std::string(i, 'n')].set_value(i);
    (*source.mutable_sparse_by_key())[-i] = SPARSE_FIVE;
  }
  const std::string bytes = source.SerializeAsString();
  for (const std::vector<int>& sizes :
       {std::vector<int>{1}, std::vector<int>{3, 17}, std::vector<int>{64}}) {
    ChunkedInputStream input(bytes, sizes);
    Nested parsed;
    REQUIRE(parsed.ParseFromZeroCopyStream(&input));
    CHECK(Contents(parsed.counts()) == Contents(source.counts()));
    CHECK(Contents(parsed.sparse_by_key()) == Contents(source.sparse_by_key()));
    REQUIRE(parsed.inner_by_name().size() == 40);
    for (const auto& [name, inner] : source.inner_by_name()) {
      CHECK(parsed.inner_by_name().at(name).value() == inner.value());
    }
  }
}

TEST_CASE("maps merge, copy, clear and decide initialisation") {
  KVTx_proto2::Arena arena;
  Nested from;
  (*from.mutable_counts())[1] = 10;
  (*from.mutable_inner_by_name())["x"].set_value(3);
  Nested* to = static_cast<Nested*>(Nested::default_instance().New(&arena));
  (*to->mutable_counts())[1] = 1;
  (*to->mutable_counts())[2] = 2;
  // Keys in both maps take the source's value, so counts[1] goes from 1 to 10, and keys missing
  // from the source stay.
  to->MergeFrom(from);
  CHECK(Contents(to->counts()) == std::map<int32_t, int32_t>{{1, 10}, {2, 2}});
  // The merged Inner must live on the destination's arena; sharing the heap message's value would
  // leave a dangling pointer once from is destroyed.
  CHECK(to->inner_by_name().at("x").GetArena() == &arena);
  CHECK(to->IsInitialized());
  // An Inner without its required value makes the holder incomplete.
  (*to->mutable_inner_by_name())["y"];
  CHECK_FALSE(to->IsInitialized());
  to->clear_inner_by_name();
  CHECK(to->IsInitialized());
  Nested copy(*to);
  CHECK(Contents(copy.counts()) == Contents(to->counts()));
}

TEST_CASE("a map of fixed-width keys and values round-trips") {
  Nested msg;
  (*msg.mutable_weight_by_id())[7] = 0.5;
  (*msg.mutable_weight_by_id())[0xFFFFFFFF] = -2.0;
  // Tag, length 14, then key (fixed32) and value (double) with their tags.
  CHECK(msg.ByteSizeLong() == 2 * 16);
  Nested parsed;
  REQUIRE(parsed.ParseFromString(msg.SerializeAsString()));
  CHECK(Contents(parsed.weight_by_id()) == Contents(msg.weight_by_id()));
}

TEST_CASE("a parse succeeds only when it leaves the message initialised") {
  // Nested.Inner requires its value; inner_by_name maps strings to it, and a container item
  // may hold one.
  const std::string item_id = Bytes({0x10, 0x80, 0xA8, 0xD6, 0xB9, 0x07});
  struct Case {
    const char* name;
    const KVTx_proto2::KVTx_MessageLite& prototype;
    std::string input;
    bool initialised;
  };
  // The failing rows are well formed; what they lack is a required field further down, in a map
  // value or an item's payload. With the payload first, the type that decides this isn't known
  // until the type id has been read.
  const Case cases[] = {
      {"map entry with a complete value", Nested::default_instance(),
       Bytes({0x52, 0x07, 0x0A, 0x01, 'a', 0x12, 0x02, 0x08, 0x05}), true},
      {"map value without its required field", Nested::default_instance(),
       Bytes({0x52, 0x05, 0x0A, 0x01, 'a', 0x12, 0x00}), false},
      {"map entry without its value", Nested::default_instance(),
       Bytes({0x52, 0x03, 0x0A, 0x01, 'a'}), false},
      {"item, type id first, payload lacking a required field", Container::default_instance(),
       "\x0B" + item_id + Bytes({0x1A, 0x02, 0x12, 0x00, 0x0C}), false},
      {"item, payload first, lacking a required field", Container::default_instance(),
       Bytes({0x0B, 0x1A, 0x02, 0x12, 0x00}) + item_id + "\x0C", false},
      {"item, payload first, complete", Container::default_instance(),
       Bytes({0x0B, 0x1A, 0x04, 0x12, 0x02, 0x08, 0x01}) + item_id + "\x0C", true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::unique_ptr<KVTx_proto2::KVTx_MessageLite> msg(c.prototype.New(nullptr));
    // Both parses use the same bytes. The partial one must succeed even in the false rows, which
    // shows that the refusal came from the missing field and not from the encoding.
    CHECK(msg->ParseFromString(c.input) == c.initialised);
    REQUIRE(msg->ParsePartialFromString(c.input));
    CHECK(msg->IsInitialized() == c.initialised);
  }
}

TEST_CASE("has-bits of maps and string pieces are checked against their contents") {
  using KVTx_proto2::internal::TcParser;
  // A piece that holds bytes while its has-bit is clear.
  gen::Stored stored;
  stored.set_piece("abc");
  CHECK(TcParser::VerifyHasBitConsistency(&stored, &stored._table_.header).ok());
  // The setter stored the bytes and set the bit; clearing the word directly leaves the bytes
  // without it.
  stored._impl_._has_bits_[0] = 0;
  CHECK(TcParser::VerifyHasBitConsistency(&stored, &stored._table_.header).message() ==
        "Has bits mismatch for Type=kvt.schematest.gen.Stored Field=6\n");

  // Generated maps have no has-bit; a copy of the table gives map field 10 the unused bit 31.
  auto table = Nested::_table_;
  const uint32_t bit = 31;
  // has_idx counts bits from the start of the message, hence the byte offset times eight: an
  // offset of 16 would give 16 * 8 + 31 = 159. The table is a copy, so the type's own one keeps
  // its entry.
  for (auto& entry : table.field_entries) {
    if (TcParser::FieldNumber(&table.header, &entry) == 10) {
      entry.has_idx = static_cast<int32_t>(table.header.has_bits_offset * 8 + bit);
    }
  }
  Nested msg;
  // An empty map with a clear bit agrees. Adding an entry breaks the agreement, since the
  // generated accessor doesn't touch bit 31, and setting the bit by hand restores it.
  CHECK(TcParser::VerifyHasBitConsistency(&msg, &table.header).ok());
  (*msg.mutable_inner_by_name())["a"].set_value(1);
  CHECK(TcParser::VerifyHasBitConsistency(&msg, &table.header).message() ==
        "Has bits mismatch for Type=kvt.schematest.Nested Field=10\n");
  msg._impl_._has_bits_[0] |= uint32_t{1} << bit;
  CHECK(TcParser::VerifyHasBitConsistency(&msg, &table.header).ok());
}

TEST_CASE("proto3 map strings are checked and open enum values are kept") {
  three::Implicit msg;
  // labels: map<string, string> = 11; modes: map<uint64, Mode> = 12.
  REQUIRE(msg.ParseFromString(
      Bytes({0x5A, 0x06, 0x0A, 0x01, 'k', 0x12, 0x01, 'v', 0x62, 0x04, 0x08, 0x03, 0x10, 0x63})));
  CHECK(msg.labels().at("k") == "v");
  // 0x63 is 99. Unlike an unlisted value of a closed enum, it stays in the map, and the cast
  // compares it as a plain number.
  CHECK(static_cast<int>(msg.modes().at(3)) == 99);
  // FF can't occur in UTF-8, so the key is refused and the parse with it.
  three::Implicit bad;
  CHECK_FALSE(bad.ParseFromString(Bytes({0x5A, 0x03, 0x0A, 0x01, 0xFF})));
}

// ----- Extensions

TEST_CASE("extensions of generated types round-trip in field order") {
  Extendable msg;
  msg.set_own(4);
  msg.SetExtension(ext_int32, -3);
  msg.AddExtension(ext_packed, 1);
  msg.AddExtension(ext_packed, -2);
  msg.SetExtension(ext_sparse, SPARSE_SEVEN);
  msg.MutableExtension(ext_message)->set_f_int32(9);
  msg.MutableExtension(extgroup)->set_a(5);
  msg.AddExtension(ext_strings, "first");
  *msg.AddExtension(ext_strings) = "second";
  msg.MutableExtension(Scope::scoped)->set_x(6);

  const std::string bytes = msg.SerializeAsString();
  Extendable parsed;
  REQUIRE(parsed.ParseFromString(bytes));
  CHECK(parsed.own() == 4);
  CHECK(parsed.GetExtension(ext_int32) == -3);
  REQUIRE(parsed.ExtensionSize(ext_packed) == 2);
  CHECK(parsed.GetExtension(ext_packed, 1) == -2);
  CHECK(parsed.GetExtension(ext_sparse) == SPARSE_SEVEN);
  CHECK(parsed.GetExtension(ext_message).f_int32() == 9);
  CHECK(parsed.GetExtension(extgroup).a() == 5);
  CHECK(parsed.GetExtension(ext_strings, 0) == "first");
  CHECK(parsed.GetExtension(ext_strings, 1) == "second");
  CHECK(parsed.GetExtension(Scope::scoped).x() == 6);
  // Bytes of an extension that wasn't recognised by its number would end up here, so empty means
  // that each one was matched.
  CHECK(parsed.unknown_fields().empty());
  CHECK(parsed.SerializeAsString() == bytes);
  // The message's own field 1 comes before the extension range that starts at 100.
  CHECK(static_cast<uint8_t>(bytes[0]) == 0x08);

  Extendable copy;
  copy.CopyFrom(parsed);
  CHECK(copy.GetExtension(Scope::scoped).x() == 6);
  // Different addresses show a deep copy, so either message can change or be destroyed alone.
  CHECK(&copy.GetExtension(ext_message) != &parsed.GetExtension(ext_message));
}

TEST_CASE("the extension serialiser writes the extensions of one number range") {
  Extendable msg;
  msg.set_own(4);
  msg.SetExtension(ext_int32, -3);                // 100
  msg.MutableExtension(Scope::scoped)->set_x(6);  // 150
  msg.AddExtension(ext_strings, "s");             // 1000
  // Called for its side effect: it caches the sizes of nested messages, which the direct call of
  // the serialiser below needs for length prefixes.
  msg.ByteSizeLong();
  const auto* base = reinterpret_cast<const uint8_t*>(&msg);
  const uint32_t offset = Extendable::_table_.header.extension_offset;
  struct Case {
    uint32_t start, end;
    std::string expected;
  };
  // The start is included and the end isn't: {1, 100} leaves out extension 100, and {100, 151}
  // takes in 150. Field 1 is set and lies in the first range, yet isn't written, as it is an
  // ordinary field. The tags are A0 06 for 100, B2 09 for 150 and C2 3E for 1000.
  const Case cases[] = {
      {1, 100, ""},
      {100, 151,
       Bytes({0xA0, 0x06, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xB2, 0x09,
              0x02, 0x08, 0x06})},
      {101, 1001, Bytes({0xB2, 0x09, 0x02, 0x08, 0x06, 0xC2, 0x3E, 0x01, 's'})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.start);
    std::string out;
    {
      // The inner scope matters: the coded stream is destroyed first and hands unused buffer space
      // back to the string stream, so out has its final length once the scope closes.
      KVTx_proto2::io::StringOutputStream stream(&out);
      KVTx_proto2::io::CodedOutputStream coded(&stream);
      KVTx_proto2::internal::ExtensionSerializer(&Extendable::default_instance(), base, offset,
                                                 c.start, c.end, &coded);
    }
    CHECK(Hex(out) == Hex(c.expected));
  }
}

TEST_CASE("extension defaults, clearing and values the registry rejects") {
  Extendable msg;
  CHECK_FALSE(msg.HasExtension(ext_int32));
  CHECK(msg.GetExtension(ext_int32) == 0);
  CHECK(msg.GetExtension(ext_message).f_int32() == -42);  // the type's default instance
  msg.SetExtension(ext_int32, 5);
  msg.ClearExtension(ext_int32);
  CHECK_FALSE(msg.HasExtension(ext_int32));

  // ext_sparse = 102, value 6 is not a Sparse; field 160 is in range but not registered.
  Extendable parsed;
  // B0 06 is 816, field 102 as a varint; 80 0A is 1280, field 160. Both go to the unknown bytes in
  // input order, so writing the message gives the input back unchanged.
  REQUIRE(parsed.ParseFromString(Bytes({0xB0, 0x06, 0x06, 0x80, 0x0A, 0x01})));
  CHECK_FALSE(parsed.HasExtension(ext_sparse));
  CHECK(Hex(parsed.unknown_fields()) == Hex(Bytes({0xB0, 0x06, 0x06, 0x80, 0x0A, 0x01})));
  CHECK(parsed.SerializeAsString() == Bytes({0xB0, 0x06, 0x06, 0x80, 0x0A, 0x01}));
}

// ----- Message sets

TEST_CASE("a message-set type writes items and reads them in either order") {
  Container msg;
  msg.MutableExtension(ContainerItem::item)->set_text("hi");
  const std::string bytes = msg.SerializeAsString();
  // 0B, type id 2000000000, 1A, length, the item's bytes, 0C.
  CHECK(Hex(bytes) == Hex(Bytes({0x0B, 0x10, 0x80, 0xA8, 0xD6, 0xB9, 0x07, 0x1A, 0x04, 0x0A, 0x02,
                                 'h', 'i', 0x0C})));
  Container parsed;
  REQUIRE(parsed.ParseFromString(bytes));
  CHECK(parsed.GetExtension(ContainerItem::item).text() == "hi");

  // Here the payload arrives before the type id, so it has to be held until the extension it
  // belongs to is known. The order read isn't remembered: the output below has the type id first
  // again.
  Container reversed;
  REQUIRE(reversed.ParseFromString(
      Bytes({0x0B, 0x1A, 0x04, 0x0A, 0x02, 'h', 'i', 0x10, 0x80, 0xA8, 0xD6, 0xB9, 0x07, 0x0C})));
  CHECK(reversed.GetExtension(ContainerItem::item).text() == "hi");
  CHECK(reversed.SerializeAsString() == bytes);
}

}  // namespace
}  // namespace kvt::schematest
