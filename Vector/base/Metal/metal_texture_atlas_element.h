#pragma once

// kvtcore::vector::MetalTextureAtlasElement: one sub-image placed in a Metal atlas
// (metal_mutable_texture_atlas.h): the texture-array slice, the region including the padding
// on each side, the padding actually applied, the key, the atlas's scale and, for nine-patch
// images, their stretch description.
//
// The content rectangle is the region less the padding. Texture coordinates divide its corners
// by the texture's size, rows from the top (Metal atlases store images upright).
//
// An element is handed out under shared ownership and may outlive its key's removal, a clear
// of its atlas and the atlas itself: it keeps the atlas's texture (whose Metal texture is
// replaced in place when the array grows), but its region may by then hold another image.
// `atlas()` names the atlas that made it, for comparison only: it may be gone.
//
// Thread safety: immutable once its atlas has returned it; may be read from any thread.

#include "model/geometry/vector2f.h"
#include "renderer/math/vector3f.h"
#include "Vector/base/texture_atlas_region.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kvtcore::renderer {
class MetalTexture;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalTextureAtlas;
class NinePatchInfo;

class MetalTextureAtlasElement {
 public:
  MetalTextureAtlasElement(const MetalTextureAtlas* atlas,
                           std::shared_ptr<renderer::MetalTexture> texture, int slice,
                           const TextureAtlasRegion& region, int horizontal_padding,
                           int vertical_padding, const std::string& key, float scale);
  ~MetalTextureAtlasElement();
  MetalTextureAtlasElement(const MetalTextureAtlasElement&) = delete;
  MetalTextureAtlasElement& operator=(const MetalTextureAtlasElement&) = delete;

  // ((x + horizontal padding) / W, (y + vertical padding) / H); zero without a texture.
  math::Vector2f TopLeftTextureCoordinate() const;
  // ((x + width - horizontal padding) / W, (y + height - vertical padding) / H).
  math::Vector2f BottomRightTextureCoordinate() const;
  // (u, v, du, dv) between the two corners. `inset` shrinks it by half a texel on every side;
  // `flip` then makes v the bottom and dv negative.
  math::Vector4f TextureCoordinateRect(bool inset, bool flip) const;

  const MetalTextureAtlas* atlas() const { return atlas_; }
  const std::shared_ptr<renderer::MetalTexture>& texture() const { return texture_; }
  int slice() const { return slice_; }
  const TextureAtlasRegion& region() const { return region_; }
  int horizontal_padding() const { return horizontal_padding_; }
  int vertical_padding() const { return vertical_padding_; }
  // Null unless the image was added as a nine-patch.
  const NinePatchInfo* nine_patch_info() const { return nine_patch_info_.get(); }
  const std::string& key() const { return key_; }
  float scale() const { return scale_; }

  // For the atlas, before it hands the element out.
  void set_nine_patch_info(std::unique_ptr<const NinePatchInfo> info);

 private:
  // The texture's width and height; 0 when it has no Metal texture.
  void TextureSize(float* width, float* height) const;

  const MetalTextureAtlas* const atlas_;
  const std::shared_ptr<renderer::MetalTexture> texture_;
  const int32_t slice_;
  const TextureAtlasRegion region_;
  const int32_t horizontal_padding_;
  const int32_t vertical_padding_;
  std::unique_ptr<const NinePatchInfo> nine_patch_info_;
  const std::string key_;
  const float scale_;
};

}  // namespace kvtcore::vector
