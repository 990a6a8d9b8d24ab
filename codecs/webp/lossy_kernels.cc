/*
 * Does the pixel arithmetic of lossy WebP decoding: predictors fill a block from its neighbours,
 * inverse transforms add the residual, loop filters smooth block edges and a last step adds
 * dither. The functions are private, and FillLossyKernels publishes them through global function
 * pointers and tables indexed by prediction mode. VP8DspInit must therefore run before any pointer
 * is called, including the ones the chroma transforms here use. Prediction has to precede the
 * transform, which adds to the pixels already in dst. Pixel blocks are addressed with a row
 * distance of kBps, while the filters and dithering take a stride.
 */
#include "codecs/webp/lossy_kernels.h"

#include "codecs/webp/cpu.h"

#include <cstdlib>
#include <cstring>

namespace kvt_webp {
namespace {

uint8_t Clip8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// --- Transforms.

int Mul1(int a) {
  // Multiplies by about 1.3066, as 20091/65536 plus 1: 100 gives 30 + 100 = 130.
  return ((a * 20091) >> 16) + a;
}
// Multiplies by about 0.5412: 100 gives 54. With a 16-bit input the product stays below 2^31.
int Mul2(int a) {
  return (a * 35468) >> 16;
}

// Works down the columns into tmp, then along the rows. Only the second pass rounds and divides by
// 8, so the first keeps full precision. With in[0] = 80 alone, the first column of tmp is 80 and
// every pixel gains (80 + 4) >> 3 = 10.
void TransformOne(const int16_t* in, uint8_t* dst) {
  int16_t tmp[16];  // intermediate values are kept as 16-bit, as the bitstream's decoder does
  for (int c = 0; c < 4; ++c) {
    const int x0 = in[c], x1 = in[4 + c], x2 = in[8 + c], x3 = in[12 + c];
    const int a = x0 + x2;
    const int b = x0 - x2;
    const int g = Mul2(x1) - Mul1(x3);
    const int h = Mul1(x1) + Mul2(x3);
    tmp[c] = static_cast<int16_t>(a + h);
    tmp[4 + c] = static_cast<int16_t>(b + g);
    tmp[8 + c] = static_cast<int16_t>(b - g);
    tmp[12 + c] = static_cast<int16_t>(a - h);
  }
  for (int r = 0; r < 4; ++r) {
    const int y0 = tmp[4 * r], y1 = tmp[4 * r + 1], y2 = tmp[4 * r + 2], y3 = tmp[4 * r + 3];
    const int a = y0 + y2;
    const int b = y0 - y2;
    const int g = Mul2(y1) - Mul1(y3);
    const int h = Mul1(y1) + Mul2(y3);
    uint8_t* row = dst + r * kBps;
    row[0] = Clip8(row[0] + ((a + h + 4) >> 3));
    row[1] = Clip8(row[1] + ((b + g + 4) >> 3));
    row[2] = Clip8(row[2] + ((b - g + 4) >> 3));
    row[3] = Clip8(row[3] + ((a - h + 4) >> 3));
  }
}

// The second block is the right-hand neighbour: its 16 coefficients follow the first block's and
// its pixels start 4 columns on.
void TransformTwo(const int16_t* in, uint8_t* dst, int do_two) {
  TransformOne(in, dst);
  if (do_two) TransformOne(in + 16, dst + 4);
}

// The other coefficients are zero, so the full transform gives the same pixels.
void TransformAC3(const int16_t* in, uint8_t* dst) {
  TransformOne(in, dst);
}

void TransformDC(const int16_t* in, uint8_t* dst) {
  // Matches TransformOne when only in[0] is set, since both passes then just copy it and the
  // rounding is the same.
  const int dc = (in[0] + 4) >> 3;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) dst[c + r * kBps] = Clip8(dst[c + r * kBps] + dc);
  }
}

// Covers one 8x8 chroma plane as two pairs of blocks: 0 and 1 on top, 2 and 3 four rows below.
void TransformUV(const int16_t* in, uint8_t* dst) {
  VP8Transform(in + 0 * 16, dst, 1);
  VP8Transform(in + 2 * 16, dst + 4 * kBps, 1);
}

