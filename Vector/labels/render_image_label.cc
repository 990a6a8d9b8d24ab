#include "Vector/labels/render_image_label.h"

#include "Vector/base/entity_orderings.h"
#include "Vector/base/pooled_texture_state.h"
#include "Vector/label_elements/label_transforms.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/textured_quad_metal_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

namespace kvtcore::vector {

namespace {

renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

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
  return std::shared_ptr<RenderImageLabel>(
      new RenderImageLabel(std::move(feature), std::move(resources), kIconsPass));
}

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

bool RenderImageLabel::TakeNeedsToUpdate() {
  KVTx_base::MutexLock lock(&image_mutex_);
  return std::exchange(needs_to_update_, false);
}

bool RenderImageLabel::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera& camera,
                                     bool camera_changed, const renderer::Behavior* behavior) {
  // A hidden label keeps drawing while it fades out.
  if (!has_image_data() || (should_hide() && removal_state() == kPresent)) return false;
  bool redraw = false;
  if (TakeNeedsToUpdate()) {
    entities_dirty_ = true;
    redraw = true;
  }
  if (PrepareImagesToDraw(renderer, behavior) || camera_changed) {
    UpdateEntityTransformsWithCamera(camera);
    redraw = true;
  }
  const float alpha = this->alpha();
  if (alpha != entity_alpha_) {
    for (const auto& entity : entities_) {
      if (auto* metal = dynamic_cast<renderer::MetalEntity*>(entity.get())) {
        auto uniforms = std::dynamic_pointer_cast<renderer::MetalFadeUniformState>(
            metal->UniformState(icons_pass_));
        if (uniforms != nullptr) uniforms->fade = alpha;
      } else if (auto* gl = dynamic_cast<renderer::GLEntity*>(entity.get())) {
        auto* shader = dynamic_cast<renderer::AdjustableTextureShaderState*>(
            gl->State(renderer::EntityState::kShaderState, icons_pass_).get());
        if (shader != nullptr) shader->set_alpha(alpha);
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
    RemoveEntitiesFromRenderer(renderer, behavior);
    entities_.clear();
    entities_created_ = false;
    entities_dirty_ = false;
    CreateEntitiesForImages();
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

void RenderImageLabel::CreateEntitiesForImages() {
  entities_.clear();
  entity_alpha_ = -1;
  const KVTx_base::reffed_ptr<renderer::ios::CFDataImageData> image = image_data();
  const math::Vector2f anchor = image_anchor_point();
  if (image == nullptr || resources_ == nullptr || resources_->sharedResources() == nullptr) return;
  const auto& shared = resources_->sharedResources();
  const std::shared_ptr<KVTMetalSharedResources>& metal = shared->metalResources();
  const auto corners = QuadVertices(static_cast<float>(image->GetWidth()),
                                    static_cast<float>(image->GetHeight()), anchor);
  // Grade 0, ordered by rank within it (as unsigned, like every within-grade order).
  const ZOrdering ordering(0, 0, 0, 0, 0, static_cast<uint32_t>(static_cast<int32_t>(rank_)));
  if (metal == nullptr || !metal->isMetalActive()) {
    CreateGLEntity(*image, corners, ordering);
    return;
  }
  if (metal->device() == nullptr) return;
  const auto vector_resources = shared->metalVectorResources();
  renderer::TexturedVertex vertices[4];
  for (size_t i = 0; i < 4; ++i) {
    vertices[i] = {corners[i].x, corners[i].y, corners[i].u, corners[i].v};
  }
  auto buffer = std::make_shared<renderer::MetalTypedBufferObject<renderer::TexturedVertex>>(
      metal->device(), vertices, 4, "RenderImageLabel");
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity = CreateTexturedQuadMetalEntity(
      vector_resources.get(), *image, buffer, metal->texturedFadePipelineRenderState(), ordering,
      "RenderImageLabel", icons_pass_);
  if (entity == nullptr) return;
  entity->SetDrawsInScreenPlane(true);
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f),
                          icons_pass_);
  entities_.push_back(entity);
}

void RenderImageLabel::CreateGLEntity(const renderer::ios::CFDataImageData& image,
                                      const std::array<QuadVertex, 4>& corners,
                                      const ZOrdering& ordering) {
  const auto& shared = resources_->sharedResources();
  struct Vertex {
    float x, y, z, u, v;
  };
  Vertex vertices[4];
  for (size_t i = 0; i < 4; ++i) {
    vertices[i] = {corners[i].x, corners[i].y, 0, corners[i].u, corners[i].v};
  }
  KVTx_base::reffed_ptr<renderer::VertexData> data(
      new renderer::InterleavedVertexData(vertices, static_cast<int>(sizeof vertices), nullptr, 0,
                                          renderer::InterleavedVertexData::kPosition3D |
                                              renderer::InterleavedVertexData::kTextureCoordinate2D,
                                          GL_TRIANGLE_STRIP, StringValue()),
      KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<renderer::TextureState> texture(
      new PooledTextureState(shared->texturePool(),
                             KVTx_base::reffed_ptr<renderer::ImageData>(
                                 const_cast<renderer::ios::CFDataImageData*>(&image)),
                             0, false, GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE),
      KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<GLVectorMapEntity> entity(new GLVectorMapEntity,
                                                  KVTx_base::kAdoptReference);
  entity->ordering = ordering;
  entity->SetDrawsInScreenPlane(true);
  entity->SetVertexData(data, icons_pass_);
  entity->SetState(texture, icons_pass_);
  // The picture's pixels are premultiplied.
  if (shared->premultipliedAlphaBlend() != nullptr) {
    entity->SetState(shared->premultipliedAlphaBlend(), icons_pass_);
  }
  entity->SetState(
      KVTx_base::reffed_ptr<renderer::EntityState>(new renderer::AdjustableTextureShaderState(true),
                                                   KVTx_base::kAdoptReference),
      icons_pass_);
  entities_.push_back(entity);
}

void RenderImageLabel::UpdateEntityTransformsWithCamera(const Camera& camera) {
  const math::Vector2f s = camera.GetScreenCoordinatesPx(ground_position().position);
  for (const auto& entity : entities_) entity->SetTransform(Translation2D(s.x, -s.y));
}

void RenderImageLabel::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                                  const renderer::Behavior* behavior) {
  if (entities_added_ && renderer != nullptr) {
    for (const auto& entity : entities_) renderer->RemoveEntity(Writer(behavior), entity);
  }
  entities_added_ = false;
}

bool RenderImageLabel::IsStable() const {
  return !needs_to_update() && !entities_dirty_ && entities_created_ && entities_added_;
}

}  // namespace kvtcore::vector
