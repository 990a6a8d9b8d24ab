#pragma once

// The one UTF-8 validator of the kit: well-formed byte sequences as the Unicode Standard
// defines them (no overlong forms, no surrogates, nothing above U+10FFFF). A character cut off
// by the end of the buffer is invalid.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when all `length` bytes at `data` are well-formed UTF-8, else 0. An empty buffer is valid.
int KVTx_utf8_range_IsValid(const char* data, size_t length);

// The length of the longest prefix made only of complete well-formed characters: `length`
// itself for a valid buffer, 0 for an empty one.
size_t utf8_range_ValidPrefix(const char* data, size_t length);

#ifdef __cplusplus
}  // extern "C"
#endif
