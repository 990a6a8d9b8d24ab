/*
 * Builds descriptors from hand-made file records and checks what the public interface says about
 * them. After a few cases on error collectors, ShopFile supplies a shared record that many cases
 * build into a pool of their own, so descriptors are used only while that pool is alive. The built
 * file is then queried by name, number, range and source path, and written back to a record for
 * comparison with its input. The last cases cover enum names by number, including a lazily built
 * table, and two helpers that classify enum and string fields.
 */
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_builder_for_test.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_test {

using Collector = DescriptorPool::ErrorCollector;

TEST_CASE("error locations are named, values outside the enum as UNKNOWN") {
  const struct {
    int location;
    const char* name;
  } cases[] = {{0, "NAME"},   {4, "DEFAULT_VALUE"}, {9, "IMPORT"},  {10, "EDITIONS"},
               {11, "OTHER"}, {12, "UNKNOWN"},      {-1, "UNKNOWN"}};
  // OTHER is the highest named location at 11, so 12 and -1 step just past either end of the range
  // and must still give a name.
  for (const auto& c : cases) {
    CAPTURE(c.location);
    CHECK(Collector::ErrorLocationName(static_cast<Collector::ErrorLocation>(c.location)) ==
          c.name);
  }
}

// Overrides only the older error form: the newer one reaches it, warnings vanish.
struct OldStyleCollector : Collector {
  // Holds one entry per error, its parts joined by '|', so a test can compare the whole report at
  // once.
  std::vector<std::string> errors;
  // The record pointer has no name because it is ignored; the tests in this file pass null for it.
  void AddError(const std::string& filename, const std::string& element_name, const Message*,
                ErrorLocation location, const std::string& message) override {
    errors.push_back(filename + "|" + element_name + "|" +
                     std::string(ErrorLocationName(location)) + "|" + message);
  }
};

TEST_CASE("a collector that overrides only AddError gets every error and no warning") {
  OldStyleCollector collector;
  // RecordError is not overridden, so the base version runs and forwards to AddError.
  // RecordWarning has no such override to reach, so the "style" warning leaves no entry in errors.
  Collector& base = collector;
  base.RecordError("a.proto", "pkg.Msg", nullptr, Collector::NUMBER, "bad number");
  base.RecordWarning("a.proto", "pkg.Msg", nullptr, Collector::NAME, "style");
  CHECK(collector.errors == std::vector<std::string>{"a.proto|pkg.Msg|NUMBER|bad number"});
}

TEST_CASE("a collector that overrides neither error operation ends the process") {
  // With nothing overridden, RecordError falls back to the base AddError, which stops the process
  // with this message and so does not lose the error silently.
  struct Silent : Collector {};
  KVT_CHECK_DEATH(Silent().RecordError("a.proto", "x", nullptr, Collector::OTHER, "boom"),
                  "AddError or RecordError must be implemented.");
}

using namespace test_records;
using FDP = FieldDescriptorProto;

// One proto2 file that uses every kind of element.
FileDescriptorProto ShopFile() {
  // Later cases depend on the order in which elements are added here, because indexes and source
  // paths follow it. Changing a position, number or default means updating the expectations below.
  FileDescriptorProto file;
  file.set_name("shop.proto");
  file.set_package("pkg");
  DescriptorProto* msg = AddMessage(&file, "Msg");
  AddField(msg, "foo", 1);
  // The quote and the newline are there to show the difference between the raw and the escaped
  // text of a string default.
  AddField(msg, "bar_baz", 2, FDP::TYPE_STRING)->set_default_value("a\"b\nc");
  // The default of a bytes field is given in escaped form: the record holds a backslash, the
  // digits 001 and z, which stand for two bytes.
  AddField(msg, "Qux", 3, FDP::TYPE_BYTES)->set_default_value("\\001z");
  AddField(msg, "req", 4, FDP::TYPE_INT64, FDP::LABEL_REQUIRED)->set_default_value("-7");
  // Number 5 is skipped, which ends the run of consecutive numbers at 4 and leaves a gap for a
  // failed lookup. Type names start with a dot to mark them as fully qualified, and an enum
  // default is given by the name of its value.
  AddField(msg, "kind", 6, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".pkg.Msg.Kind")
      ->set_default_value("B");
  AddField(msg, "child", 7, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, ".pkg.Msg.Child");
  // The index refers to the oneof declared further down. It is a plain number in the record, so
  // the declaration only has to be present by the time the file is built.
  AddField(msg, "choice_a", 8)->set_oneof_index(0);
  AddField(msg, "choice_b", 9, FDP::TYPE_STRING)->set_oneof_index(0);
  // A map is a repeated message field whose type is an entry message with a key field 1 and a
  // value field 2. The map_entry option set on MapEntry below is what tells it from an ordinary
  // repeated message such as child.
  AddField(msg, "map_field", 10, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, ".pkg.Msg.MapEntry");
  AddField(msg, "ratio", 11, FDP::TYPE_DOUBLE)->set_default_value("0.1");
  AddField(msg, "flag", 12, FDP::TYPE_BOOL)->set_default_value("true");
  AddField(AddNested(msg, "Child"), "x", 1);
  DescriptorProto* entry = AddNested(msg, "MapEntry");
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, FDP::TYPE_STRING);
  AddField(entry, "value", 2);
  AddEnumValues(msg->add_enum_type(), "Kind", {{"A", 0}, {"B", 1}, {"C", 2}});
  msg->add_oneof_decl()->set_name("choice");
  // The end is exclusive, so the range covers 100 to 199; the two extensions below use 100 and
  // 101.
  AddRange(msg, 100, 200);
  DescriptorProto_ReservedRange* reserved = msg->add_reserved_range();
  reserved->set_start(20);
  reserved->set_end(30);
  msg->add_reserved_name("old");
  AddExtension(msg->add_extension(), "inner_ext", 100, ".pkg.Msg");
  // Starting at -1 makes the consecutive run of values begin below zero, so a lookup cannot use
  // the number itself as an index.
  EnumDescriptorProto* color =
      AddEnumValues(file.add_enum_type(), "Color", {{"RED", -1}, {"GREEN", 0}, {"BLUE", 1}});
  EnumDescriptorProto_EnumReservedRange* enum_reserved = color->add_reserved_range();
  enum_reserved->set_start(10);
  // Here the end is inclusive, unlike the message range above: 15 itself is reserved.
  enum_reserved->set_end(15);
  AddExtension(file.add_extension(), "outer_ext", 101, ".pkg.Msg");
  ServiceDescriptorProto* service = file.add_service();
  service->set_name("Svc");
  MethodDescriptorProto* method = service->add_method();
  method->set_name("Get");
  method->set_input_type(".pkg.Msg");
  method->set_output_type(".pkg.Msg.Child");
  method->set_server_streaming(true);
  return file;
}

