#pragma once

// An open file read from a chosen offset: a body that a caller has already opened (an upload
// from a file handle). The handle owns its descriptor when made from a path, and closes it on
// destruction; one made from a caller's descriptor closes it only when asked to.
//
// Errors are kPOSIXErrorDomain errors; nothing here throws. A read at or past the end gives
// fewer bytes (none at all at the end), as a file does.
//
// Threads: every member may be called from any thread; the position is the descriptor's, so a
// seek and the read that follows belong together only while one caller uses the handle.

#include "platform/foundation/error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::foundation {

class Data;

class FileHandle {
  struct Private {};

 public:
  // Null with the reason when the file cannot be opened for reading.
  static std::shared_ptr<FileHandle> forReadingAtPath(const std::filesystem::path& path,
                                                      std::optional<Error>* error);
  // Wraps an open descriptor; `closeOnDestruction` hands it over.
  static std::shared_ptr<FileHandle> withFileDescriptor(int descriptor, bool closeOnDestruction);

  FileHandle(Private, int descriptor, bool owns) : descriptor_(descriptor), owns_(owns) {}
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  int fileDescriptor() const { return descriptor_; }

  // Moves to the end and answers its offset (the file's length).
  std::optional<uint64_t> seekToEndOfFile(std::optional<Error>* error);
  bool seekToFileOffset(uint64_t offset, std::optional<Error>* error);
  // Up to `length` bytes from the current position; null only on a failed read.
  std::shared_ptr<Data> readDataOfLength(size_t length, std::optional<Error>* error);

 private:
  const int descriptor_;
  const bool owns_;
};

}  // namespace platform::foundation
