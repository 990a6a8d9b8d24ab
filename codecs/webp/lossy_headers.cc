// The front half of the lossy decoder: the decoder object and its errors, the boolean decoder,
// the quick size check and the parse of a key frame's headers and of each row's modes.

#include "codecs/webp/alpha_decoder.h"
#include "codecs/webp/lossy_bit_reader.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/lossy_tables.h"
#include "codecs/webp/memory.h"

#include <cstring>

namespace kvt_webp {
namespace {

// The tag and the picture header together make 10 bytes, the least that VP8GetInfo accepts.
constexpr int kFrameTagSize = 3;
constexpr int kPictureHeaderSize = 7;

// Keeps a table index in 0..max after deltas were added: with max 127, -5 becomes 0 and 130
// becomes 127.
int Clip(int value, int max) {
  return value < 0 ? 0 : value > max ? max : value;
}

// Must run before ParseSegmentHeader on a key frame, since the parser leaves unsent fields as they
// were and values of an earlier frame would otherwise carry over.
void ResetSegmentHeader(SegmentHeader* header) {
  header->enabled = 0;
  header->update_map = 0;
  header->absolute_delta = 1;
  std::memset(header->quantizer, 0, sizeof(header->quantizer));
  std::memset(header->filter_strength, 0, sizeof(header->filter_strength));
}

// Exhaustion is tested once at the end: reads past the data still return bits, so the fields may
// hold made-up values when this returns false.
bool ParseSegmentHeader(BoolDecoder* br, SegmentHeader* header, TokenProbas* proba) {
  header->enabled = VP8GetValue(br, 1);
  if (header->enabled) {
    header->update_map = VP8GetValue(br, 1);
    if (VP8GetValue(br, 1)) {  // new segment data
      header->absolute_delta = VP8GetValue(br, 1);
      for (int s = 0; s < kNumMbSegments; ++s) {
        // A set flag is followed by a 7-bit magnitude and a sign, so magnitude 12 with sign 1
        // gives -12. The range -127..127 fits int8_t. A clear flag stores 0 and does not keep the
        // old value.
        header->quantizer[s] =
            static_cast<int8_t>(VP8GetValue(br, 1) ? VP8GetSignedValue(br, 7) : 0);
      }
      for (int s = 0; s < kNumMbSegments; ++s) {
        header->filter_strength[s] =
            static_cast<int8_t>(VP8GetValue(br, 1) ? VP8GetSignedValue(br, 6) : 0);
      }
    }
    // A probability without its flag becomes 255 and does not keep its earlier value, so these
    // three are fully rewritten whenever the map is updated.
    if (header->update_map) {
      for (uint8_t& p : proba->segments) {
        p = static_cast<uint8_t>(VP8GetValue(br, 1) ? VP8GetValue(br, 8) : 255u);
      }
    }
  } else {
    // ParseIntraMode looks only at update_map, so it has to be cleared here or segment ids would
    // be read from a stream that has none.
    header->update_map = 0;
  }
  return !br->exhausted;
}

bool ParseFilterHeader(BoolDecoder* br, LossyFrameDecoder* dec) {
  FilterHeader* header = &dec->filter_header;
  header->simple = VP8GetValue(br, 1);
  header->level = VP8GetValue(br, 6);
  header->sharpness = VP8GetValue(br, 3);
  header->use_lf_delta = VP8GetValue(br, 1);
  // The second flag exists in the stream only when the first is set, so the short-circuit matters:
  // reading it regardless would shift every later field by one bit.
  if (header->use_lf_delta && VP8GetValue(br, 1)) {  // deltas updated
    for (int& delta : header->ref_lf_delta) {
      delta = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 6) : 0;
    }
    for (int& delta : header->mode_lf_delta) {
      delta = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 6) : 0;
    }
  }
  // Level 0 turns filtering off whatever the simple flag says; otherwise 1 selects the simple
  // filter and 2 the other one.
  dec->filter_type = header->level == 0 ? 0 : header->simple ? 1 : 2;
  return !br->exhausted;
}

