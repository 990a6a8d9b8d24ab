/*
 * Keeps one serialised message per file: saving hands the bytes to the atomic file writer, while
 * loading opens the file, checks it through the open descriptor, reads it and parses what it read.
 * Stamping rewrites the modification date alone, and a later load hands that date back, so it need
 * not be the time the contents were written. Clearing goes through deletion after its own check of
 * the path. No state is kept between calls.
 */
#include "sdk/fileio/KVTProtoFiles.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/string_format.h"
#include "platform_messages/message.h"
#include "platform_messages/zrc_string.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTFileIOQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::POSIXError;
using platform::foundation::SetError;

namespace {

KVTDate DateOf(const timespec& time) {
  return KVTDate(std::chrono::duration_cast<KVTDate::duration>(
      std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// The file's bytes, or none when it cannot be read or is larger than the limit.
std::optional<std::string> ReadSmallFile(int fd, off_t size) {
  // The limit itself is accepted: 16777216 bytes are read, 16777217 are refused before a buffer is
  // allocated.
  if (size < 0 || static_cast<uint64_t>(size) > kKVTMaxProtoFileSize) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    // A signal that interrupts the read before a byte arrives is no failure, so the same range is
    // asked for again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // A file that shrank meanwhile is read as far as it goes; the parse decides.
  bytes.resize(done);
  return bytes;
}

}  // namespace

bool KVTSaveProto(const KVTx_ZRCMessage& message, const fs::path& path) {
  ZRCRef<ZRCBytes> data = message.data();
  if (data == nullptr) return false;
  return KVTWriteFileAtomically(path, data->view(), nullptr);
}

ZRCRef<KVTx_ZRCMessage> KVTLoadProtoModTime(const ZRCClass* messageClass, const fs::path& path,
                                            std::optional<KVTDate>* modificationDate) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  std::optional<std::string> bytes;
  // The descriptor is examined rather than the path, so size, date and bytes belong to one file
  // even if a save replaces the path meanwhile. A directory can be opened read-only, hence the
  // check of the type.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (modificationDate != nullptr) *modificationDate = DateOf(info.st_mtim);
    bytes = ReadSmallFile(fd, info.st_size);
    if (!bytes) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Ignoring %@: %lld bytes is not a persisted message.", path.native(),
                             static_cast<long long>(info.st_size));
    }
  }
  ::close(fd);
  // An empty file passes this test, since it yields an empty string rather than none, and goes on
  // to the parser.
  if (!bytes) return nullptr;
  return ZRCParseMessageFromData(messageClass, *bytes, nullptr, nullptr);
}

ZRCRef<KVTx_ZRCMessage> KVTLoadProto(const ZRCClass* messageClass, const fs::path& path) {
  return KVTLoadProtoModTime(messageClass, path, nullptr);
}

bool KVTSetLastUpdateTimestamp(std::optional<KVTDate> date, const std::optional<fs::path>& path,
                               std::optional<Error>* error) {
  if (!date) {
    SetError(error,
             Error(kKVTClientParametersRecoveryErrorDomain, kKVTClientParametersRecoveryNoDate));
    return false;
  }
  if (!path) {
    SetError(error,
             Error(kKVTClientParametersRecoveryErrorDomain, kKVTClientParametersRecoveryNoPath));
    return false;
  }
  const auto since = date->time_since_epoch();
  // Rounding down keeps the nanoseconds within the 0 to 999999999 that utimensat accepts, for
  // dates before 1970 too: -0.25 s becomes -1 s and 750000000 ns, where truncation would give 0 s
  // and -250000000 ns.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  // The first entry is the access time, which stays as it is.
  const timespec times[2] = {
      {0, UTIME_OMIT},
      {static_cast<time_t>(seconds.count()),
       static_cast<long>(
           std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())}};
  if (::utimensat(AT_FDCWD, path->c_str(), times, 0) != 0) {
    SetError(error, POSIXError(errno, "cannot set the modification date", path->native()));
    return false;
  }
  return true;
}

bool KVTClearClientParameters(const std::optional<fs::path>& path, std::optional<Error>* error) {
  // Checked here because KVTDeleteProto reports a missing path in another domain; an empty path
  // passes and gets that other error.
  if (!path) {
    SetError(error,
             Error(kKVTClientParametersRecoveryErrorDomain, kKVTClientParametersRecoveryNoPath));
    return false;
  }
  return KVTDeleteProto(path, error);
}

bool KVTDeleteProto(const std::optional<fs::path>& path, std::optional<Error>* error) {
  if (!path || path->empty()) {
    const std::string text = platform::foundation::StringWithFormat(
        "Nil or empty path argument. Path %@", path ? path->native() : std::string("(null)"));
    SetError(error, Error(kKVTCocoaErrorDomain, kKVTCocoaErrorFileNoSuchFile,
                          {{platform::foundation::kLocalizedDescriptionKey,
                            platform::foundation::Value(text)}}));
    return false;
  }
  return platform::foundation::FileManager::defaultManager()->removeItemAtPath(*path, error);
}
