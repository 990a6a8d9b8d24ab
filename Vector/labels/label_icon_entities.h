#pragma once

// The entities a feature labeler's render label (point or line) draws its composite icon
// sprites with when no icon batch takes them: one textured quad per sprite, on the back end its
// atlas element belongs to, moved, turned and faded as its sprite says, so that the label looks
// the same whether a batch or its own entities draw it.
//
// - Metal (the element has a Metal atlas element): a sprite quad of the image scaled by the
//   sprite's scale and centred on its offset, drawn by the textured fade pipeline (the array
//   form for an atlas of two slices or more) with a fade uniform the label's opacity drives.
// - GL (otherwise): a quad of four x, y, z, u, v vertices around the offset, the icon's pixel
//   size times the sprite's scale, grown by the atlas padding (which keeps its atlas size) so
//   that the image's edge is not cut; premultiplied blending and an adjustable texture shader.
//
// Both draw in the screen plane around the sprite's screen position, its offset turned with it.
//
// Failure: an element of neither back end, a GL icon without texture, or Metal without shared
// resources gives no entity (null); nothing is reported.
//
// The GL entities are made in gl_label_icon_entities.*, the Metal ones in
// Metal/metal_label_icon_entities.*.
//
// Thread safety: builders only; the entities belong to the rendering thread.

#include "Vector/labels/sprite.h"
#include "renderer/math/matrix4f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class BaseEntity;
class Behavior;
class EntityRenderer;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

KVTx_base::reffed_ptr<renderer::BaseEntity> CreateEntityForIcon(const Sprite& sprite,
                                                                const KVTEntityResources* resources,
                                                                renderer::KVTPassID pass,
                                                                const std::string& name);

// Gives the entity's fade (Metal) or shader alpha (GL) on `pass` the value; false when it
// already had it or has neither.
bool SetLabelIconEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha);

// A label's own icon entities. States: none made; made (`entities()`), not in the renderer;
// in the renderer (`added()`). A label drops them whenever it replaces its sprites.
class LabelIconEntities {
 public:
  LabelIconEntities();
  ~LabelIconEntities();
  LabelIconEntities(const LabelIconEntities&) = delete;
  LabelIconEntities& operator=(const LabelIconEntities&) = delete;

  // While `in_batch` the entities are dropped. Otherwise, when there are none, one is made per
  // sprite that can be drawn (none when `pass` is 0) and all are added to the renderer; each
  // then follows its sprite's screen position, rotation and alpha. True when anything changed.
  bool Prepare(const std::vector<KVTx_base::reffed_ptr<Sprite>>& sprites, bool in_batch,
               const KVTEntityResources* resources, renderer::KVTPassID pass,
               const std::string& name, renderer::EntityRenderer* renderer,
               const renderer::Behavior* behavior);
  // Removes them from the renderer and forgets them; true when there were any.
  bool Drop(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);
  void RemoveFromRenderer(renderer::EntityRenderer* renderer, const renderer::Behavior* behavior);

  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const {
    return entities_;
  }
  bool added() const { return added_; }
  // A label lying in the map plane places every entity by its own transform (the quads around
  // their offsets in label pixels) and draws them outside the screen plane; none returns them
  // to their sprites' screen positions. Takes effect at the next Prepare.
  void set_plane_transform(std::optional<math::Matrix4f> transform) {
    plane_transform_ = std::move(transform);
  }

 private:
  // One entity per sprite that can be drawn; true when any was made.
  bool CreateEntitiesForIcons(const std::vector<KVTx_base::reffed_ptr<Sprite>>& sprites,
                              const KVTEntityResources* resources, renderer::KVTPassID pass,
                              const std::string& name);

  struct Shown {
    math::Vector2f screen_position;
    float rotation = 0;
    std::optional<math::Matrix4f> plane_transform;
  };
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  // The sprite each entity draws and where it was last put.
  std::vector<KVTx_base::reffed_ptr<Sprite>> sprites_;
  std::vector<Shown> shown_;
  renderer::KVTPassID pass_ = 0;
  bool added_ = false;
  std::optional<math::Matrix4f> plane_transform_;
};

}  // namespace kvtcore::vector
