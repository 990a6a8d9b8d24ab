/*
 * Builds small schema records into descriptor pools and checks what the pools then answer, mostly
 * by pointer identity. Two shared records feed many of the cases: a base file, and a second file
 * that refers to its message and extends it, so the second has to be built where the first can be
 * found. Some cases run a whole build, while others drive a pool's tables directly through
 * check-points, rollback and interning. The rest cover feature defaults, resolution on first use,
 * threads, memoised results, the memory estimate and loading from a fallback database. Where a
 * pool refers to an underlay or a database, the latter is declared first and so destroyed last.
 */
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_internal.h"
#include "messages/full/descriptor_test_builder_for_test.h"
#include "messages/full/descriptor_test_records_for_test.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_pool_test {

using namespace test_records;
using internal::TestFileBuilder;
using FDP = FieldDescriptorProto;

// pkg.Base with an extension range, its enum, a oneof, a service, and two extensions of Base.
FileDescriptorProto BaseFile() {
  FileDescriptorProto file;
  file.set_name("base.proto");
  file.set_package("pkg");
  DescriptorProto* base = AddMessage(&file, "Base");
  AddField(base, "id", 1)->set_oneof_index(0);
  base->add_oneof_decl()->set_name("which");
  // Gives Base room for the extension numbers the cases use: 102 to 105, and 110 in the rollback
  // case. Lookup by number depends on this range, as the case of a message without ranges shows.
  AddRange(base, 100, 1000);
  AddEnumValues(file.add_enum_type(), "Level", {{"LOW", 0}, {"HIGH", 1}});
  // Declared with the higher number first, so extension(0) is 105 and extension(1) is 103. A
  // listing in number order can thus be told from one in declaration order.
  AddExtension(file.add_extension(), "base_five", 105, ".pkg.Base");
  AddExtension(file.add_extension(), "base_three", 103, ".pkg.Base");
  ServiceDescriptorProto* service = file.add_service();
  service->set_name("Api");
  MethodDescriptorProto* method = service->add_method();
  method->set_name("Call");
  method->set_input_type(".pkg.Base");
  method->set_output_type(".pkg.Base");
  return file;
}

// pkg.Over, which refers to pkg.Base, and two more extensions of Base.
FileDescriptorProto OverFile() {
  FileDescriptorProto file;
  file.set_name("over.proto");
  file.set_package("pkg");
  // The import makes base.proto's types and extendee visible to this file; base.proto must already
  // be in the pool or its underlay when this record is built eagerly.
  file.add_dependency("base.proto");
  AddField(AddMessage(&file, "Over"), "base", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL,
           ".pkg.Base");
  // The numbers 104 and 102 interleave with base.proto's 105 and 103. Sorting per pool and sorting
  // over both pools therefore give different lists: 102, 104, 103, 105 against 102, 103, 104, 105.
  AddExtension(file.add_extension(), "over_four", 104, ".pkg.Base");
  AddExtension(file.add_extension(), "over_two", 102, ".pkg.Base");
  return file;
}

