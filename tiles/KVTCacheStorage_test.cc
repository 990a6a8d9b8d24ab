/*
 * Tests the cache storage descriptor against real SQLite files: opening, replacing damaged files,
 * deleting, name escaping, lock contention, and writers that race or are killed. A case builds a
 * descriptor on a temporary directory, asks it for its storage and works through the persistent
 * store coordinator, while the sqlite3 shell, python3 or helper programs act on the same file from
 * other processes. Cases share no state. Where one case opens a store several times, scopes decide
 * which descriptor is still alive when the next one touches the file.
 */
#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/foundation/bundle.h"
#include "platform/oslog/system_log.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"
#include "tiles/KVTCacheStorage.h"

#include <doctest/doctest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace kvt_cache_storage_test {

using platform::coredata::Connection;
using platform::coredata::Statement;

// A bundle directory holding the kit's data model resource.
std::shared_ptr<platform::foundation::Bundle> ModelBundle(const std::filesystem::path& dir) {
  const std::filesystem::path bundle = dir / "Model.bundle";
  std::filesystem::create_directories(bundle);
  // Overwriting lets a test ask for the bundle again in the same directory, as the race tests do
  // for the reader in each round. Without it the second copy would throw.
  std::filesystem::copy_file(KVT_CACHE_STORAGE_MODEL, bundle / "KVTCacheStorage.momd",
                             std::filesystem::copy_options::overwrite_existing);
  return platform::foundation::Bundle::bundleWithPath(bundle);
}

// Returns what the command wrote to standard output and drops its exit status; a pipe that cannot
// be opened gives an empty string. A failed command therefore shows up only as missing text.
// Callers put single quotes around paths, so a path must hold none itself.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// Saves a tile row and its blob row in one transaction, the unit that the killed-writer test later
// looks for. Rows differ only in x; the size of 3 matches the three bytes of "abc".
bool InsertTile(platform::coredata::PersistentStoreCoordinator& store, int32_t x) {
  return store.performTransaction([&](Connection& c) {
    Statement tile = c.prepare(
        "INSERT INTO KVTCachedTile (type, zoom, xCoord, yCoord, size) VALUES (1, 10, ?1, 0, 3)");
    tile.bindInt64(1, x);
    if (!tile.run()) return false;
    Statement blob = c.prepare("INSERT INTO KVTCachedTileBlob (tile, data) VALUES (?1, ?2)");
    // The row id has to be taken between the two inserts: running the blob insert would replace it
    // with the blob's own.
    blob.bindInt64(1, c.lastInsertRowID());
    blob.bindBlob(2, "abc");
    return blob.run();
  });
}

int64_t Count(platform::coredata::PersistentStoreCoordinator& store, const char* sql) {
  // Stays -1 when the query yields no row, so a failed query cannot pass for an empty table, which
  // gives 0.
  int64_t n = -1;
  store.perform([&](Connection& c) {
    Statement s = c.prepare(sql);
    if (s.step()) n = s.columnInt64(0);
    return true;
  });
  return n;
}

TEST_CASE("a store opens once, in its own owner-only directory, as a WAL database") {
  kvt_testing::TempDirectory dir;
  auto descriptor =
      KVTCacheStorageDescriptorImpl::initWithName("Tiles", ModelBundle(dir.path()), std::nullopt,
                                                  dir.path());
  CHECK_FALSE(std::filesystem::exists(descriptor->persistentStoreDirectory()));  // lazy
  CHECK(descriptor->description().find(" Tiles>") != std::string::npos);

  // Four threads ask for the storage at once, each writing its own slot, so the array needs no
  // lock; it is read only after the joins.
  std::shared_ptr<KVTCacheStorage> seen[4];
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&] { s = descriptor->cacheStorage(); });
  for (auto& t : threads) t.join();
  // Checked before the comparison, because four null results would also equal each other.
  REQUIRE(seen[0] != nullptr);
  for (const auto& s : seen) CHECK(s == seen[0]);

  const std::filesystem::path file = dir.path() / "KVTCacheStorage-Tiles" / "Tiles.sqlite";
  CHECK(descriptor->storeFile() == file);
  CHECK(seen[0]->cacheDirectoryURL() == dir.path() / "KVTCacheStorage-Tiles");
  struct stat info {};
  REQUIRE(::stat(file.parent_path().c_str(), &info) == 0);
  // The mask drops the file type that st_mode also carries. 0700 leaves read, write and search to
  // the owner and nothing to group or others.
  CHECK((info.st_mode & 0777) == 0700);
  REQUIRE(InsertTile(*seen[0]->persistentStoreCoordinator(), 1));
  // Read by a separate process while the store is still open here. Each statement prints one line:
  // the journal mode, the integrity result, a user version of 1, and the single row inserted
  // above.
  CHECK(Shell("sqlite3 '" + file.string() +
              "' 'PRAGMA journal_mode; PRAGMA integrity_check; PRAGMA user_version; "
              "SELECT count(*) FROM KVTCachedTile;'") == "wal\nok\n1\n1\n");
  CHECK(descriptor->fileSystemFreeSpace() > 0);
}

