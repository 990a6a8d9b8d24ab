/*
 * Builds glyphs, quads and groups by hand and checks the numbers that come out of them. Small
 * helpers supply GL or Metal glyphs with the same default box and texture corners, so expected
 * positions can be worked out on paper. The cases go from single quads through merging and
 * splitting to the entities of both back ends. Metal cases use a recording device, while the GL
 * entity case first sets up a test context.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/text_line.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/Metal/metal_glyph_group.h"
#include "Vector/text_entities/gl_glyph_group.h"
#include "Vector/text_entities/glyph_group.h"
#include "Vector/text_entities/text_entities_test_util.h"
#include "platform/metal/buffer.h"
#include "platform/metal/recording_device.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/texture_state.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/restart_index_test_util.h"
#include "renderer/metal/shared_resources_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>

namespace kvt_vector_glyph_group_test {
using namespace kvtcore::vector;
using namespace kvtcore::vector::text;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Vector2f;
using kvtcore::renderer::MetalTexture;
using kvtcore::renderer::TextureState;

// Spans x from 0 to 10 and y from -2 to 10, so it reaches 2 below the baseline. The expected
// corners in the first test follow from these numbers.
const platform::coregraphics::Rect kBox{{0, -2}, {10, 12}};

// The two texture corners differ in all four values, so a swapped u or v shows up in the checks.
reffed_ptr<TextureAtlasGlyph> GLGlyph(const reffed_ptr<TextureState>& texture,
                                      const platform::coregraphics::Rect& box = kBox) {
  TextureAtlasRegion region;
  region.top_left_texture_coordinate = {0.25f, 0.5f};
  region.bottom_right_texture_coordinate = {0.5f, 0.75f};
  return reffed_ptr<TextureAtlasGlyph>(new TextureAtlasGlyph(texture, region, box),
                                       kAdoptReference);
}

// The tests look at quads, indices and entities, never at this texture's pixels, so its contents
// are left unset.
std::shared_ptr<MetalTexture> RecordingTexture() {
  return std::make_shared<MetalTexture>(platform::metal::RecordingDevice::create(),
                                        platform::metal::PixelFormat::kRGBA8Unorm, 16, 16, false,
                                        "glyphs");
}

// The atlas element is what sends CreateGlyphQuad down its premultiplying branch; a GLGlyph has
// none.
reffed_ptr<TextureAtlasGlyph> MetalGlyph(const std::shared_ptr<MetalTexture>& texture,
                                         bool color_bitmap = false) {
  auto element = std::make_shared<MetalTextureAtlasElement>(
      nullptr, texture, 0, TextureAtlasRegion{0, 0, 8, 8, {}, {}}, 0, 0, "g", 1.0f);
  return reffed_ptr<TextureAtlasGlyph>(new TextureAtlasGlyph(element, kBox, color_bitmap),
                                       kAdoptReference);
}

// Each call makes a new object, so two calls give two texture identities although both pass 0.
reffed_ptr<TextureState> Texture() {
  return reffed_ptr<TextureState>(new TextureState(0u), kAdoptReference);
}

// The default width equals that of kBox, which puts the box's middle exactly on the position.
GlyphPosition At(float x, float y, float width = 10, Vector2f direction = {1, 0}) {
  GlyphPosition p;
  p.position = {x, y};
  p.width = width;
  p.direction = direction;
  return p;
}

// In the second case the offset of 3 lifts the box to 1 through 13, and scale 2 doubles that to 2
// through 26, hence y 52 and 76. Half the width, 5, doubles to 10 either side of x 100.
TEST_CASE("a glyph quad is the glyph box centred on its advance, rotated and scaled") {
  auto glyph = GLGlyph(Texture());
  struct Case {
    GlyphPosition position;
    float offset, scale;
    float xs[4], ys[4];  // bottom-left, top-right, top-left, bottom-right
  } cases[] = {
      {At(100, 50), 0, 1, {95, 105, 95, 105}, {48, 60, 60, 48}},
      {At(100, 50), 3, 2, {90, 110, 90, 110}, {52, 76, 76, 52}},
      // Along a baseline pointing up: the box's right goes up, its top goes left.
      {At(0, 0, 10, {0, 1}), 0, 1, {2, -10, -10, 2}, {-5, 5, -5, 5}},
  };
  for (const Case& c : cases) {
    const GlyphQuad quad = CreateGlyphQuad(c.position, c.offset, glyph, 0xFF000000, false, c.scale);
    for (int i = 0; i < 4; ++i) {
      CAPTURE(i);
      CHECK(quad.vertices[i].x == doctest::Approx(c.xs[i]));
      CHECK(quad.vertices[i].y == doctest::Approx(c.ys[i]));
    }
  }
  // Texture corners: bottom-left takes (tl.u, br.v), top-right (br.u, tl.v).
  const GlyphQuad quad = CreateGlyphQuad(At(0, 0), 0, glyph, 0, false, 1);
  CHECK(quad.vertices[0].u == 0.25f);
  CHECK(quad.vertices[0].v == 0.75f);
  CHECK(quad.vertices[1].u == 0.5f);
  CHECK(quad.vertices[1].v == 0.5f);
}

TEST_CASE("glyph colours are premultiplied for Metal and kept for GL") {
  const uint32_t argb = 0x80FF0000;  // alpha 128, red 255
  // Red 255 times 128 / 255 is 128 for Metal, equal to the alpha. The GL quad keeps red 255 beside
  // alpha 128.
  const GlyphQuad metal =
      CreateGlyphQuad(At(0, 0), 0, MetalGlyph(RecordingTexture()), argb, false, 1);
  const GlyphQuad gl = CreateGlyphQuad(At(0, 0), 0, GLGlyph(Texture()), argb, false, 1);
  for (int i = 0; i < 4; ++i) {
    CHECK(std::vector<int>(metal.vertices[i].rgba, metal.vertices[i].rgba + 4) ==
          std::vector<int>{128, 0, 0, 128});
    CHECK(std::vector<int>(gl.vertices[i].rgba, gl.vertices[i].rgba + 4) ==
          std::vector<int>{255, 0, 0, 128});
  }
  // The no-outline flag of a colour bitmap holds for fill quads only.
  auto bitmap = MetalGlyph(RecordingTexture(), true);
  // The same glyph is used twice, so the outline argument alone makes the difference.
  CHECK(CreateGlyphQuad(At(0, 0), 0, bitmap, argb, false, 1).no_outline == 1);
  CHECK(CreateGlyphQuad(At(0, 0), 0, bitmap, argb, true, 1).no_outline == 0);
}

TEST_CASE("stand-in glyphs and positions that are not numbers give all-zero quads") {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto glyph = GLGlyph(Texture());
  struct Case {
    reffed_ptr<TextureAtlasGlyph> glyph;
    GlyphPosition position;
    float scale;
  } cases[] = {
      {TextureAtlasGlyph::ErrorGlyph(), At(1, 1), 1},
      {TextureAtlasGlyph::EmptyGlyph(), At(1, 1), 1},
      {glyph, At(nan, 1), 1},
      {glyph, At(1, 1, 10, {nan, 0}), 1},
      {glyph, At(1, 1), inf},
  };
  for (const Case& c : cases) {
    // The colour is opaque white, so a zero alpha below shows that the whole quad was dropped, not
    // just its positions.
    const GlyphQuad quad = CreateGlyphQuad(c.position, 0, c.glyph, 0xFFFFFFFF, false, c.scale);
    for (const auto& v : quad.vertices) {
      CHECK(v.x == 0);
      CHECK(v.y == 0);
      CHECK(v.rgba[3] == 0);
    }
  }
}

// Quads sit at x 0, 1, 2 and so on, with colour 0. `styles` may be shorter than the quad count, or
// empty for an unstyled group.
reffed_ptr<RenderableGlyphGroup> GroupOf(const reffed_ptr<TextureAtlasGlyph>& glyph, size_t quads,
                                         std::vector<uint16_t> styles = {}) {
  reffed_ptr<RenderableGlyphGroup> group(new RenderableGlyphGroup(*glyph), kAdoptReference);
  for (size_t i = 0; i < quads; ++i) {
    group->quads().push_back(CreateGlyphQuad(At(static_cast<float>(i), 0), 0, glyph, 0, false, 1));
  }
  group->style_indices() = std::move(styles);
  return group;
}

TEST_CASE("merging groups gives one group per texture, in identity order") {
  // Groups a1 and a2 share this glyph's texture, and b1 is passed between them, so the merge has
  // to bring them together.
  auto a = GLGlyph(Texture());
  auto b = GLGlyph(Texture());
  auto a1 = GroupOf(a, 2, {7, 7});
  auto b1 = GroupOf(b, 1, {3});
  auto a2 = GroupOf(a, 3, {5});  // shorter than its quads: the rest take style 0
  const auto merged = RenderableGlyphGroup::MergeGroups({a1, b1, a2});
  REQUIRE(merged.size() == 2);
  // Identities are addresses, so which texture comes first can vary from run to run. The test
  // checks the order itself, then finds each group by its texture.
  CHECK(std::less<const void*>()(merged[0]->texture_identity(), merged[1]->texture_identity()));
  const auto& group_a = merged[0]->texture_identity() == a->texture() ? merged[0] : merged[1];
  const auto& group_b = merged[0]->texture_identity() == b->texture() ? merged[0] : merged[1];
  CHECK(group_a->members().size() == 2);
  CHECK(group_a->quads().size() == 5);
  // a1 gives 7, 7; a2 has three quads but one style, so it gives 5, 0, 0.
  CHECK(group_a->style_indices() == std::vector<uint16_t>{7, 7, 5, 0, 0});
  CHECK(group_b->members().size() == 1);
  CHECK(group_b->quads_revision() == 0);
  // The texts' own groups are left as they were.
  CHECK(a1->quads().size() == 2);
  CHECK(a1->members().empty());
}

TEST_CASE("a texture with more quads than 16-bit indices reach is split over entities") {
  kvt_vector_text_entities_testing::KitImages kit;
  auto glyph = MetalGlyph(RecordingTexture());
  // Fills one merged group and leaves 5 quads over. These open a second group, where the 2 of
  // `small` join them to make 7, so `big` is a member of both.
  auto big = GroupOf(glyph, kMaxQuadsPerEntity + 5);
  auto small = GroupOf(glyph, 2);
  const auto merged = RenderableGlyphGroup::MergeGroups({big, small});
  REQUIRE(merged.size() == 2);
  CHECK(merged[0]->quads().size() == kMaxQuadsPerEntity);
  CHECK(merged[1]->quads().size() == 7);
  CHECK(merged[1]->members().size() == 2);

  // Each entity's indices start again at 0 and name its four vertices a quad, none with the
  // all-ones index, which would drop the last glyph's second triangle on Metal.
  auto metal = kvtcore::renderer::testing::CompletedSharedResources(
      platform::metal::SystemDeviceKind::kRecording);
  REQUIRE(metal != nullptr);
  auto resources = KVTMetalSharedVectorResources::initWithResources(metal);
  CHECK(resources->basicTextPipelineRenderState() != nullptr);
  CHECK(resources->styledTextPipelineRenderState() != nullptr);
  for (const auto& group : merged) {
    // Built straight from the merged quads, to look at the index buffer that a plain entity gets.
    auto entity =
        CreateMetalEntity(resources.get(), group->metal_texture(), group->quads(), 1, true, true);
    auto indices = entity->IndexBuffer(1);
    REQUIRE(indices != nullptr);
    REQUIRE(indices->count() == 6 * group->quads().size());
    const auto* values = static_cast<const uint16_t*>(indices->buffer()->contents());
    // The first and last of the six entries in kGlyphQuadVertexOrder, taken for quad 0.
    CHECK(values[0] == 2);
    CHECK(values[5] == 1);
    // Entry 4 of the six is vertex 3, the highest of its quad, and it sits two from the end. For 7
    // quads that is value 40 of 42, which must be 4 * 6 + 3 = 27.
    const uint16_t last = values[indices->count() - 2];  // vertex 3 of the last quad
    CHECK(last == 4 * (group->quads().size() - 1) + 3);
    // Checks the indices as drawn, since one all-ones value anywhere would end a primitive early.
    CHECK(kvtcore::renderer::testing::RestartIndicesDrawn(*entity, 1) == 0);
    CHECK(entity->PixelAlignsInScreenPlane());
  }
  // Rewritten member quads flow back into the merged group that holds them.
  big->quads()[kMaxQuadsPerEntity + 1].vertices[0].x = 1234;
  reffed_ptr<kvtcore::renderer::MetalEntity> styled(static_cast<kvtcore::renderer::MetalEntity*>(
      merged[1]->CreateStyledEntity(nullptr, 1, false, false).get()));
  // Casting a null result leaves it null, so a group without a styled form would stop here, before
  // the update uses the entity.
  REQUIRE(styled != nullptr);
  merged[1]->UpdateStyledEntity(nullptr, 1, styled);
  // The merged group holds copies, so the new x is seen here only because the update fetched the
  // member's quads again.
  CHECK(merged[1]->quads()[1].vertices[0].x == 1234);
}

TEST_CASE("a GL group becomes one vertex-coloured, alpha-blended triangle list") {
  kvtcore::renderer::GLTestContext gl;
  auto texture = Texture();
  auto glyph = GLGlyph(texture);
  auto group = GroupOf(glyph, 3);
  // Null resources will do because the group has no Metal texture and takes the GL path, where the
  // last argument, pixel alignment, is dropped.
  auto entity = group->CreateEntity(nullptr, 2, true, true);
  auto* gl_entity = dynamic_cast<kvtcore::renderer::GLEntity*>(entity.get());
  // The cast doubles as the check that the GL back end was chosen.
  REQUIRE(gl_entity != nullptr);
  CHECK(gl_entity->DrawsInScreenPlane());
  auto data = gl_entity->GetVertexData(2);
  auto* interleaved = dynamic_cast<kvtcore::renderer::InterleavedVertexData*>(data.get());
  REQUIRE(interleaved != nullptr);
  CHECK(interleaved->format() == 0x38);
  CHECK(interleaved->mode() == 4);
  CHECK(interleaved->stride() == 24);
  // Compares addresses: the entity must carry the atlas's own texture state, not another one like
  // it. The cast to the base type makes both sides the same pointer type.
  CHECK(gl_entity->State(kvtcore::renderer::EntityState::kTexture0State, 2).get() ==
        static_cast<kvtcore::renderer::EntityState*>(texture.get()));
  // Shader and blend states are only checked for presence in the pass; their settings are not
  // looked at.
  CHECK(gl_entity->State(kvtcore::renderer::EntityState::kShaderState, 2) != nullptr);
  CHECK(gl_entity->State(kvtcore::renderer::EntityState::kBlendState, 2) != nullptr);
  // A GL group has no styled form.
  CHECK(group->CreateStyledEntity(nullptr, 2, true, true) == nullptr);
}

}  // namespace kvt_vector_glyph_group_test
