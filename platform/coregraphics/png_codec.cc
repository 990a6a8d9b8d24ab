#include "platform/coregraphics/png_codec.h"

#include "platform/oslog/system_log.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace platform::coregraphics {
namespace {

// Ancillary chunks (text, profiles) may not make libpng allocate more than this.
constexpr png_alloc_size_t kMaxChunkBytes = 8 << 20;

struct ReadCursor {
  const uint8_t* bytes;
  size_t length;
  size_t offset;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  if (count > cursor->length - cursor->offset) png_error(png, "truncated PNG data");
  std::memcpy(out, cursor->bytes + cursor->offset, count);
  cursor->offset += count;
}

// libpng reports through these; an error leaves through longjmp to the decoder's setjmp.
struct ErrorSink {
  char message[128] = {};
};

void OnError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<ErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void WriteBytes(png_structp png, png_bytep data, size_t count) {
  static_cast<std::string*>(png_get_io_ptr(png))
      ->append(reinterpret_cast<const char*>(data), count);
}

void FlushNothing(png_structp) {}

uint32_t Read32(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
         bytes[3];
}

// What the chunks of PNG data say of its pixels: whether they close, with the end chunk, before
// the data ends; how many bytes of compressed rows (image data chunks) they hold; and where the
// first critical chunk (image data, palette, header or end) lies whose CRC does not match its
// bytes (0: none). The decoder checks an image data chunk's CRC only once it has inflated the
// whole chunk into rows, so a damaged one is found here before any row is.
struct ChunkExtent {
  bool closed = false;
  uint64_t compressed_bytes = 0;
  size_t damaged_at = 0;
  char damaged_type[5] = {};
};

ChunkExtent MeasureChunks(const uint8_t* bytes, size_t length) {
  ChunkExtent extent;
  size_t at = 8;  // past the signature
  while (length - at >= 12) {
    const uint32_t size = Read32(bytes + at);
    if (size > length - at - 12) break;
    const uint8_t* type = bytes + at + 4;
    // A critical chunk's type starts with a capital letter. The decoder drops an ancillary
    // chunk whose CRC fails and goes on; it refuses a critical one.
    if (extent.damaged_at == 0 && (type[0] & 0x20) == 0 &&
        crc32(0, type, static_cast<uInt>(4 + size)) != Read32(bytes + at + 8 + size)) {
      extent.damaged_at = at;
      std::memcpy(extent.damaged_type, type, 4);
    }
    if (std::memcmp(type, "IDAT", 4) == 0) extent.compressed_bytes += size;
    if (std::memcmp(type, "IEND", 4) == 0) {
      extent.closed = true;
      break;
    }
    at += 12 + size;
  }
  return extent;
}

// Deflate's densest code sends 258 bytes in two bits: no compressed byte inflates to more.
constexpr uint64_t kMaxInflateRatio = 1032;

// The bytes of filtered rows the image's compressed data must inflate to: a filter byte and
// the packed pixels of each row, of each pass when interlaced.
uint64_t FilteredRowBytes(uint64_t width, uint64_t height, uint64_t pixel_bits, bool interlaced) {
  const auto rows = [&](uint64_t columns, uint64_t count) {
    return columns == 0 ? 0 : count * (1 + (columns * pixel_bits + 7) / 8);
  };
  if (!interlaced) return rows(width, height);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    total += rows(PNG_PASS_COLS(width, pass), PNG_PASS_ROWS(height, pass));
  }
  return total;
}

// Everything the decoder touches after setjmp lives here, made before it.
struct Decoding {
  ReadCursor cursor;
  ErrorSink sink;
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::string pixels;
  std::vector<png_bytep> rows;
  std::vector<uint8_t> palette;
  int width = 0, height = 0, bit_depth = 0, components = 0;
  bool has_alpha = false, indexed = false, grey = false;
  size_t row_bytes = 0;

  // The sides the header declares (0 before it is read), and whether a refusal was said.
  uint64_t declared_width = 0, declared_height = 0;
  bool said = false;

