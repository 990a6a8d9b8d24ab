#pragma once

// What a URL session received: `URLResponse` for any URL (data and file URLs get this one),
// `HTTPURLResponse` for http and https with the status and header fields. Responses are
// immutable and shared (std::shared_ptr<const URLResponse>).

#include "platform/foundation/url_components.h"
#include "platform/foundation/urlsession/url_request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

class URLResponse {
 public:
  // `expectedContentLength` is -1 when unknown.
  URLResponse(URL url, std::string mimeType, int64_t expectedContentLength,
              std::optional<std::string> textEncodingName);
  virtual ~URLResponse() = default;
  URLResponse(const URLResponse&) = delete;
  URLResponse& operator=(const URLResponse&) = delete;

  const URL& url() const { return url_; }
  const std::string& mimeType() const { return mimeType_; }
  int64_t expectedContentLength() const { return expectedContentLength_; }
  const std::optional<std::string>& textEncodingName() const { return textEncodingName_; }

 private:
  URL url_;
  std::string mimeType_;
  int64_t expectedContentLength_;
  std::optional<std::string> textEncodingName_;
};

class HTTPURLResponse final : public URLResponse {
 public:
  // MIME type, text encoding and expected length come from "Content-Type" and
  // "Content-Length".
  HTTPURLResponse(URL url, int statusCode, std::string httpVersion, HTTPHeaderFields headerFields);

  int statusCode() const { return statusCode_; }
  // "HTTP/1.1", "HTTP/2", ...
  const std::string& httpVersion() const { return httpVersion_; }
  const HTTPHeaderFields& allHeaderFields() const { return headerFields_; }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const {
    return headerFields_.value(name);
  }

 private:
  int statusCode_;
  std::string httpVersion_;
  HTTPHeaderFields headerFields_;
};

// The status of an HTTP response, 0 for any other response or none.
int StatusCodeOf(const URLResponse* response);

// A response and its body as a cache would keep them.
struct CachedURLResponse {
  std::shared_ptr<const URLResponse> response;
  std::shared_ptr<Data> data;
};

}  // namespace platform::foundation
