#pragma once

// A Randen permutation bound to the round keys and to the fastest implementation this
// processor runs.

#include "corelib/random/internal/randen_traits.h"

namespace KVTx_corex {
namespace random_internal {

class Randen {
 public:
  static constexpr size_t kStateBytes = RandenTraits::kStateBytes;
  static constexpr size_t kCapacityBytes = RandenTraits::kCapacityBytes;
  static constexpr size_t kSeedBytes = RandenTraits::kSeedBytes;

  Randen();

  // Permutes the 256-byte state, which must be 16-byte aligned.
  void Generate(void* state) const;
  // XORs the 240 seed bytes into the non-capacity part of the state.
  void Absorb(const void* seed, void* state) const;

 private:
  const void* keys_;
  bool has_crypto_;
};

}  // namespace random_internal
}  // namespace KVTx_corex
