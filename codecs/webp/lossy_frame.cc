// The lossy frame pipeline: frame memory, the optional worker thread, the filter region of the
// crop, and per macroblock row: parse, reconstruct into the row cache, deblock, dither, deliver.

#include "codecs/webp/alpha_decoder.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/lossy_kernels.h"
#include "codecs/webp/memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvt_webp {
namespace {

// Rows above a macroblock row that its filtering still changes, by filter type.
constexpr int kFilterExtraRows[3] = {0, 2, 8};

// Offsets of the blocks in the work area (26 rows of kBps bytes).
constexpr int kYOffset = kBps * 1 + 8;
// Row 0 holds the samples above luma, rows 1 to 16 luma, row 17 the samples above chroma, rows 18
// to 25 U and V side by side. The columns before each block hold its left neighbours.
constexpr int kUOffset = kBps * 18 + 8;
constexpr int kVOffset = kBps * 18 + 24;
constexpr int kWorkAreaSize = kBps * 26;

// Top-left corner of 4x4 block n within the 16x16 luma block.
constexpr int Scan(int n) {
  // Block 6, for example, lands at column 8 of row 4: (6 & 3) * 4 = 8 and (6 >> 2) * 4 = 4 rows.
  return (n & 3) * 4 + (n >> 2) * 4 * kBps;
}

// DC prediction needs variants for missing neighbours; the other modes pass unchanged and read the
// constant border that ReconstructRow writes.
int CheckMode(int mb_x, int mb_y, int mode) {
  if (mode == kDCPred) {
    if (mb_x == 0) return mb_y == 0 ? kDCPredNoTopLeft : kDCPredNoLeft;
    return mb_y == 0 ? kDCPredNoTop : kDCPred;
  }
  return mode;
}

// Looks only at the top two bits, so callers shift left by two after each block. Code 3 takes the
// general transform, 2 and 1 take reduced ones, and 0 leaves the prediction as it is.
void DoTransform(uint32_t bits, const int16_t* src, uint8_t* dst) {
  switch (bits >> 30) {
  case 3:
    VP8Transform(src, dst, 0);
    break;
  case 2:
    VP8TransformAC3(src, dst);
    break;
  case 1:
    VP8TransformDC(src, dst);
    break;
  default:
    break;
  }
}

void DoUVTransform(uint32_t bits, const int16_t* src, uint8_t* dst) {
  // The low eight bits hold a two-bit code for each of four blocks, and 0xaa picks the upper bit
  // of each pair: 0x04 (code 1) takes the DC path, 0x08 (code 2) the full one.
  if (bits & 0xff) {
    if (bits & 0xaa) {
      VP8TransformUV(src, dst);  // some block has AC coefficients
    } else {
      VP8TransformDCUV(src, dst);
    }
  }
}

// Predicts and adds residuals in the small work area, then copies the result to the cache.
// Neighbours come from the work area and yuv_t, never from the cache, because the cache rows are
// deblocked later and prediction needs the unfiltered samples. All columns are rebuilt even for a
// narrow crop, since later blocks predict from them.
void ReconstructRow(const LossyFrameDecoder* dec, const RowJob* ctx) {
  const int mb_y = ctx->mb_y;
  const int cache_id = ctx->id;
  uint8_t* const y_dst = dec->yuv_b + kYOffset;
  uint8_t* const u_dst = dec->yuv_b + kUOffset;
  uint8_t* const v_dst = dec->yuv_b + kVOffset;

  // Left of the picture reads 129, above it 127.
  for (int j = 0; j < 16; ++j) y_dst[j * kBps - 1] = 129;
  for (int j = 0; j < 8; ++j) {
    u_dst[j * kBps - 1] = 129;
    v_dst[j * kBps - 1] = 129;
  }
  // The corner sample belongs to the left border on later rows but to the top border on the first
  // one. The 127 row is written once and lasts for the whole first row, because nothing is loaded
  // over it while mb_y is 0; its extra four samples serve as above-right.
  if (mb_y > 0) {
    y_dst[-1 - kBps] = u_dst[-1 - kBps] = v_dst[-1 - kBps] = 129;
  } else {
    std::memset(y_dst - kBps - 1, 127, 16 + 4 + 1);
    std::memset(u_dst - kBps - 1, 127, 8 + 1);
    std::memset(v_dst - kBps - 1, 127, 8 + 1);
  }

  for (int mb_x = 0; mb_x < dec->mb_w; ++mb_x) {
    const MacroblockData* const block = ctx->mb_data + mb_x;

    // The last four columns of the previous macroblock become the left neighbours of this one. Row
    // -1 is moved too, to supply the top-left corner, so this must happen before the new top
    // samples are loaded below.
    if (mb_x > 0) {
      for (int j = -1; j < 16; ++j) std::memcpy(y_dst + j * kBps - 4, y_dst + j * kBps + 12, 4);
      for (int j = -1; j < 8; ++j) {
        std::memcpy(u_dst + j * kBps - 4, u_dst + j * kBps + 4, 4);
        std::memcpy(v_dst + j * kBps - 4, v_dst + j * kBps + 4, 4);
      }
    }
    uint8_t* const top_yuv = dec->yuv_t + 32 * mb_x;  // 16 Y, 8 U, 8 V
    const int16_t* const coeffs = block->coeffs;
    uint32_t bits = block->non_zero_y;
    if (mb_y > 0) {
      std::memcpy(y_dst - kBps, top_yuv, 16);
      std::memcpy(u_dst - kBps, top_yuv + 16, 8);
      std::memcpy(v_dst - kBps, top_yuv + 24, 8);
    }

    if (block->is_i4x4) {
      uint8_t* const top_right = y_dst - kBps + 16;
      if (mb_y > 0) {
        // The last column has no neighbour above right, so the last sample above is repeated.
        // Elsewhere the next entry of yuv_t still holds the previous row, as it is replaced only
        // after the next macroblock is done.
        if (mb_x >= dec->mb_w - 1) {
          std::memset(top_right, top_yuv[15], 4);  // the picture's right edge
        } else {
          std::memcpy(top_right, top_yuv + 32, 4);
        }
      }
      // Every row of sub-blocks sees the macroblock's above-right samples.
      for (int k = 1; k <= 3; ++k) std::memcpy(top_right + 4 * k * kBps, top_right, 4);
      // Prediction and residual alternate block by block, because each sub-block predicts from the
      // finished samples of those before it.
      for (int n = 0; n < 16; ++n, bits <<= 2) {
        uint8_t* const dst = y_dst + Scan(n);
        VP8PredLuma4[block->imodes[n]](dst);
        DoTransform(bits, coeffs + n * 16, dst);
      }
    } else {
      VP8PredLuma16[CheckMode(mb_x, mb_y, block->imodes[0])](y_dst);
      if (bits != 0) {
        for (int n = 0; n < 16; ++n, bits <<= 2) {
          DoTransform(bits, coeffs + n * 16, y_dst + Scan(n));
        }
      }
    }
    {
      const uint32_t bits_uv = block->non_zero_uv;
      const int pred = CheckMode(mb_x, mb_y, block->uvmode);
      VP8PredChroma8[pred](u_dst);
      VP8PredChroma8[pred](v_dst);
      // The 16 luma blocks take coefficients 0 to 255, the four U blocks start at 256 and the four
      // V blocks at 320. Bits 0 to 7 describe U, bits 8 to 15 V.
      DoUVTransform(bits_uv >> 0, coeffs + 16 * 16, u_dst);
      DoUVTransform(bits_uv >> 8, coeffs + 20 * 16, v_dst);
    }

    // Keeps the unfiltered bottom samples for the row below; the last row has no reader for them.
    if (mb_y < dec->mb_h - 1) {
      std::memcpy(top_yuv, y_dst + 15 * kBps, 16);
      std::memcpy(top_yuv + 16, u_dst + 7 * kBps, 8);
      std::memcpy(top_yuv + 24, v_dst + 7 * kBps, 8);
    }

    const int y_offset = cache_id * 16 * dec->cache_y_stride;
    const int uv_offset = cache_id * 8 * dec->cache_uv_stride;
    uint8_t* const y_out = dec->cache_y + mb_x * 16 + y_offset;
    uint8_t* const u_out = dec->cache_u + mb_x * 8 + uv_offset;
    uint8_t* const v_out = dec->cache_v + mb_x * 8 + uv_offset;
    for (int j = 0; j < 16; ++j) {
      std::memcpy(y_out + j * dec->cache_y_stride, y_dst + j * kBps, 16);
    }
    for (int j = 0; j < 8; ++j) {
      std::memcpy(u_out + j * dec->cache_uv_stride, u_dst + j * kBps, 8);
      std::memcpy(v_out + j * dec->cache_uv_stride, v_dst + j * kBps, 8);
    }
  }
}

// Order matters, since each step works on samples the previous ones changed: left edge, inner
// vertical edges, top edge, inner horizontal edges, with macroblocks taken left to right.
// Macroblock edges get a limit 4 higher than inner ones. The top edge also changes rows before
// this slot, which FinishRow therefore keeps in place above it.
void DoFilter(const LossyFrameDecoder* dec, const RowJob* ctx, int mb_x) {
  const int y_bps = dec->cache_y_stride;
  const FilterInfo* const f_info = ctx->f_info + mb_x;
  uint8_t* const y_dst = dec->cache_y + ctx->id * 16 * y_bps + mb_x * 16;
  const int ilevel = f_info->ilevel;
  const int limit = f_info->limit;
  // A zero limit is how PrecomputeFilterStrengths marks level 0; it does not set the other
  // strengths in that case.
  if (limit == 0) return;
  const int mb_y = ctx->mb_y;
  if (dec->filter_type == 1) {
    if (mb_x > 0) VP8SimpleHFilter16(y_dst, y_bps, limit + 4);
    if (f_info->inner) VP8SimpleHFilter16i(y_dst, y_bps, limit);
    if (mb_y > 0) VP8SimpleVFilter16(y_dst, y_bps, limit + 4);
    if (f_info->inner) VP8SimpleVFilter16i(y_dst, y_bps, limit);
  } else {
    const int uv_bps = dec->cache_uv_stride;
    uint8_t* const u_dst = dec->cache_u + ctx->id * 8 * uv_bps + mb_x * 8;
    uint8_t* const v_dst = dec->cache_v + ctx->id * 8 * uv_bps + mb_x * 8;
    const int hev_thresh = f_info->hev_thresh;
    if (mb_x > 0) {
      VP8HFilter16(y_dst, y_bps, limit + 4, ilevel, hev_thresh);
      VP8HFilter8(u_dst, v_dst, uv_bps, limit + 4, ilevel, hev_thresh);
    }
    if (f_info->inner) {
      VP8HFilter16i(y_dst, y_bps, limit, ilevel, hev_thresh);
      VP8HFilter8i(u_dst, v_dst, uv_bps, limit, ilevel, hev_thresh);
    }
    if (mb_y > 0) {
      VP8VFilter16(y_dst, y_bps, limit + 4, ilevel, hev_thresh);
      VP8VFilter8(u_dst, v_dst, uv_bps, limit + 4, ilevel, hev_thresh);
    }
    if (f_info->inner) {
      VP8VFilter16i(y_dst, y_bps, limit, ilevel, hev_thresh);
      VP8VFilter8i(u_dst, v_dst, uv_bps, limit, ilevel, hev_thresh);
    }
  }
}

// At amplitude 3 the 8-bit noise only spans 126..129 around its centre of 128, so such blocks are
// skipped.
constexpr int kMinDitherAmplitude = 4;

void DitherBlock(DitherRandom* rg, int amplitude, uint8_t* dst, int stride) {
  uint8_t dither[64];
  for (uint8_t& d : dither) d = static_cast<uint8_t>(VP8RandomBits(rg, 8, amplitude));
  VP8DitherCombine8x8(dither, dst, stride);
}

// U draws before V from one shared generator, and skipped blocks draw nothing, so the noise in a
// block depends on which blocks came before it. Changing the visiting order or the column range
// changes the output.
void DitherRow(LossyFrameDecoder* dec, const RowJob* ctx) {
  const int uv_bps = dec->cache_uv_stride;
  for (int mb_x = dec->tl_mb_x; mb_x < dec->br_mb_x; ++mb_x) {
    const MacroblockData* const block = ctx->mb_data + mb_x;
    if (block->dither < kMinDitherAmplitude) continue;
    const int offset = ctx->id * 8 * uv_bps + mb_x * 8;
    DitherBlock(&dec->dithering_rg, block->dither, dec->cache_u + offset, uv_bps);
    DitherBlock(&dec->dithering_rg, block->dither, dec->cache_v + offset, uv_bps);
  }
}

// Filters, dithers and delivers the row of the job; the worker's job with thread method 2.
int FinishRow(void* arg1, void* arg2) {
  auto* const dec = static_cast<LossyFrameDecoder*>(arg1);
  auto* const io = static_cast<VP8Io*>(arg2);
  // Row state must come from the job: with a worker, the parsing thread is already advancing
  // dec->mb_y and dec->cache_id while this runs.
  const RowJob* const ctx = &dec->job;
  const int extra_y_rows = kFilterExtraRows[dec->filter_type];
  const int ysize = extra_y_rows * dec->cache_y_stride;
  const int uvsize = (extra_y_rows / 2) * dec->cache_uv_stride;
  const int y_offset = ctx->id * 16 * dec->cache_y_stride;
  const int uv_offset = ctx->id * 8 * dec->cache_uv_stride;
  uint8_t* const ydst = dec->cache_y - ysize + y_offset;
  uint8_t* const udst = dec->cache_u - uvsize + uv_offset;
  uint8_t* const vdst = dec->cache_v - uvsize + uv_offset;
  const int mb_y = ctx->mb_y;
  const bool is_first_row = mb_y == 0;
  const bool is_last_row = mb_y >= dec->br_mb_y - 1;
  int ok = 1;

  // Without a thread, VP8ProcessRow has already rebuilt the row before calling here.
  if (dec->thread_method == 2) ReconstructRow(dec, ctx);
  if (ctx->filter_row) {
    for (int mb_x = dec->tl_mb_x; mb_x < dec->br_mb_x; ++mb_x) DoFilter(dec, ctx, mb_x);
  }
  if (dec->dither) DitherRow(dec, ctx);

  if (io->on_rows != nullptr) {
    int y_start = mb_y * 16;
    int y_end = (mb_y + 1) * 16;
    if (!is_first_row) {
      // The previous row's last rows were held back: filtering this row's top edge changed them.
      y_start -= extra_y_rows;
      io->luma_rows = ydst;
      io->u_rows = udst;
      io->v_rows = vdst;
    } else {
      io->luma_rows = dec->cache_y + y_offset;
      io->u_rows = dec->cache_u + uv_offset;
      io->v_rows = dec->cache_v + uv_offset;
    }
    if (!is_last_row) y_end -= extra_y_rows;
    if (y_end > io->crop_y1) y_end = io->crop_y1;

    io->alpha_rows = nullptr;
    // Alpha is requested for the band before its top is trimmed to the crop, at full picture
    // width; the pointer is then advanced by the same rows and columns as luma.
    if (dec->alpha_chunk != nullptr && y_start < y_end) {
      io->alpha_rows = VP8DecompressAlphaRows(dec, io, y_start, y_end - y_start);
      if (io->alpha_rows == nullptr) {
        return VP8SetError(dec, kMalformed, "Could not decode alpha data.");
      }
    }
    if (y_start < io->crop_y0) {
      const int delta_y = io->crop_y0 - y_start;
      y_start = io->crop_y0;
      io->luma_rows += static_cast<ptrdiff_t>(dec->cache_y_stride) * delta_y;
      io->u_rows += static_cast<ptrdiff_t>(dec->cache_uv_stride) * (delta_y >> 1);
      io->v_rows += static_cast<ptrdiff_t>(dec->cache_uv_stride) * (delta_y >> 1);
      if (io->alpha_rows != nullptr) io->alpha_rows += static_cast<ptrdiff_t>(io->width) * delta_y;
    }
    if (y_start < y_end) {
      io->luma_rows += io->crop_x0;
      io->u_rows += io->crop_x0 >> 1;
      io->v_rows += io->crop_x0 >> 1;
      if (io->alpha_rows != nullptr) io->alpha_rows += io->crop_x0;
      // Positions given to the callback are relative to the crop, not to the picture.
      io->row_top = y_start - io->crop_y0;
      io->band_width = io->crop_x1 - io->crop_x0;
      io->band_height = y_end - y_start;
      // A zero from the callback becomes the result of the job; with a worker it surfaces at the
      // next Sync.
      ok = io->on_rows(io);
    }
  }
  // The next band starts with this slot's last rows, above the first slot.
  if (ctx->id + 1 == dec->num_caches && !is_last_row) {
    // Must follow delivery: with a single slot the destination is the very memory that ydst points
    // to. The source is the last extra rows of the slot, and with no filter the sizes are zero and
    // nothing moves.
    std::memcpy(dec->cache_y - ysize, ydst + 16 * dec->cache_y_stride, ysize);
    std::memcpy(dec->cache_u - uvsize, udst + 8 * dec->cache_uv_stride, uvsize);
    std::memcpy(dec->cache_v - uvsize, vdst + 8 * dec->cache_uv_stride, uvsize);
  }
  return ok;
}

// Fills one entry per segment and prediction type, so the level arithmetic is done once per frame.
// It relies on filter_type being final.
void PrecomputeFilterStrengths(LossyFrameDecoder* dec) {
  if (dec->filter_type == 0) return;
  const FilterHeader* const hdr = &dec->filter_header;
  for (int s = 0; s < kNumMbSegments; ++s) {
    int base_level;
    if (dec->segment_header.enabled) {
      // A segment's strength either replaces the header level or is added to it.
      base_level = dec->segment_header.filter_strength[s];
      if (!dec->segment_header.absolute_delta) base_level += hdr->level;
    } else {
      base_level = hdr->level;
    }
    for (int i4x4 = 0; i4x4 <= 1; ++i4x4) {
      FilterInfo* const info = &dec->fstrengths[s][i4x4];
      int level = base_level;
      if (hdr->use_lf_delta) {
        level += hdr->ref_lf_delta[0];  // a key frame only refers to itself
        if (i4x4) level += hdr->mode_lf_delta[0];
      }
      // Clamped only after all deltas are added, as their sum may leave 0..63.
      level = level < 0 ? 0 : level > 63 ? 63 : level;
      if (level > 0) {
        int ilevel = level;
        // Level 40 with sharpness 5 gives 40 >> 2 = 10, capped to 9 - 5 = 4, so limit = 84 and
        // hev_thresh = 2. The largest limit, 2 * 63 + 63 = 189, fits a byte.
        if (hdr->sharpness > 0) {
          ilevel >>= hdr->sharpness > 4 ? 2 : 1;
          if (ilevel > 9 - hdr->sharpness) ilevel = 9 - hdr->sharpness;
        }
        if (ilevel < 1) ilevel = 1;
        info->ilevel = static_cast<uint8_t>(ilevel);
        info->limit = static_cast<uint8_t>(2 * level + ilevel);
        info->hev_thresh = level >= 40 ? 2 : level >= 15 ? 1 : 0;
      } else {
        info->limit = 0;
      }
      info->inner = static_cast<uint8_t>(i4x4);
    }
  }
}

bool InitThreadContext(LossyFrameDecoder* dec) {
  dec->cache_id = 0;
  if (dec->thread_method > 0) {
    ThreadWorker* const worker = &dec->worker;
    if (!WebPGetWorkerInterface()->Reset(worker)) {
      return VP8SetError(dec, kNoMemory, "thread initialization failed.");
    }
    worker->job_arg1 = dec;
    worker->job_arg2 = &dec->job.io;
    worker->job = FinishRow;
    // Rows cycle through these slots. A row finds the one above directly before it in memory,
    // except on the wrap to slot 0, where FinishRow copies the needed lines.
    dec->num_caches = dec->filter_type > 0 ? 3 : 2;
  } else {
    dec->num_caches = 1;
  }
  return true;
}

// Carves one buffer into all per-frame arrays. It needs num_caches and filter_type settled, and
// the pointer steps below must match the sizes summed here.
bool AllocateMemory(LossyFrameDecoder* dec) {
  const int num_caches = dec->num_caches;
  const uint64_t mb_w = static_cast<uint64_t>(dec->mb_w);
  const uint64_t intra_pred_mode_size = 4 * mb_w;
  const uint64_t top_size = 32 * mb_w;
  // One entry more than the columns: mb_info points past the first, so mb_info[-1] is valid as the
  // left neighbour of column 0.
  const uint64_t mb_info_size = (mb_w + 1) * sizeof(NonZeroContext);
  const uint64_t f_info_size =
      dec->filter_type > 0 ? mb_w * (dec->thread_method > 0 ? 2 : 1) * sizeof(FilterInfo) : 0;
  const uint64_t yuv_size = kWorkAreaSize;
  // With thread method 2 there are two rows of records, one being parsed while the worker reads
  // the other.
  const uint64_t mb_data_size = (dec->thread_method == 2 ? 2 : 1) * mb_w * sizeof(MacroblockData);
  // The factor 3/2 adds both chroma planes: three slots with filter type 2 need (48 + 8) * 3 / 2 =
  // 84 rows of luma width.
  const uint64_t cache_height =
      (16 * static_cast<uint64_t>(num_caches) + kFilterExtraRows[dec->filter_type]) * 3 / 2;
  const uint64_t cache_size = 16 * mb_w * cache_height;
  // Each 31 pays for one align32 step, which can move the pointer by up to 31 bytes.
  const uint64_t needed = intra_pred_mode_size + top_size + mb_info_size + f_info_size + yuv_size +
                          31 + mb_data_size + cache_size + 31;
  // The buffer only grows and is reused for smaller frames. The size is zeroed before allocating,
  // so a failure cannot leave a size that describes freed memory.
  if (needed > dec->mem_size) {
    WebPSafeFree(dec->mem);
    dec->mem_size = 0;
    dec->mem = WebPSafeMalloc(needed, 1);
    if (dec->mem == nullptr) {
      return VP8SetError(dec, kNoMemory, "no memory during frame initialization.");
    }
    dec->mem_size = static_cast<size_t>(needed);
  }
  auto* mem = static_cast<uint8_t*>(dec->mem);
  auto align32 = [](uint8_t* p) {
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t{31});
  };
  dec->intra_t = mem;
  mem += intra_pred_mode_size;
  dec->yuv_t = mem;
  mem += top_size;
  dec->mb_info = reinterpret_cast<NonZeroContext*>(mem) + 1;
  mem += mb_info_size;
  dec->f_info = f_info_size ? reinterpret_cast<FilterInfo*>(mem) : nullptr;
  mem += f_info_size;
  dec->job.id = 0;
  dec->job.f_info = dec->f_info;
  // The job takes the second half and the parser the first; VP8ProcessRow then swaps them.
  if (dec->filter_type > 0 && dec->thread_method > 0) dec->job.f_info += mb_w;
  mem = align32(mem);
  dec->yuv_b = mem;
  mem += yuv_size;
  dec->mb_data = reinterpret_cast<MacroblockData*>(mem);
  dec->job.mb_data = dec->mb_data;
  if (dec->thread_method == 2) dec->job.mb_data += mb_w;
  mem += mb_data_size;
  mem = align32(mem);

