/*
 * Draws images, solid rectangles and coverage masks into an 8-bit pixel buffer that the caller
 * lends or the context owns. Sources become premultiplied RGBA pixels, are scaled by the global
 * alpha and the clip mask, and are blended in the buffer's own byte order. Axis-aligned transforms
 * reduce a rectangle to a span of whole pixels; turned ones walk a bounding box and map each pixel
 * centre back into user space. Clips and masks are resolved against the transform in force when
 * they are set, so later transform changes do not move them. Saving and restoring the state covers
 * transform, clips, mask, alpha, blend mode and interpolation together.
 */
#include "platform/coregraphics/bitmap_context.h"

#include "platform/coregraphics/color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace platform::coregraphics {
namespace {

using Pixel = std::array<uint8_t, 4>;  // premultiplied r, g, b, a

// Adding 127 before the division rounds to nearest: 200 at alpha 128 gives (25600 + 127) / 255 =
// 100. At alpha 255 the value is unchanged.
uint8_t Premultiply(uint8_t c, uint8_t a) {
  return static_cast<uint8_t>((c * a + 127) / 255);
}

// The weights add up to 256, so white stays 255: (255 x 256 + 128) >> 8. The input is
// premultiplied, so a half-transparent white counts as mid grey.
uint8_t Grey(const Pixel& p) {
  return static_cast<uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
}

// Reads one row of an image as premultiplied RGBA. Built once per image from its layout.
class RowReader {
 public:
  // False when the layout is not one this reader knows.
  bool Init(const Image& image) {
    // Only whole-byte components in the default byte order are read; other layouts are refused
    // here, so Read needs no failure path.
    if (image.bitsPerComponent() != 8 || (image.bitmapInfo() & kBitmapByteOrderMask) != 0) {
      return false;
    }
    // Only a pointer is kept: the image must outlive the reader.
    image_ = &image;
    alpha_ = image.alphaInfo();
    const ColorSpace* space = image.colorSpace().get();
    // No colour space means an alpha-only image. Read takes a separate path for it and does not
    // use stride_.
    if (space == nullptr) {
      model_ = ColorSpaceModel::kUnknown;
      return image.bitsPerPixel() >= 8;
    }
    model_ = space->model();
    switch (model_) {
    case ColorSpaceModel::kMonochrome:
    case ColorSpaceModel::kRGB:
      colour_components_ = space->numberOfComponents();
      break;
    case ColorSpaceModel::kIndexed: {
      // Each pixel holds one index byte, and the table holds base-colour entries of one or three
      // bytes. An indexed space whose base is neither grey nor RGB is refused.
      const ColorSpace& base = *space->baseColorSpace();
      if (base.model() != ColorSpaceModel::kMonochrome && base.model() != ColorSpaceModel::kRGB) {
        return false;
      }
      table_ = &space->colorTable();
      table_components_ = base.numberOfComponents();
      table_entries_ = space->colorTableCount();
      colour_components_ = 1;
      break;
    }
    default:
      return false;
    }
    // A skipped byte counts like alpha: RGB with kNoneSkipLast needs 3 + 1 = 4 bytes. A stride
    // larger than needed is accepted, so 32-bit RGB without alpha reads its first three bytes and
    // passes over the fourth.
    const int components = colour_components_ + (alpha_ == ImageAlphaInfo::kNone ? 0 : 1);
    stride_ = image.bitsPerPixel() / 8;
    return image.bitsPerPixel() % 8 == 0 && stride_ >= components;
  }

  // Does no range checks: x and y must lie inside the image, which the callers ensure by clamping
  // or by scaling from their own size.
  Pixel Read(int x, int y) const {
    const uint8_t* p = image_->data()->bytes() + static_cast<size_t>(y) * image_->bytesPerRow();
    if (model_ == ColorSpaceModel::kUnknown) {
      const uint8_t a = p[static_cast<size_t>(x) * (image_->bitsPerPixel() / 8)];
      return {0, 0, 0, a};
    }
    p += static_cast<size_t>(x) * stride_;
    // A leading skipped byte moves the colour just as a leading alpha does, though its value is
    // not used and the pixel stays opaque.
    const bool first = alpha_ == ImageAlphaInfo::kPremultipliedFirst ||
                       alpha_ == ImageAlphaInfo::kFirst || alpha_ == ImageAlphaInfo::kNoneSkipFirst;
    const uint8_t* colour = first ? p + 1 : p;
    uint8_t a = 255;
    bool premultiplied = false;
    switch (alpha_) {
    case ImageAlphaInfo::kPremultipliedLast:
      // Trailing alpha follows the colour bytes: index 3 for RGB, 1 for grey or indexed pixels.
      a = p[colour_components_], premultiplied = true;
      break;
    case ImageAlphaInfo::kLast:
      a = p[colour_components_];
      break;
    case ImageAlphaInfo::kPremultipliedFirst:
      a = p[0], premultiplied = true;
      break;
    case ImageAlphaInfo::kFirst:
      a = p[0];
      break;
    default:
      break;
    }
    uint8_t rgb[3];
    if (model_ == ColorSpaceModel::kIndexed) {
      // Indexes past the table read as its last entry.
      const int index = std::min<int>(colour[0], table_entries_ - 1);
      const uint8_t* entry = table_->data() + static_cast<size_t>(index) * table_components_;
      // A one-component entry is repeated into all three channels; the same is done for plain grey
      // images below.
      for (int i = 0; i < 3; ++i) rgb[i] = entry[table_components_ == 1 ? 0 : i];
    } else {
      for (int i = 0; i < 3; ++i) rgb[i] = colour[colour_components_ == 1 ? 0 : i];
    }
    if (!premultiplied) {
      for (uint8_t& c : rgb) c = Premultiply(c, a);
    } else {
      // Data that claims to be premultiplied may still hold a colour above its alpha. Unclamped,
      // 200 at alpha 100 over white would add up to 200 + 155 = 355 and wrap round in a byte.
      for (uint8_t& c : rgb) c = std::min(c, a);
    }
    return {rgb[0], rgb[1], rgb[2], a};
  }

 private:
  const Image* image_ = nullptr;
  ImageAlphaInfo alpha_ = ImageAlphaInfo::kNone;
  ColorSpaceModel model_ = ColorSpaceModel::kUnknown;
  // 1 for an indexed image, whose only colour byte is the index.
  int colour_components_ = 0;
  // Bytes from one pixel to the next; set only for images with a colour space.
  int stride_ = 0;
  // Borrowed from the image's colour space, and set only for indexed images.
  const std::vector<uint8_t>* table_ = nullptr;
  int table_components_ = 0;
  int table_entries_ = 0;
};

}  // namespace

