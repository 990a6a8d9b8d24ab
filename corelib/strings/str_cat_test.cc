#include "corelib/strings/internal/ostringstream.h"
#include "corelib/strings/internal/resize_uninitialized.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/str_join.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <limits>
#include <list>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace {

struct Point {
  int x, y;
};
template <typename Sink>
void CorexStringify(Sink& sink, const Point& p) {
  sink.Append("(");
  sink.Append(StrCat(p.x, ",", p.y));
  sink.Append(2, ')');
}

TEST_CASE("concatenation of text, integers, floating-point values and hooked types") {
  const std::string s = "str";
  const std::string_view sv = "sv";
  CHECK(StrCat() == "");
  CHECK(StrCat("a") == "a");
  CHECK(StrCat(s, sv) == "strsv");
  CHECK(StrCat("x", -5, 'y' == 'y', 7u) == "x-517");
  CHECK(StrCat(std::numeric_limits<int64_t>::min(), "|", std::numeric_limits<uint64_t>::max()) ==
        "-9223372036854775808|18446744073709551615");
  CHECK(StrCat(1.5, " ", 1234567.0, " ", 0.1f) == "1.5 1.23457e+06 0.1");
  CHECK(StrCat(1, 2, 3, 4, 5, 6, "seven", 8.0) == "123456seven8");
  CHECK(StrCat(Point{1, 2}, "!") == "(1,2))!");
  CHECK(StrCat("", "", "", "") == "");
  const char* null_text = nullptr;
  CHECK(StrCat("a", null_text, "b") == "ab");
}

TEST_CASE("appending leaves the destination untouched when every piece is empty") {
  std::string dest = "start";
  dest.reserve(100);
  const char* data_before = dest.data();
  StrAppend(&dest, "", "", "");
  CHECK(dest == "start");
  CHECK(dest.data() == data_before);
  StrAppend(&dest, "-", 1, "-", 2, "-", 3u, "-", Hex(255));
  CHECK(dest == "start-1-2-3-ff");
  StrAppend(&dest, Dec(-5, kZeroPad4));
  CHECK(dest == "start-1-2-3-ff-005");
}

TEST_CASE("hexadecimal and decimal pieces with padding") {
  struct Case {
    std::string got;
    const char* want;
  } cases[] = {
      {StrCat(Hex(0xab, kZeroPad5)), "000ab"},
      {StrCat(Hex(0)), "0"},
      {StrCat(Hex(0xabc, kZeroPad2)), "abc"},
      {StrCat(Hex(0x1, kSpacePad4)), "   1"},
      {StrCat(Hex(-1)), "ffffffff"},
      {StrCat(Hex(int8_t{-1})), "ff"},
      {StrCat(Hex(uint64_t{0xfedcba9876543210}, kZeroPad16)), "fedcba9876543210"},
      {StrCat(Hex(uint64_t{0x12}, kZeroPad16)), "0000000000000012"},
      {StrCat(Hex(~uint64_t{0}, kZeroPad20)), "0000ffffffffffffffff"},
      {StrCat(Dec(-5, kZeroPad4)), "-005"},
      {StrCat(Dec(-5, kSpacePad4)), "  -5"},
      {StrCat(Dec(-5, kZeroPad5)), "-0005"},
      {StrCat(Dec(42)), "42"},
      {StrCat(Dec(std::numeric_limits<int64_t>::min())), "-9223372036854775808"},
      {StrCat(Dec(7u, kSpacePad3)), "  7"},
      {StrCat(Dec(12345, kZeroPad2)), "12345"},
  };
  for (const Case& c : cases) CHECK(c.got == c.want);
}

TEST_CASE("integers convert to their decimal text") {
  CHECK(strings_internal::IntegerToString(-42) == "-42");
  CHECK(strings_internal::IntegerToString(std::numeric_limits<uint64_t>::max()) ==
        "18446744073709551615");
  CHECK(strings_internal::IntegerToString(std::numeric_limits<int32_t>::min()) == "-2147483648");
}

TEST_CASE("joining text and other values with a separator") {
  using strings_internal::JoinAlgorithm;
  const std::vector<std::string> words = {"a", "", "bc"};
  CHECK(JoinAlgorithm(words.begin(), words.end(), ", ") == "a, , bc");
  const std::vector<std::string> none;
  CHECK(JoinAlgorithm(none.begin(), none.end(), ",") == "");
  const std::list<string_view> views = {"x"};
  CHECK(JoinAlgorithm(views.begin(), views.end(), ",") == "x");
  const std::vector<int> numbers = {1, -2, 3};
  CHECK(JoinAlgorithm(numbers.begin(), numbers.end(), "+") == "1+-2+3");
  CHECK(JoinAlgorithm(numbers.begin(), numbers.end(), "", [](std::string* out, int v) {
          out->append(static_cast<size_t>(v > 0 ? v : 0), '*');
        }) == "****");
}

TEST_CASE("uninitialised resizing grows the capacity geometrically") {
  std::string s = "abc";
  strings_internal::STLStringResizeUninitializedAmortized(&s, 100);
  CHECK(s.size() == 100);
  CHECK(s.compare(0, 3, "abc") == 0);
  const size_t cap = s.capacity();
  strings_internal::STLStringResizeUninitializedAmortized(&s, cap + 1);
  CHECK(s.capacity() >= 2 * cap);
  strings_internal::STLStringResizeUninitializedAmortized(&s, 2);
  CHECK(s == "ab");
}

TEST_CASE("a string stream writes straight into its target string") {
  std::string target = "x=";
  strings_internal::KVTx_OStringStream stream(&target);
  stream << 42 << ' ' << "text";
  CHECK(target == "x=42 text");
  CHECK(stream.str() == &target);
  std::string other;
  stream.str(&other);
  stream << 'c';
  CHECK(other == "c");
  CHECK(target == "x=42 text");
}

}  // namespace
}  // namespace KVTx_corex
