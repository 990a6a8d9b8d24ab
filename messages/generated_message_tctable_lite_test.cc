/*
 * Checks the parser's table lookup, dispatch and storage helpers on hand-built parse tables and
 * small message classes. Some cases call a helper directly and compare its answer with values
 * worked out by hand; others run ParseLoop over a few bytes until a recording handler or a
 * fallback ends the parse. The recording handler passes its findings back through two file-level
 * variables. The oneof and split classes keep storage at fixed offsets that their tables repeat as
 * plain numbers, so class layout and table have to change together. Heap cases free what the
 * helpers allocate, while arena cases leave it to the arena.
 */
#include "corelib/status/status.h"
#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/string_piece_field.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstddef>
#include <string>

namespace {

using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TailCallParseFunc;
using KVTx_proto2::internal::TcFieldData;
using KVTx_proto2::internal::TcParser;
using KVTx_proto2::internal::TcParseTable;
using KVTx_proto2::internal::TcParseTableBase;
using KVTx_proto2::internal::TypeCardToString;
namespace fl = KVTx_proto2::internal::field_layout;

// In the header's skip map a set bit means an absent field, with bit n - 1 standing for field n,
// so this value says that none of fields 1 to 32 has an entry.
constexpr uint32_t kAllAbsent = 0xFFFFFFFF;

// A routing message with fields 1-21, 26, 36, 60, 62, 69 and 76-81; field kinds chosen so that
// the slow path's handler selection can be told apart.
using RoutingTable = TcParseTable<0, 32, 0, 1, 11>;
// Fields 60 and 62 both have an entry without a kind and differ only in the split flag, which is
// enough to send them to different handlers (MpFallback and Error).
constexpr uint16_t RoutingCard(int field) {
  switch (field) {
  case 36:
    return fl::kFcOptional | fl::kUtf8String | fl::kSplitTrue;
  case 60:
    return fl::kFkNone;
  case 62:
    return fl::kFkNone | fl::kSplitTrue;
  case 69:
    return fl::kFcRepeated | fl::kPackedFixed64;
  case 76:
    return fl::kFcOptional | fl::kMessage | fl::kTvTable;
  case 77:
    return fl::kFcRepeated | fl::kMap;
  default:
    return fl::kFcOptional | fl::kInt32;
  }
}
// The field number is stored where a real table holds a member offset, so a lookup that lands on
// the wrong entry shows itself. No message has such a layout, so these entries are for lookup only
// and must not reach a handler that stores a value.
constexpr TcParseTableBase::FieldEntry RoutingEntry(int field) {
  return {static_cast<uint32_t>(field), -1, 0, RoutingCard(field)};
}

// The lookup table starts with the first field it covers (36, as low and high half) and a count of
// 3 blocks. Each block has a 16-bit map of absent fields and the index of its first entry. Field
// 77 lies in the third block, which starts at 36 + 32 = 68, at bit 9; 0xC0FD has two clear bits
// below it (fields 69 and 76), so the entry index is 25 + 2 = 27. The two 0xFFFF values end the
// table.
const RoutingTable kRoutingTable = {
    {0, 0, 81, 0, 0, offsetof(RoutingTable, field_lookup_table),
     // fields 22-25 and 27-32 are absent
     0xFFFFFFFFu << 21 & ~(uint32_t{1} << 25), offsetof(RoutingTable, field_entries), 32, 0,
     offsetof(RoutingTable, field_names), 0, nullptr, nullptr, &TcParser::GenericFallbackLite},
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{36, 0, 3, 0xFFFE, 22, 0xFAFF, 23, 0xC0FD, 25, 0xFFFF, 0xFFFF}},
    {{RoutingEntry(1),  RoutingEntry(2),  RoutingEntry(3),  RoutingEntry(4),  RoutingEntry(5),
      RoutingEntry(6),  RoutingEntry(7),  RoutingEntry(8),  RoutingEntry(9),  RoutingEntry(10),
      RoutingEntry(11), RoutingEntry(12), RoutingEntry(13), RoutingEntry(14), RoutingEntry(15),
      RoutingEntry(16), RoutingEntry(17), RoutingEntry(18), RoutingEntry(19), RoutingEntry(20),
      RoutingEntry(21), RoutingEntry(26), RoutingEntry(36), RoutingEntry(60), RoutingEntry(62),
      RoutingEntry(69), RoutingEntry(76), RoutingEntry(77), RoutingEntry(78), RoutingEntry(79),
      RoutingEntry(80), RoutingEntry(81)}},
    {},
    {{0}},
};

// Spells the field set out a second time, independently of the bit maps, so that a wrong map bit
// cannot hide itself. It has to agree with the entries listed in kRoutingTable: 21 + 5 + 6 = 32
// fields.
bool RoutingHasField(uint32_t n) {
  return (n >= 1 && n <= 21) || n == 26 || n == 36 || n == 60 || n == 62 || n == 69 ||
         (n >= 76 && n <= 81);
}

