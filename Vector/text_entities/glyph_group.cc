#include "Vector/text_entities/glyph_group.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/text_line.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/text_entities/styled_text_entity.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"

#include <algorithm>
#include <cmath>

namespace kvtcore::vector::text {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

namespace glyph_group_internal {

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
    CommonInit("Renderable Glyph Group", vertices.data(),
               static_cast<int>(sizeof(renderer::ColoredTexturedVertex)),
               static_cast<int>(vertices.size() * sizeof(renderer::ColoredTexturedVertex)), nullptr,
               0);
  }

 protected:
  ~GlyphVertexData() override = default;
};

uint8_t PremultipliedChannel(uint32_t value, float a) {
  return static_cast<uint8_t>(static_cast<int>(static_cast<float>(value & 0xFF) * a + 0.5f));
}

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

}  // namespace glyph_group_internal
using namespace glyph_group_internal;

GlyphQuad CreateGlyphQuad(const GlyphPosition& position, float baseline_offset,
                          const reffed_ptr<TextureAtlasGlyph>& glyph, uint32_t argb,
                          bool is_outline, float scale) {
  GlyphQuad quad;
  if (glyph == nullptr || glyph == TextureAtlasGlyph::ErrorGlyph() ||
      glyph == TextureAtlasGlyph::EmptyGlyph()) {
    return quad;
  }
  const math::Vector2f tl = glyph->top_left_texture_coordinate();
  const math::Vector2f br = glyph->bottom_right_texture_coordinate();
  const platform::coregraphics::Rect& box = glyph->rect();
  const float min_x = static_cast<float>(box.origin.x);
  const float min_y = static_cast<float>(box.origin.y);
  const float max_x = static_cast<float>(box.origin.x + box.size.width);
  const float max_y = static_cast<float>(box.origin.y + box.size.height);
  const float corners[4][4] = {{min_x, min_y, tl.x, br.y},
                               {max_x, max_y, br.x, tl.y},
                               {min_x, max_y, tl.x, tl.y},
                               {max_x, min_y, br.x, br.y}};

  uint8_t rgba[4];
  const uint32_t alpha = (argb >> 24) & 0xFF;
  if (glyph->element() != nullptr) {
    const float a = static_cast<float>(alpha) / 255.0f;
    rgba[0] = PremultipliedChannel(argb >> 16, a);
    rgba[1] = PremultipliedChannel(argb >> 8, a);
    rgba[2] = PremultipliedChannel(argb, a);
    rgba[3] = PremultipliedChannel(255, a);
  } else {
    rgba[0] = static_cast<uint8_t>(argb >> 16);
    rgba[1] = static_cast<uint8_t>(argb >> 8);
    rgba[2] = static_cast<uint8_t>(argb);
    rgba[3] = static_cast<uint8_t>(alpha);
  }

  const math::Vector2f p = position.position;
  const math::Vector2f d = position.direction;
  const math::Vector2f n{-d.y, d.x};
  const float half_width = position.width * 0.5f;
  for (int i = 0; i < 4; ++i) {
    const float across = corners[i][0] - half_width;
    const float up = corners[i][1] + baseline_offset;
    renderer::ColoredTexturedVertex& v = quad.vertices[i];
    v.x = p.x + (across * d.x + up * n.x) * scale;
    v.y = p.y + (across * d.y + up * n.y) * scale;
    // Positions come from tiles: a quad that is not a finite number would poison whole draws.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return GlyphQuad{};
    v.u = corners[i][2];
    v.v = corners[i][3];
    std::copy(rgba, rgba + 4, v.rgba);
  }
  quad.no_outline = is_outline ? 0 : (glyph->color_bitmap() ? 1 : 0);
  return quad;
}

bool CompareGlyphGroups(const reffed_ptr<RenderableGlyphGroup>& a,
                        const reffed_ptr<RenderableGlyphGroup>& b) {
  return std::less<const void*>()(a->texture_identity(), b->texture_identity());
}

RenderableGlyphGroup::RenderableGlyphGroup(const TextureAtlasGlyph& first_glyph)
    : gl_texture_(first_glyph.texture_state()),
      metal_texture_(first_glyph.element() != nullptr ? first_glyph.element()->texture() : nullptr),
      texture_identity_(first_glyph.texture()) {}

RenderableGlyphGroup::RenderableGlyphGroup(const RenderableGlyphGroup& other)
    : KVTx_base::ReferenceCounted(), gl_texture_(other.gl_texture_),
      metal_texture_(other.metal_texture_), quads_(other.quads_),
      style_indices_(other.style_indices_), texture_identity_(other.texture_identity_) {}

RenderableGlyphGroup::~RenderableGlyphGroup() = default;

