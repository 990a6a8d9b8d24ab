#pragma once

// A source of bytes read in order: the body of an upload that is produced as it is sent.
// Streams over a buffer and over a file come ready-made; other sources derive their own.
//
// A stream is opened once, read until read() answers 0 (the end) or -1 (a failure, which
// streamError() then describes), and closed. A URL session reads a request's body stream on
// its transfer thread while the transfer runs, so a stream should answer promptly.
//
// Thread safety: one thread at a time.

#include "platform/foundation/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::foundation {

class Data;

class InputStream {
 public:
  enum class Status { kNotOpen, kOpen, kAtEnd, kClosed, kError };

  static std::shared_ptr<InputStream> withData(std::shared_ptr<Data> data);
  // A missing or unreadable file fails at open().
  static std::shared_ptr<InputStream> withFileAtPath(std::filesystem::path path);

  virtual ~InputStream() = default;

  virtual void open() = 0;
  virtual void close() = 0;
  // Up to `maxLength` bytes into `buffer`: how many were read, 0 at the end, -1 on failure.
  virtual ptrdiff_t read(uint8_t* buffer, size_t maxLength) = 0;
  virtual bool hasBytesAvailable() const = 0;
  virtual Status streamStatus() const = 0;
  virtual std::optional<Error> streamError() const = 0;
};

}  // namespace platform::foundation
