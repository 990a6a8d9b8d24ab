#pragma once

// The bit window of the lossless bitstream: input read least significant bit first through a
// 64-bit window, refilled 32 bits at a time while more than 8 input bytes remain and byte by
// byte near the end. Reads past the input never fail by themselves: they yield zero bits and
// set `ended`, which the callers test.

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct LosslessBitWindow {
  uint64_t window;  // the next input bits, least significant first
  const uint8_t* data;
  size_t size;
  size_t next;        // the next input byte to load into the window
  int32_t used_bits;  // bits of the window already consumed; above 64 only at the end of input
  int32_t ended;      // a read went past the input or asked for more than 24 bits
};

void VP8LInitBitReader(LosslessBitWindow* reader, const uint8_t* data, size_t size);
// Up to 24 bits; more sets `ended` and yields 0.
uint32_t VP8LReadBits(LosslessBitWindow* reader, int n_bits);
void VP8LDoFillBitWindow(LosslessBitWindow* reader);
// Switches the input, keeping the position.
void VP8LBitReaderSetBuffer(LosslessBitWindow* reader, const uint8_t* data, size_t size);

// The bits not yet consumed (zero past the end of the window).
inline uint32_t VP8LPrefetchBits(const LosslessBitWindow* reader) {
  return reader->used_bits >= 64 ? 0 : static_cast<uint32_t>(reader->window >> reader->used_bits);
}
inline void VP8LSetBitPos(LosslessBitWindow* reader, int position) {
  reader->used_bits = position;
}
inline void VP8LFillBitWindow(LosslessBitWindow* reader) {
  if (reader->used_bits >= 32) VP8LDoFillBitWindow(reader);
}
// The reader has ended, or every input byte is in the window and more bits were used than it
// holds.
inline bool VP8LIsEndOfStream(const LosslessBitWindow* reader) {
  return reader->ended || (reader->next == reader->size && reader->used_bits > 64);
}

}  // namespace kvt_webp
