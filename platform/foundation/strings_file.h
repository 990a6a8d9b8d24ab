#pragma once

// Strings files: the key-value tables of bundles (their "Info.strings" and the localized
// "<table>.strings" of each "<language>.lproj" directory). UTF-8 text, an optional byte-order
// mark, then entries
//
//   /* a comment */  // a comment to the end of the line
//   "key" = "value";
//   "key";            -- the value is the key itself
//   plain_word = "value";
//
// Quoted strings take the escapes \" \' \\ \n \t \r \0 and \uXXXX (UTF-16 code units,
// surrogate pairs joined); a plain word is letters, digits and _ $ + / : . -. A later entry
// replaces an earlier one with the same key.
//
// Files come from outside the process: a file larger than kMaxStringsFileSize, text that is
// not UTF-8, or a syntax error gives an error naming the line, never a crash.
//
// Thread safety: pure functions.

#include "platform/foundation/error.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

using StringsTable = std::map<std::string, std::string, std::less<>>;

inline constexpr size_t kMaxStringsFileSize = 16 << 20;

// Syntax errors are in kStringsFileErrorDomain (code 1); a file that cannot be read, or is
// too large, gives a kPOSIXErrorDomain error.
inline constexpr char kStringsFileErrorDomain[] = "platform.foundation.StringsFile";

std::optional<StringsTable> ParseStringsFile(std::string_view text, std::optional<Error>* error);
std::optional<StringsTable> ReadStringsFile(const std::filesystem::path& path,
                                            std::optional<Error>* error);

}  // namespace platform::foundation
