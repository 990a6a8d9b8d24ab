#pragma once

// How a URL session behaves: time-outs, cookies, extra headers, TLS and proxy. A session takes
// a copy of its configuration when it is created; changing the configuration afterwards does
// not change the session.
//
// There is no response cache and no credential store. A background configuration is an
// ordinary one that remembers its identifier: transfers end with the process.
//
// Thread safety: a configuration is a plain value; configure it on one thread, then share it.

#include "platform/foundation/urlsession/url_request.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {

class HTTPCookieStorage;
enum class HTTPCookieAcceptPolicy;

// TLS protocol versions by their wire numbers.
enum class TLSProtocolVersion : uint16_t {
  kTLSv10 = 0x0301,
  kTLSv11 = 0x0302,
  kTLSv12 = 0x0303,
  kTLSv13 = 0x0304,
};

class URLSessionConfiguration {
 public:
  static std::shared_ptr<URLSessionConfiguration> defaultSessionConfiguration();
  // Keeps nothing beyond the session: no cookie storage unless one is set.
  static std::shared_ptr<URLSessionConfiguration> ephemeralSessionConfiguration();
  static std::shared_ptr<URLSessionConfiguration>
  backgroundSessionConfigurationWithIdentifier(std::string identifier);

  std::shared_ptr<URLSessionConfiguration> copy() const {
    return std::make_shared<URLSessionConfiguration>(*this);
  }

  const std::optional<std::string>& identifier() const { return identifier_; }
  void setIdentifier(std::optional<std::string> identifier) { identifier_ = std::move(identifier); }

  // The time-out of requests that do not set their own (URLRequest::timeoutInterval); the
  // shorter of the two holds. It bounds each stage of an exchange: the connection, pauses of the
  // request and of the reply, and the reply's head after the request; once it has passed since
  // the head, a body must average at least 1024 bytes a second (exchange_pace.h).
  double timeoutIntervalForRequest() const { return timeoutIntervalForRequest_; }
  void setTimeoutIntervalForRequest(double seconds) { timeoutIntervalForRequest_ = seconds; }

  // The most response-body bytes, counted after content decoding, that a request accepts
  // when it does not set its own (URLRequest::maximumBodyBytes): no answer from outside is
  // held or written without a bound, and a small compressed one cannot inflate without end.
  static constexpr int64_t kDefaultMaximumBodyBytes = int64_t{64} << 20;
  int64_t maximumBodyBytesForRequest() const { return maximumBodyBytesForRequest_; }
  void setMaximumBodyBytesForRequest(int64_t bytes) {
    maximumBodyBytesForRequest_ = bytes > 0 ? bytes : kDefaultMaximumBodyBytes;
  }

  const std::shared_ptr<HTTPCookieStorage>& httpCookieStorage() const { return cookieStorage_; }
  void setHTTPCookieStorage(std::shared_ptr<HTTPCookieStorage> storage) {
    cookieStorage_ = std::move(storage);
  }
  // Whether responses may set cookies (requests still send stored ones).
  bool httpShouldSetCookies() const { return shouldSetCookies_; }
  void setHTTPShouldSetCookies(bool set) { shouldSetCookies_ = set; }

  // Added to every request that does not set the same header itself.
  const HTTPHeaderFields& httpAdditionalHeaders() const { return additionalHeaders_; }
  void setHTTPAdditionalHeaders(HTTPHeaderFields headers) {
    additionalHeaders_ = std::move(headers);
  }

  // The oldest TLS version a connection may use (TLS 1.2 unless set). Verification of the
  // server cannot be switched off.
  TLSProtocolVersion tlsMinimumSupportedProtocolVersion() const { return tlsMinimum_; }
  void setTLSMinimumSupportedProtocolVersion(TLSProtocolVersion version) { tlsMinimum_ = version; }

  // An HTTP proxy ("http://host:port") for every request; none unless set (proxy variables
  // of the environment are not read).
  const std::optional<std::string>& proxyURL() const { return proxyURL_; }
  void setProxyURL(std::optional<std::string> url) { proxyURL_ = std::move(url); }

  bool allowsCellularAccess() const { return allowsCellularAccess_; }
  void setAllowsCellularAccess(bool allows) { allowsCellularAccess_ = allows; }

 private:
  std::optional<std::string> identifier_;
  double timeoutIntervalForRequest_ = URLRequest::kDefaultTimeoutInterval;
  int64_t maximumBodyBytesForRequest_ = kDefaultMaximumBodyBytes;
  std::shared_ptr<HTTPCookieStorage> cookieStorage_;
  bool shouldSetCookies_ = true;
  HTTPHeaderFields additionalHeaders_;
  TLSProtocolVersion tlsMinimum_ = TLSProtocolVersion::kTLSv12;
  std::optional<std::string> proxyURL_;
  bool allowsCellularAccess_ = true;
};

}  // namespace platform::foundation
