// The Metal constructor of TextureAtlasGlyph, kept with the Metal atlases so that the GL
// library never links the Metal back end.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_glyph.h"
#include "renderer/gl/texture_state.h"

namespace kvtcore::vector::text {

TextureAtlasGlyph::TextureAtlasGlyph(std::shared_ptr<MetalTextureAtlasElement> element,
                                     const platform::coregraphics::Rect& rect, bool color_bitmap)
    : element_(std::move(element)), rect_(rect), color_bitmap_(color_bitmap),
      texture_(element_ != nullptr ? element_->texture().get() : nullptr),
      top_left_(element_ != nullptr ? element_->TopLeftTextureCoordinate() : math::Vector2f{}),
      bottom_right_(element_ != nullptr ? element_->BottomRightTextureCoordinate()
                                        : math::Vector2f{}) {}

}  // namespace kvtcore::vector::text
