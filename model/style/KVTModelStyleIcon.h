#pragma once

// The image of a label or of a text box: a stack of layers composed into one image, each with
// its own URL or ready image, an optional tint (highlight) and colour filter, and padding,
// plus a scale-down factor shared by the stack. Built from the icon styles of the tile schema
// (inline, or by index through a compact style table) and from the placed icons the label
// engine returns.
//
// Immutable values: copying hands out the same object, and every member may be called from
// any thread. The one thing computed late is an image layer's identifier (the SHA-256 of the
// image's PNG form), made once on first request and then published for every thread.

#include "corelib/base/call_once.h"
#include "platform_messages/zrc_object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTCompactStyleComponentResolver;
class KVTx_LQVCIconStyle;
template <typename Element>
class ZRCScalarArray;

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace vuvizar::labeler {
class PlacedIcon;
class PlacedIcon_IconLayer;
}  // namespace vuvizar::labeler

inline constexpr uint32_t kKVTModelStyleIconLayer_NoHighlight = 0xFF000000;
inline constexpr uint32_t kKVTModelStyleIconLayer_NoFilter = 0;
inline constexpr uint32_t kKVTModelStyleIconLayer_NoDataBindingKey = 0;

// Top, left, bottom, right.
struct KVTModelStyleIconPadding {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const KVTModelStyleIconPadding&) const = default;
};

class KVTModelStyleIconLayer {
  struct Private {};

 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;

  static std::shared_ptr<KVTModelStyleIconLayer>
  initWithURLString(std::string_view url, uint32_t url_data_binding_key,
                    uint32_t highlight_color_rgb, uint32_t highlight_color_data_binding_key,
                    uint32_t color_filter_argb, int32_t filter_blend_mode,
                    KVTModelStyleIconPadding padding);
  static std::shared_ptr<KVTModelStyleIconLayer>
  initWithImage(ImagePtr image, uint32_t url_data_binding_key, uint32_t highlight_color_rgb,
                uint32_t highlight_color_data_binding_key, uint32_t color_filter_argb,
                int32_t filter_blend_mode, KVTModelStyleIconPadding padding);
  // The short forms: blend mode 1 (and for the image, data-binding keys 0).
  static std::shared_ptr<KVTModelStyleIconLayer>
  initWithURLString(std::string_view url, uint32_t url_data_binding_key,
                    uint32_t highlight_color_rgb, uint32_t highlight_color_data_binding_key,
                    uint32_t color_filter_argb, KVTModelStyleIconPadding padding);
  static std::shared_ptr<KVTModelStyleIconLayer> initWithImage(ImagePtr image,
                                                               uint32_t highlight_color_rgb,
                                                               uint32_t color_filter_argb,
                                                               KVTModelStyleIconPadding padding);
  // Every field zero or empty.
  static std::shared_ptr<KVTModelStyleIconLayer> init();

  // The layer of an icon style; with a resolver, a URL naming a prefix index is completed.
  static std::shared_ptr<KVTModelStyleIconLayer>
  unpackedLayerWithIconStyle(const KVTx_LQVCIconStyle& style,
                             const KVTCompactStyleComponentResolver* resolver);
  // The layer of a placed icon's layer: an image layer when it carries image bytes that
  // decode, otherwise a URL layer (empty URL without one).
  static std::shared_ptr<KVTModelStyleIconLayer>
  unpackedIconWithPlacedIconLayer(const vuvizar::labeler::PlacedIcon_IconLayer& layer);

  KVTModelStyleIconLayer(Private, std::string url, ImagePtr image, uint32_t url_data_binding_key,
                         uint32_t highlight_color_rgb, uint32_t highlight_color_data_binding_key,
                         uint32_t color_filter_argb, int32_t filter_blend_mode,
                         KVTModelStyleIconPadding padding);