  dec->cache_y_stride = 16 * dec->mb_w;
  dec->cache_uv_stride = 8 * dec->mb_w;
  const int extra_rows = kFilterExtraRows[dec->filter_type];
  const uint64_t extra_y = static_cast<uint64_t>(extra_rows) * dec->cache_y_stride;
  const uint64_t extra_uv = static_cast<uint64_t>(extra_rows / 2) * dec->cache_uv_stride;
  // Each plane starts after its extra rows, so that slot 0 can also address lines above itself.
  dec->cache_y = mem + extra_y;
  dec->cache_u =
      dec->cache_y + 16 * static_cast<uint64_t>(num_caches) * dec->cache_y_stride + extra_uv;
  dec->cache_v =
      dec->cache_u + 8 * static_cast<uint64_t>(num_caches) * dec->cache_uv_stride + extra_uv;

  // A reused buffer still holds the previous frame's contexts, so they are cleared, including the
  // entry at -1.
  std::memset(dec->mb_info - 1, 0, mb_info_size);
  VP8InitScanline(dec);
  std::memset(dec->intra_t, kBDCPred, intra_pred_mode_size);
  return true;
}

void InitIo(LossyFrameDecoder* dec, VP8Io* io) {
  io->row_top = 0;
  io->luma_rows = dec->cache_y;
  io->u_rows = dec->cache_u;
  io->v_rows = dec->cache_v;
  io->luma_stride = dec->cache_y_stride;
  io->chroma_stride = dec->cache_uv_stride;
  io->alpha_rows = nullptr;
}