TEST_CASE("lookups try the pool's own tables, then the underlay") {
  // Must stay declared before the pool built over it: locals are destroyed in reverse order, and
  // the upper pool refers to this one's descriptors.
  DescriptorPool underlay;
  const FileDescriptor* base = underlay.BuildFile(BaseFile());
  REQUIRE(base != nullptr);
  DescriptorPool pool(&underlay);
  std::string error;
  const FileDescriptor* over = TestFileBuilder::Build(&pool, OverFile(), &error);
  REQUIRE_MESSAGE(over != nullptr, error);
  const Descriptor* base_type = base->message_type(0);
  // The cross-link has to reach the underlay's own object. A copy in the upper pool would have the
  // same name but break code that compares descriptors by address.
  CHECK(over->message_type(0)->field(0)->message_type() == base_type);
  CHECK(over->dependency(0) == base);

  CHECK(pool.FindFileByName("over.proto") == over);
  CHECK(pool.FindFileByName("base.proto") == base);
  // Sight goes one way: the upper pool sees the lower one's files, and the lower pool knows
  // nothing of what is built above it.
  CHECK(underlay.FindFileByName("over.proto") == nullptr);
  CHECK(pool.FindFileContainingSymbol("pkg.Over.base") == over);
  CHECK(pool.FindFileContainingSymbol("pkg.Base.which") == base);
  CHECK(pool.FindFileContainingSymbol("pkg.Nothing") == nullptr);
  CHECK(pool.InternalIsFileLoaded("over.proto"));
  // Unlike FindFileByName, which found this file above, the loaded check looks at the pool's own
  // tables and leaves the underlay out.
  CHECK_FALSE(pool.InternalIsFileLoaded("base.proto"));

  // Each finder takes only its own kind.
  CHECK(pool.FindMessageTypeByName("pkg.Base") == base_type);
  CHECK(pool.FindMessageTypeByName("pkg.Over") == over->message_type(0));
  CHECK(pool.FindMessageTypeByName("pkg.Base.id") == nullptr);
  CHECK(pool.FindFieldByName("pkg.Base.id") == base_type->field(0));
  // Fields and extensions share one descriptor class, so the finder has to check which of the two
  // it found. The null here and the one for FindExtensionByName on pkg.Base.id cover both
  // directions.
  CHECK(pool.FindFieldByName("pkg.base_five") == nullptr);
  CHECK(pool.FindExtensionByName("pkg.base_five") == base->extension(0));
  CHECK(pool.FindExtensionByName("pkg.over_two") == over->extension(1));
  CHECK(pool.FindExtensionByName("pkg.Base.id") == nullptr);
  CHECK(pool.FindOneofByName("pkg.Base.which") == base_type->oneof_decl(0));
  CHECK(pool.FindEnumTypeByName("pkg.Level") == base->enum_type(0));
  CHECK(pool.FindEnumValueByName("pkg.HIGH") == base->enum_type(0)->value(1));
  // Enum values are named as siblings of their enum, not as its children: HIGH of pkg.Level is
  // pkg.HIGH. Two enums in one package therefore can't both define HIGH.
  CHECK(pool.FindEnumValueByName("pkg.Level.HIGH") == nullptr);
  CHECK(pool.FindServiceByName("pkg.Api") == base->service(0));
  CHECK(pool.FindMethodByName("pkg.Api.Call") == base->service(0)->method(0));
  CHECK(pool.FindMethodByName("pkg.Api") == nullptr);
  CHECK(underlay.FindMessageTypeByName("pkg.Over") == nullptr);

  // The pool's own extensions in number order, then the underlay's, after what was there.
  const FieldDescriptor* sentinel = base_type->field(0);
  // Starts with an entry already in the vector, the ordinary field numbered 1, to show that the
  // call appends and sorts its own additions without moving or dropping what the caller had.
  std::vector<const FieldDescriptor*> all = {sentinel};
  pool.FindAllExtensions(base_type, &all);
  std::vector<int> numbers;
  for (const FieldDescriptor* field : all) numbers.push_back(field->number());
  CHECK(numbers == std::vector<int>{1, 102, 104, 103, 105});

  CHECK(pool.FindExtensionByNumber(base_type, 104) == over->extension(0));
  CHECK(pool.FindExtensionByNumber(base_type, 103) == base->extension(1));
  // 106 lies inside Base's extension range but nothing defines it, so the answer is null from both
  // the pool and its underlay.
  CHECK(pool.FindExtensionByNumber(base_type, 106) == nullptr);
  // The lock-free variant must follow the underlay too: 103 is defined in the lower pool, not in
  // this one.
  CHECK(pool.InternalFindExtensionByNumberNoLock(base_type, 103) == base->extension(1));
  CHECK(underlay.FindExtensionByNumber(base_type, 104) == nullptr);
}

TEST_CASE("a message without extension ranges has no extension by number") {
  DescriptorPool pool;
  FileDescriptorProto proto;
  proto.set_name("plain.proto");
  AddMessage(&proto, "Plain");
  // Plain declares no range, yet this build accepts the extension. It is then present by name
  // while a lookup by number gives null, so callers can't infer one answer from the other.
  AddExtension(proto.add_extension(), "stray", 5, ".Plain");
  const FileDescriptor* file = TestFileBuilder::Build(&pool, proto);
  REQUIRE(file != nullptr);
  CHECK(pool.FindExtensionByName("stray") != nullptr);
  CHECK(pool.FindExtensionByNumber(file->message_type(0), 5) == nullptr);
  CHECK(pool.InternalFindExtensionByNumberNoLock(file->message_type(0), 5) == nullptr);
}

