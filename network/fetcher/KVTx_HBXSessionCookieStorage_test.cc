/*
 * Exercises the in-memory cookie store through its public methods: replacement and removal,
 * matching against URLs, and the accept policy. The Cookie helper makes cookies and NamesFor turns
 * a lookup into a list of names, so that a check covers both which cookies match and their order.
 * Each case makes its own store, and within a case the steps build on the cookies left by the
 * earlier ones.
 */
#include "network/fetcher/KVTx_HBXSessionCookieStorage.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvt_cookie_storage_test {

using platform::foundation::HTTPCookie;
using platform::foundation::HTTPCookieAcceptPolicy;
using platform::foundation::URL;

// Leaves the expiry date unset, so these are session cookies that stay until replaced or removed.
std::shared_ptr<HTTPCookie> Cookie(std::string name, std::string domain, std::string path = "/",
                                   bool secure = false) {
  HTTPCookie::Properties properties;
  properties.name = std::move(name);
  properties.value = "v";
  properties.domain = std::move(domain);
  properties.path = std::move(path);
  properties.secure = secure;
  return HTTPCookie::create(std::move(properties));
}

// The URL must parse, as the result is dereferenced unchecked. No match gives an empty list here,
// where the store gives nullopt.
std::vector<std::string> NamesFor(KVTx_HBXSessionCookieStorage& storage, std::string_view url) {
  std::vector<std::string> names;
  if (auto found = storage.cookiesForURL(*URL::create(url))) {
    for (const auto& cookie : *found) names.push_back(cookie->name());
  }
  return names;
}

TEST_CASE("a cookie of the same name, domain and path replaces the stored one at the end") {
  KVTx_HBXSessionCookieStorage storage;
  storage.setCookie(Cookie("a", "example.com"));
  storage.setCookie(Cookie("b", "example.com"));
  auto replacement = Cookie("a", "example.com");
  // The old "a" is erased from the front and the new one appended, so the order turns from a, b
  // into b, a. The pointer check below proves that the new object is kept.
  storage.setCookie(replacement);
  const auto cookies = storage.cookies();
  REQUIRE(cookies.size() == 2);
  CHECK(cookies[0]->name() == "b");
  CHECK(cookies[1] == replacement);

  // Incomplete and expired cookies are not kept.
  storage.setCookie(Cookie("", "example.com"));
  storage.setCookie(Cookie("c", ""));
  storage.setCookie(Cookie("c", "example.com", ""));
  // Starts from a valid cookie's properties, so the date an hour ago is the sole reason for the
  // refusal.
  HTTPCookie::Properties expired = Cookie("old", "example.com")->properties();
  expired.expiresDate = std::chrono::system_clock::now() - std::chrono::hours(1);
  storage.setCookie(HTTPCookie::create(expired));
  CHECK(storage.cookies().size() == 2);

  // A newly made cookie is enough to delete the stored one, since the match is by name, domain and
  // path, not by object.
  storage.deleteCookie(Cookie("b", "example.com"));
  CHECK(NamesFor(storage, "https://example.com/") == std::vector<std::string>{"a"});
  storage.removeAllCookies();
  CHECK_FALSE(storage.cookiesForURL(*URL::create("https://example.com/")).has_value());
}

TEST_CASE("cookies match a URL by domain at a dot boundary, path prefix and security") {
  KVTx_HBXSessionCookieStorage storage;
  storage.setCookie(Cookie("host", "example.com"));
  storage.setCookie(Cookie("parent", ".example.com"));
  storage.setCookie(Cookie("sub", "www.example.com"));
  storage.setCookie(Cookie("deep", "example.com", "/maps"));
  storage.setCookie(Cookie("secure", "example.com", "/", true));
  storage.setCookie(Cookie("local", "localhost"));
  storage.setCookie(Cookie("dotlocal", "localhost.local"));

  struct Case {
    const char* url;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"https://example.com/", {"host", "parent", "secure"}},
      {"https://www.example.com/maps/tiles", {"host", "parent", "sub", "deep", "secure"}},
      // No secure cookie over http.
      {"http://example.com/maps", {"host", "parent", "deep"}},
      // Sharing trailing letters is not a domain match.
      {"https://badexample.com/", {}},
      {"https://EXAMPLE.com/", {"host", "parent", "secure"}},
      {"http://127.0.0.1:8080/", {"local", "dotlocal"}},
      {"http://localhost/", {"local", "dotlocal"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CHECK(NamesFor(storage, c.url) == c.names);
  }
}

TEST_CASE("the accept policy decides what is stored") {
  KVTx_HBXSessionCookieStorage storage;
  const auto url = URL::create("https://tiles.example.com/");
  storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::kNever);
  storage.setCookie(Cookie("a", "example.com"));
  CHECK(storage.cookies().empty());

  // Without a main document "b" is refused, and "tiles.example.com" does not end in "other.com",
  // so "c" is refused too. It does end in "example.com", so "d" becomes the first cookie kept.
  storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::kOnlyFromMainDocumentDomain);
  storage.setCookies({Cookie("b", "example.com")}, url, std::nullopt);
  CHECK(storage.cookies().empty());
  storage.setCookies({Cookie("c", "example.com")}, url, URL::create("https://other.com/"));
  CHECK(storage.cookies().empty());
  storage.setCookies({Cookie("d", "example.com")}, url, URL::create("https://example.com/"));
  CHECK(storage.cookies().size() == 1);

  // The missing main document no longer matters under this policy, so "e" joins "d" and makes two.
  storage.setCookieAcceptPolicy(HTTPCookieAcceptPolicy::kAlways);
  storage.setCookies({Cookie("e", "example.com")}, url, std::nullopt);
  CHECK(storage.cookies().size() == 2);
}

}  // namespace kvt_cookie_storage_test
