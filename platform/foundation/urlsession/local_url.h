#pragma once

// Loading "data" and file URLs without the network. A data URL ("data:[<type>][;base64],
// <bytes>") is decoded whole; a file URL is opened for reading (never writing) and read in
// chunks. Both come from callers that may pass on outside input: a data URL that does not
// decode is a kURLErrorBadURL failure, a file that cannot be opened a kURLErrorFileDoesNotExist,
// kURLErrorFileIsDirectory or kURLErrorNoPermissionsToReadFile one.
//
// Thread safety: functions are pure; a LocalSource is used by one thread.

#include "platform/foundation/error.h"
#include "platform/foundation/url_components.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class URLResponse;

struct DecodedDataURL {
  std::string mimeType;  // "text/plain" when the URL names none
  std::string charset;   // "US-ASCII" when the URL names none (and no type)
  std::string bytes;
};

// Nullopt when the text is not a data URL or its payload does not decode.
std::optional<DecodedDataURL> DecodeDataURL(std::string_view url);

namespace urlsession_internal {

class LocalSource {
 public:
  // The source of a data or file URL, or the failure to open it.
  static std::unique_ptr<LocalSource> open(const URL& url, std::optional<Error>* error);

  ~LocalSource();
  LocalSource(const LocalSource&) = delete;
  LocalSource& operator=(const LocalSource&) = delete;

  const std::shared_ptr<const URLResponse>& response() const { return response_; }
  // The next chunk of at most `maxLength` bytes: empty at the end, nullopt after a read
  // failure (described in `error`).
  std::optional<std::string> read(size_t maxLength, std::optional<Error>* error);
  bool atEnd() const { return atEnd_; }

 private:
  LocalSource() = default;

  std::shared_ptr<const URLResponse> response_;
  std::string bytes_;  // a data URL's payload
  size_t offset_ = 0;
  int fd_ = -1;  // a file URL's file
  std::string path_;
  bool atEnd_ = false;
};

}  // namespace urlsession_internal
}  // namespace platform::foundation