TEST_CASE("hand-made descriptors answer their accessors") {
  DescriptorPool pool;
  std::string error;
  // The builder fills error on failure, and the next line prints it, so a record that does not
  // build says why.
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, ShopFile(), &error);
  REQUIRE_MESSAGE(file != nullptr, error);
  CHECK(file->name() == "shop.proto");
  CHECK(file->package() == "pkg");
  // The record names no syntax or edition, which means proto2.
  CHECK(file->edition() == EDITION_PROTO2);
  CHECK(file->pool() == &pool);
  REQUIRE(file->message_type_count() == 1);
  const Descriptor* msg = file->message_type(0);
  CHECK(msg->full_name() == "pkg.Msg");
  CHECK(msg->index() == 0);
  CHECK(msg->file() == file);
  CHECK(msg->containing_type() == nullptr);
  // Extensions are not counted: the 11 are the fields added straight to Msg, and inner_ext is kept
  // apart from them.
  CHECK(msg->field_count() == 11);
  CHECK(msg->nested_type_count() == 2);
  CHECK(msg->nested_type(1)->full_name() == "pkg.Msg.MapEntry");
  CHECK(msg->nested_type(1)->index() == 1);
  CHECK(msg->nested_type(1)->containing_type() == msg);
  CHECK(msg->extension_range_count() == 1);
  CHECK(msg->extension_range(0)->start_number() == 100);
  CHECK(msg->extension_range(0)->end_number() == 200);
  CHECK(msg->reserved_name(0) == "old");
  // The record sets no options on Msg, yet the accessor must still give a constructed options
  // object.
  CHECK(msg->options().GetClassData() != nullptr);

  // name, full name, index, number, type, label, lowercase, camel-case and JSON names
  const struct {
    const char* name;
    const char* full_name;
    int index;
    int number;
    FieldDescriptor::Type type;
    const char* label;
    const char* cpp_type;
    const char* lowercase;
    const char* camelcase;
    const char* json;
  } fields[] = {
      {"foo", "pkg.Msg.foo", 0, 1, FieldDescriptor::TYPE_INT32, "optional", "int32", "foo", "foo",
       "foo"},
      {"bar_baz", "pkg.Msg.bar_baz", 1, 2, FieldDescriptor::TYPE_STRING, "optional", "string",
       "bar_baz", "barBaz", "barBaz"},
      {"Qux", "pkg.Msg.Qux", 2, 3, FieldDescriptor::TYPE_BYTES, "optional", "string", "qux", "qux",
       "Qux"},
      {"req", "pkg.Msg.req", 3, 4, FieldDescriptor::TYPE_INT64, "required", "int64", "req", "req",
       "req"},
      {"kind", "pkg.Msg.kind", 4, 6, FieldDescriptor::TYPE_ENUM, "optional", "enum", "kind", "kind",
       "kind"},
      {"child", "pkg.Msg.child", 5, 7, FieldDescriptor::TYPE_MESSAGE, "repeated", "message",
       "child", "child", "child"},
  };
  // The Qux row tells the derived names apart: the camel-case name lowers the first letter to give
  // qux, while the JSON name keeps it as Qux. The kind row shows that index and number are
  // separate, with index 4 and number 6.
  for (const auto& c : fields) {
    CAPTURE(c.name);
    const FieldDescriptor* field = msg->FindFieldByName(c.name);
    REQUIRE(field != nullptr);
    CHECK(field->full_name() == c.full_name);
    CHECK(field->index() == c.index);
    CHECK(field->number() == c.number);
    CHECK(field->type() == c.type);
    // The view makes this a comparison of characters; two plain char pointers would be compared by
    // address.
    CHECK(std::string_view(field->label_name()) == c.label);
    CHECK(std::string_view(field->cpp_type_name()) == c.cpp_type);
    CHECK(field->lowercase_name() == c.lowercase);
    CHECK(field->camelcase_name() == c.camelcase);
    CHECK(field->json_name() == c.json);
    CHECK(field->containing_type() == msg);
    CHECK(field->file() == file);
    CHECK(msg->FindFieldByNumber(c.number) == field);
  }
  CHECK(std::string_view(msg->field(0)->type_name()) == "int32");
  CHECK(msg->FindFieldByName("req")->is_required());
  CHECK_FALSE(msg->FindFieldByName("foo")->is_required());
  CHECK(msg->FindFieldByName("child")->is_repeated());
  CHECK(msg->FindFieldByName("child")->message_type() == msg->nested_type(0));
  // The type accessors exclude each other: a message field has no enum type.
  CHECK(msg->FindFieldByName("child")->enum_type() == nullptr);
  CHECK(msg->FindFieldByName("kind")->enum_type() == msg->enum_type(0));
  CHECK(msg->FindFieldByName("kind")->default_value_enum()->name() == "B");
  CHECK(msg->FindFieldByName("req")->default_value_int64() == -7);
  CHECK(msg->FindFieldByName("map_field")->is_map());
  CHECK(msg->FindFieldByName("map_field")->is_map_message_type());
  // Being a repeated message is not enough to be a map, since Child does not carry the map_entry
  // option.
  CHECK_FALSE(msg->FindFieldByName("child")->is_map_message_type());
  CHECK(msg->nested_type(1)->map_key()->name() == "key");
  CHECK(msg->nested_type(1)->map_value()->name() == "value");
  // On a message that is not a map entry the key accessor returns null, so callers can test the
  // result.
  CHECK(msg->map_key() == nullptr);
  // This is the number skipped in ShopFile, just past the run 1 to 4.
  CHECK(msg->FindFieldByNumber(5) == nullptr);

  const OneofDescriptor* choice = msg->FindOneofByName("choice");
  REQUIRE(choice != nullptr);
  CHECK(choice->full_name() == "pkg.Msg.choice");
  CHECK(choice->field_count() == 2);
  CHECK(choice->field(1)->name() == "choice_b");
  CHECK(choice->field(0)->containing_oneof() == choice);
  // The real oneof is null for a synthetic one, as made for a proto3 optional field; choice was
  // declared in its own right, so it also counts as real.
  CHECK(choice->field(0)->real_containing_oneof());
  CHECK(msg->real_oneof_decl_count() == 1);

  const EnumDescriptor* kind = msg->FindEnumTypeByName("Kind");
  REQUIRE(kind != nullptr);
  CHECK(kind->full_name() == "pkg.Msg.Kind");
  CHECK(kind->containing_type() == msg);
  CHECK(kind->value(2)->full_name() == "pkg.Msg.C");  // values are siblings of their enum
  CHECK(kind->value(2)->index() == 2);
  CHECK(kind->FindValueByName("C") == kind->value(2));
  // A value can be looked up through its enum or through the scope around it, and both must lead
  // to the same object.
  CHECK(msg->FindEnumValueByName("C") == kind->value(2));
  CHECK(kind->FindValueByNumber(1)->name() == "B");

  const EnumDescriptor* color = file->FindEnumTypeByName("Color");
  REQUIRE(color != nullptr);
  // The run covers -1, 0 and 1 at indexes 0, 1 and 2; number 2 lies just past its end.
  for (int number : {-1, 0, 1}) CHECK(color->FindValueByNumber(number)->number() == number);
  CHECK(color->FindValueByNumber(2) == nullptr);
  CHECK(file->FindEnumValueByName("GREEN") == color->value(1));

  const FieldDescriptor* inner = msg->FindExtensionByName("inner_ext");
  REQUIRE(inner != nullptr);
  CHECK(inner->is_extension());
  // For an extension the scope is where it is declared and the containing type is the message it
  // extends. Both are Msg for inner_ext, whereas outer_ext is declared in the file and has a null
  // scope.
  CHECK(inner->extension_scope() == msg);
  CHECK(inner->containing_type() == msg);
  // The index counts within the scope's own list of extensions, so it starts at 0 in spite of the
  // 11 fields.
  CHECK(inner->index() == 0);
  CHECK(msg->FindFieldByName("inner_ext") == nullptr);
  const FieldDescriptor* outer = file->FindExtensionByName("outer_ext");
  REQUIRE(outer != nullptr);
  CHECK(outer->extension_scope() == nullptr);
  CHECK(outer->full_name() == "pkg.outer_ext");

  const ServiceDescriptor* service = file->FindServiceByName("Svc");
  REQUIRE(service != nullptr);
  const MethodDescriptor* method = service->FindMethodByName("Get");
  REQUIRE(method != nullptr);
  CHECK(method->full_name() == "pkg.Svc.Get");
  CHECK(method->service() == service);
  // The types named in the method's record resolve to the very descriptors of this file, so
  // pointers can be compared.
  CHECK(method->input_type() == msg);
  CHECK(method->output_type() == msg->nested_type(0));
  CHECK(method->server_streaming());
  CHECK_FALSE(method->client_streaming());
}

