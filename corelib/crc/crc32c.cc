/*
 * Converts finished checksums to raw engine registers and back, so callers never see the inverted
 * form. Functions that append or strip bytes invert on entry and exit around one call to the
 * shared engine. Joining and splitting use the checksums as they are, and rely on XOR being its
 * own inverse.
 */
#include "corelib/crc/crc32c.h"

#include "corelib/crc/crc_internal.h"
#include "corelib/crc/crc_memcpy.h"

namespace KVTx_corex {
namespace {

const crc_internal::CRC* CrcEngine() {
  static const crc_internal::CRC* const engine = crc_internal::CRC::Crc32c();
  return engine;
}

constexpr uint32_t kCrc32Xor = 0xffffffffu;

inline uint32_t Raw(crc32c_t crc) {
  return static_cast<uint32_t>(crc);
}

}  // namespace

crc32c_t ExtendCrc32cInternal(crc32c_t initial, string_view data) {
  uint32_t crc = Raw(initial) ^ kCrc32Xor;
  CrcEngine()->Extend(&crc, data.data(), data.size());
  return crc32c_t{crc ^ kCrc32Xor};
}

crc32c_t ExtendCrc32cByZeroes(crc32c_t initial, size_t length) {
  // Without this inversion the empty range's checksum 0 would stay 0 for a zero run of any length,
  // since zero bytes leave a zero register unchanged.
  uint32_t crc = Raw(initial) ^ kCrc32Xor;
  CrcEngine()->ExtendByZeroes(&crc, length);
  return crc32c_t{crc ^ kCrc32Xor};
}

crc32c_t UnextendCrc32cByZeroes(crc32c_t initial, size_t length) {
  uint32_t crc = Raw(initial) ^ kCrc32Xor;
  CrcEngine()->UnextendByZeroes(&crc, length);
  return crc32c_t{crc ^ kCrc32Xor};
}

// The inversions cancel in the three functions below: with raw registers, the checksum of AB
// is crc(A) moved across |B| zero bytes XOR crc(B).

crc32c_t ConcatCrc32c(crc32c_t lhs_crc, crc32c_t rhs_crc, size_t rhs_len) {
  uint32_t result = Raw(lhs_crc);
  CrcEngine()->ExtendByZeroes(&result, rhs_len);
  return crc32c_t{result ^ Raw(rhs_crc)};
}

crc32c_t RemoveCrc32cPrefix(crc32c_t crc_a, crc32c_t crc_ab, size_t length_b) {
  // XORing the shifted crc(A) out of crc(AB) leaves crc(B), the same arithmetic as joining.
  return ConcatCrc32c(crc_a, crc_ab, length_b);
}

crc32c_t RemoveCrc32cSuffix(crc32c_t crc_ab, crc32c_t crc_b, size_t length_b) {
  // What remains is crc(A) already moved across B; unextending moves it back.
  uint32_t result = Raw(crc_ab) ^ Raw(crc_b);
  CrcEngine()->UnextendByZeroes(&result, length_b);
  return crc32c_t{result};
}

crc32c_t MemcpyCrc32c(void* dst, const void* src, size_t count, crc32c_t initial) {
  return crc_internal::CrcMemcpy::CrcAndCopy(dst, src, count, initial, false);
}

}  // namespace KVTx_corex