// Checks the layout before anything is allocated and answers null for an unsupported one. Three
// kinds pass: alpha only and grey without alpha, at one byte a pixel, and RGB at four. A buffer
// passed in `data` is used in place and not freed; it must hold bytes_per_row x height bytes for
// as long as the context draws.
std::unique_ptr<BitmapContext> BitmapContext::create(void* data, int width, int height,
                                                     int bits_per_component, size_t bytes_per_row,
                                                     std::shared_ptr<const ColorSpace> color_space,
                                                     BitmapInfo bitmap_info, ContextOrigin origin) {
  if (width < 1 || height < 1 || width > Image::kMaxSide || height > Image::kMaxSide ||
      bits_per_component != 8 || (bitmap_info & kBitmapByteOrderMask) != 0) {
    return nullptr;
  }
  const auto alpha = static_cast<ImageAlphaInfo>(bitmap_info & kBitmapAlphaInfoMask);
  size_t pixel_bytes = 0;
  if (color_space == nullptr) {
    // Without a colour space the only meaningful layout is pure alpha.
    if (alpha != ImageAlphaInfo::kOnly) return nullptr;
    pixel_bytes = 1;
  } else if (color_space->model() == ColorSpaceModel::kMonochrome) {
    if (alpha != ImageAlphaInfo::kNone) return nullptr;
    pixel_bytes = 1;
  } else if (color_space->model() == ColorSpaceModel::kRGB) {
    if (alpha != ImageAlphaInfo::kPremultipliedLast &&
        alpha != ImageAlphaInfo::kPremultipliedFirst && alpha != ImageAlphaInfo::kNoneSkipLast &&
        alpha != ImageAlphaInfo::kNoneSkipFirst) {
      return nullptr;
    }
    pixel_bytes = 4;
  } else {
    return nullptr;
  }
  // A shorter row would make the last pixels of one row spill into the next.
  if (bytes_per_row < pixel_bytes * static_cast<size_t>(width)) return nullptr;
  std::unique_ptr<uint8_t[]> owned;
  if (data == nullptr) {
    // Rows are at most 2^16 pixels of 4 bytes unless the caller pads them; refuse paddings
    // that would make the buffer's size overflow.
    if (bytes_per_row > (size_t{1} << 40) / static_cast<size_t>(height)) return nullptr;
    // The trailing parentheses zero the buffer, so a new context starts fully transparent. An
    // allocation failure gives null instead of an exception.
    owned.reset(new (std::nothrow) uint8_t[bytes_per_row * static_cast<size_t>(height)]());
    if (owned == nullptr) return nullptr;
    data = owned.get();
  }
  return std::make_unique<BitmapContext>(Private{}, static_cast<uint8_t*>(data), std::move(owned),
                                         width, height, bytes_per_row, std::move(color_space),
                                         bitmap_info, origin);
}

BitmapContext::BitmapContext(Private, uint8_t* data, std::unique_ptr<uint8_t[]> owned, int width,
                             int height, size_t bytes_per_row,
                             std::shared_ptr<const ColorSpace> color_space, BitmapInfo bitmap_info,
                             ContextOrigin origin)
    : data_(data), owned_(std::move(owned)), width_(width), height_(height),
      bytes_per_row_(bytes_per_row), color_space_(std::move(color_space)),
      bitmap_info_(bitmap_info), origin_(origin) {
  // The flip is built into the starting transform: with height 10, user y 0 maps to 10, and user y
  // 10 maps to 0, the top of the first row. Drawing code therefore sees d < 0 in an untouched
  // bottom-left context.
  if (origin_ == ContextOrigin::kBottomLeft) {
    // User y = 0 is the bottom edge of the last row of memory.
    state_.ctm.d = -1;
    state_.ctm.ty = height_;
  }
}

// Stretches the image over the whole context and ignores the transform; clips still apply. Blend
// modes beyond normal and copy, interpolation, global alpha and masks go to DrawPixels, while the
// loop here handles the plain nearest-pixel cases and grey contexts.
bool BitmapContext::drawImage(const Image& image) {
  const bool bilinear = state_.interpolation == InterpolationQuality::kMedium ||
                        state_.interpolation == InterpolationQuality::kHigh;
  if ((IsRGB() &&
       (state_.blend_mode == BlendMode::kSourceIn || state_.blend_mode == BlendMode::kMultiply ||
        state_.blend_mode == BlendMode::kClear || state_.blend_mode == BlendMode::kDestinationIn ||
        state_.blend_mode == BlendMode::kSourceAtop || state_.blend_mode == BlendMode::kColor ||
        bilinear || state_.alpha != 1)) ||
      (state_.mask != nullptr && (IsRGB() || IsAlphaOnly()))) {
    return DrawPixels(0, 0, width_, height_, 0, 0, width_, height_, false, false, &image, {});
  }
  RowReader reader;
  if (!reader.Init(image)) return false;
  const auto alpha = static_cast<ImageAlphaInfo>(bitmap_info_ & kBitmapAlphaInfoMask);
  const bool first =
      alpha == ImageAlphaInfo::kPremultipliedFirst || alpha == ImageAlphaInfo::kNoneSkipFirst;
  const bool keeps_alpha =
      alpha == ImageAlphaInfo::kPremultipliedFirst || alpha == ImageAlphaInfo::kPremultipliedLast;
  for (int y = 0; y < height_; ++y) {
    // 64-bit because the product of two large sides does not fit an int. Dividing last spreads the
    // rows evenly: two image rows over four context rows give 0, 0, 1, 1.
    const int source_y = static_cast<int>(static_cast<int64_t>(y) * image.height() / height_);
    uint8_t* row = data_ + static_cast<size_t>(y) * bytes_per_row_;
    for (int x = 0; x < width_; ++x) {
      if (!state_.clips.empty() && !InsideClip(x, y)) continue;
      const int source_x = static_cast<int>(static_cast<int64_t>(x) * image.width() / width_);
      Pixel source = reader.Read(source_x, source_y);
      if (color_space_ == nullptr) {
        uint8_t& a = row[x];
        // Source over destination on alpha alone: half coverage, 128, over 128 gives 128 + 64 =
        // 192.
        a = state_.blend_mode == BlendMode::kCopy
                ? source[3]
                : static_cast<uint8_t>(source[3] + (a * (255 - source[3]) + 127) / 255);
      } else if (color_space_->model() == ColorSpaceModel::kMonochrome) {
        uint8_t& g = row[x];
        const uint8_t grey = Grey(source);
        g = state_.blend_mode == BlendMode::kCopy
                ? grey
                : static_cast<uint8_t>(grey + (g * (255 - source[3]) + 127) / 255);
      } else {
        uint8_t* p = row + static_cast<size_t>(x) * 4;
        uint8_t* colour = first ? p + 1 : p;
        uint8_t* a = first ? p : p + 3;
        if (state_.blend_mode == BlendMode::kNormal) {
          const int keep = 255 - source[3];
          // A layout that skips alpha is opaque by definition; whatever its fourth byte holds must
          // not enter the blend.
          const uint8_t dest_a = keeps_alpha ? *a : 255;
          for (int i = 0; i < 3; ++i) {
            // Needs no cap, because Read keeps colour at or below alpha: 100 at alpha 128 over 200
            // gives 100 + 100 = 200.
            source[i] = static_cast<uint8_t>(source[i] + (colour[i] * keep + 127) / 255);
          }
          source[3] = static_cast<uint8_t>(source[3] + (dest_a * keep + 127) / 255);
        }
        for (int i = 0; i < 3; ++i) colour[i] = source[i];
        *a = keeps_alpha ? source[3] : 255;
      }
    }
  }
  return true;
}

}  // namespace platform::coregraphics

