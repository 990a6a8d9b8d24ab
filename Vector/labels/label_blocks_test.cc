/*
 * Checks the exact bytes and geometry that label icons and boxes hand to Metal. Most byte tests
 * fill a uniform state, run it through `Apply` against a recording device and compare the captured
 * calls by name, index and content, so a change in a block's layout shows up here. The other tests
 * call the geometry, colour and equality helpers directly and compare numbers worked out by hand.
 * Floats are compared exactly where the result must be exact and with doctest's Approx where
 * rounding may creep in.
 */
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"
#include "Vector/labels/Metal/metal_label_box_uniform_state.h"
#include "Vector/labels/Metal/metal_layered_sprite_builders.h"
#include "Vector/labels/Metal/metal_placed_text_box_quad.h"
#include "Vector/labels/background_element.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pass_descriptor.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace label_blocks_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::math::Vector2f;
using kvtcore::renderer::MetalEntity;
using kvtcore::vector::LabelBoxUniformState;
using kvtcore::vector::LayeredSpriteUniformState;
using kvtcore::vector::MetalTextureAtlasElement;

// Two lowercase digits per byte, high half first, so 10 becomes "0a" and the text can be compared
// with a packed struct printed as hex.
std::string Hex(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// What one uniform state sends to a recording encoder.
struct Sent {
  // The bytes are copied out, so a call stays readable after the command buffer in `Apply` is
  // gone.
  struct Call {
    std::string name;
    uint64_t index;
    std::vector<uint8_t> bytes;
  };
  std::vector<Call> calls;
};

// Runs the state once against a fresh recording queue and returns the commands it added, in the
// order they were sent. The encoder is needed only for the recording; nothing is drawn.
Sent Apply(kvtcore::renderer::MetalUniformState& state, const MetalEntity& entity) {
  auto queue = platform::metal::RecordingDevice::create()->newCommandQueue();
  auto buffer = queue->commandBuffer();
  auto encoder =
      buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
  REQUIRE(encoder != nullptr);
  // Commands recorded before this point, such as those from opening the encoder, are left out, so
  // the tests can count from calls[0].
  const size_t before = buffer->commands().size();
  state.ApplyToRenderEncoder(encoder.get(), entity, nullptr, 1);
  Sent sent;
  const auto commands = buffer->commands();
  for (size_t i = before; i < commands.size(); ++i) {
    const auto bytes = buffer->bytes(commands[i].a, commands[i].b);
    sent.calls.push_back({std::string(platform::metal::CommandName(commands[i].kind)),
                          commands[i].index, std::vector<uint8_t>(bytes.begin(), bytes.end())});
  }
  return sent;
}

// An entity drawn in pass 1, the pass the states are applied for.
reffed_ptr<MetalEntity> Entity() {
  reffed_ptr<MetalEntity> entity(new MetalEntity, kAdoptReference);
  entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, 1);
  return entity;
}

// The region is 2 larger than the asked size on each axis, yet the layer test below expects
// Element(20, 10) to count as 20 by 10. The default slice 3 turns up again in that test's packed
// bytes.
std::shared_ptr<const MetalTextureAtlasElement> Element(int width, int height, int slice = 3) {
  kvtcore::vector::TextureAtlasRegion region;
  region.width = width + 2;
  region.height = height + 2;
  return std::make_shared<MetalTextureAtlasElement>(nullptr, nullptr, slice, region, 1, 1, "icon",
                                                    1.0f);
}