TEST_CASE("the names record keeps the name as the tail of the full name (Msg.foo)") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("n.proto");
  AddField(AddMessage(&proto, "Msg"), "foo", 1);
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const FieldDescriptor* foo = file->message_type(0)->field(0);
  // The words follow the full name and its NUL.
  uint16_t words[2];
  // The full name has 7 characters, so the words start at offset 8. Copying the bytes avoids
  // reading them through a pointer of another type.
  std::memcpy(words, foo->full_name().data() + foo->full_name().size() + 1, sizeof words);
  // The first word is the length of foo and the second that of Msg.foo.
  CHECK(words[0] == 3);
  CHECK(words[1] == 7);
  // The short name is a view of the last 3 of the 7 characters, not a copy, so both views end at
  // the same address.
  CHECK(foo->name().data() + foo->name().size() == foo->full_name().data() + 7);
}

TEST_CASE("default values as text") {
  DescriptorPool pool;
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, ShopFile());
  REQUIRE(file != nullptr);
  const Descriptor* msg = file->message_type(0);
  const struct {
    const char* field;
    bool quote;
    std::string text;
  } cases[] = {
      {"bar_baz", true, "\"a\\\"b\\nc\""},
      {"bar_baz", false, "a\"b\nc"},
      {"Qux", false, "\\001z"},
      {"Qux", true, "\"\\001z\""},
      {"req", false, "-7"},
      {"kind", false, "B"},
      {"ratio", false, "0.1"},
      {"flag", false, "true"},
  };
  // Quoting changes more than the marks for a string: the quote and newline inside are escaped as
  // well, while the unquoted form is raw. Bytes are escaped either way, since they need not be
  // printable. The other rows show a number, an enum value's name, a double and a bool.
  for (const auto& c : cases) {
    CAPTURE(c.field);
    CHECK(msg->FindFieldByName(c.field)->DefaultValueAsString(c.quote) == c.text);
  }
  // foo was given no default, and asking for its text ends the process, so callers must know that
  // a default exists first.
  KVT_CHECK_DEATH(msg->FindFieldByName("foo")->DefaultValueAsString(false), "No default value");
}

