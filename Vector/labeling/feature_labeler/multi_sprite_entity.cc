#include "Vector/labeling/feature_labeler/multi_sprite_entity.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_texture_atlas_icon.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "base/class_name.h"
#include "corelib/scheduling/per_thread.h"
#include "platform/metal/texture.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/vector/camera.h"

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

std::string Describe(const char* pretty_function, size_t capacity) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "<%s: sprites=%zu>",
                KVTx_base::detail::ShortClassName(pretty_function).c_str(), capacity);
  return buffer;
}

void ProjectWorldAnchored(const std::vector<SpriteRef>& sprites, const Camera& camera) {
  for (const SpriteRef& s : sprites) {
    if (s->world_anchored) s->screen_position = camera.GetScreenCoordinatesPx(s->position);
  }
}

const KVTMetalSharedResources* MetalResourcesOf(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

}  // namespace

bool MultiSpriteState::Add(const SpriteRef& sprite) {
  dirty = true;
  return list.AddSprite(sprite);
}

bool MultiSpriteState::Remove(const Sprite* sprite, bool* found) {
  const bool resized = list.RemoveSprite(sprite, found);
  if (*found) dirty = true;
  return resized;
}

bool MultiSpriteState::NeedsRewrite(const Camera* camera, bool unsnapped) {
  bool camera_changed = false;
  if (camera != nullptr) {
    const int32_t token = camera->mutable_state()->get_state_token();
    camera_changed = token != camera_token_;
    camera_token_ = token;
  }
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

// ----- GL

GLMultiSpriteEntity::GLMultiSpriteEntity(reffed_ptr<renderer::TextureState> texture_state,
                                         renderer::KVTPassID pass, const std::string&)
    : texture_state_(std::move(texture_state)), pass_(pass) {
  SetDrawsInScreenPlane(true);
  SetState(reffed_ptr<renderer::EntityState>(
               new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kPremultipliedAlpha),
               kAdoptReference),
           pass_);
  if (texture_state_ != nullptr) SetState(texture_state_, pass_);
  SetState(reffed_ptr<renderer::EntityState>(
               new renderer::BlendState(GL_ONE, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
           pass_);
  AllocateBuffers();
}

GLMultiSpriteEntity::~GLMultiSpriteEntity() = default;

void GLMultiSpriteEntity::AllocateBuffers() {
  static const renderer::VertexAttribute kAttributes[] = {
      {0, 2, GL_FLOAT, false, 0},
      {4, 2, GL_FLOAT, true, 8},
      {11, 1, GL_FLOAT, false, 16},
  };
  vertex_buffer_ = reffed_ptr<renderer::SafeVBOWithAttributes<AlphaTexturedVertex>>(
      new renderer::SafeVBOWithAttributes<AlphaTexturedVertex>(
          nullptr, static_cast<int>(capacity() * MultiSpriteList::kVerticesPerSprite),
          GL_DYNAMIC_DRAW, "MultiSprite Vertices", kAttributes, 3),
      kAdoptReference);
  vertex_array_ = reffed_ptr<renderer::VertexArrayObject>(
      new renderer::VertexArrayObject(reffed_ptr<renderer::VBOWithAttributes>(vertex_buffer_.get()),
                                      GL_TRIANGLES),
      kAdoptReference);
  vertex_array_->SetRenderedElementCount(0);
  SetVertexData(reffed_ptr<renderer::VertexData>(vertex_array_.get()), pass_);
  state_.dirty = true;
}

void GLMultiSpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                               renderer::KVTPassID pass) {
  if (!state_.list.sprites().empty()) GLEntity::Draw(renderer, bin, pass);
}

std::string GLMultiSpriteEntity::StringValue() const {
  return Describe(__PRETTY_FUNCTION__, capacity());
}

void GLMultiSpriteEntity::AddSprite(const SpriteRef& sprite) {
  if (sprite == nullptr || sprite->element == nullptr || sprite->element->gl_icon() == nullptr ||
      sprite->element->gl_icon()->texture_state().get() != texture_state_.get()) {
    return;
  }
  if (state_.Add(sprite)) AllocateBuffers();
}

bool GLMultiSpriteEntity::RemoveSprite(const Sprite* sprite) {
  bool found = false;
  if (state_.Remove(sprite, &found)) AllocateBuffers();
  return found;
}

bool GLMultiSpriteEntity::UpdateSprites(const Camera* camera, bool unsnapped) {
  if (!state_.NeedsRewrite(camera, unsnapped)) return false;
  WriteVertexDataForSprites();
  state_.dirty = false;
  return true;
}

void GLMultiSpriteEntity::WriteVertexDataForSprites() {
  void* mapped = vertex_buffer_->BindAndMapBufferUnsafe();
  if (mapped == nullptr) return;
  const size_t written =
      WriteGLSpriteVertices(state_.list.sprites(), state_.pixel_snapping,
                            std::span(static_cast<AlphaTexturedVertex*>(mapped),
                                      static_cast<size_t>(vertex_buffer_->capacity())));
  vertex_buffer_->UnmapBuffer();
  vertex_array_->SetRenderedElementCount(static_cast<int>(written));
}

int GLMultiSpriteEntity::rendered_vertex_count() const {
  return vertex_array_->rendered_element_count();
}

// ----- Metal

MetalMultiSpriteEntity::MetalMultiSpriteEntity(std::shared_ptr<KVTEntityResources> resources,
                                               std::shared_ptr<renderer::MetalTexture> texture,
                                               renderer::KVTPassID pass, const std::string&)
    : resources_(std::move(resources)), texture_(std::move(texture)), pass_(pass) {
  SetDrawsInScreenPlane(true);
  SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass_);
  if (const KVTMetalSharedResources* shared = MetalResourcesOf(resources_.get())) {
    const bool array = texture_ != nullptr && texture_->texture() != nullptr &&
                       texture_->texture()->arrayLength() >= 2;
    auto pipeline = array ? shared->alphaArrayTexturedFadePipelineRenderState()
                          : shared->alphaTexturedFadePipelineRenderState();
    if (pipeline != nullptr) SetRenderState(std::move(pipeline), pass_);
  }
  if (texture_ != nullptr) {
    SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(texture_, 0), pass_);
  }
  // The fade functions scale the whole colour by this; the sprites carry their own alpha.
  SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f), pass_);
  AllocateBuffers();
}