TEST_CASE("a file that is no usable store is replaced once, and the reset handler runs once") {
  kvt_testing::TempDirectory dir;
  auto bundle = ModelBundle(dir.path());
  std::string real;
  {
    auto first = KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt,
                                                             dir.path() / "real");
    REQUIRE(first->cacheStorage() != nullptr);
    InsertTile(*first->cacheStorage()->persistentStoreCoordinator(), 1);
    // Moves the pages from the write-ahead log into the main file. The copy below reads only that
    // file, so rows still in the log would be missing from it.
    first->cacheStorage()->persistentStoreCoordinator()->perform(
        [](Connection& c) { return c.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
    std::ifstream in(first->storeFile(), std::ios::binary);
    real.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  // A SQLite file begins with a 100-byte header, so the truncated case starts like a genuine store
  // but has no whole page. The foreign database is sound SQLite that lacks the kit's tables.
  const Case cases[] = {
      {"garbage", std::string(4096, 'g')},
      {"truncated", real.substr(0, 100)},
      {"foreign database", ""},  // made below by the sqlite3 shell
  };
  for (const Case& c : cases) {
    const std::string what = c.what;
    CAPTURE(what);
    const std::filesystem::path parent = dir.path() / c.what;
    const std::filesystem::path storeDir =
        KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName("Tiles", parent);
    std::filesystem::create_directories(storeDir);
    if (c.bytes.empty()) {
      Shell("sqlite3 '" + (storeDir / "Tiles.sqlite").string() + "' 'CREATE TABLE t (x);'");
    } else {
      // The temporary stream closes at the end of this statement, so the bytes are on file before
      // the descriptor opens it.
      std::ofstream(storeDir / "Tiles.sqlite", std::ios::binary) << c.bytes;
    }
    // Declared before the descriptor because the handler holds a reference to it; locals are
    // destroyed in reverse order, so the counter outlives the handler.
    int resets = 0;
    auto descriptor = KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt,
                                                                  parent, [&] { ++resets; });
    auto storage = descriptor->cacheStorage();
    REQUIRE(storage != nullptr);
    CHECK(resets == 1);
    // A working insert shows that the replacement has the kit's tables, not just that some file
    // could be opened.
    CHECK(InsertTile(*storage->persistentStoreCoordinator(), 2));
    CHECK(descriptor->cacheStorage() == storage);
    CHECK(resets == 1);
  }
}

TEST_CASE("without the model resource there is no store, for good") {
  kvt_testing::TempDirectory dir;
  // The bundle directory exists but holds no model, so it is the missing resource that fails here
  // and not the bundle path.
  std::filesystem::create_directories(dir.path() / "Empty.bundle");
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", platform::foundation::Bundle::bundleWithPath(dir.path() / "Empty.bundle"),
      std::nullopt, dir.path());
  CHECK(descriptor->cacheStorage() == nullptr);
  // The second call checks that the failure repeats, and the line after it that neither attempt
  // left a directory behind.
  CHECK(descriptor->cacheStorage() == nullptr);
  CHECK_FALSE(std::filesystem::exists(descriptor->persistentStoreDirectory()));
}

