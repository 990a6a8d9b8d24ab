// The hardware CRC-32C engine for x86-64: the SSE4.2 crc32 instruction on three independent
// streams, whose registers are joined with a carry-less multiplication. The crc32 instruction
// has a latency of three cycles and a throughput of one, so three streams keep it busy.

#include "corelib/crc/crc_internal.h"

#include <cstring>
#include <memory>

#if defined(__x86_64__)
#include <nmmintrin.h>
#include <wmmintrin.h>
#endif

namespace KVTx_corex {
namespace crc_internal {

#if defined(__x86_64__)
namespace {

#define KVTX_CRC_TARGET __attribute__((target("sse4.2,pclmul")))

// Streams work on blocks of 64-byte units; a round covers three blocks. Rounds of up to
// 3 x 4 KiB keep the three read streams close together in memory.
constexpr size_t kUnit = 64;
constexpr size_t kMaxUnitsPerBlock = 64;
constexpr size_t kStreams = 3;

// x^n modulo P in the reflected form (x^0 is 0x80000000).
uint32_t XPowModP(uint64_t n) {
  uint32_t result = 0x80000000u;
  uint32_t square = 0x40000000u;  // x^1
  while (n != 0) {
    if (n & 1) result = MultiplyReflected(result, square, kCrc32cPoly);
    square = MultiplyReflected(square, square, kCrc32cPoly);
    n >>= 1;
  }
  return result;
}

KVTX_CRC_TARGET inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Advances a raw register by the zero bytes that `k` stands for. For 32-bit reflected a and k
// the 64-bit carry-less product is a*k*x; the crc32 instruction on it multiplies by x^32 more
// and reduces. So with k = x^(8n - 33), the result is a*x^(8n) mod P.
KVTX_CRC_TARGET inline uint32_t ShiftByConstant(uint64_t a, uint32_t k) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(a)), _mm_cvtsi32_si128(k), 0);
  return static_cast<uint32_t>(_mm_crc32_u64(0, static_cast<uint64_t>(_mm_cvtsi128_si64(product))));
}

class CRC32AcceleratedX86ARMCombined final : public CRC32 {
 public:
  CRC32AcceleratedX86ARMCombined() {
    for (size_t units = 1; units <= kMaxUnitsPerBlock; ++units) {
      const uint64_t block_bits = 8 * kUnit * units;
      shift_one_block_[units] = XPowModP(block_bits - 33);
      shift_two_blocks_[units] = XPowModP(2 * block_bits - 33);
    }
  }

  KVTX_CRC_TARGET void Extend(uint32_t* crc, const void* bytes, size_t length) const override {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    const uint8_t* const e = p + length;
    uint64_t l = *crc;

    if (length >= kStreams * kUnit) {
      // Aligned 8-byte loads never straddle a cache line.
      while (reinterpret_cast<uintptr_t>(p) & 7) l = _mm_crc32_u8(static_cast<uint32_t>(l), *p++);
      size_t n = static_cast<size_t>(e - p);
      while (n >= kStreams * kUnit) {
        size_t units = n / (kStreams * kUnit);
        if (units > kMaxUnitsPerBlock) units = kMaxUnitsPerBlock;
        const size_t block = units * kUnit;
        // Stream 0 continues the register; streams 1 and 2 start from zero and are shifted
        // into place afterwards (the CRC register is linear in its inputs).
        uint64_t c0 = l, c1 = 0, c2 = 0;
        const uint8_t* p0 = p;
        const uint8_t* p1 = p + block;
        const uint8_t* p2 = p + 2 * block;
        for (size_t i = 0; i != block; i += kUnit) {
#pragma unroll
          for (size_t k = 0; k != kUnit; k += 8) {
            c0 = _mm_crc32_u64(c0, Load64(p0 + i + k));
            c1 = _mm_crc32_u64(c1, Load64(p1 + i + k));
            c2 = _mm_crc32_u64(c2, Load64(p2 + i + k));
          }
        }
        l = ShiftByConstant(c0, shift_two_blocks_[units]) ^
            ShiftByConstant(c1, shift_one_block_[units]) ^ c2;
        p += kStreams * block;
        n -= kStreams * block;
      }
    }

    while (e - p >= 8) {
      l = _mm_crc32_u64(l, Load64(p));
      p += 8;
    }
    uint32_t l32 = static_cast<uint32_t>(l);
    if (e - p >= 4) {
      uint32_t w;
      std::memcpy(&w, p, sizeof(w));
      l32 = _mm_crc32_u32(l32, w);
      p += 4;
    }
    while (p != e) l32 = _mm_crc32_u8(l32, *p++);
    *crc = l32;
  }

 private:
  // Indexed by the block length in units: x^(8 * block - 33) and x^(16 * block - 33).
  uint32_t shift_one_block_[kMaxUnitsPerBlock + 1] = {};
  uint32_t shift_two_blocks_[kMaxUnitsPerBlock + 1] = {};
};

bool HaveCrcInstructions() {
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul");
}

}  // namespace

CRCImpl* TryNewCRC32AcceleratedX86ARMCombined() {
  if (!HaveCrcInstructions()) return nullptr;
  return new CRC32AcceleratedX86ARMCombined();
}

std::vector<std::unique_ptr<CRCImpl>> NewCRC32AcceleratedX86ARMCombinedAll() {
  std::vector<std::unique_ptr<CRCImpl>> engines;
  if (HaveCrcInstructions()) {
    engines.push_back(std::make_unique<CRC32AcceleratedX86ARMCombined>());
    engines.back()->InitTables();
  }
  return engines;
}

#else  // !defined(__x86_64__)

CRCImpl* TryNewCRC32AcceleratedX86ARMCombined() {
  return nullptr;
}

std::vector<std::unique_ptr<CRCImpl>> NewCRC32AcceleratedX86ARMCombinedAll() {
  return {};
}

#endif

}  // namespace crc_internal
}  // namespace KVTx_corex
