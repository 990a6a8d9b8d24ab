/*
 * Checks debug renderings by comparing whole output strings, quotes included. Render sends a value
 * through the PlenkoDebug overload chosen by its static type and returns the text, so one table
 * can hold results from many types.
 */
#include "bytes/plenko/base/cord_utils.h"
#include "bytes/plenko/base/debug.h"
#include "corelib/strings/cord.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>

namespace KVTx_plenko {
namespace {

template <typename T>
std::string Render(const T& value) {
  std::ostringstream out;
  DebugStream stream(&out);
  PlenkoDebug(value, stream);
  return out.str();
}

TEST_CASE("characters and strings render with their escapes") {
  struct Case {
    std::string rendered;
    const char* expected;
  };
  // Values are rendered while the table is built, since they differ in type and a row keeps just
  // the text. The char 0xff catches sign extension, which would give eight digits in place of two.
  const Case cases[] = {
      {Render('\''), R"('\'')"},
      {Render(KVTx_corex::string_view("'")), R"("'")"},
      {Render(KVTx_corex::string_view("\"\\")), R"("\"\\")"},
      {Render('"'), R"('"')"},
      {Render('\0'), R"('\x{00}')"},
      {Render('\x7f'), R"('\x{7f}')"},
      {Render('\xff'), R"('\x{ff}')"},
      {Render(KVTx_corex::string_view("a\r\n\tb")), R"("a\r\n\tb")"},
      {Render(u8'\x80'), R"('\x{80}')"},
      {Render(char16_t{0x263a}), R"('\u{263a}')"},
      {Render(char32_t{0x1f600}), R"('\u{0001f600}')"},
      {Render(wchar_t{-1}), R"('\u{ffffffff}')"},
      {Render(std::u32string_view(U"a\U0001F600")), R"("a\u{0001f600}")"},
      {Render(std::wstring_view(L"x\u00e9")), R"("x\x{e9}")"},
      {Render(KVTx_corex::string_view("")), R"("")"},
      {Render(true), "true"},
      {Render(static_cast<const void*>(nullptr)), "nullptr"},
      {Render(nullptr), "nullptr"},
      {Render(std::nullopt), "nullopt"},
  };
  for (const Case& c : cases) CHECK(c.rendered == c.expected);
}

TEST_CASE("a cord renders as one string across its chunks") {
  KVTx_corex::Cord cord(std::string(20, 'a'));
  cord.Append(std::string(20, '\n'));
  // Each newline becomes two characters, so 20 + 40 characters stand between the quotes, with
  // nothing added where one chunk ends and the next begins.
  CHECK(Render(cord) == "\"" + std::string(20, 'a') + [] {
    std::string escaped;
    for (int i = 0; i < 20; ++i) escaped += "\\n";
    return escaped;
  }() + "\"");
}

}  // namespace
}  // namespace KVTx_plenko
