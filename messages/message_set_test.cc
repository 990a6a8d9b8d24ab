/*
 * Tests MessageSet through its public parse, serialize and copy calls, comparing exact wire bytes.
 * RegisterItems adds a few extensions to the process-wide registry, keyed by the MessageSet
 * default instance, and tests that need typed items call it first. Most of the parsing tests run
 * tables of hand-written inputs, in which 0x0B and 0x0C open and close an item, 0x10 introduces
 * the type id and 0x1A the length-delimited message.
 */
#include "messages/arena.h"
#include "messages/extension_set.h"
#include "messages/message_set.h"
#include "messages/test_messages_for_test.h"
#include "messages/wire_format_lite.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace bridge {
namespace {

using internal::ExtensionSet;
using internal::WireFormatLite;
using kvt_test::Bytes;
using kvt_test::Hex;
using kvt_test::TestItem;

// 1000: a message; 9: a repeated message; 7: an int32, which an item cannot carry; 8: a
// repeated int32, whose packed form an item can carry.
void RegisterItems() {
  // The function-local static runs the registrations once per process, however many test cases
  // call this function.
  static const bool registered = [] {
    const MessageSet* set = &MessageSet::default_instance();
    ExtensionSet::RegisterMessageExtension(set, 1000, WireFormatLite::TYPE_MESSAGE, false, false,
                                           &TestItem::default_instance(), nullptr,
                                           internal::kUndefined);
    ExtensionSet::RegisterMessageExtension(set, 9, WireFormatLite::TYPE_MESSAGE, true, false,
                                           &TestItem::default_instance(), nullptr,
                                           internal::kUndefined);
    ExtensionSet::RegisterExtension(set, 7, WireFormatLite::TYPE_INT32, false, false);
    ExtensionSet::RegisterExtension(set, 8, WireFormatLite::TYPE_INT32, true, false);
    return true;
  }();
  (void)registered;
}

// Falls back to the default item when the extension is absent, so an id of 0 does not prove
// presence; tests for absence use Has instead.
const TestItem& Item(const MessageSet& set, int number) {
  return static_cast<const TestItem&>(
      set.extensions().GetMessage(number, TestItem::default_instance()));
}

TEST_CASE("an empty message set writes nothing and never writes its default instance") {
  MessageSet msg;
  CHECK(msg.SerializeAsString().empty());
  CHECK(msg.GetCachedSize() == 0);
  CHECK(MessageSet::default_instance().ByteSizeLong() == 0);
  CHECK(MessageSet::default_instance().GetTypeName() == "proto2.bridge.MessageSet");
}

TEST_CASE("a message extension is written as an item, others as ordinary fields") {
  RegisterItems();
  MessageSet msg;
  static_cast<TestItem*>(msg.extensions().MutableMessage(1000, WireFormatLite::TYPE_MESSAGE,
                                                         TestItem::default_instance(), nullptr))
      ->set_id(3);
  // E8 07 is the varint for 1000: 0x68 + 7 * 128 = 104 + 896. The payload 08 03 is the item's id
  // field set to 3.
  CHECK(Hex(msg.SerializeAsString()) ==
        Hex(Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x03, 0x0C})));
  msg.extensions().Set<int32_t>(7, WireFormatLite::TYPE_INT32, 5, nullptr);
  const internal::ClassData* data = TestItem::default_instance().GetClassData();
  static_cast<TestItem*>(
      msg.extensions().AddMessage(9, WireFormatLite::TYPE_MESSAGE, data, nullptr))
      ->set_id(4);
  // Extensions come out in ascending number, not in the order they were set: 7 as a varint field
  // (7 * 8 + 0 = 0x38), 9 as a length-delimited field (9 * 8 + 2 = 0x4A), then 1000 as an item. A
  // repeated message therefore does not use the item form.
  CHECK(Hex(msg.SerializeAsString()) == Hex(Bytes({0x38, 0x05, 0x4A, 0x02, 0x08, 0x04, 0x0B, 0x10,
                                                   0xE8, 0x07, 0x1A, 0x02, 0x08, 0x03, 0x0C})));
  MessageSet parsed;
  REQUIRE(parsed.ParseFromString(msg.SerializeAsString()));
  CHECK(Item(parsed, 1000).id() == 3);
  CHECK(parsed.extensions().Get<int32_t>(7, 0) == 5);
  CHECK(parsed.SerializeAsString() == msg.SerializeAsString());
}

