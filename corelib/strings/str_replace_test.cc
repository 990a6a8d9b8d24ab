#include "corelib/strings/str_replace.h"

#include <doctest/doctest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KVTx_corex {
namespace {

TEST_CASE("several search strings are replaced in one pass") {
  struct Case {
    const char* text;
    StrReplacements pairs;
    const char* want;
  } cases[] = {
      {"abc", {{"", "x"}}, "abc"},
      {"ab", {{"a", "1"}, {"ab", "2"}}, "2"},
      {"ab", {{"ab", "2"}, {"a", "1"}}, "2"},
      {"aaa", {{"a", "aa"}}, "aaaaaa"},
      {"a < b & c", {{"&", "&amp;"}, {"<", "&lt;"}}, "a &lt; b &amp; c"},
      {"swap this", {{"this", "that"}, {"that", "this"}}, "swap that"},
      {"xyz", {{"q", "r"}}, "xyz"},
      {"", {{"a", "b"}}, ""},
      {"abab", {{"ab", ""}}, ""},
      {"aXbXc", {{"X", "--"}, {"b", "B"}}, "a--B--c"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(StrReplaceAll(c.text, c.pairs) == c.want);
    CHECK(strings::GlobalReplaceSubstrings(c.text, c.pairs) == c.want);
  }
  // At the same offset and length the entry listed later is applied first.
  CHECK(StrReplaceAll("a", {{"a", "first"}, {"a", "second"}}) == "second");

  const std::map<std::string, std::string> mapping = {{"cat", "dog"}, {"dog", "cat"}};
  CHECK(StrReplaceAll("cat chases dog", mapping) == "dog chases cat");
}

TEST_CASE("rewriting a target counts the replacements") {
  std::string target = "one two one";
  CHECK(StrReplaceAll({{"one", "1"}, {"two", "2"}}, &target) == 3);
  CHECK(target == "1 2 1");

  std::string untouched = "nothing to see";
  untouched.reserve(200);
  const size_t capacity = untouched.capacity();
  CHECK(StrReplaceAll({{"x", "y"}}, &untouched) == 0);
  CHECK(untouched == "nothing to see");
  CHECK(untouched.capacity() == capacity);

  const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "b"}};
  std::string t = "aaa";
  CHECK(StrReplaceAll(pairs, &t) == 3);
  CHECK(t == "bbb");
}

TEST_CASE("replacing one search string once or everywhere") {
  CHECK(StringReplace("aaa", "a", "b", false) == "baa");
  CHECK(StringReplace("aaa", "a", "b", true) == "bbb");
  CHECK(StringReplace("aaa", "", "b", true) == "aaa");
  CHECK(StringReplace("abcabc", "bc", "", true) == "aa");
  std::string res = "prefix:";
  StringReplace("x.y", ".", "::", true, &res);
  CHECK(res == "prefix:x::y");
}

}  // namespace
}  // namespace KVTx_corex
