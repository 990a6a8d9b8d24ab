/*
 * Runs the store coordinator and the model loader against real SQLite files in a fresh temporary
 * directory per test case. The helpers build a two-version model and insert or count items through
 * the same calls a cache would use. The cases then cover opening and migrating, rollback, damage
 * found after opening, and several connections sharing one file. Later steps often reuse the file
 * an earlier step left behind, so the order inside a case matters.
 */
#include "platform/coredata/managed_object_model.h"
#include "platform/coredata/persistent_store_coordinator.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <atomic>
#include <fstream>
#include <thread>

namespace kvt_coredata_test {

using platform::coredata::Connection;
using platform::coredata::ManagedObjectModel;
using platform::coredata::ManagedObjectSchema;
using platform::coredata::PersistentStoreCoordinator;
using platform::coredata::Statement;
using platform::coredata::StoreOptions;

// Migration n brings a store to version n, so two entries make 2 the highest version a model
// resource may name. The table list describes version 2.
ManagedObjectSchema Schema() {
  return ManagedObjectSchema{
      .migrations = {{"CREATE TABLE Item (name TEXT PRIMARY KEY, size INTEGER NOT NULL)"},
                     {"CREATE TABLE ItemBlob (name TEXT PRIMARY KEY REFERENCES Item(name) ON "
                      "DELETE CASCADE, data BLOB)"}},
      .tables = {"Item", "ItemBlob"}};
}

// Builds a model by writing a resource file and loading it back, so the loader is exercised as
// well. The resource goes into `dir`, beside the stores, under a name that carries the version.
std::shared_ptr<const ManagedObjectModel> Model(const std::filesystem::path& dir, int version) {
  const std::filesystem::path file = dir / ("Model" + std::to_string(version) + ".momd");
  // The stream is a temporary: it is flushed and closed at the end of this statement, before the
  // file is read below.
  std::ofstream(file) << "# test model\nname=Test\nversion=" << version << "\n";
  ManagedObjectSchema schema = Schema();
  // ItemBlob first appears with the second migration; a version 1 store checked against the full
  // list would be refused for a missing table.
  if (version == 1) schema.tables = {"Item"};
  return ManagedObjectModel::modelWithContentsOfFile(file, schema);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode keeps "\r\n" and junk bytes exactly as given; an existing file is truncated first.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Adds an item and its blob in one transaction. It answers false when the name is already taken,
// and then neither row stays.
bool InsertItem(PersistentStoreCoordinator& store, const std::string& name, const std::string& data) {
  return store.performTransaction([&](Connection& c) {
    Statement item = c.prepare("INSERT INTO Item (name, size) VALUES (?1, ?2)");
    item.bindText(1, name);
    item.bindInt64(2, static_cast<int64_t>(data.size()));
    Statement blob = c.prepare("INSERT INTO ItemBlob (name, data) VALUES (?1, ?2)");
    blob.bindText(1, name);
    blob.bindBlob(2, data);
    // The item must go in first, because ItemBlob.name refers to Item.name and foreign keys are
    // enforced. When it fails, the blob insert is not attempted.
    return item.run() && blob.run();
  });
}

int64_t CountItems(PersistentStoreCoordinator& store) {
  // Stays -1 when there is no store or the query fails, which keeps failure apart from an empty
  // table's 0.
  int64_t count = -1;
  store.perform([&](Connection& c) {
    Statement s = c.prepare("SELECT count(*) FROM Item");
    if (s.step()) count = s.columnInt64(0);
    return true;
  });
  return count;
}

TEST_CASE("a model resource names the version the schema builds") {
  kvt_testing::TempDirectory dir;
  struct Case {
    std::string text;
    bool loads;
  };
  // The second text has a comment line, spaces around the key and value, a carriage return and no
  // final newline, and must still load. The refused ones have a version outside 1 to 2, a version
  // that is no number, no name, or no key at all.
  const Case cases[] = {
      {"name=Test\nversion=2\n", true},
      {"# comment\n name = Test \r\nversion=1", true},
      {"name=Test\nversion=3\n", false},  // beyond the schema's migrations
      {"name=Test\nversion=0\n", false},
      {"name=Test\nversion=two\n", false},
      {"version=1\n", false},
      {"garbage", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    WriteFile(dir.path() / "m.momd", c.text);
    CHECK((ManagedObjectModel::modelWithContentsOfFile(dir.path() / "m.momd", Schema()) != nullptr) ==
          c.loads);
  }
  CHECK(ManagedObjectModel::modelWithContentsOfFile(dir.path() / "absent.momd", Schema()) == nullptr);
}

// Takes one file from version 1 to 2 and checks each refusal by its error code, since callers
// decide by the code whether a file may be deleted.
TEST_CASE("stores open in WAL mode, migrate forward and refuse what they cannot use") {
  kvt_testing::TempDirectory dir;
  const std::filesystem::path path = dir.path() / "Test.sqlite";
  std::optional<platform::foundation::Error> error;

  auto v1 = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 1));
  // Default options leave automatic migration off; a fresh file gets its tables all the same.
  REQUIRE(v1->addSQLiteStore(path, {}, &error));
  CHECK(v1->performTransaction([](Connection& c) {
    Statement s = c.prepare("INSERT INTO Item (name, size) VALUES ('a', 1)");
    return s.run();
  }));
  int64_t mode_ok = 0;
  v1->perform([&](Connection& c) {
    Statement s = c.prepare("PRAGMA journal_mode");
    if (s.step()) mode_ok = s.columnText(0) == "wal";
    return true;
  });
  CHECK(mode_ok == 1);
  v1->removePersistentStores();

  auto v2 = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 2));
  // The file is at version 1 and the model at 2: without automatic migration this is refused, and
  // the file must stay usable for the next attempt.
  CHECK_FALSE(v2->addSQLiteStore(path, {}, &error));
  REQUIRE(error.has_value());
  CHECK(error->code() == platform::coredata::kCoreDataErrorIncompatibleVersion);
  error.reset();
  REQUIRE(v2->addSQLiteStore(path, StoreOptions{true, true}, &error));
  CHECK(CountItems(*v2) == 1);  // kept through the migration
  // Needs the ItemBlob table, so it succeeds only if the second migration really ran.
  CHECK(InsertItem(*v2, "b", "bytes"));
  v2->removePersistentStores();

  // A store of a newer model is not opened by an older one.
  CHECK_FALSE(v1->addSQLiteStore(path, StoreOptions{true, true}, &error));
  CHECK(error->code() == platform::coredata::kCoreDataErrorIncompatibleVersion);

  struct Bad {
    const char* name;
    std::string bytes;
    int64_t code;
  };
  std::string truncated;
  {
    std::ifstream in(path, std::ios::binary);
    truncated.assign(std::istreambuf_iterator<char>(in), {});
  }
  // SQLite's file header is 100 bytes long, so 60 bytes of a real store cannot hold a whole one.
  truncated.resize(60);
  const Bad bad[] = {
      {"garbage", std::string(8192, 'x'), platform::coredata::kCoreDataErrorNotADatabase},
      {"truncated header", truncated, platform::coredata::kCoreDataErrorNotADatabase},
  };
  for (const Bad& b : bad) {
    CAPTURE(b.name);
    const std::filesystem::path other = dir.path() / (std::string(b.name) + ".sqlite");
    WriteFile(other, b.bytes);
    error.reset();
    CHECK_FALSE(v2->addSQLiteStore(other, StoreOptions{true, true}, &error));
    REQUIRE(error.has_value());
    CHECK(error->code() == b.code);
  }

  // Another program's database is not taken for this model's.
  const std::filesystem::path foreign = dir.path() / "foreign.sqlite";
  auto other_model = PersistentStoreCoordinator::initWithManagedObjectModel(
      ManagedObjectModel::modelWithContentsOfFile(
          [&] {
            WriteFile(dir.path() / "o.momd", "name=Other\nversion=1\n");
            return dir.path() / "o.momd";
          }(),
          ManagedObjectSchema{{{"CREATE TABLE Other (x)"}}, {"Other"}}));
  REQUIRE(other_model->addSQLiteStore(foreign, {}, &error));
  // A new SQLite file has user_version 0. With the number set back, the file looks unversioned
  // although it holds the table Other, so the version alone cannot give it away.
  other_model->perform([](Connection& c) { return c.execute("PRAGMA user_version=0"); });
  other_model->removePersistentStores();
  CHECK_FALSE(v2->addSQLiteStore(foreign, StoreOptions{true, true}, &error));
  CHECK(error->code() == platform::coredata::kCoreDataErrorSchemaMismatch);
}

