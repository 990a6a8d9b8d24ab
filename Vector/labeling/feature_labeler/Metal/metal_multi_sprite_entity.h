#pragma once

// The Metal entity of the multi-sprite entities (multi_sprite_entity.h): a triangle strip with
// degenerate joins in one of three buffers, the alpha-textured fade pipelines. Each rewrite goes
// to the next of the three buffers, so a rewrite never touches either of the two buffers the
// frames before may still be reading.
//
// Thread safety: rendering thread only.

#include "Vector/labeling/feature_labeler/multi_sprite.h"
#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/pass_id.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class MetalTexture;
template <typename T>
class MetalTypedBufferObject;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalMultiSpriteEntity final : public renderer::MetalEntity, public MultiSprite {
 public:
  static constexpr size_t kBuffersInFlight = 3;

  MetalMultiSpriteEntity(std::shared_ptr<KVTEntityResources> resources,
                         std::shared_ptr<renderer::MetalTexture> texture, renderer::KVTPassID pass,
                         const std::string& name);

  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;
  std::string StringValue() const override;

  const void* GetTextureIdentifier() const override { return texture_.get(); }
  void AddSprite(const SpriteRef& sprite) override;
  bool RemoveSprite(const Sprite* sprite) override;
  const std::vector<SpriteRef>& GetSprites() const override { return state_.list.sprites(); }
  bool UpdateSprites(const Camera* camera, bool unsnapped) override;
  size_t capacity() const override { return state_.list.capacity(); }
  // Vertices of the buffer written last.
  uint64_t written_vertex_count() const;

 protected:
  ~MetalMultiSpriteEntity() override;

 private:
  void AllocateBuffers();

  const std::shared_ptr<KVTEntityResources> resources_;
  const std::shared_ptr<renderer::MetalTexture> texture_;
  const renderer::KVTPassID pass_;
  std::array<std::shared_ptr<renderer::MetalTypedBufferObject<AlphaArrayTexturedVertex>>,
             kBuffersInFlight>
      buffers_;
  size_t current_buffer_ = 0;
  MultiSpriteState state_;
};

}  // namespace kvtcore::vector
