/*
 * Turns a decoded bitmap image into pixels GL can upload: it chooses a GL format and type from the
 * image's layout, obtains tight rows, then recolours and packs them. Palette images, and straight
 * alpha that is to be premultiplied, are redrawn through a bitmap context; other layouts are
 * copied component by component. CreateFromCGImage runs these steps and keeps format, type and
 * alpha flags in locals that later steps rewrite, so they must agree with the buffer when the
 * result is built. A refused layout is reported where it is found and passed up as null or false.
 */
#include "renderer/ios/cg_image_image_data.h"

#include "base/report_error.h"
#include "platform/coregraphics/bitmap_context.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"
#include "renderer/ios/rgb565.h"

#include <cstring>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

namespace cg = platform::coregraphics;
using cg::ImageAlphaInfo;

// A macro rather than a function, so that __func__, __FILE__ and __LINE__ name the place that
// reports. The caller still has to return its own failure value.
#define REPORT(...)                                                                                \
  KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr, __VA_ARGS__)

// kNoneSkipFirst counts too: its first component is dropped, but colour still starts one component
// in, which is what TightPixels needs to know.
bool AlphaFirst(ImageAlphaInfo alpha) {
  return alpha == ImageAlphaInfo::kPremultipliedFirst || alpha == ImageAlphaInfo::kFirst ||
         alpha == ImageAlphaInfo::kNoneSkipFirst;
}

// The image's pixels in tight rows with alpha (when kept) last. 8-bit components are copied
// byte by byte; 4-bit RGBA becomes one native 16-bit word per pixel with red in the top
// nibble, as GL_UNSIGNED_SHORT_4_4_4_4 reads it.
std::optional<std::string> TightPixels(const cg::Image& image, bool has_alpha, unsigned type) {
  const ImageAlphaInfo alpha = image.alphaInfo();
  const bool first = AlphaFirst(alpha);
  const uint8_t* bytes = image.data()->bytes();
  const size_t width = static_cast<size_t>(image.width());
  const size_t height = static_cast<size_t>(image.height());
  if (type == GL_UNSIGNED_SHORT_4_4_4_4) {
    if (image.bitsPerPixel() != 16) {
      REPORT("Unsupported pixel size: %d bits.", image.bitsPerPixel());
      return std::nullopt;
    }
    std::string out(width * height * 2, '\0');
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* row = bytes + y * image.bytesPerRow();
      for (size_t x = 0; x < width; ++x) {
        uint16_t v = static_cast<uint16_t>(row[x * 2] << 8 | row[x * 2 + 1]);
        // The high byte was read first, so v holds the components from the top nibble down.
        // Rotating left by one nibble moves alpha to the bottom: 0xA123 gives 0x123A, with the
        // bits above 16 cut off by the cast.
        if (first) v = static_cast<uint16_t>(v << 4 | v >> 12);  // ARGB to RGBA
        std::memcpy(out.data() + (y * width + x) * 2, &v, 2);
      }
    }
    return out;
  }
  if (image.bitsPerPixel() % 8 != 0) {
    REPORT("Unsupported pixel size: %d bits.", image.bitsPerPixel());
    return std::nullopt;
  }
  const size_t in_pixel = static_cast<size_t>(image.bitsPerPixel()) / 8;
  // Without a colour space the image is a mask: no colour is copied and alpha is byte 0, so a
  // kOnly image gives one byte per pixel. Otherwise alpha sits before the colour or right after
  // it.
  const bool mask = image.colorSpace() == nullptr;
  const size_t colour = mask ? 0 : static_cast<size_t>(image.colorSpace()->numberOfComponents());
  const size_t out_pixel = colour + (has_alpha ? 1 : 0);
  const size_t colour_at = first ? 1 : 0;
  const size_t alpha_at = mask ? 0 : first ? 0 : colour;
  std::string out(width * height * out_pixel, '\0');
  char* o = out.data();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* p = bytes + y * image.bytesPerRow();
    // p advances by the source pixel size and o by what is written, so a skipped component falls
    // out. With RGB and kNoneSkipFirst, {0, 8, 4, 8} is read from byte 1 and gives {8, 4, 8}.
    for (size_t x = 0; x < width; ++x, p += in_pixel) {
      for (size_t c = 0; c < colour; ++c) *o++ = static_cast<char>(p[colour_at + c]);
      if (has_alpha) *o++ = static_cast<char>(p[alpha_at]);
    }
  }
  return out;
}

// The image drawn (copied, scaled to fit) into new tight rows of the given layout; null
// (reported) when no context of that layout can be made or it cannot read the image.
std::optional<std::string> Draw(const cg::Image& image, int width, int height, size_t pixel_bytes,
                                std::shared_ptr<const cg::ColorSpace> space, cg::BitmapInfo info) {
  const size_t row_bytes = static_cast<size_t>(width) * pixel_bytes;
  // The context draws straight into this buffer, so it must keep its size and storage until
  // drawing is done.
  std::string pixels(row_bytes * static_cast<size_t>(height), '\0');
  auto context =
      cg::BitmapContext::create(pixels.data(), width, height, 8, row_bytes, std::move(space), info);
  if (context == nullptr) {
    REPORT("Bad context");
    return std::nullopt;
  }
  context->setBlendMode(cg::BlendMode::kCopy);
  if (!context->drawImage(image)) {
    REPORT("Bad context");
    return std::nullopt;
  }
  return pixels;
}

}  // namespace

