/*
 * Tests the PNG reader and writer through their public functions, mostly on files that PNGBuilder
 * assembles with known pixels. The Decode helper hands such bytes to the reader, and Row cuts one
 * scanline out of the result for comparison. Refusal tests also capture the system log, because a
 * refused file must give both an error text and exactly one line saying why. Writer tests go the
 * other way: they make an Image, write it, read it back and compare pixels. The last test calls
 * Image::create alone, for the layout rules that the reader and writer build on.
 */
#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace platform::coregraphics {
namespace {

// Leaves `max_side` at its default, so the only bound on a side here is Image::kMaxSide.
std::shared_ptr<const Image> Decode(const std::string& png, std::string* error = nullptr) {
  return CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(png.data()), png.size(), error);
}

// `bytes` give no image but an error, and one logged line that holds `refusal`.
void CheckRefusedInOneLine(const std::string& bytes, const char* refusal,
                           platform::oslog::ScopedCapture& log) {
  // The caller's capture lives across many cases; clearing it makes the count below cover this one
  // decode.
  log.clear();
  std::string error;
  CHECK(Decode(bytes, &error) == nullptr);
  CHECK_FALSE(error.empty());
  const auto lines = log.messages();
  // Must stop the test on failure, since the next check reads lines[0]. Two lines would mean that
  // both a check in the reader and its fallback for decoder errors had reported the same refusal.
  REQUIRE_MESSAGE(lines.size() == 1, lines);
  CHECK_MESSAGE(lines[0].find(refusal) != std::string::npos, lines[0]);
}

std::vector<uint8_t> Row(const Image& image, int y) {
  const uint8_t* row = image.data()->bytes() + static_cast<size_t>(y) * image.bytesPerRow();
  // Rounds the row's bits up to whole bytes and leaves out any padding: 5 pixels of 24 bits give
  // 15 bytes, even when bytesPerRow() is 18.
  return std::vector<uint8_t>(row, row + (image.width() * image.bitsPerPixel() + 7) / 8);
}

