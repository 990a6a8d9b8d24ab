#pragma once

// The one UTF-8 validator of the message runtime: well-formed means exactly the Unicode
// Standard's well-formed sequences (no overlong forms, no surrogates, nothing above U+10FFFF).
// ASCII runs are skipped a word at a time; the rest is checked 16 bytes at a time, with a
// byte-by-byte checker for short inputs and the tail.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when all `len` bytes are well-formed UTF-8 (an empty buffer is), else 0.
int KVTx_utf8_range_IsValid(const char* data, size_t len);

// The length of the longest prefix made only of complete well-formed characters.
size_t utf8_range_ValidPrefix(const char* data, size_t len);

// The byte-by-byte checker over [start, end): with return_position 0, 1 when valid and 0
// otherwise; with return_position 1, the length of the longest valid prefix.
size_t utf8_range_ValidateUTF8Naive(const char* start, const char* end, int return_position);

#ifdef __cplusplus
}  // extern "C"

namespace KVTx_proto2 {
namespace utf8_internal {

// The two ways past the ASCII prefix, for tests and benchmarks: the 16-byte vector block check,
// and character by character. The entry points pick the vector one when the processor has it.
enum class BlockCheck { kBytewise, kVector };
bool HaveVectorBlockCheck();
int IsValid(const char* data, size_t len, BlockCheck check);
size_t ValidPrefix(const char* data, size_t len, BlockCheck check);

}  // namespace utf8_internal
}  // namespace KVTx_proto2
#endif  // __cplusplus
