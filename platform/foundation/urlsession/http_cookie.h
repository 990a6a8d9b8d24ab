#pragma once

// HTTP cookies: immutable values made by a program or parsed from a server's "Set-Cookie"
// header by the rules of RFC 6265 (sections 5.1 to 5.3), which a URL session applies to
// every response before it hands the cookies to its configuration's cookie storage.
//
// Header values come from servers: parsing never reads outside its input, refuses what the
// rules refuse (a missing "=" or name, a Domain attribute that does not domain-match the
// request's host, a Domain that is a single label other than the host itself) and takes time
// linear in the line's length.
//
// Thread safety: cookies are immutable and may be shared between threads; the functions are
// pure.

#include "platform/foundation/url_components.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class HTTPCookie {
 public:
  using WallTime = std::chrono::system_clock::time_point;

  struct Properties {
    std::string name;
    std::string value;
    // A leading "." marks a cookie for the domain and its subdomains; without one, the cookie
    // came from that host alone.
    std::string domain;
    std::string path;
    // None: a session cookie, which never expires on its own.
    std::optional<WallTime> expiresDate;
    bool secure = false;
    bool httpOnly = false;
  };

  // Any properties are accepted; stores decide what they keep.
  static std::shared_ptr<HTTPCookie> create(Properties properties);

  // The cookie of one "Set-Cookie" header value received for `requestURL` at `now`, or null
  // when the rules say to ignore it.
  static std::shared_ptr<HTTPCookie> parseSetCookie(std::string_view header, const URL& requestURL,
                                                    WallTime now);

  // The "Cookie" request header value for the cookies ("a=1; b=2"), empty for none.
  static std::string requestHeaderValue(const std::vector<std::shared_ptr<HTTPCookie>>& cookies);

  explicit HTTPCookie(Properties properties) : properties_(std::move(properties)) {}
  HTTPCookie(const HTTPCookie&) = delete;
  HTTPCookie& operator=(const HTTPCookie&) = delete;

  const std::string& name() const { return properties_.name; }
  const std::string& value() const { return properties_.value; }
  const std::string& domain() const { return properties_.domain; }
  const std::string& path() const { return properties_.path; }
  const std::optional<WallTime>& expiresDate() const { return properties_.expiresDate; }
  bool isSecure() const { return properties_.secure; }
  bool isHTTPOnly() const { return properties_.httpOnly; }
  bool isSessionOnly() const { return !properties_.expiresDate.has_value(); }
  const Properties& properties() const { return properties_; }

  // Name, domain and path; never the value, which may be a credential.
  std::string description() const;

 private:
  Properties properties_;
};

// The cookie-date of RFC 6265 section 5.1.1 ("Sun, 06 Nov 1994 08:49:37 GMT" and the many
// variants servers send), or nullopt when it is not one.
std::optional<HTTPCookie::WallTime> ParseCookieDate(std::string_view text);

// RFC 6265 section 5.1.3: `host` equals `domain`, or ends with "." + `domain` and is a host
// name rather than an IP address. Both in lower case.
bool CookieDomainMatches(std::string_view host, std::string_view domain);

}  // namespace platform::foundation
