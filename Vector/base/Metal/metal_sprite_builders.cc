/*
 * Turns one atlas element into a drawable textured quad. The element's region, less its padding,
 * gives the quad's size, and its two texture corners give the coordinates; the four vertices go
 * into a buffer, and the entity binds that buffer together with the texture, a pipeline and the
 * draw range. All state is set for the one pass the caller names.
 */
#include "Vector/base/Metal/metal_sprite_builders.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "platform/metal/texture.h"
#include "platform/metal/types.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"

namespace kvtcore::vector {

namespace metal_sprite_builders {

// A texture counts as an array from two slices up; a missing texture, or one with a single slice,
// takes the plain pipelines.
bool IsArrayTexture(const MetalTextureAtlasElement& element) {
  const auto& texture = element.texture();
  return texture != nullptr && texture->texture() != nullptr &&
         texture->texture()->arrayLength() >= 2;
}

}  // namespace metal_sprite_builders

std::array<renderer::TexturedVertex, 4> SpriteQuadFromAtlas(const MetalTextureAtlasElement& element,
                                                            const math::Vector2f& offset,
                                                            float scale) {
  // Padding is taken off both sides before scaling: a region 20 wide with padding 2 and scale 1/16
  // gives (20 - 4) / 16 = 1.
  const float w =
      static_cast<float>(element.region().width - 2 * element.horizontal_padding()) * scale;
  const float h =
      static_cast<float>(element.region().height - 2 * element.vertical_padding()) * scale;
  // The offset is scaled as well, so it is given in the same units as the region: 8 at scale 1/16
  // moves the quad by 0.5.
  const float cx = offset.x * scale, cy = offset.y * scale;
  const math::Vector2f top_left = element.TopLeftTextureCoordinate();
  const math::Vector2f bottom_right = element.BottomRightTextureCoordinate();
  // Bottom left, bottom right, top left, top right: as a strip, these make two triangles that
  // share the diagonal. Geometry has y up while texture rows run from the top, so the lower
  // vertices take bottom_right.y.
  return {{
      {cx - w / 2, cy - h / 2, top_left.x, bottom_right.y},
      {cx + w / 2, cy - h / 2, bottom_right.x, bottom_right.y},
      {cx - w / 2, cy + h / 2, top_left.x, top_left.y},
      {cx + w / 2, cy + h / 2, bottom_right.x, top_left.y},
  }};
}

std::shared_ptr<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>
CreateSpriteVertexBufferFromAtlas(const KVTMetalSharedResources& resources,
                                  const MetalTextureAtlasElement& element,
                                  const math::Vector2f& offset, float scale) {
  const std::array<renderer::TexturedVertex, 4> quad = SpriteQuadFromAtlas(element, offset, scale);
  return std::make_shared<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>(
      resources.device(), quad.data(), 4, "TextureAtlas Quad");
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateSpriteEntityFromAtlas(const KVTMetalSharedResources& resources,
                            const MetalTextureAtlasElement& element, const math::Vector2f& offset,
                            float scale, bool blend, renderer::KVTPassID pass,
                            const std::string& name) {
  const bool array = metal_sprite_builders::IsArrayTexture(element);
  // The pipeline has to match the kind of texture bound below, because Metal shaders declare plain
  // and array textures as different types.
  KVTMetalSharedResources::PipelineState pipeline =
      array ? (blend ? resources.arrayTexturedBlendPipelineRenderState()
                     : resources.arrayTexturedNoBlendPipelineRenderState())
            : (blend ? resources.texturedBlendPipelineRenderState()
                     : resources.texturedNoBlendPipelineRenderState());
  // The new entity's first reference is adopted, not added to, so the returned pointer is its sole
  // owner.
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity(),
                                                      KVTx_base::kAdoptReference);
  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  std::vector<Binding> fragment;
  // Bound for plain textures too, whenever the shared index buffer exists; the byte offset picks
  // the entry for this element's slice.
  if (resources.textureArrayIndexBuffer() != nullptr) {
    fragment.push_back({resources.textureArrayIndexBuffer(),
                        resources.byteOffsetForTextureArrayIndex(element.slice()), 2});
  }
  entity->SetRenderState(
      std::make_shared<renderer::MetalBufferRenderState>(
          std::vector<Binding>{
              {CreateSpriteVertexBufferFromAtlas(resources, element, offset, scale), 0, 0}},
          std::move(fragment)),
      pass);
  // Without a texture the quad is still built, with all its texture coordinates zero, and no
  // texture state is set.
  if (element.texture() != nullptr) {
    entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(element.texture()),
                           pass);
  }
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  entity->SetDrawRange({0, 4}, pass);
  if (pipeline != nullptr) entity->SetRenderState(pipeline, pass);
  return entity;
}

}  // namespace kvtcore::vector
