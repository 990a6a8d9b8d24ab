/*
 * Tests the translation of style JSON into compact style text, and the style object that holds
 * this text and derives a fingerprint and a cache name from it. The parser returns either text or
 * nothing plus an error, and the error's domain tells a wrong shape from text that could not be
 * read as JSON. The style object is made from finished text, from a JSON string or from a file
 * URL, and the last two give null on failure. Size and nesting depth are tested as well, with a
 * bound on time and memory for a large style.
 */
#include "platform/foundation/error.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/api/values/KVTMapStyleParser.h"
#include "testing/resource_use.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <optional>
#include <string>

namespace kvt_map_style_test {

// Gives "" when there is no error, so a missing error fails a message comparison instead of being
// dereferenced.
std::string Description(const std::optional<platform::foundation::Error>& error) {
  return error.has_value() ? error->localizedDescription() : "";
}

TEST_CASE("style JSON becomes the compact style text") {
  struct Case {
    const char* json;
    const char* text;
  };
  // In the output "|" joins the parts of a rule, selector first, and "," joins rules. The first
  // row reads as feature 3, element g, colour #ff0000. Names match in any letter case, as "WATER"
  // and "Labels.Text.Fill" show. A rule with an empty or absent styler list leaves nothing behind,
  // not even a comma.
  const Case cases[] = {
      {R"([{"featureType":"road","elementType":"geometry","stylers":[{"color":"#ff0000"}]}])",
       "s.t:3|s.e:g|p.c:#ff0000"},
      {R"([{"featureType":"WATER","stylers":[{"visibility":"off"},{"lightness":-20}]}])",
       "s.t:6|p.v:off|p.l:-20"},
      // Rules joined by commas; rules without stylers left out.
      {R"([{"featureType":"poi","stylers":[{"hue":"#00ff00"}]},
          {"featureType":"road","stylers":[]},
          {"featureType":"transit"},
          {"elementType":"Labels.Text.Fill","stylers":[{"Saturation":50}]}])",
       "s.t:2|p.h:#00ff00,s.e:l.t.f|p.s:50"},
      // "all" selects no element but feature code 0.
      {R"([{"featureType":"all","elementType":"all","stylers":[{"weight":1}]}])", "s.t:0|p.w:1"},
      // Unknown feature, element and styler names are dropped without error, as are values
      // that mean nothing.
      {R"([{"featureType":"moon","elementType":"craters","stylers":[{"glow":"1","color":"null"},
          {"color":"FALSE"},{"color":"{}"},{"color":" "},{"color":""},{"gamma":"0.5"}]}])",
       "p.g:0.5"},
      // Keys keep the document's order within one styler object.
      {R"([{"stylers":[{"weight":2,"color":"#000000","visibility":"simplified"}]}])",
       "p.w:2|p.c:#000000|p.v:simplified"},
      // Booleans are the numbers 1 and 0; whole numbers print without a fraction, others in
      // their shortest form.
      {R"([{"stylers":[{"invert_lightness":true},{"lightness":false},{"weight":2.0},
          {"gamma":0.1},{"saturation":-1e-7},{"hue":18446744073709551615}]}])",
       "p.il:1|p.l:0|p.w:2|p.g:0.1|p.s:-1e-07|p.h:18446744073709551615"},
      {"[]", ""},
      {" [ ] ", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.json);
    // Declared inside the loop so that an error from one case cannot reach the next.
    std::optional<platform::foundation::Error> error;
    const auto text = KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(c.json, &error);
    // An empty style is a success with the text "", so presence is checked before the content.
    REQUIRE(text.has_value());
    CHECK(*text == c.text);
    CHECK_FALSE(error.has_value());
  }
}

