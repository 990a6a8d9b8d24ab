/*
 * Writes values to a stream as readable text. The character overloads share one template, which
 * takes the raw byte for the quoted and hexadecimal parts and the original value for the decimal
 * part. The floating-point overloads share another, which formats, parses the text back and
 * formats again with more digits on a mismatch.
 */
#include "util/zvk/generic_printer.h"

#include "corelib/strings/escaping.h"
#include "corelib/strings/str_format.h"

#include <cstdlib>
#include <string>

namespace zvk {
namespace internal_generic_printer {
namespace {

template <typename Int>
std::ostream& PrintCharImpl(std::ostream& os, unsigned char byte, Int value) {
  static constexpr char kHex[] = "0123456789abcdef";
  // The byte is unsigned, so both indices stay within 0 to 15. The array has no terminating null
  // and must be written with its length.
  const char hex[2] = {kHex[byte >> 4], kHex[byte & 0xF]};
  os << '\'';
  if (byte >= 32 && byte <= 126) {
    if (byte == '\'') os << '\\';
    os << static_cast<char>(byte);
  } else {
    os << "\\x";
    os.write(hex, 2);
  }
  os << "' (0x";
  os.write(hex, 2);
  // Without the cast to int the stream would print a character, not its number.
  return os << ' ' << static_cast<int>(value) << ')';
}

// Formats with `low` digits, or `high` when that does not read back as `x`.
template <typename T, typename Parse>
std::string Precise(T x, int low, int high, Parse parse) {
  // For 1.0f / 3, four digits give 0.3333, which parses to another float, so ten are used. A NaN
  // never equals itself and takes the second format too.
  std::string text = KVTx_corex::StrFormat("%.*g", low, x);
  if (parse(text.c_str()) != x) text = KVTx_corex::StrFormat("%.*g", high, x);
  return text;
}

}  // namespace

std::ostream& PrintEscapedString(std::ostream& os, KVTx_corex::string_view s) {
  return os << '"' << KVTx_corex::CHexEscape(s) << '"';
}

std::ostream& PrintChar(std::ostream& os, char c) {
  return PrintCharImpl(os, static_cast<unsigned char>(c), c);
}

std::ostream& PrintChar(std::ostream& os, signed char c) {
  return PrintCharImpl(os, static_cast<unsigned char>(c), c);
}

std::ostream& PrintChar(std::ostream& os, unsigned char c) {
  return PrintCharImpl(os, c, c);
}

std::ostream& PrintByte(std::ostream& os, std::byte b) {
  return os << KVTx_corex::StrFormat("0x%02x", static_cast<unsigned>(b));
}

std::ostream& PrintPreciseFP(std::ostream& os, float x) {
  // The parser must return the type of x: 0.1 read as a double differs from 0.1f and would force
  // the longer form.
  return os << Precise(x, 4, 10, [](const char* s) { return std::strtof(s, nullptr); }) << 'f';
}

std::ostream& PrintPreciseFP(std::ostream& os, double x) {
  return os << Precise(x, 8, 18, [](const char* s) { return std::strtod(s, nullptr); });
}

std::ostream& PrintPreciseFP(std::ostream& os, long double x) {
  return os << Precise(x, 8, 18, [](const char* s) { return std::strtold(s, nullptr); }) << 'L';
}

}  // namespace internal_generic_printer
}  // namespace zvk
