// Tests of lazily parsed message fields and compact strings through generated messages: both
// parse paths, oneof switching, arenas and heap, verification while parsing, serialising.

#include "messages/arena.h"
#include "messages/lazy_field.h"
#include "messages/micro_string.h"
#include "messages/parse_context.h"
#include "messages/test_messages_for_test.h"
#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/lazy_compact3.schema.h"
#include "messages/wire_format_verify.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace kvt_messages_generated_lazy_compact_test {

using kvt_test::Bytes;
using KVTx_proto2::Arena;
using KVTx_proto2::internal::LazyField;
using KVTx_proto2::internal::ParseContext;
using KVTx_proto2::internal::TcParseTableBase;
using Logical = LazyField::LogicalState;
namespace lz = kvt::schematest::lazy;
namespace lz3 = kvt::schematest::lazy3;

// Emits the low seven bits first and sets the top bit on each byte but the last, so 300 becomes AC
// 02. Zero skips the loop and still gives one byte, 00.
std::string Varint(size_t v) {
  std::string out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<char>((v & 0x7F) | 0x80));
  out.push_back(static_cast<char>(v));
  return out;
}

// A length-delimited field.
std::string Field(int number, const std::string& payload) {
  // The tag is the number shifted left by three, with wire type 2 in the low bits. Field 1 gives
  // the single byte 0A; field 20 gives 162, written A2 01, so numbers from 16 up test longer tags.
  return Varint(static_cast<size_t>(number) << 3 | 2) + Varint(payload.size()) + payload;
}

const TcParseTableBase* const kTables[] = {&lz::Holder::_table_.header,
                                           &lz::Holder::_mini_table_.header};

// Parses `wire` into a new Holder with each table, on the heap and on an arena, and runs
// `check` on every result.
template <typename Check>
void ForEachParse(const std::string& wire, bool expect_ok, const Check& check) {
  for (const TcParseTableBase* table : kTables) {
    for (const bool on_arena : {false, true}) {
      CAPTURE(table == kTables[1]);
      CAPTURE(on_arena);
      Arena arena;
      lz::Holder* const msg =
          static_cast<lz::Holder*>(lz::Holder::default_instance().New(on_arena ? &arena : nullptr));
      // This is a CHECK because a throwing REQUIRE would skip the delete below and leak the heap
      // message. The arena frees its own message when the iteration ends.
      CHECK(kvt_test::ParseWithTable(msg, wire, table) == expect_ok);
      if (expect_ok) check(*msg);
      if (!on_arena) delete msg;
    }
  }
}

TEST_CASE("lazy fields keep their bytes unparsed until read; untouched bytes are written back") {
  // An out-of-order leaf: not what the message would write.
  const std::string leaf = Bytes({0x20 | 0x02, 0x02, 0x08, 0x09, 0x08, 0x05});  // child, then id
  // The leaf is 22 02 08 09 (field 4, a child with id 9), then 08 05 (id 5). After it come field 8
  // set to 1 and a second lazy field whose tag takes two bytes.
  const std::string wire = Field(1, leaf) + Bytes({0x40, 0x01}) + Field(20, Bytes({0x08, 0x06}));
  ForEachParse(wire, true, [&](lz::Holder& msg) {
    // The states have to be read before the first getter, since leaf() parses the bytes and moves
    // the field to kParsedWithBytes. As the writer would order the leaf differently, getting wire
    // back proves that the stored bytes were copied out.
    CHECK(msg._impl_.leaf_.GetLogicalState() == Logical::kUnparsedOnly);
    CHECK(msg._impl_.far_leaf_.GetLogicalState() == Logical::kUnparsedOnly);
    CHECK(msg.SerializeAsString() == wire);
    CHECK(msg.leaf().id() == 5);
    CHECK(msg.leaf().child().id() == 9);
    CHECK(msg.far_leaf().id() == 6);
    CHECK(msg.after() == 1);
    CHECK(msg._impl_.leaf_.GetLogicalState() == Logical::kParsedWithBytes);
    CHECK(msg.SerializeAsString() == wire);
    // Mutable access drops the stored bytes, which would no longer match the message. The leaf's
    // fields may now be written in another order, so the output is parsed again and compared by
    // value.
    msg.mutable_leaf()->set_id(7);
    CHECK(msg._impl_.leaf_.GetLogicalState() == Logical::kMessageOnly);
    lz::Holder again;
    REQUIRE(again.ParseFromString(msg.SerializeAsString()));
    CHECK(again.leaf().id() == 7);
    CHECK(again.leaf().child().id() == 9);
  });
}

