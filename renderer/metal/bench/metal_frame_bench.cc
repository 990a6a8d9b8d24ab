// The GL back end's benchmark frame drawn by Metal entities on the executing device, against the
// GL back end drawing it, in the same run: 2,000 quads in three state sets (opaque red; blended
// blue; depth-tested green) into a 256 x 256 offscreen target, both on the software rasteriser
// and both waited for to completion (the command buffer's completion; glFinish). The Metal
// path adds recording, a hand-over to the device's thread and the replay of every call there.
//
// The Metal quads carry their set's colour in their vertices (the coloured pipelines). Drawn
// with the uniform-colour fragment function instead, a frame takes several times longer: the
// software rasteriser stores its whole fragment state anew for every draw of a fragment
// function that reads a storage buffer (tens of kilobytes each).

#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/system_default_device.h"
#include "renderer/camera3d.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/gl/ios_gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/time.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using namespace kvtcore::renderer;
using platform::metal::PixelFormat;

constexpr int kQuads = 2000;
constexpr int kSets = 3;
constexpr int kSize = 256;
constexpr KVTPassID kPass = 1;

class StillTime final : public Time {
 public:
  double CurrentUpTime() const override { return 1; }
};

// Quad i: 8 x 8 pixels on a 32 x 32 grid (wrapping), at one of seven depths.
struct Place {
  float x, y, z;
};
Place QuadPlace(int i) {
  return {static_cast<float>((i % 32) * 8 - kSize / 2),
          static_cast<float>(((i / 32) % 32) * 8 - kSize / 2), -10.0f - static_cast<float>(i % 7)};
}

const float kColors[kSets][4] = {{1, 0, 0, 1}, {0, 0, 1, 0.5f}, {0, 1, 0, 1}};

// The GL back end: one entity per quad, with its own vertices, in one ordered bin.
struct GLFrame {
  GLFrame() {
    context =
        KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                     GLContextPool::GetGLContextPool()->GetSystemSharegroup());
    REQUIRE(context != nullptr);
    REQUIRE(KVTIOSGLContext::setCurrentContext(context));
    renderer = std::make_unique<EntityRenderer>(nullptr, &time, true,
                                                std::vector<std::unique_ptr<RenderBin>>{});
    target->set_depth_test_enabled(false);
    renderer->AddCamera(reffed_ptr<Camera3D>(
        new Camera3D(target, std::vector<KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f), kAdoptReference));
    std::vector<reffed_ptr<EntityState>> sets[kSets];
    for (int s = 0; s < kSets; ++s) {
      sets[s].emplace_back(
          new ColoredShaderState(kColors[s][0], kColors[s][1], kColors[s][2], kColors[s][3]),
          kAdoptReference);
    }
    sets[1].emplace_back(new BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference);
    sets[2].emplace_back(new DepthBufferState(GL_LESS), kAdoptReference);
    for (int s = 0; s < kSets; ++s) {
      for (int i = s; i < kQuads; i += kSets) {
        const Place p = QuadPlace(i);
        const float vertices[12] = {p.x, p.y,     p.z, p.x + 8, p.y,     p.z,
                                    p.x, p.y + 8, p.z, p.x + 8, p.y + 8, p.z};
        reffed_ptr<GLEntity> entity(new GLEntity, kAdoptReference);
        entity->SetVertexData(
            reffed_ptr<VertexData>(new InterleavedVertexData(vertices, sizeof vertices, nullptr, 0,
                                                             InterleavedVertexData::kPosition3D,
                                                             GL_TRIANGLE_STRIP, "quad"),
                                   kAdoptReference),
            kPass);
        for (const auto& state : sets[s]) entity->SetState(state, kPass);
        renderer->AddEntityDeferred(entity);
      }
    }
  }
  ~GLFrame() {
    renderer.reset();
    KVTIOSGLContext::setCurrentContext(nullptr);
  }

  void Draw() {
    renderer->Draw(true, false);
    glFinish();
  }
  // RGBA, bottom row first.
  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    target->SnapshotToMemory(pixels.data());
    return pixels;
  }

  StillTime time;
  std::shared_ptr<KVTIOSGLContext> context;
  reffed_ptr<FBORenderTarget> target{new FBORenderTarget(kSize, kSize, 1, 1), kAdoptReference};
  std::unique_ptr<EntityRenderer> renderer;
};

// A vertex of the library's coloured vertex function.
struct ColoredVertex {
  float x, y;
  uint8_t rgba[4];
  uint32_t unused;
};

// The Metal back end: one entity per quad over its set's unit quad, placed by its transform.
struct MetalFrame {
  MetalFrame() {
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
    resources = KVTMetalSharedResources::init();
    REQUIRE(resources->device() != nullptr);
    // The library the build packed, beside this program's build tree.
    const char* bundle = std::getenv("KVT_RESOURCE_BUNDLE_DIR");
    resources->setResourceFinder(
        std::make_unique<kvtcore::renderer::testing::DirectoryResourceFinder>(
            std::filesystem::path(bundle != nullptr ? bundle : KVT_RESOURCE_BUNDLE_DIR) /
            "KVTCoreResources.bundle"));
    resources->completeInitialization();
    REQUIRE(resources->coloredBlendPipelineRenderState() != nullptr);
    command_buffer = KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue());
    target = reffed_ptr<MetalRenderTarget>(
        new MetalRenderTarget(nullptr, command_buffer, resources, PixelFormat::kBGRA8Unorm,
                              PixelFormat::kDepth32Float, PixelFormat::kStencil8, kSize, kSize, 1,
                              1, nullptr, nullptr),
        kAdoptReference);
    target->SetClearColor({0, 0, 0, 1});
    renderer = std::make_unique<EntityRenderer>(command_buffer, &time, true,
                                                std::vector<std::unique_ptr<RenderBin>>{});
    renderer->AddCamera(reffed_ptr<Camera3D>(
        new Camera3D(target, std::vector<KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f), kAdoptReference));

