// Records, output buffers, the row writers of the output stage and the alpha kernels they use.

#include "codecs/webp/alpha_processing.h"
#include "codecs/webp/decode_records.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/output_buffer.h"
#include "codecs/webp/row_writers.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace kvt_webp_output_stage_test {

using namespace kvt_webp;

TEST_CASE("initialisers accept versions 0x0200 to 0x02FF and leave the record alone otherwise") {
  struct Case {
    int version;
    int accepted;
  };
  // The accepted values share the high byte 0x02 and the low byte is free, so the cases sit on
  // both edges: 0x01FF and 0x0300 are the nearest refused neighbours.
  const Case cases[] = {{0x0200, 1}, {0x02FF, 1}, {kDecoderInterfaceVersion, 1},
                        {0x01FF, 0}, {0x0300, 0}, {-1, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.version);
    VP8Io io;
    // Filling the record with 0xAB first lets one field show both outcomes: it reads 0 after an
    // accepted version and still 0xABABABAB after a refused one.
    std::memset(&io, 0xAB, sizeof(io));
    CHECK(VP8InitIoInternal(&io, c.version) == c.accepted);
    CHECK(io.width == (c.accepted ? 0 : static_cast<int32_t>(0xABABABAB)));
    OutputBuffer buffer;
    std::memset(&buffer, 0xAB, sizeof(buffer));
    CHECK(WebPInitDecBufferInternal(&buffer, c.version) == c.accepted);
    CHECK(buffer.height == (c.accepted ? 0 : static_cast<int32_t>(0xABABABAB)));
  }
  // The two initialisers disagree on a null record even for a good version: the VP8Io one reports
  // 1, the buffer one 0.
  CHECK(VP8InitIoInternal(nullptr, kDecoderInterfaceVersion) == 1);
  CHECK(WebPInitDecBufferInternal(nullptr, kDecoderInterfaceVersion) == 0);
  CHECK(WebPGetDecoderVersion() == 0x010600);
}

TEST_CASE("crop rectangles must lie inside the image") {
  struct Case {
    int x, y, w, h;
    int inside;
  };
  // Against a 100 × 50 image, 90 + 10 = 100 still fits while 95 + 10 = 105 does not. The last case
  // guards the sum itself: 0x7FFFFFF0 twice wraps to −32 in 32 bits, which a plain x + w <= 100
  // comparison would let through.
  const Case cases[] = {{90, 0, 10, 50, 1},
                        {95, 0, 10, 50, 0},
                        {0, 0, 0, 50, 0},
                        {0, 0, 100, 50, 1},
                        {-1, 0, 10, 10, 0},
                        {0, 49, 100, 2, 0},
                        {0x7FFFFFF0, 0, 0x7FFFFFF0, 1, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.x);
    CAPTURE(c.w);
    CHECK(WebPCheckCropDimensions(100, 50, c.x, c.y, c.w, c.h) == c.inside);
  }
}

// Width and height stay 0 here because WebPAllocateDecBuffer takes the size as arguments. A caller
// that goes straight to CheckDecBuffer has to set them itself, as the layout 13 case below does.
OutputBuffer CallerRGBA(uint8_t* memory, int stride, size_t bytes) {
  OutputBuffer buffer{};
  buffer.layout = kRGBA;
  buffer.caller_memory = 1;
  buffer.planes.packed.pixels = memory;
  buffer.planes.packed.stride = stride;
  buffer.planes.packed.bytes = bytes;
  return buffer;
}

