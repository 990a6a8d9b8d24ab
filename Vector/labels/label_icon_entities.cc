/*
 * Keeps one entity per drawable icon sprite and pushes to it only what differs from its last
 * recorded placement. Prepare drives this: it drops everything while a batch draws the icons,
 * otherwise makes missing entities, adds them to the renderer once, then updates transform and
 * alpha. Three parallel vectors hold the entity, its sprite and its last placement under one
 * index, and they grow and empty together. The sprite list is read only while no entities exist,
 * so a replaced list needs a Drop before the next Prepare.
 */
#include "Vector/labels/label_icon_entities.h"

#include "Vector/label_elements/label_transforms.h"
#include "Vector/labels/Metal/metal_label_icon_entities.h"
#include "Vector/labels/gl_label_icon_entities.h"
#include "Vector/tiles_provider/label_placement_geometry.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"

#include <limits>
#include <memory>

// What both back ends share of a label's icon entities: the choice of back end per sprite and
// the entities' placement and fade each frame. The GL quads are made in gl_label_icon_entities.cc,
// the Metal sprite quads in Metal/metal_label_icon_entities.cc.

namespace kvtcore::vector {

using KVTx_base::reffed_ptr;

reffed_ptr<renderer::BaseEntity> CreateEntityForIcon(const Sprite& sprite,
                                                     const KVTEntityResources* resources,
                                                     renderer::KVTPassID pass,
                                                     const std::string& name) {
  if (sprite.element == nullptr) return nullptr;
  // The element's kind alone decides: when the Metal builder returns null, there is no second
  // attempt with GL.
  if (sprite.element->metal_element() != nullptr) {
    return CreateMetalLabelIconEntity(sprite, resources, pass, name);
  }
  return CreateGLLabelIconEntity(sprite, pass, name);
}

bool SetLabelIconEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  bool changed = false;
  // A true return ends the search and hands back `changed`; a false one passes the entity on to
  // the next back end.
  if (SetMetalLabelIconAlpha(entity, pass, alpha, &changed)) return changed;
  if (SetGLLabelIconAlpha(entity, pass, alpha, &changed)) return changed;
  return false;
}

// Defined here because the header only forward-declares BaseEntity, to which the members hold
// references. The destructor does not call RemoveFromRenderer, so the owner calls Drop first if
// the entities are to leave the renderer.
LabelIconEntities::LabelIconEntities() = default;
LabelIconEntities::~LabelIconEntities() = default;

bool LabelIconEntities::Prepare(const std::vector<reffed_ptr<Sprite>>& sprites, bool in_batch,
                                const KVTEntityResources* resources, renderer::KVTPassID pass,
                                const std::string& name, renderer::EntityRenderer* renderer,
                                const renderer::Behavior* behavior) {
  if (in_batch) return Drop(renderer, behavior);
  bool changed = false;
  if (entities_.empty() && pass != 0)
    changed = CreateEntitiesForIcons(sprites, resources, pass, name);
  // With a null renderer the entities are still made and placed below; a later call that has a
  // renderer adds them.
  if (!added_ && !entities_.empty() && renderer != nullptr) {
    for (const auto& entity : entities_) {
      renderer->AddEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
    added_ = true;
    changed = true;
  }
  for (size_t i = 0; i < entities_.size(); ++i) {
    const Sprite& sprite = *sprites_[i];
    Shown& shown = shown_[i];
    if (plane_transform_.has_value()) {
      // An entity last placed on screen has no recorded plane transform, so it compares unequal
      // and is moved even if its sprite stood still.
      if (!(shown.plane_transform == plane_transform_)) {
        entities_[i]->SetTransform(*plane_transform_);
        entities_[i]->SetDrawsInScreenPlane(false);
        shown = {{std::numeric_limits<float>::quiet_NaN(), 0}, 0, plane_transform_};
        changed = true;
      }
    } else if (shown.plane_transform.has_value() ||
               !(shown.screen_position == sprite.screen_position) ||
               shown.rotation != sprite.rotation) {
      // The quad lies around the sprite's offset, y up; screen y grows downward.
      math::Matrix4f transform = Translation2D(sprite.screen_position.x, -sprite.screen_position.y);
      // The rotation stands on the right, so it turns the quad about the origin before the
      // translation moves it: the offset swings around the screen position.
      if (sprite.rotation != 0) transform = transform * RotationAboutZ(sprite.rotation);
      entities_[i]->SetTransform(transform);
      entities_[i]->SetDrawsInScreenPlane(true);
      shown = {sprite.screen_position, sprite.rotation, std::nullopt};
      changed = true;
    }
    // Uses the pass the entities were made with, which a different `pass` argument does not change
    // until they are made anew.
    if (SetLabelIconEntityAlpha(entities_[i].get(), pass_, sprite.alpha)) changed = true;
  }
  return changed;
}

bool LabelIconEntities::CreateEntitiesForIcons(const std::vector<reffed_ptr<Sprite>>& sprites,
                                               const KVTEntityResources* resources,
                                               renderer::KVTPassID pass, const std::string& name) {
  pass_ = pass;
  for (const reffed_ptr<Sprite>& sprite : sprites) {
    if (sprite == nullptr) continue;
    reffed_ptr<renderer::BaseEntity> entity = CreateEntityForIcon(*sprite, resources, pass, name);
    // Skipping before any push keeps the indices aligned: of three sprites with a null second, the
    // third gets index 1 in all the vectors.
    if (entity == nullptr) continue;
    entities_.push_back(std::move(entity));
    sprites_.push_back(sprite);
    // Not yet put anywhere: the first update moves it.
    shown_.push_back({{std::numeric_limits<float>::quiet_NaN(), 0}, 0, std::nullopt});
  }
  return !entities_.empty();
}

bool LabelIconEntities::Drop(renderer::EntityRenderer* renderer,
                             const renderer::Behavior* behavior) {
  // Must precede the clearing, since it walks entities_ to take each one out.
  RemoveFromRenderer(renderer, behavior);
  const bool had = !entities_.empty();
  entities_.clear();
  sprites_.clear();
  shown_.clear();
  return had;
}

void LabelIconEntities::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                           const renderer::Behavior* behavior) {
  if (added_ && renderer != nullptr) {
    for (const auto& entity : entities_) {
      renderer->RemoveEntity(const_cast<renderer::Behavior*>(behavior), entity);
    }
  }
  added_ = false;
}

}  // namespace kvtcore::vector
