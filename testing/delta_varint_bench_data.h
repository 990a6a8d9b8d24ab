#pragma once

// The input and the baseline of the benchmarks of vertex decoding: about 1 MB of 2-D zigzag
// delta varints shaped like tile outlines, and util/coding's varint decoder summing the same
// zigzags into points. Header-only; benchmarks only.

#include "util/coding/varint.h"

#include <cstdint>
#include <random>
#include <string>

namespace kvt::bench {

inline uint32_t ZigzagEncode32(int32_t v) {
  return (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
}

// Deltas mostly within a few hundred units (one or two bytes each), one in 50 a jump of up to
// `max_jump` units either way.
inline std::string MakeDeltaVarints(std::mt19937& rng, int32_t max_jump) {
  std::uniform_int_distribution<int32_t> small(-300, 300), jump(-max_jump, max_jump);
  std::uniform_int_distribution<int> pick(0, 49);
  std::string bytes;
  char buffer[Varint::kMax32];
  while (bytes.size() < (1u << 20)) {
    for (int i = 0; i < 2; ++i) {
      const int32_t d = pick(rng) == 0 ? jump(rng) : small(rng);
      bytes.append(buffer, Varint::KVTx_Encode32(buffer, ZigzagEncode32(d)));
    }
  }
  return bytes;
}

// Reads the bytes as pairs of zigzag varint deltas and calls emit(x, y) with the running sums.
template <typename Emit>
void SumDeltaVarints(const std::string& bytes, Emit&& emit) {
  const char* p = bytes.data();
  const char* end = p + bytes.size();
  int32_t x = 0, y = 0;
  uint32_t v[2];
  while (p < end) {
    for (uint32_t& value : v) {
      const uint8_t first = static_cast<uint8_t>(*p);
      if (first < 0x80) {
        value = first;
        ++p;
      } else {
        p = Varint::KVTx_Parse32Fallback(p, &value);
      }
    }
    x = static_cast<int32_t>(static_cast<uint32_t>(x) + ((v[0] >> 1) ^ (0u - (v[0] & 1))));
    y = static_cast<int32_t>(static_cast<uint32_t>(y) + ((v[1] >> 1) ^ (0u - (v[1] & 1))));
    emit(x, y);
  }
}

}  // namespace kvt::bench
