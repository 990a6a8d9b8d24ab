/*
 * Draws an image on the ground, stretched over world bounds or at its own size at a point.
 * NeedsUpdate decides whether a build is due, UpdateEntities drops the old sprites and makes new
 * ones from an atlas or Metal texture element, and UpdateTransform places whatever sprites exist.
 * They share entities_, element_ and doubled_, so UpdateTransform does nothing until a build has
 * succeeded. A build that found no room stores the cache's generation number, and NeedsUpdate
 * compares it with the current one to decide on another try.
 */
#include "Vector/overlays/markup_ground_overlay_instance.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/Metal/metal_user_texture_cache.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/base/user_texture_cache.h"
#include "Vector/markup/sprite_entity.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/texture_atlases_context.h"
#include "base/report_error.h"
#include "platform/uikit/image.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/vector/camera.h"

#include <cmath>

namespace kvtcore::vector {
namespace markup_ground_overlay_internal {

constexpr int64_t kWorld = kMarkupWorldWidth;

// Rotation counter-clockwise about z by `angle` radians.
math::Matrix4f RotZ(double angle) {
  math::Matrix4f r = math::Matrix4f::Identity();
  const float c = static_cast<float>(std::cos(angle));
  const float s = static_cast<float>(std::sin(angle));
  // Indexed by column, then row: the first column is where the x axis goes, so a quarter turn
  // sends (1, 0) to (0, 1).
  r.columns[0][0] = c;
  r.columns[0][1] = s;
  r.columns[1][0] = -s;
  r.columns[1][1] = c;
  return r;
}

// The room generation of the cache that holds the image on the active back end; 0 without one.
uint64_t RoomGeneration(const std::shared_ptr<KVTEntityResources>& resources) {
  // Results are only compared for being different, so 0 serves as one more generation: a cache
  // that appears later with another number leads to a new try.
  if (resources == nullptr || resources->sharedResources() == nullptr) return 0;
  if (resources->isMetalActive()) {
    const auto vector_resources = resources->sharedResources()->metalVectorResources();
    return vector_resources != nullptr && vector_resources->userTextureCache() != nullptr
               ? vector_resources->userTextureCache()->RoomGeneration()
               : 0;
  }
  const auto& context = resources->textureAtlasesContext();
  return context != nullptr && context->user_cache() != nullptr
             ? context->user_cache()->RoomGeneration()
             : 0;
}

}  // namespace markup_ground_overlay_internal

using namespace markup_ground_overlay_internal;

// position_ keeps its default here and is not read, since its one use is behind placed_at_point_.
KVTMarkupGroundOverlayInstance::KVTMarkupGroundOverlayInstance(
    const model::WrappedRectangle2D& bounds, ImagePtr image, platform::coregraphics::Point anchor,
    double bearing, float opacity, std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority,
    uint64_t item_id, std::string name)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority), bounds_(bounds),
      icon_(std::move(image)), anchor_(anchor), bearing_(bearing), opacity_(opacity),
      placed_at_point_(false), name_(std::move(name)) {}

// bounds_ keeps its default here; UpdateEntities and UpdateTransform test placed_at_point_ before
// they read it.
KVTMarkupGroundOverlayInstance::KVTMarkupGroundOverlayInstance(
    const model::Point2D& position, ImagePtr image, platform::coregraphics::Point anchor,
    double bearing, float opacity, std::shared_ptr<KVTMarkupTapItem> tap_item, uint32_t priority,
    uint64_t item_id, std::string name)
    : KVTMarkupInstance(item_id, std::move(tap_item), priority), position_(position),
      icon_(std::move(image)), anchor_(anchor), bearing_(bearing), opacity_(opacity),
      placed_at_point_(true), name_(std::move(name)) {}

KVTMarkupGroundOverlayInstance::~KVTMarkupGroundOverlayInstance() = default;

bool KVTMarkupGroundOverlayInstance::NeedsUpdate(bool zoomChanged, bool force,
                                                 const CameraPtr&) const {
  if (force || zoomChanged) return true;
  if (icon_ == nullptr || !entities_.empty()) return false;
  // No sprites and no recorded failure: either nothing was built yet or the sprites were removed
  // since, so a build is due.
  if (!failed_) return true;
  return failed_resources_ != nullptr &&
         RoomGeneration(failed_resources_) != failed_room_generation_;
}

