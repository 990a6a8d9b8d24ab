// The lossy decoder's parts: header faults with their statuses and messages, pixel kernels,
// residual decoding from a hand-encoded token stream, dithering, the alpha header, the delivery
// of cropped bands, the worker thread and the alternative coefficient reader.

#include "codecs/webp/alpha_decoder.h"
#include "codecs/webp/container.h"
#include "codecs/webp/cpu.h"
#include "codecs/webp/decode.h"
#include "codecs/webp/lossy_decoder.h"
#include "codecs/webp/lossy_kernels.h"
#include "codecs/webp/lossy_tables.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/testing/lossless_decode.h"
#include "codecs/webp/worker.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvt_webp_lossy_decoder_test {

using namespace kvt_webp;
using kvt_webp_testing::ReadFile;

const std::string kFixtures = KVT_WEBP_FIXTURE_DIR;

std::vector<uint8_t> Webp(const std::string& name) {
  return ReadFile(kFixtures + "/" + name + ".webp");
}

// The image payload of a file, and its alpha chunk.
struct Payload {
  // info.input points into this vector's heap buffer. Moving a Payload keeps that pointer valid; a
  // copy would get a buffer of its own while info still pointed at the old one.
  std::vector<uint8_t> file;
  ContainerInfo info{};
  const uint8_t* data() const { return file.data() + info.payload_offset; }
  // Counts to the end of the file, so whatever follows the image payload in the container is
  // included.
  size_t size() const { return file.size() - info.payload_offset; }
};
Payload PayloadOf(const std::string& name) {
  Payload payload;
  payload.file = Webp(name);
  payload.info.input = payload.file.data();
  payload.info.input_size = payload.file.size();
  payload.info.complete = 1;
  REQUIRE(WebPParseHeaders(&payload.info) == kSuccess);
  return payload;
}

// The boolean encoder of the bitstream, for hand-built token streams.
class BoolEncoder {
 public:
  // Codes one bit as the mirror of VP8DecideBit. range_ is the true range where the decoder keeps
  // it minus one, hence the 1 added to the split. From range 255 with prob 128 the split is 1 +
  // (254 × 128 >> 8) = 128: a 0 leaves range 128 and shifts nothing, a 1 adds 128 to bottom_,
  // leaves 127 and shifts once to 254.
  void Put(int bit, int prob) {
    const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(prob)) >> 8);
    if (bit) {
      bottom_ += split;
      range_ -= split;
    } else {
      range_ = split;
    }
    // Brings the range back to 128 or more, moving bottom_ up one bit per doubling. An addition
    // that overflowed the pending bits has risen to bit 31 by the last shift before a byte is due,
    // so testing that bit before the shift catches the carry before it would be lost.
    while (range_ < 128) {
      range_ <<= 1;
      if (bottom_ & (1u << 31)) Carry();
      bottom_ <<= 1;
      if (!--bit_count_) {
        out_.push_back(static_cast<uint8_t>(bottom_ >> 24));
        // The byte just stored is removed; the 24 bits below it can still change with later
        // additions, and a carry out of them goes back into out_.
        bottom_ &= 0xffffff;
        bit_count_ = 8;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    // With prob 128 each of these halves the range and so shifts one bit, except perhaps the
    // first. That makes at least 31 shifts, enough to push the 24 pending bits out. The call feeds
    // the encoder, so a second one would append further bytes.
    for (int i = 0; i < 32; ++i) Put(0, 128);  // flushes every pending bit
    return out_;
  }

 private:
  // Adds one to the number formed by the bytes already stored. A byte of ff wraps to 0 and passes
  // the carry on, so 12 ff ff becomes 13 00 00.
  void Carry() {
    for (size_t i = out_.size(); i-- > 0;) {
      if (++out_[i] != 0) break;
    }
  }
  // Stays between 128 and 255 from one Put to the next.
  uint32_t range_ = 255;
  uint32_t bottom_ = 0;
  // Shifts left until the next byte is complete. The first takes 24 because new bits enter bottom_
  // at its low end and a byte leaves from bits 24 to 31; later ones take 8.
  int bit_count_ = 24;
  std::vector<uint8_t> out_;
};

// A row record over `size` bytes of a lossy payload, without hooks.
VP8Io IoOver(const uint8_t* data, size_t size) {
  VP8Io io;
  REQUIRE(VP8InitIoInternal(&io, kDecoderInterfaceVersion));
  // Only the pointer is kept, so the caller's bytes must outlive the record and the decode that
  // uses it.
  io.input = data;
  io.input_size = size;
  return io;
}

// A failing REQUIRE leaves the test by exception, so the decoder is released by its owner's
// destructor and not by a call at the end of each case.
struct DecoderDeleter {
  void operator()(LossyFrameDecoder* dec) const { VP8Delete(dec); }
};
using DecoderPtr = std::unique_ptr<LossyFrameDecoder, DecoderDeleter>;

