/*
 * Feeds hand-written wire bytes to unknown-field sets through the array, stream and coded-stream
 * entry points, then checks records, order and bytes written back. Bytes builds the inputs and
 * Numbers reduces a set to its field numbers, so one comparison covers both content and order.
 * Later cases build sets record by record to check deletion, merging and which arena ends up
 * owning a string or group. Heap and arena sets go through the same steps where ownership matters,
 * and the order in which they are destroyed is part of those cases.
 */
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"

#include <doctest/doctest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace unknown_field_set_test {

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error. Zero
// bytes are kept, which a C string literal would lose at the first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// Looks at the top level only: a group counts as one record and the fields inside it do not
// appear.
std::vector<int> Numbers(const UnknownFieldSet& set) {
  std::vector<int> numbers;
  for (int i = 0; i < set.field_count(); ++i) numbers.push_back(set.field(i).number());
  return numbers;
}

TEST_CASE("parsed records write back the bytes they came from") {
  UnknownFieldSet set;
  // Tag 0x08 is field 1 with wire type 0. The varint puts its low seven bits first: 0x96 gives 22
  // and 0x01 gives 1 << 7, so 22 + 128 = 150.
  REQUIRE(set.ParseFromString(Bytes({0x08, 0x96, 0x01})));
  REQUIRE(set.field_count() == 1);
  CHECK(set.field(0).number() == 1);
  CHECK(set.field(0).type() == UnknownField::TYPE_VARINT);
  CHECK(set.field(0).varint() == 150);

  // Field 1 group holding field 2 = 1.
  REQUIRE(set.ParseFromString(Bytes({0x0B, 0x10, 0x01, 0x0C})));
  REQUIRE(set.field_count() == 1);
  CHECK(set.field(0).type() == UnknownField::TYPE_GROUP);
  REQUIRE(set.field(0).group().field_count() == 1);
  CHECK(set.field(0).group().field(0).varint() == 1);

  // Every record type, numbers out of order; the output's old contents are replaced.
  const std::string all =
      Bytes({0x08, 0x96, 0x01, 0x55, 1,    2,   3,   4,    0x19, 1,    2,    3,    4,    5,
             6,    7,    8,    0x12, 0x02, 'h', 'i', 0x0B, 0x10, 0x01, 0x0C, 0x80, 0x01, 0x00});
  // A tag is number * 8 + wire type: 0x55 is 10 * 8 + 5 (fixed32), 0x19 is 3 * 8 + 1 (fixed64),
  // 0x12 is 2 * 8 + 2 (length-delimited), and 0x80 0x01 is 128, field 16 as a varint.
  REQUIRE(set.ParseFromString(all));
  // Number 1 appears twice, as the varint and as the group: records that share a number are
  // neither joined nor moved together.
  CHECK(Numbers(set) == std::vector<int>{1, 10, 3, 2, 1, 16});
  // Fixed-width values are little-endian on the wire, so the bytes 1, 2, 3, 4 read as 0x04030201.
  CHECK(set.field(1).fixed32() == 0x04030201u);
  CHECK(set.field(2).fixed64() == 0x0807060504030201ull);
  CHECK(set.field(3).length_delimited() == "hi");
  std::string out = "old contents that are longer";
  CHECK(set.SerializeToString(&out));
  CHECK(out == all);

  // Read from a stream in blocks of one byte, every value crosses buffers.
  io::ArrayInputStream stream(all.data(), static_cast<int>(all.size()), 1);
  UnknownFieldSet streamed;
  REQUIRE(streamed.ParseFromZeroCopyStream(&stream));
  CHECK(streamed.SerializeToString(&out));
  CHECK(out == all);

  // The coded-stream and cord forms, with a record longer than any buffer the streams use.
  const std::string with_long = all + Bytes({0x2A, 0xAC, 0x02}) + std::string(300, 'x');
  io::ArrayInputStream small_blocks(with_long.data(), static_cast<int>(with_long.size()), 7);
  io::CodedInputStream coded_in(&small_blocks);
  UnknownFieldSet coded;
  REQUIRE(coded.ParseFromCodedStream(&coded_in));
  // Index 6 follows the six records of `all`. Its tag 0x2A is field 5, length-delimited, and the
  // length 0xAC 0x02 is 44 + (2 << 7) = 300.
  CHECK(coded.field(6).length_delimited().size() == 300);
  std::string coded_out;
  {
    // The inner block destroys the writer, then the sink, before coded_out is read, because a
    // coded stream may hold back its last bytes until it is destroyed.
    io::StringOutputStream sink(&coded_out);
    io::CodedOutputStream writer(&sink);
    CHECK(coded.SerializeToCodedStream(&writer));
  }
  CHECK(coded_out == with_long);
  KVTx_corex::Cord cord("old");
  CHECK(coded.SerializeToCord(&cord));
  CHECK(std::string(cord) == with_long);

  // The flat-array form fills exactly the computed size.
  REQUIRE(internal::WireFormat::ComputeUnknownFieldsSize(coded) == with_long.size());
  std::string flat(with_long.size(), '\0');
  uint8_t* const begin = reinterpret_cast<uint8_t*>(flat.data());
  // The writer gets a start pointer and no end, so the buffer must already have the computed size.
  // That is why the size check above is a REQUIRE: a mismatch stops the case before anything is
  // written.
  CHECK(internal::WireFormat::SerializeUnknownFieldsToArray(coded, begin) == begin + flat.size());
  CHECK(flat == with_long);
}

