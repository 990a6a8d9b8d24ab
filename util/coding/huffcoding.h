#pragma once

// Length-limited canonical prefix codes. `HuffmanCode` builds the code length of every symbol
// from symbol frequencies with no length above a given limit, hands the canonical codes to a
// `TableEncoder`, and saves and restores the lengths in a small checksummed form:
//
//   magic 0x7AF663FB (u32) | N (u32) | N length bytes | checksum (u32), little-endian,
//
// the checksum being the seeded 32-bit string hash (corelib/hash/hasher.h) of everything before it.
//
// Building from a caller's arguments checks them fatally. Restoring reads outside data:
// `SafeRestore` returns null for anything malformed and never reads past `len` bytes.
// Objects are plain values used by one thread at a time.

#include <cstdint>
#include <memory>
#include <vector>

class HuffmanCode;

// One 32-bit entry per symbol: bits 27-31 the code length, bits 0-26 the code with its bit order
// reversed (the first bit of the code in bit 0), as the least-significant-bit-first bit coder
// writes it.
class TableEncoder {
 public:
  TableEncoder() = default;
  TableEncoder(const TableEncoder&) = delete;
  TableEncoder& operator=(const TableEncoder&) = delete;

  int num_symbols() const { return num_symbols_; }
  uint32_t entry(int symbol) const { return table_[symbol]; }
  int length(int symbol) const { return static_cast<int>(table_[symbol] >> 27); }
  uint32_t reversed_code(int symbol) const { return table_[symbol] & ((1u << 27) - 1); }

 private:
  friend class HuffmanCode;

  int num_symbols_ = 0;
  std::unique_ptr<uint32_t[]> table_;
};

class HuffmanCode {
 public:
  static constexpr uint32_t kMagicNumber = 0x7AF663FB;
  // Codes longer than this do not fit an encoder entry.
  static constexpr int kMaxCodeLength = 27;

  HuffmanCode(const HuffmanCode&) = delete;
  HuffmanCode& operator=(const HuffmanCode&) = delete;

  // A code for `N` symbols with frequencies `freq` (negative or zero counts as 1) and no length
  // above `max_length`. Fatal unless N >= 0, N <= 2^max_length and max_length <= 27. Where the
  // optimal code would be too long, the counts are halved until one fits.
  static std::unique_ptr<HuffmanCode> Create(const int* freq, int N, int max_length);
  // The same from (symbol, count) pairs; symbols not named count 1, a symbol named twice takes
  // its last count, and every count below 2 becomes 1. Symbols must lie in [0, num_symbols).
  static std::unique_ptr<HuffmanCode> CreateFromFreqCountPairs(const int* pairs, int num_pairs,
                                                               int num_symbols, int max_length);

  // Restores a saved code from `len` bytes at `data`, or returns null when they do not start
  // with a valid saved form. On success *consumed is the saved form's size, N + 12.
  static std::unique_ptr<HuffmanCode> SafeRestore(const char* data, int len, int* consumed);
  // The same, but malformed data is fatal ("invalid serialized huffman code").
  static std::unique_ptr<HuffmanCode> Restore(const char* data, int len, int* consumed);

  int num_symbols() const { return num_symbols_; }
  int length(int symbol) const { return lengths_[symbol]; }

  // Fills `encoder` with the canonical codes, replacing what it held.
  void InitializeEncoder(TableEncoder* encoder) const;
  // Appends the saved form to `out`.
  void Save(std::vector<char>* out) const;
  // Prints "Table <name>:" and one line per symbol with its length to standard output.
  void Dump(const char* name) const;

 private:
  struct Symbol;

  explicit HuffmanCode(int num_symbols)
      : num_symbols_(num_symbols), lengths_(new int[num_symbols > 0 ? num_symbols : 1]()) {}

  // Builds lengths into `symbols` with no length above max_length; false when one would be
  // longer.
  static bool TryToBuild(std::vector<Symbol>& symbols, int max_length);

  int num_symbols_;
  std::unique_ptr<int[]> lengths_;
};
