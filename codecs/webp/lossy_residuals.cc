// Residual coefficients of one macroblock: tokens, dequantization, non-zero contexts and the
// transform code of every 4x4 block.

#include "codecs/webp/cpu.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/lossy_kernels.h"
#include "codecs/webp/lossy_tables.h"

#include <array>
#include <cstring>

namespace kvt_webp {
namespace {

// The alternative renormalisation: shift and new range by the range after a bit (minus one).
struct RangeTables {
  // Left shifts that bring a range of r + 1 back to 128 or more. For r = 49 the range 50 doubles
  // to 100 and then 200, so shift is 2 and new_range is 199, again stored minus one.
  std::array<uint8_t, 128> shift;
  std::array<uint8_t, 128> new_range;
};
constexpr RangeTables MakeRangeTables() {
  RangeTables t{};
  for (int r = 0; r < 128; ++r) {
    int range = r + 1;
    int shift = 0;
    while (range < 128) {
      range <<= 1;
      ++shift;
    }
    t.shift[r] = static_cast<uint8_t>(shift);
    t.new_range[r] = static_cast<uint8_t>(range - 1);
  }
  return t;
}
constexpr RangeTables kRangeTables = MakeRangeTables();

// Decodes one bit like the other reader, but renormalises by table lookup. A stored range of 0x7f
// or more is already normalised, so no bits are consumed for it.
int GetBitAlt(BoolDecoder* reader, int prob) {
  uint32_t range;
  const int bit = VP8DecideBit(reader, prob, &range);
  --range;  // the stored form
  if (range < 0x7f) {
    reader->bits -= kRangeTables.shift[range];
    range = kRangeTables.new_range[range];
  }
  reader->range = range;
  return bit;
}

// Reads a magnitude of 2 or more once p[2] has ruled out 1. Each read depends on the reader state
// left by the one before, so the order of the calls is part of the format.
template <int (*GetBit)(BoolDecoder*, int)>
int GetLargeValue(BoolDecoder* br, const uint8_t* p) {
  int v;
  if (!GetBit(br, p[3])) {
    v = !GetBit(br, p[4]) ? 2 : 3 + GetBit(br, p[5]);
  } else if (!GetBit(br, p[6])) {
    if (!GetBit(br, p[7])) {
      v = 5 + GetBit(br, 159);
    } else {
      // The high extra bit comes first: bits 1 then 0 give 7 + 2 + 0 = 9. Separate statements fix
      // the order of the two reads.
      v = 7 + 2 * GetBit(br, 165);
      v += GetBit(br, 145);
    }
  } else {
    static const uint8_t* const kCategories[4] = {kCat3, kCat4, kCat5, kCat6};
    static constexpr int kBases[4] = {11, 19, 35, 67};
    const int bit1 = GetBit(br, p[8]);
    // The first category bit picks the probability of the second. Bits 1 and 0 give category 2:
    // kCat5 with base 35.
    const int bit0 = GetBit(br, p[9 + bit1]);
    const int category = 2 * bit1 + bit0;
    v = 0;
    // Each step doubles v and adds a bit, most significant first: bits 1, 0, 1 give 1, 2, 5.
    for (const uint8_t* tab = kCategories[category]; *tab; ++tab) v += v + GetBit(br, *tab);
    v += kBases[category];
  }
  return v;
}

// Returns the coding position where reading stopped: one past the last nonzero coefficient, or 16
// when the block runs to its end. An immediate end of block returns the starting n, which callers
// compare against.
template <int (*GetBit)(BoolDecoder*, int)>
int ReadCoefficients(BoolDecoder* br, const BandProbas* const* prob, int ctx, const int32_t dq[2],
                     int n, int16_t* out) {
  if (n > 15) return 16;
  const uint8_t* p = (*prob[n])[ctx];
  for (; n < 16; ++n) {
    if (!GetBit(br, p[0])) return n;  // end of block
    while (!GetBit(br, p[1])) {       // zero token: the next one cannot end the block
      ++n;
      // After a zero the context is 0. This runs before the test for 16, so prob needs a 17th
      // entry; the lookup of n + 1 below relies on it too.
      p = (*prob[n])[0];
      if (n == 16) return 16;
    }
    const BandProbas* const next = prob[n + 1];
    int v;
    if (!GetBit(br, p[2])) {
      v = 1;
      // The next context records the size just read: 1 for a magnitude of one, 2 for anything
      // larger.
      p = (*next)[1];
    } else {
      v = GetLargeValue<GetBit>(br, p);
      p = (*next)[2];
    }
    const int sign = GetBit(br, 0x80);
    // dq[0] scales position 0 and dq[1] all later ones: magnitude 3, sign set and dq[1] = 20 give
    // -60.
    const int value = (sign ? -v : v) * dq[n > 0];
    out[kZigzag[n]] = static_cast<int16_t>(value);  // only the low 16 bits are kept
  }
  return 16;
}

KVTx_corex::Mutex g_reader_mu;
// Kept apart from the pointer below because a null query is itself a valid basis for a choice.
bool g_reader_chosen = false;
VP8CPUInfo g_reader_chosen_with = nullptr;

// 3: full transform; 2: only raster positions 0, 1 and 4; 1: DC only; 0: nothing.
uint32_t TransformCode(int result, int16_t dc) {
  if (result > 3) return 3;
  if (result > 1) return 2;
  // The DC may be nonzero though no token was read for it, since the Y2 transform fills that slot
  // beforehand.
  return dc != 0 ? 1 : 0;
}

}  // namespace

int GetCoeffsFast(BoolDecoder* reader, const BandProbas* const* prob, int ctx, const int32_t dq[2],
                  int n, int16_t* out) {
  return ReadCoefficients<VP8GetBit>(reader, prob, ctx, dq, n, out);
}

int GetCoeffsAlt(BoolDecoder* reader, const BandProbas* const* prob, int ctx, const int32_t dq[2],
                 int n, int16_t* out) {
  return ReadCoefficients<GetBitAlt>(reader, prob, ctx, dq, n, out);
}

CoefficientReader GetCoeffs = GetCoeffsFast;

// Repeated calls return early unless VP8GetCPUInfo has been replaced since the last choice.
void VP8InitCoefficientReader() {
  KVTx_corex::MutexLock lock(&g_reader_mu);
  if (g_reader_chosen && g_reader_chosen_with == VP8GetCPUInfo) return;
  GetCoeffs = VP8GetCPUInfo != nullptr && VP8GetCPUInfo(kSlowSSSE3) ? GetCoeffsAlt : GetCoeffsFast;
  g_reader_chosen = true;
  g_reader_chosen_with = VP8GetCPUInfo;
}

// Call before the first macroblock of a row. The left context lives in the entry just before
// mb_info[0], which must exist; the above contexts stay as the previous row left them.
void VP8InitScanline(LossyFrameDecoder* dec) {
  NonZeroContext* left = dec->mb_info - 1;
  left->nz = 0;
  left->nz_dc = 0;
  std::memset(dec->intra_l, kBDCPred, sizeof(dec->intra_l));
  dec->mb_x = 0;
}

int VP8DecodeMB(LossyFrameDecoder* dec, BoolDecoder* token_reader) {
  NonZeroContext* left = dec->mb_info - 1;
  NonZeroContext* mb = dec->mb_info + dec->mb_x;
  MacroblockData* block = dec->mb_data + dec->mb_x;
  const bool skip = dec->use_skip_proba ? block->skip : false;

  if (!skip) {
    int16_t* dst = block->coeffs;
    // The reader stores nonzero coefficients only, so leftovers of an earlier macroblock would
    // otherwise remain.
    std::memset(dst, 0, sizeof(block->coeffs));
    const SegmentQuant* q = &dec->dqm[block->segment];
    const TokenProbas* bands = &dec->proba;
    const BandProbas* const* ac_proba;
    int first;
    if (!block->is_i4x4) {
      int16_t dc[16] = {0};
      const int ctx = mb->nz_dc + left->nz_dc;
      const int nz = GetCoeffs(token_reader, bands->bands_by_position[1], ctx, q->y2_mat, 0, dc);
      mb->nz_dc = left->nz_dc = static_cast<uint8_t>(nz > 0);
      if (nz > 1) {
        VP8TransformWHT(dc, dst);
      } else {
        // With at most the first Y2 coefficient present, all 16 blocks share one DC: 21 gives (21
        // + 3) >> 3 = 3.
        const int dc0 = (dc[0] + 3) >> 3;
        for (int i = 0; i < 16 * 16; i += 16) dst[i] = static_cast<int16_t>(dc0);
      }
      first = 1;
      ac_proba = bands->bands_by_position[0];
    } else {
      first = 0;
      ac_proba = bands->bands_by_position[3];
    }

    uint8_t above_y = mb->nz & 0x0f;
    uint8_t left_y = left->nz & 0x0f;
    uint32_t non_zero_y = 0;
    for (int y = 0; y < 4; ++y) {
      int l = (left_y >> y) & 1;
      for (int x = 0; x < 4; ++x) {
        const int ctx = l + ((above_y >> x) & 1);
        const int nz = GetCoeffs(token_reader, ac_proba, ctx, q->y1_mat, first, dst);
        // With first = 1 an empty block returns 1, so the flag stays 0 even if Y2 supplied a DC.
        l = nz > first;
        above_y = static_cast<uint8_t>((above_y & ~(1 << x)) | (l << x));
        // Two bits per block: the first block ends in bits 31-30, the last in bits 1-0.
        non_zero_y = non_zero_y << 2 | TransformCode(nz, dst[0]);
        dst += 16;
      }
      left_y = static_cast<uint8_t>((left_y & ~(1 << y)) | (l << y));
    }

    uint32_t non_zero_uv = 0;
    uint8_t above_uv = mb->nz >> 4;
    uint8_t left_uv = left->nz >> 4;
    for (int ch = 0; ch < 4; ch += 2) {  // U then V: two flags each
      uint32_t code = 0;
      for (int y = 0; y < 2; ++y) {
        int l = (left_uv >> (ch + y)) & 1;
        for (int x = 0; x < 2; ++x) {
          const int ctx = l + ((above_uv >> (ch + x)) & 1);
          const int nz =
              GetCoeffs(token_reader, bands->bands_by_position[2], ctx, q->uv_mat, 0, dst);
          l = nz > 0;
          above_uv = static_cast<uint8_t>((above_uv & ~(1 << (ch + x))) | (l << (ch + x)));
          code = code << 2 | TransformCode(nz, dst[0]);
          dst += 16;
        }
        left_uv = static_cast<uint8_t>((left_uv & ~(1 << (ch + y))) | (l << (ch + y)));
      }
      // U takes bits 0-7 and V bits 8-15. The mask 0xaaaa below tests the upper bit of each code,
      // set for codes 2 and 3.
      non_zero_uv |= code << (4 * ch);
    }
    mb->nz = static_cast<uint8_t>(above_y | above_uv << 4);
    left->nz = static_cast<uint8_t>(left_y | left_uv << 4);

    block->non_zero_y = non_zero_y;
    block->non_zero_uv = non_zero_uv;
    // Chroma with AC coefficients is not dithered: the noise would add to real detail.
    block->dither = static_cast<uint8_t>((non_zero_uv & 0xaaaa) ? 0 : q->dither);
  } else {
    left->nz = mb->nz = 0;
    // A 4x4-predicted macroblock has no Y2 block, so the nz_dc context passes through it
    // unchanged.
    if (!block->is_i4x4) left->nz_dc = mb->nz_dc = 0;
    block->non_zero_y = 0;
    block->non_zero_uv = 0;
    block->dither = 0;
  }

  if (dec->filter_type > 0) {
    FilterInfo* const finfo = dec->f_info + dec->mb_x;
    *finfo = dec->fstrengths[block->segment][block->is_i4x4];
    // Any coded block turns inner-edge filtering on; otherwise the value from fstrengths stands.
    finfo->inner |= (block->non_zero_y | block->non_zero_uv) != 0;
  }
  return !token_reader->exhausted;
}

}  // namespace kvt_webp
