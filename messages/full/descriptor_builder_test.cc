// Tests of the builder: rebuilds, the file frame, defaults, field and enum checks, cross-links
// and placeholders, JSON name clashes, proto3 and field rules, the UTF-8 restriction, options
// that cannot be resolved; editions and loading from a database have test files of their own.

#include "messages/full/descriptor_builder_for_test.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_internal.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_builder_test {

using namespace descriptor_builder_for_test;

TEST_CASE("weak imports of the C++ API need the empty message in the pool") {
  // Whether the empty message is demanded depends on cc_api_version: unset and 2 both ask for it,
  // 1 does not. The last row shows that having the message in the pool satisfies the demand.
  const struct {
    bool with_empty;
    int api_version;  // 0: unset
    const char* errors;
  } cases[] = {
      {false, 0,
       "weak|IMPORT|To use weak fields in proto2 C++ API, an explicit dependency to "
       "net/proto2/proto/empty.proto must be added.\n"},
      {false, 2,
       "weak|IMPORT|To use weak fields in proto2 C++ API, an explicit dependency to "
       "net/proto2/proto/empty.proto must be added.\n"},
      {false, 1, ""},
      {true, 0, ""},
  };
  for (const auto& c : cases) {
    CAPTURE(c.with_empty);
    CAPTURE(c.api_version);
    DescriptorPool pool;
    FileDescriptorProto dependency = File("dep.proto");
    AddMessage(&dependency, "D");
    REQUIRE(pool.BuildFile(dependency) != nullptr);
    if (c.with_empty) {
      FileDescriptorProto empty = File("empty.proto");
      // The message proto2.Empty is what counts. This file has a shorter name than the path in the
      // error text, and weak.proto does not import it, yet the last row builds.
      empty.set_package("proto2");
      AddMessage(&empty, "Empty");
      REQUIRE(pool.BuildFile(empty) != nullptr);
    }
    FileDescriptorProto file = File("weak.proto");
    file.add_dependency("dep.proto");
    // A weak dependency is an index into the dependency list, so 0 marks dep.proto, added just
    // before.
    file.add_weak_dependency(0);
    if (c.api_version != 0) file.mutable_options()->set_cc_api_version(c.api_version);
    AddField(AddMessage(&file, "M"), "d", 1, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".pkg.D");
    CHECK(BuildErrors(file, &pool) == c.errors);
  }
}

TEST_CASE("an identical rebuild returns the same file; another record of that name is refused") {
  DescriptorPool pool;
  FileDescriptorProto file = File("a.proto");
  AddField(AddMessage(&file, "M"), "x", 1);
  const FileDescriptor* first = pool.BuildFile(file);
  REQUIRE(first != nullptr);
  // Pointer equality shows that nothing was built a second time; descriptors handed out earlier
  // remain the ones in use.
  CHECK(pool.BuildFile(file) == first);
  // A record without a syntax means proto2, so spelling it out does not make the record a
  // different one.
  file.set_syntax("proto2");
  CHECK(pool.BuildFile(file) == first);

  FileDescriptorProto other = File("a.proto");
  AddMessage(&other, "Other");
  CHECK(BuildErrors(other, &pool) ==
        "a.proto|OTHER|A file with this name is already in the pool.\n");
  // The refused record must leave no symbols behind, and the file built first must still answer
  // for its own.
  CHECK(pool.FindMessageTypeByName("pkg.Other") == nullptr);
  CHECK(pool.FindMessageTypeByName("pkg.M") == first->message_type(0));
}