// The n - 1 partition sizes come first; each partition is cut to what is left.
DecodeStatus ParsePartitions(LossyFrameDecoder* dec, const uint8_t* buf, size_t size) {
  BoolDecoder* br = &dec->br;
  const uint8_t* sz = buf;
  const uint8_t* buf_end = buf + size;
  // Two bits give 1, 2, 4 or 8 partitions. They come from the first partition, while the size
  // table and the data are in buf.
  const int count = 1 << VP8GetValue(br, 2);
  dec->num_parts_minus_one = count - 1;
  // One partition needs no size table; eight need 21 bytes. The table must be complete before the
  // loop reads through sz.
  const size_t size_bytes = 3 * static_cast<size_t>(count - 1);
  if (size < size_bytes) return kTruncated;
  const uint8_t* part_start = buf + size_bytes;
  size_t size_left = size - size_bytes;
  for (int p = 0; p < count - 1; ++p) {
    size_t psize = sz[0] | (sz[1] << 8) | (sz[2] << 16);
    // With 100 bytes left, a declared 150 is cut to 100 and the following partitions get 0 bytes.
    // The cut keeps part_start from passing buf_end.
    if (psize > size_left) psize = size_left;
    VP8InitBitReader(&dec->parts[p], part_start, psize);
    part_start += psize;
    size_left -= psize;
    sz += 3;
  }
  VP8InitBitReader(&dec->parts[count - 1], part_start, size_left);
  // The last partition needs at least one byte. The readers are already set up when kTruncated is
  // returned for an empty one.
  return part_start < buf_end ? kSuccess : kTruncated;
}

// A two-level tree: probas[0] picks the pair, then probas[1] decides between 0 and 1, or probas[2]
// between 2 and 3.
int DecodeSegmentId(BoolDecoder* br, const uint8_t* probas) {
  return !VP8GetBit(br, probas[0]) ? VP8GetBit(br, probas[1]) : 2 + VP8GetBit(br, probas[2]);
}

// Each prob index belongs to a node of the tree, not to a depth. Bits 1,1,1,0,1,1 use prob[0] to
// prob[5] in turn and end at kBVRPred.
int DecodeSubblockMode(BoolDecoder* br, const uint8_t* prob) {
  if (!VP8GetBit(br, prob[0])) return kBDCPred;
  if (!VP8GetBit(br, prob[1])) return kBTMPred;
  if (!VP8GetBit(br, prob[2])) return kBVEPred;
  if (!VP8GetBit(br, prob[3])) {
    if (!VP8GetBit(br, prob[4])) return kBHEPred;
    return VP8GetBit(br, prob[5]) ? kBVRPred : kBRDPred;
  }
  if (!VP8GetBit(br, prob[6])) return kBLDPred;
  if (!VP8GetBit(br, prob[7])) return kBVLPred;
  return VP8GetBit(br, prob[8]) ? kBHUPred : kBHDPred;
}

// The top and left arrays carry the modes along the borders of the neighbours already parsed, four
// per macroblock. Macroblocks must therefore be parsed in raster order, and the fields of each in
// stream order: segment, skip, luma, chroma.
void ParseIntraMode(BoolDecoder* br, LossyFrameDecoder* dec, int mb_x) {
  uint8_t* const top = dec->intra_t + 4 * mb_x;
  uint8_t* const left = dec->intra_l;
  MacroblockData* block = dec->mb_data + mb_x;
  block->segment = static_cast<uint8_t>(
      dec->segment_header.update_map ? DecodeSegmentId(br, dec->proba.segments) : 0);
  block->skip = static_cast<uint8_t>(dec->use_skip_proba ? VP8GetBit(br, dec->skip_p) : 0);
  block->is_i4x4 = static_cast<uint8_t>(!VP8GetBit(br, 145));
  if (!block->is_i4x4) {
    const int ymode = VP8GetBit(br, 156) ? (VP8GetBit(br, 128) ? kTMPred : kHPred)
                                         : (VP8GetBit(br, 163) ? kVPred : kDCPred);
    block->imodes[0] = static_cast<uint8_t>(ymode);
    // A whole-block mode is stored as if each border sub-block had it, because a 4x4 neighbour
    // will index kBModesProba with it. The whole-block mode values must therefore be valid indices
    // there.
    std::memset(top, ymode, 4);
    std::memset(left, ymode, 4);
  } else {
    uint8_t* modes = block->imodes;
    for (int y = 0; y < 4; ++y) {
      int ymode = left[y];
      for (int x = 0; x < 4; ++x) {
        // Here top[x] is the mode above and ymode the mode to the left. Overwriting top[x] makes
        // it the context of the next sub-row, so after four rows top holds the bottom row and left
        // the right column.
        ymode = DecodeSubblockMode(br, kBModesProba[top[x]][ymode]);
        top[x] = static_cast<uint8_t>(ymode);
      }
      std::memcpy(modes, top, 4);
      modes += 4;
      left[y] = static_cast<uint8_t>(ymode);
    }
  }
  block->uvmode =
      static_cast<uint8_t>(!VP8GetBit(br, 142)   ? kDCPred
                           : !VP8GetBit(br, 114) ? kVPred
                                                 : (VP8GetBit(br, 183) ? kTMPred : kHPred));
}

}  // namespace