// A 16 × 16 key frame around a hand-made first partition, followed by `tail`.
std::vector<uint8_t> KeyFrame(const std::vector<uint8_t>& partition0,
                              const std::vector<uint8_t>& tail) {
  // Bit 0 clear marks a key frame, bits 1 to 3 hold profile 0, bit 4 is the show flag and the
  // partition length starts at bit 5. A two-byte partition gives 0x10 | 0x40 = 0x50. The tag is
  // stored low byte first, then come the start code and the two 16-bit sizes.
  const uint32_t tag = 1 << 4 | static_cast<uint32_t>(partition0.size()) << 5;
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(tag),
                                static_cast<uint8_t>(tag >> 8),
                                static_cast<uint8_t>(tag >> 16),
                                0x9d,
                                0x01,
                                0x2a,
                                16,
                                0,
                                16,
                                0};
  bytes.insert(bytes.end(), partition0.begin(), partition0.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// An inter frame whose headers and partitions are all valid: it is refused only at the end.
std::vector<uint8_t> InterFrame() {
  BoolEncoder enc;
  // Segmentation off; filter type, level, sharpness, no deltas; one partition; quantizer index
  // and five absent deltas.
  for (int i = 0; i < 1 + 1 + 6 + 3 + 1 + 2 + 7 + 5; ++i) enc.Put(0, 128);
  const std::vector<uint8_t> partition0 = enc.Finish();
  // Bit 0 set makes this an inter frame. Such a frame has no start code and no size fields, so the
  // first partition follows the three tag bytes directly.
  const uint32_t tag = 1 | 1 << 4 | static_cast<uint32_t>(partition0.size()) << 5;
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(tag), static_cast<uint8_t>(tag >> 8),
                                static_cast<uint8_t>(tag >> 16)};
  bytes.insert(bytes.end(), partition0.begin(), partition0.end());
  bytes.insert(bytes.end(), 4, 0);  // the token partition
  return bytes;
}

TEST_CASE("values read from the boolean decoder: magnitude first, then the sign") {
  BoolEncoder enc;
  // 0101 is the magnitude 5 and the last 1 is the sign.
  for (int bit : {0, 1, 0, 1, 1}) enc.Put(bit, 128);  // 5 in four bits, negative
  const std::vector<uint8_t> bytes = enc.Finish();
  BoolDecoder br;
  VP8InitBitReader(&br, bytes.data(), bytes.size());
  // A count of 0 must take no bits. If it took one, the next four would be 1011 and the value
  // below would not be -5.
  CHECK(VP8GetValue(&br, 0) == 0);
  CHECK(VP8GetSignedValue(&br, 4) == -5);
  CHECK(br.exhausted == 0);
}

TEST_CASE("frame header faults record their status and message, the first one kept") {
  const Payload payload = PayloadOf("lossy_q75");
  const std::vector<uint8_t> good(payload.data(), payload.data() + payload.size());
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    DecodeStatus status;
    const char* message;
  };
  // Works on a copy, so each case differs from the good frame in a single byte.
  auto changed = [&](int index, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[index] = value;
    return bytes;
  };
  // Byte 0 carries the frame type, the profile and the show flag, and byte 5 is the last of the
  // start code. Eight bytes cover the tag, the start code and only two of the four size bytes.
  // Each input has to get past the checks before the one it is meant for, because the first error
  // is the one kept.
  const Case cases[] = {
      {"3 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 3), kTruncated,
       "Truncated header."},
      {"profile 4", changed(0, static_cast<uint8_t>((good[0] & ~0x0e) | (4 << 1))), kMalformed,
       "Incorrect keyframe parameters."},
      {"show bit clear", changed(0, good[0] & ~0x10), kNotSupported, "Frame not displayable."},
      {"inter frame", InterFrame(), kNotSupported, "Not a key frame."},
      {"start code 9D 01 2B", changed(5, 0x2b), kMalformed, "Bad code word"},
      {"picture header cut", std::vector<uint8_t>(good.begin(), good.begin() + 8), kTruncated,
       "cannot parse picture header"},
      // An empty first partition runs out at its first bit; two bytes last past the segment
      // header but not through the filter header.
      {"empty first partition", KeyFrame({}, {0, 0}), kMalformed, "cannot parse segment header"},
      {"first partition of two bytes", KeyFrame({0, 0}, {0, 0}), kMalformed,
       "cannot parse filter header"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A fresh decoder for each case, since a recorded error stays and would hide the next one.
    DecoderPtr dec(VP8New());
    VP8Io io = IoOver(c.bytes.data(), c.bytes.size());
    CHECK(VP8GetHeaders(dec.get(), &io) == 0);
    CHECK(VP8Status(dec.get()) == c.status);
    CHECK(std::string(VP8StatusMessage(dec.get())) == c.message);
    // A second error does not replace the first.
    VP8SetError(dec.get(), kNoMemory, "later");
    CHECK(VP8Status(dec.get()) == c.status);
    CHECK(std::string(VP8StatusMessage(dec.get())) == c.message);
  }
  DecoderPtr dec(VP8New());
  CHECK(VP8GetHeaders(dec.get(), nullptr) == 0);
  CHECK(std::string(VP8StatusMessage(dec.get())) == "null VP8Io passed to VP8GetHeaders()");
  CHECK(std::string(VP8StatusMessage(nullptr)) == "no object");
  CHECK(VP8Status(nullptr) == kBadArgument);
}

