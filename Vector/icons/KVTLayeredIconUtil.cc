/*
 * Builds one icon image from a stack of layer images: each layer can be recoloured, padded,
 * stretched as a nine-patch or wrapped around text, and the results are centred over one another
 * on a shared canvas. fetchLayeredIcon picks the route, returning a cached image, asking the
 * resource manager for missing layers, or composing at once. Most steps draw into a fresh Bitmap
 * and wrap a copy of its pixels as a new image, so input images are left unmodified. A step that
 * cannot produce its layer returns null, and the final compositing leaves null layers out.
 * Colours, blend modes, paddings and stretch sizes travel in lists indexed like the layers, and a
 * list that is too short means the default for the remaining layers.
 */
#include "Vector/icons/KVTLayeredIconUtil.h"

#include "Vector/base/kvt_color_conversions.h"
#include "Vector/base/label_font.h"
#include "image/util_graphics_ninepatch/ninepatch.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/text_style.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTServerResourceManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace kvt_layered_icon_util {

namespace cg = platform::coregraphics;
namespace ui = platform::uikit;
using ImagePtr = KVTLayeredIconUtil::ImagePtr;

// The nine-patch reader lets strips grow only by multiples of this, as icon artwork expects.
constexpr int kNinePatchGranularity = 4;

// Premultiplied RGBA pixels (bytes R, G, B, A in memory), row-major from the top row.
struct Bitmap {
  int width = 0;
  int height = 0;
  // Holds width * height entries with no padding between rows, so pixel (x, y) is at y * width +
  // x. Code that wraps this buffer relies on a row being exactly width * 4 bytes.
  std::vector<uint32_t> pixels;
};

// Takes 64 bits so that a side summed from several lengths can be tested before it is narrowed to
// int. Zero is rejected too, so an accepted bitmap has at least one pixel.
bool SideFits(int64_t side) {
  return side >= 1 && side <= KVTLayeredIconUtil::kMaxSide;
}