TEST_CASE("PNG layouts read as the kit uses them") {
  struct Case {
    const char* name;
    // Fields a case leaves out keep the builder's defaults: 1 x 1, 8 bits, colour type 6, no
    // interlacing. So each image here is one row high.
    PNGBuilder png;
    ColorSpaceModel model;
    int bits_per_component, bits_per_pixel;
    ImageAlphaInfo alpha;
    std::vector<uint8_t> first_row;
  };
  // How some expected rows come about: 0b00011000 holds the 2-bit indices 00, 01, 10, 00, read
  // from the high bits down, hence 0, 1, 2, 0. A tRNS payload of one byte gives entry 0 the alpha
  // 128 and leaves entry 1 opaque at 255. For grey, tRNS is one 16-bit value with the high byte
  // first, so {0, 7} makes pixels of value 7 transparent and leaves 9 opaque.
  const Case cases[] = {
      {"palette stays indexed",
       {.width = 3,
        .bit_depth = 8,
        .color_type = 3,
        .palette = {255, 0, 0, 0, 0, 255},
        .rows = {{1, 0, 1}}},
       ColorSpaceModel::kIndexed,
       8,
       8,
       ImageAlphaInfo::kNone,
       {1, 0, 1}},
      {"small palette depths widen to a byte per index",
       {.width = 4,
        .bit_depth = 2,
        .color_type = 3,
        .palette = {1, 2, 3, 4, 5, 6, 7, 8, 9},
        .rows = {{0b00011000}}},
       ColorSpaceModel::kIndexed,
       8,
       8,
       ImageAlphaInfo::kNone,
       {0, 1, 2, 0}},
      {"a palette with transparency becomes RGB with alpha",
       {.width = 2,
        .bit_depth = 8,
        .color_type = 3,
        .palette = {255, 0, 0, 0, 0, 255},
        .trns = {128},
        .rows = {{0, 1}}},
       ColorSpaceModel::kRGB,
       8,
       32,
       ImageAlphaInfo::kLast,
       {255, 0, 0, 128, 0, 0, 255, 255}},
      {"1-bit grey widens to 8",
       {.width = 3, .bit_depth = 1, .color_type = 0, .rows = {{0b10100000}}},
       ColorSpaceModel::kMonochrome,
       8,
       8,
       ImageAlphaInfo::kNone,
       {255, 0, 255}},
      {"a grey transparency key becomes alpha",
       {.width = 2, .bit_depth = 8, .color_type = 0, .trns = {0, 7}, .rows = {{7, 9}}},
       ColorSpaceModel::kMonochrome,
       8,
       16,
       ImageAlphaInfo::kLast,
       {7, 0, 9, 255}},
      {"grey with alpha",
       {.width = 1, .bit_depth = 8, .color_type = 4, .rows = {{10, 20}}},
       ColorSpaceModel::kMonochrome,
       8,
       16,
       ImageAlphaInfo::kLast,
       {10, 20}},
      {"RGB",
       {.width = 1, .bit_depth = 8, .color_type = 2, .rows = {{1, 2, 3}}},
       ColorSpaceModel::kRGB,
       8,
       24,
       ImageAlphaInfo::kNone,
       {1, 2, 3}},
      {"16-bit RGB with alpha stays 16-bit",
       {.width = 1, .bit_depth = 16, .color_type = 6, .rows = {{1, 2, 3, 4, 5, 6, 7, 8}}},
       ColorSpaceModel::kRGB,
       16,
       64,
       ImageAlphaInfo::kLast,
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::string error;
    auto image = Decode(c.png.Build(), &error);
    // Ends the test case on null, because the checks below dereference the image; the decoder's
    // message is shown with the failure.
    REQUIRE_MESSAGE(image != nullptr, error);
    CHECK(image->colorSpace()->model() == c.model);
    CHECK(image->bitsPerComponent() == c.bits_per_component);
    CHECK(image->bitsPerPixel() == c.bits_per_pixel);
    CHECK(image->alphaInfo() == c.alpha);
    CHECK(Row(*image, 0) == c.first_row);
  }
}

TEST_CASE("an interlaced PNG reads as the same pixels") {
  // 2 x 2 RGB: Adam7 puts pixel (0,0) in pass 1, (1,0) in pass 6, row 1 in pass 7.
  PNGBuilder png{.width = 2,
                 .height = 2,
                 .bit_depth = 8,
                 .color_type = 2,
                 .interlace = 1,
                 .rows = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3, 4, 4, 4}}};
  // The other passes are empty at this size and contribute no line, not even a filter byte. The
  // compressed data thus holds (1 + 3) + (1 + 3) + (1 + 6) = 15 bytes, and the reader must put the
  // pixels back into two plain rows.
  auto image = Decode(png.Build());
  REQUIRE(image != nullptr);
  CHECK(Row(*image, 0) == std::vector<uint8_t>{1, 1, 1, 2, 2, 2});
  CHECK(Row(*image, 1) == std::vector<uint8_t>{3, 3, 3, 4, 4, 4});
}