// --- Boolean decoder.

void VP8BitReaderSetBuffer(BoolDecoder* reader, const uint8_t* start, size_t size) {
  reader->next = start;
  reader->end = start + size;
  // For any position below bulk_end at least 8 bytes remain: with size 20 it is start + 13, and a
  // load at start + 12 takes bytes 12 to 19. A shorter buffer leaves no such position.
  reader->bulk_end = size >= 8 ? start + size - 7 : start;
}

void VP8InitBitReader(BoolDecoder* reader, const uint8_t* start, size_t size) {
  reader->value = 0;
  reader->range = 255 - 1;
  // Minus 8 means that nothing is loaded yet; one byte brings the count to 0. The load at the end
  // needs the buffer pointers set first.
  reader->bits = -8;
  reader->exhausted = 0;
  VP8BitReaderSetBuffer(reader, start, size);
  VP8LoadNewBytes(reader);
}

// Takes the last bytes one at a time. The first call past the end appends a zero byte and sets
// exhausted, so a partition that was read exactly to its end is not reported as an error.
void VP8LoadFinalBytes(BoolDecoder* reader) {
  if (reader->next < reader->end) {
    reader->bits += 8;
    reader->value = reader->value << 8 | *reader->next++;
  } else if (!reader->exhausted) {
    reader->value <<= 8;
    reader->bits += 8;
    reader->exhausted = 1;
  } else {
    reader->bits = 0;  // the window is reused; no further bits are invented
  }
}

// Adjusts the reader after its data has moved in memory by offset bytes. A null next means that no
// buffer was set, as in a freshly zeroed decoder.
void VP8RemapBitReader(BoolDecoder* reader, ptrdiff_t offset) {
  if (reader->next == nullptr) return;
  reader->next += offset;
  reader->end += offset;
  reader->bulk_end += offset;
}

// Reads the highest bit first at even odds; count has already dropped when it is used as the
// shift. For count 3, bits 1,0,1 give 4 + 0 + 1 = 5.
uint32_t VP8GetValue(BoolDecoder* reader, int count) {
  uint32_t value = 0;
  while (count-- > 0) value |= static_cast<uint32_t>(VP8GetBit(reader, 0x80)) << count;
  return value;
}

int32_t VP8GetSignedValue(BoolDecoder* reader, int count) {
  const int value = static_cast<int>(VP8GetValue(reader, count));
  return VP8GetValue(reader, 1) ? -value : value;
}

// --- Object and errors.

LossyFrameDecoder* VP8New() {
  // Zeroed memory leaves the pointers null and the sizes 0, so VP8Clear also works on a decoder
  // that was not used.
  auto* dec = static_cast<LossyFrameDecoder*>(WebPSafeCalloc(1, sizeof(LossyFrameDecoder)));
  if (dec == nullptr) return nullptr;
  dec->status = kSuccess;
  dec->message = "OK";
  WebPGetWorkerInterface()->Init(&dec->worker);
  dec->ready = 0;
  dec->num_parts_minus_one = 0;
  VP8InitCoefficientReader();
  return dec;
}

void VP8Clear(LossyFrameDecoder* dec) {
  if (dec == nullptr) return;
  // The worker is ended before the buffers are freed, since its job may still be using them.
  WebPGetWorkerInterface()->End(&dec->worker);
  WebPDeallocateAlphaMemory(dec);
  WebPSafeFree(dec->mem);
  dec->mem = nullptr;
  dec->mem_size = 0;
  std::memset(&dec->br, 0, sizeof(dec->br));
  dec->ready = 0;
}

void VP8Delete(LossyFrameDecoder* dec) {
  if (dec == nullptr) return;
  VP8Clear(dec);
  WebPSafeFree(dec);
}

// The first error is kept and later ones are dropped. The constant 0 lets callers fail with a
// single return, and message is stored as a pointer, so it must outlive the decoder.
int VP8SetError(LossyFrameDecoder* dec, DecodeStatus status, const char* message) {
  if (dec->status == kSuccess) {
    dec->status = status;
    dec->message = message;
    dec->ready = 0;
  }
  return 0;
}

DecodeStatus VP8Status(const LossyFrameDecoder* dec) {
  return dec == nullptr ? kBadArgument : dec->status;
}

const char* VP8StatusMessage(const LossyFrameDecoder* dec) {
  if (dec == nullptr) return "no object";
  return dec->message == nullptr ? "OK" : dec->message;
}

// --- Stream checks.

int VP8CheckSignature(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0x9d && data[1] == 0x01 && data[2] == 0x2a;
}

