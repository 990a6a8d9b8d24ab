#pragma once

// The request signature of the paint server: a fold of the signing key and the bytes of a text,
// acc = (acc * multiplier + value) mod modulus, in unsigned 64-bit arithmetic. The server runs
// the same fold, so the multiplier, the modulus and the initial value must equal its own; the
// kit takes them from its build settings (KVTPaintRPCService.cc). A modulus of 0 skips the
// reduction (the accumulator then wraps at 64 bits; the result keeps the low 32).
//
// Threads: the hashers are immutable after construction.

#include <cstdint>
#include <string_view>
#include <vector>

namespace rnv::maps_api {

class SecurityTokenObfuscator {
 public:
  virtual ~SecurityTokenObfuscator() = default;
  // The token of `text` under `key`.
  virtual uint32_t Obfuscate(std::string_view text, uint32_t key) const = 0;
};

class LinearCongruentialHasher final : public SecurityTokenObfuscator {
 public:
  LinearCongruentialHasher(uint32_t multiplier, uint32_t modulus, uint32_t initialValue)
      : multiplier_(multiplier), modulus_(modulus), initialValue_(initialValue) {}

  // Folds `key` followed by each byte of `text` (0-255).
  uint32_t Obfuscate(std::string_view text, uint32_t key) const override;
  // Folds the values in order.
  uint32_t HashSequence(const std::vector<uint32_t>& sequence) const;

  uint32_t multiplier() const { return multiplier_; }
  uint32_t modulus() const { return modulus_; }

 private:
  uint64_t Step(uint64_t accumulator, uint32_t value) const;

  const uint32_t multiplier_;
  const uint32_t modulus_;
  const uint32_t initialValue_;
};

}  // namespace rnv::maps_api