TEST_CASE("a layered icon sends a 96-byte vertex block, 8 bytes of count and opacity and 80 "
          "bytes per layer, at most 32") {
  // Requests are clamped to 0 to 32: 40 becomes 32 and -3 becomes 0.
  const struct {
    int asked;
    int32_t layers;
  } cases[] = {{40, 32}, {2, 2}, {32, 32}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    CAPTURE(c.asked);
    LayeredSpriteUniformState state(c.asked);
    // The loop runs to the clamped count, not to `asked`; with 40 asked it would otherwise index
    // past the 32 layers.
    for (int i = 0; i < state.layer_count(); ++i) state.SetLayerSize({10, 10}, i);
    const Sent sent = Apply(state, *Entity());
    // With no layers the per-layer call is dropped, but the vertex block and the count of 0 are
    // still sent. REQUIRE ends the case here if the number is wrong, before calls[2] is indexed.
    REQUIRE(sent.calls.size() == (c.layers > 0 ? 3u : 2u));
    CHECK(sent.calls[0].name == "setVertexBytes");
    CHECK(sent.calls[0].index == 1);
    CHECK(sent.calls[0].bytes.size() == 96);
    CHECK(sent.calls[1].name == "setFragmentBytes");
    CHECK(sent.calls[1].index == 0);
    // The copies below read 8 bytes, so a shorter block must stop the test first.
    REQUIRE(sent.calls[1].bytes.size() == 8);
    int32_t count = 0;
    float opacity = 0;
    std::memcpy(&count, sent.calls[1].bytes.data(), 4);
    std::memcpy(&opacity, sent.calls[1].bytes.data() + 4, 4);
    CHECK(count == c.layers);
    CHECK(opacity == 1.0f);
    if (c.layers > 0) {
      CHECK(sent.calls[2].name == "setFragmentBytes");
      CHECK(sent.calls[2].index == 1);
      // For example 2 layers make 160 bytes and 32 make 2560.
      CHECK(sent.calls[2].bytes.size() == static_cast<size_t>(c.layers) * 80);
    }
  }
}

TEST_CASE("layers are centred in the largest layer's quad and written as their 80-byte block") {
  LayeredSpriteUniformState state(2);
  const std::vector<std::array<uint8_t, 4>> colors = {{255, 255, 255, 255}, {10, 20, 30, 255}};
  // The second element is smaller than the 40 by 40 quad, so it has to be centred in it.
  kvtcore::vector::PopulateSimpleLayeredSpriteUniformState(
      state, {Element(40, 40), Element(20, 10)}, colors, 1.0f, {40, 40});
  CHECK(state.layer_uniforms[0].layer_min == Vector2f{0, 0});
  CHECK(state.layer_uniforms[0].layer_max == Vector2f{1, 1});
  // Margins as fractions of the quad: (40 - 20) / 2 / 40 = 0.25 across and (40 - 10) / 2 / 40 =
  // 0.375 up. The upper bounds mirror them, 0.75 and 0.625.
  CHECK(state.layer_uniforms[1].layer_min == Vector2f{0.25f, 0.375f});
  CHECK(state.layer_uniforms[1].layer_max == Vector2f{0.75f, 0.625f});
  CHECK(state.max_layer_size == Vector2f{40, 40});
  const Sent sent = Apply(state, *Entity());
  REQUIRE(sent.calls.size() == 3);
  // struct.pack('<2f 2f f 4H I 4f 4f 2f 4B f', 0.25, 0.375, 0.75, 0.625, 2.0, 0, 0, 0, 0, 3,
  //             0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 10, 20, 30, 255, 1.0)
  const std::string second_layer =
      "0000803e0000c03e0000403f0000203f000000400000000000000000030000000000000000000000000000000000"
      "00000000803f00000000000000000000803f00000000000000000a141eff0000803f";
  // Layer 0 takes bytes 0 to 79, so the second layer starts at 80.
  CHECK(Hex(std::span(sent.calls[2].bytes).subspan(80, 80)) == second_layer);
}

