/*
 * Undoes the four lossless image transforms on batches of rows and writes the resulting ARGB words
 * as bytes of a packed layout. VP8LDspInit has to run first, because VP8LInverseTransform,
 * VP8LColorIndexInverseTransformAlpha and VP8LConvertFromBGRA dispatch through the global function
 * pointers it fills. Rows lie one after another without padding, and input and output pointers
 * refer to the first row of the batch, not of the image. The predictor transform also carries
 * state between batches: it reads the row just before its output, where the preceding batch left a
 * copy of its last row.
 */
#include "codecs/webp/lossless_kernels.h"

#include "codecs/webp/alpha_processing.h"
#include "codecs/webp/cpu.h"

#include <cstdlib>
#include <cstring>

namespace kvt_webp {

// These tables and the pointers below are null until VP8LDspInit has run, so nothing may be called
// through them earlier.
VP8LPredictorFunc VP8LPredictors[16];
VP8LPredictorAddSubFunc VP8LPredictorsAdd[16];
VP8LPredictorAddSubFunc VP8LPredictorsAdd_C[16];
void (*VP8LAddGreenToBlueAndRed)(const uint32_t*, int, uint32_t*);
void (*VP8LTransformColorInverse)(const VP8LMultipliers*, const uint32_t*, int, uint32_t*);
void (*VP8LMapColor32b)(const uint32_t*, const uint32_t*, uint32_t*, int, int, int);
void (*VP8LMapColor8b)(const uint8_t*, const uint32_t*, uint8_t*, int, int, int);
void (*VP8LConvertBGRAToRGB)(const uint32_t*, int, uint8_t*);
void (*VP8LConvertBGRAToRGBA)(const uint32_t*, int, uint8_t*);
void (*VP8LConvertBGRAToBGR)(const uint32_t*, int, uint8_t*);
void (*VP8LConvertBGRAToRGBA4444)(const uint32_t*, int, uint8_t*);
void (*VP8LConvertBGRAToRGB565)(const uint32_t*, int, uint8_t*);

namespace {

// Per-channel sum modulo 256.
uint32_t AddPixels(uint32_t a, uint32_t b) {
  // The channels are added in two alternating pairs, which leaves an empty byte above each one to
  // catch its carry. The masks then drop the carries: blue 0xFF + 0x02 gives 0x101, kept as 0x01,
  // and green is untouched. One plain 32-bit addition would let it spill into the next channel.
  const uint32_t alpha_and_green = (a & 0xFF00FF00u) + (b & 0xFF00FF00u);
  const uint32_t red_and_blue = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
  return (alpha_and_green & 0xFF00FF00u) | (red_and_blue & 0x00FF00FFu);
}

// Per-channel floor of the mean.
uint32_t Average2(uint32_t a, uint32_t b) {
  // Uses a + b = 2 * (a & b) + (a ^ b), so the sum never needs a ninth bit. The 0x7F mask removes
  // the bit that the shift moves in from the channel above. For 5 and 8: (13 >> 1) + 0 = 6.
  return (((a ^ b) >> 1) & 0x7F7F7F7Fu) + (a & b);
}

// Returns a signed int so that callers can subtract channels and get negative differences.
int Channel(uint32_t pixel, int shift) {
  return static_cast<int>((pixel >> shift) & 0xFF);
}

int Clip255(int value) {
  return value < 0 ? 0 : value > 255 ? 255 : value;
}

// Computes c0 + c1 - c2 for each channel, which can range from -255 to 510 before clamping: 250 +
// 250 - 200 = 300 becomes 255. Clamping differs from AddPixels, which wraps.
uint32_t ClampedAddSubtractFull(uint32_t c0, uint32_t c1, uint32_t c2) {
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    result |=
        static_cast<uint32_t>(Clip255(Channel(c0, shift) + Channel(c1, shift) - Channel(c2, shift)))
        << shift;
  }
  return result;
}

uint32_t ClampedAddSubtractHalf(uint32_t c0, uint32_t c1, uint32_t c2) {
  const uint32_t average = Average2(c0, c1);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = Channel(average, shift);
    // The division must round toward zero. With average 10 and c2 13, -3 / 2 is -1 and the result
    // 9; an arithmetic shift would give -2 and 8, and the error would spread to each pixel
    // predicted from this one.
    result |= static_cast<uint32_t>(Clip255(a + (a - Channel(c2, shift)) / 2)) << shift;
  }
  return result;
}