TEST_CASE("deleting store files empties the store, before or after opening") {
  kvt_testing::TempDirectory dir;
  auto bundle = ModelBundle(dir.path());
  {
    // The block ends the writer, so its descriptor is gone before another one deletes the same
    // directory.
    auto writer =
        KVTCacheStorageDescriptorImpl::initWithName("Objects", bundle, std::nullopt, dir.path());
    REQUIRE(InsertTile(*writer->cacheStorage()->persistentStoreCoordinator(), 1));
  }
  int resets = 0;
  auto never = KVTCacheStorageDescriptorImpl::initWithName("Objects", bundle, std::nullopt,
                                                           dir.path(), [&] { ++resets; });
  // This descriptor has not been asked for its storage yet, so the delete acts on files that an
  // earlier descriptor left, and the handler still runs.
  never->deleteStoreFiles();
  CHECK(resets == 1);
  CHECK_FALSE(std::filesystem::exists(never->persistentStoreDirectory()));
  auto storage = never->cacheStorage();
  REQUIRE(storage != nullptr);
  // Zero rows show that a fresh store was made and the writer's tile did not come back.
  CHECK(Count(*storage->persistentStoreCoordinator(), "SELECT count(*) FROM KVTCachedTile") == 0);
  never->deleteStoreFiles();
  CHECK_FALSE(std::filesystem::exists(never->persistentStoreDirectory()));
  CHECK(resets == 1);  // the handler runs at most once
}

TEST_CASE("store names cannot lead out of the cache directory") {
  // Letters, digits, "_" and "-" stay as they are in these names, while other bytes become "%" and
  // two hex digits. "../" turns into "%2E%2E%2F", and the two UTF-8 bytes C3 A9 are escaped one by
  // one into "%C3%A9".
  const struct {
    const char* name;
    const char* escaped;
  } cases[] = {
      {"Tiles", "Tiles"},
      {"../../etc", "%2E%2E%2F%2E%2E%2Fetc"},
      {"map id/with space", "map%20id%2Fwith%20space"},
      {"caf\xC3\xA9_-1", "caf%C3%A9_-1"},
  };
  for (const auto& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    CHECK(KVTCacheStorageEscapedName(c.name) == c.escaped);
    const std::filesystem::path dir =
        KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName(c.name, "/caches");
    // The whole name must add exactly one path component. An unescaped "/" in it would push the
    // parent deeper or out of the directory.
    CHECK(dir.parent_path() == "/caches");
  }
}

