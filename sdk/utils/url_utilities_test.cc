#include "sdk/utils/url_utilities.h"

#include <doctest/doctest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::foundation::URL;

TEST_CASE("query items are replaced in place, repeats dropped and new names appended sorted") {
  struct Case {
    const char* url;
    KVTQueryItems items;
    const char* expected;
  };
  const Case cases[] = {
      {"https://h/p?a=1&b=2&a=3", {{"a", "9"}}, "https://h/p?a=9&b=2"},
      {"https://h/p?a=1&b=2&a=3", {{"c", "5"}}, "https://h/p?a=1&b=2&a=3&c=5"},
      {"https://h/p", {{"b", "2"}, {"a", "1"}}, "https://h/p?a=1&b=2"},
      {"https://h/p?x&a#top", {{"a", "%20"}}, "https://h/p?x&a=%20#top"},
      {"https://h/p?a=1", {}, "https://h/p?a=1"},
      // A value that is not escaped would make the query invalid: the URL stays as it was.
      {"https://h/p?a=1", {{"a", "two words"}}, "https://h/p?a=1"},
      {"tiles?z=3", {{"z", "4"}}, "tiles?z=4"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CHECK(KVTURLByUpdatingQueryItems(URL::create(c.url), c.items).absoluteString() == c.expected);
    CHECK(KVTURLStringByUpdatingQueryItems(c.url, c.items) == c.expected);
  }
  CHECK(KVTURLByUpdatingQueryItems(std::nullopt, {{"a", "1"}}).absoluteString() == "?a=1");
  CHECK(KVTURLByUpdatingQueryItems(std::nullopt, {}).absoluteString().empty());
  CHECK(KVTURLStringByUpdatingQueryItems(std::nullopt, {{"a", "1"}}).empty());
  CHECK(KVTURLStringByUpdatingQueryItems("not a url", {{"a", "1"}}) == "not a url");
}

TEST_CASE("query values keep ASCII letters, digits and -._~ and escape the rest as UTF-8") {
  struct Case {
    std::string_view input;
    const char* expected;
  };
  const Case cases[] = {
      {"abc-._~XYZ019", "abc-._~XYZ019"},
      {"a b&c=d/e?f#g+h%", "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh%25"},
      {"caf\xc3\xa9 \xe6\x9d\xb1", "caf%C3%A9%20%E6%9D%B1"},
      {"e\xcc\x81", "e%CC%81"},                                   // a combining mark
      {"\xe2\x82\xac\xf0\x9f\x98\x80", "%E2%82%AC%F0%9F%98%80"},  // a currency sign, an emoji
      {"", ""},
      {"bad \xff", "bad \xff"},  // not UTF-8: unchanged
  };
  for (const Case& c : cases) {
    CAPTURE(c.input);
    CHECK(KVTPercentEscapeQueryItemValue(c.input) == c.expected);
  }
  // An escaped value of any script goes into a URL and reads back as itself.
  const std::string name = "caf\xc3\xa9 & \xe6\x9d\xb1";
  const URL url = KVTURLByUpdatingQueryItems(URL::create("https://h/search"),
                                             {{"q", KVTPercentEscapeQueryItemValue(name)}});
  const auto items = platform::foundation::URLComponents::create(url).queryItems();
  REQUIRE(items);
  CHECK(*items == std::vector<platform::foundation::URLQueryItem>{{"q", name}});
}

TEST_CASE("URLs without a scheme get https in front") {
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("//host/p") == "https://host/p");
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("host/p") == "https://host/p");
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("data:image/png;base64,AA") ==
        "data:image/png;base64,AA");
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("http://h") == "http://h");
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("https://h") == "https://h");
  CHECK(KVTAddHTTPSIfUnqualifiedURLString("") == "https://");
  CHECK(!KVTAddHTTPSIfUnqualifiedURLString(std::nullopt));
}

}  // namespace