// T when the left pixel differs more from the top-left than the top pixel does (summed over
// the channels), otherwise L.
uint32_t Select(uint32_t top, uint32_t left, uint32_t top_left) {
  int score = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    score += std::abs(Channel(left, shift) - Channel(top_left, shift)) -
             std::abs(Channel(top, shift) - Channel(top_left, shift));
  }
  // A positive score means that left is farther from the top-left pixel, and then left is
  // returned; a tie goes to top. With top-left 10, left 12 and top 20 in one channel, the score is
  // 2 - 10 = -8 and top is chosen.
  return score <= 0 ? top : left;
}

// The predictors take a pointer to the left pixel and one to the pixel directly above, from which
// top[-1] and top[1] reach the diagonal neighbours. This one reads neither, so both may be
// invalid.
uint32_t VP8LPredictor0_C(const uint32_t*, const uint32_t*) {
  return 0xFF000000u;
}
// Does not touch the row above, which is what lets the first image row pass a null pointer for it.
uint32_t VP8LPredictor1_C(const uint32_t* left, const uint32_t*) {
  return *left;
}
uint32_t VP8LPredictor2_C(const uint32_t*, const uint32_t* top) {
  return top[0];
}
uint32_t VP8LPredictor3_C(const uint32_t*, const uint32_t* top) {
  // For the last pixel of a row, top[1] lies past the end of the row above. As rows are
  // contiguous, that is the first pixel of the current row, which is already decoded.
  return top[1];
}
uint32_t VP8LPredictor4_C(const uint32_t*, const uint32_t* top) {
  return top[-1];
}
uint32_t VP8LPredictor5_C(const uint32_t* left, const uint32_t* top) {
  // The nesting sets the weights: the pixel above counts for half, left and top-right for a
  // quarter each. With 0 for those two and 10 above, the result is 5.
  return Average2(Average2(*left, top[1]), top[0]);
}
uint32_t VP8LPredictor6_C(const uint32_t* left, const uint32_t* top) {
  return Average2(*left, top[-1]);
}
uint32_t VP8LPredictor7_C(const uint32_t* left, const uint32_t* top) {
  return Average2(*left, top[0]);
}
uint32_t VP8LPredictor8_C(const uint32_t*, const uint32_t* top) {
  return Average2(top[-1], top[0]);
}
uint32_t VP8LPredictor9_C(const uint32_t*, const uint32_t* top) {
  return Average2(top[0], top[1]);
}
uint32_t VP8LPredictor10_C(const uint32_t* left, const uint32_t* top) {
  // Each of the three averages rounds down, so this is not the floor of the four-pixel mean: left
  // 1, top-left 0, top 1 and top-right 2 give avg(0, 1) = 0, although their mean is 1.
  return Average2(Average2(*left, top[-1]), Average2(top[0], top[1]));
}
uint32_t VP8LPredictor11_C(const uint32_t* left, const uint32_t* top) {
  return Select(top[0], *left, top[-1]);
}
uint32_t VP8LPredictor12_C(const uint32_t* left, const uint32_t* top) {
  return ClampedAddSubtractFull(*left, top[0], top[-1]);
}
uint32_t VP8LPredictor13_C(const uint32_t* left, const uint32_t* top) {
  return ClampedAddSubtractHalf(*left, top[0], top[-1]);
}