TEST_CASE("file frame checks") {
  // 1 + 510 characters make 511, the longest package accepted; the row that appends another q
  // reaches 512 and is refused.
  const std::string long_package = "p" + std::string(510, 'q');
  std::string deep_package = "a";
  // A hundred rounds add a hundred dots, giving 101 components. That is the deepest package
  // accepted, and one more ".a" exceeds it.
  for (int i = 0; i < 100; ++i) deep_package += ".a";
  struct Case {
    const char* what;
    // Applied to a fresh record for f.proto, so a row states only what differs from a file that
    // builds.
    std::function<void(FileDescriptorProto*)> change;
    std::string errors;
  };
  // Errors are compared in full and in order, which also pins where checking carries on after a
  // failure. An unknown syntax, for example, leaves the edition UNKNOWN, and this draws a second
  // error about the minimum edition.
  const Case cases[] = {
      {"unknown syntax", [](FileDescriptorProto* f) { f->set_syntax("proto4"); },
       "f.proto|OTHER|Unrecognized syntax: proto4\n"
       "f.proto|EDITIONS|Edition UNKNOWN is earlier than the minimum supported edition PROTO2\n"},
      {"package of 511 bytes", [&](FileDescriptorProto* f) { f->set_package(long_package); }, ""},
      {"package of 512 bytes", [&](FileDescriptorProto* f) { f->set_package(long_package + "q"); },
       long_package + "q|NAME|Package name is too long\n"},
      {"100 dots", [&](FileDescriptorProto* f) { f->set_package(deep_package); }, ""},
      {"101 dots", [&](FileDescriptorProto* f) { f->set_package(deep_package + ".a"); },
       deep_package + ".a|NAME|Exceeds Maximum Package Depth\n"},
      {"bad package component", [](FileDescriptorProto* f) { f->set_package("a.b-c"); },
       "a.b-c|NAME|\"b-c\" is not a valid identifier.\n"},
      {"import listed twice, one missing",
       [](FileDescriptorProto* f) {
         // The file is not in the pool, so each listing reports it as not loaded, and the second
         // listing is reported as a repeat as well: three errors from two lines.
         f->add_dependency("dep.proto");
         f->add_dependency("dep.proto");
       },
       "dep.proto|IMPORT|Import \"dep.proto\" has not been loaded.\n"
       "dep.proto|IMPORT|Import \"dep.proto\" was listed twice.\n"
       "dep.proto|IMPORT|Import \"dep.proto\" has not been loaded.\n"},
      {"public index out of range", [](FileDescriptorProto* f) { f->add_public_dependency(0); },
       "f.proto|OTHER|Invalid public dependency index.\n"},
      {"duplicate message",
       [](FileDescriptorProto* f) {
         AddMessage(f, "M");
         AddMessage(f, "M");
       },
       "pkg.M|NAME|\"M\" is already defined in \"pkg\".\n"},
      {"name not an identifier", [](FileDescriptorProto* f) { AddMessage(f, "a b"); },
       "pkg.a b|NAME|\"a b\" is not a valid identifier.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = File("f.proto");
    c.change(&file);
    CHECK(BuildErrors(file) == c.errors);
  }
}

TEST_CASE("a record of another file's symbol names that file") {
  DescriptorPool pool;
  FileDescriptorProto a = File("a.proto");
  AddMessage(&a, "M");
  REQUIRE(pool.BuildFile(a) != nullptr);
  FileDescriptorProto b = File("b.proto");
  AddMessage(&b, "M");
  CHECK(BuildErrors(b, &pool) == "pkg.M|NAME|\"pkg.M\" is already defined in file \"a.proto\".\n");
  // Here the package itself is pkg.M. Files may share a package name, as a.proto and b.proto share
  // pkg, but a package cannot take the name of a message, and the text says so.
  FileDescriptorProto c = File("c.proto", "pkg.M");
  CHECK(BuildErrors(c, &pool) ==
        "pkg.M|NAME|\"pkg.M\" is already defined (as something other than a package) in file "
        "\"a.proto\".\n");
}

// The scalar defaults, as stored or refused.
TEST_CASE("default values") {
  struct Case {
    FDP::Type type;
    const char* text;
    uint64_t bits;  // the stored value's bits; unused when refused
    bool ok;
  };
  // Integers follow the C prefixes, so 0x10 is 16 and 010 is 8. 4294967296 is 2^32, whose low 32
  // bits are all zero, so cutting it to 32 bits would yield a plausible 0; it has to be refused
  // instead. A double behaves differently: 1e500 is too large and is stored as infinity rather
  // than refused.
  const Case cases[] = {
      {FDP::TYPE_INT32, "0x10", 16, true},
      {FDP::TYPE_INT32, "010", 8, true},
      {FDP::TYPE_INT32, "-2147483648", 0x80000000u, true},
      {FDP::TYPE_INT32, "12abc", 0, false},
      {FDP::TYPE_INT32, "", 0, false},
      {FDP::TYPE_INT32, "4294967296", 0, false},
      {FDP::TYPE_INT32, "2147483648", 0, false},
      {FDP::TYPE_INT64, "99999999999999999999", 0, false},
      {FDP::TYPE_INT64, "-9223372036854775808", 0x8000000000000000u, true},
      {FDP::TYPE_UINT32, "4294967295", 0xFFFFFFFFu, true},
      {FDP::TYPE_UINT32, "4294967296", 0, false},
      {FDP::TYPE_UINT32, "-1", 0, false},
      {FDP::TYPE_UINT64, "-1", 0, false},
      {FDP::TYPE_UINT64, "18446744073709551615", ~uint64_t{0}, true},
      {FDP::TYPE_FLOAT, "nan", 0x7FC00000u, true},
      {FDP::TYPE_FLOAT, "1.5", 0x3FC00000u, true},
      {FDP::TYPE_FLOAT, "1.5x", 0, false},
      {FDP::TYPE_DOUBLE, "-inf", 0xFFF0000000000000u, true},
      {FDP::TYPE_DOUBLE, "1e500", 0x7FF0000000000000u, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CAPTURE(static_cast<int>(c.type));
    DescriptorPool pool;
    FileDescriptorProto file = File("d.proto");
    // The record holds defaults as text whatever the field type; the pool parses them during the
    // build, which is where a bad one is reported.
    AddField(AddMessage(&file, "M"), "f", 1, c.type)->set_default_value(c.text);
    Recorder recorder;
    const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &recorder);
    if (!c.ok) {
      CHECK(built == nullptr);
      CHECK(recorder.All() == "pkg.M.f|DEFAULT_VALUE|Couldn't parse default value \"" +
                                  std::string(c.text) + "\".\n");
      continue;
    }
    REQUIRE(built != nullptr);
    const FieldDescriptor* f = built->message_type(0)->field(0);
    uint64_t bits = 0;
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      // The cast to 32 bits comes first to stop sign extension: -2147483648 gives 0x80000000 as
      // the table expects, where widening it directly would give 0xFFFFFFFF80000000.
      bits = static_cast<uint32_t>(f->default_value_int32());
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      bits = static_cast<uint64_t>(f->default_value_int64());
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      bits = f->default_value_uint32();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      bits = f->default_value_uint64();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // Comparing bits lets the NaN row pass, since NaN == NaN is false, and it would also tell
      // apart values that compare equal, such as 0 and -0.
      bits = std::bit_cast<uint32_t>(f->default_value_float());
      break;
    // Only the double rows are left for this branch; a row of another type needs a case of its
    // own, or the wrong accessor would be called.
    default:
      bits = std::bit_cast<uint64_t>(f->default_value_double());
      break;
    }
    CHECK(bits == c.bits);
  }
}

