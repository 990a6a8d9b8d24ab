#pragma once

// Validation of closed-enum values against the static validation data that generated code
// emits once per closed enum (symbol name followed by "_internal_data_"), little-endian u32s:
//
//   word 0    bits 0-15: first value of the dense run (signed); bits 16-31: its length
//   word 1    bits 0-15: bitmap bits B (a multiple of 32); bits 16-31: sorted values S
//   B / 32    bitmap: bit k set means first + run length + k is valid
//   S         the remaining values, signed, in the breadth-first layout of a complete binary
//             search tree (children of position i at 2i+1, smaller, and 2i+2, larger)

#include <cstdint>

namespace KVTx_proto2 {
namespace internal {

bool ValidateEnum(int value, const uint32_t* data);

// The range form: both ends inclusive.
inline bool ValidateEnumInlined(int value, int32_t first, int32_t last) {
  return first <= value && value <= last;
}

}  // namespace internal
}  // namespace KVTx_proto2