// Adds the residuals in `in` to predictions made from finished pixels. The left neighbour is the
// output of the previous step, so the loop must run in ascending order, and a predictor that reads
// left needs a valid pixel before `out`. A null `upper` is allowed only for predictors that ignore
// the row above. Working in place is possible because in[x] is read before out[x] is written.
template <VP8LPredictorFunc kPredictor>
void PredictorAddRow(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  for (int x = 0; x < count; ++x) {
    out[x] = AddPixels(in[x], kPredictor(&out[x - 1], upper == nullptr ? nullptr : upper + x));
  }
}

// The add forms the tables hold; each inlines its predictor into the row loop.
void PredictorAdd0_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor0_C>(in, upper, count, out);
}
void PredictorAdd1_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor1_C>(in, upper, count, out);
}
void PredictorAdd2_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor2_C>(in, upper, count, out);
}
void PredictorAdd3_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor3_C>(in, upper, count, out);
}
void PredictorAdd4_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor4_C>(in, upper, count, out);
}
void PredictorAdd5_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor5_C>(in, upper, count, out);
}
void PredictorAdd6_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor6_C>(in, upper, count, out);
}
void PredictorAdd7_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor7_C>(in, upper, count, out);
}
void PredictorAdd8_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor8_C>(in, upper, count, out);
}
void PredictorAdd9_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor9_C>(in, upper, count, out);
}
void PredictorAdd10_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor10_C>(in, upper, count, out);
}
void PredictorAdd11_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor11_C>(in, upper, count, out);
}
void PredictorAdd12_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor12_C>(in, upper, count, out);
}
void PredictorAdd13_C(const uint32_t* in, const uint32_t* upper, int count, uint32_t* out) {
  PredictorAddRow<VP8LPredictor13_C>(in, upper, count, out);
}

void VP8LAddGreenToBlueAndRed_C(const uint32_t* in, int count, uint32_t* out) {
  for (int i = 0; i < count; ++i) {
    const uint32_t argb = in[i];
    const uint32_t green = (argb >> 8) & 0xFF;
    uint32_t red_blue = argb & 0x00FF00FFu;
    // Adds green to red and blue in one operation; each sum is at most 510, and its carry lands in
    // a byte that the mask below clears. 0xFFF02005 becomes 0xFF102025: red 0xF0 + 0x20 wraps to
    // 0x10 and blue 0x05 + 0x20 is 0x25.
    red_blue += (green << 16) | green;
    out[i] = (argb & 0xFF00FF00u) | (red_blue & 0x00FF00FFu);
  }
}

// Both factors are signed and the multiplier counts in 1/32 steps: 16 * 10 >> 5 = 5. The shift
// rounds down, so -1 * 1 gives -1, not 0.
int ColorTransformDelta(int8_t multiplier, int8_t color) {
  return (multiplier * color) >> 5;
}

void VP8LTransformColorInverse_C(const VP8LMultipliers* m, const uint32_t* in, int count,
                                 uint32_t* out) {
  for (int i = 0; i < count; ++i) {
    const uint32_t argb = in[i];
    const auto green = static_cast<int8_t>(argb >> 8);
    int red = static_cast<int>((argb >> 16) & 0xFF);
    int blue = static_cast<int>(argb & 0xFF);
    red += ColorTransformDelta(static_cast<int8_t>(m->green_to_red), green);
    red &= 0xFF;
    blue += ColorTransformDelta(static_cast<int8_t>(m->green_to_blue), green);
    // Uses the red that has just been corrected and wrapped, so red has to be finished first. With
    // red 0xF0 and green and green_to_red both 32, the delta is 32 and red becomes 0x10; this line
    // then sees 16, not the stored 0xF0.
    blue += ColorTransformDelta(static_cast<int8_t>(m->red_to_blue), static_cast<int8_t>(red));
    blue &= 0xFF;
    out[i] = (argb & 0xFF00FF00u) | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(blue);
  }
}

