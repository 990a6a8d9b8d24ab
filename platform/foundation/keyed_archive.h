#pragma once

// Keyed archives, as far as the message runtime needs them: byte buffers stored under string
// keys in one blob, and read back. An archive is built by one thread and read by one thread.
//
// Bad input: the blob comes from disk. A blob that is not an archive (wrong header, a length
// that runs past the end) gives no unarchiver and an error; nothing is read out of bounds.
//
// Blob layout: "KVTA", then per entry the key's length (4 bytes, little-endian), the key, the
// value's length (4 bytes, little-endian) and the value, in key order.

#include "platform/foundation/error.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

inline constexpr char kKeyedArchiveErrorDomain[] = "KVTKeyedArchiveErrorDomain";
// The blob is not an archive.
inline constexpr int64_t kKeyedArchiveErrorCorrupt = 1;

class KeyedArchiver {
 public:
  // A later value under the same key replaces the earlier one.
  void encodeBytes(std::string_view key, std::string_view bytes);
  std::string encodedData() const;

 private:
  std::map<std::string, std::string, std::less<>> entries_;
};

class KeyedUnarchiver {
 public:
  // Null, with `error` set, when `data` is not an archive.
  static std::unique_ptr<KeyedUnarchiver> unarchiverForReadingFromData(std::string_view data,
                                                                       std::optional<Error>* error);

  // The bytes under `key`, or none.
  std::optional<std::string> decodeBytesForKey(std::string_view key) const;
  // What decoded values use to report that their bytes were unusable; the first one stays.
  void failWithError(Error error);
  const std::optional<Error>& error() const { return error_; }

 private:
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<Error> error_;
};

}  // namespace platform::foundation