TEST_CASE("damage found later wipes the store once and tells the owner") {
  kvt_testing::TempDirectory dir;
  int resets = 0;
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", ModelBundle(dir.path()), std::nullopt, dir.path(), [&] { ++resets; });
  auto storage = descriptor->cacheStorage();
  REQUIRE(storage != nullptr);
  auto& store = *storage->persistentStoreCoordinator();
  for (int i = 0; i < 300; ++i) REQUIRE(InsertTile(store, i));
  // Brings the rows into the main file, the one damaged below. Left in the log, good copies of the
  // pages could still answer the query.
  store.perform([](Connection& c) { return c.execute("PRAGMA wal_checkpoint(TRUNCATE)"); });
  // Reopened after scribbling over the rows, so no page is cached.
  store.removePersistentStores();
  {
    // Opening for both reading and writing keeps the existing content; output mode alone would
    // empty the file.
    std::fstream f(descriptor->storeFile(), std::ios::in | std::ios::out | std::ios::binary);
    // The first 4096 bytes, with the database header, are left intact. That lets the file open
    // again, so the damage comes to light only when the rows are read.
    f.seekp(4096);
    // The junk fills exactly the rest, so the file keeps its size and does not look truncated.
    const std::string junk(std::filesystem::file_size(descriptor->storeFile()) - 4096, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  REQUIRE(store.addSQLiteStore(descriptor->storeFile(), {}, nullptr));
  // The sum needs a value from the rows, which makes the read run into the junk. The callback
  // returns true whatever step() gives, so the reset must come from the damage itself and not from
  // the callback's answer.
  store.perform([](Connection& c) {
    Statement s = c.prepare("SELECT sum(xCoord) FROM KVTCachedTile");
    s.step();
    return true;
  });
  CHECK(resets == 1);
  // The same coordinator reference goes on working after the wipe, now with an empty table that
  // takes inserts.
  CHECK(Count(store, "SELECT count(*) FROM KVTCachedTile") == 0);
  CHECK(InsertTile(store, 1));
}

TEST_CASE("a writer killed in the middle of saving leaves only whole saves") {
  kvt_testing::TempDirectory dir;
  auto bundle = ModelBundle(dir.path());
  auto descriptor =
      KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt, dir.path());
  // Opened before the fork, so the store and its tables exist already and the kill can only land
  // in the child's opening or saving.
  REQUIRE(descriptor->cacheStorage() != nullptr);
  int fds[2];
  REQUIRE(::pipe(fds) == 0);
  const pid_t child = ::fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    ::close(fds[0]);
    // The child opens a descriptor of its own, because a SQLite connection must not be carried
    // across a fork.
    auto own = KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt,
                                                           dir.path());
    auto storage = own->cacheStorage();
    // Has no end of its own: it runs until a save or a write to the pipe fails, or until the
    // parent kills the process.
    for (int32_t i = 0; storage != nullptr; ++i) {
      if (!InsertTile(*storage->persistentStoreCoordinator(), i)) break;
      // One byte is sent only after the save has returned true, so the bytes the parent counts can
      // never exceed the saves that were acknowledged.
      const char one = 1;
      if (::write(fds[1], &one, 1) != 1) break;
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  // Killed once it has saved a good number of times, wherever it is then.
  char buffer[64];
  size_t saves = 0;
  // One read can take up to 64 bytes, so the count may pass 200: 190 and then 30 bytes give 220.
  while (saves < 200) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    // Zero means the child ended early. The parent has closed its own writing end by now; if it
    // had not, this read would wait forever instead of seeing the end.
    if (n <= 0) break;
    saves += static_cast<size_t>(n);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fds[0]);
  CHECK(saves >= 200);

  auto& store = *descriptor->cacheStorage()->persistentStoreCoordinator();
  const int64_t tiles = Count(store, "SELECT count(*) FROM KVTCachedTile");
  // Not an equality, since the child may have committed saves whose bytes were not read before the
  // kill. With 210 bytes counted, 225 rows would be fine, but 209 would mean a lost save.
  CHECK(tiles >= static_cast<int64_t>(saves));
  // A tile row without its blob would be half a save.
  CHECK(Count(store, "SELECT count(*) FROM KVTCachedTile WHERE id NOT IN "
                     "(SELECT tile FROM KVTCachedTileBlob)") == 0);
  // A sound database yields the single row "ok", which the filter drops, so 0 means no complaint.
  // A query that fails gives -1 and is caught as well.
  CHECK(Count(store, "SELECT count(*) FROM pragma_integrity_check WHERE integrity_check != 'ok'") ==
        0);
}

TEST_CASE("a store directory that cannot be made gives no store") {
  kvt_testing::TempDirectory dir;
  // An ordinary file stands where the parent directory should be, so no directory can be created
  // beneath it.
  std::ofstream(dir.path() / "not-a-directory") << "x";
  auto descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", ModelBundle(dir.path()), std::nullopt, dir.path() / "not-a-directory");
  platform::oslog::ScopedCapture log;
  CHECK(descriptor->cacheStorage() == nullptr);
  // The obstacle must still be a file: a failed open may not clear it out of the way.
  CHECK(std::filesystem::is_regular_file(dir.path() / "not-a-directory"));
  // The failure is reported with the directory it could not make.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("KVTCacheStorage failed to create directory " +
                                       (dir.path() / "not-a-directory").native()) !=
                    std::string::npos,
                log.messages());
}

// The x of every stored tile that has its bytes.
std::set<int64_t> StoredTiles(platform::coredata::PersistentStoreCoordinator& store) {
  // The join leaves out tiles without a blob, and the set merges equal values. Two rows with x 5
  // give one entry, so duplicate rows have to be counted separately.
  std::set<int64_t> xs;
  store.perform([&](Connection& c) {
    Statement s =
        c.prepare("SELECT t.xCoord FROM KVTCachedTile t JOIN KVTCachedTileBlob b ON b.tile = t.id");
    while (s.step()) xs.insert(s.columnInt64(0));
    return true;
  });
  return xs;
}

