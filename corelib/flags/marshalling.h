#pragma once

// Flag values from text: the parsers the log flags use for their environment defaults.

#include "corelib/base/log_severity.h"
#include "corelib/strings/string_view.h"

#include <string>

namespace KVTx_corex {
namespace flags_internal {

// "1", "t", "true", "y", "yes" and "0", "f", "false", "n", "no", in any case, with white
// space around them ignored. Anything else fails and leaves *error as it was.
bool CorexParseFlag(string_view text, bool* dst, std::string* error);

}  // namespace flags_internal

// "info", "warning", "error", "fatal" (any case, one leading "k" allowed), "dfatal" (ERROR in
// this build), or any integer (decimal, or hexadecimal with 0x). Fails with a message in
// *error otherwise.
bool CorexParseFlag(string_view text, LogSeverity* dst, std::string* error);

}  // namespace KVTx_corex
