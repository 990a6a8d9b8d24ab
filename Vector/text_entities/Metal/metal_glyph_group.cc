/*
 * Turns the quads of a glyph group into Metal entities, with four vertices and six indices for a
 * quad, one texture and one pipeline, all set for a single pass. Plain entities carry a colour in
 * the vertices, styled ones a style index instead. The group's methods look up the shared vector
 * resources and pass them with the group's data to free functions, which also work with null
 * resources. Creating and updating a styled entity share one vertex-writing function; an update
 * first refreshes the merged quads from the members and relies on their number and order staying
 * as merged.
 */
#include "Vector/text_entities/Metal/metal_glyph_group.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_styled_text_entity.h"
#include "Vector/text_entities/glyph_group.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <algorithm>

// The Metal half of glyph groups: plain and styled Metal entities of a group's quads, and the
// styled entity's update.

namespace kvtcore::vector::text {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace metal_glyph_group_internal {

// Returns a borrowed pointer and puts the owning one into *keep, so the caller's keep has to live
// as long as the result is used. Null if the entity resources, their shared resources or the Metal
// vector resources are absent.
const KVTMetalSharedVectorResources*
MetalVectorResources(const std::shared_ptr<KVTEntityResources>& resources,
                     std::shared_ptr<KVTMetalSharedVectorResources>* keep) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return nullptr;
  *keep = resources->sharedResources()->metalVectorResources();
  return keep->get();
}

std::shared_ptr<platform::metal::Device> DeviceOf(const KVTMetalSharedVectorResources* resources) {
  if (resources == nullptr || resources->resources() == nullptr) return nullptr;
  return resources->resources()->device();
}

// Quad k owns the vertices 4k to 4k + 3, so the vertices must be written quad by quad in the same
// order. For quad 2 the base is 8, and an order entry n becomes index 8 + n. Sixteen-bit indices
// end at 65535, which is the last vertex of the 16384th quad.
std::shared_ptr<renderer::MetalIndexBuffer>
MakeIndexBuffer(const std::shared_ptr<platform::metal::Device>& device, size_t quad_count) {
  auto indices =
      std::make_shared<renderer::MetalIndexBuffer>(device, 6 * quad_count, "Text Index Buffer");
  for (size_t k = 0; k < quad_count; ++k) {
    // Merging keeps entities within kMaxQuadsPerEntity quads, so the base never wraps.
    const auto base = static_cast<uint16_t>(4 * k);
    for (int64_t index : kGlyphQuadVertexOrder) {
      indices->AddElement(static_cast<uint16_t>(base + index));
    }
  }
  return indices;
}

void SetPipeline(const reffed_ptr<renderer::MetalEntity>& entity,
                 std::shared_ptr<renderer::MetalPipelineRenderState> pipeline,
                 renderer::KVTPassID pass) {
  // Without the vector resources (or the library's text functions) the pass keeps the
  // controller's default pipeline.
  if (pipeline != nullptr) entity->SetRenderState(std::move(pipeline), pass);
}

}  // namespace metal_glyph_group_internal
using namespace metal_glyph_group_internal;

// Null for a glyph that has no atlas element.
std::shared_ptr<renderer::MetalTexture>
RenderableGlyphGroup::MetalTextureOf(const TextureAtlasGlyph& glyph) {
  return glyph.element() != nullptr ? glyph.element()->texture() : nullptr;
}

reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateMetalPlainEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                             renderer::KVTPassID pass, bool draws_in_screen_plane,
                                             bool pixel_aligns) const {
  std::shared_ptr<KVTMetalSharedVectorResources> keep;
  // The new pointer is built from a raw one without kAdoptReference, so it takes a reference of
  // its own. The temporary entity pointer gives its reference up only at the end of the full
  // expression, so the entity survives the change of pointer type; adopting here would release it
  // once too often.
  return reffed_ptr<renderer::BaseEntity>(CreateMetalEntity(MetalVectorResources(resources, &keep),
                                                            metal_texture_, quads_, pass,
                                                            draws_in_screen_plane, pixel_aligns)
                                              .get());
}

reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateStyledEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                         renderer::KVTPassID pass, bool draws_in_screen_plane,
                                         bool pixel_aligns) const {
  // A group without a Metal texture gives no styled entity, so callers have to expect null.
  if (metal_texture_ == nullptr) return nullptr;
  std::shared_ptr<KVTMetalSharedVectorResources> keep;
  return reffed_ptr<renderer::BaseEntity>(
      CreateMetalStyledEntity(MetalVectorResources(resources, &keep), metal_texture_, quads_,
                              style_indices_, pass, draws_in_screen_plane, pixel_aligns)
          .get());
}

// Copies the members' current quads over the merged ones, then writes the entity's vertices anew.
// member_ranges_ runs parallel to members_: a range names the part of that member's quads which
// this group took over.
void RenderableGlyphGroup::UpdateStyledEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                              renderer::KVTPassID pass,
                                              const reffed_ptr<renderer::MetalEntity>& entity) {
  size_t at = 0;
  for (size_t m = 0; m < members_.size(); ++m) {
    const std::vector<GlyphQuad>& source = members_[m]->quads_;
    const MemberRange range = member_ranges_[m];
    // Counts never change between merges; a member that shrank anyway copies what it has.
    const size_t available = range.first < source.size() ? source.size() - range.first : 0;
    const size_t count = std::min({range.count, available, quads_.size() - at});
    std::copy_n(source.begin() + static_cast<ptrdiff_t>(range.first), count,
                quads_.begin() + static_cast<ptrdiff_t>(at));
    // Advances by the merged count, not by the number copied, so that later members keep their
    // slots and the style indices still match. With ranges of 5 and 3 and a first member down to 4
    // quads, slots 0 to 3 are refreshed, slot 4 keeps its old quad and the second member still
    // starts at slot 5.
    at += range.count;
    // Also keeps quads_.size() - at from wrapping in the next round.
    if (at >= quads_.size()) break;
  }
  std::shared_ptr<KVTMetalSharedVectorResources> keep;
  // The index buffer is left alone (false), since it depends only on the number of quads and that
  // has not changed.
  UpdateMetalStyledVertexData(MetalVectorResources(resources, &keep), quads_, style_indices_, pass,
                              false, entity);
}
// Builds the plain entity. With null resources the device is null too and no pipeline is set, but
// an entity is still returned.
reffed_ptr<renderer::MetalEntity>
CreateMetalEntity(const KVTMetalSharedVectorResources* resources,
                  const std::shared_ptr<renderer::MetalTexture>& texture,
                  const std::vector<GlyphQuad>& quads, renderer::KVTPassID pass,
                  bool draws_in_screen_plane, bool pixel_aligns) {
  const std::shared_ptr<platform::metal::Device> device = DeviceOf(resources);
  auto vertices = std::make_shared<renderer::MetalTypedBufferObject<BasicTextVertex>>(
      device, 4 * quads.size(), "Basic Text Vertices");
  for (const GlyphQuad& quad : quads) {
    for (const renderer::ColoredTexturedVertex& v : quad.vertices) {
      BasicTextVertex out;
      out.x = v.x, out.y = v.y, out.u = v.u, out.v = v.v;
      std::copy(v.rgba, v.rgba + 4, out.rgba);
      // The outline flag belongs to the quad and is repeated in its four vertices, while position,
      // texture coordinates and colour come from the single vertex.
      out.no_outline = quad.no_outline;
      vertices->AddElement(out);
    }
  }
  // The pointer adopts the reference the new object starts with; without adopting, the count would
  // stay one too high and the entity would never be freed.
  reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
  entity->SetUniformState(std::make_shared<renderer::MetalFadeUniformState>(1, 0, 1.0f), pass);
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(vertices, 0, 0), pass);
  entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(texture, 0), pass);
  entity->SetIndexBuffer(MakeIndexBuffer(device, quads.size()), pass);
  entity->SetDrawsInScreenPlane(draws_in_screen_plane);
  entity->SetPixelAlignsInScreenPlane(pixel_aligns);
  SetPipeline(entity, resources != nullptr ? resources->basicTextPipelineRenderState() : nullptr,
              pass);
  return entity;
}

