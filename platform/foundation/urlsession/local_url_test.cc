/*
 * Checks data URL decoding with a table of accepted URLs and a list of refused ones; file URLs are
 * not exercised.
 */
#include "platform/foundation/urlsession/local_url.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_local_url_test {

using platform::foundation::DecodeDataURL;

TEST_CASE("data URLs decode to their type, charset and bytes") {
  struct Case {
    const char* url;
    const char* mime;
    const char* charset;
    // A std::string with an explicit length, because one row's bytes begin with NUL and a C string
    // would end there.
    std::string bytes;
  };
  // The rows also fix that missing base64 padding is accepted and that scheme and "base64" ignore
  // case.
  const Case cases[] = {
      {"data:,Hello%2C%20World", "text/plain", "US-ASCII", "Hello, World"},
      {"data:text/plain;base64,SGVsbG8=", "text/plain", "", "Hello"},
      {"data:text/plain;base64,SGVsbG8", "text/plain", "", "Hello"},
      {"data:application/json;charset=utf-8,%7B%7D", "application/json", "utf-8", "{}"},
      {"DATA:image/png;BASE64,AAEC", "image/png", "", std::string("\0\1\2", 3)},
      {"data:;base64,", "text/plain", "US-ASCII", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    const auto decoded = DecodeDataURL(c.url);
    REQUIRE(decoded.has_value());
    CHECK(decoded->mimeType == c.mime);
    CHECK(decoded->charset == c.charset);
    CHECK(decoded->bytes == c.bytes);
  }
  // No comma, characters outside the base64 alphabet, another scheme, and no text at all.
  for (const char* bad : {"data:text/plain", "data:;base64,!!!!", "http://example.com/,x", ""}) {
    CAPTURE(bad);
    CHECK_FALSE(DecodeDataURL(bad).has_value());
  }
}

}  // namespace kvt_local_url_test