TEST_CASE("verification while parsing: canonical bytes stay, parseable ones become the message") {
  // Tag 08, then a five-byte varint worth 0x80000000, the int32 minimum. Writers sign-extend
  // negative int32 values to ten bytes, so this parses but isn't canonical.
  const std::string negative_id = Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08});
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    // Compared just for rows with ok set; ForEachParse doesn't run the callback for the failing
    // ones.
    Logical leaf_state;
  };
  // In the nested row the bad id sits two levels down, in field 4 of field 5, and still changes
  // the form of the outer field. Three bytes can't be a whole number of four- or eight-byte
  // elements, and 0F carries the undefined wire type 7; both fail the outer parse, not the first
  // read.
  const Case cases[] = {
      {"canonical", Field(1, Bytes({0x08, 0x01})), true, Logical::kUnparsedOnly},
      {"an unextended negative int32", Field(1, negative_id), true, Logical::kMessageOnly},
      {"deep inside, through a lazy child", Field(1, Field(5, Field(4, negative_id))), true,
       Logical::kMessageOnly},
      {"a packed run with a bad int32", Field(1, Field(3, Bytes({0x80, 0x80, 0x80, 0x80, 0x08}))),
       true, Logical::kMessageOnly},
      {"a packed fixed run of the wrong size", Field(1, Field(6, Bytes({1, 2, 3}))), false,
       Logical::kClearedEmpty},
      {"malformed", Field(1, Bytes({0x0F})), false, Logical::kClearedEmpty},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    ForEachParse(c.wire, c.ok, [&](lz::Holder& msg) {
      CHECK(msg._impl_.leaf_.GetLogicalState() == c.leaf_state);
      // Whatever the form kept, the value reads the same, and writing gives canonical bytes
      // when the message is the value.
      lz::Holder eager;
      REQUIRE(eager.ParseFromString(msg.SerializeAsString()));
      CHECK(eager.leaf().id() == msg.leaf().id());
    });
  }
  // Unverified fields keep anything; reading bad bytes fails quietly.
  ForEachParse(Field(2, Bytes({0x0F})), true, [](lz::Holder& msg) {
    CHECK(msg._impl_.unverified_.GetLogicalState() == Logical::kUnparsedOnly);
    // This getter triggers the parse that fails, so the state before it is still unparsed and the
    // raw state after it is kRawParseFailed.
    CHECK(!msg.unverified().has_id());
    CHECK(msg._impl_.unverified_.state_for_test().raw() == LazyField::RawState::kRawParseFailed);
  });
}

TEST_CASE("a lazy field with missing required fields is present but not initialized") {
  // 10 01 sets field 2 and leaves out required field 1, which 08 01 supplies below. The table
  // parse itself succeeds; the gap shows up in IsInitialized() and makes ParseFromString refuse
  // the same bytes.
  ForEachParse(Field(4, Bytes({0x10, 0x01})), true, [](lz::Holder& msg) {
    CHECK(msg._impl_.needy_.MaybeUninitialized());
    CHECK(!msg.IsInitialized());
  });
  ForEachParse(Field(4, Bytes({0x08, 0x01})), true,
               [](lz::Holder& msg) { CHECK(msg.IsInitialized()); });
  lz::Holder msg;
  CHECK(!msg.ParseFromString(Field(4, Bytes({0x10, 0x01}))));
  CHECK(msg.ParsePartialFromString(Field(4, Bytes({0x10, 0x01}))));
}

