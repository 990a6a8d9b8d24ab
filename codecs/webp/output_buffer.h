#pragma once

// The life of an OutputBuffer (initialising, sizing from the options, allocating or checking the
// caller's memory, flipping, copying, releasing) and the application of DecodeOptions to a VP8Io
// just before the first band of rows.

#include "codecs/webp/decode_records.h"

#include <cstdint>

namespace kvt_webp {

// 1 when the layout is below 13 as an unsigned value.
int IsValidColorspace(int layout);

// 1 after zeroing the whole record; 0, touching nothing, for a null record or a refused version.
int WebPInitDecBufferInternal(OutputBuffer* buffer, int version);
// Sizes the buffer from the picture and the options (may be null), allocates or checks its
// memory, and flips it when asked.
DecodeStatus WebPAllocateDecBuffer(int width, int height, const DecodeOptions* options,
                                   OutputBuffer* buffer);
// Turns the record upside down; twice restores it.
DecodeStatus WebPFlipBuffer(OutputBuffer* buffer);
void WebPFreeDecBuffer(OutputBuffer* buffer);
// Copies the record; the copy never owns memory.
void WebPCopyDecBuffer(const OutputBuffer* src, OutputBuffer* dst);
// Copies the record and moves ownership of the memory to dst.
void WebPGrabDecBuffer(OutputBuffer* src, OutputBuffer* dst);
// Copies src's pixels into the memory dst describes (same layout).
DecodeStatus WebPCopyDecBufferPixels(const OutputBuffer* src, OutputBuffer* dst);
// kSuccess when pointers, strides and capacities fit the size and layout, else kBadArgument.
DecodeStatus CheckDecBuffer(const OutputBuffer* buffer);
// 1 when a decode into `buffer` has to go through a temporary buffer.
int WebPAvoidSlowMemory(const OutputBuffer* buffer, const ImageFeatures* features);

// Applies the options (may be null) to io, which holds the picture's size; 0 when the crop
// rectangle or the scaled size is impossible. Only whether source_layout is packed matters:
// a planar (4:2:0) source gets an even crop origin.
int WebPIoInitFromOptions(const DecodeOptions* options, VP8Io* io, PixelLayout source_layout);

}  // namespace kvt_webp
