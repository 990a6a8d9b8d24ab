#pragma once

// Numbers and truth values read from the start of a text, as settings written by hand (user
// defaults, environment variables) are read: leading white space is skipped and whatever
// follows the number is ignored.
//
// Thread safety: pure functions.

#include <cstdint>
#include <string_view>

namespace platform::foundation {

// True when, after white space, an optional sign and leading zeros, the text begins with 'Y',
// 'y', 'T', 't' or a digit 1-9 ("YES", "true", "1", "+007"); false otherwise, also for "".
bool StringBoolValue(std::string_view text);

// The decimal integer at the start of the text (after white space, with an optional sign),
// saturated at the int64_t range; 0 when there is none.
int64_t StringIntegerValue(std::string_view text);

}  // namespace platform::foundation
