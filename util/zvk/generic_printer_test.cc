/*
 * Checks the exact text of each printer by sending it to a string stream. The inputs sit at the
 * edges where the format changes: the ends of the printable range, negative character values, and
 * numbers on both sides of the short precision.
 */
#include "util/zvk/generic_printer.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>

namespace zvk {
namespace internal_generic_printer {
namespace {

// Takes a callable so that the argument type inside each lambda picks the overload under test.
template <typename F>
std::string Printed(F print) {
  std::ostringstream out;
  print(out);
  return out.str();
}

TEST_CASE("characters print with their code in hexadecimal and decimal") {
  // Space (32) is the lowest byte printed as itself, and 0x7f (127) lies just past the highest,
  // 126. A newline gets the hexadecimal form, not \n. The -1 expected for 0xff holds where plain
  // char is signed.
  const struct {
    char c;
    const char* text;
  } kCases[] = {
      {'a', "'a' (0x61 97)"},        {'\n', "'\\x0a' (0x0a 10)"}, {'\'', "'\\'' (0x27 39)"},
      {'\xff', "'\\xff' (0xff -1)"}, {' ', "' ' (0x20 32)"},      {'\x7f', "'\\x7f' (0x7f 127)"},
  };
  for (const auto& c : kCases) {
    CHECK(Printed([&](std::ostream& os) { PrintChar(os, c.c); }) == c.text);
  }
  CHECK(Printed([](std::ostream& os) { PrintChar(os, static_cast<unsigned char>(0xFF)); }) ==
        "'\\xff' (0xff 255)");
  // As a byte, -2 is 256 - 2 = 254, hence fe beside the signed decimal.
  CHECK(Printed([](std::ostream& os) { PrintChar(os, static_cast<signed char>(-2)); }) ==
        "'\\xfe' (0xfe -2)");
}

TEST_CASE("strings print quoted and escaped, bytes in hexadecimal") {
  // The z also ends the \x01 escape in the literal, as it is no hexadecimal digit.
  CHECK(Printed([](std::ostream& os) { PrintEscapedString(os, "a\"b\n\x01z"); }) ==
        "\"a\\\"b\\n\\x01z\"");
  CHECK(Printed([](std::ostream& os) { PrintEscapedString(os, ""); }) == "\"\"");
  CHECK(Printed([](std::ostream& os) { PrintByte(os, std::byte{0x0A}); }) == "0x0a");
  CHECK(Printed([](std::ostream& os) { PrintByte(os, std::byte{0xFF}); }) == "0xff");
}

TEST_CASE("floating-point numbers print with digits enough to read back") {
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 0.1f); }) == "0.1f");
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 1.0f / 3); }) == "0.3333333433f");
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 0.25); }) == "0.25");
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 1.0 / 3); }) == "0.333333333333333315");
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 2.5L); }) == "2.5L");
  // Eight digits are enough here, and %g drops trailing zeros and switches to an exponent.
  CHECK(Printed([](std::ostream& os) { PrintPreciseFP(os, 1e300); }) == "1e+300");
}

}  // namespace
}  // namespace internal_generic_printer
}  // namespace zvk
