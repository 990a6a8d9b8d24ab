#pragma once

// The records, statuses, pixel layouts and version rules that cross the seams of the WebP
// decoder: between its callers and the decoding interface, between the bitstream decoders and
// the output stage, and between the container parser and the decoders. Plain structures with
// their fields in a fixed order; callers may allocate them anywhere.

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

// The interface's own version; every internal call passes it to the versioned initialisers.
inline constexpr int kDecoderInterfaceVersion = 0x0210;

// 0x0200 to 0x02FF: the major version 2 this decoder speaks. Negative values are refused too.
inline bool IsAcceptedVersion(int version) {
  return (version >> 8) == 2;
}

enum DecodeStatus : int32_t {
  kSuccess = 0,
  kNoMemory = 1,
  kBadArgument = 2,  // also an output set-up that refused the frame
  kMalformed = 3,
  kNotSupported = 4,
  kAwaitingData = 5,  // reserved: no path decodes from incomplete input
  kAborted = 6,       // the row consumer refused a band of rows
  kTruncated = 7,
};

enum PixelLayout : int32_t {
  kRGB = 0,
  kRGBA = 1,
  kBGR = 2,
  kBGRA = 3,
  kARGB = 4,
  kRGBA4444 = 5,
  kRGB565 = 6,
  kRGBAPremul = 7,
  kBGRAPremul = 8,
  kARGBPremul = 9,
  kRGBA4444Premul = 10,
  kYUV = 11,
  kYUVA = 12,
  kLayoutCount = 13,
};

// Bytes per pixel of each PixelLayout (per luma sample for the planar ones).
inline constexpr uint8_t kModeBpp[kLayoutCount] = {3, 4, 3, 4, 4, 2, 2, 4, 4, 4, 2, 1, 1};

inline bool IsPremultipliedLayout(PixelLayout layout) {
  return layout >= kRGBAPremul && layout <= kRGBA4444Premul;
}
inline bool IsPackedLayout(PixelLayout layout) {
  return layout < kYUV;
}
inline bool LayoutHasAlpha(PixelLayout layout) {
  return layout == kRGBA || layout == kBGRA || layout == kARGB || layout == kRGBA4444 ||
         layout == kYUVA || IsPremultipliedLayout(layout);
}
inline bool IsRGBA4444Layout(PixelLayout layout) {
  return layout == kRGBA4444 || layout == kRGBA4444Premul;
}

enum ImageCoding : int32_t {
  kCodingUnknown = 0,  // animated file, or not determined
  kCodingLossy = 1,
  kCodingLossless = 2,
};

struct ImageFeatures {
  int32_t width;
  int32_t height;
  int32_t alpha;
  int32_t animated;
  int32_t coding;  // ImageCoding
  uint32_t reserved[5];
};

struct PackedPixels {
  uint8_t* pixels;  // top-left pixel
  int32_t stride;   // bytes from one row to the next; negative for a flipped record
  size_t bytes;     // capacity of the memory
};

struct PlanarPixels {
  uint8_t* luma;
  uint8_t* chroma_u;
  uint8_t* chroma_v;
  uint8_t* alpha;
  int32_t luma_stride;
  int32_t chroma_u_stride;
  int32_t chroma_v_stride;
  int32_t alpha_stride;
  size_t luma_bytes;
  size_t chroma_u_bytes;
  size_t chroma_v_bytes;
  size_t alpha_bytes;
};

struct OutputBuffer {
  PixelLayout layout;
  int32_t width;  // after cropping and scaling
  int32_t height;
  // 0 or negative: the decoder allocates; 1: the caller's memory; 2 or more: the caller's memory,
  // slow to read back.
  int32_t caller_memory;
  union {
    PackedPixels packed;
    PlanarPixels planar;
  } planes;  // `pixels` and `luma` are the same field
  uint32_t reserved[4];
  uint8_t* owned_memory;  // the decoder's block; null when the caller supplies the memory
};

struct DecodeOptions {
  int32_t skip_loop_filter;
  int32_t simple_upsampling;
  int32_t crop;
  int32_t crop_x;
  int32_t crop_y;
  int32_t crop_w;
  int32_t crop_h;
  int32_t scale;
  int32_t scale_w;  // 0 keeps the aspect ratio from scale_h
  int32_t scale_h;  // 0 keeps the aspect ratio from scale_w
  int32_t threads;
  int32_t dither_strength;
  int32_t flip_vertical;
  int32_t alpha_dither_strength;
  uint32_t reserved[5];
};

struct DecodeRequest {
  ImageFeatures features;
  OutputBuffer target;
  DecodeOptions settings;
};

struct VP8Io;
using VP8IoPutHook = int (*)(VP8Io* io);
using VP8IoSetupHook = int (*)(VP8Io* io);
using VP8IoTeardownHook = void (*)(VP8Io* io);

// The row-delivery record: a bitstream decoder hands bands of rows to its consumer through it.
struct VP8Io {
  int32_t width;
  int32_t height;
  int32_t row_top;  // first row of the band, counted from the top of the crop rectangle
  int32_t band_width;
  int32_t band_height;
  uint8_t* luma_rows;  // each already offset to the crop's left edge
  uint8_t* u_rows;
  uint8_t* v_rows;
  int32_t luma_stride;
  int32_t chroma_stride;
  void* user;                   // the output stage's OutputParams
  VP8IoPutHook on_rows;         // 0 aborts the decode
  VP8IoSetupHook on_start;      // 0 fails the decode
  VP8IoTeardownHook on_finish;  // called whenever on_start was
  int32_t smooth_upsampling;
  size_t input_size;
  const uint8_t* input;
  int32_t skip_loop_filter;
  int32_t crop;
  int32_t crop_x0;  // left and top inclusive, right and bottom exclusive
  int32_t crop_x1;
  int32_t crop_y0;
  int32_t crop_y1;
  int32_t scale;
  int32_t scale_w;
  int32_t scale_h;
  uint8_t* alpha_rows;  // null when the image has no alpha
};

struct RowScaler;
struct OutputParams;
using OutputRowWriter = int (*)(const VP8Io* io, OutputParams* params);
using OutputAlphaWriter = int (*)(const VP8Io* io, OutputParams* params, int expected_rows);
using OutputAlphaRowWriter = int (*)(OutputParams* params, int first_row, int most_rows);

// The output stage's state for one decode.
struct OutputParams {
  OutputBuffer* target;
  uint8_t* scratch_y;
  uint8_t* scratch_u;
  uint8_t* scratch_v;
  int32_t last_row;
  const DecodeOptions* settings;
  RowScaler* scaler_y;
  RowScaler* scaler_u;
  RowScaler* scaler_v;
  RowScaler* scaler_a;
  void* scratch_memory;
  OutputRowWriter row_writer;
  OutputAlphaWriter alpha_writer;
  OutputAlphaRowWriter alpha_row_writer;
};

// 0x010600: major in bits 16-23, minor in 8-15, revision in 0-7.
int WebPGetDecoderVersion();

// 0 when the version is not accepted (nothing touched); otherwise zeroes a non-null io and
// returns 1.
int VP8InitIoInternal(VP8Io* io, int version);

// Every field to zero or null; null is ignored.
void WebPResetDecParams(OutputParams* params);

// 1 when the rectangle lies inside the image; no sum can overflow.
int WebPCheckCropDimensions(int image_width, int image_height, int x, int y, int w, int h);

}  // namespace kvt_webp
