#include "network/dash/paint/linear_congruential_hasher.h"

namespace rnv::maps_api {

uint64_t LinearCongruentialHasher::Step(uint64_t accumulator, uint32_t value) const {
  // Unsigned arithmetic wraps by definition; with a 32-bit modulus the product stays below
  // 2^64, so the wrap only matters for a modulus of 0, where the server wraps the same way.
  accumulator = accumulator * multiplier_ + value;
  return modulus_ != 0 ? accumulator % modulus_ : accumulator;
}

uint32_t LinearCongruentialHasher::Obfuscate(std::string_view text, uint32_t key) const {
  uint64_t accumulator = Step(initialValue_, key);
  for (char c : text) accumulator = Step(accumulator, static_cast<unsigned char>(c));
  return static_cast<uint32_t>(accumulator);
}

uint32_t LinearCongruentialHasher::HashSequence(const std::vector<uint32_t>& sequence) const {
  uint64_t accumulator = initialValue_;
  for (uint32_t value : sequence) accumulator = Step(accumulator, value);
  return static_cast<uint32_t>(accumulator);
}

}  // namespace rnv::maps_api
