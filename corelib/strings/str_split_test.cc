#include "corelib/strings/str_split.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace {

using Pieces = std::vector<std::string>;

template <typename Range>
Pieces Collect(const Range& range) {
  Pieces out;
  for (string_view piece : range) out.emplace_back(piece);
  return out;
}

TEST_CASE("splitting yields the pieces between delimiters") {
  CHECK(Collect(StrSplit("a,b,", ',')) == Pieces{"a", "b", ""});
  CHECK(Collect(StrSplit("a,b,", ',', SkipEmpty())) == Pieces{"a", "b"});
  CHECK(Collect(StrSplit(",", ',')) == Pieces{"", ""});
  CHECK(Collect(StrSplit("abc", ',')) == Pieces{"abc"});
  CHECK(Collect(StrSplit("", ',')) == Pieces{""});
  CHECK(Collect(StrSplit("", ',', SkipEmpty())).empty());
  CHECK(Collect(StrSplit(string_view(), ',')).empty());

  CHECK(Collect(StrSplit("a--b---c", "--")) == Pieces{"a", "b", "-c"});
  CHECK(Collect(StrSplit("abc", "")) == Pieces{"a", "b", "c"});
  CHECK(Collect(StrSplit("abc", ByString(""))) == Pieces{"a", "b", "c"});
  CHECK(Collect(StrSplit("", "")) == Pieces{""});
  CHECK(Collect(StrSplit("a b\tc;d", ByAnyChar(" \t;"))) == Pieces{"a", "b", "c", "d"});
  CHECK(Collect(StrSplit("ab", ByAnyChar(""))) == Pieces{"a", "b"});
  CHECK(Collect(StrSplit("abcde", ByLength(2))) == Pieces{"ab", "cd", "e"});
  CHECK(Collect(StrSplit("abcd", ByLength(2))) == Pieces{"ab", "cd"});
  CHECK(Collect(StrSplit(" a\t\nb \r c", ByAsciiWhitespace(), SkipEmpty())) ==
        Pieces{"a", "b", "c"});
  CHECK(Collect(StrSplit("a,b,c,d", MaxSplits(',', 2))) == Pieces{"a", "b", "c,d"});
  CHECK(Collect(StrSplit("a,b", MaxSplits(',', 0))) == Pieces{"a,b"});
}

TEST_CASE("pieces are views into the text") {
  const std::string text = "key=value";
  const std::vector<string_view> pieces = StrSplit(text, '=');
  REQUIRE(pieces.size() == 2);
  CHECK(pieces[0].data() == text.data());
  CHECK(pieces[1].data() == text.data() + 4);
}

TEST_CASE("a splitter converts to vectors of views or strings and to a pair") {
  std::string many;
  for (int i = 0; i < 40; ++i) many += std::to_string(i) + ",";
  const std::vector<std::string> strings = StrSplit(many, ',', SkipEmpty());
  REQUIRE(strings.size() == 40);  // more than one batch of gathered pieces
  CHECK(strings[0] == "0");
  CHECK(strings[39] == "39");

  const std::pair<std::string, std::string> kv = StrSplit("a=b=c", '=');
  CHECK(kv.first == "a");
  CHECK(kv.second == "b");
  const std::pair<string_view, string_view> lone = StrSplit("alone", '=');
  CHECK(lone.first == "alone");
  CHECK(lone.second.empty());
}

TEST_CASE("a temporary string is kept alive by the splitter") {
  Pieces pieces;
  for (string_view piece :
       StrSplit(std::string("a long enough text,to leave the inline buffer"), ',')) {
    pieces.emplace_back(piece);
  }
  CHECK(pieces == Pieces{"a long enough text", "to leave the inline buffer"});
}

TEST_CASE("a split length of zero is a fatal error") {
  KVT_CHECK_DEATH(ByLength(0), "Check length > 0 failed: ");
  KVT_CHECK_DEATH(ByLength(-3), "[str_split : 129] RAW: Check length > 0 failed:");
}

}  // namespace
}  // namespace KVTx_corex
