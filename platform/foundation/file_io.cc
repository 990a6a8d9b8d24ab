#include "platform/foundation/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform::foundation {
namespace {

bool Fail(std::optional<Error>* error, int err, std::string_view what,
          const std::filesystem::path& path) {
  SetError(error, POSIXError(err, what, path.native()));
  return false;
}

}  // namespace

std::optional<std::string> ReadFileAtMost(const std::filesystem::path& path, size_t max_size,
                                          std::optional<Error>* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(error, errno, "cannot open", path);
    return std::nullopt;
  }
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= max_size) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      Fail(error, err, "cannot read", path);
      return std::nullopt;
    }
    if (n == 0) break;
    // Checked while reading rather than from the size at open: the file may grow meanwhile.
    if (out.size() + static_cast<size_t>(n) > max_size) {
      ::close(fd);
      Fail(error, EFBIG, "too large to read:", path);
      return std::nullopt;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         std::optional<Error>* error) {
  // Unique within the process and, through the pid, among processes writing the same file.
  static std::atomic<uint64_t> counter{0};
  std::filesystem::path temporary = path;
  temporary += ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return Fail(error, errno, "cannot create", temporary);
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return Fail(error, err, "cannot write", temporary);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  int err = ::fsync(fd) == 0 ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temporary.c_str());
    return Fail(error, err, "cannot write", temporary);
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(temporary.c_str());
    return Fail(error, err, "cannot replace", path);
  }
  return true;
}

}  // namespace platform::foundation