TEST_CASE("style JSON of the wrong shape fails with the reason") {
  struct Case {
    // Optional so that a missing string and an empty one are separate cases; both give the same
    // message.
    std::optional<std::string> json;
    const char* message;
  };
  // Names that are unknown are dropped, but values of the wrong type are errors: a number as
  // feature type, a null element type, or an array, object or null as styler value. One bad rule
  // fails the whole text, with no partial result.
  const Case cases[] = {
      {std::nullopt, "Error: Style json string is empty or nil."},
      {"", "Error: Style json string is empty or nil."},
      {R"({"featureType":"road"})", "Error: basemap styling JSON is not an array."},
      {"\"road\"", "Error: basemap styling JSON is not an array."},
      {"[1]", "Error: selector element is not a dictionary."},
      {R"([{"featureType":3,"stylers":[{"color":"#000000"}]}])",
       "Error: feature type is not a string."},
      {R"([{"elementType":null}])", "Error: element type is not a string."},
      {R"([{"stylers":{"color":"#000000"}}])", "Error: styler array is not an array."},
      {R"([{"stylers":["color"]}])", "Error: styler element is not a dictionary."},
      {R"([{"stylers":[{"color":["#000000"]}]}])", "Error: unknown styler value type."},
      {R"([{"stylers":[{"color":{"r":1}}]}])", "Error: unknown styler value type."},
      {R"([{"stylers":[{"color":null}]}])", "Error: unknown styler value type."},
      // A failing rule spoils the rules before it too.
      {R"([{"stylers":[{"color":"#000000"}]},2])", "Error: selector element is not a dictionary."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.json.value_or("(nil)"));
    std::optional<platform::foundation::Error> error;
    // The view points into the case's own string, which outlives the call because the loop
    // variable refers to the table entry.
    std::optional<std::string_view> json;
    if (c.json.has_value()) json = *c.json;
    CHECK_FALSE(KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(json, &error).has_value());
    REQUIRE(error.has_value());
    CHECK(error->domain() == kKVTMapStyleParserErrorDomain);
    CHECK(error->code() == -1);
    CHECK(Description(error) == c.message);
  }
  // Without an out-parameter the failure is only the missing text.
  CHECK_FALSE(KVTMapStyleParser::convertToPaintStyleFromBaseMapJson("{}", nullptr).has_value());
}

TEST_CASE("text that is not JSON, or nests past 64 levels, fails with the reader's error") {
  // The two sides of the limit: 64 nested arrays are still read, 65 are refused.
  const std::string nested64 = std::string(64, '[') + std::string(64, ']');
  const std::string nested65 = std::string(65, '[') + std::string(65, ']');
  // 1,048,576 opening brackets and no closing one have to come back as an ordinary error.
  const std::string hostile = std::string(1 << 20, '[');
  struct Case {
    std::string json;
    bool readerError;
  };
  // The flag says who rejects the text. With 64 levels the reader succeeds, and the style fails
  // because its first element is an array, not a dictionary. In the last row the 70 brackets sit
  // inside a string after an escaped quote, so the depth is 1 and again only the shape is wrong.
  const Case cases[] = {
      {"[", true},
      {"[{\"stylers\":[{\"color\":\"#fff\"}]},]", true},
      {"[1] trailing", true},
      {nested65, true},
      {hostile, true},
      // 64 levels are read; the style then fails on its shape.
      {nested64, false},
      // Brackets inside strings, also after an escaped quote, nest nothing.
      {"[\"\\\"" + std::string(70, '[') + "\"]", false},
  };
  for (const Case& c : cases) {
    // Shortened because one case is a megabyte long.
    CAPTURE(c.json.substr(0, 40));
    std::optional<platform::foundation::Error> error;
    CHECK_FALSE(KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(c.json, &error));
    REQUIRE(error.has_value());
    // An error in any domain but the parser's own counts as the reader's.
    CHECK((error->domain() != kKVTMapStyleParserErrorDomain) == c.readerError);
    CHECK_FALSE(Description(error).empty());
  }
}

TEST_CASE("200,000 rules translate in time and memory linear in the text") {
  // 79 bytes per rule, so with the commas and outer brackets the text comes to about 16 million
  // bytes.
  const std::string rule =
      R"({"featureType":"road","elementType":"geometry","stylers":[{"color":"#ff0000"}]})";
  std::string json = "[";
  for (int i = 0; i < 200000; ++i) {
    if (i > 0) json += ',';
    json += rule;
  }
  json += ']';
  std::optional<std::string> text;
  // The lambda stores into the outer variable, so the result can be checked after the measurement.
  const auto use = kvt_testing::MeasureResourceUse(
      [&] { text = KVTMapStyleParser::convertToPaintStyleFromBaseMapJson(json, nullptr); });
  REQUIRE(text.has_value());
  // Each rule gives 23 characters plus a comma, about 4.8 million in all, so this is a loose check
  // that the rules were translated and not dropped.
  CHECK(text->size() > 200000 * 10);
  // The reader's callback form took minutes here; a plain read takes well under a second.
  const double bytes = static_cast<double>(json.size());
  // For 16 million bytes the limit is about 32 seconds of CPU time, or four times that in a
  // sanitizer build.
  CHECK(use.cpu_seconds < 2e-6 * bytes * (kvt_testing::SanitizerBuild() ? 4 : 1));
  // The memory bound applies only when the growth is not negative; it is then 32 bytes per input
  // byte, or 64 in a sanitizer build.
  if (use.peak_growth_bytes >= 0) {
    CHECK(static_cast<double>(use.peak_growth_bytes) <
          bytes * (kvt_testing::SanitizerBuild() ? 64 : 32));
  }
}

TEST_CASE("a style's fingerprint and cache name come from the MD5 of its text") {
  struct Case {
    const char* text;
    const char* cacheName;
  };
  // python3 -c "import hashlib,sys; t=sys.argv[1].encode();
  //   print('StyledMap%x' % int.from_bytes(hashlib.md5(t).digest()[:8], 'little'))" TEXT
  const Case cases[] = {
      {"s.t:3|s.e:g|p.c:#ff0000", "StyledMapa1030739a8d38504"},
      {"s.t:6|p.v:off|p.l:-20", "StyledMap133fcfb8c712ad06"},
      {"", "StyledMap4b2008fd98c1dd4"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    auto style = KVTMapStyle::initWithPaintFEString(c.text);
    CHECK(style->paintFEString() == c.text);
    // The hexadecimal number has no leading zeros, so the names differ in length: the third has 15
    // digits after the prefix, the others 16.
    CHECK(style->styleCacheName() == c.cacheName);
    CHECK(style->fingerprint() == KVTStyleHashForString(c.text));
    // A second object made from the same text must have the same fingerprint; it depends on the
    // text, not on the object.
    CHECK(style->fingerprint() == KVTMapStyle::initWithPaintFEString(c.text)->fingerprint());
  }
  // No text at all gives 0, unlike an empty text, which is hashed like any other.
  CHECK(KVTMapStyle::initWithPaintFEString(std::nullopt)->fingerprint() == 0);

  std::optional<platform::foundation::Error> error =
      platform::foundation::Error("stale", 1);  // reset by a success
  auto style = KVTMapStyle::styleWithJSONString(
      R"([{"featureType":"road","elementType":"geometry","stylers":[{"color":"#ff0000"}]}])",
      &error);
  REQUIRE(style != nullptr);
  CHECK_FALSE(error.has_value());
  // The same name as in the first table row: translating the JSON yields exactly that text.
  CHECK(style->styleCacheName() == "StyledMapa1030739a8d38504");
  CHECK(KVTMapStyle::styleWithJSONString("{}", &error) == nullptr);
  CHECK(Description(error) == "Error: basemap styling JSON is not an array.");
}

TEST_CASE("a style is read from a file URL only") {
  kvt_testing::TempDirectory directory;
  const std::string json = R"([{"featureType":"water","stylers":[{"color":"#0000ff"}]}])";
  // The temporary stream is destroyed at the end of its statement, so the file is written and
  // closed before its URL is returned. Binary mode keeps the byte order marks and zero bytes as
  // given.
  const auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(directory.path() / name, std::ios::binary) << bytes;
    return "file://" + (directory.path() / name).string();
  };
  std::string utf16 = "\xFF\xFE";
  // Writes little-endian UTF-16 by adding a zero byte after each character, which is right only
  // because the JSON is plain ASCII.
  for (char c : json) utf16 += std::string{c, '\0'};

  struct Case {
    std::string url;
    const char* text;  // null: fails
    const char* domain;
  };
  // The files are written while this table is built, so all of them exist before the first case
  // runs. The failures differ by domain: bad content reports the parser's, a missing file the
  // system's, and a URL that does not name a file the style's own.
  const Case cases[] = {
      {write("style.json", json), "s.t:6|p.c:#0000ff", nullptr},
      {write("bom.json", "\xEF\xBB\xBF" + json), "s.t:6|p.c:#0000ff", nullptr},
      {write("utf16.json", utf16), "s.t:6|p.c:#0000ff", nullptr},
      {write("object.json", "{}"), nullptr, kKVTMapStyleParserErrorDomain},
      {"file://" + (directory.path() / "missing.json").string(), nullptr,
       platform::foundation::kPOSIXErrorDomain},
      {"https://example.invalid/style.json", nullptr, kKVTMapStyleErrorDomain},
      {"not a url", nullptr, kKVTMapStyleErrorDomain},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    std::optional<platform::foundation::Error> error;
    auto style = KVTMapStyle::styleWithContentsOfFileURL(c.url, &error);
    if (c.text != nullptr) {
      REQUIRE(style != nullptr);
      CHECK(style->paintFEString() == c.text);
      CHECK_FALSE(error.has_value());
    } else {
      CHECK(style == nullptr);
      REQUIRE(error.has_value());
      CHECK(error->domain() == c.domain);
    }
  }
  std::optional<platform::foundation::Error> error;
  // The result is ignored here; only the error's code and message are checked.
  KVTMapStyle::styleWithContentsOfFileURL("https://example.invalid/style.json", &error);
  CHECK(error->code() == -1);
  CHECK(Description(error) == "Provided URL is not a file URL.");
}

}  // namespace kvt_map_style_test
