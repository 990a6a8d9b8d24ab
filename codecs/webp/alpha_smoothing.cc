// Smoothing of an alpha plane whose levels the encoder reduced: a box average in one pass with
// running sums, applied through a correction that fades out with the distance between levels, so
// that flat areas lose their banding and real edges stay.

#include "codecs/webp/alpha_decoder.h"
#include "codecs/webp/memory.h"

#include <cstring>

namespace kvt_webp {
namespace {

constexpr int kFixBits = 16;
// Averages and pixel values are compared in quarter levels, 0 to 1020, so their difference always
// falls inside the table.
constexpr int kCorrectionRange = 1023;  // the table covers -1023..1023

// src is the row being read and dst the row being corrected, radius rows behind it. row follows
// the input and starts at -radius.
struct SmoothParams {
  int width, height, stride, radius;
  int row;  // output row
  uint8_t* src;
  uint8_t* dst;
  uint16_t* start;  // the ring of radius accumulators
  uint16_t* cur;
  uint16_t* end;
  uint16_t* top;
  uint16_t* average;
  int scale;
  uint16_t* vsum;       // vertical sums of the last R rows
  int16_t* correction;  // centred at 0
};

// Each accumulator holds the sum of all pixels above and to the left, modulo 65536. Subtracting
// the one from R rows earlier, which cur still holds, leaves the sum of the last R rows over
// columns 0 to x. The wrap does no harm, because HorizontalStep only uses differences over R
// columns, at most 81 * 255 = 20655.
void VerticalStep(SmoothParams* p) {
  uint16_t sum = 0;
  const uint8_t* const in = p->src;
  for (int x = 0; x < p->width; ++x) {
    sum = static_cast<uint16_t>(sum + in[x]);
    const uint16_t value = static_cast<uint16_t>(p->top[x] + sum);
    p->vsum[x] = static_cast<uint16_t>(value - p->cur[x]);
    p->cur[x] = value;
  }
  p->top = p->cur;
  p->cur += p->width;
  if (p->cur == p->end) p->cur = p->start;
}

void HorizontalStep(SmoothParams* p) {
  const int r = p->radius;
  const int w = p->width;
  const uint16_t* const in = p->vsum;
  uint16_t* const out = p->average;
  auto put = [&](int x, int s) {
    out[x] = static_cast<uint16_t>((static_cast<uint32_t>(static_cast<uint16_t>(s)) * p->scale) >>
                                   kFixBits);
  };
  int x = 0;
  // Near both edges, columns outside the plane are replaced by columns inside, so 2r + 1 of them
  // are always summed: with r = 2, x = 0 takes columns 0 to 1 plus 0 to 2. The indices stay in
  // range only because the width is at least 2r + 1.
  for (; x <= r; ++x) put(x, in[x + r - 1] + in[r - x]);
  for (; x < w - r; ++x) put(x, in[x + r] - in[x - r - 1]);
  for (; x < w; ++x) put(x, 2 * in[w - 1] - in[2 * w - 2 - r - x] - in[x - r - 1]);
}

void ApplyCorrection(const SmoothParams* p, int min_level, int max_level) {
  uint8_t* const dst = p->dst;
  for (int x = 0; x < p->width; ++x) {
    const int v = dst[x];
    // The lowest and highest level are left alone, so fully transparent or opaque areas at the
    // extremes keep their exact value.
    if (v > min_level && v < max_level) {
      const int c = v + p->correction[p->average[x] - (v << 2)];
      dst[x] = static_cast<uint8_t>(c < 0 ? 0 : c > 255 ? 255 : c);
    }
  }
}

// Levels used by the plane: their count, the extremes and the smallest gap.
int CountLevels(const SmoothParams* p, int* min_level, int* max_level, int* min_dist) {
  bool used[256] = {};
  int lo = 255, hi = 0;
  const uint8_t* row = p->src;
  for (int y = 0; y < p->height; ++y, row += p->stride) {
    for (int x = 0; x < p->width; ++x) {
      used[row[x]] = true;
      if (row[x] < lo) lo = row[x];
      if (row[x] > hi) hi = row[x];
    }
  }
  // Levels 0, 64, 128 and 255 give a count of 4 and a smallest gap of 64.
  int levels = 0, last = -1, dist = hi - lo;
  for (int v = 0; v < 256; ++v) {
    if (!used[v]) continue;
    ++levels;
    if (last >= 0 && v - last < dist) dist = v - last;
    last = v;
  }
  if (levels < 2) dist = hi - lo;
  *min_level = lo;
  *max_level = hi;
  *min_dist = dist;
  return levels;
}

// Small differences are corrected in full, larger ones fade to none at the smallest gap. For
// min_dist 64, t1 is 256 and t2 is 192: a difference of 100 quarter levels corrects by 25, 224 by
// 24 and 256 by 0. min_dist must be at least 1, or delta would be 0.
void InitCorrection(int16_t* correction, int min_dist) {
  const int t1 = 4 * min_dist;
  const int t2 = (3 * t1) / 4;
  const int delta = t1 - t2;
  correction[0] = 0;
  for (int i = 1; i <= kCorrectionRange; ++i) {
    int c;
    if (i <= t2) {
      c = i;
    } else if (i < t1) {
      c = t2 * (t1 - i) / delta;
    } else {
      c = 0;
    }
    correction[i] = static_cast<int16_t>(c >> 2);
    correction[-i] = static_cast<int16_t>(-(c >> 2));
  }
}

}  // namespace

int WebPDequantizeLevels(uint8_t* data, int width, int height, int stride, int strength) {
  if (strength < 0 || strength > 100 || data == nullptr || width <= 0 || height <= 0) return 0;
  int radius = strength / 25;
  // The window has to fit both dimensions: strength 60 gives radius 2, but a width of 4 cuts it to
  // 1. A side of 1 or 2 leaves radius 0 and nothing to do.
  if (2 * radius + 1 > width) radius = (width - 1) >> 1;
  if (2 * radius + 1 > height) radius = (height - 1) >> 1;
  if (radius == 0) return 1;

  const int R = 2 * radius + 1;
  const uint64_t accumulators = static_cast<uint64_t>(R + 1) * width;
  const uint64_t averages = static_cast<uint64_t>(width);
  const uint64_t table = 2 * kCorrectionRange + 1;
  auto* const block =
      static_cast<uint16_t*>(WebPSafeCalloc(accumulators + averages + table, sizeof(uint16_t)));
  if (block == nullptr) return 0;

  SmoothParams p{};
  p.width = width;
  p.height = height;
  p.stride = stride;
  p.radius = radius;
  p.src = data;
  p.dst = data;
  p.start = block;
  p.end = block + static_cast<ptrdiff_t>(R) * width;
  p.cur = p.start;
  // top starts at the last ring row, still zero, so the first sums build on nothing.
  p.top = p.end - width;
  p.vsum = p.end;
  p.average = p.vsum + width;
  p.correction = reinterpret_cast<int16_t*>(p.average + width) + kCorrectionRange;
  // Carries two extra bits, so that averages come out in quarter levels: for R = 3 the scale is
  // 29127, and nine pixels of 100 give 399, just under 4 * 100.
  p.scale = (1 << (kFixBits + 2)) / (R * R);

  int min_level = 0, max_level = 0, min_dist = 0;
  const int levels = CountLevels(&p, &min_level, &max_level, &min_dist);
  // With two levels each pixel is an extreme, which ApplyCorrection would not touch.
  if (levels > 2) {
    InitCorrection(p.correction, min_dist);
    for (p.row = -radius; p.row < height; ++p.row) {
      VerticalStep(&p);
      // The source stays on the first row until row 0 has been taken, so that row counts radius +
      // 1 times and fills the window above the plane. Reading runs ahead of writing, which allows
      // src and dst to share the plane.
      if (p.row >= 0 && p.row < height - 1) p.src += stride;
      if (p.row >= radius) {
        HorizontalStep(&p);
        ApplyCorrection(&p, min_level, max_level);
        p.dst += stride;
      }
    }
  }
  WebPSafeFree(block);
  return 1;
}

}  // namespace kvt_webp