// The index is the green byte of each word. It is not compared with a palette size here, so the
// palette must reach the largest index present. One word gives one word, so `in` and `out` may be
// the same buffer.
void MapARGB_C(const uint32_t* in, const uint32_t* palette, uint32_t* out, int y_start, int y_end,
               int width) {
  for (int y = y_start; y < y_end; ++y) {
    for (int x = 0; x < width; ++x) *out++ = palette[(*in++ >> 8) & 0xFF];
  }
}

// Same mapping for single-byte indices; the value kept is the green byte of the palette entry.
void MapAlpha_C(const uint8_t* in, const uint32_t* palette, uint8_t* out, int y_start, int y_end,
                int width) {
  for (int y = y_start; y < y_end; ++y) {
    for (int x = 0; x < width; ++x) *out++ = static_cast<uint8_t>(palette[*in++] >> 8);
  }
}

// Alpha is in the top byte of each word and blue in the lowest. The bytes are taken by shifts, so
// the result does not depend on the machine's byte order.
void VP8LConvertBGRAToRGB_C(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 3) {
    out[0] = static_cast<uint8_t>(in[i] >> 16);
    out[1] = static_cast<uint8_t>(in[i] >> 8);
    out[2] = static_cast<uint8_t>(in[i]);
  }
}

void VP8LConvertBGRAToRGBA_C(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 4) {
    out[0] = static_cast<uint8_t>(in[i] >> 16);
    out[1] = static_cast<uint8_t>(in[i] >> 8);
    out[2] = static_cast<uint8_t>(in[i]);
    out[3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

void VP8LConvertBGRAToBGR_C(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 3) {
    out[0] = static_cast<uint8_t>(in[i]);
    out[1] = static_cast<uint8_t>(in[i] >> 8);
    out[2] = static_cast<uint8_t>(in[i] >> 16);
  }
}

// Keeps the high four bits of each channel, red and green in the first byte, blue and alpha in the
// second. 0xFF378012 gives 0x38, 0x1F.
void VP8LConvertBGRAToRGBA4444_C(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 2) {
    const uint32_t argb = in[i];
    out[0] = static_cast<uint8_t>(((argb >> 16) & 0xF0) | ((argb >> 12) & 0x0F));
    out[1] = static_cast<uint8_t>((argb & 0xF0) | ((argb >> 28) & 0x0F));
  }
}

// Red and blue keep five bits and green six, split three and three over the two bytes with the
// high part first. Red 0x37, green 0x9C and blue 0x12 give 0x34, 0xE2.
void VP8LConvertBGRAToRGB565_C(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 2) {
    const uint32_t argb = in[i];
    const uint32_t red = (argb >> 16) & 0xFF, green = (argb >> 8) & 0xFF, blue = argb & 0xFF;
    out[0] = static_cast<uint8_t>((red & 0xF8) | (green >> 5));
    out[1] = static_cast<uint8_t>(((green << 3) & 0xE0) | (blue >> 3));
  }
}

void ConvertToBGRA(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 4) {
    out[0] = static_cast<uint8_t>(in[i]);
    out[1] = static_cast<uint8_t>(in[i] >> 8);
    out[2] = static_cast<uint8_t>(in[i] >> 16);
    out[3] = static_cast<uint8_t>(in[i] >> 24);
  }
}

void ConvertToARGB(const uint32_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; ++i, out += 4) {
    out[0] = static_cast<uint8_t>(in[i] >> 24);
    out[1] = static_cast<uint8_t>(in[i] >> 16);
    out[2] = static_cast<uint8_t>(in[i] >> 8);
    out[3] = static_cast<uint8_t>(in[i]);
  }
}

