/*
 * Checks cookie parsing, cookie dates, domain matching and header building against fixed inputs.
 * Tables of headers and URLs go through one helper that supplies a constant time, and a row states
 * either the expected domain and path or a refusal. Attribute precedence, date forms and the dot
 * rule for domains have cases of their own, while the last case builds cookies straight from
 * properties. The cases share no mutable state, so they can run in any order.
 */
#include "platform/foundation/urlsession/http_cookie.h"

#include <doctest/doctest.h>

#include <chrono>
#include <optional>
#include <string>

namespace kvt_http_cookie_test {

using platform::foundation::CookieDomainMatches;
using platform::foundation::HTTPCookie;
using platform::foundation::ParseCookieDate;
using platform::foundation::URL;

// Midnight UTC on 1 January 2025. A constant time lets the Max-Age checks compare exact instants
// instead of depending on the clock.
const HTTPCookie::WallTime kNow = std::chrono::sys_days(std::chrono::year_month_day(
    std::chrono::year(2025), std::chrono::month(1), std::chrono::day(1)));

std::shared_ptr<HTTPCookie> Parse(std::string_view header, std::string_view url) {
  // The created URL is dereferenced unchecked, so test URLs must be ones that parse.
  return HTTPCookie::parseSetCookie(header, *URL::create(url), kNow);
}

TEST_CASE("Set-Cookie headers become cookies for the request's host, path and domain") {
  struct Case {
    const char* header;
    const char* url;
    const char* domain;  // null: the cookie is ignored
    const char* path;
  };
  // Without a Domain attribute the expected domain is the bare host; with one it gains a leading
  // dot, except for an IP address, which has no subdomains. The default path is cut at the last
  // slash: "/dir/page" gives "/dir" and "/page" gives "/". "Path=relative" does not start with a
  // slash, so the default applies.
  const Case cases[] = {
      {"a=1", "http://example.com/dir/page", "example.com", "/dir"},
      {"a=1", "http://example.com/page", "example.com", "/"},
      {"a=1", "http://example.com", "example.com", "/"},
      {" a = 1 ; Path=/x", "http://example.com/", "example.com", "/x"},
      {"a=1; Path=relative", "http://example.com/dir/page", "example.com", "/dir"},
      {"a=1; Domain=example.com", "http://www.example.com/", ".example.com", "/"},
      {"a=1; Domain=.Example.COM", "http://www.example.com/", ".example.com", "/"},
      {"a=1; Domain=www.example.com", "http://www.example.com/", ".www.example.com", "/"},
      {"a=1; Domain=127.0.0.1", "http://127.0.0.1:8080/", "127.0.0.1", "/"},
      // A domain the host does not belong to, a top-level domain, a suffix without a dot
      // boundary and a parent of an IP address are all refused.
      {"a=1; Domain=other.com", "http://example.com/", nullptr, nullptr},
      {"a=1; Domain=com", "http://example.com/", nullptr, nullptr},
      {"a=1; Domain=ample.com", "http://example.com/", nullptr, nullptr},
      {"a=1; Domain=0.0.1", "http://127.0.0.1/", nullptr, nullptr},
      // No "=", or no name.
      {"novalue", "http://example.com/", nullptr, nullptr},
      {"=1", "http://example.com/", nullptr, nullptr},
      {"", "http://example.com/", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // All rows run inside one test case, so the captured header and URL are what identify a
    // failing row.
    CAPTURE(c.header);
    CAPTURE(c.url);
    const auto cookie = Parse(c.header, c.url);
    if (c.domain == nullptr) {
      CHECK(cookie == nullptr);
      continue;
    }
    REQUIRE(cookie != nullptr);
    CHECK(cookie->domain() == c.domain);
    CHECK(cookie->path() == c.path);
  }
}

TEST_CASE("cookie attributes: the last of each wins and Max-Age beats Expires") {
  auto cookie = Parse("id=abc; Secure; HttpOnly; Path=/a; Path=/b", "https://example.com/");
  REQUIRE(cookie != nullptr);
  CHECK(cookie->name() == "id");
  CHECK(cookie->value() == "abc");
  CHECK(cookie->isSecure());
  CHECK(cookie->isHTTPOnly());
  CHECK(cookie->path() == "/b");
  CHECK(cookie->isSessionOnly());

  cookie = Parse("id=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Max-Age=60", "https://example.com/");
  REQUIRE(cookie != nullptr);
  // Expires alone would give 2031; the expected instant is one minute after kNow.
  CHECK(cookie->expiresDate() == kNow + std::chrono::seconds(60));

  cookie = Parse("id=1; Max-Age=-5", "https://example.com/");
  REQUIRE(cookie != nullptr);
  // A negative age still yields a cookie, already expired, rather than null. That is how a server
  // asks for a stored cookie to be removed.
  CHECK(*cookie->expiresDate() < kNow);

  // Unreadable attribute values drop the attribute, not the cookie, which then has no expiry at
  // all.
  cookie = Parse("id=1; Max-Age=soon; Expires=nonsense", "https://example.com/");
  REQUIRE(cookie != nullptr);
  CHECK(cookie->isSessionOnly());
}

TEST_CASE("cookie dates in the forms servers send") {
  const auto expected = std::chrono::sys_days(std::chrono::year_month_day(
                            std::chrono::year(1994), std::chrono::month(11), std::chrono::day(6))) +
                        std::chrono::hours(8) + std::chrono::minutes(49) + std::chrono::seconds(37);
  // The forms vary the weekday, the separators, the order and the zone. The year "94" has to
  // become 1994, and the last form has a one-digit hour and neither weekday nor zone.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "6 nov 1994 8:49:37"}) {
    CAPTURE(text);
    CHECK(ParseCookieDate(text) == expected);
  }
  // In turn: nothing, no time, a day its month lacks, a year before the 1601 limit of RFC 6265, an
  // hour above 23 and an unknown month.
  for (const char* text : {"", "Sun, 06 Nov 1994", "31 Feb 2020 00:00:00", "06 Nov 1500 08:49:37",
                           "06 Nov 1994 24:00:00", "06 Xyz 1994 08:49:37"}) {
    CAPTURE(text);
    CHECK_FALSE(ParseCookieDate(text).has_value());
  }
}

TEST_CASE("domain matching needs a dot boundary and a host name") {
  CHECK(CookieDomainMatches("example.com", "example.com"));
  CHECK(CookieDomainMatches("www.example.com", "example.com"));
  // The text does end with the domain, but the character before it is "d", not a dot.
  CHECK_FALSE(CookieDomainMatches("badexample.com", "example.com"));
  CHECK_FALSE(CookieDomainMatches("example.com", "www.example.com"));
  CHECK_FALSE(CookieDomainMatches("1.2.3.4", "2.3.4"));
}

TEST_CASE("the Cookie request header joins names and values") {
  // Name, domain and path contain no "1", so finding one in the description below would point to
  // the value.
  HTTPCookie::Properties a;
  a.name = "a";
  a.value = "1";
  a.domain = "example.com";
  a.path = "/";
  HTTPCookie::Properties b = a;
  b.name = "b";
  // The blank must reach the header as it is, neither quoted nor escaped.
  b.value = "x y";
  CHECK(HTTPCookie::requestHeaderValue({HTTPCookie::create(a), HTTPCookie::create(b)}) ==
        "a=1; b=x y");
  CHECK(HTTPCookie::requestHeaderValue({}).empty());
  // Descriptions leave the value out.
  CHECK(HTTPCookie::create(a)->description().find("1") == std::string::npos);
}

}  // namespace kvt_http_cookie_test