TEST_CASE("reserved ranges: a message's end is exclusive, an enum's inclusive") {
  DescriptorPool pool;
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, ShopFile());
  REQUIRE(file != nullptr);
  const Descriptor* msg = file->message_type(0);
  const EnumDescriptor* color = file->enum_type(0);
  // The record gives 20 and 30, so 29 is the last number inside and 30 is already free.
  CHECK(msg->FindReservedRangeContainingNumber(20) == msg->reserved_range(0));
  CHECK(msg->FindReservedRangeContainingNumber(29) == msg->reserved_range(0));
  CHECK(msg->FindReservedRangeContainingNumber(30) == nullptr);
  // The record gives 10 and 15 and the last number still belongs to the range, so 16 is the first
  // one outside.
  CHECK(color->FindReservedRangeContainingNumber(15) == color->reserved_range(0));
  CHECK(color->FindReservedRangeContainingNumber(16) == nullptr);
  // Extension ranges follow the rule for messages: 100 to 200 holds 199 but not 200.
  CHECK(msg->FindExtensionRangeContainingNumber(199) == msg->extension_range(0));
  CHECK(msg->FindExtensionRangeContainingNumber(200) == nullptr);
}

TEST_CASE("an unknown enum number gets one made-up value, the same on every call") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("e.proto");
  proto.set_package("pkg");
  AddEnumValues(proto.add_enum_type(), "E", {{"ZERO", 0}});
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const EnumDescriptor* e = file->enum_type(0);
  const EnumValueDescriptor* made_up = e->FindValueByNumberCreatingIfUnknown(42);
  REQUIRE(made_up != nullptr);
  // The name is put together from the enum's name and the number, so it is unique within the enum.
  CHECK(made_up->name() == "UNKNOWN_ENUM_VALUE_E_42");
  // A made-up value is named beneath its enum, unlike a declared one, which is a sibling of the
  // enum and would read pkg.ZERO.
  CHECK(made_up->full_name() == "pkg.E.UNKNOWN_ENUM_VALUE_E_42");
  CHECK(made_up->number() == 42);
  CHECK(made_up->type() == e);
  // The first call keeps the value it creates and later calls return the same pointer, so callers
  // may compare and hold it like a declared value.
  CHECK(e->FindValueByNumberCreatingIfUnknown(42) == made_up);
  // Creating the value does not make the plain lookup find it; that one still answers only for
  // declared numbers.
  CHECK(e->FindValueByNumber(42) == nullptr);
  CHECK(e->FindValueByNumberCreatingIfUnknown(0) == e->value(0));
  // The sign is part of the key: -42 gets a value of its own.
  CHECK(e->FindValueByNumberCreatingIfUnknown(-42) != made_up);
}

TEST_CASE("a 40,000-value enum finds values outside its run through the number table") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("big.proto");
  EnumDescriptorProto* e = proto.add_enum_type();
  e->set_name("Big");
  for (int i = 0; i < 40000; ++i) {
    EnumValueDescriptorProto* value = e->add_value();
    value->set_name("V" + std::to_string(i));
    // Indexes 0 to 9 keep their own number and index 10 jumps to 30, so the run ends there and
    // numbers grow in steps of three up to 119997.
    value->set_number(i < 10 ? i : i * 3);  // a run of ten, then gaps
  }
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const EnumDescriptor* big = file->enum_type(0);
  // The samples are both ends of the run, the first value after it, one in the middle and the
  // last.
  for (int i : {0, 9, 10, 12345, 39999}) {
    CAPTURE(i);
    const int number = i < 10 ? i : i * 3;
    const EnumValueDescriptor* value = big->FindValueByNumber(number);
    REQUIRE(value != nullptr);
    CHECK(value->index() == i);
  }
  // 31 falls between 30 and 33. It is a valid index but not a declared number, so a lookup that
  // mixed up the two would wrongly succeed.
  CHECK(big->FindValueByNumber(31) == nullptr);
}

