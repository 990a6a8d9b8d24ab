/*
 * Turns the prefix codes of a lossless image into lookup tables indexed by raw input bits, and
 * manages the memory for them and for the colour cache. ReadHuffmanCodesHelper drives the work:
 * for each group it reads five sets of code lengths, has each table built at the store's free
 * pointer, moves that pointer on, then derives shortcuts from the finished tables. Building runs
 * twice, first to validate and measure, then to write, so a bad code writes no entries. Groups
 * hold pointers into the store, so they are of no use once it is deallocated.
 */
#include "codecs/webp/prefix_codes.h"

#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/memory.h"

#include <cstring>

namespace kvt_webp {
namespace {

constexpr int kMaxCodeLength = 15;
constexpr int kCodeLengthCodes = 19;
constexpr int kCodeLengthRootBits = 7;
constexpr int kRootBits = 8;
constexpr uint8_t kCodeLengthCodeOrder[kCodeLengthCodes] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                            7,  8,  9, 10, 11, 12, 13, 14, 15};
constexpr int kCodeLengthLiterals = 16;
constexpr int kCodeLengthRepeatCode = 16;
constexpr uint8_t kCodeLengthExtraBits[3] = {2, 3, 7};
constexpr uint8_t kCodeLengthRepeatOffsets[3] = {3, 3, 11};
// The length a repeat code copies when no non-zero length has come before it.
constexpr int kInitialPreviousLength = 8;
constexpr int kSortedOnStack = 512;

// The next code of length `length` with its bits reversed: codes are assigned in canonical order
// but looked up least significant bit first.
uint32_t NextKey(uint32_t key, int length) {
  // Finds the highest clear bit within `length`, sets it and drops the set bits above it, which
  // adds one to the code as read in the other direction. With length 2 the keys run 0, 2, 1, 3.
  // After the last code, all ones, `step` reaches 0 and the key stays as it is. Going to a longer
  // length needs no adjustment, because the zero appended to the code is a high bit of the key.
  uint32_t step = 1u << (length - 1);
  while (key & step) step >>= 1;
  return step ? (key & (step - 1)) + step : key;
}

// Fills every `step`-th slot, so a lookup finds the entry whatever input bits follow the code. A
// 2-bit code in a 256-entry table has step 4 and takes 64 slots. `end` must be a positive multiple
// of `step`, or the last write would land before the table.
void Replicate(PrefixTableEntry* table, int step, int end, PrefixTableEntry entry) {
  do {
    end -= step;
    table[end] = entry;
  } while (end > 0);
}

// Bits of the second-level table that starts with a code of `length`, from the codes left.
int NextTableBits(const int* count, int length, int root_bits) {
  // `left` counts the slots still open at the current depth; the table deepens until the remaining
  // codes fill it. With 8 root bits, one code of length 9 and two of length 10: 2 - 1 leaves 1,
  // doubled to 2, minus 2 leaves 0, so the table gets 2 bits.
  int left = 1 << (length - root_bits);
  while (length < kMaxCodeLength) {
    left -= count[length];
    if (left <= 0) break;
    ++length;
    left <<= 1;
  }
  return length - root_bits;
}

void SetMalformed(LosslessDecodeState* state) {
  VP8LSetError(state, kMalformed);
}

// The code lengths of a code-length-coded prefix code.
bool ReadCodeLengths(LosslessDecodeState* state, const int* code_length_code_lengths,
                     int alphabet_size, int* code_lengths) {
  LosslessBitWindow* reader = &state->reader;
  PrefixTableStore store{};
  bool ok = false;
  if (VP8LHuffmanTablesAllocate(1 << kCodeLengthRootBits, &store) &&
      VP8LBuildHuffmanTable(&store, kCodeLengthRootBits, code_length_code_lengths,
                            kCodeLengthCodes) != 0) {
    // Taken after the build, which may have chained a new segment and moved `current`.
    const PrefixTableEntry* table = store.current->free;
    int limit = alphabet_size;
    bool limit_ok = true;
    if (VP8LReadBits(reader, 1)) {
      // The optional limit caps how many code-length symbols are read, not how many lengths they
      // produce. A field of 0 selects 2 bits, for a limit of 2 to 5. Lengths not reached keep the
      // 0 that ReadHuffmanCode stored.
      const int length_bits = 2 + 2 * static_cast<int>(VP8LReadBits(reader, 3));
      limit = 2 + static_cast<int>(VP8LReadBits(reader, length_bits));
      limit_ok = limit <= alphabet_size;
    }
    if (limit_ok) {
      int symbol = 0;
      int previous = kInitialPreviousLength;
      ok = true;
      while (symbol < alphabet_size) {
        if (limit-- == 0) break;
        VP8LFillBitWindow(reader);
        const PrefixTableEntry& entry =
            table[VP8LPrefetchBits(reader) & ((1 << kCodeLengthRootBits) - 1)];
        VP8LSetBitPos(reader, reader->used_bits + entry.bits);
        const int code = entry.value;
        if (code < kCodeLengthLiterals) {
          code_lengths[symbol++] = code;
          // Zeros are not remembered, so a repeat code after a run of zeros copies the last
          // non-zero length.
          if (code != 0) previous = code;
          continue;
        }
        const int slot = code - kCodeLengthRepeatCode;
        // Code 16 repeats the previous length 3 to 6 times, code 17 writes 3 to 10 zeros and code
        // 18 writes 11 to 138 zeros.
        int repeat = static_cast<int>(VP8LReadBits(reader, kCodeLengthExtraBits[slot])) +
                     kCodeLengthRepeatOffsets[slot];
        // Checked before the run is written, since `code_lengths` may have no room beyond the
        // alphabet.
        if (symbol + repeat > alphabet_size) {
          ok = false;
          break;
        }
        const int length = code == kCodeLengthRepeatCode ? previous : 0;
        while (repeat-- > 0) code_lengths[symbol++] = length;
      }
    }
  }
  VP8LHuffmanTablesDeallocate(&store);
  if (!ok) SetMalformed(state);
  return ok;
}

// Packs up to kPackedBits bits of the four literal codes into one lookup.
void BuildPackedTable(PrefixCodeGroup* group) {
  // Needs the longest green, red, blue and alpha codes to total less than kPackedBits. Then each
  // lookup ends in a root entry, and the bits left after one code index the next, in the order the
  // stream stores them. Codes of 3, 1, 1 and 0 bits give one entry with bits = 5 and the whole
  // pixel.
  for (uint32_t code = 0; code < (1u << kPackedBits); ++code) {
    PackedLiteralEntry& packed = group->packed[code];
    const PrefixTableEntry green = group->tables[kGreenCode][code];
    if (green.value >= kNumLiteralCodes) {
      // A length or cache symbol has no red, blue or alpha after it; the added 256 tells the
      // reader to handle the green symbol by itself.
      packed.bits = green.bits + 256;
      packed.value = green.value;
      continue;
    }
    uint32_t bits = code;
    packed.bits = green.bits;
    packed.value = static_cast<uint32_t>(green.value) << 8;
    bits >>= green.bits;
    const PrefixTableEntry red = group->tables[kRedCode][bits];
    packed.bits += red.bits;
    packed.value |= static_cast<uint32_t>(red.value) << 16;
    bits >>= red.bits;
    const PrefixTableEntry blue = group->tables[kBlueCode][bits];
    packed.bits += blue.bits;
    packed.value |= blue.value;
    bits >>= blue.bits;
    const PrefixTableEntry alpha = group->tables[kAlphaCode][bits];
    packed.bits += alpha.bits;
    packed.value |= static_cast<uint32_t>(alpha.value) << 24;
  }
}

}  // namespace

