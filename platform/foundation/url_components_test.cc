/*
 * Pins down, with doctest, how URL text is taken apart and put back together. Most cases parse a
 * literal reference, compare the parts, and check that the joined text is the input or the input
 * with one part replaced. The presence of a component matters as much as its text, so an absent
 * query and an empty one are told apart.
 */
#include "platform/foundation/url_components.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {
namespace {

TEST_CASE("a URL splits into its components and joins back to the same text") {
  const auto parts =
      URLComponents::create("https://user:pw@example.org:8443/a/b%20c?x=1&y=%41#frag");
  REQUIRE(parts);
  CHECK(parts->scheme() == "https");
  CHECK(parts->percentEncodedUser() == "user");
  CHECK(parts->percentEncodedPassword() == "pw");
  CHECK(parts->percentEncodedHost() == "example.org");
  CHECK(parts->port() == "8443");
  CHECK(parts->percentEncodedPath() == "/a/b%20c");
  CHECK(parts->percentEncodedQuery() == "x=1&y=%41");
  CHECK(parts->percentEncodedFragment() == "frag");
  CHECK(parts->string() == "https://user:pw@example.org:8443/a/b%20c?x=1&y=%41#frag");

  // The host keeps its brackets, so the colons inside them are not taken for the one before the
  // port.
  const auto ipv6 = URLComponents::create("http://[::1]:80/");
  REQUIRE(ipv6);
  CHECK(ipv6->percentEncodedHost() == "[::1]");
  CHECK(ipv6->port() == "80");

  // With no "//" there is no authority: "tiles" is the first path segment, not a host.
  const auto relative = URLComponents::create("tiles/12?z=3");
  REQUIRE(relative);
  CHECK(!relative->scheme());
  CHECK(!relative->percentEncodedHost());
  CHECK(relative->percentEncodedPath() == "tiles/12");
}

TEST_CASE("text that is not a URI reference is refused") {
  const char* invalid[] = {
      "http://example.org/a b",       // a space
      "http://example.org/%4",        // a cut escape
      "http://example.org/%zz",       // not hexadecimal
      "1http://example.org",          // a scheme must start with a letter
      ":nothing",                     // an empty scheme
      "http://host:80x/",             // a port that is not a number
      "http://[::1/",                 // an open bracket
      "http://a@b@c/",                // two user parts
      "http://example.org/#a#b",      // a second fragment mark
      "http://example.org/\xc3\xa9",  // bytes beyond ASCII
  };
  // Both entry points must refuse the same texts.
  for (const char* text : invalid) {
    CAPTURE(text);
    CHECK(!URLComponents::create(text));
    CHECK(!URL::create(text));
  }
  // The empty reference is valid.
  REQUIRE(URL::create(""));
  CHECK(URL::create("")->absoluteString().empty());
}

TEST_CASE("query items split at ampersands and at the first equals sign, escapes decoded") {
  // "%66%6f" decodes to "fo". "%2526" is decoded once, giving "%26" and not "&", and a lone "=" is
  // an item whose empty value is present, unlike that of "b".
  const auto parts = URLComponents::create("x:?a=1&b&c=d=e&%66%6f=%2526&=");
  REQUIRE(parts);
  const std::vector<URLQueryItem> expected = {
      {"a", "1"}, {"b", std::nullopt}, {"c", "d=e"}, {"fo", "%26"}, {"", ""}};
  CHECK(parts->queryItems() == expected);
  // A bare "?" gives an empty query and so an empty list; without the "?" there is no list at all.
  CHECK(URLComponents::create("x:?")->queryItems() == std::vector<URLQueryItem>{});
  CHECK(!URLComponents::create("x:")->queryItems());
}

TEST_CASE("replacing the query checks its text and keeps the other components") {
  auto parts = *URLComponents::create("https://example.org/p?old#f");
  CHECK(parts.setPercentEncodedQuery("a=9&b=%20"));
  CHECK(parts.url().absoluteString() == "https://example.org/p?a=9&b=%20#f");
  // A space is not allowed in a query, and "#" would start the fragment once joined. Both refusals
  // must leave the earlier query in place.
  CHECK_FALSE(parts.setPercentEncodedQuery("a b"));
  CHECK_FALSE(parts.setPercentEncodedQuery("a#b"));
  CHECK(parts.percentEncodedQuery() == "a=9&b=%20");
  CHECK(parts.setPercentEncodedQuery(std::nullopt));
  CHECK(parts.string() == "https://example.org/p#f");
}

TEST_CASE("removing percent encoding leaves broken escapes as written") {
  // A broken escape does not stop the scan: "%zz" is kept and the "%41" after it still becomes
  // "A".
  CHECK(RemovePercentEncoding("a%20b%2") == "a b%2");
  CHECK(RemovePercentEncoding("%zz%41") == "%zzA");
}

}  // namespace
}  // namespace platform::foundation
