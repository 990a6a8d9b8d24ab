/*
 * Wraps either a GL atlas icon or a Metal atlas element, whichever constructor was used, and
 * answers size queries from the one that is held. A null source gives a null texture and a size of
 * 0 x 0.
 */
#include "Vector/base/Metal/texture_atlas_element.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"

namespace kvtcore::vector {

TextureAtlasElement::TextureAtlasElement(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon)
    : texture_(icon != nullptr ? icon->texture_state().get() : nullptr), gl_icon_(icon) {}

TextureAtlasElement::TextureAtlasElement(std::shared_ptr<MetalTextureAtlasElement> element)
    : texture_(element != nullptr ? element->texture().get() : nullptr),
      metal_element_(std::move(element)) {}

TextureAtlasElement::~TextureAtlasElement() = default;

int TextureAtlasElement::width() const {
  if (gl_icon_ != nullptr) return gl_icon_->width();
  if (metal_element_ != nullptr) {
    // The region includes padding on both sides: a region 20 wide with padding 2 holds an image 16
    // wide.
    return metal_element_->region().width - 2 * metal_element_->horizontal_padding();
  }
  return 0;
}

int TextureAtlasElement::height() const {
  if (gl_icon_ != nullptr) return gl_icon_->height();
  if (metal_element_ != nullptr) {
    return metal_element_->region().height - 2 * metal_element_->vertical_padding();
  }
  return 0;
}

}  // namespace kvtcore::vector