void FillLosslessKernels() {
  static constexpr VP8LPredictorFunc kPredictors[16] = {
      VP8LPredictor0_C,  VP8LPredictor1_C,  VP8LPredictor2_C,  VP8LPredictor3_C,  VP8LPredictor4_C,
      VP8LPredictor5_C,  VP8LPredictor6_C,  VP8LPredictor7_C,  VP8LPredictor8_C,  VP8LPredictor9_C,
      VP8LPredictor10_C, VP8LPredictor11_C, VP8LPredictor12_C, VP8LPredictor13_C, VP8LPredictor0_C,
      VP8LPredictor0_C};  // 14 and 15 are undefined: black
  static constexpr VP8LPredictorAddSubFunc kPredictorsAdd[16] = {
      PredictorAdd0_C,  PredictorAdd1_C,  PredictorAdd2_C,  PredictorAdd3_C,
      PredictorAdd4_C,  PredictorAdd5_C,  PredictorAdd6_C,  PredictorAdd7_C,
      PredictorAdd8_C,  PredictorAdd9_C,  PredictorAdd10_C, PredictorAdd11_C,
      PredictorAdd12_C, PredictorAdd13_C, PredictorAdd0_C,  PredictorAdd0_C};
  // All 16 slots are filled because the predictor transform indexes the table with a four-bit
  // value taken straight from the stream.
  for (int mode = 0; mode < 16; ++mode) {
    VP8LPredictors[mode] = kPredictors[mode];
    VP8LPredictorsAdd[mode] = kPredictorsAdd[mode];
    VP8LPredictorsAdd_C[mode] = kPredictorsAdd[mode];
  }
  VP8LAddGreenToBlueAndRed = VP8LAddGreenToBlueAndRed_C;
  VP8LTransformColorInverse = VP8LTransformColorInverse_C;
  VP8LMapColor32b = MapARGB_C;
  VP8LMapColor8b = MapAlpha_C;
  VP8LConvertBGRAToRGB = VP8LConvertBGRAToRGB_C;
  VP8LConvertBGRAToRGBA = VP8LConvertBGRAToRGBA_C;
  VP8LConvertBGRAToBGR = VP8LConvertBGRAToBGR_C;
  VP8LConvertBGRAToRGBA4444 = VP8LConvertBGRAToRGBA4444_C;
  VP8LConvertBGRAToRGB565 = VP8LConvertBGRAToRGB565_C;
}

KernelTableSetup g_lossless_setup;

// Rebuilds rows y_start to y_end - 1 from their residuals. For a batch that does not begin at row
// 0, the finished row y_start - 1 must already be at out - width.
void PredictorInverseTransform(const InverseTransformStep* step, int y_start, int y_end,
                               const uint32_t* in, uint32_t* out) {
  const int width = step->xsize;
  if (y_start == 0) {
    // The first row has no row above: black for its first pixel, the left pixel for the rest.
    VP8LPredictorsAdd[0](in, nullptr, 1, out);
    // For an image one pixel wide the count is 0 and nothing is read or written.
    VP8LPredictorsAdd[1](in + 1, nullptr, width - 1, out + 1);
    in += width;
    out += width;
    // From here on the row above is at out - width for each row, the one just finished included.
    ++y_start;
  }
  const int tile_width = 1 << step->bits;
  const int mask = tile_width - 1;
  const int tiles_per_row = VP8LSubSampleSize(width, step->bits);
  // Starts at the tile row that contains y_start, so a batch may begin in the middle of a tile.
  const uint32_t* modes_row =
      step->data + static_cast<int64_t>(y_start >> step->bits) * tiles_per_row;
  for (int y = y_start; y < y_end;) {
    const uint32_t* mode = modes_row;
    // The first pixel of a row has no left neighbour, so it is predicted from the pixel above
    // whatever mode its tile has.
    VP8LPredictorsAdd[2](in, out - width, 1, out);
    for (int x = 1; x < width;) {
      const VP8LPredictorAddSubFunc add = VP8LPredictorsAdd[((*mode++) >> 8) & 0xF];
      // Rounds x down to its tile's start before adding the tile width, since the first run starts
      // at 1. With width 10 and tiles of 4 the runs end at 4, 8 and 12, the last cut to 10, so
      // they hold 3, 4 and 2 pixels.
      int x_end = (x & ~mask) + tile_width;
      if (x_end > width) x_end = width;
      add(in + x, out + x - width, x_end - x, out + x);
      x = x_end;
    }
    in += width;
    out += width;
    ++y;
    // Rows of the same tile reuse their modes; the pointer advances only once y reaches a multiple
    // of the tile height.
    if ((y & mask) == 0) modes_row += tiles_per_row;
  }
}

