#include "platform/foundation/bundle.h"
#include "sdk/utils/directories.h"
#include "testing/fresh_process.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;
namespace fs = std::filesystem;

// Runs `body` with a fresh home directory in a fresh run of this test binary (the directory
// cache and the test flag are computed once per process); fails the test when `body` returns
// false. `id` tells the calls of one test case apart.
void InFreshProcess(const char* test, int id, bool testing, bool (*body)(const fs::path& home)) {
  // The fresh run is handed the parent's directory.
  std::optional<kvt_testing::TempDirectory> home;
  const char* given = std::getenv("KVT_FRESH_HOME");
  if (given == nullptr) home.emplace();
  const fs::path path = given != nullptr ? fs::path(given) : home->path();
  CHECK(kvt_testing::KVTRunInFreshProcess(
      test, id,
      {"KVT_FRESH_HOME=" + path.native(),
       std::string("ZJCS_IS_TEST_ENVIRONMENT=") + (testing ? "1" : "0")},
      [&] {
        FileManager::setHomeDirectory(path);
        return body(path);
      }));
}

constexpr char kCacheTest[] = "standard directories are created once, then answered from the cache";
TEST_CASE(kCacheTest) {
  InFreshProcess(kCacheTest, 1, true, [](const fs::path& home) {
    const auto caches = KVTDirectoryURL(SearchPathDirectory::kCaches);
    if (caches != home / "Library/Caches" || !fs::is_directory(*caches)) return false;
    fs::remove(*caches);
    // Answered without touching the file system: the directory is not made again.
    return KVTDirectoryURL(SearchPathDirectory::kCaches) == caches && !fs::exists(*caches);
  });
}

constexpr char kSubdirectoryTest[] =
    "the kit's sub-directories are named by the caller or the main bundle";
TEST_CASE(kSubdirectoryTest) {
  InFreshProcess(kSubdirectoryTest, 1, true, [](const fs::path& home) {
    const fs::path support = home / "Library/Application Support";
    std::optional<platform::foundation::Error> error;
    bool ok = KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, "kit",
                                            &error) == support / "kit";
    ok = ok && KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, "kit",
                                             &error) == support / "kit";
    ok = ok && !error && fs::is_directory(support / "kit");
    // No name and a main bundle without an identifier: the standard directory itself.
    platform::foundation::Bundle::setMainBundlePath(home);
    ok = ok && KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, std::nullopt,
                                             &error) == support;
    std::ofstream(home / "Info.strings") << "\"BundleIdentifier\" = \"com.example.host\";";
    platform::foundation::Bundle::setMainBundlePath(home);
    ok = ok && KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, std::nullopt,
                                             &error) == support / "com.example.host";
    // A creation failure is passed out, and the URL still returned.
    std::ofstream(support / "file") << "x";
    ok = ok && KVTCreateDirectoryInDirectory(SearchPathDirectory::kApplicationSupport, "file",
                                             &error) == support / "file";
    return ok && error.has_value();
  });
}

TEST_CASE("contents are deleted, or purged by birth time") {
  kvt_testing::TempDirectory root;
  const fs::path dir = root.path() / "d";
  CHECK(!KVTDeleteDirectoryContents(dir));
  CHECK(!KVTPurgeDirectoryContents(dir, 0));
  fs::create_directories(dir / "sub/deeper");
  std::ofstream(dir / "a") << "a";
  std::ofstream(dir / "sub/b") << "b";
  CHECK(KVTPurgeDirectoryContents(dir, 1));  // nothing is a day old
  CHECK(fs::exists(dir / "a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  CHECK(KVTPurgeDirectoryContents(dir, 0));
  if (FileManager::defaultManager()->creationDateOfItemAtPath(dir, nullptr)) {
    CHECK(fs::is_empty(dir));
  }
  std::ofstream(dir / "c") << "c";
  fs::create_directories(dir / "e/f");
  CHECK(KVTDeleteDirectoryContents(dir));
  CHECK(fs::is_empty(dir));
  CHECK(KVTDeleteDirectoryContents(dir));
}

constexpr char kProtectionTest[] = "backup exclusion, protection and free space";
TEST_CASE(kProtectionTest) {
  kvt_testing::TempDirectory root;
  const fs::path file = root.path() / "f";
  std::ofstream(file) << "x";
  if (KVTSetSkipBackupAttribute(file)) {
    CHECK(FileManager::defaultManager()->isExcludedFromBackup(file));
  }
  CHECK(!KVTSetSkipBackupAttribute(root.path() / "missing"));
  InFreshProcess(kProtectionTest, 1, true, [](const fs::path& home) {
    return KVTSetProtectFileUntilFirstUserAuthentication(home / "missing");
  });
  InFreshProcess(kProtectionTest, 2, false, [](const fs::path& home) {
    return !KVTSetProtectFileUntilFirstUserAuthentication(home / "missing") &&
           KVTSetProtectFileUntilFirstUserAuthentication(home);
  });

  CHECK(KVTFileSystemFreeSpaceInBytes(root.path() / "missing") == 0);
  const auto theirs = [&] {
    const auto python = kvt_testing::RunProgram(
        {"python3", "-c", "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)",
         root.path().native()});
    REQUIRE(python.exit_code == 0);
    return uint64_t{std::stoull(python.out)};
  };
  // Other processes write meanwhile (a build beside the tests moves hundreds of MiB in the
  // time a reader starts): ours must lie between a reading just before and one just after,
  // give or take 16 MiB.
  const uint64_t before = theirs();
  const uint64_t ours = KVTFileSystemFreeSpaceInBytes(root.path());
  const uint64_t after = theirs();
  constexpr uint64_t kSlack = uint64_t{16} << 20;
  CHECK(ours + kSlack >= std::min(before, after));
  CHECK(ours <= std::max(before, after) + kSlack);
  CHECK(ours > 0);
}

}  // namespace
