/*
 * Builds map icons as stacks of layers, each holding a URL or an in-memory image, from direct
 * arguments, inline icon styles, compact style indices or placed icons. The unpacking paths turn
 * their source into layers, pick up the first usable scale on the way and end in
 * iconStyleWithIconLayers, which bounds that scale and chooses the factory. Equality and hash of
 * icons and layers take the same fields, while a layer's identifier names its picture by URL or by
 * content. The content hash is worked out on first request and then kept in the layer.
 */
#include "model/style/KVTModelStyleIcon.h"

#include "corelib/strings/cord.h"
#include "model/geometry/string_printf.h"
#include "model/style/KVTCompactStyleComponentResolver.h"
#include "platform/commoncrypto/digest.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/uikit/image.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace kvt_model_style_icon_internal {

// Lower-case hexadecimal of a digest.
std::string Hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(length * 2, '0');
  // High nibble first, so byte 0x3C becomes "3c". A 32-byte SHA-256 digest gives 64 characters.
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xF];
  }
  return out;
}

// The SHA-256 of the image's PNG form; for a pixel layout PNG cannot hold, of its size and raw
// pixels, which is as stable for equal image data.
std::optional<std::string> ImageHash(const platform::uikit::Image& image) {
  const std::shared_ptr<const platform::coregraphics::Image>& cg = image.CGImage();
  // Without a bitmap behind the image there is nothing to hash, and the layer ends up with no
  // identifier.
  if (cg == nullptr) return std::nullopt;
  if (std::shared_ptr<platform::foundation::Data> png =
          platform::coregraphics::CreatePNGDataWithImage(*cg)) {
    const auto digest = platform::commoncrypto::SHA256(png->bytes(), png->length());
    return Hex(digest.data(), digest.size());
  }
  if (cg->data() == nullptr) return std::nullopt;
  // The dimensions and row stride go in front of the pixels because the bytes alone do not fix the
  // shape: a 2x8 and a 4x4 image can hold identical bytes, yet "2x8:" and "4x4:" keep their hashes
  // apart.
  std::string raw = kvtcore::utils::kvtutils::StringPrintf("%dx%d:%zu:", cg->width(), cg->height(), cg->bytesPerRow());
  raw.append(cg->data()->view());
  const auto digest = platform::commoncrypto::SHA256(raw.data(), raw.size());
  return Hex(digest.data(), digest.size());
}

// How well this scatters bits is up to the standard library, which may return the value unchanged.
// Results are fit for in-process tables only and must not be stored or compared across builds.
uint64_t Mix(uint64_t value) {
  return std::hash<uint64_t>{}(value);
}

// A side the style does not set counts as 0.
KVTModelStyleIconPadding PaddingOfIconStyle(const KVTx_LQVCIconStyle& style) {
  KVTModelStyleIconPadding padding;
  padding.top = style.hasIconPaddingTop() ? style.iconPaddingTop() : 0;
  padding.left = style.hasIconPaddingLeft() ? style.iconPaddingLeft() : 0;
  padding.bottom = style.hasIconPaddingBottom() ? style.iconPaddingBottom() : 0;
  padding.right = style.hasIconPaddingRight() ? style.iconPaddingRight() : 0;
  return padding;
}

}  // namespace kvt_model_style_icon_internal

namespace icon_internal = kvt_model_style_icon_internal;

// --- Layers ---

KVTModelStyleIconLayer::KVTModelStyleIconLayer(Private, std::string url, ImagePtr image,
                                               uint32_t url_data_binding_key,
                                               uint32_t highlight_color_rgb,
                                               uint32_t highlight_color_data_binding_key,
                                               uint32_t color_filter_argb,
                                               int32_t filter_blend_mode,
                                               KVTModelStyleIconPadding padding)
    : url_(std::move(url)),
      image_(std::move(image)),
      url_data_binding_key_(url_data_binding_key),
      highlight_color_rgb_(highlight_color_rgb),
      highlight_color_data_binding_key_(highlight_color_data_binding_key),
      color_filter_argb_(color_filter_argb),
      filter_blend_mode_(filter_blend_mode),
      padding_(padding) {}