TEST_CASE("layer transforms keep the anchor fixed and bound every layer") {
  constexpr float kQuarterTurn = 1.5707963267948966f;
  SUBCASE("a quarter turn about the bottom-left corner keeps that corner") {
    LayeredSpriteUniformState state(1);
    state.SetLayerSize({20, 10}, 0);
    state.anchors[0] = {0, 0};
    state.rotations[0] = kQuarterTurn;
    REQUIRE(state.UpdateLayerTransforms(false));
    // Layer coordinates start at the centre, so the bottom-left corner of a 20 by 10 layer is -10,
    // -5. Anchor 0, 0 names that corner, and the turn must map it onto itself.
    const auto corner = state.LayerTransform(0) * kvtcore::math::Vector4f{-10, -5, 0, 1};
    CHECK(corner.x == doctest::Approx(-10).epsilon(1e-5));
    CHECK(corner.y == doctest::Approx(-5).epsilon(1e-5));
  }
  SUBCASE("a flat scale of 0 stays invertible") {
    LayeredSpriteUniformState state(1);
    state.SetLayerSize({10, 10}, 0);
    // A true zero would make the matrix singular and its inverse infinite. The scale is raised to
    // the float epsilon instead, so the inverse is a large but finite 8388608.
    state.scales[0] = {0, 1};
    REQUIRE(state.UpdateLayerTransforms(false));
    CHECK(state.LayerTransform(0).columns[0][0] == 1.1920929e-07f);
    CHECK(state.layer_uniforms[0].inverse_linear[0] == doctest::Approx(1 / 1.1920929e-07f));
  }
  SUBCASE("bounds keep fractions unless aligned; an unchanged state is not recomputed") {
    LayeredSpriteUniformState state(2);
    state.SetLayerSize({10.5f, 7}, 0);
    state.SetLayerSize({5, 5}, 1);
    // The bounds use the largest layer's half width for the shifted layer too: its right edge is
    // 8.25 + 5.25 = 13.5, not 8.25 + 2.5.
    state.offsets[1] = {8.25f, 0};
    REQUIRE(state.UpdateLayerTransforms(false));
    // Points into the state, so the checks after each update read the current values.
    const float* bounds = state.vertex_block.quad_bounds;
    CHECK(bounds[0] == -5.25f);
    CHECK(bounds[1] == -3.5f);
    // Entries 2 and 3 are a width and a height, not a far corner: 13.5 - (-5.25) = 18.75.
    CHECK(bounds[2] == 18.75f);  // to 5.25 + 8.25
    CHECK(bounds[3] == 7.0f);
    CHECK(state.vertex_block.normalized_quad_bounds[0] == -0.5f);
    // Asking for alignment does not by itself trigger a recalculation: with nothing marked dirty
    // the call returns false and the old fractions stay.
    CHECK_FALSE(state.UpdateLayerTransforms(true));
    CHECK(bounds[0] == -5.25f);
    // Setting the flag by hand forces the next update to run with the new alignment.
    state.dirty = true;
    REQUIRE(state.UpdateLayerTransforms(true));
    CHECK(bounds[0] == -5.0f);  // half away from zero
    CHECK(bounds[1] == -4.0f);
    CHECK(bounds[2] == 19.0f);
    // The normalized bounds come from the unrounded values: -5.25 / 10.5 is -0.5, whereas the
    // rounded -5 would give about -0.476.
    CHECK(state.vertex_block.normalized_quad_bounds[0] == -0.5f);
  }
  SUBCASE("a screen-plane, pixel-aligned icon moves by whole pixels") {
    LayeredSpriteUniformState state(1);
    state.SetLayerSize({4, 4}, 0);
    // Rounds to 3 and -3, the whole-pixel steps the expected matrix below is built from.
    state.translation = {3.4f, -2.6f};
    auto entity = Entity();
    entity->SetDrawsInScreenPlane(true);
    entity->SetPixelAlignsInScreenPlane(true);
    const Sent sent = Apply(state, *entity);
    float mvp[16];
    // The matrix fills the first 64 bytes of the 96-byte vertex block.
    std::memcpy(mvp, sent.calls[0].bytes.data(), 64);
    const auto expected = entity->MVPMatrix(1);
    // Entry 12 is the x of the fourth column, where a translation ends up: the matrix's first two
    // columns scaled by the rounded steps, plus its own fourth column.
    CHECK(mvp[12] ==
          expected.columns[0][0] * 3 + expected.columns[1][0] * -3 + expected.columns[3][0]);
  }
}

