#pragma once

// A fixed-point rescaler that works row by row while the decoder produces rows: input rows are
// pushed as they arrive and each output row comes out as soon as every input row under it was
// seen. Widening interpolates linearly, narrowing averages by area; the two directions are chosen
// independently. Values carry 32 fractional bits.

#include <cstdint>

namespace kvt_webp {

struct RowScaler {
  int32_t grow_x;  // the output is wider than the input
  int32_t grow_y;  // the output is taller than the input
  int32_t channels;
  uint32_t x_norm;
  uint32_t y_norm;
  uint32_t xy_norm;
  // An output row is pending when y_acc <= 0 and not every output row is done.
  int32_t y_acc;
  int32_t y_inc;
  int32_t y_dec;
  int32_t x_inc;
  int32_t x_dec;
  int32_t in_width;
  int32_t in_height;
  int32_t out_width;
  int32_t out_height;
  int32_t rows_in;
  int32_t rows_out;
  uint8_t* out_next;
  int32_t out_stride;  // 0 writes every row into one staging row
  // Caller-supplied work rows of out_width × channels values each.
  uint32_t* acc_row;
  uint32_t* fresh_row;
};

// Completes a requested size: a 0 side keeps the aspect ratio (rounded up). 1 and both written
// back when each side lies in 1..2^30 - 1; otherwise 0 and nothing written.
int WebPRescalerGetScaledDimensions(int in_width, int in_height, int* out_width, int* out_height);

// `work` holds 2 × out_width × channels values; always returns 1.
int WebPRescalerInit(RowScaler* scaler, int in_width, int in_height, uint8_t* out, int out_width,
                     int out_height, int out_stride, int channels, uint32_t* work);

// Input rows still needed before the next output row, at most `most`.
int WebPRescaleNeededLines(const RowScaler* scaler, int most);
// Imports up to `rows` rows, stopping as soon as an output row is pending; returns the count.
int WebPRescalerImport(RowScaler* scaler, int rows, const uint8_t* src, int src_stride);
// Exports every pending output row; returns how many.
int WebPRescalerExport(RowScaler* scaler);
void WebPRescalerImportRow(RowScaler* scaler, const uint8_t* src);
void WebPRescalerExportRow(RowScaler* scaler);

inline bool WebPRescalerHasPendingOutput(const RowScaler* scaler) {
  return scaler->rows_out < scaler->out_height && scaler->y_acc <= 0;
}

// The portable kernels, which define the results.
void WebPRescalerImportRowExpand_C(RowScaler* scaler, const uint8_t* src);
void WebPRescalerImportRowShrink_C(RowScaler* scaler, const uint8_t* src);
void WebPRescalerExportRowExpand_C(RowScaler* scaler);
void WebPRescalerExportRowShrink_C(RowScaler* scaler);

extern void (*WebPRescalerImportRowExpand)(RowScaler* scaler, const uint8_t* src);
extern void (*WebPRescalerImportRowShrink)(RowScaler* scaler, const uint8_t* src);
extern void (*WebPRescalerExportRowExpand)(RowScaler* scaler);
extern void (*WebPRescalerExportRowShrink)(RowScaler* scaler);

void WebPRescalerDspInit();

}  // namespace kvt_webp
