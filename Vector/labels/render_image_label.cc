/*
 * Turns the picture, anchor and ground point set on a label into a quad, and keeps that quad in
 * step with the camera and the label's opacity. Setters store their values under the image mutex,
 * and those that affect the quad raise `needs_to_update_`. `PrepareToDraw` consumes that mark,
 * lets `PrepareImagesToDraw` rebuild and add the quad, then moves and fades it. The entity list
 * and its flags have no lock, so they belong to the rendering thread alone.
 */
#include "Vector/labels/render_image_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/labels/Metal/metal_render_image_label.h"
#include "Vector/labels/gl_render_image_label.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/vector/camera.h"

// What both back ends share of an image label: its fields, lifecycle, placement and the choice
// of back end. The GL quad is made in gl_render_image_label.cc, the Metal one in
// Metal/metal_render_image_label.cc.

namespace kvtcore::vector {

namespace {

// `AddEntity` and `RemoveEntity` are passed a mutable behavior while the draw path carries a const
// one, so the constness is dropped here.
renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

// The anchor is subtracted from x and measured down from the top edge in y. A 40 x 20 image with
// anchor (20, 20) spans x -20..20 and y 0..20, so it stands on its ground point.
std::array<RenderImageLabel::QuadVertex, 4>
RenderImageLabel::QuadVertices(float width, float height, const math::Vector2f& anchor) {
  // Local y grows upwards, so the image's first row (v = 0) lies at the anchor's height.
  return {{{width - anchor.x, anchor.y, 1, 0},
           {-anchor.x, anchor.y, 0, 0},
           {width - anchor.x, anchor.y - height, 1, 1},
           {-anchor.x, anchor.y - height, 0, 1}}};
}

std::shared_ptr<RenderImageLabel>
RenderImageLabel::CreateLabel(std::shared_ptr<LabelableFeature> feature, const Camera* /*camera*/,
                              std::shared_ptr<KVTEntityResources> resources) {
  // The constructor is private, which rules out `std::make_shared`.
  return std::shared_ptr<RenderImageLabel>(
      new RenderImageLabel(std::move(feature), std::move(resources), kIconsPass));
}

// The base class is initialized first, so the zoom range is read before `feature` is moved from.
// Without a feature the range is 0 to 30.
RenderImageLabel::RenderImageLabel(std::shared_ptr<LabelableFeature> feature,
                                   std::shared_ptr<KVTEntityResources> resources,
                                   renderer::KVTPassID icons_pass)
    : RenderLabel(feature != nullptr ? feature->min_zoom : 0,
                  feature != nullptr ? feature->max_zoom : 30),
      feature_(std::move(feature)), resources_(std::move(resources)), icons_pass_(icons_pass) {}

RenderImageLabel::~RenderImageLabel() = default;

bool RenderImageLabel::IsHitByTap(const model::Rectangle2f& rectangle) const {
  if (should_hide()) return false;
  return screen_rectangle().IntersectsRectangle(rectangle);
}

std::vector<std::shared_ptr<model::Region2f>> RenderImageLabel::Bounds() const {
  return {std::make_shared<model::Rectangle2f>(screen_rectangle())};
}

bool RenderImageLabel::has_image_data() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return image_data_ != nullptr;
}

// Returns a counted reference, so the picture outlives the lock even if a setter replaces it
// meanwhile.
KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> RenderImageLabel::image_data() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return image_data_;
}

void RenderImageLabel::set_image_data(KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image) {
  KVTx_base::MutexLock lock(&image_mutex_);
  image_data_ = std::move(image);
  needs_to_update_ = true;
}

math::Vector2f RenderImageLabel::image_anchor_point() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return image_anchor_point_;
}

void RenderImageLabel::set_image_anchor_point(const math::Vector2f& anchor) {
  KVTx_base::MutexLock lock(&image_mutex_);
  image_anchor_point_ = anchor;
  needs_to_update_ = true;
}

int32_t RenderImageLabel::image_identifier() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return image_identifier_;
}

void RenderImageLabel::set_image_identifier(int32_t identifier) {
  KVTx_base::MutexLock lock(&image_mutex_);
  image_identifier_ = identifier;
}

model::Rectangle2f RenderImageLabel::screen_rectangle() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return screen_rectangle_;
}

void RenderImageLabel::set_screen_rectangle(const model::Rectangle2f& rectangle) {
  KVTx_base::MutexLock lock(&image_mutex_);
  screen_rectangle_ = rectangle;
}

model::AbsolutePosition RenderImageLabel::ground_position() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return ground_position_;
}

void RenderImageLabel::set_ground_position(const model::AbsolutePosition& position) {
  KVTx_base::MutexLock lock(&image_mutex_);
  ground_position_ = position;
  needs_to_update_ = true;
}