  uint32_t urlDataBindingKey() const { return url_data_binding_key_; }
  uint32_t highlightColorRGB() const { return highlight_color_rgb_; }
  uint32_t highlightColorDataBindingKey() const { return highlight_color_data_binding_key_; }
  uint32_t colorFilterARGB() const { return color_filter_argb_; }
  int32_t filterBlendMode() const { return filter_blend_mode_; }
  const std::string& URLString() const { return url_; }
  const ImagePtr& image() const { return image_; }
  const KVTModelStyleIconPadding& iconPadding() const { return padding_; }
  bool hasHighlightColor() const { return highlight_color_rgb_ != kKVTModelStyleIconLayer_NoHighlight; }
  bool hasColorFilter() const { return color_filter_argb_ != kKVTModelStyleIconLayer_NoFilter; }

  // The URL when there is one; else, for an image, the lower-case hex SHA-256 of its PNG form;
  // else none. Caches key layer images by it.
  std::optional<std::string> identifier() const;

  // Filter, blend mode, highlight, padding, image (by identity) and URL (empty equals none);
  // the data-binding keys take no part.
  bool isEqual(const KVTModelStyleIconLayer& other) const;
  uint64_t hash() const;
  std::string description() const;

 private:
  const std::string url_;
  const ImagePtr image_;
  const uint32_t url_data_binding_key_;
  const uint32_t highlight_color_rgb_;
  const uint32_t highlight_color_data_binding_key_;
  const uint32_t color_filter_argb_;
  const int32_t filter_blend_mode_;
  const KVTModelStyleIconPadding padding_;
  // Ours, not the standard library's: its whole handshake is instrumented, so the thread
  // sanitizer sees the hash published to the threads that read it later.
  mutable KVTx_corex::once_flag image_hash_once_;
  mutable std::optional<std::string> image_data_hash_;
};

class KVTModelStyleIcon {
  struct Private {};

 public:
  using Layers = std::vector<std::shared_ptr<KVTModelStyleIconLayer>>;

  // A factor of 0 or 1 gives 1.
  static std::shared_ptr<KVTModelStyleIcon> initWithLayers(Layers layers, uint8_t scale_down_factor);
  static std::shared_ptr<KVTModelStyleIcon> initWithURLString(std::string_view url,
                                                              uint8_t scale_down_factor);
  static std::shared_ptr<KVTModelStyleIcon> initWithImage(KVTModelStyleIconLayer::ImagePtr image,
                                                          uint8_t scale_down_factor);

  // The factor clamped to 1-255; one plain URL layer (no highlight, filter or image) is made
  // anew from its URL alone.
  static std::shared_ptr<KVTModelStyleIcon> iconStyleWithIconLayers(const Layers& layers,
                                                                    int32_t scale_down_factor);
  static std::shared_ptr<KVTModelStyleIcon>
  unpackedIconWithIconStyles(const std::vector<const KVTx_LQVCIconStyle*>& styles);
  static Layers iconLayersForCompactIndexArray(const ZRCScalarArray<int32_t>& indices,
                                               const KVTCompactStyleComponentResolver& resolver,
                                               int32_t* scale_down_factor);
  static std::shared_ptr<KVTModelStyleIcon>
  unpackedIconWithIconStyleIndices(const ZRCScalarArray<int32_t>& indices,
                                   const KVTCompactStyleComponentResolver& resolver);
  static std::shared_ptr<KVTModelStyleIcon>
  unpackedIconWithPlacedIcon(const vuvizar::labeler::PlacedIcon& icon);

  KVTModelStyleIcon(Private, Layers layers, uint8_t scale_down_factor);

  uint8_t scaleDownFactor() const { return scale_down_factor_; }
  float iconScaleFactor() const { return icon_scale_factor_; }
  const Layers& layers() const { return layers_; }
  // Other than one layer, or one layer with a highlight or a colour filter.
  bool needsComposition() const;

  bool isEqual(const KVTModelStyleIcon& other) const;
  uint64_t hash() const;
  std::string description() const;

 private:
  const uint8_t scale_down_factor_;
  const float icon_scale_factor_;
  const Layers layers_;
};

// Equal icons or both none.
bool KVTModelStyleIconsEqual(const KVTModelStyleIcon* a, const KVTModelStyleIcon* b);
