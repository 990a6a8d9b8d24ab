#pragma once

// Drawing icons into, and clearing them out of, GL mutable atlases: what the icon, stroke and
// client-image caches do alike with a region they were given. Icons sit inside a transparent
// border of kAtlasIconBorder pixels on every side, so linear filtering never bleeds a
// neighbouring icon into them.
//
// Thread safety: as MutableTextureAtlas (each call takes the atlas's lock).

#include "renderer/reffed_ptr.h"

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

class MutableTextureAtlas;
struct TextureAtlasRegion;

inline constexpr int kAtlasIconBorder = 2;

// The pixel size of `image` at `scale`, each side computed in float and truncated; 0 x 0 for
// no image.
void ScaledImageSize(const platform::coregraphics::Image* image, float scale, int* width,
                     int* height);

// Draws the image into (region x + border, region y + border, width, height), with medium
// interpolation when `scale` is not exactly 1, and marks the whole region for upload. Without
// an image the region is only marked.
void DrawIconIntoRegion(MutableTextureAtlas* atlas, const TextureAtlasRegion& region,
                        const platform::coregraphics::Image* image, int width, int height,
                        float scale);

// Clears the region to transparent and gives it back to the atlas's layout.
void ClearAndReleaseRegion(MutableTextureAtlas* atlas, const TextureAtlasRegion& region);

}  // namespace kvtcore::vector