  ~Decoding() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Every refusal is said once: by the check that made it, or else with the decoder's message.
void LogRefusedPNG(Decoding& d, const std::string& why) {
  const std::string size = d.declared_width == 0
                               ? ""
                               : " of " + std::to_string(d.declared_width) + " x " +
                                     std::to_string(d.declared_height) + " pixels";
  oslog::Log(oslog::Level::kInfo, "Refused a PNG image" + size + ": " + why);
  d.said = true;
}

// Decodes into `d`; false (with the message in the sink) on any failure.
bool Decode(Decoding& d, int max_side) {
  if (setjmp(png_jmpbuf(d.png)) != 0) return false;
  png_set_user_limits(d.png, max_side, max_side);
  png_set_chunk_malloc_max(d.png, kMaxChunkBytes);
  png_set_read_fn(d.png, &d.cursor, &ReadBytes);
  png_read_info(d.png, d.info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(d.png, d.info, &width, &height, &bit_depth, &color_type, &interlace, nullptr,
               nullptr);
  // No pixel is allocated before the data is known to hold the image: chunks that close before
  // the data ends, and compressed rows that can inflate to the rows the header declares.
  const ChunkExtent chunks = MeasureChunks(d.cursor.bytes, d.cursor.length);
  if (!chunks.closed) {
    LogRefusedPNG(d, "its " + std::to_string(d.cursor.length) +
                         " bytes end before its last chunk does");
    png_error(d.png, "PNG data ends early");
  }
  if (chunks.damaged_at != 0) {
    LogRefusedPNG(d, std::string("its ") + chunks.damaged_type + " chunk at byte " +
                         std::to_string(chunks.damaged_at) +
                         " is damaged (its CRC does not match its bytes)");
    png_error(d.png, "PNG chunk damaged");
  }
  // Every critical chunk the decoder has yet to read was checked above: it need not check them
  // again as it inflates them.
  png_set_crc_action(d.png, PNG_CRC_QUIET_USE, PNG_CRC_NO_CHANGE);
  const uint64_t row_bytes =
      FilteredRowBytes(width, height, uint64_t{png_get_channels(d.png, d.info)} * bit_depth,
                       interlace != PNG_INTERLACE_NONE);
  if (chunks.compressed_bytes * kMaxInflateRatio < row_bytes) {
    LogRefusedPNG(d, "its " + std::to_string(chunks.compressed_bytes) +
                         " bytes of compressed rows cannot hold their " +
                         std::to_string(row_bytes) + " bytes (a byte inflates to at most " +
                         std::to_string(kMaxInflateRatio) + ")");
    png_error(d.png, "PNG data too short for its image");
  }
  const bool has_trns = png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    if (has_trns) {
      png_set_palette_to_rgb(d.png);
      png_set_tRNS_to_alpha(d.png);
    } else {
      png_colorp colors = nullptr;
      int count = 0;
      if (png_get_PLTE(d.png, d.info, &colors, &count) == 0 || count < 1) {
        png_error(d.png, "palette image without a palette");
      }
      for (int i = 0; i < count; ++i) {
        d.palette.insert(d.palette.end(), {colors[i].red, colors[i].green, colors[i].blue});
      }
      d.indexed = true;
      if (bit_depth < 8) png_set_packing(d.png);
    }
  } else if ((color_type & PNG_COLOR_MASK_COLOR) == 0 && bit_depth < 8) {
    png_set_expand_gray_1_2_4_to_8(d.png);
  }
  if (has_trns && color_type != PNG_COLOR_TYPE_PALETTE) png_set_tRNS_to_alpha(d.png);
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);

  d.width = static_cast<int>(width);
  d.height = static_cast<int>(height);
  d.bit_depth = png_get_bit_depth(d.png, d.info);
  d.components = png_get_channels(d.png, d.info);
  const int out_type = png_get_color_type(d.png, d.info);
  d.has_alpha = (out_type & PNG_COLOR_MASK_ALPHA) != 0;
  d.grey = (out_type & PNG_COLOR_MASK_COLOR) == 0;
  d.row_bytes = png_get_rowbytes(d.png, d.info);
  if (d.row_bytes == 0 || d.row_bytes > kMaxDecodedBytes / height) {
    png_error(d.png, "decoded image too large");
  }
  d.pixels.resize(d.row_bytes * height);
  d.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    d.rows[y] = reinterpret_cast<png_bytep>(d.pixels.data()) + static_cast<size_t>(y) * d.row_bytes;
  }
  png_read_image(d.png, d.rows.data());
  png_read_end(d.png, nullptr);
  return true;
}

}  // namespace