std::vector<RenderableGlyphGroup::Handle>
RenderableGlyphGroup::MergeGroups(const std::vector<Handle>& groups) {
  std::vector<Handle> sorted;
  sorted.reserve(groups.size());
  for (const Handle& group : groups) {
    if (group != nullptr) sorted.push_back(group);
  }
  std::stable_sort(sorted.begin(), sorted.end(), CompareGlyphGroups);

  std::vector<Handle> merged;
  for (const Handle& group : sorted) {
    const std::vector<GlyphQuad>& quads = group->quads_;
    size_t first = 0;
    // A group larger than one entity's index range spreads over several merged groups.
    do {
      RenderableGlyphGroup* current = merged.empty() ? nullptr : merged.back().get();
      if (current == nullptr || current->texture_identity_ != group->texture_identity_ ||
          current->quads_.size() >= kMaxQuadsPerEntity) {
        Handle fresh(new RenderableGlyphGroup(*group), kAdoptReference);
        fresh->quads_.clear();
        fresh->style_indices_.clear();
        merged.push_back(fresh);
        current = fresh.get();
      }
      const size_t count =
          std::min(quads.size() - first, kMaxQuadsPerEntity - current->quads_.size());
      // Style indices follow their quads; a shorter list leaves the rest to style 0.
      if (!group->style_indices_.empty() || !current->style_indices_.empty()) {
        current->style_indices_.resize(current->quads_.size(), 0);
        for (size_t i = first; i < first + count; ++i) {
          current->style_indices_.push_back(
              i < group->style_indices_.size() ? group->style_indices_[i] : uint16_t{0});
        }
      }
      current->quads_.insert(current->quads_.end(), quads.begin() + static_cast<ptrdiff_t>(first),
                             quads.begin() + static_cast<ptrdiff_t>(first + count));
      current->members_.push_back(group);
      current->member_ranges_.push_back({first, count});
      first += count;
    } while (first < quads.size());
  }
  return merged;
}

reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                   renderer::KVTPassID pass, bool draws_in_screen_plane,
                                   bool pixel_aligns) const {
  if (metal_texture_ != nullptr) {
    std::shared_ptr<KVTMetalSharedVectorResources> keep;
    return reffed_ptr<renderer::BaseEntity>(
        CreateMetalEntity(MetalVectorResources(resources, &keep), metal_texture_, quads_, pass,
                          draws_in_screen_plane, pixel_aligns)
            .get());
  }
  return reffed_ptr<renderer::BaseEntity>(
      CreateGLEntity(gl_texture_, quads_, pass, draws_in_screen_plane).get());
}

reffed_ptr<renderer::BaseEntity>
RenderableGlyphGroup::CreateStyledEntity(const std::shared_ptr<KVTEntityResources>& resources,
                                         renderer::KVTPassID pass, bool draws_in_screen_plane,
                                         bool pixel_aligns) const {
  if (metal_texture_ == nullptr) return nullptr;
  std::shared_ptr<KVTMetalSharedVectorResources> keep;
  return reffed_ptr<renderer::BaseEntity>(
      CreateMetalStyledEntity(MetalVectorResources(resources, &keep), metal_texture_, quads_,
                              style_indices_, pass, draws_in_screen_plane, pixel_aligns)
          .get());
}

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
    at += range.count;
    if (at >= quads_.size()) break;
  }
  std::shared_ptr<KVTMetalSharedVectorResources> keep;
  UpdateMetalStyledVertexData(MetalVectorResources(resources, &keep), quads_, style_indices_, pass,
                              false, entity);
}

reffed_ptr<renderer::GLEntity> CreateGLEntity(const reffed_ptr<renderer::TextureState>& texture,
                                              const std::vector<GlyphQuad>& quads,
                                              renderer::KVTPassID pass,
                                              bool draws_in_screen_plane) {
  std::vector<renderer::ColoredTexturedVertex> vertices;
  vertices.reserve(quads.size() * 6);
  for (const GlyphQuad& quad : quads) {
    for (int64_t index : kGlyphQuadVertexOrder) vertices.push_back(quad.vertices[index]);
  }
  reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
  entity->SetVertexData(
      reffed_ptr<renderer::VertexData>(new GlyphVertexData(vertices), kAdoptReference), pass);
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

namespace glyph_group_internal {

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

}  // namespace glyph_group_internal
using namespace glyph_group_internal;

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
      out.no_outline = quad.no_outline;
      vertices->AddElement(out);
    }
  }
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
    const uint16_t style = i < style_indices.size() ? style_indices[i] : uint16_t{0};
    for (const renderer::ColoredTexturedVertex& v : quads[i].vertices) {
      StyledTextVertex out;
      out.x = v.x, out.y = v.y, out.u = v.u, out.v = v.v;
      out.style = style;
      out.no_outline = quads[i].no_outline;
      own.push_back(out);
    }
  }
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
  reffed_ptr<renderer::MetalEntity> entity(
      new StyledTextEntity(
          resources != nullptr ? resources->styledTextRunPipelineRenderState() : nullptr,
          resources != nullptr ? resources->styledTextPlainRunPipelineRenderState() : nullptr),
      kAdoptReference);
  UpdateMetalStyledVertexData(resources, quads, style_indices, pass, true, entity);
  entity->SetRenderState(std::make_shared<renderer::MetalTextureRenderState>(texture, 0), pass);
  entity->SetDrawsInScreenPlane(draws_in_screen_plane);
  entity->SetPixelAlignsInScreenPlane(pixel_aligns);
  SetPipeline(entity, resources != nullptr ? resources->styledTextPipelineRenderState() : nullptr,
              pass);
  return entity;
}

}  // namespace kvtcore::vector::text