// A context drawing into the bitmap's pixels; bottom-left is Core Graphics' own origin, which
// the compositing steps place their images in.
std::unique_ptr<cg::BitmapContext> ContextOver(Bitmap& bitmap, cg::ContextOrigin origin) {
  // The context writes straight into the bitmap's vector and does not own it, so the vector must
  // outlive the context and must not be resized while the context is in use.
  return cg::BitmapContext::create(
      bitmap.pixels.data(), bitmap.width, bitmap.height, 8, static_cast<size_t>(bitmap.width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      origin);
}

// Checks both sides before the casts and the multiplication, so neither can overflow. The pixels
// start at 0, which is fully transparent in premultiplied RGBA; compositing and padding rely on
// that for the areas they never draw on.
std::optional<Bitmap> NewBitmap(int64_t width, int64_t height) {
  if (!SideFits(width) || !SideFits(height)) return std::nullopt;
  Bitmap bitmap;
  bitmap.width = static_cast<int>(width);
  bitmap.height = static_cast<int>(height);
  bitmap.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return bitmap;
}

// The image's pixels, unscaled; none for an image without a bitmap, one too large, or one in
// a layout that cannot be read.
std::optional<Bitmap> DrawToBitmap(const ImagePtr& image) {
  // Callers depend on this test: they hand over a possibly null image and only dereference it
  // after seeing a bitmap come back.
  if (image == nullptr || image->CGImage() == nullptr) return std::nullopt;
  const cg::Image& source = *image->CGImage();
  std::optional<Bitmap> bitmap = NewBitmap(source.width(), source.height());
  if (!bitmap) return std::nullopt;
  auto context = ContextOver(*bitmap, cg::ContextOrigin::kTopLeft);
  if (context == nullptr) return std::nullopt;
  // Copy mode stores the source pixels with their alpha as they are, instead of blending them with
  // what is on the canvas.
  context->setBlendMode(cg::BlendMode::kCopy);
  if (!context->drawImage(source)) return std::nullopt;
  return bitmap;
}

// Copies the pixels into the image's own data, so the bitmap may be changed or destroyed
// afterwards. The format given here must match the one in ContextOver, or the channels would be
// read in the wrong order.
ImagePtr ImageFromBitmap(const Bitmap& bitmap, double scale, ui::ImageOrientation orientation) {
  std::string bytes(reinterpret_cast<const char*>(bitmap.pixels.data()),
                    bitmap.pixels.size() * sizeof(uint32_t));
  auto cg_image = cg::Image::create(
      bitmap.width, bitmap.height, 8, 32, static_cast<size_t>(bitmap.width) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
      platform::foundation::Data::create(std::move(bytes)));
  if (cg_image == nullptr) return nullptr;
  return ui::Image::imageWithCGImage(std::move(cg_image), scale, orientation);
}

// Lets a per-layer list be shorter than the layer list: with 3 layers and 1 colour, layers 1 and 2
// get the fallback.
template <typename T>
T EntryOr(const std::vector<T>& values, size_t i, T fallback) {
  return i < values.size() ? values[i] : fallback;
}

// Per-axis stretch sizes of one layer; empty lists leave the axis as it is.
struct StretchSizes {
  std::vector<int32_t> horizontal;
  std::vector<int32_t> vertical;
};

std::vector<StretchSizes> StretchSizesOfPlacedIcon(const vuvizar::labeler::PlacedIcon& icon) {
  std::vector<StretchSizes> entries;
  entries.reserve(static_cast<size_t>(icon.layers_size()));
  for (const vuvizar::labeler::PlacedIcon_IconLayer& layer : icon.layers()) {
    StretchSizes sizes;
    if (layer.has_stretched_nine_patch()) {
      const vuvizar::labeler::StretchedNinePatch& stretch = layer.stretched_nine_patch();
      for (int32_t size : stretch.horizontal_stretched_sizes()) sizes.horizontal.push_back(size);
      for (int32_t size : stretch.vertical_stretched_sizes()) sizes.vertical.push_back(size);
    }
    // Pushed even when the layer has no stretch data, so that entry i still belongs to layer i of
    // the proto.
    entries.push_back(std::move(sizes));
  }
  return entries;
}

// Turns (start, length) strips into half-open (start, end) regions, the form
// createInterpolationFunction takes: a strip (4, 2) becomes (4, 6).
std::vector<std::pair<int32_t, int32_t>>
Regions(const std::vector<util_graphics_ninepatch::Strip>& strips) {
  std::vector<std::pair<int32_t, int32_t>> regions;
  regions.reserve(strips.size());
  for (const auto& [start, length] : strips) regions.emplace_back(start, start + length);
  return regions;
}

// For each output coordinate, the source coordinate it samples; none when the sizes do not
// match the regions one for one, a size is negative or the axis would not fit.
std::optional<std::vector<int32_t>>
AxisSamples(const std::vector<util_graphics_ninepatch::Strip>& strips,
            const std::vector<int32_t>& sizes, int32_t source_length) {
  // With a source of 10, one strip (4, 2) and size 6, the output length is 10 + 6 - 2 = 14. Output
  // 2 samples source 2, output 7 falls halfway into the stretched region and samples 5, and output
  // 12 samples 8. Coordinates outside the strips are only shifted, never scaled.
  std::vector<int32_t> samples;
  if (sizes.empty()) {
    samples.resize(static_cast<size_t>(source_length));
    for (int32_t i = 0; i < source_length; ++i) samples[static_cast<size_t>(i)] = i;
    return samples;
  }
  if (sizes.size() != strips.size()) return std::nullopt;
  // Summed in 64 bits because sizes come from outside and several large ones could overflow 32
  // bits before SideFits sees the total.
  int64_t length = source_length;
  for (size_t i = 0; i < sizes.size(); ++i) {
    if (sizes[i] < 0) return std::nullopt;
    length += int64_t{sizes[i]} - strips[i].second;
  }
  if (!SideFits(length)) return std::nullopt;
  const KVTInterpolationMap map =
      createInterpolationFunction(Regions(strips), sizes, source_length);
  samples.resize(static_cast<size_t>(length));
  for (int64_t c = 0; c < length; ++c) {
    const auto source =
        static_cast<int32_t>(evaluatePiecewiseLinearFunction(map, static_cast<float>(c)));
    // The cast drops the fraction, so sampling picks one source pixel and never mixes two. The
    // clamp keeps the index inside the source, since StretchNinePatch uses it without a further
    // check.
    samples[static_cast<size_t>(c)] = std::clamp(source, 0, source_length - 1);
  }
  return samples;
}

// Builds one table of source coordinates per axis, then fills output pixel (r, c) from source
// pixel (rows[r], columns[c]). The result keeps the scale and orientation of the input. Sizes that
// do not fit the patch give null without an error report; only an image that cannot be read as a
// nine-patch is reported.
ImagePtr StretchNinePatch(const ImagePtr& image, const StretchSizes& sizes) {
  std::optional<Bitmap> bitmap = DrawToBitmap(image);
  std::unique_ptr<util_graphics_ninepatch::Ninepatch> ninepatch;
  if (bitmap) {
    ninepatch = util_graphics_ninepatch::NewNinepatchFromImage(
        bitmap->pixels.data(), bitmap->width, bitmap->height, kNinePatchGranularity);
  }
  // Covers both an unreadable image and a bitmap that is no valid nine-patch. Past this point
  // image is known to be non-null.
  if (ninepatch == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Invalid ninepatch data for icon");
    return nullptr;
  }
  const int32_t source_width = ninepatch->get_width();
  const int32_t source_height = ninepatch->get_height();
  const auto columns = AxisSamples(ninepatch->horizontal_strips(), sizes.horizontal, source_width);
  const auto rows = AxisSamples(ninepatch->vertical_strips(), sizes.vertical, source_height);
  if (!columns || !rows) return nullptr;
  std::optional<Bitmap> out =
      NewBitmap(static_cast<int64_t>(columns->size()), static_cast<int64_t>(rows->size()));
  if (!out) return nullptr;
  const std::vector<uint32_t>& source = ninepatch->pixels();
  for (size_t r = 0; r < rows->size(); ++r) {
    const uint32_t* source_row = source.data() + static_cast<size_t>((*rows)[r]) * source_width;
    uint32_t* out_row = out->pixels.data() + r * columns->size();
    for (size_t c = 0; c < columns->size(); ++c) out_row[c] = source_row[(*columns)[c]];
  }
  return ImageFromBitmap(*out, image->scale(), image->imageOrientation());
}

// Recolours each layer before stretching it, then composites. A layer that fails any step ends up
// null in the list and is left out of the result, while the others are still drawn. A layer
// without a stretch entry gets empty sizes and keeps its natural size.
ImagePtr NinePatchLayers(const KVTLayeredIconUtil::Images& images,
                         const std::vector<uint32_t>& highlight_colors,
                         const std::vector<uint32_t>& filter_colors,
                         const std::vector<StretchSizes>& stretches) {
  KVTLayeredIconUtil::Images stretched;
  stretched.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    ImagePtr layer = KVTLayeredIconUtil::highlightIconImage(
        images[i], EntryOr(highlight_colors, i, kKVTModelStyleIconLayer_NoHighlight), true);
    layer = KVTLayeredIconUtil::filterIconImage(
        layer, EntryOr(filter_colors, i, kKVTModelStyleIconLayer_NoFilter));
    stretched.push_back(StretchNinePatch(layer, EntryOr(stretches, i, StretchSizes{})));
  }
  return KVTLayeredIconUtil::compositeIconLayers(stretched);
}

