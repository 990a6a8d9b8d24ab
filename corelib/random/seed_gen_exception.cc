/*
 * Supplies the exception for failed seed generation, with a throw helper so callers need no throw
 * expression themselves.
 */
#include "corelib/random/seed_gen_exception.h"

namespace KVTx_corex {

SeedGenException::~SeedGenException() = default;

const char* SeedGenException::what() const noexcept {
  return "Failed generating seed-material for URBG.";
}

namespace random_internal {

void ThrowSeedGenException() {
  throw SeedGenException();
}

}  // namespace random_internal
}  // namespace KVTx_corex