void ColorSpaceInverseTransform(const InverseTransformStep* step, int y_start, int y_end,
                                const uint32_t* src, uint32_t* dst) {
  const int width = step->xsize;
  const int tile_width = 1 << step->bits;
  const int mask = tile_width - 1;
  const int tiles_per_row = VP8LSubSampleSize(width, step->bits);
  const uint32_t* row_codes =
      step->data + static_cast<int64_t>(y_start >> step->bits) * tiles_per_row;
  for (int y = y_start; y < y_end;) {
    const uint32_t* code = row_codes;
    for (int x = 0; x < width; x += tile_width) {
      // The multipliers are packed from the lowest byte up in the field order of VP8LMultipliers;
      // the top byte is ignored.
      const VP8LMultipliers m = {static_cast<uint8_t>(*code), static_cast<uint8_t>(*code >> 8),
                                 static_cast<uint8_t>(*code >> 16)};
      ++code;
      // The last tile of a row may stick out beyond the image: width 10 with tiles of 4 leaves 2
      // pixels for it.
      const int count = width - x < tile_width ? width - x : tile_width;
      VP8LTransformColorInverse(&m, src, count, dst);
      src += count;
      dst += count;
    }
    ++y;
    if ((y & mask) == 0) row_codes += tiles_per_row;
  }
}

// Expands elements that hold several palette indices each. With bits 1, 2 or 3 an index takes 4, 2
// or 1 bits and an element covers 2, 4 or 8 pixels; callers handle bits 0 separately. The two
// function arguments adapt the loop to words with the index in green and to plain alpha bytes.
template <typename Pixel, typename Lookup>
void ColorIndexInverse(const InverseTransformStep* step, int y_start, int y_end, const Pixel* src,
                       Pixel* dst, Lookup lookup, uint32_t (*index_of)(Pixel)) {
  const int bits_per_index = 8 >> step->bits;
  const int width = step->xsize;
  const int count_mask = (1 << step->bits) - 1;
  const uint32_t index_mask = (1u << bits_per_index) - 1;
  for (int y = y_start; y < y_end; ++y) {
    // Each row starts with a fresh element, so leftover indices at a row's end are dropped: 10
    // pixels at 8 per element use two elements and only 2 bits of the second.
    uint32_t packed = 0;
    for (int x = 0; x < width; ++x) {
      // Indices are packed least significant bits first.
      if ((x & count_mask) == 0) packed = index_of(*src++);
      *dst++ = lookup(packed & index_mask);
      packed >>= bits_per_index;
    }
  }
}

}  // namespace

// Must come before the first use of the function pointers.
void VP8LDspInit() {
  g_lossless_setup.Run(&FillLosslessKernels);
}

