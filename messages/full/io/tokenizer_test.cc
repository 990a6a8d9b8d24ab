#include "messages/full/io/tokenizer.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace io {
namespace tokenizer_test {

class RecordingCollector : public ErrorCollector {
 public:
  void RecordError(int line, int column, std::string_view message) override {
    text +=
        std::to_string(line) + ":" + std::to_string(column) + ": " + std::string(message) + "\n";
  }
  std::string text;
};

struct Lexed {
  std::vector<std::string> tokens;  // "type text"
  std::string errors;
};

const char* TypeName(Tokenizer::TokenType type) {
  switch (type) {
  case Tokenizer::TYPE_IDENTIFIER:
    return "id";
  case Tokenizer::TYPE_INTEGER:
    return "int";
  case Tokenizer::TYPE_FLOAT:
    return "float";
  case Tokenizer::TYPE_STRING:
    return "str";
  case Tokenizer::TYPE_SYMBOL:
    return "sym";
  case Tokenizer::TYPE_WHITESPACE:
    return "ws";
  case Tokenizer::TYPE_NEWLINE:
    return "nl";
  default:
    return "?";
  }
}

struct Settings {
  bool allow_f = false;
  bool require_space = true;
  bool newlines = false;
  Tokenizer::CommentStyle style = Tokenizer::CPP_COMMENT_STYLE;
};

// block_size 1 makes every character its own block, which tests recording across blocks.
Lexed Lex(const std::string& input, Settings settings = {}, int block_size = -1) {
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()), block_size);
  RecordingCollector errors;
  Lexed lexed;
  {
    Tokenizer tokenizer(&stream, &errors);
    tokenizer.set_allow_f_after_float(settings.allow_f);
    tokenizer.set_require_space_after_number(settings.require_space);
    tokenizer.set_report_newlines(settings.newlines);
    tokenizer.set_comment_style(settings.style);
    while (tokenizer.Next()) {
      lexed.tokens.push_back(std::string(TypeName(tokenizer.current().type)) + " " +
                             tokenizer.current().text);
    }
  }
  lexed.errors = errors.text;
  return lexed;
}

using Tokens = std::vector<std::string>;

