#pragma once

// Files and directories of the process. The standard directories (documents, library,
// application support, caches, preferences, temporary) all live under one home directory,
// which the host chooses with `setHomeDirectory` before the kit first asks for one; without a
// choice it is "$XDG_DATA_HOME/kvt" (or "~/.local/share/kvt", or "/tmp/kvt-<uid>" when there is
// no home).
//
// Item metadata comes from the file system itself: creation dates are birth times (statx),
// free space is what an unprivileged user may still write (statvfs), the exclusion from
// backups is a user extended attribute ("user.kvt.excluded-from-backup"). File protection
// classes have no counterpart here; setting one succeeds and changes nothing.
//
// Thread safety: every member may be called from any thread; concurrent changes of the same
// files are not coordinated beyond what the file system does.

#include "platform/foundation/error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

enum class SearchPathDirectory {
  kDocuments,           // <home>/Documents
  kLibrary,             // <home>/Library
  kApplicationSupport,  // <home>/Library/Application Support
  kCaches,              // <home>/Library/Caches
  kPreferences,         // <home>/Library/Preferences
  kTemporary,           // <home>/tmp
};

class FileManager {
 public:
  using Path = std::filesystem::path;
  using WallTime = std::chrono::system_clock::time_point;

  static std::shared_ptr<FileManager> defaultManager();

  // The root of the standard directories. Setting it affects later look-ups only.
  static void setHomeDirectory(Path home);
  static Path homeDirectory();

  // The standard directory, created (with its parents) when `create` is set. Null with an
  // error when it is missing and not created, or creation failed.
  std::optional<Path> URLForDirectory(SearchPathDirectory directory, bool create,
                                      std::optional<Error>* error) const;

  bool fileExistsAtPath(const Path& path, bool* isDirectory = nullptr) const;
  // Creating a directory that exists succeeds when `intermediates` is set.
  bool createDirectoryAtPath(const Path& path, bool intermediates,
                             std::optional<Error>* error) const;
  // The items directly inside a directory, in no particular order.
  std::optional<std::vector<Path>> contentsOfDirectoryAtPath(const Path& path,
                                                             std::optional<Error>* error) const;
  // Removes a file, or a directory with everything in it.
  bool removeItemAtPath(const Path& path, std::optional<Error>* error) const;

  // When the item was created; null when the file system does not keep birth times.
  std::optional<WallTime> creationDateOfItemAtPath(const Path& path,
                                                   std::optional<Error>* error) const;
  // Bytes still free for unprivileged writers on the file system holding `path`.
  std::optional<uint64_t> freeSpaceOfFileSystemAtPath(const Path& path,
                                                      std::optional<Error>* error) const;

  bool setExcludedFromBackup(const Path& path, bool excluded, std::optional<Error>* error) const;
  // False also when the item is missing or the attribute cannot be read.
  bool isExcludedFromBackup(const Path& path) const;

  // Succeeds for an existing item and changes nothing (no protection classes here).
  bool setProtectionCompleteUntilFirstUserAuthentication(const Path& path,
                                                         std::optional<Error>* error) const;
};

}  // namespace platform::foundation