// `*indexed` is set for a palette and otherwise left alone, so the caller clears it first, as
// DetermineImageFormatAndType does.
bool CGImageImageData::DetermineImageFormatFromColorSpace(const cg::ColorSpace* space,
                                                          bool has_alpha, unsigned* format,
                                                          bool* indexed) {
  if (space == nullptr) {
    *format = GL_ALPHA;
    return true;
  }
  switch (space->model()) {
  case cg::ColorSpaceModel::kMonochrome:
    *format = has_alpha ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    return true;
  case cg::ColorSpaceModel::kRGB:
    *format = has_alpha ? GL_RGBA : GL_RGB;
    return true;
  case cg::ColorSpaceModel::kIndexed: {
    *indexed = true;
    // The base space decides the format and base_indexed is discarded: a palette over RGB without
    // alpha gives GL_RGB. A palette with no base space gives GL_ALPHA, which
    // CreatePixelDataForIndexedCGImage refuses unless luminance is asked for.
    bool base_indexed = false;
    return DetermineImageFormatFromColorSpace(space->baseColorSpace().get(), has_alpha, format,
                                              &base_indexed);
  }
  default:
    REPORT("Unsupported image color model: %d.", static_cast<int>(space->model()));
    return false;
  }
}

bool CGImageImageData::DetermineImageFormatAndType(const cg::Image& image, unsigned* format,
                                                   unsigned* type, bool* indexed, bool* has_alpha,
                                                   bool* premultiplied) {
  // Refused before the outputs are written, because TightPixels takes components in memory order
  // and the high byte of 4-bit pixels first.
  if ((image.bitmapInfo() & 0x3000) != 0) {
    REPORT("Don't support little endian bitmaps");
    return false;
  }
  const ImageAlphaInfo alpha = image.alphaInfo();
  // A skipped component holds no alpha: such images are opaque.
  *has_alpha = alpha != ImageAlphaInfo::kNone && alpha != ImageAlphaInfo::kNoneSkipLast &&
               alpha != ImageAlphaInfo::kNoneSkipFirst;
  *premultiplied =
      alpha == ImageAlphaInfo::kPremultipliedLast || alpha == ImageAlphaInfo::kPremultipliedFirst;
  *indexed = false;
  if (!DetermineImageFormatFromColorSpace(image.colorSpace().get(), *has_alpha, format, indexed)) {
    return false;
  }
  // Four-bit components pass just with GL_RGBA, so GL_RGB is 8-bit from here on and can be packed
  // to 5-6-5 without a look at the type.
  if (image.bitsPerComponent() == 8) {
    *type = GL_UNSIGNED_BYTE;
  } else if (image.bitsPerComponent() == 4 && *format == GL_RGBA) {
    *type = GL_UNSIGNED_SHORT_4_4_4_4;
  } else {
    REPORT("Unsupported number of bits per component: %ld.",
           static_cast<long>(image.bitsPerComponent()));
    return false;
  }
  return true;
}

std::optional<std::string> CreatePixelDataForIndexedCGImage(const cg::Image& image, int width,
                                                            int height, unsigned format,
                                                            unsigned* format_out, size_t* size_out,
                                                            bool luminance) {
  // `luminance` overrides the format, even one with alpha. `format` comes by value, so the caller
  // may pass the same variable as `format_out`.
  const unsigned requested = luminance ? GL_LUMINANCE : format;
  std::shared_ptr<const cg::ColorSpace> space;
  size_t pixel_bytes = 0;
  cg::BitmapInfo info = 0;
  switch (requested) {
  case GL_RGB:
    space = cg::ColorSpace::deviceRGB();
    // Bitmap contexts take no 24-bit RGB, so the palette is drawn with a fourth byte and the
    // format changes to match. An opaque entry {40, 50, 60} becomes {40, 50, 60, 255}.
    pixel_bytes = 4;
    info = cg::BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast);
    *format_out = GL_RGBA;
    break;
  case GL_LUMINANCE:
    space = cg::ColorSpace::deviceGray();
    pixel_bytes = 1;
    *format_out = GL_LUMINANCE;
    break;
  case GL_ALPHA:
  case GL_RGBA:
  case GL_LUMINANCE_ALPHA:
    REPORT("Unsupported alpha format %d.", static_cast<int>(requested));
    return std::nullopt;
  default:
    REPORT("Unknown format %d.", static_cast<int>(requested));
    return std::nullopt;
  }
  std::optional<std::string> pixels =
      Draw(image, width, height, pixel_bytes, std::move(space), info);
  // `*size_out` is written on success, while `*format_out` has changed even when drawing fails.
  if (pixels) *size_out = pixels->size();
  return pixels;
}