int RefuseRows(VP8Io*) {
  return 0;
}

TEST_CASE("frame decode faults record their status and message") {
  const Payload payload = PayloadOf("lossy_q75");
  const std::vector<uint8_t> good(payload.data(), payload.data() + payload.size());
  // The 24-bit tag, low byte first; what lies above its five flag bits is the length of the first
  // partition.
  const uint32_t tag = good[0] | good[1] << 8 | good[2] << 16;
  const uint32_t partition_length = tag >> 5;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool refuse_rows;
    DecodeStatus status;
    const char* message;
  };
  std::vector<uint8_t> long_partition = good;
  // Keeps the flags and claims as many bytes as the whole payload has, although ten of those are
  // the tag, start code and sizes. The claimed partition therefore ends ten bytes past the data.
  const uint32_t too_long = (tag & 0x1f) | static_cast<uint32_t>(good.size()) << 5;
  long_partition[0] = static_cast<uint8_t>(too_long);
  long_partition[1] = static_cast<uint8_t>(too_long >> 8);
  long_partition[2] = static_cast<uint8_t>(too_long >> 16);
  // Ten bytes of tag, start code and sizes, then the first partition. Cutting here leaves nothing
  // at all for the token data.
  const size_t headers_end = 10 + partition_length;
  REQUIRE(partition_length / 3 > 40);  // room for every header before the modes
  const Case cases[] = {
      {"first partition longer than the data", long_partition, false, kTruncated,
       "bad partition length"},
      {"no token partition", std::vector<uint8_t>(good.begin(), good.begin() + headers_end), false,
       kTruncated, "cannot parse partitions"},
      {"first partition cut short",
       [&] {
         // Only the length field shrinks; the bytes stay. The rest of the old partition now counts
         // as token data, so the shortage shows up while modes are parsed and not as missing token
         // partitions.
         std::vector<uint8_t> bytes = good;
         const uint32_t short_tag = (tag & 0x1f) | (partition_length / 3) << 5;
         bytes[0] = static_cast<uint8_t>(short_tag);
         bytes[1] = static_cast<uint8_t>(short_tag >> 8);
         bytes[2] = static_cast<uint8_t>(short_tag >> 16);
         return bytes;
       }(),
       false, kTruncated, "Premature end-of-partition0 encountered."},
      {"token partition cut short",
       std::vector<uint8_t>(good.begin(),
                            good.begin() + headers_end + (good.size() - headers_end) / 2),
       false, kTruncated, "Premature end-of-file encountered."},
      {"rows refused", good, true, kAborted, "Output aborted."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    DecoderPtr dec(VP8New());
    VP8Io io = IoOver(c.bytes.data(), c.bytes.size());
    // Returning 0 from on_rows is how a caller stops a decode; the other cases run without the
    // hook, so their failures come from the data alone.
    io.on_rows = c.refuse_rows ? RefuseRows : nullptr;
    // VP8GetHeaders is not called first: VP8Decode reads the headers itself, and header errors
    // surface through it as well.
    CHECK(VP8Decode(dec.get(), &io) == 0);
    CHECK(VP8Status(dec.get()) == c.status);
    CHECK(std::string(VP8StatusMessage(dec.get())) == c.message);
  }
  DecoderPtr dec(VP8New());
  CHECK(VP8Decode(dec.get(), nullptr) == 0);
  CHECK(std::string(VP8StatusMessage(dec.get())) == "NULL VP8Io parameter in VP8Decode().");
}

int RefuseReset(ThreadWorker*) {
  return 0;
}
void* NoMemory(size_t) {
  return nullptr;
}

