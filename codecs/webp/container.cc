/*
 * Walks the headers at the front of a WebP input with a single cursor, which each parsing step
 * moves past what it recognised. ParseHeadersInternal runs the steps in file order, because each
 * one relies on where the previous one left the cursor and on the RIFF size found first. It then
 * asks the lossy or lossless code for the picture size and compares that with the canvas. Without
 * a ContainerInfo it answers a size query and tolerates some truncation; with one it also records
 * where the payload and alpha data lie, as positions in the caller's bytes.
 */
#include "codecs/webp/container.h"

#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/lossy_decoder.h"

#include <cstring>

namespace kvt_webp {
namespace {

constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kTagSize = 4;
constexpr size_t kVP8XChunkSize = 10;
constexpr size_t kVP8FrameHeaderSize = 10;
constexpr size_t kVP8LHeaderSize = 5;
// The largest payload for which adding the 8-byte header and the padding byte still fits 32 bits:
// 0xFFFFFFF6 + 8 + 1 = 0xFFFFFFFF.
constexpr uint32_t kMaxChunkPayload = ~0u - kChunkHeaderSize - 1;  // 0xFFFFFFF6
constexpr uint32_t kAlphaFlag = 0x10;
constexpr uint32_t kAnimationFlag = 0x02;

uint32_t Get24(const uint8_t* data) {
  return data[0] | (data[1] << 8) | (data[2] << 16);
}
uint32_t Get32(const uint8_t* data) {
  // The cast comes before the shift because a byte of 0x80 or more, promoted to int, would not fit
  // when shifted by 24.
  return Get24(data) | static_cast<uint32_t>(data[3]) << 24;
}
bool TagIs(const uint8_t* data, const char* tag) {
  return std::memcmp(data, tag, kTagSize) == 0;
}

// The unread rest of the input. Skip does not check its argument, so callers compare `size` first;
// skipping too much would wrap `size` to a huge value.
struct Cursor {
  const uint8_t* data;
  size_t size;
  void Skip(size_t n) {
    data += n;
    size -= n;
  }
};

// Input without a RIFF tag is a success with a size of 0 and an unmoved cursor, which leaves bare
// chunks and raw streams to the later steps.
DecodeStatus ParseRIFF(Cursor* in, bool complete, size_t* riff_size) {
  *riff_size = 0;
  if (in->size >= kRiffHeaderSize && TagIs(in->data, "RIFF")) {
    if (!TagIs(in->data + 8, "WEBP")) return kMalformed;
    const uint32_t size = Get32(in->data + kTagSize);
    // The size field must cover at least the WEBP tag and one chunk header, 4 + 8 = 12 bytes.
    if (size < kTagSize + kChunkHeaderSize) return kMalformed;
    if (size > kMaxChunkPayload) return kMalformed;
    // The size field counts from byte 8, so a complete 100-byte file may state at most 92.
    if (complete && size > in->size - kChunkHeaderSize) return kTruncated;
    *riff_size = size;
    in->Skip(kRiffHeaderSize);
  }
  return kSuccess;
}

DecodeStatus ParseVP8X(Cursor* in, bool* found, int* width, int* height, uint32_t* flags) {
  *found = false;
  if (in->size < kChunkHeaderSize) return kTruncated;
  // Another tag is no error: `found` stays false, and the size and flags keep the caller's values.
  if (!TagIs(in->data, "VP8X")) return kSuccess;
  if (Get32(in->data + kTagSize) != kVP8XChunkSize) return kMalformed;
  if (in->size < kChunkHeaderSize + kVP8XChunkSize) return kTruncated;
  *flags = Get32(in->data + 8);
  // Each dimension is stored minus one in 24 bits, so it ranges from 1 to 2^24. The product can
  // reach 2^48 and is therefore taken in 64 bits.
  const uint64_t w = 1 + static_cast<uint64_t>(Get24(in->data + 12));
  const uint64_t h = 1 + static_cast<uint64_t>(Get24(in->data + 15));
  if (w * h >= (uint64_t{1} << 32)) return kMalformed;
  *found = true;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  in->Skip(kChunkHeaderSize + kVP8XChunkSize);
  return kSuccess;
}

// Leaves the cursor on the image chunk's header, which ParseVP8Header reads next.
DecodeStatus ParseOptionalChunks(Cursor* in, size_t riff_size, const uint8_t** alpha_data,
                                 size_t* alpha_size) {
  // The RIFF size also counts the WEBP tag and the extended chunk already passed, so the sum
  // starts at 4 + 8 + 10 = 22.
  uint32_t total_size = kTagSize + kChunkHeaderSize + kVP8XChunkSize;
  *alpha_data = nullptr;
  *alpha_size = 0;
  for (;;) {
    if (in->size < kChunkHeaderSize) return kTruncated;
    const uint32_t chunk_size = Get32(in->data + kTagSize);
    if (chunk_size > kMaxChunkPayload) return kMalformed;
    // Chunks occupy an even number of bytes: a payload of 5 takes (8 + 5 + 1) & ~1 = 14, a payload
    // of 4 takes 12.
    const uint32_t disk_chunk_size = (kChunkHeaderSize + chunk_size + 1) & ~1u;
    total_size += disk_chunk_size;
    if (riff_size > 0 && total_size > riff_size) return kMalformed;
    // The image chunk may be incomplete: it is checked on its own.
    if (TagIs(in->data, "VP8 ") || TagIs(in->data, "VP8L")) return kSuccess;
    if (in->size < disk_chunk_size) return kTruncated;
    if (TagIs(in->data, "ALPH")) {
      *alpha_data = in->data + kChunkHeaderSize;
      *alpha_size = chunk_size;
    }
    in->Skip(disk_chunk_size);
  }
}

DecodeStatus ParseVP8Header(Cursor* in, bool complete, size_t riff_size, size_t* chunk_size,
                            bool* is_lossless) {
  if (in->size < kChunkHeaderSize) return kTruncated;
  const bool is_vp8 = TagIs(in->data, "VP8 ");
  const bool is_vp8l = TagIs(in->data, "VP8L");
  if (is_vp8 || is_vp8l) {
    const uint32_t size = Get32(in->data + kTagSize);
    // The RIFF size includes the WEBP tag and this chunk's header, 12 bytes in all, so a RIFF size
    // of 100 leaves at most 88 for the payload. The first test keeps the subtraction from
    // wrapping.
    if (riff_size >= kRiffHeaderSize && size > riff_size - kRiffHeaderSize) return kMalformed;
    if (complete && size > in->size - kChunkHeaderSize) return kTruncated;
    *chunk_size = size;
    in->Skip(kChunkHeaderSize);
    *is_lossless = is_vp8l;
  } else {
    // A raw bitstream without a chunk header.
    *is_lossless = VP8LCheckSignature(in->data, in->size);
    *chunk_size = in->size;
  }
  return kSuccess;
}

}  // namespace

DecodeStatus ParseHeadersInternal(const uint8_t* data, size_t data_size, int* width, int* height,
                                  int* has_alpha, int* has_animation, int* coding,
                                  ContainerInfo* info) {
  if (data == nullptr || data_size < kRiffHeaderSize) return kTruncated;
  const bool complete = info != nullptr && info->complete != 0;
  Cursor in{data, data_size};
  int canvas_width = 0, canvas_height = 0;
  int image_width = 0, image_height = 0;
  bool found_riff = false, found_vp8x = false, animation_present = false;
  uint32_t flags = 0;
  const uint8_t* alpha_data = nullptr;
  size_t alpha_size = 0;
  size_t riff_size = 0, payload_size = 0;
  bool lossless = false;
  int stream_alpha = 0;
  DecodeStatus status = kSuccess;

  status = ParseRIFF(&in, complete, &riff_size);
  if (status != kSuccess) return status;
  found_riff = riff_size > 0;

  status = ParseVP8X(&in, &found_vp8x, &canvas_width, &canvas_height, &flags);
  if (status != kSuccess) return status;
  if (found_vp8x && !found_riff) return kMalformed;
  animation_present = (flags & kAnimationFlag) != 0;
  // Provisional: a lossless stream's own alpha bit replaces this flag, and an ALPH chunk sets it
  // in `finish`.
  if (has_alpha != nullptr) *has_alpha = (flags & kAlphaFlag) != 0;
  if (has_animation != nullptr) *has_animation = animation_present;
  if (coding != nullptr) *coding = kCodingUnknown;
  image_width = canvas_width;
  image_height = canvas_height;

  // The result: a success, or a query cut short after an extended header, reports the size
  // (the canvas size when the stream was not reached).
  auto finish = [&](DecodeStatus result) {
    if (result == kSuccess || (result == kTruncated && found_vp8x && info == nullptr)) {
      if (has_alpha != nullptr) *has_alpha |= alpha_data != nullptr;
      if (width != nullptr) *width = image_width;
      if (height != nullptr) *height = image_height;
      return kSuccess;
    }
    return result;
  };

  // A query on an animation stops here with the canvas size and an unknown coding.
  if (info == nullptr && animation_present) return finish(kSuccess);
  // The ALPH comparison below reads four bytes.
  if (in.size < kTagSize) return finish(kTruncated);
  if ((found_riff && found_vp8x) || (!found_riff && !found_vp8x && TagIs(in.data, "ALPH"))) {
    status = ParseOptionalChunks(&in, riff_size, &alpha_data, &alpha_size);
    if (status != kSuccess) return finish(status);
  }
  status = ParseVP8Header(&in, complete, riff_size, &payload_size, &lossless);
  if (status != kSuccess) return finish(status);
  // A chunk that did not pass through ParseOptionalChunks, or a raw stream whose size is that of
  // the input, meets the limit only here.
  if (payload_size > kMaxChunkPayload) return kMalformed;
  if (coding != nullptr && !animation_present) *coding = lossless ? kCodingLossless : kCodingLossy;

  if (!lossless) {
    if (in.size < kVP8FrameHeaderSize) return finish(kTruncated);
    if (!VP8GetInfo(in.data, in.size, payload_size, &image_width, &image_height)) {
      return kMalformed;
    }
  } else {
    if (in.size < kVP8LHeaderSize) return finish(kTruncated);
    if (!VP8LGetInfo(in.data, in.size, &image_width, &image_height, &stream_alpha)) {
      return kMalformed;
    }
    if (has_alpha != nullptr) *has_alpha = stream_alpha;
  }
  if (found_vp8x && (canvas_width != image_width || canvas_height != image_height)) {
    return kMalformed;
  }
  // Written only after every check has passed, so a failure leaves these fields as the caller set
  // them.
  if (info != nullptr) {
    info->riff_size = riff_size;
    info->alpha_chunk = alpha_data;
    info->alpha_chunk_size = alpha_size;
    info->payload_size = payload_size;
    info->lossless = lossless;
    info->payload_offset = static_cast<size_t>(in.data - data);
  }

  return finish(kSuccess);
}

DecodeStatus WebPParseHeaders(ContainerInfo* info) {
  int has_animation = 0;
  DecodeStatus status = ParseHeadersInternal(info->input, info->input_size, nullptr, nullptr,
                                             nullptr, &has_animation, nullptr, info);
  // The animation flag is known once the extended header is read, so it takes precedence even when
  // a later step ran out of input.
  if ((status == kSuccess || status == kTruncated) && has_animation) status = kNotSupported;
  return status;
}

}  // namespace kvt_webp