// The bits are tested in order and the first match wins, so 0x03 gives bold and the italic bit has
// no effect. Other bits alone give the regular face.
kvtcore::vector::LabelFontType FontTypeForAttributes(int32_t attributes) {
  if (attributes & 0x01) return kvtcore::vector::kLabelFontBold;
  if (attributes & 0x02) return kvtcore::vector::kLabelFontItalic;
  if (attributes & 0x10) return kvtcore::vector::kLabelFontLight;
  if (attributes & 0x20) return kvtcore::vector::kLabelFontMedium;
  return kvtcore::vector::kLabelFontRegular;
}

int32_t ContentLength(double length) {
  // Written as a negated comparison so that NaN also yields 0, along with zero and negative
  // lengths. The cap is applied before the cast because converting an out-of-range double to an
  // integer is undefined.
  if (!(length > 0)) return 0;
  return static_cast<int32_t>(std::min(length, double{KVTLayeredIconUtil::kMaxSide}));
}

}  // namespace kvt_layered_icon_util

// Returns (stretched, source) coordinate pairs in ascending order, to be joined by straight lines.
// Regions must be sorted and must not overlap. For the region (4, 6) stretched to 6 in a source of
// 10, the points are (0, 0), (4, 4), (10, 6) and (14, 10): slope 1 outside the region, slope 1/3
// inside.
KVTInterpolationMap
createInterpolationFunction(const std::vector<std::pair<int32_t, int32_t>>& regions,
                            const std::vector<int32_t>& stretchSizes, int32_t sourceLength) {
  KVTInterpolationMap map;
  if (regions.empty()) return map;
  // A first region that starts at 0 supplies the (0, 0) point itself, so adding it here would
  // duplicate it.
  if (regions.front().first >= 1) map.emplace_back(0, 0);
  int64_t offset = 0;
  // Sizes past the last region have no region to apply to.
  const size_t count = std::min(regions.size(), stretchSizes.size());
  for (size_t i = 0; i < count; ++i) {
    const auto [start, end] = regions[i];
    map.emplace_back(static_cast<int32_t>(start + offset), start);
    map.emplace_back(static_cast<int32_t>(start + offset + stretchSizes[i]), end);
    // The offset is the total growth of the regions so far, negative if they shrank. It shifts
    // everything to their right: a region of 2 stretched to 6 moves later points by 4.
    offset += int64_t{stretchSizes[i]} - (end - start);
  }
  if (regions.back().second < sourceLength) {
    map.emplace_back(static_cast<int32_t>(sourceLength + offset), sourceLength);
  }
  return map;
}

