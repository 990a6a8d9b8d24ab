// The lossless decoder against an independent encoder and decoder: cwebp-encoded python pictures
// decode to exactly their pixels in every packed layout, crops equal python's crops, scaled
// decodes equal dwebp's, and the small committed fixtures keep their pixels' digests.

#include "codecs/webp/lossless_decoder.h"
#include "codecs/webp/testing/lossless_decode.h"
#include "platform/commoncrypto/digest.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvt_webp_lossless_decoder_test {

using namespace kvt_webp;
using kvt_webp_testing::DecodeLossless;
using kvt_webp_testing::LosslessResult;
using kvt_webp_testing::ReadFile;

// The two roots hold different sets: the first has the manifest, the streams and the expected raw
// pixels, the second has streams whose pixels are known only by their digests.
const std::string kFixtures = KVT_WEBP_FIXTURE_DIR;
const std::string kCommitted = KVT_WEBP_COMMITTED_DIR;

// Made from a manifest line that opens with none of the keywords, so its first word is the
// picture's name and its width and height follow.
struct Picture {
  std::string name;
  int width = 0;
  int height = 0;
};

// The maps are keyed by stream name, so a second line for the same name replaces the first, while
// repeated pictures are all kept and tested again.
struct Manifest {
  std::vector<Picture> pictures;
  std::map<std::string, std::vector<int>> crops;   // x, y, w, h
  std::map<std::string, std::vector<int>> scales;  // w, h
  std::map<std::string, int> hand_built;           // expected DecodeStatus
};

// The first word of each line decides which collection it goes to, and blank lines are skipped. A
// file that cannot be opened gives an empty manifest without an error here; the tests that use it
// therefore require a minimum number of entries before they loop.
Manifest ReadManifest() {
  Manifest manifest;
  std::ifstream in(kFixtures + "/fixtures.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "hand_built") {
      std::string name;
      // Stays -1 when the line ends after the name.
      int status = -1;
      fields >> name >> status;
      manifest.hand_built[name] = status;
    } else if (first == "crop" || first == "scale") {
      std::string name;
      fields >> name;
      std::vector<int> values;
      int v;
      while (fields >> v) values.push_back(v);
      (first == "crop" ? manifest.crops : manifest.scales)[name] = values;
    } else if (!first.empty()) {
      Picture picture{first};
      fields >> picture.width >> picture.height;
      manifest.pictures.push_back(picture);
    }
  }
  return manifest;
}

std::vector<uint8_t> Stream(const std::string& name) {
  return ReadFile(kFixtures + "/" + name + ".vp8l");
}

TEST_CASE("cwebp's lossless files decode to their input pixels in every packed layout") {
  const Manifest manifest = ReadManifest();
  REQUIRE(manifest.pictures.size() >= 6);
  // Gathered over all pictures and layouts, because a single stream need not use each transform or
  // a colour cache; the checks after the loops look at the union.
  uint32_t transforms_seen = 0;
  bool with_cache = false, without_cache = false;
  for (const Picture& picture : manifest.pictures) {
    CAPTURE(picture.name);
    const std::vector<uint8_t> stream = Stream(picture.name);
    REQUIRE(!stream.empty());
    // Walks the enumerators by value, so the packed layouts must stay consecutive from kRGB to
    // kRGBA4444Premul.
    for (int layout = kRGB; layout <= kRGBA4444Premul; ++layout) {
      CAPTURE(layout);
      const LosslessResult result = DecodeLossless(stream, static_cast<PixelLayout>(layout));
      REQUIRE(result.status == kSuccess);
      CHECK(result.width == picture.width);
      CHECK(result.height == picture.height);
      const std::vector<uint8_t> expected =
          ReadFile(kFixtures + "/" + picture.name + ".layout" + std::to_string(layout) + ".raw");
      // Requiring equal sizes first makes a wrong geometry show up as two numbers instead of a
      // failed comparison of whole buffers.
      REQUIRE(expected.size() == result.pixels.size());
      CHECK(result.pixels == expected);
      transforms_seen |= result.transforms_seen;
      (result.color_cache_size > 0 ? with_cache : without_cache) = true;
    }
  }
  // The fixtures exercise each of the four inverse transforms and both kinds of literal coding.
  CHECK(transforms_seen == 0xF);
  CHECK(with_cache);
  CHECK(without_cache);
}

TEST_CASE("a cropped decode equals python's crop of the picture") {
  const Manifest manifest = ReadManifest();
  REQUIRE(!manifest.crops.empty());
  for (const auto& [name, window] : manifest.crops) {
    CAPTURE(name);
    DecodeOptions options{};
    // The fields not set here stay zero from the braces above, so cropping is the one option
    // switched on.
    options.crop = 1;
    options.crop_x = window[0];
    options.crop_y = window[1];
    options.crop_w = window[2];
    options.crop_h = window[3];
    const LosslessResult result = DecodeLossless(Stream(name), kRGBA, &options);
    REQUIRE(result.status == kSuccess);
    CHECK(result.width == window[2]);
    // The reported size is that of the window, not of the coded picture.
    CHECK(result.height == window[3]);
    CHECK(result.pixels == ReadFile(kFixtures + "/" + name + ".crop.raw"));
  }
}

