/*
 * Takes one input through decoding, drawing and re-encoding, and aborts at the first broken
 * expectation. Each stage relies on the one before: the row and length checks come first because
 * the later comparison reads rows straight from the image's bytes. An input may drop out early
 * without failing, and the returned word tells how far it got.
 */
#include "platform/coregraphics/fuzz/input_check.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/png_codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvt_fuzz {
namespace {

namespace cg = platform::coregraphics;

// Aborts rather than asserts, so the checks also hold in builds with NDEBUG, and the message is
// printed first to name the broken one.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "image fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Drawing is skipped past this many pixels to keep each run short; decoding is not.
constexpr size_t kMaxDrawnPixels = size_t{1} << 20;

}  // namespace

std::string CheckImageInput(const uint8_t* data, size_t size) {
  std::shared_ptr<const cg::Image> image = cg::CreateImageWithPNGData(data, size);
  if (image == nullptr) return "refused";
  const size_t width = static_cast<size_t>(image->width());
  const size_t height = static_cast<size_t>(image->height());
  const size_t used = (width * static_cast<size_t>(image->bitsPerPixel()) + 7) / 8;
  Require(image->bytesPerRow() >= used, "rows hold their pixels");
  // The last row may end right after its pixels, so it counts with its used bytes and not the full
  // stride. Image::create() refuses a height below 1, so height - 1 cannot wrap.
  Require(image->data()->length() >= image->bytesPerRow() * (height - 1) + used,
          "the data holds every row");
  if (width * height > kMaxDrawnPixels) return "decoded";

  std::vector<uint8_t> rgba(width * height * 4), grey(width * height);
  auto colour = cg::BitmapContext::create(
      rgba.data(), image->width(), image->height(), 8, width * 4, cg::ColorSpace::deviceRGB(),
      cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  auto luminance = cg::BitmapContext::create(grey.data(), image->width(), image->height(), 8, width,
                                             cg::ColorSpace::deviceGray(), 0);
  // Both layouts are fixed and fit their buffers, so a null context here is a failure and not a
  // property of the input.
  Require(colour != nullptr && luminance != nullptr, "contexts of the image's size");
  colour->setBlendMode(cg::BlendMode::kCopy);
  const bool drawn = colour->drawImage(*image);
  // An image that neither context can draw passes; only a disagreement between the two fails.
  Require(drawn == luminance->drawImage(*image), "both contexts read the same images");
  if (drawn) {
    for (size_t i = 0; i < rgba.size(); i += 4) {
      Require(rgba[i] <= rgba[i + 3] && rgba[i + 1] <= rgba[i + 3] && rgba[i + 2] <= rgba[i + 3],
              "premultiplied colour never exceeds alpha");
    }
  }

  // Null means the writer does not take this layout, which is an accepted outcome.
  std::shared_ptr<platform::foundation::Data> png = cg::CreatePNGDataWithImage(*image);
  if (png == nullptr) return "decoded";
  std::shared_ptr<const cg::Image> again = cg::CreateImageWithPNGData(png->bytes(), png->length());
  Require(again != nullptr, "written PNG decodes");
  Require(again->width() == image->width() && again->height() == image->height() &&
              again->bitsPerPixel() == image->bitsPerPixel(),
          "written PNG keeps the layout");
  // Compared row by row, each image with its own stride, because the two may pad their rows
  // differently; padding bytes are left out.
  for (size_t y = 0; y < height; ++y) {
    Require(std::memcmp(again->data()->bytes() + y * again->bytesPerRow(),
                        image->data()->bytes() + y * image->bytesPerRow(), used) == 0,
            "written PNG keeps the pixels");
  }
  return "round trip";
}

}  // namespace kvt_fuzz
