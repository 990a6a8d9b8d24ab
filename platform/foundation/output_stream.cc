#include "platform/foundation/output_stream.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

namespace platform::foundation {

std::shared_ptr<FileDescriptorOutputStream> FileDescriptorOutputStream::create(int fd,
                                                                               bool closeWhenDone) {
  return std::make_shared<FileDescriptorOutputStream>(fd, closeWhenDone);
}

FileDescriptorOutputStream::~FileDescriptorOutputStream() {
  close();
}

int64_t FileDescriptorOutputStream::write(const uint8_t* bytes, size_t length) {
  if (!open_ || closed_) return -1;
  if (length == 0) return 0;
  for (;;) {
    const ssize_t n = ::write(fd_, bytes, length);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

void FileDescriptorOutputStream::close() {
  if (closed_) return;
  closed_ = true;
  open_ = false;
  if (closeWhenDone_) ::close(fd_);
}

std::shared_ptr<MemoryOutputStream> MemoryOutputStream::create(size_t capacity) {
  return std::make_shared<MemoryOutputStream>(capacity);
}

int64_t MemoryOutputStream::write(const uint8_t* bytes, size_t length) {
  if (!open_) return -1;
  const size_t taken = std::min(length, capacity_ - bytes_.size());
  bytes_.append(reinterpret_cast<const char*>(bytes), taken);
  return static_cast<int64_t>(taken);
}

}  // namespace platform::foundation