// Outside the range of the map the value is held at the nearest end point instead of being
// extrapolated. An empty map gives 0 for every x.
float evaluatePiecewiseLinearFunction(const KVTInterpolationMap& map, float x) {
  if (map.empty()) return 0;
  if (x <= static_cast<float>(map.front().first)) return static_cast<float>(map.front().second);
  if (x >= static_cast<float>(map.back().first)) return static_cast<float>(map.back().second);
  for (size_t i = 0; i + 1 < map.size(); ++i) {
    const float x0 = static_cast<float>(map[i].first), x1 = static_cast<float>(map[i + 1].first);
    // Both ends are included, so an x shared by two segments is resolved by the earlier one.
    if (x0 <= x && x <= x1) {
      const float y0 = static_cast<float>(map[i].second);
      const float y1 = static_cast<float>(map[i + 1].second);
      // A segment of no width (a region stretched to 0) maps to its start.
      if (x1 == x0) return y0;
      return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    }
  }
  // With a sorted map only a NaN x gets here, as it fails every comparison above.
  return static_cast<float>(map.back().second);
}

platform::coregraphics::Size KVTTextBound(std::string_view text,
                                          const platform::uikit::TextAttributes& attributes) {
  return platform::uikit::BoundingSizeOfText(text, attributes);
}

// Centres the layers by pixel size and draws them in list order, so later ones cover earlier ones.
// A single usable layer is returned as the same image object, without redrawing. Scale and
// orientation come from the first usable layer.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::compositeIconLayers(const Images& images) {
  Images drawable;
  for (const ImagePtr& image : images) {
    if (image != nullptr && image->CGImage() != nullptr) drawable.push_back(image);
  }
  if (drawable.empty()) return nullptr;
  if (drawable.size() == 1) return drawable.front();
  int64_t half_width = 0, half_height = 0;
  for (const ImagePtr& image : drawable) {
    // Rounding each half up and doubling it makes the canvas sides even and at least as large as
    // the largest layer: widths 5 and 8 give halves 3 and 4, so a canvas of 8.
    half_width = std::max<int64_t>(half_width, (image->CGImage()->width() + 1) / 2);
    half_height = std::max<int64_t>(half_height, (image->CGImage()->height() + 1) / 2);
  }
  std::optional<kvt_layered_icon_util::Bitmap> canvas =
      kvt_layered_icon_util::NewBitmap(2 * half_width, 2 * half_height);
  if (!canvas) return nullptr;
  auto context = kvt_layered_icon_util::ContextOver(
      *canvas, platform::coregraphics::ContextOrigin::kBottomLeft);
  if (context == nullptr) return nullptr;
  for (const ImagePtr& image : drawable) {
    const platform::coregraphics::Image& layer = *image->CGImage();
    // Flooring keeps layers on whole pixels, so they are not blurred by resampling. A layer of 5
    // on a canvas of 8 starts at 1, leaving 1 pixel on the left and 2 on the right.
    const double x = std::floor((canvas->width - layer.width()) / 2.0);
    const double y = std::floor((canvas->height - layer.height()) / 2.0);
    context->drawImageInRect({{x, y}, {double(layer.width()), double(layer.height())}}, layer);
  }
  return kvt_layered_icon_util::ImageFromBitmap(*canvas, drawable.front()->scale(),
                                                drawable.front()->imageOrientation());
}

KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::filterIconImage(const ImagePtr& image,
                                                                 uint32_t colorARGB) {
  return filterIconImage(image, colorARGB, kDefaultFilterBlendMode);
}