TEST_CASE("a taken full name fails the build, and the rollback takes all of it back") {
  DescriptorPool pool;
  REQUIRE(pool.BuildFile(BaseFile()) != nullptr);
  FileDescriptorProto clash;
  clash.set_name("clash.proto");
  clash.set_package("pkg");
  AddRange(AddMessage(&clash, "Fresh"), 1, 10);
  AddExtension(clash.add_extension(), "fresh_ext", 110, ".pkg.Base");
  // The clash sits last in the list of messages, behind a message and next to an extension that
  // are valid by themselves. Those must vanish with it, since a build is all or nothing.
  AddMessage(&clash, "Base");  // taken
  std::string error;
  CHECK(TestFileBuilder::Build(&pool, clash, &error) == nullptr);
  CHECK(error == "\"pkg.Base\" is taken");
  CHECK(pool.FindFileByName("clash.proto") == nullptr);
  CHECK(pool.FindMessageTypeByName("pkg.Fresh") == nullptr);
  CHECK(pool.FindExtensionByName("pkg.fresh_ext") == nullptr);
  // Extensions are found by number as well as by name, so the rollback has to clean both indexes.
  // A leftover entry here would point to a descriptor whose build was undone.
  CHECK(pool.FindExtensionByNumber(pool.FindMessageTypeByName("pkg.Base"), 110) == nullptr);
  CHECK(pool.FindMessageTypeByName("pkg.Base") != nullptr);

  // Every name of the failed build is free again.
  clash.mutable_message_type()->RemoveLast();
  // Builds the same record without the duplicate message. It would fail if the first attempt had
  // left the file name, pkg.Fresh or extension 110 behind.
  const FileDescriptor* again = TestFileBuilder::Build(&pool, clash, &error);
  REQUIRE_MESSAGE(again != nullptr, error);
  CHECK(pool.FindMessageTypeByName("pkg.Fresh") == again->message_type(0));
}

TEST_CASE("check-points nest: only the outermost commit keeps the additions for good") {
  DescriptorPool source;
  FileDescriptorProto proto;
  proto.set_name("three.proto");
  for (const char* name : {"A", "B", "C"}) AddMessage(&proto, name);
  const FileDescriptor* file = source.BuildFile(proto);
  REQUIRE(file != nullptr);
  // These symbols wrap descriptors owned by the source pool. The bare tables below merely index
  // them, so undoing an addition drops the entry and leaves the descriptor alive for the next
  // check.
  const Symbol a(file->message_type(0));
  const Symbol b(file->message_type(1));
  const Symbol c(file->message_type(2));

  // Every rollback takes the deferred validation, because checks queued for a file must go when
  // the file does. The test framework enters the case anew for each subcase, so each starts with
  // an empty queue.
  DescriptorPool::DeferredValidation deferred(&source);
  SUBCASE("an inner commit is undone by the outer rollback") {
    DescriptorPool::Tables tables;
    tables.AddCheckpoint();
    CHECK(tables.AddSymbol("A", a));
    CHECK(tables.AddFile(file));
    // The file's queued checks leave with it (the validation would end the process otherwise).
    deferred.ValidateFeatureLifetimes(
        file, {&FeatureSet::default_instance(), nullptr, file->name(), file->name()});
    tables.AddCheckpoint();
    CHECK(tables.AddSymbol("B", b));
    CHECK(tables.AllocateBytes(24) != nullptr);
    // Commits the inner check-point, which merely hands B over to the outer one: B can still be
    // found, but it now belongs to what the outer rollback undoes.
    tables.ClearLastCheckpoint();
    CHECK(tables.FindSymbol("B") == b);
    tables.RollbackToLastCheckpoint(deferred);
    CHECK(tables.FindSymbol("A").IsNull());
    CHECK(tables.FindSymbol("B").IsNull());
    CHECK(tables.FindFile("three.proto") == nullptr);
  }
  SUBCASE("an inner rollback keeps what came before it") {
    DescriptorPool::Tables tables;
    tables.AddCheckpoint();
    CHECK(tables.AddSymbol("A", a));
    tables.AddCheckpoint();
    CHECK(tables.AddSymbol("B", b));
    // Adding a taken name returns false and must leave no trace in the inner check-point. If the
    // failed attempt were recorded, the rollback below would remove the A that was added before
    // it.
    CHECK_FALSE(tables.AddSymbol("A", a));
    tables.RollbackToLastCheckpoint(deferred);
    CHECK(tables.FindSymbol("A") == a);
    CHECK(tables.FindSymbol("B").IsNull());
    // Closes the last open check-point, so A is now permanent. The next check-point starts after
    // it, which is why the rollback of C can't reach A.
    tables.ClearLastCheckpoint();
    // Committed: a later rollback leaves it.
    tables.AddCheckpoint();
    CHECK(tables.AddSymbol("C", c));
    tables.RollbackToLastCheckpoint(deferred);
    CHECK(tables.FindSymbol("A") == a);
    CHECK(tables.FindSymbol("C").IsNull());
  }
  SUBCASE("a rollback frees the blocks made since its check-point") {
    DescriptorPool::Tables tables;
    tables.AddCheckpoint();
    internal::FlatAllocator alloc;
    // The allocator is used in two phases: every array is planned first, then FinalizePlanning
    // obtains the memory from the tables, and after that arrays can be handed out.
    alloc.PlanArray<std::string>(3);
    alloc.PlanArray<char>(40);
    alloc.FinalizePlanning(&tables);
    // A string of 100 characters is too long for the usual in-object buffer, so it holds heap
    // memory. The rollback must run the string destructors besides freeing the block; a leak
    // checker would show the difference.
    alloc.AllocateArray<std::string>(3)[2].assign(100, 'x');  // heap memory of its own
    // A request for zero bytes gives null rather than a unique pointer, so null from this call
    // does not mean failure.
    CHECK(tables.AllocateBytes(0) == nullptr);
    std::memset(tables.AllocateBytes(16), 1, 16);
    tables.RollbackToLastCheckpoint(deferred);
  }
}

