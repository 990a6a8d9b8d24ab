#pragma once

// printf-style formatting into a new string, for the debug texts of engine values. Safe on any
// thread.

#include <string>

namespace kvtcore::utils::kvtutils {

// The formatted text; an empty string when formatting fails.
std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace kvtcore::utils::kvtutils