int VP8LColorCacheInit(ColorCacheTable* cache, int hash_bits) {
  cache->colors =
      static_cast<uint32_t*>(WebPSafeCalloc(uint64_t{1} << hash_bits, sizeof(uint32_t)));
  if (cache->colors == nullptr) return 0;
  // The key is the top `hash_bits` bits of a 32-bit product, so `hash_bits` must be at least 1: a
  // shift by 32 is undefined.
  cache->hash_shift = 32 - hash_bits;
  cache->hash_bits = hash_bits;
  return 1;
}

void VP8LColorCacheClear(ColorCacheTable* cache) {
  if (cache == nullptr) return;
  WebPSafeFree(cache->colors);
  cache->colors = nullptr;
}

void VP8LColorCacheCopy(const ColorCacheTable* src, ColorCacheTable* dst) {
  // The size comes from `dst`, so both caches must already be initialised with the same
  // `hash_bits`.
  std::memcpy(dst->colors, src->colors, sizeof(uint32_t) << dst->hash_bits);
}

int VP8LHuffmanTablesAllocate(int size, PrefixTableStore* store) {
  // `current` points inside the store itself, so a store copied by value would still refer to the
  // segment of the original.
  store->current = &store->first;
  store->first.next = nullptr;
  store->first.start = static_cast<PrefixTableEntry*>(
      WebPSafeMalloc(static_cast<uint64_t>(size), sizeof(PrefixTableEntry)));
  store->first.free = store->first.start;
  store->first.size = size;
  return store->first.start != nullptr;
}