// Records an error from the parsing thread only once the worker is idle, so that the worker's own
// error (recorded first) and the parser's never race.
int ParserError(LossyFrameDecoder* dec, DecodeStatus status, const char* message) {
  if (dec->thread_method > 0) WebPGetWorkerInterface()->Sync(&dec->worker);
  return VP8SetError(dec, status, message);
}

// Stops at br_mb_y, so rows below the crop are never parsed. VP8ProcessRow gets each row once all
// its macroblocks are parsed.
bool ParseFrame(LossyFrameDecoder* dec, VP8Io* io) {
  for (dec->mb_y = 0; dec->mb_y < dec->br_mb_y; ++dec->mb_y) {
    // The mask works as a modulo for a power-of-two partition count: with four partitions, row 6
    // reads partition 2.
    BoolDecoder* const token_br = &dec->parts[dec->mb_y & dec->num_parts_minus_one];
    if (!VP8ParseIntraModeRow(&dec->br, dec)) {
      return ParserError(dec, kTruncated, "Premature end-of-partition0 encountered.");
    }
    // The loop sets no start column; it depends on VP8InitScanline, called in AllocateMemory for
    // the first row and after each row for the next.
    for (; dec->mb_x < dec->mb_w; ++dec->mb_x) {
      if (!VP8DecodeMB(dec, token_br)) {
        return ParserError(dec, kTruncated, "Premature end-of-file encountered.");
      }
    }
    VP8InitScanline(dec);
    if (!VP8ProcessRow(dec, io)) return ParserError(dec, kAborted, "Output aborted.");
  }
  // The last job may still be running when the loop ends, and its failure would otherwise go
  // unnoticed here.
  if (dec->thread_method > 0 && !WebPGetWorkerInterface()->Sync(&dec->worker)) {
    // The job recorded its own status; a refused band recorded none.
    return VP8SetError(dec, kAborted, "Output aborted.");
  }
  return true;
}

}  // namespace

