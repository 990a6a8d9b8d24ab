#include "platform/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>

namespace platform::foundation {
namespace {

bool FailWithErrno(std::optional<Error>* error, int err, std::string_view what,
                   const std::filesystem::path& path) {
  SetError(error, POSIXError(err, what, path.native()));
  return false;
}

// Temporaries are "<file>.tmp.XXXXXX". One older than this was left by a writer that died
// between creating and renaming it: a live write takes milliseconds.
constexpr char kTemporaryInfix[] = ".tmp.";
constexpr auto kStaleTemporaryAge = std::chrono::minutes(10);

void RemoveStaleTemporaries(const std::filesystem::path& path) {
  const std::string prefix = path.filename().native() + kTemporaryInfix;
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const auto now = std::filesystem::file_time_type::clock::now();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; })) {
      continue;  // not a name mkstemp makes
    }
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const auto modified = it->last_write_time(entry_ec);
    if (!entry_ec && now - modified > kStaleTemporaryAge) {
      std::filesystem::remove(it->path(), entry_ec);
    }
  }
}

// The process's file-creation mask, read without changing it (umask(2) can only swap it,
// which would race with other threads creating files).
mode_t CurrentUmask() {
  std::optional<std::string> status = ReadFileAtMost("/proc/self/status", 1 << 16, nullptr);
  if (status) {
    const size_t at = status->find("\nUmask:");
    if (at != std::string::npos) {
      return static_cast<mode_t>(std::strtoul(status->c_str() + at + 7, nullptr, 8));
    }
  }
  return S_IWGRP | S_IWOTH;
}

}  // namespace

std::optional<std::string> ReadFileAtMost(const std::filesystem::path& path, size_t max_size,
                                          std::optional<Error>* error) {
  // Non-blocking, so that a FIFO or a device put where a file belongs cannot stall the caller
  // in open(); anything but a regular file is then refused before a byte is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    FailWithErrno(error, errno, "cannot open", path);
    return std::nullopt;
  }
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    FailWithErrno(error, err, "cannot read", path);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    FailWithErrno(error, EINVAL, "not a regular file:", path);
    return std::nullopt;
  }
  if (static_cast<uint64_t>(st.st_size) <= max_size) out.reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      FailWithErrno(error, err, "cannot read", path);
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked while reading rather than from the size at open: the file may grow meanwhile.
    if (out.size() + static_cast<size_t>(n) > max_size) {
      ::close(fd);
      FailWithErrno(error, EFBIG, "too large to read:", path);
      return std::nullopt;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         std::optional<Error>* error) {
  RemoveStaleTemporaries(path);
  // A name no other writer (in this process or another) can hold: a pid or counter of our own
  // could collide with a file that a crashed process left behind.
  std::string temporary = path.native() + kTemporaryInfix + "XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return FailWithErrno(error, errno, "cannot create", temporary);
  const auto abandon = [&](int err, std::string_view what, const std::string& file) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return FailWithErrno(error, err, what, file);
  };
  // The temporary is made owner-only; other modes are set before any byte is in it.
  if (mode != (S_IRUSR | S_IWUSR) && ::fchmod(fd, mode & ~CurrentUmask()) != 0) {
    return abandon(errno, "cannot create", temporary);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno, "cannot write", temporary);
    if (n == 0) return abandon(EIO, "cannot write", temporary);
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Data first, then the name: a crash leaves the old file or the whole new one.
  if (::fsync(fd) != 0) return abandon(errno, "cannot write", temporary);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return FailWithErrno(error, err, "cannot write", temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return FailWithErrno(error, err, "cannot replace", path);
  }
  // The new name itself is durable only once the directory is. The file is already in place
  // for every reader, so a failure here (a file system without directory sync) is not one of
  // the write.
  const std::filesystem::path directory =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  if (const int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace platform::foundation
