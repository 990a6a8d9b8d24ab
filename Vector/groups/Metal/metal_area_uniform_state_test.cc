/*
 * Checks the values that area drawing hands to Metal: uniform blocks derived from a zoom, the
 * bytes bound for a draw, the index order of a quad and the texture rectangle of an atlas element.
 * The uniform tests set the tile coordinates first, then update the vertex block directly or let
 * the encoder call derive it from a camera. Devices are recording ones, so commands and contents
 * can be read back.
 */
#include "Vector/groups/Metal/metal_area_uniform_state.h"

#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/groups/Metal/quad_indices.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pass_descriptor.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstring>
#include <span>
#include <vector>

namespace kvt_metal_area_uniform_state_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::MetalEntity;

TEST_CASE("area uniforms follow the camera zoom") {
  struct Case {
    float zoom;
    // The expected blend is still 0 at fraction 0.5, and the later rows fit a ramp from 0.75 to 1:
    // (0.875 - 0.75) * 4 = 0.5 and (0.99 - 0.75) * 4 = 0.96.
    float fraction, exp2, late_blend;
    int16_t floor_zoom, ceil_zoom;
  };
  const Case cases[] = {
      {14.0f, 0.0f, 1.0f, 0.0f, 14, 14},
      {14.875f, 0.875f, std::exp2(0.875f), 0.5f, 14, 15},
      {14.5f, 0.5f, std::exp2(0.5f), 0.0f, 14, 15},
      {14.99f, 0.99f, std::exp2(0.99f), 0.96f, 14, 15},
  };
  MetalAreaUniformState state(2, 0);
  state.set_tile_coords(KVTTileCoords::initWithZoom(12, 654, 1583));
  for (const Case& c : cases) {
    CAPTURE(c.zoom);
    state.UpdateVertexBlock(c.zoom, 2.0f);
    const auto& block = state.vertex_block();
    CHECK(block.zoom == c.zoom);
    CHECK(block.zoom_fraction == doctest::Approx(c.fraction));
    CHECK(block.zoom_fraction_exp2 == doctest::Approx(c.exp2));
    CHECK(block.late_zoom_blend == doctest::Approx(c.late_blend));
    CHECK(block.floor_zoom == c.floor_zoom);
    CHECK(block.ceil_zoom == c.ceil_zoom);
    // The scale follows the floor zoom and not the fraction, so all four rows expect 2 * 256 * 4 =
    // 2048 for a tile of zoom 12.
    CHECK(block.tile_pixel_scale == 2.0f * 256.0f * 4.0f);  // 2^(14 - 12)
    CHECK(block.tile_x == 654);
    CHECK(block.tile_y == 1583);
  }
  // Zooms from a broken camera never overflow the 16-bit fields.
  state.UpdateVertexBlock(1e9f, 1.0f);
  // 32767 is the largest int16_t. Casting 1e9 straight to it would be undefined behaviour, so the
  // value has to be clamped before it is converted.
  CHECK(state.vertex_block().ceil_zoom == 32767);
  state.UpdateVertexBlock(std::nanf(""), 1.0f);
  // NaN differs from itself, which is what SaturatingInt16 tests first, since std::clamp would let
  // it through.
  CHECK(state.vertex_block().floor_zoom == 0);
}

