/*
 * Exercises the text splitters: token cursors, ranges, key-value text, CSV, escaped and bracketed
 * text, leading numbers, line wrapping and clipping. Most cases are tables whose rows pair an
 * input with its expected result, and CAPTURE puts the input into a failure report. Several
 * outputs start with a "stale" or "kept" entry, which shows whether a function replaces its output
 * or appends to it. Splitters that take a mutable char* get a fresh std::string per row, and that
 * buffer stays alive until its columns have been compared.
 */
#include "strings/split.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cerrno>
#include <string>
#include <vector>

using KVTx_corex::CharSet;
using KVTx_corex::string_view;

namespace strings {
namespace {

using Strings = std::vector<std::string>;

// Copies the columns into strings so that a comparison looks at text; comparing the char* vectors
// directly would compare addresses.
Strings ToStrings(const std::vector<char*>& cols) {
  return Strings(cols.begin(), cols.end());
}

TEST_CASE("string tokens are taken one at a time until the cursor is null") {
  const char* cursor = "a,b";
  CHECK(SplitOneStringToken(&cursor, ",") == "a");
  CHECK(SplitOneStringToken(&cursor, ",") == "b");
  CHECK(cursor == nullptr);
  // A null cursor yields an empty token, just as two adjacent delimiters do, so a caller must look
  // at the cursor, not the token, to know when to stop.
  CHECK(SplitOneStringToken(&cursor, ",").empty());

  // The delimiter argument is a set of bytes, and each delimiter ends one token: the second ';'
  // yields an empty token instead of being merged with the first.
  cursor = "x;;y|z";
  CHECK(SplitOneStringToken(&cursor, ";|") == "x");
  CHECK(SplitOneStringToken(&cursor, ";|").empty());
  CHECK(SplitOneStringToken(&cursor, ";|") == "y");
  CHECK(SplitOneStringToken(&cursor, ";|") == "z");

  cursor = "no delimiters";
  // With an empty set nothing can end the token, so the whole text is taken and the cursor becomes
  // null.
  CHECK(SplitOneStringToken(&cursor, "") == "no delimiters");
  CHECK(cursor == nullptr);
}

TEST_CASE("numeric tokens parse, saturate, and leave the cursor on failure") {
  const char* cursor = "12x";
  int value = 0;
  // The 'x' is neither a delimiter nor the end of the text, so the call fails and the cursor stays
  // on "12x".
  CHECK_FALSE(SplitOneIntToken(&cursor, ",", &value));
  CHECK(std::string(cursor) == "12x");
  CHECK(value == 12);  // stored before the check of what follows

  // The 0x prefix selects base 16, so 0x1F is 1*16 + 15 = 31, and the cursor lands just past the
  // ';'.
  cursor = "0x1F;7";
  CHECK(SplitOneIntToken(&cursor, ";", &value));
  CHECK(value == 31);
  CHECK(std::string(cursor) == "7");
  CHECK(SplitOneIntToken(&cursor, ";", &value));
  CHECK(value == 7);
  CHECK(cursor == nullptr);
  CHECK_FALSE(SplitOneIntToken(&cursor, ";", &value));

  // EDOM serves as a marker: if ERANGE is seen afterwards, it was set by the call and not left
  // over from earlier.
  errno = EDOM;
  cursor = "99999999999";
  CHECK(SplitOneIntToken(&cursor, ",", &value));
  CHECK(value == 2147483647);
  CHECK(errno == ERANGE);
  errno = EDOM;
  cursor = "-99999999999";
  CHECK(SplitOneInt32Token(&cursor, ",", &value));
  // The minimum is written as a subtraction because 2147483648 does not fit in an int, so negating
  // that literal would give a wider type.
  CHECK(value == -2147483647 - 1);
  errno = EDOM;
  cursor = "5";
  CHECK(SplitOneIntToken(&cursor, ",", &value));
  CHECK(errno == EDOM);  // a clean parse keeps the caller's errno

  // The token before the ',' is empty and holds no digits, which counts as a failure, not as zero.
  cursor = ",";
  CHECK_FALSE(SplitOneIntToken(&cursor, ",", &value));

  uint32_t u32 = 0;
  cursor = "010 ";
  CHECK(SplitOneUint32Token(&cursor, " ", &u32));
  CHECK(u32 == 8);  // base 0: octal
  cursor = "010";
  CHECK(SplitOneDecimalUint32Token(&cursor, " ", &u32));
  CHECK(u32 == 10);
  cursor = "99999999999";
  CHECK(SplitOneUint32Token(&cursor, " ", &u32));
  CHECK(u32 == 4294967295u);
  // The hex variants need no 0x prefix: ff is 15*16 + 15 = 255.
  cursor = "ff,";
  CHECK(SplitOneHexUint32Token(&cursor, ",", &u32));
  CHECK(u32 == 255);

  int64_t i64 = 0;
  uint64_t u64 = 0;
  // Each number is too big for a narrower parse: the first lies below the 32-bit range, the second
  // is above the signed 64-bit maximum but fits unsigned, and the third takes 40 bits.
  cursor = "-9000000000,18000000000000000000,ffffffffff";
  CHECK(SplitOneDecimalInt64Token(&cursor, ",", &i64));
  CHECK(i64 == -9000000000);
  CHECK(SplitOneUint64Token(&cursor, ",", &u64));
  CHECK(u64 == 18000000000000000000ull);
  CHECK(SplitOneHexUint64Token(&cursor, ",", &u64));
  CHECK(u64 == 0xffffffffffull);

  double d = 0;
  float f = 0;
  // Both values are exact in binary, so comparing with == is reliable here.
  cursor = "2.5 0.25";
  CHECK(SplitOneDoubleToken(&cursor, " ", &d));
  CHECK(d == 2.5);
  CHECK(SplitOneFloatToken(&cursor, " ", &f));
  CHECK(f == 0.25f);
}

TEST_CASE("ranges set only the parts that are present") {
  // The first '-' is the separator, so "-7" means "no start, end 7", while in "3--7" the second
  // '-' is the sign of -7. Text after a complete range is ignored, but "3-x" fails and leaves both
  // outputs alone, even though the 3 is readable.
  const struct {
    const char* text;
    bool ok;
    int from, to;
  } kCases[] = {
      {"3-7", true, 3, 7},  {"-7", true, 0, 7},   {"3-", true, 3, 0},
      {"5", true, 5, 0},    {"", true, 0, 0},     {"3-7 junk", true, 3, 7},
      {"3-x", false, 0, 0}, {"x-7", false, 0, 0}, {"3--7", true, 3, -7},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.text);
    // Starting from zero makes an absent part visible: "3-" must leave `to` at 0.
    int from = 0;
    int to = 0;
    CHECK(SplitRange(c.text, &from, &to) == c.ok);
    CHECK(from == c.from);
    CHECK(to == c.to);
  }
}

TEST_CASE("key and values are split at their delimiter sets") {
  // Runs of delimiters count as one and empty values are dropped, so "k==v1,,v2," gives v1 and v2.
  // A failing line can still deliver its key: "k==" reports "k", while "novalue", which has no
  // '=', reports an empty key.
  const struct {
    const char* line;
    bool ok;
    const char* key;
    Strings values;
  } kCases[] = {
      {"k=v1,v2", true, "k", {"v1", "v2"}},
      {"k==v1,,v2,", true, "k", {"v1", "v2"}},
      {"k==", false, "k", {}},
      {"novalue", false, "", {}},
      {"k=,,", false, "k", {}},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.line);
    // The stale contents must be gone even in failing rows, so both outputs are expected to be
    // reset before anything can fail.
    std::string key = "stale";
    Strings values = {"stale"};
    CHECK(SplitStringIntoKeyValues(c.line, "=", ",", &key, &values) == c.ok);
    CHECK(key == c.key);
    CHECK(values == c.values);
  }
  std::string key;
  Strings values;
  // The ':' and the space after k both belong to the key delimiter set and are skipped together.
  // The empty value set means "do not split", which keeps "a, b" whole.
  CHECK(SplitStringIntoKeyValues("k: a, b", ": ", "", &key, &values));
  CHECK(values == Strings{"a, b"});
}

