#pragma once

// printf-style formatting into a new string, for the runtime's fixed texts (exception reasons,
// descriptions). Floating-point conversions are the C library's, digit for digit.

#include <string>

std::string ZRCFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
