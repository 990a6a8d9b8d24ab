/*
 * Sizes, allocates, checks, flips and copies the pixel buffers a decode writes to, and turns crop
 * and scale options into the window kept in a VP8Io. WebPAllocateDecBuffer applies crop, then
 * scale, allocates one block if no memory is attached, has CheckDecBuffer verify the planes and
 * flips last. Ownership rests on two fields: owned_memory is the block to release, while a
 * positive caller_memory means that the planes belong to someone else and are not released through
 * this buffer.
 */
#include "codecs/webp/output_buffer.h"

#include "codecs/webp/alpha_processing.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/rescaler.h"

#include <cstdlib>

namespace kvt_webp {
namespace {

// Bytes a plane of `rows` rows of `row_bytes` bytes, `stride` apart, needs: the last row needs
// no spare bytes after its pixels.
uint64_t MinCapacity(int stride, int rows, int row_bytes) {
  // Expects at least one row. Stride -40, 3 rows and 30 bytes per row need 40 * 2 + 30 = 110
  // bytes. Widening before abs keeps the most negative int from overflowing.
  return static_cast<uint64_t>(std::abs(static_cast<int64_t>(stride))) *
             static_cast<uint64_t>(rows - 1) +
         static_cast<uint64_t>(row_bytes);
}

// Puts all planes in a single block, in the order luma, U, V, alpha and without padding, so one
// release frees everything.
DecodeStatus AllocateBuffer(OutputBuffer* buffer) {
  const int width = buffer->width;
  const int height = buffer->height;
  const PixelLayout layout = buffer->layout;
  const uint64_t row_bytes = static_cast<uint64_t>(width) * kModeBpp[layout];
  // The stride is stored as an int, so a row must stay below 2^31 bytes.
  if (row_bytes >= (uint64_t{1} << 31)) return kBadArgument;
  const int stride = static_cast<int>(row_bytes);
  const uint64_t size = row_bytes * static_cast<uint64_t>(height);
  int uv_stride = 0, a_stride = 0;
  uint64_t uv_size = 0, a_size = 0;
  if (!IsPackedLayout(layout)) {
    // Chroma rounds up so that an odd last column or row keeps a sample. For 5x3 with alpha and
    // one byte per luma sample, U starts at 15, V at 21, alpha at 27, and the total is 42.
    uv_stride = (width + 1) / 2;
    uv_size = static_cast<uint64_t>(uv_stride) * ((height + 1) / 2);
    if (layout == kYUVA) {
      a_stride = width;
      a_size = static_cast<uint64_t>(width) * height;
    }
  }
  const uint64_t total = size + 2 * uv_size + a_size;
  auto* block = static_cast<uint8_t*>(WebPSafeMalloc(total, 1));
  if (block == nullptr) return kNoMemory;
  buffer->owned_memory = block;
  if (IsPackedLayout(layout)) {
    buffer->planes.packed.pixels = block;
    buffer->planes.packed.stride = stride;
    buffer->planes.packed.bytes = size;
  } else {
    PlanarPixels& planar = buffer->planes.planar;
    planar.luma = block;
    planar.luma_stride = stride;
    planar.luma_bytes = size;
    planar.chroma_u = block + size;
    planar.chroma_u_stride = uv_stride;
    planar.chroma_u_bytes = uv_size;
    planar.chroma_v = block + size + uv_size;
    planar.chroma_v_stride = uv_stride;
    planar.chroma_v_bytes = uv_size;
    if (layout == kYUVA) planar.alpha = block + size + 2 * uv_size;
    planar.alpha_stride = a_stride;
    planar.alpha_bytes = a_size;
  }
  return kSuccess;
}

}  // namespace

int IsValidColorspace(int layout) {
  // The cast turns negative values into large ones, so one comparison rejects both ends.
  return static_cast<unsigned>(layout) < kLayoutCount;
}

// Run this before the other calls: they read caller_memory and owned_memory to decide whether to
// allocate or release.
int WebPInitDecBufferInternal(OutputBuffer* buffer, int version) {
  if (buffer == nullptr || !IsAcceptedVersion(version)) return 0;
  *buffer = OutputBuffer{};
  return 1;
}

// Strides are compared by absolute value, so a flipped buffer with negative strides passes too.
// Each plane needs a stride covering its row, enough bytes and a non-null pointer.
DecodeStatus CheckDecBuffer(const OutputBuffer* buffer) {
  if (!IsValidColorspace(buffer->layout)) return kBadArgument;
  const PixelLayout layout = buffer->layout;
  const int width = buffer->width;
  const int height = buffer->height;
  bool ok = true;
  if (!IsPackedLayout(layout)) {
    const PlanarPixels& planar = buffer->planes.planar;
    const int uv_width = (width + 1) / 2;
    const int uv_height = (height + 1) / 2;
    ok &= MinCapacity(planar.luma_stride, height, width) <= planar.luma_bytes;
    ok &= MinCapacity(planar.chroma_u_stride, uv_height, uv_width) <= planar.chroma_u_bytes;
    ok &= MinCapacity(planar.chroma_v_stride, uv_height, uv_width) <= planar.chroma_v_bytes;
    ok &= std::abs(static_cast<int64_t>(planar.luma_stride)) >= width;
    ok &= std::abs(static_cast<int64_t>(planar.chroma_u_stride)) >= uv_width;
    ok &= std::abs(static_cast<int64_t>(planar.chroma_v_stride)) >= uv_width;
    ok &= planar.luma != nullptr && planar.chroma_u != nullptr && planar.chroma_v != nullptr;
    if (layout == kYUVA) {
      ok &= std::abs(static_cast<int64_t>(planar.alpha_stride)) >= width;
      ok &= MinCapacity(planar.alpha_stride, height, width) <= planar.alpha_bytes;
      ok &= planar.alpha != nullptr;
    }
  } else {
    const PackedPixels& packed = buffer->planes.packed;
    const int row_bytes = width * kModeBpp[layout];
    ok &= MinCapacity(packed.stride, height, row_bytes) <= packed.bytes;
    ok &= std::abs(static_cast<int64_t>(packed.stride)) >= row_bytes;
    ok &= packed.pixels != nullptr;
  }
  return ok ? kSuccess : kBadArgument;
}

DecodeStatus WebPAllocateDecBuffer(int width, int height, const DecodeOptions* options,
                                   OutputBuffer* buffer) {
  if (buffer == nullptr || width < 1 || height < 1) return kBadArgument;
  if (options != nullptr) {
    if (options->crop) {
      // The even origin is used only for the bounds check (7 becomes 6); the buffer size depends
      // on crop_w and crop_h alone.
      const int x = options->crop_x & ~1;
      const int y = options->crop_y & ~1;
      if (!WebPCheckCropDimensions(width, height, x, y, options->crop_w, options->crop_h)) {
        return kBadArgument;
      }
      width = options->crop_w;
      height = options->crop_h;
    }
    if (options->scale) {
      int scaled_width = options->scale_w;
      int scaled_height = options->scale_h;
      // Scaling starts from the cropped size, not the full picture, and takes whatever dimensions
      // the helper leaves in the two variables.
      if (!WebPRescalerGetScaledDimensions(width, height, &scaled_width, &scaled_height)) {
        return kBadArgument;
      }
      width = scaled_width;
      height = scaled_height;
    }
  }
  buffer->width = width;
  buffer->height = height;
  if (width < 1 || height < 1 || !IsValidColorspace(buffer->layout)) return kBadArgument;
  // Memory already attached is reused, never enlarged. If it is too small for the new size,
  // CheckDecBuffer below returns kBadArgument.
  if (buffer->caller_memory <= 0 && buffer->owned_memory == nullptr) {
    const DecodeStatus status = AllocateBuffer(buffer);
    if (status != kSuccess) return status;
  }
  const DecodeStatus status = CheckDecBuffer(buffer);
  if (status != kSuccess) return status;
  // Flipping comes last because it moves the plane pointers to their last rows; a second flip
  // would undo it.
  if (options != nullptr && options->flip_vertical) return WebPFlipBuffer(buffer);
  return kSuccess;
}

// Moves no pixels: each plane pointer goes to its last row and its stride is negated, so rows are
// then visited bottom up. With height 4 and stride 100, pixels advances by 300 and the stride
// becomes -100.
DecodeStatus WebPFlipBuffer(OutputBuffer* buffer) {
  if (buffer == nullptr) return kBadArgument;
  const int64_t last = buffer->height - 1;
  if (IsPackedLayout(buffer->layout)) {
    PackedPixels& packed = buffer->planes.packed;
    packed.pixels += last * packed.stride;
    packed.stride = -packed.stride;
  } else {
    PlanarPixels& planar = buffer->planes.planar;
    planar.luma += last * planar.luma_stride;
    planar.luma_stride = -planar.luma_stride;
    // last >> 1 is the index of the last chroma row: height 5 gives last = 4 and index 2, the
    // third of three rows.
    planar.chroma_u += (last >> 1) * planar.chroma_u_stride;
    planar.chroma_u_stride = -planar.chroma_u_stride;
    planar.chroma_v += (last >> 1) * planar.chroma_v_stride;
    planar.chroma_v_stride = -planar.chroma_v_stride;
    if (planar.alpha != nullptr) {
      planar.alpha += last * planar.alpha_stride;
      planar.alpha_stride = -planar.alpha_stride;
    }
  }
  return kSuccess;
}

void WebPFreeDecBuffer(OutputBuffer* buffer) {
  if (buffer == nullptr) return;
  if (buffer->caller_memory <= 0) WebPSafeFree(buffer->owned_memory);
  // Clearing the pointer keeps a second call from releasing the block again. The plane pointers
  // are left as they were.
  buffer->owned_memory = nullptr;
}

// Makes dst a borrowed view of the same pixels. src keeps the block, so dst must not be used after
// src is freed.
void WebPCopyDecBuffer(const OutputBuffer* src, OutputBuffer* dst) {
  if (src == nullptr || dst == nullptr) return;
  *dst = *src;
  if (src->owned_memory != nullptr) {
    dst->caller_memory = 1;
    dst->owned_memory = nullptr;
  }
}

// The reverse of WebPCopyDecBuffer: dst takes over the block and src becomes the borrowed view.
// Whatever dst held before is overwritten without being released.
void WebPGrabDecBuffer(OutputBuffer* src, OutputBuffer* dst) {
  if (src == nullptr || dst == nullptr) return;
  *dst = *src;
  if (src->owned_memory != nullptr) {
    src->caller_memory = 1;
    src->owned_memory = nullptr;
  }
}

// dst must already have its planes and use the layout of src: the check goes by the layout of dst,
// the copy by that of src.
DecodeStatus WebPCopyDecBufferPixels(const OutputBuffer* src, OutputBuffer* dst) {
  dst->width = src->width;
  dst->height = src->height;
  if (CheckDecBuffer(dst) != kSuccess) return kBadArgument;
  const int width = src->width;
  const int height = src->height;
  if (IsPackedLayout(src->layout)) {
    WebPCopyPlane(src->planes.packed.pixels, src->planes.packed.stride, dst->planes.packed.pixels,
                  dst->planes.packed.stride, width * kModeBpp[src->layout], height);
  } else {
    const PlanarPixels& from = src->planes.planar;
    PlanarPixels& to = dst->planes.planar;
    const int uv_width = (width + 1) / 2;
    const int uv_height = (height + 1) / 2;
    WebPCopyPlane(from.luma, from.luma_stride, to.luma, to.luma_stride, width, height);
    WebPCopyPlane(from.chroma_u, from.chroma_u_stride, to.chroma_u, to.chroma_u_stride, uv_width,
                  uv_height);
    WebPCopyPlane(from.chroma_v, from.chroma_v_stride, to.chroma_v, to.chroma_v_stride, uv_width,
                  uv_height);
    if (LayoutHasAlpha(src->layout)) {
      WebPCopyPlane(from.alpha, from.alpha_stride, to.alpha, to.alpha_stride, width, height);
    }
  }
  return kSuccess;
}

int WebPAvoidSlowMemory(const OutputBuffer* buffer, const ImageFeatures* features) {
  return buffer->caller_memory >= 2 && features != nullptr &&
         IsPremultipliedLayout(buffer->layout) && features->alpha != 0;
}

int WebPIoInitFromOptions(const DecodeOptions* options, VP8Io* io, PixelLayout source_layout) {
  const int W = io->width;
  const int H = io->height;
  int x = 0, y = 0, w = W, h = H;
  io->crop = options != nullptr && options->crop != 0;
  if (io->crop) {
    w = options->crop_w;
    h = options->crop_h;
    x = options->crop_x;
    y = options->crop_y;
    if (!IsPackedLayout(source_layout)) {
      // Planar chroma has one sample per two pixels each way, so the origin must be even to start
      // on a chroma sample.
      x &= ~1;
      y &= ~1;
    }
    // The earlier tests put x inside the picture before W - x is formed, and subtracting avoids an
    // overflowing x + w. With W = 100, x = 60 and w = 50, 40 < 50 rejects the crop.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || h > H || y >= H || w > W || x >= W || W - x < w ||
        H - y < h) {
      return 0;
    }
  }
  io->crop_x0 = x;
  // The end coordinates are exclusive.
  io->crop_x1 = x + w;
  io->crop_y0 = y;
  io->crop_y1 = y + h;
  io->band_width = w;
  io->band_height = h;
  if (options == nullptr) {
    io->scale = 0;
    io->skip_loop_filter = 0;
    io->smooth_upsampling = 1;
    return 1;
  }
  io->scale = options->scale != 0;
  if (io->scale) {
    int scaled_width = options->scale_w;
    int scaled_height = options->scale_h;
    if (!WebPRescalerGetScaledDimensions(w, h, &scaled_width, &scaled_height)) return 0;
    io->scale_w = scaled_width;
    io->scale_h = scaled_height;
  }
  io->skip_loop_filter = options->skip_loop_filter != 0;
  io->smooth_upsampling = options->simple_upsampling == 0;
  if (io->scale) {
    // Must follow the assignment from the options, which it overrides. The limit is three quarters
    // of the full picture, not of the crop, and both sides must be below it: for 400x400, 299x299
    // skips the filter but 300x299 does not.
    if (io->scale_w < (3 * W) / 4 && io->scale_h < (3 * H) / 4) io->skip_loop_filter = 1;
    io->smooth_upsampling = 0;
  }
  return 1;
}

}  // namespace kvt_webp
