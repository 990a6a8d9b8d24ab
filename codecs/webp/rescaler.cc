/*
 * Resizes an image of interleaved 8-bit channels row by row, needing only two rows of 32-bit sums
 * as working memory. Each imported row is resampled horizontally into `fresh_row`; enlarging
 * vertically then blends the last two rows, while shrinking adds rows up in `acc_row`. The balance
 * `y_acc` links both sides: an import lowers it by `y_dec`, an output row falls due once it is no
 * longer positive, and an export raises it by `y_inc`. Callers run WebPRescalerInit first, then
 * alternate import and export.
 */
#include "codecs/webp/rescaler.h"

#include "codecs/webp/cpu.h"

#include <cstring>
#include <utility>

namespace kvt_webp {

// These are null until FillRescaler has run, which WebPRescalerInit arranges through
// WebPRescalerDspInit.
void (*WebPRescalerImportRowExpand)(RowScaler*, const uint8_t*);
void (*WebPRescalerImportRowShrink)(RowScaler*, const uint8_t*);
void (*WebPRescalerExportRowExpand)(RowScaler*);
void (*WebPRescalerExportRowShrink)(RowScaler*);

namespace {

// 1.0 in fixed point with 32 fraction bits. It does not fit in a uint32_t, so a scale of exactly 1
// needs its own handling wherever one is stored.
constexpr uint64_t kOne = uint64_t{1} << 32;
constexpr int kMaxScaledSide = (1 << 30) - 1;

// Multiplies by a 32-bit fraction and rounds half up: 3 times one half gives 2, where MultFloor
// gives 1.
uint32_t MultRound(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((uint64_t{a} * b + (uint64_t{1} << 31)) >> 32);
}
uint32_t MultFloor(uint32_t a, uint32_t b) {
  return static_cast<uint32_t>((uint64_t{a} * b) >> 32);
}
uint8_t Clamp255(uint32_t v) {
  return v > 255 ? 255 : static_cast<uint8_t>(v);
}

void FillRescaler() {
  WebPRescalerImportRowExpand = WebPRescalerImportRowExpand_C;
  WebPRescalerImportRowShrink = WebPRescalerImportRowShrink_C;
  WebPRescalerExportRowExpand = WebPRescalerExportRowExpand_C;
  WebPRescalerExportRowShrink = WebPRescalerExportRowShrink_C;
}

KernelTableSetup g_rescaler_setup;

}  // namespace

int WebPRescalerGetScaledDimensions(int in_width, int in_height, int* out_width, int* out_height) {
  int64_t w = *out_width;
  int64_t h = *out_height;
  // A side of 0 is derived from the other one, rounding up: a 3x2 input with height 1 gets width
  // (3 + 1) / 2 = 2. If both are 0, both stay 0 and the call fails, leaving the outputs unchanged.
  if (w == 0 && in_height >= 1) w = (h * in_width + in_height - 1) / in_height;
  if (h == 0 && in_width >= 1) h = (w * in_height + in_width - 1) / in_width;
  if (w < 1 || w > kMaxScaledSide || h < 1 || h > kMaxScaledSide) return 0;
  *out_width = static_cast<int>(w);
  *out_height = static_cast<int>(h);
  return 1;
}

int WebPRescalerInit(RowScaler* scaler, int in_width, int in_height, uint8_t* out, int out_width,
                     int out_height, int out_stride, int channels, uint32_t* work) {
  const int x_add = in_width, x_sub = out_width;
  const int y_add = in_height, y_sub = out_height;
  // `work` must hold this many entries, two rows of sums, and must outlive the scaler's use.
  const uint64_t total = uint64_t{2} * static_cast<uint64_t>(out_width) * channels;
  *scaler = RowScaler{};
  scaler->grow_x = x_add < x_sub;
  scaler->grow_y = y_add < y_sub;
  scaler->channels = channels;
  scaler->in_width = in_width;
  scaler->in_height = in_height;
  scaler->out_width = out_width;
  scaler->out_height = out_height;
  scaler->out_next = out;
  scaler->out_stride = out_stride;
  // Enlarging maps first sample to first and last to last, hence the sizes minus 1; shrinking
  // averages areas and uses the full sizes.
  scaler->x_inc = scaler->grow_x ? x_sub - 1 : x_add;
  scaler->x_dec = scaler->grow_x ? x_add - 1 : x_sub;
  if (!scaler->grow_x) scaler->x_norm = static_cast<uint32_t>(kOne / scaler->x_dec);
  scaler->y_inc = scaler->grow_y ? y_add - 1 : y_add;
  scaler->y_dec = scaler->grow_y ? y_sub - 1 : y_sub;
  // When enlarging, the first import brings the balance to exactly 0, so the first output row is
  // the first input row.
  scaler->y_acc = scaler->grow_y ? scaler->y_dec : scaler->y_inc;
  if (!scaler->grow_y) {
    const uint64_t ratio =
        (uint64_t{static_cast<uint32_t>(out_height)} << 32) /
        (uint64_t{static_cast<uint32_t>(scaler->x_inc)} * static_cast<uint32_t>(scaler->y_inc));
    // A ratio of 1 cannot be stored, so 0 marks it and WebPRescalerExportRow copies the sums
    // instead.
    scaler->xy_norm = ratio >= kOne ? 0 : static_cast<uint32_t>(ratio);
    scaler->y_norm = static_cast<uint32_t>(kOne / scaler->y_dec);
  } else {
    scaler->y_norm = static_cast<uint32_t>(kOne / scaler->x_inc);
  }
  scaler->acc_row = work;
  scaler->fresh_row = work + total / 2;
  std::memset(work, 0, total * sizeof(uint32_t));
  WebPRescalerDspInit();
  return 1;
}

int WebPRescaleNeededLines(const RowScaler* scaler, int most) {
  // Divides rounding up: a balance of 7 with `y_dec` 3 needs 3 more rows.
  const int needed = (scaler->y_acc + scaler->y_dec - 1) / scaler->y_dec;
  return needed > most ? most : needed;
}

int WebPRescalerImport(RowScaler* scaler, int rows, const uint8_t* src, int src_stride) {
  int imported = 0;
  const int values = scaler->out_width * scaler->channels;
  // Stops as soon as a row is due, so the result can be less than `rows`; the caller exports and
  // then passes the rest.
  while (imported < rows && !WebPRescalerHasPendingOutput(scaler)) {
    // The newest row becomes the older one before it is replaced, which keeps the two rows that
    // the export blends.
    if (scaler->grow_y) std::swap(scaler->acc_row, scaler->fresh_row);
    WebPRescalerImportRow(scaler, src);
    if (!scaler->grow_y) {
      for (int x = 0; x < values; ++x) scaler->acc_row[x] += scaler->fresh_row[x];
    }
    ++scaler->rows_in;
    scaler->y_acc -= scaler->y_dec;
    src += src_stride;
    ++imported;
  }
  return imported;
}

int WebPRescalerExport(RowScaler* scaler) {
  int exported = 0;
  while (WebPRescalerHasPendingOutput(scaler)) {
    WebPRescalerExportRow(scaler);
    ++exported;
  }
  return exported;
}

void WebPRescalerImportRow(RowScaler* scaler, const uint8_t* src) {
  if (scaler->grow_x) {
    WebPRescalerImportRowExpand(scaler, src);
  } else {
    WebPRescalerImportRowShrink(scaler, src);
  }
}

void WebPRescalerExportRow(RowScaler* scaler) {
  if (scaler->y_acc > 0) return;
  if (scaler->grow_y) {
    WebPRescalerExportRowExpand(scaler);
  } else if (scaler->xy_norm != 0) {
    WebPRescalerExportRowShrink(scaler);
  } else {
    // A 1-pixel-wide input of unchanged height: the sums are already whole samples.
    const int values = scaler->out_width * scaler->channels;
    for (int x = 0; x < values; ++x) {
      scaler->out_next[x] = static_cast<uint8_t>(scaler->acc_row[x]);
      scaler->acc_row[x] = 0;
    }
  }
  scaler->y_acc += scaler->y_inc;
  scaler->out_next += scaler->out_stride;
  ++scaler->rows_out;
}

void WebPRescalerImportRowExpand_C(RowScaler* scaler, const uint8_t* src) {
  const int channels = scaler->channels;
  const int values = scaler->out_width * channels;
  const uint32_t x_inc = static_cast<uint32_t>(scaler->x_inc);
  for (int c = 0; c < channels; ++c) {
    int x_in = c;
    uint32_t left = src[x_in];
    // With one input column there is no right neighbour, and the same sample serves as both ends.
    uint32_t right = scaler->in_width >= 2 ? src[x_in + channels] : left;
    int accum = scaler->x_inc;
    scaler->fresh_row[c] = left * x_inc;
    for (int x_out = c + channels; x_out < values; x_out += channels) {
      accum -= scaler->x_dec;
      // One step is enough, since `x_dec` is below `x_inc` when enlarging. Samples 10 and 30
      // widened to three give sums 20, 40 and 60, with `x_inc` 2 still to be divided out.
      if (accum < 0) {
        left = right;
        x_in += channels;
        right = src[x_in + channels];
        accum += scaler->x_inc;
      }
      // `left - right` may wrap around, but the unsigned sum still comes out right.
      scaler->fresh_row[x_out] = right * x_inc + (left - right) * static_cast<uint32_t>(accum);
    }
  }
}

void WebPRescalerImportRowShrink_C(RowScaler* scaler, const uint8_t* src) {
  const int channels = scaler->channels;
  const int values = scaler->out_width * channels;
  const uint32_t x_dec = static_cast<uint32_t>(scaler->x_dec);
  for (int c = 0; c < channels; ++c) {
    int x_in = c;
    uint32_t sum = 0;
    int accum = 0;
    for (int x_out = c; x_out < values; x_out += channels) {
      uint32_t base = 0;
      accum += scaler->x_inc;
      while (accum > 0) {
        base = src[x_in];
        sum += base;
        x_in += channels;
        accum -= scaler->x_dec;
      }
      // `frac` is the part of the last sample that lies beyond this output, and it carries over to
      // the next. Samples 10, 20, 30 shrunk to two: the first sum is 30 * 2 - 20 = 40, then 10 is
      // carried and the second is (10 + 30) * 2 = 80.
      const uint32_t frac = base * static_cast<uint32_t>(-accum);
      scaler->fresh_row[x_out] = sum * x_dec - frac;
      sum = MultRound(frac, scaler->x_norm);
    }
  }
}

void WebPRescalerExportRowExpand_C(RowScaler* scaler) {
  const int values = scaler->out_width * scaler->channels;
  uint8_t* dst = scaler->out_next;
  const bool unscaled = scaler->x_inc == 1;
  auto finish = [&](uint32_t j) { return Clamp255(unscaled ? j : MultRound(j, scaler->y_norm)); };
  if (scaler->y_acc == 0) {
    for (int x = 0; x < values; ++x) dst[x] = finish(scaler->fresh_row[x]);
    return;
  }
  // `b` is the weight of the older row: a balance of -1 with `y_dec` 4 takes a quarter of it and
  // three quarters of the newest.
  const uint32_t b = static_cast<uint32_t>((uint64_t{static_cast<uint32_t>(-scaler->y_acc)} << 32) /
                                           static_cast<uint32_t>(scaler->y_dec));
  const uint64_t a = kOne - b;
  for (int x = 0; x < values; ++x) {
    const uint64_t j = a * scaler->fresh_row[x] + uint64_t{b} * scaler->acc_row[x];
    dst[x] = finish(static_cast<uint32_t>((j + (uint64_t{1} << 31)) >> 32));
  }
}

void WebPRescalerExportRowShrink_C(RowScaler* scaler) {
  const int values = scaler->out_width * scaler->channels;
  uint8_t* dst = scaler->out_next;
  // The share of the newest row that belongs to the next output row. It is taken out of this sum
  // and left in `acc_row` as the start of the next. It cannot exceed the sum, which already
  // includes that whole row.
  const uint32_t yscale = scaler->y_norm * static_cast<uint32_t>(-scaler->y_acc);
  if (yscale != 0) {
    for (int x = 0; x < values; ++x) {
      const uint32_t frac = MultFloor(scaler->fresh_row[x], yscale);
      dst[x] = Clamp255(MultRound(scaler->acc_row[x] - frac, scaler->xy_norm));
      scaler->acc_row[x] = frac;
    }
  } else {
    for (int x = 0; x < values; ++x) {
      dst[x] = Clamp255(MultRound(scaler->acc_row[x], scaler->xy_norm));
      scaler->acc_row[x] = 0;
    }
  }
}

void WebPRescalerDspInit() {
  g_rescaler_setup.Run(&FillRescaler);
}

}  // namespace kvt_webp
