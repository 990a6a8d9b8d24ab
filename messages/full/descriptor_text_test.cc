/*
 * Compares the schema text that descriptors print of themselves with whole expected strings, so a
 * change in spacing, order or escaping fails a case. Each case fills a FileDescriptorProto, builds
 * it in a local DescriptorPool and calls DebugString or DebugStringWithOptions on the file or on
 * parts of it. Proto3File supplies the record for the first case and for the comment case, while
 * the others build small proto2 records. Descriptors belong to the pool that built them, so the
 * pool has to stay in scope for as long as their pointers are used.
 */
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/unknown_field_set.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace descriptor_text_test {

using namespace test_records;

// A proto3 file with a map, a oneof, reserved ranges and names, an enum and a streaming service.
FileDescriptorProto Proto3File() {
  // Names and indexes below must agree with each other: nothing is checked while the record is
  // filled, and a mismatch shows only when BuildFile returns null and the caller's REQUIRE fails.
  FileDescriptorProto file;
  file.set_name("pkg/a.schema");
  file.set_package("pkg");
  file.set_syntax("proto3");
  AddEnumValues(file.add_enum_type(), "Kind", {{"KIND_NONE", 0}, {"KIND_ONE", 1}});
  EnumDescriptorProto_EnumReservedRange* enum_range =
      file.mutable_enum_type(0)->add_reserved_range();
  // An enum's reserved range includes its end, so 5 and 7 print as "5 to 7". The message ranges
  // further down exclude theirs.
  enum_range->set_start(5);
  enum_range->set_end(7);
  AddField(AddMessage(&file, "Value"), "v", 1);
  DescriptorProto* holder = AddMessage(&file, "Holder");
  DescriptorProto* entry = AddNested(holder, "ValuesEntry");
  // This option makes the repeated field "values" print as map<string, .pkg.Value> and keeps
  // ValuesEntry out of the text as a nested message.
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, FieldDescriptorProto::TYPE_STRING);
  AddField(entry, "value", 2, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".pkg.Value");
  AddField(holder, "values", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_REPEATED, ".pkg.Holder.ValuesEntry");
  holder->add_oneof_decl()->set_name("u");
  // Index 0 is the position of "u" in the message's list of oneofs.
  AddField(holder, "s", 3, FieldDescriptorProto::TYPE_STRING)->set_oneof_index(0);
  AddField(holder, "n", 4)->set_oneof_index(0);
  AddField(holder, "kind", 6, FieldDescriptorProto::TYPE_ENUM, FieldDescriptorProto::LABEL_REPEATED,
           ".pkg.Kind");
  DescriptorProto_ReservedRange* one = holder->add_reserved_range();
  // A message's range excludes its end: 5 up to 6 holds only 5 and prints as "5". The next range
  // ends one past the largest field number, 536870911, and prints as "10 to max". Neither may
  // cover a number in use, here 1, 3, 4 and 6.
  one->set_start(5);
  one->set_end(6);
  DescriptorProto_ReservedRange* open = holder->add_reserved_range();
  open->set_start(10);
  open->set_end(536870912);
  holder->add_reserved_name("old");
  AddMessage(&file, "Req");
  AddMessage(&file, "Resp");
  ServiceDescriptorProto* service = file.add_service();
  service->set_name("S");
  MethodDescriptorProto* chat = service->add_method();
  chat->set_name("Chat");
  chat->set_input_type(".pkg.Req");
  chat->set_output_type(".pkg.Resp");
  // The two flags are independent, each putting "stream" before its own type. Get leaves both
  // unset and prints neither.
  chat->set_client_streaming(true);
  chat->set_server_streaming(true);
  MethodDescriptorProto* get = service->add_method();
  get->set_name("Get");
  get->set_input_type(".pkg.Req");
  get->set_output_type(".pkg.Resp");
  return file;
}