void VP8LHuffmanTablesDeallocate(PrefixTableStore* store) {
  if (store == nullptr) return;
  WebPSafeFree(store->first.start);
  // The first segment is embedded in the store and only its entries are released; chained segments
  // were allocated themselves and are released too. `next` is read before its owner goes away.
  PrefixTableSegment* segment = store->first.next;
  while (segment != nullptr) {
    PrefixTableSegment* next = segment->next;
    WebPSafeFree(segment->start);
    WebPSafeFree(segment);
    segment = next;
  }
  *store = PrefixTableStore{};
}

PrefixCodeGroup* VP8LHtreeGroupsNew(int count) {
  return static_cast<PrefixCodeGroup*>(
      WebPSafeMalloc(static_cast<uint64_t>(count), sizeof(PrefixCodeGroup)));
}

void VP8LHtreeGroupsFree(PrefixCodeGroup* groups) {
  WebPSafeFree(groups);
}

int BuildHuffmanTable(PrefixTableEntry* root, int root_bits, const int* code_lengths, int count,
                      uint16_t* sorted) {
  if (count == 0) return 0;
  int length_count[kMaxCodeLength + 1] = {0};
  for (int symbol = 0; symbol < count; ++symbol) {
    if (code_lengths[symbol] > kMaxCodeLength || code_lengths[symbol] < 0) return 0;
    ++length_count[code_lengths[symbol]];
  }
  if (length_count[0] == count) return 0;
  int offset[kMaxCodeLength + 1];
  // Turns the counts into start positions, so that `sorted` lists symbols by length and then by
  // value, the canonical order. Lengths {2, 1, 0, 2} give offsets 0 and 1 for lengths 1 and 2, and
  // `sorted` becomes {1, 0, 3}.
  offset[1] = 0;
  for (int length = 1; length < kMaxCodeLength; ++length) {
    if (length_count[length] > (1 << length)) return 0;
    offset[length + 1] = offset[length] + length_count[length];
  }
  const int symbols = count - length_count[0];
  if (root != nullptr) {
    for (int symbol = 0; symbol < count; ++symbol) {
      const int length = code_lengths[symbol];
      if (length > 0) sorted[offset[length]++] = static_cast<uint16_t>(symbol);
    }
  }
  // A lone symbol needs no input, so its stated length is ignored and every slot holds it with
  // bits 0.
  if (symbols == 1) {
    if (root != nullptr) {
      Replicate(root, 1, 1 << root_bits, PrefixTableEntry{0, sorted[0]});
    }
    return 1 << root_bits;
  }

  int table_bits = root_bits;
  int table_size = 1 << table_bits;
  int total_size = table_size;
  uint32_t key = 0;
  int nodes = 1;
  // `open` is the number of unassigned branches at the current depth and `nodes` the total so far.
  // Below zero, the code is over-subscribed. Branches left open keep doubling and make `nodes` too
  // large: three codes of length 2 reach 7 nodes at that depth, where a complete code of three
  // symbols has 5.
  int open = 1;
  int next_sorted = 0;
  PrefixTableEntry* table = root;
  for (int length = 1, step = 2; length <= root_bits; ++length, step <<= 1) {
    open <<= 1;
    nodes += open;
    open -= length_count[length];
    if (open < 0) return 0;
    for (; length_count[length] > 0; --length_count[length]) {
      if (root != nullptr) {
        Replicate(&table[key], step, table_size,
                  PrefixTableEntry{static_cast<uint8_t>(length), sorted[next_sorted++]});
      }
      key = NextKey(key, length);
    }
  }
  const uint32_t mask = static_cast<uint32_t>(total_size - 1);
  uint32_t low = ~0u;  // root index of the current second-level table; none yet
  for (int length = root_bits + 1, step = 2; length <= kMaxCodeLength; ++length, step <<= 1) {
    open <<= 1;
    nodes += open;
    open -= length_count[length];
    if (open < 0) return 0;
    for (; length_count[length] > 0; --length_count[length]) {
      // Codes that share their first `root_bits` bits come one after another, so a change in the
      // low key bits means a new second-level table.
      if ((key & mask) != low) {
        // Steps over the table just filled, which is the root table the first time.
        if (root != nullptr) table += table_size;
        table_bits = NextTableBits(length_count, length, root_bits);
        table_size = 1 << table_bits;
        total_size += table_size;
        low = key & mask;
        if (root != nullptr) {
          // The offset counts from the link entry, so a reader adds it to its current pointer. A
          // second-level table at 256 linked from root slot 3 stores 253.
          root[low] = PrefixTableEntry{static_cast<uint8_t>(table_bits + root_bits),
                                       static_cast<uint16_t>(table - root - low)};
        }
      }
      if (root != nullptr) {
        // The root bits are already used up, so slot and step are relative to the second level. A
        // 9-bit code in a 2-bit table below 8 root bits has step 2 and fills two of four slots.
        Replicate(
            &table[key >> root_bits], step, table_size,
            PrefixTableEntry{static_cast<uint8_t>(length - root_bits), sorted[next_sorted++]});
      }
      key = NextKey(key, length);
    }
  }
  // A complete code has 2 × symbols − 1 nodes, its root included.
  if (nodes != 2 * symbols - 1) return 0;
  return total_size;
}

