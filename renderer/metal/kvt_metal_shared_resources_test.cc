// The shared resources on the recording device: their pipelines, caches, defaults and constant
// buffers, and what is left when the shader library is missing.

#include "platform/metal/buffer.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/library.h"
#include "platform/metal/render_pipeline.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace kvtcore::renderer {
namespace {

using platform::metal::CompareFunction;
using platform::metal::DepthClipMode;
using platform::metal::SystemDeviceKind;
using R = KVTMetalSharedResources;

// Each test gets its own completed object, so caches filled by one test are not seen by another.
// REQUIRE ends the test when there is none.
std::shared_ptr<KVTMetalSharedResources> Recording() {
  auto resources = testing::CompletedSharedResources(SystemDeviceKind::kRecording);
  REQUIRE(resources != nullptr);
  return resources;
}

// The descriptor of a pipeline of the shared resources' kind.
platform::metal::RenderPipelineDescriptor Descriptor(KVTMetalSharedResources& resources,
                                                     const char* label, const char* vertex,
                                                     const char* fragment, bool blending) {
  // These values must match the blend setup in BuildPipelines field for field, or the lookups
  // below miss the cache and build a second pipeline.
  MetalPipelineRenderState::BlendSetup blend{blending,
                                             platform::metal::BlendOperation::kAdd,
                                             platform::metal::BlendOperation::kAdd,
                                             platform::metal::BlendFactor::kOne,
                                             platform::metal::BlendFactor::kOne,
                                             platform::metal::BlendFactor::kOneMinusSourceAlpha,
                                             platform::metal::BlendFactor::kOneMinusSourceAlpha};
  // The write mask follows from the fragment name: without one it is the none mask, as in the
  // stencil-only recipe. The functions come from the resources' own cache, so they are the same
  // objects that the pipelines were built with.
  return MetalPipelineRenderState::PipelineDescriptor(
      label, platform::metal::PixelFormat::kBGRA8Unorm, platform::metal::PixelFormat::kDepth32Float,
      platform::metal::PixelFormat::kStencil8,
      fragment != nullptr ? platform::metal::kColorWriteMaskAll
                          : platform::metal::kColorWriteMaskNone,
      blend, resources.shaderFunctionWithName(vertex),
      fragment != nullptr ? resources.shaderFunctionWithName(fragment) : nullptr);
}

// The table repeats the recipes in BuildPipelines by hand, so a changed recipe has to be changed
// here as well.
TEST_CASE("the sixteen pipelines are distinct states with their labels and functions") {
  auto resources = Recording();
  // Checked first because a missing library would make every getter return null, and the failure
  // would then point at the first row instead of the cause.
  REQUIRE(resources->defaultLibrary() != nullptr);
  struct Row {
    // A pointer to a getter, so that one loop can call each of them on the same object.
    R::PipelineState (R::*getter)() const;
    const char* label;
    const char* vertex;
    const char* fragment;
    bool blending;
  };
  const Row rows[] = {
      {&R::stencilOnlyPipelineRenderState, "__stencilOnlyPipeline", "simpleVertexShader", nullptr,
       false},
      {&R::simpleUniformColorBlendPipelineRenderState, "__simpleUniformColorBlendPipeline",
       "simpleVertexShader", "simpleUniformColorFragmentShader", true},
      {&R::coloredBlendPipelineRenderState, "__coloredBlendPipeline", "coloredVertexShader",
       "coloredFragmentShader", true},
      {&R::coloredNoBlendPipelineRenderState, "__coloredNoBlendPipeline", "coloredVertexShader",
       "coloredFragmentShader", false},
      {&R::coloredFadePipelineRenderState, "__coloredFadePipeline", "coloredVertexShader",
       "coloredFadeFragmentShader", true},
      {&R::texturedBlendPipelineRenderState, "__texturedBlendPipeline", "texturedVertexShader",
       "texturedFragmentShader", true},
      {&R::arrayTexturedBlendPipelineRenderState, "__arrayTexturedBlendPipeline",
       "texturedVertexShader", "arrayTexturedFragmentShader", true},
      {&R::texturedNoBlendPipelineRenderState, "__texturedNoBlendPipeline", "texturedVertexShader",
       "texturedFragmentShader", false},
      {&R::arrayTexturedNoBlendPipelineRenderState, "__arrayTexturedNoBlendPipeline",
       "texturedVertexShader", "arrayTexturedFragmentShader", false},
      {&R::texturedFadePipelineRenderState, "__texturedFadePipeline", "texturedVertexShader",
       "texturedFadeFragmentShader", true},
      {&R::arrayTexturedFadePipelineRenderState, "__arrayTexturedFadePipeline",
       "texturedVertexShader", "arrayTexturedFadeFragmentShader", true},
      {&R::coloredTexturedBlendPipelineRenderState, "__coloredTexturedBlendPipeline",
       "coloredTexturedVertexShader", "coloredTexturedFragmentShader", true},
      {&R::coloredTexturedFadePipelineRenderState, "__coloredTexturedFadePipeline",
       "coloredTexturedVertexShader", "coloredTexturedFadeFragmentShader", true},
      {&R::alphaTexturedFadePipelineRenderState, "__alphaTexturedFadePipeline",
       "alphaArrayTexturedVertexShader", "alphaTexturedFadeFragmentShader", true},
      {&R::alphaArrayTexturedFadePipelineRenderState, "__alphaArrayTexturedFadePipeline",
       "alphaArrayTexturedVertexShader", "alphaArrayTexturedFadeFragmentShader", true},
      // The same label as the 2D one, another state.
      {&R::coloredBlend3DPipelineRenderState, "__coloredBlendPipeline", "coloredVertex3DShader",
       "coloredFragmentShader", true},
      {&R::clipTexturedFadePipelineRenderState, "__clipTexturedFadePipeline",
       "clipTexturedVertexShader", "clipTexturedFadeFragmentShader", true},
      {&R::placedSpriteFadePipelineRenderState, "__placedSpriteFadePipeline",
       "placedSpriteVertexShader", "clipTexturedFadeFragmentShader", true},
  };
  // Raw pointers are enough for counting distinct device pipelines: the resources keep the states
  // alive throughout the test.
  std::set<const platform::metal::RenderPipelineState*> states;
  for (const Row& row : rows) {
    // Names the row in the output when a check inside the loop fails.
    CAPTURE(row.label);
    const R::PipelineState state = (resources.get()->*row.getter)();
    REQUIRE(state != nullptr);
    // Collects the device's pipeline, not the wrapper around it, so two wrappers over one pipeline
    // would count once.
    states.insert(state->pipeline_state().get());
    CHECK(state->pipeline_state()->label() == row.label);
    // The cache answers a descriptor equal in every field with the member's state.
    CHECK(resources->pipelineRenderStateForDescriptor(
              Descriptor(*resources, row.label, row.vertex, row.fragment, row.blending)) == state);
  }
  // One entry per row. The two rows labelled __coloredBlendPipeline differ in their vertex
  // function and must count as two, so the label alone cannot be the cache key.
  CHECK(states.size() == 18);
  // The text carries the pipeline's label, which is how a state can be recognised in printed
  // output.
  CHECK(resources->texturedBlendPipelineRenderState()->StringValue() ==
        "<MetalPipelineRenderState (subclass): state=Pipeline, name=__texturedBlendPipeline>");
}

// Covers what each cache shares: the pipeline lookup returns the same render state, while the
// depth-stencil lookup makes a new render state around a shared device object.
TEST_CASE("equal descriptors share one pipeline; depth-stencil states share the device object") {
  auto resources = Recording();
  platform::metal::RenderPipelineDescriptor descriptor = Descriptor(
      *resources, "__coloredBlendPipeline", "coloredVertexShader", "coloredFragmentShader", true);
  // This descriptor is put together separately from the one used during completion, so the hit
  // rests on equal contents and not on the same descriptor object.
  const auto again = resources->pipelineRenderStateForDescriptor(descriptor);
  CHECK(again == resources->coloredBlendPipelineRenderState());
  // The cache keeps its own copy of the key.
  descriptor.label = "changed";
  // The label takes part in the comparison, so changing it alone is enough to miss the entry for
  // the old descriptor.
  CHECK(resources->pipelineRenderStateForDescriptor(descriptor) != again);

  platform::metal::DepthStencilDescriptor depth;
  depth.depthCompareFunction = CompareFunction::kLess;
  depth.depthWriteEnabled = true;
  const auto first =
      resources->depthStencilRenderStateForDescriptor(depth, 0, 0, 0, 0, 0, DepthClipMode::kClip);
  // Same descriptor with other bias, stencil and clip values: these must not lead to a second
  // device object.
  const auto second =
      resources->depthStencilRenderStateForDescriptor(depth, 1, 2, 3, 4, 5, DepthClipMode::kClamp);
  CHECK(first != second);
  CHECK(first->depth_stencil_state() == second->depth_stencil_state());
  // The five numbers all differ, so two arguments passed on in the wrong order would show up here.
  CHECK((second->depth_bias() == 1 && second->depth_slope_scale() == 2 &&
         second->depth_bias_clamp() == 3 && second->stencil_front_value() == 4 &&
         second->stencil_back_value() == 5 && second->depth_clip_mode() == DepthClipMode::kClamp));

  // A function the library lacks is null, each time, and gives no pipeline.
  CHECK(resources->shaderFunctionWithName("noSuchShader") == nullptr);
  // The second request goes to the library again, since a miss is not stored, and must give the
  // same answer.
  CHECK(resources->shaderFunctionWithName("noSuchShader") == nullptr);
  // Two lookups of an existing name yield one object, compared by pointer.
  CHECK(resources->shaderFunctionWithName("coloredVertexShader") ==
        resources->shaderFunctionWithName("coloredVertexShader"));

  // Offsets are index x 4: the first value, the second, and the last of the 64.
  for (auto [index, offset] : {std::pair{0, 0}, {1, 4}, {63, 252}}) {
    CHECK(resources->byteOffsetForTextureArrayIndex(index) == offset);
  }
}

// Pins the starting state and the exact bytes that shaders read, so a change to a quad's layout or
// corner order fails here.
TEST_CASE("the defaults and the constant buffers") {
  auto resources = Recording();
  const auto& defaults = *resources->defaultRenderStates();
  // Completion fills two slots only; these three stay null because there is no default pipeline,
  // buffer or texture.
  CHECK(defaults[MetalRenderState::kPipeline] == nullptr);
  CHECK(defaults[MetalRenderState::kBuffers] == nullptr);
  CHECK(defaults[MetalRenderState::kTextures] == nullptr);
  // The slots hold the base render state type, so the cast also proves which kind of state was
  // stored; a wrong kind gives null and stops at the REQUIRE.
  auto depth = std::dynamic_pointer_cast<MetalDepthStencilRenderState>(
      defaults[MetalRenderState::kDepthStencil]);
  REQUIRE(depth != nullptr);
  CHECK(depth->depth_stencil_state()->descriptor() == platform::metal::DepthStencilDescriptor{});
  auto culling = std::dynamic_pointer_cast<MetalCullingWindingRenderState>(
      defaults[MetalRenderState::kCullingAndWindingOrder]);
  REQUIRE(culling != nullptr);
  // The culling state is default-constructed, so these are its built-in values: nothing is culled,
  // and clockwise is the winding.
  CHECK((culling->cull_mode() == platform::metal::CullMode::kNone &&
         culling->winding() == platform::metal::Winding::kClockwise));

  // Copies a buffer's contents out as floats. Four SimpleVertex of 8 bytes make 32 bytes, hence 8
  // floats; four TexturedVertex of 16 bytes make 64 bytes, hence 16 floats.
  auto floats = [](const MetalBuffer& buffer) {
    std::vector<float> out(buffer.buffer()->length() / 4);
    std::memcpy(out.data(), buffer.buffer()->contents(), buffer.buffer()->length());
    return out;
  };
  CHECK(floats(*resources->simpleQuadVertexBuffer()) == std::vector<float>{0, 0, 1, 0, 0, 1, 1, 1});
  // Read in groups of four as x, y, u, v. The next check has the same positions and differs only
  // in each v, which is 1 minus the one here.
  CHECK(floats(*resources->texturedQuadVertexBuffer()) ==
        std::vector<float>{0, 0, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0});
  CHECK(floats(*resources->flippedTexturedQuadVertexBuffer()) ==
        std::vector<float>{0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1});
  const auto& indices = *resources->textureArrayIndexBuffer();
  // 64 indices x 4 bytes. REQUIRE, because the read of element 63 below would run past a shorter
  // buffer.
  REQUIRE(indices.buffer()->length() == 256);
  CHECK(indices.count() == 64);
  CHECK(static_cast<const uint32_t*>(indices.buffer()->contents())[63] == 63);
}

// Two objects are completed under different conditions: one before a maker of finders is
// installed, one while it is.
TEST_CASE("by default the shader library comes from the kit's resource finder") {
  // The device kind is a process-wide setting that init() reads, so it has to be set before both
  // objects are made.
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kRecording);
  auto resources = KVTMetalSharedResources::init();
  auto unstarted = KVTMetalSharedResources::init();
  // Put back right after the last init(), ahead of the first REQUIRE, so that a failure in this
  // test does not leave later tests on the recording device.
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kExecuting);
  REQUIRE(resources->device() != nullptr);
  // Before the kit is started there is no finder, and so no library.
  unstarted->completeInitialization();
  // Checked before the maker is installed below; after that, completion would find the library.
  CHECK(unstarted->defaultLibrary() == nullptr);

  // What the kit's start-up installs: finders of its resource bundle.
  SetKitResourceFinderMaker([]() -> std::unique_ptr<ResourceFinder> {
    return std::make_unique<testing::DirectoryResourceFinder>(
        std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle");
  });
  // The finder is asked for during completion and not in init(), which is why an object made
  // before the maker was installed still gets its library.
  resources->completeInitialization();
  // The maker is global as well, so it is cleared before the checks and does not reach other
  // tests. The library is already loaded by now.
  SetKitResourceFinderMaker(nullptr);
  CHECK(resources->defaultLibrary() != nullptr);
  CHECK(resources->shaderFunctionWithName("coloredVertexShader") != nullptr);
}