TEST_CASE("a caller's packed buffer needs |stride| × (h − 1) + w × bpp bytes") {
  std::vector<uint8_t> memory(200);
  struct Case {
    int stride;
    size_t bytes;
    DecodeStatus status;
  };
  // With 10 × 3 pixels of 4 bytes, the last row needs only its 40 bytes of pixels, not a full
  // stride: 44 × 2 + 40 = 128. A negative stride counts by its magnitude, and a stride of 39 is
  // refused whatever the capacity because it is shorter than a row.
  const Case cases[] = {{40, 120, kSuccess},     {40, 119, kBadArgument}, {44, 128, kSuccess},
                        {44, 127, kBadArgument}, {-40, 120, kSuccess},    {39, 200, kBadArgument}};
  for (const Case& c : cases) {
    CAPTURE(c.stride);
    CAPTURE(c.bytes);
    OutputBuffer buffer = CallerRGBA(memory.data() + 100, c.stride, c.bytes);
    CHECK(WebPAllocateDecBuffer(10, 3, nullptr, &buffer) == c.status);
  }
  OutputBuffer layout13 = CallerRGBA(memory.data(), 40, 200);
  layout13.layout = static_cast<PixelLayout>(13);
  layout13.width = 10;
  layout13.height = 3;
  CHECK(CheckDecBuffer(&layout13) == kBadArgument);
  // Compared as an unsigned value, −1 becomes the largest one, so the single "below 13" test also
  // refuses negative layouts.
  CHECK(IsValidColorspace(-1) == 0);
}

// The hooks are installed as plain function addresses with no object behind them, so the counters
// have to be static. They keep their values from one test to the next, and a test that reads
// `calls` must reset it first. AllocateZeroed leaves last_size alone.
struct AllocationLog {
  static inline int calls = 0;
  static inline size_t last_size = 0;
  static void* Allocate(size_t size) {
    ++calls;
    last_size = size;
    return std::malloc(size);
  }
  static void* AllocateZeroed(size_t count, size_t size) {
    ++calls;
    return std::calloc(count, size);
  }
  static void Release(void* block) { std::free(block); }
};

TEST_CASE("a decoder-owned YUV buffer is one block of Y, U and V") {
  // The previous allocator is kept so that it can be put back at the end. That must happen after
  // WebPFreeDecBuffer, so that the block is released through the same set of hooks that allocated
  // it.
  const PlatformAllocator previous = SetPlatformAllocatorForTesting(
      {&AllocationLog::Allocate, &AllocationLog::AllocateZeroed, &AllocationLog::Release});
  AllocationLog::calls = 0;
  OutputBuffer buffer{};
  buffer.layout = kYUV;
  REQUIRE(WebPAllocateDecBuffer(5, 3, nullptr, &buffer) == kSuccess);
  CHECK(AllocationLog::calls == 1);
  CHECK(AllocationLog::last_size == 27);  // 15 + 2 × (3 × 2)
  const PlanarPixels& planar = buffer.planes.planar;
  // Y takes 5 × 3 = 15 bytes. Chroma sizes round up, (5 + 1) / 2 = 3 by (3 + 1) / 2 = 2, so U
  // fills bytes 15 to 20 and V starts at 21.
  CHECK(planar.chroma_u == planar.luma + 15);
  CHECK(planar.chroma_v == planar.luma + 21);
  CHECK(planar.chroma_u_stride == 3);
  CHECK(planar.chroma_v_stride == 3);
  CHECK(planar.alpha_bytes == 0);
  CHECK(buffer.owned_memory == planar.luma);
  WebPFreeDecBuffer(&buffer);
  CHECK(buffer.owned_memory == nullptr);
  SetPlatformAllocatorForTesting(previous);
}

