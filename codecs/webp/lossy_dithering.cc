// Chroma dithering: small fixed-seed noise added to the U and V samples of flat, finely quantized
// macroblocks, where banding would otherwise show.

#include "codecs/webp/lossy_decoder.h"

#include <cstring>

namespace kvt_webp {
namespace {

constexpr int kDitherStrengthScale = 255;
// By chroma quantizer index; coarser quantizers are not dithered.
constexpr int kDitherAmplitudes[12] = {8, 7, 6, 4, 4, 2, 2, 2, 1, 1, 1, 1};

constexpr uint32_t kRandomTable[55] = {
    0x0de15230, 0x03b31886, 0x775faccb, 0x1c88626a, 0x68385c55, 0x14b3b828, 0x4a85fef8, 0x49ddb84b,
    0x64fcf397, 0x5c550289, 0x4a290000, 0x0d7ec1da, 0x5940b7ab, 0x5492577d, 0x4e19ca72, 0x38d38c69,
    0x0c01ee65, 0x32a1755f, 0x5437f652, 0x5abb2c32, 0x0faa57b1, 0x73f533e7, 0x685feeda, 0x7563cce2,
    0x6e990e83, 0x4730a7ed, 0x4fc0d9c6, 0x496b153c, 0x4f1403fa, 0x541afb0c, 0x73990b32, 0x26d7cb1c,
    0x6fcc3706, 0x2cbb77d8, 0x75762f2a, 0x6425ccdd, 0x24b35461, 0x0a7d8715, 0x220414a8, 0x141ebf67,
    0x56b41583, 0x73e502e3, 0x44cab16f, 0x28264d42, 0x73baaefb, 0x0a50ebed, 0x1d6ab6fb, 0x0d3ad40b,
    0x35db3b68, 0x2b081e83, 0x77ce6b95, 0x5181e5f0, 0x78853bbc, 0x009f9494, 0x27e5ed3c};

}  // namespace

// The state is a copy of the table because VP8RandomBits overwrites it; starting from the same
// values makes each run draw the same noise.
void VP8InitRandom(DitherRandom* rg, float strength) {
  std::memcpy(rg->state, kRandomTable, sizeof(rg->state));
  rg->pos_a = 0;
  rg->pos_b = 31;
  rg->amplitude = strength < 0.f ? 0 : strength > 1.f ? 256 : static_cast<int>(256 * strength);
}

// A lagged subtractive generator: each call replaces one of the 55 entries by its difference from
// another, modulo 2^31, and both positions wrap at 55, so their distance stays fixed.
int VP8RandomBits(DitherRandom* rg, int num_bits, int amplitude) {
  int diff = static_cast<int>(rg->state[rg->pos_a] - rg->state[rg->pos_b]);
  if (diff < 0) diff += 1u << 31;
  rg->state[rg->pos_a] = static_cast<uint32_t>(diff);
  if (++rg->pos_a == 55) rg->pos_a = 0;
  if (++rg->pos_b == 55) rg->pos_b = 0;
  // The top num_bits of the 31-bit value, taken as signed.
  diff = static_cast<int>(static_cast<uint32_t>(diff) << 1) >> (32 - num_bits);
  // The noise is scaled while still signed around zero, then moved to the middle of the range:
  // with 8 bits, amplitude 31 gives 112..143 and amplitude 255 gives 0..254.
  diff = (diff * amplitude) >> 8;
  diff += 1 << (num_bits - 1);
  return diff;
}

void VP8InitDithering(const DecodeOptions* settings, LossyFrameDecoder* dec) {
  if (settings == nullptr) return;
  const int d = settings->dither_strength;
  const int f = d < 0 ? 0 : d > 100 ? kDitherStrengthScale : d * kDitherStrengthScale / 100;
  if (f > 0) {
    int all_amplitudes = 0;
    for (SegmentQuant& dqm : dec->dqm) {
      // Strength 50 makes f = 127, so quantizer 0 gets (127 * 8) >> 3 = 127 and quantizer 8 gets
      // 15. From 12 upwards the segment keeps the value it already had.
      if (dqm.uv_quant < 12) {
        const int idx = dqm.uv_quant < 0 ? 0 : dqm.uv_quant;
        dqm.dither = (f * kDitherAmplitudes[idx]) >> 3;
      }
      all_amplitudes |= dqm.dither;
    }
    if (all_amplitudes != 0) {
      VP8InitRandom(&dec->dithering_rg, 1.0f);
      dec->dither = 1;
    }
  }
  const int a = settings->alpha_dither_strength;
  dec->alpha_dither = a < 0 ? 0 : a > 100 ? 100 : a;
}

}  // namespace kvt_webp