TEST_CASE("a scaled decode equals dwebp -resize") {
  const Manifest manifest = ReadManifest();
  REQUIRE(!manifest.scales.empty());
  for (const auto& [name, size] : manifest.scales) {
    CAPTURE(name);
    DecodeOptions options{};
    options.scale = 1;
    options.scale_w = size[0];
    options.scale_h = size[1];
    const LosslessResult result = DecodeLossless(Stream(name), kRGBA, &options);
    REQUIRE(result.status == kSuccess);
    CHECK(result.width == size[0]);
    CHECK(result.height == size[1]);
    CHECK(result.pixels == ReadFile(kFixtures + "/" + name + ".scaled.raw"));
  }
}

TEST_CASE("hand-built streams: malformed ones fail with kMalformed, valid ones decode") {
  const Manifest manifest = ReadManifest();
  REQUIRE(manifest.hand_built.size() >= 8);
  for (const auto& [name, status] : manifest.hand_built) {
    CAPTURE(name);
    const LosslessResult result = DecodeLossless(Stream("hand_built_" + name), kRGBA);
    // The expected value comes from the manifest as a plain number, so it has to follow the
    // numbering of DecodeStatus.
    CHECK(result.status == status);
  }
  // One literal, then a copy of 50 pixels at distance 1.
  const LosslessResult copy = DecodeLossless(Stream("hand_built_copy_of_fifty"), kRGBA);
  // One literal and 50 copied pixels make 51, at 4 bytes each 204 bytes. The size is required, not
  // just checked, because the loop below indexes up to the last byte.
  REQUIRE(copy.pixels.size() == 51 * 4);
  for (int i = 0; i < 51; ++i) {
    // At distance 1 each copied pixel reads the one written just before it, so the literal must
    // spread through all 51 pixels.
    CHECK(std::vector<uint8_t>(copy.pixels.begin() + 4 * i, copy.pixels.begin() + 4 * i + 4) ==
          std::vector<uint8_t>{0x11, 0x00, 0x22, 0xFF});
  }
  // Eleven cache bits give 2^11 = 2048 entries.
  CHECK(DecodeLossless(Stream("hand_built_cache_bits_eleven"), kRGBA).color_cache_size == 2048);
}

TEST_CASE("planar output and a flipped decode") {
  const std::vector<uint8_t> stream = Stream("gradient");
  const LosslessResult rgba = DecodeLossless(stream, kRGBA);
  REQUIRE(rgba.status == kSuccess);
  DecodeOptions flip{};
  flip.flip_vertical = 1;
  const LosslessResult flipped = DecodeLossless(stream, kRGBA, &flip);
  REQUIRE(flipped.status == kSuccess);
  const size_t row = static_cast<size_t>(rgba.width) * 4;
  for (int y = 0; y < rgba.height; ++y) {
    // Row y of the upright picture must be row height - 1 - y of the flipped one: with 4 rows, row
    // 0 is found at row 3.
    CHECK(std::equal(rgba.pixels.begin() + y * row, rgba.pixels.begin() + (y + 1) * row,
                     flipped.pixels.begin() + (rgba.height - 1 - y) * row));
  }
  // kYUVA: the alpha plane holds the picture's alpha, luma the studio-range Y of each pixel.
  const LosslessResult yuva = DecodeLossless(stream, kYUVA);
  REQUIRE(yuva.status == kSuccess);
  const size_t pixels = static_cast<size_t>(rgba.width) * rgba.height;
  // Chroma is halved in both directions and rounded up, so odd sizes keep a last column and row: 5
  // × 3 pixels need 3 × 2 samples in each chroma plane.
  const size_t uv = static_cast<size_t>((rgba.width + 1) / 2) * ((rgba.height + 1) / 2);
  // The planes are stored as luma, two chroma planes, then alpha, so a 5 × 3 picture takes 15 + 6
  // + 6 + 15 = 42 bytes and its alpha starts at byte 27.
  REQUIRE(yuva.pixels.size() == 2 * pixels + 2 * uv);
  for (size_t i = 0; i < pixels; ++i) {
    CHECK(yuva.pixels[2 * uv + pixels + i] == rgba.pixels[4 * i + 3]);
    const int r = rgba.pixels[4 * i], g = rgba.pixels[4 * i + 1], b = rgba.pixels[4 * i + 2];
    // Fixed point with 16 fraction bits; 0x108000 is the offset 16 plus one half for rounding.
    // Black gives 16, and white gives (56318 * 255 + 0x108000) >> 16 = 235.
    CHECK(yuva.pixels[i] == ((16839 * r + 33059 * g + 6420 * b + 0x108000) >> 16));
  }
}

TEST_CASE("the committed fixtures decode to pixels of the recorded digest") {
  std::ifstream in(kCommitted + "/expected_rgba.sha256");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, digest;
    int width = 0, height = 0;
    fields >> name >> width >> height >> digest;
    CAPTURE(name);
    const LosslessResult result =
        DecodeLossless(ReadFile(kCommitted + "/" + name + ".vp8l"), kRGBA);
    REQUIRE(result.status == kSuccess);
    CHECK(result.width == width);
    CHECK(result.height == height);
    const auto sha = platform::commoncrypto::SHA256(result.pixels.data(), result.pixels.size());
    std::string hex;
    // Room for two hex digits and the terminating zero that snprintf writes.
    char byte[3];
    for (uint8_t b : sha) {
      std::snprintf(byte, sizeof(byte), "%02x", b);
      hex += byte;
    }
    CHECK(hex == digest);
    ++checked;
  }
  // Without this count a missing or empty digest list would pass, since the loop would never run.
  CHECK(checked >= 2);
}

}  // namespace kvt_webp_lossless_decoder_test