TEST_CASE("frame set-up failures: no worker thread, no frame memory") {
  const Payload payload = PayloadOf("wide_alpha");
  SUBCASE("the worker does not start") {
    // Starts from the current table so that only Reset differs and the other entries keep working.
    WorkerOps ops = *WebPGetWorkerInterface();
    const WorkerOps saved = ops;
    ops.Reset = RefuseReset;
    REQUIRE(WebPSetWorkerInterface(&ops));
    DecoderPtr dec(VP8New());
    VP8Io io = IoOver(payload.data(), payload.size());
    REQUIRE(VP8GetHeaders(dec.get(), &io));
    // Set by hand to force the worker path without going through the decode options.
    dec->thread_method = 2;
    CHECK(VP8Decode(dec.get(), &io) == 0);
    // The interface is shared by the whole process. The CHECK before it does not leave the test on
    // failure, so the real worker is back for the code that follows either way.
    WebPSetWorkerInterface(&saved);
    CHECK(VP8Status(dec.get()) == kNoMemory);
    CHECK(std::string(VP8StatusMessage(dec.get())) == "thread initialization failed.");
  }
  SUBCASE("the frame memory is refused") {
    DecoderPtr dec(VP8New());
    VP8Io io = IoOver(payload.data(), payload.size());
    REQUIRE(VP8GetHeaders(dec.get(), &io));
    // The setter returns the allocator it replaces, so installing an empty one is a way to read
    // the current one. Nothing may allocate until the failing allocator is in place.
    const PlatformAllocator saved = SetPlatformAllocatorForTesting({});
    PlatformAllocator failing = saved;
    // Only allocation is replaced; memory obtained earlier can still be released through the other
    // entries.
    failing.allocate = NoMemory;
    SetPlatformAllocatorForTesting(failing);
    // The result is held until the real allocator is back, so neither the checks nor the decoder's
    // destructor run with the failing one. The object and its headers were set up earlier, which
    // leaves the frame memory as the request that is refused.
    const int ok = VP8Decode(dec.get(), &io);
    SetPlatformAllocatorForTesting(saved);
    CHECK(ok == 0);
    CHECK(VP8Status(dec.get()) == kNoMemory);
    CHECK(std::string(VP8StatusMessage(dec.get())) == "no memory during frame initialization.");
  }
}

TEST_CASE("pixel kernels follow the bitstream's arithmetic") {
  VP8DspInit();
  uint8_t area[kBps * 6] = {};
  // One row down and four samples in, so the row above, the corner and the left neighbours all lie
  // inside the array.
  uint8_t* const dst = area + kBps + 4;
  SUBCASE("a DC-only transform adds (DC + 4) >> 3, clamped") {
    const struct {
      int16_t dc;
      uint8_t before, after;
    } cases[] = {{3, 100, 100}, {4, 100, 101}, {-5, 100, 99}, {800, 200, 255}, {-800, 10, 0}};
    // The shift rounds towards minus infinity: -5 gives -1 >> 3 = -1, where a division would give
    // 0. 800 adds 100 and -800 takes away 100, which run past 255 and 0 and are clamped.
    for (const auto& c : cases) {
      CAPTURE(c.dc);
      int16_t coeffs[16] = {c.dc};
      for (int r = 0; r < 4; ++r) std::memset(dst + r * kBps, c.before, 4);
      VP8TransformDC(coeffs, dst);
      for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) CHECK(dst[r * kBps + col] == c.after);
      }
    }
  }
  SUBCASE("VE4 smooths the row above with the corner and the above-right sample") {
    dst[-kBps - 1] = 10;
    const uint8_t above[5] = {20, 40, 80, 160, 200};
    std::memcpy(dst - kBps, above, 5);
    // Each column is (left + 2 × above + right + 2) >> 2 over the row above. Column 0 is (10 + 40
    // + 40 + 2) >> 2 = 23, using the corner, and column 3 is (80 + 320 + 200 + 2) >> 2 = 150,
    // using the sample above right.
    VP8PredLuma4[kBVEPred](dst);
    for (int r = 0; r < 4; ++r) {
      CHECK(dst[r * kBps + 0] == 23);
      CHECK(dst[r * kBps + 1] == 45);
      CHECK(dst[r * kBps + 2] == 90);
      CHECK(dst[r * kBps + 3] == 150);
    }
  }
  SUBCASE("DC prediction without top and left fills 128") {
    // Static storage starts as zeros, so a predictor that averaged its neighbours here would not
    // arrive at 128.
    static uint8_t work[kBps * 18];
    VP8PredLuma16[kDCPredNoTopLeft](work + kBps + 8);
    CHECK(work[kBps + 8] == 128);
    // The bottom right sample of the block: row 15 and column 15 counted from its first sample.
    CHECK(work[kBps * 16 + 8 + 15] == 128);
  }
}

