/*
 * Checks what two uniform states send when applied to an encoder from a recording Metal device.
 * Each case goes through the same base-class call, then the test reads the command buffer's
 * record: first the vertex bytes with the entity's matrix, then the fragment bytes with either a
 * packed colour or three floats. Both cases share one encoder, so each looks only at the commands
 * added after its own starting count.
 */
#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pass_descriptor.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_uniform_state.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace overlay_uniform_states_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::MetalEntity;

TEST_CASE("overlay uniforms: the matrix to the vertex stage, colour or distances to fragments") {
  auto queue = platform::metal::RecordingDevice::create()->newCommandQueue();
  auto buffer = queue->commandBuffer();
  // The entity is given no matrix here; the test asks it for its pass 1 matrix later and compares
  // that with the recorded bytes.
  reffed_ptr<MetalEntity> entity(new MetalEntity(), kAdoptReference);
  // Drawn in pass 1, as a group's entities are in the passes they were made for.
  entity->SetVisible(true, 1);
  auto encoder =
      buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
  REQUIRE(encoder != nullptr);

  kvtcore::renderer::MetalColorUniformState colour(1, 0, 0x80FF0000u);
  kvtcore::vector::MetalBreadcrumbUniformState breadcrumb(3, 0);
  // Only two of the three fragment floats are set; the case below expects the first to be still 0,
  // giving {0, 250, 40}.
  breadcrumb.fragment.revealed_distance = 250;
  breadcrumb.fragment.consumed_distance = 40;
  struct Case {
    kvtcore::renderer::MetalUniformState* state;
    uint64_t vertex_index;
    std::vector<float> fragment;  // as floats; the colour's word compared separately
  };
  // An empty fragment list selects the colour check further down; a filled one selects the float
  // check.
  const Case cases[] = {
      {&colour, 1, {}},
      {&breadcrumb, 3, {0, 250, 40}},
  };
  for (const Case& c : cases) {
    // The record keeps growing across cases, so the second case starts at 2 rather than 0.
    const size_t before = buffer->commands().size();
    c.state->ApplyToRenderEncoder(encoder.get(), *entity, nullptr, 1);
    const auto calls = buffer->commands();
    REQUIRE(calls.size() == before + 2);
    const auto& vertex = calls[before];
    const auto& fragment = calls[before + 1];
    CHECK(std::string(platform::metal::CommandName(vertex.kind)) == "setVertexBytes");
    CHECK(vertex.index == c.vertex_index);
    REQUIRE(vertex.b == 64);
    // Compares raw bytes, 16 floats of 4 bytes, so the matrix must arrive bit for bit and in the
    // same column order.
    CHECK(std::memcmp(buffer->bytes(vertex.a, 64).data(), entity->MVPMatrix(1).columns, 64) == 0);
    CHECK(std::string(platform::metal::CommandName(fragment.kind)) == "setFragmentBytes");
    CHECK(fragment.index == 0);
    if (c.fragment.empty()) {
      REQUIRE(fragment.b == 4);
      uint32_t word = 0;
      // Copied out with memcpy because the recorded bytes have no promised alignment for a
      // uint32_t.
      std::memcpy(&word, buffer->bytes(fragment.a, 4).data(), 4);
      CHECK(word == 0x80FF0000u);
    } else {
      REQUIRE(fragment.b == 12);
      std::vector<float> values(3);
      std::memcpy(values.data(), buffer->bytes(fragment.a, 12).data(), 12);
      CHECK(values == c.fragment);
    }
  }
}

}  // namespace overlay_uniform_states_test