TEST_CASE("other default and field checks") {
  struct Case {
    const char* what;
    std::function<void(DescriptorProto*)> add;
    const char* errors;
  };
  // Rows with a bad field number expect two errors: one on the field, and one on the message
  // suggesting a number that is free. The bytes row holds a backslash and an x with no hex digits
  // after it, which is an incomplete escape.
  const Case cases[] = {
      {"bool",
       [](DescriptorProto* m) { AddField(m, "f", 1, FDP::TYPE_BOOL)->set_default_value("True"); },
       "pkg.M.f|DEFAULT_VALUE|Boolean default must be true or false.\n"},
      {"bytes",
       [](DescriptorProto* m) { AddField(m, "f", 1, FDP::TYPE_BYTES)->set_default_value("\\x"); },
       "pkg.M.f|DEFAULT_VALUE|Invalid escaping in default value.\n"},
      {"repeated",
       [](DescriptorProto* m) {
         AddField(m, "f", 1, FDP::TYPE_INT32, FDP::LABEL_REPEATED)->set_default_value("1");
       },
       "pkg.M.f|DEFAULT_VALUE|Repeated fields can't have default values.\n"},
      {"enum default of a sibling enum",
       [](DescriptorProto* m) {
         // Values live in the scope around their enum, so pkg.M.A and pkg.M.B are neighbours. B
         // can therefore be found by name from the field, but it belongs to F, and a default must
         // come from the field's own enum.
         AddEnumValues(m->add_enum_type(), "E", {{"A", 0}});
         AddEnumValues(m->add_enum_type(), "F", {{"B", 0}});
         AddField(m, "f", 1, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".pkg.M.E")
             ->set_default_value("B");
       },
       "pkg.M.f|DEFAULT_VALUE|Enum type \"pkg.M.E\" has no value named \"B\".\n"},
      {"number 0", [](DescriptorProto* m) { AddField(m, "f", 0); },
       "pkg.M.f|NUMBER|Field numbers must be positive integers.\n"
       "pkg.M|NUMBER|Suggested field numbers for pkg.M: 1\n"},
      {"number too large", [](DescriptorProto* m) { AddField(m, "f", 536870912); },
       "pkg.M.f|NUMBER|Field numbers cannot be greater than 536870911.\n"
       "pkg.M|NUMBER|Suggested field numbers for pkg.M: 1\n"},
      {"reserved ranges overlap",
       [](DescriptorProto* m) {
         // Range ends are exclusive in the record and inclusive in the text: 1 and 6 print as 1 to
         // 5, 3 and 10 as 3 to 9. The two share 3, 4 and 5.
         auto* a = m->add_reserved_range();
         a->set_start(1);
         a->set_end(6);
         auto* b = m->add_reserved_range();
         b->set_start(3);
         b->set_end(10);
       },
       "pkg.M|NUMBER|Reserved range 3 to 9 overlaps with already-defined range 1 to 5.\n"},
      {"field in a reserved range",
       [](DescriptorProto* m) {
         // Start 2 and end 3 reserve the single number 2. The suggestion is then 1, the lowest
         // number still free.
         auto* r = m->add_reserved_range();
         r->set_start(2);
         r->set_end(3);
         AddField(m, "f", 2);
       },
       "pkg.M.f|NUMBER|Field \"f\" uses reserved number 2.\n"
       "pkg.M|NUMBER|Suggested field numbers for pkg.M: 1\n"},
      {"enum without values", [](DescriptorProto* m) { m->add_enum_type()->set_name("E"); },
       "pkg.M.E|NAME|Enums must contain at least one value.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = File("f.proto");
    c.add(AddMessage(&file, "M"));
    CHECK(BuildErrors(file) == c.errors);
  }
}

TEST_CASE("31 nested messages build, 32 reach the nesting limit") {
  auto chain = [](int depth) {
    FileDescriptorProto file = File("n.proto", "");
    DescriptorProto* message = AddMessage(&file, "M");
    // Starts at 1 because the outer message already counts, so chain(n) holds exactly n messages.
    // They can all be called M, as each sits in its own scope.
    for (int i = 1; i < depth; ++i) message = AddNested(message, "M");
    return file;
  };
  CHECK(BuildErrors(chain(31)).empty());
  std::string innermost = "M";
  // Ends with 32 names joined by dots, the full name of the deepest message. The package is empty,
  // so nothing precedes the first M, and the error falls on that message alone.
  for (int i = 1; i < 32; ++i) innermost += ".M";
  CHECK(BuildErrors(chain(32)) ==
        innermost + "|OTHER|Reached maximum recursion limit for nested messages.\n");
}

TEST_CASE("cross-links name what they could not resolve") {
  // All rows share this pool. Each of them is refused, which keeps the name f.proto free for the
  // next; a row that built would make the one after it fail as a duplicate file.
  DescriptorPool pool;
  FileDescriptorProto hidden = File("hidden.proto", "other");
  AddMessage(&hidden, "Hidden");
  // Present in the pool but not imported by f.proto, which lets the error name the file that
  // defines the type instead of calling it undefined.
  REQUIRE(pool.BuildFile(hidden) != nullptr);
  struct Case {
    const char* what;
    std::function<void(DescriptorProto*)> add;
    const char* errors;
  };
  const Case cases[] = {
      {"missing type",
       [](DescriptorProto* m) {
         AddField(m, "f", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "Nope");
       },
       "pkg.M.f|TYPE|\"Nope\" is not defined.\n"},
      {"type of a file not imported",
       [](DescriptorProto* m) {
         AddField(m, "f", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".other.Hidden");
       },
       "pkg.M.f|TYPE|\"other.Hidden\" seems to be defined in \"hidden.proto\", which is not "
       "imported by \"f.proto\".  To use it here, please add the necessary import.\n"},
      {"inner scope shadows",
       [](DescriptorProto* m) {
         // The first part of the name is searched from the innermost scope outwards and stops at
         // pkg.M.Inner. Deep is then looked for only there, and outer scopes are not tried, hence
         // the advice about a leading dot.
         AddNested(m, "Inner");
         AddField(m, "f", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "Inner.Deep");
       },
       "pkg.M.f|TYPE|\"Inner.Deep\" is resolved to \"pkg.M.Inner.Deep\", which is not defined. "
       "The innermost scope is searched first in name resolution. Consider using a leading "
       "'.'(i.e., \".Inner.Deep\") to start from the outermost scope.\n"},
      {"number used",
       [](DescriptorProto* m) {
         AddField(m, "a", 1);
         AddField(m, "b", 2);
         AddField(m, "c", 3);
         AddField(m, "d", 4);
         AddField(m, "e", 5);
         // Number 3 already belongs to c. With 1 to 5 all taken, the next number offered is 6.
         AddField(m, "f", 3);
       },
       "pkg.M.f|NUMBER|Field number 3 has already been used in \"pkg.M\" by field \"c\". Next "
       "available field number is 6.\n"},
      {"oneof not consecutive",
       [](DescriptorProto* m) {
         m->add_oneof_decl()->set_name("o");
         AddField(m, "a", 1);
         AddField(m, "b", 2)->set_oneof_index(0);
         // c has no oneof index and stands between b and d, which share oneof 0. The error falls
         // on c, the field that splits the group, and not on d.
         AddField(m, "c", 3);
         AddField(m, "d", 4)->set_oneof_index(0);
       },
       "pkg.M.c|TYPE|Fields in the same oneof must be defined consecutively. \"c\" cannot be "
       "defined before the completion of the \"o\" oneof definition.\n"},
      {"extension outside the ranges",
       [](DescriptorProto* m) { AddExtension(m->add_extension(), "x", 5, ".pkg.M"); },
       "pkg.M.x|NUMBER|\"pkg.M\" does not declare 5 as an extension number.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = File("f.proto");
    c.add(AddMessage(&file, "M"));
    CHECK(BuildErrors(file, &pool) == c.errors);
  }
}

TEST_CASE("field number suggestions skip what is taken") {
  FileDescriptorProto file = File("s.proto", "");
  DescriptorProto* m = AddMessage(&file, "M");
  // Leaves 2 and 4 as the gaps below 5. Two fields with bad numbers follow, and two suggestions
  // come back, where the tests with a single bad field get one.
  for (int number : {1, 3, 5}) AddField(m, "f" + std::to_string(number), number);
  AddField(m, "bad", 0);
  AddField(m, "worse", -1);
  const std::string errors = BuildErrors(file);
  // Searched for rather than compared whole, because the text also holds the errors for the two
  // bad numbers.
  CHECK(errors.find("M|NUMBER|Suggested field numbers for M: 2, 4\n") != std::string::npos);
}

TEST_CASE("with unknown dependencies allowed, missing types and imports become placeholders") {
  DescriptorPool pool;
  pool.AllowUnknownDependencies();
  FileDescriptorProto file = File("p.proto");
  file.add_dependency("gone.proto");
  DescriptorProto* m = AddMessage(&file, "M");
  // The leading dot makes the name absolute, so the placeholder's full name is certain. It is
  // split at the last dot into package x.y and message Z.
  AddField(m, "f", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".x.y.Z");
  // Without a leading dot the scope that Color belongs to cannot be known when the type is
  // missing, so its placeholder is marked unqualified.
  AddField(m, "e", 2, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, "Color");
  const FileDescriptor* built = pool.BuildFile(file);
  REQUIRE(built != nullptr);
  CHECK(built->dependency(0)->is_placeholder());
  CHECK(built->dependency(0)->name() == "gone.proto");
  const Descriptor* z = built->message_type(0)->field(0)->message_type();
  CHECK(z->is_placeholder());
  CHECK_FALSE(z->is_unqualified_placeholder());
  CHECK(z->full_name() == "x.y.Z");
  // No real file defines the type, so the placeholder gets a file of its own, named after the full
  // type name.
  CHECK(z->file()->name() == "x.y.Z.placeholder.proto");
  CHECK(z->file()->package() == "x.y");
  const EnumDescriptor* color = built->message_type(0)->field(1)->enum_type();
  CHECK(color->is_unqualified_placeholder());
  // An enum must have at least one value, and a placeholder keeps to that rule by carrying a
  // made-up one.
  REQUIRE(color->value_count() == 1);
  CHECK(color->value(0)->name() == "PLACEHOLDER_VALUE");
}

TEST_CASE("enum values: aliases, open enums and names that clash once stripped") {
  struct Case {
    const char* syntax;
    std::initializer_list<std::pair<const char*, int>> values;
    const char* errors;
  };
  // The hint in the first row is the highest number plus one. In the second the highest is
  // 2147483647, which has no successor in an int32, so the sentence is left out. The proto2 row
  // starting with 1 passes because its enum is closed; proto3 enums are open. In the last two
  // rows, dropping the prefix Foo turns FOO_BAR into BAR, and ignoring underscores makes FOO_
  // equal to FOO.
  const Case cases[] = {
      {"proto2",
       {{"A", 1}, {"B", 1}},
       "pkg.B|NUMBER|\"pkg.B\" uses the same enum value as \"pkg.A\". If this is intended, set "
       "'option allow_alias = true;' to the enum definition. The next available enum value is "
       "2.\n"},
      {"proto2",
       {{"A", 2147483646}, {"B", 2147483647}, {"C", 2147483646}},
       "pkg.C|NUMBER|\"pkg.C\" uses the same enum value as \"pkg.A\". If this is intended, set "
       "'option allow_alias = true;' to the enum definition.\n"},
      {"proto3",
       {{"A", 1}, {"B", 0}},
       "pkg.Foo|NUMBER|The first enum value must be zero for open enums.\n"},
      {"proto2", {{"A", 1}, {"B", 0}}, ""},
      {"proto2",
       {{"FOO_BAR", 0}, {"BAR", 1}},
       "pkg.BAR|NAME|Enum name BAR has the same name as FOO_BAR if you ignore case and strip "
       "out the enum name prefix (if any). (If you are using allow_alias, please assign the same "
       "number to each enum value name.)\n"},
      {"proto2",
       {{"FOO", 0}, {"FOO_", 1}},
       "pkg.FOO_|NAME|Enum name FOO_ has the same name as FOO if you ignore case and strip out "
       "the enum name prefix (if any). (If you are using allow_alias, please assign the same "
       "number to each enum value name.)\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.errors);
    FileDescriptorProto file = File("e.proto");
    file.set_syntax(c.syntax);
    AddEnumValues(file.add_enum_type(), "Foo", c.values);
    CHECK(BuildErrors(file) == c.errors);
  }
}

TEST_CASE("a JSON name clash warns under legacy best effort and errs otherwise") {
  for (const char* syntax : {"proto2", "proto3"}) {
    CAPTURE(syntax);
    FileDescriptorProto file = File("j.proto");
    file.set_syntax(syntax);
    DescriptorProto* m = AddMessage(&file, "M");
    // The default JSON name drops the underscore and capitalizes the next letter, so foo_bar
    // becomes fooBar and meets the second field, whose name is unchanged.
    AddField(m, "foo_bar", 1);
    AddField(m, "fooBar", 2);
    DescriptorPool pool;
    Recorder recorder;
    const FileDescriptor* built = pool.BuildFileCollectingErrors(file, &recorder);
    const std::vector<std::string> expected = {
        "pkg.M|NAME|The default JSON name of field \"fooBar\" (\"fooBar\") conflicts with the "
        "default JSON name of field \"foo_bar\"."};
    // proto2 resolves its JSON format feature to legacy best effort, under which the clash is only
    // a warning and the file still builds; proto3 reports the same text as an error and refuses
    // it.
    const bool legacy = std::string(syntax) == "proto2";
    CHECK((legacy ? recorder.warnings : recorder.errors) == expected);
    CHECK((built != nullptr) == legacy);
  }
}

TEST_CASE("proto3 refuses explicit defaults and extensions of ordinary messages") {
  DescriptorPool pool;
  FileDescriptorProto base = File("base.proto", "base");
  // The range covers number 100, used below, so the extension is valid in every other respect and
  // only the proto3 rule can refuse it.
  AddRange(AddMessage(&base, "Base"), 100, 200);
  REQUIRE(pool.BuildFile(base) != nullptr);

  FileDescriptorProto defaults = File("d.proto");
  defaults.set_syntax("proto3");
  AddField(AddMessage(&defaults, "M"), "d", 1)->set_default_value("1");
  CHECK(BuildErrors(defaults, &pool) ==
        "pkg.M.d|DEFAULT_VALUE|Explicit default values are not allowed in proto3.\n");

  FileDescriptorProto extending = File("x.proto");
  extending.set_syntax("proto3");
  extending.add_dependency("base.proto");
  AddExtension(extending.add_extension(), "x", 100, ".base.Base");
  CHECK(BuildErrors(extending, &pool) ==
        "pkg.x|EXTENDEE|Extensions in proto3 are only allowed for defining options.\n");
}

TEST_CASE("field rules") {
  struct Case {
    const char* what;
    // Takes the file as well as the message, because several rules depend on the syntax, the file
    // options or the file's name.
    std::function<void(FileDescriptorProto*, DescriptorProto*)> add;
    const char* errors;
  };
  // Writes out by hand what map<key, int32> expands to: a nested entry marked map_entry, with key
  // as field 1 and value as field 2, and a repeated field of that type. The pool accepts it only
  // if the entry's name derives from the field's, as FooEntry does from foo; the row pairing bar
  // with FooEntry is refused.
  auto map_of = [](DescriptorProto* m, const char* field, const char* entry, FDP::Type key) {
    DescriptorProto* e = AddNested(m, entry);
    e->mutable_options()->set_map_entry(true);
    AddField(e, "key", 1, key);
    AddField(e, "value", 2);
    AddField(m, field, 1, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, entry);
  };
  const Case cases[] = {
      {"packed string",
       [](FileDescriptorProto*, DescriptorProto* m) {
         AddField(m, "s", 1, FDP::TYPE_STRING, FDP::LABEL_REPEATED)
             ->mutable_options()
             ->set_packed(true);
       },
       "pkg.M.s|TYPE|[packed = true] can only be specified for repeated primitive fields.\n"},
      {"jstype on int32",
       [](FileDescriptorProto*, DescriptorProto* m) {
         AddField(m, "i", 1)->mutable_options()->set_jstype(FieldOptions::JS_STRING);
       },
       "pkg.M.i|TYPE|jstype is only allowed on int64, uint64, sint64, fixed64 or sfixed64 "
       "fields.\n"},
      {"jstype outside its enum on int64",
       [](FileDescriptorProto*, DescriptorProto* m) {
         AddField(m, "i", 1, FDP::TYPE_INT64)
             ->mutable_options()
             ->set_jstype(static_cast<FieldOptions_JSType>(3));
       },
       "pkg.M.i|TYPE|Illegal jstype for int64, uint64, sint64, fixed64 or sfixed64 field: 3\n"},
      {"jstype number on sfixed64",
       [](FileDescriptorProto*, DescriptorProto* m) {
         AddField(m, "i", 1, FDP::TYPE_SFIXED64)
             ->mutable_options()
             ->set_jstype(FieldOptions::JS_NUMBER);
       },
       ""},
      {"internal field option in an ordinary file",
       [](FileDescriptorProto*, DescriptorProto* m) {
         // Asking for the mutable extension is enough to make it present, even with nothing set
         // inside, and presence is what the rule looks at.
         AddField(m, "i", 1)->mutable_options()->MutableExtension(pb::internal_field_options);
       },
       "pkg.M.i|TYPE|InternalFieldOptions not allowed in external files.\n"},
      {"internal field option in the file allowed to use it",
       [](FileDescriptorProto* f, DescriptorProto* m) {
         // Only the file's name differs from the row before, so permission is granted by name.
         // Renaming the file here would bring the error back.
         f->set_name("messages/testdata/internal_options_user.schema");
         AddField(m, "i", 1)->mutable_options()->MutableExtension(pb::internal_field_options);
       },
       ""},
      {"hand-written map entry",
       [&](FileDescriptorProto*, DescriptorProto* m) {
         map_of(m, "foo", "FooEntry", FDP::TYPE_INT32);
       },
       ""},
      {"map entry of another name",
       [&](FileDescriptorProto*, DescriptorProto* m) {
         map_of(m, "bar", "FooEntry", FDP::TYPE_INT32);
       },
       "pkg.M.bar|TYPE|map_entry should not be set explicitly. Use map<KeyType, ValueType> "
       "instead.\n"},
      {"bytes key",
       [&](FileDescriptorProto*, DescriptorProto* m) {
         map_of(m, "foo", "FooEntry", FDP::TYPE_BYTES);
       },
       "pkg.M.foo|TYPE|Key in map fields cannot be float/double, bytes or message types.\n"},
      {"editions: implicit presence on a message field",
       [](FileDescriptorProto* f, DescriptorProto* m) {
         f->set_syntax("editions");
         f->set_edition(EDITION_2023);
         // The field's type is the enclosing message itself, which spares the row a second
         // message.
         AddField(m, "m", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "M")
             ->mutable_options()
             ->mutable_features()
             ->set_field_presence(FeatureSet::IMPLICIT);
       },
       "pkg.M.m|NAME|Message fields can't specify implicit presence.\n"},
      {"editions: required label",
       [](FileDescriptorProto* f, DescriptorProto* m) {
         f->set_syntax("editions");
         f->set_edition(EDITION_2023);
         AddField(m, "r", 1, FDP::TYPE_INT32, FDP::LABEL_REQUIRED);
       },
       "pkg.M.r|NAME|Required label is not allowed under editions.  Use the feature "
       "field_presence = LEGACY_REQUIRED to control this behavior.\n"},
      {"editions: the file option java_string_check_utf8",
       [](FileDescriptorProto* f, DescriptorProto*) {
         f->set_syntax("editions");
         f->set_edition(EDITION_2023);
         f->mutable_options()->set_java_string_check_utf8(true);
       },
       "f.proto|EDITIONS|File option java_string_check_utf8 is not allowed under editions. Use "
       "the (pb.java).utf8_validation feature to control this behavior.\n"},
      {"proto2: the file option java_string_check_utf8",
       [](FileDescriptorProto* f, DescriptorProto*) {
         // The option that the editions row refuses is accepted here, which shows that the rule
         // depends on the syntax and not on the option.
         f->mutable_options()->set_java_string_check_utf8(true);
       },
       ""},
      {"2024: the options that became features, even when set to their defaults",
       [](FileDescriptorProto* f, DescriptorProto* m) {
         f->set_syntax("editions");
         f->set_edition(EDITION_2024);
         // Setting false or an empty string still counts, because the check asks whether the
         // option is present, not what it holds. Each option gives its own error, and the one on
         // the message names it as M, without the package.
         f->mutable_options()->set_java_multiple_files(false);
         f->mutable_options()->set_go_api_flag("");
         m->mutable_options()->set_go_api_flag("OPEN");
       },
       "f.proto|OPTION_NAME|The file option `java_multiple_files` is not supported in editions "
       "2024 and above, which defaults to the feature value of `nest_in_file_class = NO` "
       "(equivalent to `java_multiple_files = true`).\n"
       "f.proto|OPTION_NAME|The file option `go_api_flag` is not supported in editions 2024 and "
       "above, which defaults to the go api_level feature value of `API_OPAQUE`.\n"
       "M|OPTION_NAME|The message option `go_api_flag` is not supported in editions 2024 and "
       "above, which defaults to the go api_level feature value of `API_OPAQUE`.\n"},
      {"a lite file's service with a generic stub option on",
       [](FileDescriptorProto* f, DescriptorProto*) {
         f->mutable_options()->set_optimize_for(FileOptions::LITE_RUNTIME);
         // One stub option switched on is enough for the refusal, as the text asks for both to be
         // false.
         f->mutable_options()->set_java_generic_services(true);
         f->add_service()->set_name("Api");
       },
       "pkg.Api|NAME|Files with optimize_for = LITE_RUNTIME cannot define services unless you "
       "set both options cc_generic_services and java_generic_services to false.\n"},
      {"a lite file's service with both stub options off",
       [](FileDescriptorProto* f, DescriptorProto*) {
         f->mutable_options()->set_optimize_for(FileOptions::LITE_RUNTIME);
         // Only the C++ option is written out. java_generic_services stays unset, and since the
         // file builds, unset counts as off.
         f->mutable_options()->set_cc_generic_services(false);
         f->add_service()->set_name("Api");
       },
       ""},
      {"2023: the same options are still options",
       [](FileDescriptorProto* f, DescriptorProto* m) {
         f->set_syntax("editions");
         f->set_edition(EDITION_2023);
         // Same options as in the 2024 row, now with real values: edition 2023 still accepts them,
         // so the limit lies between the two editions.
         f->mutable_options()->set_java_multiple_files(true);
         f->mutable_options()->set_go_api_flag("OPEN");
         m->mutable_options()->set_go_api_flag("OPEN");
       },
       ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = File("f.proto");
    c.add(&file, AddMessage(&file, "M"));
    CHECK(BuildErrors(file) == c.errors);
  }
}

TEST_CASE("turning enforce_utf8 off is refused by a restricting pool, but for allowed files") {
  // The end of the message is the same for the error and the warning; only the words before it,
  // not allowed or deprecated, tell them apart.
  const std::string advice =
      " and the option is subject to removal. Please remove it if the string field only stores "
      "utf8 data, or change the field type to bytes if the field may contain non-utf8 data. "
      "See: messages/README.md";
  // The same field is used in each row. Without the restriction nothing is reported, with it an
  // ordinary file gets an error, and the file whose name is on the allowed list gets a warning
  // instead.
  const struct {
    bool restrict;
    const char* file;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  } cases[] = {
      {false, "f.proto", {}, {}},
      {true, "f.proto", {"pkg.M.s|TYPE|[enforce_utf8=false] is not allowed" + advice}, {}},
      {true,
       "messages/testdata/legacy_utf8.schema",
       {},
       {"pkg.M.s|TYPE|[enforce_utf8=false] is deprecated" + advice}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.file);
    FileDescriptorProto file = File(c.file);
    AddField(AddMessage(&file, "M"), "s", 1, FDP::TYPE_STRING)
        ->mutable_options()
        ->set_enforce_utf8(false);
    DescriptorPool pool;
    // Has to be set before the build, as the rule is applied while the file is being built.
    pool.RestrictEnforceUtf8(c.restrict);
    Recorder recorder;
    // The file must build exactly when no error is expected, so the allowed file passes in spite
    // of its warning.
    CHECK((pool.BuildFileCollectingErrors(file, &recorder) != nullptr) == c.errors.empty());
    CHECK(recorder.errors == c.errors);
    CHECK(recorder.warnings == c.warnings);
  }
}

TEST_CASE("an option written by name that the pool cannot resolve is refused at its name") {
  FileDescriptorProto file = File("o.proto");
  // A plain name with no value. The name is looked up first, so the missing value is not what gets
  // reported.
  file.mutable_options()->add_uninterpreted_option()->add_name()->set_name_part("x");
  const std::string errors = BuildErrors(file);
  // A position of 0 means the text begins with this prefix, so the first error is the one at the
  // option's name. The wording after it is left open.
  CHECK(errors.find("o.proto|OPTION_NAME|") == 0);
}

}  // namespace descriptor_builder_test
}  // namespace KVTx_proto2