void LogRefusedImageSize(uint64_t width, uint64_t height, uint64_t max_side) {
  oslog::Log(oslog::Level::kInfo, "Refused an image of " + std::to_string(width) + " x " +
                                      std::to_string(height) + " pixels: past the bound of " +
                                      std::to_string(max_side) + " pixels a side");
}

std::shared_ptr<const Image> CreateImageWithPNGData(const uint8_t* bytes, size_t length,
                                                    std::string* error, int max_side) {
  auto fail = [&](const char* message) -> std::shared_ptr<const Image> {
    if (error != nullptr) *error = message;
    return nullptr;
  };
  if (bytes == nullptr || length < 8 || png_sig_cmp(bytes, 0, 8) != 0) {
    return fail("not PNG data");
  }
  // The header chunk comes first and declares the sides: a refusal by size is known, and said,
  // before libpng allocates anything for the image.
  const auto side_limit = static_cast<uint32_t>(std::clamp(max_side, 1, Image::kMaxSide));
  Decoding d;
  if (length >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
    d.declared_width = Read32(bytes + 16);
    d.declared_height = Read32(bytes + 20);
    if (d.declared_width > side_limit || d.declared_height > side_limit) {
      LogRefusedImageSize(d.declared_width, d.declared_height, side_limit);
      return fail("PNG image too large");
    }
  }
  d.cursor = {bytes, length, 0};
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.sink, &OnError, &OnWarning);
  if (d.png == nullptr) return fail("out of memory");
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) return fail("out of memory");
  if (!Decode(d, static_cast<int>(side_limit))) {
    if (!d.said) {
      LogRefusedPNG(d, std::string("the decoder refused it (") +
                           (d.sink.message[0] != '\0' ? d.sink.message : "no reason given") + ")");
    }
    return fail(d.sink.message);
  }

  std::shared_ptr<const ColorSpace> space =
      d.grey ? ColorSpace::deviceGray() : ColorSpace::deviceRGB();
  if (d.indexed) {
    const int entries = static_cast<int>(d.palette.size() / 3);
    space = ColorSpace::indexed(ColorSpace::deviceRGB(), entries - 1, std::move(d.palette));
    if (space == nullptr) return fail("bad palette");
  }
  const ImageAlphaInfo alpha = d.has_alpha ? ImageAlphaInfo::kLast : ImageAlphaInfo::kNone;
  std::shared_ptr<const Image> image = Image::create(
      d.width, d.height, d.bit_depth, d.bit_depth * d.components, d.row_bytes, std::move(space),
      BitmapInfoWithAlpha(alpha), foundation::Data::create(std::move(d.pixels)));
  if (image == nullptr) return fail("unusable image layout");
  return image;
}

namespace png_codec_internal {

// PNG stores straight (not premultiplied) alpha after the colour, byte by byte. An 8-bit RGB
// image in 32-bit pixels with its alpha or padding first or last, premultiplied or not, in
// either 32-bit byte order (what drawing contexts make), is copied into that form here; null for
// other layouts.
std::shared_ptr<const Image> StraightRGBACopy(const Image& image) {
  const ColorSpace* space = image.colorSpace().get();
  if (image.bitsPerComponent() != 8 || image.bitsPerPixel() != 32 || space == nullptr ||
      space->model() != ColorSpaceModel::kRGB || image.data() == nullptr) {
    return nullptr;
  }
  const ImageAlphaInfo alpha = image.alphaInfo();
  const BitmapInfo order = image.bitmapInfo() & kBitmapByteOrderMask;
  if (order != kBitmapByteOrderDefault && order != kBitmapByteOrder32Big &&
      order != kBitmapByteOrder32Little) {
    return nullptr;
  }
  bool alphaFirst = false;
  bool premultiplied = false;
  bool hasAlpha = true;
  switch (alpha) {
    case ImageAlphaInfo::kPremultipliedLast: premultiplied = true; break;
    case ImageAlphaInfo::kPremultipliedFirst: premultiplied = alphaFirst = true; break;
    case ImageAlphaInfo::kLast: break;
    case ImageAlphaInfo::kFirst: alphaFirst = true; break;
    case ImageAlphaInfo::kNoneSkipLast: hasAlpha = false; break;
    case ImageAlphaInfo::kNoneSkipFirst:
      alphaFirst = true;
      hasAlpha = false;
      break;
    default: return nullptr;
  }
  // Byte offsets of R, G, B and A within a pixel in memory.
  int offsets[4] = {0, 1, 2, 3};
  if (alphaFirst) {
    offsets[0] = 1;
    offsets[1] = 2;
    offsets[2] = 3;
    offsets[3] = 0;
  }
  if (order == kBitmapByteOrder32Little) {
    for (int& offset : offsets) offset = 3 - offset;
  }
  const size_t width = static_cast<size_t>(image.width());
  const size_t height = static_cast<size_t>(image.height());
  std::string pixels(width * height * 4, '\0');
  const uint8_t* source = image.data()->bytes();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = source + y * image.bytesPerRow();
    uint8_t* out = reinterpret_cast<uint8_t*>(pixels.data()) + y * width * 4;
    for (size_t x = 0; x < width; ++x, in += 4, out += 4) {
      const unsigned a = hasAlpha ? in[offsets[3]] : 255;
      for (int c = 0; c < 3; ++c) {
        unsigned v = in[offsets[c]];
        if (premultiplied) v = a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a);
        out[c] = static_cast<uint8_t>(v);
      }
      out[3] = static_cast<uint8_t>(a);
    }
  }
  return Image::create(image.width(), image.height(), 8, 32, width * 4, image.colorSpace(),
                       BitmapInfoWithAlpha(ImageAlphaInfo::kLast),
                       foundation::Data::create(std::move(pixels)));
}

}  // namespace png_codec_internal

