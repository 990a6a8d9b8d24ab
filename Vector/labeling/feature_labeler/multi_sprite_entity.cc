/*
 * Keeps a set of sprites, the entities that draw them and an attached renderer in step. In screen
 * order, adding a sprite only records it and marks the group dirty; UpdateSprites later sorts,
 * cuts the sprites into runs and rebuilds the entities. Otherwise a sprite goes straight to the
 * entity of its texture, which is made if there is none. MultiSpriteState decides for a single
 * entity whether its vertices are out of date.
 */
#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"

#include "Vector/base/texture_atlas_element.h"
#include "base/class_name.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace kvtcore::vector {
namespace {

using KVTx_base::reffed_ptr;

renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

void ProjectWorldAnchored(const std::vector<SpriteRef>& sprites, const Camera& camera) {
  for (const SpriteRef& s : sprites) {
    if (s->world_anchored) s->screen_position = camera.GetScreenCoordinatesPx(s->position);
  }
}

}  // namespace

std::string DescribeMultiSprite(const char* pretty_function, size_t capacity) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "<%s: sprites=%zu>",
                KVTx_base::detail::ShortClassName(pretty_function).c_str(), capacity);
  return buffer;
}

bool MultiSpriteState::Add(const SpriteRef& sprite) {
  // The list records an added sprite's version as already seen, so this flag is what makes
  // NeedsRewrite report it.
  dirty = true;
  return list.AddSprite(sprite);
}

bool MultiSpriteState::Remove(const Sprite* sprite, bool* found) {
  const bool resized = list.RemoveSprite(sprite, found);
  if (*found) dirty = true;
  return resized;
}

// Does not clear dirty, so it goes on returning true until the flag is reset elsewhere. Without a
// camera, world-anchored sprites keep their last screen position.
bool MultiSpriteState::NeedsRewrite(const Camera* camera, bool unsnapped) {
  bool camera_changed = false;
  if (camera != nullptr) {
    const int32_t token = camera->mutable_state()->get_state_token();
    camera_changed = token != camera_token_;
    camera_token_ = token;
  }
  // Called before the tests so that versions are recorded even when something else already forces
  // a rewrite; otherwise the next call would report them again.
  const bool versions_changed = list.UpdateVersions();
  if (pixel_snapping != !unsnapped) {
    pixel_snapping = !unsnapped;
    dirty = true;
  } else if (!camera_changed && !versions_changed && !dirty) {
    return false;
  }
  if (camera != nullptr) ProjectWorldAnchored(list.sprites(), *camera);
  return true;
}

// ----- Group

MultiSpriteEntityGroup::MultiSpriteEntityGroup(std::shared_ptr<KVTEntityResources> resources,
                                               renderer::KVTPassID pass, std::string name,
                                               bool screen_order)
    : resources_(std::move(resources)), pass_(pass), name_(std::move(name)),
      screen_order_(screen_order) {}

MultiSpriteEntityGroup::~MultiSpriteEntityGroup() = default;

namespace {

// Callers use the result unchecked, so whatever goes into entities_ must also be a MultiSprite.
MultiSprite* AsMultiSprite(renderer::BaseEntity* entity) {
  return dynamic_cast<MultiSprite*>(entity);
}

const void* TextureOf(const Sprite& sprite) {
  return sprite.element != nullptr ? sprite.element->texture() : nullptr;
}

}  // namespace

// A null result is not an error: the sprite stays in sprites_ but nothing draws it.
reffed_ptr<renderer::BaseEntity> MultiSpriteEntityGroup::CreateEntityFor(const Sprite& s) const {
  if (s.element == nullptr) return nullptr;
  if (const auto& metal = s.element->metal_element(); metal != nullptr) {
    return NewMetalMultiSpriteEntity(resources_, *metal, pass_, name_);
  }
  if (const auto& icon = s.element->gl_icon(); icon != nullptr) {
    return NewGLMultiSpriteEntity(*icon, pass_, name_);
  }
  return nullptr;
}

