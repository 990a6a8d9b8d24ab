#pragma once

// Label text as GPU geometry: one GlyphQuad per glyph, cut from a glyph atlas, grouped by atlas
// texture into kvtcore::vector::text::RenderableGlyphGroup, merged across the texts of a label
// so that each texture draws once per pass, and turned into renderer entities:
//
//   GL group       GLEntity: six ColoredTexturedVertex per quad (a triangle list), the atlas's
//                  texture state, source-alpha blending, a vertex-colour alpha-only texture shader
//   Metal group    MetalEntity: BasicTextVertex (colour per vertex), 16-bit indices, a fade
//                  uniform, the basic text pipeline
//   Metal, styled  MetalEntity: StyledTextVertex (a style index per vertex into the caller's
//                  TextUniformState), the styled text pipeline; a colour or fade change touches
//                  no vertex, a position change replaces only the vertex buffer
//
// Quad corners: vertex 0 is the glyph box's bottom-left, 1 top-right, 2 top-left, 3
// bottom-right; kGlyphQuadVertexOrder makes the two triangles. A quad whose placement is not a
// finite number (NaN or infinite positions, directions or scales from outside) is all zero: it
// keeps its place in its group but draws nothing.
//
// 16-bit indices name 65,535 vertices (the all-ones one ends a primitive on Metal), so one
// entity holds at most kMaxQuadsPerEntity quads of four: merging starts a new merged group (and
// so a new entity) of the same texture when a group is full.
//
// The GL entity is made in gl_glyph_group.*, the Metal ones in Metal/metal_glyph_group.*.
//
// Thread safety: the rendering thread; glyph records are read only.

#include "Vector/base/texture_atlas_glyph.h"
#include "renderer/colored_textured_vertex.h"
#include "renderer/narrow_indices.h"
#include "renderer/pass_id.h"
#include "renderer/reference_counted.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTEntityResources;

namespace kvtcore::renderer {
class BaseEntity;
class MetalEntity;
class MetalTexture;
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The vertices the text pipelines read (24 bytes each, see renderer/metal/shaders/ABI.md).
struct BasicTextVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  uint8_t rgba[4] = {0, 0, 0, 0};
  uint32_t no_outline = 0;
};
static_assert(sizeof(BasicTextVertex) == 24);

struct StyledTextVertex {
  float x = 0, y = 0;
  float u = 0, v = 0;
  uint16_t style = 0;
  uint16_t unused = 0;
  uint32_t no_outline = 0;
};
static_assert(sizeof(StyledTextVertex) == 24);

namespace text {

struct GlyphPosition;

struct GlyphQuad {
  renderer::ColoredTexturedVertex vertices[4];
  // Fill quads of a glyph its font has no outline for (a colour bitmap): drawn in its own
  // colours. 0 for outline quads and every GL glyph.
  uint32_t no_outline = 0;
};

inline constexpr int64_t kGlyphQuadVertexOrder[6] = {2, 0, 1, 0, 3, 1};
inline constexpr size_t kMaxQuadsPerEntity = renderer::kMaxNarrowIndexedVertices / 4;

// The glyph's quad along its position; all zero for the error and empty glyphs. `argb` is
// 0xAARRGGBB, premultiplied for a Metal glyph.
GlyphQuad CreateGlyphQuad(const GlyphPosition& position, float baseline_offset,
                          const KVTx_base::reffed_ptr<TextureAtlasGlyph>& glyph, uint32_t argb,
                          bool is_outline, float scale);

class RenderableGlyphGroup;

// Texture identity order.
bool CompareGlyphGroups(const KVTx_base::reffed_ptr<RenderableGlyphGroup>& a,
                        const KVTx_base::reffed_ptr<RenderableGlyphGroup>& b);

class RenderableGlyphGroup : public KVTx_base::ReferenceCounted {
 public:
  using Handle = KVTx_base::reffed_ptr<RenderableGlyphGroup>;

  // Takes the glyph's textures and identity; no quads.
  explicit RenderableGlyphGroup(const TextureAtlasGlyph& first_glyph);
  // Textures, quads, style indices and identity; revision 0, no members.
  RenderableGlyphGroup(const RenderableGlyphGroup& other);
  RenderableGlyphGroup& operator=(const RenderableGlyphGroup&) = delete;

  // One merged group per texture (more when a texture holds more than kMaxQuadsPerEntity
  // quads), in identity order; each lists the groups it took quads from as its members.
  static std::vector<Handle> MergeGroups(const std::vector<Handle>& groups);

  // A plain entity: Metal with a Metal texture, else GL (without pixel alignment).
  KVTx_base::reffed_ptr<renderer::BaseEntity>
  CreateEntity(const std::shared_ptr<KVTEntityResources>& resources, renderer::KVTPassID pass,
               bool draws_in_screen_plane, bool pixel_aligns) const;
  // A styled Metal entity; null for a GL group.
  KVTx_base::reffed_ptr<renderer::BaseEntity>
  CreateStyledEntity(const std::shared_ptr<KVTEntityResources>& resources, renderer::KVTPassID pass,
                     bool draws_in_screen_plane, bool pixel_aligns) const;
  // Copies the members' current quads back (their counts are those of the merge) and replaces
  // the styled entity's vertex buffer; the index buffer stays.
  void UpdateStyledEntity(const std::shared_ptr<KVTEntityResources>& resources,
                          renderer::KVTPassID pass,
                          const KVTx_base::reffed_ptr<renderer::MetalEntity>& entity);

  const KVTx_base::reffed_ptr<renderer::TextureState>& gl_texture() const { return gl_texture_; }
  const std::shared_ptr<renderer::MetalTexture>& metal_texture() const { return metal_texture_; }
  std::vector<GlyphQuad>& quads() { return quads_; }
  const std::vector<GlyphQuad>& quads() const { return quads_; }
  uint32_t quads_revision() const { return quads_revision_; }
  void increment_quads_revision() { ++quads_revision_; }
  std::vector<uint16_t>& style_indices() { return style_indices_; }
  const std::vector<uint16_t>& style_indices() const { return style_indices_; }
  const void* texture_identity() const { return texture_identity_; }
  const std::vector<Handle>& members() const { return members_; }

 protected:
  ~RenderableGlyphGroup() override;

 private:
  // The back ends' halves (gl_glyph_group.cc, Metal/metal_glyph_group.cc).
  static std::shared_ptr<renderer::MetalTexture> MetalTextureOf(const TextureAtlasGlyph& glyph);
  KVTx_base::reffed_ptr<renderer::BaseEntity> CreateGLPlainEntity(renderer::KVTPassID pass,
                                                                  bool draws_in_screen_plane) const;
  KVTx_base::reffed_ptr<renderer::BaseEntity>
  CreateMetalPlainEntity(const std::shared_ptr<KVTEntityResources>& resources,
                         renderer::KVTPassID pass, bool draws_in_screen_plane,
                         bool pixel_aligns) const;

  // Where a member's quads sit: [first, first + count) of the member's quads.
  struct MemberRange {
    size_t first = 0;
    size_t count = 0;
  };

  const KVTx_base::reffed_ptr<renderer::TextureState> gl_texture_;
  const std::shared_ptr<renderer::MetalTexture> metal_texture_;
  std::vector<GlyphQuad> quads_;
  uint32_t quads_revision_ = 0;
  std::vector<uint16_t> style_indices_;
  const void* const texture_identity_;
  std::vector<Handle> members_;
  std::vector<MemberRange> member_ranges_;
};

}  // namespace text
}  // namespace kvtcore::vector
