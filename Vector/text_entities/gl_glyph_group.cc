/*
 * Turns the quads of a glyph group into a GL entity that can be drawn. CreateGLPlainEntity hands
 * the group's texture state and quads to CreateGLEntity, which expands them into a flat triangle
 * list and attaches vertex data, texture, blending and shader under one pass. Copies of a group
 * refer to the same texture state, so they draw from the same atlas. The vertices are built from
 * the quads as they stand at the call; quads changed later do not reach an entity already made.
 */
#include "Vector/text_entities/gl_glyph_group.h"

#include "Vector/base/gl_vector_shaders.h"
#include "Vector/text_entities/glyph_group.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"

// The GL half of glyph groups: the GL entity of a group's quads. A group is made and unmade here
// too, as it holds its GL texture state, whose type only this half knows.

namespace kvtcore::vector::text {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace gl_glyph_group_internal {

constexpr unsigned kGLSourceAlpha = 0x302;
constexpr unsigned kGLOneMinusSourceAlpha = 0x303;
constexpr uint32_t kGlyphVertexFormat = renderer::InterleavedVertexData::kPosition2D |
                                        renderer::InterleavedVertexData::kTextureCoordinate2D |
                                        renderer::InterleavedVertexData::kColor;
constexpr unsigned kTriangles = 4;

// The glyph vertices keep their 4 reserved bytes: a 24-byte stride, where the format alone would
// pack them into 20.
class GlyphVertexData : public renderer::InterleavedVertexData {
 public:
  explicit GlyphVertexData(const std::vector<renderer::ColoredTexturedVertex>& vertices)
      : InterleavedVertexData(kGlyphVertexFormat, kTriangles) {
    // The stride is the full struct size and the length is in bytes, not vertices: one quad gives
    // 6 vertices of 24 bytes, so 144.
    CommonInit("Renderable Glyph Group", vertices.data(),
               static_cast<int>(sizeof(renderer::ColoredTexturedVertex)),
               static_cast<int>(vertices.size() * sizeof(renderer::ColoredTexturedVertex)), nullptr,
               0);
  }

 protected:
  ~GlyphVertexData() override = default;
};

}  // namespace gl_glyph_group_internal
using namespace gl_glyph_group_internal;

RenderableGlyphGroup::RenderableGlyphGroup(const TextureAtlasGlyph& first_glyph)
    : gl_texture_(first_glyph.texture_state()), metal_texture_(MetalTextureOf(first_glyph)),
      texture_identity_(first_glyph.texture()) {}

// The reference-count base is built afresh, so the copy starts with a count of its own. The quads
// are duplicated, while the GL texture state is shared.
RenderableGlyphGroup::RenderableGlyphGroup(const RenderableGlyphGroup& other)
    : KVTx_base::ReferenceCounted(), gl_texture_(other.gl_texture_),
      metal_texture_(other.metal_texture_), quads_(other.quads_),
      style_indices_(other.style_indices_), texture_identity_(other.texture_identity_) {}

RenderableGlyphGroup::~RenderableGlyphGroup() = default;
reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateGLPlainEntity(renderer::KVTPassID pass,
                                          bool draws_in_screen_plane) const {
  // Takes its own reference through the raw pointer before the temporary drops the one it holds.
  // Adopting here would leave the entity with one reference too few.
  return reffed_ptr<renderer::BaseEntity>(
      CreateGLEntity(gl_texture_, quads_, pass, draws_in_screen_plane).get());
}

reffed_ptr<renderer::GLEntity> CreateGLEntity(const reffed_ptr<renderer::TextureState>& texture,
                                              const std::vector<GlyphQuad>& quads,
                                              renderer::KVTPassID pass,
                                              bool draws_in_screen_plane) {
  std::vector<renderer::ColoredTexturedVertex> vertices;
  // Two triangles a quad without an index buffer: 10 quads become 60 vertices.
  vertices.reserve(quads.size() * 6);
  for (const GlyphQuad& quad : quads) {
    for (int64_t index : kGlyphQuadVertexOrder) vertices.push_back(quad.vertices[index]);
  }
  reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
  entity->SetVertexData(
      reffed_ptr<renderer::VertexData>(new GlyphVertexData(vertices), kAdoptReference), pass);
  // A null texture is allowed: the entity then gets its other states but no texture state.
  if (texture != nullptr) entity->SetState(texture, pass);
  entity->SetState(
      reffed_ptr<renderer::EntityState>(
          new renderer::BlendState(kGLSourceAlpha, kGLOneMinusSourceAlpha), kAdoptReference),
      pass);
  entity->SetState(
      reffed_ptr<renderer::EntityState>(new GLAlphaOnlyTextureShaderState, kAdoptReference), pass);
  entity->SetDrawsInScreenPlane(draws_in_screen_plane);
  return entity;
}
}  // namespace kvtcore::vector::text
