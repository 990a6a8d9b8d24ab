/*
 * Tests the zone name check and the three openers against files built in temporary directories, so
 * that the results hardly depend on the host's own zone data. Helpers set TZDIR for a scope, drain
 * a source in small reads and assemble a database image byte by byte. Many of the refusal cases
 * name a file that does exist, so a null result shows that the name was rejected and not merely
 * that nothing was found.
 */
#include "corelib/time/internal/tzif_test_util.h"
#include "corelib/time/internal/zone_info_source.h"

#include <doctest/doctest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace KVTx_corex::time_internal::ktz {
namespace {

using testing::Put32;
using testing::TempDir;

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied into a string because the pointer from getenv may not survive the
  // setenv that follows. The name is kept as a pointer and must outlive the object; the tests pass
  // literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left as an empty string.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string ReadAll(ZoneInfoSource* src) {
  std::string out;
  char buf[7];  // small, so that reads end inside and at the end of the data
  // A short read does not end the loop, only a read of 0 does: "zone bytes" arrives as 7 bytes,
  // then 3, then 0.
  for (size_t n; (n = src->Read(buf, sizeof(buf))) != 0;) out.append(buf, n);
  return out;
}

TEST_CASE("zone names that could leave the zone directory are refused") {
  struct Case {
    const char* name;
    bool contained;
  };
  const Case cases[] = {
      {"America/New_York", true},
      {"UTC", true},
      {"a/./b", true},
      {"..x/y", true},
      {"x../y", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../etc/passwd", false},
      {"America/../UTC", false},
      {"America/..", false},
      {"a//../b", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(IsContainedZoneName(c.name) == c.contained);
  }
  // The explicit length keeps the NUL and what follows it. As a plain literal the name would
  // shrink to "UTC", which is accepted.
  CHECK_FALSE(IsContainedZoneName(std::string("UTC\0/../x", 9)));
}

TEST_CASE("the file opener reads below the zone directory or an explicit file path") {
  TempDir dir;
  const std::string path = dir.Write("Area/City", "zone bytes");

  {
    // The inner block ends this override, so the absolute paths below are tried without the
    // temporary directory as TZDIR.
    const ScopedEnv tzdir("TZDIR", dir.path().c_str());
    const auto src = FileZoneInfoSource::Open("Area/City");
    REQUIRE(src != nullptr);
    CHECK(ReadAll(src.get()) == "zone bytes");
    CHECK(src->Version().empty());
    CHECK(FileZoneInfoSource::Open("file:Area/City") != nullptr);
    // The path would resolve to the file written above, so null here comes from the ".."
    // component.
    CHECK(FileZoneInfoSource::Open("Area/../Area/City") == nullptr);
    CHECK(FileZoneInfoSource::Open("Area/Missing") == nullptr);
    CHECK(FileZoneInfoSource::Open("") == nullptr);
  }

  // An absolute path is opened only in the explicit file form.
  CHECK(FileZoneInfoSource::Open("file:" + path) != nullptr);
  CHECK(FileZoneInfoSource::Open(path) == nullptr);
  CHECK(DefaultZoneInfoSource(path) == nullptr);
  // Cut at the NUL, this would be the path that opened above.
  CHECK(FileZoneInfoSource::Open("file:" + path + std::string("\0x", 2)) == nullptr);

  // An empty TZDIR means the default directory.
  const ScopedEnv tzdir("TZDIR", "");
  // Checked only where the host has the file, since not every system installs zone data there.
  if (FILE* f = fopen("/usr/share/zoneinfo/UTC", "rb")) {
    fclose(f);
    CHECK(FileZoneInfoSource::Open("UTC") != nullptr);
  }
}

// Exposes the length-limited constructor used for database entries.
class LimitedSource : public FileZoneInfoSource {
 public:
  LimitedSource(FILE* fp, size_t len) : FileZoneInfoSource(fp, len) {}
};

TEST_CASE("a length-limited source stops at its end") {
  TempDir dir;
  const std::string path = dir.Write("data", "0123456789abcdef");
  FILE* fp = fopen(path.c_str(), "rb");
  REQUIRE(fp != nullptr);
  // The source takes over fp and closes it, so the test does not.
  LimitedSource src(fp, 10);
  char buf[4];
  CHECK(src.Read(buf, 4) == 4);
  CHECK(src.Skip(3) == 0);
  CHECK(src.Read(buf, 4) == 3);  // "789": the entry ends at 10 bytes
  CHECK(std::string(buf, 3) == "789");
  // Nothing is left at this point, so the skip is clamped to 0 bytes and succeeds.
  CHECK(src.Skip(100) == 0);
  CHECK(src.Read(buf, 4) == 0);
}

// A database in the Mobix layout: header, index of 52-byte entries, then the zone data.
std::string MobixDatabase(const std::string& version,
                          const std::vector<std::pair<std::string, std::string>>& zones,
                          size_t index_padding = 0) {
  std::string index;
  std::string data;
  for (const auto& [name, bytes] : zones) {
    std::string entry = name.substr(0, 40);
    entry.resize(40, '\0');
    // The start is the size of the data gathered so far, taken before this zone's bytes are added,
    // and so counts from the data section.
    Put32(&entry, static_cast<uint32_t>(data.size()));
    Put32(&entry, static_cast<uint32_t>(bytes.size()));
    Put32(&entry, 0);
    index += entry;
    data += bytes;
  }
  // Padding goes between index and data and is included in the data offset. With one entry and 3
  // bytes the index spans 55 bytes, which is no multiple of 52.
  index.append(index_padding, '\0');
  std::string db = "tzdata" + version;
  // The tag and a five-character version fill bytes 0 to 10, and the NUL pushed next is byte 11,
  // where the reader looks for the terminator.
  db.resize(11, '\0');
  db.push_back('\0');
  Put32(&db, 24);                                        // index offset
  Put32(&db, static_cast<uint32_t>(24 + index.size()));  // data offset
  Put32(&db, 0);                                         // zone table offset
  return db + index + data;
}

TEST_CASE("the Mobix opener serves database entries up to their length") {
  TempDir dir;
  const std::string long_name(40, 'L');
  const std::string bad =
      dir.Write("bad", MobixDatabase("2023z", {{"Area/City", "from bad"}}, /*index_padding=*/3));
  const std::string good = dir.Write(
      "good", MobixDatabase("2024a",
                            {{"Area/Other", "other"}, {"Area/City", "city"}, {long_name, "long"}}));
  const std::string missing = dir.path() + "/missing";
  // The unusable databases come first, so a result from the last one shows that the search went
  // past both.
  const char* const dbs[] = {missing.c_str(), bad.c_str(), good.c_str()};

  // The malformed database (index not a whole number of entries) is passed over.
  auto src = MobixZoneInfoSource::OpenFromDatabases("Area/City", dbs);
  REQUIRE(src != nullptr);
  CHECK(src->Version() == "2024a");
  CHECK(ReadAll(src.get()) == "city");  // the file continues with "long"

  // A name of exactly 40 bytes leaves no room for a NUL in its entry.
  src = MobixZoneInfoSource::OpenFromDatabases(long_name, dbs);
  REQUIRE(src != nullptr);
  CHECK(ReadAll(src.get()) == "long");

  src = MobixZoneInfoSource::OpenFromDatabases("file:Area/Other", dbs);
  REQUIRE(src != nullptr);
  CHECK(src->Skip(2) == 0);
  CHECK(src->Skip(100) == 0);
  CHECK(ReadAll(src.get()).empty());

  CHECK(MobixZoneInfoSource::OpenFromDatabases("Area/Nowhere", dbs) == nullptr);
  // The start of an entry's name is not a match.
  CHECK(MobixZoneInfoSource::OpenFromDatabases("Area", dbs) == nullptr);
}

TEST_CASE("the Lilacor opener reads zone files and the revision of their directory") {
  TempDir dir;
  dir.Write("first/zoneinfo/tzif2/Area/City", "city bytes");
  // The second line must not show up in the version.
  dir.Write("first/revision.txt", "2024b\nmore text\n");
  const std::string other = dir.Write("second/zoneinfo/tzif2/Area/Other", "other bytes");
  const std::string first = dir.path() + "/first/";
  const std::string second = dir.path() + "/second/";
  const char* const prefixes[] = {first.c_str(), second.c_str()};

  auto src = LilacorZoneInfoSource::OpenWithPrefixes("Area/City", prefixes);
  REQUIRE(src != nullptr);
  CHECK(src->Version() == "2024b");
  CHECK(ReadAll(src.get()) == "city bytes");

  // Absent under the first directory, so this also covers moving on to the second.
  src = LilacorZoneInfoSource::OpenWithPrefixes("Area/Other", prefixes);
  REQUIRE(src != nullptr);
  CHECK(src->Version().empty());  // no revision file there

  // An explicit absolute path is opened as it is, without a revision.
  src = LilacorZoneInfoSource::OpenWithPrefixes("file:" + other, prefixes);
  REQUIRE(src != nullptr);
  CHECK(ReadAll(src.get()) == "other bytes");

  CHECK(LilacorZoneInfoSource::OpenWithPrefixes("../first/zoneinfo/tzif2/Area/City", prefixes) ==
        nullptr);
  // The file exists, but an absolute name without "file:" is refused.
  CHECK(LilacorZoneInfoSource::OpenWithPrefixes(other, prefixes) == nullptr);
  CHECK(LilacorZoneInfoSource::OpenWithPrefixes("Area/Nowhere", prefixes) == nullptr);
}

}  // namespace
}  // namespace KVTx_corex::time_internal::ktz
