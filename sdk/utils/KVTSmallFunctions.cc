#include "sdk/utils/KVTSmallFunctions.h"

#include <bit>
#include <cstring>
#include <random>

bool KVTRandomBoolWithProbability(float p) {
  if (!(p > 0)) return false;
  // One generator per thread, seeded from the system's entropy.
  thread_local std::mt19937 generator{std::random_device{}()};
  const double r = static_cast<double>(static_cast<uint32_t>(generator())) / 4294967296.0;
  return r <= p;
}

bool KVTBytesHavePrefix(const void* bytes, size_t length, const void* prefix, size_t prefixLength) {
  if (length < prefixLength) return false;
  return prefixLength == 0 || std::memcmp(bytes, prefix, prefixLength) == 0;
}

int KVTCountNonZeroBitsFromBits(uint32_t bits) {
  return std::popcount(bits);
}

platform::foundation::Array KVTMutableArrayOfNulls(size_t count) {
  return platform::foundation::Array(count);
}

KVTPoint KVTRectCenter(const KVTRect& rect) {
  return {rect.origin.x + rect.size.width / 2, rect.origin.y + rect.size.height / 2};
}