namespace platform::coregraphics {
namespace {

uint8_t ToByte(double v) {
  return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

// `color` at `opacity` as a premultiplied pixel; none for colour spaces without RGB.
std::optional<Pixel> PremultipliedFill(const Color& color, double opacity) {
  // The colour model tells how many components may be read: three for RGB, one for grey.
  const std::vector<double>& c = color.components();
  double r, g, b;
  switch (color.colorSpace()->model()) {
  case ColorSpaceModel::kRGB:
    r = c[0], g = c[1], b = c[2];
    break;
  case ColorSpaceModel::kMonochrome:
    r = g = b = c[0];
    break;
  default:
    return std::nullopt;
  }
  // Opacity is folded into alpha before the colours are multiplied, which keeps the result
  // premultiplied: full red at alpha 0.5 and opacity 0.5 becomes 64, 0, 0, 64.
  const double a = std::clamp(color.alpha(), 0.0, 1.0) * opacity;
  return Pixel{ToByte(r * a), ToByte(g * a), ToByte(b * a), ToByte(a)};
}

uint8_t Scale(uint8_t c, int factor) {  // c x factor / 255, rounded
  return static_cast<uint8_t>((c * factor + 127) / 255);
}

// The weights add up to 1, so adding the same amount to all three components shifts the luminosity
// by exactly that amount. BlendColor depends on this.
double Luminosity(const double c[3]) {
  return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2];
}

// The source's hue and saturation at the destination's luminosity, composited like normal
// drawing where only one of them covers the pixel.
Pixel BlendColor(const Pixel& source, const Pixel& dest) {
  const double as = source[3] / 255.0, ab = dest[3] / 255.0;
  double cs[3], cb[3];
  for (int i = 0; i < 3; ++i) {
    // Undoes the premultiplication, since luminosity is compared on the pure colours. A fully
    // transparent pixel has no colour to recover and counts as black, which also avoids dividing
    // by zero.
    cs[i] = as > 0 ? source[i] / 255.0 / as : 0;
    cb[i] = ab > 0 ? dest[i] / 255.0 / ab : 0;
  }
  // Move the source colour to the destination's luminosity, then bring it back into gamut
  // about that luminosity.
  const double delta = Luminosity(cb) - Luminosity(cs);
  double mixed[3];
  for (int i = 0; i < 3; ++i) mixed[i] = cs[i] + delta;
  const double l = Luminosity(mixed);
  const double low = std::min({mixed[0], mixed[1], mixed[2]});
  const double high = std::max({mixed[0], mixed[1], mixed[2]});
  // Pulls the components towards l by one common ratio, which leaves the luminosity alone. For
  // (1.2, 0.5, 0.5), l is 0.71 and the ratio 0.29 / 0.49, giving about (1, 0.59, 0.59), whose
  // luminosity is still 0.71. low and high are taken before the loop so that all three components
  // use the same ratio.
  for (double& c : mixed) {
    if (low < 0 && l - low > 0) c = l + (c - l) * l / (l - low);
    if (high > 1 && high - l > 0) c = l + (c - l) * (1 - l) / (high - l);
  }
  Pixel out;
  for (int i = 0; i < 3; ++i) {
    // Three shares add up: the source where the destination is absent, the destination where the
    // source is absent, and the mixed colour where they overlap. The first two are already
    // premultiplied, so each is weighted only by the other's missing alpha.
    const double v = (1 - ab) * source[i] / 255.0 + (1 - as) * dest[i] / 255.0 +
                     as * ab * std::clamp(mixed[i], 0.0, 1.0);
    out[i] = ToByte(v);
  }
  out[3] = ToByte(as + ab - as * ab);
  return out;
}

// A premultiplied source pixel over a premultiplied destination.
Pixel Blend(const Pixel& source, const Pixel& dest, BlendMode mode) {
  Pixel out;
  switch (mode) {
  case BlendMode::kCopy:
    return source;
  case BlendMode::kSourceIn:
    // The source survives in proportion to the destination's alpha. In a layout without alpha that
    // is 255, so the source replaces the pixel.
    for (int i = 0; i < 4; ++i) out[i] = Scale(source[i], dest[3]);
    return out;
  case BlendMode::kNormal:
    for (int i = 0; i < 4; ++i) {
      // The cap stops a colour above its own alpha from wrapping round to a dark value.
      out[i] = static_cast<uint8_t>(std::min(255, source[i] + Scale(dest[i], 255 - source[3])));
    }
    return out;
  case BlendMode::kMultiply:
    // The source outside the destination, the destination outside the source, and their product
    // where both cover. Two opaque values of 128 leave only the product, 64.
    for (int i = 0; i < 3; ++i) {
      out[i] = static_cast<uint8_t>(std::min(255, Scale(source[i], 255 - dest[3]) +
                                                      Scale(dest[i], 255 - source[3]) +
                                                      Scale(source[i], dest[i])));
    }
    out[3] = static_cast<uint8_t>(std::min(255, source[3] + Scale(dest[3], 255 - source[3])));
    return out;
  case BlendMode::kClear:
    return {0, 0, 0, 0};
  case BlendMode::kDestinationIn:
    for (int i = 0; i < 4; ++i) out[i] = Scale(dest[i], source[3]);
    return out;
  case BlendMode::kColor:
    return BlendColor(source, dest);
  case BlendMode::kSourceAtop:
    // Paints only where the destination already covers, and leaves its alpha as it was.
    for (int i = 0; i < 3; ++i) {
      out[i] = static_cast<uint8_t>(
          std::min(255, Scale(source[i], dest[3]) + Scale(dest[i], 255 - source[3])));
    }
    out[3] = dest[3];
    return out;
  }
  // Reached only by a value that is not one of the enumerators; it then acts as copy.
  return source;
}

// The pixels whose centres lie inside the user interval [start, start + length) under
// pixel = scale x user + translate, not yet clipped; false when the ends are not finite.
bool PixelSpan(double start, double length, double scale, double translate, int* from, int* to) {
  // A negative scale swaps the ends, so both are ordered before use. The interval is half open
  // over pixel centres: 0.5 to 2.5 takes the pixels 0 and 1, and a neighbour starting at 2.5
  // begins with pixel 2. Rectangles that share an edge thus neither overlap nor leave a gap.
  const double a = scale * start + translate;
  const double b = scale * (start + length) + translate;
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  // Far beyond any context side, and still far from the int range after rounding.
  constexpr double kLimit = 1 << 30;
  const double low = std::clamp(std::min(a, b), -kLimit, kLimit);
  const double high = std::clamp(std::max(a, b), -kLimit, kLimit);
  *from = static_cast<int>(std::ceil(low - 0.5));
  *to = static_cast<int>(std::ceil(high - 0.5));
  return true;
}

// The inverse of an affine transform; none when it flattens the plane or is not finite.
std::optional<AffineTransform> Invert(const AffineTransform& m) {
  // The determinant is the factor by which areas grow; at 0 the plane collapses to a line or a
  // point and has no way back.
  const double det = m.a * m.d - m.b * m.c;
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  // The translation is undone after the linear part: x' = 2x + 10 inverts to x = 0.5x' - 5.
  const AffineTransform inverse{m.d / det,
                                -m.b / det,
                                -m.c / det,
                                m.a / det,
                                (m.c * m.ty - m.d * m.tx) / det,
                                (m.b * m.tx - m.a * m.ty) / det};
  if (!std::isfinite(inverse.tx) || !std::isfinite(inverse.ty)) return std::nullopt;
  return inverse;
}

// Calls visit(x, y, fx, fy) for every pixel of the width x height context whose centre
// `inverse` maps into the user rectangle, with (fx, fy) the centre's place in it as fractions
// of its sides in [0, 1). `ctm` is the transform `inverse` undoes.
template <typename Visit>
void ForEachCoveredPixel(Rect rect, const AffineTransform& ctm, const AffineTransform& inverse,
                         int width, int height, Visit&& visit) {
  // Negative sides are allowed; the rectangle is turned into its smaller corner plus positive
  // sides.
  const double rx0 = std::min(rect.origin.x, rect.origin.x + rect.size.width);
  const double ry0 = std::min(rect.origin.y, rect.origin.y + rect.size.height);
  const double w = std::abs(rect.size.width), h = std::abs(rect.size.height);
  // Written as !(w > 0) so that NaN is refused along with zero.
  if (!(w > 0) || !(h > 0) || !std::isfinite(rx0 + w) || !std::isfinite(ry0 + h)) return;
  const Rect box = ctm.applyToRect({{rx0, ry0}, {w, h}});
  const double left = box.origin.x, right = box.origin.x + box.size.width;
  const double top = box.origin.y, bottom = box.origin.y + box.size.height;
  if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
      !std::isfinite(bottom)) {
    return;
  }
  // Only the pixels of the context are ever visited, however large the rectangle.
  const int x0 = static_cast<int>(std::clamp(std::floor(left), 0.0, double(width)));
  // Clamped while still a double, since converting an out-of-range double to int is undefined.
  const int x1 = static_cast<int>(std::clamp(std::ceil(right), 0.0, double(width)));
  const int y0 = static_cast<int>(std::clamp(std::floor(top), 0.0, double(height)));
  const int y1 = static_cast<int>(std::clamp(std::ceil(bottom), 0.0, double(height)));
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // The box is only a rough bound, so each centre is tested in user space. A square turned by
      // 45 degrees fills about half of its box, and the other half is rejected here.
      const Point user = inverse.apply({x + 0.5, y + 0.5});
      const double fx = (user.x - rx0) / w, fy = (user.y - ry0) / h;
      if (fx >= 0 && fx < 1 && fy >= 0 && fy < 1) visit(x, y, fx, fy);
    }
  }
}