TEST_CASE("a copied record is a view; a grabbed record takes the memory along") {
  const PlatformAllocator previous = SetPlatformAllocatorForTesting(
      {&AllocationLog::Allocate, &AllocationLog::AllocateZeroed, &AllocationLog::Release});
  OutputBuffer owner{};
  owner.layout = kRGB;
  REQUIRE(WebPAllocateDecBuffer(4, 4, nullptr, &owner) == kSuccess);
  OutputBuffer view{};
  WebPCopyDecBuffer(&owner, &view);
  // A view is marked as caller memory and holds no owned pointer, so exactly one record can
  // release the block. The view's pixels stay usable only as long as the owner keeps that block.
  CHECK(view.caller_memory == 1);
  CHECK(view.owned_memory == nullptr);
  CHECK(view.planes.packed.pixels == owner.planes.packed.pixels);
  WebPFreeDecBuffer(&view);  // frees nothing: the source still owns the block
  CHECK(owner.owned_memory != nullptr);

  OutputBuffer taker{};
  WebPGrabDecBuffer(&owner, &taker);
  CHECK(owner.owned_memory == nullptr);
  // After the grab the source becomes a view in its turn, which is why both records can be freed,
  // in either order, with a single release.
  CHECK(owner.caller_memory == 1);
  CHECK(taker.owned_memory != nullptr);
  WebPFreeDecBuffer(&owner);  // frees nothing
  WebPFreeDecBuffer(&taker);  // frees the block (the address sanitizer sees a leak otherwise)
  CHECK(taker.owned_memory == nullptr);
  SetPlatformAllocatorForTesting(previous);

  ImageFeatures features{};
  features.alpha = 1;
  OutputBuffer slow{};
  slow.layout = kRGBAPremul;
  // The answer 1 needs all three things set here: caller_memory of 2, a premultiplied layout and a
  // picture with alpha. The next two checks take away the features and then the premultiplied
  // layout, and each alone turns it to 0.
  slow.caller_memory = 2;
  CHECK(WebPAvoidSlowMemory(&slow, &features) == 1);
  CHECK(WebPAvoidSlowMemory(&slow, nullptr) == 0);
  slow.layout = kRGBA;
  CHECK(WebPAvoidSlowMemory(&slow, &features) == 0);
}

TEST_CASE("flipping turns the record upside down and flipping again restores it") {
  DecodeOptions options{};
  options.flip_vertical = 1;
  OutputBuffer packed{};
  packed.layout = kRGBA;
  REQUIRE(WebPAllocateDecBuffer(10, 3, &options, &packed) == kSuccess);
  // Flipped, the first row is the last one in memory, 2 rows × 40 bytes past the start, and the
  // negative stride walks back from there. owned_memory keeps pointing at the start of the block,
  // the address that has to be freed.
  CHECK(packed.planes.packed.pixels == packed.owned_memory + 80);
  CHECK(packed.planes.packed.stride == -40);
  const OutputBuffer flipped = packed;
  WebPFlipBuffer(&packed);
  WebPFlipBuffer(&packed);
  CHECK(std::memcmp(&packed, &flipped, sizeof(packed)) == 0);
  WebPFreeDecBuffer(&packed);

  OutputBuffer planar{};
  planar.layout = kYUVA;
  REQUIRE(WebPAllocateDecBuffer(4, 5, nullptr, &planar) == kSuccess);
  const OutputBuffer before = planar;
  WebPFlipBuffer(&planar);
  // Each plane is flipped by its own height. Five luma rows have (5 + 1) / 2 = 3 chroma rows, so
  // the last one lies 2 strides of 2 bytes on, not 4 strides as for luma.
  CHECK(planar.planes.planar.chroma_u == before.planes.planar.chroma_u + 2 * 2);  // 2 rows of 2
  CHECK(planar.planes.planar.alpha_stride == -4);
  WebPFlipBuffer(&planar);
  CHECK(std::memcmp(&planar, &before, sizeof(planar)) == 0);
  WebPFreeDecBuffer(&planar);
}

