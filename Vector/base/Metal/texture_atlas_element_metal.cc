// The Metal constructor of TextureAtlasElement, kept with the Metal atlases so that the GL
// library never links the Metal back end.

#include "Vector/base/Metal/metal_texture_atlas_element.h"
// The element's GL icon member, left null here, is still destroyed should construction fail.
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"

namespace kvtcore::vector {

TextureAtlasElement::TextureAtlasElement(std::shared_ptr<MetalTextureAtlasElement> element)
    : texture_(element != nullptr ? element->texture().get() : nullptr),
      width_(element != nullptr ? element->region().width - 2 * element->horizontal_padding() : 0),
      height_(element != nullptr ? element->region().height - 2 * element->vertical_padding() : 0),
      metal_element_(std::move(element)) {}

}  // namespace kvtcore::vector