TEST_CASE("field entries are found through the skip map and the lookup blocks") {
  const TcParseTableBase* table = &kRoutingTable.header;
  const auto* entries = table->field_entries_begin();
  int present = 0;
  // The range takes in number 0, the gap between the skip map and the first lookup block (33 to
  // 35), the holes inside the blocks and numbers beyond the last block.
  for (uint32_t n = 0; n <= 200; ++n) {
    CAPTURE(n);
    const auto* entry = TcParser::FindFieldEntry(table, n);
    if (!RoutingHasField(n)) {
      CHECK(entry == nullptr);
      continue;
    }
    REQUIRE(entry != nullptr);
    // The entries were written in field order, each recording its own number as its offset.
    CHECK(entry->offset == n);
    // Entries are stored without gaps in field order, so the index of a found entry equals the
    // number of present fields met before it: field 26 follows 1 to 21 and has index 21.
    CHECK(entry - entries == present);
    CHECK(TcParser::FieldNumber(table, entry) == n);
    ++present;
  }
  CHECK(present == 32);
  // The largest field number a 32-bit tag can carry, 0xFFFFFFFF >> 3, lies far beyond the last
  // block and has to end at the terminator.
  CHECK(TcParser::FindFieldEntry(table, 0x1FFFFFFF) == nullptr);
}

TEST_CASE("the slow path selects the handler by the type card's kind and split flag") {
  struct Case {
    std::string tag_bytes;
    TailCallParseFunc handler;
    uint32_t tag;
  };
  // A multi-byte tag is a varint with seven value bits per byte, lowest first: A2 02 is 0x22 + (2
  // << 7) = 290, which is 36 << 3 | 2. Five bytes can still hold a 32-bit tag; the sixth makes the
  // tag malformed, and the reported tag is then 0.
  const Case cases[] = {
      {Bytes({0x08}), &TcParser::MpVarint<false>, 0x08},
      {Bytes({0x0A}), &TcParser::MpVarint<false>, 0x0A},  // the wire type is the handler's test
      {Bytes({0xA2, 0x02}), &TcParser::MpString<true>, 36 << 3 | 2},
      {Bytes({0xE0, 0x03}), &TcParser::MpFallback, 60 << 3},
      {Bytes({0xF0, 0x03}), &TcParser::Error, 62 << 3},
      {Bytes({0xA9, 0x04}), &TcParser::MpPackedFixed<false>, 69 << 3 | 1},
      {Bytes({0xE2, 0x04}), &TcParser::MpMessage<false>, 76 << 3 | 2},
      {Bytes({0xEA, 0x04}), &TcParser::MpMap<false>, 77 << 3 | 2},
      {Bytes({0xE8, 0x03}), &TcParser::GenericFallbackLite, 61 << 3},  // no entry
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), &TcParser::GenericFallbackLite, 0xFFFFFFFF},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x8F, 0x01}), &TcParser::Error, 0},  // six bytes
  };
  for (const Case& c : cases) {
    CAPTURE(Hex(c.tag_bytes));
    // The field handlers would store into the routing table's made-up offsets: for fields with
    // an entry, check the selection without running the handler.
    const bool runs_safely = c.handler == &TcParser::Error || c.handler == &TcParser::MpFallback ||
                             c.handler == &TcParser::GenericFallbackLite;
    if (!runs_safely) {
      // The shift drops the wire type, so 0x08 and 0x0A both find the entry of field 1 and both
      // select the varint handler.
      const auto* entry = TcParser::FindFieldEntry(&kRoutingTable.header, c.tag >> 3);
      REQUIRE(entry != nullptr);
      // The inner parentheses hand doctest a finished bool, so it does not take the comparison
      // apart to print function pointers.
      CHECK((TcParser::MiniParseHandler(entry->type_card) == c.handler));
      continue;
    }
    // The zero bytes after the tag give code that reads past it, such as a two-byte load, defined
    // input to read.
    const std::string input = c.tag_bytes + std::string(20, '\0');
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(input));
    TestItem msg;
    const TcParser::TestMiniParseResult result =
        TcParser::TestMiniParse(&msg, ptr, &ctx, TcFieldData(), &kRoutingTable.header, 0);
    CHECK((result.called_func == c.handler));
    CHECK(result.tag == c.tag);
  }
}

// A handler is a plain function with a fixed signature and cannot capture a test's locals, so it
// leaves what it saw in these two variables. They hold the result of the latest dispatch only.
int recorded_slot = -1;
TcFieldData recorded_data;

