#pragma once

// Case-insensitive comparison and common prefixes and suffixes of byte strings. Only ASCII
// letters have case.

#include "corelib/strings/string_view.h"

namespace KVTx_corex {
namespace strings_internal {

// 0 when the first `n` bytes are equal ignoring ASCII case; otherwise the difference of the
// first differing bytes, both lower-cased.
int memcasecmp(const char* s1, const char* s2, size_t len);

}  // namespace strings_internal

bool EqualsIgnoreCase(string_view piece1, string_view piece2) noexcept;
bool StartsWithIgnoreCase(string_view text, string_view prefix) noexcept;
bool EndsWithIgnoreCase(string_view text, string_view suffix) noexcept;

// True when `needle` occurs in `haystack` ignoring case; an empty needle always does.
bool StrContainsIgnoreCase(string_view haystack, string_view needle) noexcept;
bool StrContainsIgnoreCase(string_view haystack, char needle) noexcept;

// The longest common prefix, as a view into `a` (always at a's pointer).
string_view FindLongestCommonPrefix(string_view a, string_view b);

// The longest common suffix, as a view into `a`; the empty view with a null pointer when
// either input is empty.
string_view FindLongestCommonSuffix(string_view a, string_view b);

}  // namespace KVTx_corex
