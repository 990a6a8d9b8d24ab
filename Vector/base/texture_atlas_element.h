#pragma once

// kvtcore::vector::TextureAtlasElement: a placed sub-image on either back end, as the caches
// hand it to drawing code: a GL atlas icon or a Metal atlas element (exactly one of them), the
// texture it samples (for batching entities by texture) and its content size. It keeps its
// icon or element alive. The elements of one GL icon can be one (ForGLIcon): the thousands of
// markers of one image then hold one element between them.
//
// The GL half lives with the GL atlases (kvt_Vector), the Metal constructor with the Metal ones
// (Metal/texture_atlas_element_metal.cc), so that GL code never links the Metal back end.
//
// Thread safety: immutable; shared by reference count.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <memory>

namespace kvtcore::vector {

class GLTextureAtlasIcon;
class MetalTextureAtlasElement;

class TextureAtlasElement : public KVTx_base::ReferenceCounted {
 public:
  explicit TextureAtlasElement(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon);
  explicit TextureAtlasElement(std::shared_ptr<MetalTextureAtlasElement> element);
  // The icon's live element made here, or a new one (null for a null icon).
  static KVTx_base::reffed_ptr<TextureAtlasElement>
  ForGLIcon(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon);

  // The content width: the icon's width, or the Metal region's width less both paddings; 0
  // when neither is held.
  int width() const { return width_; }
  int height() const { return height_; }

  // The sampled texture (the icon's TextureState or the element's MetalTexture), for identity
  // only; null when neither is held.
  const void* texture() const { return texture_; }
  const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& gl_icon() const { return gl_icon_; }
  const std::shared_ptr<MetalTextureAtlasElement>& metal_element() const { return metal_element_; }

 protected:
  ~TextureAtlasElement() override;

 private:
  const void* const texture_;
  // Both back ends' sizes never change: kept here, so that what reads them needs neither.
  const int width_;
  const int height_;
  const KVTx_base::reffed_ptr<GLTextureAtlasIcon> gl_icon_;
  const std::shared_ptr<MetalTextureAtlasElement> metal_element_;
};

}  // namespace kvtcore::vector
