#include "corelib/strings/string_view.h"

#include <doctest/doctest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KVTx_corex {
namespace {

TEST_CASE("searches agree with the standard view on every position of random texts") {
  // The standard view's rules at the edges (empty needles, positions at and past the end)
  // are the ones this view promises, so a differential run covers them all.
  std::mt19937 rng(17);
  const auto random_text = [&](size_t max_len) {
    std::string s(rng() % (max_len + 1), ' ');
    for (char& c : s) c = "abc"[rng() % 3];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    const std::string hay = random_text(8);
    const std::string needle = random_text(3);
    const string_view v(hay);
    const std::string_view sv(hay);
    const char c = "abcd"[rng() % 4];
    for (size_t pos : {size_t{0}, size_t{1}, size_t{2}, hay.size() - 1, hay.size(), hay.size() + 1,
                       string_view::npos}) {
      CAPTURE(hay);
      CAPTURE(needle);
      CAPTURE(pos);
      CHECK(v.find(needle, pos) == sv.find(needle, pos));
      CHECK(v.find(c, pos) == sv.find(c, pos));
      CHECK(v.rfind(needle, pos) == sv.rfind(needle, pos));
      CHECK(v.rfind(c, pos) == sv.rfind(c, pos));
      CHECK(v.find_first_of(needle, pos) == sv.find_first_of(needle, pos));
      CHECK(v.find_first_not_of(needle, pos) == sv.find_first_not_of(needle, pos));
      CHECK(v.find_first_not_of(c, pos) == sv.find_first_not_of(c, pos));
      CHECK(v.find_last_of(needle, pos) == sv.find_last_of(needle, pos));
      CHECK(v.find_last_not_of(needle, pos) == sv.find_last_not_of(needle, pos));
      CHECK(v.find_last_not_of(c, pos) == sv.find_last_not_of(c, pos));
    }
  }
}

TEST_CASE("edge rules of the searches on empty views") {
  const string_view empty("");
  CHECK(empty.find(string_view(""), 0) == 0);
  CHECK(empty.find(string_view(""), 1) == string_view::npos);
  CHECK(string_view("abc").rfind(string_view(""), 10) == 3);
  CHECK(string_view("abc").find_first_not_of(string_view(""), 1) == 1);
  CHECK(string_view().find('a') == string_view::npos);
  CHECK(string_view().rfind(string_view("")) == 0);
}

TEST_CASE("substr past the end throws the library's out-of-range error") {
  const string_view v("abc");
  CHECK(v.substr(3) == string_view(""));
  CHECK(v.substr(1, 100) == string_view("bc"));
  try {
    (void)v.substr(4);
    FAIL("no exception");
  } catch (const std::out_of_range& e) {
    CHECK(std::string(e.what()) == "corex::string_view::substr");
  }
  CHECK_THROWS_AS((void)v.at(3), std::out_of_range);
}

TEST_CASE("a view converts to and from standard strings and compares by bytes") {
  const std::string s("hello");
  const string_view v = s;
  CHECK(v.data() == s.data());
  const std::string_view sv = v;
  CHECK(sv == "hello");
  CHECK(std::string(v) == s);
  const char* null_str = nullptr;
  const string_view from_null(null_str);
  CHECK(from_null.data() == nullptr);
  CHECK(from_null.empty());
  CHECK(std::string(from_null).empty());
  CHECK(string_view("ab") < string_view("abc"));
  CHECK(string_view("abd") > string_view("abc"));
  CHECK(string_view("a\0b", 3) != string_view("a"));
  CHECK(string_view("abc").compare("abd") < 0);
  CHECK(string_view("abc").starts_with("ab"));
  CHECK(string_view("abc").ends_with('c'));
}

TEST_CASE("streaming a view honours width, fill and adjustment, then resets the width") {
  std::ostringstream out;
  out.width(5);
  out << string_view("ab");
  CHECK(out.str() == "   ab");
  CHECK(out.width() == 0);
  out << string_view("c");
  CHECK(out.str() == "   abc");

  std::ostringstream left;
  left.fill('*');
  left.width(5);
  left << std::left << string_view("ab") << "|";
  CHECK(left.str() == "ab***|");

  std::ostringstream wide;
  wide.width(70);
  wide << string_view("x");
  CHECK(wide.str() == std::string(69, ' ') + "x");
}

}  // namespace
}  // namespace KVTx_corex