TEST_CASE("a second occurrence merges into the first") {
  const std::string wire =
      Field(1, Bytes({0x08, 0x01})) + Field(1, Bytes({0x22, 0x02, 0x08, 0x02}));
  // The first occurrence brings id 1, the second a child with id 2. Both survive, and the field is
  // held as a message because neither occurrence's bytes alone describe the value.
  ForEachParse(wire, true, [](lz::Holder& msg) {
    CHECK(msg._impl_.leaf_.GetLogicalState() == Logical::kMessageOnly);
    CHECK(msg.leaf().id() == 1);
    CHECK(msg.leaf().child().id() == 2);
  });
}

TEST_CASE("lazy fields read from streams of every block size parse as they do from flat input") {
  // Payloads on both sides of the size kept flat on an arena (512), and fields after them that
  // cross a block boundary wherever the blocks fall.
  for (const size_t text : {500u, 506u, 507u, 508u, 600u, 1100u}) {
    CAPTURE(text);
    lz::Leaf leaf;
    leaf.set_id(7);
    leaf.set_text(std::string(text, 't'));
    const std::string payload = leaf.SerializeAsString();
    lz::Holder expected;
    expected.mutable_leaf()->CopyFrom(leaf);
    expected.set_after(12345);
    expected.mutable_far_leaf()->CopyFrom(leaf);
    expected.set_far_compact(std::string(40, 'f'));
    const std::string wire = expected.SerializeAsString();
    CAPTURE(payload.size());
    for (const TcParseTableBase* table : kTables) {
      for (const bool on_arena : {false, true}) {
        CAPTURE(table == kTables[1]);
        CAPTURE(on_arena);
        // The last size is one more than the message, so the whole input then arrives in a single
        // block.
        for (int block = 1; block <= static_cast<int>(wire.size()) + 1; ++block) {
          // Every size near the payload and the message, a sample of the rest.
          const bool near = std::abs(block - static_cast<int>(payload.size())) <= 24 ||
                            std::abs(block - static_cast<int>(wire.size())) <= 24 || block <= 20;
          if (!near && block % 37 != 0) continue;
          CAPTURE(block);
          Arena arena;
          lz::Holder* const msg = static_cast<lz::Holder*>(
              lz::Holder::default_instance().New(on_arena ? &arena : nullptr));
          const bool parsed = kvt_test::ParseWithTable(msg, wire, block, table);
          CHECK(parsed);
          if (parsed) {
            CHECK(msg->after() == 12345);
            CHECK(msg->leaf().text() == leaf.text());
            CHECK(msg->far_leaf().id() == 7);
            CHECK(msg->far_compact() == expected.far_compact());
            CHECK(msg->SerializeAsString() == wire);
          }
          if (!on_arena) delete msg;
        }
      }
    }
  }
}

TEST_CASE("compact strings through both parse paths and both tag sizes") {
  for (const size_t size : {0u, 5u, 7u, 8u, 254u, 255u, 3000u}) {
    CAPTURE(size);
    const std::string value(size, 'c');
    // The far value is one byte longer, so each round tests two neighbouring sizes, such as 7 with
    // 8 and 254 with 255. Size 0 checks that an empty value still counts as present.
    const std::string wire = Field(3, value) + Field(21, value + "!");
    ForEachParse(wire, true, [&](lz::Holder& msg) {
      CHECK(msg.has_compact());
      CHECK(msg.compact() == value);
      CHECK(msg.far_compact() == value + "!");
      CHECK(msg.SerializeAsString() == wire);
      lz::Holder copy(msg);
      CHECK(copy.compact() == value);
    });
  }
  // Checked as UTF-8 in a proto3 file.
  lz3::Holder3 ok;
  CHECK(ok.ParseFromString(Field(1, "h\xc3\xa9") + Field(17, "\xe2\x82\xac")));
  CHECK(ok.far_compact() == "\xe2\x82\xac");
  // The two numbers test the check behind a one-byte and a two-byte tag. C3 starts a two-byte
  // UTF-8 sequence that the value never finishes. Starting parsed at true means the check can't
  // pass unless the parse ran.
  for (const int number : {1, 17}) {
    lz3::Holder3 bad;
    // The refusal is logged; kept off the test's standard error.
    bool parsed = true;
    kvt_testing::StandardErrorOf([&] { parsed = bad.ParseFromString(Field(number, "h\xc3")); });
    CHECK(!parsed);
  }
}