// Stands in for a field handler. By the time it runs, TagDispatch has XORed the input's tag bytes
// into data, so the recorded value shows the tag check as a real handler would see it.
KVTX_TC_CC const char* RecordSlot(KVTX_TC_PARAM_DECL) {
  recorded_slot = data.offset();
  recorded_data = data;
  // Null counts as a parse failure and ends the loop, so one parse records one dispatch and the
  // values are not overwritten by a later field.
  return nullptr;
}

// A table whose fast entries lead straight to RecordSlot and which has no field entries, so a test
// sees which slot a tag selects and nothing else.
template <size_t kLog2>
struct FastOnlyTable {
  using Table = TcParseTable<kLog2, 0, 0, 1, 2>;
  static constexpr size_t kEntries = size_t{1} << kLog2;

  // Every slot records its own index; `coded_tags` names the tag each slot expects.
  explicit constexpr FastOnlyTable(const uint16_t (&coded_tags)[kEntries]) : table() {
    // The index mask is (entries - 1) * 8, which keeps the tag bits from bit 3 upwards: 0xF8 for
    // 32 entries, 0x78 for 16 and 0 for one. TagDispatch doubles the masked value to get a byte
    // offset, so slot 4 comes from 0x20, at 0x20 * 2 = 64 bytes, which is 4 entries of 16 bytes.
    table.header = {0,
                    0,
                    0,
                    static_cast<uint8_t>((kEntries - 1) * 8),
                    0,
                    offsetof(Table, field_lookup_table),
                    kAllAbsent,
                    offsetof(Table, field_entries),
                    0,
                    0,
                    offsetof(Table, field_names),
                    0,
                    nullptr,
                    nullptr,
                    &TcParser::GenericFallbackLite};
    for (size_t i = 0; i < kEntries; ++i) {
      // The slot's index travels in the offset part of the entry data. The XOR in TagDispatch
      // changes only the low 16 bits, so the index reaches RecordSlot intact.
      table.fast_entries[i] = {&RecordSlot,
                               TcFieldData(coded_tags[i], 0, 0, static_cast<uint16_t>(i))};
    }
    table.field_lookup_table = {0xFFFF, 0xFFFF};
    table.field_names = {0};
  }
  Table table;
};

// Parses the bytes with the given table and returns the slot whose entry ran, or -1 when
// RecordSlot was not reached; the reset keeps the slot of an earlier call from passing for a new
// result.
int DispatchSlot(const TcParseTableBase* table, const std::string& bytes) {
  recorded_slot = -1;
  const std::string input = bytes + std::string(20, '\0');
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(input));
  TestItem msg;
  // Null is the expected outcome here, because RecordSlot always returns it.
  CHECK(TcParser::ParseLoop(&msg, ptr, &ctx, table) == nullptr);
  return recorded_slot;
}

TEST_CASE("tags select fast slots by bits 3 to 7 of their first byte") {
  // Expected tags are written as the 16-bit little-endian load sees them, first byte in the low
  // half, so input 80 01 matches 0x0180.
  uint16_t tags32[32] = {};
  tags32[4] = 0x20;     // field 4, varint
  tags32[16] = 0x0180;  // field 16, varint: bytes 80 01
  tags32[30] = 0x01F0;  // field 30, varint: bytes F0 01
  static const FastOnlyTable<5> table32(tags32);
  uint16_t tags16[16] = {};
  tags16[0] = 0x0180;
  static const FastOnlyTable<4> table16(tags16);
  const uint16_t tags1[1] = {0x08};
  static const FastOnlyTable<0> table1(tags1);

  CHECK(DispatchSlot(&table32.table.header, Bytes({0x20, 0x05})) == 4);
  // The expected one-byte tag XORs to zero and leaves the next input byte in bits 8-15.
  CHECK(recorded_data.coded_tag<uint8_t>() == 0);
  // The input 20 05 loads as 0x0520; XOR with the expected 0x0020 leaves 0x0500. A handler for a
  // one-byte tag therefore has the first value byte at hand without another load.
  CHECK(recorded_data.next_byte() == 0x05);
  CHECK(recorded_data.offset() == 4);

  CHECK(DispatchSlot(&table32.table.header, Bytes({0xF0, 0x01})) == 30);
  CHECK(recorded_data.coded_tag<uint16_t>() == 0);
  CHECK(DispatchSlot(&table32.table.header, Bytes({0x80, 0x01})) == 16);
  CHECK(recorded_data.coded_tag<uint16_t>() == 0);
  // With 16 entries the mask is 0x78 and bit 7 no longer counts: 0x80 & 0x78 is 0, so the tag of
  // field 16 moves from slot 16 to slot 0, and its expected tag has to be stored there.
  CHECK(DispatchSlot(&table16.table.header, Bytes({0x80, 0x01})) == 0);
  CHECK(recorded_data.coded_tag<uint16_t>() == 0);
  // Another wire type of field 4 reaches the same slot with a non-zero check.
  CHECK(DispatchSlot(&table32.table.header, Bytes({0x22, 0x00})) == 4);
  // 0x22 ^ 0x20 leaves 0x02, the difference between the length-delimited and varint wire types.
  // The slot alone does not prove a match; the handler has to test this remainder.
  CHECK(recorded_data.coded_tag<uint8_t>() == 0x02);
  // A single entry takes every tag.
  CHECK(DispatchSlot(&table1.table.header, Bytes({0xF8, 0x7F})) == 0);
  CHECK(recorded_data.coded_tag<uint8_t>() != 0);
}