TEST_CASE("tokens and errors of small inputs") {
  struct Case {
    const char* input;
    Tokens tokens;
    const char* errors;
  };
  const Case cases[] = {
      {"foo.bar", {"id foo", "sym .", "id bar"}, ""},
      {"foo.5", {"id foo", "float .5"}, "0:3: Need space between identifier and decimal point.\n"},
      {"foo .5", {"id foo", "float .5"}, ""},
      {"0x", {"int 0x"}, "0:2: \"0x\" must be followed by hex digits.\n"},
      {"08", {"int 08"}, "0:1: Numbers starting with leading zero must be in octal.\n"},
      {"1.5.2",
       {"float 1.5", "float .2"},
       "0:3: Already saw decimal point or exponent; can't have another one.\n"},
      {"0x1.5", {"int 0x1", "float .5"}, "0:3: Hex and octal numbers must be integers.\n"},
      {"1e", {"float 1e"}, "0:2: \"e\" must be followed by exponent.\n"},
      {"1f", {"int 1", "id f"}, "0:1: Need space between number and identifier.\n"},
      {"a / b", {"id a", "sym /", "id b"}, ""},
      {"a // c\nb /* x */ c", {"id a", "id b", "id c"}, ""},
      {"'abc", {"str 'abc"}, "0:4: Unexpected end of string.\n"},
      {"\"a\nb\"",
       {"str \"a", "id b", "str \""},
       "0:2: Multiline strings are not allowed. Did you miss a \"?.\n"
       "1:2: Unexpected end of string.\n"},
      {"\"\\q\"", {"str \"\\q\""}, "0:2: Invalid escape sequence in string literal.\n"},
      {"\"\\xg\"", {"str \"\\xg\""}, "0:3: Expected hex digits for escape sequence.\n"},
      {"\"\\u12g4\"",
       {"str \"\\u12g4\""},
       "0:5: Expected four hex digits for \\u escape sequence.\n"},
      {"\"\\U00200000\"",
       {"str \"\\U00200000\""},
       "0:5: Expected eight hex digits up to 10ffff for \\U escape sequence\n"},
      {"a\x01\x02 b", {"id a", "id b"}, "0:1: Invalid control characters encountered in text.\n"},
      {"\xc3", {"sym \xc3"}, "0:0: Interpreting non ascii codepoint 195.\n"},
      {"/* a /* b */ c",
       {"id c"},
       "0:6: \"/*\" inside block comment.  Block comments cannot be nested.\n"},
      {"x /* open",
       {"id x"},
       "0:9: End-of-file inside block comment.\n0:2:   Comment started here.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.input));
    for (int block_size : {-1, 1}) {
      const Lexed lexed = Lex(c.input, {}, block_size);
      CHECK(lexed.tokens == c.tokens);
      CHECK(lexed.errors == c.errors);
    }
  }
}

TEST_CASE("settings change what numbers, comments and newlines become") {
  Settings allow_f;
  allow_f.allow_f = true;
  CHECK(Lex("1f 0f 0x1f", allow_f).tokens == Tokens{"float 1f", "float 0f", "int 0x1f"});
  Settings relaxed;
  relaxed.require_space = false;
  const Lexed lexed = Lex("1f", relaxed);
  CHECK(lexed.tokens == Tokens{"int 1", "id f"});
  CHECK(lexed.errors.empty());
  Settings newlines;
  newlines.newlines = true;
  CHECK(Lex("a\n b", newlines).tokens == Tokens{"id a", "nl \n", "ws  ", "id b"});
  Settings shell;
  shell.style = Tokenizer::SH_COMMENT_STYLE;
  CHECK(Lex("a # b\n/ c", shell).tokens == Tokens{"id a", "sym /", "id c"});
}

TEST_CASE("positions count tabs to the next multiple of eight and lines from zero") {
  const std::string input = "ab\tc\n  d";
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  RecordingCollector errors;
  Tokenizer tokenizer(&stream, &errors);
  REQUIRE(tokenizer.Next());
  CHECK(tokenizer.current().end_column == 2);
  REQUIRE(tokenizer.Next());
  CHECK(tokenizer.current().text == "c");
  CHECK(tokenizer.current().column == 8);
  REQUIRE(tokenizer.Next());
  CHECK(tokenizer.current().line == 1);
  CHECK(tokenizer.current().column == 2);
  CHECK(tokenizer.previous().text == "c");
  CHECK_FALSE(tokenizer.Next());
  CHECK(tokenizer.current().type == Tokenizer::TYPE_END);
  CHECK(tokenizer.current().column == 3);
}

TEST_CASE("the tokenizer hands unread input back to the stream") {
  const std::string input = "a b c";
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  RecordingCollector errors;
  {
    Tokenizer tokenizer(&stream, &errors);
    REQUIRE(tokenizer.Next());
  }
  CHECK(stream.ByteCount() == 1);
}

TEST_CASE("comments sort into trailing, detached and leading") {
  const std::string input = "x; // t\n// d1\n\n// lead\ny;";
  ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  RecordingCollector errors;
  Tokenizer tokenizer(&stream, &errors);
  std::string trailing, leading;
  std::vector<std::string> detached;
  REQUIRE(tokenizer.NextWithComments(nullptr, nullptr, nullptr));
  CHECK(tokenizer.current().text == "x");
  REQUIRE(tokenizer.NextWithComments(&trailing, &detached, &leading));
  CHECK(tokenizer.current().text == ";");
  REQUIRE(tokenizer.NextWithComments(&trailing, &detached, &leading));
  CHECK(tokenizer.current().text == "y");
  CHECK(trailing == " t\n");
  CHECK(detached == std::vector<std::string>{" d1\n"});
  CHECK(leading == " lead\n");

  const std::string block = "/*\n * one\n * two\n */ z";
  ArrayInputStream block_stream(block.data(), static_cast<int>(block.size()));
  Tokenizer block_tokenizer(&block_stream, &errors);
  REQUIRE(block_tokenizer.NextWithComments(&trailing, &detached, &leading));
  CHECK(leading == "\n one\n two\n");
  CHECK(errors.text.empty());
}

TEST_CASE("a stray 0xEF at the start is refused as a broken byte-order mark") {
  const std::string good = "\xEF\xBB\xBFok";
  ArrayInputStream good_stream(good.data(), static_cast<int>(good.size()));
  RecordingCollector errors;
  Tokenizer tokenizer(&good_stream, &errors);
  REQUIRE(tokenizer.NextWithComments(nullptr, nullptr, nullptr));
  CHECK(tokenizer.current().text == "ok");
  const std::string bad = "\xEFxy";
  ArrayInputStream bad_stream(bad.data(), static_cast<int>(bad.size()));
  Tokenizer bad_tokenizer(&bad_stream, &errors);
  CHECK_FALSE(bad_tokenizer.NextWithComments(nullptr, nullptr, nullptr));
  CHECK(errors.text == "0:1: Proto file starts with 0xEF but not UTF-8 BOM. Only UTF-8 is "
                       "accepted for proto file.\n");
}

TEST_CASE("integer text converts in its base within the maximum") {
  struct Case {
    const char* text;
    uint64_t max;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"0777", ~uint64_t{0}, true, 511},
      {"0x1F", ~uint64_t{0}, true, 31},
      {"18446744073709551615", ~uint64_t{0}, true, ~uint64_t{0}},
      {"18446744073709551616", ~uint64_t{0}, false, 0},
      {"09", ~uint64_t{0}, false, 0},
      {"0x", ~uint64_t{0}, true, 0},
      {"256", 255, false, 0},
      {"12a", ~uint64_t{0}, false, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.text));
    uint64_t value = 0;
    CHECK(Tokenizer::ParseInteger(c.text, c.max, &value) == c.ok);
    if (c.ok) CHECK(value == c.value);
  }
}

