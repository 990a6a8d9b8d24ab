#pragma once

// The lossy (VP8 key frame) decoder. One LossyFrameDecoder per image: VP8New, VP8GetHeaders with
// a VP8Io whose input covers the frame, then (after the caller sized its output for io's width
// and height) VP8Decode, which reconstructs macroblock row after row, deblocks, optionally
// dithers chroma, and hands finished bands of rows (and alpha rows) to io's hooks; VP8Delete.
//
// Only one frame, always a key frame, is decoded per object, so no state is carried from frame
// to frame. The first error recorded wins; its status and message stay until VP8Clear.
//
// Threads: with thread method 2 the calling thread parses row N + 1 while the worker thread
// reconstructs, filters, dithers and delivers row N. on_rows and the alpha decode then run on the
// worker; on_start and on_finish always on the calling thread. The calling thread touches what
// the job uses only after the worker's Sync.
//
// Bad input is reported as a status; no read goes past the input and every allocation goes
// through the checked allocator.

#include "codecs/webp/decode_records.h"
#include "codecs/webp/lossy_bit_reader.h"
#include "codecs/webp/worker.h"

#include <cstddef>
#include <cstdint>

namespace kvt_webp {

struct AlphaPlaneDecoder;

inline constexpr int kNumMbSegments = 4;
inline constexpr int kMaxNumPartitions = 8;
inline constexpr int kBlockTypes = 4;
inline constexpr int kBands = 8;
inline constexpr int kContexts = 3;
inline constexpr int kProbas = 11;
inline constexpr int kNumBModes = 10;

// 16x16 and chroma modes; the last three are the DC variants picked at the picture's edges.
enum LumaMode : uint8_t {
  kDCPred = 0,
  kTMPred = 1,
  kVPred = 2,
  kHPred = 3,
  kDCPredNoTop = 4,
  kDCPredNoLeft = 5,
  kDCPredNoTopLeft = 6,
};
// 4x4 modes. The first four equal the 16x16 numbers, so a 16x16 macroblock leaves a valid 4x4
// context behind.
enum SubblockMode : uint8_t {
  kBDCPred = 0,
  kBTMPred = 1,
  kBVEPred = 2,
  kBHEPred = 3,
  kBRDPred = 4,
  kBVRPred = 5,
  kBLDPred = 6,
  kBVLPred = 7,
  kBHDPred = 8,
  kBHUPred = 9,
};

struct FrameTag {
  uint8_t key_frame;
  uint8_t profile;  // 0 to 3
  uint8_t show;
  uint32_t partition_length;
};

struct PictureHeader {
  uint16_t width;
  uint16_t height;
  uint8_t x_scale;  // read, never applied
  uint8_t y_scale;
  uint8_t colorspace;  // read, not used: reconstruction always clamps
  uint8_t clamp_type;
};

struct SegmentHeader {
  int32_t enabled;
  int32_t update_map;
  int32_t absolute_delta;
  int8_t quantizer[kNumMbSegments];
  int8_t filter_strength[kNumMbSegments];
};

struct FilterHeader {
  int32_t simple;
  int32_t level;      // 0 to 63
  int32_t sharpness;  // 0 to 7
  int32_t use_lf_delta;
  int32_t ref_lf_delta[4];
  int32_t mode_lf_delta[4];
};

// Dequantization factors of one segment, as [DC, AC].
struct SegmentQuant {
  int32_t y1_mat[2];
  int32_t y2_mat[2];
  int32_t uv_mat[2];
  int32_t uv_quant;  // the chroma quantizer index, unclipped; chooses the dither amplitude
  int32_t dither;    // amplitude of chroma dithering in this segment
};

using BandProbas = uint8_t[kContexts][kProbas];

struct TokenProbas {
  uint8_t segments[3];
  uint8_t bands[kBlockTypes][kBands][kContexts][kProbas];
  // Per block type, the probabilities of each coefficient position (16 maps to band 0).
  const BandProbas* bands_by_position[kBlockTypes][16 + 1];
};

// Loop-filter parameters of one macroblock (limit 0: not filtered).
struct FilterInfo {
  uint8_t limit;   // inner-edge limit; macroblock edges use limit + 4
  uint8_t ilevel;  // interior limit
  uint8_t inner;   // filter the inner edges too
  uint8_t hev_thresh;
};

// Non-zero flags of the blocks next to a macroblock: Y in bits 0-3, U in 4-5, V in 6-7.
struct NonZeroContext {
  uint8_t nz;
  uint8_t nz_dc;  // the Y2 block
};

struct MacroblockData {
  int16_t coeffs[384];  // Y 0-255, U 256-319, V 320-383; raster order within each 4x4 block
  uint8_t is_i4x4;
  uint8_t imodes[16];  // the 16x16 mode in the first slot
  uint8_t uvmode;
  uint32_t non_zero_y;   // transform code of Y block n in bits 31 - 2n and 30 - 2n
  uint32_t non_zero_uv;  // U blocks in bits 7-0, V blocks in 15-8, block 0 highest
  uint8_t dither;
  uint8_t skip;
  uint8_t segment;
};

// The worker's row job.
struct RowJob {
  int32_t id;  // cache slot
  int32_t mb_y;
  int32_t filter_row;
  FilterInfo* f_info;
  MacroblockData* mb_data;
  VP8Io io;
};

struct DitherRandom {
  int32_t pos_a;
  int32_t pos_b;
  uint32_t state[55];
  int32_t amplitude;
};

struct LossyFrameDecoder {
  DecodeStatus status;
  int32_t ready;
  const char* message;