TEST_CASE("two processes opening one fresh store at the same moment keep every save") {
  kvt_testing::TempDirectory dir;
  const std::string bundle = ModelBundle(dir.path())->bundlePath().string();
  // Whether the two openings really overlap depends on timing, so one round proves little. A new
  // parent directory in each round makes the store fresh again.
  constexpr int kRounds = 50;
  constexpr int kSaves = 3;
  int storeless = 0;
  int lost = 0;
  for (int round = 0; round < kRounds; ++round) {
    const std::filesystem::path parent = dir.path() / ("round" + std::to_string(round));
    // Both start when the clock reaches the same instant, well after both processes are up.
    const auto start = std::chrono::system_clock::now() + std::chrono::milliseconds(250);
    // The start is passed as wall-clock time, which separate processes can compare; a steady clock
    // has no agreed starting point.
    const std::string startNs = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    kvt_testing::ChildResult results[2];
    std::thread writers[2];
    for (int w = 0; w < 2; ++w) {
      // Each program gets a thread, because RunProgram comes back with the finished result and two
      // calls in a row would never overlap. The index is captured by value since the loop goes on
      // changing it.
      writers[w] = std::thread([&, w] {
        results[w] =
            kvt_testing::RunProgram({KVT_CACHE_STORE_HELPER, "race", parent.string(), bundle,
                                     std::to_string(w + 1), startNs, std::to_string(kSaves)});
      });
    }
    for (std::thread& t : writers) t.join();
    std::set<int64_t> acknowledged;
    for (const kvt_testing::ChildResult& r : results) {
      INFO(r.err);
      // 3: the helper ran without a store; anything else but 0 is a crash or a usage error.
      CHECK(r.exited);
      if (r.exit_code == 3) ++storeless;
      CHECK((r.exit_code == 0 || r.exit_code == 3));
      // The output is read as pairs of a word and a number; the word is dropped and the number is
      // the x of a save the helper reports.
      std::istringstream lines(r.out);
      std::string word;
      int64_t x = 0;
      while (lines >> word >> x) acknowledged.insert(x);
    }
    auto reader = KVTCacheStorageDescriptorImpl::initWithName("Tiles", ModelBundle(dir.path()),
                                                              std::nullopt, parent);
    REQUIRE(reader->cacheStorage() != nullptr);
    const std::set<int64_t> stored =
        StoredTiles(*reader->cacheStorage()->persistentStoreCoordinator());
    // Only reported saves count as lost. An x found in the store but not reported does no harm
    // here.
    for (const int64_t x : acknowledged) lost += stored.contains(x) ? 0 : 1;
    // Two writers with 3 saves each must report 6 different x values; the set would come out
    // smaller if they reported the same one.
    CHECK(acknowledged.size() == 2 * kSaves);
  }
  CHECK(storeless == 0);
  CHECK(lost == 0);
}

TEST_CASE("eight processes storing the same tiles in one fresh store all open it, one row a tile") {
  kvt_testing::TempDirectory dir;
  const std::string bundle = ModelBundle(dir.path())->bundlePath().string();
  constexpr int kRounds = 6;
  constexpr int kWriters = 8;
  constexpr int kTiles = 15;
  int storeless = 0;
  for (int round = 0; round < kRounds; ++round) {
    CAPTURE(round);
    const std::filesystem::path parent = dir.path() / ("round" + std::to_string(round));
    const auto start = std::chrono::system_clock::now() + std::chrono::milliseconds(500);
    const std::string startNs = std::to_string(
        std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
    kvt_testing::ChildResult results[kWriters];
    std::thread writers[kWriters];
    for (int w = 0; w < kWriters; ++w) {
      writers[w] = std::thread([&, w] {
        // All eight get the same "0" where the two-process test passes 1 or 2, and the checks
        // below expect 15 tiles in total, not 8 times 15.
        results[w] = kvt_testing::RunProgram({KVT_CACHE_STORE_HELPER, "race", parent.string(),
                                              bundle, "0", startNs, std::to_string(kTiles)});
      });
    }
    for (std::thread& t : writers) t.join();
    for (const kvt_testing::ChildResult& r : results) {
      INFO(r.err);
      CHECK(r.exited);
      if (r.exit_code == 3) ++storeless;
      CHECK((r.exit_code == 0 || r.exit_code == 3));
    }
    auto reader = KVTCacheStorageDescriptorImpl::initWithName("Tiles", ModelBundle(dir.path()),
                                                              std::nullopt, parent);
    REQUIRE(reader->cacheStorage() != nullptr);
    auto& store = *reader->cacheStorage()->persistentStoreCoordinator();
    CHECK(StoredTiles(store).size() == kTiles);
    // Both counts are needed. If one tile were stored twice, the set above would still hold 15
    // values while the table had 16 rows.
    CHECK(Count(store, "SELECT count(*) FROM KVTCachedTile") == kTiles);
  }
  CHECK(storeless == 0);
}

// python3's sqlite3 holds the store file in a write transaction (adding one tile of type 99)
// until its standard input closes, then commits.
constexpr char kHolder[] = R"py(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=0)
if sys.argv[2] == "rollback":
    db.execute("PRAGMA journal_mode=DELETE")
db.execute("BEGIN EXCLUSIVE")
db.execute("INSERT INTO KVTCachedTile (type, zoom, xCoord, yCoord, size) VALUES (99, 1, 1, 1, 0)")
print("locked", flush=True)
sys.stdin.read()
db.execute("COMMIT")
)py";