TEST_CASE("float text tolerates a bare exponent and an f suffix but not a sign") {
  struct Case {
    const char* text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"1e", true, 1},   {"1.5f", true, 1.5}, {"2e+", true, 2},
      {".5", true, 0.5}, {"-1", false, -1},   {"1x", false, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.text));
    double value = 0;
    CHECK(Tokenizer::TryParseFloat(c.text, &value) == c.ok);
    CHECK(value == c.value);
    CHECK(Tokenizer::ParseFloat(c.text) == c.value);
  }
}

TEST_CASE("string tokens decode their escapes") {
  struct Case {
    const char* token;
    std::string bytes;
  };
  const Case cases[] = {
      {"\"\\x41\\101\\u00e9\"", "AA\xC3\xA9"},
      {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\uD83D\"", "\xED\xA0\xBD"},
      {"\"\\q\"", "?"},
      {"'abc", "abc"},
      {"\"a\\n\\t\\\\\\\"\"", "a\n\t\\\""},
      {"\"\\x\"", std::string(1, '\0')},
      {"\"\\u12\"", "u12"},
      {"\"\\U0010ffff\"", "\xF4\x8F\xBF\xBF"},
      {"\"\\U00110000\"", "\\U00110000"},
      {"\"\\777\"", "\xFF"},
      {"\"x\\", "x\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.token));
    std::string out = "<";
    Tokenizer::ParseStringAppend(c.token, &out);
    CHECK(out == "<" + c.bytes);
  }
}

TEST_CASE("identifiers start with a letter or underscore") {
  CHECK(Tokenizer::IsIdentifier("_a1"));
  CHECK_FALSE(Tokenizer::IsIdentifier("1a"));
  CHECK_FALSE(Tokenizer::IsIdentifier(""));
  CHECK_FALSE(Tokenizer::IsIdentifier("a-b"));
}

TEST_CASE("the byte sink spans blocks and stops at a full stream") {
  char storage[10];
  ArrayOutputStream stream(storage, sizeof(storage), 4);
  {
    zc_sink_internal::ZeroCopyStreamByteSink sink(&stream);
    sink.Append("abcdef", 6);
    CHECK(sink.bytes_written() == 6);
    CHECK_FALSE(sink.failed());
    sink.Append("ghijkl", 6);
    CHECK(sink.failed());
    CHECK(sink.bytes_written() == 10);
  }
  CHECK(std::string(storage, 10) == "abcdefghij");
  char small[8];
  ArrayOutputStream partial(small, sizeof(small), 8);
  {
    zc_sink_internal::ZeroCopyStreamByteSink sink(&partial);
    sink.Append("abc", 3);
  }
  CHECK(partial.ByteCount() == 3);
}

}  // namespace tokenizer_test
}  // namespace io
}  // namespace KVTx_proto2