// A block whose DC is zero would add (0 + 4) >> 3 = 0, so it is skipped.
void TransformDCUV(const int16_t* in, uint8_t* dst) {
  if (in[0 * 16]) VP8TransformDC(in + 0 * 16, dst);
  if (in[1 * 16]) VP8TransformDC(in + 1 * 16, dst + 4);
  if (in[2 * 16]) VP8TransformDC(in + 2 * 16, dst + 4 * kBps);
  if (in[3 * 16]) VP8TransformDC(in + 3 * 16, dst + 4 * kBps + 4);
}

// Produces coefficients, not pixels: the 16 results go to every 16th position of out, the DC slot
// of each luma block, and the other slots stay untouched. It has to run before those blocks are
// transformed. With in[0] = 80 alone, each DC is (80 + 3) >> 3 = 10.
void TransformWHT(const int16_t* in, int16_t* out) {
  int tmp[16];
  for (int c = 0; c < 4; ++c) {
    const int x0 = in[c], x1 = in[4 + c], x2 = in[8 + c], x3 = in[12 + c];
    const int a = x0 + x3, b = x1 + x2, d = x1 - x2, e = x0 - x3;
    tmp[c] = a + b;
    tmp[4 + c] = d + e;
    tmp[8 + c] = a - b;
    tmp[12 + c] = e - d;
  }
  for (int r = 0; r < 4; ++r) {
    const int y0 = tmp[4 * r], y1 = tmp[4 * r + 1], y2 = tmp[4 * r + 2], y3 = tmp[4 * r + 3];
    const int a = y0 + y3, b = y1 + y2, d = y1 - y2, e = y0 - y3;
    out[16 * (4 * r + 0)] = static_cast<int16_t>((a + b + 3) >> 3);
    out[16 * (4 * r + 1)] = static_cast<int16_t>((d + e + 3) >> 3);
    out[16 * (4 * r + 2)] = static_cast<int16_t>((a - b + 3) >> 3);
    out[16 * (4 * r + 3)] = static_cast<int16_t>((e - d + 3) >> 3);
  }
}

// --- Predictors. `dst` has its neighbours in place: dst[-kBps + i] above, dst[i * kBps - 1]
// left, dst[-kBps - 1] the corner.

int Avg3(int a, int b, int c) {
  // A 1-2-1 weighting, rounded: 10, 20, 40 give (10 + 40 + 40 + 2) >> 2 = 23.
  return (a + 2 * b + c + 2) >> 2;
}
int Avg2(int a, int b) {
  return (a + b + 1) >> 1;
}

void Fill(uint8_t* dst, int value, int size) {
  for (int r = 0; r < size; ++r) std::memset(dst + r * kBps, value, size);
}

void VerticalPred(uint8_t* dst, int size) {
  for (int r = 0; r < size; ++r) std::memcpy(dst + r * kBps, dst - kBps, size);
}

void HorizontalPred(uint8_t* dst, int size) {
  for (int r = 0; r < size; ++r) std::memset(dst + r * kBps, dst[r * kBps - 1], size);
}

// Continues the gradient of the borders and clips it: left 200, top 120 and corner 50 give 270,
// stored as 255.
void TrueMotion(uint8_t* dst, int size) {
  const uint8_t* top = dst - kBps;
  const int corner = top[-1];
  for (int r = 0; r < size; ++r) {
    const int left = dst[r * kBps - 1];
    for (int c = 0; c < size; ++c) dst[r * kBps + c] = Clip8(left + top[c] - corner);
  }
}

int SumTop(const uint8_t* dst, int size) {
  int sum = 0;
  for (int i = 0; i < size; ++i) sum += dst[i - kBps];
  return sum;
}
int SumLeft(const uint8_t* dst, int size) {
  int sum = 0;
  for (int i = 0; i < size; ++i) sum += dst[i * kBps - 1];
  return sum;
}