TEST_CASE("lowercase and camel-case lookups") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("names.proto");
  DescriptorProto* msg = AddMessage(&proto, "M");
  // foo_bar and fooBar share the camel-case name fooBar, and Baz and baz share the lowercase name
  // baz. The numbers are out of declaration order, so that the smallest number and the first
  // declared field are not the same.
  AddField(msg, "foo_bar", 5);
  AddField(msg, "fooBar", 2);
  AddField(msg, "Baz", 3);
  AddField(msg, "baz", 4);
  AddRange(msg, 100, 200);
  AddExtension(msg->add_extension(), "ext_one", 100, ".M");
  AddExtension(proto.add_extension(), "top_ext", 101, ".M");
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const Descriptor* m = file->message_type(0);
  // The smaller number wins the camel-case name, the last declared the lowercase one.
  CHECK(m->FindFieldByCamelcaseName("fooBar")->number() == 2);
  CHECK(m->FindFieldByLowercaseName("baz")->number() == 4);
  // The lowercase form keeps the underscore, so this name has no rival and finds number 5.
  CHECK(m->FindFieldByLowercaseName("foo_bar")->number() == 5);
  // Fields and extensions are searched apart even when one message declares both, so the field
  // lookup must miss ext_one.
  CHECK(m->FindFieldByLowercaseName("ext_one") == nullptr);
  CHECK(m->FindExtensionByLowercaseName("ext_one")->number() == 100);
  CHECK(m->FindExtensionByCamelcaseName("extOne")->number() == 100);
  // foo_bar fails on two counts: it belongs to a field, and it is not a camel-case name.
  CHECK(m->FindExtensionByCamelcaseName("foo_bar") == nullptr);
  CHECK(file->FindExtensionByCamelcaseName("topExt")->number() == 101);
  // The file answers only for extensions declared at its top level; ext_one is declared inside a
  // message.
  CHECK(file->FindExtensionByLowercaseName("ext_one") == nullptr);
}

TEST_CASE("printable names of extensions") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("set.proto");
  proto.set_package("pkg");
  DescriptorProto* set = AddMessage(&proto, "Set");
  // The special printable name depends on the extended message using the message set format, so
  // this option is needed for the checks below.
  set->mutable_options()->set_message_set_wire_format(true);
  AddRange(set, 4, 1000);
  DescriptorProto* item = AddMessage(&proto, "Item");
  // Both extensions extend Set and have the type Item; they differ in where they are declared.
  // item_ext sits inside the message that is its type, so it goes by that type's name.
  AddExtension(item->add_extension(), "item_ext", 5, ".pkg.Set", FDP::TYPE_MESSAGE, ".pkg.Item");
  AddExtension(proto.add_extension(), "loose", 6, ".pkg.Set", FDP::TYPE_MESSAGE, ".pkg.Item");
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const Descriptor* set_type = file->message_type(0);
  const FieldDescriptor* item_ext = file->message_type(1)->extension(0);
  const FieldDescriptor* loose = file->extension(0);
  CHECK(item_ext->PrintableNameForExtension() == "pkg.Item");
  CHECK(loose->PrintableNameForExtension() == "pkg.loose");
  // The lookup has to undo the naming: pkg.Item names a message, and the extension of Set declared
  // inside that message is returned.
  CHECK(pool.FindExtensionByPrintableName(set_type, "pkg.Item") == item_ext);
  CHECK(pool.FindExtensionByPrintableName(set_type, "pkg.loose") == loose);
  // pkg.Set is a message too, but it declares no extension of Set, so there is nothing to return.
  CHECK(pool.FindExtensionByPrintableName(set_type, "pkg.Set") == nullptr);
  // The name exists, but loose extends Set and not Item, so the extended type passed in must match
  // as well.
  CHECK(pool.FindExtensionByPrintableName(file->message_type(1), "pkg.loose") == nullptr);
}

