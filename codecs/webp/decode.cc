/*
 * Decodes a whole WebP file held in memory and answers queries about its size and features. The
 * pixel-decoding entry points differ in how they describe the output, as memory to be allocated,
 * as the caller's memory or as a request with options, and all of them end in DecodeInto. That
 * function parses the container, picks the lossy or lossless decoder, sizes the output from the
 * stream's headers and only then decodes. Decoder objects live for one call, and the output record
 * travels through OutputParams to both the allocation and the row output.
 */
#include "codecs/webp/decode.h"

#include "codecs/webp/container.h"
#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/rescaler.h"
#include "codecs/webp/row_writers.h"

#include <cstring>

namespace kvt_webp {
namespace {

// Expects `params->target` to be set; `params->settings` may be null. Returns the first failure
// met, and by then the decoder has been deleted and the target released through WebPFreeDecBuffer
// if decoding had begun.
DecodeStatus DecodeInto(const uint8_t* data, size_t data_size, OutputParams* params) {
  ContainerInfo headers{};
  headers.input = data;
  headers.input_size = data_size;
  // The caller passes the whole file, so a size field that promises more bytes than there are ends
  // in kTruncated.
  headers.complete = 1;
  DecodeStatus status = WebPParseHeaders(&headers);
  if (status != kSuccess) return status;

  VP8Io io;
  if (!VP8InitIoInternal(&io, kDecoderInterfaceVersion)) return kBadArgument;
  // The decoder sees everything from the payload to the end of the input, not just payload_size
  // bytes. For a plain RIFF file with one image chunk the offset is 12 + 8 = 20.
  io.input = data + headers.payload_offset;
  io.input_size = data_size - headers.payload_offset;
  WebPInitCustomIo(params, &io);

  if (!headers.lossless) {
    LossyFrameDecoder* const dec = VP8New();
    if (dec == nullptr) return kNoMemory;
    // This points into `data`, so the input must outlive the decoder. It is set before the headers
    // are read.
    dec->alpha_chunk = headers.alpha_chunk;
    dec->alpha_chunk_size = headers.alpha_chunk_size;
    if (!VP8GetHeaders(dec, &io)) {
      status = dec->status;
    } else {
      // The output can be sized only now, because VP8GetHeaders has just put the picture size into
      // `io`.
      status = WebPAllocateDecBuffer(io.width, io.height, params->settings, params->target);
      if (status == kSuccess) {
        // Threading and dithering have to be settled before VP8Decode starts producing rows.
        dec->thread_method = VP8GetThreadMethod(params->settings, io.width, io.height);
        VP8InitDithering(params->settings, dec);
        // The status is copied out while the decoder still exists; VP8Delete follows on both
        // outcomes.
        if (!VP8Decode(dec, &io)) status = dec->status;
      }
    }
    VP8Delete(dec);
  } else {
    LosslessDecodeState* const dec = VP8LNew();
    if (dec == nullptr) return kNoMemory;
    if (!VP8LDecodeHeader(dec, &io)) {
      status = dec->status;
    } else {
      status = WebPAllocateDecBuffer(io.width, io.height, params->settings, params->target);
      // `io` was handed over with the header step, so the image step needs only the decoder.
      if (status == kSuccess && !VP8LDecodeImage(dec)) status = dec->status;
    }
    VP8LDelete(dec);
  }

  if (status != kSuccess) {
    WebPFreeDecBuffer(params->target);
  } else if (params->settings != nullptr && params->settings->flip_vertical) {
    status = WebPFlipBuffer(params->target);  // back to the first memory row
  }
  return status;
}

// Allocates the pixels and passes their ownership to the caller through the returned pointer.
// `keep`, when given, receives the output record too, with its plane pointers and strides.
uint8_t* DecodeIntoNewMemory(PixelLayout layout, const uint8_t* data, size_t data_size, int* width,
                             int* height, OutputBuffer* keep) {
  OutputBuffer output;
  WebPInitDecBufferInternal(&output, kDecoderInterfaceVersion);
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &output;
  output.layout = layout;
  if (data == nullptr) return nullptr;
  int w = 0, h = 0;
  // The size is read and reported before decoding, so the caller has it even if the pixels then
  // fail.
  if (!WebPGetInfo(data, data_size, &w, &h)) return nullptr;
  output.width = w;
  output.height = h;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (DecodeInto(data, data_size, &params) != kSuccess) return nullptr;
  if (keep != nullptr) WebPCopyDecBuffer(&output, keep);
  // For kYUV this same pointer is the start of the luma plane, which WebPDecodeYUV relies on.
  return output.planes.packed.pixels;
}

uint8_t* DecodeIntoPackedMemory(PixelLayout layout, const uint8_t* data, size_t data_size,
                                uint8_t* output, size_t output_size, int output_stride) {
  if (output == nullptr) return nullptr;
  OutputBuffer buffer;
  WebPInitDecBufferInternal(&buffer, kDecoderInterfaceVersion);
  buffer.layout = layout;
  // Marks the memory as the caller's, so the stride and size given below describe what may be
  // written.
  buffer.caller_memory = 1;
  buffer.planes.packed.pixels = output;
  buffer.planes.packed.stride = output_stride;
  buffer.planes.packed.bytes = output_size;
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &buffer;
  return DecodeInto(data, data_size, &params) == kSuccess ? output : nullptr;
}

}  // namespace

int WebPGetInfo(const uint8_t* data, size_t data_size, int* width, int* height) {
  if (data == nullptr) return 0;
  // Parsing into locals keeps the caller's values untouched on failure.
  int w = 0, h = 0;
  // The null last argument selects the query form, so a file cut short after its extended header
  // still reports the canvas size.
  if (ParseHeadersInternal(data, data_size, &w, &h, nullptr, nullptr, nullptr, nullptr) !=
      kSuccess) {
    return 0;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 1;
}

DecodeStatus WebPGetFeaturesInternal(const uint8_t* data, size_t data_size, ImageFeatures* features,
                                     int version) {
  if (data == nullptr || features == nullptr || !IsAcceptedVersion(version)) return kBadArgument;
  // Cleared first so that a failed parse leaves no values from an earlier image.
  std::memset(features, 0, sizeof(*features));
  return ParseHeadersInternal(data, data_size, &features->width, &features->height,
                              &features->alpha, &features->animated, &features->coding, nullptr);
}

// This and the four decoders below pass no record to keep: packed rows without padding are fully
// described by the pointer, the width and the layout.
uint8_t* WebPDecodeRGB(const uint8_t* data, size_t data_size, int* width, int* height) {
  return DecodeIntoNewMemory(kRGB, data, data_size, width, height, nullptr);
}
uint8_t* WebPDecodeRGBA(const uint8_t* data, size_t data_size, int* width, int* height) {
  return DecodeIntoNewMemory(kRGBA, data, data_size, width, height, nullptr);
}
uint8_t* WebPDecodeARGB(const uint8_t* data, size_t data_size, int* width, int* height) {
  return DecodeIntoNewMemory(kARGB, data, data_size, width, height, nullptr);
}
uint8_t* WebPDecodeBGR(const uint8_t* data, size_t data_size, int* width, int* height) {
  return DecodeIntoNewMemory(kBGR, data, data_size, width, height, nullptr);
}
uint8_t* WebPDecodeBGRA(const uint8_t* data, size_t data_size, int* width, int* height) {
  return DecodeIntoNewMemory(kBGRA, data, data_size, width, height, nullptr);
}

uint8_t* WebPDecodeYUV(const uint8_t* data, size_t data_size, int* width, int* height, uint8_t** u,
                       uint8_t** v, int* stride, int* uv_stride) {
  // Without all four the caller could not find or walk the chroma planes. Width and height may
  // still be null.
  if (u == nullptr || v == nullptr || stride == nullptr || uv_stride == nullptr) return nullptr;
  OutputBuffer output;
  uint8_t* const luma = DecodeIntoNewMemory(kYUV, data, data_size, width, height, &output);
  if (luma != nullptr) {
    // U and V lie in the same block as the luma, so the caller releases only the returned pointer.
    // One stride, taken from the U plane, is reported for both.
    const PlanarPixels& planar = output.planes.planar;
    *u = planar.chroma_u;
    *v = planar.chroma_v;
    *stride = planar.luma_stride;
    *uv_stride = planar.chroma_u_stride;
  }
  return luma;
}

uint8_t* WebPDecodeRGBInto(const uint8_t* data, size_t data_size, uint8_t* output,
                           size_t output_size, int output_stride) {
  return DecodeIntoPackedMemory(kRGB, data, data_size, output, output_size, output_stride);
}
uint8_t* WebPDecodeRGBAInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride) {
  return DecodeIntoPackedMemory(kRGBA, data, data_size, output, output_size, output_stride);
}
uint8_t* WebPDecodeARGBInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride) {
  return DecodeIntoPackedMemory(kARGB, data, data_size, output, output_size, output_stride);
}
uint8_t* WebPDecodeBGRInto(const uint8_t* data, size_t data_size, uint8_t* output,
                           size_t output_size, int output_stride) {
  return DecodeIntoPackedMemory(kBGR, data, data_size, output, output_size, output_stride);
}
uint8_t* WebPDecodeBGRAInto(const uint8_t* data, size_t data_size, uint8_t* output,
                            size_t output_size, int output_stride) {
  return DecodeIntoPackedMemory(kBGRA, data, data_size, output, output_size, output_stride);
}

