/*
 * Exercises the Any helpers of full messages: packing a compiled message, unpacking it under
 * matching and other URLs, and recognising an Any by its descriptor. The last part builds two
 * lookalike types in a pool and creates them through a dynamic factory, because the compiled Any
 * has the right name and shape and so cannot show a refusal.
 */
#include "corelib/strings/cord.h"
#include "messages/full/any.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/string_piece_field.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace KVTx_proto2::internal {
namespace {

using kvt::fulltest::Kinds;

TEST_CASE("a full message packs under a prefix, with the slash added once") {
  Kinds kinds;
  kinds.set_must(4);
  // The first prefix gains a slash and the second keeps the one it has, so both must give the same
  // URL.
  for (const char* prefix : {"host", "host/"}) {
    CAPTURE(std::string(prefix));
    StringPieceField url;
    KVTx_corex::Cord value;
    REQUIRE(InternalPackFrom(kinds, prefix, &url, &value));
    CHECK(url.Get() == "host/kvt.fulltest.Kinds");
    CHECK(std::string(value) == kinds.SerializeAsString());
  }
  StringPieceField url;
  KVTx_corex::Cord value;
  REQUIRE(InternalPackFrom(kinds, &url, &value));
  CHECK(url.Get() == "type.kvt/kvt.fulltest.Kinds");
}

TEST_CASE("a full message unpacks only from a URL that names its type after a slash") {
  Kinds packed;
  packed.set_must(9);
  const KVTx_corex::Cord value(packed.SerializeAsString());
  // A bare type name is refused for want of a slash. The URL with z. in front of the name ends in
  // the right characters, but the slash does not stand directly before the type name, so it is
  // refused too.
  const struct {
    const char* url;
    bool unpacks;
  } cases[] = {
      {"kvt.fulltest.Kinds", false},
      {"prefix/kvt.fulltest.Kinds", true},
      {"prefix/z.kvt.fulltest.Kinds", false},
      {"prefix/kvt.fulltest.Pair", false},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.url));
    Kinds kinds;
    // Marks the old contents. The packed message never sets i64, so reading 0 after a successful
    // unpack shows that the message was replaced and not merged into.
    kinds.set_i64(1);
    CHECK(InternalUnpackTo(c.url, value, &kinds) == c.unpacks);
    // A refused URL leaves the message as it was.
    CHECK(kinds.i64() == (c.unpacks ? 0 : 1));
    CHECK(kinds.must() == (c.unpacks ? 9 : 0));
  }
}

TEST_CASE("an Any is told by its type's name and the kinds of its two fields") {
  using FDP = FieldDescriptorProto;
  FileDescriptorProto file;
  file.set_name("orbano/any_shapes.schema");
  file.set_package("orbano.protobuf");
  DescriptorProto* any = test_records::AddMessage(&file, "Any");
  test_records::AddField(any, "type_url", 1, FDP::TYPE_STRING);
  FieldDescriptorProto* value = test_records::AddField(any, "value", 2, FDP::TYPE_BYTES);
  // The pointer value leads into file and not into this copy, so the two shapes part from here:
  // file has the right name with the wrong kind of value, the copy has the right kinds under
  // another package.
  FileDescriptorProto wrong = file;
  wrong.set_name("wrong/any_shapes.schema");
  wrong.set_package("wrong.orbano.protobuf");
  value->set_type(FDP::TYPE_STRING);  // the file's own Any has a string value
  wrong.mutable_message_type(0)->mutable_field(1)->set_type(FDP::TYPE_BYTES);

  DescriptorPool pool;
  REQUIRE(pool.BuildFile(file) != nullptr);
  REQUIRE(pool.BuildFile(wrong) != nullptr);
  // Declared after the pool and before the messages, so that destruction runs the other way:
  // messages first, then the factory whose prototypes they rest on, then the pool.
  DynamicMessageFactory factory(&pool);
  const auto make = [&](const char* name) {
    // New(nullptr) allocates on the heap and not on an arena, which leaves the message to the
    // caller; the unique_ptr frees it.
    return std::unique_ptr<Message>(static_cast<Message*>(
        factory.GetPrototype(pool.FindMessageTypeByName(name))->New(nullptr)));
  };
  const std::unique_ptr<Message> string_valued = make("orbano.protobuf.Any");
  const FieldDescriptor* url_field = nullptr;
  const FieldDescriptor* value_field = nullptr;
  CHECK_FALSE(GetAnyFieldDescriptors(*string_valued, &url_field, &value_field));
  CHECK(url_field == string_valued->GetDescriptor()->field(0));
  CHECK(value_field == string_valued->GetDescriptor()->field(1));

  // The compiled Any is one.
  const orbano::protobuf::Any compiled;
  CHECK(GetAnyFieldDescriptors(compiled, &url_field, &value_field));
  CHECK(url_field->name() == "type_url");
  CHECK(value_field->name() == "value");

  // Another name: nothing is stored.
  const std::unique_ptr<Message> renamed = make("wrong.orbano.protobuf.Any");
  // Both pointers are still set from the compiled Any, so they must be cleared first for the null
  // checks to prove that nothing was written.
  url_field = value_field = nullptr;
  CHECK_FALSE(GetAnyFieldDescriptors(*renamed, &url_field, &value_field));
  CHECK(url_field == nullptr);
  CHECK(value_field == nullptr);
}

}  // namespace
}  // namespace KVTx_proto2::internal
