/*
 * Checks how a DescriptorPool turns options written by name into typed, encoded options while it
 * builds a file. Build loads a record declaring the options messages, then one extending them, and
 * then a user file whose options AddOption wrote; that order matters because each record imports
 * the one before. Accepted options are mostly checked by reading the serialized options back as
 * unknown fields, and refused ones by comparing the text that Errors gathered. Two tests leave
 * that route: the option import test loads the pool itself, and the last one looks up enum values
 * by number and uses no options.
 */
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/unknown_field_set.h"

#include <doctest/doctest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_builder_options_test {

using namespace test_records;

// Flattens each error to element|location|text, so one string comparison checks the wording, the
// order and the number of errors. The file name and the offending message are dropped.
class Errors : public DescriptorPool::ErrorCollector {
 public:
  void RecordError(std::string_view, std::string_view element, const Message*,
                   ErrorLocation location, std::string_view text) override {
    all += std::string(element) + "|" + std::string(ErrorLocationName(location)) + "|" +
           std::string(text) + "\n";
  }
  std::string all;
};

// The options types as a pool sees them when a file imports the descriptor schema.
FileDescriptorProto OptionsSchema() {
  FileDescriptorProto file;
  file.set_name("options.schema");
  // The extensions in CustomOptions name .proto2.FileOptions as the type they extend, so this
  // package and the message names below must stay in step with them.
  file.set_package("proto2");
  DescriptorProto* file_options = AddMessage(&file, "FileOptions");
  // The number has to be the one java_package has in the compiled FileOptions, since a test reads
  // the value back through options().java_package() after the pool encoded it from this record.
  AddField(file_options, "java_package", 1, FieldDescriptorProto::TYPE_STRING);
  AddField(file_options, "deprecated", 23, FieldDescriptorProto::TYPE_BOOL);
  AddField(file_options, "features", 50, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet");
  // The end is exclusive: 536870912 lets in numbers up to 536870911, the largest legal field
  // number. Extensions 1001 to 1009 below need this range, as the pool refuses an extension whose
  // number its extendee does not declare.
  AddRange(file_options, 1000, 536870912);
  DescriptorProto* features = AddMessage(&file, "FeatureSet");
  AddEnumValues(features->add_enum_type(), "FieldPresence",
                {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}, {"IMPLICIT", 2}});
  AddField(features, "field_presence", 1, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.FieldPresence");
  DescriptorProto* field_options = AddMessage(&file, "FieldOptions");
  AddField(field_options, "deprecated", 3, FieldDescriptorProto::TYPE_BOOL);
  AddRange(field_options, 1000, 536870912);
  return file;
}

// Custom options of every value category, extending the file's options.
FileDescriptorProto CustomOptions() {
  FileDescriptorProto file;
  file.set_name("custom.schema");
  file.set_package("opt");
  // Without this import the extendee .proto2.FileOptions would not be visible and none of the
  // option extensions below would link.
  file.add_dependency("options.schema");
  AddEnumValues(file.add_enum_type(), "Level", {{"LOW", 1}, {"HIGH", 2}});
  // Enum values are scoped beside their type, so ELSEWHERE is opt.ELSEWHERE, next to opt.HIGH.
  // That makes it findable from the level option while belonging to the wrong enum, which has an
  // error text of its own.
  AddEnumValues(file.add_enum_type(), "Other", {{"ELSEWHERE", 1}});
  DescriptorProto* inner = AddMessage(&file, "Inner");
  AddField(inner, "n", 1);
  AddField(inner, "tags", 2, FieldDescriptorProto::TYPE_STRING,
           FieldDescriptorProto::LABEL_REPEATED);
  // Numbers 100 to 199 are open for extension, which lets inner_ext take 100 and be written as
  // [opt.inner_ext] inside an aggregate value.
  AddRange(inner, 100, 200);
  AddExtension(file.add_extension(), "inner_ext", 100, ".opt.Inner");
  struct Ext {
    const char* name;
    int number;
    FieldDescriptorProto_Type type;
    const char* type_name;
  };
  const Ext extensions[] = {
      {"i32", 1001, FieldDescriptorProto::TYPE_INT32, ""},
      {"u32", 1002, FieldDescriptorProto::TYPE_UINT32, ""},
      {"s32", 1003, FieldDescriptorProto::TYPE_SINT32, ""},
      {"f", 1005, FieldDescriptorProto::TYPE_FLOAT, ""},
      {"flag", 1006, FieldDescriptorProto::TYPE_BOOL, ""},
      {"level", 1007, FieldDescriptorProto::TYPE_ENUM, ".opt.Level"},
      {"text", 1008, FieldDescriptorProto::TYPE_STRING, ""},
      {"inner", 1009, FieldDescriptorProto::TYPE_MESSAGE, ".opt.Inner"},
  };
  for (const Ext& ext : extensions) {
    AddExtension(file.add_extension(), ext.name, ext.number, ".proto2.FileOptions", ext.type,
                 ext.type_name);
  }
  // Added outside the table because an Ext row carries no label, and this is the one option that
  // may be given several times.
  AddExtension(file.add_extension(), "rep", 1004, ".proto2.FileOptions")
      ->set_label(FieldDescriptorProto::LABEL_REPEATED);
  return file;
}

// Numbers carry a presence flag because 0 is a value in its own right. For the strings null means
// unset, so an empty aggregate still counts as given. Designated initializers must name the
// members in this order.
struct Value {
  const char* identifier = nullptr;
  bool has_positive = false;
  uint64_t positive = 0;
  bool has_negative = false;
  int64_t negative = 0;
  bool has_double = false;
  double number = 0;
  const char* string = nullptr;
  const char* aggregate = nullptr;
};

// Appends one option as written, without interpreting it; the pool does that during the build. The
// flag of a name part says it is an extension, written in parentheses: {{"inner", true}, {"n",
// false}} stands for (inner).n. The order of calls is the index that source locations use.
void AddOption(FileDescriptorProto* file, std::vector<std::pair<std::string, bool>> name,
               const Value& value) {
  UninterpretedOption* option = file->mutable_options()->add_uninterpreted_option();
  for (const auto& [part, is_extension] : name) {
    UninterpretedOption_NamePart* name_part = option->add_name();
    name_part->set_name_part(part);
    name_part->set_is_extension(is_extension);
  }
  if (value.identifier != nullptr) option->set_identifier_value(value.identifier);
  if (value.has_positive) option->set_positive_int_value(value.positive);
  if (value.has_negative) option->set_negative_int_value(value.negative);
  if (value.has_double) option->set_double_value(value.number);
  if (value.string != nullptr) option->set_string_value(value.string);
  if (value.aggregate != nullptr) option->set_aggregate_value(value.aggregate);
}

FileDescriptorProto User() {
  FileDescriptorProto file;
  file.set_name("user.schema");
  // Sharing the package of CustomOptions lets the tests write a bare (i32) and have it resolve to
  // opt.i32.
  file.set_package("opt");
  file.add_dependency("custom.schema");
  return file;
}

struct Built {
  // Null when the build was refused. The descriptor belongs to the pool passed to Build, so that
  // pool must outlive any use of it.
  const FileDescriptor* file;
  std::string errors;
};

// Expects a pool that has no other user.schema yet, because a different record under a name
// already built is refused. Only the errors of the user file are collected; trouble in the two
// schemas ends the test.
Built Build(DescriptorPool* pool, const FileDescriptorProto& user) {
  Errors errors;
  REQUIRE(pool->BuildFile(OptionsSchema()) != nullptr);
  REQUIRE(pool->BuildFile(CustomOptions()) != nullptr);
  const FileDescriptor* file = pool->BuildFileCollectingErrors(user, &errors);
  return {file, errors.all};
}

TEST_CASE("an option import gives its options, not its types") {
  FileDescriptorProto user = User();
  user.set_syntax("editions");
  user.set_edition(EDITION_2024);
  // Drops the ordinary import that User added, so that custom.schema is reached through the option
  // import alone.
  user.clear_dependency();
  user.add_option_dependency("custom.schema");
  AddOption(&user, {{"opt.flag", true}}, {.identifier = "true"});
  DescriptorPool pool;
  REQUIRE(pool.BuildFile(OptionsSchema()) != nullptr);
  REQUIRE(pool.BuildFile(CustomOptions()) != nullptr);
  // doctest runs the test body anew for each subcase, so pool and user start fresh and the field
  // added in the second one never reaches the first.
  SUBCASE("the option alone") {
    Errors errors;
    const FileDescriptor* file = pool.BuildFileCollectingErrors(user, &errors);
    REQUIRE_MESSAGE(file != nullptr, errors.all);
    CHECK(file->option_dependency_count() == 1);
  }
  SUBCASE("a field of a type the option import defines") {
    // opt.Inner is in the pool, yet an option import does not make it usable as a field type, so
    // the lookup fails as it would for a file that was not imported at all.
    AddField(AddMessage(&user, "M"), "inner", 1, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".opt.Inner");
    Errors errors;
    CHECK(pool.BuildFileCollectingErrors(user, &errors) == nullptr);
    CHECK(errors.all.find("\"opt.Inner\" seems to be defined in \"custom.schema\", which is not "
                          "imported by \"user.schema\"") != std::string::npos);
  }
}

TEST_CASE("options written by name are checked against their type and encoded") {
  DescriptorPool pool;
  FileDescriptorProto user = User();
  AddOption(&user, {{"s32", true}}, {.has_negative = true, .negative = -1});
  AddOption(&user, {{"i32", true}}, {.has_negative = true, .negative = -1});
  // The word nan comes as an identifier rather than a double. A float option takes it, while
  // another word such as huge is refused in the table of bad values below.
  AddOption(&user, {{"f", true}}, {.identifier = "nan"});
  AddOption(&user, {{"flag", true}}, {.identifier = "true"});
  AddOption(&user, {{"level", true}}, {.identifier = "HIGH"});
  AddOption(&user, {{"text", true}}, {.string = "hi"});
  AddOption(&user, {{"inner", true}, {"n", false}}, {.has_positive = true, .positive = 7});
  AddOption(&user, {{"java_package", false}}, {.string = "pkg"});
  // A repeated option is written once per element, and the elements must come out in the order
  // written.
  for (uint64_t i : {5, 6, 7}) {
    AddOption(&user, {{"rep", true}}, {.has_positive = true, .positive = i});
  }
  const Built built = Build(&pool, user);
  REQUIRE(built.errors.empty());
  REQUIRE(built.file != nullptr);
  CHECK(built.file->options().java_package() == "pkg");
  // Interpreted options leave the uninterpreted list; anything still there would be an option the
  // pool had not resolved.
  CHECK(built.file->options().uninterpreted_option_size() == 0);

  UnknownFieldSet stored;
  // Parsing the bytes as unknown fields shows each option's number and wire value without needing
  // a generated type for the extensions.
  REQUIRE(stored.ParseFromString(built.file->options().SerializeAsString()));
  std::vector<std::string> seen;
  std::vector<uint64_t> repeated;
  for (int i = 0; i < stored.field_count(); ++i) {
    const UnknownField& field = stored.field(i);
    switch (field.number()) {
    case 1003:
      CHECK(field.varint() == 1);  // zigzag of -1
      break;
    case 1001:
      CHECK(field.varint() == ~uint64_t{0});  // sign-extended to ten bytes
      break;
    case 1005:
      // Compared as bits, because a NaN is unequal even to itself.
      CHECK(field.fixed32() == 0x7FC00000u);
      break;
    case 1006:
      CHECK(field.varint() == 1);
      break;
    case 1007:
      CHECK(field.varint() == 2);
      break;
    case 1008:
      CHECK(field.length_delimited() == "hi");
      break;
    case 1009:
      // The nested message encodes n = 7: tag 1 << 3 | 0 gives 08, followed by the value 07.
      CHECK(field.length_delimited() == std::string("\x08\x07", 2));
      break;
    case 1004:
      repeated.push_back(field.varint());
      break;
    // java_package lands here with number 1; its accessor has already been checked.
    default:
      break;
    }
  }
  CHECK(repeated == std::vector<uint64_t>{5, 6, 7});
  CHECK(built.file->DebugString().find("option java_package = \"pkg\";\n") != std::string::npos);
  CHECK(built.file->DebugString().find("option (.opt.s32) = -1;\n") != std::string::npos);
  CHECK(built.file->DebugString().find("option (.opt.inner) = {\n  n: 7\n};\n") !=
        std::string::npos);
}

TEST_CASE("aggregate option values of types only this pool knows are read as text") {
  struct Case {
    const char* text;
    const char* bytes;  // the stored value of (opt.inner); null when refused
    const char* error;
  };
  // In the first row 08 03 is n = 3, and 12 01 61 is field 2 with length 1 holding "a". In the
  // third, inner_ext has tag 100 << 3 = 800, which as a varint is A0 06, then the value 09. The
  // expected bytes are compared as C strings, so a row cannot contain a zero byte.
  const Case cases[] = {
      {"n: 3 tags: \"a\" tags: \"b\"", "\x08\x03\x12\x01\x61\x12\x01\x62", ""},
      {"", "", ""},
      {"n: 1 [opt.inner_ext]: 9", "\x08\x01\xa0\x06\x09", ""},
      {"m: 1", nullptr,
       "user.schema|OPTION_VALUE|Error while parsing option value for \"inner\": Message type "
       "\"opt.Inner\" has no field named \"m\".\n"},
      {"n: 1 n: 2", nullptr,
       "user.schema|OPTION_VALUE|Error while parsing option value for \"inner\": Non-repeated "
       "field \"n\" is specified multiple times.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    FileDescriptorProto user = User();
    AddOption(&user, {{"inner", true}}, {.aggregate = c.text});
    // Built directly, and loaded from a database by a pool that holds its lock meanwhile.
    DescriptorPool pool;
    const Built built = Build(&pool, user);
    CHECK(built.errors == c.error);
    SimpleDescriptorDatabase database;
    REQUIRE(database.Add(OptionsSchema()));
    REQUIRE(database.Add(CustomOptions()));
    REQUIRE(database.Add(user));
    Errors loaded_errors;
    // The lookup below makes this pool build user.schema and its imports from the database, with
    // errors going to the collector given here. The database and the collector are declared first,
    // so both outlive the pool.
    DescriptorPool loading(&database, &loaded_errors);
    CHECK((loading.FindFileByName("user.schema") == nullptr) == (c.bytes == nullptr));
    CHECK(loaded_errors.all == c.error);
    if (c.bytes == nullptr) {
      CHECK(built.file == nullptr);
      continue;
    }
    REQUIRE(built.file != nullptr);
    UnknownFieldSet stored;
    REQUIRE(stored.ParseFromString(built.file->options().SerializeAsString()));
    // Holds for the empty text too: it stores field 1009 with length zero, not nothing.
    REQUIRE(stored.field_count() == 1);
    CHECK(stored.field(0).number() == 1009);
    CHECK(stored.field(0).length_delimited() == c.bytes);
  }
}

TEST_CASE("options with bad names or values are refused with their texts") {
  struct Case {
    std::vector<std::pair<std::string, bool>> name;
    Value value;
    const char* error;
  };
  // Errors about a value quote the resolved name, as in opt.i32, while errors about a name quote
  // it as written, as in (i32). The first row uses 2147483648, one above the int32 maximum.
  // ELSEWHERE and NOWHERE differ only in that the first exists in a sibling enum, which adds a
  // sentence to the message.
  const Case cases[] = {
      {{{"i32", true}},
       {.has_positive = true, .positive = 2147483648u},
       "user.schema|OPTION_VALUE|Value out of range, -2147483648 to 2147483647, for int32 option "
       "\"opt.i32\".\n"},
      {{{"i32", true}},
       {.has_double = true, .number = 1.5},
       "user.schema|OPTION_VALUE|Value must be integer, from -2147483648 to 2147483647, for int32 "
       "option \"opt.i32\".\n"},
      {{{"u32", true}},
       {.has_negative = true, .negative = -1},
       "user.schema|OPTION_VALUE|Value must be integer, from 0 to 4294967295, for uint32 option "
       "\"opt.u32\".\n"},
      {{{"f", true}},
       {.identifier = "huge"},
       "user.schema|OPTION_VALUE|Value must be number for float option \"opt.f\".\n"},
      {{{"flag", true}},
       {.string = "true"},
       "user.schema|OPTION_VALUE|Value must be identifier for boolean option \"opt.flag\".\n"},
      {{{"level", true}},
       {.identifier = "ELSEWHERE"},
       "user.schema|OPTION_VALUE|Enum type \"opt.Level\" has no value named \"ELSEWHERE\" for "
       "option \"opt.level\". This appears to be a value from a sibling type.\n"},
      {{{"level", true}},
       {.identifier = "NOWHERE"},
       "user.schema|OPTION_VALUE|Enum type \"opt.Level\" has no value named \"NOWHERE\" for "
       "option \"opt.level\".\n"},
      {{{"missing", true}},
       {.identifier = "x"},
       "user.schema|OPTION_NAME|Option \"(missing)\" unknown. Ensure that your proto definition "
       "file imports the proto which defines the option (i.e. via import option after edition "
       "2024).\n"},
      {{{"i32", true}, {"x", false}},
       {.identifier = "x"},
       "user.schema|OPTION_NAME|Option \"(i32)\" is an atomic type, not a message.\n"},
      {{{"inner", true}},
       {.identifier = "x"},
       "user.schema|OPTION_VALUE|Option \"opt.inner\" is a message. To set the entire message, "
       "use syntax like \"inner = { <proto text format> }\". To set fields within it, use syntax "
       "like \"inner.foo = value\".\n"},
      {{{"uninterpreted_option", false}},
       {.identifier = "x"},
       "user.schema|OPTION_NAME|Option must not use reserved name \"uninterpreted_option\".\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.error);
    // A new pool per row keeps one row's files from affecting the next.
    DescriptorPool pool;
    FileDescriptorProto user = User();
    AddOption(&user, c.name, c.value);
    const Built built = Build(&pool, user);
    CHECK(built.file == nullptr);
    CHECK(built.errors == c.error);
  }
}

TEST_CASE("a non-repeated option set twice is refused, also through its enclosing message") {
  DescriptorPool pool;
  FileDescriptorProto user = User();
  AddOption(&user, {{"inner", true}, {"n", false}}, {.has_positive = true, .positive = 1});
  // Both options follow the same path to n, and the error names that whole path, not just the
  // outer option.
  AddOption(&user, {{"inner", true}, {"n", false}}, {.has_positive = true, .positive = 2});
  Built built = Build(&pool, user);
  CHECK(built.errors == "user.schema|OPTION_NAME|Option \"(inner).n\" was already set.\n");

  DescriptorPool lenient;
  // In this mode an option that cannot be found does not refuse the file; it stays in the
  // uninterpreted list, hence the count of 1 below.
  lenient.AllowUnknownDependencies();
  FileDescriptorProto unknown = User();
  AddOption(&unknown, {{"missing", true}}, {.identifier = "x"});
  built = Build(&lenient, unknown);
  REQUIRE(built.file != nullptr);
  CHECK(built.file->options().uninterpreted_option_size() == 1);
}

TEST_CASE("features written by name reach feature resolution") {
  struct Case {
    bool editions;
    std::string errors;
  };
  const Case cases[] = {
      {true, ""},
      {false, "user.schema|EDITIONS|Features are only valid under editions.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.editions);
    DescriptorPool pool;
    FileDescriptorProto user = User();
    if (c.editions) {
      user.set_syntax("editions");
      user.set_edition(EDITION_2023);
    }
    AddField(AddMessage(&user, "M"), "n", 1);
    // Both parts are plain names, so this sets field_presence inside the features message, written
    // features.field_presence.
    AddOption(&user, {{"features", false}, {"field_presence", false}}, {.identifier = "IMPLICIT"});
    const Built built = Build(&pool, user);
    CHECK(built.errors == c.errors);
    if (!c.editions) continue;
    REQUIRE(built.file != nullptr);
    // The features are taken out of the options once they have been resolved, so their effect
    // shows only in the descriptors.
    CHECK(!built.file->options().has_features());
    // A singular int32 has explicit presence by default in edition 2023, so false here proves that
    // the file's IMPLICIT was inherited by the field.
    CHECK(built.file->message_type(0)->field(0)->has_presence() == false);
  }
}

}  // namespace descriptor_builder_options_test
}  // namespace KVTx_proto2

namespace KVTx_proto2 {
namespace descriptor_builder_options_test {

TEST_CASE("source locations of interpreted options move to where their values went") {
  DescriptorPool pool;
  FileDescriptorProto user = User();
  for (uint64_t i : {5, 6, 7}) {
    AddOption(&user, {{"rep", true}}, {.has_positive = true, .positive = i});
  }
  AddOption(&user, {{"i32", true}}, {.has_positive = true, .positive = 1});
  SourceCodeInfo* info = user.mutable_source_code_info();
  // In a FileDescriptorProto, 8 is options and 999 is uninterpreted_option, so {8, 999, i} is the
  // i-th option added above. Indexes 0 to 2 are the elements of rep and 3 is i32. The longer paths
  // point inside an option, at its name parts.
  const std::vector<std::vector<int>> paths = {
      {12}, {8, 999, 0}, {8, 999, 1}, {8, 999, 1, 2}, {8, 999, 2}, {8, 999, 3}, {8, 999, 3, 2, 0}};
  for (const std::vector<int>& path : paths) {
    SourceCodeInfo_Location* location = info->add_location();
    for (int number : path) location->add_path(number);
    // A span on a single line takes three numbers: line, start column and end column.
    for (int span : {0, 0, 1}) location->add_span(span);
  }
  const Built built = Build(&pool, user);
  REQUIRE(built.file != nullptr);
  FileDescriptorProto out;
  built.file->CopySourceCodeInfoTo(&out);
  std::vector<std::vector<int>> moved;
  for (const SourceCodeInfo_Location& location : out.source_code_info().location()) {
    moved.emplace_back(location.path().begin(), location.path().end());
  }
  // Each element of rep gets its own index under 1004, while i32 is singular and ends at 1001. The
  // paths into the options are gone, since those parts no longer exist once interpreted, and {12}
  // lies outside the options and is unchanged.
  CHECK(moved ==
        std::vector<std::vector<int>>{{12}, {8, 1004, 0}, {8, 1004, 1}, {8, 1004, 2}, {8, 1001}});
}

}  // namespace descriptor_builder_options_test
}  // namespace KVTx_proto2

namespace KVTx_proto2 {
namespace descriptor_builder_options_test {

// The enum's block comes from the heap unzeroed: whatever an earlier owner left there must not
// decide which values the number table holds.
TEST_CASE("enum values after a gap in their numbers are found by number") {
  // Which freed block an allocation gets is up to the heap, so many rounds raise the chance that
  // the enum lands on a dirty one.
  for (int round = 0; round < 40; ++round) {
    {
      // Leave high bytes behind in freed blocks of assorted sizes.
      std::vector<std::unique_ptr<char[]>> junk;
      // Covers 64 to 8128 bytes in steps of 64. The blocks are freed together when the scope
      // closes, before the pool allocates anything.
      for (size_t size = 64; size < 8192; size += 64) {
        junk.emplace_back(new char[size]);
        std::memset(junk.back().get(), 0x7F, size);
      }
    }
    FileDescriptorProto record;
    record.set_name("gap.schema");
    // Values 0, 1 and 2 equal their positions, but D sits at position 3 with number 7, so it
    // cannot be found by using the number as an index.
    AddEnumValues(record.add_enum_type(), "Gap", {{"A", 0}, {"B", 1}, {"C", 2}, {"D", 7}});
    DescriptorPool pool;
    const FileDescriptor* file = pool.BuildFile(record);
    REQUIRE(file != nullptr);
    const EnumValueDescriptor* d = file->enum_type(0)->FindValueByNumber(7);
    REQUIRE(d != nullptr);
    CHECK(d->name() == "D");
    CHECK(file->enum_type(0)->FindValueByNumber(2)->name() == "C");
    // 3 is the position of D, so a lookup that mistook positions for numbers would return D here
    // instead of null.
    CHECK(file->enum_type(0)->FindValueByNumber(3) == nullptr);
  }
}

}  // namespace descriptor_builder_options_test
}  // namespace KVTx_proto2
