#pragma once

// kvtcore::vector::GLTextureAtlasIcon: one placed sub-image of a GL atlas: the content size,
// the transparent padding around it inside the region, the region (padding included) and the
// texture state it is sampled from. An icon of a mutable atlas keeps that atlas alive; an icon
// of a prebuilt sheet has no atlas, only the sheet's texture state.
//
// Thread safety: immutable after construction; shared by reference count.

#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"
#include "Vector/base/texture_atlas_region.h"

#include <cstdint>
#include <string>

namespace kvtcore::renderer {
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MutableTextureAtlas;
class TextureAtlasElement;

class GLTextureAtlasIcon : public KVTx_base::ReferenceCounted {
 public:
  // Takes the atlas and its texture state.
  GLTextureAtlasIcon(int width, int height, int padding, const TextureAtlasRegion& region,
                     const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas,
                     const std::string& name);
  GLTextureAtlasIcon(int width, int height, int padding, const TextureAtlasRegion& region,
                     const KVTx_base::reffed_ptr<renderer::TextureState>& texture,
                     const std::string& name);

  int width() const { return width_; }
  int height() const { return height_; }
  int padding() const { return padding_; }
  const TextureAtlasRegion& region() const { return region_; }
  const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas() const { return atlas_; }
  const KVTx_base::reffed_ptr<renderer::TextureState>& texture_state() const {
    return texture_state_;
  }
  const std::string& name() const { return name_; }

 protected:
  ~GLTextureAtlasIcon() override;

 private:
  const int32_t width_;
  const int32_t height_;
  const int32_t padding_;
  const TextureAtlasRegion region_;
  const KVTx_base::reffed_ptr<MutableTextureAtlas> atlas_;
  const KVTx_base::reffed_ptr<renderer::TextureState> texture_state_;
  const std::string name_;
  // The element that wraps the icon for drawing code, while one lives
  // (TextureAtlasElement::ForGLIcon): not owned, cleared by that element as it goes; under that
  // function's lock.
  mutable TextureAtlasElement* element_ = nullptr;

  friend class TextureAtlasElement;
};

}  // namespace kvtcore::vector
