#include "corelib/flags/internal/flag_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace KVTx_corex {
namespace flags_internal {

FlagFileStatus ReadFlagFile(const std::string& path, std::string* contents, FlagFileId* id) {
  // Non-blocking, so that opening a FIFO without a writer returns at once; only a regular file
  // is read, since a FIFO, a terminal or a device may never reach its end.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return FlagFileStatus::kCannotOpen;
  struct stat st;
  int refusal = 0;
  if (fstat(fd, &st) != 0) {
    refusal = errno;
  } else if (!S_ISREG(st.st_mode)) {
    refusal = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  }
  if (refusal != 0) {
    close(fd);
    errno = refusal;
    return FlagFileStatus::kCannotOpen;
  }
  *id = FlagFileId{st.st_dev, st.st_ino};
  contents->clear();
  // Same chunk size as the older layer always read with.
  char chunk[8092];
  FlagFileStatus status = FlagFileStatus::kOk;
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof(chunk));
    if (n < 0) {
      if (errno == EINTR) continue;
      status = FlagFileStatus::kReadError;
      break;
    }
    if (n == 0) break;
    if (contents->size() + static_cast<size_t>(n) > kMaxFlagFileBytes) {
      status = FlagFileStatus::kTooLarge;
      break;
    }
    contents->append(chunk, static_cast<size_t>(n));
  }
  const int saved = errno;
  close(fd);
  errno = saved;
  return status;
}

}  // namespace flags_internal
}  // namespace KVTx_corex
