/*
 * Draws icons into atlas regions and wipes them out again, always through the atlas's
 * UseCGContext, whose callback returns the rectangle it touched. A caller sizes the image with
 * ScaledImageSize, draws it with DrawIconIntoRegion and later hands the region back with
 * ClearAndReleaseRegion.
 */
#include "Vector/base/atlas_icon_drawing.h"

#include "Vector/base/mutable_texture_atlas.h"
#include "Vector/base/texture_atlas_region.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/image.h"

namespace kvtcore::vector {

namespace {

platform::coregraphics::Rect AtlasRegionRect(const TextureAtlasRegion& region) {
  return {{static_cast<double>(region.x), static_cast<double>(region.y)},
          {static_cast<double>(region.width), static_cast<double>(region.height)}};
}

}  // namespace

void ScaledImageSize(const platform::coregraphics::Image* image, float scale, int* width,
                     int* height) {
  *width = 0;
  *height = 0;
  // The outputs are already zero here, and DrawIconIntoRegion draws nothing for a zero size. A 1 x
  // 1 image at scale 0.5 also truncates to 0 x 0.
  if (image == nullptr) return;
  *width = static_cast<int>(static_cast<float>(image->width()) * scale);
  *height = static_cast<int>(static_cast<float>(image->height()) * scale);
}

void DrawIconIntoRegion(MutableTextureAtlas* atlas, const TextureAtlasRegion& region,
                        const platform::coregraphics::Image* image, int width, int height,
                        float scale) {
  atlas->UseCGContext([&](platform::coregraphics::BitmapContext* context) {
    if (image != nullptr && width > 0 && height > 0) {
      const bool scaled = scale != 1.0f;
      if (scaled) {
        // The context outlives this call, so the interpolation setting is saved and restored
        // rather than left for later drawings.
        context->saveGState();
        context->setInterpolationQuality(platform::coregraphics::InterpolationQuality::kMedium);
      }
      // A 16 x 16 icon in a region at (10, 20) lands at (12, 22), so the region must be at least
      // 20 x 20 to keep the border on all sides.
      context->drawImageInRect({{static_cast<double>(region.x + kAtlasIconBorder),
                                 static_cast<double>(region.y + kAtlasIconBorder)},
                                {static_cast<double>(width), static_cast<double>(height)}},
                               *image);
      if (scaled) context->restoreGState();
    }
    return AtlasRegionRect(region);
  });
}

void ClearAndReleaseRegion(MutableTextureAtlas* atlas, const TextureAtlasRegion& region) {
  atlas->UseCGContext([&](platform::coregraphics::BitmapContext* context) {
    // Must come before the release: once released, the region may be given to another icon, whose
    // pixels a late clear would wipe.
    context->clearRect(AtlasRegionRect(region));
    return AtlasRegionRect(region);
  });
  atlas->ReleaseRegion(region);
}

}  // namespace kvtcore::vector
