#include "corelib/flags/marshalling.h"

#include "corelib/strings/ascii.h"
#include "corelib/strings/match.h"
#include "corelib/strings/numbers.h"

namespace KVTx_corex {
namespace {

// Hexadecimal when the text (after one sign) starts with "0x"; otherwise decimal. A leading
// zero is not octal.
int NumericBase(string_view text) {
  string_view digits = text;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 16;
  return 10;
}

}  // namespace

namespace flags_internal {

bool CorexParseFlag(string_view text, bool* dst, std::string* /*error*/) {
  text = StripAsciiWhitespace(text);
  for (const char* word : {"1", "t", "true", "y", "yes"}) {
    if (EqualsIgnoreCase(text, word)) {
      *dst = true;
      return true;
    }
  }
  for (const char* word : {"0", "f", "false", "n", "no"}) {
    if (EqualsIgnoreCase(text, word)) {
      *dst = false;
      return true;
    }
  }
  return false;
}

}  // namespace flags_internal

bool CorexParseFlag(string_view text, LogSeverity* dst, std::string* error) {
  text = StripAsciiWhitespace(text);
  if (text.empty()) {
    *error = "no value provided";
    return false;
  }
  if (EqualsIgnoreCase(text, "dfatal") || EqualsIgnoreCase(text, "klogdebugfatal")) {
    // Debug-fatal is ERROR in this build.
    *dst = LogSeverity::kError;
    return true;
  }
  if (text[0] == 'k' || text[0] == 'K') text.remove_prefix(1);
  static constexpr struct {
    const char* name;
    LogSeverity severity;
  } kNames[] = {{"info", LogSeverity::kInfo},
                {"warning", LogSeverity::kWarning},
                {"error", LogSeverity::kError},
                {"fatal", LogSeverity::kFatal}};
  for (const auto& n : kNames) {
    if (EqualsIgnoreCase(text, n.name)) {
      *dst = n.severity;
      return true;
    }
  }
  const string_view number = StripAsciiWhitespace(text);
  int value = 0;
  if (numbers_internal::safe_strto32_base(number, &value, NumericBase(number))) {
    // Any integer, without a range check.
    *dst = static_cast<LogSeverity>(value);
    return true;
  }
  *error = "only integers, corex::LogSeverity enumerators, and DFATAL are accepted";
  return false;
}

}  // namespace KVTx_corex
