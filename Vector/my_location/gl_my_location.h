#pragma once

// The my-location dot on GL: its accuracy circle (coloured shader states, the renderer's
// premultiplied blend) and its sprites' icons in the GL icon texture cache.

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

class GLTextureAtlasIcon;

// The circle in `fill` and `outline` colours; `resources` (may be null) gives the blend state.
AccuracyCircle MakeGLAccuracyCircle(const std::shared_ptr<KVTEntityResources>& resources,
                                    renderer::KVTPassID pass, const AccuracyCircleRgba& fill,
                                    const AccuracyCircleRgba& outline);

// The icon cache's icon for `key`; null without the cache or the icon.
KVTx_base::reffed_ptr<GLTextureAtlasIcon>
GLMyLocationIconForKey(const KVTEntityResources& resources, const std::string& key);
// Adds `image` (pixels at `imageScale` per point) under `key`; the key's icon when it has one;
// null without the cache.
KVTx_base::reffed_ptr<GLTextureAtlasIcon>
GLAddMyLocationIcon(const KVTEntityResources& resources, const std::string& key,
                    const std::shared_ptr<const platform::coregraphics::Image>& image,
                    float imageScale);

}  // namespace kvtcore::vector