// Draws the image, then fills the colour over it with the given blend mode, limited by the image
// as a mask. The new image takes its scale from the renderer and not from the input.
KVTLayeredIconUtil::ImagePtr
KVTLayeredIconUtil::filterIconImage(const ImagePtr& image, uint32_t colorARGB, int32_t blendMode) {
  if (colorARGB == kKVTModelStyleIconLayer_NoFilter) return image;
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  const platform::coregraphics::Image& source = *image->CGImage();
  const double width = source.width(), height = source.height();
  // The pixel size taken as points, at the screen's scale.
  auto renderer = platform::uikit::GraphicsImageContext::begin({width, height}, false, 0);
  if (renderer == nullptr) return nullptr;
  platform::coregraphics::BitmapContext& context = renderer->context();
  const platform::coregraphics::Rect rect{{0, 0}, {width, height}};
  // This has to come before the blend mode and the clip are set: the image must be drawn normally,
  // as it is the backdrop the colour is blended with.
  context.drawImageInRect(rect, source);
  // The mask must cover the image where it was just drawn; in this user space an image and a
  // mask drawn into one rectangle land on the same pixels, so no flip goes between them.
  context.setBlendMode(platform::coregraphics::BlendModeFromValue(blendMode));
  context.clipToMask(rect, source);
  context.fillRect(rect, *KVTColorWithARGB(colorARGB)->CGColor());
  return renderer->imageFromCurrentImageContext();
}

// Replaces the colour of each visible pixel but keeps its alpha, so the shape and soft edges
// remain. The top byte of colorRGB is ignored. With preserveBlackAndWhite, pure black and opaque
// white pixels are left alone.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::highlightIconImage(const ImagePtr& image,
                                                                    uint32_t colorRGB,
                                                                    bool preserveBlackAndWhite) {
  if (colorRGB == kKVTModelStyleIconLayer_NoHighlight) return image;
  std::optional<kvt_layered_icon_util::Bitmap> bitmap = kvt_layered_icon_util::DrawToBitmap(image);
  if (!bitmap) return nullptr;
  const unsigned red = (colorRGB >> 16) & 0xFF, green = (colorRGB >> 8) & 0xFF;
  const unsigned blue = colorRGB & 0xFF;
  for (uint32_t& pixel : bitmap->pixels) {
    uint8_t* p = reinterpret_cast<uint8_t*>(&pixel);
    const unsigned a = p[3];
    if (a == 0) continue;
    // The components are premultiplied, so 255 can only occur at full alpha: half-transparent
    // white is stored as 128, 128, 128 and gets recoloured. Black is 0 at any alpha, so
    // translucent black is kept.
    if (preserveBlackAndWhite && p[0] == p[1] && p[1] == p[2] && (p[0] == 255 || p[0] == 0)) {
      continue;
    }
    // Scaling by alpha keeps the pixel premultiplied: a red of 200 at alpha 128 is stored as 200 *
    // 128 / 255 = 100.
    p[0] = static_cast<uint8_t>(red * a / 255);
    p[1] = static_cast<uint8_t>(green * a / 255);
    p[2] = static_cast<uint8_t>(blue * a / 255);
  }
  return kvt_layered_icon_util::ImageFromBitmap(*bitmap, image->scale(), image->imageOrientation());
}

// Adds transparent margins, counted in pixels whatever the image's scale. Insets of 2 top, 3 left,
// 4 bottom and 5 right around a 20 by 20 image give a canvas 28 wide and 26 high.
KVTLayeredIconUtil::ImagePtr
KVTLayeredIconUtil::padIconImage(const ImagePtr& image, const platform::uikit::EdgeInsets& insets) {
  if (insets == platform::uikit::kEdgeInsetsZero) return image;
  for (double inset : {insets.top, insets.left, insets.bottom, insets.right}) {
    // An inset that is negative, above 1024 or NaN drops the padding altogether and keeps the
    // layer, rather than failing it. Testing this first also keeps the integer casts below in
    // range.
    if (!(inset >= 0 && inset <= 1024)) return image;
  }
  if (image == nullptr || image->CGImage() == nullptr) return nullptr;
  const platform::coregraphics::Image& source = *image->CGImage();
  std::optional<kvt_layered_icon_util::Bitmap> canvas = kvt_layered_icon_util::NewBitmap(
      static_cast<int64_t>(insets.left) + static_cast<int64_t>(insets.right) + source.width(),
      static_cast<int64_t>(insets.top) + static_cast<int64_t>(insets.bottom) + source.height());
  if (!canvas) return nullptr;
  auto context = kvt_layered_icon_util::ContextOver(
      *canvas, platform::coregraphics::ContextOrigin::kBottomLeft);
  if (context == nullptr) return nullptr;
  // The origin is at the bottom left, so the vertical offset is the bottom inset, not the top one.
  context->drawImageInRect(
      {{insets.left, insets.bottom}, {double(source.width()), double(source.height())}}, source);
  return kvt_layered_icon_util::ImageFromBitmap(*canvas, image->scale(), image->imageOrientation());
}

