/*
 * Checks a drawn image against a stored PNG, or rewrites that PNG when the environment asks for
 * it. Both paths start from the same conversion to straight alpha, so what is written in one run
 * is what a later run compares with. The comparison gives up at the first pixel beyond the allowed
 * number of strays.
 */
#include "platform/coregraphics/golden_image_test_util.h"

#include "platform/coregraphics/png_codec.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform::coregraphics {
namespace {

// The pixels with straight alpha, RGBA, top row first.
std::vector<uint8_t> StraightRGBA(const Image& image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.data()->bytes() + y * image.bytesPerRow();
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t* p = row + x * 4;
      // Undoes premultiplication, rounding to nearest by adding half of alpha: colour 64 at alpha
      // 128 gives (16320 + 64) / 128 = 128. At alpha 0 the colour cannot be recovered, so it
      // becomes 0, which also avoids dividing by zero.
      for (int i = 0; i < 3; ++i) out.push_back(p[3] == 0 ? 0 : (p[i] * 255 + p[3] / 2) / p[3]);
      out.push_back(p[3]);
    }
  }
  return out;
}

}  // namespace

void MatchGoldenImage(const Image& image, const std::string& path, int tolerance,
                      int stray_pixels) {
  // StraightRGBA() steps four bytes per pixel, so the depth has to be checked before it runs.
  REQUIRE(image.bitsPerPixel() == 32);
  const std::vector<uint8_t> pixels = StraightRGBA(image);
  const int width = image.width(), height = image.height();
  // Only the exact value "1" switches to writing. This branch returns before any golden is read,
  // so it can also create a file that does not exist yet.
  if (const char* update = std::getenv("KVT_UPDATE_GOLDENS");
      update && std::string(update) == "1") {
    auto straight =
        Image::create(width, height, 8, 32, width * 4, ColorSpace::deviceRGB(),
                      BitmapInfoWithAlpha(ImageAlphaInfo::kLast),
                      foundation::Data::create(std::string(pixels.begin(), pixels.end())));
    auto png = CreatePNGDataWithImage(*straight);
    REQUIRE(png != nullptr);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->bytes()),
               static_cast<std::streamsize>(png->length()));
    return;
  }
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto golden =
      CreateImageWithPNGData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // A file that cannot be opened leaves `bytes` empty, so an absent golden and an undecodable one
  // both end here.
  REQUIRE_MESSAGE(golden != nullptr, "missing golden image " << path);
  REQUIRE(golden->width() == width);
  REQUIRE(golden->height() == height);
  REQUIRE(golden->bitsPerPixel() == 32);
  int strays = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = golden->data()->bytes() + y * golden->bytesPerRow();
    for (int x = 0; x < width; ++x) {
      for (int i = x * 4; i < x * 4 + 4; ++i) {
        const int actual = pixels[static_cast<size_t>(y * width * 4 + i)];
        if (std::abs(actual - row[i]) <= tolerance) continue;
        // Counts pixels, not channels: the break below leaves the channel loop after the first bad
        // one. With stray_pixels 2, the third differing pixel fails the test.
        if (++strays > stray_pixels) {
          FAIL_CHECK("pixel (" << x << ", " << y << ") channel " << i % 4 << ": " << actual
                               << ", golden " << int{row[i]} << " (" << strays << " pixels differ, "
                               << stray_pixels << " may)");
          return;
        }
        break;
      }
    }
  }
}

}  // namespace platform::coregraphics