uint8_t* WebPDecodeYUVInto(const uint8_t* data, size_t data_size, uint8_t* luma, size_t luma_size,
                           int luma_stride, uint8_t* u, size_t u_size, int u_stride, uint8_t* v,
                           size_t v_size, int v_stride) {
  if (luma == nullptr) return nullptr;
  OutputBuffer buffer;
  WebPInitDecBufferInternal(&buffer, kDecoderInterfaceVersion);
  buffer.layout = kYUV;
  buffer.caller_memory = 1;
  // Each plane carries its own stride and byte size, unlike the packed form with one of each.
  PlanarPixels& planar = buffer.planes.planar;
  planar.luma = luma;
  planar.luma_stride = luma_stride;
  planar.luma_bytes = luma_size;
  planar.chroma_u = u;
  planar.chroma_u_stride = u_stride;
  planar.chroma_u_bytes = u_size;
  planar.chroma_v = v;
  planar.chroma_v_stride = v_stride;
  planar.chroma_v_bytes = v_size;
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &buffer;
  return DecodeInto(data, data_size, &params) == kSuccess ? luma : nullptr;
}

int WebPInitDecoderConfigInternal(DecodeRequest* request, int version) {
  if (request == nullptr || !IsAcceptedVersion(version)) return 0;
  // Zeroing comes before the target's initialisation, which it would otherwise wipe out.
  std::memset(request, 0, sizeof(*request));
  return WebPInitDecBufferInternal(&request->target, version);
}

