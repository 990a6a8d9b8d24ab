/*
 * Exercises the descriptor, reflection and parsing support behind compiled full messages. The
 * first cases look up descriptors and prototypes, load the registered files and compare the
 * embedded file record with the one rebuilt from its descriptor. The later ones feed hand-written
 * wire bytes to messages and check what lands in the unknown-field set, what is written back and
 * which input is refused. Error and debug texts are also read through the lite base class, which
 * must give the full message's answer. Parsing cases run on the heap and on an arena, and only
 * heap messages are deleted.
 */
#include "messages/arena.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_reflection.h"
#include "messages/full/unknown_field_set.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>

namespace KVTx_proto2 {
namespace {

using kvt::fulltest::Kinds;
using FullPair = kvt::fulltest::Pair;

// The generated symbol spells the schema's path with hex escapes: 2f for a slash, 5f for an
// underscore and 2e for a dot. Renaming or moving the schema therefore changes this name.
const internal::DescriptorTable& FullKindsTable() {
  return descriptor_table_messages_2ftestdata_2ffull_5fkinds_2eschema;
}

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends byte
// by byte so that a 0x00 is kept instead of ending the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values) out.push_back(static_cast<char>(value));
  return out;
}

TEST_CASE("compiled full classes register their file and find their descriptors") {
  // The first lookups race; both threads see the one descriptor.
  const Descriptor* seen[2] = {};
  // Each thread fills its own slot, and the slots are read only after both joins, so the test adds
  // no data race of its own. The two threads enter by different routes, the static accessor and
  // the default instance.
  std::thread first([&] { seen[0] = Kinds::descriptor(); });
  std::thread second([&] { seen[1] = Kinds::default_instance().GetDescriptor(); });
  first.join();
  second.join();
  const Descriptor* const kinds = seen[0];
  REQUIRE(kinds != nullptr);
  CHECK(seen[1] == kinds);
  CHECK(kinds->full_name() == "kvt.fulltest.Kinds");
  CHECK(DescriptorPool::generated_pool()->FindMessageTypeByName("kvt.fulltest.Kinds") == kinds);
  CHECK(Kinds::Child::descriptor() == kinds->nested_type(0));
  CHECK(FullPair::descriptor()->full_name() == "kvt.fulltest.Pair");
  CHECK(Kinds().GetTypeName() == "kvt.fulltest.Kinds");
  CHECK(Kinds::default_instance().GetReflection()->descriptor() == kinds);

  // The enum table: each message's enums after those of its nested messages, then the file's.
  CHECK(kvt::fulltest::Kinds_Size_descriptor() == kinds->enum_type(0));
  CHECK(kvt::fulltest::Color_descriptor()->full_name() == "kvt.fulltest.Color");

  // The factory answers the compiled prototypes; a map entry, which has no class, gets one
  // message of its type from the fallback, the same on every request.
  MessageFactory* const factory = MessageFactory::generated_factory();
  CHECK(factory->GetPrototype(kinds) == &Kinds::default_instance());
  CHECK(factory->GetPrototype(FullPair::descriptor()) == &FullPair::default_instance());
  const Descriptor* const counts_entry = kinds->FindNestedTypeByName("CountsEntry");
  const Message* const entry = factory->GetPrototype(counts_entry);
  REQUIRE(entry != nullptr);
  CHECK(entry->GetDescriptor() == counts_entry);
  CHECK(factory->GetPrototype(counts_entry) == entry);
  CHECK(MessageFactory::TryGetGeneratedPrototype(counts_entry) == entry);
  CHECK(MessageFactory::InternalIsGeneratedFileRegistered("messages/testdata/full_kinds.schema"));
}

TEST_CASE("preloading builds every compiled-in file in the generated pool") {
  DescriptorPool::PreloadGeneratedDescriptors();
  const DescriptorPool* const pool = DescriptorPool::generated_pool();
  for (const char* name :
       {"net/proto2/proto/descriptor.proto", "messages/testdata/full_kinds.schema",
        "messages/testdata/compare.schema", "messages/testdata/wire_shapes.schema",
        "messages/testdata/orbano/any.schema"}) {
    CAPTURE(std::string(name));
    CHECK(pool->InternalIsFileLoaded(name));
  }
}

TEST_CASE("the embedded file record is the record the built file writes back") {
  const internal::DescriptorTable& table = FullKindsTable();
  // The record is binary and may contain zero bytes, so its length must come from the table and
  // not from a terminator.
  const std::string embedded(table.descriptor, static_cast<size_t>(table.size));
  FileDescriptorProto written;
  Kinds::descriptor()->file()->CopyTo(&written);
  CHECK(written.SerializeAsString() == embedded);

  FileDescriptorProto record;
  REQUIRE(record.ParseFromString(embedded));
  // These arguments are positions in the record, not field numbers. Reordering declarations in the
  // schema breaks the checks even if the numbers stay the same.
  const FieldDescriptorProto& numbers = record.message_type(0).field(18);
  CHECK(numbers.name() == "numbers");
  CHECK(numbers.options().packed());
  CHECK(record.message_type(0).field(0).default_value() == "-7");
  CHECK(record.message_type(0).nested_type(1).options().map_entry());
}

TEST_CASE("full classes keep unknown fields, rejected enum values and map entries in a set") {
  // i32 = 1; field 99 = 150 (unknown); color = 5 (no Color value); paints {3: 5} (rejected
  // value); must = 2.
  const std::string wire = Bytes({0x08, 0x01, 0x98, 0x06, 0x96, 0x01, 0x80, 0x01, 0x05, 0xE2, 0x01,
                                  0x04, 0x08, 0x03, 0x10, 0x05, 0xE8, 0x01, 0x02});
  for (bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Kinds* const kinds = Kinds::default_instance().New(on_arena ? &arena : nullptr);
    REQUIRE(kinds->ParseFromString(wire));
    CHECK(kinds->i32() == 1);
    CHECK(kinds->must() == 2);
    CHECK_FALSE(kinds->has_color());
    CHECK(kinds->paints().empty());
    const UnknownFieldSet& unknown = kinds->unknown_fields();
    // Holds for both owners: on the heap each side is null.
    CHECK(unknown.arena() == kinds->GetArena());
    REQUIRE(unknown.field_count() == 3);
    // The tag 98 06 is 0x18 + (6 << 7) = 792, or field 99 with wire type 0, and 96 01 is 22 + 128
    // = 150. Entries keep their order of arrival, so 99 comes before 16.
    CHECK(unknown.field(0).number() == 99);
    CHECK(unknown.field(0).varint() == 150);
    CHECK(unknown.field(1).number() == 16);
    CHECK(unknown.field(1).varint() == 5);
    CHECK(unknown.field(2).number() == 28);
    // The whole map entry is kept, key 3 as well as the rejected value 5, because the value alone
    // could not be written back as an entry.
    CHECK(unknown.field(2).length_delimited() == Bytes({0x08, 0x03, 0x10, 0x05}));

    // Known fields first, in number order, then the unknown ones as kept.
    const std::string written = kinds->SerializeAsString();
    // must (tag e8 01, field 29) arrived last but is written second, ahead of the unknown fields.
    CHECK(written == Bytes({0x08, 0x01, 0xE8, 0x01, 0x02, 0x98, 0x06, 0x96, 0x01, 0x80, 0x01, 0x05,
                            0xE2, 0x01, 0x04, 0x08, 0x03, 0x10, 0x05}));
    // The computed size has to count the unknown fields too, or it would fall short of the bytes
    // written.
    CHECK(kinds->ByteSizeLong() == written.size());

    // Copies keep them; Clear drops them.
    Kinds copy(*kinds);
    CHECK(copy.unknown_fields().field_count() == 3);
    CHECK(copy.SerializeAsString() == written);
    kinds->Clear();
    CHECK(kinds->unknown_fields().field_count() == 0);
    CHECK(kinds->SerializeAsString().empty());
    if (!on_arena) delete kinds;
  }
}

TEST_CASE("the initialization error names every missing required field by its path") {
  FullPair pair;
  CHECK(pair.InitializationErrorString().empty());
  // Calling the mutable accessor is enough to make the child present, and its must is then
  // missing. An absent child is not checked, which is why the empty pair above has no errors.
  pair.mutable_first();
  pair.add_more();
  // Element 1 is complete, so the expected text skips from more[0] to more[2]; the indexes are
  // positions in the list, not a count of errors.
  pair.add_more()->set_must(1);
  pair.add_more();
  const std::string expected = "first.must, more[0].must, more[2].must";
  CHECK(pair.InitializationErrorString() == expected);
  // The lite base reaches the same text through the class data.
  const KVTx_MessageLite& lite = pair;
  CHECK(lite.InitializationErrorString() == expected);
  CHECK(Kinds().InitializationErrorString() == "must");
}

TEST_CASE("a full message's debug text reached through the lite base is its text format") {
  Kinds kinds;
  kinds.set_i64(5);
  const KVTx_MessageLite& lite = kinds;
  // The required field must is unset here, and the text is produced all the same.
  CHECK(lite.DebugString() == "i64: 5\n");
}

TEST_CASE("full classes and unknown-field sets refuse malformed bytes") {
  struct Case {
    const char* what;
    std::string wire;
  };
  // The first byte packs number and wire type: 0x0B opens group 1, while 0x14 closes group 2. 0x72
  // is field 14 with a length, here 5 with one byte following. 0x41 is field 8 as fixed64, which
  // needs eight bytes and gets two.
  const Case cases[] = {
      {"field number 0", Bytes({0x00, 0x01})},
      {"wire type 6", Bytes({0x0E, 0x01})},
      {"wire type 7", Bytes({0x0F, 0x01})},
      {"an end-group tag without its group", Bytes({0x0C})},
      {"a group that never ends", Bytes({0x0B, 0x08, 0x01})},
      {"a group ended by another number", Bytes({0x0B, 0x14})},
      {"a truncated varint", Bytes({0x08, 0x80})},
      {"a length beyond the input", Bytes({0x72, 0x05, 'a'})},
      {"a truncated fixed64", Bytes({0x41, 0x01, 0x02})},
      {"an unknown field cut short", Bytes({0x98, 0x06})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    for (bool on_arena : {false, true}) {
      CAPTURE(on_arena);
      Arena arena;
      Arena* const owner = on_arena ? &arena : nullptr;
      Message* const kinds = static_cast<Message*>(Kinds::default_instance().New(owner));
      // The partial parse skips the required-field check. With the ordinary one, the missing must
      // would make every case fail and the malformed bytes would go untested.
      CHECK_FALSE(kinds->ParsePartialFromString(c.wire));
      UnknownFieldSet unknown(owner);
      // The set has no schema to consult, so its refusal rests on the wire format alone.
      CHECK_FALSE(unknown.ParseFromString(c.wire));
      if (owner == nullptr) delete kinds;
    }
  }
}

}  // namespace
}  // namespace KVTx_proto2
