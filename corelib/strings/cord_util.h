#pragma once

// Functions over cords: backslash escaping and unescaping, hexadecimal, ASCII case, truncation
// with a length note, taking over a string without copying, byte search, resizing, setting a
// byte, and lexicographic successors. The byte-stream ones walk the input chunk by chunk and
// share the chunks they leave unchanged instead of copying them.

#include "corelib/strings/cord.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace KVTx_corex {

// ASCII case conversion; other bytes are unchanged.
Cord UpperCord(const Cord& src);
Cord LowerCord(const Cord& src);

// C-style backslash escaping of every byte that needs it.
Cord CordCEscape(const Cord& src);
std::string CordCEscapeString(const Cord& src);

// Undoes backslash escaping, also of escapes split across chunks. False for input that does
// not unescape; what was produced before the failure stays in *dst.
bool CordCUnescape(const Cord& src, Cord* dst);
bool CordCUnescapeString(const Cord& src, std::string* dst);

// Two lower-case hexadecimal digits per byte.
Cord CordToHex(const Cord& src);
std::string CordToHexString(const Cord& src);

// `c` cut to `max_length` bytes followed by "...(length <size of c>)", or `c` itself when it is
// no longer than that.
Cord TruncateIfLong(const Cord& c, size_t max_length);

// A cord over the string's bytes without copying them; the string is left empty.
Cord CordFromStringDestructive(std::string* s);

// The position of the first byte equal to `b`, or -1.
int32_t CordFind(const Cord& c, char b);

// Cuts the cord to `new_size` bytes or pads it with `fill`.
void CordResize(Cord* c, size_t new_size, char fill);
// Sets the byte at `index` (< size).
void CordSetByte(Cord* c, size_t index, char b);

// The smallest cord greater than every cord starting with `c`; empty when there is none.
Cord CordPrefixSuccessor(const Cord& c);
// The smallest cord greater than `c`: `c` followed by a zero byte.
Cord CordImmediateSuccessor(const Cord& c);

}  // namespace KVTx_corex
