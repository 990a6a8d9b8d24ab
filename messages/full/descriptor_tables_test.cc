/*
 * Exercises the two-phase block allocator and the lookup tables that built descriptors rest on.
 * PlanArray calls add up totals per region, FinalizePlanning fixes them against a Tables object,
 * and AllocateArray then hands out memory until ExpectConsumed compares what was used with what
 * was planned. The file-plan cases run PlanAllocationSize over a whole record and compare it with
 * the totals of a real build. The later cases query the keys of a finished file: field numbers,
 * parent and name pairs, case-folded names and source paths.
 */
#include "messages/full/descriptor_internal.h"
#include "messages/full/descriptor_test_builder_for_test.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

namespace KVTx_proto2 {
namespace descriptor_tables_test {

using namespace test_records;
using internal::FlatAllocator;
using FDP = FieldDescriptorProto;

TEST_CASE("planning rounds every byte request up to 8") {
  FlatAllocator alloc;
  alloc.PlanArray<int>(3);
  // Three ints need 12 bytes and round up to 16; the five chars that follow take 8 more, giving
  // 24.
  CHECK(alloc.total(0) == 16);
  alloc.PlanArray<char>(5);
  CHECK(alloc.total(0) == 24);
  // Types with a region of their own are counted in objects, not bytes: two strings add 2 to
  // region 1 and one FieldOptions adds 1 to region 6.
  alloc.PlanArray<std::string>(2);
  alloc.PlanArray<FieldOptions>(1);
  CHECK(alloc.total(1) == 2);
  CHECK(alloc.total(6) == 1);
}

TEST_CASE("the allocator's misuse ends the process with its check") {
  // Each lambda breaks a single rule of the plan, finalise, allocate, consume order. Where a
  // Tables object is used it is declared before the allocator, so it is destroyed after it.
  const auto plan_after_finalising = [] {
    DescriptorPool::Tables tables;
    FlatAllocator alloc;
    alloc.PlanArray<int>(1);
    alloc.FinalizePlanning(&tables);
    alloc.PlanArray<int>(1);
  };
  const auto allocate_before_finalising = [] {
    FlatAllocator alloc;
    alloc.PlanArray<int>(1);
    alloc.AllocateArray<int>(1);
  };
  // The request is added to the used count before the check, which is why the message reads 2 vs.
  // 1. The count is kept per type, so the planned int cannot make up for the missing string.
  const auto allocate_past_plan = [] {
    DescriptorPool::Tables tables;
    FlatAllocator alloc;
    alloc.PlanArray<std::string>(1);
    alloc.PlanArray<int>(1);
    alloc.FinalizePlanning(&tables);
    alloc.AllocateArray<std::string>(2);
  };
  // Four ints plan 16 bytes and two ints use 8, so the final comparison reports 16 vs. 8. Using
  // less than planned is an error just as using more is.
  const auto allocate_less_than_planned = [] {
    DescriptorPool::Tables tables;
    FlatAllocator alloc;
    alloc.PlanArray<int>(4);
    alloc.FinalizePlanning(&tables);
    alloc.AllocateArray<int>(2);
    alloc.ExpectConsumed();
  };
  KVT_CHECK_DEATH(plan_after_finalising(), "!has_allocated()");
  // The "Check failed: " prefix matters here: the bare text has_allocated() also occurs in the
  // negated check expected one line earlier.
  KVT_CHECK_DEATH(allocate_before_finalising(), "Check failed: has_allocated()");
  KVT_CHECK_DEATH(allocate_past_plan(), "used <= total_.template Get<TypeToUse>() 2 vs. 1");
  KVT_CHECK_DEATH(allocate_less_than_planned(),
                  "total_.template Get<U>() == used_.template Get<U>() 16 vs. 8");
}

TEST_CASE("a block leaves empty regions null and constructs the others") {
  DescriptorPool::Tables tables;
  FlatAllocator alloc;
  alloc.PlanArray<char>(3);
  alloc.PlanArray<std::string>(2);
  alloc.PlanArray<MessageOptions>(1);
  alloc.FinalizePlanning(&tables);
  // One call takes both planned strings and returns them as an array, so names[1] is the second
  // argument.
  const std::string* names = alloc.AllocateStrings("a", "b");
  CHECK(names[1] == "b");
  // Reading a field of the options shows that the object was constructed and not merely given raw
  // memory.
  MessageOptions* options = alloc.AllocateArray<MessageOptions>(1);
  CHECK_FALSE(options->map_entry());
  // Allocation need not follow the planning order: the chars were planned first and are taken
  // last. Three chars round to 8 bytes in both phases, so the totals agree.
  alloc.AllocateArray<char>(3);
  alloc.ExpectConsumed();
}

// Bytes of the byte region a file's plan takes: the three name blocks of the edge cases.
TEST_CASE("file plans: name blocks and regions") {
  // The first term of field_block is the length of the full name, 7 for M.value and 11 for
  // p.M.foo_bar. The terms after 17 are derived names with one byte more than their length: fooBar
  // adds 7, while Foo adds 4 three times. An explicit JSON name of theFoo adds 7 in the last
  // place.
  const struct {
    const char* package;
    const char* message;
    const char* field;
    const char* json_name;
    int field_block;  // the field's names block, before rounding
  } cases[] = {
      {"", "M", "value", nullptr, 7 + 17},
      {"p", "M", "foo_bar", nullptr, 11 + 17 + 7},
      {"p", "M", "Foo", nullptr, 7 + 17 + 4 + 4 + 4},
      {"p", "M", "foo", "theFoo", 7 + 17 + 4 + 4 + 7},
      {"", "M", "", nullptr, 2 + 17},
  };
  for (const auto& c : cases) {
    CAPTURE(c.field);
    FileDescriptorProto proto;
    proto.set_name("plan.proto");
    proto.set_package(c.package);
    FieldDescriptorProto* field = AddField(AddMessage(&proto, c.message), c.field, 1);
    // A null entry leaves the JSON name unset, so the builder has to derive it; setting an empty
    // string would be a different input.
    if (c.json_name != nullptr) field->set_json_name(c.json_name);
    FlatAllocator alloc;
    internal::PlanAllocationSize(proto, alloc);
    const int package_length = static_cast<int>(std::strlen(c.package));
    // A package adds its own length and a dot: p and M make p.M, 3 characters. With no package
    // there is no dot and the length is 1.
    const int message_full = package_length == 0 ? 1 : package_length + 2;
    // Blocks are rounded one by one before they are summed. For Foo in package p the message block
    // is 3 + 5 = 8 bytes and stays 8, while the field block is 36 and becomes 40.
    const int expected =
        internal::RoundUpTo8(sizeof(FileDescriptor)) + internal::RoundUpTo8(sizeof(Descriptor)) +
        internal::RoundUpTo8(message_full + 5) + internal::RoundUpTo8(sizeof(FieldDescriptor)) +
        internal::RoundUpTo8(c.field_block);
    CHECK(alloc.total(0) == expected);
    CHECK(alloc.total(1) == 2);  // file name and package
    CHECK(alloc.total(3) == 1);  // the file's tables
    // The record sets no options, so regions such as 6, which counts FieldOptions, must stay at
    // zero.
    for (int region = 4; region < internal::kFlatRegionCount; ++region) {
      CHECK(alloc.total(region) == 0);
    }

    // Building takes exactly the plan, and the names read back.
    DescriptorPool pool;
    const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
    REQUIRE(file != nullptr);
    // LastTotals takes no pool or file, so it is read right after the build it describes.
    for (int region = 0; region < internal::kFlatRegionCount; ++region) {
      CHECK(internal::TestFileBuilder::LastTotals()[region] == alloc.total(region));
    }
    const FieldDescriptor* built = file->message_type(0)->field(0);
    CHECK(built->name() == c.field);
    CHECK(built->json_name() ==
          (c.json_name != nullptr ? std::string(c.json_name) : internal::ToJsonName(c.field)));
    CHECK(built->camelcase_name() == internal::ToCamelCase(c.field, true));
  }
}

TEST_CASE("a field default planned only for typed string and bytes fields") {
  FileDescriptorProto proto;
  proto.set_name("d.proto");
  DescriptorProto* m = AddMessage(&proto, "M");
  AddField(m, "s", 1, FDP::TYPE_STRING)->set_default_value("x");
  AddField(m, "b", 2, FDP::TYPE_BYTES)->set_default_value("x");
  AddField(m, "i", 3)->set_default_value("1");
  // This field is made without AddField so that its type stays unset; the planner then cannot tell
  // that the default is text and plans no string for it.
  FieldDescriptorProto* untyped = m->add_field();
  untyped->set_name("u");
  untyped->set_number(4);
  untyped->set_default_value("x");
  FlatAllocator alloc;
  internal::PlanAllocationSize(proto, alloc);
  // Two strings go to the file name and package, the latter counted although it is not set, and
  // two to the defaults of s and b. The default of i adds none.
  CHECK(alloc.total(1) == 2 + 2);
}

TEST_CASE("names longer than 16 bits make no block") {
  DescriptorPool::Tables tables;
  FlatAllocator alloc;
  alloc.PlanArray<char>(64);
  alloc.FinalizePlanning(&tables);
  const std::string long_name(70000, 'a');
  // A length of 70000 does not fit in 16 bits, whose largest value is 65535. The call returns null
  // before taking bytes, so the plan of 64 is still whole for the placeholder.
  CHECK(alloc.CreateDescriptorNames({long_name}, {70000}) == nullptr);
  CHECK(alloc.used(0) == 0);
  // The placeholder drops the oversized name and uses "unknown" for both the short and the full
  // name.
  const internal::DescriptorNames placeholder = alloc.AllocatePlaceholderNames(long_name, 3);
  CHECK(placeholder.full_name() == "unknown");
  CHECK(placeholder.name() == "unknown");
}

TEST_CASE("numbers: runs by index, the rest in the tables") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("numbers.proto");
  DescriptorProto* m = AddMessage(&proto, "M");
  // Numbers 1 to 3 equal their index plus one and form the run. Number 5 sits at index 3, so it
  // has to be found through the tables, and 4 must be found in neither place.
  for (int number : {1, 2, 3, 5}) AddField(m, "f" + std::to_string(number), number);
  // The range starts at 2 so that the extension below lies in a declared range and can only be
  // refused because field 2 holds its number.
  AddRange(m, 2, 100);
  const FileDescriptor* file = internal::TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  const Descriptor* message = file->message_type(0);
  for (int number : {1, 2, 3, 5}) CHECK(message->FindFieldByNumber(number)->number() == number);
  CHECK(message->FindFieldByNumber(4) == nullptr);

