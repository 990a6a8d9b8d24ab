#pragma once

// The shape of the Randen permutation: a 256-byte state of sixteen 128-bit branches, permuted
// by a 17-round generalised Feistel network whose round function is built from AES rounds.
// The first 16 bytes are the capacity, never handed out; the other 240 are output.

#include <cstddef>

namespace KVTx_corex {
namespace random_internal {

struct RandenTraits {
  static constexpr size_t kStateBytes = 256;
  static constexpr size_t kCapacityBytes = 16;
  static constexpr size_t kSeedBytes = kStateBytes - kCapacityBytes;
  static constexpr size_t kFeistelBlocks = 16;
  static constexpr size_t kFeistelRounds = 17;
  // One key per pair of branches per round.
  static constexpr size_t kKeyCount = kFeistelRounds * kFeistelBlocks / 2;
};

inline constexpr size_t kRandenKeyBytes = RandenTraits::kKeyCount * 16;

// The round keys: the hexadecimal digits of the fractional part of pi, in their own byte order
// (BE) and with each 16-byte key reversed, the order the AES instructions load them in.
extern const unsigned char kRandenRoundKeysBE[kRandenKeyBytes];
extern const unsigned char kRandenRoundKeys[kRandenKeyBytes];

}  // namespace random_internal
}  // namespace KVTx_corex