TEST_CASE("a pool's own feature defaults: checked, refused once it builds, used by its builds") {
  const FeatureSetDefaults& built_in = DescriptorPool::generated_pool()->GetFeatureSetDefaults();
  // Fixes the number of entries because the helper below takes the entry at index 2 as the 2023
  // one. A new edition in the library's defaults needs a look at that index.
  REQUIRE(built_in.defaults_size() == 4);
  CHECK(DescriptorPool().ResolvesFeaturesForImpl(1000));  // every entry sets the cpp features
  CHECK_FALSE(DescriptorPool().ResolvesFeaturesForImpl(1234));
  CHECK(DescriptorPool().ResolvesFeaturesFor(pb::cpp));

  const auto with_editions = [&built_in](std::initializer_list<Edition> editions, Edition minimum,
                                         Edition maximum) {
    FeatureSetDefaults defaults;
    defaults.set_minimum_edition(minimum);
    defaults.set_maximum_edition(maximum);
    for (const Edition edition : editions) {
      auto* entry = defaults.add_defaults();
      entry->set_edition(edition);
      // Every entry: the built-in 2023 features, but implicit presence.
      *entry->mutable_fixed_features() = built_in.defaults(2).fixed_features();
      *entry->mutable_overridable_features() = built_in.defaults(2).overridable_features();
      // Implicit presence is the one setting that differs from the copied 2023 features. It makes
      // the pool's own defaults recognisable later, in the presence of a built field.
      entry->mutable_overridable_features()->set_field_presence(FeatureSet::IMPLICIT);
    }
    return defaults;
  };
  // Each row breaks one rule and pins the full message. The first shows that the order is strict:
  // 2023 after 2023 is refused although the editions don't decrease.
  const struct {
    const char* what;
    FeatureSetDefaults defaults;
    const char* error;
  } refused[] = {
      {"repeated edition",
       with_editions({EDITION_2023, EDITION_2023}, EDITION_PROTO2, EDITION_2024),
       "Feature set defaults are not strictly increasing.  Edition 2023 is greater than or equal "
       "to edition 2023."},
      {"inverted range", with_editions({EDITION_2023}, EDITION_2024, EDITION_2023),
       "Invalid edition range 2024 to 2023."},
      {"unknown edition", with_editions({EDITION_UNKNOWN}, EDITION_PROTO2, EDITION_2024),
       "Invalid edition UNKNOWN specified."},
  };
  // One pool takes all three refusals and then accepts valid defaults further down, so a refusal
  // neither stores anything nor counts as the start of building.
  DescriptorPool pool;
  for (const auto& c : refused) {
    CAPTURE(std::string(c.what));
    const KVTx_corex::Status status = pool.SetFeatureSetDefaults(c.defaults);
    CHECK(KVTx_corex::IsInvalidArgument(status));
    CHECK(status.message() == c.error);
    // Compares addresses, not contents: without defaults of its own the pool hands out the
    // library's object itself.
    CHECK(&pool.GetFeatureSetDefaults() == &built_in);  // unchanged
  }

  // Defaults whose one entry lacks the cpp features resolve none of them.
  FeatureSetDefaults without_cpp = with_editions({EDITION_2023}, EDITION_PROTO2, EDITION_2024);
  // An entry divides its features into a fixed and an overridable part, and the cpp extension is
  // cleared from both so that no trace of it is left in the entry.
  without_cpp.mutable_defaults(0)->mutable_fixed_features()->ClearExtension(pb::cpp);
  without_cpp.mutable_defaults(0)->mutable_overridable_features()->ClearExtension(pb::cpp);
  DescriptorPool without_cpp_pool;
  REQUIRE(without_cpp_pool.SetFeatureSetDefaults(without_cpp).ok());
  CHECK_FALSE(without_cpp_pool.ResolvesFeaturesFor(pb::cpp));

  REQUIRE(
      pool.SetFeatureSetDefaults(with_editions({EDITION_2023}, EDITION_PROTO2, EDITION_2024)).ok());
  // One entry instead of the library's four shows that the pool now answers with its own defaults.
  CHECK(pool.GetFeatureSetDefaults().defaults_size() == 1);
  CHECK(pool.ResolvesFeaturesFor(pb::cpp));
  FileDescriptorProto file;
  file.set_name("implicit.schema");
  file.set_package("pkg");
  file.set_syntax("editions");
  file.set_edition(EDITION_2023);
  // The field is added without any feature setting, so its presence is decided by the edition's
  // defaults alone: explicit from the library's 2023 entry, implicit from this pool's.
  AddField(AddMessage(&file, "M"), "value", 1);
  const FileDescriptor* built = pool.BuildFile(file);
  REQUIRE(built != nullptr);
  // The pool's defaults, not the library's, decided the field's presence.
  CHECK_FALSE(built->message_type(0)->field(0)->has_presence());

  // These defaults are valid in themselves; the refusal comes from the build above. Its code is
  // FailedPrecondition, where bad contents gave InvalidArgument, so callers can tell wrong timing
  // from wrong data.
  const KVTx_corex::Status late =
      pool.SetFeatureSetDefaults(with_editions({EDITION_2024}, EDITION_PROTO2, EDITION_2024));
  CHECK(KVTx_corex::IsFailedPrecondition(late));
  CHECK(late.message() ==
        "Feature set defaults can't be changed once the pool has started building.");
}

