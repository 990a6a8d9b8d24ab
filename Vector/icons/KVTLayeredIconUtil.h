#pragma once

// KVTLayeredIconUtil: turns the layers of a style icon into one bitmap. Layers are recoloured
// (highlight), tinted (a colour filter with a blend mode), padded, stretched as nine-patches,
// given label text inside a nine-patch background and stacked centred on each other; layers
// not yet downloaded are fetched through the server resource manager, which composes the icon
// once all of them are there. The icon caches of both back ends call it; it keeps no state.
//
// Bitmaps are premultiplied 8-bit RGBA (bytes R, G, B, A), sizes in pixels of the images'
// bitmaps. Each result keeps the scale and orientation of its source image, except the filter,
// which draws at the main screen's scale.
//
// Bad input never reads or writes past a buffer: an image without a bitmap, an invalid
// nine-patch border, stretch sizes that do not match the nine-patch's regions one for one, a
// negative stretch size and a result over kMaxSide pixels a side all give null (the per-layer
// arrays may be shorter than the image list: missing entries mean no highlight, no filter,
// multiply and no padding).
//
// Thread safety: stateless; every method may be called from any thread. Composition blocks of
// fetches run on the resource manager's queues; completions on the queue the caller names.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"
#include "platform/uikit/string_drawing.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class KVTServerResourceSource;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTServerResource;

namespace kvtcore::model {
class TextStyle;
}  // namespace kvtcore::model

namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace vuvizar::labeler {
class PlacedIcon;
class StretchedNinePatch;
}  // namespace vuvizar::labeler

// Pairs (output coordinate, source coordinate), non-decreasing in both: a piecewise-linear map
// from output to source coordinates.
using KVTInterpolationMap = std::vector<std::pair<int32_t, int32_t>>;

// The map that stretches the regions [start, end) of a source axis to the given sizes (one per
// region, in order); empty without regions.
KVTInterpolationMap
createInterpolationFunction(const std::vector<std::pair<int32_t, int32_t>>& regions,
                            const std::vector<int32_t>& stretchSizes, int32_t sourceLength);
// The map's value at x: clamped to the first and last source coordinates outside its range,
// linear in between (single precision). 0 for an empty map.
float evaluatePiecewiseLinearFunction(const KVTInterpolationMap& map, float x);

// The size of the text's bounding rectangle laid out with no bound, not rounded.
platform::coregraphics::Size KVTTextBound(std::string_view text,
                                          const platform::uikit::TextAttributes& attributes);

class KVTLayeredIconUtil {
 public:
  using ImagePtr = std::shared_ptr<platform::uikit::Image>;
  using Images = std::vector<ImagePtr>;
  using ResourceCallback = std::function<void(std::shared_ptr<KVTServerResource>)>;

  // Results larger than this on either side are refused.
  static constexpr int kMaxSide = 16384;
  // The blend mode of filters that name none: multiply.
  static constexpr int32_t kDefaultFilterBlendMode = 1;

  // The images stacked centred on a canvas of even sides, the first at the bottom; null for no
  // images, the one image itself for one.
  static ImagePtr compositeIconLayers(const Images& images);
  // filterIconImage with the multiply blend mode.
  static ImagePtr filterIconImage(const ImagePtr& image, uint32_t colorARGB);
  // The image, then the colour (alpha included) blended over it where the image covers; the
  // image itself for the no-filter colour.
  static ImagePtr filterIconImage(const ImagePtr& image, uint32_t colorARGB, int32_t blendMode);
  // Every pixel with some alpha takes the RGB colour premultiplied by its alpha; with
  // `preserveBlackAndWhite` pure white and pure black stay. The image itself for the
  // no-highlight colour.
  static ImagePtr highlightIconImage(const ImagePtr& image, uint32_t colorRGB,
                                     bool preserveBlackAndWhite);
  // The image on a transparent canvas grown by the insets; the image itself for zero insets or
  // any inset below 0 or above 1024.
  static ImagePtr padIconImage(const ImagePtr& image, const platform::uikit::EdgeInsets& insets);

  // The nine-patch image stretched around the text's own bounding size, with the text drawn in
  // its content region when `drawText` is set.
  static ImagePtr imageForText(std::string_view text,
                               const platform::uikit::TextAttributes& fontAttributes, bool drawText,
                               bool adjustAspect, const ImagePtr& ninePatchImage);
  // The same around `textContentSize`.
  static ImagePtr imageForText(std::string_view text,
                               const platform::uikit::TextAttributes& fontAttributes,
                               platform::coregraphics::Size textContentSize, bool drawText,
                               bool adjustAspect, const ImagePtr& ninePatchImage);
  // The nine-patch stretched so that each region takes the given size; an axis whose size list
  // is empty keeps its size.
  static ImagePtr
  ninePatchImage(const ImagePtr& image,
                 const vuvizar::labeler::StretchedNinePatch& stretchedNinePatchSizes);
  // A label icon: each nine-patch layer highlighted and filtered, stretched around the text set
  // in the style's font; the text drawn on the last layer.
  static ImagePtr imageForText(std::string_view text, const kvtcore::model::TextStyle& textStyle,
                               float textScale, float iconScale, bool adjustAspect,
                               const Images& ninePatchLayers,
                               const std::vector<uint32_t>& highlightColors,
                               const std::vector<uint32_t>& filterColors);
  // Each layer highlighted, filtered and stretched by the placed icon's entry of the same index
  // (none, or a missing entry: unstretched), then composited.
  static ImagePtr ninePatchLayers(const Images& images,
                                  const std::vector<uint32_t>& highlightColors,
                                  const std::vector<uint32_t>& filterColors,
                                  const vuvizar::labeler::PlacedIcon* ninePatchIconProto);
  // Each layer highlighted, filtered with its blend mode and padded, then composited.
  static ImagePtr compositeIconLayers(const Images& images,
                                      const std::vector<uint32_t>& highlightColors,
                                      const std::vector<uint32_t>& filterColors,
                                      const std::vector<int32_t>& filterBlendModes,
                                      const std::vector<platform::uikit::EdgeInsets>& iconPaddings);

  // The composited icon of `resourceKey` now, or null. A fresh image cached under the key is
  // answered at once; layers that still need downloading start one layered request (the key
  // joins `outPendingURLs`, the completion later gets the composed resource on
  // `callbackQueue`); otherwise the icon is composed at once from the layers' own images.
  // `textStyle` and `ninePatchIconProto` may be null.
  static ImagePtr fetchLayeredIcon(const KVTModelStyleIcon& icon, std::string_view text,
                                   const KVTModelStyle* textStyle, float textScale,
                                   const std::string& resourceKey,
                                   KVTServerResourceSource* resourceManager,
                                   std::unordered_set<std::string>* outPendingURLs,
                                   std::shared_ptr<platform::dispatch::Queue> callbackQueue,
                                   ResourceCallback completionCallback,
                                   const vuvizar::labeler::PlacedIcon* ninePatchIconProto);
};
