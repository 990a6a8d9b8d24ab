/*
 * Builds and refills the Metal entity that draws one subbatch of label glyphs. The factory sets up
 * what stays the same between rewrites: three buffers, the primitive type, texture, fade uniform
 * and pipeline, all under one pass. WriteVertexData supplies what changes: it fills a buffer, then
 * points the entity at it and sets the draw range. The factory sets no vertex buffer or range
 * itself, so WriteVertexData must run before there is text to draw.
 */
#include "Vector/labeling/feature_labeler/label_text_subbatch_entity.h"

#include "Vector/labeling/feature_labeler/label_text_batch.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "corelib/scheduling/per_thread.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_uniform_state.h"

#include <array>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

class MetalLabelTextSubbatchEntity final : public LabelTextSubbatchEntity {
 public:
  using Buffers =
      std::array<std::shared_ptr<renderer::MetalTypedBufferObject<BasicTextVertex>>, 3>;

  MetalLabelTextSubbatchEntity(reffed_ptr<renderer::BaseEntity> entity, Buffers buffers,
                               renderer::KVTPassID pass)
      : pass_(pass), metal_buffers_(std::move(buffers)) {
    // entity_ is inherited, so it is assigned here and cannot stand in the initializer list.
    entity_ = std::move(entity);
  }

  void WriteVertexData(SameTextureGlyphBatch& subbatch) override {
    // Each rewrite takes the next of the three buffers: the two written before may still be
    // read by frames in flight.
    current_ = (current_ + 1) % metal_buffers_.size();
    const auto& buffer = metal_buffers_[current_];
    if (buffer == nullptr) return;
    static constinit PerThreadValue<std::vector<BasicTextVertex>> vertices_slot;
    std::vector<BasicTextVertex>& vertices = vertices_slot.get();
    // The scratch vector outlives the call, so its size and contents may come from another entity.
    // It is sized to the whole buffer, and only the first n vertices written below are meaningful.
    vertices.resize(static_cast<size_t>(buffer->capacity()));
    const size_t n = subbatch.WriteMetalVertices(vertices);
    // AddElements appends, so the vertices left from this buffer's previous turn, three rewrites
    // ago, must go first.
    buffer->TruncateToCount(0);
    buffer->AddElements(vertices.data(), n);
    // The cast holds because the factory below, the one place that constructs this class, passes a
    // MetalEntity.
    auto* metal = static_cast<renderer::MetalEntity*>(entity_.get());
    metal->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass_);
    // The range comes from what the buffer holds after the append, not from n, so it cannot reach
    // past the stored vertices.
    metal->SetDrawRange({0, buffer->count()}, pass_);
  }

 private:
  const renderer::KVTPassID pass_;
  Buffers metal_buffers_;
  // The index advances before writing, so the first rewrite uses buffer 1, then 2, then 0.
  size_t current_ = 0;
};

}  // namespace

std::unique_ptr<LabelTextSubbatchEntity>
NewMetalLabelTextSubbatchEntity(const KVTEntityResources* resources,
                                const SameTextureGlyphBatch& subbatch, renderer::KVTPassID pass) {
  const text::RenderableGlyphGroup* group = subbatch.AnyGroup();
  // A subbatch without groups has no texture to draw with, so it gets no entity.
  if (group == nullptr) return nullptr;
  const int capacity = static_cast<int>(subbatch.capacity());
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  const auto& metal = resources->sharedResources()->metalResources();
  const auto vector = resources->sharedResources()->metalVectorResources();
  if (metal == nullptr || metal->device() == nullptr || vector == nullptr) return nullptr;
  MetalLabelTextSubbatchEntity::Buffers buffers;
  for (auto& buffer : buffers) {
    buffer = std::make_shared<renderer::MetalTypedBufferObject<BasicTextVertex>>(
        metal->device(), static_cast<uint64_t>(capacity), "Label Text Batch");
  }
  reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
  entity->set_name("LabelTextBatch");
  entity->SetDrawsInScreenPlane(true);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, pass);
  if (group->metal_texture() != nullptr) {
    entity->SetRenderState(
        std::make_shared<renderer::MetalTextureRenderState>(group->metal_texture(), 0), pass);
  }
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f), pass);
  // A missing pipeline, like a missing texture above, does not stop creation; the entity is
  // returned without that state.
  if (auto pipeline = vector->basicTextPipelineRenderState()) {
    entity->SetRenderState(std::move(pipeline), pass);
  }
  return std::make_unique<MetalLabelTextSubbatchEntity>(std::move(entity), std::move(buffers),
                                                        pass);
}

}  // namespace kvtcore::vector