// The anchor's y runs down while the offset's y runs up, hence the minus sign. On a 64 by 32
// element, anchor (0.5, 1) gives (0, -16), the middle of the bottom edge.
math::Vector2f KVTMarkupGroundOverlayInstance::CalculateAnchorOffset(
    const KVTx_base::reffed_ptr<TextureAtlasElement>& element,
    const platform::coregraphics::Point& anchor) {
  return math::Vector2f(static_cast<float>((anchor.x - 0.5) * element->width()),
                        static_cast<float>(-(anchor.y - 0.5) * element->height()));
}

model::Point2D
KVTMarkupGroundOverlayInstance::PointWithinRect(const model::WrappedRectangle2D& bounds,
                                                const platform::coregraphics::Point& anchor) {
  const model::Rectangle2D& r = bounds.unwrapped();
  // Widened first, because the difference of two int32 coordinates can overflow int32.
  const int64_t width = int64_t{r.max_point().x()} - r.min_point().x();
  const int64_t height = int64_t{r.max_point().y()} - r.min_point().y();
  const int64_t x = r.min_point().x() + static_cast<int64_t>(std::trunc(anchor.x * width));
  // World y runs up, so the anchor's share is taken from the other end: with y from 0 to 400, an
  // anchor y of 0.25 gives 300.
  const int64_t y = r.min_point().y() + static_cast<int64_t>(std::trunc((1 - anchor.y) * height));
  // The cast through uint32_t reduces x modulo 2^32, which is four whole worlds, so an x past the
  // int32 range still names the same place once wrapped.
  return model::Point2D(static_cast<int32_t>(static_cast<uint32_t>(x)), static_cast<int32_t>(y))
      .wrapXToWorldBounds();
}

void KVTMarkupGroundOverlayInstance::UpdateEntities(
    float zoom, const CameraPtr& camera, renderer::EntityRenderer* renderer,
    const std::shared_ptr<KVTEntityResources>& resources, Bin* bin, renderer::Behavior* behavior,
    renderer::KVTPassID pass, bool force) {
  // Done before any of the returns below, so a failed build leaves no sprite of the previous one
  // behind.
  BehaviorRemoveEntities(behavior, renderer);
  element_ = nullptr;
  // Until a sprite is made, this is a failure that nothing but a forced update or a zoom
  // change retries.
  failed_ = true;
  failed_resources_ = nullptr;
  if (icon_ == nullptr || icon_->CGImage() == nullptr || resources == nullptr) return;
  // Anchors that are not numbers would place the sprite nowhere; the overlay draws nothing.
  if (!std::isfinite(anchor_.x) || !std::isfinite(anchor_.y) || !std::isfinite(bearing_)) return;
  if (!placed_at_point_) {
    const model::Rectangle2D& r = bounds_.unwrapped();
    // Bounds without width or height would bring UpdateTransform to a division by zero. Returning
    // before failed_resources_ is set keeps free room from causing a pointless retry.
    if (r.max_point().x() <= r.min_point().x() || r.max_point().y() <= r.min_point().y()) return;
  }
  // From here on a change in the cache can mend a failure. The generation is read before the
  // attempt so that the returns for a missing cache leave a value to compare with.
  failed_resources_ = resources;
  failed_room_generation_ = RoomGeneration(resources);
  if (resources->isMetalActive()) {
    auto vector_resources = resources->sharedResources()->metalVectorResources();
    if (vector_resources == nullptr || vector_resources->userTextureCache() == nullptr) return;
    element_ = vector_resources->userTextureCache()->ElementForRef(icon_->CGImage());
    // An image too large for any texture comes back on an empty texture (the device has said
    // why); it would draw nothing.
    const auto& metal = element_ != nullptr ? element_->metal_element() : nullptr;
    if (metal == nullptr || metal->texture() == nullptr || metal->texture()->texture() == nullptr) {
      element_ = nullptr;
    }
  } else {
    const auto& context = resources->textureAtlasesContext();
    if (context == nullptr || context->user_cache() == nullptr) return;
    auto icon = context->user_cache()->IconForRef(icon_->CGImage(), name_);
    if (icon != nullptr) {
      element_ = KVTx_base::reffed_ptr<TextureAtlasElement>(new TextureAtlasElement(icon),
                                                            KVTx_base::kAdoptReference);
    }
  }
  if (element_ == nullptr || element_->width() <= 0 || element_->height() <= 0) {
    // An element without size is released before the generation is read, and null tells
    // UpdateTransform that there is nothing to place.
    element_ = nullptr;
    // Read once this attempt let go of what it was given: room it freed itself is no reason
    // to try again.
    failed_room_generation_ = RoomGeneration(resources);
    // reported_ is not cleared again, so later failed tries stay silent for the life of the
    // instance.
    if (!reported_) {
      reported_ = true;
      KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                              "Overlay image \"%s\" (%.0f x %.0f points) has no room in any "
                              "texture; it draws when room comes free",
                              name_.c_str(), icon_->size().width, icon_->size().height);
    }
    return;
  }
  failed_ = false;
  failed_resources_ = nullptr;
  const math::Vector2f offset = CalculateAnchorOffset(element_, anchor_);
  // Stored because UpdateTransformByBounds reads it later; it must match the number of sprites
  // made below.
  doubled_ = !placed_at_point_ && ShouldDouble(camera, bounds_.unwrapped());
  const int copies = doubled_ ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    KVTx_base::reffed_ptr<SpriteEntity> sprite(
        new SpriteEntity(element_, resources, offset, pass,
                         "KVTMarkupGroundOverlayInstance - " + name_),
        KVTx_base::kAdoptReference);
    sprite->set_alpha(opacity_);
    AddEntity(EntityPtr(sprite), bin, behavior, renderer);
  }
}