TEST_CASE("crop origins become even for the output buffer and for lossy sources only") {
  DecodeOptions options{};
  options.crop = 1;
  // Column 9 plus a width of 2 ends at 11, outside the 10 columns, but from the even origin 8 it
  // ends at 10 and fits. The same options therefore fail for a packed source, which keeps 9, and
  // pass wherever the origin is rounded down.
  options.crop_x = 9;
  options.crop_w = 2;
  options.crop_h = 2;
  OutputBuffer buffer{};
  buffer.layout = kRGB;
  CHECK(WebPAllocateDecBuffer(10, 4, &options, &buffer) == kSuccess);
  WebPFreeDecBuffer(&buffer);
  VP8Io io{};
  io.width = 10;
  io.height = 4;
  CHECK(WebPIoInitFromOptions(&options, &io, kBGRA) == 0);
  CHECK(WebPIoInitFromOptions(&options, &io, kYUV) == 1);
  CHECK(io.crop_x0 == 8);
  CHECK(io.crop_x1 == 10);
}

// A 40-row lossy picture in bands of 16, 16 and 8 rows, smooth upsampling into kRGBA with an
// alpha plane: the target lags one row behind until the last band, and alpha follows it.
TEST_CASE("the smooth row writer emits 15, 16 and 9 rows and alpha in step") {
  constexpr int kWidth = 6, kHeight = 40, kUVWidth = 3;
  std::vector<uint8_t> luma(kWidth * kHeight, 128), u(kUVWidth * kHeight / 2, 128),
      v(kUVWidth * kHeight / 2, 128), alpha(kWidth * kHeight, 0x80);
  OutputBuffer buffer{};
  buffer.layout = kRGBA;
  REQUIRE(WebPAllocateDecBuffer(kWidth, kHeight, nullptr, &buffer) == kSuccess);
  // alpha_rows_set looks for 0x80 in the target, and freshly allocated memory could hold that
  // value by chance, so the pixels are cleared first.
  std::memset(buffer.planes.packed.pixels, 0, buffer.planes.packed.bytes);
  OutputParams params;
  WebPResetDecParams(&params);
  params.target = &buffer;
  VP8Io io{};
  io.width = kWidth;
  io.height = kHeight;
  WebPInitCustomIo(&params, &io);
  REQUIRE(io.on_start(&io) == 1);
  CHECK(io.smooth_upsampling == 1);
  // Gives one past the lowest row whose first pixel already has its alpha byte, at offset 3 in
  // RGBA. Untouched rows read 0 there.
  auto alpha_rows_set = [&] {
    int rows = 0;
    for (int y = 0; y < kHeight; ++y) {
      if (buffer.planes.packed.pixels[y * buffer.planes.packed.stride + 3] == 0x80) rows = y + 1;
    }
    return rows;
  };
  const int bands[3] = {16, 16, 8};
  // These are running totals, not rows per band: 16 − 1 = 15, then 32 − 1 = 31, then all 40,
  // because the last band has no later rows to wait for.
  const int expected_rows[3] = {15, 31, 40};
  int top = 0;
  for (int band = 0; band < 3; ++band) {
    io.row_top = top;
    io.band_width = kWidth;
    io.band_height = bands[band];
    io.luma_rows = luma.data() + top * kWidth;
    // One chroma row serves two luma rows, so the band's top is halved. This is exact because
    // every band starts on an even row: 16 gives chroma row 8.
    io.u_rows = u.data() + top / 2 * kUVWidth;
    io.v_rows = v.data() + top / 2 * kUVWidth;
    io.luma_stride = kWidth;
    io.chroma_stride = kUVWidth;
    io.alpha_rows = alpha.data() + top * kWidth;
    REQUIRE(io.on_rows(&io) == 1);
    CHECK(params.last_row == expected_rows[band]);
    CHECK(alpha_rows_set() == expected_rows[band]);
    top += bands[band];
  }
  // Grey 128 converts to 130; alpha 0x80 is not premultiplied in plain kRGBA.
  CHECK(buffer.planes.packed.pixels[0] == 130);
  io.on_finish(&io);
  CHECK(params.scratch_memory == nullptr);
  WebPFreeDecBuffer(&buffer);
}

