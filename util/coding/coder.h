#pragma once

// The byte coder's varint length queries.

#include <bit>
#include <cstdint>

class KVTx_Encoder {
 public:
  // Bytes of the varint of `v`: one per 7-bit group of its significant bits, at least 1. The
  // multiply-and-shift maps the leading-zero count straight to the group count without a
  // division or a branch.
  static int varint32_length(uint32_t v) { return (352 - 9 * std::countl_zero(v)) >> 6; }
  static int varint64_length(uint64_t v) { return (640 - 9 * std::countl_zero(v)) >> 6; }
};