// How a context's pixels are laid out and what is blended into them.
struct Target {
  bool alpha_only;
  bool first;        // alpha (or the skipped byte) before the colour
  bool keeps_alpha;  // the layout stores alpha
  size_t pixel_bytes;
};

Target TargetOf(BitmapInfo info, bool alpha_only) {
  const auto alpha_info = static_cast<ImageAlphaInfo>(info & kBitmapAlphaInfoMask);
  return {alpha_only,
          alpha_info == ImageAlphaInfo::kPremultipliedFirst ||
              alpha_info == ImageAlphaInfo::kNoneSkipFirst,
          alpha_only || alpha_info == ImageAlphaInfo::kPremultipliedFirst ||
              alpha_info == ImageAlphaInfo::kPremultipliedLast,
          alpha_only ? size_t{1} : size_t{4}};
}

// Blends a premultiplied source pixel, already scaled by the global alpha and the clip mask,
// into the pixel at `p`.
inline void Composite(const Target& t, uint8_t* p, const Pixel& source, BlendMode mode) {
  // An alpha-only pixel is blended as black with that alpha, and only the resulting alpha is
  // stored. This lets every blend mode work on one-byte contexts without code of its own.
  if (t.alpha_only) {
    *p = Blend(source, {0, 0, 0, *p}, mode)[3];
    return;
  }
  uint8_t* colour = t.first ? p + 1 : p;
  uint8_t* a = t.first ? p : p + 3;
  const Pixel dest = {colour[0], colour[1], colour[2], t.keeps_alpha ? *a : uint8_t{255}};
  const Pixel out = Blend(source, dest, mode);
  // Channels are rounded one by one and may end a step above alpha, so they are capped to keep the
  // stored pixel premultiplied. Without stored alpha the colour stands as it is and the spare byte
  // becomes 255.
  for (int i = 0; i < 3; ++i) colour[i] = t.keeps_alpha ? std::min(out[i], out[3]) : out[i];
  *a = t.keeps_alpha ? out[3] : 255;
}