TEST_CASE("equal feature sets are interned as one object") {
  DescriptorPool::Tables tables;
  FeatureSet legacy;
  legacy.set_field_presence(FeatureSet::LEGACY_REQUIRED);
  FeatureSet implicit;
  implicit.set_field_presence(FeatureSet::IMPLICIT);
  // Passes a temporary copy, which keeps the local set usable for the second call. Equal contents
  // must give the same address, so features can be shared between descriptors.
  const FeatureSet* first = tables.InternFeatureSet(FeatureSet(legacy));
  CHECK(tables.InternFeatureSet(FeatureSet(legacy)) == first);
  CHECK(tables.InternFeatureSet(FeatureSet(implicit)) != first);
  // The first pointer must still read correctly after another set was interned, since descriptors
  // keep such pointers for as long as the tables live.
  CHECK(first->field_presence() == FeatureSet::LEGACY_REQUIRED);
}

TEST_CASE("service names come from the fallback database and the underlay, not the pool") {
  DescriptorPool lone;
  REQUIRE(lone.BuildFile(BaseFile()) != nullptr);
  std::vector<std::string> names;
  // The pool holds the service pkg.Api, yet the answer is false and the list stays empty, because
  // this pool has neither a database nor an underlay to ask.
  CHECK_FALSE(lone.FindAllServiceNames(&names));
  CHECK(names.empty());

  SimpleDescriptorDatabase database;
  FileDescriptorProto record;
  record.set_name("svc.proto");
  record.set_package("db");
  record.add_service()->set_name("Remote");
  REQUIRE(database.Add(record));
  DescriptorPool with_database(&database);
  // This pool has no database of its own, so the name can reach it just through the underlay's
  // database. The name arrives qualified by its package: Remote in db becomes db.Remote.
  DescriptorPool above(&with_database);
  CHECK(above.FindAllServiceNames(&names));
  CHECK(names == std::vector<std::string>{"db.Remote"});
}