int VP8GetThreadMethod(const DecodeOptions* settings, int width, int height) {
  (void)height;
  if (settings == nullptr || settings->threads == 0) return 0;
  return width >= 512 ? 2 : 0;  // narrower pictures do not gain from a second thread
}

DecodeStatus VP8EnterCritical(LossyFrameDecoder* dec, VP8Io* io) {
  if (io->on_start != nullptr && !io->on_start(io)) {
    VP8SetError(dec, kBadArgument, "Frame setup failed");
    return dec->status;
  }
  // Must come before the region below is computed and before VP8InitFrame, as the filter type
  // decides margins, slot count and buffer size.
  if (io->skip_loop_filter) dec->filter_type = 0;

  const int extra_pixels = kFilterExtraRows[dec->filter_type];
  if (dec->filter_type == 2) {
    // The complex filter carries changes across the whole picture: filter from the start.
    dec->tl_mb_x = 0;
    dec->tl_mb_y = 0;
  } else {
    // With crop_x0 = 100 and the simple filter, (100 - 2) >> 4 = 6 is the first column; near the
    // edge the negative result is raised to 0.
    dec->tl_mb_x = std::max(0, (io->crop_x0 - extra_pixels) >> 4);
    dec->tl_mb_y = std::max(0, (io->crop_y0 - extra_pixels) >> 4);
  }
  dec->br_mb_y = std::min(dec->mb_h, (io->crop_y1 + 15 + extra_pixels) >> 4);
  dec->br_mb_x = std::min(dec->mb_w, (io->crop_x1 + 15 + extra_pixels) >> 4);
  PrecomputeFilterStrengths(dec);
  return kSuccess;
}