// The image's premultiplied colour at the point (u, v) of its pixel grid (pixel centres at
// whole numbers), interpolated between the four nearest pixels and clamped to its edges.
Pixel SampleBilinear(const RowReader& reader, int iw, int ih, double u, double v) {
  // Positions outside the outermost centres take the edge pixel's colour instead of reading past
  // the image.
  u = std::clamp(u, 0.0, iw - 1.0);
  v = std::clamp(v, 0.0, ih - 1.0);
  const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
  // On the last column or row both neighbours are the same pixel, which makes the interpolation a
  // no-op there.
  const int u1 = std::min(u0 + 1, iw - 1), v1 = std::min(v0 + 1, ih - 1);
  const double fu = u - u0, fv = v - v0;
  const Pixel p00 = reader.Read(u0, v0), p10 = reader.Read(u1, v0);
  const Pixel p01 = reader.Read(u0, v1), p11 = reader.Read(u1, v1);
  Pixel out;
  for (int i = 0; i < 4; ++i) {
    // Mixes along the row first, then between the two rows: values 0 and 200 at fu = 0.25 give 50.
    // Working on premultiplied values keeps the colour of transparent neighbours from bleeding in.
    const double top = p00[i] + (p10[i] - p00[i]) * fu;
    const double bottom = p01[i] + (p11[i] - p01[i]) * fu;
    out[i] = static_cast<uint8_t>(std::lround(top + (bottom - top) * fv));
  }
  return out;
}

}  // namespace

// Numbers not listed fall back to normal drawing, so the remaining blend modes cannot be selected
// through this function.
BlendMode BlendModeFromValue(int32_t value) {
  switch (value) {
  case 1:
    return BlendMode::kMultiply;
  case 16:
    return BlendMode::kClear;
  case 17:
    return BlendMode::kCopy;
  case 18:
    return BlendMode::kSourceIn;
  default:
    return BlendMode::kNormal;
  }
}

void BitmapContext::setAlpha(double alpha) {
  // Infinity and NaN both mean opaque, so the lround calls that use this alpha get a value from 0
  // to 1.
  state_.alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
}

// Moves the origin in user units, so the step passes through the current scale: at a = 2, a shift
// of 5 moves the drawing 10 pixels.
void BitmapContext::translateCTM(double tx, double ty) {
  AffineTransform& m = state_.ctm;
  // Written out rather than through concat so that the axis-aligned case does exactly the
  // arithmetic it always did (pictures must not move by a rounding step).
  if (m.b == 0 && m.c == 0) {
    m.tx += m.a * tx;
    m.ty += m.d * ty;
    return;
  }
  m.tx += m.a * tx + m.c * ty;
  m.ty += m.b * tx + m.d * ty;
}

void BitmapContext::scaleCTM(double sx, double sy) {
  AffineTransform& m = state_.ctm;
  // The translation is left alone, so scaling happens about the current user origin and not about
  // the buffer's corner.
  m.a *= sx, m.b *= sx;
  m.c *= sy, m.d *= sy;
}

void BitmapContext::concatCTM(const AffineTransform& t) {
  // A transform with any member not finite is ignored as a whole; once inside the matrix it would
  // spoil all later drawing.
  if (!std::isfinite(t.a) || !std::isfinite(t.b) || !std::isfinite(t.c) || !std::isfinite(t.d) ||
      !std::isfinite(t.tx) || !std::isfinite(t.ty)) {
    return;
  }
  // The new transform acts first and the existing one after it, so `t` works in the current user
  // space.
  state_.ctm = t.concat(state_.ctm);
}

void BitmapContext::saveGState() {
  // The copy shares the mask with the live state. That works because clipToMask installs a new
  // mask and does not edit the old one.
  saved_.push_back(state_);
}

void BitmapContext::restoreGState() {
  // A restore without a matching save changes nothing.
  if (saved_.empty()) return;
  state_ = saved_.back();
  saved_.pop_back();
}

// Adds one more clip; a pixel must pass all of them, so clips can only narrow the drawing area
// until the state is restored.
void BitmapContext::clipToRoundedRect(Rect rect, double radius) {
  const AffineTransform& m = state_.ctm;
  // Beyond half the shorter side, opposite corners would overlap: a 40 x 10 rectangle has its
  // radius limited to 5.
  const double half_side = std::min(std::abs(rect.size.width), std::abs(rect.size.height)) / 2;
  const double r = std::isfinite(radius) ? std::clamp(radius, 0.0, half_side) : 0.0;
  if (!isAxisAligned()) {
    // The rectangle stays in user space; pixel centres are mapped back into it when tested.
    const std::optional<AffineTransform> inverse = Invert(m);
    RoundedClip clip{std::min(rect.origin.x, rect.origin.x + rect.size.width),
                     std::min(rect.origin.y, rect.origin.y + rect.size.height),
                     std::max(rect.origin.x, rect.origin.x + rect.size.width),
                     std::max(rect.origin.y, rect.origin.y + rect.size.height),
                     r,
                     r,
                     true,
                     inverse.value_or(AffineTransform{})};
    // Without an inverse no pixel centre can be tested, so the clip becomes the empty default and
    // lets nothing through.
    if (!inverse.has_value() || !std::isfinite(clip.x0) || !std::isfinite(clip.x1) ||
        !std::isfinite(clip.y0) || !std::isfinite(clip.y1)) {
      clip = RoundedClip{};
    }
    state_.clips.push_back(clip);
    return;
  }
  // With no rotation the edges are stored in pixels right away, which spares InsideClip a
  // transform per pixel.
  const double ax = m.a * rect.origin.x + m.tx;
  const double bx = m.a * (rect.origin.x + rect.size.width) + m.tx;
  const double ay = m.d * rect.origin.y + m.ty;
  const double by = m.d * (rect.origin.y + rect.size.height) + m.ty;
  // The radii are scaled separately, so uneven scaling gives elliptical corners: radius 5 under
  // scales 2 and 1 becomes 10 by 5.
  RoundedClip clip{std::min(ax, bx),
                   std::min(ay, by),
                   std::max(ax, bx),
                   std::max(ay, by),
                   std::abs(m.a) * r,
                   std::abs(m.d) * r,
                   false,
                   {}};
  // A rectangle that is not finite clips everything away.
  if (!std::isfinite(clip.x0) || !std::isfinite(clip.x1) || !std::isfinite(clip.y0) ||
      !std::isfinite(clip.y1)) {
    clip = RoundedClip{};
  }
  state_.clips.push_back(clip);
}