using NamedTable = TcParseTable<0, 7, 0, 67, 2>;
// The entries are identical, so FieldName can tell them apart only by their position in the table.
constexpr TcParseTableBase::FieldEntry NamedEntry(int field) {
  return {0, -1, 0, fl::kFcOptional | fl::kUtf8String};
}
// The name data begins with one length byte for the message and one for each of the seven entries,
// zero where no name is kept. The texts follow without separators, so a name starts at the sum of
// the lengths before it: field 5 at 31 + 0 + 3 + 12 + 0 = 46 characters into the text. The 8
// lengths and 59 characters give the 67 in the table type, which has to change with the names.
const NamedTable kNamedTable = {
    {0, 0, 7, 0, 0, offsetof(NamedTable, field_lookup_table), ~uint32_t{0x7F},
     offsetof(NamedTable, field_entries), 7, 0, offsetof(NamedTable, field_names), 0, nullptr,
     nullptr, &TcParser::GenericFallbackLite},
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {{NamedEntry(1), NamedEntry(2), NamedEntry(3), NamedEntry(4), NamedEntry(5), NamedEntry(6),
      NamedEntry(7)}},
    {},
    {{31,  0,   3,   12,  0,   13,  0,   0,  //
      'v', 'u', 'v', 'i', 'z', 'a', 'r', '.', 'l', 'a', 'b', 'e', 'l', 'e', 'r', '.',
      'L', 'a', 'b', 'e', 'l', 'I', 'd', 'e', 'n', 't', 'i', 'f', 'i', 'e', 'r',  //
      'm', 'i', 'd',                                                              //
      'g', 'e', 'o', '_', 'a', 's', 's', 'e', 't', '_', 'i', 'd',                 //
      'v', 'e', 'h', 'i', 'c', 'l', 'e', '_', 't', 'o', 'k', 'e', 'n'}},
};

TEST_CASE("field names come from the name data after the aux entries") {
  const TcParseTableBase* table = &kNamedTable.header;
  const auto* entries = table->field_entries_begin();
  CHECK(TcParser::MessageName(table) == "vuvizar.labeler.LabelIdentifier");
  const char* expected[] = {"", "mid", "geo_asset_id", "", "vehicle_token", "", ""};
  for (int i = 0; i < 7; ++i) {
    CAPTURE(i);
    CHECK(TcParser::FieldName(table, entries + i) == expected[i]);
  }
  // A table without names answers with empty names.
  CHECK(TcParser::MessageName(&kRoutingTable.header).empty());
  CHECK(TcParser::FieldName(&kRoutingTable.header, kRoutingTable.header.field_entries_begin())
            .empty());
}

TEST_CASE("type cards print in source form") {
  struct Case {
    uint16_t card;
    const char* text;
  };
  // The cardinality is spelled out even when it is singular, whereas a missing kind and an unset
  // split flag leave no text. An empty card therefore prints as the cardinality alone.
  const Case cases[] = {
      {fl::kFkNone, "::_fl::kFcSingular"},
      {fl::kFcOptional | fl::kInt32, "::_fl::kFcOptional | ::_fl::kInt32"},
      {fl::kFcRepeated | fl::kPackedSInt64, "::_fl::kFcRepeated | ::_fl::kPackedSInt64"},
      {fl::kFcSingular | fl::kEnumRange, "::_fl::kFcSingular | ::_fl::kEnumRange"},
      {fl::kFcOptional | fl::kDouble | fl::kSplitTrue,
       "::_fl::kFcOptional | ::_fl::kDouble | ::_fl::kSplitTrue"},
      {fl::kFcSingular | fl::kUtf8String | fl::kRepCord,
       "::_fl::kFcSingular | ::_fl::kUtf8String | ::_fl::kRepCord"},
      {fl::kFcOneof | fl::kBytes | fl::kRepSPiece | fl::kSplitTrue,
       "::_fl::kFcOneof | ::_fl::kBytes | ::_fl::kRepSPiece | ::_fl::kSplitTrue"},
      {fl::kFcRepeated | fl::kBytes | fl::kRepMString,
       "::_fl::kFcRepeated | ::_fl::kBytes | ::_fl::kRepMString"},
      {fl::kFcOptional | fl::kMessage | fl::kRepGroup | fl::kTvTable,
       "::_fl::kFcOptional | ::_fl::kMessage | ::_fl::kRepGroup | ::_fl::kTvTable"},
      {fl::kFcOptional | fl::kMessage | fl::kTvWeakPtr,
       "::_fl::kFcOptional | ::_fl::kMessage | ::_fl::kTvWeakPtr"},
      {fl::kFcOptional | fl::kMessage | fl::kRepLazy | fl::kTvLazy,
       "::_fl::kFcOptional | ::_fl::kMessage | ::_fl::kRepLazy | ::_fl::kTvLazy"},
      {fl::kFcRepeated | fl::kMap, "::_fl::kFcRepeated | ::_fl::kMap"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.card);
    CHECK(TypeCardToString(c.card) == c.text);
  }
  // A string kind without its format, or a fixed kind with a format that does not belong to it,
  // has no name in source. Printing such a card ends the process instead of returning a partial
  // text.
  KVT_CHECK_DEATH(TypeCardToString(fl::kFkString), "Unknown type_card: 0x5");
  KVT_CHECK_DEATH(TypeCardToString(fl::kFkFixed | fl::kFmtSigned), "Unknown type_card: 0x1003");
}