int VP8LBuildHuffmanTable(PrefixTableStore* store, int root_bits, const int* code_lengths,
                          int count) {
  const int size = BuildHuffmanTable(nullptr, root_bits, code_lengths, count, nullptr);
  if (size == 0 || store == nullptr) return size;
  PrefixTableSegment* current = store->current;
  // A table that would exactly fill the segment also goes to a new one. Earlier segments stay
  // chained, so tables already handed out keep their addresses.
  if (current->free + size >= current->start + current->size) {
    const int segment_size = size > current->size ? size : current->size;
    auto* segment = static_cast<PrefixTableSegment*>(WebPSafeMalloc(1, sizeof(PrefixTableSegment)));
    if (segment == nullptr) return 0;
    segment->start = static_cast<PrefixTableEntry*>(
        WebPSafeMalloc(static_cast<uint64_t>(segment_size), sizeof(PrefixTableEntry)));
    if (segment->start == nullptr) {
      WebPSafeFree(segment);
      return 0;
    }
    segment->free = segment->start;
    segment->size = segment_size;
    segment->next = nullptr;
    current->next = segment;
    store->current = segment;
    current = segment;
  }
  uint16_t on_stack[kSortedOnStack];
  uint16_t* sorted = on_stack;
  if (count > kSortedOnStack) {
    sorted = static_cast<uint16_t*>(WebPSafeMalloc(static_cast<uint64_t>(count), sizeof(uint16_t)));
    if (sorted == nullptr) return 0;
  }
  // The result can be ignored because the measuring pass accepted the same lengths. `free` is left
  // unmoved: building again before the caller advances it would overwrite this table.
  BuildHuffmanTable(current->free, root_bits, code_lengths, count, sorted);
  if (sorted != on_stack) WebPSafeFree(sorted);
  return size;
}

int ReadHuffmanCode(int alphabet_size, LosslessDecodeState* state, int* code_lengths,
                    PrefixTableStore* store) {
  LosslessBitWindow* reader = &state->reader;
  // Clears the lengths of the code read before, as both forms below store only some entries.
  std::memset(code_lengths, 0, static_cast<size_t>(alphabet_size) * sizeof(int));
  bool ok;
  if (VP8LReadBits(reader, 1)) {
    // Simple code: one or two symbols of length 1.
    const int symbols = static_cast<int>(VP8LReadBits(reader, 1)) + 1;
    const int first_bits = VP8LReadBits(reader, 1) == 0 ? 1 : 8;
    const int first = static_cast<int>(VP8LReadBits(reader, first_bits));
    // A symbol outside the alphabet is dropped. If no symbol remains, all lengths are 0 and the
    // build rejects the code. Two equal symbols leave one length set, which gives a code that
    // consumes no bits.
    if (first < alphabet_size) code_lengths[first] = 1;
    if (symbols == 2) {
      const int second = static_cast<int>(VP8LReadBits(reader, 8));
      if (second < alphabet_size) code_lengths[second] = 1;
    }
    ok = true;
  } else {
    int code_length_code_lengths[kCodeLengthCodes] = {0};
    // Gives 4 to 19 lengths, so the index stays within kCodeLengthCodeOrder; those not sent stay
    // 0.
    const int codes = static_cast<int>(VP8LReadBits(reader, 4)) + 4;
    for (int i = 0; i < codes; ++i) {
      code_length_code_lengths[kCodeLengthCodeOrder[i]] = static_cast<int>(VP8LReadBits(reader, 3));
    }
    ok = ReadCodeLengths(state, code_length_code_lengths, alphabet_size, code_lengths);
  }
  int size = 0;
  if (ok && !reader->ended) {
    size = VP8LBuildHuffmanTable(store, kRootBits, code_lengths, alphabet_size);
  }
  if (size == 0) SetMalformed(state);
  return size;
}