// A uniform lossy picture (grey 128, alpha 0x80 or none) through every row writer: each output
// pixel must be the one colour, in the right place, and every target row written.
TEST_CASE("every row writer fills the target with a uniform picture") {
  // Both sizes are odd so that the rounded-up chroma planes, (9 + 1) / 2 = 5 by (13 + 1) / 2 = 7,
  // and the unpaired last row and column are exercised.
  constexpr int kWidth = 9, kHeight = 13, kUVWidth = 5, kUVHeight = 7;
  struct Case {
    PixelLayout layout;
    int scale_w, scale_h;  // 0: no scaling
    int simple_upsampling;
    bool with_alpha;
    std::vector<uint8_t> pixel;  // packed layouts: the expected bytes of every pixel
  };
  // Expected bytes follow from grey 130 and alpha 128. Premultiplied, 130 × 128 / 255 gives 65. In
  // 4 bits both 130 and 0x80 become 8, hence 0x88 0x88, and premultiplied 8 × 8 / 15 gives 4,
  // hence 0x44 0x48. For 565, 130 becomes 16, 32 and 16, which pack to 0x8410.
  const Case cases[] = {
      {kRGBA, 0, 0, 0, true, {130, 130, 130, 0x80}},
      {kRGBA, 0, 0, 1, true, {130, 130, 130, 0x80}},
      {kRGBAPremul, 0, 0, 0, true, {65, 65, 65, 0x80}},
      {kARGB, 5, 4, 0, true, {0x80, 130, 130, 130}},
      {kBGRAPremul, 20, 30, 0, true, {65, 65, 65, 0x80}},
      {kRGBA4444Premul, 4, 0, 0, true, {0x44, 0x48}},
      {kRGBA4444, 0, 0, 0, true, {0x88, 0x88}},
      {kRGB565, 7, 7, 0, false, {0x84, 0x10}},
      {kRGB, 0, 0, 1, false, {130, 130, 130}},
      {kYUVA, 0, 0, 0, false, {}},
      {kYUVA, 6, 5, 0, false, {}},
      {kYUVA, 6, 5, 0, true, {}},
      {kYUV, 3, 3, 0, false, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.layout);
    CAPTURE(c.scale_w);
    CAPTURE(c.simple_upsampling);
    std::vector<uint8_t> luma(kWidth * kHeight, 128), u(kUVWidth * kUVHeight, 128),
        v(kUVWidth * kUVHeight, 128), alpha(kWidth * kHeight, 0x80);
    DecodeOptions options{};
    options.simple_upsampling = c.simple_upsampling;
    options.scale = c.scale_w != 0;
    options.scale_w = c.scale_w;
    options.scale_h = c.scale_h;
    OutputBuffer buffer{};
    buffer.layout = c.layout;
    REQUIRE(WebPAllocateDecBuffer(kWidth, kHeight, &options, &buffer) == kSuccess);
    OutputParams params;
    WebPResetDecParams(&params);
    params.target = &buffer;
    params.settings = &options;
    VP8Io io{};
    io.width = kWidth;
    io.height = kHeight;
    WebPInitCustomIo(&params, &io);
    REQUIRE(io.on_start(&io) == 1);
    // Tops are 0, 4, 8 and 12, all even, so top / 2 lands on a whole chroma row. The last band has
    // one luma row and uses chroma row 6, the seventh and last.
    for (int top = 0; top < kHeight; top += 4) {  // bands of 4 rows, the last one of 1
      io.row_top = top;
      io.band_width = kWidth;
      io.band_height = std::min(4, kHeight - top);
      io.luma_rows = luma.data() + top * kWidth;
      io.u_rows = u.data() + top / 2 * kUVWidth;
      io.v_rows = v.data() + top / 2 * kUVWidth;
      io.luma_stride = kWidth;
      io.chroma_stride = kUVWidth;
      io.alpha_rows = c.with_alpha ? alpha.data() + top * kWidth : nullptr;
      REQUIRE(io.on_rows(&io) == 1);
    }
    io.on_finish(&io);
    // last_row counts rows of the target, so after scaling it is compared with the buffer's height
    // and not with the 13 source rows.
    CHECK(params.last_row == buffer.height);
    if (IsPackedLayout(c.layout)) {
      const int bpp = kModeBpp[c.layout];
      // The bounds come from the buffer and not from the case, because the size can be scaled and
      // one case gives a width of 4 with no height.
      for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
          const uint8_t* p =
              buffer.planes.packed.pixels + y * buffer.planes.packed.stride + x * bpp;
          CHECK(std::vector<uint8_t>(p, p + bpp) == c.pixel);
        }
      }
    } else {
      const PlanarPixels& planar = buffer.planes.planar;
      for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
          CHECK(planar.luma[y * planar.luma_stride + x] == 128);
          if (c.layout == kYUVA) {
            // A source without an alpha plane still has to fill a target that has one, with opaque
            // 0xFF.
            CHECK(planar.alpha[y * planar.alpha_stride + x] == (c.with_alpha ? 0x80 : 0xFF));
          }
        }
      }
      for (int y = 0; y < (buffer.height + 1) / 2; ++y) {
        for (int x = 0; x < (buffer.width + 1) / 2; ++x) {
          CHECK(planar.chroma_u[y * planar.chroma_u_stride + x] == 128);
        }
      }
    }
    WebPFreeDecBuffer(&buffer);
  }
}