// Leaves the image null, so identifier() answers with the URL, or with nothing when that is empty.
std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::initWithURLString(
    std::string_view url, uint32_t url_data_binding_key, uint32_t highlight_color_rgb,
    uint32_t highlight_color_data_binding_key, uint32_t color_filter_argb,
    int32_t filter_blend_mode, KVTModelStyleIconPadding padding) {
  return std::make_shared<KVTModelStyleIconLayer>(
      Private{}, std::string(url), nullptr, url_data_binding_key, highlight_color_rgb,
      highlight_color_data_binding_key, color_filter_argb, filter_blend_mode, padding);
}

// Leaves the URL empty, which is what makes identifier() fall through to the image's content hash.
std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::initWithImage(
    ImagePtr image, uint32_t url_data_binding_key, uint32_t highlight_color_rgb,
    uint32_t highlight_color_data_binding_key, uint32_t color_filter_argb,
    int32_t filter_blend_mode, KVTModelStyleIconPadding padding) {
  return std::make_shared<KVTModelStyleIconLayer>(
      Private{}, std::string(), std::move(image), url_data_binding_key, highlight_color_rgb,
      highlight_color_data_binding_key, color_filter_argb, filter_blend_mode, padding);
}

std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::initWithURLString(
    std::string_view url, uint32_t url_data_binding_key, uint32_t highlight_color_rgb,
    uint32_t highlight_color_data_binding_key, uint32_t color_filter_argb,
    KVTModelStyleIconPadding padding) {
  // The literal 1 is the blend mode used wherever the caller names none; the icon factories below
  // pass the same value.
  return initWithURLString(url, url_data_binding_key, highlight_color_rgb,
                           highlight_color_data_binding_key, color_filter_argb, 1, padding);
}

std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::initWithImage(
    ImagePtr image, uint32_t highlight_color_rgb, uint32_t color_filter_argb,
    KVTModelStyleIconPadding padding) {
  return initWithImage(std::move(image), 0, highlight_color_rgb, 0, color_filter_argb, 1, padding);
}

std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::init() {
  return initWithURLString("", 0, 0, 0, 0, 0, {});
}

// Reads one icon style. With a null resolver the URL is taken as it stands, even if the style
// carries a prefix index.
std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::unpackedLayerWithIconStyle(
    const KVTx_LQVCIconStyle& style, const KVTCompactStyleComponentResolver* resolver) {
  const uint32_t highlight =
      style.hasHighlightColorRgb() ? style.highlightColorRgb() : kKVTModelStyleIconLayer_NoHighlight;
  const uint32_t filter = style.hasColorFilterArgb() ? style.colorFilterArgb() : 0;
  std::string url(style.iconURL());
  if (resolver != nullptr && style.hasIconURLPrefixIndex()) {
    const auto completed = resolver->URL(
        url, static_cast<uint64_t>(static_cast<int64_t>(style.iconURLPrefixIndex())));
    // A prefix that cannot be resolved clears the URL altogether instead of leaving the bare
    // suffix, which would look like a complete address to later code.
    url = completed.value_or(std::string());
  }
  const uint32_t url_key = style.hasIconURLDataBindingKey() ? style.iconURLDataBindingKey() : 0;
  const uint32_t highlight_key =
      style.hasHighlightColorRgbDataBindingKey() ? style.highlightColorRgbDataBindingKey() : 0;
  return initWithURLString(url, url_key, highlight, highlight_key, filter,
                           icon_internal::PaddingOfIconStyle(style));
}

