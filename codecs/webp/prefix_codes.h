#pragma once

// The entropy layer of the lossless decoder: two-level lookup tables built from code lengths,
// the store that holds every table of an image level, the five-code groups with their shortcut
// forms, and the colour cache. Bit order, code formats and alphabets are those of the lossless
// bitstream standard; this fixes table construction, its limits and the memory plan.

#include <cstdint>

namespace kvt_webp {

struct LosslessDecodeState;

// A root entry is a symbol (bits = code length <= root bits) or a link (bits = root bits +
// second-level bits, value = offset of the second-level table from this entry); a second-level
// entry holds bits = code length - root bits. bits 0 means the code has one symbol and no input
// bit is consumed.
struct PrefixTableEntry {
  uint8_t bits;
  uint16_t value;
};

struct PrefixTableSegment {
  PrefixTableEntry* start;
  PrefixTableEntry* free;  // next unused entry
  PrefixTableSegment* next;
  int32_t size;  // entries
};

struct PrefixTableStore {
  PrefixTableSegment first;
  PrefixTableSegment* current;  // the segment tables are being added to
};

struct PackedLiteralEntry {
  int32_t bits;  // below 256: the whole pixel; 256 + n: a green symbol of n bits in `value`
  uint32_t value;
};

enum PrefixCodeIndex {
  kGreenCode = 0,
  kRedCode = 1,
  kBlueCode = 2,
  kAlphaCode = 3,
  kDistanceCode = 4
};
inline constexpr int kCodesPerGroup = 5;
// Bits of input a packed table looks at.
inline constexpr int kPackedBits = 6;

struct PrefixCodeGroup {
  PrefixTableEntry* tables[kCodesPerGroup];  // green-length-cache, red, blue, alpha, distance
  int32_t trivial_literal;                   // red, blue and alpha each have one symbol
  uint32_t literal_arb;  // those symbols (and green when trivial_code) as a pixel
  int32_t trivial_code;  // every pixel is literal_arb; no bit is read
  int32_t use_packed;    // literals are read through `packed`
  PackedLiteralEntry packed[1 << kPackedBits];
};

struct ColorCacheTable {
  uint32_t* colors;  // 2^hash_bits entries
  int32_t hash_shift;
  int32_t hash_bits;
};

inline constexpr int kNumLiteralCodes = 256;
inline constexpr int kNumLengthCodes = 24;
inline constexpr int kNumDistanceCodes = 40;
inline constexpr int kMaxCacheBits = 11;
inline constexpr uint16_t kAlphabetSize[kCodesPerGroup] = {kNumLiteralCodes + kNumLengthCodes,
                                                           kNumLiteralCodes, kNumLiteralCodes,
                                                           kNumLiteralCodes, kNumDistanceCodes};
// Entries reserved per group by cache bits: 2300 for red, blue, alpha and distance together plus
// the worst case of the green code.
inline constexpr int kTableSize[kMaxCacheBits + 1] = {2954, 2956, 2958, 2962, 2970, 2986,
                                                      3018, 3082, 3212, 3468, 3980, 5004};

int VP8LColorCacheInit(ColorCacheTable* cache, int hash_bits);
void VP8LColorCacheClear(ColorCacheTable* cache);
void VP8LColorCacheCopy(const ColorCacheTable* src, ColorCacheTable* dst);
inline uint32_t VP8LColorCacheKey(const ColorCacheTable* cache, uint32_t argb) {
  return (argb * 0x1E35A7BDu) >> cache->hash_shift;
}
inline void VP8LColorCacheInsert(const ColorCacheTable* cache, uint32_t argb) {
  cache->colors[VP8LColorCacheKey(cache, argb)] = argb;
}
inline uint32_t VP8LColorCacheLookup(const ColorCacheTable* cache, uint32_t key) {
  return cache->colors[key];
}

int VP8LHuffmanTablesAllocate(int size, PrefixTableStore* store);
void VP8LHuffmanTablesDeallocate(PrefixTableStore* store);
PrefixCodeGroup* VP8LHtreeGroupsNew(int count);
void VP8LHtreeGroupsFree(PrefixCodeGroup* groups);

// Builds the table of `count` code lengths (0: symbol absent) at `root`, using `sorted` (count
// entries) as scratch. Returns the total entries, or 0 for lengths that are over-subscribed,
// incomplete, all zero or above 15. Without a root it only validates and sizes.
int BuildHuffmanTable(PrefixTableEntry* root, int root_bits, const int* code_lengths, int count,
                      uint16_t* sorted);
// Builds into the store's current segment (chaining a new one when needed) and returns the size,
// which the caller adds to current->free; 0 on failure. Without a store it only validates.
int VP8LBuildHuffmanTable(PrefixTableStore* store, int root_bits, const int* code_lengths,
                          int count);

// Reads one code of `alphabet_size` symbols from the state's reader into the store; returns its
// table size, or 0 with the state's status kMalformed.
int ReadHuffmanCode(int alphabet_size, LosslessDecodeState* state, int* code_lengths,
                    PrefixTableStore* store);
// Reads max_groups groups of five codes; `remap` (may be null) gives each index its group or -1
// for an unused one, whose codes are read and checked but not kept.
int ReadHuffmanCodesHelper(int cache_bits, int group_count, int max_groups, const int* remap,
                           LosslessDecodeState* state, PrefixTableStore* store,
                           PrefixCodeGroup** groups);

}  // namespace kvt_webp