// The order is fixed: the slot count sizes the memory, and the memory supplies the pointers in io.
int VP8InitFrame(LossyFrameDecoder* dec, VP8Io* io) {
  if (!InitThreadContext(dec)) return 0;
  if (!AllocateMemory(dec)) return 0;
  InitIo(dec, io);
  VP8DspInit();
  return 1;
}

int VP8ProcessRow(LossyFrameDecoder* dec, VP8Io* io) {
  RowJob* const ctx = &dec->job;
  const int filter_row =
      dec->filter_type > 0 && dec->mb_y >= dec->tl_mb_y && dec->mb_y <= dec->br_mb_y;
  if (dec->thread_method == 0) {
    ctx->mb_y = dec->mb_y;
    ctx->filter_row = filter_row;
    ctx->mb_data = dec->mb_data;
    ctx->f_info = dec->f_info;
    ReconstructRow(dec, ctx);
    return FinishRow(dec, io);
  }
  ThreadWorker* const worker = &dec->worker;
  const WorkerOps* const ops = WebPGetWorkerInterface();
  // Waiting for the previous job means at most one is in flight. The job record, work area and
  // noise generator belong to the worker from Launch until the next Sync, so nothing in the job
  // may be changed before this.
  if (!ops->Sync(worker)) return 0;
  // The worker gets its own copy because FinishRow rewrites the row pointers and band fields.
  ctx->io = *io;
  ctx->id = dec->cache_id;
  ctx->mb_y = dec->mb_y;
  ctx->filter_row = filter_row;
  std::swap(ctx->mb_data, dec->mb_data);  // the parser goes on in the other row of records
  // Swapped only when the job will filter; otherwise FinishRow does not read the strengths.
  if (filter_row) std::swap(ctx->f_info, dec->f_info);
  ops->Launch(worker);
  if (++dec->cache_id == dec->num_caches) dec->cache_id = 0;
  return 1;
}