// kShift must be the base-2 logarithm of kSize. Two borders hold 2 * kSize samples, hence the
// extra shift and a rounding term of kSize: for 16, 32 samples, plus 16, shifted by 5.
template <int kSize, int kShift>
void DC(uint8_t* dst) {
  Fill(dst, (SumTop(dst, kSize) + SumLeft(dst, kSize) + kSize) >> (kShift + 1), kSize);
}
// With one border there are only kSize samples, so both the rounding term and the shift are
// smaller than in DC.
template <int kSize, int kShift>
void DCNoTop(uint8_t* dst) {
  Fill(dst, (SumLeft(dst, kSize) + kSize / 2) >> kShift, kSize);
}
template <int kSize, int kShift>
void DCNoLeft(uint8_t* dst) {
  Fill(dst, (SumTop(dst, kSize) + kSize / 2) >> kShift, kSize);
}
template <int kSize>
void DCNoTopLeft(uint8_t* dst) {
  Fill(dst, 0x80, kSize);
}
template <int kSize>
void TM(uint8_t* dst) {
  TrueMotion(dst, kSize);
}
template <int kSize>
void VE(uint8_t* dst) {
  VerticalPred(dst, kSize);
}
template <int kSize>
void HE(uint8_t* dst) {
  HorizontalPred(dst, kSize);
}

// 4x4: A[0..7] above and above-right, L[0..3] left, P the corner.
struct Edges {
  int P, A[8], L[4];
};
// Reads all eight pixels above, so the four above-right must hold valid data even for modes that
// do not use them.
Edges ReadEdges(const uint8_t* dst) {
  Edges e;
  e.P = dst[-kBps - 1];
  for (int i = 0; i < 8; ++i) e.A[i] = dst[-kBps + i];
  for (int i = 0; i < 4; ++i) e.L[i] = dst[i * kBps - 1];
  return e;
}
void Put(uint8_t* dst, int r, int c, int v) {
  dst[r * kBps + c] = static_cast<uint8_t>(v);
}

void DC4(uint8_t* dst) {
  Fill(dst, (SumTop(dst, 4) + SumLeft(dst, 4) + 4) >> 3, 4);
}

void TM4(uint8_t* dst) {
  TrueMotion(dst, 4);
}

// Unlike VerticalPred it smooths the row above before repeating it, so the last column depends on
// the above-right pixel A[4].
void VE4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  const uint8_t row[4] = {
      static_cast<uint8_t>(Avg3(e.P, e.A[0], e.A[1])),
      static_cast<uint8_t>(Avg3(e.A[0], e.A[1], e.A[2])),
      static_cast<uint8_t>(Avg3(e.A[1], e.A[2], e.A[3])),
      static_cast<uint8_t>(Avg3(e.A[2], e.A[3], e.A[4])),
  };
  for (int r = 0; r < 4; ++r) std::memcpy(dst + r * kBps, row, 4);
}

void HE4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  // The last row has no pixel below L[3] to average with, so L[3] counts again in its place.
  const int rows[4] = {Avg3(e.P, e.L[0], e.L[1]), Avg3(e.L[0], e.L[1], e.L[2]),
                       Avg3(e.L[1], e.L[2], e.L[3]), Avg3(e.L[2], e.L[3], e.L[3])};
  for (int r = 0; r < 4; ++r) std::memset(dst + r * kBps, rows[r], 4);
}

void RD4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  // The border is laid out as one line from bottom left, through the corner, to the top right. A
  // pixel depends only on c - r: row 3, column 0 uses entries 0-2 and row 0, column 3 uses entries
  // 6-8.
  const int edge[9] = {e.L[3], e.L[2], e.L[1], e.L[0], e.P, e.A[0], e.A[1], e.A[2], e.A[3]};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      Put(dst, r, c, Avg3(edge[3 + c - r], edge[4 + c - r], edge[5 + c - r]));
    }
  }
}

void LD4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const int i = r + c;
      // Only the bottom-right pixel reaches i = 6, where A[i + 2] would be past the array, so A[7]
      // is used twice.
      Put(dst, r, c, i == 6 ? Avg3(e.A[6], e.A[7], e.A[7]) : Avg3(e.A[i], e.A[i + 1], e.A[i + 2]));
    }
  }
}

