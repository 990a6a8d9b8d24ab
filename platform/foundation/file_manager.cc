/*
 * Resolves standard directories under one home directory and performs file operations through
 * std::filesystem and Linux system calls. The home is a process-wide override, guarded by a mutex,
 * or else a default read from the environment. It is worked out afresh on each lookup, so a new
 * override affects later lookups but not paths already handed out. Failures pass through one
 * helper that builds a POSIX error from a code and the path.
 */
#include "platform/foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

namespace platform::foundation {
namespace {

// Linux reserves the "user." namespace for attributes that ordinary processes may set. Files
// already marked carry this name, so changing it would lose their marks.
constexpr char kBackupAttribute[] = "user.kvt.excluded-from-backup";

std::mutex& HomeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Takes no lock itself: the caller must hold HomeMutex() for as long as it uses the reference.
std::optional<FileManager::Path>& HomeOverride() {
  static std::optional<FileManager::Path> home;
  return home;
}

// Only absolute values count, since a relative one would tie the home to the working directory.
// With XDG_DATA_HOME unset and HOME=/home/a the result is /home/a/.local/share/kvt.
FileManager::Path DefaultHome() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return FileManager::Path(data) / "kvt";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return FileManager::Path(home) / ".local/share/kvt";
  }
  return FileManager::Path("/tmp") / ("kvt-" + std::to_string(::getuid()));
}

// Returns false in every case, so that bool methods can report and return in one statement.
bool Fail(std::optional<Error>* error, int errno_value, std::string_view what,
          const FileManager::Path& path) {
  SetError(error, POSIXError(errno_value, what, path.native()));
  return false;
}

}  // namespace

std::shared_ptr<FileManager> FileManager::defaultManager() {
  static const auto manager = std::make_shared<FileManager>();
  return manager;
}

void FileManager::setHomeDirectory(Path home) {
  std::lock_guard<std::mutex> lock(HomeMutex());
  HomeOverride() = std::move(home);
}

FileManager::Path FileManager::homeDirectory() {
  std::lock_guard<std::mutex> lock(HomeMutex());
  // Returned by value: the copy is made under the lock, so a later setHomeDirectory cannot change
  // it.
  return HomeOverride() ? *HomeOverride() : DefaultHome();
}

std::optional<FileManager::Path> FileManager::URLForDirectory(SearchPathDirectory directory,
                                                              bool create,
                                                              std::optional<Error>* error) const {
  Path path = homeDirectory();
  switch (directory) {
  case SearchPathDirectory::kDocuments:
    path /= "Documents";
    break;
  case SearchPathDirectory::kLibrary:
    path /= "Library";
    break;
  case SearchPathDirectory::kApplicationSupport:
    path /= "Library/Application Support";
    break;
  case SearchPathDirectory::kCaches:
    path /= "Library/Caches";
    break;
  case SearchPathDirectory::kPreferences:
    path /= "Library/Preferences";
    break;
  case SearchPathDirectory::kTemporary:
    path /= "tmp";
    break;
  }
  // With `create`, missing parents are made too and an existing directory is accepted. Without it,
  // a plain file of that name counts as no directory (ENOENT).
  if (create) {
    if (!createDirectoryAtPath(path, true, error)) return std::nullopt;
  } else if (bool isDirectory = false; !fileExistsAtPath(path, &isDirectory) || !isDirectory) {
    Fail(error, ENOENT, "no directory", path);
    return std::nullopt;
  }
  return path;
}

bool FileManager::fileExistsAtPath(const Path& path, bool* isDirectory) const {
  struct stat st;
  // stat follows symbolic links, so a dangling link counts as missing. When it fails,
  // `isDirectory` is left untouched.
  if (::stat(path.c_str(), &st) != 0) return false;
  if (isDirectory != nullptr) *isDirectory = S_ISDIR(st.st_mode);
  return true;
}

