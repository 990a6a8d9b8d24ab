#pragma once

// Big-endian 32-bit integers read out of byte buffers. The bit pattern is returned as it is;
// callers that read a signed length interpret the sign themselves.
//
// Too few bytes are misuse: the functions throw KVTException (kInvalidArgumentException) with
// "Offset is more then length" (an offset beyond the length) or "There must be 4 bytes for an
// int" (fewer than 4 bytes from the offset). Code that reads bytes from outside the process
// checks the bounds before calling.
//
// Thread safety: none needed; the functions keep no state.

#include <cstddef>
#include <cstdint>

int32_t CUByteArrayToInt(const uint8_t* bytes, size_t length);
int32_t CUByteArrayWithOffsetToInt(const uint8_t* bytes, size_t length, size_t offset);
