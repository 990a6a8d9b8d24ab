/*
 * Decodes the alpha plane row by row on behalf of the lossy decoder. The first call of
 * VP8DecompressAlphaRows allocates the plane, and ALPHInit parses the header and installs the
 * unfilter table; later calls extend the plane from the raw payload or the lossless stream.
 * Progress lives in LossyFrameDecoder: alpha_prev_row links one raw row to the next, and
 * alpha_done marks a complete plane, after which the decoder is freed and rows are served from
 * memory. The plane filters produce the residuals that the unfilters undo.
 */
#include "codecs/webp/alpha_decoder.h"

#include "codecs/webp/cpu.h"
#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/row_writers.h"

#include <cstring>

namespace kvt_webp {
namespace {

constexpr size_t kAlphaHeaderSize = 1;

uint8_t ClipByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// --- Unfilters (all sums modulo 256).

void NoneUnfilter_C(const uint8_t* prev, const uint8_t* in, uint8_t* out, int width) {
  (void)prev;
  if (in != out) std::memcpy(out, in, static_cast<size_t>(width));
}

// A running sum along the row that starts from the pixel above, or from 0 in the first row. With
// prev[0] = 10, residuals 5, 250, 3 give 15, 9 (265 - 256) and 12. Each in[i] is read before
// out[i] is written, which is what lets the two be the same row.
void HorizontalUnfilter(const uint8_t* prev, const uint8_t* in, uint8_t* out, int width) {
  uint8_t pred = prev == nullptr ? 0 : prev[0];
  for (int i = 0; i < width; ++i) {
    out[i] = static_cast<uint8_t>(pred + in[i]);
    pred = out[i];
  }
}

void VerticalUnfilter(const uint8_t* prev, const uint8_t* in, uint8_t* out, int width) {
  // The first row has nothing above it, so it is coded horizontally whatever the filter;
  // FilterPlane does the same for y == 0.
  if (prev == nullptr) {
    HorizontalUnfilter(nullptr, in, out, width);
    return;
  }
  for (int i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(prev[i] + in[i]);
}

void GradientUnfilter_C(const uint8_t* prev, const uint8_t* in, uint8_t* out, int width) {
  if (prev == nullptr) {
    HorizontalUnfilter(nullptr, in, out, width);
    return;
  }
  // Starting all three at prev[0] makes the first prediction prev[0] itself, as in the horizontal
  // filter.
  uint8_t top = prev[0], top_left = top, left = top;
  for (int i = 0; i < width; ++i) {
    top = prev[i];
    // The prediction is clipped but the sum wraps: left 200, top 100 and top_left 20 predict 280,
    // clipped to 255, and a residual of 3 then gives 258 - 256 = 2.
    left = static_cast<uint8_t>(in[i] + ClipByte(left + top - top_left));
    top_left = top;
    out[i] = left;
  }
}

// --- Filters (plane to residuals); the inverse of the unfilters above.

template <int kKind>  // 1 horizontal, 2 vertical, 3 gradient
void FilterPlane(const uint8_t* in, int width, int height, int stride, uint8_t* out) {
  // Predictions read source pixels that were already passed, both to the left and above, so in and
  // out must be different buffers. The width must be at least 1, because dst[0] is written for
  // each row.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = in + static_cast<ptrdiff_t>(y) * stride;
    uint8_t* dst = out + static_cast<ptrdiff_t>(y) * stride;
    if (y == 0) {
      dst[0] = row[0];
      for (int x = 1; x < width; ++x) dst[x] = static_cast<uint8_t>(row[x] - row[x - 1]);
      continue;
    }
    const uint8_t* above = row - stride;
    dst[0] = static_cast<uint8_t>(row[0] - above[0]);
    for (int x = 1; x < width; ++x) {
      int pred;
      if (kKind == 1) {
        pred = row[x - 1];
      } else if (kKind == 2) {
        pred = above[x];
      } else {
        pred = ClipByte(row[x - 1] + above[x] - above[x - 1]);
      }
      // The difference wraps modulo 256: 10 predicted as 20 is stored as 246, and the unfilter
      // gets 20 + 246 = 266, which is 10 again.
      dst[x] = static_cast<uint8_t>(row[x] - pred);
    }
  }
}

KernelTableSetup g_filters_setup;

void FillFilters() {
  WebPUnfilters[kAlphaFilterNone] = NoneUnfilter_C;
  WebPUnfilters[kAlphaFilterHorizontal] = HorizontalUnfilter;
  WebPUnfilters[kAlphaFilterVertical] = VerticalUnfilter;
  WebPUnfilters[kAlphaFilterGradient] = GradientUnfilter_C;
  // There is no plane filter for this kind, so a caller has to test for null before calling
  // through the entry.
  WebPFilters[kAlphaFilterNone] = nullptr;
  WebPFilters[kAlphaFilterHorizontal] = FilterPlane<1>;
  WebPFilters[kAlphaFilterVertical] = FilterPlane<2>;
  WebPFilters[kAlphaFilterGradient] = FilterPlane<3>;
}

// --- Start and rows.

AlphaPlaneDecoder* ALPHNew() {
  return static_cast<AlphaPlaneDecoder*>(WebPSafeCalloc(1, sizeof(AlphaPlaneDecoder)));
}

void ALPHDelete(AlphaPlaneDecoder* alpha) {
  if (alpha == nullptr) return;
  VP8LDelete(alpha->lossless);
  alpha->lossless = nullptr;
  WebPSafeFree(alpha);
}

DecodeStatus ALPHInit(AlphaPlaneDecoder* alpha, const uint8_t* data, size_t data_size,
                      const VP8Io* src_io, uint8_t* output) {
  VP8FiltersInit();
  alpha->output = output;
  alpha->width = src_io->width;
  alpha->height = src_io->height;
  if (data_size <= kAlphaHeaderSize) return kNoMemory;
  // The fields are two bits each, lowest first. 0x15 is method 1 (lossless), filter 1
  // (horizontal), pre-processing 1 (levels reduced) and reserved 0.
  const int method = data[0] & 0x03;
  const int filter = (data[0] >> 2) & 0x03;
  const int preprocessing = (data[0] >> 4) & 0x03;
  const int reserved = (data[0] >> 6) & 0x03;
  if (method > kAlphaLossless || preprocessing > kAlphaLevelsReduced || reserved != 0) {
    return kNoMemory;
  }
  alpha->method = static_cast<AlphaCompression>(method);
  alpha->filter = static_cast<AlphaRowFilter>(filter);
  alpha->preprocessing = static_cast<AlphaPreprocessing>(preprocessing);

  VP8Io* io = &alpha->io;
  if (!VP8InitIoInternal(io, kDecoderInterfaceVersion)) return kNoMemory;
  WebPInitCustomIo(nullptr, io);  // never called for alpha
  io->user = alpha;
  io->width = src_io->width;
  io->height = src_io->height;
  io->crop = src_io->crop;
  io->crop_x0 = src_io->crop_x0;
  io->crop_x1 = src_io->crop_x1;
  io->crop_y0 = src_io->crop_y0;
  io->crop_y1 = src_io->crop_y1;

  const uint8_t* const payload = data + kAlphaHeaderSize;
  const size_t payload_size = data_size - kAlphaHeaderSize;
  if (alpha->method == kAlphaUncompressed) {
    // Raw alpha takes one byte per pixel and must be there in full for the whole picture height:
    // 100 x 50 needs 5000 bytes after the header. The row loop relies on this check and indexes
    // the payload without testing its size. The product is taken in 64 bits so that it cannot
    // overflow an int.
    const uint64_t needed = static_cast<uint64_t>(alpha->width) * alpha->height;
    return payload_size >= needed ? kSuccess : kNoMemory;
  }
  return VP8LDecodeAlphaHeader(alpha, payload, payload_size);
}

}  // namespace

WebPUnfilterFunc WebPUnfilters[kAlphaFilterCount];
WebPFilterFunc WebPFilters[kAlphaFilterCount];

void VP8FiltersInit() {
  g_filters_setup.Run(&FillFilters);
}

void WebPDeallocateAlphaMemory(LossyFrameDecoder* dec) {
  WebPSafeFree(dec->alpha_plane_memory);
  dec->alpha_plane_memory = nullptr;
  dec->alpha_plane = nullptr;
  ALPHDelete(dec->alpha_decoder);
  dec->alpha_decoder = nullptr;
}

uint8_t* VP8DecompressAlphaRows(LossyFrameDecoder* dec, const VP8Io* io, int row, int count) {
  const int width = io->width;
  // Rows below the crop are not needed and have no room in the plane. Rows above crop_y0 are still
  // decoded, since later rows are predicted from them.
  const int height = io->crop_y1;
  if (row < 0 || count <= 0 || row + count > height) return nullptr;

  if (!dec->alpha_done) {
    if (dec->alpha_decoder == nullptr) {
      dec->alpha_decoder = ALPHNew();
      const uint64_t plane_size = static_cast<uint64_t>(width) * height;
      if (dec->alpha_decoder != nullptr) {
        dec->alpha_plane_memory = static_cast<uint8_t*>(WebPSafeMalloc(plane_size, 1));
      }
      // One test covers both allocations, as the plane is not attempted without a decoder; the
      // release accepts either pointer being null.
      if (dec->alpha_decoder == nullptr || dec->alpha_plane_memory == nullptr) {
        WebPDeallocateAlphaMemory(dec);
        VP8SetError(dec, kNoMemory, "Alpha decoder initialization failed.");
        return nullptr;
      }
      dec->alpha_plane = dec->alpha_plane_memory;
      dec->alpha_prev_row = nullptr;
      const DecodeStatus status = ALPHInit(dec->alpha_decoder, dec->alpha_chunk,
                                           dec->alpha_chunk_size, io, dec->alpha_plane);
      if (status != kSuccess) {
        WebPDeallocateAlphaMemory(dec);
        VP8SetError(dec, status, "Alpha decoder initialization failed.");
        return nullptr;
      }
      if (dec->alpha_decoder->preprocessing == kAlphaLevelsReduced) {
        count = height - row;  // the whole plane now, so that it can be smoothed
      } else {
        // A zero strength skips the smoothing at the end for planes whose levels were not reduced.
        dec->alpha_dither = 0;
      }
    }

    AlphaPlaneDecoder* const alpha = dec->alpha_decoder;
    if (alpha->method == kAlphaUncompressed) {
      const uint8_t* const payload = dec->alpha_chunk + kAlphaHeaderSize;
      const WebPUnfilterFunc unfilter = WebPUnfilters[alpha->filter];
      // Each row is predicted from the unfiltered row before it, and alpha_prev_row carries that
      // link across calls. A skipped or repeated row would be predicted from the wrong one.
      for (int y = row; y < row + count; ++y) {
        uint8_t* const out = dec->alpha_plane + static_cast<ptrdiff_t>(y) * width;
        unfilter(dec->alpha_prev_row, payload + static_cast<ptrdiff_t>(y) * width, out, width);
        dec->alpha_prev_row = out;
      }
    } else if (!VP8LDecodeAlphaImageStream(alpha, row + count)) {
      WebPDeallocateAlphaMemory(dec);
      return nullptr;
    }

    if (row + count >= height) {
      // Set before the decoder is dropped, since a null alpha_decoder otherwise means that
      // decoding has not started. The plane stays allocated because returned rows point into it.
      dec->alpha_done = 1;
      ALPHDelete(dec->alpha_decoder);
      dec->alpha_decoder = nullptr;
      if (dec->alpha_dither > 0) {
        // Only the crop rectangle is smoothed, still with the stride of the full plane. For width
        // 100, crop_x0 = 8 and crop_y0 = 4 the area starts at byte 408.
        uint8_t* const area =
            dec->alpha_plane + static_cast<ptrdiff_t>(io->crop_y0) * width + io->crop_x0;
        if (!WebPDequantizeLevels(area, io->crop_x1 - io->crop_x0, io->crop_y1 - io->crop_y0, width,
                                  dec->alpha_dither)) {
          WebPDeallocateAlphaMemory(dec);
          return nullptr;
        }
      }
    }
  }
  return dec->alpha_plane + static_cast<ptrdiff_t>(row) * width;
}

}  // namespace kvt_webp