KVTLayeredIconUtil::ImagePtr
KVTLayeredIconUtil::imageForText(std::string_view text,
                                 const platform::uikit::TextAttributes& fontAttributes,
                                 bool drawText, bool adjustAspect, const ImagePtr& ninePatchImage) {
  return imageForText(text, fontAttributes, KVTTextBound(text, fontAttributes), drawText,
                      adjustAspect, ninePatchImage);
}

// Stretches the nine-patch until its content region holds a text of the given size, and draws the
// text there if drawText is set. An unreadable patch is reported and gives null.
KVTLayeredIconUtil::ImagePtr
KVTLayeredIconUtil::imageForText(std::string_view text,
                                 const platform::uikit::TextAttributes& fontAttributes,
                                 platform::coregraphics::Size textContentSize, bool drawText,
                                 bool adjustAspect, const ImagePtr& ninePatchImage) {
  std::optional<kvt_layered_icon_util::Bitmap> source =
      kvt_layered_icon_util::DrawToBitmap(ninePatchImage);
  std::unique_ptr<util_graphics_ninepatch::Ninepatch> ninepatch;
  if (source) {
    ninepatch = util_graphics_ninepatch::NewNinepatchFromImage(
        source->pixels.data(), source->width, source->height,
        kvt_layered_icon_util::kNinePatchGranularity);
  }
  if (ninepatch == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "Invalid ninepatch data for icon: %@", text);
    return nullptr;
  }
  int32_t content_width = kvt_layered_icon_util::ContentLength(textContentSize.width);
  const int32_t content_height = kvt_layered_icon_util::ContentLength(textContentSize.height);
  int width = 0, height = 0;
  ninepatch->CalculateStretchedDimensions(content_width, content_height, &width, &height);
  // If the stretched patch is narrower in proportion than its source, the content is widened once;
  // the ratio is not checked again. Content narrower than it is tall becomes square, 8 by 14
  // turning into 14 by 14. Otherwise the width of the text with an added space is used.
  if (adjustAspect && height > 0 &&
      static_cast<float>(width) / static_cast<float>(height) <
          static_cast<float>(source->width) / static_cast<float>(source->height)) {
    if (content_width < content_height) {
      content_width = content_height;
    } else {
      content_width = kvt_layered_icon_util::ContentLength(
          KVTTextBound(std::string(text) + " ", fontAttributes).width);
    }
    ninepatch->CalculateStretchedDimensions(content_width, content_height, &width, &height);
  }
  std::optional<kvt_layered_icon_util::Bitmap> out =
      kvt_layered_icon_util::NewBitmap(width, height);
  if (!out) return nullptr;
  // Render writes into a buffer sized from width and height, so it must get the same content
  // lengths as the last CalculateStretchedDimensions call. Changing them in between would make the
  // two disagree.
  ninepatch->Render(content_width, content_height, out->pixels.data());
  if (!text.empty() && drawText) {
    int left = 0, top = 0, right = 0, bottom = 0;
    ninepatch->CalculateContentRegion(content_width, content_height, &left, &top, &right, &bottom);
    auto context = kvt_layered_icon_util::ContextOver(
        *out, platform::coregraphics::ContextOrigin::kBottomLeft);
    // Without a context the stretched patch is still returned, just without its text.
    if (context != nullptr) {
      // Text is set top-down, as the interface kit draws it.
      context->translateCTM(0, height);
      context->scaleCTM(1, -1);
      // Centres the text vertically in the content region, rounded to whole pixels: with top 4,
      // bottom 25 and a text height of 14, the spare 7 gives ceil(3.5) = 4, so y is 8.
      const double y = top + std::ceil(((bottom - top) - content_height) * 0.5);
      platform::uikit::DrawTextInRect(
          text, fontAttributes, {{double(left), y}, {double(right - left), double(content_height)}},
          context.get());
    }
  }
  return kvt_layered_icon_util::ImageFromBitmap(*out, ninePatchImage->scale(),
                                                ninePatchImage->imageOrientation());
}