bool FileManager::createDirectoryAtPath(const Path& path, bool intermediates,
                                        std::optional<Error>* error) const {
  std::error_code ec;
  if (intermediates) {
    // An existing directory is no error here, and the call's result only tells whether something
    // new was made, so the path itself is checked afterwards.
    std::filesystem::create_directories(path, ec);
    if (!ec) {
      bool isDirectory = false;
      if (fileExistsAtPath(path, &isDirectory) && isDirectory) return true;
      return Fail(error, EEXIST, "cannot create directory", path);
    }
  } else if (std::filesystem::create_directory(path, ec) && !ec) {
    return true;
  } else if (!ec) {
    // No error but nothing created means the directory was already there, which fails only without
    // `intermediates`.
    return Fail(error, EEXIST, "cannot create directory", path);
  }
  return Fail(error, ec.value(), "cannot create directory", path);
}

std::optional<std::vector<FileManager::Path>>
FileManager::contentsOfDirectoryAtPath(const Path& path, std::optional<Error>* error) const {
  std::error_code ec;
  std::vector<Path> items;
  // increment(ec) reports a failure midway instead of throwing as ++ would; the partial list is
  // then dropped.
  for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
    items.push_back(it->path());
  }
  if (ec) {
    Fail(error, ec.value(), "cannot list directory", path);
    return std::nullopt;
  }
  return items;
}

bool FileManager::removeItemAtPath(const Path& path, std::optional<Error>* error) const {
  std::error_code ec;
  // remove_all gives zero without an error for a missing path, which becomes ENOENT here. On a
  // real error its result is not zero, so the next check reports it.
  if (std::filesystem::remove_all(path, ec) == 0 && !ec) {
    return Fail(error, ENOENT, "cannot remove", path);
  }
  if (ec) return Fail(error, ec.value(), "cannot remove", path);
  return true;
}

std::optional<FileManager::WallTime>
FileManager::creationDateOfItemAtPath(const Path& path, std::optional<Error>* error) const {
  struct statx stx;
  // AT_SYMLINK_NOFOLLOW reads the date of a link itself, not of its target.
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &stx) != 0) {
    Fail(error, errno, "cannot read the creation date of", path);
    return std::nullopt;
  }
  // statx can succeed on a file system that keeps no creation date; only the returned mask tells
  // whether the field was filled.
  if ((stx.stx_mask & STATX_BTIME) == 0) {
    Fail(error, ENOTSUP, "no creation date kept for", path);
    return std::nullopt;
  }
  return WallTime(std::chrono::duration_cast<WallTime::duration>(
      std::chrono::seconds(stx.stx_btime.tv_sec) +
      std::chrono::nanoseconds(stx.stx_btime.tv_nsec)));
}

std::optional<uint64_t>
FileManager::freeSpaceOfFileSystemAtPath(const Path& path, std::optional<Error>* error) const {
  struct statvfs st;
  if (::statvfs(path.c_str(), &st) != 0) {
    Fail(error, errno, "cannot read the file system of", path);
    return std::nullopt;
  }
  // f_bavail counts the blocks open to unprivileged processes in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000.
  return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

bool FileManager::setExcludedFromBackup(const Path& path, bool excluded,
                                        std::optional<Error>* error) const {
  if (excluded) {
    // Flags of 0 create or replace the attribute, so marking a file twice succeeds.
    if (::setxattr(path.c_str(), kBackupAttribute, "1", 1, 0) != 0) {
      return Fail(error, errno, "cannot mark as excluded from backup", path);
    }
    return true;
  }
  // ENODATA means there was no mark, so clearing an unmarked file succeeds.
  if (::removexattr(path.c_str(), kBackupAttribute) != 0 && errno != ENODATA) {
    return Fail(error, errno, "cannot clear the backup exclusion of", path);
  }
  return true;
}

bool FileManager::isExcludedFromBackup(const Path& path) const {
  char value = 0;
  // A missing attribute, an unreadable path or a value longer than one byte makes getxattr return
  // -1, which reads as not excluded.
  return ::getxattr(path.c_str(), kBackupAttribute, &value, 1) == 1 && value == '1';
}

bool FileManager::setProtectionCompleteUntilFirstUserAuthentication(
    const Path& path, std::optional<Error>* error) const {
  if (!fileExistsAtPath(path)) return Fail(error, ENOENT, "cannot protect", path);
  return true;
}

}  // namespace platform::foundation