// Embedded image data takes precedence over a URL. When the data is present but does not decode,
// the URL is not consulted, and the layer comes out with neither image nor URL but keeps its
// colours and padding.
std::shared_ptr<KVTModelStyleIconLayer> KVTModelStyleIconLayer::unpackedIconWithPlacedIconLayer(
    const vuvizar::labeler::PlacedIcon_IconLayer& layer) {
  const uint32_t highlight =
      layer.has_highlight_color_rgb() ? layer.highlight_color_rgb() : kKVTModelStyleIconLayer_NoHighlight;
  const uint32_t filter = layer.has_color_filter_argb() ? layer.color_filter_argb() : 0;
  KVTModelStyleIconPadding padding;
  padding.top = layer.padding_top();
  padding.bottom = layer.padding_bottom();
  padding.left = layer.padding_left();
  padding.right = layer.padding_right();
  std::string url;
  if (layer.has_description()) {
    const vuvizar::labeler::IconLayerDescription& description = layer.description();
    if (description.has_icon_layer_data()) {
      std::string bytes;
      CopyCordToString(description.icon_layer_data(), &bytes);
      if (ImagePtr image = platform::uikit::Image::imageWithData(
              bytes, 1, platform::uikit::Image::kMaxIconSide)) {
        return initWithImage(std::move(image), highlight, filter, padding);
      }
    } else if (description.has_icon_layer_url()) {
      url = description.icon_layer_url();
    }
  }
  return initWithURLString(url, 0, highlight, 0, filter, padding);
}

// A stable name for the layer's picture: the URL if there is one, else a hash of the image's
// content. Two layers with separately decoded copies of one picture can share an identifier while
// isEqual tells them apart.
std::optional<std::string> KVTModelStyleIconLayer::identifier() const {
  if (!url_.empty()) return url_;
  if (image_ == nullptr) return std::nullopt;
  // The method is const and layers are shared, so the once flag lets concurrent callers wait for a
  // single computation, which may encode a whole PNG. An empty result is kept too and not tried
  // again.
  KVTx_corex::call_once(image_hash_once_,
                        [&] { image_data_hash_ = icon_internal::ImageHash(*image_); });
  return image_data_hash_;
}

// Images are compared by pointer, not by pixels, which keeps this cheap. The two data binding keys
// take no part; hash() leaves them out as well, and any field added here must be weighed there
// too.
bool KVTModelStyleIconLayer::isEqual(const KVTModelStyleIconLayer& other) const {
  if (this == &other) return true;
  return color_filter_argb_ == other.color_filter_argb_ &&
         filter_blend_mode_ == other.filter_blend_mode_ &&
         highlight_color_rgb_ == other.highlight_color_rgb_ && padding_ == other.padding_ &&
         image_ == other.image_ && url_ == other.url_;
}

uint64_t KVTModelStyleIconLayer::hash() const {
  uint64_t padding_hash = 0;
  for (double d : {padding_.top, padding_.left, padding_.bottom, padding_.right}) {
    // Folds -0.0 into 0.0 before taking the bits. The two compare equal but differ in the sign
    // bit, so without this step equal paddings could hash differently. The factor 31 makes the
    // order of the sides count: top 1, left 2 differs from top 2, left 1.
    padding_hash = padding_hash * 31 + std::bit_cast<uint64_t>(d == 0 ? 0.0 : d);
  }
  return icon_internal::Mix(color_filter_argb_) ^
         icon_internal::Mix(static_cast<uint64_t>(static_cast<int64_t>(filter_blend_mode_))) ^
         icon_internal::Mix(highlight_color_rgb_) ^ icon_internal::Mix(padding_hash) ^
         std::hash<const void*>{}(image_.get()) ^ std::hash<std::string>{}(url_);
}

std::string KVTModelStyleIconLayer::description() const {
  std::string text = "url:" + url_;
  // Colours appear only when in effect, as six hex digits for the highlight and eight for the
  // filter, which includes alpha.
  if (hasHighlightColor()) text += kvtcore::utils::kvtutils::StringPrintf(" highlightRGB:%06x", highlight_color_rgb_);
  if (hasColorFilter()) text += kvtcore::utils::kvtutils::StringPrintf(" filterARGB:%08x", color_filter_argb_);
  return text;
}

// --- Icons ---

KVTModelStyleIcon::KVTModelStyleIcon(Private, Layers layers, uint8_t scale_down_factor)
    : scale_down_factor_(scale_down_factor <= 1 ? 1 : scale_down_factor),
      icon_scale_factor_(1.0f / static_cast<float>(scale_down_factor_)),
      layers_(std::move(layers)) {}

