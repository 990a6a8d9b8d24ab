/*
 * Decodes lossless WebP in two stages: the header stage reads the size, the transforms and the
 * prefix codes, and the data stage turns symbols into 32-bit pixels and hands finished rows to a
 * row handler. DecodeImageStream runs again, through ReadTransform and ReadPrefixCodes, for the
 * small images that carry transform data and group numbers. For a picture, ProcessRows undoes the
 * transforms, crops, scales and converts; alpha planes have handlers that write bytes. Both stages
 * share one state with the bit reader and the positions last_pixel and last_row, so the header
 * call must succeed before the image call.
 */
#include "codecs/webp/lossless_decoder.h"

#include "codecs/webp/alpha_decoder.h"
#include "codecs/webp/alpha_processing.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/rescaler.h"
#include "codecs/webp/rgb_to_yuv.h"

#include <cstring>

namespace kvt_webp {
namespace {

// Width and height are stored minus one, so 14 bits cover 1 to 16384.
constexpr int kImageSizeBits = 14;
constexpr int kVersionBits = 3;
constexpr int kTransformTypeBits = 2;
constexpr int kColorCacheBitsBits = 4;
// Green symbols below kNumLiteralCodes are literals, those from there up to this limit are copy
// lengths, and those above it index the color cache.
constexpr int kLengthCodeLimit = kNumLiteralCodes + kNumLengthCodes;
constexpr int kDistanceMapCodes = 120;

// The neighbourhood a distance code 1-120 names, as 16 × rows up + (8 − columns left).
constexpr uint8_t kCodeToPlane[kDistanceMapCodes] = {
    24,  7,   23, 25, 40,  6,   39,  41,  22,  26,  38, 42,  56,  5,   55,  57,  21,  27,  54,  58,
    37,  43,  72, 4,  71,  73,  20,  28,  53,  59,  70, 74,  36,  44,  88,  69,  75,  52,  60,  3,
    87,  89,  19, 29, 86,  90,  35,  45,  68,  76,  85, 91,  51,  61,  104, 2,   103, 105, 18,  30,
    102, 106, 34, 46, 84,  92,  67,  77,  101, 107, 50, 62,  120, 1,   119, 121, 83,  93,  17,  31,
    100, 108, 66, 78, 118, 122, 33,  47,  117, 123, 49, 63,  99,  109, 82,  94,  0,   116, 124, 65,
    79,  16,  32, 98, 110, 48,  115, 125, 81,  95,  64, 114, 126, 97,  111, 80,  113, 127, 96,  112,
};

bool ReadImageInfo(LosslessBitWindow* reader, int* width, int* height, int* has_alpha) {
  if (VP8LReadBits(reader, 8) != kLosslessSignature) return false;
  *width = static_cast<int>(VP8LReadBits(reader, kImageSizeBits)) + 1;
  *height = static_cast<int>(VP8LReadBits(reader, kImageSizeBits)) + 1;
  *has_alpha = static_cast<int>(VP8LReadBits(reader, 1));
  if (VP8LReadBits(reader, kVersionBits) != 0) return false;
  return !reader->ended;
}

// The reset drops the freed pointers, because VP8LClear calls this again after a failed
// DecodeImageStream has already done so.
void ClearMetadata(PrefixCodeSet* codes) {
  WebPSafeFree(codes->group_image);
  VP8LHuffmanTablesDeallocate(&codes->tables);
  VP8LHtreeGroupsFree(codes->groups);
  VP8LColorCacheClear(&codes->color_cache);
  *codes = PrefixCodeSet{};
}

// The prefix value of a length or distance symbol: below 4 the symbol, otherwise a base and
// extra bits; plus 1.
int GetCopyValue(int symbol, LosslessBitWindow* reader) {
  if (symbol < 4) return symbol + 1;
  // Symbol 5 has one extra bit and offset 3 << 1 = 6, so it yields 7 or 8; symbol 6 has two extra
  // bits and goes on from 9.
  const int extra = (symbol - 2) >> 1;
  const int offset = (2 + (symbol & 1)) << extra;
  return offset + static_cast<int>(VP8LReadBits(reader, extra)) + 1;
}

// Looks a symbol up in at most two steps: the next 8 bits index the root table, and a root entry
// longer than 8 bits leads to a second table. It neither refills the window nor tests for the end
// of input; callers do both.
int ReadSymbol(const PrefixTableEntry* table, LosslessBitWindow* reader) {
  uint32_t bits = VP8LPrefetchBits(reader);
  table += bits & 0xFF;
  const int extra = table->bits - 8;
  if (extra > 0) {
    VP8LSetBitPos(reader, reader->used_bits + 8);
    bits = VP8LPrefetchBits(reader);
    // In such a root entry, value is the distance to the second table. With bits at 10, the next
    // two bits pick one of its four entries.
    table += table->value;
    table += bits & ((1u << extra) - 1);
  }
  // A second-table entry counts only the bits after the first 8, which were consumed above.
  VP8LSetBitPos(reader, reader->used_bits + table->bits);
  return table->value;
}

// Reads a whole literal pixel into *pixel and returns -1, or returns the green symbol (a length or
// cache code) of a non-literal.
int ReadPackedSymbols(const PrefixCodeGroup* group, LosslessBitWindow* reader, uint32_t* pixel) {
  const uint32_t bits = VP8LPrefetchBits(reader) & ((1u << kPackedBits) - 1);
  const PackedLiteralEntry& entry = group->packed[bits];
  if (entry.bits < 256) {
    VP8LSetBitPos(reader, reader->used_bits + entry.bits);
    *pixel = entry.value;
    return -1;
  }
  // The added 256 marks a non-literal: an entry with bits 259 consumes 3 bits.
  VP8LSetBitPos(reader, reader->used_bits + entry.bits - 256);
  return static_cast<int>(entry.value);
}

const PrefixCodeGroup* GroupAt(const PrefixCodeSet* codes, int x, int y) {
  if (codes->group_image == nullptr) return &codes->groups[0];
  // With group_bits 3 and a group image 13 wide, pixel (20, 9) falls in column 2 of row 1, which
  // is entry 15.
  const int64_t index = static_cast<int64_t>(codes->group_image_width) * (y >> codes->group_bits) +
                        (x >> codes->group_bits);
  return &codes->groups[codes->group_image[index]];
}

// The width passed here is the coded one, which color indexing may have made smaller than the
// picture's.
void UpdateDecoder(LosslessDecodeState* state, int width, int height) {
  PrefixCodeSet* codes = &state->codes;
  state->width = width;
  state->height = height;
  codes->group_image_width = VP8LSubSampleSize(width, codes->group_bits);
  // Without a group image all mask bits are set, so the pixel loops look the group up only at
  // column 0; with group_bits 3 the mask is 7 and they do so every 8 columns.
  codes->group_mask = codes->group_bits == 0 ? ~0 : (1 << codes->group_bits) - 1;
}

int DecodeImageStream(int xsize, int ysize, bool level0, LosslessDecodeState* state,
                      uint32_t** decoded);

// Decodes pixels from last_pixel up to the end of row `end_row`.
bool DecodeImageData(LosslessDecodeState* state, uint32_t* data, int width, int height, int end_row,
                     LosslessRowHandler handler) {
  LosslessBitWindow* reader = &state->reader;
  const PrefixCodeSet* codes = &state->codes;
  // Decoding resumes where the last call stopped, which lets the alpha plane be decoded a few rows
  // at a time.
  int row = state->last_pixel / width;
  int col = state->last_pixel % width;
  uint32_t* src = data + state->last_pixel;
  uint32_t* last_cached = src;
  // Copies are bounded by the whole picture, the loop only by end_row. A copy begun in the last
  // wanted row may therefore fill later rows, and last_pixel then records that they are done.
  uint32_t* const src_end = data + static_cast<int64_t>(width) * height;
  uint32_t* const src_last = data + static_cast<int64_t>(width) * end_row;
  const int cache_limit = kLengthCodeLimit + codes->color_cache_size;
  // When the cache is null, cache_limit equals kLengthCodeLimit, so the lookup branch below cannot
  // be reached.
  const ColorCacheTable* cache = codes->color_cache_size > 0 ? &codes->color_cache : nullptr;
  const int mask = codes->group_mask;
  const PrefixCodeGroup* group = src < src_last ? GroupAt(codes, col, row) : nullptr;
  // Pixels enter the color cache late, in batches and in decoding order. This is enough as long as
  // the cache is brought up to date before each lookup.
  auto flush_cache = [&] {
    if (cache != nullptr) {
      while (last_cached < src) VP8LColorCacheInsert(cache, *last_cached++);
    }
  };
  auto next_row = [&] {
    ++row;
    // After the increment, row is the number of finished rows, which is what handlers take.
    // Reporting every kRowCacheRows rows keeps a batch within the row cache, and rows past end_row
    // are not reported.
    if (handler != nullptr && row <= end_row && row % kRowCacheRows == 0) handler(state, row);
  };

  while (src < src_last) {
    if ((col & mask) == 0) group = GroupAt(codes, col, row);
    int code;
    // Such a group stands for one fixed pixel value, so no bits are read.
    if (group->trivial_code) {
      *src = group->literal_arb;
      code = -1;
    } else {
      VP8LFillBitWindow(reader);
      if (group->use_packed) {
        code = ReadPackedSymbols(group, reader, src);
      } else {
        code = ReadSymbol(group->tables[kGreenCode], reader);
      }
      // Past the input the symbols come from zero bits, so stop before they count as pixels; the
      // test after the loop reports the error.
      if (VP8LIsEndOfStream(reader)) break;
      if (code >= 0 && code < kNumLiteralCodes) {
        // Red, blue and alpha are constant in this group and already in place in literal_arb; only
        // green was coded.
        if (group->trivial_literal) {
          *src = group->literal_arb | static_cast<uint32_t>(code) << 8;
        } else {
          const uint32_t red = ReadSymbol(group->tables[kRedCode], reader);
          // Codes are at most 15 bits long, so green and red fit in the more than 32 bits the
          // first fill left; blue and alpha need up to 30 more.
          VP8LFillBitWindow(reader);
          const uint32_t blue = ReadSymbol(group->tables[kBlueCode], reader);
          const uint32_t alpha = ReadSymbol(group->tables[kAlphaCode], reader);
          if (VP8LIsEndOfStream(reader)) break;
          *src = alpha << 24 | red << 16 | static_cast<uint32_t>(code) << 8 | blue;
        }
        code = -1;
      }
    }
    if (code < 0) {
      // One literal pixel.
      ++src;
      ++col;
      if (col >= width) {
        col = 0;
        next_row();
        flush_cache();
      }
    } else if (code < kLengthCodeLimit) {
      // If the length has extra bits, VP8LReadBits reloads whole bytes and leaves room for the
      // distance symbol. If not, the two symbols take at most 30 bits together.
      const int length = GetCopyValue(code - kNumLiteralCodes, reader);
      const int distance_symbol = ReadSymbol(group->tables[kDistanceCode], reader);
      VP8LFillBitWindow(reader);
      const int distance = PlaneCodeToDistance(width, GetCopyValue(distance_symbol, reader));
      if (VP8LIsEndOfStream(reader)) break;
      // The copy must start at or after the first pixel and end within the picture. Comparing
      // differences avoids forming pointers outside the buffer.
      if (src - data < distance || src_end - src < length) {
        VP8LSetError(state, kMalformed);
        return false;
      }
      CopyBlock32b(src, distance, length);
      src += length;
      col += length;
      // A copy can finish several rows: with width 10, column 7 and length 25, col becomes 32,
      // three rows are reported and col ends at 2.
      while (col >= width) {
        col -= width;
        next_row();
      }
      // Landing inside a block needs a new group here, because the loop top looks one up only at
      // block starts. The src test keeps the row inside the group image when the copy reached the
      // end.
      if (src < src_last && (col & mask) != 0) group = GroupAt(codes, col, row);
      flush_cache();
    } else if (code < cache_limit) {
      // The slot to be read may belong to a pixel decoded since the last flush, so those pixels go
      // in first.
      flush_cache();
      *src = VP8LColorCacheLookup(cache, static_cast<uint32_t>(code - kLengthCodeLimit));
      ++src;
      ++col;
      if (col >= width) {
        col = 0;
        next_row();
        flush_cache();
      }
    } else {
      VP8LSetError(state, kMalformed);
      return false;
    }
  }
  // Reached by the breaks above as well as by a normal finish. When the input ran out, the rows
  // since the last batch are not handed over.
  if (VP8LIsEndOfStream(reader)) {
    reader->ended = 1;
    VP8LSetError(state, kMalformed);
    return false;
  }
  // Hands over the rows since the last full batch. A copy may have carried row beyond end_row,
  // hence the limit.
  if (handler != nullptr) handler(state, row < end_row ? row : end_row);
  state->status = kSuccess;
  state->last_pixel = static_cast<int32_t>(src - data);
  return true;
}

// Palette entries 1..n-1 are coded as differences from the previous entry; entries past the
// palette are transparent black.
bool ExpandColorMap(int colors, InverseTransformStep* step) {
  // Bits 0, 1, 2 and 3 give 256, 16, 4 and 2 entries, one for each index that fits in a packed
  // pixel, so an index past the coded palette still reads memory inside the table.
  const int final_colors = 1 << (8 >> step->bits);
  auto* expanded =
      static_cast<uint32_t*>(WebPSafeMalloc(static_cast<uint64_t>(final_colors), sizeof(uint32_t)));
  // The coded palette stays in step->data on failure, where VP8LClear frees it.
  if (expanded == nullptr) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(step->data);
  auto* out = reinterpret_cast<uint8_t*>(expanded);
  expanded[0] = step->data[0];
  int i = 4;
  // Each channel adds up on its own modulo 256: a previous byte of 250 and a difference of 10 give
  // 4.
  for (; i < 4 * colors; ++i) out[i] = static_cast<uint8_t>(data[i] + out[i - 4]);
  for (; i < 4 * final_colors; ++i) out[i] = 0;
  WebPSafeFree(step->data);
  step->data = expanded;
  return true;
}

bool ReadTransform(int* xsize, int ysize, LosslessDecodeState* state) {
  LosslessBitWindow* reader = &state->reader;
  const auto type = static_cast<InverseTransformKind>(VP8LReadBits(reader, kTransformTypeBits));
  if (state->transforms_seen & (1u << type)) return false;  // each transform at most once
  state->transforms_seen |= 1u << type;
  // The step is counted before its data is read, with a null pointer at first, so VP8LClear also
  // finds a step whose data failed to decode. A two-bit type used at most once keeps the count at
  // four or less.
  InverseTransformStep* step = &state->transforms[state->transform_count++];
  *step = InverseTransformStep{type, 0, *xsize, ysize, nullptr};
  switch (type) {
  case kPredictorTransform:
  case kColorTransform:
    // Blocks are 4 to 512 pixels wide and high, as bits runs from 2 to 9.
    step->bits = static_cast<int>(VP8LReadBits(reader, 3)) + 2;
    return DecodeImageStream(VP8LSubSampleSize(step->xsize, step->bits),
                             VP8LSubSampleSize(step->ysize, step->bits), false, state,
                             &step->data) != 0;
  case kColorIndexing: {
    const int colors = static_cast<int>(VP8LReadBits(reader, 8)) + 1;
    // Small palettes pack several indices into one pixel. With 3 or 4 colors bits is 2, four
    // indices share a pixel, and a picture 100 wide is coded 25 wide; step->xsize keeps the 100
    // for unpacking.
    step->bits = colors > 16 ? 0 : colors > 4 ? 1 : colors > 2 ? 2 : 3;
    *xsize = VP8LSubSampleSize(step->xsize, step->bits);
    if (!DecodeImageStream(colors, 1, false, state, &step->data)) return false;
    if (!ExpandColorMap(colors, step)) {
      VP8LSetError(state, kNoMemory);
      return false;
    }
    return true;
  }
  case kSubtractGreen:
    return true;
  }
  return false;
}

// Reads the optional group image, then the codes of the groups. The group fields stay in locals
// until everything has succeeded, because the nested DecodeImageStream uses state->codes for its
// own codes and clears it afterwards.
bool ReadPrefixCodes(LosslessDecodeState* state, int xsize, int ysize, int cache_bits,
                     bool level0) {
  LosslessBitWindow* reader = &state->reader;
  PrefixCodeSet* codes = &state->codes;
  uint32_t* group_image = nullptr;
  int* remap = nullptr;
  int group_count = 1;
  int max_groups = 1;
  int group_bits = 0;
  bool ok = false;
  PrefixCodeGroup* groups = nullptr;
  // The loop runs once; break leads to the shared cleanup below.
  do {
    if (level0 && VP8LReadBits(reader, 1)) {
      group_bits = static_cast<int>(VP8LReadBits(reader, 3)) + 2;
      const int group_xsize = VP8LSubSampleSize(xsize, group_bits);
      const int group_ysize = VP8LSubSampleSize(ysize, group_bits);
      const int64_t group_pixels = static_cast<int64_t>(group_xsize) * group_ysize;
      if (!DecodeImageStream(group_xsize, group_ysize, false, state, &group_image)) break;
      for (int64_t i = 0; i < group_pixels; ++i) {
        // The group number is in the red and green bytes: pixel 0xFF012C00 names group 300.
        const uint32_t group = (group_image[i] >> 8) & 0xFFFF;
        group_image[i] = group;
        if (static_cast<int>(group) >= max_groups) max_groups = static_cast<int>(group) + 1;
      }
      // Group numbers can be large and sparse. Numbers 5, 900, 5 become 0, 1, 0 with group_count
      // 2, while max_groups stays 901 and goes to ReadHuffmanCodesHelper together with remap.
      if (max_groups > kGroupRemapThreshold || max_groups > static_cast<int64_t>(xsize) * ysize) {
        // Renumber densely in raster order of first use, so that only used groups get tables.
        remap = static_cast<int*>(WebPSafeMalloc(static_cast<uint64_t>(max_groups), sizeof(int)));
        if (remap == nullptr) {
          VP8LSetError(state, kNoMemory);
          break;
        }
        // Setting every byte to 0xFF makes each int -1, the mark of a group not seen yet.
        std::memset(remap, 0xFF, static_cast<size_t>(max_groups) * sizeof(int));
        group_count = 0;
        for (int64_t i = 0; i < group_pixels; ++i) {
          int& number = remap[group_image[i]];
          if (number == -1) number = group_count++;
          group_image[i] = static_cast<uint32_t>(number);
        }
      } else {
        group_count = max_groups;
      }
    }
    // Reads past the input give zeros, so no tables are built once the reader has ended.
    if (reader->ended) break;
    if (!ReadHuffmanCodesHelper(cache_bits, group_count, max_groups, remap, state, &codes->tables,
                                &groups)) {
      break;
    }
    ok = true;
  } while (false);
  WebPSafeFree(remap);
  if (!ok) {
    WebPSafeFree(group_image);
    return false;
  }
  codes->group_bits = group_bits;
  codes->group_image = group_image;
  codes->group_count = group_count;
  codes->groups = groups;
  return true;
}

// With level0 this reads only the headers and leaves the codes in the state for the data stage,
// without touching decoded. Otherwise it decodes the whole small image, and the caller owns the
// buffer returned in *decoded. On failure it returns 0 with the status set and the codes cleared.
int DecodeImageStream(int xsize, int ysize, bool level0, LosslessDecodeState* state,
                      uint32_t** decoded) {
  LosslessBitWindow* reader = &state->reader;
  PrefixCodeSet* codes = &state->codes;
  int coded_xsize = xsize;
  uint32_t* data = nullptr;
  int cache_bits = 0;
  bool ok = true;
  if (level0) {
    while (ok && VP8LReadBits(reader, 1)) ok = ReadTransform(&coded_xsize, ysize, state);
  }
  if (ok && VP8LReadBits(reader, 1)) {
    cache_bits = static_cast<int>(VP8LReadBits(reader, kColorCacheBitsBits));
    // A color cache that is announced must have between 1 and kMaxCacheBits bits; the 4-bit field
    // could also hold 0 or values that are too large.
    ok = cache_bits >= 1 && cache_bits <= kMaxCacheBits;
  }
  ok = ok && ReadPrefixCodes(state, coded_xsize, ysize, cache_bits, level0);
  // A more exact status set deeper down, such as kNoMemory, survives, since VP8LSetError keeps the
  // first error.
  if (!ok) VP8LSetError(state, kMalformed);
  if (ok && cache_bits > 0) {
    codes->color_cache_size = 1 << cache_bits;
    if (!VP8LColorCacheInit(&codes->color_cache, cache_bits)) {
      VP8LSetError(state, kNoMemory);
      ok = false;
    }
  } else {
    codes->color_cache_size = 0;
  }
  if (ok) {
    // The group width and mask must be set before DecodeImageData looks up the first group.
    UpdateDecoder(state, coded_xsize, ysize);
    if (level0) {
      state->phase = kPhaseHeaders;
      return 1;
    }
    data = static_cast<uint32_t*>(
        WebPSafeMalloc(static_cast<uint64_t>(coded_xsize) * ysize, sizeof(uint32_t)));
    if (data == nullptr) {
      VP8LSetError(state, kNoMemory);
      ok = false;
    }
  }
  if (ok) ok = DecodeImageData(state, data, coded_xsize, ysize, ysize, nullptr) && !reader->ended;
  if (!ok) {
    WebPSafeFree(data);
    ClearMetadata(codes);
    return 0;
  }
  *decoded = data;
  // The next image, be it another small one or the picture itself, must start at its first pixel.
  state->last_pixel = 0;
  // Sub-image codes are not kept; the level above reads its own.
  ClearMetadata(codes);
  return 1;
}

// Inverse transforms of rows [last_row, last_row + rows) into the row cache, last-read first.
void ApplyInverseTransforms(LosslessDecodeState* state, int start_row, int rows,
                            const uint32_t* decoded) {
  const int end_row = start_row + rows;
  uint32_t* out = state->row_cache;
  if (state->transform_count == 0) {
    std::memcpy(out, decoded, static_cast<size_t>(state->width) * rows * sizeof(uint32_t));
    return;
  }
  const uint32_t* in = decoded;
  // The first pass reads the decoded pixels and the later ones work in place on the row cache. The
  // decoded pixels themselves stay as they are, because later copies still refer to them.
  for (int n = state->transform_count - 1; n >= 0; --n) {
    VP8LInverseTransform(&state->transforms[n], start_row, end_row, in, out);
    in = out;
  }
}

// Clips rows [y_start, y_end) to the crop window; false when nothing is left.
bool SetCropWindow(VP8Io* io, int y_start, int y_end, const uint8_t** in, int in_stride) {
  // With a crop from row 20 to 40, the batch 16 to 32 skips four rows and gives row_top 0 and
  // band_height 12.
  if (y_end > io->crop_y1) y_end = io->crop_y1;
  if (y_start < io->crop_y0) {
    *in += static_cast<int64_t>(io->crop_y0 - y_start) * in_stride;
    y_start = io->crop_y0;
  }
  if (y_start >= y_end) return false;
  *in += static_cast<int64_t>(io->crop_x0) * sizeof(uint32_t);
  // From here on, positions are relative to the crop window.
  io->row_top = y_start - io->crop_y0;
  io->band_width = io->crop_x1 - io->crop_x0;
  io->band_height = y_end - y_start;
  return true;
}

uint8_t* PackedRow(const OutputBuffer* target, int row) {
  return target->planes.packed.pixels + static_cast<int64_t>(row) * target->planes.packed.stride;
}

// One output row of 32-bit pixels into the planar target at row y.
void ConvertToYUVA(const uint32_t* src, int width, int y, const OutputBuffer* target) {
  const PlanarPixels& planar = target->planes.planar;
  WebPConvertARGBToY(src, planar.luma + static_cast<int64_t>(y) * planar.luma_stride, width);
  uint8_t* u = planar.chroma_u + static_cast<int64_t>(y >> 1) * planar.chroma_u_stride;
  uint8_t* v = planar.chroma_v + static_cast<int64_t>(y >> 1) * planar.chroma_v_stride;
  // Two rows share a chroma row: rows 6 and 7 both go to chroma row 3, and the last argument is 1
  // for the even row, the first of the pair.
  WebPConvertARGBToUV(src, u, v, width, !(y & 1));
  if (planar.alpha != nullptr) {
    // Byte 3 of a little-endian 32-bit pixel is its alpha. Only one row is passed, so the strides
    // of 0 do not matter.
    WebPExtractAlpha(reinterpret_cast<const uint8_t*>(src) + 3, 0, width, 1,
                     planar.alpha + static_cast<int64_t>(y) * planar.alpha_stride, 0);
  }
}

// Feeds rows through the rescaler (premultiplied, so that transparent pixels do not bleed into
// their neighbours) and writes every output row it completes; returns the count.
int EmitRescaledRows(LosslessDecodeState* state, const uint8_t* in, int in_stride, int rows) {
  RowScaler* scaler = state->scaler;
  const OutputBuffer* target = state->target;
  const bool packed = IsPackedLayout(target->layout);
  int rows_in = 0;
  int rows_out = 0;
  while (rows_in < rows) {
    // The rows lie in the state's own row cache, which the next batch overwrites, so they may be
    // changed in place.
    uint8_t* row_in = const_cast<uint8_t*>(in) + static_cast<int64_t>(rows_in) * in_stride;
    const int left = rows - rows_in;
    const int needed = WebPRescaleNeededLines(scaler, left);
    // Only the lines the scaler takes next are premultiplied, as rows left for a later turn would
    // otherwise be multiplied twice.
    WebPMultARGBRows(row_in, in_stride, scaler->in_width, needed, 0);
    rows_in += WebPRescalerImport(scaler, left, row_in, in_stride);
    while (WebPRescalerHasPendingOutput(scaler)) {
      WebPRescalerExportRow(scaler);
      auto* scaled = reinterpret_cast<uint32_t*>(scaler->out_next);
      // The final 1 reverses the premultiplication before the row is converted.
      WebPMultARGBRow(scaled, scaler->out_width, 1);
      // The caller adds the returned count to last_out_row only afterwards, so rows written in
      // this call are counted separately.
      const int y = state->last_out_row + rows_out;
      if (packed) {
        VP8LConvertFromBGRA(scaled, scaler->out_width, target->layout, PackedRow(target, y));
      } else {
        ConvertToYUVA(scaled, scaler->out_width, y, target);
      }
      ++rows_out;
    }
  }
  return rows_out;
}

// Row handler for pictures; row is one past the last decoded row. All rows go through the
// transforms, even those above the crop window, because prediction needs the row above.
void ProcessRows(LosslessDecodeState* state, int row) {
  const int rows = row - state->last_row;
  if (rows > 0) {
    ApplyInverseTransforms(state, state->last_row, rows,
                           state->pixel_memory +
                               static_cast<int64_t>(state->width) * state->last_row);
    VP8Io* io = state->io;
    // The row cache holds full-width rows once packed indices are expanded, so its stride comes
    // from io->width and not from the coded state->width.
    const int in_stride = io->width * static_cast<int>(sizeof(uint32_t));
    const uint8_t* in = reinterpret_cast<const uint8_t*>(state->row_cache);
    if (SetCropWindow(io, state->last_row, row, &in, in_stride)) {
      const OutputBuffer* target = state->target;
      if (io->scale) {
        state->last_out_row += EmitRescaledRows(state, in, in_stride, io->band_height);
      } else {
        for (int i = 0; i < io->band_height; ++i, in += in_stride) {
          const auto* pixels = reinterpret_cast<const uint32_t*>(in);
          if (IsPackedLayout(target->layout)) {
            VP8LConvertFromBGRA(pixels, io->band_width, target->layout,
                                PackedRow(target, state->last_out_row));
          } else {
            ConvertToYUVA(pixels, io->band_width, state->last_out_row, target);
          }
          ++state->last_out_row;
        }
      }
    }
  }
  // This advances even if the whole batch lay outside the crop window.
  state->last_row = row;
}

// One block holds the decoded pixels at their coded width, then one spare row and kRowCacheRows
// rows at output width. row_cache points into it, so only pixel_memory is ever freed.
bool AllocateInternalBuffers(LosslessDecodeState* state, int output_width) {
  const uint64_t pixels = static_cast<uint64_t>(state->width) * state->height;
  const uint64_t cache_top = static_cast<uint64_t>(output_width);
  const uint64_t cache = static_cast<uint64_t>(output_width) * kRowCacheRows;
  state->pixel_memory =
      static_cast<uint32_t*>(WebPSafeMalloc(pixels + cache_top + cache, sizeof(uint32_t)));
  if (state->pixel_memory == nullptr) return false;
  state->row_cache = state->pixel_memory + pixels + cache_top;
  return true;
}

bool AllocateRescaler(LosslessDecodeState* state, const VP8Io* io) {
  constexpr int kChannels = 4;
  const uint64_t out_width = static_cast<uint64_t>(io->scale_w);
  const uint64_t work_values = 2 * kChannels * out_width;
  // The block holds the scaler, its work values and one output row. For a scaled width of 100 that
  // is 800 work values and 100 pixels, 900 values of 32 bits.
  const uint64_t total = sizeof(RowScaler) + (work_values + out_width) * sizeof(uint32_t);
  state->scaler_memory = static_cast<uint8_t*>(WebPSafeMalloc(total, 1));
  if (state->scaler_memory == nullptr) return false;
  state->scaler = reinterpret_cast<RowScaler*>(state->scaler_memory);
  auto* work = reinterpret_cast<uint32_t*>(state->scaler_memory + sizeof(RowScaler));
  uint32_t* output_row = work + work_values;
  WebPRescalerInit(state->scaler, io->band_width, io->band_height,
                   reinterpret_cast<uint8_t*>(output_row), io->scale_w, io->scale_h, 0, kChannels,
                   work);
  return true;
}

// --- The alpha plane's lossless stream.

// Unfilters plane rows [first_row, last_row) in place, each predicted from the row above.
void UnfilterAlphaRows(AlphaPlaneDecoder* alpha, int first_row, int last_row, uint8_t* out,
                       int stride) {
  if (alpha->filter == kAlphaFilterNone) return;
  const uint8_t* prev_line = alpha->prev_row;
  const WebPUnfilterFunc unfilter = WebPUnfilters[alpha->filter];
  for (int y = first_row; y < last_row; ++y, out += stride) {
    unfilter(prev_line, out, out, stride);
    // Rows are restored in place, so the next one is predicted from the finished row. prev_row
    // carries this pointer into the plane across calls, and the output buffer must not move in
    // between.
    prev_line = out;
  }
  alpha->prev_row = prev_line;
}

// Row handler of the 32-bit path: the green byte of every pixel is the alpha value.
void ExtractAlphaRows(LosslessDecodeState* state, int last_row) {
  // For alpha, io->user is the AlphaPlaneDecoder set by VP8LDecodeAlphaHeader; for pictures it is
  // an OutputParams.
  auto* alpha = static_cast<AlphaPlaneDecoder*>(state->io->user);
  const int width = state->io->width;
  int cur_row = state->last_row;
  int num_rows = last_row - cur_row;
  const uint32_t* in = state->pixel_memory + static_cast<int64_t>(state->width) * cur_row;
  while (num_rows > 0) {
    // The row cache has room for no more than kRowCacheRows rows.
    const int rows = num_rows < kRowCacheRows ? num_rows : kRowCacheRows;
    ApplyInverseTransforms(state, cur_row, rows, in);
    uint8_t* const dst = alpha->output + static_cast<int64_t>(width) * cur_row;
    WebPExtractGreen(state->row_cache, dst, width * rows);
    UnfilterAlphaRows(alpha, cur_row, cur_row + rows, dst, width);
    num_rows -= rows;
    in += static_cast<int64_t>(rows) * state->width;
    cur_row += rows;
  }
  state->last_row = state->last_out_row = last_row;
}

// Row handler of the byte path: palette indices to alpha values. Rows above the crop window are
// skipped when the filter does not look upward.
void ExtractPalettedAlphaRows(LosslessDecodeState* state, int last_row) {
  auto* alpha = static_cast<AlphaPlaneDecoder*>(state->io->user);
  const VP8Io* io = state->io;
  const int top = (alpha->filter == kAlphaFilterNone || alpha->filter == kAlphaFilterHorizontal)
                      ? io->crop_y0
                      : state->last_row;
  // With crop_y0 at 40 and no upward filter, a call for rows 16 to 32 writes nothing, and the next
  // one, up to 48, starts at row 40.
  const int first_row = state->last_row < top ? top : state->last_row;
  if (last_row > first_row) {
    const int width = io->width;
    uint8_t* const out = alpha->output + static_cast<int64_t>(width) * first_row;
    // On this path pixel_memory holds one byte per coded pixel.
    const uint8_t* const in = reinterpret_cast<const uint8_t*>(state->pixel_memory) +
                              static_cast<int64_t>(state->width) * first_row;
    // The palette step is transforms[0] because eight_bit requires it to be the only transform.
    VP8LColorIndexInverseTransformAlpha(&state->transforms[0], first_row, last_row, in, out);
    UnfilterAlphaRows(alpha, first_row, last_row, out, width);
  }
  state->last_row = state->last_out_row = last_row;
}

// Copies forward one byte at a time, so overlapping ranges repeat: distance 1 and length 5 write
// the previous byte five times.
void CopyBlock8b(uint8_t* dst, int distance, int length) {
  const uint8_t* src = dst - distance;
  for (int i = 0; i < length; ++i) dst[i] = src[i];
}

// The 32-bit loop restricted to what palette-coded alpha holds: green symbols and copies.
bool DecodeAlphaData(LosslessDecodeState* state, uint8_t* data, int width, int height,
                     int last_row) {
  LosslessBitWindow* reader = &state->reader;
  const PrefixCodeSet* codes = &state->codes;
  int pos = state->last_pixel;
  int row = pos / width;
  int col = pos % width;
  const int end = width * height;
  const int last = width * last_row;
  const int mask = codes->group_mask;
  const PrefixCodeGroup* group = pos < last ? GroupAt(codes, col, row) : nullptr;
  bool ok = true;
  auto next_row = [&] {
    ++row;
    if (row <= last_row && row % kRowCacheRows == 0) ExtractPalettedAlphaRows(state, row);
  };
  while (!reader->ended && pos < last) {
    if ((col & mask) == 0) group = GroupAt(codes, col, row);
    VP8LFillBitWindow(reader);
    const int code = ReadSymbol(group->tables[kGreenCode], reader);
    // Red, blue and alpha are not read, because their codes take no bits here.
    if (code < kNumLiteralCodes) {
      data[pos] = static_cast<uint8_t>(code);
      ++pos;
      ++col;
      if (col >= width) {
        col = 0;
        next_row();
      }
    } else if (code < kLengthCodeLimit) {
      const int length = GetCopyValue(code - kNumLiteralCodes, reader);
      const int distance_symbol = ReadSymbol(group->tables[kDistanceCode], reader);
      VP8LFillBitWindow(reader);
      const int distance = PlaneCodeToDistance(width, GetCopyValue(distance_symbol, reader));
      if (pos < distance || end - pos < length) {
        ok = false;
        break;
      }
      CopyBlock8b(data + pos, distance, length);
      pos += length;
      col += length;
      while (col >= width) {
        col -= width;
        next_row();
      }
      if (pos < last && (col & mask) != 0) group = GroupAt(codes, col, row);
    } else {
      // Without a color cache, a symbol beyond the length codes has no meaning.
      ok = false;
      break;
    }
    reader->ended = VP8LIsEndOfStream(reader);
  }
  // Rows finished before the input ran out are still delivered; the error is set afterwards.
  if (ok) ExtractPalettedAlphaRows(state, row < last_row ? row : last_row);
  reader->ended = VP8LIsEndOfStream(reader);
  // Running out of input after the plane's last byte is not an error here.
  if (!ok || (reader->ended && pos < end)) {
    VP8LSetError(state, kMalformed);
    return false;
  }
  state->last_pixel = pos;
  return true;
}

// Palette-coded alpha with single-symbol red, blue and alpha codes and no cache needs one byte
// per pixel.
bool Is8bOptimizable(const LosslessDecodeState* state) {
  const PrefixCodeSet* codes = &state->codes;
  if (codes->color_cache_size > 0) return false;
  for (int i = 0; i < codes->group_count; ++i) {
    const PrefixCodeGroup& group = codes->groups[i];
    // A first entry of length 0 belongs to a code with one symbol, which takes no bits. Skipping
    // such codes therefore keeps DecodeAlphaData in step with the stream.
    if (group.tables[kRedCode][0].bits > 0) return false;
    if (group.tables[kBlueCode][0].bits > 0) return false;
    if (group.tables[kAlphaCode][0].bits > 0) return false;
  }
  return true;
}

}  // namespace

// Codes above 120 are plain distances plus 120, so 121 means the previous pixel. Lower codes name
// a neighbour: code 1 maps to 24, one row up in the same column, which is a distance of width. The
// code must be at least 1, as GetCopyValue ensures.
int PlaneCodeToDistance(int width, int code) {
  if (code > kDistanceMapCodes) return code - kDistanceMapCodes;
  const int plane = kCodeToPlane[code - 1];
  const int distance = (plane >> 4) * width + (8 - (plane & 0xF));
  // In very narrow images a neighbour up and to the right can give 0 or less: width 1 and code 4
  // give 1 - 1 = 0, which becomes 1.
  return distance >= 1 ? distance : 1;
}

void CopyBlock32b(uint32_t* dst, int distance, int length) {
  const uint32_t* src = dst - distance;
  // At this distance the ranges do not overlap, as memcpy requires. With distance 2 and length 5,
  // the loop below turns A B into A B followed by A B A B A.
  if (distance >= length) {
    std::memcpy(dst, src, static_cast<size_t>(length) * sizeof(uint32_t));
    return;
  }
  // Overlapping: the pattern of the last `distance` pixels repeats.
  for (int i = 0; i < length; ++i) dst[i] = src[i];
}

// Keeps the first error and returns 0, so that a caller can return the result directly as its own
// failure.
int VP8LSetError(LosslessDecodeState* state, DecodeStatus status) {
  if (state->status == kSuccess) state->status = status;
  return 0;
}

int VP8LCheckSignature(const uint8_t* data, size_t size) {
  // The header takes 5 bytes. The version is in the top 3 bits of byte 4, after 8 + 14 + 14 + 1 =
  // 37 bits.
  return size >= 5 && data[0] == kLosslessSignature && (data[4] >> 5) == 0;
}

// Uses a reader of its own, so no decoder state is needed. Each output pointer may be null, and
// none is written on failure.
int VP8LGetInfo(const uint8_t* data, size_t size, int* width, int* height, int* has_alpha) {
  if (data == nullptr || size < 5 || !VP8LCheckSignature(data, size)) return 0;
  LosslessBitWindow reader;
  VP8LInitBitReader(&reader, data, size);
  int w = 0, h = 0, alpha = 0;
  if (!ReadImageInfo(&reader, &w, &h, &alpha)) return 0;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (has_alpha != nullptr) *has_alpha = alpha;
  return 1;
}

LosslessDecodeState* VP8LNew() {
  // The zeroed memory gives the null pointers and zero counts that VP8LClear relies on. The caller
  // releases the state with VP8LDelete.
  auto* state = static_cast<LosslessDecodeState*>(WebPSafeCalloc(1, sizeof(LosslessDecodeState)));
  if (state == nullptr) return nullptr;
  state->status = kSuccess;
  state->phase = kPhaseSize;
  VP8LDspInit();
  return state;
}

int VP8LDecodeHeader(LosslessDecodeState* state, VP8Io* io) {
  if (state == nullptr) return 0;
  if (io == nullptr) return VP8LSetError(state, kBadArgument);
  state->io = io;
  state->status = kSuccess;
  VP8LInitBitReader(&state->reader, io->input, io->input_size);
  int width = 0, height = 0, has_alpha = 0;
  if (!ReadImageInfo(&state->reader, &width, &height, &has_alpha)) {
    VP8LSetError(state, kMalformed);
    // VP8LClear leaves the status alone, so the caller can still read why decoding failed.
    VP8LClear(state);
    return 0;
  }
  state->phase = kPhaseSize;
  // io keeps the picture's size, while state->width gets the coded width.
  io->width = width;
  io->height = height;
  if (!DecodeImageStream(width, height, true, state, nullptr)) {
    VP8LClear(state);
    return 0;
  }
  return 1;
}

int VP8LDecodeImage(LosslessDecodeState* state) {
  if (state == nullptr) return 0;
  VP8Io* io = state->io;
  auto* params = static_cast<OutputParams*>(io->user);
  bool ok = true;
  // The setup runs once, after the headers; in kPhaseData the buffers already exist.
  if (state->phase != kPhaseData) {
    state->target = params->target;
    const PixelLayout layout = state->target->layout;
    // This must come first, since the scale flag and sizes in io decide which buffers are needed.
    if (!WebPIoInitFromOptions(params->settings, io, kBGRA)) {
      VP8LSetError(state, kBadArgument);
      ok = false;
    } else if (!AllocateInternalBuffers(state, io->width) ||
               (io->scale && !AllocateRescaler(state, io))) {
      VP8LSetError(state, kNoMemory);
      ok = false;
    } else {
      if (io->scale || IsPremultipliedLayout(layout)) WebPInitAlphaProcessing();
      if (!IsPackedLayout(layout)) {
        WebPInitConvertARGBToYUV();
        if (state->target->planes.planar.alpha != nullptr) WebPInitAlphaProcessing();
      }
      state->phase = kPhaseData;
    }
  }
  // Rows below the crop window are not asked for, so decoding stops at crop_y1.
  ok = ok && DecodeImageData(state, state->pixel_memory, state->width, state->height, io->crop_y1,
                             ProcessRows);
  if (!ok) {
    VP8LClear(state);
    return 0;
  }
  params->last_row = state->last_out_row;
  return 1;
}

// The alpha stream has no signature or size of its own, so both dimensions come from the alpha
// decoder. The new state passes to alpha->lossless only on success and is deleted otherwise.
DecodeStatus VP8LDecodeAlphaHeader(AlphaPlaneDecoder* alpha, const uint8_t* data,
                                   size_t data_size) {
  LosslessDecodeState* state = VP8LNew();
  if (state == nullptr) return kNoMemory;
  state->width = alpha->width;
  state->height = alpha->height;
  state->io = &alpha->io;
  state->io->user = alpha;
  state->io->width = alpha->width;
  state->io->height = alpha->height;
  state->status = kSuccess;
  VP8LInitBitReader(&state->reader, data, data_size);
  bool ok = DecodeImageStream(alpha->width, alpha->height, true, state, nullptr) != 0;
  if (ok) {
    alpha->eight_bit = state->transform_count == 1 && state->transforms[0].type == kColorIndexing &&
                       Is8bOptimizable(state);
    if (alpha->eight_bit) {
      // The byte path needs no row cache, because palette values are written straight into the
      // output plane.
      const uint64_t bytes = static_cast<uint64_t>(state->width) * state->height;
      state->pixel_memory = static_cast<uint32_t*>(WebPSafeMalloc(bytes, 1));
      ok = state->pixel_memory != nullptr;
    } else {
      ok = AllocateInternalBuffers(state, alpha->width);
    }
    if (!ok) VP8LSetError(state, kNoMemory);
  }
  if (!ok) {
    // The status must be read before VP8LDelete frees the state.
    const DecodeStatus status = state->status == kSuccess ? kMalformed : state->status;
    VP8LDelete(state);
    return status;
  }
  alpha->lossless = state;
  return kSuccess;
}

int VP8LDecodeAlphaImageStream(AlphaPlaneDecoder* alpha, int last_row) {
  LosslessDecodeState* state = alpha->lossless;
  // Rows already delivered need no work; otherwise decoding goes on from last_pixel.
  if (state->last_row >= last_row) return 1;
  if (alpha->eight_bit) {
    return DecodeAlphaData(state, reinterpret_cast<uint8_t*>(state->pixel_memory), state->width,
                           state->height, last_row);
  }
  WebPInitAlphaProcessing();
  return DecodeImageData(state, state->pixel_memory, state->width, state->height, last_row,
                         ExtractAlphaRows);
}

// Frees everything the state owns but not the state itself. Pointers and counts are reset, so
// VP8LDelete can run this again after a failed decode.
void VP8LClear(LosslessDecodeState* state) {
  if (state == nullptr) return;
  ClearMetadata(&state->codes);
  WebPSafeFree(state->pixel_memory);
  state->pixel_memory = nullptr;
  state->row_cache = nullptr;
  for (int i = 0; i < state->transform_count; ++i) {
    WebPSafeFree(state->transforms[i].data);
    state->transforms[i].data = nullptr;
  }
  state->transform_count = 0;
  state->transforms_seen = 0;
  WebPSafeFree(state->scaler_memory);
  state->scaler_memory = nullptr;
  // The scaler lies inside scaler_memory and is gone with it.
  state->scaler = nullptr;
  state->target = nullptr;
}

void VP8LDelete(LosslessDecodeState* state) {
  if (state == nullptr) return;
  VP8LClear(state);
  WebPSafeFree(state);
}

}  // namespace kvt_webp