TEST_CASE("damaged PNG data gives no image") {
  const std::string good =
      PNGBuilder{.width = 4,
                 .height = 4,
                 .rows = std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(16, 9))}
          .Build();
  // The loops below prove something only if the undamaged file decodes.
  REQUIRE(Decode(good) != nullptr);
  // A flipped bit in a side is refused by size, with its line; the lines are not the point here.
  platform::oslog::ScopedCapture log;
  // Every truncation.
  for (size_t length = 0; length < good.size(); ++length) {
    CAPTURE(length);
    // Below 8 bytes the signature check refuses. Later cuts either run the decoder out of input or
    // leave the end chunk incomplete: with just the last byte gone, 11 bytes remain where a chunk
    // needs 12.
    CHECK(Decode(good.substr(0, length)) == nullptr);
  }
  // A flipped bit anywhere in the chunks is caught by a CRC or the decoder.
  for (size_t at = 8; at < good.size(); ++at) {
    std::string bad = good;
    // 0x10 does not touch the 0x20 bit of a type's first letter, which marks a chunk as ancillary.
    // A damaged IDAT or IEND type therefore still counts as critical and fails its CRC, where an
    // ancillary chunk would be dropped and the image drawn.
    bad[at] = static_cast<char>(bad[at] ^ 0x10);
    CHECK(Decode(bad) == nullptr);
  }

  struct Case {
    const char* name;
    PNGBuilder png;
  };
  // These files have matching CRCs; what is wrong is what they declare. The side over the limit is
  // refused from the header bytes before a libpng reader exists, while the bad depth is found by
  // libpng as it reads the header.
  const Case cases[] = {
      {"a side over the limit", {.width = Image::kMaxSide + 1, .rows = {}}},
      {"pixels over the limit", {.width = Image::kMaxSide, .height = Image::kMaxSide, .rows = {}}},
      {"no rows", {.width = 2, .height = 2, .rows = {}}},
      {"a palette image without a palette", {.color_type = 3, .rows = {{0}}}},
      {"a bad depth", {.bit_depth = 3, .color_type = 0, .rows = {{0}}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::string error;
    CHECK(Decode(c.png.Build(), &error) == nullptr);
    CHECK_FALSE(error.empty());
  }
  // Only 6 bytes, so it is refused by length before its signature is compared.
  CHECK(Decode("GIF89a") == nullptr);
}

TEST_CASE("PNG data that cannot hold the rows its header declares is refused from its chunks") {
  const auto zero_rows = [](int count, size_t bytes) {
    return std::vector<std::vector<uint8_t>>(static_cast<size_t>(count),
                                             std::vector<uint8_t>(bytes, 0));
  };
  // Each row is a filter byte and 1,024 pixels, 1,049,600 bytes in all. At 1,032 to one, the
  // reader wants at least 1,018 compressed bytes for that, and rows of zeros come close to this
  // floor. The case that decodes guards against a bound set too strict.
  const std::string whole =
      PNGBuilder{.width = 1024, .height = 1024, .color_type = 0, .rows = zero_rows(1024, 1024)}
          .Build();
  struct Case {
    std::string what;
    std::string bytes;
    const char* refusal;  // null: decodes
  };
  // The expected sizes follow from the headers. RGBA takes 4,096 rows of 1 + 4 x 4,096 bytes,
  // 67,112,960 in all, while 39 compressed bytes can give at most 40,248. The interlaced image has
  // 1,920 lines over its seven passes, so 1,920 filter bytes join its 1,048,576 pixels. Cutting 12
  // bytes removes exactly the end chunk, which has no payload.
  const Case cases[] = {
      {"RGBA 4,096 x 4,096 declared, one row held",
       PNGBuilder{.width = 4096, .height = 4096, .color_type = 6, .rows = zero_rows(1, 4 * 4096)}
           .Build(),
       "Refused a PNG image of 4096 x 4096 pixels: its 39 bytes of compressed rows cannot hold "
       "their 67112960 bytes (a byte inflates to at most 1032)"},
      {"interlaced grey 1,024 x 1,024 declared, one row held",
       PNGBuilder{.width = 1024,
                  .height = 1024,
                  .color_type = 0,
                  .interlace = 1,
                  .rows = zero_rows(1, 128)}
           .Build(),
       "cannot hold their 1050496 bytes"},
      {"the end chunk cut off", whole.substr(0, whole.size() - 12),
       "end before its last chunk does"},
      {"rows of zeros, compressed near deflate's limit", whole, nullptr},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    if (c.refusal != nullptr) {
      CheckRefusedInOneLine(c.bytes, c.refusal, log);
      continue;
    }
    log.clear();
    const auto image = Decode(c.bytes);
    REQUIRE(image != nullptr);
    // Row 1023 is the last one, so a match shows that decoding ran to the bottom of the image.
    CHECK(Row(*image, 1023) == std::vector<uint8_t>(1024, 0));
    CHECK_MESSAGE(log.messages().empty(), log.messages());
  }
}

TEST_CASE(
    "damaged PNG data is refused once, in a line, a damaged chunk before any row is decoded") {
  const auto rows = [](int count, size_t bytes, uint8_t value) {
    return std::vector<std::vector<uint8_t>>(static_cast<size_t>(count),
                                             std::vector<uint8_t>(bytes, value));
  };
  const std::string grey =
      PNGBuilder{.width = 1024, .height = 1024, .color_type = 0, .rows = rows(1024, 1024, 0)}
          .Build();
  // Every pixel equals the transparency key, so the decoded row tells whether the key was applied:
  // with it, each 9 would be followed by an alpha of 0.
  const std::string keyed =
      PNGBuilder{.width = 4, .height = 4, .color_type = 0, .trns = {0, 9}, .rows = rows(4, 4, 9)}
          .Build();
  struct Case {
    std::string what;
    std::string bytes;
    const char* refusal;  // null: decodes
  };
  // IDAT lies at byte 33, after the 8-byte signature and the 25-byte header chunk. Offset 1 in its
  // payload is the second byte of the zlib header. The two header bytes, read as one number, must
  // be a multiple of 31, and flipping 0x10 shifts that number by 16, so inflating fails although
  // the CRC matches. The image without rows gets as far as the decoder because 8 compressed bytes
  // could inflate to far more than the 18 it needs.
  const Case cases[] = {
      {"an image data chunk whose CRC does not match", BreakChunkCRCForTest(grey, "IDAT"),
       "Refused a PNG image of 1024 x 1024 pixels: its IDAT chunk at byte 33 is damaged (its CRC "
       "does not match its bytes)"},
      {"an end chunk whose CRC does not match", BreakChunkCRCForTest(grey, "IEND"),
       "Refused a PNG image of 1024 x 1024 pixels: its IEND chunk at byte"},
      {"compressed rows damaged under a matching CRC", FlipChunkBitForTest(grey, "IDAT", 1),
       "Refused a PNG image of 1024 x 1024 pixels: the decoder refused it (IDAT: "},
      {"a palette image without a palette", PNGBuilder{.color_type = 3, .rows = {{0}}}.Build(),
       "Refused a PNG image of 1 x 1 pixels: the decoder refused it (IDAT: Missing PLTE before "
       "IDAT)"},
      {"no rows", PNGBuilder{.width = 2, .height = 2, .rows = {}}.Build(),
       "Refused a PNG image of 2 x 2 pixels: the decoder refused it ("},
      // The decoder drops an ancillary chunk whose CRC fails, and draws the rest.
      {"a transparency key whose CRC does not match", BreakChunkCRCForTest(keyed, "tRNS"), nullptr},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    if (c.refusal != nullptr) {
      CheckRefusedInOneLine(c.bytes, c.refusal, log);
      continue;
    }
    const auto image = Decode(c.bytes);
    REQUIRE(image != nullptr);
    // Four single bytes, not grey and alpha pairs: the damaged key was dropped and the pixels
    // kept.
    CHECK(Row(*image, 3) == std::vector<uint8_t>(4, 9));
  }
}

TEST_CASE("written PNG reads back as the same pixels, padded rows included") {
  struct Case {
    std::shared_ptr<const ColorSpace> space;
    ImageAlphaInfo alpha;
    int components;
  };
  const Case cases[] = {
      {ColorSpace::deviceRGB(), ImageAlphaInfo::kLast, 4},
      {ColorSpace::deviceRGB(), ImageAlphaInfo::kNone, 3},
      {ColorSpace::deviceGray(), ImageAlphaInfo::kNone, 1},
  };
  for (const Case& c : cases) {
    const int width = 5, height = 3;
    // Three bytes more than the pixels need, such as 23 for RGBA and 8 for grey, so a writer that
    // took rows as tight would drift from the second row on.
    const size_t row = static_cast<size_t>(width * c.components) + 3;  // padded
    std::string bytes(row * height, '\0');
    // Steps of 7, cut to a byte, do not repeat within 256 bytes, and the largest buffer here has
    // 69. Any shifted or swapped byte therefore shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    auto image = Image::create(width, height, 8, 8 * c.components, row, c.space,
                               BitmapInfoWithAlpha(c.alpha), foundation::Data::create(bytes));
    REQUIRE(image != nullptr);
    auto png = CreatePNGDataWithImage(*image);
    REQUIRE(png != nullptr);
    auto back = CreateImageWithPNGData(png->bytes(), png->length());
    REQUIRE(back != nullptr);
    // The image read back has tight rows and the source has padded ones; Row compares the pixels
    // alone.
    for (int y = 0; y < height; ++y) CHECK(Row(*back, y) == Row(*image, y));
  }
  // The reader can produce indexed images, but the writer takes only grey and RGB colour spaces
  // and returns null for this one.
  auto indexed =
      Image::create(1, 1, 8, 8, 1, ColorSpace::indexed(ColorSpace::deviceRGB(), 0, {1, 2, 3}), 0,
                    foundation::Data::create(std::string(1, '\0')));
  REQUIRE(indexed != nullptr);
  CHECK(CreatePNGDataWithImage(*indexed) == nullptr);
}

