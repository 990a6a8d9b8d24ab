#pragma once

// What a URL session sends: `URLRequest`, a plain value (copy it to change it), and the
// header fields of requests and responses, `HTTPHeaderFields`.
//
// Thread safety: plain values; a const value may be read from any thread. The body buffer
// and body stream are shared, not copied, with the copies of a request.

#include "platform/foundation/url_components.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::foundation {

class Data;
class InputStream;

// HTTP header fields in the order their names first appeared. Names compare without case and
// keep the spelling they were first set with; each name holds one value (a repeated header
// is joined with ", ").
class HTTPHeaderFields {
 public:
  using Field = std::pair<std::string, std::string>;

  HTTPHeaderFields() = default;
  HTTPHeaderFields(std::initializer_list<Field> fields);

  // The value of `name`, or null.
  const std::string* find(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  // Replaces the value of `name`; nullopt removes the field.
  void set(std::string_view name, std::optional<std::string_view> value);
  // Appends to the value of `name` with ", ", or adds the field.
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name) { set(name, std::nullopt); }

  const std::vector<Field>& fields() const { return fields_; }
  bool empty() const { return fields_.empty(); }
  size_t size() const { return fields_.size(); }

  friend bool operator==(const HTTPHeaderFields&, const HTTPHeaderFields&) = default;

 private:
  std::vector<Field>::iterator findField(std::string_view name);

  std::vector<Field> fields_;
};

// True when the ASCII strings are equal ignoring case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

class URLRequest {
 public:
  // Seconds a transfer may stay idle (connecting, or receiving less than a byte a second over
  // that time) before it fails with kURLErrorTimedOut; never a limit on the total time.
  static constexpr double kDefaultTimeoutInterval = 60;

  URLRequest() = default;
  explicit URLRequest(std::optional<URL> url, double timeoutInterval = kDefaultTimeoutInterval)
      : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}
  // The request of `string`, without a URL when the text is not a valid URL.
  static URLRequest withURLString(std::string_view string);

  const std::optional<URL>& url() const { return url_; }
  void setURL(std::optional<URL> url) { url_ = std::move(url); }

  // "GET" unless set.
  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = std::move(method); }

  const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
  void setAllHTTPHeaderFields(HTTPHeaderFields headers) { headers_ = std::move(headers); }
  std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const {
    return headers_.value(name);
  }
  void setValueForHTTPHeaderField(std::optional<std::string_view> value, std::string_view name) {
    headers_.set(name, value);
  }
  void addValueForHTTPHeaderField(std::string_view value, std::string_view name) {
    headers_.add(name, value);
  }

  // The body: bytes or a stream, never both (setting one drops the other). A session reads
  // the bytes only when the transfer that sends them starts.
  const std::shared_ptr<Data>& httpBody() const { return body_; }
  void setHTTPBody(std::shared_ptr<Data> body);
  const std::shared_ptr<InputStream>& httpBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(std::shared_ptr<InputStream> stream);

  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }

  // Whether the session adds stored cookies and stores the response's (true unless set).
  bool httpShouldHandleCookies() const { return shouldHandleCookies_; }
  void setHTTPShouldHandleCookies(bool handle) { shouldHandleCookies_ = handle; }

  // The URL of the page this request belongs to, for cookie policies.
  const std::optional<URL>& mainDocumentURL() const { return mainDocumentURL_; }
  void setMainDocumentURL(std::optional<URL> url) { mainDocumentURL_ = std::move(url); }

  bool allowsCellularAccess() const { return allowsCellularAccess_; }
  void setAllowsCellularAccess(bool allows) { allowsCellularAccess_ = allows; }

  // The most response-body bytes, counted after content decoding, that the request accepts;
  // the task fails with kURLErrorDataLengthExceedsMaximum as soon as the body passes them, so
  // a small compressed answer cannot inflate without end. 0 (the default): the session
  // configuration's maximumBodyBytesForRequest.
  int64_t maximumBodyBytes() const { return maximumBodyBytes_; }
  void setMaximumBodyBytes(int64_t bytes) { maximumBodyBytes_ = bytes > 0 ? bytes : 0; }

  // "<URLRequest: 0x...> { URL: <url> }"; never the header values or the body.
  std::string description() const;

 private:
  std::optional<URL> url_;
  std::string method_ = "GET";
  HTTPHeaderFields headers_;
  std::shared_ptr<Data> body_;
  std::shared_ptr<InputStream> bodyStream_;
  double timeoutInterval_ = kDefaultTimeoutInterval;
  bool shouldHandleCookies_ = true;
  std::optional<URL> mainDocumentURL_;
  bool allowsCellularAccess_ = true;
  int64_t maximumBodyBytes_ = 0;
};

// The parts of a URL that decide where a request goes, with the scheme and host in lower
// case and the port filled in for http (80) and https (443); empty parts when absent.
struct URLOrigin {
  std::string scheme;
  std::string host;  // without the brackets of an IPv6 literal
  int port = -1;

  static URLOrigin of(const URL& url);
  friend bool operator==(const URLOrigin&, const URLOrigin&) = default;
};

// The lower-case scheme of a URL ("" when it has none).
std::string URLScheme(const URL& url);
// The host of a URL, escapes decoded, without IPv6 brackets; "" when it has none.
std::string URLHost(const URL& url);

}  // namespace platform::foundation
