/*
 * Turns bands of decoded rows into finished target rows. WebPInitCustomIo installs three hooks:
 * CustomSetup picks a row writer and, for layouts with alpha, an alpha writer, and allocates their
 * scratch block; CustomPut runs them on each band; CustomTeardown frees the block. The row writer
 * goes first and reports how many target rows it completed, which can differ from the band height
 * when rows are rescaled or smoothly upsampled. What must survive from one band to the next, such
 * as last_row, the scalers and the rows held back for upsampling, lives in OutputParams.
 */
#include "codecs/webp/row_writers.h"

#include "codecs/webp/alpha_processing.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/rescaler.h"
#include "codecs/webp/upsampling.h"
#include "codecs/webp/yuv.h"

#include <cstdint>
#include <cstring>

namespace kvt_webp {
namespace {

OutputParams* ParamsOf(const VP8Io* io) {
  return static_cast<OutputParams*>(io->user);
}
PixelLayout LayoutOf(const OutputParams* params) {
  return params->target->layout;
}
bool AlphaFirst(PixelLayout layout) {
  return layout == kARGB || layout == kARGBPremul;
}

// The rescalers' records sit at the first 32-byte boundary after the work and staging rows.
RowScaler* AlignedScalers(uint8_t* after_rows) {
  // Rounding up moves the pointer by 0 to 31 bytes (address 100 becomes 128), which is why both
  // callers allocate 31 bytes more than their contents need.
  const uintptr_t address = reinterpret_cast<uintptr_t>(after_rows);
  return reinterpret_cast<RowScaler*>((address + 31) & ~uintptr_t{31});
}

// Imports `rows` rows into the scaler in the chunks it accepts, exporting each output row as it
// completes; returns the number of output rows.
int Rescale(const uint8_t* src, int src_stride, int rows, RowScaler* scaler) {
  int out_rows = 0;
  while (rows > 0) {
    // The import stops once an output row is pending, so it may take fewer rows than offered. The
    // export then clears what is pending, and the next turn can import again.
    const int taken = WebPRescalerImport(scaler, rows, src, src_stride);
    const int exported = WebPRescalerExport(scaler);
    // A scaler that takes no row and completes none has all the rows it will ever use.
    if (taken == 0 && exported == 0) break;
    src += static_cast<int64_t>(taken) * src_stride;
    rows -= taken;
    out_rows += exported;
  }
  return out_rows;
}

// One allocation holds the work rows, the alignment gap and the scaler records, so a single free
// releases them all. The scalers write straight into the target planes and keep their own position
// there from band to band.
int InitYUVRescaler(VP8Io* io, OutputParams* params) {
  const bool has_alpha = LayoutHasAlpha(LayoutOf(params));
  const PlanarPixels& planar = params->target->planes.planar;
  const int out_width = io->scale_w;
  const int out_height = io->scale_h;
  const int uv_out_width = (out_width + 1) >> 1;
  const int uv_out_height = (out_height + 1) >> 1;
  const int uv_in_width = (io->band_width + 1) >> 1;
  const int uv_in_height = (io->band_height + 1) >> 1;
  // Each scaler needs two work rows of its output width. For a width of 101 chroma is 51 wide, so
  // luma takes 202 values, U and V together 204 and alpha another 202. The widths are made 64-bit
  // before multiplying so that the sum cannot wrap.
  const uint64_t work_values = 2 * uint64_t{static_cast<uint32_t>(out_width)} +
                               4 * uint64_t{static_cast<uint32_t>(uv_out_width)} +
                               (has_alpha ? 2 * uint64_t{static_cast<uint32_t>(out_width)} : 0);
  const int scaler_count = has_alpha ? 4 : 3;
  const uint64_t total = work_values * sizeof(uint32_t) + 31 + scaler_count * sizeof(RowScaler);
  auto* block = static_cast<uint8_t*>(WebPSafeMalloc(total, 1));
  if (block == nullptr) return 0;
  params->scratch_memory = block;
  auto* work = reinterpret_cast<uint32_t*>(block);
  RowScaler* scalers = AlignedScalers(block + work_values * sizeof(uint32_t));
  params->scaler_y = &scalers[0];
  params->scaler_u = &scalers[1];
  params->scaler_v = &scalers[2];
  params->scaler_a = has_alpha ? &scalers[3] : nullptr;
  WebPRescalerInit(params->scaler_y, io->band_width, io->band_height, planar.luma, out_width,
                   out_height, planar.luma_stride, 1, work);
  // work advances by exactly the share counted for each scaler in work_values; a change to one has
  // to be matched in the other, or neighboring scalers overwrite each other's rows.
  work += 2 * out_width;
  WebPRescalerInit(params->scaler_u, uv_in_width, uv_in_height, planar.chroma_u, uv_out_width,
                   uv_out_height, planar.chroma_u_stride, 1, work);
  work += 2 * uv_out_width;
  WebPRescalerInit(params->scaler_v, uv_in_width, uv_in_height, planar.chroma_v, uv_out_width,
                   uv_out_height, planar.chroma_v_stride, 1, work);
  work += 2 * uv_out_width;
  params->row_writer = EmitRescaledYUV;
  if (has_alpha) {
    WebPRescalerInit(params->scaler_a, io->band_width, io->band_height, planar.alpha, out_width,
                     out_height, planar.alpha_stride, 1, work);
    params->alpha_writer = EmitRescaledAlphaYUV;
    WebPInitAlphaProcessing();
  }
  return 1;
}

// Packed pixels cannot be written one channel at a time by a scaler, so each channel is rescaled
// into a one-row staging buffer and merged from there. The block holds work rows, staging rows,
// the alignment gap and the scaler records, in that order: for a width of 100 with alpha, 3200
// bytes of work rows and 400 of staging.
int InitRGBRescaler(VP8Io* io, OutputParams* params) {
  const PixelLayout layout = LayoutOf(params);
  const bool has_alpha = LayoutHasAlpha(layout);
  const int out_width = io->scale_w;
  const int out_height = io->scale_h;
  const int uv_in_width = (io->band_width + 1) >> 1;
  const int uv_in_height = (io->band_height + 1) >> 1;
  const int count = has_alpha ? 4 : 3;
  const uint64_t row_values = uint64_t{static_cast<uint32_t>(out_width)};
  const uint64_t work_bytes = count * 2 * row_values * sizeof(uint32_t);
  const uint64_t staging_bytes = count * row_values;
  const uint64_t total = work_bytes + staging_bytes + 31 + count * sizeof(RowScaler);
  auto* block = static_cast<uint8_t*>(WebPSafeMalloc(total, 1));
  if (block == nullptr) return 0;
  params->scratch_memory = block;
  auto* work = reinterpret_cast<uint32_t*>(block);
  // The scalers below get a stride of 0, so each export overwrites the same staging row. A row has
  // to be used up before the next one is exported.
  uint8_t* staging = block + work_bytes;
  RowScaler* scalers = AlignedScalers(staging + staging_bytes);
  params->scaler_y = &scalers[0];
  params->scaler_u = &scalers[1];
  params->scaler_v = &scalers[2];
  params->scaler_a = has_alpha ? &scalers[3] : nullptr;
  // Chroma is rescaled straight to full resolution: each converted pixel needs its own sample.
  WebPRescalerInit(params->scaler_y, io->band_width, io->band_height, staging, out_width,
                   out_height, 0, 1, work);
  WebPRescalerInit(params->scaler_u, uv_in_width, uv_in_height, staging + out_width, out_width,
                   out_height, 0, 1, work + 2 * out_width);
  WebPRescalerInit(params->scaler_v, uv_in_width, uv_in_height, staging + 2 * out_width, out_width,
                   out_height, 0, 1, work + 4 * out_width);
  params->row_writer = EmitRescaledRGB;
  WebPInitYUV444Converters();
  if (has_alpha) {
    WebPRescalerInit(params->scaler_a, io->band_width, io->band_height, staging + 3 * out_width,
                     out_width, out_height, 0, 1, work + 6 * out_width);
    params->alpha_writer = EmitRescaledAlphaRGB;
    // Only the merging of the alpha differs between the packed layouts; EmitRescaledAlphaRGB
    // drives either function through this pointer.
    params->alpha_row_writer = IsRGBA4444Layout(layout) ? ExportAlphaRGBA4444 : ExportAlpha;
    WebPInitAlphaProcessing();
  }
  return 1;
}

// The alpha rows that go with the rows the row writer completed: with smooth upsampling the
// target lags one row behind the decoded rows except at the end of the picture.
int AlphaSourceRows(const VP8Io* io, const uint8_t** alpha, int* rows) {
  int start = io->row_top;
  *rows = io->band_height;
  // The ranges must match the rows EmitFancyRGB completes. With bands of 16, 16 and 8 rows over a
  // crop of 40, they are 15 rows from row 0, 16 from row 15 and 9 from row 31, 40 in all.
  if (io->smooth_upsampling) {
    if (start == 0) {
      *rows = io->band_height - 1;
    } else {
      // Steps back to the alpha of the row held over from the previous band, so that alpha row
      // must still be in memory just before this band's.
      --start;
      *alpha -= io->width;
    }
    if (io->crop_y0 + io->row_top + io->band_height == io->crop_y1) {
      *rows = io->row_top + io->band_height - start;
    }
  }
  return start;
}

// Writes the high nibbles of `width` alpha bytes into the low nibbles of every second byte of
// dst; returns the AND of the values written.
uint32_t MergeAlpha4444(const uint8_t* alpha, uint8_t* dst, int width) {
  uint32_t all = 0x0F;
  for (int i = 0; i < width; ++i) {
    // Four bits are kept, so 0xF3 becomes 15 and counts as opaque. The result stays 0x0F only if
    // every pixel of the row has a nibble of 15.
    const uint32_t a4 = alpha[i] >> 4;
    dst[2 * i] = static_cast<uint8_t>((dst[2 * i] & 0xF0) | a4);
    all &= a4;
  }
  return all;
}

}  // namespace

void WebPInitCustomIo(OutputParams* params, VP8Io* io) {
  io->on_start = CustomSetup;
  io->on_rows = CustomPut;
  io->on_finish = CustomTeardown;
  io->user = params;
}

// Chooses the writers once for the whole picture. The pointers are cleared before anything can
// fail, so none is left over from an earlier decode, and a null alpha_writer tells CustomPut that
// there is no alpha step.
int CustomSetup(VP8Io* io) {
  OutputParams* params = ParamsOf(io);
  const PixelLayout layout = LayoutOf(params);
  params->scratch_memory = nullptr;
  params->row_writer = nullptr;
  params->alpha_writer = nullptr;
  params->alpha_row_writer = nullptr;
  if (!WebPIoInitFromOptions(params->settings, io, kYUV)) return 0;
  if (IsPremultipliedLayout(layout)) WebPInitUpsamplers();
  // The scaled paths install their own writers and return here. Their scalers bring chroma to its
  // final size, so neither the samplers nor the held-back rows set up below are needed.
  if (io->scale) {
    return IsPackedLayout(layout) ? InitRGBRescaler(io, params) : InitYUVRescaler(io, params);
  }
  if (IsPackedLayout(layout)) {
    WebPInitSamplers();
    params->row_writer = EmitSampledRGB;
    if (io->smooth_upsampling) {
      const int uv_width = (io->band_width + 1) / 2;
      // Room for the one luma row and the U and V rows that EmitFancyRGB carries into the next
      // band: a width of 101 takes 101 + 2 × 51 = 203 bytes.
      auto* block = static_cast<uint8_t*>(WebPSafeMalloc(
          static_cast<uint64_t>(io->band_width) + 2 * uint64_t{static_cast<uint32_t>(uv_width)},
          1));
      if (block == nullptr) return 0;
      params->scratch_memory = block;
      params->scratch_y = block;
      params->scratch_u = block + io->band_width;
      params->scratch_v = params->scratch_u + uv_width;
      params->row_writer = EmitFancyRGB;
      WebPInitUpsamplers();
    }
  } else {
    params->row_writer = EmitYUV;
  }
  if (LayoutHasAlpha(layout)) {
    if (IsRGBA4444Layout(layout)) {
      params->alpha_writer = EmitAlphaRGBA4444;
    } else if (layout == kYUVA) {
      params->alpha_writer = EmitAlphaYUV;
    } else {
      params->alpha_writer = EmitAlphaRGB;
    }
    if (IsPackedLayout(layout)) WebPInitAlphaProcessing();
  }
  return 1;
}

// The order matters. The alpha writers change pixels the row writer has just stored, for example
// by premultiplying them, so they run second. last_row moves last, because the rescaling writers
// take it as the first target row of the current band.
int CustomPut(VP8Io* io) {
  OutputParams* params = ParamsOf(io);
  if (io->band_width < 1 || io->band_height < 1) return 0;
  const int rows = params->row_writer(io, params);
  if (params->alpha_writer != nullptr) params->alpha_writer(io, params, rows);
  params->last_row += rows;
  return 1;
}

void CustomTeardown(VP8Io* io) {
  OutputParams* params = ParamsOf(io);
  WebPSafeFree(params->scratch_memory);
  params->scratch_memory = nullptr;
}

int EmitYUV(const VP8Io* io, OutputParams* params) {
  const PlanarPixels& planar = params->target->planes.planar;
  const int uv_width = (io->band_width + 1) / 2;
  const int uv_height = (io->band_height + 1) / 2;
  // Chroma rows start at row_top >> 1, which fits only when bands begin on an even row: row 16
  // maps to chroma row 8. Odd widths and heights round up, so the last column and row still get
  // their chroma.
  WebPCopyPlane(io->luma_rows, io->luma_stride,
                planar.luma + static_cast<int64_t>(io->row_top) * planar.luma_stride,
                planar.luma_stride, io->band_width, io->band_height);
  WebPCopyPlane(io->u_rows, io->chroma_stride,
                planar.chroma_u + static_cast<int64_t>(io->row_top >> 1) * planar.chroma_u_stride,
                planar.chroma_u_stride, uv_width, uv_height);
  WebPCopyPlane(io->v_rows, io->chroma_stride,
                planar.chroma_v + static_cast<int64_t>(io->row_top >> 1) * planar.chroma_v_stride,
                planar.chroma_v_stride, uv_width, uv_height);
  return io->band_height;
}

int EmitSampledRGB(const VP8Io* io, OutputParams* params) {
  const PackedPixels& packed = params->target->planes.packed;
  uint8_t* dst = packed.pixels + static_cast<int64_t>(io->row_top) * packed.stride;
  // Every row uses chroma from its own band, so nothing is held back and the band completes all of
  // its rows.
  WebPSamplerProcessPlane(io->luma_rows, io->luma_stride, io->u_rows, io->v_rows, io->chroma_stride,
                          dst, packed.stride, io->band_width, io->band_height,
                          WebPSamplers[LayoutOf(params)]);
  return io->band_height;
}

// Luma rows are converted in pairs that lie between two chroma rows: rows 1 and 2 between chroma
// rows 0 and 1, and so on. The last row of a band therefore waits for the next band's chroma. For
// a first band of 16 rows with more to come, row 0 is written alone, the loop writes rows 1 to 14
// and row 15 is saved, so 15 is returned. The next band starts with rows 15 and 16.
int EmitFancyRGB(const VP8Io* io, OutputParams* params) {
  const PackedPixels& packed = params->target->planes.packed;
  const int stride = packed.stride;
  const WebPUpsampleLinePairFunc upsample = WebPUpsamplers[LayoutOf(params)];
  const int width = io->band_width;
  const int uv_width = (width + 1) / 2;
  const int y_end = io->row_top + io->band_height;
  uint8_t* dst = packed.pixels + static_cast<int64_t>(io->row_top) * stride;
  const uint8_t* cur_y = io->luma_rows;
  const uint8_t* cur_u = io->u_rows;
  const uint8_t* cur_v = io->v_rows;
  const uint8_t* top_u = params->scratch_u;
  const uint8_t* top_v = params->scratch_v;
  int rows_out = io->band_height;
  if (io->row_top == 0) {
    // Chroma mirrored at the top edge.
    upsample(cur_y, nullptr, cur_u, cur_v, cur_u, cur_v, dst, nullptr, width);
  } else {
    // The last row of the previous band, kept back until the chroma row below it arrived.
    upsample(params->scratch_y, cur_y, top_u, top_v, cur_u, cur_v, dst - stride, dst, width);
    ++rows_out;
  }
  // Before each turn cur_y and dst stand on an even row that is already written. The step moves
  // both down by two rows, and the call fills the odd row above them and the even row they now
  // stand on.
  for (int y = io->row_top; y + 2 < y_end; y += 2) {
    top_u = cur_u;
    top_v = cur_v;
    cur_u += io->chroma_stride;
    cur_v += io->chroma_stride;
    dst += 2 * static_cast<int64_t>(stride);
    cur_y += 2 * static_cast<int64_t>(io->luma_stride);
    upsample(cur_y - io->luma_stride, cur_y, top_u, top_v, cur_u, cur_v, dst - stride, dst, width);
  }
  // Now on the row after the last one written. When y_end is even, that is the one row of the band
  // still without output.
  cur_y += io->luma_stride;
  // More rows follow, so the luma row and its chroma are copied; the next call brings its own row
  // pointers. At the true end an odd y_end leaves nothing to do: for rows 32 to 38 the last turn
  // of the loop has already written 37 and 38.
  if (io->crop_y0 + y_end < io->crop_y1) {
    std::memcpy(params->scratch_y, cur_y, static_cast<size_t>(width));
    std::memcpy(params->scratch_u, cur_u, static_cast<size_t>(uv_width));
    std::memcpy(params->scratch_v, cur_v, static_cast<size_t>(uv_width));
    --rows_out;
  } else if ((y_end & 1) == 0) {
    // Chroma mirrored at the bottom edge.
    upsample(cur_y, nullptr, cur_u, cur_v, cur_u, cur_v, dst + stride, nullptr, width);
  }
  return rows_out;
}

// Covers the rows EmitFancyRGB or EmitSampledRGB has just completed, as worked out by
// AlphaSourceRows, so the expected count is not needed. Without an alpha plane the pixels stay as
// the row writer left them.
int EmitAlphaRGB(const VP8Io* io, OutputParams* params, int /*expected_rows*/) {
  if (io->alpha_rows == nullptr) return 0;
  const PixelLayout layout = LayoutOf(params);
  const PackedPixels& packed = params->target->planes.packed;
  const uint8_t* alpha = io->alpha_rows;
  int rows = 0;
  const int start = AlphaSourceRows(io, &alpha, &rows);
  uint8_t* base = packed.pixels + static_cast<int64_t>(start) * packed.stride;
  const bool alpha_first = AlphaFirst(layout);
  const int non_opaque = WebPDispatchAlpha(alpha, io->width, io->band_width, rows,
                                           base + (alpha_first ? 0 : 3), packed.stride);
  // Premultiplying opaque pixels would not change them, so a band that is opaque throughout skips
  // it. The colors must already be in place, as they are multiplied where they lie.
  if (non_opaque && IsPremultipliedLayout(layout)) {
    WebPApplyAlphaMultiply(base, alpha_first, io->band_width, rows, packed.stride);
  }
  return 0;
}

int EmitAlphaRGBA4444(const VP8Io* io, OutputParams* params, int /*expected_rows*/) {
  if (io->alpha_rows == nullptr) return 0;
  const PackedPixels& packed = params->target->planes.packed;
  const uint8_t* alpha = io->alpha_rows;
  int rows = 0;
  const int start = AlphaSourceRows(io, &alpha, &rows);
  // Smooth upsampling leaves no finished row when the first band has a single row and more follow.
  if (rows < 1) return 0;
  uint8_t* base = packed.pixels + static_cast<int64_t>(start) * packed.stride;
  // A pixel takes two bytes and its alpha is the low nibble of the second. The merge keeps the
  // high nibble, which already holds color.
  uint8_t* alpha_dst = base + 1;
  uint32_t all = 0x0F;
  for (int j = 0; j < rows; ++j, alpha += io->width, alpha_dst += packed.stride) {
    all &= MergeAlpha4444(alpha, alpha_dst, io->band_width);
  }
  if (all != 0x0F && LayoutOf(params) == kRGBA4444Premul) {
    WebPApplyAlphaMultiply4444(base, io->band_width, rows, packed.stride);
  }
  return 0;
}

// A target with an alpha plane is filled with opaque 0xFF when the picture has no alpha, so the
// plane never keeps stale bytes. Alpha has no chroma-like lag here, so source and target rows
// match one to one.
int EmitAlphaYUV(const VP8Io* io, OutputParams* params, int /*expected_rows*/) {
  const PlanarPixels& planar = params->target->planes.planar;
  if (planar.alpha == nullptr && io->alpha_rows == nullptr) return 0;
  uint8_t* dst = planar.alpha + static_cast<int64_t>(io->row_top) * planar.alpha_stride;
  if (io->alpha_rows != nullptr) {
    WebPCopyPlane(io->alpha_rows, io->width, dst, planar.alpha_stride, io->band_width,
                  io->band_height);
  } else {
    for (int j = 0; j < io->band_height; ++j, dst += planar.alpha_stride) {
      std::memset(dst, 0xFF, static_cast<size_t>(io->band_width));
    }
  }
  return 0;
}

// The weighting changes the band's luma rows in place. It keeps hidden pixels from bleeding into
// visible ones: 200 at alpha 255 averaged with 100 at alpha 0 comes back as about 200 after the
// division, where a plain average gives 150.
int EmitRescaledYUV(const VP8Io* io, OutputParams* params) {
  if (LayoutHasAlpha(LayoutOf(params)) && io->alpha_rows != nullptr) {
    // Luma is averaged weighted by alpha; EmitRescaledAlphaYUV divides it out again.
    WebPMultRows(io->luma_rows, io->luma_stride, io->alpha_rows, io->width, io->band_width,
                 io->band_height, 0);
  }
  const int uv_rows = (io->band_height + 1) >> 1;
  // Only the luma count is returned, since last_row counts full-height rows; the chroma scalers
  // track their own place in their planes.
  const int rows_out = Rescale(io->luma_rows, io->luma_stride, io->band_height, params->scaler_y);
  Rescale(io->u_rows, io->chroma_stride, uv_rows, params->scaler_u);
  Rescale(io->v_rows, io->chroma_stride, uv_rows, params->scaler_v);
  return rows_out;
}

int EmitRescaledAlphaYUV(const VP8Io* io, OutputParams* params, int expected_rows) {
  PlanarPixels& planar = params->target->planes.planar;
  uint8_t* dst_alpha = planar.alpha + static_cast<int64_t>(params->last_row) * planar.alpha_stride;
  if (io->alpha_rows != nullptr) {
    // The alpha must be rescaled first: the rows it writes at dst_alpha are the divisors that undo
    // the luma weighting, row for row.
    const int rows = Rescale(io->alpha_rows, io->width, io->band_height, params->scaler_a);
    if (rows > 0) {
      WebPMultRows(planar.luma + static_cast<int64_t>(params->last_row) * planar.luma_stride,
                   planar.luma_stride, dst_alpha, planar.alpha_stride, params->scaler_a->out_width,
                   rows, 1);
    }
  } else if (planar.alpha != nullptr) {
    for (int j = 0; j < expected_rows; ++j, dst_alpha += planar.alpha_stride) {
      std::memset(dst_alpha, 0xFF, static_cast<size_t>(io->scale_w));
    }
  }
  return 0;
}

// A target row needs one row from each scaler, but luma and chroma have different input heights
// and reach their next output at different times. Each turn feeds both as far as they will go,
// then converts rows while both have one pending.
int EmitRescaledRGB(const VP8Io* io, OutputParams* params) {
  const PackedPixels& packed = params->target->planes.packed;
  const WebPYUV444Converter convert = WebPYUV444Converters[LayoutOf(params)];
  RowScaler* scaler_y = params->scaler_y;
  RowScaler* scaler_u = params->scaler_u;
  RowScaler* scaler_v = params->scaler_v;
  const int uv_total = (io->band_height + 1) >> 1;
  int j = 0, uv_j = 0, rows_out = 0;
  while (j < io->band_height) {
    const int y_taken = WebPRescalerImport(
        scaler_y, io->band_height - j, io->luma_rows + static_cast<int64_t>(j) * io->luma_stride,
        io->luma_stride);
    j += y_taken;
    int uv_taken = 0;
    // Zero means that U already has a row pending and is waiting for luma, so no chroma is offered
    // on this turn.
    if (WebPRescaleNeededLines(scaler_u, uv_total - uv_j) != 0) {
      const int64_t offset = static_cast<int64_t>(uv_j) * io->chroma_stride;
      uv_taken =
          WebPRescalerImport(scaler_u, uv_total - uv_j, io->u_rows + offset, io->chroma_stride);
      // V has the same dimensions as U and gets the same rows, so it takes the same number. U's
      // count and U's pending state therefore stand for both.
      WebPRescalerImport(scaler_v, uv_total - uv_j, io->v_rows + offset, io->chroma_stride);
      uv_j += uv_taken;
    }
    int exported = 0;
    // last_row is not updated until the band is done, so the rows written in earlier turns are
    // added here.
    uint8_t* dst =
        packed.pixels + static_cast<int64_t>(params->last_row + rows_out) * packed.stride;
    while (WebPRescalerHasPendingOutput(scaler_y) && WebPRescalerHasPendingOutput(scaler_u)) {
      WebPRescalerExportRow(scaler_y);
      WebPRescalerExportRow(scaler_u);
      WebPRescalerExportRow(scaler_v);
      // Staging rows (stride 0): out_next still points at each one.
      convert(scaler_y->out_next, scaler_u->out_next, scaler_v->out_next, dst, scaler_y->out_width);
      dst += packed.stride;
      ++exported;
    }
    rows_out += exported;
    // Luma waiting on chroma the band does not carry: the next band brings it.
    if (y_taken == 0 && uv_taken == 0 && exported == 0) break;
  }
  return rows_out;
}

// Produces alpha for exactly the rows EmitRescaledRGB completed. The alpha scaler may stop
// importing partway through a band, so the loop alternates between importing and writing until the
// count is met.
int EmitRescaledAlphaRGB(const VP8Io* io, OutputParams* params, int expected_rows) {
  if (io->alpha_rows == nullptr || expected_rows < 1) return 0;
  RowScaler* scaler = params->scaler_a;
  int left = expected_rows;
  const int end = params->last_row + expected_rows;
  while (left > 0) {
    // rows_in counts from the top of the picture while alpha_rows starts at row_top. With row_top
    // 16 and 20 rows taken, the next source row is 4 rows into the band, and a band of 16 has 12
    // left.
    const int row_offset = scaler->rows_in - io->row_top;
    WebPRescalerImport(scaler, io->band_height + io->row_top - scaler->rows_in,
                       io->alpha_rows + static_cast<int64_t>(row_offset) * io->width, io->width);
    // end - left is the next target row: with last_row 10 and 4 rows expected, the first call
    // starts at row 10, and once one row is written the next starts at 11.
    const int written = params->alpha_row_writer(params, end - left, left);
    if (written == 0) break;  // the alpha rescaler has finished
    left -= written;
  }
  return 0;
}

int ExportAlpha(OutputParams* params, int first_row, int most_rows) {
  const PixelLayout layout = LayoutOf(params);
  const PackedPixels& packed = params->target->planes.packed;
  RowScaler* scaler = params->scaler_a;
  const bool alpha_first = AlphaFirst(layout);
  uint8_t* base = packed.pixels + static_cast<int64_t>(first_row) * packed.stride;
  uint8_t* dst = base + (alpha_first ? 0 : 3);
  int rows = 0;
  int non_opaque = 0;
  // Rows beyond most_rows stay pending in the scaler, so alpha never runs ahead of the rows whose
  // colors are written.
  while (WebPRescalerHasPendingOutput(scaler) && rows < most_rows) {
    WebPRescalerExportRow(scaler);
    // Alpha is moved out of the single staging row before the next export replaces it. The flags
    // are gathered so that one multiplication afterwards covers all rows of this call.
    non_opaque |= WebPDispatchAlpha(scaler->out_next, 0, scaler->out_width, 1, dst, 0);
    dst += packed.stride;
    ++rows;
  }
  if (non_opaque && IsPremultipliedLayout(layout)) {
    WebPApplyAlphaMultiply(base, alpha_first, scaler->out_width, rows, packed.stride);
  }
  return rows;
}

// Works like ExportAlpha for two-byte pixels: the alpha goes into the low nibble of each second
// byte, and the AND of all nibbles decides whether the colors need multiplying.
int ExportAlphaRGBA4444(OutputParams* params, int first_row, int most_rows) {
  const PackedPixels& packed = params->target->planes.packed;
  RowScaler* scaler = params->scaler_a;
  uint8_t* base = packed.pixels + static_cast<int64_t>(first_row) * packed.stride;
  uint8_t* dst = base + 1;
  int rows = 0;
  uint32_t all = 0x0F;
  while (WebPRescalerHasPendingOutput(scaler) && rows < most_rows) {
    WebPRescalerExportRow(scaler);
    all &= MergeAlpha4444(scaler->out_next, dst, scaler->out_width);
    dst += packed.stride;
    ++rows;
  }
  if (all != 0x0F && LayoutOf(params) == kRGBA4444Premul) {
    WebPApplyAlphaMultiply4444(base, scaler->out_width, rows, packed.stride);
  }
  return rows;
}

}  // namespace kvt_webp