TEST_CASE("a failed step rolls the whole transaction back") {
  kvt_testing::TempDirectory dir;
  auto store = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 2));
  REQUIRE(store->addSQLiteStore(dir.path() / "t.sqlite", {}, nullptr));
  CHECK(InsertItem(*store, "a", "1"));
  // The second insert of "a" fails on the primary key after "b" went in: neither stays.
  CHECK_FALSE(store->performTransaction([](Connection& c) {
    // The order counts: 'b' succeeds first, so there is a change to undo when 'a' fails.
    Statement b = c.prepare("INSERT INTO Item (name, size) VALUES ('b', 1)");
    Statement a = c.prepare("INSERT INTO Item (name, size) VALUES ('a', 1)");
    return b.run() && a.run();
  }));
  CHECK(CountItems(*store) == 1);
  // Deleting an item deletes its blob.
  CHECK(store->performTransaction(
      [](Connection& c) { return c.prepare("DELETE FROM Item WHERE name = 'a'").run(); }));
  int64_t blobs = -1;
  // The cascade works only while foreign keys are on, which SQLite leaves off by default for each
  // connection; this also checks that opening turned them on.
  store->perform([&](Connection& c) {
    Statement s = c.prepare("SELECT count(*) FROM ItemBlob");
    if (s.step()) blobs = s.columnInt64(0);
    return true;
  });
  CHECK(blobs == 0);
}

