/*
 * Turns a data or file URL into a response description plus a byte source read in chunks. Opening
 * does all the checking: a data URL is decoded into memory at once, while a file is opened,
 * confirmed to be a regular file and kept as a descriptor. Reading then picks its branch by
 * whether a descriptor is held. Failures are reported as URL errors through the caller's error
 * argument, with null or nullopt as the result.
 */
#include "platform/foundation/urlsession/local_url.h"

#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/http_text.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::foundation {

using http_text::LowerASCII;
using http_text::StartsWithIgnoringCase;
using http_text::TrimSpace;

std::optional<DecodedDataURL> DecodeDataURL(std::string_view url) {
  if (!StartsWithIgnoringCase(url, "data:")) return std::nullopt;
  url.remove_prefix(5);
  const size_t comma = url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view header = url.substr(0, comma);
  // Percent escapes are removed before any base64 decoding, so padding written as "%3D" reaches
  // the decoder as "=". Only the first comma separates; later ones belong to the payload.
  const std::string payload = RemovePercentEncoding(url.substr(comma + 1));

  DecodedDataURL decoded;
  bool base64 = false;
  bool first = true;
  while (true) {
    const size_t semicolon = header.find(';');
    const std::string_view part = TrimSpace(header.substr(0, semicolon));
    // The part before the first semicolon is the type, even when empty: ";base64" yields an empty
    // type followed by the base64 marker. Later parts may come in any order, unknown ones are
    // skipped, and the last charset wins.
    if (first) {
      if (!part.empty()) decoded.mimeType = LowerASCII(part);
      first = false;
    } else if (EqualsIgnoringCase(part, "base64")) {
      base64 = true;
    } else if (StartsWithIgnoringCase(part, "charset=")) {
      decoded.charset = std::string(part.substr(8));
    }
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  // The default charset goes only with the default type. "data:,x" gets US-ASCII,
  // "data:text/plain,x" keeps an empty charset, and "data:;charset=utf-8,x" becomes text/plain
  // with utf-8.
  if (decoded.mimeType.empty()) {
    decoded.mimeType = "text/plain";
    if (decoded.charset.empty()) decoded.charset = "US-ASCII";
  }
  if (!base64) {
    decoded.bytes = payload;
    return decoded;
  }
  static const std::shared_ptr<KVTx_HBXStringEncoding> encoding =
      KVTx_HBXStringEncoding::rfc4648Base64StringEncoding();
  std::shared_ptr<Data> bytes = encoding->decode(payload, nullptr);
  if (bytes == nullptr) return std::nullopt;
  decoded.bytes = std::string(bytes->view());
  return decoded;
}

namespace urlsession_internal {

namespace {

// Compares the path's ending without regard to case, so "/a/PHOTO.JPG" gives image/jpeg, while an
// ending outside the table, such as ".jpeg", gives the generic binary type. The size test keeps
// the subtraction from wrapping on short paths.
std::string MimeTypeForPath(std::string_view path) {
  struct Entry {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Entry kTypes[] = {
      {".json", "application/json"}, {".txt", "text/plain"}, {".html", "text/html"},
      {".png", "image/png"},         {".jpg", "image/jpeg"}, {".pb", "application/x-protobuf"},
  };
  for (const Entry& entry : kTypes) {
    if (path.size() >= entry.extension.size() &&
        EqualsIgnoringCase(path.substr(path.size() - entry.extension.size()), entry.extension)) {
      return std::string(entry.mime);
    }
  }
  return "application/octet-stream";
}

// ENOTDIR means that a parent in the path is not a directory, so the file cannot exist either.
// Codes without a case of their own are reported as missing permission.
Error FileOpenError(int errnoValue, const URL& url) {
  switch (errnoValue) {
  case ENOENT:
  case ENOTDIR:
    return URLError(kURLErrorFileDoesNotExist, "The file does not exist.", url.absoluteString());
  case EISDIR:
    return URLError(kURLErrorFileIsDirectory, "The file is a directory.", url.absoluteString());
  default:
    return URLError(kURLErrorNoPermissionsToReadFile, "The file cannot be read.",
                    url.absoluteString());
  }
}

}  // namespace

// Any scheme other than "data" takes the file branch, so callers must pass only the two kinds.
std::unique_ptr<LocalSource> LocalSource::open(const URL& url, std::optional<Error>* error) {
  std::unique_ptr<LocalSource> source(new LocalSource());
  const std::string scheme = URLScheme(url);
  if (scheme == "data") {
    std::optional<DecodedDataURL> decoded = DecodeDataURL(url.absoluteString());
    if (!decoded.has_value()) {
      SetError(error,
               URLError(kURLErrorBadURL, "The data URL does not decode.", url.absoluteString()));
      return nullptr;
    }
    // The response takes the decoded size, so it has to be built before the bytes are moved out.
    source->response_ = std::make_shared<URLResponse>(
        url, decoded->mimeType, static_cast<int64_t>(decoded->bytes.size()),
        decoded->charset.empty() ? std::nullopt : std::optional<std::string>(decoded->charset));
    source->bytes_ = std::move(decoded->bytes);
    return source;
  }

  // file: only local files (no host, or "localhost").
  const URLComponents components = URLComponents::create(url);
  const std::string host = URLHost(url);
  if (!host.empty() && host != "localhost") {
    SetError(error, URLError(kURLErrorUnsupportedURL, "Only local files can be read.",
                             url.absoluteString()));
    return nullptr;
  }
  const std::string path = RemovePercentEncoding(components.percentEncodedPath());
  // open() stops at a NUL, so a path such as "/a%00b" would otherwise open "/a". A relative path
  // would depend on the process's working directory.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
    SetError(error, URLError(kURLErrorBadURL, "The file URL names no path.", url.absoluteString()));
    return nullptr;
  }
  // O_NONBLOCK matters for special files: opening a FIFO that has no writer would otherwise hang
  // here, before the type check can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    SetError(error, FileOpenError(errno, url));
    return nullptr;
  }
  struct stat info;
  // Checking the open descriptor rather than the path ensures that the file examined is the one
  // read later. A directory can be opened read-only without an error, so it is caught here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int code = S_ISDIR(info.st_mode) ? EISDIR : EACCES;
    ::close(fd);
    SetError(error, FileOpenError(code, url));
    return nullptr;
  }
  // Reads below are plain blocking reads of a regular file.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // From here on the destructor closes the descriptor; the failure path above has to close it
  // itself.
  source->fd_ = fd;
  source->path_ = path;
  source->response_ = std::make_shared<URLResponse>(
      url, MimeTypeForPath(path), static_cast<int64_t>(info.st_size), std::nullopt);
  return source;
}

LocalSource::~LocalSource() {
  if (fd_ >= 0) ::close(fd_);
}

// The two branches report the end differently. "Hello" read four bytes at a time from memory gives
// "Hell", then "o" with atEnd_ set; from a file, atEnd_ is set only by a third, empty read.
std::optional<std::string> LocalSource::read(size_t maxLength, std::optional<Error>* error) {
  if (atEnd_) return std::string();
  if (fd_ < 0) {
    const size_t n = std::min(maxLength, bytes_.size() - offset_);
    std::string chunk = bytes_.substr(offset_, n);
    offset_ += n;
    if (offset_ == bytes_.size()) atEnd_ = true;
    return chunk;
  }
  std::string chunk(maxLength, '\0');
  ssize_t n;
  do {
    n = ::read(fd_, chunk.data(), maxLength);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    SetError(error, URLError(kURLErrorNoPermissionsToReadFile, "The file cannot be read.",
                             "file://" + path_));
    return std::nullopt;
  }
  // A read may return fewer bytes than asked for; without the cut, the chunk would carry trailing
  // zero bytes.
  chunk.resize(static_cast<size_t>(n));
  if (n == 0) atEnd_ = true;
  return chunk;
}

}  // namespace urlsession_internal
}  // namespace platform::foundation