TEST_CASE("the post-loop handler runs after a failed loop too") {
  // The first two bytes are a complete field 2 with value 1, so the loop has already stored
  // something when the bad tag makes it fail.
  const std::string input = Bytes({0x10, 0x01, 0xFF});  // then a tag of wire type 7
  kvt_test::TestRequired msg;
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(input));
  ptr = TcParser::ParseLoop(&msg, ptr, &ctx, msg.GetTcParseTable());
  CHECK(ptr == nullptr);
  // The null result alone would not show that the post-loop handler ran. The flag does, since the
  // required field is absent from the input.
  CHECK(ctx.missing_required());
  CHECK(msg.other() == 1);
}

TEST_CASE("values set aside go to the unknown fields through the table's fallback") {
  TestItem item;
  const auto& ops = TcParser::GetUnknownFieldOps(TestItem::table());
  ops.write_varint(&item, 5, -1);
  ops.write_length_delimited(&item, 2, "ab");
  // Tag 0x28 is 5 << 3. The value -1 is sign-extended to 64 bits before encoding and so takes ten
  // varint bytes instead of five. The second field is tag 0x12 (2 << 3 | 2), length 2 and the two
  // characters.
  CHECK(Hex(item.unknown_fields()) == "28 FF FF FF FF FF FF FF FF FF 01 12 02 61 62");
}

using DiscardTable = TcParseTable<0, 0, 0, 1, 2>;
// With no entries and the single fast slot set to MiniParse, each tag fails the lookup and arrives
// at the discarding fallback.
const DiscardTable kDiscardTable = {
    {0, 0, 0, 0, 0, offsetof(DiscardTable, field_lookup_table), kAllAbsent,
     offsetof(DiscardTable, field_entries), 0, 0, offsetof(DiscardTable, field_names), 0, nullptr,
     nullptr, &TcParser::DiscardEverythingFallback},
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {},
    {},
    {{0}},
};

TEST_CASE("the discarding fallback skips fields and still stops at terminating tags") {
  // In order: varint field 5, a one-byte field 7, an empty group 8 (start 0x43, end 0x44), the
  // terminating zero tag and one byte that must stay unread. The end tag of the group belongs to
  // the skipped field and must not stop the loop.
  const std::string input = Bytes({0x28, 0x01, 0x3A, 0x01, 'x', 0x43, 0x44, 0x00, 0x08});
  TestItem item;
  const char* ptr;
  ParseContext ctx(100, false, &ptr, std::string_view(input));
  ptr = TcParser::ParseLoop(&item, ptr, &ctx, &kDiscardTable.header);
  REQUIRE(ptr != nullptr);
  // The context stores the terminating tag minus one, so tag 0 wraps round to all bits set.
  CHECK(ctx.end_tag_minus_one() == ~uint32_t{0});
  CHECK(*ptr == 0x08);
  CHECK(item.unknown_fields().empty());
}