TEST_CASE("without a shader library every pipeline is empty and nothing is reported") {
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kRecording);
  auto resources = KVTMetalSharedResources::init();
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kExecuting);
  REQUIRE(resources->device() != nullptr);
  // An explicit finder takes the place of the kit's, so the result does not depend on whether a
  // maker is installed.
  resources->setResourceFinder(std::make_unique<testing::DirectoryResourceFinder>("/nonexistent"));
  // Must exist before completion runs in order to catch reports made during it.
  ReportRecorder recorder;
  resources->completeInitialization();
  CHECK_MESSAGE(recorder.reports().empty(), recorder.messages());
  CHECK(resources->defaultLibrary() == nullptr);
  // Three samples from the start, the middle and the end of the old 2D and 3D recipes: with no
  // vertex function, BuildPipelines skips the row and the member stays empty.
  CHECK(resources->stencilOnlyPipelineRenderState() == nullptr);
  CHECK(resources->texturedBlendPipelineRenderState() == nullptr);
  CHECK(resources->coloredBlend3DPipelineRenderState() == nullptr);
  // What does not need the library is there.
  CHECK(resources->commandQueue() != nullptr);
  CHECK(resources->simpleQuadVertexBuffer() != nullptr);
  // The default depth-stencil state needs only the device, as do the queue and the quads.
  CHECK((*resources->defaultRenderStates())[MetalRenderState::kDepthStencil] != nullptr);
}