void MultiSpriteEntityGroup::AddSprite(const SpriteRef& sprite,
                                       const renderer::Behavior* behavior) {
  if (sprite == nullptr) return;
  sprites_.insert(sprite);
  if (screen_order_) {
    dirty_ = true;
    return;
  }
  if (MultiSprite* entity = GetEntityForIdentifier(TextureOf(*sprite))) {
    entity->AddSprite(sprite);
    return;
  }
  reffed_ptr<renderer::BaseEntity> entity = CreateEntityFor(*sprite);
  if (entity == nullptr) return;
  AsMultiSprite(entity.get())->AddSprite(sprite);
  AddEntity(entity, behavior);
}

// Edits the entity at once in both modes, because taking one sprite out leaves the order of the
// rest as it was. A sprite still waiting for a rebuild is in no entity, and the loop simply ends.
void MultiSpriteEntityGroup::RemoveSprite(const Sprite* sprite,
                                          const renderer::Behavior* behavior) {
  if (sprite == nullptr) return;
  sprites_.erase(SpriteRef(const_cast<Sprite*>(sprite)));
  for (const auto& entity : entities_) {
    MultiSprite* multi = AsMultiSprite(entity.get());
    if (!multi->RemoveSprite(sprite)) continue;
    // The copy matters: `entity` refers to an element of entities_, which RemoveEntity erases
    // before it hands the entity to the renderer. The loop's iterator is invalid after that, hence
    // the return.
    if (multi->GetSprites().empty()) RemoveEntity(reffed_ptr(entity), behavior);
    return;
  }
}

void MultiSpriteEntityGroup::AddEntity(const reffed_ptr<renderer::BaseEntity>& entity,
                                       const renderer::Behavior* behavior) {
  const bool inserted = entities_.insert(entity).second;
  if (inserted && behavior != nullptr && renderer_ != nullptr) {
    renderer_->AddEntity(Writer(behavior), entity);
  }
}

void MultiSpriteEntityGroup::RemoveEntity(const reffed_ptr<renderer::BaseEntity>& entity,
                                          const renderer::Behavior* behavior) {
  const bool erased = entities_.erase(entity) > 0;
  if (erased && behavior != nullptr && renderer_ != nullptr && !detached_) {
    renderer_->RemoveEntity(Writer(behavior), entity);
  }
}

void MultiSpriteEntityGroup::AddToRenderer(renderer::EntityRenderer* renderer,
                                           const renderer::Behavior* behavior) {
  renderer_ = renderer;
  // A rebuild is due: it adds the entities it makes.
  if (dirty_) return;
  for (const auto& entity : entities_) renderer->AddEntity(Writer(behavior), entity);
  detached_ = false;
}

void MultiSpriteEntityGroup::RemoveFromRenderer(renderer::EntityRenderer* renderer,
                                                const renderer::Behavior* behavior) {
  for (const auto& entity : entities_) renderer->RemoveEntity(Writer(behavior), entity);
  renderer_ = nullptr;
  // If the group is attached again while dirty, this tells UpdateEntities that the old entities
  // have already left the renderer and must not be removed a second time.
  detached_ = true;
}

bool MultiSpriteEntityGroup::UpdateSprites(const Camera* camera, bool unsnapped,
                                           const renderer::Behavior* behavior) {
  bool changed = false;
  if (screen_order_) {
    // Within 15 degrees of the last sort the order is kept, whatever the camera's position:
    // re-sorting every frame would rebuild the entities while the map pans.
    constexpr double kResortBearing = std::numbers::pi / 12;
    const double bearing = camera != nullptr ? camera->GetCameraPosition().bearing : 0;
    // The turn is measured from the last sort, so slow turning adds up: at 4 degrees a frame the
    // order is kept at 12 and sorted again at 16, on the fourth frame.
    if (dirty_ || std::abs(bearing - last_sort_bearing_) > kResortBearing) {
      const bool reordered = camera != nullptr && SortByScreenPosition(*camera);
      last_sort_bearing_ = bearing;
      if (reordered || dirty_) {
        UpdateEntities(behavior);
        changed = true;
      }
    }
  } else if (dirty_) {
    UpdateEntities(behavior);
    changed = true;
  }
  for (const auto& entity : entities_) {
    // With || in place of |=, the entities after the first changed one would not be updated.
    // Running after the rebuild includes the new entities.
    changed |= AsMultiSprite(entity.get())->UpdateSprites(camera, unsnapped);
  }
  return changed;
}

