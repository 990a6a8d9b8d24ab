/*
 * Keeps a changing set of sprites that share one texture and draws them as one strip. Adding and
 * removing touch the list in state_; the vertices are produced later by UpdateSprites, which does
 * nothing while state_ sees no need for a rewrite. When a change to the list calls for new
 * buffers, AllocateBuffers replaces all three and marks the state dirty, so the next update fills
 * one of them. Draw submits what the last update wrote, so UpdateSprites has to run first for
 * changes to show.
 */
#include "Vector/labeling/feature_labeler/Metal/metal_multi_sprite_entity.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/texture_atlas_element.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "corelib/scheduling/per_thread.h"
#include "platform/metal/texture.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <vector>

namespace kvtcore::vector {
namespace {

// Folds each missing link in the chain into one null result, so callers test once. The pointer is
// borrowed: it takes no share in ownership, and the entity keeps resources_ for its whole life.
const KVTMetalSharedResources* MetalResourcesOf(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  return resources->sharedResources()->metalResources().get();
}

}  // namespace

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

reffed_ptr<renderer::BaseEntity>
NewMetalMultiSpriteEntity(std::shared_ptr<KVTEntityResources> resources,
                          const MetalTextureAtlasElement& element, renderer::KVTPassID pass,
                          const std::string& name) {
  return reffed_ptr<renderer::BaseEntity>(
      new MetalMultiSpriteEntity(std::move(resources), element.texture(), pass, name),
      kAdoptReference);
}

MetalMultiSpriteEntity::MetalMultiSpriteEntity(std::shared_ptr<KVTEntityResources> resources,
                                               std::shared_ptr<renderer::MetalTexture> texture,
                                               renderer::KVTPassID pass, const std::string&)
    : resources_(std::move(resources)), texture_(std::move(texture)), pass_(pass) {
  SetDrawsInScreenPlane(true);
  SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass_);
  if (const KVTMetalSharedResources* shared = MetalResourcesOf(resources_.get())) {
    // The array pipeline is chosen from two slices up: an arrayLength of 1 takes the plain
    // pipeline, 4 the array one. A null texture also takes the plain one.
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
  // This comes last because it reads the list's capacity and sets the dirty flag, which makes the
  // first update write vertices.
  AllocateBuffers();
}

MetalMultiSpriteEntity::~MetalMultiSpriteEntity() = default;

void MetalMultiSpriteEntity::AllocateBuffers() {
  const KVTMetalSharedResources* shared = MetalResourcesOf(resources_.get());
  for (auto& buffer : buffers_) {
    // Sized from the list's present capacity, so this must run after the list has changed. Without
    // a device the entries are null, which the readers of buffers_ check for.
    buffer = shared != nullptr && shared->device() != nullptr
                 ? std::make_shared<renderer::MetalTypedBufferObject<AlphaArrayTexturedVertex>>(
                       shared->device(), capacity() * MultiSpriteList::kVerticesPerSprite,
                       "MultiSprite Vertices")
                 : nullptr;
  }
  // The new buffers hold no vertices yet, so a rewrite is due even if the camera has not moved.
  state_.dirty = true;
}

void MetalMultiSpriteEntity::Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                                  renderer::KVTPassID pass) {
  // After the last sprite is removed, the draw range still covers the old vertices until the next
  // update; this test keeps them off the screen at once.
  if (!state_.list.sprites().empty()) MetalEntity::Draw(renderer, bin, pass);
}

std::string MetalMultiSpriteEntity::StringValue() const {
  return DescribeMultiSprite(__PRETTY_FUNCTION__, capacity());
}

void MetalMultiSpriteEntity::AddSprite(const SpriteRef& sprite) {
  // One texture is bound for the whole strip, so a sprite from another texture is ignored without
  // notice. Textures are compared by address.
  if (sprite == nullptr || sprite->element == nullptr ||
      sprite->element->metal_element() == nullptr ||
      sprite->element->metal_element()->texture().get() != texture_.get()) {
    return;
  }
  if (state_.Add(sprite)) AllocateBuffers();
}

bool MetalMultiSpriteEntity::RemoveSprite(const Sprite* sprite) {
  // Two separate answers: the result of Remove decides about new buffers, while found tells the
  // caller whether the sprite was in the list.
  bool found = false;
  if (state_.Remove(sprite, &found)) AllocateBuffers();
  return found;
}

bool MetalMultiSpriteEntity::UpdateSprites(const Camera* camera, bool unsnapped) {
  if (!state_.NeedsRewrite(camera, unsnapped)) return false;
  // Advancing only once a rewrite is certain leaves the current buffer in use when nothing
  // changed.
  current_buffer_ = (current_buffer_ + 1) % kBuffersInFlight;
  const auto& buffer = buffers_[current_buffer_];
  // Cleared before the null test, so a missing buffer does not leave the flag set for good.
  state_.dirty = false;
  if (buffer == nullptr) return true;
  buffer->TruncateToCount(0);
  // Written on the CPU first: the buffer only takes whole runs, and drops what is past its end.
  static constinit PerThreadValue<std::vector<AlphaArrayTexturedVertex>> vertices_slot;
  std::vector<AlphaArrayTexturedVertex>& vertices = vertices_slot.get();
  vertices.resize(state_.list.sprites().size() * MultiSpriteList::kVerticesPerSprite);
  // n, not the size of the scratch vector, says how many vertices to copy.
  const size_t n = WriteMetalSpriteVertices(state_.list.sprites(), state_.pixel_snapping, vertices);
  buffer->AddElements(vertices.data(), n);
  SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass_);
  SetDrawRange({0, buffer->count()}, pass_);
  return true;
}

// Drops back to zero when AllocateBuffers replaces the buffers, until the next update fills one.
uint64_t MetalMultiSpriteEntity::written_vertex_count() const {
  const auto& buffer = buffers_[current_buffer_];
  return buffer != nullptr ? buffer->count() : 0;
}

}  // namespace kvtcore::vector