TEST_CASE("location paths and source locations") {
  DescriptorPool pool;
  FileDescriptorProto proto = ShopFile();
  // message 0 field 1; message 0 nested 1; the file-level extension; enum value 1 of Color;
  // method 0; a two-element span; a five-element span.
  const struct {
    // A path alternates a field number of the record with an index: in {4, 0, 2, 1}, 4 is the
    // file's message list and 2 the message's field list. A span holds start line, start column,
    // end line and end column, and the end line is left out when it equals the start line.
    std::vector<int> path;
    std::vector<int> span;
  } locations[] = {
      {{4, 0, 2, 1}, {10, 2, 15}}, {{4, 0, 3, 1}, {3, 4, 5, 6}},    {{7, 0}, {1, 1, 1}},
      {{5, 0, 2, 1}, {1, 2}},      {{6, 0, 2, 0}, {1, 2, 3, 4, 5}},
  };
  for (const auto& l : locations) {
    SourceCodeInfo_Location* location = proto.mutable_source_code_info()->add_location();
    for (int p : l.path) location->add_path(p);
    for (int s : l.span) location->add_span(s);
  }
  // Only location 0 gets comments, the one that belongs to bar_baz.
  proto.mutable_source_code_info()->mutable_location(0)->set_leading_comments(" lead\n");
  proto.mutable_source_code_info()->mutable_location(0)->add_leading_detached_comments(" gone\n");
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  const Descriptor* msg = file->message_type(0);

  std::vector<int> path;
  msg->field(1)->GetLocationPath(&path);
  CHECK(path == std::vector<int>{4, 0, 2, 1});
  SourceLocation where;
  // The same where object is passed to the later calls too, so the values must be checked before
  // the next call.
  REQUIRE(msg->field(1)->GetSourceLocation(&where));
  CHECK(where.start_line == 10);
  // The span has three elements, 10, 2 and 15, so the end line is taken from the start line and 15
  // is the end column.
  CHECK(where.end_line == 10);
  CHECK(where.start_column == 2);
  CHECK(where.end_column == 15);
  CHECK(where.leading_comments == " lead\n");
  CHECK(where.leading_detached_comments == std::vector<std::string>{" gone\n"});
  REQUIRE(msg->nested_type(1)->GetSourceLocation(&where));
  // With four elements, 3, 4, 5 and 6, the end line is read from the span itself.
  CHECK(where.end_line == 5);
  CHECK(where.end_column == 6);
  CHECK(file->extension(0)->GetSourceLocation(&where));
  // A location exists for these paths, but a span must have three or four elements, so the call
  // reports failure as if there were none.
  CHECK_FALSE(file->enum_type(0)->value(1)->GetSourceLocation(&where));  // two elements
  CHECK_FALSE(file->service(0)->method(0)->GetSourceLocation(&where));   // five elements
  CHECK_FALSE(msg->field(0)->GetSourceLocation(&where));                 // no location

  // The lambdas run while the table is being initialised, and each starts with an empty vector, so
  // the table holds finished paths.
  const struct {
    std::vector<int> expected;
    std::vector<int> actual;
  } paths[] = {
      {{4, 0, 6, 0},
       [&] {
         std::vector<int> p;
         msg->extension(0)->GetLocationPath(&p);
         return p;
       }()},
      {{4, 0, 8, 0},
       [&] {
         std::vector<int> p;
         msg->oneof_decl(0)->GetLocationPath(&p);
         return p;
       }()},
      {{4, 0, 2, 7},
       [&] {
         std::vector<int> p;
         // Field 7 is choice_b. Its path uses the index 7, not its number 9, and goes through the
         // message although the field belongs to a oneof.
         msg->field(7)->GetLocationPath(&p);
         return p;
       }()},
      {{4, 0, 4, 0, 2, 2},
       [&] {
         std::vector<int> p;
         // An enum value's path goes through its enum: message 0, enum 0, value 2. Its full name
         // leaves the enum out, but its path does not.
         msg->enum_type(0)->value(2)->GetLocationPath(&p);
         return p;
       }()},
      {{4, 0, 5, 0},
       [&] {
         std::vector<int> p;
         msg->extension_range(0)->GetLocationPath(&p);
         return p;
       }()},
      {{6, 0, 2, 0},
       [&] {
         std::vector<int> p;
         file->service(0)->method(0)->GetLocationPath(&p);
         return p;
       }()},
  };
  for (const auto& p : paths) CHECK(p.actual == p.expected);

  // The second build gets its own pool because both records are named shop.proto and define the
  // same symbols.
  DescriptorPool bare_pool;
  const FileDescriptor* bare = internal::TestFileBuilder::Build(&bare_pool, ShopFile());
  REQUIRE(bare != nullptr);
  // Without source info in the record the calls return false, for a message and for the file
  // itself.
  CHECK_FALSE(bare->message_type(0)->GetSourceLocation(&where));
  CHECK_FALSE(bare->GetSourceLocation(&where));
}

TEST_CASE("nested message paths go through every parent") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("deep.proto");
  // A and B only push C to index 2, so that a path which lost the outer index would not pass by
  // being zero.
  AddMessage(&proto, "A");
  AddMessage(&proto, "B");
  DescriptorProto* c = AddMessage(&proto, "C");
  DescriptorProto* inner = AddNested(c, "Inner");
  AddField(inner, "one", 1);
  AddField(inner, "two", 2);
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  std::vector<int> path;
  file->message_type(2)->nested_type(0)->field(1)->GetLocationPath(&path);
  // Read in pairs, this is message 2, nested message 0, field 1, from the outermost parent
  // inwards.
  CHECK(path == std::vector<int>{4, 2, 3, 0, 2, 1});
}

TEST_CASE("a proto2 file writes back the record it was built from") {
  DescriptorPool pool;
  const FileDescriptorProto proto = ShopFile();
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  FileDescriptorProto out;
  file->CopyTo(&out);
  // proto2 is what a missing syntax means, so neither syntax nor edition is written.
  CHECK_FALSE(out.has_syntax());
  CHECK_FALSE(out.has_edition());
  CHECK(out.message_type(0).field(0).has_label());
  // The built field does have a JSON name, but it was derived and not given, so CopyTo leaves it
  // out.
  CHECK_FALSE(out.message_type(0).field(0).has_json_name());
  // Comparing the serialized bytes also catches a field that was set to its default on one side
  // and left unset on the other.
  CHECK(out.SerializeAsString() == proto.SerializeAsString());
}

TEST_CASE("syntax and edition of the written record") {
  const struct {
    const char* syntax;
    Edition edition;
    const char* written_syntax;
    bool has_edition;
  } cases[] = {
      {"", EDITION_UNKNOWN, "", false},
      {"proto2", EDITION_UNKNOWN, "", false},
      {"proto3", EDITION_UNKNOWN, "proto3", false},
      {"editions", EDITION_2023, "editions", true},
  };
  for (const auto& c : cases) {
    CAPTURE(c.syntax);
    DescriptorPool pool;
    FileDescriptorProto proto;
    proto.set_name("s.proto");
    // An empty entry stands for a syntax that is not set, which is the first row; it must come out
    // the same as an explicit proto2.
    if (*c.syntax != 0) proto.set_syntax(c.syntax);
    if (c.has_edition) proto.set_edition(c.edition);
    const FileDescriptor* file = pool.BuildFile(proto);
    REQUIRE(file != nullptr);
    FileDescriptorProto out;
    file->CopyHeadingTo(&out);
    // An unset string reads as empty, so this one comparison serves the rows where no syntax is
    // written.
    CHECK(out.syntax() == c.written_syntax);
    CHECK(out.has_edition() == c.has_edition);
    if (c.has_edition) CHECK(out.edition() == EDITION_2023);
  }
}