std::shared_ptr<foundation::Data> CreatePNGDataWithImage(const Image& image) {
  const ImageAlphaInfo layout = image.alphaInfo();
  if ((layout != ImageAlphaInfo::kNone && layout != ImageAlphaInfo::kLast) ||
      (image.bitmapInfo() & kBitmapByteOrderMask) != 0) {
    if (auto copy = png_codec_internal::StraightRGBACopy(image)) {
      return CreatePNGDataWithImage(*copy);
    }
  }
  const ColorSpace* space = image.colorSpace().get();
  const ImageAlphaInfo alpha = image.alphaInfo();
  if (image.bitsPerComponent() != 8 || space == nullptr ||
      (image.bitmapInfo() & kBitmapByteOrderMask) != 0 ||
      (alpha != ImageAlphaInfo::kNone && alpha != ImageAlphaInfo::kLast)) {
    return nullptr;
  }
  int color_type = 0;
  if (space->model() == ColorSpaceModel::kMonochrome) {
    color_type = alpha == ImageAlphaInfo::kLast ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY;
  } else if (space->model() == ColorSpaceModel::kRGB) {
    color_type = alpha == ImageAlphaInfo::kLast ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
  } else {
    return nullptr;
  }
  const int components = space->numberOfComponents() + (alpha == ImageAlphaInfo::kLast ? 1 : 0);
  if (image.bitsPerPixel() != components * 8) return nullptr;

  struct Encoding {
    ErrorSink sink;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string out;
    std::vector<png_const_bytep> rows;
    ~Encoding() { png_destroy_write_struct(&png, &info); }
  } e;
  e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e.sink, &OnError, &OnWarning);
  if (e.png == nullptr) return nullptr;
  e.info = png_create_info_struct(e.png);
  if (e.info == nullptr) return nullptr;
  e.rows.resize(static_cast<size_t>(image.height()));
  for (int y = 0; y < image.height(); ++y) {
    e.rows[static_cast<size_t>(y)] =
        image.data()->bytes() + static_cast<size_t>(y) * image.bytesPerRow();
  }
  if (setjmp(png_jmpbuf(e.png)) != 0) return nullptr;
  png_set_write_fn(e.png, &e.out, &WriteBytes, &FlushNothing);
  png_set_IHDR(e.png, e.info, static_cast<png_uint_32>(image.width()),
               static_cast<png_uint_32>(image.height()), 8, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Fixed settings, so that equal images always give equal bytes (image identifiers hash them):
  // one compression level whatever the library's default, and no time or text chunks.
  png_set_compression_level(e.png, 6);
  png_write_info(e.png, e.info);
  png_write_image(e.png, const_cast<png_bytepp>(e.rows.data()));
  png_write_end(e.png, nullptr);
  return foundation::Data::create(std::move(e.out));
}

}  // namespace platform::coregraphics