void VR4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  const int P = e.P, *A = e.A, *L = e.L;
  // Rows 2 and 3 are rows 0 and 1 moved one pixel to the right, with a new first pixel taken from
  // the left border.
  const int v[4][4] = {
      {Avg2(P, A[0]), Avg2(A[0], A[1]), Avg2(A[1], A[2]), Avg2(A[2], A[3])},
      {Avg3(L[0], P, A[0]), Avg3(P, A[0], A[1]), Avg3(A[0], A[1], A[2]), Avg3(A[1], A[2], A[3])},
      {Avg3(L[1], L[0], P), Avg2(P, A[0]), Avg2(A[0], A[1]), Avg2(A[1], A[2])},
      {Avg3(L[2], L[1], L[0]), Avg3(L[0], P, A[0]), Avg3(P, A[0], A[1]), Avg3(A[0], A[1], A[2])},
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) Put(dst, r, c, v[r][c]);
  }
}

void VL4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  const int* A = e.A;
  // Rows 2 and 3 are rows 0 and 1 moved one pixel to the left. Their last pixels are three-tap
  // averages that do not continue the pattern of their rows, so the table cannot be reduced to a
  // plain shift.
  const int v[4][4] = {
      {Avg2(A[0], A[1]), Avg2(A[1], A[2]), Avg2(A[2], A[3]), Avg2(A[3], A[4])},
      {Avg3(A[0], A[1], A[2]), Avg3(A[1], A[2], A[3]), Avg3(A[2], A[3], A[4]),
       Avg3(A[3], A[4], A[5])},
      {Avg2(A[1], A[2]), Avg2(A[2], A[3]), Avg2(A[3], A[4]), Avg3(A[4], A[5], A[6])},
      {Avg3(A[1], A[2], A[3]), Avg3(A[2], A[3], A[4]), Avg3(A[3], A[4], A[5]),
       Avg3(A[5], A[6], A[7])},
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) Put(dst, r, c, v[r][c]);
  }
}

void HD4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  const int P = e.P, *A = e.A, *L = e.L;
  // Each row is the one above moved two pixels to the right, with two new pixels from further down
  // the left border.
  const int v[4][4] = {
      {Avg2(L[0], P), Avg3(L[0], P, A[0]), Avg3(P, A[0], A[1]), Avg3(A[0], A[1], A[2])},
      {Avg2(L[1], L[0]), Avg3(L[1], L[0], P), Avg2(L[0], P), Avg3(L[0], P, A[0])},
      {Avg2(L[2], L[1]), Avg3(L[2], L[1], L[0]), Avg2(L[1], L[0]), Avg3(L[1], L[0], P)},
      {Avg2(L[3], L[2]), Avg3(L[3], L[2], L[1]), Avg2(L[2], L[1]), Avg3(L[2], L[1], L[0])},
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) Put(dst, r, c, v[r][c]);
  }
}

void HU4(uint8_t* dst) {
  const Edges e = ReadEdges(dst);
  const int* L = e.L;
  // Each row is the one above moved two pixels to the left. Once the left border is used up, L[3]
  // fills the rest.
  const int v[4][4] = {
      {Avg2(L[0], L[1]), Avg3(L[0], L[1], L[2]), Avg2(L[1], L[2]), Avg3(L[1], L[2], L[3])},
      {Avg2(L[1], L[2]), Avg3(L[1], L[2], L[3]), Avg2(L[2], L[3]), Avg3(L[2], L[3], L[3])},
      {Avg2(L[2], L[3]), Avg3(L[2], L[3], L[3]), L[3], L[3]},
      {L[3], L[3], L[3], L[3]},
  };
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) Put(dst, r, c, v[r][c]);
  }
}

// --- Loop filters. `step` crosses the edge, `stride` runs along it.

int Sclamp(int v) {  // to -128..127
  return v < -128 ? -128 : v > 127 ? 127 : v;
}