  // An extension numbered inside the run is refused by number.
  FileDescriptorProto extending;
  extending.set_name("ext.proto");
  AddExtension(extending.add_extension(), "two", 2, ".M");
  std::string error;
  CHECK(internal::TestFileBuilder::Build(&pool, extending, &error) == nullptr);
  CHECK(error == "extension number is taken");
}

TEST_CASE("symbol keys: parents keep alike short names apart") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("keys.proto");
  proto.set_package("pkg");
  DescriptorProto* m = AddMessage(&proto, "M");
  AddField(m, "same", 1);
  AddEnumValues(m->add_enum_type(), "E", {{"same_value", 0}});
  AddRange(m, 10, 20);
  AddExtension(m->add_extension(), "inner", 10, ".pkg.M");
  AddExtension(proto.add_extension(), "outer", 11, ".pkg.M");
  const FileDescriptor* file = pool.BuildFile(proto);
  REQUIRE(file != nullptr);
  const Descriptor* message = file->message_type(0);
  const EnumValueDescriptor* value = message->enum_type(0)->value(0);

  // An enum value has two keys: with false its parent is the scope around the enum, with true it
  // is the enum itself. Extensions are keyed by where they are declared, not by the message they
  // extend, so outer hangs from the file.
  const struct {
    Symbol symbol;
    const void* parent;
    const char* name;
  } keys[] = {
      {Symbol(message), file, "M"},
      {Symbol(message->field(0)), message, "same"},
      {Symbol::EnumValue(value, false), message, "same_value"},
      {Symbol::EnumValue(value, true), message->enum_type(0), "same_value"},
      {Symbol(message->extension(0)), message, "inner"},
      {Symbol(file->extension(0)), file, "outer"},
  };
  for (const auto& k : keys) {
    CAPTURE(k.name);
    CHECK(k.symbol.parent_name_key().first == k.parent);
    CHECK(k.symbol.parent_name_key().second == k.name);
    CHECK(k.symbol.GetFile() == file);
  }
  CHECK(Symbol::EnumValue(value, true).enum_value_descriptor() == value);
  CHECK(Symbol::EnumValue(value, false).full_name() == "pkg.M.same_value");
  CHECK(Symbol::Package(file).full_name() == "pkg");
  // Only the form keyed by the surrounding scope has a full name. The form keyed by the enum and
  // the empty symbol both end the process.
  KVT_CHECK_DEATH(Symbol::EnumValue(value, true).full_name(), "Check failed: false");
  KVT_CHECK_DEATH(Symbol().full_name(), "Check failed: false");