int ReadHuffmanCodesHelper(int cache_bits, int group_count, int max_groups, const int* remap,
                           LosslessDecodeState* state, PrefixTableStore* store,
                           PrefixCodeGroup** groups_out) {
  const int cache_size = cache_bits > 0 ? 1 << cache_bits : 0;
  const int max_alphabet = kAlphabetSize[kGreenCode] + cache_size;
  *groups_out = nullptr;
  // Without a remap, index and group are the same, so the counts must agree. Otherwise remap
  // values must be -1 or below `group_count`.
  if (max_groups < group_count || (remap == nullptr && group_count != max_groups)) return 0;
  int* code_lengths =
      static_cast<int*>(WebPSafeCalloc(static_cast<uint64_t>(max_alphabet), sizeof(int)));
  PrefixCodeGroup* groups = VP8LHtreeGroupsNew(group_count);
  bool ok = code_lengths != nullptr && groups != nullptr &&
            VP8LHuffmanTablesAllocate(group_count * kTableSize[cache_bits], store);
  if (!ok) VP8LSetError(state, kNoMemory);
  for (int i = 0; ok && i < max_groups; ++i) {
    if (remap != nullptr && remap[i] == -1) {
      for (int j = 0; ok && j < kCodesPerGroup; ++j) {
        const int alphabet = kAlphabetSize[j] + (j == kGreenCode ? cache_size : 0);
        // The null store makes this validate only, but the bits are still consumed, which keeps
        // the reader in step for the next group.
        ok = ReadHuffmanCode(alphabet, state, code_lengths, nullptr) != 0;
      }
      continue;
    }
    PrefixCodeGroup* group = &groups[remap != nullptr ? remap[i] : i];
    int total_bits = 0;
    int max_bits = 0;
    bool trivial_literal = true;
    for (int j = 0; ok && j < kCodesPerGroup; ++j) {
      const int alphabet = kAlphabetSize[j] + (j == kGreenCode ? cache_size : 0);
      const int size = ReadHuffmanCode(alphabet, state, code_lengths, store);
      // Read after the call, because building may have switched to a new segment.
      group->tables[j] = store->current->free;
      if (size == 0) {
        ok = false;
        break;
      }
      // Only a one-symbol code has bits 0 in its first slot, so that slot is enough to test.
      if (j >= kRedCode && j <= kAlphaCode) trivial_literal &= group->tables[j][0].bits == 0;
      total_bits += group->tables[j][0].bits;
      store->current->free += size;
      if (j <= kAlphaCode) {
        // Uses the stated lengths, so a lone symbol can count as 1 although it reads nothing;
        // `max_bits` is an upper bound.
        int longest = 0;
        for (int k = 0; k < alphabet; ++k)
          longest = code_lengths[k] > longest ? code_lengths[k] : longest;
        max_bits += longest;
      }
    }
    if (!ok) break;
    group->trivial_literal = trivial_literal;
    group->trivial_code = 0;
    group->literal_arb = 0;
    if (trivial_literal) {
      group->literal_arb = static_cast<uint32_t>(group->tables[kAlphaCode][0].value) << 24 |
                           static_cast<uint32_t>(group->tables[kRedCode][0].value) << 16 |
                           group->tables[kBlueCode][0].value;
      // `total_bits` covers the distance code too, so 0 means that all five codes have one symbol.
      // Green must also be a literal, as a length or cache symbol is not a colour.
      if (total_bits == 0 && group->tables[kGreenCode][0].value < kNumLiteralCodes) {
        group->trivial_code = 1;
        group->literal_arb |= static_cast<uint32_t>(group->tables[kGreenCode][0].value) << 8;
      }
    }
    group->use_packed = !group->trivial_code && max_bits < kPackedBits;
    if (group->use_packed) BuildPackedTable(group);
  }
  WebPSafeFree(code_lengths);
  if (!ok) {
    VP8LHuffmanTablesDeallocate(store);
    VP8LHtreeGroupsFree(groups);
    return 0;
  }
  *groups_out = groups;
  return 1;
}

}  // namespace kvt_webp