TEST_CASE("has-bits are checked against field contents") {
  TestItem item;
  CHECK(TcParser::VerifyHasBitConsistency(&item, TestItem::table()).ok());
  item.set_id(3);
  CHECK(TcParser::VerifyHasBitConsistency(&item, TestItem::table()).ok());

  TestItem unmarked;
  // Writing the member directly goes round set_id, which would also have set the has-bit.
  unmarked.id_ = 3;  // differs from the default 7 without its has-bit
  const KVTx_corex::Status status = TcParser::VerifyHasBitConsistency(&unmarked, TestItem::table());
  CHECK(status.code() == KVTx_corex::StatusCode::kInternal);
  CHECK(status.message() == "Has bits mismatch for Type=kvt.test.TestItem Field=1\n");

  TestItem dangling;
  // The value 4 is bit 2, the has-bit of child, which the message reports as field 3.
  dangling.has_bits_ = 4;  // child marked present without a child
  CHECK(TcParser::VerifyHasBitConsistency(&dangling, TestItem::table()).message() ==
        "Has bits mismatch for Type=kvt.test.TestItem Field=3\n");
  KVT_CHECK_DEATH(dangling.CheckHasBitConsistency(),
                  "Check failed: VerifyHasBitConsistency(msg, table) is OK (INTERNAL: Has bits "
                  "mismatch for Type=kvt.test.TestItem Field=3");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Oneofs and split parts

namespace {

using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::ArenaStringPtr;
using KVTx_proto2::internal::ClassData;
using KVTx_proto2::internal::StringPieceField;

// A message with one oneof: string (1), message (2), cord (3) and string piece (4) members
// sharing the slot at 24, the case word at 16.
class TestOneof final : public KVTx_MessageLite {
 public:
  TestOneof() = default;
  explicit TestOneof(Arena* arena) : KVTx_MessageLite(arena) {}
  ~TestOneof() override {
    // On an arena the member's memory belongs to the arena, and deleting it here would free memory
    // the heap did not hand out.
    if (GetArena() != nullptr) return;
    // The case word is the only record of what the untyped slot holds, so it has to be right
    // whenever the object is destroyed.
    switch (case_) {
    case 1:
      // The string member lives in the slot itself, so its address is reinterpreted; the other
      // three kinds keep a pointer to a heap object there and cast the slot's value.
      reinterpret_cast<ArenaStringPtr*>(&member_)->Destroy();
      break;
    case 2:
      delete static_cast<TestItem*>(member_);
      break;
    case 3:
      delete static_cast<KVTx_corex::Cord*>(member_);
      break;
    case 4:
      delete static_cast<StringPieceField*>(member_);
      break;
    }
  }
  void Clear() override {}
  size_t ByteSizeLong() const override { return 0; }
  const ClassData* GetClassData() const override {
    return TestItem::default_instance().GetClassData();
  }
  uint8_t* _InternalSerialize(uint8_t* target,
                              KVTx_proto2::io::EpsCopyOutputStream*) const override {
    return target;
  }

  // The base class takes the first 16 bytes and the pointer's alignment puts the slot at 24. The
  // entries of kOneofTable use these numbers, so a member added before or between these two breaks
  // them.
  uint32_t case_ = 0;       // 16
  void* member_ = nullptr;  // 24
};

using OneofTable = TcParseTable<0, 4, 0, 1, 2>;
// For a oneof entry the second value is the byte offset of the case word, not a has-bit index. The
// four entries share 24 and 16 and differ only in the type card, which tells ChangeOneof what to
// release and what to create.
const OneofTable kOneofTable = {
    {0, 0, 4, 0, 0, offsetof(OneofTable, field_lookup_table), ~uint32_t{0xF},
     offsetof(OneofTable, field_entries), 4, 0, offsetof(OneofTable, field_names), 0, nullptr,
     nullptr, &TcParser::GenericFallbackLite},
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {{
        {24, 16, 0, fl::kFcOneof | fl::kUtf8String | fl::kRepAString},
        {24, 16, 0, fl::kFcOneof | fl::kMessage | fl::kTvTable},
        {24, 16, 0, fl::kFcOneof | fl::kBytes | fl::kRepCord},
        {24, 16, 0, fl::kFcOneof | fl::kBytes | fl::kRepSPiece},
    }},
    {},
    {{0}},
};

// Fields 1 to 4 have no gaps, so the entry index is the number minus one; other numbers would read
// outside the entries.
const TcParseTableBase::FieldEntry& OneofEntry(int field) {
  return kOneofTable.header.field_entries_begin()[field - 1];
}

// Makes the given member live and returns true when that changed the oneof, false when the member
// was live already.
bool Switch(TestOneof* msg, int field) {
  return TcParser::ChangeOneof(&kOneofTable.header, TestItem::table(), OneofEntry(field),
                               static_cast<uint32_t>(field), nullptr, msg);
}

TEST_CASE("switching a oneof releases the previous member on the heap") {
  TestOneof msg;
  CHECK(Switch(&msg, 2));
  auto* sub = static_cast<TestItem*>(msg.member_);
  REQUIRE(sub != nullptr);
  sub->set_id(5);
  // The live member keeps its storage: a second parse merges into it.
  CHECK_FALSE(Switch(&msg, 2));
  CHECK(msg.member_ == sub);

  CHECK(Switch(&msg, 3));  // frees the message (the leak checker would see it otherwise)
  *static_cast<KVTx_corex::Cord*>(msg.member_) = KVTx_corex::Cord(std::string(100, 'c'));
  CHECK(Switch(&msg, 1));  // frees the cord
  auto* str = reinterpret_cast<ArenaStringPtr*>(&msg.member_);
  CHECK(str->IsDefault());
  // A hundred characters are too long to sit inside the string object, so releasing this member
  // has a separate buffer to free as well. The null arena makes the string heap-owned.
  str->Set(std::string(100, 's'), nullptr);
  CHECK(Switch(&msg, 4));  // frees the heap string
  static_cast<StringPieceField*>(msg.member_)->CopyFrom(std::string(50, 'p'));
  CHECK(Switch(&msg, 2));  // frees the string piece and its scratch buffer
  CHECK(msg.case_ == 2);
  // The value is TestItem's default 7 and not the 5 set earlier, so returning to a member creates
  // a new one instead of reviving the old.
  CHECK(static_cast<TestItem*>(msg.member_)->id() == 7);  // a fresh member
}

TEST_CASE("switching a oneof on an arena frees nothing") {
  Arena arena;
  TestOneof msg(&arena);
  CHECK(Switch(&msg, 3));
  *static_cast<KVTx_corex::Cord*>(msg.member_) = KVTx_corex::Cord(std::string(100, 'c'));
  CHECK(Switch(&msg, 2));
  CHECK(static_cast<TestItem*>(msg.member_)->GetArena() == &arena);
  CHECK(Switch(&msg, 4));
  CHECK(static_cast<StringPieceField*>(msg.member_)->arena() == &arena);
  CHECK(Switch(&msg, 1));
  // The string must be set with the message's own arena; the next switch drops the member without
  // freeing it, so a heap string would leak.
  reinterpret_cast<ArenaStringPtr*>(&msg.member_)->Set(std::string(100, 's'), &arena);
  CHECK(Switch(&msg, 3));
  CHECK(msg.case_ == 3);
}

// A split message: the split part pointer at 16; the part holds an int32 (default 7) and a
// repeated field pointer.
struct SplitPart {
  int32_t value;
  // Fills the four bytes before the pointer, which places repeated at offset 8, the number the
  // split test passes.
  int32_t pad;
  const void* repeated;
};

class TestSplit final : public KVTx_MessageLite {
 public:
  constexpr TestSplit() = default;
  explicit TestSplit(Arena* arena);
  // Frees nothing, so a test that makes the split part private on the heap has to release it by
  // hand.
  ~TestSplit() override = default;
  void Clear() override {}
  size_t ByteSizeLong() const override { return 0; }
  const ClassData* GetClassData() const override;
  uint8_t* _InternalSerialize(uint8_t* target,
                              KVTx_proto2::io::EpsCopyOutputStream*) const override {
    return target;
  }
  SplitPart* split_ = nullptr;  // 16
};

// The part shared by messages that have not written to it. It is constant, so a write through it
// instead of a private copy would hit memory that must not change.
const SplitPart kDefaultSplit = {7, 0, KVTx_proto2::internal::kZeroBuffer};
TestSplit split_default;

using SplitTable = TcParseTable<0, 0, 3, 1, 2>;
// The table and the class data point at each other, so one has to be declared before it is
// defined; taking its address needs no more than that.
extern const KVTx_proto2::internal::ClassDataLite<15> kSplitClassData;
// Aux entry 1 holds the offset of split_ in the message and aux entry 2 the size of the part to
// copy. Both happen to be 16 (the size is 4 + 4 + 8), but they are separate facts and change
// separately.
const SplitTable kSplitTable = {
    {0, 0, 0, 0, 0, offsetof(SplitTable, field_lookup_table), kAllAbsent,
     offsetof(SplitTable, field_entries), 0, 3, offsetof(SplitTable, aux_entries), 0,
     &kSplitClassData.header, nullptr, &TcParser::GenericFallbackLite},
    {{{&TcParser::MiniParse, TcFieldData()}}},
    {{0xFFFF, 0xFFFF}},
    {},
    {{TcParseTableBase::FieldAux(), TcParseTableBase::FieldAux(16u),
      TcParseTableBase::FieldAux(static_cast<uint32_t>(sizeof(SplitPart)))}},
    {{0}},
};
// The prototype, split_default, is where the shared split pointer is found. The 15 in the type is
// the 14 characters of the name and its closing zero.
const KVTx_proto2::internal::ClassDataLite<15> kSplitClassData = {
    {&split_default, &kSplitTable.header, nullptr, nullptr, nullptr,
     KVTx_proto2::internal::MessageCreator(KVTx_proto2::internal::MessageCreator::kZeroFill,
                                           sizeof(TestSplit), 0),
     0, true, false, 0},
    "kvt.test.Split",
};

TestSplit::TestSplit(Arena* arena) : KVTx_MessageLite(arena) {}
const ClassData* TestSplit::GetClassData() const {
  return &kSplitClassData.header;
}

TEST_CASE("split parts are made private before the first write") {
  // The default instance has to hold the shared part before a message is tested against it.
  // Doctest runs the test case again for each subcase, so this line comes first each time. The
  // cast only fits the member's type and gives no leave to write.
  split_default.split_ = const_cast<SplitPart*>(&kDefaultSplit);
  SUBCASE("on the heap") {
    TestSplit msg;
    msg.split_ = split_default.split_;
    // Offsets of ordinary fields count from the message itself, so without the split flag the
    // message is returned and the part stays shared.
    CHECK(TcParser::MaybeGetSplitBase(&msg, false, &kSplitTable.header) == &msg);
    void* base = TcParser::MaybeGetSplitBase(&msg, true, &kSplitTable.header);
    CHECK(base != &kDefaultSplit);
    CHECK(msg.split_ == base);
    CHECK(msg.split_->value == 7);
    // A second request must return the same copy; another copy from the default would lose what
    // was written in between.
    CHECK(TcParser::MaybeGetSplitBase(&msg, true, &kSplitTable.header) == base);

    auto& field = TcParser::MaybeCreateRepeatedFieldRefAt<int32_t, true>(base, 8, &msg);
    field.Add(1);
    // The first call replaced the kZeroBuffer pointer with a real field, so this one finds it and
    // creates nothing; the element added through either reference is in the same field.
    auto& again = TcParser::MaybeCreateRepeatedFieldRefAt<int32_t, true>(base, 8, &msg);
    CHECK(&again == &field);
    again.Add(2);
    CHECK(field.size() == 2);
    CHECK(kDefaultSplit.repeated == KVTx_proto2::internal::kZeroBuffer);
    // The repeated field is an allocation of its own that the raw memory of the part does not own,
    // so field and part are released separately.
    delete &field;
    ::operator delete(base);
  }
  SUBCASE("on an arena, cord elements are destroyed with it") {
    Arena arena;
    TestSplit msg(&arena);
    msg.split_ = split_default.split_;
    void* base = TcParser::MaybeGetSplitBase(&msg, true, &kSplitTable.header);
    CHECK(base != &kDefaultSplit);
    auto& cords = TcParser::MaybeCreateRepeatedFieldRefAt<KVTx_corex::Cord, true>(base, 8, &msg);
    // The 200 characters give the cord memory outside the arena, which is freed only if its
    // destructor runs when the arena goes away.
    cords.Add(KVTx_corex::Cord(std::string(200, 'x')));
    // The slot holds a field of cords by now, and the call returns whatever is there under the
    // requested type. The reference serves only to compare addresses and must not be used as a
    // field of strings.
    auto& strings = TcParser::MaybeCreateRepeatedPtrFieldRefAt<std::string, true>(base, 8, &msg);
    CHECK(static_cast<void*>(&strings) == static_cast<void*>(&cords));  // the slot is set
  }
}

}  // namespace

namespace {

using KVTx_proto2::internal::GetFastParseFunction;
using KVTx_proto2::internal::TcParseFunction;

TEST_CASE("handler numbers map to their handlers in table-format order") {
  struct Case {
    int number;
    TailCallParseFunc handler;
  };
  // Numbers follow the macro's order from 1. The first eleven kinds take six numbers each (S1, S2,
  // R1, R2, P1, P2), so F32, the sixth kind, starts at 5 * 6 + 1 = 31, and the eleventh ends at
  // 66. A handler inserted in the middle would shift the later numbers and break tables that name
  // handlers by them.
  const Case cases[] = {
      {0, &TcParser::MiniParse},
      {1, &TcParser::FastV8S1},
      {30, &TcParser::FastZ64P2},
      {31, &TcParser::FastF32S1},
      {66, &TcParser::FastEr1P2},
      {67, &TcParser::FastBS1},
      {75, &TcParser::FastBiS1},
      {86, &TcParser::FastUcR2},
      {87, &TcParser::FastBmS1},
      {91, &TcParser::FastGdS1},
      {110, &TcParser::FastEndG2},
      {111, &TcParser::MessageSetWireFormatParseLoopLite},
      {115, &TcParser::GenericFallbackLite},
      {117, &TcParser::DiscardEverythingFallback},
      {118, &TcParser::MiniParse},  // beyond the table
  };
  for (const Case& c : cases) {
    CAPTURE(c.number);
    CHECK((GetFastParseFunction(static_cast<TcParseFunction>(c.number)) == c.handler));
  }
  // The descriptor-driven runtime's handlers are not part of this build.
  KVT_CHECK_DEATH(GetFastParseFunction(TcParseFunction::kReflectionParseLoop), "Not supported");
}

}  // namespace
