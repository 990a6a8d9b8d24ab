#pragma once

// The Randen permutation on the processor's AES instructions, and a portable twin that gives
// identical output on processors without them.

#include <cstdint>

namespace KVTx_corex {
namespace random_internal {

// Whether this processor has the AES instructions.
bool HasRandenHwAesImplementation();

class RandenHwAes {
 public:
  // Permutes the 256-byte state (16-byte aligned) with the round keys, then folds the old
  // capacity into the new one so that earlier output cannot be recovered from the state.
  // Only call when HasRandenHwAesImplementation().
  static void Generate(const void* keys, void* state_void);
  // XORs the 240 seed bytes into state bytes 16 to 255; the capacity is untouched.
  static void Absorb(const void* seed_void, void* state_void);
  static const void* GetKeys();
};

class RandenSlow {
 public:
  static void Generate(const void* keys, void* state_void);
  static void Absorb(const void* seed_void, void* state_void);
  static const void* GetKeys();
};

namespace randen_internal {

// One AES encryption round without the key schedule: MixColumns(ShiftRows(SubBytes(state)))
// XOR round_key, on 16 bytes in the instructions' byte order.
void AesRoundPortable(const uint8_t state[16], const uint8_t round_key[16], uint8_t out[16]);
// The same with the AES instructions; only call when HasRandenHwAesImplementation().
void AesRoundHw(const uint8_t state[16], const uint8_t round_key[16], uint8_t out[16]);

}  // namespace randen_internal
}  // namespace random_internal
}  // namespace KVTx_corex