TEST_CASE("key-value pairs keep a failing piece and report the failure") {
  std::vector<std::pair<std::string, std::string>> pairs = {{"stale", ""}};
  // The empty piece between the two ';' is skipped without counting as a failure, and the stale
  // pair is cleared.
  CHECK(SplitStringIntoKeyValuePairs("a=1;b=2;;c=3", "=", ";", &pairs));
  CHECK(pairs == decltype(pairs){{"a", "1"}, {"b", "2"}, {"c", "3"}});
  // Work goes on after a bad piece: "bad" leaves an empty pair and "c=" a key without a value, so
  // the pairs still line up with the pieces.
  CHECK_FALSE(SplitStringIntoKeyValuePairs("a=1;bad;c=", "=", ";", &pairs));
  CHECK(pairs == decltype(pairs){{"a", "1"}, {"", ""}, {"c", ""}});
  // Without a pair delimiter the whole text is one pair, split at the first '='; the later '='
  // stays in the value.
  CHECK(SplitStringIntoKeyValuePairs("a=1;b=2", "=", "", &pairs));
  CHECK(pairs == decltype(pairs){{"a", "1;b=2"}});
}

TEST_CASE("CSV lines honour quotes, doubled quotes and trailing delimiters") {
  // Inside quotes a delimiter is plain text and "" stands for one quote; text after the closing
  // quote is dropped, and a missing closing quote extends the column to the end. An empty line has
  // no columns, yet "," has two empty ones. With a tab as delimiter, quotes are ordinary
  // characters and stay in the column.
  const struct {
    const char* line;
    char delimiter;
    Strings columns;
  } kCases[] = {
      {"a,\"b,\"\"c\"\"\",d", ',', {"a", "b,\"c\"", "d"}},
      {"a,b,", ',', {"a", "b", ""}},
      {"", ',', {}},
      {"  a  , b ,c", ',', {"a", "b", "c"}},
      {"\"quoted\" trailing,x", ',', {"quoted", "x"}},
      {"\"unterminated, still", ',', {"unterminated, still"}},
      {"a\t\"b\"\tc", '\t', {"a", "\"b\"", "c"}},
      {"\t,", '\t', {"", ","}},
      {",", ',', {"", ""}},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.line);
    std::string buffer = c.line;
    std::vector<char*> cols;
    SplitCSVLineWithDelimiter(buffer.data(), c.delimiter, &cols);
    CHECK(ToStrings(cols) == c.columns);

    // The string variant appends, so the entry already there must remain in front of the new
    // columns.
    Strings strings = {"kept"};
    SplitCSVLineWithDelimiterForStrings(c.line, c.delimiter, &strings);
    Strings expected = {"kept"};
    expected.insert(expected.end(), c.columns.begin(), c.columns.end());
    CHECK(strings == expected);
  }
  std::string line = "x,\"y\"";
  std::vector<char*> cols;
  SplitCSVLine(line.data(), &cols);
  CHECK(ToStrings(cols) == Strings{"x", "y"});
}