  BoolDecoder br;  // partition 0: headers and modes

  FrameTag frame_tag;
  PictureHeader picture;
  FilterHeader filter_header;
  SegmentHeader segment_header;

  ThreadWorker worker;
  int32_t thread_method;  // 0 or 2
  int32_t cache_id;
  int32_t num_caches;
  RowJob job;

  int32_t mb_w;
  int32_t mb_h;
  int32_t tl_mb_x, tl_mb_y;  // first macroblocks to filter
  int32_t br_mb_x, br_mb_y;  // last macroblocks to decode and filter, exclusive

  int32_t num_parts_minus_one;
  BoolDecoder parts[kMaxNumPartitions];

  int32_t dither;  // chroma dithering on
  DitherRandom dithering_rg;

  SegmentQuant dqm[kNumMbSegments];
  TokenProbas proba;
  int32_t use_skip_proba;
  uint8_t skip_p;

  // Frame memory (one block).
  uint8_t* intra_t;  // above 4x4 mode contexts, 4 per column
  uint8_t intra_l[4];
  uint8_t* yuv_t;           // per column: the bottom row of the macroblock above (16 Y, 8 U, 8 V)
  NonZeroContext* mb_info;  // mb_info[-1] is the left context
  FilterInfo* f_info;       // this row's filter parameters (null without filtering)
  uint8_t* yuv_b;           // the reconstruction work area
  uint8_t* cache_y;
  uint8_t* cache_u;
  uint8_t* cache_v;
  int32_t cache_y_stride;
  int32_t cache_uv_stride;
  void* mem;
  size_t mem_size;

  int32_t mb_x;
  int32_t mb_y;
  MacroblockData* mb_data;  // the row being parsed

  int32_t filter_type;                       // 0 none, 1 simple, 2 complex
  FilterInfo fstrengths[kNumMbSegments][2];  // by segment and 4x4 flag

  // Alpha plane.
  AlphaPlaneDecoder* alpha_decoder;
  const uint8_t* alpha_chunk;
  size_t alpha_chunk_size;
  int32_t alpha_done;
  uint8_t* alpha_plane_memory;
  uint8_t* alpha_plane;
  const uint8_t* alpha_prev_row;
  int32_t alpha_dither;  // 0 to 100
};

// --- Object, errors and stream checks.
LossyFrameDecoder* VP8New();
void VP8Delete(LossyFrameDecoder* dec);
// Ends the worker, releases alpha and frame memory; the object can decode another frame.
void VP8Clear(LossyFrameDecoder* dec);
// Records status and message unless an error is recorded already; returns 0.
int VP8SetError(LossyFrameDecoder* dec, DecodeStatus status, const char* message);
DecodeStatus VP8Status(const LossyFrameDecoder* dec);
const char* VP8StatusMessage(const LossyFrameDecoder* dec);

int VP8CheckSignature(const uint8_t* data, size_t size);
// 1 when the first 10 bytes describe a displayable key frame of a nonzero size whose first
// partition is shorter than chunk_size; then writes the size where asked.
int VP8GetInfo(const uint8_t* data, size_t data_size, size_t chunk_size, int* width, int* height);

// --- Headers and modes.
int VP8GetHeaders(LossyFrameDecoder* dec, VP8Io* io);
void VP8ParseQuant(LossyFrameDecoder* dec);
void VP8ResetProba(TokenProbas* proba);
void VP8ParseProba(BoolDecoder* reader, LossyFrameDecoder* dec);
int VP8ParseIntraModeRow(BoolDecoder* reader, LossyFrameDecoder* dec);

// --- Residuals.
int VP8DecodeMB(LossyFrameDecoder* dec, BoolDecoder* token_reader);
void VP8InitScanline(LossyFrameDecoder* dec);
// Picks the coefficient reader once per processor query.
void VP8InitCoefficientReader();
using CoefficientReader = int (*)(BoolDecoder* reader, const BandProbas* const* prob, int ctx,
                                  const int32_t dq[2], int n, int16_t* out);
int GetCoeffsFast(BoolDecoder* reader, const BandProbas* const* prob, int ctx, const int32_t dq[2],
                  int n, int16_t* out);
int GetCoeffsAlt(BoolDecoder* reader, const BandProbas* const* prob, int ctx, const int32_t dq[2],
                 int n, int16_t* out);
extern CoefficientReader GetCoeffs;

// --- Frame pipeline.
int VP8GetThreadMethod(const DecodeOptions* settings, int width, int height);
DecodeStatus VP8EnterCritical(LossyFrameDecoder* dec, VP8Io* io);
int VP8InitFrame(LossyFrameDecoder* dec, VP8Io* io);
int VP8ProcessRow(LossyFrameDecoder* dec, VP8Io* io);
int VP8ExitCritical(LossyFrameDecoder* dec, VP8Io* io);
int VP8Decode(LossyFrameDecoder* dec, VP8Io* io);

// --- Dithering.
void VP8InitDithering(const DecodeOptions* settings, LossyFrameDecoder* dec);
// strength 0.0 to 1.0 sets the generator's own amplitude (0 to 256).
void VP8InitRandom(DitherRandom* rg, float strength);
// An n-bit value centred at 2^(n - 1), scaled by amplitude / 256.
int VP8RandomBits(DitherRandom* rg, int num_bits, int amplitude);

}  // namespace kvt_webp
