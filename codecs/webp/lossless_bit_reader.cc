/*
 * Keeps the next input bytes in a 64-bit window and counts in used_bits how many of its bits are
 * spent, so a read only advances the count. Refills shift spent bits out at the bottom, add new
 * bytes at the top and lower the count to match. The end test runs after each bytewise refill.
 */
#include "codecs/webp/lossless_bit_reader.h"

namespace kvt_webp {
namespace {

constexpr int kMaxReadBits = 24;

// kBitMask[n] keeps the low n bits of a read.
constexpr uint32_t kBitMask[kMaxReadBits + 1] = {
    0,       0x1,     0x3,     0x7,      0xF,      0x1F,     0x3F,    0x7F,   0xFF,
    0x1FF,   0x3FF,   0x7FF,   0xFFF,    0x1FFF,   0x3FFF,   0x7FFF,  0xFFFF, 0x1FFFF,
    0x3FFFF, 0x7FFFF, 0xFFFFF, 0x1FFFFF, 0x3FFFFF, 0x7FFFFF, 0xFFFFFF};

void SetEndOfStream(LosslessBitWindow* reader) {
  reader->ended = 1;
  reader->used_bits = 0;  // the window's stale bits must not be read again
}

// Loads whole bytes while the window has room, then runs the end test.
void ShiftBytes(LosslessBitWindow* reader) {
  // With used_bits at 17 and input left, two bytes are loaded and used_bits drops to 1.
  while (reader->used_bits >= 8 && reader->next < reader->size) {
    reader->window = (reader->window >> 8) | (uint64_t{reader->data[reader->next]} << 56);
    ++reader->next;
    reader->used_bits -= 8;
  }
  if (VP8LIsEndOfStream(reader)) SetEndOfStream(reader);
}

}  // namespace

void VP8LInitBitReader(LosslessBitWindow* reader, const uint8_t* data, size_t size) {
  const size_t first = size < 8 ? size : 8;
  reader->window = 0;
  for (size_t i = 0; i < first; ++i) reader->window |= uint64_t{data[i]} << (8 * i);
  reader->data = data;
  reader->size = size;
  reader->next = first;
  reader->used_bits = 0;
  reader->ended = 0;
}

uint32_t VP8LReadBits(LosslessBitWindow* reader, int n_bits) {
  if (n_bits < 0 || n_bits > kMaxReadBits || reader->ended) {
    SetEndOfStream(reader);
    return 0;
  }
  const uint32_t value = VP8LPrefetchBits(reader) & kBitMask[n_bits];
  reader->used_bits += n_bits;
  ShiftBytes(reader);
  return value;
}

void VP8LDoFillBitWindow(LosslessBitWindow* reader) {
  if (reader->next + 8 < reader->size) {
    const uint8_t* p = reader->data + reader->next;
    const uint64_t word =
        uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
    // The caller must have used at least 32 bits, as VP8LFillBitWindow checks, or unread bits
    // would be lost and used_bits would turn negative.
    reader->window = (reader->window >> 32) | (word << 32);
    reader->used_bits -= 32;
    reader->next += 4;
    return;
  }
  ShiftBytes(reader);
}

void VP8LBitReaderSetBuffer(LosslessBitWindow* reader, const uint8_t* data, size_t size) {
  reader->data = data;
  reader->size = size;
  // A new buffer shorter than the position already loaded ends the reader at once.
  reader->ended = reader->next > size || VP8LIsEndOfStream(reader);
}

}  // namespace kvt_webp