TEST_CASE("a store another process holds past the busy timeout fails the call and is kept") {
  kvt_testing::TempDirectory dir;
  auto bundle = ModelBundle(dir.path());
  constexpr int kRows = 5;
  struct Case {
    const char* what;
    const char* journal;  // the holder's
    bool open;            // the open is what meets the lock; else a save does
  };
  const Case cases[] = {
      {"a store in rollback mode, held while the kit opens it", "rollback", true},
      {"a WAL store, held while the kit saves", "wal", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Named after the journal mode, so the two cases do not share a store.
    const std::filesystem::path parent = dir.path() / c.journal;
    std::filesystem::path file;
    {
      // The block closes this store before the holder starts. SQLite cannot leave WAL mode while
      // another connection has the database open.
      auto first =
          KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt, parent);
      REQUIRE(first->cacheStorage() != nullptr);
      for (int x = 0; x < kRows; ++x)
        REQUIRE(InsertTile(*first->cacheStorage()->persistentStoreCoordinator(), x));
      file = first->storeFile();
    }
    auto descriptor =
        KVTCacheStorageDescriptorImpl::initWithName("Tiles", bundle, std::nullopt, parent);
    // The WAL case opens ahead of the lock, so that the save is the first call to meet it.
    if (!c.open) REQUIRE(descriptor->cacheStorage() != nullptr);

    kvt_testing::LongRunningChild holder;
    std::string error;
    // The script takes the file and the journal mode as its arguments. With isolation_level=None,
    // Python starts no transactions of its own, so the script's BEGIN and COMMIT alone set how
    // long the lock is held.
    REQUIRE(kvt_testing::SpawnLongRunning({"python3", "-c", kHolder, file.string(), c.journal}, {},
                                          &holder, &error));
    std::string line;
    // The holder prints this line after its insert, so from here on the lock is known to be held.
    // Without the wait the kit could get in first.
    REQUIRE(kvt_testing::ReadLineFromChild(holder, 30, &line));
    REQUIRE(line == "locked\n");
    platform::oslog::ScopedCapture log;
    if (c.open) {
      CHECK(descriptor->cacheStorage() == nullptr);
      REQUIRE_FALSE_MESSAGE(log.messages().empty(), log.messages());
      CHECK_MESSAGE(log.messages()[0].find("database is locked") != std::string::npos,
                    log.messages());
    } else {
      CHECK_FALSE(InsertTile(*descriptor->cacheStorage()->persistentStoreCoordinator(), 100));
    }
    const kvt_testing::ChildResult ended = kvt_testing::EndLongRunning(&holder, 30);
    CHECK(ended.exited);
    // Exit code 0 shows that the script got past its COMMIT; a Python exception there would end it
    // with 1.
    CHECK(ended.exit_code == 0);
    // The holder's commit went into the store the kit kept, beside the kit's rows.
    CHECK(Shell("sqlite3 '" + file.string() + "' 'SELECT count(*) FROM KVTCachedTile'") ==
          std::to_string(kRows + 1) + "\n");
    // Once the holder is gone the store is usable again, rows and all.
    auto storage = descriptor->cacheStorage();
    // In the rollback case this is the descriptor that gave null above, so meeting a lock must not
    // be remembered the way a missing model is.
    REQUIRE(storage != nullptr);
    CHECK(InsertTile(*storage->persistentStoreCoordinator(), 101));
    // 5 first rows, the holder's one and x 101 make 7. The refused x 100 must not turn up later.
    CHECK(Count(*storage->persistentStoreCoordinator(), "SELECT count(*) FROM KVTCachedTile") ==
          kRows + 2);
  }
}

}  // namespace kvt_cache_storage_test