// The common adjustment of p0 and q0; returns F1.
int CommonAdjust(uint8_t* p, int step, bool outer) {
  const int p1 = p[-2 * step] - 128, p0 = p[-step] - 128, q0 = p[0] - 128, q1 = p[step] - 128;
  // The pixels were shifted to a signed range around 0. Here a positive value means that q0 is
  // brighter, so q0 is lowered and p0 raised.
  const int a = Sclamp((outer ? Sclamp(p1 - q1) : 0) + 3 * (q0 - p0));
  // The different rounding keeps the two sides from moving too far together: p0 = 100, q0 = 104
  // with equal outer pixels gives a = 12, f1 = 2 and f2 = 1, hence 101 and 102. Clamping before
  // the shift limits f1 to -16..15.
  const int f1 = Sclamp(a + 4) >> 3;
  const int f2 = Sclamp(a + 3) >> 3;
  p[0] = static_cast<uint8_t>(Sclamp(q0 - f1) + 128);
  p[-step] = static_cast<uint8_t>(Sclamp(p0 + f2) + 128);
  return f1;
}

// True when the step is small enough to smooth; a larger one is taken as picture detail and left
// alone. With p1..q1 = 98, 100, 110, 113 the measure is 20 + 7 = 27, compared with t.
bool NeedsFilter(const uint8_t* p, int step, int t) {
  const int p1 = p[-2 * step], p0 = p[-step], q0 = p[0], q1 = p[step];
  return std::abs(p0 - q0) * 2 + (std::abs(p1 - q1) >> 1) <= t;
}

// Besides the step across the edge, each neighbouring difference on both sides must be within it.
// Four pixels on each side of the edge must be readable.
bool NeedsFilterNormal(const uint8_t* p, int step, int t, int it) {
  const int p3 = p[-4 * step], p2 = p[-3 * step], p1 = p[-2 * step], p0 = p[-step];
  const int q0 = p[0], q1 = p[step], q2 = p[2 * step], q3 = p[3 * step];
  if (!NeedsFilter(p, step, t)) return false;
  return std::abs(p3 - p2) <= it && std::abs(p2 - p1) <= it && std::abs(p1 - p0) <= it &&
         std::abs(q3 - q2) <= it && std::abs(q2 - q1) <= it && std::abs(q1 - q0) <= it;
}

// Reports a strong change right beside the edge, which makes FilterEdge alter fewer pixels.
bool Hev(const uint8_t* p, int step, int thresh) {
  const int p1 = p[-2 * step], p0 = p[-step], q0 = p[0], q1 = p[step];
  return std::abs(p1 - p0) > thresh || std::abs(q1 - q0) > thresh;
}

void SimpleFilterEdge(uint8_t* p, int step, int stride, int thresh) {
  for (int i = 0; i < 16; ++i) {
    if (NeedsFilter(p + i * stride, step, thresh)) CommonAdjust(p + i * stride, step, true);
  }
}

// V means filtering vertically across a horizontal edge: stepping by stride crosses it and
// stepping by 1 runs along it. The H variants swap the two.
void SimpleVFilter16(uint8_t* p, int stride, int thresh) {
  SimpleFilterEdge(p, stride, 1, thresh);
}
void SimpleHFilter16(uint8_t* p, int stride, int thresh) {
  SimpleFilterEdge(p, 1, stride, thresh);
}
// Handles only the inner edges, at rows 4, 8 and 12; the macroblock's own top edge is left to
// SimpleVFilter16.
void SimpleVFilter16i(uint8_t* p, int stride, int thresh) {
  for (int k = 1; k <= 3; ++k) SimpleFilterEdge(p + 4 * k * stride, stride, 1, thresh);
}
void SimpleHFilter16i(uint8_t* p, int stride, int thresh) {
  for (int k = 1; k <= 3; ++k) SimpleFilterEdge(p + 4 * k, 1, stride, thresh);
}

