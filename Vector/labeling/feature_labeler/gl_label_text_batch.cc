#include "Vector/labeling/feature_labeler/gl_label_text_batch.h"

#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "corelib/scheduling/per_thread.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/texture_state.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_uniform_state.h"

#include <GLES2/gl2.h>

#include <array>
#include <vector>

namespace kvtcore::vector {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

renderer::Behavior* Writer(const renderer::Behavior* behavior) {
  return const_cast<renderer::Behavior*>(behavior);
}

}  // namespace

// The entity of one sub-batch and the buffers it draws from.
class GLLabelTextBatch::SubbatchEntity {
 public:
  // Null when the back end has nothing to draw with.
  static std::unique_ptr<SubbatchEntity> Create(const KVTEntityResources* resources,
                                                const SameTextureGlyphBatch& subbatch,
                                                renderer::KVTPassID pass, bool gl) {
    const text::RenderableGlyphGroup* group = subbatch.AnyGroup();
    if (group == nullptr) return nullptr;
    auto made = std::unique_ptr<SubbatchEntity>(new SubbatchEntity(pass));
    const int capacity = static_cast<int>(subbatch.capacity());
    if (gl) {
      static const renderer::VertexAttribute kAttributes[] = {
          {0, 2, GL_FLOAT, false, 0},
          {4, 2, GL_FLOAT, false, 8},
          {2, 4, GL_UNSIGNED_BYTE, true, 16},
      };
      made->gl_buffer_ =
          reffed_ptr<renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>>(
              new renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>(
                  nullptr, capacity, GL_DYNAMIC_DRAW, "LabelTextBatch", kAttributes, 3),
              kAdoptReference);
      made->gl_array_ = reffed_ptr<renderer::VertexArrayObject>(
          new renderer::VertexArrayObject(
              reffed_ptr<renderer::VBOWithAttributes>(made->gl_buffer_.get()), GL_TRIANGLES),
          kAdoptReference);
      made->gl_array_->SetRenderedElementCount(0);
      reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
      entity->set_name("LabelTextBatch");
      entity->SetDrawsInScreenPlane(true);
      entity->SetVertexData(reffed_ptr<renderer::VertexData>(made->gl_array_.get()), pass);
      if (group->gl_texture() != nullptr) entity->SetState(group->gl_texture(), pass);
      entity->SetState(
          reffed_ptr<renderer::EntityState>(
              new renderer::BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
          pass);
      entity->SetState(reffed_ptr<renderer::EntityState>(
                           new BillboardedQuadShaderState(BillboardedQuadShaderProgram::kAlphaOnly),
                           kAdoptReference),
                       pass);
      made->entity_ = entity;
      return made;
    }
    if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
    const auto& metal = resources->sharedResources()->metalResources();
    const auto vector = resources->sharedResources()->metalVectorResources();
    if (metal == nullptr || metal->device() == nullptr || vector == nullptr) return nullptr;
    for (auto& buffer : made->metal_buffers_) {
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
    if (auto pipeline = vector->basicTextPipelineRenderState()) {
      entity->SetRenderState(std::move(pipeline), pass);
    }
    made->entity_ = entity;
    return made;
  }

  void WriteVertexData(SameTextureGlyphBatch& subbatch) {
    if (gl_buffer_ != nullptr) {
      void* mapped = gl_buffer_->BindAndMapBufferUnsafe();
      if (mapped == nullptr) return;
      const size_t n =
          subbatch.WriteGLVertices(std::span(static_cast<renderer::ColoredTexturedVertex*>(mapped),
                                             static_cast<size_t>(gl_buffer_->capacity())));
      gl_buffer_->UnmapBuffer();
      gl_array_->SetRenderedElementCount(static_cast<int>(n));
      return;
    }
    // Each rewrite takes the next of the three buffers: the two written before may still be
    // read by frames in flight.
    current_ = (current_ + 1) % metal_buffers_.size();
    const auto& buffer = metal_buffers_[current_];
    if (buffer == nullptr) return;
    static constinit PerThreadValue<std::vector<BasicTextVertex>> vertices_slot;
    std::vector<BasicTextVertex>& vertices = vertices_slot.get();
    vertices.resize(static_cast<size_t>(buffer->capacity()));
    const size_t n = subbatch.WriteMetalVertices(vertices);
    buffer->TruncateToCount(0);
    buffer->AddElements(vertices.data(), n);
    auto* metal = static_cast<renderer::MetalEntity*>(entity_.get());
    metal->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(buffer, 0, 0), pass_);
    metal->SetDrawRange({0, buffer->count()}, pass_);
  }

  const reffed_ptr<renderer::BaseEntity>& entity() const { return entity_; }
  bool added = false;

 private:
  explicit SubbatchEntity(renderer::KVTPassID pass) : pass_(pass) {}

  const renderer::KVTPassID pass_;
  reffed_ptr<renderer::BaseEntity> entity_;
  reffed_ptr<renderer::SafeVBOWithAttributes<renderer::ColoredTexturedVertex>> gl_buffer_;
  reffed_ptr<renderer::VertexArrayObject> gl_array_;
  std::array<std::shared_ptr<renderer::MetalTypedBufferObject<BasicTextVertex>>, 3> metal_buffers_;
  size_t current_ = 0;
};

GLLabelTextBatch::GLLabelTextBatch(std::shared_ptr<KVTEntityResources> resources,
                                   renderer::KVTPassID strokes_pass,
                                   renderer::KVTPassID outlines_pass, bool fade)
    : resources_(std::move(resources)), strokes_(fade), outlines_(fade),
      strokes_pass_(strokes_pass), outlines_pass_(outlines_pass), fade_(fade) {}

GLLabelTextBatch::~GLLabelTextBatch() = default;

bool GLLabelTextBatch::CanRenderLabel(const DrawableRenderLabel& label) const {
  if (label.label_type() == DrawableRenderLabel::kImageLabel) return false;
  BatchedTextLabel* text = const_cast<DrawableRenderLabel&>(label).batched_text();
  if (text == nullptr || text->GetTexts().empty()) return false;
  if (label.GetTextStrokesPassID() != strokes_pass_ ||
      label.GetTextOutlinesPassID() != outlines_pass_) {
    return false;
  }
  if (!fade_ && label.current_alpha() != 1.0f) return false;
  if (label.label_type() == DrawableRenderLabel::kPointLabel &&
      label.centered_for_non_flat_placement()) {
    return false;
  }
  return label.animation_state() == 0;
}

void GLLabelTextBatch::AddLabel(const Label& label) {
  if (label == nullptr || labels_.contains(label) || pending_additions_.contains(label)) return;
  pending_additions_.insert(label);
  label->set_text_in_batch(true);
}

bool GLLabelTextBatch::RemoveLabel(const Label& label) {
  if (pending_additions_.erase(label) == 0) {
    if (!labels_.contains(label)) return false;
    pending_removals_.insert(label);
  }
  label->set_text_in_batch(false);
  return true;
}

void GLLabelTextBatch::RemoveNonRenderableLabels() {
  std::vector<Label> rejected;
  for (const auto* set : {&labels_, &pending_additions_}) {
    for (const Label& label : *set) {
      if (!CanRenderLabel(*label)) rejected.push_back(label);
    }
  }
  for (const Label& label : rejected) RemoveLabel(label);
}

void GLLabelTextBatch::InternalAddLabel(const Label& label) {
  BatchedTextLabel* text = label->batched_text();
  if (text == nullptr) {
    // Nothing to take: the label draws its own text until a batch takes it again.
    label->set_text_in_batch(false);
    return;
  }
  labels_.insert(label);
  versions_.insert_or_assign(label, Taken{LabelVersion(*text), text});
  for (const BatchedTextLabel::Text& t : text->GetTexts()) {
    for (const auto& group : t.stroke_groups) strokes_.AddGlyphGroup(text, group);
    for (const auto& group : t.outline_groups) outlines_.AddGlyphGroup(text, group);
  }
}

void GLLabelTextBatch::InternalRemoveLabel(const Label& label) {
  labels_.erase(label);
  const auto it = versions_.find(label);
  if (it == versions_.end()) return;
  // The groups go by the texts object they were filed under, even when the label offers none
  // now: left behind, they would be drawn from a label that may be gone.
  strokes_.RemoveGlyphGroupsForLabel(it->second.text);
  outlines_.RemoveGlyphGroupsForLabel(it->second.text);
  versions_.erase(it);
}

renderer::BaseEntity* GLLabelTextBatch::EntityFor(const SameTextureGlyphBatch& subbatch) const {
  const auto it = entities_.find(&subbatch);
  return it != entities_.end() ? it->second->entity().get() : nullptr;
}

bool GLLabelTextBatch::PrepareSubbatches(SubbatchManager& manager, renderer::KVTPassID pass,
                                         renderer::EntityRenderer* renderer, bool camera_changed,
                                         const renderer::Behavior* behavior) {
  manager.Cleanup([&](const SameTextureGlyphBatch& subbatch) {
    const auto it = entities_.find(&subbatch);
    if (it == entities_.end()) return;
    if (it->second->added && renderer != nullptr) {
      renderer->RemoveEntity(Writer(behavior), it->second->entity());
    }
    entities_.erase(it);
  });
  bool changed = false;
  for (const auto& [texture, subbatch] : manager.subbatches()) {
    auto it = entities_.find(subbatch.get());
    if (it == entities_.end()) {
      const bool gl = renderer == nullptr || renderer->IsOpenGL();
      auto made = SubbatchEntity::Create(resources_.get(), *subbatch, pass, gl);
      if (made == nullptr) continue;
      if (renderer != nullptr) {
        renderer->AddEntity(Writer(behavior), made->entity());
        made->added = true;
      }
      it = entities_.emplace(subbatch.get(), std::move(made)).first;
    } else if (!subbatch->dirty() && !camera_changed && !subbatch->ShouldRewriteVertexData()) {
      continue;
    }
    it->second->WriteVertexData(*subbatch);
    changed = true;
  }
  return changed;
}

bool GLLabelTextBatch::PrepareToDraw(renderer::EntityRenderer* renderer, const Camera*,
                                     bool camera_changed, DrawableRenderLabel::RenderingFlags,
                                     const renderer::Behavior* behavior) {
  bool changed = !pending_removals_.empty() || !pending_additions_.empty();
  for (const Label& label : pending_removals_) InternalRemoveLabel(label);
  for (const Label& label : pending_additions_) InternalAddLabel(label);
  pending_removals_.clear();
  pending_additions_.clear();

  std::vector<Label> re_add, rewrite;
  for (const auto& [label, taken] : versions_) {
    BatchedTextLabel* text = label->batched_text();
    const LabelVersion::Change change =
        text != nullptr && text == taken.text ? taken.version.Compare(*text) : LabelVersion::kReAdd;
    if (change == LabelVersion::kReAdd) re_add.push_back(label);
    if (change == LabelVersion::kRewrite) rewrite.push_back(label);
  }
  changed |= !re_add.empty() || !rewrite.empty();
  for (const Label& label : re_add) {
    InternalRemoveLabel(label);
    InternalAddLabel(label);
  }
  for (const Label& label : rewrite) {
    BatchedTextLabel* text = label->batched_text();
    strokes_.RewriteQuadsForLabel(text);
    outlines_.RewriteQuadsForLabel(text);
    versions_.insert_or_assign(label, Taken{LabelVersion(*text), text});
  }
  const bool strokes =
      PrepareSubbatches(strokes_, strokes_pass_, renderer, camera_changed, behavior);
  const bool outlines =
      PrepareSubbatches(outlines_, outlines_pass_, renderer, camera_changed, behavior);
  return changed | strokes | outlines;
}

}  // namespace kvtcore::vector
