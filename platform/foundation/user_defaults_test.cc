#include "platform/foundation/damaged_archive_for_test.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform::foundation {
namespace {

using namespace std::string_view_literals;

struct DefaultsDirectory {
  kvt_testing::TempDirectory dir;
  DefaultsDirectory() { UserDefaults::setDirectory(dir.path()); }
  ~DefaultsDirectory() { UserDefaults::setDirectory({}); }
};

TEST_CASE("suite names that are not plain file names give no defaults") {
  DefaultsDirectory dir;
  for (std::string_view name : {""sv, "."sv, ".."sv, "/"sv, "a/b"sv, "../x"sv, "a\0b"sv}) {
    CAPTURE(std::string(name));
    CHECK(UserDefaults::initWithSuiteName(name) == nullptr);
  }
  const auto suite = UserDefaults::initWithSuiteName("com.example.suite");
  REQUIRE(suite != nullptr);
  CHECK(suite->filePath() == dir.dir.path() / "com.example.suite.defaults");
}

TEST_CASE("typed reads convert between numbers, booleans and strings") {
  DefaultsDirectory dir;
  const auto d = UserDefaults::initWithSuiteName("types");
  d->setObject(Value("YES"), "s_yes");
  d->setObject(Value(" -12abc"), "s_num");
  d->setObject(Value(2.75), "dbl");
  d->setObject(Value(uint64_t{UINT64_MAX}), "big");
  d->setBool(true, "flag");
  struct Case {
    const char* key;
    bool b;
    int64_t i;
  };
  const Case cases[] = {
      {"s_yes", true, 0},       {"s_num", true, -12}, {"dbl", true, 2},
      {"big", true, INT64_MAX}, {"flag", true, 1},    {"missing", false, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.key);
    CHECK(d->boolForKey(c.key) == c.b);
    CHECK(d->integerForKey(c.key) == c.i);
  }
  CHECK(d->doubleForKey("dbl") == 2.75);
  CHECK(d->stringForKey("s_yes") == "YES");
  CHECK(!d->stringForKey("dbl"));
  d->removeObjectForKey("flag");
  CHECK(d->objectForKey("flag").isNull());
  // The changes are written off this thread, later: before the directory goes.
  CHECK(d->synchronize());
}

TEST_CASE("defaults a child process wrote are read back, from an owner-only file") {
  DefaultsDirectory dir;
  const auto child = kvt_testing::RunInChild([] {
    const auto d = UserDefaults::initWithSuiteName("shared");
    d->setInteger(42, "answer");
    d->setObject(Value(Array{Value("a"), Value(Data::create(std::string("\0\1", 2)))}), "list");
    d->synchronize();  // the child ends with _exit, which writes nothing pending
  });
  REQUIRE(child.exited);
  const auto d = UserDefaults::initWithSuiteName("shared");
  CHECK(d->integerForKey("answer") == 42);
  CHECK(d->arrayForKey("list") == Array{Value("a"), Value(Data::create(std::string("\0\1", 2)))});
  struct stat st;
  REQUIRE(::stat(d->filePath().c_str(), &st) == 0);
  CHECK((st.st_mode & 0777) == 0600);

  // A change another process made shows after synchronize.
  REQUIRE(kvt_testing::RunInChild([] {
            const auto child_defaults = UserDefaults::initWithSuiteName("shared");
            child_defaults->setInteger(43, "answer");
            child_defaults->synchronize();
          }).exited);
  CHECK(d->integerForKey("answer") == 42);
  CHECK(d->synchronize());
  CHECK(d->integerForKey("answer") == 43);
}

TEST_CASE("writers of one suite keep each other's keys, in one process or several") {
  DefaultsDirectory dir;
  // One object per suite in a process: a second would hold a stale copy of the values.
  const auto first = UserDefaults::initWithSuiteName("together");
  CHECK(UserDefaults::initWithSuiteName("together") == first);
  CHECK(UserDefaults::initWithSuiteName("apart") != first);
  first->setInteger(1, "before");

  // Two processes store their own keys at the same time, each with its own object.
  constexpr int kKeys = 40;
  auto writer = [](const char* prefix) {
    return [prefix] {
      const auto d = UserDefaults::initWithSuiteName("together");
      for (int i = 0; i < kKeys; ++i) {
        d->setInteger(i, prefix + std::to_string(i));
        if (i % 8 == 0) d->synchronize();  // writes interleave with the other process's
      }
      d->synchronize();
    };
  };
  kvt_testing::ChildResult a, b;
  std::thread ta([&] { a = kvt_testing::RunInChild(writer("a")); });
  std::thread tb([&] { b = kvt_testing::RunInChild(writer("b")); });
  ta.join();
  tb.join();
  REQUIRE((a.exited && a.exit_code == 0 && b.exited && b.exit_code == 0));

  // This object has not read the file since; its next write keeps theirs, and theirs its own.
  first->setInteger(2, "after");
  CHECK(first->synchronize());
  const Dictionary stored = first->dictionaryRepresentation();
  CHECK(stored.size() == 2 + 2 * kKeys);
  for (int i = 0; i < kKeys; ++i) {
    CAPTURE(i);
    CHECK(first->integerForKey("a" + std::to_string(i)) == i);
    CHECK(first->integerForKey("b" + std::to_string(i)) == i);
  }
  CHECK(first->integerForKey("before") == 1);
  first->removeObjectForKey("a0");
  CHECK(first->synchronize());
  CHECK(first->objectForKey("a0").isNull());
  CHECK(first->integerForKey("a1") == 1);
}

// Records every write of a defaults file: when, and on which thread.
class WriteLog {
 public:
  WriteLog() {
    UserDefaults::setWriteObserver([this](const std::filesystem::path&) {
      std::lock_guard<std::mutex> lock(mutex_);
      writes_.push_back({std::this_thread::get_id(), std::chrono::steady_clock::now()});
    });
  }
  ~WriteLog() { UserDefaults::setWriteObserver({}); }
  struct Write {
    std::thread::id thread;
    std::chrono::steady_clock::time_point time;
  };
  std::vector<Write> writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Write> writes_;
};

// What the file holds under `key` (not what the object holds).
std::optional<int64_t> StoredInteger(const std::filesystem::path& file, std::string_view key) {
  auto bytes = ReadFileAtMost(file, kMaxUserDefaultsFileSize, nullptr);
  if (!bytes) return std::nullopt;
  auto value = KeyedUnarchiver::unarchivedValue(*Data::create(std::move(*bytes)), nullptr);
  const Dictionary* values = value ? value->getIf<Dictionary>() : nullptr;
  if (values == nullptr) return std::nullopt;
  const auto it = values->find(key);
  if (it == values->end() || it->second.getIf<int64_t>() == nullptr) return std::nullopt;
  return *it->second.getIf<int64_t>();
}

TEST_CASE("changes are written off the calling thread, coalesced, and only when they change") {
  DefaultsDirectory dir;
  WriteLog log;
  const auto d = UserDefaults::initWithSuiteName("busy");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) d->setInteger(i < 999 ? i : 99, "n");
  CHECK(d->integerForKey("n") == 99);  // seen here at once
  // The last value reaches the file within one write interval or two.
  for (int waited = 0; waited < 300 && StoredInteger(d->filePath(), "n") != 99; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  CHECK(StoredInteger(d->filePath(), "n") == 99);
  const auto written = log.writes();
  REQUIRE(!written.empty());
  CHECK(written.size() <= 2);
  for (size_t i = 0; i < written.size(); ++i) {
    CHECK(written[i].thread != std::this_thread::get_id());
    if (i > 0) CHECK(written[i].time - written[i - 1].time >= kUserDefaultsWriteInterval);
  }
  CHECK(written.back().time - start < 3 * kUserDefaultsWriteInterval);

  // The same values again write nothing, and nor does removing a key that is not there.
  for (int i = 0; i < 100; ++i) d->setInteger(99, "n");
  d->removeObjectForKey("absent");
  std::this_thread::sleep_for(kUserDefaultsWriteInterval + std::chrono::milliseconds(200));
  CHECK(log.writes().size() == written.size());
}

TEST_CASE("a damaged or oversized defaults file reads as empty and is reported") {
  DefaultsDirectory dir;
  const std::string damaged[] = {
      "not an archive", std::string("KVTA\x01\x09\xff\xff\x03", 9),
      std::string(kMaxUserDefaultsFileSize + 1, 'x'),
      // As large as a defaults file may be, claiming its size at every level of nesting.
      kvt_foundation_test::NestedArraysClaimingEverything(kMaxUserDefaultsFileSize)};
  for (size_t i = 0; i < std::size(damaged); ++i) {
    // A suite of its own each time: the writer thread may still hold the last case's object
    // for a moment, and one file has one object while any holds it.
    const std::string suite = "bad" + std::to_string(i);
    REQUIRE(WriteFileAtomically(dir.dir.path() / (suite + ".defaults"), damaged[i], 0600, nullptr));
    platform::oslog::ScopedCapture log;
    const auto d = UserDefaults::initWithSuiteName(suite);
    CHECK(d->dictionaryRepresentation().empty());
    d->setBool(true, "fresh");  // replaces the damaged file, which the write reads first
    CHECK(d->synchronize());
    CHECK(d->boolForKey("fresh"));
    // Once for the load and the write together.
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].find(suite + ".defaults") != std::string::npos, log.messages());
  }

  // A FIFO in place of the file neither blocks the reader nor survives the next change.
  const auto fifo = dir.dir.path() / "fifo.defaults";
  REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
  platform::oslog::ScopedCapture log;
  const auto d = UserDefaults::initWithSuiteName("fifo");
  CHECK(d->dictionaryRepresentation().empty());
  d->setInteger(5, "n");
  CHECK(d->synchronize());
  CHECK(std::filesystem::is_regular_file(fifo));
  CHECK(d->integerForKey("n") == 5);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("not a regular file") != std::string::npos, log.messages());
}

}  // namespace
}  // namespace platform::foundation