    MetalPipelineRenderState::BlendSetup source_alpha{
        true,
        platform::metal::BlendOperation::kAdd,
        platform::metal::BlendOperation::kAdd,
        platform::metal::BlendFactor::kSourceAlpha,
        platform::metal::BlendFactor::kSourceAlpha,
        platform::metal::BlendFactor::kOneMinusSourceAlpha,
        platform::metal::BlendFactor::kOneMinusSourceAlpha};
    MetalPipelineRenderState::BlendSetup opaque;
    std::shared_ptr<MetalRenderState> pipelines[kSets];
    for (int s = 0; s < kSets; ++s) {
      pipelines[s] =
          resources->pipelineRenderStateForDescriptor(MetalPipelineRenderState::PipelineDescriptor(
              "bench", resources->displayColorPixelFormat(), resources->displayDepthPixelFormat(),
              resources->displayStencilPixelFormat(), platform::metal::kColorWriteMaskAll,
              s == 1 ? source_alpha : opaque,
              resources->shaderFunctionWithName("coloredVertexShader"),
              resources->shaderFunctionWithName("coloredFragmentShader")));
      REQUIRE(pipelines[s] != nullptr);
    }
    platform::metal::DepthStencilDescriptor less;
    less.depthCompareFunction = platform::metal::CompareFunction::kLess;
    less.depthWriteEnabled = true;
    const std::shared_ptr<MetalRenderState> depth = resources->depthStencilRenderStateForDescriptor(
        less, 0, 0, 0, 0, 0, platform::metal::DepthClipMode::kClip);
    // Each set's colour in the vertices of its own unit quad.
    std::shared_ptr<MetalRenderState> buffers[kSets];
    for (int s = 0; s < kSets; ++s) {
      std::vector<ColoredVertex> quad;
      for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
        quad.push_back(
            {x,
             y,
             {static_cast<uint8_t>(kColors[s][0] * 255), static_cast<uint8_t>(kColors[s][1] * 255),
              static_cast<uint8_t>(kColors[s][2] * 255),
              static_cast<uint8_t>(kColors[s][3] * 255 + 0.5f)},
             0});
      }
      buffers[s] = std::make_shared<MetalBufferRenderState>(
          std::make_shared<MetalTypedBufferObject<ColoredVertex>>(resources->device(), quad.data(),
                                                                  quad.size(), "quad"),
          0, 0);
    }
    for (int s = 0; s < kSets; ++s) {
      for (int i = s; i < kQuads; i += kSets) {
        const Place p = QuadPlace(i);
        kvtcore::math::Matrix4f transform = kvtcore::math::Matrix4f::Identity();
        transform.columns[0][0] = transform.columns[1][1] = 8;
        transform.columns[3][0] = p.x;
        transform.columns[3][1] = p.y;
        transform.columns[3][2] = p.z;
        reffed_ptr<MetalEntity> entity(new MetalEntity, kAdoptReference);
        entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, kPass);
        entity->SetDrawRange({0, 4}, kPass);
        entity->SetTransform(transform);
        entity->SetRenderState(pipelines[s], kPass);
        entity->SetRenderState(buffers[s], kPass);
        if (s == 2) entity->SetRenderState(depth, kPass);
        renderer->AddEntityDeferred(entity);
      }
    }
  }

  void Draw() {
    renderer->Draw(true, false);
    command_buffer->waitUntilCompleted();
  }
  // RGBA, bottom row first (as GL reads back).
  std::vector<uint8_t> Pixels() {
    const auto data = target->GetColorAttachmentData();
    REQUIRE(data != nullptr);
    std::vector<uint8_t> pixels(kSize * kSize * 4);
    const size_t row = kSize * 4;
    for (int y = 0; y < kSize; ++y) {
      const uint8_t* from = data->bytes() + (kSize - 1 - y) * row;
      for (size_t x = 0; x < row; x += 4) {
        pixels[y * row + x] = from[x + 2];
        pixels[y * row + x + 1] = from[x + 1];
        pixels[y * row + x + 2] = from[x];
        pixels[y * row + x + 3] = from[x + 3];
      }
    }
    return pixels;
  }

  StillTime time;
  std::shared_ptr<KVTMetalSharedResources> resources;
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer;
  reffed_ptr<MetalRenderTarget> target;
  std::unique_ptr<EntityRenderer> renderer;
};

TEST_CASE("Metal back end frame") {
  platform::gles::UseSoftwareRendererForTesting();
  GLFrame gl;
  MetalFrame metal;
  // Both draw the same pixels (blending rounds differently by at most 2).
  gl.Draw();
  metal.Draw();
  const std::vector<uint8_t> gl_pixels = gl.Pixels(), metal_pixels = metal.Pixels();
  int differing = 0;
  for (size_t i = 0; i < gl_pixels.size(); ++i) {
    if (std::abs(gl_pixels[i] - metal_pixels[i]) > 2) ++differing;
  }
  CHECK(differing == 0);

  kvt::bench::Compare(
      "Metal back end frame on the executing device: 2,000 quads in 3 state sets, 256 x 256, "
      "to completion",
      "the GL back end drawing the same", kvt::bench::Goal::Within(2), [&] { metal.Draw(); },
      [&] { gl.Draw(); });
}

}  // namespace
