// What the state controller lets through to the encoder: a table of state changes and the calls
// each records on a fresh encoder of the recording device.

#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/device.h"
#include "platform/metal/render_pass_descriptor.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/shared_resources_test_util.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace {

using platform::metal::CullMode;
using platform::metal::DepthClipMode;
using platform::metal::PixelFormat;
using platform::metal::Winding;

// Members initialise in declaration order, so resources must stay first: the buffers and the
// texture are made on its device. One fixture serves the whole table below, while the encoder and
// the controller are new for each case.
struct Fixture {
  std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  std::shared_ptr<MetalBuffer> buffer =
      std::make_shared<MetalBuffer>(resources->device(), nullptr, 256, "a");
  // Made with the same arguments as buffer except the label, but a separate object. A controller
  // that compared contents would drop its binding; one that compares identity has to let it
  // through.
  std::shared_ptr<MetalBuffer> same_bytes =
      std::make_shared<MetalBuffer>(resources->device(), nullptr, 256, "b");
  std::shared_ptr<MetalTexture> texture = std::make_shared<MetalTexture>(
      resources->device(), PixelFormat::kRGBA8Unorm, 4, 4, false, "t");
};

TEST_CASE("the controller drops every call that would set what the encoder already has") {
  Fixture f;
  REQUIRE(f.resources != nullptr);
  using Change = std::function<void(MetalRenderStateController&)>;
  const auto pipeline = f.resources->texturedBlendPipelineRenderState();
  REQUIRE(pipeline != nullptr);
  // Everything except the three bias numbers is fixed, so two states made here can differ in the
  // bias alone.
  const auto bias = [&](float b, float s, float c) {
    return f.resources->depthStencilRenderStateForDescriptor({}, b, s, c, 0, 0,
                                                             DepthClipMode::kClip);
  };
  // change runs against a fresh controller, and calls holds the names the encoder must have
  // recorded by then, in order. An empty list means that nothing may reach the encoder.
  struct Case {
    const char* name;
    Change change;
    std::vector<std::string> calls;
  };
  // The lambdas capture the fixture, pipeline and bias by reference, so the table must not outlive
  // this test's scope.
  const Case cases[] = {
      {"a pipeline set twice",
       [&](auto& c) {
         pipeline->Apply(c);
         pipeline->Apply(c);
       },
       {"setRenderPipelineState"}},
      {"two pipelines of equal descriptors",
       [&](auto& c) {
         // The second descriptor is spelled out by hand to equal the one behind
         // coloredBlendPipelineRenderState. The controller compares pipelines by identity, so a
         // single recorded call also shows that the shared resources answer equal descriptors with
         // the same pipeline object. A change to that built-in pipeline's descriptor has to be
         // repeated here, or a second call appears.
         f.resources->coloredBlendPipelineRenderState()->Apply(c);
         f.resources
             ->pipelineRenderStateForDescriptor(MetalPipelineRenderState::PipelineDescriptor(
                 "__coloredBlendPipeline", PixelFormat::kBGRA8Unorm, PixelFormat::kDepth32Float,
                 PixelFormat::kStencil8, platform::metal::kColorWriteMaskAll,
                 {true, platform::metal::BlendOperation::kAdd,
                  platform::metal::BlendOperation::kAdd, platform::metal::BlendFactor::kOne,
                  platform::metal::BlendFactor::kOne,
                  platform::metal::BlendFactor::kOneMinusSourceAlpha,
                  platform::metal::BlendFactor::kOneMinusSourceAlpha},
                 f.resources->shaderFunctionWithName("coloredVertexShader"),
                 f.resources->shaderFunctionWithName("coloredFragmentShader")))
             ->Apply(c);
       },
       {"setRenderPipelineState"}},
      {"the same vertex buffer at a new offset, then at that offset again",
       [&](auto& c) {
         // The first call binds the buffer, the second changes only the offset (0 to 64) and so
         // becomes the cheaper offset call, and the third matches buffer and offset and is
         // dropped.
         c.SetVertexBuffer(f.buffer, 0, 0);
         c.SetVertexBuffer(f.buffer, 64, 0);
         c.SetVertexBuffer(f.buffer, 64, 0);
       },
       {"setVertexBuffer", "setVertexBufferOffset"}},
      {"the same fragment buffer at a new offset",
       [&](auto& c) {
         MetalBufferRenderState({}, {{f.buffer, 0, 2}}).Apply(c);
         MetalBufferRenderState({}, {{f.buffer, 16, 2}}).Apply(c);
       },
       {"setFragmentBuffer", "setFragmentBufferOffset"}},
      {"a vertex buffer, bytes set at its index straight on the encoder, then the buffer again",
       [&](auto& c) {
         const float bytes[4] = {};
         // Buffer and offset are the same in all three bindings, so only the encoder's count of
         // bytes set at index 1 can tell them apart. The bytes at index 1 raise that count, and
         // the buffer is bound again. The bytes at index 2 leave it alone, and the last binding is
         // dropped: five steps, four calls.
         c.SetVertexBuffer(f.buffer, 0, 1);
         c.encoder()->setVertexBytes(bytes, sizeof bytes, 1);
         c.SetVertexBuffer(f.buffer, 0, 1);
         c.encoder()->setVertexBytes(bytes, sizeof bytes, 2);
         c.SetVertexBuffer(f.buffer, 0, 1);
       },
       {"setVertexBuffer", "setVertexBytes", "setVertexBuffer", "setVertexBytes"}},
      {"a fragment buffer, bytes at its index, then the buffer at another offset",
       [&](auto& c) {
         const float bytes[4] = {};
         MetalBufferRenderState({}, {{f.buffer, 0, 2}}).Apply(c);
         c.encoder()->setFragmentBytes(bytes, sizeof bytes, 2);
         // Without the bytes, going from offset 0 to 16 would be an offset call, as in the case
         // above. Here the bytes have taken the buffer's place, so there is no bound buffer whose
         // offset could move, and the full binding is needed.
         MetalBufferRenderState({}, {{f.buffer, 16, 2}}).Apply(c);
       },
       {"setFragmentBuffer", "setFragmentBytes", "setFragmentBuffer"}},
      {"another buffer with the same bytes at the same index",
       [&](auto& c) {
         c.SetVertexBuffer(f.buffer, 0, 0);
         c.SetVertexBuffer(f.same_bytes, 0, 0);
       },
       {"setVertexBuffer", "setVertexBuffer"}},
      {"the vertex bindings in order, then the fragment ones",
       [&](auto& c) {
         // Index 3 is listed before index 1, and both vertex bindings go out before the fragment
         // one.
         MetalBufferRenderState({{f.buffer, 0, 3}, {f.same_bytes, 0, 1}}, {{f.buffer, 16, 0}})
             .Apply(c);
       },
       {"setVertexBuffer", "setVertexBuffer", "setFragmentBuffer"}},
      {"a buffer state of one buffer binds it for the vertex stage only",
       [&](auto& c) { MetalBufferRenderState(f.buffer, 1).Apply(c); },
       {"setVertexBuffer"}},
      {"one buffer at two indices",
       [&](auto& c) { MetalBufferRenderState({{f.buffer, 0, 0}, {f.buffer, 0, 1}}, {}).Apply(c); },
       {"setVertexBuffer", "setVertexBuffer"}},
      {"a texture set twice, then for the other stage",
       [&](auto& c) {
         // The texture state binds for the fragment stage. The direct vertex call uses the same
         // texture and index and still goes through, because the two stages are remembered
         // separately.
         MetalTextureRenderState(f.texture, 0).Apply(c);
         MetalTextureRenderState(f.texture, 0).Apply(c);
         c.SetVertexTexture(f.texture, 0);
       },
       {"setFragmentTexture", "setVertexTexture"}},
      {"bias (0, 0, 0) on a fresh controller",
       [&](auto& c) { bias(0, 0, 0)->Apply(c); },
       {"setDepthStencilState"}},
      {"bias (0, 0, 1), twice",
       [&](auto& c) {
         // Only the clamp differs from the initial (0, 0, 0). One differing number of the three is
         // enough to send the call, and the repeat is then dropped.
         c.SetDepthBiasSlopeAndClamp(0, 0, 1);
         c.SetDepthBiasSlopeAndClamp(0, 0, 1);
       },
       {"setDepthBias"}},
      {"depth-stencil states of one descriptor and two biases",
       [&](auto& c) {
         // Equal descriptors give the same depth-stencil object, so the second state sends only
         // its bias. The first sends no bias, since (0, 0, 0) is what a new encoder has.
         bias(0, 0, 0)->Apply(c);
         bias(1, 2, 0)->Apply(c);
       },
       {"setDepthStencilState", "setDepthBias"}},
      {"cull mode none, clockwise, clipping and references 0 on a fresh controller",
       [&](auto& c) {
         // A default-constructed culling state carries no culling and clockwise winding, the
         // values the controller starts from.
         MetalCullingWindingRenderState().Apply(c);
         c.SetDepthClipMode(DepthClipMode::kClip);
         c.SetStencilFrontAndBackValues(0, 0);
       },
       {}},
      {"culling and winding changed, then set again",
       [&](auto& c) {
         // Cull mode and winding are tracked one by one, so the first Apply makes two calls and
         // the second makes none.
         MetalCullingWindingRenderState(CullMode::kBack, Winding::kCounterClockwise).Apply(c);
         MetalCullingWindingRenderState(CullMode::kBack, Winding::kCounterClockwise).Apply(c);
       },
       {"setCullMode", "setFrontFacingWinding"}},
      {"depth clamping and a stencil reference of the back face only",
       [&](auto& c) {
         c.SetDepthClipMode(DepthClipMode::kClamp);
         // The front value stays 0 and only the back one changes, to 3. Metal sets both references
         // in one call, which is recorded under the name of its front part, so a change on either
         // side sends the pair.
         c.SetStencilFrontAndBackValues(0, 3);
         c.SetStencilFrontAndBackValues(0, 3);
       },
       {"setDepthClipMode", "setStencilFrontReferenceValue"}},
      {"the defaults for Pipeline, Buffers, Textures and CullingAndWindingOrder",
       [&](auto& c) {
         // Each of these types either has no default or has one equal to a new encoder's state;
         // both ways nothing is sent.
         for (auto type :
              {MetalRenderState::kPipeline, MetalRenderState::kBuffers, MetalRenderState::kTextures,
               MetalRenderState::kCullingAndWindingOrder}) {
           c.ApplyDefaultStateForType(type);
         }
       },
       {}},
      {"the default DepthStencil, twice",
       [&](auto& c) {
         // A fresh controller has no depth-stencil state, so this default is a real change the
         // first time and the same object the second time.
         c.ApplyDefaultStateForType(MetalRenderState::kDepthStencil);
         c.ApplyDefaultStateForType(MetalRenderState::kDepthStencil);
       },
       {"setDepthStencilState"}},
  };
  for (const Case& test : cases) {
    CAPTURE(test.name);
    // A new command buffer, encoder and controller for each case: state left from an earlier case
    // could hide a call, and calls already recorded would spoil the comparison.
    auto command_buffer = f.resources->commandQueue()->commandBuffer();
    auto encoder =
        command_buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
    MetalRenderStateController controller(encoder, *f.resources->defaultRenderStates());
    test.change(controller);
    // The whole ordered list is compared, so an extra call fails the case just as a missing one
    // does.
    CHECK(testing::CallNames(encoder->commands(), 1) == test.calls);
  }
}

TEST_CASE("the controller remembers what is bound, per stage and index") {
  Fixture f;
  auto encoder = f.resources->commandQueue()->commandBuffer()->renderCommandEncoderWithDescriptor(
      platform::metal::RenderPassDescriptor{});
  MetalRenderStateController controller(encoder, *f.resources->defaultRenderStates());
  controller.SetVertexBuffer(f.buffer, 32, 3);
  controller.SetFragmentTexture(f.texture, 1);
  CHECK(controller.VertexBufferAtIndex(3) == f.buffer);
  CHECK(controller.VertexBufferOffsetAtIndex(3) == 32);
  // The vertex buffer at index 3 must not show up for the fragment stage: a lookup there gives
  // null and offset 0, not the 32 set above.
  CHECK(controller.FragmentBufferAtIndex(3) == nullptr);
  CHECK(controller.FragmentBufferOffsetAtIndex(3) == 0);
  CHECK(controller.FragmentTextureAtIndex(1) == f.texture);
  CHECK(controller.VertexTextureAtIndex(1) == nullptr);
}

}  // namespace
}  // namespace kvtcore::renderer
