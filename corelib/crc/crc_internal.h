#pragma once

// The CRC-32C engines behind the public functions of crc32c.h. Engines work on the raw CRC
// register (not inverted). One engine is made per process on first use and never freed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace KVTx_corex {
namespace crc_internal {

class CRC {
 public:
  virtual ~CRC();

  // Advances the register by `length` bytes of data.
  virtual void Extend(uint32_t* crc, const void* bytes, size_t length) const = 0;
  // Advances the register by `length` zero bytes.
  virtual void ExtendByZeroes(uint32_t* crc, size_t length) const = 0;
  // The inverse of ExtendByZeroes.
  virtual void UnextendByZeroes(uint32_t* crc, size_t length) const = 0;
  // A reversible mapping that takes stored checksums out of the range of real ones.
  virtual void Scramble(uint32_t* crc) const = 0;
  virtual void Unscramble(uint32_t* crc) const = 0;

  // The process-wide CRC-32C engine: hardware accelerated when the processor allows it.
  static CRC* Crc32c();

 protected:
  CRC() = default;
};

class CRCImpl : public CRC {
 public:
  using Uint32By256 = uint32_t[256];

  // Added before the rotation of Scramble; the checksum state poisons stored values with it.
  static constexpr uint32_t kScrambleLo = 0xf3b94a07u;

  void Scramble(uint32_t* crc) const override;
  void Unscramble(uint32_t* crc) const override;

  // A table-initialised engine: the accelerated one when available, else the portable one.
  static CRCImpl* NewInternal();

  // Fills `word_size` tables: table j maps a byte to the register change of that byte
  // followed by j zero bytes, where `last` is the change of the single bit 0x80 in table 0.
  // Returns the number of entries written per table.
  static int FillWordTable(uint32_t poly, uint32_t last, int word_size, Uint32By256* t);
  // Fills the operators that extend a register by d * 16^k zero bytes (entry 15k + d - 1).
  // Returns the number of entries written.
  static int FillZeroesTable(uint32_t poly, Uint32By256* t);

  virtual void InitTables() = 0;

 protected:
  CRCImpl() = default;
};

// The portable, table-driven engine.
class CRC32 : public CRCImpl {
 public:
  CRC32() = default;
  ~CRC32() override = default;

  void Extend(uint32_t* crc, const void* bytes, size_t length) const override;
  void ExtendByZeroes(uint32_t* crc, size_t length) const override;
  void UnextendByZeroes(uint32_t* crc, size_t length) const override;

  void InitTables() override;

 protected:
  // Multiplies the register by the zero-run operators of `zeroes`, one base-16 digit of the
  // length at a time.
  static void ExtendByZeroesImpl(uint32_t* crc, size_t length, const uint32_t zeroes[],
                                 const uint32_t poly_table[]);

  // One byte of register update, for the polynomial of `table`.
  static uint32_t ByteStep(const uint32_t table[], uint32_t crc, uint8_t byte) {
    return table[(crc ^ byte) & 0xff] ^ (crc >> 8);
  }

  uint32_t table0_[256] = {};          // one byte
  uint32_t zeroes_[256] = {};          // 240 used
  uint32_t table_[4][256] = {};        // a byte of a word followed by 12 zero bytes
  uint32_t reverse_table0_[256] = {};  // one byte, unextend polynomial
  uint32_t reverse_zeroes_[256] = {};  // 240 used
};

// The hardware engine (SSE4.2 crc32 with carry-less multiplication to join parallel streams),
// or null when the processor lacks the instructions. Tables are not yet initialised.
CRCImpl* TryNewCRC32AcceleratedX86ARMCombined();

// Every accelerated engine this processor can run, tables initialised, for comparison tests.
std::vector<std::unique_ptr<CRCImpl>> NewCRC32AcceleratedX86ARMCombinedAll();

// The reflected CRC-32C polynomial and the polynomial of the inverse (unextend) operation.
inline constexpr uint32_t kCrc32cPoly = 0x82f63b78u;
inline constexpr uint32_t kCrc32cUnextendPoly = 0x8f6e37a0u;

// a * b modulo the reflected polynomial `poly` (bit 31 is the coefficient of x^0).
uint32_t MultiplyReflected(uint32_t a, uint32_t b, uint32_t poly);

}  // namespace crc_internal
}  // namespace KVTx_corex