int VP8GetInfo(const uint8_t* data, size_t data_size, size_t chunk_size, int* width, int* height) {
  if (data == nullptr || data_size < kFrameTagSize + kPictureHeaderSize) return 0;
  if (!VP8CheckSignature(data + 3, data_size - 3)) return 0;
  // Bit 0 is clear for a key frame, bits 1-3 hold the profile, bit 4 the show flag and the rest
  // the first partition's length. Bytes 10 02 00 (hex) give 0x210: key frame, profile 0, shown,
  // length 16.
  const uint32_t bits = data[0] | (data[1] << 8) | (data[2] << 16);
  const bool key_frame = !(bits & 1);
  const int w = ((data[7] << 8) | data[6]) & 0x3fff;
  const int h = ((data[9] << 8) | data[8]) & 0x3fff;
  if (!key_frame) return 0;
  if (((bits >> 1) & 7) > 3) return 0;  // unknown profile
  if (!((bits >> 4) & 1)) return 0;     // not displayable
  if ((bits >> 5) >= chunk_size) return 0;
  if (w == 0 || h == 0) return 0;
  // The outputs are written only after every check has passed, so a failed call leaves them
  // untouched.
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 1;
}

// --- Headers.

void VP8ResetProba(TokenProbas* proba) {
  std::memset(proba->segments, 255u, sizeof(proba->segments));
}

// Must follow ParseSegmentHeader, whose values it combines with the base index. Each delta is a
// flag, then 4 bits and a sign, so it lies in -15..15.
void VP8ParseQuant(LossyFrameDecoder* dec) {
  BoolDecoder* br = &dec->br;
  const int base_q0 = VP8GetValue(br, 7);
  const int dqy1_dc = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 4) : 0;
  const int dqy2_dc = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 4) : 0;
  const int dqy2_ac = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 4) : 0;
  const int dquv_dc = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 4) : 0;
  const int dquv_ac = VP8GetValue(br, 1) ? VP8GetSignedValue(br, 4) : 0;
  const SegmentHeader* header = &dec->segment_header;
  for (int s = 0; s < kNumMbSegments; ++s) {
    int q;
    if (header->enabled) {
      q = header->quantizer[s];
      if (!header->absolute_delta) q += base_q0;
    } else if (s > 0) {
      // Without segments all entries equal entry 0, which the first pass has just filled.
      dec->dqm[s] = dec->dqm[0];
      continue;
    } else {
      q = base_q0;
    }
    SegmentQuant* m = &dec->dqm[s];
    m->y1_mat[0] = kDcTable[Clip(q + dqy1_dc, 127)];
    m->y1_mat[1] = kAcTable[Clip(q, 127)];
    m->y2_mat[0] = kDcTable[Clip(q + dqy2_dc, 127)] * 2;
    // × 155 / 100 in integer arithmetic, exact for every table value.
    m->y2_mat[1] = (kAcTable[Clip(q + dqy2_ac, 127)] * 101581) >> 16;
    // A table value of 4 would give 6 here and is raised to 8.
    if (m->y2_mat[1] < 8) m->y2_mat[1] = 8;
    m->uv_mat[0] = kDcTable[Clip(q + dquv_dc, 117)];
    m->uv_mat[1] = kAcTable[Clip(q + dquv_ac, 127)];
    // Kept without clipping, so it can lie outside the table range.
    m->uv_quant = q + dquv_ac;
  }
}

void VP8ParseProba(BoolDecoder* reader, LossyFrameDecoder* dec) {
  TokenProbas* proba = &dec->proba;
  for (int t = 0; t < kBlockTypes; ++t) {
    for (int b = 0; b < kBands; ++b) {
      for (int c = 0; c < kContexts; ++c) {
        for (int p = 0; p < kProbas; ++p) {
          // A probability that is not updated takes its default, not its value from an earlier
          // frame.
          const int value = VP8GetBit(reader, kCoeffsUpdateProba[t][b][c][p])
                                ? static_cast<int>(VP8GetValue(reader, 8))
                                : kCoeffsProba0[t][b][c][p];
          proba->bands[t][b][c][p] = static_cast<uint8_t>(value);
        }
      }
    }
    for (int n = 0; n <= 16; ++n) {
      // These pointers refer to the bands inside this same object, so a bytewise copy of it would
      // still point at the original. Position 16, one past the last coefficient, has an entry too.
      proba->bands_by_position[t][n] = &proba->bands[t][kBandOfPosition[n]];
    }
  }
  dec->use_skip_proba = VP8GetValue(reader, 1);
  if (dec->use_skip_proba) dec->skip_p = static_cast<uint8_t>(VP8GetValue(reader, 8));
}