TEST_CASE("nine-patch bands are placed in the quad and inset where a stretchable band meets "
          "another") {
  using Region = kvtcore::vector::NinePatchInfo::Region;
  std::vector<kvtcore::vector::NinePatchSpriteRegion> regions(3);
  // The first number marks a stretchable band; the middle band, with 0, is fixed. The last two
  // numbers are the band's start and end as fractions of the quad.
  const std::vector<Region> bands = {
      {1, 0, 4, 0, 0.4f}, {0, 4, 6, 0.4f, 0.6f}, {1, 6, 10, 0.6f, 1}};
  // The texture span starts at 0.5 and is 0.2 long. The result is the cursor after the last band
  // written: 0 + 3.
  CHECK(kvtcore::vector::UpdateNormalizedNinePatchRegions(regions, bands, 0, 10, 0.5f, 0.2f, 0) ==
        3);
  // Half of one source unit in texture coordinates: 0.2 / 10 * 0.5 = 0.01. The inset applies only
  // to a stretchable band's edge that meets another band, so band 0 ends at 0.58 - 0.01 = 0.57 and
  // band 2 starts at 0.62 + 0.01 = 0.63.
  const float h = 0.2f / 10 * 0.5f;
  CHECK(regions[0].texture_start == 0.5f);  // starts at the edge: no inset
  CHECK(regions[0].texture_end == doctest::Approx(0.5f + 0.4f * 0.2f - h));
  CHECK(regions[1].texture_start == doctest::Approx(0.5f + 0.4f * 0.2f));  // fixed: no inset
  CHECK(regions[2].texture_start == doctest::Approx(0.5f + 0.6f * 0.2f + h));
  CHECK(regions[2].texture_end == doctest::Approx(0.7f));
  CHECK(regions[2].quad_start == doctest::Approx(0.6f));
  CHECK(regions[2].quad_end == doctest::Approx(1.0f));
  // A cursor past the buffer writes entry 0 rather than outside it.
  CHECK(kvtcore::vector::UpdateNormalizedNinePatchRegions(regions, {bands[1]}, 7, 10, 0, 1, 0) ==
        8);
  // 0.4 is where bands[1] starts, so entry 0 was overwritten, while the returned cursor still
  // counted on from 7 to 8.
  CHECK(regions[0].quad_start == doctest::Approx(0.4f));
}

TEST_CASE("a label box sends its matrix at vertex index 1 and its 72-byte block at fragment 0") {
  LabelBoxUniformState state;
  state.block.half_size = {50, 10};
  state.block.opacity = 0.5f;
  state.block.corner_radius = 4;
  state.block.half_outline_width = 1;
  state.block.shadow_blur_radius = 2;
  state.block.shadow_offset = {1, -1};
  // The block holds colours already multiplied by alpha: half-transparent red becomes 128, 0, 0,
  // 128.
  state.block.fill_color = kvtcore::vector::PremultipliedRGBA(0x80FF0000u);
  state.block.outline_color = kvtcore::vector::PremultipliedRGBA(0xFF0000FFu);
  state.block.shadow_color = kvtcore::vector::PremultipliedRGBA(0x40000000u);
  // The flag is one byte, and the three padding bytes after it are compared as zeros below, so the
  // block's padding must be zeroed as well.
  state.block.has_caret = 1;
  state.block.caret_points[0] = {-5, -10};
  state.block.caret_points[1] = {5, -10};
  state.block.caret_points[2] = {0, -16};
  auto entity = Entity();
  const Sent sent = Apply(state, *entity);
  REQUIRE(sent.calls.size() == 2);
  CHECK(sent.calls[0].name == "setVertexBytes");
  CHECK(sent.calls[0].index == 1);
  REQUIRE(sent.calls[0].bytes.size() == 64);
  // The 64 bytes must equal the entity's own matrix for pass 1 bit for bit; the box adds no
  // transform.
  CHECK(std::memcmp(sent.calls[0].bytes.data(), entity->MVPMatrix(1).columns, 64) == 0);
  CHECK(sent.calls[1].name == "setFragmentBytes");
  CHECK(sent.calls[1].index == 0);
  // struct.pack('<2f f f f f 2f 4B 4B 4B B3x 6f', 50, 10, 0.5, 4, 1, 2, 1, -1, 128, 0, 0, 128,
  //             0, 0, 255, 255, 0, 0, 0, 64, 1, -5, -10, 5, -10, 0, -16)
  CHECK(Hex(sent.calls[1].bytes) ==
        "00004842000020410000003f000080400000803f000000400000803f000080bf800000800000ffff00000040"
        "010000000000a0c0000020c10000a040000020c100000000000080c1");
  // A new box: opacity 1 and no caret.
  const LabelBoxUniformState fresh;
  CHECK(fresh.block.opacity == 1.0f);
  CHECK(fresh.block.has_caret == 0);
  CHECK(fresh.block.caret_points[2] == Vector2f{0, 0});
}

