#include "metrics/ravelog/event_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <system_error>
#include <utility>

namespace ravelog_event_files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kClosedPrefix = "events_";
constexpr std::string_view kOpenPrefix = "open_";
// Exclusive creates that find their name taken before giving up (a stale file of an earlier
// process with the same pid, or a crowd of writers closing at once).
constexpr int kNameAttempts = 1000;

std::string ClosedFileName(uint64_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "events_%06" PRIu64, number);
  return name;
}

uint64_t NextClosedNumber(const fs::path& directory) {
  uint64_t next = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    if (const auto number = ClosedFileNumber(entry.path().filename().native())) {
      if (*number != UINT64_MAX) next = std::max(next, *number + 1);
    }
  }
  return next;
}

// Renames without ever replacing `to`: false with errno EEXIST when it exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails on an existing name just the same. A
  // crash between the two steps leaves two names of one file, which `CloseIfAbandoned` undoes.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

LayoutLock::LayoutLock(const fs::path& logDirectory, Mode mode) {
  fd_ = ::open((logDirectory / "layout_lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  const int operation = mode == Mode::kShared ? LOCK_SH : LOCK_EX;
  while (::flock(fd_, operation) != 0) {
    if (errno == EINTR) continue;
    ::close(fd_);
    fd_ = -1;
    return;
  }
}

LayoutLock::~LayoutLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

std::optional<uint64_t> ClosedFileNumber(std::string_view name) {
  if (name.size() <= kClosedPrefix.size() || !name.starts_with(kClosedPrefix)) return std::nullopt;
  uint64_t number = 0;
  for (size_t i = kClosedPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || number > UINT64_MAX / 10 - 1) return std::nullopt;
    number = number * 10 + static_cast<uint64_t>(name[i] - '0');
  }
  return number;
}

bool IsOpenFileName(std::string_view name) {
  return name.size() > kOpenPrefix.size() && name.starts_with(kOpenPrefix);
}

std::optional<OpenEventFile> OpenEventFile::Create(const fs::path& directory,
                                                   std::string_view writer, uint64_t& sequence) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const fs::path path = directory / (std::string(kOpenPrefix) + std::string(writer) + "_" +
                                       std::to_string(sequence++));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // A fresh file nobody else knows yet: the lock is free. The mode must not depend on the
    // process's umask (events carry identifiers in clear).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd, 0600) != 0) {
      ::close(fd);
      ::unlink(path.c_str());
      return std::nullopt;
    }
    return OpenEventFile(fd, path);
  }
  return std::nullopt;
}

OpenEventFile::OpenEventFile(OpenEventFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), size_(other.size_),
      damaged_(other.damaged_) {}

OpenEventFile& OpenEventFile::operator=(OpenEventFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    size_ = other.size_;
    damaged_ = other.damaged_;
  }
  return *this;
}

OpenEventFile::~OpenEventFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OpenEventFile::Append(std::string_view record) {
  if (fd_ < 0 || damaged_) return false;
  uint64_t written = 0;
  while (written < record.size()) {
    const ssize_t n = ::pwrite(fd_, record.data() + written, record.size() - written,
                               static_cast<off_t>(size_ + written));
    if (n > 0) {
      written += static_cast<uint64_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A short write (a full disk, a file size limit) must not leave part of the record:
      // every record after it would be read from the wrong place.
      if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) damaged_ = true;
      return false;
    }
  }
  size_ += written;
  return true;
}

bool OpenEventFile::Close() {
  if (fd_ < 0) return false;
  const bool closed = CloseByRename(path_);
  ::close(fd_);  // releases the flock, after the rename: the file is never open and unlocked
  fd_ = -1;
  return closed;
}

bool CloseByRename(const fs::path& path) {
  const fs::path directory = path.parent_path();
  uint64_t number = NextClosedNumber(directory);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt, ++number) {
    if (RenameNoReplace(path, directory / ClosedFileName(number))) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CloseIfAbandoned(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;  // closed meanwhile
  bool handled = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      if (st.st_size == 0 || st.st_nlink > 1) {
        // Empty, or already closed under its other name by a rename that was cut short.
        handled = ::unlink(path.c_str()) == 0;
      } else {
        handled = CloseByRename(path);
      }
    }
  }
  ::close(fd);
  return handled;
}

size_t WholeRecordsLength(std::string_view content) {
  size_t end = 0;
  while (end < content.size()) {
    uint64_t length = 0;
    size_t at = end;
    int shift = 0;
    bool complete = false;
    while (at < content.size() && shift < 64) {
      const auto byte = static_cast<uint8_t>(content[at++]);
      length |= static_cast<uint64_t>(byte & 0x7F) << shift;
      shift += 7;
      if (byte < 0x80) {
        complete = true;
        break;
      }
    }
    if (!complete || length > content.size() - at) break;
    end = at + static_cast<size_t>(length);
  }
  return end;
}

}  // namespace ravelog_event_files