int VP8GetHeaders(LossyFrameDecoder* dec, VP8Io* io) {
  // Starting again clears an earlier error, but ready is set only once every header has been
  // parsed.
  if (dec == nullptr) return 0;
  dec->status = kSuccess;
  dec->message = "OK";
  if (io == nullptr) {
    return VP8SetError(dec, kBadArgument, "null VP8Io passed to VP8GetHeaders()");
  }
  const uint8_t* buf = io->input;
  size_t buf_size = io->input_size;
  if (buf == nullptr || buf_size < 4) return VP8SetError(dec, kTruncated, "Truncated header.");

  {
    const uint32_t bits = buf[0] | (buf[1] << 8) | (buf[2] << 16);
    FrameTag* tag = &dec->frame_tag;
    tag->key_frame = !(bits & 1);
    tag->profile = (bits >> 1) & 7;
    tag->show = (bits >> 4) & 1;
    tag->partition_length = bits >> 5;
    if (tag->profile > 3) {
      return VP8SetError(dec, kMalformed, "Incorrect keyframe parameters.");
    }
    if (!tag->show) return VP8SetError(dec, kNotSupported, "Frame not displayable.");
    buf += kFrameTagSize;
    buf_size -= kFrameTagSize;
  }

  PictureHeader* pic = &dec->picture;
  if (dec->frame_tag.key_frame) {
    if (buf_size < kPictureHeaderSize) {
      return VP8SetError(dec, kTruncated, "cannot parse picture header");
    }
    if (!VP8CheckSignature(buf, buf_size)) return VP8SetError(dec, kMalformed, "Bad code word");
    pic->width = ((buf[4] << 8) | buf[3]) & 0x3fff;
    pic->x_scale = buf[4] >> 6;
    pic->height = ((buf[6] << 8) | buf[5]) & 0x3fff;
    pic->y_scale = buf[6] >> 6;
    buf += kPictureHeaderSize;
    buf_size -= kPictureHeaderSize;

    // Rounds up to whole 16-pixel macroblocks: a width of 17 gives (17 + 15) >> 4 = 2.
    dec->mb_w = (pic->width + 15) >> 4;
    dec->mb_h = (pic->height + 15) >> 4;
    io->width = pic->width;
    io->height = pic->height;
    io->crop = 0;
    io->crop_x0 = 0;
    io->crop_y0 = 0;
    io->crop_x1 = pic->width;
    io->crop_y1 = pic->height;
    io->scale = 0;
    io->scale_w = pic->width;
    io->scale_h = pic->height;
    io->band_width = pic->width;
    io->band_height = pic->height;

    VP8ResetProba(&dec->proba);
    ResetSegmentHeader(&dec->segment_header);
  }

  // Unlike the later partitions, the first is not cut to fit: it must be wholly present.
  if (dec->frame_tag.partition_length > buf_size) {
    return VP8SetError(dec, kTruncated, "bad partition length");
  }
  BoolDecoder* br = &dec->br;
  VP8InitBitReader(br, buf, dec->frame_tag.partition_length);
  buf += dec->frame_tag.partition_length;
  buf_size -= dec->frame_tag.partition_length;

  if (dec->frame_tag.key_frame) {
    pic->colorspace = static_cast<uint8_t>(VP8GetValue(br, 1));
    pic->clamp_type = static_cast<uint8_t>(VP8GetValue(br, 1));
  }
  if (!ParseSegmentHeader(br, &dec->segment_header, &dec->proba)) {
    return VP8SetError(dec, kMalformed, "cannot parse segment header");
  }
  if (!ParseFilterHeader(br, dec)) {
    return VP8SetError(dec, kMalformed, "cannot parse filter header");
  }
  if (ParsePartitions(dec, buf, buf_size) != kSuccess) {
    return VP8SetError(dec, kTruncated, "cannot parse partitions");
  }
  VP8ParseQuant(dec);
  if (!dec->frame_tag.key_frame) return VP8SetError(dec, kNotSupported, "Not a key frame.");
  VP8GetValue(br, 1);  // refresh of the probabilities: nothing to keep for a single frame
  VP8ParseProba(br, dec);
  dec->ready = 1;
  return 1;
}

// The modes of a row are stored even when the reader runs out, so on 0 they must not be used. The
// left context is not reset here; it continues from what intra_l holds.
int VP8ParseIntraModeRow(BoolDecoder* reader, LossyFrameDecoder* dec) {
  for (int mb_x = 0; mb_x < dec->mb_w; ++mb_x) ParseIntraMode(reader, dec, mb_x);
  return !reader->exhausted;
}

}  // namespace kvt_webp