TEST_CASE("a proto3 optional field comes back with its flag and its synthetic oneof") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("p3.proto");
  proto.set_syntax("proto3");
  DescriptorProto* m = AddMessage(&proto, "M");
  FieldDescriptorProto* maybe = AddField(m, "maybe", 1);
  // A proto3 optional field needs both the flag and a oneof holding that field alone; index 0
  // refers to _maybe, added just below.
  maybe->set_proto3_optional(true);
  maybe->set_oneof_index(0);
  m->add_oneof_decl()->set_name("_maybe");
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  // The oneof exists in the message but is not a real one, so the count of real ones stays at
  // zero.
  CHECK(file->message_type(0)->real_oneof_decl_count() == 0);
  FileDescriptorProto out;
  file->CopyTo(&out);
  // The write-back must not skip the synthetic oneof, because the field's oneof index would then
  // point at nothing.
  CHECK(out.SerializeAsString() == proto.SerializeAsString());
}

TEST_CASE("an editions file writes required fields as optional and groups as messages") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("e.proto");
  proto.set_package("pkg");
  proto.set_syntax("editions");
  proto.set_edition(EDITION_2023);
  DescriptorProto* m = AddMessage(&proto, "M");
  FieldDescriptorProto* must = AddField(m, "must", 1);
  // In an editions file the requirement is stated by this feature and not by the label.
  must->mutable_options()->mutable_features()->set_field_presence(FeatureSet::LEGACY_REQUIRED);
  // The group type is used on purpose, to see it turned into a message when the file is written.
  // Its nested message G is added on the next line and is resolved when the file is built.
  AddField(m, "grp", 2, FDP::TYPE_GROUP, FDP::LABEL_OPTIONAL, ".pkg.M.G");
  AddNested(m, "G");
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  CHECK(file->message_type(0)->field(0)->is_required());
  FileDescriptorProto out;
  file->CopyTo(&out);
  const FieldDescriptorProto& must_out = out.message_type(0).field(0);
  // The label comes out as optional while is_required() is true for the built field, so the
  // feature checked next is what keeps the requirement in the written record.
  CHECK(must_out.label() == FDP::LABEL_OPTIONAL);
  CHECK(must_out.options().features().field_presence() == FeatureSet::LEGACY_REQUIRED);
  const FieldDescriptorProto& group_out = out.message_type(0).field(1);
  CHECK(group_out.type() == FDP::TYPE_MESSAGE);
  // Only the kind of type changes for the group; it still names the same nested message.
  CHECK(group_out.type_name() == ".pkg.M.G");
  CHECK(out.edition() == EDITION_2023);

  // The same required label in a proto2 file stays required.
  DescriptorPool proto2_pool;
  FileDescriptorProto proto2;
  proto2.set_name("r.proto");
  // The default label of the helper is not used here: the requirement comes from LABEL_REQUIRED,
  // with no feature set.
  AddField(AddMessage(&proto2, "M"), "must", 1, FDP::TYPE_INT32, FDP::LABEL_REQUIRED);
  const FileDescriptor* proto2_file = proto2_pool.BuildFile(proto2);
  REQUIRE(proto2_file != nullptr);
  FieldDescriptorProto field_out;
  proto2_file->message_type(0)->field(0)->CopyTo(&field_out);
  CHECK(field_out.label() == FDP::LABEL_REQUIRED);
}

TEST_CASE("JSON names are written only when asked for, into a record of the same shape") {
  DescriptorPool pool;
  FileDescriptorProto proto = ShopFile();
  // Only foo gets an explicit name, so the output can show given and derived names side by side.
  proto.mutable_message_type(0)->mutable_field(0)->set_json_name("theFoo");
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  FileDescriptorProto out;
  file->CopyTo(&out);
  // CopyTo repeats the name that was given, whereas bar_baz, whose name is only derived, stays
  // without one until the next call.
  CHECK(out.message_type(0).field(0).json_name() == "theFoo");
  CHECK_FALSE(out.message_type(0).field(1).has_json_name());
  // This call adds to an existing record and does not fill an empty one, so CopyTo has to come
  // first. It also goes down into nested messages and file-level extensions.
  file->CopyJsonNameTo(&out);
  CHECK(out.message_type(0).field(1).json_name() == "barBaz");
  CHECK(out.message_type(0).nested_type(1).field(0).json_name() == "key");
  CHECK(out.extension(0).json_name() == "outerExt");

  // A message record of another shape is left as it is; the file still walks on.
  FileDescriptorProto other_shape;
  file->CopyTo(&other_shape);
  // Dropping a field makes the record's field count differ from the descriptor's, so names could
  // no longer be paired by index.
  other_shape.mutable_message_type(0)->mutable_field()->RemoveLast();
  const std::string before = other_shape.message_type(0).SerializeAsString();
  file->CopyJsonNameTo(&other_shape);
  // The whole message is skipped, not just the missing field, so its bytes stay the same. The
  // extension below belongs to the file and still gets its name.
  CHECK(other_shape.message_type(0).SerializeAsString() == before);
  CHECK(other_shape.extension(0).json_name() == "outerExt");
}

TEST_CASE("enum names by number and by name") {
  DescriptorPool pool;
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, ShopFile());
  REQUIRE(file != nullptr);
  const EnumDescriptor* color = file->enum_type(0);
  CHECK(internal::NameOfEnum(color, -1) == "RED");
  // A number without a value gives an empty name and not an error.
  CHECK(internal::NameOfEnum(color, 7).empty());
  // The start value differs from any number in Color, so the result 1 must have come from the
  // call.
  int value = 99;
  CHECK(internal::ParseNamedEnum(color, "BLUE", &value));
  CHECK(value == 1);
  CHECK_FALSE(internal::ParseNamedEnum(color, "PURPLE", &value));
  // A name that is not found leaves the output as it was, here the 1 from BLUE.
  CHECK(value == 1);
}