TEST_CASE("escaped splitting keeps escaped delimiters and drops or keeps empty tokens") {
  const struct {
    const char* text;
    Strings plain, allow_empty;
  } kCases[] = {
      {"a\\,b,c", {"a,b", "c"}, {"a,b", "c"}},
      {"a,,b", {"a", "b"}, {"a", "", "b"}},
      {"a,", {"a"}, {"a", ""}},
      {"", {}, {""}},
      {"a\\\\,b", {"a\\", "b"}, {"a\\", "b"}},
      {"a\\nb\\", {"a\\nb\\"}, {"a\\nb\\"}},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.text);
    Strings plain = {"kept"};
    SplitStringWithEscaping(c.text, ',', &plain);
    Strings expected = {"kept"};
    expected.insert(expected.end(), c.plain.begin(), c.plain.end());
    CHECK(plain == expected);
    Strings allow_empty;
    SplitStringWithEscapingAllowEmpty(c.text, ',', &allow_empty);
    CHECK(allow_empty == c.allow_empty);
  }
  Strings by_set;
  SplitStringWithEscaping("a;b c\\;d", CharSet(" ;"), &by_set);
  CHECK(by_set == Strings{"a", "b", "c;d"});
  // The ';' and the space are two delimiters in a row, so the variant that allows empty tokens
  // reports one between them.
  Strings by_set_empty;
  SplitStringWithEscapingAllowEmpty("a; b", CharSet(" ;"), &by_set_empty);
  CHECK(by_set_empty == Strings{"a", "", "b"});
  std::set<std::string> set;
  SplitStringWithEscapingToSet("b,a,,b", ',', &set);
  CHECK(set == std::set<std::string>{"a", "b"});
  // The set still holds a and b from the call before; adding c and d makes four, which shows that
  // it is not cleared.
  SplitStringWithEscapingToSet("c d", CharSet(" "), &set);
  CHECK(set.size() == 4);

  Strings unused;
  // Backslash is the escape character, so using it as a delimiter as well would be ambiguous; both
  // the single-character and the set form die on it.
  KVT_CHECK_DEATH(SplitStringWithEscaping("a", '\\', &unused),
                  "Check !delimiter_check('\\\\') failed: \\ is not allowed as a delimiter.");
  KVT_CHECK_DEATH(SplitStringWithEscaping("a", CharSet(",\\"), &unused),
                  "is not allowed as a delimiter.");
}