// Takes the layers as given. The constructor raises a factor of 0 to 1, so the reciprocal is
// always finite: 0 and 1 both give a scale of 1.0, and 4 gives 0.25.
std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::initWithLayers(Layers layers,
                                                                     uint8_t scale_down_factor) {
  return std::make_shared<KVTModelStyleIcon>(Private{}, std::move(layers), scale_down_factor);
}

std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::initWithURLString(std::string_view url,
                                                                        uint8_t scale_down_factor) {
  return initWithLayers({KVTModelStyleIconLayer::initWithURLString(
                            url, 0, kKVTModelStyleIconLayer_NoHighlight, 0, 0, 1, {})},
                        scale_down_factor);
}

std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::initWithImage(
    KVTModelStyleIconLayer::ImagePtr image, uint8_t scale_down_factor) {
  return initWithLayers({KVTModelStyleIconLayer::initWithImage(
                            std::move(image), 0, kKVTModelStyleIconLayer_NoHighlight, 0, 0, 1, {})},
                        scale_down_factor);
}

// The common end of the unpacking paths. The layer pointers must not be null, since a lone layer
// is dereferenced here and the rest are by later calls.
std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::iconStyleWithIconLayers(
    const Layers& layers, int32_t scale_down_factor) {
  // Clamping has to come before the narrowing: 256 cast directly to uint8_t would wrap to 0,
  // whereas here it becomes 255. A factor of 0, which the callers pass when no layer gave a scale,
  // becomes 1.
  const auto factor = static_cast<uint8_t>(std::clamp(scale_down_factor, 1, 255));
  if (layers.size() == 1) {
    const KVTModelStyleIconLayer& layer = *layers[0];
    // A single layer with no highlight, filter or image is rebuilt from its URL and the factor
    // alone; the other cases keep the layer objects passed in.
    if (layer.highlightColorRGB() == kKVTModelStyleIconLayer_NoHighlight &&
        layer.colorFilterARGB() == 0 && layer.image() == nullptr) {
      return initWithURLString(layer.URLString(), factor);
    }
  }
  return initWithLayers(layers, factor);
}

// For styles carried inline; the pointers must not be null and are only read during the call.
std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::unpackedIconWithIconStyles(
    const std::vector<const KVTx_LQVCIconStyle*>& styles) {
  Layers layers;
  layers.reserve(styles.size());
  int32_t factor = 0;
  for (const KVTx_LQVCIconStyle* style : styles) {
    // One scale serves the whole icon, and the first non-zero one wins: layers with scales unset,
    // 0, 2 and 4 give 2.
    if (factor == 0 && style->hasIconScale() && style->iconScale() != 0) factor = style->iconScale();
    layers.push_back(KVTModelStyleIconLayer::unpackedLayerWithIconStyle(*style, nullptr));
  }
  return iconStyleWithIconLayers(layers, factor);
}

// Produces one layer per index, in the same order, so positions in the result match those in the
// index array even where an index has no style.
KVTModelStyleIcon::Layers KVTModelStyleIcon::iconLayersForCompactIndexArray(
    const ZRCScalarArray<int32_t>& indices, const KVTCompactStyleComponentResolver& resolver,
    int32_t* scale_down_factor) {
  Layers layers;
  layers.reserve(indices.count());
  int32_t factor = 0;
  for (uint64_t i = 0; i < indices.count(); ++i) {
    const int32_t index = indices.valueAtIndex(i);
    // Widening through int64_t keeps the sign, so an index of -1 turns into the largest uint64_t
    // value and not into a small number that might hit a real entry.
    ZRCRef<KVTx_LQVCIconStyle> style =
        resolver.parsedIconAtIndex(static_cast<uint64_t>(static_cast<int64_t>(index)));
    // An index the resolver cannot answer stands for an empty icon style.
    if (!style) style = KVTx_LQVCIconStyle::create();
    if (factor == 0 && style->hasIconScale() && style->iconScale() != 0) factor = style->iconScale();
    layers.push_back(KVTModelStyleIconLayer::unpackedLayerWithIconStyle(*style, &resolver));
  }
  // Reports the raw scale, 0 if no layer had one; bounding it is left to iconStyleWithIconLayers.
  // Callers that need only the layers may pass null.
  if (scale_down_factor != nullptr) *scale_down_factor = factor;
  return layers;
}

