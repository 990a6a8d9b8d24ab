#pragma once

// Small numeric and byte functions. Any thread.

#include "platform/foundation/value.h"
#include "sdk/utils/KVTGeometry.h"

#include <cstddef>
#include <cstdint>

// NO for p <= 0; otherwise YES when a uniform 32-bit random number divided by 2^32 is at most p
// (so always YES for p >= 1).
bool KVTRandomBoolWithProbability(float p);
// YES when the bytes are at least as long as the prefix and start with it (an empty prefix
// always matches).
bool KVTBytesHavePrefix(const void* bytes, size_t length, const void* prefix, size_t prefixLength);
int KVTCountNonZeroBitsFromBits(uint32_t bits);
// An array of `count` null values.
platform::foundation::Array KVTMutableArrayOfNulls(size_t count);
KVTPoint KVTRectCenter(const KVTRect& rect);