TEST_CASE("items parse in either order; unknown items are kept as length-delimited fields") {
  RegisterItems();
  struct Case {
    const char* name;
    std::string input;
    int id_1000;          // the id of extension 1000 after the parse, or -1 when absent
    std::string unknown;  // what the message keeps as unknown fields
  };
  // An unregistered item is kept as a plain field whose number is the type id: type id 5 gives the
  // tag 5 * 8 + 2 = 0x2A, and 7 gives 0x3A. In the case with other fields between items, the item
  // for 1000 has a type id but no message, so the extension stays absent. In the nested case the
  // inner item sets 1000, and the outer one still finishes with its own type id 5.
  const Case cases[] = {
      {"type id first", Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x03, 0x0C}), 3, ""},
      {"message first", Bytes({0x0B, 0x1A, 0x02, 0x08, 0x03, 0x10, 0xE8, 0x07, 0x0C}), 3, ""},
      {"unregistered, message first", Bytes({0x0B, 0x1A, 0x01, 0x41, 0x10, 0x05, 0x0C}), -1,
       Bytes({0x2A, 0x01, 0x41})},
      {"unregistered, type id first", Bytes({0x0B, 0x10, 0x05, 0x1A, 0x01, 0x41, 0x0C}), -1,
       Bytes({0x2A, 0x01, 0x41})},
      {"two messages before the type id: the first counts",
       Bytes({0x0B, 0x1A, 0x02, 0x08, 0x03, 0x1A, 0x02, 0x08, 0x09, 0x10, 0xE8, 0x07, 0x0C}), 3,
       ""},
      {"a message without type id leaves no trace", Bytes({0x0B, 0x1A, 0x02, 0x08, 0x03, 0x0C}), -1,
       ""},
      // An int32 registration cannot take an item's message: kept as it came.
      {"payload first for a number registered as int32",
       Bytes({0x0B, 0x1A, 0x01, 0x2A, 0x10, 0x07, 0x0C}), -1, Bytes({0x3A, 0x01, 0x2A})},
      {"other fields between items", Bytes({0x28, 0x01, 0x0B, 0x10, 0xE8, 0x07, 0x0C}), -1,
       Bytes({0x28, 0x01})},
      {"an item inside an item is read as an item",
       Bytes({0x0B, 0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x05, 0x0C, 0x10, 0x05, 0x1A, 0x01,
              0x41, 0x0C}),
       5, Bytes({0x2A, 0x01, 0x41})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MessageSet msg;
    REQUIRE(msg.ParseFromString(c.input));
    if (c.id_1000 < 0) {
      CHECK_FALSE(msg.extensions().Has(1000));
    } else {
      CHECK(Item(msg, 1000).id() == c.id_1000);
    }
    CHECK(Hex(msg.unknown_fields()) == Hex(c.unknown));
  }
}

