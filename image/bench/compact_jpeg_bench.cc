// A 256 x 256 compact JPEG (a server icon or imagery tile) made into an image by the kit's call,
// against the JPEG library decoding the same rebuilt JFIF file into a new pixel buffer. Both
// decode with the library's defaults to 8-bit RGB; the kit's side also checks and rebuilds the
// container and wraps the pixels in an image.

#include "image/compact_jpeg.h"
#include "image/image_creation.h"
#include "platform/coregraphics/image.h"
#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/foundation/data.h"
#include "testing/bench_report.h"

// The library's header needs the size type and FILE declared first.
#include <catch2/catch.hpp>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::foundation::Data;

// Smooth colour fields with fine noise and a few hard edges, as map imagery has.
std::vector<uint8_t> ImageryPixels(int side) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-12, 12);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const bool road = (x + 2 * y) % 97 < 6;
      const int base[3] = {road ? 240 : 90 + x / 3, road ? 235 : 140 + y / 4,
                           road ? 220 : 70 + static_cast<int>(40 * std::sin(x * 0.05))};
      for (int c : base) pixels.push_back(static_cast<uint8_t>(std::clamp(c + noise(rng), 0, 255)));
    }
  }
  return pixels;
}

// The compact container of a JPEG file made at `quality`: its size and quality, then the scan
// after its start-of-scan header.
std::string CompactContainer(const std::string& jpeg, int side, int quality) {
  size_t pos = 2;
  while (static_cast<uint8_t>(jpeg[pos + 1]) != 0xDA) {
    pos += 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
  }
  pos += 2 + (static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]));
  std::string container = "CJPG";
  for (int byte : {0, side >> 8, side & 0xFF, side >> 8, side & 0xFF, quality, 1}) {
    container.push_back(static_cast<char>(byte));
  }
  return container + jpeg.substr(pos);
}

std::vector<uint8_t> DecodeWithLibrary(const Data& jfif) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jfif.bytes(), static_cast<unsigned long>(jfif.length()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t row_bytes = size_t{info.output_width} * 3;
  std::vector<uint8_t> pixels(row_bytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + info.output_scanline * row_bytes;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return pixels;
}

TEST_CASE("compact JPEG to image") {
  constexpr int kSide = 256;
  constexpr int kQuality = 80;
  const std::string jpeg =
      platform::coregraphics::EncodeJPEGForTest(ImageryPixels(kSide), kSide, kSide, 3, kQuality);
  const std::shared_ptr<const Data> container =
      Data::create(CompactContainer(jpeg, kSide, kQuality));
  const std::shared_ptr<const Data> jfif = CreateCompactJPEGDataProvider(container, nullptr);
  REQUIRE(jfif != nullptr);
  // The same pixels on both sides, or the comparison means nothing.
  const auto image = KVTCreateCGImageWithData(container, nullptr);
  REQUIRE(image != nullptr);
  REQUIRE(image->data()->view() ==
          std::string_view(reinterpret_cast<const char*>(DecodeWithLibrary(*jfif).data()),
                           size_t{kSide} * kSide * 3));

  kvt::bench::Compare(
      "compact JPEG 256 x 256 to image", "libjpeg-turbo decoding the same JFIF file",
      kvt::bench::Goal::Faster(0.9),
      [&] { kvt::bench::DoNotOptimize(KVTCreateCGImageWithData(container, nullptr)); },
      [&] { kvt::bench::DoNotOptimize(DecodeWithLibrary(*jfif)); });
}

}  // namespace