// Renders the mask image into one coverage byte per context pixel. Pixels outside the rectangle
// stay 0 and are clipped away, so an empty rectangle or a flat transform hides everything. An
// unreadable image answers false and leaves the state as it was.
bool BitmapContext::clipToMask(Rect rect, const Image& mask) {
  RowReader reader;
  if (!reader.Init(mask)) return false;
  auto coverage = std::make_shared<std::vector<uint8_t>>(
      static_cast<size_t>(width_) * static_cast<size_t>(height_), uint8_t{0});
  // A mask with real alpha works by that alpha. One without it works by brightness, white letting
  // everything through and black nothing.
  const bool has_alpha =
      mask.colorSpace() == nullptr || (mask.alphaInfo() != ImageAlphaInfo::kNone &&
                                       mask.alphaInfo() != ImageAlphaInfo::kNoneSkipFirst &&
                                       mask.alphaInfo() != ImageAlphaInfo::kNoneSkipLast);
  int x0, y0, x1, y1;
  if (!isAxisAligned()) {
    if (const std::optional<AffineTransform> inverse = Invert(state_.ctm)) {
      const int iw = mask.width(), ih = mask.height();
      const bool rows_up = origin_ == ContextOrigin::kBottomLeft;
      ForEachCoveredPixel(
          rect, state_.ctm, *inverse, width_, height_, [&](int x, int y, double fx, double fy) {
            // fy lies in [0, 1), so the flipped value can be exactly 1 and would index one row
            // past the end; the clamp below brings it back.
            if (rows_up) fy = 1 - fy;
            const Pixel p = reader.Read(std::clamp(static_cast<int>(fx * iw), 0, iw - 1),
                                        std::clamp(static_cast<int>(fy * ih), 0, ih - 1));
            (*coverage)[static_cast<size_t>(y) * width_ + x] = has_alpha ? p[3] : Grey(p);
          });
    }
  } else if (PixelRect(rect, &x0, &y0, &x1, &y1)) {
    const bool flip_x = state_.ctm.a < 0;
    // An untouched bottom-left context already has d < 0, and its image should stand upright. A
    // flip is therefore due only when the sign differs from what the origin implies.
    const bool flip_y = (state_.ctm.d < 0) != (origin_ == ContextOrigin::kBottomLeft);
    const int iw = mask.width(), ih = mask.height();
    // PixelRect guarantees both are at least 1, so the divisions below are defined.
    const double width = x1 - x0, height = y1 - y0;
    // The loop is limited to the context, but offsets are still measured from the full rectangle;
    // one hanging over the edge shows a part of the mask and does not squeeze it.
    for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
      const double ly = flip_y ? y1 - 1 - y : y - y0;
      const int v = std::clamp(static_cast<int>(ly * ih / height), 0, ih - 1);
      for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
        const double lx = flip_x ? x1 - 1 - x : x - x0;
        const int u = std::clamp(static_cast<int>(lx * iw / width), 0, iw - 1);
        const Pixel p = reader.Read(u, v);
        (*coverage)[static_cast<size_t>(y) * width_ + x] = has_alpha ? p[3] : Grey(p);
      }
    }
  }
  if (state_.mask != nullptr) {
    // Nested masks multiply: two coverages of 128 leave 64. Both arrays have the context's size,
    // so one index serves both.
    for (size_t i = 0; i < coverage->size(); ++i) {
      (*coverage)[i] = Scale((*coverage)[i], (*state_.mask)[i]);
    }
  }
  state_.mask = std::move(coverage);
  return true;
}

// Answers yes or no for the pixel's centre. Partial mask coverage counts as inside, and the
// drawing code scales by it separately.
bool BitmapContext::InsideClip(int x, int y) const {
  if (MaskCoverage(x, y) == 0) return false;
  for (const RoundedClip& c : state_.clips) {
    double px = x + 0.5, py = y + 0.5;
    if (c.turned) {
      // Turned clips were stored in the user space of their time, so the centre goes back through
      // the inverse saved with the clip, not through the current transform.
      const Point user = c.to_clip.apply({px, py});
      px = user.x, py = user.y;
    }
    if (px < c.x0 || px >= c.x1 || py < c.y0 || py >= c.y1) return false;
    if (c.rx <= 0 || c.ry <= 0) continue;
    // How far the centre lies beyond the straight edges, into a corner's square.
    const double dx = std::max({c.x0 + c.rx - px, px - (c.x1 - c.rx), 0.0}) / c.rx;
    const double dy = std::max({c.y0 + c.ry - py, py - (c.y1 - c.ry), 0.0}) / c.ry;
    // Both distances are fractions of the radii, so this is the ellipse test. With a radius of 10
    // at the corner, pixel (0, 0) has 0.95 both ways, and 1.805 > 1 rejects it; pixel (0, 10) has
    // 0.95 and 0 and stays.
    if (dx * dx + dy * dy > 1) return false;
  }
  return true;
}

bool BitmapContext::IsRGB() const {
  return color_space_ != nullptr && color_space_->model() == ColorSpaceModel::kRGB;
}

// Uses only a, d and the translation, so it is right only for an axis-aligned transform. False
// means no pixel is covered or an end is not finite; the results may still reach outside the
// context, and callers must clip them.
bool BitmapContext::PixelRect(Rect rect, int* x0, int* y0, int* x1, int* y1) const {
  return PixelSpan(rect.origin.x, rect.size.width, state_.ctm.a, state_.ctm.tx, x0, x1) &&
         PixelSpan(rect.origin.y, rect.size.height, state_.ctm.d, state_.ctm.ty, y0, y1) &&
         *x1 > *x0 && *y1 > *y0;
}

