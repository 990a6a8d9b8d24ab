// Tests of the generated message classes of the test schemas: layout and static records,
// accessors, serialisation against the independently encoded wire fixtures.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/all_kinds3.schema.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/wire_format_lite.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTableBase;
namespace gen = kvt::schematest::gen;
namespace gen3 = kvt::schematest::gen3;
namespace p2 = kvt::schematest;

// Reads a whole fixture into a string. Binary mode stops a platform from translating line-end
// bytes inside wire data, and a file that won't open ends the test case at once instead of
// comparing against an empty string.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(KVT_MESSAGES_TESTDATA) + "/wire/" + name, std::ios::binary);
  REQUIRE_MESSAGE(in.good(), "missing fixture ", name);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Comparing hex instead of raw bytes keeps a failed check readable when the data holds zeros or
// control bytes.
std::string HexOf(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that a byte of 0x80 or more gives a valid table index. For
  // example, 0xAB yields index 10 and then 11, "ab"; as a negative signed char, the shift would
  // index before the table.
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Every table of the test schemas, fast and mini-parse forms.
const TcParseTableBase* const kAllTables[] = {
    &p2::Scalars::_table_.header,
    &p2::Repeated::_table_.header,
    &p2::Repeated_Item::_table_.header,
    &p2::Plain::_table_.header,
    &p2::Shadow::_table_.header,
    &gen::Singular::_table_.header,
    &gen::Singular_Group2::_table_.header,
    &gen::RepeatedUnpackedShort::_table_.header,
    &gen::RepeatedPackedShort::_table_.header,
    &gen::Mixed::_table_.header,
    &gen::Mixed_Link::_table_.header,
    &gen::Chain::_table_.header,
    &gen::Chain_Hop::_table_.header,
    &gen3::Implicit::_table_.header,
    &gen::Stored::_table_.header,
    &gen3::Stored3::_table_.header,
    &gen::Ranged::_table_.header,
    &gen::Singular::_mini_table_.header,
    &gen::Mixed::_mini_table_.header,
};

TEST_CASE("a new message reads the schema's defaults and reports nothing present") {
  const p2::Scalars m;
  CHECK(m.f_double() == 1.5);
  CHECK(std::isinf(m.f_float()));
  CHECK(m.f_float() < 0);
  CHECK(m.f_int32() == -42);
  CHECK(m.f_int64() == std::numeric_limits<int64_t>::min());
  CHECK(m.f_uint32() == 4294967295u);
  CHECK(m.f_uint64() == ~uint64_t{0});
  // The literal is octal, so the expected default is 63.
  CHECK(m.f_sint64() == 077);
  CHECK(m.f_bool());
  CHECK(m.f_string() == "caf\u00e9 \"quoted\"\n");
  // The explicit length of 6 is needed because the value starts with a zero byte; building the
  // string from the bare literal would stop there and give an empty one.
  CHECK(m.f_bytes() == std::string("\0\377tail", 6));
  CHECK(m.f_sparse() == p2::SPARSE_SEVEN);
  CHECK(m.f_level() == p2::LEVEL_LOW);
  CHECK_FALSE(m.has_f_double());
  CHECK_FALSE(m.has_f_string());
  // Non-zero defaults are readable, yet nothing is written: size and output follow presence, not
  // the value that an accessor returns.
  CHECK(m.ByteSizeLong() == 0);
  CHECK(m.SerializeAsString().empty());
}

TEST_CASE("clearing a field returns it to its default and drops its presence") {
  p2::Scalars m;
  m.set_f_int32(5);
  m.set_f_string("x");
  // The mutable accessor starts from the field's default, not from an empty string, so the append
  // gives the 6 default bytes plus "!", 7 in all.
  m.mutable_f_bytes()->append("!");
  CHECK(m.has_f_int32());
  CHECK(m.f_bytes() == std::string("\0\377tail!", 7));
  m.clear_f_int32();
  m.clear_f_bytes();
  CHECK(m.f_int32() == -42);
  CHECK(m.f_bytes() == std::string("\0\377tail", 6));
  CHECK_FALSE(m.has_f_bytes());
  // f_string still holds "x" here, so this shows Clear restoring a non-empty default for a field
  // that was not cleared on its own.
  m.Clear();
  CHECK(m.f_string() == "caf\u00e9 \"quoted\"\n");
  CHECK(m.ByteSizeLong() == 0);
}

TEST_CASE("a message built field by field serialises to the independent encoding") {
  p2::Scalars m;
  // The values sit at the edges of their types: a negative int32, which the wire format widens to
  // a ten-byte varint, the smallest signed values, the largest unsigned ones, and bytes that are
  // not valid text.
  m.set_f_double(-2.25);
  m.set_f_float(1.5f);
  m.set_f_int32(-1);
  m.set_f_int64(std::numeric_limits<int64_t>::min());
  m.set_f_uint32(4294967295u);
  m.set_f_uint64(~uint64_t{0});
  m.set_f_sint32(std::numeric_limits<int32_t>::min());
  m.set_f_sint64(-1);
  m.set_f_fixed32(0xDEADBEEF);
  m.set_f_fixed64(0x0123456789ABCDEF);
  m.set_f_sfixed32(-2);
  m.set_f_sfixed64(std::numeric_limits<int64_t>::min());
  m.set_f_bool(true);
  m.set_f_string("caf\u00e9");
  m.set_f_bytes(std::string("\0\377\200", 3));
  m.set_f_sparse(p2::SPARSE_SEVEN);
  m.set_f_level(p2::LEVEL_HIGH);
  m.set_f_aliased(p2::ALIASED_NEGATIVE);
  m.set_f_wide(300);
  m.set_f_wider(1);
  const std::string expected = Fixture("scalars_all.bin");
  // The size is checked as well as the bytes, since a parent message depends on the sizes of its
  // children for their length prefixes.
  CHECK(m.ByteSizeLong() == expected.size());
  CHECK(HexOf(m.SerializeAsString()) == HexOf(expected));

  // These fields track presence, so a value set to zero must still be written. Were f_int32
  // dropped, a reader would see its default of -42 instead of 0.
  p2::Scalars zeros;
  zeros.set_f_int32(0);
  zeros.set_f_bool(false);
  zeros.set_f_string("");
  zeros.set_f_sparse(p2::SPARSE_ZERO);
  CHECK(HexOf(zeros.SerializeAsString()) == HexOf(Fixture("scalars_zero_values.bin")));
}

TEST_CASE("repeated fields serialise packed and unpacked as declared") {
  p2::Repeated m;
  for (const int v : {-5, 0, 300}) m.add_r_int32(v);
  for (const int v : {1, -1, 150}) m.add_p_int32(v);
  for (const int64_t v : {int64_t{-1}, int64_t{1}, std::numeric_limits<int64_t>::min()}) {
    m.add_p_sint64(v);
  }
  m.add_r_fixed32(1);
  m.add_r_fixed32(0xFFFFFFFF);
  m.add_p_double(0.5);
  // Negative zero compares equal to zero but has its sign bit set, so only a byte comparison like
  // the one below can tell whether the sign survived.
  m.add_p_double(-0.0);
  for (const bool v : {true, false, true}) m.add_p_bool(v);
  m.add_r_sparse(p2::SPARSE_SEVEN);
  m.add_r_sparse(p2::SPARSE_ZERO);
  m.add_p_sparse(p2::SPARSE_FIVE);
  m.add_p_sparse(p2::SPARSE_ONE);
  const std::string fixture = Fixture("repeated_all.bin");
  // The fixture goes on with strings, messages and groups; compare the prefix these fields
  // make up, then the whole size once the rest is added through the parser's tests.
  const std::string bytes = m.SerializeAsString();
  // Stops with a plain size failure if the message is longer than the fixture, as there would then
  // be no full prefix to compare.
  REQUIRE(bytes.size() <= fixture.size());
  CHECK(HexOf(bytes) == HexOf(fixture.substr(0, bytes.size())));
}

TEST_CASE("nested messages, groups and oneofs serialise with their cached sizes") {
  gen::Mixed m;
  m.set_id(1);
  m.mutable_next()->set_id(2);
  m.set_choice_string("hi");
  // The group is filled before the children but is expected after them, because output follows
  // field numbers and not the order of the setters.
  m.mutable_link()->mutable_target()->set_id(3);
  m.add_children()->set_id(4);
  // id 1; next {id 2}; choice_string "hi"; children {id 4}; group link {target {id 3}}
  CHECK(HexOf(m.SerializeAsString()) == "0801"
                                        "12020802"
                                        "22026869"
                                        "42020804"
                                        "53"
                                        "0a020803"
                                        "54");
  CHECK(m.choice_case() == gen::Mixed::kChoiceString);
  m.set_choice_int(7);
  CHECK(m.choice_case() == gen::Mixed::kChoiceInt);
  // Reading a oneof member that isn't the active one gives its default and does not change the
  // case.
  CHECK(m.choice_string().empty());
  // Asking for the mutable sub-message is enough to switch the oneof; the integer is gone even
  // before an id is set.
  m.mutable_choice_message()->set_id(9);
  CHECK_FALSE(m.has_choice_int());
  m.clear_choice();
  CHECK(m.choice_case() == gen::Mixed::CHOICE_NOT_SET);
}

TEST_CASE("proto3 fields without presence are written only when not zero") {
  gen3::Implicit m;
  CHECK(m.SerializeAsString().empty());
  m.set_f(-0.0f);  // a set sign bit is not zero
  m.set_i32(0);
  m.set_explicit_i32(0);
  // 0x4d is field 9 as a fixed 32-bit value, and 00000080 is the sign bit alone in little-endian
  // order. The bytes a8 01 are the two-byte tag of field 21 (21 * 8 = 168), followed by the value
  // 0. The plain i32 leaves no bytes, while the field with explicit presence is written although
  // it is zero.
  CHECK(HexOf(m.SerializeAsString()) == "4d00000080"
                                        "a80100");
  m.set_mode(static_cast<gen3::Mode>(3));  // open: any value is kept
  CHECK(m.mode() == 3);
}

TEST_CASE("required fields decide IsInitialized, down through sub-messages") {
  gen::Mixed m;
  CHECK_FALSE(m.IsInitialized());
  m.set_id(1);
  CHECK(m.IsInitialized());
  // Adding a child creates it without its required id, so the parent turns uninitialised again
  // although its own id is set.
  m.add_children();
  CHECK_FALSE(m.IsInitialized());
  m.mutable_children(0)->set_id(2);
  // Merely calling the mutable accessors creates the group and its target. The target lacks an id,
  // so the check has to go down two levels to find it.
  m.mutable_link()->mutable_target();
  CHECK_FALSE(m.IsInitialized());
  m.mutable_link()->mutable_target()->set_id(3);
  CHECK(m.IsInitialized());
  CHECK(p2::Plain().IsInitialized());
}

TEST_CASE("messages on an arena and copies between owners keep their contents") {
  Arena arena;
  // New returns the base message type, hence the cast. The arena owns the object, so it must not
  // be deleted.
  auto* m = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
  CHECK(m->GetArena() == &arena);
  m->set_id(5);
  m->set_name("on arena");
  m->add_children()->set_choice_string("child");
  m->mutable_next()->set_id(6);
  // Sub-messages are made on the arena of their parent, for repeated and singular fields alike.
  CHECK(m->children(0).GetArena() == &arena);
  CHECK(m->next().GetArena() == &arena);
  const std::string bytes = m->SerializeAsString();

  // A plain copy takes the contents but not the arena, so this object and its children live on the
  // heap.
  gen::Mixed heap(*m);
  CHECK(heap.GetArena() == nullptr);
  CHECK(heap.SerializeAsString() == bytes);
  gen::Mixed assigned;
  assigned = heap;
  CHECK(assigned.SerializeAsString() == bytes);
  CHECK(assigned.name() == "on arena");
  CHECK(gen::Mixed().name() == "unnamed");
}

// A message with a value in every kind of member that an exchange touches: scalars, a string, a
// sub-message, a repeated message, a oneof, a group and unknown bytes.
void FillMixed(gen::Mixed& m, int id) {
  m.set_id(id);
  m.set_name("named " + std::to_string(id));
  m.set_choice_string("choice " + std::to_string(id));
  // Nested ids are offset from the outer one, so a part that ends up in the wrong place changes
  // the bytes: filling with 10 uses 10 to 13, and with 20 uses 20 to 23.
  m.mutable_next()->set_id(id + 1);
  m.add_children()->set_id(id + 2);
  m.mutable_link()->mutable_target()->set_id(id + 3);
  m.set_second_fixed(static_cast<uint32_t>(id));
  // Field 99, a varint: unknown to the schema, kept as bytes.
  m.mutable_unknown_fields()->append({static_cast<char>(99 << 3 & 0xff), 0x06, 0x07});
}

TEST_CASE("moving and swapping messages exchange their contents, or copy across arenas") {
  // doctest runs the case again from the top for each subcase, so every subcase starts with newly
  // filled messages and may alter its own copies freely.
  gen::Mixed a_made, b_made;
  FillMixed(a_made, 10);
  FillMixed(b_made, 20);
  const std::string a = a_made.SerializeAsString();
  const std::string b = b_made.SerializeAsString();
  const std::string empty = gen::Mixed().SerializeAsString();
  // If both encodings were equal, the swap checks below would pass even when nothing was
  // exchanged.
  REQUIRE(a != b);

  SUBCASE("a move takes the contents and leaves the source empty") {
    gen::Mixed source = a_made;
    // The child's address is noted before the move; equal bytes alone could not tell a takeover
    // from a deep copy.
    const gen::Mixed* child = &source.children(0);
    gen::Mixed moved(std::move(source));
    CHECK(moved.SerializeAsString() == a);
    CHECK(&moved.children(0) == child);  // taken over, not copied
    CHECK(moved.choice_case() == gen::Mixed::kChoiceString);
    CHECK(source.SerializeAsString() == empty);
    CHECK(source.choice_case() == gen::Mixed::CHOICE_NOT_SET);
    CHECK(source.name() == "unnamed");
    CHECK_FALSE(source.has_next());

    gen::Mixed assigned = b_made;
    assigned = std::move(moved);
    CHECK(assigned.SerializeAsString() == a);
    CHECK(moved.SerializeAsString() == b);  // what the target held, freed with the source
  }
  SUBCASE("a swap on the heap exchanges both ways") {
    gen::Mixed x = a_made, y = b_made;
    x.Swap(&y);
    CHECK(x.SerializeAsString() == b);
    CHECK(y.SerializeAsString() == a);
    // Swapping a message with itself must leave it as it was.
    x.Swap(&x);
    CHECK(x.SerializeAsString() == b);
  }
  SUBCASE("across arenas the source is copied and each keeps its owner") {
    // The arena is declared before the messages that use it, so it is destroyed after them.
    Arena arena;
    auto* on_arena = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
    *on_arena = a_made;
    // Memory owned by an arena can't be handed to a heap message, so this move falls back to a
    // copy and the source keeps its contents, as checked below.
    gen::Mixed heap(std::move(*on_arena));
    CHECK(heap.GetArena() == nullptr);
    CHECK(heap.SerializeAsString() == a);
    CHECK(on_arena->SerializeAsString() == a);
    CHECK(heap.children(0).GetArena() == nullptr);

    gen::Mixed into_arena_from = b_made;
    // The object itself is a local variable, but it is tied to the arena, so its children are
    // allocated there. The source is on the heap, which makes this a copy too.
    gen::Mixed arena_copy(&arena, std::move(into_arena_from));
    CHECK(arena_copy.GetArena() == &arena);
    CHECK(arena_copy.SerializeAsString() == b);
    CHECK(arena_copy.children(0).GetArena() == &arena);

    // Both messages hold the same contents here, so this swap only proves that each keeps its
    // owner. The id of 30 set afterwards makes them differ, and the second swap then shows values
    // crossing: 30 to the heap, 10 to the arena.
    heap.Swap(on_arena);
    CHECK(heap.GetArena() == nullptr);
    CHECK(on_arena->GetArena() == &arena);
    CHECK(heap.SerializeAsString() == a);
    CHECK(on_arena->SerializeAsString() == a);
    on_arena->set_id(30);
    heap.Swap(on_arena);
    CHECK(heap.id() == 30);
    CHECK(on_arena->id() == 10);
  }
  SUBCASE("messages on one arena exchange without copying") {
    Arena arena;
    auto* x = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
    auto* y = static_cast<gen::Mixed*>(gen::Mixed::default_instance().New(&arena));
    *x = a_made;
    *y = b_made;
    const gen::Mixed* x_child = &x->children(0);
    x->Swap(y);
    CHECK(x->SerializeAsString() == b);
    CHECK(y->SerializeAsString() == a);
    // The child that belonged to x is now found in y at the same address, so pointers were
    // exchanged and no child was rebuilt.
    CHECK(&y->children(0) == x_child);
    CHECK(x->GetArena() == &arena);
    CHECK(y->GetArena() == &arena);
  }
}

TEST_CASE("class data describes the generated class") {
  const auto* data = gen::Mixed::default_instance().GetClassData();
  CHECK(data->default_instance == &gen::Mixed::default_instance());
  CHECK(data->parse_table == &gen::Mixed::_table_.header);
  CHECK(data->creator.object_size == sizeof(gen::Mixed));
  // The extra parentheses hand doctest a finished bool, so it does not take the pointer comparison
  // apart to print it. Mixed has required fields and needs this function; Plain has none, and its
  // null entry says so.
  CHECK((data->is_initialized_impl != nullptr));
  CHECK((p2::Plain::default_instance().GetClassData()->is_initialized_impl == nullptr));
  CHECK(gen::Mixed::default_instance().GetTypeName() == "kvt.schematest.gen.Mixed");
  CHECK(gen::Singular_Group2::default_instance().GetTypeName() ==
        "kvt.schematest.gen.Singular.Group2");
  // Repeated fields remember their arena: new arena objects get it written in.
  CHECK(p2::Repeated::default_instance().GetClassData()->creator.arena_word_mask != 0);
  CHECK(p2::Plain::default_instance().GetClassData()->creator.init_kind ==
        KVTx_proto2::internal::MessageCreator::kZeroFill);
  // Scalars has non-zero defaults such as -42, which zeroed memory could not supply.
  CHECK(p2::Scalars::default_instance().GetClassData()->creator.init_kind ==
        KVTx_proto2::internal::MessageCreator::kCopyPrototype);
}

TEST_CASE("every table finds each of its fields by number and back") {
  for (const TcParseTableBase* table : kAllTables) {
    // Names the table in a failure message, since the same checks run for all of them.
    CAPTURE(TcParser::MessageName(table));
    const auto* entries = table->field_entries_begin();
    for (uint32_t i = 0; i < table->num_field_entries; ++i) {
      const uint32_t number = TcParser::FieldNumber(table, entries + i);
      // The round trip goes from entry to number and back, and compares addresses, so a lookup
      // that lands on a neighbouring entry fails.
      CHECK(TcParser::FindFieldEntry(table, number) == entries + i);
      // Every type card of a generated table has a printable form.
      CHECK_FALSE(KVTx_proto2::internal::TypeCardToString(entries[i].type_card).empty());
    }
    // Numbers just past the highest field and zero, which is no valid field number, must give null
    // and not some nearby entry.
    CHECK(TcParser::FindFieldEntry(table, table->max_field_number + 1) == nullptr);
    CHECK(TcParser::FindFieldEntry(table, 0) == nullptr);
  }
  // Names are kept for the fields whose strings are checked.
  const TcParseTableBase* implicit = &gen3::Implicit::_table_.header;
  CHECK(TcParser::MessageName(implicit) == "kvt.schematest.gen3.Implicit");
  CHECK(TcParser::FieldName(implicit, TcParser::FindFieldEntry(implicit, 11)) == "text");
  CHECK(TcParser::FieldName(implicit, TcParser::FindFieldEntry(implicit, 12)) == "");
}

TEST_CASE("closed enums get validation data that accepts exactly their values") {
  // The range runs from below the first value, through the gap at 6, to past the last value at 7.
  for (int v = -3; v < 12; ++v) {
    CAPTURE(v);
    CHECK(KVTx_proto2::internal::ValidateEnum(v, p2::Sparse_internal_data_) ==
          p2::Sparse_IsValid(v));
  }
  // The first word packs the start of the run in its low 16 bits and the length in its high 16, so
  // 0 to 5 are accepted directly. The bitmap begins right after, at 6: the value 2 has only bit 1
  // set, which rejects 6 and accepts 7.
  CHECK(p2::Sparse_internal_data_[0] == (6u << 16));  // first 0, a run of 6
  CHECK(p2::Sparse_internal_data_[1] == 32u);         // a 32-bit bitmap, no sorted values
  CHECK(p2::Sparse_internal_data_[2] == 2u);          // 7 is the bitmap's bit 1
}

}  // namespace