void MacroblockEdge(uint8_t* p, int step) {
  const int p2 = p[-3 * step] - 128, p1 = p[-2 * step] - 128, p0 = p[-step] - 128;
  const int q0 = p[0] - 128, q1 = p[step] - 128, q2 = p[2 * step] - 128;
  const int w = Sclamp(Sclamp(p1 - q1) + 3 * (q0 - p0));
  // The correction fades with distance from the edge, in steps of 27, 18 and 9 parts of 128: w =
  // 64 gives 13, 9 and 4. Both sides receive the same amount with opposite signs.
  const int a0 = Sclamp((27 * w + 63) >> 7);
  const int a1 = Sclamp((18 * w + 63) >> 7);
  const int a2 = Sclamp((9 * w + 63) >> 7);
  p[-3 * step] = static_cast<uint8_t>(Sclamp(p2 + a2) + 128);
  p[-2 * step] = static_cast<uint8_t>(Sclamp(p1 + a1) + 128);
  p[-step] = static_cast<uint8_t>(Sclamp(p0 + a0) + 128);
  p[0] = static_cast<uint8_t>(Sclamp(q0 - a0) + 128);
  p[step] = static_cast<uint8_t>(Sclamp(q1 - a1) + 128);
  p[2 * step] = static_cast<uint8_t>(Sclamp(q2 - a2) + 128);
}

void FilterEdge(uint8_t* p, int step, int stride, int size, int thresh, int ithresh, int hev_t,
                bool macroblock_edge) {
  for (int i = 0; i < size; ++i, p += stride) {
    if (!NeedsFilterNormal(p, step, thresh, ithresh)) continue;
    // Has to be measured before the adjustments below, which change p0 and q0.
    const bool hev = Hev(p, step, hev_t);
    if (macroblock_edge) {
      if (hev) {
        CommonAdjust(p, step, true);
      } else {
        MacroblockEdge(p, step);
      }
    } else {
      // On inner edges the outer pixels influence the correction only when hev is set. Otherwise
      // they are themselves moved, by about half of f: 4 gives 2. CommonAdjust writes only p0 and
      // q0, so p1 and q1 are still unfiltered when read again.
      const int f = CommonAdjust(p, step, hev);
      if (!hev) {
        const int a = (f + 1) >> 1;
        const int p1 = p[-2 * step] - 128, q1 = p[step] - 128;
        p[-2 * step] = static_cast<uint8_t>(Sclamp(p1 + a) + 128);
        p[step] = static_cast<uint8_t>(Sclamp(q1 - a) + 128);
      }
    }
  }
}

void VFilter16(uint8_t* p, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(p, stride, 1, 16, thresh, ithresh, hev_t, true);
}
void HFilter16(uint8_t* p, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(p, 1, stride, 16, thresh, ithresh, hev_t, true);
}
void VFilter16i(uint8_t* p, int stride, int thresh, int ithresh, int hev_t) {
  for (int k = 1; k <= 3; ++k) {
    FilterEdge(p + 4 * k * stride, stride, 1, 16, thresh, ithresh, hev_t, false);
  }
}
void HFilter16i(uint8_t* p, int stride, int thresh, int ithresh, int hev_t) {
  for (int k = 1; k <= 3; ++k) FilterEdge(p + 4 * k, 1, stride, 16, thresh, ithresh, hev_t, false);
}
// The two chroma planes are filtered separately, with 8 positions along each edge and the same
// limits.
void VFilter8(uint8_t* u, uint8_t* v, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(u, stride, 1, 8, thresh, ithresh, hev_t, true);
  FilterEdge(v, stride, 1, 8, thresh, ithresh, hev_t, true);
}
void HFilter8(uint8_t* u, uint8_t* v, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(u, 1, stride, 8, thresh, ithresh, hev_t, true);
  FilterEdge(v, 1, stride, 8, thresh, ithresh, hev_t, true);
}
// An 8x8 plane has a single inner edge, at row 4, so no loop is needed.
void VFilter8i(uint8_t* u, uint8_t* v, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(u + 4 * stride, stride, 1, 8, thresh, ithresh, hev_t, false);
  FilterEdge(v + 4 * stride, stride, 1, 8, thresh, ithresh, hev_t, false);
}
void HFilter8i(uint8_t* u, uint8_t* v, int stride, int thresh, int ithresh, int hev_t) {
  FilterEdge(u + 4, 1, stride, 8, thresh, ithresh, hev_t, false);
  FilterEdge(v + 4, 1, stride, 8, thresh, ithresh, hev_t, false);
}

