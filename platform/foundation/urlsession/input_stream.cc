/*
 * Implements the two ready-made streams, one over a shared memory buffer and one over a file
 * descriptor, as private classes reached through the factory functions at the end. Both keep a
 * status that steers their calls: open() acts only on kNotOpen, so a closed stream can be neither
 * reopened nor rewound. The file stream can also enter kError, which survives close().
 */
#include "platform/foundation/urlsession/input_stream.h"

#include "platform/foundation/data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::foundation {

namespace {

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(std::shared_ptr<Data> data) : data_(std::move(data)) {}

  void open() override {
    if (status_ == Status::kNotOpen) status_ = Status::kOpen;
  }
  void close() override { status_ = Status::kClosed; }
  ptrdiff_t read(uint8_t* buffer, size_t maxLength) override {
    if (status_ != Status::kOpen && status_ != Status::kAtEnd) return -1;
    // Null data counts as empty: the first read returns 0 and moves to kAtEnd. offset_ advances by
    // at most what remains, so the subtraction does not wrap while the data keeps its length.
    const size_t length = data_ == nullptr ? 0 : data_->length();
    const size_t n = std::min(maxLength, length - offset_);
    if (n > 0) std::memcpy(buffer, data_->bytes() + offset_, n);
    offset_ += n;
    // The end is noted by the read that delivers the last byte. Five bytes read four at a time
    // give 4, then 1 with kAtEnd, then 0.
    if (offset_ == length) status_ = Status::kAtEnd;
    return static_cast<ptrdiff_t>(n);
  }
  bool hasBytesAvailable() const override {
    return status_ == Status::kOpen && data_ != nullptr && offset_ < data_->length();
  }
  Status streamStatus() const override { return status_; }
  std::optional<Error> streamError() const override { return std::nullopt; }

 private:
  const std::shared_ptr<Data> data_;
  size_t offset_ = 0;
  Status status_ = Status::kNotOpen;
};

class FileInputStream final : public InputStream {
 public:
  explicit FileInputStream(std::filesystem::path path) : path_(std::move(path)) {}
  ~FileInputStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  void open() override {
    if (status_ != Status::kNotOpen) return;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      fail(errno, "Cannot open the stream's file");
      return;
    }
    status_ = Status::kOpen;
  }
  void close() override {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the descriptor keeps a second close() or the destructor from closing a number the
    // process may have reused.
    fd_ = -1;
    if (status_ != Status::kError) status_ = Status::kClosed;
  }
  ptrdiff_t read(uint8_t* buffer, size_t maxLength) override {
    if (status_ == Status::kAtEnd) return 0;
    if (status_ != Status::kOpen) return -1;
    ssize_t n;
    // A signal can interrupt the call before any byte arrives; that is no failure, so it is
    // retried.
    do {
      n = ::read(fd_, buffer, maxLength);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      fail(errno, "Cannot read the stream's file");
      return -1;
    }
    // A file's end shows only as a read of zero bytes, so the status is still kOpen just after the
    // last byte, and hasBytesAvailable() still answers true. A request for zero bytes also returns
    // 0 and must not count as the end.
    if (n == 0 && maxLength > 0) status_ = Status::kAtEnd;
    return n;
  }
  bool hasBytesAvailable() const override { return status_ == Status::kOpen; }
  Status streamStatus() const override { return status_; }
  std::optional<Error> streamError() const override { return error_; }

 private:
  void fail(int errnoValue, std::string_view what) {
    error_ = POSIXError(errnoValue, what, path_.native());
    status_ = Status::kError;
  }

  const std::filesystem::path path_;
  int fd_ = -1;
  Status status_ = Status::kNotOpen;
  std::optional<Error> error_;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withData(std::shared_ptr<Data> data) {
  return std::make_shared<DataInputStream>(std::move(data));
}

std::shared_ptr<InputStream> InputStream::withFileAtPath(std::filesystem::path path) {
  return std::make_shared<FileInputStream>(std::move(path));
}

}  // namespace platform::foundation
