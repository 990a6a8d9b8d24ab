#pragma once

// The my-location dot on Metal: its accuracy circle (vertex and index buffers of its own, the
// simple uniform-colour blend pipeline) and its sprites' elements in the Metal icon texture
// cache, at the screen's scale.

#include "Vector/my_location/accuracy_circle.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <memory>
#include <string>

class KVTEntityResources;

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

class TextureAtlasElement;

// The circle in `fill` and `outline` colours; without `resources` (may be null) or their Metal
// resources its entities hold no buffers and draw nothing.
AccuracyCircle MakeMetalAccuracyCircle(const std::shared_ptr<KVTEntityResources>& resources,
                                       renderer::KVTPassID pass, const AccuracyCircleRgba& fill,
                                       const AccuracyCircleRgba& outline);

// The icon cache's element for `key`; null without the cache or the element.
KVTx_base::reffed_ptr<TextureAtlasElement>
MetalMyLocationElementForKey(const KVTEntityResources& resources, const std::string& key);
// Adds `image` (pixels at `imageScale` per point) under `key`; the key's element when it has
// one; null without the cache.
KVTx_base::reffed_ptr<TextureAtlasElement>
MetalAddMyLocationElement(const KVTEntityResources& resources, const std::string& key,
                          const std::shared_ptr<const platform::coregraphics::Image>& image,
                          float imageScale);

}  // namespace kvtcore::vector
