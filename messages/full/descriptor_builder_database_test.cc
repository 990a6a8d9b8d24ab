// Tests of pools that build from a database: imports loaded on first lookup, lazily built
// imports and types, own tables before the underlay and the database, import cycles, unused
// imports, concurrent loading lookups and generated type names whatever their case.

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
namespace descriptor_builder_database_test {

using namespace descriptor_builder_for_test;

// A database that counts what it is asked.
class CountingDatabase : public DescriptorDatabase {
 public:
  // The count goes up before the call is forwarded, so names the inner database lacks are counted
  // as well.
  bool FindFileByName(std::string_view name, FileDescriptorProto* out) override {
    ++file_asks[std::string(name)];
    return inner.FindFileByName(name, out);
  }
  bool FindFileContainingSymbol(std::string_view name, FileDescriptorProto* out) override {
    ++symbol_asks[std::string(name)];
    return inner.FindFileContainingSymbol(name, out);
  }
  // Extension lookups are passed on without being counted.
  bool FindFileContainingExtension(std::string_view type, int number,
                                   FileDescriptorProto* out) override {
    return inner.FindFileContainingExtension(type, number, out);
  }
  // Public so that tests can add files directly, without touching the counters.
  SimpleDescriptorDatabase inner;
  std::map<std::string, int> file_asks;
  // Reading a count with [] inserts a zero entry for a new name, so a test that checks for an
  // empty map must not index it first.
  std::map<std::string, int> symbol_asks;
};

TEST_CASE("a pool with a database loads files with their imports on first lookup") {
  CountingDatabase db;
  FileDescriptorProto base = File("base.proto");
  AddMessage(&base, "Base");
  FileDescriptorProto top = File("top.proto");
  top.add_dependency("base.proto");
  // The leading dot makes the name fully qualified, so it does not depend on the scope of Top.
  AddField(AddMessage(&top, "Top"), "b", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".pkg.Base");
  REQUIRE(db.inner.Add(base));
  REQUIRE(db.inner.Add(top));
  Recorder recorder;
  DescriptorPool pool(&db, &recorder);

  // One lookup by message name is enough to load top.proto together with the import its field
  // needs.
  const Descriptor* found = pool.FindMessageTypeByName("pkg.Top");
  REQUIRE(found != nullptr);
  CHECK(found->field(0)->message_type() == pool.FindMessageTypeByName("pkg.Base"));
  CHECK(pool.FindFileByName("base.proto") == found->field(0)->message_type()->file());
  // The lookups of Base and of base.proto above found what the first load had built, so the
  // database was not asked for that file again.
  CHECK(db.file_asks["base.proto"] == 1);
  CHECK(recorder.errors.empty());

  // A name the database lacks is asked once per lookup, and again by the next lookup.
  CHECK(pool.FindMessageTypeByName("pkg.Missing") == nullptr);
  CHECK(db.symbol_asks["pkg.Missing"] == 1);
  CHECK(pool.FindMessageTypeByName("pkg.Missing") == nullptr);
  CHECK(db.symbol_asks["pkg.Missing"] == 2);
}

TEST_CASE("a lazily building pool finds imports and types on first use") {
  CountingDatabase db;
  FileDescriptorProto base = File("base.proto", "a");
  AddMessage(&base, "A");
  AddEnumValues(base.add_enum_type(), "E", {{"E_ZERO", 0}, {"E_ONE", 1}});
  FileDescriptorProto top = File("top.proto", "b");
  top.add_dependency("base.proto");
  // This import is left out of the database on purpose; the test later expects a placeholder in
  // its position.
  top.add_dependency("missing.proto");
  DescriptorProto* b = AddMessage(&top, "B");
  AddField(b, "a", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".a.A");
  // E_ONE is not the first value of the enum, so the check below can tell a default that was read
  // from the fallback to the first value.
  AddField(b, "e", 2, FDP::TYPE_ENUM, FDP::LABEL_OPTIONAL, ".a.E")->set_default_value("E_ONE");
  // No file defines this type, so asking for it has to end in a placeholder rather than a null
  // pointer.
  AddField(b, "gone", 3, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".nowhere.X");
  MethodDescriptorProto* method = top.add_service()->add_method();
  top.mutable_service(0)->set_name("S");
  method->set_name("M");
  method->set_input_type(".a.A");
  method->set_output_type(".a.A");
  REQUIRE(db.inner.Add(base));
  REQUIRE(db.inner.Add(top));
  Recorder recorder;
  DescriptorPool pool(&db, &recorder);
  // Has to be set before the first lookup, because linking reads the flag while a file is being
  // built.
  pool.InternalSetLazilyBuildDependencies();

  const Descriptor* found = pool.FindMessageTypeByName("b.B");
  REQUIRE(found != nullptr);
  // Must be checked before a field type is asked for, since the message_type() call that follows
  // is what loads base.proto.
  CHECK_FALSE(pool.InternalIsFileLoaded("base.proto"));
  const Descriptor* a = found->field(0)->message_type();
  REQUIRE(a != nullptr);
  CHECK(a->full_name() == "a.A");
  CHECK(pool.InternalIsFileLoaded("base.proto"));
  CHECK(found->field(1)->enum_type() == pool.FindEnumTypeByName("a.E"));
  // The default was stored as text when the field was linked, and is matched to a value of the
  // enum only on use.
  CHECK(found->field(1)->default_value_enum()->name() == "E_ONE");
  CHECK(found->field(2)->message_type()->is_placeholder());
  CHECK(found->file()->dependency(0) == a->file());
  CHECK(found->file()->dependency(1)->name() == "missing.proto");
  CHECK(found->file()->dependency(1)->is_placeholder());
  const ServiceDescriptor* service = pool.FindServiceByName("b.S");
  REQUIRE(service != nullptr);
  CHECK(service->method(0)->input_type() == a);
  CHECK(service->method(0)->output_type() == a);
  // In a lazy pool neither the absent import nor the unknown type counts as an error.
  CHECK(recorder.errors.empty());
}

TEST_CASE("a lazily building pool refuses a type name it could never resolve") {
  // A primitive or missing type with a name that cannot be found now is an error at build time,
  // not a failure when the type is first asked for.
  for (bool with_type : {true, false}) {
    // With the type set to int32 the name does not belong there at all; with no type nothing says
    // what kind to look for later. In both cases the field is none of message, group or enum, so
    // linking falls through to the error.
    CAPTURE(with_type);
    CountingDatabase db;
    FileDescriptorProto file = File("l.proto");
    FieldDescriptorProto* field =
        AddField(AddMessage(&file, "M"), "x", 1, FDP::TYPE_INT32, FDP::LABEL_OPTIONAL, ".q.T");
    // The helper was given a type, so the case without one has to clear it again.
    if (!with_type) field->clear_type();
    REQUIRE(db.inner.Add(file));
    Recorder recorder;
    DescriptorPool pool(&db, &recorder);
    pool.InternalSetLazilyBuildDependencies();
    // The error fails the whole file, so even the message that holds the field cannot be found.
    CHECK(pool.FindMessageTypeByName("pkg.M") == nullptr);
    // The full text is compared, which also shows that no second error follows the first.
    CHECK(recorder.All() == "pkg.M.x|TYPE|\".q.T\" is not defined.\n");
  }
}

TEST_CASE("own tables come before the underlay and the database") {
  FileDescriptorProto under = File("u.proto");
  AddMessage(&under, "Under");
  DescriptorPool underlay;
  REQUIRE(underlay.BuildFile(under) != nullptr);
  DescriptorPool layered(&underlay);
  FileDescriptorProto own = File("own.proto");
  // The full name is pkg.Under in both pools, so the lookup below has to choose between two
  // candidates; the file name tells which one it took.
  AddMessage(&own, "Under");
  // The underlay's symbol is not the pool's own: the record clashes with it through lookup only.
  REQUIRE(layered.BuildFile(own) != nullptr);
  CHECK(layered.FindMessageTypeByName("pkg.Under")->file()->name() == "own.proto");

  CountingDatabase db;
  FileDescriptorProto loaded = File("l.proto");
  AddMessage(&loaded, "Loaded");
  REQUIRE(db.inner.Add(loaded));
  DescriptorPool pool(&db);
  // Loading by file name also makes the file's symbols known to the pool, which the message lookup
  // below depends on.
  const FileDescriptor* first = pool.FindFileByName("l.proto");
  REQUIRE(first != nullptr);
  CHECK(pool.FindFileByName("l.proto") == first);
  CHECK(pool.FindMessageTypeByName("pkg.Loaded") == first->message_type(0));
  CHECK(db.file_asks["l.proto"] == 1);
  // The message was found in the pool's own tables, so the database was never asked for a symbol.
  // The map is tested as a whole because indexing it would add an entry.
  CHECK(db.symbol_asks.empty());
}

TEST_CASE("a file that imports itself through the database reports the cycle") {
  SimpleDescriptorDatabase db;
  FileDescriptorProto a = File("a.proto");
  a.add_dependency("b.proto");
  FileDescriptorProto b = File("b.proto");
  b.add_dependency("a.proto");
  REQUIRE(db.Add(a));
  REQUIRE(db.Add(b));
  Recorder recorder;
  DescriptorPool pool(&db, &recorder);
  CHECK(pool.FindFileByName("a.proto") == nullptr);
  // Asking for the other file of the cycle must fail too; the failed first load leaves no
  // half-built file to be found.
  CHECK(pool.FindFileByName("b.proto") == nullptr);
  REQUIRE_FALSE(recorder.errors.empty());
  // The error is recorded for b.proto, whose import closes the circle back to a.proto. Only the
  // first entry is compared, so further errors caused by the failed imports do not matter.
  CHECK(recorder.errors[0] ==
        "b.proto|IMPORT|File recursively imports itself: a.proto -> b.proto -> a.proto");
}

TEST_CASE("an unused import warns, and errs for a direct input asking for it") {
  for (bool is_error : {false, true}) {
    CAPTURE(is_error);
    DescriptorPool pool;
    FileDescriptorProto b = File("b.proto");
    AddMessage(&b, "B");
    REQUIRE(pool.BuildFile(b) != nullptr);
    FileDescriptorProto a = File("a.proto");
    a.add_dependency("b.proto");
    // Must come before the build, as unused imports are judged while the file is built.
    pool.AddDirectInputFile("a.proto", is_error);
    Recorder recorder;
    const FileDescriptor* built = pool.BuildFileCollectingErrors(a, &recorder);
    const std::vector<std::string>& where = is_error ? recorder.errors : recorder.warnings;
    // Exactly one message is expected, and the requirement also guards the reads of where[0]
    // below.
    REQUIRE(where.size() == 1);
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    CHECK(where[0].rfind("b.proto|IMPORT|Import b.proto is unused.\n\n", 0) == 0);
    // The command the schema compiler's own tests run.
    CHECK(
        where[0].find("\ntools/schemac/schemac.py --remove_unused_imports --in_place a.proto\n") !=
        std::string::npos);
    // As a warning the unused import leaves the file usable; as an error it makes the build return
    // null.
    CHECK((built == nullptr) == is_error);

    // A used import says nothing.
    FileDescriptorProto c = File("c.proto");
    c.add_dependency("b.proto");
    // The bare name B is resolved from the scope of pkg.C, since both files share a package. This
    // single use is what keeps the import from being reported.
    AddField(AddMessage(&c, "C"), "b", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "B");
    pool.AddDirectInputFile("c.proto", is_error);
    Recorder quiet;
    CHECK(pool.BuildFileCollectingErrors(c, &quiet) != nullptr);
    CHECK(quiet.warnings.empty());
  }
}

TEST_CASE("concurrent lookups that load from the database agree") {
  SimpleDescriptorDatabase db;
  constexpr int kFiles = 8;
  // The files form a chain, each after the first importing the one before, so a lookup of M7 needs
  // the whole chain while other threads may be loading parts of it.
  for (int i = 0; i < kFiles; ++i) {
    FileDescriptorProto file = File("f" + std::to_string(i) + ".proto");
    if (i > 0) file.add_dependency("f" + std::to_string(i - 1) + ".proto");
    DescriptorProto* m = AddMessage(&file, "M" + std::to_string(i));
    if (i > 0) {
      AddField(m, "prev", 1, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, "M" + std::to_string(i - 1));
    }
    REQUIRE(db.Add(file));
  }
  DescriptorPool pool(&db);
  // Sized in advance with eight slots for each of the four threads. Thread t writes only from t *
  // 8 to t * 8 + 7, so the results need no lock.
  std::vector<const Descriptor*> seen(4 * kFiles);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = kFiles - 1; i >= 0; --i) {
        // The threads start at different places: thread 0 at M7, thread 1 at M0, thread 2 at M1
        // and thread 3 at M2. From there each goes downwards and wraps around.
        const int index = (i + t) % kFiles;
        seen[t * kFiles + index] = pool.FindMessageTypeByName("pkg.M" + std::to_string(index));
      }
    });
  }
  // The results may be read only after the threads have finished writing them.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kFiles; ++i) {
    REQUIRE(seen[i] != nullptr);
    // Equal pointers show that a file was built once and shared, not once for each thread.
    for (int t = 1; t < 4; ++t) CHECK(seen[t * kFiles + i] == seen[i]);
    // The type linked inside a message must be the very descriptor that a direct lookup returns.
    if (i > 0) CHECK(seen[i]->field(0)->message_type() == seen[i - 1]);
  }
}

TEST_CASE("generated type names are found whatever their case") {
  DescriptorPool::InternalRegisterCaseInsensitiveGeneratedTypeName("kvt_test.FooBar");
  // Differs from the first name only in case, so both compete for one entry. The checks below
  // expect the spelling registered first to be kept.
  DescriptorPool::InternalRegisterCaseInsensitiveGeneratedTypeName("Kvt_Test.Foobar");
  // The first spelling also has an underscore where the registered name has a dot, and must still
  // match.
  for (const char* asked : {"KVT_TEST_FOOBAR", "kvt_test.foobar"}) {
    std::string found;
    CHECK(DescriptorPool::InternalFindCaseInsensitiveGeneratedTypeName(asked, &found));
    CHECK(found == "kvt_test.FooBar");
  }
  std::string found;
  CHECK_FALSE(
      DescriptorPool::InternalFindCaseInsensitiveGeneratedTypeName("kvt_test.nothing", &found));
  // Both accessors must give the same pool, not two pools with equal contents.
  CHECK(DescriptorPool::generated_pool() == DescriptorPool::internal_generated_pool());
}

}  // namespace descriptor_builder_database_test
}  // namespace KVTx_proto2