TEST_CASE("the vertex and fragment blocks go to their indices at every draw") {
  auto queue = platform::metal::RecordingDevice::create()->newCommandQueue();
  auto buffer = queue->commandBuffer();
  auto encoder = buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
  REQUIRE(encoder != nullptr);
  reffed_ptr<MetalEntity> entity(new MetalEntity(), kAdoptReference);
  // Drawn in pass 1, as a group's entities are in the passes they were made for.
  entity->SetVisible(true, 1);
  auto target = kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>(
      "t", 400, 300, nullptr, 2);
  // Zoom 12.875 is exact in a float and gives blend 0.5 and ceiling 13, so the checks on the bytes
  // below can use plain equality.
  auto camera = kvtcore::renderer::testing::Make<Camera>(
      target, CameraPosition({0, 0}, 12.875f, 0, 0, 0, 0, 0.5235987901687622, 0, 0));

  // The arguments come back below as binding indices: 2 for the vertex block and 0 for the
  // fragment block.
  MetalAreaUniformState state(2, 0);
  state.set_tile_coords(KVTTileCoords::initWithZoom(12, 1, 2));
  // Until the group sets it, the atlas is taken as 1024 texels square.
  CHECK(state.fragment_block().inverse_atlas_size[0] == 0.0009765625f);
  CHECK(state.fragment_block().inverse_atlas_size[1] == 0.0009765625f);
  CHECK(state.fragment_block().alpha == 1.0f);
  state.fragment_block().alpha = 0.25f;

  // Making the encoder may already have recorded commands, so this count limits the checks to what
  // the apply call adds.
  const size_t before = buffer->commands().size();
  state.ApplyToRenderEncoder(encoder.get(), *entity, camera, 1);
  const auto all = buffer->commands();
  const std::vector<platform::metal::Command> calls(all.begin() + before, all.end());
  REQUIRE(calls.size() == 2);
  CHECK(std::string(platform::metal::CommandName(calls[0].kind)) == "setVertexBytes");
  CHECK(calls[0].index == 2);
  CHECK(calls[0].b == 112);
  CHECK(std::string(platform::metal::CommandName(calls[1].kind)) == "setFragmentBytes");
  CHECK(calls[1].index == 0);
  CHECK(calls[1].b == 16);

  const std::span<const uint8_t> vertex = buffer->bytes(calls[0].a, 112);
  float late_blend = 0, zoom = 0;
  int16_t ceil_zoom = 0;
  // The offsets 64, 76 and 98 pin the block's memory layout, so a moved field fails here. Using
  // memcpy reads the values without needing aligned data.
  std::memcpy(&zoom, vertex.data() + 64, 4);
  std::memcpy(&late_blend, vertex.data() + 76, 4);
  std::memcpy(&ceil_zoom, vertex.data() + 98, 2);
  CHECK(zoom == 12.875f);
  CHECK(late_blend == 0.5f);
  CHECK(ceil_zoom == 13);
  const std::span<const uint8_t> fragment = buffer->bytes(calls[1].a, 16);
  float alpha = 0;
  std::memcpy(&alpha, fragment.data(), 4);
  CHECK(alpha == 0.25f);
}

TEST_CASE("a quad adds two triangles sharing its middle edge") {
  auto device = platform::metal::RecordingDevice::create();
  // Room for eight indices fits one quad of six and leaves two, so the second call below is cut
  // short within its first triangle.
  auto indices = std::make_shared<kvtcore::renderer::MetalTypedBufferObject<uint16_t>>(
      device, 8, "Line Indices");
  AddQuadIndices(4, 5, 6, 7, indices);
  REQUIRE(indices->count() == 6);
  const auto* written = static_cast<const uint16_t*>(indices->buffer()->contents());
  CHECK(std::vector<uint16_t>(written, written + 6) == std::vector<uint16_t>{4, 5, 6, 6, 5, 7});
  // A full buffer takes what fits and no more.
  AddQuadIndices(0, 1, 2, 3, indices);
  CHECK(indices->count() == 8);
}

TEST_CASE("atlas element texture coordinates") {
  auto device = platform::metal::RecordingDevice::create();
  auto texture = std::make_shared<kvtcore::renderer::MetalTexture>(
      device, platform::metal::PixelFormat::kRGBA8Unorm, 256, 128, false, "atlas");
  struct Case {
    int x, y, width, height;
    int padding_x, padding_y;
    bool inset, flip;
    float u, v, du, dv;
  };
  // Padding comes off both sides: x is 16 + 2 = 18 and width 32 - 2 * 2 = 28, over 256. Inset
  // pulls each edge in by half a texel, giving 18.5 and 27. Flip starts at the far edge, 8 + 16 -
  // 2 = 22, and makes the height negative.
  const Case cases[] = {
      {16, 8, 32, 16, 2, 2, false, false, 18 / 256.f, 10 / 128.f, 28 / 256.f, 12 / 128.f},
      {16, 8, 32, 16, 2, 2, true, false, 18.5f / 256, 10.5f / 128, 27 / 256.f, 11 / 128.f},
      {16, 8, 32, 16, 2, 2, false, true, 18 / 256.f, 22 / 128.f, 28 / 256.f, -12 / 128.f},
      // An image as large as the atlas has no padding and touches its edges.
      {0, 0, 256, 128, 0, 0, false, false, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.inset);
    CAPTURE(c.flip);
    TextureAtlasRegion region;
    region.x = c.x;
    region.y = c.y;
    region.width = c.width;
    region.height = c.height;
    MetalTextureAtlasElement element(nullptr, texture, 0, region, c.padding_x, c.padding_y, "k", 1);
    const auto rect = element.TextureCoordinateRect(c.inset, c.flip);
    CHECK(rect.x == doctest::Approx(c.u));
    CHECK(rect.y == doctest::Approx(c.v));
    CHECK(rect.z == doctest::Approx(c.du));
    CHECK(rect.w == doctest::Approx(c.dv));
  }
}

}  // namespace kvt_metal_area_uniform_state_test