bool BitmapContext::DrawPixels(int x0, int y0, int x1, int y1, double rx0, double ry0, double rx1,
                               double ry1, bool flip_x, bool flip_y, const Image* image,
                               Pixel fill) {
  // Paints the pixels from (x0, y0) up to (x1, y1), with the image stretched over the rectangle
  // rx0 to ry1; with no image, `fill` is the source. The two rectangles are separate so that the
  // painted part does not affect the scaling.
  RowReader reader;
  if (image != nullptr && !reader.Init(*image)) return false;
  const Target target = TargetOf(bitmap_info_, IsAlphaOnly());
  const int global = static_cast<int>(std::lround(state_.alpha * 255));
  const bool bilinear = state_.interpolation == InterpolationQuality::kMedium ||
                        state_.interpolation == InterpolationQuality::kHigh;
  const double width = rx1 - rx0, height = ry1 - ry0;
  for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    uint8_t* row = data_ + static_cast<size_t>(y) * bytes_per_row_;
    // Offset of the pixel inside the rectangle, counted from the image's first row.
    const double ly = flip_y ? ry1 - 1 - y : y - ry0;
    for (int x = std::max(x0, 0); x < std::min(x1, width_); ++x) {
      if ((!state_.clips.empty() || state_.mask != nullptr) && !InsideClip(x, y)) continue;
      const double lx = flip_x ? rx1 - 1 - x : x - rx0;
      Pixel source = fill;
      if (image != nullptr) {
        const int iw = image->width(), ih = image->height();
        // Adding 0.5 moves to the pixel's centre and subtracting it returns to a grid whose
        // centres are whole numbers. Two image pixels over four give -0.25, 0.25, 0.75 and 1.25,
        // and the outer two are clamped to the edges.
        if (bilinear) {
          // The destination pixel's centre in the image's pixels.
          source = SampleBilinear(reader, iw, ih, (lx + 0.5) * iw / width - 0.5,
                                  (ly + 0.5) * ih / height - 0.5);
        } else {
          // Truncation repeats pixels evenly when enlarging: three image pixels over six give 0,
          // 0, 1, 1, 2, 2.
          const int u = std::clamp(static_cast<int>(lx * iw / width), 0, iw - 1);
          const int v = std::clamp(static_cast<int>(ly * ih / height), 0, ih - 1);
          source = reader.Read(u, v);
        }
      }
      if (global != 255) {
        // All four channels are scaled, because a premultiplied pixel fades by alpha and colour
        // together.
        for (uint8_t& c : source) c = Scale(c, global);
      }
      if (const int cover = MaskCoverage(x, y); cover != 255) {
        for (uint8_t& c : source) c = Scale(c, cover);
      }
      Composite(target, row + static_cast<size_t>(x) * target.pixel_bytes, source,
                state_.blend_mode);
    }
  }
  return true;
}

// The counterpart of DrawPixels for turned or skewed transforms. With `clear` set it zeroes the
// covered pixels and ignores the fill, the global alpha and the blend mode.
bool BitmapContext::DrawTransformed(Rect rect, const Image* image, Pixel fill, bool clear) {
  RowReader reader;
  if (image != nullptr && !reader.Init(*image)) return false;
  const std::optional<AffineTransform> inverse = Invert(state_.ctm);
  // A transform that flattens the plane covers no pixel centre.
  if (!inverse.has_value()) return true;
  const Target target = TargetOf(bitmap_info_, IsAlphaOnly());
  const int global = static_cast<int>(std::lround(state_.alpha * 255));
  // Everything but kNone interpolates here, whereas DrawPixels does so only for kMedium and kHigh.
  const bool nearest = state_.interpolation == InterpolationQuality::kNone;
  const bool clipped = !state_.clips.empty() || state_.mask != nullptr;
  const bool rows_up = origin_ == ContextOrigin::kBottomLeft;
  const int iw = image != nullptr ? image->width() : 0;
  const int ih = image != nullptr ? image->height() : 0;
  ForEachCoveredPixel(rect, state_.ctm, *inverse, width_, height_,
                      [&](int x, int y, double fx, double fy) {
                        if (clipped && !InsideClip(x, y)) return;
                        uint8_t* p = data_ + static_cast<size_t>(y) * bytes_per_row_ +
                                     static_cast<size_t>(x) * target.pixel_bytes;
                        if (clear) {
                          std::memset(p, 0, target.pixel_bytes);
                          return;
                        }
                        Pixel source = fill;
                        if (image != nullptr) {
                          // The image's top row sits at the rectangle's smaller user y, or its
                          // greater one in a bottom-left context (see the header).
                          if (rows_up) fy = 1 - fy;
                          if (nearest) {
                            source = reader.Read(std::clamp(static_cast<int>(fx * iw), 0, iw - 1),
                                                 std::clamp(static_cast<int>(fy * ih), 0, ih - 1));
                          } else {
                            // fx x iw counts from the image's left edge; taking off 0.5 turns it
                            // into the centre-based position that SampleBilinear expects.
                            source = SampleBilinear(reader, iw, ih, fx * iw - 0.5, fy * ih - 0.5);
                          }
                        }
                        if (global != 255) {
                          for (uint8_t& c : source) c = Scale(c, global);
                        }
                        if (const int cover = MaskCoverage(x, y); cover != 255) {
                          for (uint8_t& c : source) c = Scale(c, cover);
                        }
                        Composite(target, p, source, state_.blend_mode);
                      });
  return true;
}

bool BitmapContext::drawImageInRect(Rect rect, const Image& image) {
  if (!IsRGB() && !IsAlphaOnly()) return false;
  // Checked up front so that an unreadable image is reported even when the rectangle covers no
  // pixel; the drawing functions set up readers of their own.
  RowReader reader;
  if (!reader.Init(image)) return false;
  if (!isAxisAligned()) return DrawTransformed(rect, &image, {}, false);
  int x0, y0, x1, y1;
  // Covering no pixel is a success with nothing to do, not a failure.
  if (!PixelRect(rect, &x0, &y0, &x1, &y1)) return true;
  // Which way the image's rows run follows the origin and the sign of the CTM (see the header).
  const bool flip_x = state_.ctm.a < 0;
  const bool flip_y = (state_.ctm.d < 0) != (origin_ == ContextOrigin::kBottomLeft);
  return DrawPixels(x0, y0, x1, y1, x0, y0, x1, y1, flip_x, flip_y, &image, {});
}

bool BitmapContext::fillRect(Rect rect, const Color& color) {
  if (!IsRGB() && !IsAlphaOnly()) return false;
  // Opacity is 1 here because the drawing functions apply the global alpha themselves; passing it
  // in as well would turn 0.5 into 0.25.
  const std::optional<Pixel> fill = PremultipliedFill(color, 1.0);
  if (!fill.has_value()) return false;
  if (!isAxisAligned()) return DrawTransformed(rect, nullptr, *fill, false);
  int x0, y0, x1, y1;
  if (!PixelRect(rect, &x0, &y0, &x1, &y1)) return true;
  return DrawPixels(x0, y0, x1, y1, x0, y0, x1, y1, false, false, nullptr, *fill);
}

