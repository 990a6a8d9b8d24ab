/*
 * Compares whole tables and whole error messages, so that the reason, the line and the byte offset
 * are all pinned down. The inputs are strings in memory; no file is read.
 */
#include "platform/foundation/strings_file.h"

#include <doctest/doctest.h>

#include <string>

namespace platform::foundation {
namespace {

TEST_CASE("strings files parse entries, comments, escapes and plain words") {
  const std::string text = "\xEF\xBB\xBF/* header */\n"
                           "\"greeting\" = \"Hello, \\\"you\\\"\\n\";  // trailing\n"
                           "plain_word.x = \"\\u00e9\\ud83d\\ude00\";\n"
                           "\"self\";\n"
                           "\"greeting\" = \"replaced\";\n";
  std::optional<Error> error;
  const auto table = ParseStringsFile(text, &error);
  REQUIRE(table);
  CHECK(*table == StringsTable{{"greeting", "replaced"},
                               {"plain_word.x", "\xC3\xA9\xF0\x9F\x98\x80"},
                               {"self", "self"}});
  // Empty text is a valid file without entries: the result holds an empty table.
  CHECK(ParseStringsFile("", &error)->empty());
}

TEST_CASE("damaged strings files give an error naming the line") {
  struct Case {
    std::string text;
    const char* message;
  };
  // In the last three cases the bytes before the bad one, from the first quote to the quote that
  // opens the value, number seven, hence offset 7.
  const Case cases[] = {
      {"\"a\" = \"b\"", "line 1: expected ';'"},
      {"\"a\" = \"b\";\n\"c\" = \"d", "line 2: unterminated string"},
      {"/* open", "line 1: unterminated comment"},
      {"\n\n= \"x\";", "line 3: expected a string"},
      {"\"a\" = \"\\q\";", "line 1: unknown escape"},
      {"\"a\" = \"\\ud800\";", "line 1: unpaired surrogate"},
      {"\"a\" = \"\\udc00\";", "line 1: unpaired surrogate"},
      {"\"a\" = \"\\u12\";", "line 1: bad \\u escape"},
      {"\"a\" = \"\\u12", "line 1: truncated \\u escape"},
      {"\"a\" = \"\xC0\x80\";", "not UTF-8 at byte 7"},
      {"\"a\" = \"\xED\xA0\x80\";", "not UTF-8 at byte 7"},
      {"\"a\" = \"\xF4\x90\x80\x80\";", "not UTF-8 at byte 7"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    std::optional<Error> error;
    CHECK(!ParseStringsFile(c.text, &error));
    REQUIRE(error);
    CHECK(error->domain() == kStringsFileErrorDomain);
    CHECK(error->localizedDescription() == c.message);
  }
}

}  // namespace
}  // namespace platform::foundation