std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::unpackedIconWithIconStyleIndices(
    const ZRCScalarArray<int32_t>& indices, const KVTCompactStyleComponentResolver& resolver) {
  int32_t factor = 0;
  Layers layers = iconLayersForCompactIndexArray(indices, resolver, &factor);
  return iconStyleWithIconLayers(layers, factor);
}

std::shared_ptr<KVTModelStyleIcon> KVTModelStyleIcon::unpackedIconWithPlacedIcon(
    const vuvizar::labeler::PlacedIcon& icon) {
  Layers layers;
  layers.reserve(static_cast<size_t>(icon.layers_size()));
  int32_t factor = 0;
  for (const vuvizar::labeler::PlacedIcon_IconLayer& layer : icon.layers()) {
    // A scale that converts to 0, such as 0.5, leaves the factor at 0, so the next layer is asked.
    // A negative one ends the search and is later clamped to 1.
    if (factor == 0 && layer.has_icon_scale()) {
      // Saturating, as every float-to-integer conversion of the model.
      const float scale = layer.icon_scale();
      // The self-comparison is false only for NaN, which counts as no scale. The limits are tested
      // before the cast because converting a float outside the int32_t range is undefined
      // behaviour; 2147483647.0f itself rounds up to 2147483648, hence >= and not >.
      factor = !(scale == scale) ? 0
               : scale >= 2147483647.0f ? 2147483647
               : scale <= -2147483648.0f ? INT32_MIN
                                          : static_cast<int32_t>(scale);
    }
    layers.push_back(KVTModelStyleIconLayer::unpackedIconWithPlacedIconLayer(layer));
  }
  return iconStyleWithIconLayers(layers, factor);
}

// True when the picture cannot be used as it is: several layers have to be stacked, or a single
// one has to be recoloured. An icon without layers also answers true, and this early return keeps
// layers_[0] from being read on an empty list. Padding is not considered.
bool KVTModelStyleIcon::needsComposition() const {
  if (layers_.size() != 1) return true;
  return layers_[0]->hasHighlightColor() || layers_[0]->hasColorFilter();
}

bool KVTModelStyleIcon::isEqual(const KVTModelStyleIcon& other) const {
  if (this == &other) return true;
  if (icon_scale_factor_ != other.icon_scale_factor_ || layers_.size() != other.layers_.size() ||
      scale_down_factor_ != other.scale_down_factor_) {
    return false;
  }
  // Layers are compared pairwise by position, so the same layers in another order make a different
  // icon. The size check above keeps the index valid for both lists.
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (!layers_[i]->isEqual(*other.layers_[i])) return false;
  }
  return true;
}

uint64_t KVTModelStyleIcon::hash() const {
  // Starting from the count and multiplying by 31 at each step makes the hash depend on layer
  // order, in line with isEqual.
  uint64_t layer_hash = layers_.size();
  for (const auto& layer : layers_) layer_hash = layer_hash * 31 + layer->hash();
  return icon_internal::Mix(std::bit_cast<uint32_t>(icon_scale_factor_)) ^ layer_hash ^
         icon_internal::Mix(scale_down_factor_);
}

std::string KVTModelStyleIcon::description() const {
  std::string layers;
  // The separator closes one bracket and opens the next, the outer pair coming from the format
  // below: two layers print as [(url:a), (url:b)], and none as [()].
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (i > 0) layers += "), (";
    layers += layers_[i]->description();
  }
  return kvtcore::utils::kvtutils::StringPrintf("KVTModelStyleIcon %p: layers:[(%s)] scaleDown:%u",
                      static_cast<const void*>(this), layers.c_str(),
                      static_cast<unsigned>(scale_down_factor_));
}

// Compares icons that may be absent: two nulls are equal, and a null never equals an icon. The
// pointer test comes first so that the both-null case is settled before the null check.
bool KVTModelStyleIconsEqual(const KVTModelStyleIcon* a, const KVTModelStyleIcon* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->isEqual(*b);
}
