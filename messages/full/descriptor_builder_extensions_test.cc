/*
 * Builds small schema records into fresh pools and compares the complete report text with what is
 * expected, so a missing, extra or reordered report fails a case. The first test covers what a
 * range says about itself. The next two build an extendee file and then a second file extending
 * it, under a chosen enforcement level. The last two put declarations supplied by a host object in
 * place of ones written in the range. Pools are configured before their first build, and the
 * extendee file must build without reports before the extending file is tried.
 */
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_builder_extensions_test {

using namespace test_records;
using FDP = FieldDescriptorProto;
using Collector = DescriptorPool::ErrorCollector;
using Level = DescriptorPool::ExtDeclEnforcementLevel;
using Declaration = ExtensionRangeOptions_Declaration;

// Errors and warnings as "element|LOCATION|text" lines.
class Recorder : public Collector {
 public:
  void RecordError(std::string_view, std::string_view element, const Message*,
                   ErrorLocation location, std::string_view text) override {
    // Errors and warnings share one string, in the order they arrive, so the comparisons check the
    // order of the reports too.
    all += std::string(element) + "|" + std::string(ErrorLocationName(location)) + "|" +
           std::string(text) + "\n";
  }
  void RecordWarning(std::string_view, std::string_view element, const Message*,
                     ErrorLocation location, std::string_view text) override {
    // The prefix keeps a warning from passing for an error with the same text. None of the
    // expected strings here contains it, so an unexpected warning fails the case.
    all += "warning " + std::string(element) + "|" + std::string(ErrorLocationName(location)) +
           "|" + std::string(text) + "\n";
  }
  std::string all;
};

// Returns what was reported, or an empty string if nothing was. The descriptor that the build
// returns is dropped, so callers judge a build by its reports alone.
std::string Build(DescriptorPool& pool, const FileDescriptorProto& file) {
  Recorder recorder;
  pool.BuildFileCollectingErrors(file, &recorder);
  return recorder.all;
}

FileDescriptorProto File(std::string_view name, std::string_view package) {
  FileDescriptorProto file;
  file.set_name(name);
  file.set_package(package);
  // Extension ranges belong to proto2; proto3 does not let a message declare them.
  file.set_syntax("proto2");
  return file;
}

// The end is exclusive, as in descriptor records generally: 10 and 20 cover the numbers 10 to 19.
// The returned range belongs to the message, and callers go on to attach declarations, metadata or
// a verification state to it.
DescriptorProto_ExtensionRange* Range(DescriptorProto* m, int start, int end) {
  DescriptorProto_ExtensionRange* range = m->add_extension_range();
  range->set_start(start);
  range->set_end(end);
  return range;
}

// An empty name or type leaves the field unset instead of storing an empty string. The cases about
// incomplete declarations rely on this, and the returned pointer lets a caller add the reserved or
// repeated flag.
Declaration* Declare(DescriptorProto_ExtensionRange* range, int number, std::string_view full_name,
                     std::string_view type) {
  Declaration* d = range->mutable_options()->add_declaration();
  d->set_number(number);
  if (!full_name.empty()) d->set_full_name(full_name);
  if (!type.empty()) d->set_type(type);
  return d;
}

// Gives the range's options a metadata entry, the alternative to listing declarations. The caller
// may add a type and full name through the result.
ExtensionRangeOptions_Metadata* Metadata(DescriptorProto_ExtensionRange* range,
                                         std::string_view name) {
  ExtensionRangeOptions_Metadata* metadata = range->mutable_options()->mutable_metadata();
  metadata->set_name(name);
  return metadata;
}

TEST_CASE("extension ranges check the declarations and metadata they carry") {
  const std::string declared_twice = "p.M|NUMBER|Extension declaration number 15 is declared "
                                     "multiple times.\n";
  const std::string both_field_and_extension =
      "p.M.taken|NAME|Field name \"taken\" is declared as both a field and an extension.\n";
  // Each closure adds ranges to a message that already has a field and a reserved name, and the
  // errors string is the entire expected output, empty for a valid message.
  struct Case {
    const char* what;
    std::function<void(DescriptorProto*)> ranges;
    std::string errors;
  };
  // In the first row the exclusive end matters: the largest number is 536870911, so 536870912
  // would be the last valid end, while kMaxNumber + 2 gives 536870913 and takes in one number too
  // many.
  const Case cases[] = {
      {"range past the largest field number",
       [](DescriptorProto* m) { Range(m, 100, FieldDescriptor::kMaxNumber + 2); },
       "p.M|NUMBER|Extension numbers cannot be greater than 536870911.\n"},
      {"message set ranges reach the int32 maximum",
       [](DescriptorProto* m) {
         m->mutable_options()->set_message_set_wire_format(true);
         // A message set may hold extensions but no ordinary fields, so the field that the loop
         // added before calling this closure has to go.
         m->clear_field();
         Range(m, 4, 2147483647);
       },
       ""},
      {"metadata and declarations together; later ranges not examined",
       [](DescriptorProto* m) {
         DescriptorProto_ExtensionRange* r = Range(m, 100, 101);
         Declare(r, 100, ".p.a", "int32");
         Metadata(r, "a");
         // Number 999 lies outside 200 to 299 and the name has no leading dot, yet neither is
         // expected in the output: the conflict in the first range ends the examination.
         Declare(Range(m, 200, 300), 999, "bad", "int32");
       },
       "p.M|EXTENDEE|p.M cannot declare both `metadata` and `declaration` as extension "
       "declaration for extension #100.\n"},
      {"declarations in an unverified range",
       [](DescriptorProto* m) {
         DescriptorProto_ExtensionRange* r = Range(m, 100, 200);
         Declare(r, 100, ".p.a", "int32");
         // The declaration itself is valid for this range, so the verification state alone causes
         // the report.
         r->mutable_options()->set_verification(ExtensionRangeOptions::UNVERIFIED);
       },
       "p.M|EXTENDEE|Cannot mark the extension range as UNVERIFIED when it has extension(s) "
       "declared.\n"},
      {"numbers outside the range and twice",
       [](DescriptorProto* m) {
         DescriptorProto_ExtensionRange* r = Range(m, 10, 20);
         Declare(r, 15, ".p.a", "int32");
         // The name differs from the one before, so that only the repeated number is reported and
         // not a repeated name as well.
         Declare(r, 15, ".p.b", "int32");
         Declare(r, 25, ".p.c", "int32");
       },
       declared_twice +
           "p.M|NUMBER|Extension declaration number 25 is not in the extension range.\n"},
      {"reserved declaration without name and type; one with a type only",
       [](DescriptorProto* m) {
         DescriptorProto_ExtensionRange* r = Range(m, 10, 20);
         // A reserved declaration may omit both name and type. Number 11 below sets just one of
         // them and is reported despite being reserved, and number 12 omits both without being
         // reserved.
         Declare(r, 10, "", "")->set_reserved(true);
         Declare(r, 11, "", "int32")->set_reserved(true);
         Declare(r, 12, "", "");
       },
       "p.M|EXTENDEE|Extension declaration #11 should have both \"full_name\" and \"type\" "
       "set.\n"
       "p.M|EXTENDEE|Extension declaration #12 should have both \"full_name\" and \"type\" "
       "set.\n"},
      {"names and types need their leading dot",
       [](DescriptorProto* m) {
         DescriptorProto_ExtensionRange* r = Range(m, 10, 20);
         // The type int32 is a scalar name and needs no dot, so only the name is reported here. In
         // the next declaration the name is right and the type foo.Bar is at fault.
         Declare(r, 10, "p.a", "int32");
         Declare(r, 11, ".p.b", "foo.Bar");
         // This name has its leading dot but an empty part between the two dots, hence the
         // different message about identifiers.
         Declare(r, 12, ".p..c", ".foo.Bar");
       },
       "p.M|NAME|\"p.a\" must have a leading dot to indicate the fully-qualified scope.\n"
       "p.M|NAME|\"foo.Bar\" must have a leading dot to indicate the fully-qualified scope.\n"
       "p.M|NAME|\".p..c\" contains invalid identifiers.\n"},
      {"one full name declared by two ranges",
       [](DescriptorProto* m) {
         Declare(Range(m, 10, 20), 10, ".p.ext", "int32");
         DescriptorProto_ExtensionRange* second = Range(m, 20, 30);
         Declare(second, 20, ".p.ext", "int32");
         // Number 99 is outside 20 to 29, but the repeated name just before it stops the checks of
         // this range, so no report about 99 is expected.
         Declare(second, 99, ".p.skipped", "int32");
       },
       ".p.ext|NAME|Extension field name \".p.ext\" is declared multiple times.\n"},
      {"metadata on a range of three numbers",
       [](DescriptorProto* m) { Metadata(Range(m, 10, 13), "wide"); },
       "p.M|OTHER|\"p.M\" declares a metadata on an extension range that is not of size 1.\n"},
      {"metadata naming a reserved name",
       [](DescriptorProto* m) { Metadata(Range(m, 10, 11), "gone"); },
       "gone|NAME|Extension field name \"gone\" is reserved.\n"},
      {"metadata type and full name",
       [](DescriptorProto* m) {
         ExtensionRangeOptions_Metadata* metadata = Metadata(Range(m, 10, 11), "fine");
         // The type is reported for its empty middle part and not for its missing dot, whereas the
         // full name below is reported for the dot. Metadata types may be written without one.
         metadata->set_type("a..b");
         metadata->set_full_name("p.fine");
       },
       "p.M|NAME|\"a..b\" contains invalid identifiers.\n"
       "p.M|NAME|\"p.fine\" must have a leading dot to indicate the fully-qualified scope.\n"},
      {"metadata naming a field, reported after each range from then on",
       [](DescriptorProto* m) {
         // This name equals that of field 1 in the message. The clash is found in the first range
         // and reported again after the second and third, which gives the same line three times.
         Metadata(Range(m, 10, 11), "taken");
         Range(m, 20, 30);
         Range(m, 30, 40);
       },
       both_field_and_extension + both_field_and_extension + both_field_and_extension},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    FileDescriptorProto file = File("r.proto", "p");
    DescriptorProto* m = AddMessage(&file, "M");
    AddField(m, "taken", 1);
    m->add_reserved_name("gone");
    // Runs after the field and the reserved name are in place, because one closure removes the
    // field and others clash with these names.
    c.ranges(m);
    // A new pool for each case lets them all reuse the same file and message names without
    // colliding.
    DescriptorPool pool;
    CHECK(Build(pool, file) == c.errors);
  }
}

// p.Base with a declared range, a reserved number, a metadata range, an undeclared high range
// and a range that requires declarations without having any.
FileDescriptorProto BaseFile() {
  FileDescriptorProto file = File("base.proto", "p");
  AddMessage(&file, "Foo");
  AddMessage(&file, "Bar");
  DescriptorProto* base = AddMessage(&file, "Base");
  DescriptorProto_ExtensionRange* declared = Range(base, 100, 200);
  Declare(declared, 150, ".q.good", "int32");
  // Marked as repeated, so an optional extension with this number, name and type still fails on
  // its label.
  Declare(declared, 151, ".q.rep", "int32")->set_repeated(true);
  Declare(declared, 152, ".q.typed", ".p.Foo");
  Declare(declared, 153, "", "")->set_reserved(true);
  ExtensionRangeOptions_Metadata* metadata = Metadata(Range(base, 1000, 1001), "meta");
  metadata->set_type("int32");
  metadata->set_full_name(".q.meta");
  // The type is written without its leading dot on purpose: the expected error prints it as
  // \".p.Foo\", with the dot added.
  Metadata(Range(base, 2000, 2001), "meta_typed")->set_type("p.Foo");
  // Straddles the limit at 525000000: its first number, 524999999, needs no declaration, while
  // 525000000 and the numbers after it do.
  Range(base, 524999999, 525000010);
  Range(base, 600, 700)->mutable_options()->set_verification(ExtensionRangeOptions::DECLARATION);
  return file;
}

TEST_CASE("extensions are held to the declarations of the range they use") {
  // Describes one extension of p.Base declared in package q, so the name good becomes q.good and
  // is compared with the declared .q.good. The type name is empty for scalar types.
  struct Case {
    const char* what;
    Level level;
    const char* name;
    int number;
    FDP::Type type;
    const char* type_name;
    FDP::Label label;
    std::string errors;
  };
  const auto opt = FDP::LABEL_OPTIONAL;
  // Most rows change one property of a matching extension. The row for 150 named other, for
  // example, has the right type and label and fails on its name alone. The rows without
  // enforcement show that a declaration mismatch is then ignored while a metadata mismatch is
  // still reported.
  const Case cases[] = {
      {"matches its declaration", Level::kAllExtensions, "good", 150, FDP::TYPE_INT32, "", opt, ""},
      {"optional where repeated is declared", Level::kAllExtensions, "rep", 151, FDP::TYPE_INT32,
       "", opt, "q.rep|EXTENDEE|\"p.Base\" extension field 151 is expected to be repeated.\n"},
      {"another message type", Level::kAllExtensions, "typed", 152, FDP::TYPE_MESSAGE, ".p.Bar",
       opt,
       "q.typed|EXTENDEE|\"p.Base\" extension field 152 is expected to be type \".p.Foo\", not "
       "\".p.Bar\".\n"},
      {"metadata type gets its leading dot", Level::kAllExtensions, "meta_typed", 2000,
       FDP::TYPE_MESSAGE, ".p.Bar", opt,
       "q.meta_typed|EXTENDEE|\"p.Base\" extension field 2000 is expected to be type "
       "\".p.Foo\", not \".p.Bar\".\n"},
      {"another name", Level::kAllExtensions, "other", 150, FDP::TYPE_INT32, "", opt,
       "q.other|EXTENDEE|\"p.Base\" extension field 150 is expected to have field name "
       "\".q.good\", not \".q.other\".\n"},
      {"reserved number", Level::kAllExtensions, "x", 153, FDP::TYPE_INT32, "", opt,
       "q.x|EXTENDEE|Cannot use number 153 for extension field q.x, as it is reserved in the "
       "extension declarations for message p.Base.\n"},
      {"undeclared number of a declaring range", Level::kAllExtensions, "x", 160, FDP::TYPE_INT32,
       "", opt,
       "q.x|EXTENDEE|Missing extension declaration for field q.x with number 160 in extendee "
       "message p.Base. An extension range must declare for all extension fields if its "
       "verification state is DECLARATION or there's any declaration in the range already. "
       "Otherwise, consider splitting up the range.\n"},
      {"undeclared number of a range asking for declarations", Level::kCustomExtensions, "x", 650,
       FDP::TYPE_INT32, "", opt,
       "q.x|EXTENDEE|Missing extension declaration for field q.x with number 650 in extendee "
       "message p.Base. An extension range must declare for all extension fields if its "
       "verification state is DECLARATION or there's any declaration in the range already. "
       "Otherwise, consider splitting up the range.\n"},
      {"high number without declaration", Level::kAllExtensions, "x", 525000000, FDP::TYPE_INT32,
       "", opt,
       "q.x|EXTENDEE|Extension field q.x with number 525000000 does not have a declaration in "
       "the extendee message p.Base, but declarations are required for all extension numbers "
       "at 525000000 and above. See messages/README.md\n"},
      {"just below the high numbers", Level::kAllExtensions, "x", 524999999, FDP::TYPE_INT32, "",
       opt, ""},
      {"not enforced", Level::kNoEnforcement, "rep", 151, FDP::TYPE_INT32, "", opt, ""},
      {"metadata checked even when not enforced", Level::kNoEnforcement, "meta", 1000,
       FDP::TYPE_INT64, "", opt,
       "q.meta|EXTENDEE|\"p.Base\" extension field 1000 is expected to be type \"int32\", not "
       "\"int64\".\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    DescriptorPool pool;
    pool.EnforceExtensionDeclarations(c.level);
    // Stops the case if the extendee file gives any report at this level, since the result for the
    // extending file would then mean nothing.
    REQUIRE(Build(pool, BaseFile()) == "");
    FileDescriptorProto user = File("q.proto", "q");
    user.add_dependency("base.proto");
    FillField(user.add_extension(), c.name, c.number, c.label, c.type, c.type_name)
        ->set_extendee(".p.Base");
    CHECK(Build(pool, user) == c.errors);
  }
}

// The same kind of number without a declaration is an error on p.Base in the test above, at the
// same enforcement level; here the extendee's full name exempts it.
TEST_CASE("high extension numbers of the options messages need no declaration") {
  for (const char* extendee : {"proto2.FieldOptions", "proto2.bridge.MessageSet"}) {
    CAPTURE(std::string(extendee));
    const std::string_view name(extendee);
    // Splits at the last dot, so proto2.bridge.MessageSet gives the package proto2.bridge and the
    // message MessageSet. Splitting at the first dot would build a different full name.
    const size_t dot = name.rfind('.');
    FileDescriptorProto options = File("o.proto", name.substr(0, dot));
    DescriptorProto* m = AddMessage(&options, name.substr(dot + 1));
    // The end is exclusive, so this reaches the largest field number and includes the 530000000
    // used below.
    Range(m, 1000, FieldDescriptor::kMaxNumber + 1);
    DescriptorPool pool;
    pool.EnforceExtensionDeclarations(Level::kAllExtensions);
    REQUIRE(Build(pool, options).empty());
    FileDescriptorProto user = File("u.proto", "u");
    user.add_dependency("o.proto");
    // The extendee also serves as the extension's type, which saves declaring another message.
    // Both names carry a leading dot to be fully qualified.
    AddExtension(user.add_extension(), "x", 530000000, "." + std::string(name), FDP::TYPE_MESSAGE,
                 "." + std::string(name));
    CHECK(Build(pool, user) == "");
  }
}

// The host's declarations for the internal descriptor schema's FieldOptions.
class Declarations : public internal::DescriptorExtensionDeclaration {
 public:
  // A null result means that the host has no declarations for that message. Otherwise the pointer
  // leads into this object, so it must outlive any pool that consults it.
  const Table* Find(std::string_view message_full_name) const override {
    return message_full_name == "proto2.FieldOptions" ? &table : nullptr;
  }
  Table table;
};

// Makes a standalone declaration for the host's table, with the same treatment of empty names and
// types as in Declare, but tied to no range.
Declaration Declared(int number, std::string_view full_name, std::string_view type) {
  Declaration d;
  d.set_number(number);
  if (!full_name.empty()) d.set_full_name(full_name);
  if (!type.empty()) d.set_type(type);
  return d;
}

// The range ends at 529999999, so numbers from 525000000 up to there can be declared, and
// 531000000 falls outside. The range carries no declarations of its own.
FileDescriptorProto DescriptorSchema() {
  FileDescriptorProto file = File("net/proto2/proto/descriptor.proto", "proto2");
  Range(AddMessage(&file, "FieldOptions"), 1000, 530000000);
  return file;
}

TEST_CASE("the descriptor schema's declarations come from the host and are checked") {
  struct Case {
    const char* what;
    std::vector<Declaration> entries;
    std::string errors;
  };
  const std::string element = "proto2.FieldOptions|";
  // The rows also show which checks end the examination. Number 536000000 is outside the range
  // too, but only the public zone is reported; 531000000 is reported for the range and then for
  // its type as well.
  const Case cases[] = {
      {"well formed",
       {Declared(525000001, ".x.a", "int32"), Declared(525000002, ".x.b", ".x.M")},
       ""},
      {"number not positive; later entries not examined",
       {Declared(0, ".x.a", "int32"), Declared(5, ".x.b", "int32")},
       element + "NAME|Descriptor extension declaration must have an extension number >= "
                 "525000000.\n"},
      {"number below the high numbers",
       {Declared(5, ".x.a", "int32")},
       element + "NAME|Descriptor extension declaration must not declare a number smaller than "
                 "525000000.\n"},
      {"number in the public zone",
       {Declared(536000000, ".x.a", "int32")},
       element + "EXTENDEE|Cannot declare extension field .x.a with number 536000000 for "
                 "descriptor message type proto2.FieldOptions, as it falls into the public "
                 "extension declaration zone (from 536000000 to max). See messages/README.md\n"},
      {"outside every range, then a type without its dot",
       {Declared(531000000, ".x.a", "x.M")},
       element +
           "NUMBER|Extension declaration number 531000000 is not in the extension "
           "range(s).\n" +
           element +
           "NAME|Extension declaration #531000000: missing a required leading \".\" "
           "of the type \"x.M\" to indicate the fully-qualified scope.\n"},
      {"a name without its dot",
       {Declared(525000001, "x.a", "int32")},
       element + "NAME|Extension declaration #525000001: missing a required leading \".\" of "
                 "the field name \"x.a\" to indicate the fully-qualified scope.\n"},
      {"a name twice",
       {Declared(525000001, ".x.a", "int32"), Declared(525000002, ".x.a", "int32")},
       element + "NAME|Extension declaration field name \".x.a\" is defined multiple times as "
                 "extension declarations.\n"},
      {"type missing",
       {Declared(525000001, ".x.a", "")},
       element + "NAME|Extension declaration #525000001 should have both \"field_name\" and "
                 "\"type\" set.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // Declared before the pool and therefore destroyed after it, because the pool is handed its
    // address.
    Declarations declarations;
    for (const Declaration& d : c.entries) declarations.table.emplace_back(d.number(), d);
    DescriptorPool pool;
    pool.SetDescriptorExtensionDeclaration(&declarations);
    // Building the schema file is enough to have the host's table checked; no extension is needed.
    CHECK(Build(pool, DescriptorSchema()) == c.errors);
  }
}

TEST_CASE("extensions of the descriptor schema's messages match the host's declarations") {
  Declarations declarations;
  // Has neither name nor type, which is valid only because the next statement marks it as
  // reserved.
  Declaration reserved = Declared(525000003, "", "");
  reserved.set_reserved(true);
  for (const Declaration& d :
       {Declared(525000001, ".u.a", "int32"), Declared(525000002, ".u.b", ".u.M"), reserved}) {
    declarations.table.emplace_back(d.number(), d);
  }
  struct Case {
    const char* name;
    int number;
    FDP::Type type;
    FDP::Label label;
    std::string errors;
  };
  // In the third row the type .u.M matches the declaration for 525000002, but the label and the
  // name do not, and both are reported, label first. The last row uses 2000, which is below
  // 525000000 and needs no declaration.
  const Case cases[] = {
      {"a", 525000001, FDP::TYPE_INT32, FDP::LABEL_OPTIONAL, ""},
      {"a", 525000001, FDP::TYPE_INT64, FDP::LABEL_OPTIONAL,
       "u.a|EXTENDEE|\"proto2.FieldOptions\" extension field 525000001 is expected to be type "
       "\"int32\", not \"int64\".\n"},
      {"a", 525000002, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED,
       "u.a|EXTENDEE|\"proto2.FieldOptions\" extension field 525000002 is expected to be "
       "non-repeated.\n"
       "u.a|EXTENDEE|\"proto2.FieldOptions\" extension field 525000002 is expected to have "
       "field name \".u.b\", not \".u.a\".\n"},
      {"c", 525000003, FDP::TYPE_INT32, FDP::LABEL_OPTIONAL,
       "u.c|EXTENDEE|Cannot use number 525000003 for extension field u.c, as it is reserved in "
       "the extension declarations for descriptor message proto2.FieldOptions.\n"},
      {"d", 525000004, FDP::TYPE_INT32, FDP::LABEL_OPTIONAL,
       "u.d|EXTENDEE|Descriptor extension field u.d with number 525000004 does not have a "
       "declaration in the extendee message proto2.FieldOptions, but declarations are required "
       "for all extension numbers at 525 million and above. See messages/README.md\n"},
      {"e", 2000, FDP::TYPE_INT32, FDP::LABEL_OPTIONAL, ""},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // The name a occurs in three rows, so the number is captured as well to help tell them apart.
    CAPTURE(c.number);
    DescriptorPool pool;
    pool.SetDescriptorExtensionDeclaration(&declarations);
    pool.EnforceExtensionDeclarations(Level::kAllExtensions);
    REQUIRE(Build(pool, DescriptorSchema()) == "");
    FileDescriptorProto user = File("u.proto", "u");
    user.add_dependency("net/proto2/proto/descriptor.proto");
    // Gives the extension of message type its target, .u.M, the type declared for 525000002.
    AddMessage(&user, "M");
    FillField(user.add_extension(), c.name, c.number, c.label, c.type,
              c.type == FDP::TYPE_MESSAGE ? ".u.M" : "")
        ->set_extendee(".proto2.FieldOptions");
    CHECK(Build(pool, user) == c.errors);
  }
}

}  // namespace descriptor_builder_extensions_test
}  // namespace KVTx_proto2
