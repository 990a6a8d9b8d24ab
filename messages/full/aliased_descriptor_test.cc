// The light alias records that the encoded descriptor database reads file records through.
#include "messages/aliased_descriptor.schema.h"
#include "messages/descriptor.schema.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace {

using internal::AliasedDescriptorProto;
using internal::AliasedFieldDescriptorProto;
using internal::AliasedFileDescriptorProto;
using std::string_literals::operator""s;

TEST_CASE("an aliasing parse leaves names in the parsed bytes, a copy keeps its own") {
  FileDescriptorProto file;
  file.set_name("x.proto");
  file.add_message_type()->set_name("M");
  std::string bytes = file.SerializeAsString();
  // 0x0a is the tag of field 1 with a length, and 0x07 is the length of x.proto, so the name's
  // characters start at offset 2. The pointer check below counts on that.
  REQUIRE(bytes.substr(0, 2) == "\x0a\x07"s);

  AliasedFileDescriptorProto alias;
  REQUIRE(alias.ParseFromArrayWithAliasing(bytes.data(), static_cast<int>(bytes.size())));
  CHECK(alias.name().data() == bytes.data() + 2);
  CHECK(alias.message_type(0).name().data() >= bytes.data());

  AliasedFileDescriptorProto copy(nullptr, alias);
  // Assigning the same length overwrites the buffer in place, so alias still points at live memory
  // and reads seven '#'. A reallocation would leave its views dangling.
  bytes.assign(bytes.size(), '#');
  CHECK(copy.name() == "x.proto");
  CHECK(copy.message_type(0).name() == "M");
  CHECK(alias.name() == "#######");
}

TEST_CASE("fields the index does not walk keep their last occurrence or stay unknown") {
  FileDescriptorProto file;
  file.set_name("f.proto");
  for (const char* dependency : {"a.proto", "b.proto", "c.proto"}) file.add_dependency(dependency);
  file.set_syntax("editions");
  file.set_edition(EDITION_2023);
  DescriptorProto* message = file.add_message_type();
  message->set_name("M");
  message->add_field()->set_name("first");
  message->add_field()->set_name("second");
  FieldDescriptorProto* extension = file.add_extension();
  extension->set_name("e");
  extension->set_number(5);
  // A label outside its enum reaches the alias record unchecked.
  const std::string bytes = file.SerializeAsString() + "\x3a\x02\x20\x63"s;

  AliasedFileDescriptorProto alias;
  REQUIRE(alias.ParseFromString(bytes));
  // The alias record has a single dependency where the file record has a list, so each occurrence
  // replaces the one before and the third remains.
  CHECK(alias.dependency() == "c.proto");
  FieldDescriptorProto second;
  // Here too only the last occurrence is kept, as raw bytes that parse on their own as a field
  // record.
  REQUIRE(second.ParseFromString(std::string(alias.message_type(0).field())));
  CHECK(second.name() == "second");
  REQUIRE(alias.extension_size() == 2);
  CHECK(alias.extension(0).number() == 5);
  // The four appended bytes are a second extension: 0x3a is field 7 with a length, 0x02 that
  // length, 0x20 is field 4, the label, as a varint, and 0x63 is 99.
  CHECK(alias.extension(1).label() == 99);

  // Written back: one dependency, and the edition (field 14, not declared here) after field
  // 12 among the unknown fields.
  const std::string written = alias.SerializeAsString();
  CHECK(written.find("a.proto") == std::string::npos);
  CHECK(written.find("c.proto") != std::string::npos);
  // 0x62 is field 12 with a length and 0x08 the length of the word. The literal is split because
  // the e of editions is a hex digit and would be read as part of the escape.
  const size_t syntax_at = written.find("\x62\x08"
                                        "editions"s);
  // 0x70 is field 14 as a varint, and e8 07 is 104 + 7 * 128 = 1000, the number of EDITION_2023.
  const size_t edition_at = written.find("\x70\xe8\x07"s);
  REQUIRE(syntax_at != std::string::npos);
  REQUIRE(edition_at != std::string::npos);
  CHECK(edition_at > syntax_at);
}

}  // namespace
}  // namespace KVTx_proto2