namespace {

// A length-delimited field as an encoder writes it.
std::string Field(int number, const std::string& value) {
  std::string out;
  // Writes the tag as a varint, 7 bits at a time from the low end, with the high bit set while
  // more follows. Field 1 gives the single byte 0x0a. Field 16 gives 130, written as 0x82 0x01.
  for (uint32_t tag = static_cast<uint32_t>(number) << 3 | 2; true; tag >>= 7) {
    out.push_back(static_cast<char>(tag < 0x80 ? tag : (tag & 0x7F) | 0x80));
    if (tag < 0x80) break;
  }
  out.push_back(static_cast<char>(value.size()));  // values below 128 bytes
  return out + value;
}

}  // namespace

TEST_CASE("inlined, cord and piece fields hold, write, copy and clear values as strings do") {
  // Long enough to leave every inline form: 40 bytes with a zero and a high byte.
  const std::string longer = std::string("the quick brown fox\0jumps over the lazy\xFF", 40);
  gen::Stored m;
  m.set_inlined_bytes(longer);
  m.set_inlined_string("inl");
  m.set_cord_bytes(longer);
  m.mutable_cord_string()->Append(KVTx_corex::Cord("cord"));
  m.add_cords("c1");
  m.add_cords(longer);
  m.set_piece("piece");
  m.add_pieces("p1");
  // An empty element of a repeated field still counts and is written as a tag and a zero length.
  m.add_pieces("");
  m.set_choice_cord(longer);
  m.set_choice_piece("chosen");  // switches the oneof: the cord is released
  m.set_inlined_bytes_2("i2");
  m.set_cord_2(KVTx_corex::Cord("c2"));
  m.add_cords_2("x");
  m.set_piece_2("p2");
  m.add_pieces_2("q");
  m.set_plain_2("plain");
  CHECK(m.choice_case() == gen::Stored::kChoicePiece);
  CHECK(m.choice_cord().empty());
  // The expected bytes are listed by field number. Only field 10 stands for the oneof, since the
  // cord set before it was replaced.
  const std::string expected =
      Field(1, longer) + Field(2, "inl") + Field(3, longer) + Field(4, "cord") + Field(5, "c1") +
      Field(5, longer) + Field(6, "piece") + Field(7, "p1") + Field(7, "") + Field(10, "chosen") +
      Field(16, "i2") + Field(17, "c2") + Field(18, "x") + Field(19, "p2") + Field(20, "q") +
      Field(21, "plain");
  CHECK(m.ByteSizeLong() == expected.size());
  CHECK(HexOf(m.SerializeAsString()) == HexOf(expected));

  // Runs the same checks for both owners. With a null arena, New allocates on the heap and the
  // test must delete the message itself at the end of the round.
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    auto* parsed =
        static_cast<gen::Stored*>(gen::Stored::default_instance().New(on_arena ? &arena : nullptr));
    REQUIRE(parsed->ParseFromString(expected));
    CHECK(parsed->inlined_bytes() == longer);
    CHECK(parsed->cord_bytes() == longer);
    CHECK(parsed->cords(1) == longer);
    CHECK(parsed->pieces(1).empty());
    CHECK(parsed->choice_piece() == "chosen");
    CHECK(parsed->SerializeAsString() == expected);
    gen::Stored copy(*parsed);
    CHECK(copy.SerializeAsString() == expected);
    copy.clear_cord_bytes();
    copy.clear_inlined_bytes();
    copy.clear_piece();
    CHECK_FALSE(copy.has_cord_bytes());
    CHECK(copy.inlined_bytes().empty());
    // Each of the three cleared fields had a one-byte tag and a one-byte length, 6 bytes together.
    // Their values were two of 40 bytes and "piece" with 5, so the output shrinks by 91.
    CHECK(copy.SerializeAsString().size() == expected.size() - 3 * 2 - 2 * longer.size() - 5);
    parsed->Clear();
    CHECK_FALSE(parsed->has_inlined_bytes());
    CHECK(parsed->cords_size() == 0);
    CHECK(parsed->choice_case() == gen::Stored::CHOICE_NOT_SET);
    CHECK(parsed->ByteSizeLong() == 0);
    if (!on_arena) delete parsed;
  }

  // Without presence, an empty value is not written.
  gen3::Stored3 implicit;
  implicit.set_inlined_text("");
  implicit.set_cord_text("");
  implicit.set_piece_text("");
  CHECK(implicit.ByteSizeLong() == 0);
  implicit.set_explicit_cord("");
  implicit.set_piece_text("t");
  // The piece field comes first because 4 is below 19, though it was set last. The cord has
  // explicit presence, so its empty value is still written, as a tag and a zero length.
  CHECK(HexOf(implicit.SerializeAsString()) == HexOf(Field(4, "t") + Field(19, "")));
}

TEST_CASE("a message with fields that own memory has its destructor run by its arena") {
  Arena arena;
  // A snapshot from before the allocations lets the last check count just what these two messages
  // added.
  const std::vector<void*> before = arena.PeekCleanupListForTesting();
  KVTx_MessageLite* const stored = gen::Stored::default_instance().New(&arena);
  KVTx_MessageLite* const plain = gen::Chain::default_instance().New(&arena);
  const std::vector<void*> after = arena.PeekCleanupListForTesting();
  // The message must be listed exactly once: if absent, memory held by its fields would leak, and
  // if listed twice, its destructor would run twice.
  CHECK(std::count(after.begin(), after.end(), stored) == 1);
  CHECK(std::count(after.begin(), after.end(), plain) == 0);
  // One new entry in total also shows that the fields of the stored message did not register
  // themselves separately.
  CHECK(after.size() == before.size() + 1);
}
