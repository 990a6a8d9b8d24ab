/*
 * Covers the text uniform state in two parts: the style table by itself, then the commands
 * recorded when the state is applied. The second test reuses one encoder for an empty table, a
 * table of three styles and a faded state, and finds each one's commands by the count taken just
 * before applying it.
 */
#include "Vector/base/Metal/text_uniform_state.h"

#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/device.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"
#include "platform/metal/render_pass_descriptor.h"

#include <doctest/doctest.h>

#include <cstring>

namespace kvt_text_uniform_state_test {
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::ColoredTextStyle;
using kvtcore::vector::TextUniformState;
using namespace kvtcore::renderer;

TEST_CASE("style colours are stored premultiplied, the table growing with default white") {
  TextUniformState state;
  // Writing index 1 of an empty table makes two entries; entry 0 is filled with the default on the
  // way.
  state.SetStyleColor(0x80FF0000, 1);
  REQUIRE(state.StyleCount() == 2);
  CHECK(state.Style(0) == ColoredTextStyle{255, 255, 255, 255});
  CHECK(state.Style(1) == ColoredTextStyle{128, 0, 0, 128});
  // Reading past the end returns the default and does not grow the table.
  CHECK(state.Style(5) == TextUniformState::kDefaultStyle);
  // Zero alpha multiplies every channel to 0, so white becomes transparent black.
  state.SetStyleColor(0x00FFFFFF, 0);
  CHECK(state.Style(0) == ColoredTextStyle{0, 0, 0, 0});
  state.SetStyleCount(0);
  CHECK(state.StyleCount() == 0);
}

TEST_CASE("the vertex block, the styles when any and the fragment float are bound") {
  auto queue = platform::metal::RecordingDevice::create()->newCommandQueue();
  auto buffer = queue->commandBuffer();
  reffed_ptr<MetalEntity> entity(new MetalEntity(), kAdoptReference);
  // Drawn in pass 1, as a group's entities are in the passes they were made for.
  entity->SetVisible(true, 1);
  auto encoder = buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
  REQUIRE(encoder != nullptr);

  // With no styles the vertex buffer 1 binding is left out, so two commands are expected instead
  // of three.
  for (size_t styles : {0u, 3u}) {
    CAPTURE(styles);
    TextUniformState state;
    state.SetStyleCount(styles);
    const size_t before = buffer->commands().size();
    state.ApplyToRenderEncoder(encoder.get(), *entity, nullptr, 1);
    const auto calls = buffer->commands();
    // Keeps only this state's commands, so mine[0] is its vertex block whatever was recorded
    // earlier.
    const std::vector<platform::metal::Command> mine(calls.begin() + before, calls.end());
    const std::vector<std::string> expected =
        styles == 0 ? std::vector<std::string>{"setVertexBytes", "setFragmentBytes"}
                    : std::vector<std::string>{"setVertexBytes", "setVertexBytes",
                                               "setFragmentBytes"};
    std::vector<std::string> names;
    for (const auto& call : mine) names.emplace_back(platform::metal::CommandName(call.kind));
    CHECK(names == expected);
    REQUIRE(!mine.empty());
    CHECK(mine[0].index == 2);
    CHECK(mine[0].b == 80);
    float scale = 0;
    // The scale follows the 16 matrix floats, hence byte offset 64 of the 80.
    std::memcpy(&scale, buffer->bytes(mine[0].a, 80).data() + 64, 4);
    CHECK(scale == 1.0f);
    if (styles != 0) {
      CHECK(mine[1].index == 1);
      // Three styles of four bytes each.
      CHECK(mine[1].b == 12);
    }
    // The fragment binding comes last in both cases, so it is found from the back.
    CHECK(mine.back().index == 0);
  }
  // The fragment float is the group's alpha, 1 until a fade sets it.
  TextUniformState faded;
  CHECK(faded.SetAlpha(0.5f));
  // Setting the same value again reports no change.
  CHECK_FALSE(faded.SetAlpha(0.5f));
  const size_t before = buffer->commands().size();
  faded.ApplyToRenderEncoder(encoder.get(), *entity, nullptr, 1);
  const auto& last = buffer->commands().back();
  // The faded state has no styles, so it adds just the vertex block and the alpha.
  REQUIRE(buffer->commands().size() == before + 2);
  float alpha = 0;
  std::memcpy(&alpha, buffer->bytes(last.a, 4).data(), 4);
  CHECK(alpha == 0.5f);
  encoder->endEncoding();
}

}  // namespace kvt_text_uniform_state_test