TEST_CASE("a Y2 block holding only DC 13 gives every Y block DC 2") {
  // One 16x16 macroblock: Y2 gets DC 13 (category 3: 11 + extra bits 010), every other block
  // ends at once; default probabilities, factors of 1.
  auto dec = DecoderPtr(VP8New());
  LossyFrameDecoder* const d = dec.get();
  TokenProbas* proba = &d->proba;
  std::memcpy(proba->bands, kCoeffsProba0, sizeof(proba->bands));
  for (int t = 0; t < kBlockTypes; ++t) {
    // No headers are parsed in this test, so the position table has to be built by hand. It runs
    // to 16 because the reader looks up the position after the last coefficient too.
    for (int n = 0; n <= 16; ++n)
      proba->bands_by_position[t][n] = &proba->bands[t][kBandOfPosition[n]];
  }
  // Factors of 1 let the decoded levels pass through dequantization unchanged. Segment 0 is the
  // one the zeroed macroblock refers to.
  d->dqm[0] = SegmentQuant{{1, 1}, {1, 1}, {1, 1}, 0, 0};
  NonZeroContext contexts[2] = {};
  // Slot 0 becomes mb_info[-1], the left context, and slot 1 the context above column 0.
  d->mb_info = contexts + 1;
  MacroblockData block{};
  d->mb_data = &block;

  BoolEncoder enc;
  // Type 1 is the Y2 block, here at band 0 and context 0 because neither neighbour has
  // coefficients.
  const uint8_t* p = kCoeffsProba0[1][0][0];
  enc.Put(1, p[0]);  // not the end
  enc.Put(1, p[1]);  // not zero
  enc.Put(1, p[2]);  // above 1
  enc.Put(1, p[3]);
  enc.Put(1, p[6]);
  enc.Put(0, p[8]);
  enc.Put(0, p[9]);  // category 3
  // Category 3 starts at 11, and the extra bits 0, 1, 0, highest first, add 2 to make 13.
  enc.Put(0, kCat3[0]);
  enc.Put(1, kCat3[1]);
  enc.Put(0, kCat3[2]);
  enc.Put(0, 128);                        // positive
  // Position 1 lies in band 1, and the context is 2 because the value just coded was above 1.
  enc.Put(0, kCoeffsProba0[1][1][2][0]);  // end of the Y2 block at position 1
  // Type 0 blocks start at position 1, since their DC comes from the Y2 block. Each one ends at
  // once, so the context stays 0 for the blocks after it.
  for (int i = 0; i < 16; ++i) enc.Put(0, kCoeffsProba0[0][1][0][0]);  // Y blocks from 1
  for (int i = 0; i < 8; ++i) enc.Put(0, kCoeffsProba0[2][0][0][0]);   // U and V
  const std::vector<uint8_t> tokens = enc.Finish();

  for (CoefficientReader reader : {GetCoeffsFast, GetCoeffsAlt}) {
    const CoefficientReader saved = GetCoeffs;
    // GetCoeffs is a process-wide pointer; it is put back at the end of each round.
    GetCoeffs = reader;
    block = MacroblockData{};
    // Decoding writes the contexts, so each run has to start from clear ones to match the
    // probabilities used for encoding.
    contexts[0] = contexts[1] = NonZeroContext{};
    d->mb_x = 0;
    BoolDecoder br;
    VP8InitBitReader(&br, tokens.data(), tokens.size());
    CHECK(VP8DecodeMB(d, &br) == 1);
    // The inverse Y2 transform of a lone DC gives (13 + 3) >> 3 = 2 in all sixteen places.
    for (int b = 0; b < 16; ++b) CHECK(block.coeffs[16 * b] == 2);
    CHECK(block.non_zero_y == 0x55555555u);  // DC-only transform everywhere
    CHECK(block.non_zero_uv == 0);
    // The Y2 flag is kept apart from the Y flags, for the macroblocks below and to the right.
    CHECK(contexts[1].nz_dc == 1);

    // The same macroblock from half the tokens: finished with zero bits, and a failure.
    block = MacroblockData{};
    contexts[0] = contexts[1] = NonZeroContext{};
    // A size of 1 exposes only the first byte. Reading goes on with zeros, and the exhausted flag
    // turns the result into 0.
    VP8InitBitReader(&br, tokens.data(), 1);
    CHECK(VP8DecodeMB(d, &br) == 0);
    GetCoeffs = saved;
  }
  // The contexts and the block are locals declared after the decoder and so are destroyed before
  // it. Clearing the pointers keeps VP8Delete from seeing them.
  d->mb_info = nullptr;
  d->mb_data = nullptr;
}

