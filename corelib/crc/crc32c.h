#pragma once

// CRC-32C (Castagnoli polynomial, reflected 0x82F63B78, pre- and post-inverted) over byte
// ranges, and the algebra that checksummed buffers need: extending a checksum by data or by
// runs of zero bytes, joining the checksums of adjacent ranges and splitting a known part off a
// combined checksum. Joining and splitting cost O(log n) in the length, never a pass over data.

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {

// A finished CRC-32C value. A type of its own so that a raw engine register or an arbitrary
// integer is never mistaken for a checksum.
enum class crc32c_t : uint32_t {};

// The checksum of `data` appended to the range whose checksum is `initial`.
crc32c_t ExtendCrc32cInternal(crc32c_t initial, string_view data);

// The checksum of `data` alone.
inline crc32c_t ComputeCrc32c(string_view data) {
  return ExtendCrc32cInternal(crc32c_t{0}, data);
}

// The checksum of the range of `initial` followed by `length` zero bytes.
crc32c_t ExtendCrc32cByZeroes(crc32c_t initial, size_t length);

// Undoes ExtendCrc32cByZeroes: the checksum before `length` trailing zero bytes.
crc32c_t UnextendCrc32cByZeroes(crc32c_t initial, size_t length);

// The checksum of A followed by B, from crc(A), crc(B) and the length of B.
crc32c_t ConcatCrc32c(crc32c_t lhs_crc, crc32c_t rhs_crc, size_t rhs_len);

// The checksum of B, from crc(A), crc(AB) and the length of B.
crc32c_t RemoveCrc32cPrefix(crc32c_t crc_a, crc32c_t crc_ab, size_t length_b);

// The checksum of A, from crc(AB), crc(B) and the length of B.
crc32c_t RemoveCrc32cSuffix(crc32c_t crc_ab, crc32c_t crc_b, size_t length_b);

// Copies `count` bytes from `src` to `dst` (which must not overlap) and returns `initial`
// extended by the copied bytes.
crc32c_t MemcpyCrc32c(void* dst, const void* src, size_t count, crc32c_t initial = crc32c_t{0});

}  // namespace KVTx_corex
