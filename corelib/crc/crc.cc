#include "corelib/base/raw_logging.h"
#include "corelib/crc/crc_internal.h"

#include <bit>
#include <cstring>
#include <memory>

namespace KVTx_corex {
namespace crc_internal {
namespace {

// The table builders report their counts against the table sizes; the counts are fixed by
// construction, so these checks guard against a broken edit of the builders.
void CheckTableCount(bool ok, const char* condition, int line) {
  if (KVTX_PREDICT_FALSE(!ok)) {
    raw_log_internal::RawLog(LogSeverity::kFatal, "crc", line, "Check %s failed: %s", condition,
                             "");
  }
}

// One bit of register advance: divide out x, folding in the polynomial when a term of
// degree 32 appears.
inline uint32_t AdvanceOneBit(uint32_t v, uint32_t poly) {
  return (v >> 1) ^ ((v & 1) ? poly : 0);
}

// The 32 bits of v in reverse order.
inline uint32_t ReverseBits(uint32_t v) {
  return __builtin_bitreverse32(v);
}

inline uint32_t LoadLittleEndian32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  return v;  // the library targets little-endian machines only
}

}  // namespace

uint32_t MultiplyReflected(uint32_t a, uint32_t b, uint32_t poly) {
  uint32_t product = 0;
  for (int i = 31; i >= 0; --i) {
    if (a & (1u << i)) product ^= b;
    b = AdvanceOneBit(b, poly);
  }
  return product;
}

CRC::~CRC() = default;

CRC* CRC::Crc32c() {
  // Built once, read-only afterwards, never freed.
  static CRC* const engine = CRCImpl::NewInternal();
  return engine;
}

void CRCImpl::Scramble(uint32_t* crc) const {
  *crc = std::rotr(static_cast<uint32_t>(*crc + kScrambleLo), 17);
}

void CRCImpl::Unscramble(uint32_t* crc) const {
  *crc = static_cast<uint32_t>(std::rotr(*crc, 15) - kScrambleLo);
}

CRCImpl* CRCImpl::NewInternal() {
  CRCImpl* engine = TryNewCRC32AcceleratedX86ARMCombined();
  if (engine == nullptr) engine = new CRC32();
  engine->InitTables();
  return engine;
}

int CRCImpl::FillWordTable(uint32_t poly, uint32_t last, int word_size, Uint32By256* t) {
  int j = 0;
  for (int k = 0; k < word_size; ++k) {
    // Single-bit bytes first, from the bit that leaves the register last (0x80) down to 0x01;
    // each is the previous one advanced by one bit.
    t[k][0] = 0;
    for (int i = 128; i != 0; i >>= 1) {
      if (k == 0 && i == 128) {
        t[k][i] = last;
      } else {
        const uint32_t previous = (i == 128) ? t[k - 1][1] : t[k][i << 1];
        t[k][i] = AdvanceOneBit(previous, poly);
      }
    }
    // Every other byte is the XOR of its bits.
    for (int i = 2; i != 256; i <<= 1) {
      for (int x = i + 1; x != i << 1; ++x) t[k][x] = t[k][i] ^ t[k][x - i];
    }
    j = 256;
  }
  return j;
}

int CRCImpl::FillZeroesTable(uint32_t poly, Uint32By256* t) {
  // inc = x^8 mod P: x, squared three times.
  uint32_t inc = 0x40000000u;
  for (int i = 0; i != 3; ++i) inc = MultiplyReflected(inc, inc, poly);

  int j = 0;
  // One row of 15 operators per base-16 digit of a 64-bit length.
  for (uint64_t position = 0; position != 16; ++position) {
    uint32_t v = inc;
    for (int a = 1; a != 16; ++a) {
      (*t)[j++] = v;
      v = MultiplyReflected(v, inc, poly);
    }
    inc = v;
  }
  return j;
}

void CRC32::InitTables() {
  // Scratch room for the builders, which work on arrays of 256-entry tables.
  auto scratch = std::make_unique<Uint32By256[]>(4);

  int j = FillWordTable(kCrc32cPoly, kCrc32cPoly, 1, scratch.get());
  CheckTableCount(j <= 256, "j <= 256", 160);
  std::memcpy(table0_, scratch[0], sizeof(table0_));

  // The change of bit 0x80 followed by 12 zero bytes seeds the word tables.
  uint32_t last = kCrc32cPoly;
  for (int i = 0; i != 12; ++i) last = ByteStep(table0_, last, 0);
  j = FillWordTable(kCrc32cPoly, last, 4, scratch.get());
  CheckTableCount(j <= 256, "j <= 256", 160);
  std::memcpy(table_, scratch.get(), sizeof(table_));

  j = FillZeroesTable(kCrc32cPoly, scratch.get());
  CheckTableCount(j <= static_cast<int>(KVTX_ARRAYSIZE(this->zeroes_)),
                  "j <= static_cast<int>(COREX_ARRAYSIZE(this->zeroes_))", 208);
  std::memcpy(zeroes_, scratch[0], sizeof(zeroes_));

  j = FillWordTable(kCrc32cUnextendPoly, kCrc32cUnextendPoly, 1, scratch.get());
  CheckTableCount(j <= 256, "j <= 256", 160);
  std::memcpy(reverse_table0_, scratch[0], sizeof(reverse_table0_));

  j = FillZeroesTable(kCrc32cUnextendPoly, scratch.get());
  CheckTableCount(j <= static_cast<int>(KVTX_ARRAYSIZE(this->reverse_zeroes_)),
                  "j <= static_cast<int>(COREX_ARRAYSIZE(this->reverse_zeroes_))", 253);
  std::memcpy(reverse_zeroes_, scratch[0], sizeof(reverse_zeroes_));
}

void CRC32::Extend(uint32_t* crc, const void* bytes, size_t length) const {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  const uint8_t* const e = p + length;
  uint32_t l = *crc;

  // Bytes up to a 4-byte boundary, so that the word loads below are aligned.
  const size_t misalignment = reinterpret_cast<uintptr_t>(p) & 3;
  if (misalignment != 0) {
    const size_t head = 4 - misalignment;
    if (head <= length) {
      for (size_t i = 0; i != head; ++i) l = ByteStep(table0_, l, *p++);
    }
  }

  if (e - p >= 16) {
    // Four streams of words, 16 bytes apart: each stream's word is advanced across itself and
    // the 12 bytes of the other three streams by one lookup per byte, so the four chains of
    // lookups run in parallel.
    uint32_t buf0 = LoadLittleEndian32(p) ^ l;
    uint32_t buf1 = LoadLittleEndian32(p + 4);
    uint32_t buf2 = LoadLittleEndian32(p + 8);
    uint32_t buf3 = LoadLittleEndian32(p + 12);
    p += 16;

    const auto step = [this](uint32_t s, uint32_t w) {
      return w ^ table_[3][s & 0xff] ^ table_[2][(s >> 8) & 0xff] ^ table_[1][(s >> 16) & 0xff] ^
             table_[0][s >> 24];
    };
    const auto step_all = [&](const uint8_t* q) {
      buf0 = step(buf0, LoadLittleEndian32(q));
      buf1 = step(buf1, LoadLittleEndian32(q + 4));
      buf2 = step(buf2, LoadLittleEndian32(q + 8));
      buf3 = step(buf3, LoadLittleEndian32(q + 12));
    };

    if (e - p > 256) {
      do {
        __builtin_prefetch(p + 256, 0, 0);
        step_all(p);
        step_all(p + 16);
        step_all(p + 32);
        step_all(p + 48);
        p += 64;
      } while (e - p > 256);
    }
    while (e - p >= 16) {
      step_all(p);
      p += 16;
    }
    while (e - p >= 4) {
      const uint32_t next = step(buf0, LoadLittleEndian32(p));
      buf0 = buf1;
      buf1 = buf2;
      buf2 = buf3;
      buf3 = next;
      p += 4;
    }

    // Join the streams: each word is advanced across its own four bytes in turn.
    const auto advance4 = [this](uint32_t v) {
      for (int i = 0; i != 4; ++i) v = ByteStep(table0_, v, 0);
      return v;
    };
    l = advance4(buf0);
    l = advance4(l ^ buf1);
    l = advance4(l ^ buf2);
    l = advance4(l ^ buf3);
  }

  while (p != e) l = ByteStep(table0_, l, *p++);
  *crc = l;
}

void CRC32::ExtendByZeroesImpl(uint32_t* crc, size_t length, const uint32_t zeroes[],
                               const uint32_t poly_table[]) {
  if (length == 0) return;
  uint32_t l = *crc;
  // One multiplication per non-zero base-16 digit of the length.
  for (int i = 0; length != 0; i += 15, length >>= 4) {
    const int digit = static_cast<int>(length & 0xf);
    if (digit == 0) continue;
    const uint64_t m = zeroes[digit + i - 1];
    // Carry-less products of m with two bits at a time, reduced a byte at a time.
    const uint64_t tab[4] = {0, m << 1, m << 2, (m << 1) ^ (m << 2)};
    uint64_t r = 0;
    for (int k = 0; k != 4; ++k) {
      const uint64_t b = l & 0xff;
      r ^= tab[b & 3] ^ (tab[(b >> 2) & 3] << 2) ^ (tab[(b >> 4) & 3] << 4) ^
           (tab[(b >> 6) & 3] << 6);
      l >>= 8;
      r = (r >> 8) ^ poly_table[r & 0xff];
    }
    l = static_cast<uint32_t>(r);
  }
  *crc = l;
}

void CRC32::ExtendByZeroes(uint32_t* crc, size_t length) const {
  ExtendByZeroesImpl(crc, length, zeroes_, table0_);
}

void CRC32::UnextendByZeroes(uint32_t* crc, size_t length) const {
  // Dividing by x^(8n) modulo P is multiplying by x^(8n) modulo the bit-reversed polynomial
  // on the bit-reversed register.
  *crc = ReverseBits(*crc);
  ExtendByZeroesImpl(crc, length, reverse_zeroes_, reverse_table0_);
  *crc = ReverseBits(*crc);
}

}  // namespace crc_internal
}  // namespace KVTx_corex