TEST_CASE("chroma dithering: amplitude from strength and quantizer, a fixed generator") {
  LossyFrameDecoder dec{};
  for (SegmentQuant& q : dec.dqm) q.uv_quant = 3;
  dec.dqm[1].uv_quant = 12;  // too coarse to dither
  DecodeOptions options{};
  // 50 × 255 / 100 rounds down to 127, the base amplitude in the check below. The alpha strength
  // of 150 is out of range on purpose and must come out as 100.
  options.dither_strength = 50;
  options.alpha_dither_strength = 150;
  VP8InitDithering(&options, &dec);
  CHECK(dec.dither == 1);
  CHECK(dec.dqm[0].dither == 63);  // (127 × 4) >> 3
  CHECK(dec.dqm[1].dither == 0);
  CHECK(dec.alpha_dither == 100);

  DitherRandom rg;
  VP8InitRandom(&rg, 1.0f);
  VP8RandomBits(&rg, 8, 63);
  // The first constant is smaller than the second, so their difference is negative and 2^31 is
  // added to bring it back into 31 bits. Both positions then move on by one.
  CHECK(rg.state[0] == 0x0de15230u - 0x26d7cb1cu + (1u << 31));
  CHECK(rg.pos_a == 1);
  CHECK(rg.pos_b == 32);

  VP8DspInit();
  uint8_t pixels[8 * 8];
  std::memset(pixels, 250, sizeof(pixels));
  uint8_t dither[64];
  // Dither samples are centred on 128, so 255 is the strongest push upwards.
  std::memset(dither, 255, sizeof(dither));
  dither[1] = 128;
  VP8DitherCombine8x8(dither, pixels, 8);
  CHECK(pixels[0] == 255);  // +8, clamped
  CHECK(pixels[1] == 250);  // 128 leaves it
}

TEST_CASE("alpha start failures: a bad header byte, a short raw plane, a bad lossless stream") {
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    DecodeStatus status;
  };
  // In the header byte, bits 0 and 1 are the method, bits 4 and 5 the pre-processing, and the top
  // two are reserved. A raw 2 × 2 plane needs four bytes after the header, one more than given.
  // Only the fault found inside the lossless stream has a status of its own.
  const Case cases[] = {
      {"method 3", {0x03, 0, 0, 0, 0}, kNoMemory},
      {"pre-processing 2", {0x20, 0, 0, 0, 0}, kNoMemory},
      {"reserved bit", {0x40, 0, 0, 0, 0}, kNoMemory},
      {"raw plane one byte short", {0x00, 1, 2, 3}, kNoMemory},
      {"header byte alone", {0x00}, kNoMemory},
      {"lossless codes of nothing", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, kMalformed},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    LossyFrameDecoder dec{};
    // An error is recorded only while none is set, so the status must start as success.
    dec.status = kSuccess;
    dec.alpha_chunk = c.chunk.data();
    dec.alpha_chunk_size = c.chunk.size();
    VP8Io io{};
    io.width = 2;
    io.height = 2;
    io.crop_x1 = 2;
    io.crop_y1 = 2;
    CHECK(VP8DecompressAlphaRows(&dec, &io, 0, 2) == nullptr);
    CHECK(dec.status == c.status);
    CHECK(std::string(dec.message) == "Alpha decoder initialization failed.");
    // This decoder lives on the stack and never goes through VP8Delete, so the failing call itself
    // must have released the plane and the alpha decoder.
    CHECK(dec.alpha_plane == nullptr);
    CHECK(dec.alpha_decoder == nullptr);
  }
}

TEST_CASE("alpha unfilters invert the filters, row by row") {
  VP8FiltersInit();
  const int width = 5, height = 3;
  // The large jumps make the residuals wrap modulo 256: going from 200 to 30 stores 86, and 200 +
  // 86 = 286 comes back as 30.
  const uint8_t plane[width * height] = {10,  200, 30, 255, 0,   12, 190, 35,
                                         250, 5,   0,  0,   128, 64, 1};
  for (int filter = kAlphaFilterHorizontal; filter < kAlphaFilterCount; ++filter) {
    CAPTURE(filter);
    uint8_t residuals[width * height];
    WebPFilters[filter](plane, width, height, width, residuals);
    uint8_t out[width * height];
    const uint8_t* prev = nullptr;
    for (int y = 0; y < height; ++y) {
      WebPUnfilters[filter](prev, residuals + y * width, out + y * width, width);
      // The next row is predicted from the restored row, not from its residuals; the null before
      // the first row says there is nothing above.
      prev = out + y * width;
    }
    CHECK(std::memcmp(out, plane, sizeof(plane)) == 0);
  }
  // The first row is predicted from the left, starting at 0; gradient clips its prediction.
  const uint8_t in[3] = {5, 1, 1};
  uint8_t out[3];
  WebPUnfilters[kAlphaFilterVertical](nullptr, in, out, 3);
  CHECK((out[0] == 5 && out[1] == 6 && out[2] == 7));
  const uint8_t above[3] = {250, 10, 0};
  // The left neighbour is the sample just restored: out[1] uses the 255 in out[0], and out[2] uses
  // the 16 in out[1].
  WebPUnfilters[kAlphaFilterGradient](above, in, out, 3);
  CHECK(out[0] == 255);                           // 250 + 5
  CHECK(out[1] == static_cast<uint8_t>(1 + 15));  // clip(255 + 10 - 250)
  CHECK(out[2] == static_cast<uint8_t>(1 + 6));   // clip(16 + 0 - 10)
}

