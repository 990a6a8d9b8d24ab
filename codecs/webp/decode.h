#pragma once

// The decoding interface: one-call decoders of a whole WebP file held in memory (into memory the
// decoder allocates, released with WebPFree, or into the caller's memory), size and feature
// queries, and the advanced decode driven by a DecodeRequest (crop, scale, vertical flip, a
// second thread, dithering).
//
// Every entry point is re-entrant; each call uses only its own records. A lossy decode with
// `threads` set on a picture at least 512 pixels wide runs one extra thread for the duration of
// the call. The bytes are outside input: faults give a status (or null), never a read past them.
// A failed decode leaves no decoder-owned memory behind.

#include "codecs/webp/decode_records.h"

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

// 1 with the size written where asked, 0 for null data or a parse failure (nothing written).
int WebPGetInfo(const uint8_t* data, size_t data_size, int* width, int* height);
DecodeStatus WebPGetFeaturesInternal(const uint8_t* data, size_t data_size, ImageFeatures* features,
                                     int version);
inline DecodeStatus WebPGetFeatures(const uint8_t* data, size_t data_size,
                                    ImageFeatures* features) {
  return WebPGetFeaturesInternal(data, data_size, features, kDecoderInterfaceVersion);
}

// Rows top-down, no padding; null on failure. Width and height hold the image size whenever the
// headers parse, even when the pixels fail to decode.
uint8_t* WebPDecodeRGB(const uint8_t* data, size_t data_size, int* width, int* height);
uint8_t* WebPDecodeRGBA(const uint8_t* data, size_t data_size, int* width, int* height);
uint8_t* WebPDecodeARGB(const uint8_t* data, size_t data_size, int* width, int* height);
uint8_t* WebPDecodeBGR(const uint8_t* data, size_t data_size, int* width, int* height);
uint8_t* WebPDecodeBGRA(const uint8_t* data, size_t data_size, int* width, int* height);
// The Y plane of one block holding Y, U and V; null when any out-parameter is null.
uint8_t* WebPDecodeYUV(const uint8_t* data, size_t data_size, int* width, int* height, uint8_t** u,
                       uint8_t** v, int* stride, int* uv_stride);

uint8_t* WebPDecodeRGBInto(const uint8_t* data, size_t data_size, uint8_t* output,
                           size_t output_size, int output_stride);
uint8_t* WebPDecodeRGBAInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride);
uint8_t* WebPDecodeARGBInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride);
uint8_t* WebPDecodeBGRInto(const uint8_t* data, size_t data_size, uint8_t* output,
                           size_t output_size, int output_stride);
uint8_t* WebPDecodeBGRAInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride);
uint8_t* WebPDecodeYUVInto(const uint8_t* data, size_t data_size, uint8_t* luma, size_t luma_size,
                           int luma_stride, uint8_t* u, size_t u_size, int u_stride, uint8_t* v,
                           size_t v_size, int v_stride);

// 0 for a null request or a refused version (nothing touched); otherwise zeroes the request
// (layout kRGB, all options off) and initialises its target.
int WebPInitDecoderConfigInternal(DecodeRequest* request, int version);
inline int WebPInitDecoderConfig(DecodeRequest* request) {
  return WebPInitDecoderConfigInternal(request, kDecoderInterfaceVersion);
}
int WebPValidateDecoderConfig(const DecodeRequest* request);
// Fills the request's features and decodes into its target with its settings. On success a
// decoder-owned target stays with the request (release it with WebPFreeDecBuffer).
DecodeStatus WebPDecode(const uint8_t* data, size_t data_size, DecodeRequest* request);

}  // namespace kvt_webp