// In screen order several entities may share a texture, so the match is not unique there.
MultiSprite* MultiSpriteEntityGroup::GetEntityForIdentifier(const void* texture) const {
  for (const auto& entity : entities_) {
    MultiSprite* multi = AsMultiSprite(entity.get());
    if (multi->GetTextureIdentifier() == texture) return multi;
  }
  return nullptr;
}

std::vector<MultiSprite*> MultiSpriteEntityGroup::entities() const {
  std::vector<MultiSprite*> out;
  out.reserve(entities_.size());
  for (const auto& entity : entities_) out.push_back(AsMultiSprite(entity.get()));
  return out;
}

// Sets each sprite's camera order from its screen y and returns whether the old sequence now has a
// lower y after a higher one. Moving from 40, 50, 55 to 41, 52, 60 updates the orders but returns
// false, so the entities can stay; 40, 55, 50 returns true. Fractions are dropped, so 10.2 and
// 10.9 count as equal.
bool MultiSpriteEntityGroup::SortByScreenPosition(const Camera& camera) {
  std::set<SpriteRef, SpriteLess> sorted;
  bool order_changed = false;
  bool lower_after_higher = false;
  int32_t previous = INT32_MIN;
  for (const SpriteRef& s : sprites_) {
    if (s->world_anchored) s->screen_position = camera.GetScreenCoordinatesPx(s->position);
    const int32_t order = static_cast<int32_t>(s->screen_position.y);
    const int32_t current = s->ordering != nullptr ? s->ordering->camera_order : 0;
    if (order != current) {
      s->set_camera_order(order);
      order_changed = true;
    }
    if (order < previous) lower_after_higher = true;
    previous = order;
    sorted.insert(s);
  }
  // The orders were changed on sprites already inside sprites_, and a set does not re-sort its
  // elements, so the set filled after the changes replaces it.
  if (order_changed) sprites_ = std::move(sorted);
  return lower_after_higher;
}

// All entities are taken out and put back, reused ones too, so that the renderer receives them in
// the order of the runs. Without a behavior the deferred calls are used.
void MultiSpriteEntityGroup::UpdateEntities(const renderer::Behavior* behavior) {
  if (renderer_ != nullptr && !detached_) {
    for (const auto& entity : entities_) {
      if (behavior != nullptr) {
        renderer_->RemoveEntity(Writer(behavior), entity);
      } else {
        renderer_->RemoveEntityDeferred(entity);
      }
    }
  }
  const std::vector<SpriteRef> ordered(sprites_.begin(), sprites_.end());
  const std::vector<std::vector<SpriteRef>> runs = CutIntoRuns(ordered, TextureOf);
  std::set<reffed_ptr<renderer::BaseEntity>> old = std::move(entities_);
  entities_.clear();
  // Rebuilt entities go in afresh (the old ones were taken out above), and a group attached
  // while dirty gets its entities here.
  auto add = [&](const reffed_ptr<renderer::BaseEntity>& entity) {
    entities_.insert(entity);
    if (renderer_ != nullptr) {
      if (behavior != nullptr) {
        renderer_->AddEntity(Writer(behavior), entity);
      } else {
        renderer_->AddEntityDeferred(entity);
      }
    }
  };
  for (const std::vector<SpriteRef>& run : runs) {
    reffed_ptr<renderer::BaseEntity> reused;
    for (auto it = old.begin(); it != old.end(); ++it) {
      // Reuse needs the same sprites in the same order: an entity holding two sprites is replaced,
      // not extended, when its run grows to three. Erasing it from `old` keeps it from serving two
      // runs.
      if (AsMultiSprite(it->get())->GetSprites() == run) {
        reused = *it;
        old.erase(it);
        break;
      }
    }
    if (reused == nullptr) {
      // No run is empty and each has one texture, so its first sprite can stand for the rest.
      reused = CreateEntityFor(*run.front());
      if (reused == nullptr) continue;
      MultiSprite* multi = AsMultiSprite(reused.get());
      for (const SpriteRef& s : run) multi->AddSprite(s);
    }
    add(reused);
  }
  dirty_ = false;
  detached_ = false;
}

}  // namespace kvtcore::vector
