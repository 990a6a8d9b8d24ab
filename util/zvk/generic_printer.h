#pragma once

// Pieces of a generic value printer that writes values readably to an output stream: quoted
// escaped strings, characters with their codes, bytes in hexadecimal, and floating-point
// numbers with just enough digits to read back exactly.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <ostream>

namespace zvk {
namespace internal_generic_printer {

// "\"" + the C-escaped text (hexadecimal escapes for other unprintable bytes) + "\"".
std::ostream& PrintEscapedString(std::ostream& os, KVTx_corex::string_view s);

// 'a' (0x61 97); a non-printable byte as '\x0a' (0x0a 10). The decimal value is that of the
// character type: a plain or signed char 0xFF prints -1, an unsigned char 255.
std::ostream& PrintChar(std::ostream& os, char c);
std::ostream& PrintChar(std::ostream& os, signed char c);
std::ostream& PrintChar(std::ostream& os, unsigned char c);

// "0x" and two lower-case hexadecimal digits.
std::ostream& PrintByte(std::ostream& os, std::byte b);

// The shortest of two precisions that reads back exactly: 4 or 10 digits then "f" for a
// float, 8 or 18 digits for a double, 8 or 18 digits then "L" for a long double.
std::ostream& PrintPreciseFP(std::ostream& os, float x);
std::ostream& PrintPreciseFP(std::ostream& os, double x);
std::ostream& PrintPreciseFP(std::ostream& os, long double x);

}  // namespace internal_generic_printer
}  // namespace zvk