TEST_CASE("a pool-backed database writes the pool's files back into records") {
  DescriptorPool pool;
  FileDescriptorProto base_record = BaseFile();
  // Source information is added to the record so that the two databases below differ: the default
  // one must leave it out, the one with copy_source_code_info must return it.
  base_record.mutable_source_code_info()->add_location()->add_span(1);
  REQUIRE(pool.BuildFile(base_record) != nullptr);
  REQUIRE(pool.BuildFile(OverFile()) != nullptr);
  DescriptorPoolDatabase database(pool);
  FileDescriptorProto out;
  const struct {
    const char* what;
    bool found;
    const char* file;
  } cases[] = {
      {"file base.proto", true, "base.proto"},
      {"file none.proto", false, ""},
      {"symbol pkg.Over.base", true, "over.proto"},
      {"symbol pkg.Level", true, "base.proto"},
      {"symbol pkg.None", false, ""},
      {"extension 104", true, "over.proto"},
      {"extension 105", true, "base.proto"},
      {"extension 106", false, ""},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    out.Clear();
    // Resets the shared output to a known name before each lookup. A lookup that finds nothing
    // must leave that name in place, and one that succeeds must replace it.
    out.set_name("untouched");
    const std::string_view what(c.what);
    // Each label doubles as input: the first word picks the lookup and the rest is its argument,
    // so "extension 104" asks for the extension of pkg.Base numbered 104.
    const std::string_view argument = what.substr(what.find(' ') + 1);
    bool found = false;
    if (what.starts_with("file")) {
      found = database.FindFileByName(argument, &out);
    } else if (what.starts_with("symbol")) {
      found = database.FindFileContainingSymbol(argument, &out);
    } else {
      found =
          database.FindFileContainingExtension("pkg.Base", std::stoi(std::string(argument)), &out);
    }
    CHECK(found == c.found);
    CHECK(out.name() == (c.found ? c.file : "untouched"));
  }
  REQUIRE(database.FindFileByName("base.proto", &out));
  FileDescriptorProto expected;
  pool.FindFileByName("base.proto")->CopyTo(&expected);
  CHECK(out.SerializeAsString() == expected.SerializeAsString());
  // The record equals what CopyTo writes, and neither carries source information, although the
  // pool kept it from the build, as the second database shows.
  CHECK_FALSE(out.has_source_code_info());
  DescriptorPoolDatabase with_info(pool, {.copy_source_code_info = true});
  REQUIRE(with_info.FindFileByName("base.proto", &out));
  CHECK(out.source_code_info().location_size() == 1);

  std::vector<int> numbers = {7};
  CHECK(database.FindAllExtensionNumbers("pkg.Base", &numbers));
  // The 7 was there before and stays in front. The four numbers come from two files but one pool,
  // so they form a single sorted run, unlike the listing over an underlay.
  CHECK(numbers == std::vector<int>{7, 102, 103, 104, 105});
  numbers.clear();
  // A known message without extensions answers true and adds nothing, while an unknown one answers
  // false. Callers must read the result, not the empty vector, to tell them apart.
  CHECK(database.FindAllExtensionNumbers("pkg.Over", &numbers));
  CHECK(numbers.empty());
  CHECK_FALSE(database.FindAllExtensionNumbers("pkg.None", &numbers));
  std::vector<std::string> names;
  // False here does not mean that there is nothing to list: the pool holds two files and a
  // service. This database does not answer these two listings.
  CHECK_FALSE(database.FindAllFileNames(&names));
  CHECK_FALSE(database.FindAllServiceNames(&names));
}

TEST_CASE("types, imports and method types found on first use") {
  DescriptorPool pool;
  const FileDescriptor* base = pool.BuildFile(BaseFile());
  REQUIRE(base != nullptr);
  FileDescriptorProto proto;
  proto.set_name("lazy.proto");
  proto.set_package("pkg");
  proto.add_dependency("base.proto");
  DescriptorProto* m = AddMessage(&proto, "Lazy");
  AddField(m, "base", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".pkg.Base");
  AddField(m, "high", 2, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".pkg.Level")
      ->set_default_value("HIGH");
  // Level has no value NONE. A lazy build doesn't resolve the enum, so the bad default passes the
  // build and shows up on first use, as the enum's first value.
  AddField(m, "missing", 3, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".pkg.Level")
      ->set_default_value("NONE");
  // Written without the leading dot that the other type names have. Resolution on demand ignores
  // one such dot, so both spellings must find the same enum.
  AddField(m, "plain", 4, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, "pkg.Level");
  ServiceDescriptorProto* service = proto.add_service();
  service->set_name("LazyApi");
  MethodDescriptorProto* method = service->add_method();
  method->set_name("Go");
  method->set_input_type(".pkg.Lazy");
  method->set_output_type(".pkg.Base");
  const FileDescriptor* file = TestFileBuilder::BuildLazily(&pool, proto);
  REQUIRE(file != nullptr);
  const Descriptor* lazy = file->message_type(0);
  const EnumDescriptor* level = base->enum_type(0);

  CHECK(lazy->field(0)->message_type() == base->message_type(0));
  CHECK(lazy->field(0)->enum_type() == nullptr);
  // The default is asked for before the type on purpose of order: it must resolve the enum by
  // itself, without relying on an earlier call to enum_type().
  CHECK(lazy->field(1)->default_value_enum() == level->value(1));
  CHECK(lazy->field(1)->enum_type() == level);
  CHECK(lazy->field(2)->default_value_enum() == level->value(0));  // unknown name: first value
  CHECK(lazy->field(3)->enum_type() == level);
  CHECK(lazy->field(3)->default_value_enum() == level->value(0));
  CHECK(file->dependency(0) == base);
  CHECK(file->service(0)->method(0)->input_type() == lazy);
  CHECK(file->service(0)->method(0)->output_type() == base->message_type(0));

  // A top-level enum of a file without package finds its default without a scope.
  FileDescriptorProto bare;
  bare.set_name("bare.proto");
  AddEnumValues(bare.add_enum_type(), "E", {{"ZERO", 0}, {"FOO", 1}});
  AddField(AddMessage(&bare, "M"), "e", 1, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".E")
      ->set_default_value("FOO");
  const FileDescriptor* bare_file = TestFileBuilder::BuildLazily(&pool, bare);
  REQUIRE(bare_file != nullptr);
  CHECK(bare_file->message_type(0)->field(0)->default_value_enum()->name() == "FOO");
}