  // An enum value collides with a nested message of the same name under one message.
  FileDescriptorProto clash;
  // The value Same is also entered under Outer, where the nested message already holds that name,
  // so the build must fail.
  clash.set_name("clash.proto");
  DescriptorProto* outer = AddMessage(&clash, "Outer");
  AddNested(outer, "Same");
  AddEnumValues(outer->add_enum_type(), "E", {{"Same", 0}});
  std::string error;
  CHECK(internal::TestFileBuilder::Build(&pool, clash, &error) == nullptr);

  // The field query finds neither extension, nor any field of another message.
  const FileDescriptorTables& tables = file->tables();
  // The nested-symbol query returns whatever sits under the parent, extensions included; the field
  // query filters that result, so inner is visible to one and not to the other.
  CHECK(tables.FindFieldByName(message, "same") == message->field(0));
  CHECK(tables.FindFieldByName(message, "inner") == nullptr);
  CHECK(tables.FindNestedSymbol(message, "inner").field_descriptor() == message->extension(0));
  CHECK(tables.FindNestedSymbol(file, "outer").field_descriptor() == file->extension(0));
}

TEST_CASE("case-insensitive keys fold case and take '.' as '_'") {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Foo.Bar", "foo_bar", true},
      {"FOO.BAR", "foo.bar", true},
      {"foo_bar", "foo_baz", false},
      {"foo", "foo_", false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.a);
    CHECK(CaseInsensitiveComparison()(c.a, c.b) == c.equal);
    // A hash set needs equal keys to hash alike. Unequal keys may still collide, so their hashes
    // are not compared.
    if (c.equal) CHECK(CaseInsensitiveHash()(c.a) == CaseInsensitiveHash()(c.b));
  }
  KVTx_corex::flat_hash_set<std::string, CaseInsensitiveHash, CaseInsensitiveComparison> names;
  names.insert("pkg.Msg");
  CHECK(names.count("PKG_msg") == 1);
}

TEST_CASE("source locations are found by their exact path; an empty path is a key too") {
  SourceCodeInfo info;
  // The path {4, 0} occurs twice, at indexes 1 and 3, to show which entry a repeated path yields.
  for (const std::vector<int>& path : {std::vector<int>{}, {4, 0}, {4, 0, 2, 1}, {4, 0}}) {
    SourceCodeInfo_Location* location = info.add_location();
    for (int p : path) location->add_path(p);
  }
  FileDescriptorTables tables;
  CHECK(tables.GetSourceLocation({}, &info) == &info.location(0));
  CHECK(tables.GetSourceLocation({4, 0}, &info) == &info.location(3));  // the later one
  CHECK(tables.GetSourceLocation({4, 0, 2, 1}, &info) == &info.location(2));
  // A prefix of a stored path is no match. The query for {40} guards against keys joined without a
  // separator, where {4, 0} and {40} would both read 40.
  CHECK(tables.GetSourceLocation({4}, &info) == nullptr);
  CHECK(tables.GetSourceLocation({40}, &info) == nullptr);
}

}  // namespace descriptor_tables_test
}  // namespace KVTx_proto2