TEST_CASE("without a device, completion does nothing") {
  // With this kind, init() still returns an object, but one whose device is null.
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kNone);
  auto resources = KVTMetalSharedResources::init();
  platform::metal::SetSystemDefaultDeviceKind(SystemDeviceKind::kExecuting);
  CHECK(resources->device() == nullptr);
  // Must return at its first line; going further would call through the null device.
  resources->completeInitialization();
  // The queue is the first thing completion would make and the quad one of the last, so both ends
  // of the sequence are covered.
  CHECK(resources->commandQueue() == nullptr);
  CHECK(resources->simpleQuadVertexBuffer() == nullptr);
}

// Eight threads ask for the same things at once. If a cache released its lock between searching
// and storing, two threads could each build an object, and the pointers below would differ.
TEST_CASE("lookups from many threads build each descriptor once") {
  auto resources = Recording();
  // The label "threads" belongs to none of the recipes, so completion has not built this pipeline
  // and the threads compete to create it.
  const platform::metal::RenderPipelineDescriptor descriptor =
      Descriptor(*resources, "threads", "texturedVertexShader", "texturedFragmentShader", true);
  platform::metal::DepthStencilDescriptor depth;
  depth.label = "threads";
  // Sized up front so that each thread writes only its own element; the vectors never grow while
  // threads run, and the results need no lock.
  std::vector<R::PipelineState> pipelines(8);
  std::vector<std::shared_ptr<MetalDepthStencilRenderState>> depths(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it; by reference, a thread could
    // write to another's slot.
    threads.emplace_back([&, i] {
      resources->shaderFunctionWithName("texturedVertexShader");
      pipelines[i] = resources->pipelineRenderStateForDescriptor(descriptor);
      depths[i] = resources->depthStencilRenderStateForDescriptor(depth, 0, 0, 0, 0, 0,
                                                                  DepthClipMode::kClip);
    });
  }
  // All threads must have finished before their results are read, and a std::thread that is still
  // joinable when destroyed ends the process.
  for (auto& thread : threads) thread.join();
  // Comparing each slot with slot 0 is enough to show that all eight are the same.
  for (size_t i = 1; i < 8; ++i) {
    CHECK(pipelines[i] == pipelines[0]);
    // The render states themselves differ per call, so the comparison is on the device object
    // inside them.
    CHECK(depths[i]->depth_stencil_state() == depths[0]->depth_stencil_state());
  }
}

}  // namespace
}  // namespace kvtcore::renderer