MetalMultiSpriteEntity::~MetalMultiSpriteEntity() = default;

void MetalMultiSpriteEntity::AllocateBuffers() {
  const KVTMetalSharedResources* shared = MetalResourcesOf(resources_.get());
  for (auto& buffer : buffers_) {
    buffer = shared != nullptr && shared->device() != nullptr
                 ? std::make_shared<renderer::MetalTypedBufferObject<AlphaArrayTexturedVertex>>(
                       shared->device(), capacity() * MultiSpriteList::kVerticesPerSprite,
                       "MultiSprite Vertices")
                 : nullptr;
  }
  state_.dirty = true;
}

void MetalMultiSpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                  renderer::KVTPassID pass) {
  if (!state_.list.sprites().empty()) MetalEntity::Draw(renderer, bin, pass);
}

std::string MetalMultiSpriteEntity::StringValue() const {
  return Describe(__PRETTY_FUNCTION__, capacity());
}

void MetalMultiSpriteEntity::AddSprite(const SpriteRef& sprite) {
  if (sprite == nullptr || sprite->element == nullptr ||
      sprite->element->metal_element() == nullptr ||
      sprite->element->metal_element()->texture().get() != texture_.get()) {
    return;
  }
  if (state_.Add(sprite)) AllocateBuffers();
}

bool MetalMultiSpriteEntity::RemoveSprite(const Sprite* sprite) {
  bool found = false;
  if (state_.Remove(sprite, &found)) AllocateBuffers();
  return found;
}

bool MetalMultiSpriteEntity::UpdateSprites(const Camera* camera, bool unsnapped) {
  if (!state_.NeedsRewrite(camera, unsnapped)) return false;
  current_buffer_ = (current_buffer_ + 1) % kBuffersInFlight;
  const auto& buffer = buffers_[current_buffer_];
  state_.dirty = false;
  if (buffer == nullptr) return true;
  buffer->TruncateToCount(0);
  // Written on the CPU first: the buffer only takes whole runs, and drops what is past its end.
  static constinit PerThreadValue<std::vector<AlphaArrayTexturedVertex>> vertices_slot;
  std::vector<AlphaArrayTexturedVertex>& vertices = vertices_slot.get();
  vertices.resize(state_.list.sprites().size() * MultiSpriteList::kVerticesPerSprite);
  const size_t n = WriteMetalSpriteVertices(state_.list.sprites(), state_.pixel_snapping, vertices);
  buffer->AddElements(vertices.data(), n);
  SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass_);
  SetDrawRange({0, buffer->count()}, pass_);
  return true;
}

uint64_t MetalMultiSpriteEntity::written_vertex_count() const {
  const auto& buffer = buffers_[current_buffer_];
  return buffer != nullptr ? buffer->count() : 0;
}

// ----- Group

MultiSpriteEntityGroup::MultiSpriteEntityGroup(std::shared_ptr<KVTEntityResources> resources,
                                               renderer::KVTPassID pass, std::string name,
                                               bool screen_order)
    : resources_(std::move(resources)), pass_(pass), name_(std::move(name)),
      screen_order_(screen_order) {}

MultiSpriteEntityGroup::~MultiSpriteEntityGroup() = default;

namespace {

MultiSprite* AsMultiSprite(renderer::BaseEntity* entity) {
  return dynamic_cast<MultiSprite*>(entity);
}

const void* TextureOf(const Sprite& sprite) {
  return sprite.element != nullptr ? sprite.element->texture() : nullptr;
}

}  // namespace

reffed_ptr<renderer::BaseEntity> MultiSpriteEntityGroup::CreateEntityFor(const Sprite& s) const {
  if (s.element == nullptr) return nullptr;
  if (const auto& metal = s.element->metal_element(); metal != nullptr) {
    return reffed_ptr<renderer::BaseEntity>(
        new MetalMultiSpriteEntity(resources_, metal->texture(), pass_, name_), kAdoptReference);
  }
  if (const auto& icon = s.element->gl_icon(); icon != nullptr) {
    return reffed_ptr<renderer::BaseEntity>(
        new GLMultiSpriteEntity(icon->texture_state(), pass_, name_), kAdoptReference);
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

void MultiSpriteEntityGroup::RemoveSprite(const Sprite* sprite,
                                          const renderer::Behavior* behavior) {
  if (sprite == nullptr) return;
  sprites_.erase(SpriteRef(const_cast<Sprite*>(sprite)));
  for (const auto& entity : entities_) {
    MultiSprite* multi = AsMultiSprite(entity.get());
    if (!multi->RemoveSprite(sprite)) continue;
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
    changed |= AsMultiSprite(entity.get())->UpdateSprites(camera, unsnapped);
  }
  return changed;
}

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
  if (order_changed) sprites_ = std::move(sorted);
  return lower_after_higher;
}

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
      if (AsMultiSprite(it->get())->GetSprites() == run) {
        reused = *it;
        old.erase(it);
        break;
      }
    }
    if (reused == nullptr) {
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
