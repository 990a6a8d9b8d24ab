#pragma once

// The front of a WebP input up to the image payload: the RIFF header, the extended header, the
// chunks before the image (remembering an alpha chunk) and the image chunk's header, then the
// lossy or lossless stream's own size check. Besides a RIFF file it accepts a bare image chunk,
// an ALPH chunk followed by other chunks and an image chunk, and a raw bitstream. Nothing after
// the image chunk's header is read; an animation is recognised by its extended-header flag only.
//
// kMalformed marks what more input cannot cure; kTruncated input that ends too early (with
// `complete`, also before what a size field promises). Nothing is allocated.

#include "codecs/webp/decode_records.h"

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct ContainerInfo {
  const uint8_t* input;  // set by the caller
  size_t input_size;
  int32_t complete;            // the input holds the whole file: size fields are checked against it
  size_t payload_offset;       // the image payload's first byte, from `input`
  const uint8_t* alpha_chunk;  // payload of the last ALPH chunk, or null
  size_t alpha_chunk_size;
  size_t payload_size;
  size_t riff_size;  // 0 without a RIFF header
  int32_t lossless;
};

// Query form when `info` is null, else the full form; any output may be null.
DecodeStatus ParseHeadersInternal(const uint8_t* data, size_t data_size, int* width, int* height,
                                  int* has_alpha, int* has_animation, int* coding,
                                  ContainerInfo* info);
// The full form on info's input; an animated file gives kNotSupported.
DecodeStatus WebPParseHeaders(ContainerInfo* info);

}  // namespace kvt_webp
