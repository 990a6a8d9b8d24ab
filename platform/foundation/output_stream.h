#pragma once

// Output streams: a sink of bytes that is opened, written and closed. A write may take fewer
// bytes than offered (a pipe or socket that is full) and may fail; callers loop on partial
// writes and stop on failure. A stream is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::foundation {

class OutputStream {
 public:
  virtual ~OutputStream() = default;

  // Prepares the stream for writing; writes before open() fail.
  virtual void open() = 0;
  // Offers `length` bytes. Answers how many the stream took (between 1 and `length`), 0 when it
  // takes nothing more (the end of its capacity) and a negative number when it failed.
  virtual int64_t write(const uint8_t* bytes, size_t length) = 0;
  // Ends writing; later writes fail. Closing twice is harmless.
  virtual void close() = 0;
};

// Writes to a file descriptor. With `closeWhenDone` the descriptor is closed by close() (and by
// the destructor when the stream was never closed); otherwise the caller keeps it.
class FileDescriptorOutputStream final : public OutputStream {
 public:
  static std::shared_ptr<FileDescriptorOutputStream> create(int fd, bool closeWhenDone);
  FileDescriptorOutputStream(int fd, bool closeWhenDone) : fd_(fd), closeWhenDone_(closeWhenDone) {}
  ~FileDescriptorOutputStream() override;

  void open() override { open_ = true; }
  // One write(2), retried when a signal interrupts it: it may take fewer bytes than offered.
  int64_t write(const uint8_t* bytes, size_t length) override;
  void close() override;

 private:
  int fd_;
  bool closeWhenDone_;
  bool open_ = false;
  bool closed_ = false;
};

// Collects what is written in memory. Every write takes all it is offered, up to `capacity`
// bytes in all (then it answers 0).
class MemoryOutputStream final : public OutputStream {
 public:
  static std::shared_ptr<MemoryOutputStream> create(size_t capacity = SIZE_MAX);
  explicit MemoryOutputStream(size_t capacity) : capacity_(capacity) {}

  void open() override { open_ = true; }
  int64_t write(const uint8_t* bytes, size_t length) override;
  void close() override { open_ = false; }

  // Everything written so far.
  std::string_view bytes() const { return bytes_; }

 private:
  size_t capacity_;
  bool open_ = false;
  std::string bytes_;
};

}  // namespace platform::foundation