// Waits for the worker first, so that on_finish cannot run while a band is still being delivered.
int VP8ExitCritical(LossyFrameDecoder* dec, VP8Io* io) {
  int ok = 1;
  if (dec->thread_method > 0) ok = WebPGetWorkerInterface()->Sync(&dec->worker);
  if (io->on_finish != nullptr) io->on_finish(io);
  return ok;
}

int VP8Decode(LossyFrameDecoder* dec, VP8Io* io) {
  if (dec == nullptr) return 0;
  if (io == nullptr) {
    return VP8SetError(dec, kBadArgument, "NULL VP8Io parameter in VP8Decode().");
  }
  if (!dec->ready && !VP8GetHeaders(dec, io)) return 0;

  int ok = VP8EnterCritical(dec, io) == kSuccess;
  if (ok) {
    // Once on_start has succeeded, VP8ExitCritical runs even if setup or parsing failed, which
    // pairs it with on_finish. If on_start refuses, on_finish is not called.
    ok = VP8InitFrame(dec, io) && ParseFrame(dec, io);
    ok &= VP8ExitCritical(dec, io);
  }
  if (!ok) {
    VP8Clear(dec);
    return 0;
  }
  // The headers are used up, so the next call parses them again.
  dec->ready = 0;
  return ok;
}

}  // namespace kvt_webp