// Checks the options on their own first, then against the image size if that is known. Options
// that are switched off are not examined, whatever their values.
int WebPValidateDecoderConfig(const DecodeRequest* request) {
  if (request == nullptr || !IsValidColorspace(request->target.layout)) return 0;
  const DecodeOptions& options = request->settings;
  if (options.crop) {
    if (options.crop_x < 0 || options.crop_y < 0 || options.crop_w < 1 || options.crop_h < 1) {
      return 0;
    }
  }
  if (options.scale) {
    if (options.scale_w < 0 || options.scale_h < 0) return 0;
    // One zero is allowed and means that side follows from the aspect ratio; two zeros give no
    // size at all.
    if (options.scale_w == 0 && options.scale_h == 0) return 0;
  }
  const ImageFeatures& features = request->features;
  // A request whose features have not been filled has both sizes 0 and skips the checks that need
  // the image.
  if (features.width > 0 || features.height > 0) {
    if (options.crop && !WebPCheckCropDimensions(features.width, features.height, options.crop_x,
                                                 options.crop_y, options.crop_w, options.crop_h)) {
      return 0;
    }
    if (options.scale) {
      // Copies, because the helper completes the missing side in place and the request is const:
      // 150 by 0 for a 300 by 200 image becomes 150 by 100.
      int w = options.scale_w, h = options.scale_h;
      if (!WebPRescalerGetScaledDimensions(features.width, features.height, &w, &h)) return 0;
    }
  }
  if (options.dither_strength < 0 || options.dither_strength > 100) return 0;
  if (options.alpha_dither_strength < 0 || options.alpha_dither_strength > 100) return 0;
  return 1;
}

DecodeStatus WebPDecode(const uint8_t* data, size_t data_size, DecodeRequest* request) {
  if (request == nullptr || data == nullptr) return kBadArgument;
  std::memset(&request->features, 0, sizeof(request->features));
  DecodeStatus status =
      WebPGetFeaturesInternal(data, data_size, &request->features, kDecoderInterfaceVersion);
  // The input is meant to be whole, so running out of bytes here counts as malformed. Statuses
  // from DecodeInto pass through unchanged. An animation passes this query and is turned down in
  // DecodeInto.
  if (status != kSuccess) return status == kTruncated ? kMalformed : status;

  OutputParams params;
  WebPResetDecParams(&params);
  params.settings = &request->settings;
  if (WebPAvoidSlowMemory(&request->target, &request->features)) {
    // Premultiplied rows are read back while decoding: go through fast memory.
    OutputBuffer temporary;
    if (!WebPInitDecBufferInternal(&temporary, kDecoderInterfaceVersion)) return kBadArgument;
    temporary.layout = request->target.layout;
    temporary.width = request->features.width;
    temporary.height = request->features.height;
    // The settings still apply, so cropping, scaling and flipping are done in the temporary buffer
    // and the copy moves finished pixels.
    params.target = &temporary;
    status = DecodeInto(data, data_size, &params);
    // The request's own target receives pixels only if the whole decode succeeded.
    if (status == kSuccess) status = WebPCopyDecBufferPixels(&temporary, &request->target);
    // Runs after success and failure alike, since the temporary record goes out of scope here.
    WebPFreeDecBuffer(&temporary);
    return status;
  }
  params.target = &request->target;
  return DecodeInto(data, data_size, &params);
}

}  // namespace kvt_webp