TEST_CASE("oneof members switch between lazy, compact and plain storage") {
  const std::string lazy = Field(5, Bytes({0x08, 0x03}));
  const std::string compact = Field(6, std::string(40, 'z'));
  const std::string plain = Bytes({0x38, 0x04});
  // Each element replaces the member before it: lazy to compact, compact to lazy, lazy to plain,
  // plain to compact. The last is lazy and the output equals that field alone, so nothing of the
  // replaced members is written.
  ForEachParse(lazy + compact + lazy + plain + compact + lazy, true, [&](lz::Holder& msg) {
    CHECK(msg.choice_case() == lz::Holder::kLazyChoice);
    CHECK(msg.lazy_choice().id() == 3);
    CHECK(msg.SerializeAsString() == lazy);
    msg.set_compact_choice("short");
    CHECK(msg.compact_choice() == "short");
    msg.mutable_lazy_choice()->set_id(8);
    CHECK(msg.lazy_choice().id() == 8);
    msg.clear_choice();
    CHECK(msg.choice_case() == lz::Holder::CHOICE_NOT_SET);
  });
}

TEST_CASE("merging and copying keep lazy bytes and compact values") {
  Arena arena;
  lz::Holder* from = static_cast<lz::Holder*>(lz::Holder::default_instance().New(&arena));
  REQUIRE(from->ParseFromString(Field(1, Bytes({0x08, 0x02})) + Field(3, "compact value")));
  lz::Holder to;
  to.MergeFrom(*from);
  // Merging from an arena message into a heap one keeps the field unparsed. The getter on the next
  // line ends that, so the later CopyFrom starts from a field that has been read.
  CHECK(to._impl_.leaf_.GetLogicalState() == Logical::kUnparsedOnly);
  CHECK(to.leaf().id() == 2);
  CHECK(to.compact() == "compact value");
  lz::Holder* on_arena = static_cast<lz::Holder*>(lz::Holder::default_instance().New(&arena));
  on_arena->CopyFrom(to);
  CHECK(on_arena->leaf().id() == 2);
  to.Clear();
  CHECK(!to.has_leaf());
  CHECK(to._impl_.leaf_.IsCleared());
}

// The eager-verify functions generated for the types under verified lazy fields.
TEST_CASE("generated eager-verify functions") {
  const auto verify = [](const std::string& bytes, ParseContext::EagerVerifyFn fn) {
    const char* ptr;
    ParseContext ctx(100, false, &ptr, std::string_view(bytes));
    // WireFormatVerify receives just the bytes and the context, so the function for the type has
    // to be in the slot first.
    ctx.set_lazy_slot(fn);
    return KVTx_proto2::internal::WireFormatVerify(bytes, &ctx);
  };
  CHECK(verify(Bytes({0x08, 0x01}), &lz::Leaf::InternalVerify).verified);
  CHECK(!verify(Bytes({0x08, 0x80, 0x80, 0x80, 0x80, 0x08}), &lz::Leaf::InternalVerify).verified);
  // Field 70 is int32 through the lookup of high numbers.
  CHECK(!verify(Bytes({0xB0, 0x04, 0x80, 0x80, 0x80, 0x80, 0x08}), &lz::Leaf::InternalVerify)
             .verified);
  CHECK(verify(Bytes({0x10, 0x01}), &lz::Needy::InternalVerify).missing_required);
  CHECK(!verify(Bytes({0x08, 0x01}), &lz::Needy::InternalVerify).missing_required);
}

}  // namespace kvt_messages_generated_lazy_compact_test
