#pragma once

// The entities that draw many icon sprites of one atlas texture with one vertex buffer and one
// draw call, and the group that spreads a set of sprites over them.
//
// - MultiSprite: what the group asks of an entity of either back end: the texture it draws
//   from (identity only), its sprites in drawing order, and a rewrite of their screen quads
//   when the camera, a sprite's version or the snapping mode changed.
// - GLMultiSpriteEntity (gl_multi_sprite_entity.h): triangles in a dynamic vertex buffer, the
//   billboarded-quad shader (premultiplied texture times the vertex alpha), blending one / one
//   minus source alpha.
// - MetalMultiSpriteEntity (Metal/metal_multi_sprite_entity.h): a triangle strip with
//   degenerate joins in one of three buffers, the alpha-textured fade pipelines. Each rewrite
//   goes to the next of the three buffers, so a rewrite never touches either of the two buffers
//   the frames before may still be reading.
// - MultiSpriteEntityGroup: one entity per atlas texture, or, in screen-order mode, one per
//   run of sprites that can be drawn together without changing how overlapping sprites cover
//   each other (re-sorted by screen y when the bearing turns more than 15 degrees).
//
// Capacity: an entity's buffers hold 100 sprites at first, double when full and halve when
// less than half is used, never below 100 and never below the sprites held (MultiSpriteList).
// A sprite whose texture is not the entity's is ignored by it.
//
// Thread safety: rendering thread only; GL entities need the renderer's context current when
// they add or remove sprites (the buffers are reallocated then).

#include "Vector/labeling/feature_labeler/multi_sprite.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class Behavior;
class BaseEntity;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class Camera;
class GLTextureAtlasIcon;
class MetalTextureAtlasElement;

class MultiSprite {
 public:
  virtual ~MultiSprite() = default;
  virtual const void* GetTextureIdentifier() const = 0;
  virtual void AddSprite(const SpriteRef& sprite) = 0;
  // Whether the entity held the sprite.
  virtual bool RemoveSprite(const Sprite* sprite) = 0;
  virtual const std::vector<SpriteRef>& GetSprites() const = 0;
  // Rewrites the quads when needed; true when something must be redrawn. `unsnapped` turns
  // pixel snapping off.
  virtual bool UpdateSprites(const Camera* camera, bool unsnapped) = 0;
  virtual size_t capacity() const = 0;
};

// The triggers both back ends share: the camera's token, the sprites' versions, the snapping
// mode and the entity's own changes.
class MultiSpriteState {
 public:
  // Both true when the capacity changed (the buffers must be reallocated).
  bool Add(const SpriteRef& sprite);
  bool Remove(const Sprite* sprite, bool* found);
  // True when the quads must be rewritten; projects world-anchored sprites first.
  bool NeedsRewrite(const Camera* camera, bool unsnapped);
  MultiSpriteList list;
  bool dirty = true;
  bool pixel_snapping = true;

 private:
  int32_t camera_token_ = -1;
};

// The entities of the two back ends for a sprite's atlas icon or element, each made by its half
// (gl_multi_sprite_entity.cc, Metal/metal_multi_sprite_entity.cc).
KVTx_base::reffed_ptr<renderer::BaseEntity> NewGLMultiSpriteEntity(const GLTextureAtlasIcon& icon,
                                                                   renderer::KVTPassID pass,
                                                                   const std::string& name);
KVTx_base::reffed_ptr<renderer::BaseEntity>
NewMetalMultiSpriteEntity(std::shared_ptr<KVTEntityResources> resources,
                          const MetalTextureAtlasElement& element, renderer::KVTPassID pass,
                          const std::string& name);

// "<`pretty_function`'s class: sprites=`capacity`>", as both back ends' entities describe
// themselves.
std::string DescribeMultiSprite(const char* pretty_function, size_t capacity);

class MultiSpriteEntityGroup : public KVTx_base::ReferenceCounted {
 public:
  MultiSpriteEntityGroup(std::shared_ptr<KVTEntityResources> resources, renderer::KVTPassID pass,
                         std::string name, bool screen_order = false);

  void AddSprite(const SpriteRef& sprite, const renderer::Behavior* behavior);
  void RemoveSprite(const Sprite* sprite, const renderer::Behavior* behavior);
  virtual void AddEntity(const KVTx_base::reffed_ptr<renderer::BaseEntity>& entity,
                         const renderer::Behavior* behavior);
  void RemoveEntity(const KVTx_base::reffed_ptr<renderer::BaseEntity>& entity,
                    const renderer::Behavior* behavior);
  void AddToRenderer(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  void RemoveFromRenderer(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  // True when something must be redrawn.
  bool UpdateSprites(const Camera* camera, bool unsnapped, const renderer::Behavior* behavior);
  // The entity drawing from that texture, or null.
  MultiSprite* GetEntityForIdentifier(const void* texture) const;

  // The entities as the renderer sees them, in address order.
  std::vector<MultiSprite*> entities() const;
  size_t sprite_count() const { return sprites_.size(); }

 protected:
  ~MultiSpriteEntityGroup() override;

 private:
  struct SpriteLess {
    bool operator()(const SpriteRef& a, const SpriteRef& b) const { return *a < *b; }
  };

  // A new entity for the sprite's texture, of the back end its element belongs to; null for an
  // element of neither.
  KVTx_base::reffed_ptr<renderer::BaseEntity> CreateEntityFor(const Sprite& sprite) const;
  void UpdateEntities(const renderer::Behavior* behavior);
  bool SortByScreenPosition(const Camera& camera);

  const std::shared_ptr<KVTEntityResources> resources_;
  const renderer::KVTPassID pass_;
  const std::string name_;
  std::set<SpriteRef, SpriteLess> sprites_;
  std::set<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  renderer::EntityRenderer* renderer_ = nullptr;
  const bool screen_order_;
  bool dirty_ = false;
  bool detached_ = true;
  double last_sort_bearing_ = 0;
};

}  // namespace kvtcore::vector