TEST_CASE("a dense enum's names by number: the first declared value wins, gaps name nothing") {
  FileDescriptorProto proto;
  proto.set_name("dense.schema");
  proto.set_package("pkg");
  // B and ALIAS share the number 3, number 4 is missing, and the values start at 2.
  AddEnumValues(proto.add_enum_type(), "Dense", {{"A", 2}, {"B", 3}, {"ALIAS", 3}, {"D", 5}});
  DescriptorPool pool;
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  const EnumDescriptor* dense = file->enum_type(0);

  // The bounds 1 and 5 are both inclusive, so there are five slots, and slot i stands for number i
  // + 1.
  const std::string** table = internal::MakeDenseEnumCache(dense, 1, 5);
  std::vector<std::string> names;
  // The slots for 1 and 4 point to an empty string and are not null, so they can be read without a
  // test. The names are copied out before the array is freed.
  for (int i = 0; i < 5; ++i) names.push_back(*table[i]);
  // The caller owns the array of pointers and frees it; the strings they point to are not freed
  // here.
  delete[] table;
  CHECK(names == std::vector<std::string>{"", "A", "B", "", "D"});

  // The info record takes a function without captures, so the descriptor has to reach the lambda
  // through a static variable.
  static const EnumDescriptor* shared = nullptr;
  shared = dense;
  // The cache starts out null and the range is 2 to 5, both inclusive.
  internal::DenseEnumCacheInfo info = {{nullptr}, 2, 5, [] { return shared; }};
  // The range is checked first: 6 is too large and gives an empty name without building a table.
  CHECK(internal::NameOfDenseEnumSlow(6, &info).empty());
  CHECK(info.cache.load() == nullptr);  // outside the range nothing is built
  // The first number inside the range builds the table and publishes it in the cache. B is
  // returned for 3 because it is declared before ALIAS.
  CHECK(internal::NameOfDenseEnumSlow(3, &info) == "B");
  const std::string** const published = info.cache.load();
  REQUIRE(published != nullptr);
  // A later build loses to the published table, which stays.
  CHECK(internal::NameOfDenseEnumSlow(5, &info) == "D");
  CHECK(info.cache.load() == published);
  // The published array is freed by hand at the end of the case. The cache still holds its
  // address, so info must not be used after this.
  delete[] published;
}

TEST_CASE("which enum fields keep unnamed numbers, and which strings match a legacy ctype") {
  FileDescriptorProto proto;
  proto.set_name("open.schema");
  proto.set_package("pkg");
  AddEnumValues(proto.add_enum_type(), "E", {{"ZERO", 0}, {"ONE", 1}});
  DescriptorProto* msg = AddMessage(&proto, "M");
  // Enums in a proto2 file are closed, so this field does not keep numbers that have no name.
  AddField(msg, "closed", 1, FieldDescriptorProto::TYPE_ENUM, FieldDescriptorProto::LABEL_OPTIONAL,
           ".pkg.E");
  // The enum is the same closed one; the option on the field alone makes the difference.
  AddField(msg, "opened", 2, FieldDescriptorProto::TYPE_ENUM, FieldDescriptorProto::LABEL_OPTIONAL,
           ".pkg.E")
      ->mutable_options()
      ->set_cc_open_enum(true);
  AddField(msg, "plain", 3, FieldDescriptorProto::TYPE_STRING);
  AddField(msg, "cord", 4, FieldDescriptorProto::TYPE_BYTES)
      ->mutable_options()
      ->set_ctype(FieldOptions::CORD);
  AddField(msg, "piece", 5, FieldDescriptorProto::TYPE_STRING)
      ->mutable_options()
      ->set_ctype(FieldOptions::STRING_PIECE);
  // The copy brings the enum along, and its first value is zero, as proto3 requires. A new file
  // name and package keep the two files from clashing in the one pool.
  FileDescriptorProto open3 = proto;
  open3.set_name("open3.schema");
  open3.set_package("pkg3");
  open3.set_syntax("proto3");
  // The copied messages still refer to .pkg.E, so they are dropped and one field that uses .pkg3.E
  // is added.
  open3.clear_message_type();
  AddField(AddMessage(&open3, "M"), "value", 1, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".pkg3.E");
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(proto);
  const FileDescriptor* file3 = pool.BuildFile(open3);
  REQUIRE(file != nullptr);
  REQUIRE(file3 != nullptr);
  const Descriptor* m = file->message_type(0);
  CHECK_FALSE(internal::CreateUnknownEnumValues(m->FindFieldByName("closed")));
  CHECK(internal::CreateUnknownEnumValues(m->FindFieldByName("opened")));
  // No option is set here: the field is open because its file is proto3.
  CHECK(internal::CreateUnknownEnumValues(file3->message_type(0)->field(0)));

  // The expected numbers are those of the ctype option, and the field without one counts as 0.
  const struct {
    const char* field;
    int ctype;
  } ctypes[] = {{"plain", 0}, {"cord", 1}, {"piece", 2}};
  for (const auto& c : ctypes) {
    CAPTURE(std::string(c.field));
    // Each field is tried against the three numbers, so it must match its own and refuse the other
    // two: cord matches 1 and neither 0 nor 2.
    for (int ctype = 0; ctype < 3; ++ctype) {
      CHECK(internal::IsMatchingCType(m->FindFieldByName(c.field), ctype) == (ctype == c.ctype));
    }
  }
}

}  // namespace descriptor_test
}  // namespace KVTx_proto2
