#pragma once

// Image helpers of the kit's interface code: images by name with the host's images first,
// redrawing at another size, tinting (the image's alpha kept, its colour replaced), and images
// that follow the interface style by pairing a light and a dark variant.
//
// Sizes are in points; a drawn image keeps the scale of the image it came from. Drawing fails
// (null) for a zero or negative side and for sides beyond the image contexts' limit.
//
// Thread safety: every function may be called from any thread.

#include <memory>
#include <string_view>

namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

using KVTImagePtr = std::shared_ptr<platform::uikit::Image>;
using KVTColorPtr = std::shared_ptr<const platform::uikit::Color>;

// The image of the host's main bundle, else the kit's own; so a host can replace any of the
// kit's images by shipping one of the same name.
KVTImagePtr KVTImageNamed(std::string_view name);
// The image redrawn at the size, replacing (not blending with) what is there.
KVTImagePtr KVTImageWithSize(const KVTImagePtr& image, double width, double height);
// The image redrawn at the size, then, with a tint, filled with the tint where it has alpha.
KVTImagePtr KVTTintedImageWithSize(const KVTImagePtr& image, const KVTColorPtr& tint, double width,
                                   double height);
// The same at the image's own size; without a tint, a plain copy.
KVTImagePtr KVTTintedImage(const KVTImagePtr& image, const KVTColorPtr& tint);
// Tinted with the tint's light appearance; a dynamic tint also makes the dark variant and
// pairs them.
KVTImagePtr KVTDynamicTintedImageWithSize(const KVTImagePtr& image, const KVTColorPtr& tint,
                                          double width, double height);
KVTImagePtr KVTDynamicTintedImage(const KVTImagePtr& image, const KVTColorPtr& tint);
// Null when either is null; the light image when both are one object; else the light image
// configured for the light style with the dark image registered as its dark variant (or the
// light image as given when either configuration fails).
KVTImagePtr KVTDynamicImage(const KVTImagePtr& light, const KVTImagePtr& dark);