// Applies one step to rows row_start to row_end - 1. For the predictor step, memory for one more
// row must exist before `out`, and successive batches must use the same `out`, since the saved row
// is placed relative to it.
void VP8LInverseTransform(const InverseTransformStep* step, int row_start, int row_end,
                          const uint32_t* in, uint32_t* out) {
  const int width = step->xsize;
  switch (step->type) {
  case kSubtractGreen:
    VP8LAddGreenToBlueAndRed(in, (row_end - row_start) * width, out);
    break;
  case kPredictorTransform:
    PredictorInverseTransform(step, row_start, row_end, in, out);
    // Saved right away because a later step working in place on `out` would change these pixels,
    // while prediction needs them as they are now. After the image's last row nothing follows, so
    // the copy is skipped.
    if (row_end != step->ysize) {
      // The next batch's first row reads this batch's last row as its row above.
      std::memmove(out - width, out + static_cast<int64_t>(row_end - row_start - 1) * width,
                   static_cast<size_t>(width) * sizeof(uint32_t));
    }
    break;
  case kColorTransform:
    ColorSpaceInverseTransform(step, row_start, row_end, in, out);
    break;
  case kColorIndexing: {
    const uint32_t* palette = step->data;
    if (step->bits == 0) {
      VP8LMapColor32b(in, palette, out, row_start, row_end, width);
      break;
    }
    if (in == out) {
      // Expanding in place: move the packed rows to the end of the region first, so that no
      // packed word is overwritten before it is read.
      const int64_t out_count = static_cast<int64_t>(row_end - row_start) * width;
      // Two rows of width 10 with bits 3 are 4 packed words for 20 pixels, so the words move to
      // positions 16 to 19. Reading then stays ahead of writing: the last word is read at pixel
      // 18, before pixel 19 is stored over it.
      const int64_t in_count =
          static_cast<int64_t>(row_end - row_start) * VP8LSubSampleSize(width, step->bits);
      uint32_t* src = out + out_count - in_count;
      std::memmove(src, out, static_cast<size_t>(in_count) * sizeof(uint32_t));
      in = src;
    }
    ColorIndexInverse<uint32_t>(
        step, row_start, row_end, in, out, [palette](uint32_t i) { return palette[i]; },
        [](uint32_t pixel) { return (pixel >> 8) & 0xFF; });
    break;
  }
  }
}

// The counterpart for alpha planes of one byte per pixel. It does not relocate its input, so with
// packed indices the output must not cover input bytes that are still to be read.
void VP8LColorIndexInverseTransformAlpha(const InverseTransformStep* step, int row_start,
                                         int row_end, const uint8_t* in, uint8_t* out) {
  const uint32_t* palette = step->data;
  if (step->bits == 0) {
    VP8LMapColor8b(in, palette, out, row_start, row_end, step->xsize);
    return;
  }
  ColorIndexInverse<uint8_t>(
      step, row_start, row_end, in, out,
      [palette](uint32_t i) { return static_cast<uint8_t>(palette[i] >> 8); },
      [](uint8_t value) { return static_cast<uint32_t>(value); });
}

// Converts one run of pixels. The premultiplied layouts are converted first and then multiplied in
// place in `out`, so the source words keep their original colours.
void VP8LConvertFromBGRA(const uint32_t* in, int count, PixelLayout layout, uint8_t* out) {
  switch (layout) {
  case kRGB:
    VP8LConvertBGRAToRGB(in, count, out);
    break;
  case kRGBA:
    VP8LConvertBGRAToRGBA(in, count, out);
    break;
  case kRGBAPremul:
    VP8LConvertBGRAToRGBA(in, count, out);
    WebPApplyAlphaMultiply(out, 0, count, 1, 0);
    break;
  case kBGR:
    VP8LConvertBGRAToBGR(in, count, out);
    break;
  case kBGRA:
    ConvertToBGRA(in, count, out);
    break;
  case kBGRAPremul:
    ConvertToBGRA(in, count, out);
    WebPApplyAlphaMultiply(out, 0, count, 1, 0);
    break;
  case kARGB:
    ConvertToARGB(in, count, out);
    break;
  case kARGBPremul:
    ConvertToARGB(in, count, out);
    // The flag is 1 here because ConvertToARGB puts alpha in the first byte; the other 8-bit
    // premultiplied layouts have it last and pass 0.
    WebPApplyAlphaMultiply(out, 1, count, 1, 0);
    break;
  case kRGBA4444:
    VP8LConvertBGRAToRGBA4444(in, count, out);
    break;
  case kRGBA4444Premul:
    VP8LConvertBGRAToRGBA4444(in, count, out);
    // Multiplies the values already reduced to four bits, so the order of these two calls affects
    // the rounding.
    WebPApplyAlphaMultiply4444(out, count, 1, 0);
    break;
  case kRGB565:
    VP8LConvertBGRAToRGB565(in, count, out);
    break;
  default:
    break;  // planar output is produced elsewhere
  }
}

}  // namespace kvt_webp