void DitherCombine8x8(const uint8_t* dither, uint8_t* dst, int stride) {
  for (int j = 0; j < 8; ++j, dst += stride, dither += 8) {
    // Dither values 120 to 135 change nothing; 136 adds 1 and 119 subtracts 1. Over the full byte
    // range the change is -8 to 8, and the result is clipped.
    for (int i = 0; i < 8; ++i) dst[i] = Clip8(dst[i] + ((dither[i] - 120) >> 4));
  }
}

KernelTableSetup g_lossy_setup;

void FillLossyKernels() {
  VP8Transform = TransformTwo;
  VP8TransformAC3 = TransformAC3;
  VP8TransformDC = TransformDC;
  VP8TransformUV = TransformUV;
  VP8TransformDCUV = TransformDCUV;
  VP8TransformWHT = TransformWHT;

  VP8VFilter16 = VFilter16;
  VP8HFilter16 = HFilter16;
  VP8VFilter8 = VFilter8;
  VP8HFilter8 = HFilter8;
  VP8VFilter16i = VFilter16i;
  VP8HFilter16i = HFilter16i;
  VP8VFilter8i = VFilter8i;
  VP8HFilter8i = HFilter8i;
  VP8SimpleVFilter16 = SimpleVFilter16;
  VP8SimpleHFilter16 = SimpleHFilter16;
  VP8SimpleVFilter16i = SimpleVFilter16i;
  VP8SimpleHFilter16i = SimpleHFilter16i;

  // The position in each table is the mode number, so the order must match the mode enumerations;
  // a swapped pair would predict wrong pixels without any error.
  const VP8PredFunc luma4[kNumBModes4x4] = {DC4, TM4, VE4, HE4, RD4, VR4, LD4, VL4, HD4, HU4};
  std::memcpy(VP8PredLuma4, luma4, sizeof(luma4));
  // The last three entries are DC variants for blocks without a row above, without a left column,
  // or without both.
  const VP8PredFunc luma16[kNumPredModes] = {
      DC<16, 4>, TM<16>, VE<16>, HE<16>, DCNoTop<16, 4>, DCNoLeft<16, 4>, DCNoTopLeft<16>};
  std::memcpy(VP8PredLuma16, luma16, sizeof(luma16));
  const VP8PredFunc chroma8[kNumPredModes] = {DC<8, 3>,      TM<8>,          VE<8>,         HE<8>,
                                              DCNoTop<8, 3>, DCNoLeft<8, 3>, DCNoTopLeft<8>};
  std::memcpy(VP8PredChroma8, chroma8, sizeof(chroma8));

  VP8DitherCombine8x8 = DitherCombine8x8;
}

}  // namespace

VP8TransformFunc VP8Transform;
VP8TransformBlockFunc VP8TransformAC3;
VP8TransformBlockFunc VP8TransformDC;
VP8TransformBlockFunc VP8TransformUV;
VP8TransformBlockFunc VP8TransformDCUV;
VP8WHTFunc VP8TransformWHT;
VP8LumaFilterFunc VP8VFilter16, VP8HFilter16, VP8VFilter16i, VP8HFilter16i;
VP8ChromaFilterFunc VP8VFilter8, VP8HFilter8, VP8VFilter8i, VP8HFilter8i;
VP8SimpleFilterFunc VP8SimpleVFilter16, VP8SimpleHFilter16, VP8SimpleVFilter16i,
    VP8SimpleHFilter16i;
VP8PredFunc VP8PredLuma4[kNumBModes4x4];
VP8PredFunc VP8PredLuma16[kNumPredModes];
VP8PredFunc VP8PredChroma8[kNumPredModes];
VP8DitherCombineFunc VP8DitherCombine8x8;

// Before the first call the pointers are null, as zero-initialised globals, so this has to come
// ahead of any decoding.
void VP8DspInit() {
  g_lossy_setup.Run(&FillLossyKernels);
}

// Clip8 and Sclamp clamp by comparison, so there are no tables to fill.
void VP8InitClipTables() {}

}  // namespace kvt_webp