TEST_CASE("merging into a message's metadata makes its set on first use, on its arena") {
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    internal::InternalMetadata metadata(on_arena ? &arena : nullptr);
    UnknownFieldSet other;
    other.AddVarint(1, 5);
    other.AddLengthDelimited(2, std::string("payload"));
    REQUIRE_FALSE(metadata.have_unknown_fields());
    UnknownFieldSet::MergeToInternalMetadata(other, &metadata);
    // The second merge must find the set made by the first and append to it. A set made anew would
    // leave {1, 2} instead of {1, 2, 1, 2}.
    UnknownFieldSet::MergeToInternalMetadata(other, &metadata);
    REQUIRE(metadata.have_unknown_fields());
    const UnknownFieldSet& merged =
        metadata.unknown_fields<UnknownFieldSet>(UnknownFieldSet::default_instance());
    CHECK(Numbers(merged) == std::vector<int>{1, 2, 1, 2});
    CHECK(merged.field(3).length_delimited() == "payload");
    CHECK(merged.arena() == (on_arena ? &arena : nullptr));
    CHECK(other.field_count() == 2);  // copied, not moved
    // A heap set has to be released through the metadata by hand; one on the arena goes when the
    // arena does.
    if (!on_arena) metadata.Delete<UnknownFieldSet>();
  }
}

