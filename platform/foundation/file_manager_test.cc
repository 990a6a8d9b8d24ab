/*
 * Drives the file manager against real temporary directories, so some results depend on what the
 * underlying file system supports. The first case points the process-wide home directory at a
 * scratch one and sets an empty path at the end. The second takes one file through creation,
 * listing, dating, backup flagging and removal, each step relying on the state the one before it
 * left.
 */
#include "platform/foundation/file_manager.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <fstream>

namespace platform::foundation {
namespace {

TEST_CASE("standard directories live under the home directory and are made on request") {
  kvt_testing::TempDirectory home;
  FileManager::setHomeDirectory(home.path());
  const auto manager = FileManager::defaultManager();
  std::optional<Error> error;
  CHECK(!manager->URLForDirectory(SearchPathDirectory::kCaches, false, &error));
  REQUIRE(error);
  CHECK(error->code() == ENOENT);
  const auto caches = manager->URLForDirectory(SearchPathDirectory::kCaches, true, &error);
  REQUIRE(caches);
  CHECK(*caches == home.path() / "Library/Caches");
  bool isDirectory = false;
  CHECK((manager->fileExistsAtPath(*caches, &isDirectory) && isDirectory));
  // The look-up that failed before now finds the directory; a null error pointer is accepted.
  CHECK(manager->URLForDirectory(SearchPathDirectory::kCaches, false, nullptr) == caches);
  // The home is static state and would otherwise still name this case's temporary directory in
  // later ones.
  FileManager::setHomeDirectory({});
}

TEST_CASE("items are listed, dated by birth, flagged for backup and removed") {
  kvt_testing::TempDirectory root;
  const auto manager = FileManager::defaultManager();
  const auto dir = root.path() / "a/b";
  std::optional<Error> error;
  // The parent "a" is missing too, so one level alone cannot be made.
  CHECK(!manager->createDirectoryAtPath(dir, false, &error));
  CHECK(manager->createDirectoryAtPath(dir, true, &error));
  CHECK(manager->createDirectoryAtPath(dir, true, &error));  // already there
  std::ofstream(dir / "f") << "x";
  const auto items = manager->contentsOfDirectoryAtPath(dir, &error);
  REQUIRE(items);
  CHECK(*items == std::vector<FileManager::Path>{dir / "f"});

  // Cleared so that the error read in the else branch can only come from this call.
  error.reset();
  if (const auto born = manager->creationDateOfItemAtPath(dir / "f", &error)) {
    const auto age = std::chrono::system_clock::now() - *born;
    // Tolerates a birth time slightly ahead of the clock read here.
    CHECK(age >= std::chrono::seconds(-1));
    CHECK(age < std::chrono::minutes(5));
  } else {
    CHECK(error->code() == ENOTSUP);  // a file system without birth times
  }

  error.reset();
  if (manager->setExcludedFromBackup(dir / "f", true, &error)) {
    CHECK(manager->isExcludedFromBackup(dir / "f"));
    CHECK(manager->setExcludedFromBackup(dir / "f", false, &error));
    CHECK(!manager->isExcludedFromBackup(dir / "f"));
  } else {
    CHECK(error->code() == ENOTSUP);  // a file system without user attributes
  }
  CHECK(manager->setProtectionCompleteUntilFirstUserAuthentication(dir / "f", nullptr));

  CHECK(manager->removeItemAtPath(root.path() / "a", &error));
  CHECK(!manager->fileExistsAtPath(dir));
  error.reset();
  CHECK(!manager->removeItemAtPath(root.path() / "a", &error));
  CHECK(error->code() == ENOENT);
  CHECK(!manager->contentsOfDirectoryAtPath(dir, &error));
  CHECK(!manager->freeSpaceOfFileSystemAtPath(dir, &error));
  // An empty optional compares below every value, so a failed query fails this check as well.
  CHECK(manager->freeSpaceOfFileSystemAtPath(root.path(), &error) > 0u);
}

}  // namespace
}  // namespace platform::foundation