TEST_CASE("drawing-context layouts are written with straight alpha after the colour") {
  struct Case {
    ImageAlphaInfo alpha;
    BitmapInfo order;
    // Filled from a list of characters, so a zero byte counts as part of the pixel and does not
    // end the string.
    std::string pixel;              // one pixel as it lies in memory
    std::vector<uint8_t> expected;  // R, G, B, A as decoded
  };
  // Premultiplied colours are divided by alpha with rounding: for alpha 51, 10 becomes (10 x 255 +
  // 25) / 51 = 50 and 20 becomes 100. Little-endian order with alpha first lies in memory as B, G,
  // R, A, so the second case is the first pixel with red and blue swapped. With alpha 0 the colour
  // becomes 0, which avoids a division by zero. Straight alpha is only moved, and a skipped byte
  // is ignored and written as 255.
  const Case cases[] = {
      {ImageAlphaInfo::kPremultipliedLast, kBitmapByteOrderDefault, {10, 20, 51, 51},
       {50, 100, 255, 51}},
      {ImageAlphaInfo::kPremultipliedFirst, kBitmapByteOrder32Little, {51, 20, 10, 51},
       {50, 100, 255, 51}},
      {ImageAlphaInfo::kPremultipliedLast, kBitmapByteOrderDefault, {9, 9, 9, 0}, {0, 0, 0, 0}},
      {ImageAlphaInfo::kFirst, kBitmapByteOrder32Big, {7, 1, 2, 3}, {1, 2, 3, 7}},
      {ImageAlphaInfo::kNoneSkipFirst, kBitmapByteOrderDefault, {9, 1, 2, 3}, {1, 2, 3, 255}},
  };
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.alpha));
    auto image = Image::create(1, 1, 8, 32, 4, ColorSpace::deviceRGB(),
                               BitmapInfoWithAlpha(c.alpha) | c.order,
                               foundation::Data::create(c.pixel));
    REQUIRE(image != nullptr);
    auto png = CreatePNGDataWithImage(*image);
    REQUIRE(png != nullptr);
    auto back = CreateImageWithPNGData(png->bytes(), png->length());
    REQUIRE(back != nullptr);
    CHECK(Row(*back, 0) == c.expected);
  }
}