TEST_CASE("level smoothing: radius from strength, extremes and the last rows kept") {
  // Three levels in bands; radius 2 for strength 50.
  const int width = 12, height = 10;
  std::vector<uint8_t> plane(width * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) plane[y * width + x] = x < 4 ? 0 : x < 8 ? 100 : 200;
  }
  // Its neighbours are mostly 100, so smoothing would raise it if the lowest level were not
  // exempt.
  plane[5 * width + 5] = 0;  // a lowest level inside the middle band
  struct Case {
    int strength;
    // The radius is 4 × strength / 100 rounded down: 24 gives 0 and changes nothing, while 25
    // gives 1 and is the first to have an effect.
    bool changes;
  } cases[] = {{24, false}, {25, true}, {50, true}, {100, true}};
  for (const Case& c : cases) {
    CAPTURE(c.strength);
    std::vector<uint8_t> smoothed = plane;
    REQUIRE(WebPDequantizeLevels(smoothed.data(), width, height, width, c.strength) == 1);
    CHECK((smoothed != plane) == c.changes);
    for (size_t i = 0; i < plane.size(); ++i) {
      // 0 and 200 are the lowest and highest levels of the plane, so only the samples of 100 may
      // move.
      if (plane[i] == 0 || plane[i] == 200) CHECK(smoothed[i] == plane[i]);
    }
    if (c.strength == 50) {
      // With radius 2 the last two of the ten rows, 8 and 9, stay as they were.
      CHECK(std::equal(plane.begin() + 8 * width, plane.end(), smoothed.begin() + 8 * width));
    }
  }
  // With two levels each sample is an extreme, so even full strength leaves the plane alone.
  std::vector<uint8_t> two_levels(width * height, 10);
  two_levels[7] = 20;
  std::vector<uint8_t> copy = two_levels;
  CHECK(WebPDequantizeLevels(copy.data(), width, height, width, 100) == 1);
  CHECK(copy == two_levels);
  CHECK(WebPDequantizeLevels(copy.data(), width, height, width, 101) == 0);
  CHECK(WebPDequantizeLevels(nullptr, width, height, width, 50) == 0);
}

// Records the bands a decode delivers.
struct Bands {
  std::vector<std::pair<int, int>> rows;  // row_top, band_height
  int crop_top = 0, crop_bottom = 0;
};
int RecordStart(VP8Io* io) {
  auto* bands = static_cast<Bands*>(io->user);
  // The crop is set from on_start because the decoder works out which macroblocks to filter and
  // decode only after that hook has returned.
  io->crop_y0 = bands->crop_top;
  io->crop_y1 = bands->crop_bottom;
  return 1;
}
int RecordRows(VP8Io* io) {
  static_cast<Bands*>(io->user)->rows.emplace_back(io->row_top, io->band_height);
  return 1;
}

