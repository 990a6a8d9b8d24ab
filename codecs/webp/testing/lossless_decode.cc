/*
 * Runs a whole lossless decode in memory and returns the pixels as one byte vector without row
 * padding, planar layouts in the order Y, U, V and A. DecodeLossless reads the header, allocates a
 * target from the dimensions found there, decodes into it and copies the rows out; ReadFile loads
 * a file as bytes.
 */
#include "codecs/webp/testing/lossless_decode.h"

#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/output_buffer.h"

#include <fstream>
#include <iterator>

namespace kvt_webp_testing {

using namespace kvt_webp;

namespace {

// Copies row_bytes per row and leaves out the rest of the stride. The offset is signed, so a
// negative stride walks upward through the plane.
void AppendPlane(const uint8_t* plane, int stride, int row_bytes, int rows,
                 std::vector<uint8_t>* out) {
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = plane + static_cast<int64_t>(y) * stride;
    out->insert(out->end(), row, row + row_bytes);
  }
}

}  // namespace

LosslessResult DecodeLossless(const std::vector<uint8_t>& stream, PixelLayout layout,
                              const DecodeOptions* options) {
  LosslessResult result;
  LosslessDecodeState* state = VP8LNew();
  VP8Io io;
  VP8InitIoInternal(&io, kDecoderInterfaceVersion);
  io.input = stream.data();
  io.input_size = stream.size();
  OutputBuffer buffer;
  WebPInitDecBufferInternal(&buffer, kDecoderInterfaceVersion);
  buffer.layout = layout;
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &buffer;
  params.settings = options;
  io.user = &params;
  // Comes before the allocation because it supplies io.width and io.height. On failure the status
  // is read before the state that holds it is deleted.
  if (!VP8LDecodeHeader(state, &io)) {
    result.status = state->status;
    VP8LDelete(state);
    return result;
  }
  result.transforms_seen = state->transforms_seen;
  result.color_cache_size = state->codes.color_cache_size;
  result.status = WebPAllocateDecBuffer(io.width, io.height, options, &buffer);
  // Only the state is passed, so io, params and buffer have to stay alive until this returns.
  if (result.status == kSuccess && !VP8LDecodeImage(state)) result.status = state->status;
  if (result.status == kSuccess) {
    // Flipped before copying, since the copy follows the pointers and strides in the buffer.
    if (options != nullptr && options->flip_vertical) WebPFlipBuffer(&buffer);
    result.width = buffer.width;
    result.height = buffer.height;
    if (IsPackedLayout(layout)) {
      AppendPlane(buffer.planes.packed.pixels, buffer.planes.packed.stride,
                  buffer.width * kModeBpp[layout], buffer.height, &result.pixels);
    } else {
      const PlanarPixels& planar = buffer.planes.planar;
      const int uv_width = (buffer.width + 1) / 2, uv_height = (buffer.height + 1) / 2;
      AppendPlane(planar.luma, planar.luma_stride, buffer.width, buffer.height, &result.pixels);
      AppendPlane(planar.chroma_u, planar.chroma_u_stride, uv_width, uv_height, &result.pixels);
      AppendPlane(planar.chroma_v, planar.chroma_v_stride, uv_width, uv_height, &result.pixels);
      if (layout == kYUVA) {
        AppendPlane(planar.alpha, planar.alpha_stride, buffer.width, buffer.height, &result.pixels);
      }
    }
  }
  WebPFreeDecBuffer(&buffer);
  VP8LDelete(state);
  return result;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kvt_webp_testing