TEST_CASE("images refuse layouts whose rows do not fit their bytes") {
  // Only the sizes matter here. The refusals given 64 bytes have far more than 2 x 2 pixels need,
  // so a lack of data cannot be what refuses them.
  auto data = [](size_t n) { return foundation::Data::create(std::string(n, '\0')); };
  const auto rgb = ColorSpace::deviceRGB();
  const BitmapInfo last = BitmapInfoWithAlpha(ImageAlphaInfo::kLast);
  CHECK(Image::create(2, 2, 8, 32, 8, rgb, last, data(16)) != nullptr);
  // The last row needs only its pixels.
  CHECK(Image::create(2, 2, 8, 32, 12, rgb, last, data(20)) != nullptr);
  // Two rows of 8 pixel bytes, 12 apart, need 12 + 8 = 20 bytes; 19 is one short.
  CHECK(Image::create(2, 2, 8, 32, 12, rgb, last, data(19)) == nullptr);
  CHECK(Image::create(2, 2, 8, 32, 7, rgb, last, data(64)) == nullptr);     // short rows
  // 24 bits hold three 8-bit components, and the alpha info asks for a fourth.
  CHECK(Image::create(2, 2, 8, 24, 8, rgb, last, data(64)) == nullptr);     // no room for alpha
  CHECK(Image::create(2, 2, 8, 8, 2, nullptr, last, data(64)) == nullptr);  // a mask needs kOnly
  CHECK(Image::create(0, 2, 8, 32, 8, rgb, last, data(64)) == nullptr);
  CHECK(Image::create(2, 2, 3, 32, 8, rgb, last, data(64)) == nullptr);
  CHECK(Image::create(2, 2, 8, 32, 8, rgb, 9, data(64)) == nullptr);
}

}  // namespace
}  // namespace platform::coregraphics