std::optional<std::string> CreatePremultipliedPixelDataForCGImage(const cg::Image& image, int width,
                                                                  int height) {
  // Tight rows, whatever the image's own row length: GL reads them so.
  return Draw(image, width, height, 4, cg::ColorSpace::deviceRGB(),
              cg::BitmapInfoWithAlpha(ImageAlphaInfo::kPremultipliedLast));
}

KVTx_base::reffed_ptr<CGImageImageData>
CGImageImageData::CreateFromCGImage(const std::shared_ptr<const cg::Image>& image,
                                    FormatConversion conversion, bool premultiply) {
  return CreateFromCGImage(image, conversion, premultiply, model::ColorMatrix::EmptyMatrix());
}

KVTx_base::reffed_ptr<CGImageImageData>
CGImageImageData::CreateFromCGImage(const std::shared_ptr<const cg::Image>& image,
                                    FormatConversion conversion, bool premultiply,
                                    const model::ColorMatrix& matrix) {
  if (image == nullptr) {
    REPORT("missing image");
    return nullptr;
  }
  const int width = image->width();
  const int height = image->height();
  const int max_size = GLState::GetMaxTextureSize();
  if (width > max_size || height > max_size) {
    REPORT("Image of %dx%d is larger than the maximum texture size %d.", width, height, max_size);
    return nullptr;
  }
  unsigned format = 0, type = 0;
  bool indexed = false, has_alpha = false, premultiplied = false;
  if (!DetermineImageFormatAndType(*image, &format, &type, &indexed, &has_alpha, &premultiplied)) {
    return nullptr;
  }
  // Decided now, while `format` still describes the image: drawing a palette below turns GL_RGB
  // into GL_RGBA, and a later test would miss it.
  const bool pack = conversion == kFormatConversionRGB565 && format == GL_RGB;
  const size_t pixel_count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto colour_format = [&] {
    return format == GL_RGB ? model::ColorMatrix::kColorFormatRGB
                            : model::ColorMatrix::kColorFormatRGBA;
  };
  // Captures by reference, so format and type are read at the call, after a palette has been drawn
  // and before packing changes the type. A palette over RGB is then transformed as four-byte RGBA;
  // luminance, alpha-only and 4-bit pixels skip the matrix.
  auto transforms = [&] {
    return !matrix.IsEmpty() && type == GL_UNSIGNED_BYTE && (format == GL_RGB || format == GL_RGBA);
  };
  std::string pixels;
  if (indexed) {
    size_t size = 0;
    std::optional<std::string> drawn =
        CreatePixelDataForIndexedCGImage(*image, width, height, format, &format, &size,
                                         conversion == kFormatConversionIndexedToLuminance);
    if (!drawn) return nullptr;
    pixels = std::move(*drawn);
    auto* bytes = reinterpret_cast<unsigned char*>(pixels.data());
    if (transforms()) matrix.Transform(bytes, pixels.size(), colour_format());
    if (pack) {
      // In place; the buffer keeps its length.
      ConvertRGBA8888ToRGB565(bytes, bytes, pixel_count);
      format = GL_RGB;
      type = GL_UNSIGNED_SHORT_5_6_5;
    }
  } else {
    bool redrawn = false;
    // Grey with alpha and 4-bit RGBA keep straight alpha even when premultiplying is asked for. If
    // drawing fails the image is not refused: premultiplied stays false and TightPixels supplies
    // the straight pixels.
    if (premultiply && has_alpha && !premultiplied && format == GL_RGBA &&
        type == GL_UNSIGNED_BYTE) {
      std::optional<std::string> drawn =
          CreatePremultipliedPixelDataForCGImage(*image, width, height);
      premultiplied = drawn.has_value();
      if (drawn) {
        pixels = std::move(*drawn);
        redrawn = true;
      }
    }
    if (!redrawn) {
      std::optional<std::string> tight = TightPixels(*image, has_alpha, type);
      if (!tight) return nullptr;
      pixels = std::move(*tight);
    }
    auto* bytes = reinterpret_cast<unsigned char*>(pixels.data());
    if (transforms()) matrix.Transform(bytes, pixels.size(), colour_format());
    if (pack) {
      // Three bytes per pixel become two, so a new buffer of the exact length is used: a 2 x 1
      // image goes from 6 bytes to 4.
      std::string packed(pixel_count * 2, '\0');
      ConvertRGB888ToRGB565(bytes, reinterpret_cast<uint8_t*>(packed.data()), pixel_count);
      pixels = std::move(packed);
      type = GL_UNSIGNED_SHORT_5_6_5;
    }
  }
  return KVTx_base::reffed_ptr<CGImageImageData>(
      new CGImageImageData(width, height, platform::foundation::Data::create(std::move(pixels)),
                           format, type, has_alpha, premultiplied),
      KVTx_base::kAdoptReference);
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
