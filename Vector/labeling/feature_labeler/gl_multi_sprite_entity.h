#pragma once

// The GL entity of the multi-sprite entities (multi_sprite_entity.h): triangles in a dynamic
// vertex buffer, the billboarded-quad shader (premultiplied texture times the vertex alpha),
// blending one / one minus source alpha.
//
// Thread safety: rendering thread only; the renderer's context current when sprites are added
// or removed (the buffers are reallocated then).

#include "Vector/labeling/feature_labeler/multi_sprite.h"
#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <string>
#include <vector>

namespace kvtcore::renderer {
class TextureState;
class VertexArrayObject;
template <typename V>
class SafeVBOWithAttributes;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class GLMultiSpriteEntity final : public renderer::GLEntity, public MultiSprite {
 public:
  // The name is not kept.
  GLMultiSpriteEntity(KVTx_base::reffed_ptr<renderer::TextureState> texture_state,
                      renderer::KVTPassID pass, const std::string& name);

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;
  // "<GLMultiSpriteEntity: sprites=%zu>" with the capacity.
  std::string StringValue() const override;

  const void* GetTextureIdentifier() const override { return texture_state_.get(); }
  void AddSprite(const SpriteRef& sprite) override;
  bool RemoveSprite(const Sprite* sprite) override;
  const std::vector<SpriteRef>& GetSprites() const override { return state_.list.sprites(); }
  bool UpdateSprites(const Camera* camera, bool unsnapped) override;
  size_t capacity() const override { return state_.list.capacity(); }
  // What the last rewrite put in the buffer, in vertices.
  int rendered_vertex_count() const;

 protected:
  ~GLMultiSpriteEntity() override;

 private:
  void AllocateBuffers();
  void WriteVertexDataForSprites();

  const KVTx_base::reffed_ptr<renderer::TextureState> texture_state_;
  const renderer::KVTPassID pass_;
  KVTx_base::reffed_ptr<renderer::SafeVBOWithAttributes<AlphaTexturedVertex>> vertex_buffer_;
  KVTx_base::reffed_ptr<renderer::VertexArrayObject> vertex_array_;
  MultiSpriteState state_;
};

}  // namespace kvtcore::vector