TEST_CASE("bad input fails cleanly") {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string deep;
  // 101 start tags and 101 matching end tags for field 1: the input is balanced, so the nesting
  // depth is the only thing that can make it fail.
  for (int i = 0; i < 101; ++i) deep += Bytes({0x0B});
  for (int i = 0; i < 101; ++i) deep += Bytes({0x0C});
  // Some encodings: 0x0E and 0x0F are field 1 with wire types 6 and 7; 0x14 ends group 2 while
  // group 1 is open; the length FF FF FF FF 0F is 0xFFFFFFFF, which is -1 as a 32-bit int. A
  // 64-bit varint takes ten bytes at most, so an eleventh is an error.
  const Case cases[] = {
      {"field number 0", Bytes({0x00, 0x01})},
      {"field number 0 as varint", Bytes({0x00})},
      {"wire type 6", Bytes({0x0E, 0x01})},
      {"wire type 7", Bytes({0x0F, 0x01})},
      {"top-level end group", Bytes({0x0C})},
      {"group closed by another number", Bytes({0x0B, 0x10, 0x01, 0x14})},
      {"group never closed", Bytes({0x0B, 0x10, 0x01})},
      {"varint cut short", Bytes({0x08, 0x96})},
      {"varint of eleven bytes",
       Bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      {"fixed64 cut short", Bytes({0x09, 1, 2, 3})},
      {"fixed32 cut short", Bytes({0x0D, 1})},
      {"length past the end", Bytes({0x12, 0x05, 'a'})},
      {"negative length", Bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      {"groups nested past the budget", deep},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    UnknownFieldSet set;
    // A record put in beforehand makes the emptiness check mean something: it shows that the
    // failed parse cleared the set. It is added again before each later attempt for the same
    // reason.
    set.AddVarint(9, 9);
    CHECK_FALSE(set.ParseFromString(c.bytes));
    CHECK(set.empty());
    io::ArrayInputStream stream(c.bytes.data(), static_cast<int>(c.bytes.size()), 2);
    set.AddVarint(9, 9);
    CHECK_FALSE(set.ParseFromZeroCopyStream(&stream));
    CHECK(set.empty());
    // A failed coded-stream merge leaves the set as it was.
    set.AddVarint(9, 9);
    io::CodedInputStream coded(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                               static_cast<int>(c.bytes.size()));
    CHECK_FALSE(set.MergeFromCodedStream(&coded));
    CHECK(Numbers(set) == std::vector<int>{9});
  }
  // At the budget itself the nesting parses.
  std::string at_budget;
  // One level fewer than `deep`. With both tests, the limit is pinned at exactly 100 for the array
  // parser and for the coded stream.
  for (int i = 0; i < 100; ++i) at_budget += Bytes({0x0B});
  for (int i = 0; i < 100; ++i) at_budget += Bytes({0x0C});
  UnknownFieldSet set;
  CHECK(set.ParseFromString(at_budget));
  io::CodedInputStream coded(reinterpret_cast<const uint8_t*>(at_budget.data()),
                             static_cast<int>(at_budget.size()));
  CHECK(set.ParseFromCodedStream(&coded));
}

TEST_CASE("the table-driven parse leaves a length-delimited record that ran short") {
  // Field 1 = 1 is complete; field 2 then announces five bytes and only two follow.
  const std::string input = Bytes({0x08, 0x01, 0x12, 0x05, 'a', 'b'});
  const char* ptr;
  // The constructor sets ptr to the first byte to parse, so ptr has no value until this line has
  // run.
  internal::ParseContext ctx(100, false, &ptr, std::string_view(input));
  UnknownFieldSet set;
  CHECK(internal::UnknownGroupParse(&set, ptr, &ctx) == nullptr);
  REQUIRE(set.field_count() == 2);
  CHECK(set.field(1).type() == UnknownField::TYPE_LENGTH_DELIMITED);
}

TEST_CASE("records are deleted by range and by number, keeping the order of the rest") {
  for (Arena* arena : {static_cast<Arena*>(nullptr), new Arena()}) {
    CAPTURE(arena != nullptr);
    // The set object itself comes from plain new in both rounds; only its records live on the
    // arena. So it is deleted by hand, and before the arena that holds its records.
    UnknownFieldSet* set = arena == nullptr ? new UnknownFieldSet() : new UnknownFieldSet(arena);
    *set->AddLengthDelimited(5) = std::string(40, 'x');  // owned bytes a heap set must free
    set->AddVarint(7, 1);
    // The string sits one level down, so freeing this record on the heap has to go through the
    // group.
    set->AddGroup(5)->AddLengthDelimited(1, std::string(40, 'y'));
    set->AddFixed32(9, 2);
    // The order is 5, 7, 5, 9, so the matches are not adjacent and the survivors have to close two
    // gaps.
    set->DeleteByNumber(5);
    CHECK(Numbers(*set) == std::vector<int>{7, 9});
    set->AddVarint(3, 3);
    set->AddVarint(4, 4);
    // From 7, 9, 3, 4 this removes two records starting at index 1, namely 9 and 3.
    set->DeleteSubrange(1, 2);
    CHECK(Numbers(*set) == std::vector<int>{7, 4});
    set->Clear();
    CHECK(set->SpaceUsedExcludingSelfLong() == 0);
    delete set;
    delete arena;
  }
}

TEST_CASE("merges copy across arenas and move within one") {
  Arena arena_a, arena_b;
  struct Case {
    Arena* to;
    Arena* from;
    bool moves;
  };
  // `moves` is true exactly where the two pointers are equal; two null pointers count as one
  // owner, the heap.
  for (const Case& c : {Case{&arena_a, &arena_a, true}, Case{&arena_a, &arena_b, false},
                        Case{nullptr, &arena_a, false}, Case{&arena_a, nullptr, false},
                        Case{nullptr, nullptr, true}}) {
    CAPTURE(c.to != nullptr);
    CAPTURE(c.from != nullptr);
    UnknownFieldSet to(c.to);
    UnknownFieldSet from(c.from);
    to.AddVarint(1, 1);
    std::string* const bytes = from.AddLengthDelimited(2);
    *bytes = "payload";
    from.AddGroup(3)->AddFixed64(4, 4);
    to.MergeFromAndDestroy(&from);
    REQUIRE(Numbers(to) == std::vector<int>{1, 2, 3});
    CHECK(to.field(1).length_delimited() == "payload");
    CHECK(to.field(2).group().field(0).fixed64() == 4);
    // A moved group is already on the right arena, while a copied one must be built there. A group
    // still tied to the source's arena would show here.
    CHECK(to.field(2).group().arena() == c.to);
    // A move hands over the very string; a copy leaves the source its records.
    CHECK((&to.field(1).length_delimited() == bytes) == c.moves);
    CHECK(from.empty() == c.moves);
  }
  // MergeFrom always copies, onto this set's arena.
  UnknownFieldSet source(&arena_b);
  source.AddLengthDelimited(6, KVTx_corex::Cord("cord bytes"));
  UnknownFieldSet copy(&arena_a);
  copy.MergeFrom(source);
  copy.AddField(source.field(0));
  // One record comes from MergeFrom and one from AddField, both from a source on another arena.
  CHECK(Numbers(copy) == std::vector<int>{6, 6});
  CHECK(copy.field(1).length_delimited() == "cord bytes");
  CHECK(&copy.field(0).length_delimited() != &source.field(0).length_delimited());
}

}  // namespace unknown_field_set_test
}  // namespace KVTx_proto2