// Paints `color` through a mask of one byte per pixel, placed directly at buffer pixels; the
// transform is not used. The mask's rows go down from `row`, or up from it when rows_up is set.
// Modes other than copy are composited as normal.
bool BitmapContext::fillCoverage(int column, int row, bool rows_up, const uint8_t* mask, int width,
                                 int height, int pitch, const Color& color) {
  if (!IsRGB() && !IsAlphaOnly()) return false;
  // This path does not go through DrawPixels, so the global alpha has to be folded into the colour
  // here.
  const std::optional<Pixel> premultiplied = PremultipliedFill(color, state_.alpha);
  if (!premultiplied.has_value()) return false;
  const Pixel& fill = *premultiplied;
  const auto alpha_info = static_cast<ImageAlphaInfo>(bitmap_info_ & kBitmapAlphaInfoMask);
  const bool first = alpha_info == ImageAlphaInfo::kPremultipliedFirst ||
                     alpha_info == ImageAlphaInfo::kNoneSkipFirst;
  const bool keeps_alpha = IsAlphaOnly() || alpha_info == ImageAlphaInfo::kPremultipliedFirst ||
                           alpha_info == ImageAlphaInfo::kPremultipliedLast;
  const size_t pixel_bytes = IsAlphaOnly() ? 1 : 4;
  const bool copy = state_.blend_mode == BlendMode::kCopy;
  const bool clipped = !state_.clips.empty() || state_.mask != nullptr;
  // Cuts the mask to the context's width once, outside the loops. At column -3 it starts with mask
  // column 3; at column 8 of a context 10 wide it stops after two. A mask wholly outside leaves an
  // empty range.
  const int first_column = std::max(0, -column);
  const int end_column = std::min(width, width_ - column);
  for (int mr = 0; mr < height; ++mr) {
    const int y = rows_up ? row - mr : row + mr;
    if (y < 0 || y >= height_) continue;
    uint8_t* out = data_ + static_cast<size_t>(y) * bytes_per_row_;
    // Widened before multiplying so that a large mask's offset does not overflow an int.
    const uint8_t* in = mask + static_cast<ptrdiff_t>(mr) * pitch;
    if (IsAlphaOnly()) {
      // Glyph atlases land here for every glyph they hold: only the alpha is worked out.
      if (!clipped && fill[3] == 255) {
        // An opaque fill blends alike in both modes (the source is the coverage), and zero
        // coverage leaves the pixel as it is: one branch-free pass the compiler vectorises.
        uint8_t* pixels = out + column;
        for (int mc = first_column; mc < end_column; ++mc) {
          const int coverage = in[mc];
          pixels[mc] =
              static_cast<uint8_t>(std::min(255, coverage + Scale(pixels[mc], 255 - coverage)));
        }
        continue;
      }
      for (int mc = first_column; mc < end_column; ++mc) {
        int coverage = in[mc];
        if (coverage == 0) continue;
        if (clipped) {
          if (!InsideClip(column + mc, y)) continue;
          coverage = Scale(coverage, MaskCoverage(column + mc, y));
        }
        // An opaque fill makes the source equal to the coverage, so the rounding step is skipped.
        const int source = fill[3] == 255 ? coverage : Scale(fill[3], coverage);
        // With a fill alpha of 128 at full coverage over 200, copy keeps nothing and stores 128,
        // while normal keeps 127 / 255 of the old value and stores 128 + 100 = 228.
        const int keep = copy ? 255 - coverage : 255 - source;
        uint8_t& p = out[column + mc];
        p = static_cast<uint8_t>(std::min(255, source + Scale(p, keep)));
      }
      continue;
    }
    for (int mc = first_column; mc < end_column; ++mc) {
      int coverage = in[mc];
      // Uncovered pixels are left before any clip test or blend, in copy mode as well: the mask's
      // empty parts do not erase what lies beneath.
      if (coverage == 0) continue;
      if (clipped) {
        if (!InsideClip(column + mc, y)) continue;
        coverage = Scale(coverage, MaskCoverage(column + mc, y));
      }
      Pixel source;
      for (int i = 0; i < 4; ++i) source[i] = Scale(fill[i], coverage);
      uint8_t* p = out + static_cast<size_t>(column + mc) * pixel_bytes;
      uint8_t* colour = first ? p + 1 : p;
      uint8_t* a = first ? p : p + 3;
      const Pixel dest = {colour[0], colour[1], colour[2], keeps_alpha ? *a : uint8_t{255}};
      // Copy replaces the covered share of the pixel; normal keeps what the source lets through.
      const int keep = copy ? 255 - coverage : 255 - source[3];
      Pixel result;
      for (int i = 0; i < 4; ++i) {
        result[i] = static_cast<uint8_t>(std::min(255, source[i] + Scale(dest[i], keep)));
      }
      // The colour is capped by the new alpha, not by the one still in the buffer, which is
      // written last.
      for (int i = 0; i < 3; ++i)
        colour[i] = keeps_alpha ? std::min(result[i], result[3]) : result[i];
      *a = keeps_alpha ? result[3] : 255;
    }
  }
  return true;
}

// Sets the covered pixels to zero bytes whatever the alpha and the blend mode; only the clips and
// the mask limit it.
void BitmapContext::clearRect(Rect rect) {
  if (!isAxisAligned()) {
    DrawTransformed(rect, nullptr, {}, true);
    return;
  }
  int x0, y0, x1, y1;
  if (!PixelRect(rect, &x0, &y0, &x1, &y1)) return;
  const size_t pixel_bytes = IsRGB() ? 4 : 1;
  x0 = std::max(x0, 0), x1 = std::min(x1, width_);
  // A span wholly outside the context would make the difference negative, and as a size_t that is
  // an enormous memset.
  if (x1 <= x0) return;
  for (int y = std::max(y0, 0); y < std::min(y1, height_); ++y) {
    uint8_t* row = data_ + static_cast<size_t>(y) * bytes_per_row_;
    // With nothing to test per pixel, each row is cleared in one call.
    if (state_.clips.empty() && state_.mask == nullptr) {
      std::memset(row + x0 * pixel_bytes, 0, static_cast<size_t>(x1 - x0) * pixel_bytes);
      continue;
    }
    for (int x = x0; x < x1; ++x) {
      // Clearing is all or nothing: a pixel with even slight mask coverage is zeroed completely.
      if (InsideClip(x, y)) std::memset(row + x * pixel_bytes, 0, pixel_bytes);
    }
  }
}

// Gives a snapshot: the bytes are copied, so later drawing does not change the image.
std::shared_ptr<const Image> BitmapContext::createImage() const {
  const int components = color_space_ == nullptr ? 0 : color_space_->numberOfComponents();
  const int bits_per_pixel = color_space_ != nullptr && components == 3 ? 32 : 8;
  // Copies whole rows with their padding, so that bytes_per_row stays valid for the image. A
  // buffer lent by the caller must therefore be readable to the end of its last row, padding
  // included.
  std::string bytes(reinterpret_cast<const char*>(data_),
                    bytes_per_row_ * static_cast<size_t>(height_));
  return Image::create(width_, height_, 8, bits_per_pixel, bytes_per_row_, color_space_,
                       bitmap_info_, foundation::Data::create(std::move(bytes)));
}

}  // namespace platform::coregraphics