void KVTMarkupGroundOverlayInstance::UpdateTransform(const CameraPtr& camera) {
  if (entities_.empty() || camera == nullptr || element_ == nullptr) return;
  const float element_width = static_cast<float>(element_->width());
  if (placed_at_point_) {
    const math::Matrix4f m = SpriteEntity::TransformForLocation(position_, math::Vector2f(1, 1),
                                                                element_width, -bearing_, camera);
    for (const EntityPtr& entity : entities_) entity->SetTransform(m);
    return;
  }
  const model::Rectangle2D& r = bounds_.unwrapped();
  const double bounds_width = static_cast<double>(int64_t{r.max_point().x()} - r.min_point().x());
  const double bounds_height = static_cast<double>(int64_t{r.max_point().y()} - r.min_point().y());
  const double render_scale = camera->render_scale();
  const double image_scale = icon_->scale();
  const platform::coregraphics::Size image_size = icon_->size();
  // Written as negations so that NaN fails too. A zero would reach the logarithm or the divisions
  // below; on return the sprites keep the transform they had.
  if (!(image_size.width > 0) || !(image_size.height > 0) || !(image_scale > 0)) return;

  model::Point2D anchor = PointWithinRect(bounds_, anchor_);
  // The zoom at which the image's width in points equals the bounds' width. An image 256 points
  // wide over 2^20 units gives log2(2^8 / 2^20 * 2^22) = 10.
  const double z_image = std::log2(image_size.width / bounds_width * std::ldexp(1.0, 30 - 8));
  // World units per pixel at zoom z_image, whatever the present zoom: with the camera at 12 and
  // z_image at 10, the distance is multiplied by 4.
  const float m = camera->GetModelSize(
      1, static_cast<float>(camera->target_distance() /
                            std::exp2(z_image - camera->GetCameraPosition().zoom)));
  if (camera->GetCameraPosition().viewing_angle == 0) anchor = camera->AlignToPixelGrid(anchor);
  // PointWithinRect wraps x into the world, but the bounds may run past its edge. For bounds from
  // 1000000000 to 1100000000, an x of 26258176 gains 1073741824 and becomes 1100000000.
  int64_t ax = anchor.x();
  while (ax < r.min_point().x()) ax += kWorld;
  while (ax > r.max_point().x()) ax -= kWorld;
  anchor = model::Point2D(static_cast<int32_t>(ax), anchor.y());
  // Must come before the loop, which multiplies the transform it reads back; without a fresh one
  // in each call the scale would compound.
  UpdateTransformByBounds(camera, anchor, r);

  // The sprite's width in world units. With both scales 2, an element 512 pixels wide and m at
  // 2048, sx is 2^20, the full bounds width of the example above.
  const float sx = static_cast<float>(render_scale / image_scale * m * element_width);
  // Takes the image's aspect ratio out and puts the bounds' in: a 200 by 100 image over square
  // bounds gets sy = 2 * sx.
  const float sy = static_cast<float>(
      sx / ((bounds_width / bounds_height) / (image_size.width / image_size.height)));
  for (const EntityPtr& entity : entities_) {
    math::Matrix4f t = entity->Transform();
    if (bearing_ != 0) t = t * RotZ(-bearing_);
    // Scaling the first two columns equals multiplying by a scale on the right, so the image is
    // stretched along its own axes before it is turned, and the translation stays untouched.
    for (int row = 0; row < 4; ++row) {
      t.columns[0][row] *= sx;
      t.columns[1][row] *= sy;
    }
    entity->SetTransform(t);
  }
}

}  // namespace kvtcore::vector
