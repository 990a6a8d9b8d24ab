#include "corelib/random/internal/randen.h"

#include "corelib/random/internal/randen_hwaes.h"

namespace KVTx_corex {
namespace random_internal {
namespace {

struct RandenState {
  const void* keys;
  bool has_crypto;
};

// Chosen once per process: both implementations use the same keys and give the same output.
const RandenState& GetRandenState() {
  static const RandenState state = [] {
    const bool has_crypto = HasRandenHwAesImplementation();
    return RandenState{has_crypto ? RandenHwAes::GetKeys() : RandenSlow::GetKeys(), has_crypto};
  }();
  return state;
}

}  // namespace

Randen::Randen() : keys_(GetRandenState().keys), has_crypto_(GetRandenState().has_crypto) {}

void Randen::Generate(void* state) const {
  if (has_crypto_) {
    RandenHwAes::Generate(keys_, state);
  } else {
    RandenSlow::Generate(keys_, state);
  }
}

void Randen::Absorb(const void* seed, void* state) const {
  if (has_crypto_) {
    RandenHwAes::Absorb(seed, state);
  } else {
    RandenSlow::Absorb(seed, state);
  }
}

}  // namespace random_internal
}  // namespace KVTx_corex