TEST_CASE("structured lines split only outside bracket pairs") {
  // A stray closer is reported where it stands, offset 1 in "a)b". An opener left unclosed is
  // noticed only at the end of the text, so "(a,b" reports 4, its length. A lone quote in `pairs`
  // both opens and closes.
  const struct {
    const char* line;
    const char* pairs;
    bool escapes;
    long problem;  // offset of the reported position, -1 for success
    Strings columns;
  } kCases[] = {
      {"f(a,b),c", "()", false, -1, {"f(a,b)", "c"}},
      {"a)b", "()", false, 1, {"a)b"}},
      {"[a,(b,c)],d", "()[]", false, -1, {"[a,(b,c)]", "d"}},
      {"(a,b", "()", false, 4, {"(a,b"}},
      {"'a,b',c", "'", false, -1, {"'a,b'", "c"}},
      {"a\\(,b", "()", true, -1, {"a\\(", "b"}},
      {"a\\(,b", "()", false, 5, {"a\\(,b"}},
      {"a,", "()", false, -1, {"a", ""}},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.line);
    std::string buffer = c.line;
    std::vector<char*> cols;
    char* problem = c.escapes ? SplitStructuredLineWithEscapes(buffer.data(), ',', c.pairs, &cols)
                              : SplitStructuredLine(buffer.data(), ',', c.pairs, &cols);
    CHECK((problem == nullptr ? -1 : problem - buffer.data()) == c.problem);
    // Columns are compared only for rows that succeed; for the others the test looks just at the
    // reported position.
    if (c.problem < 0) CHECK(ToStrings(cols) == c.columns);

    std::vector<string_view> views;
    const bool ok = c.escapes
                        ? SplitStructuredLineWithEscapes(string_view(c.line), ',', c.pairs, &views)
                        : SplitStructuredLine(string_view(c.line), ',', c.pairs, &views);
    CHECK(ok == (c.problem < 0));
    if (ok) CHECK(Strings(views.begin(), views.end()) == c.columns);
  }
  KVT_CHECK_DEATH(SplitStructuredLine(string_view("a"), ',', "()", nullptr),
                  "Check cols != nullptr failed");
}

TEST_CASE("leading numbers are read while whitespace follows them") {
  std::vector<int> values;
  const char* text = "1 -2\t99999999999 4x 5";
  const char* end = SplitLeadingDec32Values(text, &values);
  CHECK(values == std::vector<int>{1, -2, 2147483647, 4});
  // Offset 18 is the 'x' directly after the 4: that number is still stored, but the missing
  // whitespace ends the scan, so the 5 is not read.
  CHECK(end - text == 18);
  std::vector<int64_t> wide;
  const char* text64 = "99999999999 x";
  // The result points just after the last number, at the space, not at the text that follows it.
  CHECK(SplitLeadingDec64Values(text64, &wide) - text64 == 11);
  CHECK(wide == std::vector<int64_t>{99999999999});
  CHECK(SplitLeadingDec64Values("x", &wide)[0] == 'x');
}

TEST_CASE("text is wrapped at whitespace near the line end or cut hard") {
  // A max_lines of 0 means no limit. The whitespace at a break is kept and opens the next line.
  // With a limit of 1 the text is clipped to the width and marked with dots, whereas "abcdefgh"
  // with a limit of 2 simply loses its "gh".
  const struct {
    const char* text;
    int width, max_lines;
    Strings lines;
  } kCases[] = {
      {"aaaa bbbb", 6, 0, {"aaaa", " bbbb"}},
      {"aaaa bbbb", 6, 1, {"aaa..."}},
      {"aaaa bbbb", 6, 2, {"aaaa", " bbbb"}},
      {"abcdefgh", 3, 0, {"abc", "def", "gh"}},
      {"abcdefgh", 3, 2, {"abc", "def"}},
      {"short", 10, 1, {"short"}},
      {"x", 0, 0, {}},
      // A long line breaks only within its last 12 bytes: the early space is ignored.
      {"ab cdefghijklmnopqrstu vwx", 20, 0, {"ab cdefghijklmnopqrs", "tu vwx"}},
      {"abcdefghij klmnopqrstu vwx", 20, 0, {"abcdefghij", " klmnopqrstu vwx"}},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.text);
    CAPTURE(c.width);
    Strings lines;
    SplitStringToLines(c.text, c.width, c.max_lines, &lines);
    CHECK(lines == c.lines);
  }
}

TEST_CASE("clipping cuts at late whitespace and marks the cut") {
  // The three dots count towards the limit: 7 characters + 3 dots = 10. At a limit of 3 there is
  // no room for text and dots, so the cut is left unmarked, and a limit of zero or less empties
  // the string.
  const struct {
    const char* text;
    int max_length;
    const char* expected;
  } kCases[] = {
      {"abcdefghijklmnopqrst", 10, "abcdefg..."},
      {"abc def ghij", 10, "abc def..."},
      {"short", 10, "short"},
      {"abcdef", 3, "abc"},
      {"ab cdef", 3, "ab"},
      {"abcdef", 0, ""},
      {"abcdef", -4, ""},
  };
  for (const auto& c : kCases) {
    CAPTURE(c.text);
    std::string s = c.text;
    ClipString(&s, c.max_length);
    CHECK(s == c.expected);
  }
}

}  // namespace
}  // namespace strings
