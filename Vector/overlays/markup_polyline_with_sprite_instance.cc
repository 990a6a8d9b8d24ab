/*
 * Builds a markup line whose entities come from the multi-zoom lines base class and adds one
 * sprite entity at the line's revealed end. CreateEntities makes the sprite after the base's
 * entities, UpdateForTime swaps its picture as the frame animation advances, and UpdateTransform
 * places it from the base's simplified points and revealed distance. The sprite entity, its
 * current atlas element and the frame number are shared between these steps. A null sprite entity
 * means that there is nothing to animate or place, which holds before creation, after removal and
 * when no icon was found.
 */
#include "Vector/overlays/markup_polyline_with_sprite_instance.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "model/geometry/polyline_span2d.h"
#include "renderer/entity_renderer.h"
#include "renderer/time.h"
#include "renderer/vector/camera.h"
#include "sdk/device/KVTScreenInfo.h"

#include <cmath>
#include <limits>

namespace kvtcore::vector {

// Hands the base a list of exactly one polyline, which is why UpdateSpriteTransform may read
// simplified()[0] as this line. The zoom range runs from 0 to the largest zoom.
KVTMarkupPolylineWithSpriteInstance::KVTMarkupPolylineWithSpriteInstance(
    const MarkupPolyline& polyline, const MarkupSprite& sprite, int32_t scale_mode,
    std::shared_ptr<KVTServerResourceSource> resource_manager, uint64_t item_id,
    std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority)
    : KVTMarkupMultiZoomLinesInstance(std::vector<MarkupPolyline>{polyline}, nullptr, false,
                                      scale_mode, std::move(resource_manager), item_id,
                                      std::move(tap_item), priority, 0, kLargestZoom),
      sprite_(sprite) {}

KVTMarkupPolylineWithSpriteInstance::~KVTMarkupPolylineWithSpriteInstance() = default;

// Looks the icon up by name in the Metal cache or the texture atlas cache, whichever backend is
// active. Several frames add a number counted from 1, so frame 0 of a three-frame "car" is "car1";
// a single frame uses the bare name.
KVTx_base::reffed_ptr<TextureAtlasElement> KVTMarkupPolylineWithSpriteInstance::GetCurrentIcon(
    const std::shared_ptr<KVTEntityResources>& resources) const {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  std::string key = sprite_.name;
  if (sprite_.frameCount > 1) key += std::to_string(current_frame_ + 1);
  const auto& shared = resources->sharedResources();
  if (shared->isMetalActive()) {
    auto vector_resources = shared->metalVectorResources();
    if (vector_resources == nullptr || vector_resources->iconTextureCache() == nullptr) {
      return nullptr;
    }
    const auto& screen = resources->screenInfo();
    const float scale =
        screen != nullptr && screen->scale() > 0 ? static_cast<float>(screen->scale()) : 1.0f;
    auto element = vector_resources->iconTextureCache()->ElementForKey(key, scale, true);
    if (element == nullptr) return nullptr;
    return KVTx_base::reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(element),
                                                      KVTx_base::kAdoptReference);
  }
  const auto& context = resources->textureAtlasesContext();
  if (context == nullptr || context->icon_cache() == nullptr) return nullptr;
  auto icon = context->icon_cache()->IconForKey(key);
  if (icon == nullptr) return nullptr;
  return KVTx_base::reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(icon),
                                                    KVTx_base::kAdoptReference);
}

// Creates the base's entities first, then the sprite. An empty name or an icon missing from the
// caches ends the work early and leaves the line without a sprite.
void KVTMarkupPolylineWithSpriteInstance::CreateEntities(
    const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass) {
  KVTMarkupMultiZoomLinesInstance::CreateEntities(camera, renderer, resources, bin, behavior, pass);
  if (sprite_.name.empty()) return;
  sprite_element_ = GetCurrentIcon(resources);
  if (sprite_element_ == nullptr) return;
  sprite_entity_ = KVTx_base::reffed_ptr<SpriteEntity>(
      new SpriteEntity(sprite_element_, resources, sprite_.anchor, kSpritePass, "polyline_sprite"),
      KVTx_base::kAdoptReference);
  // The largest uint32_t as the first sort value is what puts the sprite above the other overlays
  // of its pass.
  if (bin != nullptr) {
    bin->AnnotateEntityWithProxy(EntityPtr(sprite_entity_),
                                 renderer::EntityProxy(std::numeric_limits<uint32_t>::max(),
                                                       item_id(), GetNextRelativeEntityPriority(),
                                                       EntityPtr(sprite_entity_)));
  }
  if (renderer != nullptr) renderer->AddEntity(behavior, EntityPtr(sprite_entity_));
  // One animation cycle runs through the frames once: 3 frames at 6 per second last 0.5 s. A rate
  // of 0 skips this block, and with it the division.
  if (sprite_.frameCount > 1 && sprite_.framesPerSecond > 0 && renderer != nullptr) {
    current_frame_ = 0;
    frame_animation_.duration =
        renderer::PlatformCalculateAnimationDuration(sprite_.frameCount / sprite_.framesPerSecond);
    frame_animation_.repeat_count = renderer::Animation3D::kRepeatInfinite;
    frame_animation_.start_time = renderer->time()->CurrentUpTime();
  }
}