// Makes a new vertex buffer on every call and sets it on the entity instead of writing into the
// previous one. Pass rebuild_indices as true whenever the number of quads differs from the last
// call, or the index buffer still covers the old number. A null entity is ignored.
void UpdateMetalStyledVertexData(const KVTMetalSharedVectorResources* resources,
                                 const std::vector<GlyphQuad>& quads,
                                 const std::vector<uint16_t>& style_indices,
                                 renderer::KVTPassID pass, bool rebuild_indices,
                                 const reffed_ptr<renderer::MetalEntity>& entity) {
  if (entity == nullptr) return;
  const std::shared_ptr<platform::metal::Device> device = DeviceOf(resources);
  std::vector<StyledTextVertex> own;
  own.reserve(4 * quads.size());
  for (size_t i = 0; i < quads.size(); ++i) {
    // style_indices has one entry for a quad, not for a vertex. Quads beyond its end fall back to
    // style 0: with three quads and two entries, the third quad gets 0.
    const uint16_t style = i < style_indices.size() ? style_indices[i] : uint16_t{0};
    for (const renderer::ColoredTexturedVertex& v : quads[i].vertices) {
      StyledTextVertex out;
      out.x = v.x, out.y = v.y, out.u = v.u, out.v = v.v;
      out.style = style;
      out.no_outline = quads[i].no_outline;
      own.push_back(out);
    }
  }
  // Has to come before the vertices are moved into the entity below, because it reads the pointer
  // and size of the same vector.
  auto vertices = std::make_shared<renderer::MetalTypedBufferObject<StyledTextVertex>>(
      device, own.data(), own.size(), "Styled Text Vertices");
  entity->SetRenderState(std::make_shared<renderer::MetalBufferRenderState>(vertices, 0, 0), pass);
  // Runs draw from the entity's own copy.
  if (auto* styled = dynamic_cast<StyledTextEntity*>(entity.get())) {
    styled->set_vertices(std::move(own));
  }
  if (rebuild_indices) entity->SetIndexBuffer(MakeIndexBuffer(device, quads.size()), pass);
}

reffed_ptr<renderer::MetalEntity>
CreateMetalStyledEntity(const KVTMetalSharedVectorResources* resources,
                        const std::shared_ptr<renderer::MetalTexture>& texture,
                        const std::vector<GlyphQuad>& quads,
                        const std::vector<uint16_t>& style_indices, renderer::KVTPassID pass,
                        bool draws_in_screen_plane, bool pixel_aligns) {
  // The two run pipelines go in through the constructor, separate from the pipeline set for the
  // pass at the end, which serves drawing the entity by itself.
  reffed_ptr<renderer::MetalEntity> entity(
      new StyledTextEntity(
          resources != nullptr ? resources->styledTextRunPipelineRenderState() : nullptr,
          resources != nullptr ? resources->styledTextPlainRunPipelineRenderState() : nullptr),
      kAdoptReference);
  // A new entity has no index buffer yet, hence true.
  UpdateMetalStyledVertexData(resources, quads, style_indices, pass, true, entity);
  entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(texture, 0), pass);
  entity->SetDrawsInScreenPlane(draws_in_screen_plane);
  entity->SetPixelAlignsInScreenPlane(pixel_aligns);
  SetPipeline(entity, resources != nullptr ? resources->styledTextPipelineRenderState() : nullptr,
              pass);
  return entity;
}

}  // namespace kvtcore::vector::text