// An axis with no sizes keeps its length. Otherwise there must be one size per stretchable region
// on that axis, or the result is null.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::ninePatchImage(
    const ImagePtr& image, const vuvizar::labeler::StretchedNinePatch& stretchedNinePatchSizes) {
  kvt_layered_icon_util::StretchSizes sizes;
  for (int32_t size : stretchedNinePatchSizes.horizontal_stretched_sizes()) {
    sizes.horizontal.push_back(size);
  }
  for (int32_t size : stretchedNinePatchSizes.vertical_stretched_sizes()) {
    sizes.vertical.push_back(size);
  }
  return kvt_layered_icon_util::StretchNinePatch(image, sizes);
}

// Wraps a whole stack of nine-patch layers around one text. The text is measured once and every
// layer is stretched for that same size, so the layers fit together when they are centred over one
// another.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::imageForText(
    std::string_view text, const kvtcore::model::TextStyle& textStyle, float textScale,
    float iconScale, bool adjustAspect, const Images& ninePatchLayers,
    const std::vector<uint32_t>& highlightColors, const std::vector<uint32_t>& filterColors) {
  // Multiplied in double and narrowed once at the end: a text scale of 1.5, a style size of 12 and
  // an icon scale of 2 give a 36 point font.
  const auto size =
      static_cast<float>(static_cast<double>(textScale) * static_cast<double>(textStyle.size()) *
                         static_cast<double>(iconScale));
  platform::uikit::TextAttributes attributes;
  attributes.font = kvtcore::vector::GetUIFontForLabelFont(
      kvt_layered_icon_util::FontTypeForAttributes(textStyle.attributes()), size);
  attributes.foregroundColor = KVTColorWithARGB(textStyle.color());
  attributes.alignment = platform::uikit::TextAlignment::kCenter;
  const platform::coregraphics::Size content = KVTTextBound(text, attributes);
  Images layers;
  layers.reserve(ninePatchLayers.size());
  for (size_t i = 0; i < ninePatchLayers.size(); ++i) {
    ImagePtr layer = highlightIconImage(
        ninePatchLayers[i],
        kvt_layered_icon_util::EntryOr(highlightColors, i, kKVTModelStyleIconLayer_NoHighlight),
        true);
    layer = filterIconImage(
        layer, kvt_layered_icon_util::EntryOr(filterColors, i, kKVTModelStyleIconLayer_NoFilter));
    if (layer == nullptr) continue;
    // Only the last layer draws the text. It is composited on top, so text drawn on a lower layer
    // could be covered.
    layers.push_back(imageForText(text, attributes, content, i + 1 == ninePatchLayers.size(),
                                  adjustAspect, layer));
  }
  return compositeIconLayers(layers);
}

// A null proto leaves every layer at its natural size; the colours are still applied.
KVTLayeredIconUtil::ImagePtr
KVTLayeredIconUtil::ninePatchLayers(const Images& images,
                                    const std::vector<uint32_t>& highlightColors,
                                    const std::vector<uint32_t>& filterColors,
                                    const vuvizar::labeler::PlacedIcon* ninePatchIconProto) {
  return kvt_layered_icon_util::NinePatchLayers(
      images, highlightColors, filterColors,
      ninePatchIconProto != nullptr
          ? kvt_layered_icon_util::StretchSizesOfPlacedIcon(*ninePatchIconProto)
          : std::vector<kvt_layered_icon_util::StretchSizes>{});
}

// Applies highlight, filter and padding to each layer in that order, then centres the results.
// Because of the centring, padding moves the artwork by half the difference: 4 pixels added only
// at the top lower it by 2 when the canvas is as tall as the padded layer.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::compositeIconLayers(
    const Images& images, const std::vector<uint32_t>& highlightColors,
    const std::vector<uint32_t>& filterColors, const std::vector<int32_t>& filterBlendModes,
    const std::vector<platform::uikit::EdgeInsets>& iconPaddings) {
  Images layers;
  layers.reserve(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    ImagePtr layer = highlightIconImage(
        images[i],
        kvt_layered_icon_util::EntryOr(highlightColors, i, kKVTModelStyleIconLayer_NoHighlight),
        true);
    layer = filterIconImage(
        layer, kvt_layered_icon_util::EntryOr(filterColors, i, kKVTModelStyleIconLayer_NoFilter),
        kvt_layered_icon_util::EntryOr(filterBlendModes, i, kDefaultFilterBlendMode));
    layers.push_back(padIconImage(
        layer, kvt_layered_icon_util::EntryOr(iconPaddings, i, platform::uikit::kEdgeInsetsZero)));
  }
  return compositeIconLayers(layers);
}

