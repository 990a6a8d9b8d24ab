/*
 * Converts an element's pixel region into texture coordinates. Both corners come from the region
 * less its padding, divided by the size of the Metal texture, and the rectangle form is built from
 * those two corners. The size is read afresh on each call, and a missing texture shows up as size
 * 0, which the callers test before they divide.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"

#include "platform/metal/texture.h"
#include "renderer/metal/metal_texture.h"
#include "Vector/base/nine_patch_info.h"

namespace kvtcore::vector {

MetalTextureAtlasElement::MetalTextureAtlasElement(const MetalTextureAtlas* atlas,
                                                   std::shared_ptr<renderer::MetalTexture> texture,
                                                   int slice, const TextureAtlasRegion& region,
                                                   int horizontal_padding, int vertical_padding,
                                                   const std::string& key, float scale)
    : atlas_(atlas), texture_(std::move(texture)), slice_(slice), region_(region),
      horizontal_padding_(horizontal_padding), vertical_padding_(vertical_padding), key_(key),
      scale_(scale) {}

MetalTextureAtlasElement::~MetalTextureAtlasElement() = default;

void MetalTextureAtlasElement::set_nine_patch_info(std::unique_ptr<const NinePatchInfo> info) {
  nine_patch_info_ = std::move(info);
}

void MetalTextureAtlasElement::TextureSize(float* width, float* height) const {
  const platform::metal::Texture* texture =
      texture_ != nullptr ? texture_->texture().get() : nullptr;
  *width = texture != nullptr ? static_cast<float>(texture->width()) : 0;
  *height = texture != nullptr ? static_cast<float>(texture->height()) : 0;
}

math::Vector2f MetalTextureAtlasElement::TopLeftTextureCoordinate() const {
  float w, h;
  TextureSize(&w, &h);
  if (w == 0 || h == 0) return {};
  return {static_cast<float>(region_.x + horizontal_padding_) / w,
          static_cast<float>(region_.y + vertical_padding_) / h};
}

// For x = 10, width 24, padding 2 and a texture 1024 wide, the left edge is 12 / 1024 and the
// right edge (10 + 24 - 2) / 1024 = 32 / 1024.
math::Vector2f MetalTextureAtlasElement::BottomRightTextureCoordinate() const {
  float w, h;
  TextureSize(&w, &h);
  if (w == 0 || h == 0) return {};
  return {static_cast<float>(region_.x + region_.width - horizontal_padding_) / w,
          static_cast<float>(region_.y + region_.height - vertical_padding_) / h};
}

math::Vector4f MetalTextureAtlasElement::TextureCoordinateRect(bool inset, bool flip) const {
  const math::Vector2f top_left = TopLeftTextureCoordinate();
  const math::Vector2f bottom_right = BottomRightTextureCoordinate();
  math::Vector4f rect{top_left.x, top_left.y, bottom_right.x - top_left.x,
                      bottom_right.y - top_left.y};
  float w, h;
  TextureSize(&w, &h);
  // Moving the edges to texel centres keeps linear filtering from mixing in neighbouring texels.
  // The origin moves by half a texel and the extent loses a whole one, half for each side: 12 to
  // 32 becomes 12.5 to 31.5. Content one texel wide ends with an extent of 0.
  if (inset && w != 0 && h != 0) {
    rect.x += 0.5f / w;
    rect.y += 0.5f / h;
    rect.z -= 1.0f / w;
    rect.w -= 1.0f / h;
  }
  // Flipping comes last so that it uses the inset height. With y = 0.2 and height 0.3 the result
  // is y = 0.5 and height -0.3, the same rows read upwards.
  if (flip) {
    rect.y += rect.w;
    rect.w = -rect.w;
  }
  return rect;
}

}  // namespace kvtcore::vector
