/*
 * Wraps a POSIX descriptor in a shared handle that seeks and reads by direct system calls, with no
 * buffer of its own. Both factories use the same constructor, and the flag they pass decides
 * whether the destructor closes the descriptor. The position lives in the kernel's open file, so
 * seeking a borrowed descriptor also moves it for its owner.
 */
#include "platform/foundation/file_handle.h"

#include "platform/foundation/data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform::foundation {

std::shared_ptr<FileHandle> FileHandle::forReadingAtPath(const std::filesystem::path& path,
                                                         std::optional<Error>* error) {
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    if (error != nullptr) *error = POSIXError(errno, "Cannot open the file", path.native());
    return nullptr;
  }
  return std::make_shared<FileHandle>(Private{}, descriptor, true);
}

std::shared_ptr<FileHandle> FileHandle::withFileDescriptor(int descriptor,
                                                           bool closeOnDestruction) {
  return std::make_shared<FileHandle>(Private{}, descriptor, closeOnDestruction);
}

FileHandle::~FileHandle() {
  if (owns_ && descriptor_ >= 0) ::close(descriptor_);
}

std::optional<uint64_t> FileHandle::seekToEndOfFile(std::optional<Error>* error) {
  const off_t end = ::lseek(descriptor_, 0, SEEK_END);
  if (end < 0) {
    if (error != nullptr) *error = POSIXError(errno, "Cannot seek to the end of the file");
    return std::nullopt;
  }
  return static_cast<uint64_t>(end);
}

bool FileHandle::seekToFileOffset(uint64_t offset, std::optional<Error>* error) {
  // off_t is signed, so a larger offset is refused before the cast. No system call has set errno
  // on that path, hence the explicit EINVAL.
  if (offset > static_cast<uint64_t>(INT64_MAX) ||
      ::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    if (error != nullptr) {
      *error = POSIXError(offset > static_cast<uint64_t>(INT64_MAX) ? EINVAL : errno,
                          "Cannot seek in the file");
    }
    return false;
  }
  return true;
}

std::shared_ptr<Data> FileHandle::readDataOfLength(size_t length, std::optional<Error>* error) {
  std::string bytes(length, '\0');
  size_t filled = 0;
  // read may deliver less than asked, so the loop runs until the length is filled or a zero marks
  // the end. Asking for 4 bytes at offset 8 of a 10-byte file gets 2, then 0, and returns 2.
  while (filled < length) {
    const ssize_t got = ::read(descriptor_, bytes.data() + filled, length - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = POSIXError(errno, "Cannot read the file");
      return nullptr;
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  bytes.resize(filled);
  return Data::create(std::move(bytes));
}

}  // namespace platform::foundation