TEST_CASE("a file prints back as schema text with every kind of member") {
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(Proto3File());
  REQUIRE(file != nullptr);
  // The record keeps enums, messages and services in separate lists, so their order in the text is
  // the printer's: enums, then messages, then services. Within Holder the oneof stands where its
  // first member comes, and the reserved lines close the body.
  CHECK(file->DebugString() == "syntax = \"proto3\";\n"
                               "\n"
                               "package pkg;\n"
                               "\n"
                               "enum Kind {\n"
                               "  KIND_NONE = 0;\n"
                               "  KIND_ONE = 1;\n"
                               "  reserved 5 to 7;\n"
                               "}\n"
                               "\n"
                               "message Value {\n"
                               "  int32 v = 1;\n"
                               "}\n"
                               "\n"
                               "message Holder {\n"
                               "  map<string, .pkg.Value> values = 1;\n"
                               "  oneof u {\n"
                               "    string s = 3;\n"
                               "    int32 n = 4;\n"
                               "  }\n"
                               "  repeated .pkg.Kind kind = 6;\n"
                               "  reserved 5, 10 to max;\n"
                               "  reserved \"old\";\n"
                               "}\n"
                               "\n"
                               "message Req {\n"
                               "}\n"
                               "\n"
                               "message Resp {\n"
                               "}\n"
                               "\n"
                               "service S {\n"
                               "  rpc Chat(stream .pkg.Req) returns (stream .pkg.Resp);\n"
                               "  rpc Get(.pkg.Req) returns (.pkg.Resp);\n"
                               "}\n"
                               "\n");
  const Descriptor* holder = file->FindMessageTypeByName("Holder");
  CHECK(holder->FindFieldByName("values")->DebugString() ==
        "map<string, .pkg.Value> values = 1;\n");
  // Collapsing replaces the members "s" and "n" with dots but keeps the oneof's name.
  CHECK(holder->oneof_decl(0)->DebugStringWithOptions({.collapse_oneof_bodies = true}) ==
        "oneof u { ... }\n");
  CHECK(file->service(0)->method(0)->DebugString() ==
        "rpc Chat(stream .pkg.Req) returns (stream .pkg.Resp);\n");
  // The header line is followed directly by the enum, without the blank line that a whole file has
  // there.
  CHECK(file->FindEnumTypeByName("Kind")->DebugStringWithOptions({.with_syntax_header = true}) ==
        "syntax = \"proto3\";\nenum Kind {\n  KIND_NONE = 0;\n  KIND_ONE = 1;\n"
        "  reserved 5 to 7;\n}\n");
}

TEST_CASE("proto2 fields print labels, defaults and JSON names; nested messages print alone") {
  FileDescriptorProto record;
  // No syntax is set, so the file counts as proto2, where labels are printed and defaults and
  // required fields are allowed.
  record.set_name("b.schema");
  DescriptorProto* outer = AddMessage(&record, "Outer");
  // Two levels of nesting let the same message be checked at no indentation, printed alone, and at
  // four spaces inside Outer.
  DescriptorProto* inner = AddNested(AddNested(outer, "Mid"), "Inner");
  FieldDescriptorProto* a = AddField(inner, "a", 1);
  // Defaults are held as text whatever the field's type. "5" prints bare for an int32, while the
  // string default q" is held unescaped and gains its quotes and backslash only in the output.
  a->set_default_value("5");
  a->set_json_name("x");
  AddField(inner, "r", 2, FieldDescriptorProto::TYPE_STRING, FieldDescriptorProto::LABEL_REQUIRED)
      ->set_default_value("q\"");
  AddField(inner, "p", 3, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REPEATED);
  // The end is exclusive: 100 up to 101 prints as "100", and 200 up to 300 as "200 to 299". The
  // first range has to contain 100, the number that the extension below takes in Outer.
  AddRange(outer, 100, 101);
  AddRange(outer, 200, 300);
  AddExtension(outer->add_extension(), "ext", 100, ".Outer");
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(record);
  REQUIRE(file != nullptr);
  const Descriptor* nested = file->message_type(0)->nested_type(0)->nested_type(0);
  CHECK(nested->DebugString() == "message Inner {\n"
                                 "  optional int32 a = 1 [default = 5, json_name = \"x\"];\n"
                                 "  required string r = 2 [default = \"q\\\"\"];\n"
                                 "  repeated int32 p = 3;\n"
                                 "}\n");
  CHECK(file->message_type(0)->DebugString() ==
        "message Outer {\n"
        "  message Mid {\n"
        "    message Inner {\n"
        "      optional int32 a = 1 [default = 5, json_name = \"x\"];\n"
        "      required string r = 2 [default = \"q\\\"\"];\n"
        "      repeated int32 p = 3;\n"
        "    }\n"
        "  }\n"
        "  extensions 100;\n"
        "  extensions 200 to 299;\n"
        "  extend .Outer {\n"
        "    optional int32 ext = 100;\n"
        "  }\n"
        "}\n");
  // An extension printed alone still gets its extend block, since the field line by itself would
  // not say which message it extends.
  CHECK(file->message_type(0)->extension(0)->DebugString() ==
        "extend .Outer {\n  optional int32 ext = 100;\n}\n");
}

TEST_CASE("a pool without the options types still prints the options the compiled types name") {
  FileDescriptorProto record;
  record.set_name("c.schema");
  DescriptorProto* message = AddMessage(&record, "M");
  message->mutable_options()->set_deprecated(true);
  AddField(message, "a", 1)->mutable_options()->set_deprecated(true);
  // Setting packed to false differs from leaving it unset: the option has presence, so the
  // explicit false is printed.
  AddField(message, "b", 2, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REPEATED)
      ->mutable_options()
      ->set_packed(false);
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(record);
  REQUIRE(file != nullptr);
  // The case depends on this: if the pool could find MessageOptions, printing would no longer have
  // to rely on the compiled type.
  REQUIRE(pool.FindMessageTypeByName(MessageOptions::descriptor()->full_name()) == nullptr);
  CHECK(file->message_type(0)->DebugString() == "message M {\n"
                                                "  option deprecated = true;\n"
                                                "  optional int32 a = 1 [deprecated = true];\n"
                                                "  repeated int32 b = 2 [packed = false];\n"
                                                "}\n");
}