TEST_CASE("damage met later calls the handler once, which may wipe and reopen") {
  kvt_testing::TempDirectory dir;
  const std::filesystem::path path = dir.path() / "d.sqlite";
  auto store = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 2));
  REQUIRE(store->addSQLiteStore(path, {}, nullptr));
  // 200 blobs of 2000 bytes make about 400,000 bytes, well past the end of the overwritten range
  // at 8192 + 100,000 = 108,192.
  for (int i = 0; i < 200; ++i) {
    REQUIRE(InsertItem(*store, "item" + std::to_string(i), std::string(2000, 'z')));
  }
  // Moves all pages from the log into the main file and empties the log. Pages still in the log
  // would be read from there and hide the damage.
  store->perform([](Connection& c) { return c.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
  // Closed while the file is damaged, so no page of it stays cached in the connection.
  store->removePersistentStores();

  // Scribble over the middle of the file, where the rows live.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // With SQLite's default 4096-byte pages this skips the first two and starts at the third.
    f.seekp(8192);
    const std::string junk(100000, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  // The header page is intact, so the store still opens.
  REQUIRE(store->addSQLiteStore(path, {}, nullptr));
  int calls = 0;
  // Captures `store` by reference, so the coordinator does not end up owning itself through its
  // own handler.
  store->setCorruptionHandler([&] {
    ++calls;
    CHECK(store->reopenAfterWiping([&] { std::filesystem::remove(path); }, nullptr));
  });
  // Reading the damaged pages fails; the handler replaced the store with an empty one.
  store->perform([](Connection& c) {
    // The sum needs every row, so the scan has to reach the overwritten pages. The result of step
    // is ignored on purpose: the connection records the failure, and the handler runs after this
    // call.
    Statement s = c.prepare("SELECT sum(length(data)) FROM ItemBlob");
    s.step();
    return true;
  });
  CHECK(calls == 1);
  CHECK(CountItems(*store) == 0);
  CHECK(InsertItem(*store, "after", "x"));
}

TEST_CASE("two connections write one store at once and every save lands") {
  kvt_testing::TempDirectory dir;
  const std::filesystem::path path = dir.path() / "shared.sqlite";
  auto a = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 2));
  auto b = PersistentStoreCoordinator::initWithManagedObjectModel(Model(dir.path(), 2));
  REQUIRE(a->addSQLiteStore(path, {}, nullptr));
  REQUIRE(b->addSQLiteStore(path, {}, nullptr));
  constexpr int kEach = 100;
  // The names are prefixed per thread and never collide on the primary key, so a failed insert
  // here can only come from the two connections getting in each other's way.
  std::thread ta([&] {
    for (int i = 0; i < kEach; ++i) CHECK(InsertItem(*a, "a" + std::to_string(i), "da"));
  });
  std::thread tb([&] {
    for (int i = 0; i < kEach; ++i) CHECK(InsertItem(*b, "b" + std::to_string(i), "db"));
  });
  ta.join();
  tb.join();
  CHECK(CountItems(*a) == 2 * kEach);
}

TEST_CASE("connections opening one fresh file at once all migrate it once and succeed") {
  kvt_testing::TempDirectory dir;
  auto model = Model(dir.path(), 2);
  constexpr int kRounds = 20;
  constexpr int kOpeners = 6;
  // The race exists only while the file is new, so each round takes a new path.
  for (int round = 0; round < kRounds; ++round) {
    const std::filesystem::path path = dir.path() / ("store" + std::to_string(round) + ".sqlite");
    std::atomic<int> ready{0};
    std::atomic<int> opened{0};
    std::vector<std::shared_ptr<PersistentStoreCoordinator>> stores;
    for (int i = 0; i < kOpeners; ++i) {
      stores.push_back(PersistentStoreCoordinator::initWithManagedObjectModel(model));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < kOpeners; ++i) {
      // `i` is copied because the loop goes on changing it. The rest may be captured by reference,
      // as the threads are joined before the round's variables go away.
      threads.emplace_back([&, i] {
        // A starting gate: each thread reports in and spins until all six have, so the opens
        // overlap as closely as possible.
        ++ready;
        while (ready.load() < kOpeners) std::this_thread::yield();
        if (stores[i]->addSQLiteStore(path, {.automaticMigration = true}, nullptr) &&
            InsertItem(*stores[i], "item" + std::to_string(i), "d")) {
          ++opened;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    CHECK(opened == kOpeners);
    // One row per opener, read through a single connection: no insert was lost to another opener's
    // migration.
    CHECK(CountItems(*stores[0]) == kOpeners);
  }
}

}  // namespace kvt_coredata_test