bool KVTMarkupPolylineWithSpriteInstance::UpdateForTime(
    renderer::Behavior* behavior, const std::shared_ptr<KVTEntityResources>& resources,
    const renderer::Time& time) {
  if (sprite_.frameCount > 1 && sprite_entity_ != nullptr && frame_animation_.start_time >= 0) {
    const float value = frame_animation_.Update(&time);
    // The animation's value is a fraction of the cycle: 0.4 of 3 frames is 1.2, so frame 1. A
    // value of 1 would give 3, past the last index, hence the cap at 2.
    const int32_t frame = std::min(sprite_.frameCount - 1,
                                   static_cast<int32_t>(std::trunc(value * sprite_.frameCount)));
    if (frame != current_frame_) {
      current_frame_ = frame;
      auto element = GetCurrentIcon(resources);
      // A frame whose icon is missing keeps the previous picture on the sprite.
      if (element != nullptr) {
        sprite_element_ = element;
        sprite_entity_->SwitchSprite(element, sprite_.anchor);
      }
    }
  }
  return sprite_.frameCount > 1;
}

void KVTMarkupPolylineWithSpriteInstance::UpdateTransform(const CameraPtr& camera) {
  KVTMarkupMultiZoomLinesInstance::UpdateTransform(camera);
  UpdateSpriteTransform(camera);
}

// Finds the point and direction at the revealed fraction of the first simplified line and turns
// the sprite to match. It needs at least two points, since one gives no direction.
void KVTMarkupPolylineWithSpriteInstance::UpdateSpriteTransform(const CameraPtr& camera) {
  if (sprite_entity_ == nullptr || sprite_element_ == nullptr || camera == nullptr) return;
  if (simplified().empty()) return;
  const auto& points = simplified()[0].polyline.points();
  if (points.size() < 2) return;
  const float total = current_total_distance();
  float d = shader_revealed_distance();
  // A negative distance stands for a line without a reveal limit, so the sprite goes to the far
  // end.
  if (d < 0) d = total;
  // A line of zero length takes fraction 1 rather than dividing by zero.
  const float fraction = total > 0 ? std::clamp(d / total, 0.0f, 1.0f) : 1.0f;
  const model::PolylineSpan2D span(points.data(), points.data(), points.data() + points.size());
  float angle = 0;
  const model::Point2D position = span.Interpolate(fraction, &angle);
  math::Vector2f scale(2, 2);
  double rotation = angle;
  // Travelling west the icon is mirrored, never upside down.
  if (rotation > M_PI / 2 && rotation < 3 * M_PI / 2) {
    // Due west, an angle of pi, becomes rotation 0 with a mirrored x scale; 3/4 pi becomes 1/4 pi.
    rotation = M_PI - rotation;
    scale = math::Vector2f(-2, 2);
  }
  sprite_entity_->SetTransform(SpriteEntity::TransformForLocation(
      position, scale, static_cast<float>(sprite_element_->width()), rotation, camera));
}

// Dropping the entity even without a renderer makes UpdateForTime and UpdateSpriteTransform skip
// the sprite until CreateEntities makes another.
void KVTMarkupPolylineWithSpriteInstance::BehaviorRemoveEntities(
    renderer::Behavior* behavior, renderer::EntityRenderer* renderer) {
  KVTMarkupMultiZoomLinesInstance::BehaviorRemoveEntities(behavior, renderer);
  if (sprite_entity_ != nullptr && renderer != nullptr) {
    renderer->RemoveEntity(behavior, EntityPtr(sprite_entity_));
  }
  sprite_entity_ = nullptr;
}

std::vector<KVTMarkupInstance::EntityPtr>
KVTMarkupPolylineWithSpriteInstance::GetEntitiesForTesting() const {
  std::vector<EntityPtr> entities = KVTMarkupMultiZoomLinesInstance::GetEntitiesForTesting();
  // The sprite goes last, so a caller finds it at the back of the list.
  if (sprite_entity_ != nullptr) entities.push_back(EntityPtr(sprite_entity_));
  return entities;
}

}  // namespace kvtcore::vector