TEST_CASE("custom options print by reflection: packed elements, the last of a singular, Any") {
  using FDP = FieldDescriptorProto;
  FileDescriptorProto record;
  record.set_name("opts.schema");
  record.set_package("opts");
  // The file extends MessageOptions and uses Any as a field type, so it has to import the files
  // that define them.
  record.add_dependency(MessageOptions::descriptor()->file()->name());
  record.add_dependency(orbano::protobuf::Any::descriptor()->file()->name());
  const std::string extendee = "." + std::string(MessageOptions::descriptor()->full_name());
  AddExtension(record.add_extension(), "tags", 50000, extendee)->set_label(FDP::LABEL_REPEATED);
  AddExtension(record.add_extension(), "level", 50001, extendee);
  AddExtension(record.add_extension(), "payload", 50002, extendee, FDP::TYPE_MESSAGE,
               ".orbano.protobuf.Any");
  DescriptorProto* message = AddMessage(&record, "M");
  // The compiled MessageOptions has no such extensions, so their values go in wire form among the
  // unknown fields, where parsing would leave them.
  UnknownFieldSet* stored =
      message->mutable_options()->GetReflection()->MutableUnknownFields(message->mutable_options());
  // A single length-delimited entry has to be split by the printer, which gives one option line
  // for each element.
  stored->AddLengthDelimited(50000, std::string("\x01\x02\x03", 3));  // packed 1, 2, 3
  stored->AddVarint(50001, 1);
  stored->AddVarint(50001, 2);  // a singular option read twice: the last wins
  orbano::protobuf::Any any;
  kvt::fulltest::Kinds::Child child;
  child.set_value(7);
  // The part after the slash names the message type, which lets the printer decode the bytes and
  // show "value: 7" instead of an escaped string.
  any.set_type_url("type.kvt/kvt.fulltest.Kinds.Child");
  any.set_value(child.SerializeAsString());
  stored->AddLengthDelimited(50002, any.SerializeAsString());

  // Names that this pool lacks are looked up in the generated pool, which holds the options types,
  // Any and Child.
  DescriptorPool pool(DescriptorPool::generated_pool());
  const FileDescriptor* file = pool.BuildFile(record);
  REQUIRE(file != nullptr);
  CHECK(file->message_type(0)->DebugString() == "message M {\n"
                                                "  option (.opts.tags) = 1;\n"
                                                "  option (.opts.tags) = 2;\n"
                                                "  option (.opts.tags) = 3;\n"
                                                "  option (.opts.level) = 2;\n"
                                                "  option (.opts.payload) = {\n"
                                                "    [type.kvt/kvt.fulltest.Kinds.Child] {\n"
                                                "      value: 7\n"
                                                "    }\n"
                                                "  };\n"
                                                "}\n");
}

TEST_CASE("source comments print trimmed, or verbatim when asked") {
  FileDescriptorProto record = Proto3File();
  SourceCodeInfo_Location* location = record.mutable_source_code_info()->add_location();
  location->add_path(4);  // message_type
  location->add_path(0);  // Value
  // A span of three numbers is start line, start column and end column, for an item that ends on
  // the line it starts on.
  for (int span : {3, 0, 1}) location->add_span(span);
  location->set_leading_comments("  hello \n");
  location->set_trailing_comments(" Hello.\n World.\n");
  // Even an empty detached comment is printed, as a comment line followed by the blank line that
  // separates it from the leading comment.
  location->add_leading_detached_comments("");
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(record);
  REQUIRE(file != nullptr);
  const Descriptor* value = file->FindMessageTypeByName("Value");
  // Trimming applies to the comment as a whole, not to each line. " Hello.\n World.\n" becomes
  // "Hello.\n World.", and the second line's own space follows the "// " prefix, giving "//
  // World." with two spaces.
  CHECK(value->DebugStringWithOptions({.with_comments = true}) ==
        "// \n\n// hello\nmessage Value {\n  int32 v = 1;\n}\n// Hello.\n//  World.\n");
  // Verbatim puts a bare "//" before each untouched line: "  hello " keeps its spaces on both
  // sides, and the empty comment prints without a trailing space.
  CHECK(value->DebugStringWithOptions({.with_comments = true, .verbatim_comments = true}) ==
        "//\n\n//  hello \nmessage Value {\n  int32 v = 1;\n}\n// Hello.\n// World.\n");
  // Comments stored in the file stay out of the text unless with_comments is set.
  CHECK(value->DebugString() == "message Value {\n  int32 v = 1;\n}\n");
}

}  // namespace descriptor_text_test
}  // namespace KVTx_proto2