bool RenderImageLabel::needs_to_update() const {
  KVTx_base::MutexLock lock(&image_mutex_);
  return needs_to_update_;
}

void RenderImageLabel::set_needs_to_update(bool needs) {
  KVTx_base::MutexLock lock(&image_mutex_);
  needs_to_update_ = needs;
}

// Reading and clearing under one lock keeps a mark raised by a setter in between from being lost.
bool RenderImageLabel::TakeNeedsToUpdate() {
  KVTx_base::MutexLock lock(&image_mutex_);
  return std::exchange(needs_to_update_, false);
}

bool RenderImageLabel::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera,
                                     bool camera_changed, const renderer::Behavior* behavior) {
  // A hidden label keeps drawing while it fades out.
  if (!has_image_data() || (should_hide() && removal_state() == kPresent)) return false;
  bool redraw = false;
  // The mark is taken before the image fields are read. A setter that runs during the rebuild
  // raises it again, which costs one more rebuild but never leaves an old picture standing.
  if (TakeNeedsToUpdate()) {
    entities_dirty_ = true;
    redraw = true;
  }
  // The call stays left of `||` so that a camera change cannot skip it. It also returns true for a
  // newly added quad, which needs its first transform even under a still camera.
  if (PrepareImagesToDraw(renderer, behavior) || camera_changed) {
    UpdateEntityTransformsWithCamera(camera);
    redraw = true;
  }
  const float alpha = this->alpha();
  if (alpha != entity_alpha_) {
    for (const auto& entity : entities_) {
      // The Metal fade reports whether it handled the entity; the GL fade runs only when it did
      // not.
      if (!FadeMetalImageEntity(entity.get(), icons_pass_, alpha)) {
        FadeGLImageEntity(entity.get(), icons_pass_, alpha);
      }
    }
    entity_alpha_ = alpha;
    redraw = true;
  }
  return redraw;
}

bool RenderImageLabel::PrepareImagesToDraw(renderer::EntityRenderer* renderer,
                                           const renderer::Behavior* behavior) {
  const bool was_dirty = entities_dirty_;
  if (entities_dirty_) {
    // Must precede the clear, since removal walks `entities_` to find what the renderer holds.
    RemoveEntitiesFromRenderer(renderer, behavior);
    entities_.clear();
    entities_created_ = false;
    entities_dirty_ = false;
    CreateEntitiesForImages();
    // Set even if no quad could be made, so creation is not retried each frame but waits for the
    // next update.
    entities_created_ = true;
  } else if (!entities_created_) {
    CreateEntitiesForImages();
    entities_created_ = true;
  }
  if (entities_added_) return was_dirty;
  if (renderer != nullptr) {
    for (const auto& entity : entities_) renderer->AddEntity(Writer(behavior), entity);
  }
  entities_added_ = true;
  return true;
}

// The rank is widened with its sign before the cast, so -1 becomes 4,294,967,295 and orders as the
// largest value.
void RenderImageLabel::CreateEntitiesForImages() {
  entities_.clear();
  // No opacity equals -1, so the next comparison in `PrepareToDraw` applies the current one to the
  // new quad.
  entity_alpha_ = -1;
  const KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image = image_data();
  const math::Vector2f anchor = image_anchor_point();
  if (image == nullptr || resources_ == nullptr || resources_->sharedResources() == nullptr) return;
  const auto corners = QuadVertices(static_cast<float>(image->GetWidth()),
                                    static_cast<float>(image->GetHeight()), anchor);
  // Grade 0, ordered by rank within it (as unsigned, like every within-grade order).
  const ZOrdering ordering(0, 0, 0, 0, 0, static_cast<uint32_t>(static_cast<int32_t>(rank_)));
  if (!CreateMetalEntity(*image, corners, ordering)) CreateGLEntity(*image, corners, ordering);
}

void RenderImageLabel::UpdateEntityTransformsWithCamera(const Camera& camera) {
  const math::Vector2f s = camera.GetScreenCoordinatesPx(ground_position().position);
  // The quad's y grows upwards and screen y downwards, hence the sign: screen (100, 200) gives a
  // translation of (100, -200).
  for (const auto& entity : entities_) entity->SetTransform(Translation2D(s.x, -s.y));
}

// Keeps `entities_`, so a later `PrepareImagesToDraw` can add the same quad again without
// rebuilding it. A repeated call does nothing.
void RenderImageLabel::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                  const renderer::Behavior* behavior) {
  if (entities_added_ && renderer != nullptr) {
    for (const auto& entity : entities_) renderer->RemoveEntity(Writer(behavior), entity);
  }
  entities_added_ = false;
}

// The update mark starts raised and `PrepareToDraw` returns early without a picture, so a label
// that never had one is not stable.
bool RenderImageLabel::IsStable() const {
  return !needs_to_update() && !entities_dirty_ && entities_created_ && entities_added_;
}

}  // namespace kvtcore::vector