TEST_CASE("bands hold back the rows the next macroblock row still filters") {
  struct Case {
    const char* file;
    int filter_type;
    int crop_top, crop_bottom;
    int tl_mb_y, br_mb_y;
    std::vector<std::pair<int, int>> bands;  // row_top, band_height
  };
  // Rows count from the crop's top. With the complex filter, macroblock row 2 covers y 32 to 47
  // but is final only up to 40, giving {0, 8}; the next row releases the other 8. So row 3 is
  // decoded although the crop ends at 48. In the last case no row follows the second one, which
  // delivers everything left, 31 - 8 = 23.
  const Case cases[] = {
      // Simple filter: two rows held back; filtering starts one macroblock row above the crop.
      {"lossy_nostrong", 1, 32, 48, 1, 4, {{0, 14}, {14, 2}}},
      // Complex filter: eight rows held back, filtering from the top.
      {"lossy_q75", 2, 32, 48, 0, 4, {{0, 8}, {8, 8}}},
      {"lossy_sns100_odd", 2, 0, 31, 0, 2, {{0, 8}, {8, 23}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.file);
    const Payload payload = PayloadOf(c.file);
    DecoderPtr dec(VP8New());
    VP8Io io = IoOver(payload.data(), payload.size());
    // Headers are read first so that the filter type can be confirmed; the expected bands depend
    // on it.
    REQUIRE(VP8GetHeaders(dec.get(), &io));
    REQUIRE(dec->filter_type == c.filter_type);
    Bands bands;
    bands.crop_top = c.crop_top;
    bands.crop_bottom = c.crop_bottom;
    io.user = &bands;
    io.on_start = RecordStart;
    io.on_rows = RecordRows;
    REQUIRE(VP8Decode(dec.get(), &io));
    CHECK(dec->tl_mb_y == c.tl_mb_y);
    CHECK(dec->br_mb_y == c.br_mb_y);
    CHECK(bands.rows == c.bands);
  }
}

int RefuseStart(VP8Io*) {
  return 0;
}
// The hook is a plain function pointer and cannot capture, so it counts in a global that the test
// resets before use.
int g_finished = 0;
void CountFinish(VP8Io*) {
  ++g_finished;
}

TEST_CASE("a refused start fails the frame without its finish") {
  const Payload payload = PayloadOf("lossy_q75");
  DecoderPtr dec(VP8New());
  VP8Io io = IoOver(payload.data(), payload.size());
  io.on_start = RefuseStart;
  io.on_finish = CountFinish;
  g_finished = 0;
  CHECK(VP8Decode(dec.get(), &io) == 0);
  CHECK(VP8Status(dec.get()) == kBadArgument);
  CHECK(std::string(VP8StatusMessage(dec.get())) == "Frame setup failed");
  CHECK(g_finished == 0);
}

TEST_CASE("a corrupt alpha chunk fails the frame as undecodable alpha") {
  Payload payload = PayloadOf("alpha_best");
  REQUIRE(payload.info.alpha_chunk != nullptr);
  // Keep the header and the codes, lose the last pixels.
  const size_t keep = payload.info.alpha_chunk_size * 9 / 10;
  DecoderPtr dec(VP8New());
  // The lossy payload does not contain the alpha chunk; the caller hands it to the decoder
  // separately, before decoding.
  dec->alpha_chunk = payload.info.alpha_chunk;
  dec->alpha_chunk_size = keep;
  VP8Io io = IoOver(payload.data(), payload.size());
  Bands bands;
  // RecordStart overwrites both crop edges, and the default bottom of 0 would leave an empty crop.
  bands.crop_bottom = 21;
  io.user = &bands;
  io.on_start = RecordStart;
  io.on_rows = RecordRows;
  CHECK(VP8Decode(dec.get(), &io) == 0);
  CHECK(VP8Status(dec.get()) == kMalformed);
  CHECK(std::string(VP8StatusMessage(dec.get())) == "Could not decode alpha data.");
}

std::vector<uint8_t> DecodeRGBA(const std::vector<uint8_t>& webp, const DecodeOptions& options) {
  DecodeRequest request;
  REQUIRE(WebPInitDecoderConfig(&request));
  request.target.layout = kRGBA;
  request.settings = options;
  REQUIRE(WebPDecode(webp.data(), webp.size(), &request) == kSuccess);
  const PackedPixels& packed = request.target.planes.packed;
  // The pixels are copied out because the buffer is released before returning.
  std::vector<uint8_t> out(packed.pixels, packed.pixels + static_cast<size_t>(packed.stride) *
                                                              request.target.height);
  WebPFreeDecBuffer(&request.target);
  return out;
}

TEST_CASE("threads on a wide picture take the worker, with the same pixels") {
  DecodeOptions threads{};
  threads.threads = 1;
  CHECK(VP8GetThreadMethod(&threads, 600, 40) == 2);
  // Threads are requested here too, but 511 is too narrow for the worker.
  CHECK(VP8GetThreadMethod(&threads, 511, 40) == 0);
  CHECK(VP8GetThreadMethod(nullptr, 600, 40) == 0);
  const std::vector<uint8_t> webp = Webp("wide_alpha");
  DecodeOptions dithered = threads;
  dithered.dither_strength = 100;
  dithered.alpha_dither_strength = 100;
  // Copied from the dithered options, so the two decodes differ only in threading. Chroma
  // dithering draws from one generator per frame, so equal pixels also show that the worker
  // dithers the rows in the same order.
  DecodeOptions single = dithered;
  single.threads = 0;
  CHECK(DecodeRGBA(webp, threads) == DecodeRGBA(webp, DecodeOptions{}));
  CHECK(DecodeRGBA(webp, dithered) == DecodeRGBA(webp, single));
}

int AnswerFeature2(CPUFeature feature) {
  return feature == kSlowSSSE3;
}

TEST_CASE("the alternative coefficient reader gives the same pixels") {
  const std::vector<uint8_t> webp = Webp("lossy_q95_m6");
  const std::vector<uint8_t> usual = DecodeRGBA(webp, DecodeOptions{});
  const VP8CPUInfo saved = VP8GetCPUInfo;
  // Replacing the processor query makes the next decode choose its coefficient reader again.
  VP8GetCPUInfo = AnswerFeature2;
  const std::vector<uint8_t> alternative = DecodeRGBA(webp, DecodeOptions{});
  // Read before the query is restored, since selecting again overwrites the pointer.
  const bool alternative_installed = GetCoeffs == GetCoeffsAlt;
  VP8GetCPUInfo = saved;
  // Restoring the query alone would leave the alternative reader installed for later tests; the
  // choice has to be made again.
  VP8InitCoefficientReader();
  const bool usual_installed = GetCoeffs == GetCoeffsFast;
  CHECK(usual_installed);
  CHECK(alternative_installed);
  CHECK(alternative == usual);
}

}  // namespace kvt_webp_lossy_decoder_test