TEST_CASE("premultiplication kernels") {
  WebPInitAlphaProcessing();
  // 15 × 8 / 15 = 8 for each colour nibble, while the alpha nibble, the low half of the second
  // byte, stays 8. Both bytes thus become 0x88.
  uint8_t rgba4444[2] = {0xFF, 0xF8};  // R, G, B 15 and alpha 8
  WebPApplyAlphaMultiply4444(rgba4444, 1, 1, 0);
  CHECK(rgba4444[0] == 0x88);
  CHECK(rgba4444[1] == 0x88);

  // The three words cover the distinct cases: half alpha turns red 255 into 128, zero alpha clears
  // the colour bits too, and full alpha changes nothing.
  uint32_t words[3] = {0x80FF0000u, 0x00123456u, 0xFF123456u};
  WebPMultARGBRow(words, 3, 0);
  CHECK(words[0] == 0x80800000u);
  CHECK(words[1] == 0);
  CHECK(words[2] == 0xFF123456u);
  uint32_t half_red = 0x80800000u;
  // A last argument of 1 undoes the multiplication: 128 × 255 / 128 = 255.
  WebPMultARGBRow(&half_red, 1, 1);
  CHECK(half_red == 0x80FF0000u);

  // Nine pixels, so that both a block of eight and a remainder are premultiplied: floor.
  uint8_t pixels[9 * 4];
  for (int i = 0; i < 9; ++i) {
    pixels[4 * i + 0] = 255;
    pixels[4 * i + 1] = 1;
    pixels[4 * i + 2] = 0;
    pixels[4 * i + 3] = 128;
  }
  // Green is the channel that proves the floor: 1 × 128 / 255 is just over 0.5, so rounding to
  // nearest would give 1 where 0 is expected.
  WebPApplyAlphaMultiply(pixels, 0, 9, 1, 0);
  for (int i = 0; i < 9; ++i) {
    CHECK(pixels[4 * i + 0] == 128);
    CHECK(pixels[4 * i + 1] == 0);
  }
  // The result tells whether some alpha in the row differs from 0xFF. Only the third value does,
  // so a width of 2 gives 0 and a width of 3 gives 1.
  uint8_t alpha_row[3] = {0xFF, 0xFF, 0xFE};
  uint8_t dst[12] = {};
  CHECK(WebPDispatchAlpha(alpha_row, 3, 2, 1, dst, 8) == 0);
  CHECK(WebPDispatchAlpha(alpha_row, 3, 3, 1, dst, 12) == 1);
}

}  // namespace kvt_webp_output_stage_test