TEST_CASE("an item reads the same whichever of type id and message comes first") {
  RegisterItems();
  struct Case {
    const char* name;
    std::string type_id;  // the varint
    std::string message;  // length and bytes
  };
  // Type ids are given as raw varints: 08 is extension 8, whose packed payload holds 1 and 2, and
  // E8 87 80 80 02 is 2^29 + 1000, above the largest field number.
  const Case cases[] = {
      {"registered message", Bytes({0xE8, 0x07}), Bytes({0x02, 0x08, 0x03})},
      {"registered repeated int32, packed", Bytes({0x08}), Bytes({0x02, 0x01, 0x02})},
      {"registered int32", Bytes({0x07}), Bytes({0x01, 0x2A})},
      {"unregistered", Bytes({0x05}), Bytes({0x01, 0x41})},
      {"unregistered, beyond field numbers", Bytes({0xE8, 0x87, 0x80, 0x80, 0x02}),
       Bytes({0x01, 0x41})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MessageSet id_first;
    // Only the order of the two parts differs between the inputs, so equal output shows that a
    // message seen before its type id is treated like one seen after it.
    REQUIRE(id_first.ParseFromString("\x0B\x10" + c.type_id + "\x1A" + c.message + "\x0C"));
    MessageSet message_first;
    REQUIRE(message_first.ParseFromString("\x0B\x1A" + c.message + "\x10" + c.type_id + "\x0C"));
    CHECK(Hex(message_first.SerializeAsString()) == Hex(id_first.SerializeAsString()));
  }
}

TEST_CASE("an unregistered item whose type id no field number can carry is kept whole") {
  RegisterItems();
  // 2^29 + 1000 is 1000 modulo 2^29, which is registered; 2^32 - 1 reads negative as an int.
  const std::string above = Bytes({0xE8, 0x87, 0x80, 0x80, 0x02});
  // Four bytes of seven set bits each plus 0x0F make 32 set bits, the largest type id tested.
  const std::string top = Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
  struct Case {
    const char* name;
    std::string input;
    std::string kept;  // the unknown fields after the parse, as they are written back
  };
  // A plain field cannot hold these ids: (2^29 + 1000) * 8 + 2 cut to 32 bits is 8002, the tag of
  // field 1000. The whole group is kept instead, with the type id first whatever the input order.
  // The zero length goes through Bytes because appending a C string would stop at a zero byte.
  const Case cases[] = {
      {"type id first", "\x0B\x10" + above + Bytes({0x1A, 0x01, 0x41, 0x0C}),
       "\x0B\x10" + above + Bytes({0x1A, 0x01, 0x41, 0x0C})},
      {"message first", Bytes({0x0B, 0x1A, 0x01, 0x41, 0x10}) + above + "\x0C",
       "\x0B\x10" + above + Bytes({0x1A, 0x01, 0x41, 0x0C})},
      {"largest type id, message first", Bytes({0x0B, 0x1A, 0x00, 0x10}) + top + "\x0C",
       "\x0B\x10" + top + Bytes({0x1A, 0x00, 0x0C})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MessageSet msg;
    REQUIRE(msg.ParseFromString(c.input));
    CHECK(Hex(msg.unknown_fields()) == Hex(c.kept));
    const std::string written = msg.SerializeAsString();
    CHECK(Hex(written) == Hex(c.kept));
    MessageSet again;
    REQUIRE(again.ParseFromString(written));
    // If the type id had been cut to a field number on writing, this second parse would find
    // extension 1000.
    CHECK_FALSE(again.extensions().Has(1000));
    CHECK(again.SerializeAsString() == written);
  }
}

TEST_CASE("malformed items fail the parse") {
  RegisterItems();
  struct Case {
    const char* name;
    std::string input;
  };
  // 0x14 is the end tag of group 2, while the open item is group 1. In the payload cases the
  // message comes first, so it can be checked as a TestItem only once type id 1000 has been read.
  // The last varint has eleven bytes, one more than a 64-bit varint may use.
  const Case cases[] = {
      {"type id 0", Bytes({0x0B, 0x10, 0x00, 0x1A, 0x00, 0x0C})},
      {"body ends inside an item", Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x00})},
      {"item closed by another end tag", Bytes({0x0B, 0x10, 0xE8, 0x07, 0x14})},
      {"payload that does not parse",
       Bytes({0x0B, 0x1A, 0x02, 0x08, 0x80, 0x10, 0xE8, 0x07, 0x0C})},
      {"payload ending in an end-group tag",
       Bytes({0x0B, 0x1A, 0x01, 0x0C, 0x10, 0xE8, 0x07, 0x0C})},
      {"type id varint too long",
       Bytes({0x0B, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x0C})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MessageSet msg;
    CHECK_FALSE(msg.ParseFromString(c.input));
  }
}

TEST_CASE("unknown-only input is written back exactly") {
  const std::string input = Bytes({0x28, 0x01, 0x32, 0x03, 'a', 'b', 'c', 0x3D, 1, 2, 3, 4, 0x0B,
                                   0x10, 0x2A, 0x1A, 0x01, 0x00, 0x0C});
  MessageSet msg;
  REQUIRE(msg.ParseFromString(input));
  // The plain fields keep their bytes, but the item for type id 42 becomes a length-delimited
  // field: 42 * 8 + 2 = 338, written as D2 02. Field 7 arrives as a fixed32 (0x3D), which does not
  // match its int32 registration, so it is unknown whether or not RegisterItems has run.
  CHECK(Hex(msg.SerializeAsString()) == Hex(Bytes({0x28, 0x01, 0x32, 0x03, 'a', 'b', 'c', 0x3D, 1,
                                                   2, 3, 4, 0xD2, 0x02, 0x01, 0x00})));
  // The same fields without the item, where input and output must be identical.
  const std::string raw = Bytes({0x28, 0x01, 0x32, 0x03, 'a', 'b', 'c', 0x3D, 1, 2, 3, 4});
  MessageSet plain;
  REQUIRE(plain.ParseFromString(raw));
  CHECK(plain.SerializeAsString() == raw);
}

TEST_CASE("copying and merging message sets") {
  RegisterItems();
  MessageSet msg;
  REQUIRE(msg.ParseFromString(
      Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x03, 0x0C, 0x28, 0x01})));
  const std::string before = msg.SerializeAsString();
  // Copying a set onto itself must leave it intact, although CopyFrom normally clears the target
  // first.
  msg.CopyFrom(msg);
  CHECK(msg.SerializeAsString() == before);

  Arena arena;
  // The arena owns this object, so the test does not delete it.
  MessageSet* copy = static_cast<MessageSet*>(MessageSet::default_instance().New(&arena));
  copy->CopyFrom(msg);
  CHECK(copy->SerializeAsString() == before);
  // The copied item must live on the target's arena even though its source is on the heap;
  // otherwise the arena would not release it.
  CHECK(Item(*copy, 1000).GetArena() == &arena);
  CHECK(copy->IsInitialized());

  // A plain copy lives on the heap, whatever the source's arena.
  MessageSet heap_copy(*copy);
  CHECK(heap_copy.SerializeAsString() == before);
  CHECK(Item(heap_copy, 1000).GetArena() == nullptr);
  MessageSet assigned;
  // Assignment goes through CopyFrom, so the target gets items of its own.
  assigned = heap_copy;
  CHECK(assigned.SerializeAsString() == before);
  msg.Clear();
  CHECK(msg.SerializeAsString().empty());
}

}  // namespace
}  // namespace bridge
}  // namespace KVTx_proto2
