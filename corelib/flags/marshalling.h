#pragma once

// The text forms of flag values. Every type a flag may hold has a parser, which fills the
// destination and returns true or leaves it unspecified and returns false (flags parse into a
// temporary, so a failed parse never changes a flag), and a printer.
//
// Integers accept a leading "0x" or "0X" (after an optional sign) for hexadecimal; there is
// no octal, so a leading zero is decimal. Surrounding ASCII white space is ignored for every
// type except strings.

#include "corelib/base/log_severity.h"
#include "corelib/numeric/int128.h"
#include "corelib/strings/string_view.h"

#include <string>
#include <vector>

namespace KVTx_corex {
namespace flags_internal {

// Parsers. Only the log severity parser writes an error text; the others leave it unchanged.
bool CorexParseFlag(string_view text, bool* dst, std::string* error);
bool CorexParseFlag(string_view text, short* dst, std::string* error);
bool CorexParseFlag(string_view text, unsigned short* dst, std::string* error);
bool CorexParseFlag(string_view text, int* dst, std::string* error);
bool CorexParseFlag(string_view text, unsigned int* dst, std::string* error);
bool CorexParseFlag(string_view text, long* dst, std::string* error);
bool CorexParseFlag(string_view text, unsigned long* dst, std::string* error);
bool CorexParseFlag(string_view text, long long* dst, std::string* error);
bool CorexParseFlag(string_view text, unsigned long long* dst, std::string* error);
bool CorexParseFlag(string_view text, int128* dst, std::string* error);
bool CorexParseFlag(string_view text, uint128* dst, std::string* error);
bool CorexParseFlag(string_view text, float* dst, std::string* error);
bool CorexParseFlag(string_view text, double* dst, std::string* error);
// The text as it stands, spaces included.
bool CorexParseFlag(string_view text, std::string* dst, std::string* error);
// Pieces between commas, empty ones kept; the empty text is the empty list.
bool CorexParseFlag(string_view text, std::vector<std::string>* dst, std::string* error);

// Printers.
std::string Unparse(bool v);
std::string Unparse(short v);
std::string Unparse(unsigned short v);
std::string Unparse(int v);
std::string Unparse(unsigned int v);
std::string Unparse(long v);
std::string Unparse(unsigned long v);
std::string Unparse(long long v);
std::string Unparse(unsigned long long v);
std::string Unparse(int128 v);
std::string Unparse(uint128 v);
// The shortest of the two precisions (6 and 9 for float, 15 and 17 for double) that reads
// back as the same value.
std::string Unparse(float v);
std::string Unparse(double v);
std::string CorexUnparseFlag(string_view v);
std::string Unparse(const std::string& v);
std::string Unparse(const std::vector<std::string>& v);

// 16 for "0x..." or "0X..." after an optional sign, else 10.
int NumericBase(string_view text);

// Parses `text` into *dst for any flag value type: the parsers above for the built-in types,
// and a CorexParseFlag found next to the type for the others.
template <typename T>
bool Parse(string_view text, T* dst, std::string* error) {
  return CorexParseFlag(text, dst, error);
}

// The text form of any flag value type: Unparse above for the built-in types, and a
// CorexUnparseFlag found next to the type for the others.
template <typename T>
std::string UnparseValue(const T& v) {
  if constexpr (requires { Unparse(v); }) {
    return Unparse(v);
  } else {
    return CorexUnparseFlag(v);
  }
}

}  // namespace flags_internal

// Log severities: "info", "warning", "error" and "fatal" in any case, with or without a
// leading 'k'; "dfatal" (the debug-fatal severity, ERROR here); or any integer, kept without a
// range check. Sets the error text on failure.
bool CorexParseFlag(string_view text, LogSeverity* dst, std::string* error);
// "INFO", "WARNING", "ERROR", "FATAL", or the number for any other value.
std::string CorexUnparseFlag(LogSeverity v);

}  // namespace KVTx_corex