TEST_CASE("colours go premultiplied; no colour is opaque white") {
  // Each channel is scaled by alpha / 255, so 0x40FFFFFF gives 255 * 64 / 255 = 64 and an alpha of
  // 0 clears the colour. An absent colour differs from a transparent one: it gives 255 in each
  // channel.
  const struct {
    std::optional<uint32_t> argb;
    std::array<uint8_t, 4> rgba;
  } cases[] = {{0x80FF0000u, {128, 0, 0, 128}},
               {std::nullopt, {255, 255, 255, 255}},
               {0xFF102030u, {16, 32, 48, 255}},
               {0x00FFFFFFu, {0, 0, 0, 0}},
               {0x40FFFFFFu, {64, 64, 64, 64}}};
  for (const auto& c : cases) {
    CAPTURE(c.argb.value_or(0));
    CHECK(kvtcore::vector::PremultipliedRGBA(c.argb) == c.rgba);
  }
}

TEST_CASE("background elements differing only in corner radius, shadow or caret are equal") {
  using kvtcore::vector::BackgroundElement;
  // Equality looks at bounds and fill but not at radius, shadow or caret, so code that uses == to
  // detect a change will not notice a new radius.
  BackgroundElement base;
  base.min = {0, 0};
  base.max = {10, 5};
  base.fill_color = 0xFF112233u;
  BackgroundElement rounded = base;
  rounded.corner_radius = 3;
  BackgroundElement shadowed = base;
  shadowed.shadow_blur_radius = 2;
  shadowed.shadow_offset = {1, 1};
  shadowed.shadow_color = 0x80000000u;
  BackgroundElement caret = base;
  caret.has_caret = true;
  BackgroundElement wider = base;
  wider.max = {11, 5};
  BackgroundElement refilled = base;
  // One step of blue is enough to make two boxes differ.
  refilled.fill_color = 0xFF112234u;
  const struct {
    const BackgroundElement* other;
    bool equal;
  } cases[] = {
      {&rounded, true}, {&shadowed, true}, {&caret, true}, {&wider, false}, {&refilled, false}};
  for (const auto& c : cases) CHECK((base == *c.other) == c.equal);
}

TEST_CASE("a text box quad reaches a pixel beyond half its outline around the scaled box") {
  const struct {
    kvtcore::model::Rectangle2f rect;
    float text_scale, perspective_scale;
    int32_t outline_eighths;
    Vector2f quad_size, half_size;
    float half_outline;
    Vector2f first;  // the first vertex, bottom left
  } cases[] = {
      {{0, 0, 100, 20}, 1, 1, 16, {104, 24}, {50, 10}, 1, {-2, -22}},
      // Corners at half pixels round away from zero: -2.5 to -3 and 202.5 to 203.
      {{0, 0, 100, 20}, 2, 1, 12, {206, 46}, {100, 20}, 1.5f, {-3, -43}},
      {{10, 0, 30, 10}, 1, 1.5f, 0, {32, 17}, {15, 7.5f}, 0, {14, -16}},
  };
  // First row: 16 eighths are a 2-pixel outline, half of it is 1, plus one spare pixel makes a
  // margin of 2, so 100 by 20 grows to 104 by 24. y is flipped, so the bottom edge 20 lands at -20
  // - 2 = -22. In the third row the scale works from the origin: 10 * 1.5 - 1 = 14; the spare
  // pixel stays even without an outline.
  for (const auto& c : cases) {
    CAPTURE(c.text_scale);
    CAPTURE(c.perspective_scale);
    const auto quad = kvtcore::vector::MakePlacedTextBoxQuad(
        c.rect, c.text_scale, c.perspective_scale, c.outline_eighths);
    // Vertices 0 and 3 are opposite corners, so their difference is the quad's size.
    CHECK(quad.vertices[3].x - quad.vertices[0].x == c.quad_size.x);
    CHECK(quad.vertices[3].y - quad.vertices[0].y == c.quad_size.y);
    // The half size is that of the scaled box alone, without the margin.
    CHECK(quad.half_size == c.half_size);
    CHECK(quad.half_outline_width == c.half_outline);
    CHECK(Vector2f{quad.vertices[0].x, quad.vertices[0].y} == c.first);
    // Strip order: bottom left, top left, bottom right, top right; offsets from the centre.
    CHECK(quad.vertices[1].u == quad.vertices[0].u);
    CHECK(quad.vertices[1].v == -quad.vertices[0].v);
    CHECK(quad.vertices[2].u == -quad.vertices[0].u);
  }
  // 12 eighths are 1.5, times a text scale of 2.
  CHECK(kvtcore::vector::PlacedTextOutlineWidth(12, 2) == 3.0f);
}

}  // namespace label_blocks_test