// Returns the image if it can be had now. It returns null after starting a request, and
// completionCallback then receives the resource; the callback is not used when an image is
// returned directly.
KVTLayeredIconUtil::ImagePtr KVTLayeredIconUtil::fetchLayeredIcon(
    const KVTModelStyleIcon& icon, std::string_view text, const KVTModelStyle* textStyle,
    float textScale, const std::string& resourceKey, KVTServerResourceSource* resourceManager,
    std::unordered_set<std::string>* outPendingURLs,
    std::shared_ptr<platform::dispatch::Queue> callbackQueue, ResourceCallback completionCallback,
    const vuvizar::labeler::PlacedIcon* ninePatchIconProto) {
  bool needsFetch = false;
  if (ImagePtr cached = KVTCachedImageForResourceKey(resourceKey, resourceManager, &needsFetch)) {
    return cached;
  }
  std::vector<std::string> urls;
  for (const auto& layer : icon.layers()) {
    // Only layers that have no image of their own but do name a URL need a download.
    if (layer->image() == nullptr && !layer->URLString().empty())
      urls.push_back(layer->URLString());
  }
  // The block may run later on another queue: it owns copies of everything it reads.
  std::optional<std::vector<kvt_layered_icon_util::StretchSizes>> stretches;
  // Unset differs from empty here: any proto, even one without layers, selects the nine-patch
  // route in the block below.
  if (ninePatchIconProto != nullptr)
    stretches = kvt_layered_icon_util::StretchSizesOfPlacedIcon(*ninePatchIconProto);
  auto composite =
      [layers = icon.layers(), text = std::string(text),
       style = textStyle != nullptr ? textStyle->textStyle() : kvtcore::model::TextStyle(),
       textScale, iconScale = icon.scaleDownFactor(), stretches = std::move(stretches)](
          const std::map<std::string, ImagePtr>& downloaded) -> ImagePtr {
    Images images;
    std::vector<uint32_t> highlights, filters;
    std::vector<int32_t> blend_modes;
    std::vector<platform::uikit::EdgeInsets> paddings;
    for (const auto& layer : layers) {
      ImagePtr image = layer->image();
      if (image == nullptr) {
        const auto it = downloaded.find(layer->URLString());
        if (it != downloaded.end()) image = it->second;
      }
      // A layer still without an image is skipped before anything is pushed, so the lists below
      // stay the same length and index i describes one layer in all of them.
      if (image == nullptr) continue;
      images.push_back(std::move(image));
      highlights.push_back(layer->highlightColorRGB());
      filters.push_back(layer->colorFilterARGB());
      blend_modes.push_back(layer->filterBlendMode());
      const KVTModelStyleIconPadding& p = layer->iconPadding();
      paddings.push_back({p.top, p.left, p.bottom, p.right});
    }
    if (images.empty()) return nullptr;
    // Stretch data takes precedence over text, and text over plain compositing. Only the plain
    // route uses the blend modes and paddings; the other two filter with the default blend mode.
    if (stretches)
      return kvt_layered_icon_util::NinePatchLayers(images, highlights, filters, *stretches);
    if (!text.empty()) {
      return imageForText(text, style, textScale, static_cast<float>(iconScale), textScale > 1,
                          images, highlights, filters);
    }
    return compositeIconLayers(images, highlights, filters, blend_modes, paddings);
  };
  // When nothing has to be fetched, the icon is composed at once from the images the layers
  // already hold.
  if (!urls.empty() && needsFetch) {
    // Without a manager nothing can arrive, and an icon short of layers must not stand in.
    if (resourceManager == nullptr) return nullptr;
    // The set receives the key of the whole icon, not the URLs of its layers. When there is no
    // manager, it is left as it was.
    if (outPendingURLs != nullptr) outPendingURLs->insert(resourceKey);
    resourceManager->requestLayeredResourceWithKey(
        resourceKey, urls, std::move(composite), std::move(callbackQueue),
        [completionCallback =
             std::move(completionCallback)](std::shared_ptr<KVTServerResource> resource) {
          if (completionCallback) completionCallback(std::move(resource));
        });
    return nullptr;
  }
  // The empty map means no downloads, so layers without an image of their own are left out, and
  // null is returned if none has one.
  return composite({});
}