TEST_CASE("lookups from many threads share one pool") {
  SimpleDescriptorDatabase database;
  // The empty database is there because this constructor gives the pool its own lock. BuildFile is
  // reserved for pools without a database, so the files go in through the test builder.
  DescriptorPool pool(&database);  // a pool with its own lock
  const FileDescriptor* base = TestFileBuilder::Build(&pool, BaseFile());
  const FileDescriptor* over = TestFileBuilder::Build(&pool, OverFile());
  REQUIRE(base != nullptr);
  REQUIRE(over != nullptr);
  const Descriptor* base_type = base->message_type(0);
  const EnumDescriptor* level = base->enum_type(0);
  // The threads just count mismatches, and the main thread checks the total once they are joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // Cycles through 50 to 56, which Level doesn't define (it has 0 and 1). The four threads
        // ask for the same seven numbers, so they compete to create the same made-up values.
        const int unknown = 50 + i % 7;
        std::vector<const FieldDescriptor*> all;
        pool.FindAllExtensions(base_type, &all);
        const bool right =
            pool.FindMessageTypeByName("pkg.Base") == base_type &&
            pool.FindFileByName("over.proto") == over &&
            pool.FindFileContainingSymbol("pkg.Level") == base &&
            pool.FindExtensionByNumber(base_type, 104) == over->extension(0) &&
            base_type->FindFieldByLowercaseName("id") == base_type->field(0) &&
            base_type->FindFieldByCamelcaseName("id") == base_type->field(0) &&
            level->FindValueByNumberCreatingIfUnknown(unknown)->number() == unknown &&
            all.size() == 4;
        if (!right) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  CHECK(wrong == 0);
  // A made-up value is kept: asking again for 50 must return the same object, not a second one
  // with the same number.
  CHECK(level->FindValueByNumberCreatingIfUnknown(50) ==
        level->FindValueByNumberCreatingIfUnknown(50));
}

TEST_CASE("a memoised projection runs once per descriptor and projection") {
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(BaseFile());
  REQUIRE(file != nullptr);
  const Descriptor* base = file->message_type(0);
  int runs = 0;
  // The pool takes the projection by value, but the counter is captured by reference, so runs made
  // through the copy are counted here.
  auto name_length = [&runs](const Descriptor* d) {
    ++runs;
    return d->full_name().size();
  };
  // The reference points at the value stored in the pool, so it stays valid for the pool's life
  // and its address shows whether a later call reused the entry.
  const size_t& first = pool.MemoizeProjection(base, name_length);
  const size_t& again = pool.MemoizeProjection(base, name_length);
  CHECK(first == 8);  // "pkg.Base"
  CHECK(&first == &again);
  CHECK(runs == 1);
  // Another projection of the same descriptor has its own entry, and so has another descriptor.
  CHECK(pool.MemoizeProjection(base, [](const Descriptor*) { return std::string("other"); }) ==
        "other");
  const EnumDescriptor* level = file->enum_type(0);
  CHECK(pool.MemoizeProjection(level, [](const EnumDescriptor* e) { return e->value_count(); }) ==
        2);
  CHECK(runs == 1);
}

TEST_CASE("threads memoising one projection at once all get the first stored result") {
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(BaseFile());
  REQUIRE(file != nullptr);
  const Descriptor* base = file->message_type(0);
  std::atomic<int> next{0};
  // Each run returns a different number, so threads that compute at the same time hold different
  // results. Equal addresses below can then come just from sharing the one stored result.
  auto numbered = [&next](const Descriptor*) { return next.fetch_add(1); };
  // Sized before the threads start, and each thread writes its own slot, so the vector needs no
  // lock. The thread takes t by value because the loop goes on changing it.
  std::vector<const int*> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] { seen[t] = &pool.MemoizeProjection(base, numbered); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int* result : seen) CHECK(result == seen[0]);
  // Between one and four runs may happen. With three, the numbers 0, 1 and 2 were handed out and
  // next is 3, so whichever was stored is below it.
  CHECK(*seen[0] < next.load());
}

TEST_CASE("the memory estimate of an empty pool is its tables, the well-known names and 256") {
  // Sixteen names of 24-byte slots grow the table to capacity 31: an 8-byte growth word,
  // 31 + 1 + 7 control bytes (groups of 8; rounded up to 48), then 31 slots.
  constexpr size_t kWellKnownArray = 48 + 31 * 24;
  // The array comes to 48 + 744 = 792 bytes, so the estimate is the size of the tables plus 1048.
  // The check is exact: a different slot size or number of well-known names changes it.
  DescriptorPool pool;
  CHECK(pool.GetEstimatedOwnedMemoryBytesSize() ==
        sizeof(DescriptorPool::Tables) + kWellKnownArray + 256);
}

TEST_CASE("the memory estimate grows with a file's strings and option objects") {
  const std::string long_text(1000, 'x');
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table can't capture anything; the long text
    // reaches them as a parameter instead.
    void (*grow)(FileDescriptorProto* file, const std::string& text);
    size_t at_least;
  };
  const Case cases[] = {
      {"a long default value, held on the heap",
       [](FileDescriptorProto* file, const std::string& text) {
         file->mutable_message_type(0)->mutable_field(0)->set_default_value(text);
       },
       long_text.size()},
      {"file options",
       [](FileDescriptorProto* file, const std::string&) {
         file->mutable_options()->set_java_package("p");
       },
       sizeof(FileOptions)},
      {"field options",
       [](FileDescriptorProto* file, const std::string&) {
         file->mutable_message_type(0)->mutable_field(0)->mutable_options()->set_deprecated(true);
       },
       sizeof(FieldOptions)},
  };
  auto make = [] {
    FileDescriptorProto file;
    file.set_name("memory.proto");
    file.set_package("pkg");
    AddField(AddMessage(&file, "M"), "text", 1, FDP::TYPE_STRING);
    return file;
  };
  DescriptorPool plain_pool;
  REQUIRE(plain_pool.BuildFile(make()) != nullptr);
  // The baseline is the same file without any growth. Each case builds into a fresh pool, so the
  // difference comes from its single change.
  const size_t plain = plain_pool.GetEstimatedOwnedMemoryBytesSize();
  CHECK(plain > DescriptorPool().GetEstimatedOwnedMemoryBytesSize());
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileDescriptorProto file = make();
    c.grow(&file, long_text);
    DescriptorPool pool;
    REQUIRE(pool.BuildFile(file) != nullptr);
    const size_t grown = pool.GetEstimatedOwnedMemoryBytesSize();
    CHECK(grown >= plain + c.at_least);
    // The upper bound catches double counting while leaving room for side costs. For the long
    // default the growth must be at least 1000 and less than 3000 bytes.
    CHECK(grown < plain + c.at_least + 2 * long_text.size());
  }
}

// A database that counts the extension listings it is asked for.
class ExtensionListingDatabase : public SimpleDescriptorDatabase {
 public:
  bool FindAllExtensionNumbers(std::string_view extendee, std::vector<int>* output) override {
    // Counts the request before looking at listable, so a refused listing is counted as well; when
    // refused, the output is not touched.
    ++listings;
    return listable && SimpleDescriptorDatabase::FindAllExtensionNumbers(extendee, output);
  }
  int listings = 0;
  bool listable = true;
};

TEST_CASE("all extensions of a message are loaded from the fallback database, listed once") {
  ExtensionListingDatabase database;
  REQUIRE(database.Add(BaseFile()));
  REQUIRE(database.Add(OverFile()));
  DescriptorPool pool(&database);
  const Descriptor* base_type = pool.FindMessageTypeByName("pkg.Base");
  REQUIRE(base_type != nullptr);
  // Finding pkg.Base loaded base.proto alone. Without this precondition the case could not show
  // that listing the extensions is what brings in over.proto.
  REQUIRE_FALSE(pool.InternalIsFileLoaded("over.proto"));

  const auto numbers_of = [&pool, base_type] {
    std::vector<const FieldDescriptor*> all;
    pool.FindAllExtensions(base_type, &all);
    std::vector<int> numbers;
    for (const FieldDescriptor* field : all) numbers.push_back(field->number());
    return numbers;
  };
  SUBCASE("a database that lists them") {
    // base.proto's own two, then over.proto's, which only the listing brought in.
    CHECK(numbers_of() == std::vector<int>{102, 103, 104, 105});
    CHECK(pool.InternalIsFileLoaded("over.proto"));
    CHECK(numbers_of() == std::vector<int>{102, 103, 104, 105});
    // Two calls but one listing: after a successful answer the pool serves the extendee from its
    // own tables.
    CHECK(database.listings == 1);
  }
  SUBCASE("a database that cannot list them is asked again") {
    database.listable = false;
    CHECK(numbers_of() == std::vector<int>{103, 105});
    CHECK(numbers_of() == std::vector<int>{103, 105});
    // A refused listing is not remembered, so each of the two calls asks the database again.
    // Meanwhile the callers still get the extensions already loaded, 103 and 105.
    CHECK(database.listings == 2);
    CHECK_FALSE(pool.InternalIsFileLoaded("over.proto"));
  }
}

}  // namespace descriptor_pool_test
}  // namespace KVTx_proto2
