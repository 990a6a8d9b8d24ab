// The GL back end's test scene (renderer/ios/scene_golden_test_util.h) drawn by Metal entities on
// the executing device, offscreen and on a layer, compared with what the GL back end draws of
// it, with the hand-computed colours and with the golden image in testdata/ (rewritten only
// when KVT_UPDATE_GOLDENS=1).
//
// Where the GL scene uses a fixed-function state, the Metal one uses the pipeline or the
// depth-stencil state that does the same; the 2 x 2 image is drawn as a 64 x 64 texture of
// 32 x 32 blocks, since the library's functions sample linearly and the GL scene samples nearest.
// Culling and winding: the red quad is drawn as a front face counted counter-clockwise with back
// faces culled, and one more quad, over the background, is culled as a back face.

#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/gles/display.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/layer.h"
#include "platform/uikit/image.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_texture.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "renderer/render_bin.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace kvt_metal_metal_scene_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using platform::metal::CompareFunction;
using platform::metal::DepthClipMode;
using platform::metal::PixelFormat;
using platform::metal::StencilOperation;
using testing::FromBGRA;
using testing::kSceneSize;
using testing::ScenePixels;

constexpr KVTPassID kPass = 1;

// Before anything makes the display.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

template <typename T, typename... A>
reffed_ptr<T> Make(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

struct ColoredVertex {
  float x, y;
  uint8_t rgba[4];
  uint32_t unused;
};

// The scene's entities, in drawing order, from the shared resources' pipelines and quads.
class MetalScene {
 public:
  explicit MetalScene(KVTMetalSharedResources& resources) : r_(resources) {}

  std::vector<reffed_ptr<MetalEntity>> Entities() {
    std::vector<reffed_ptr<MetalEntity>> entities;
    const auto uniform_color = r_.simpleUniformColorBlendPipelineRenderState();
    // Source-alpha blending of RGB and alpha, as the GL scene's blue quad has.
    MetalPipelineRenderState::BlendSetup source_alpha{
        true,
        platform::metal::BlendOperation::kAdd,
        platform::metal::BlendOperation::kAdd,
        platform::metal::BlendFactor::kSourceAlpha,
        platform::metal::BlendFactor::kSourceAlpha,
        platform::metal::BlendFactor::kOneMinusSourceAlpha,
        platform::metal::BlendFactor::kOneMinusSourceAlpha};
    const auto source_alpha_color =
        r_.pipelineRenderStateForDescriptor(MetalPipelineRenderState::PipelineDescriptor(
            "source alpha", r_.displayColorPixelFormat(), r_.displayDepthPixelFormat(),
            r_.displayStencilPixelFormat(), platform::metal::kColorWriteMaskAll, source_alpha,
            r_.shaderFunctionWithName("simpleVertexShader"),
            r_.shaderFunctionWithName("simpleUniformColorFragmentShader")));
    REQUIRE(source_alpha_color != nullptr);

    platform::metal::DepthStencilDescriptor less;
    less.depthCompareFunction = CompareFunction::kLess;
    less.depthWriteEnabled = true;
    const auto depth =
        r_.depthStencilRenderStateForDescriptor(less, 0, 0, 0, 0, 0, DepthClipMode::kClip);
    platform::metal::StencilDescriptor write_stencil;
    write_stencil.depthStencilPassOperation = StencilOperation::kReplace;
    platform::metal::DepthStencilDescriptor mask;
    mask.frontFaceStencil = mask.backFaceStencil = write_stencil;
    platform::metal::StencilDescriptor test_stencil;
    test_stencil.stencilCompareFunction = CompareFunction::kEqual;
    platform::metal::DepthStencilDescriptor masked;
    masked.frontFaceStencil = masked.backFaceStencil = test_stencil;

    // The unit quads turn counter-clockwise on screen. Opaque red, drawn as a front face counted
    // counter-clockwise with back faces culled; then blue at alpha 0.5 over its corner and the
    // background.
    entities.push_back(Uniform(
        0, 0, 64, 64, -10, {255, 0, 0, 255}, uniform_color, nullptr,
        std::make_shared<MetalCullingWindingRenderState>(
            platform::metal::CullMode::kBack, platform::metal::Winding::kCounterClockwise)));
    entities.push_back(Uniform(32, 32, 96, 96, -10, {0, 0, 255, 128}, source_alpha_color));
    // Near green first, far yellow after, depth-tested.
    entities.push_back(Uniform(192, 0, 256, 64, -10, {0, 255, 0, 255}, uniform_color, depth));
    entities.push_back(Uniform(160, 32, 224, 96, -50, {255, 255, 0, 255}, uniform_color, depth));
    // The stencil mask without colour, then magenta where it is.
    entities.push_back(Uniform(
        0, 192, 64, 256, -10, {255, 255, 255, 255}, r_.stencilOnlyPipelineRenderState(),
        r_.depthStencilRenderStateForDescriptor(mask, 0, 0, 0, 1, 1, DepthClipMode::kClip)));
    entities.push_back(Uniform(
        0, 192, 128, 256, -10, {255, 0, 255, 255}, uniform_color,
        r_.depthStencilRenderStateForDescriptor(masked, 0, 0, 0, 1, 1, DepthClipMode::kClip)));
    // Vertex colours.
    entities.push_back(VertexColored(128, 192, 192, 256, {10, 200, 30, 255}));
    // The image, then the same upside down at half alpha, premultiplied.
    auto image = Checker();
    entities.push_back(Textured(192, 192, 256, 256, r_.texturedQuadVertexBuffer(), image,
                                r_.texturedNoBlendPipelineRenderState(), nullptr));
    entities.push_back(Textured(128, 0, 192, 64, r_.flippedTexturedQuadVertexBuffer(), image,
                                r_.texturedFadePipelineRenderState(),
                                std::make_shared<MetalFadeUniformState>(1, 0, 0.5f)));

    // A cyan quad on the background, a back face when front faces turn clockwise: culled.
    entities.push_back(
        Uniform(100, 100, 156, 156, -10, {0, 255, 255, 255}, uniform_color, nullptr,
                std::make_shared<MetalCullingWindingRenderState>(
                    platform::metal::CullMode::kBack, platform::metal::Winding::kClockwise)));
    return entities;
  }

 private:
  // The unit quad scaled and moved over pixels [left, right) x [top, bottom) of the scene
  // (top-left origin), at depth z, by the orthographic camera's world: origin at the centre, y up.
  static math::Matrix4f Placement(int left, int top, int right, int bottom, float z) {
    math::Matrix4f m = math::Matrix4f::Identity();
    m.columns[0][0] = static_cast<float>(right - left);
    m.columns[1][1] = static_cast<float>(bottom - top);
    m.columns[3][0] = left - kSceneSize / 2.0f;
    m.columns[3][1] = kSceneSize / 2.0f - bottom;
    m.columns[3][2] = z;
    return m;
  }

  reffed_ptr<MetalEntity> Quad(int left, int top, int right, int bottom, float z) {
    auto entity = Make<MetalEntity>();
    entity->SetPrimitiveType(platform::metal::PrimitiveType::kTriangleStrip, kPass);
    entity->SetDrawRange({0, 4}, kPass);
    entity->SetTransform(Placement(left, top, right, bottom, z));
    return entity;
  }

  reffed_ptr<MetalEntity> Uniform(int left, int top, int right, int bottom, float z,
                                  std::vector<uint8_t> rgba,
                                  std::shared_ptr<MetalRenderState> pipeline,
                                  std::shared_ptr<MetalRenderState> depth_stencil = nullptr,
                                  std::shared_ptr<MetalRenderState> culling = nullptr) {
    auto entity = Quad(left, top, right, bottom, z);
    auto color = std::make_shared<MetalBuffer>(r_.device(), rgba.data(), 4, "colour");
    entity->SetRenderState(std::move(pipeline), kPass);
    entity->SetRenderState(
        std::make_shared<MetalBufferRenderState>(
            std::vector<MetalBufferRenderState::BufferObjectBinding>{
                {r_.simpleQuadVertexBuffer(), 0, 0}},
            std::vector<MetalBufferRenderState::BufferObjectBinding>{{color, 0, 0}}),
        kPass);
    if (depth_stencil != nullptr) entity->SetRenderState(std::move(depth_stencil), kPass);
    if (culling != nullptr) entity->SetRenderState(std::move(culling), kPass);
    return entity;
  }

  reffed_ptr<MetalEntity> VertexColored(int left, int top, int right, int bottom,
                                        std::vector<uint8_t> rgba) {
    auto entity = Quad(left, top, right, bottom, -10);
    std::vector<ColoredVertex> vertices;
    for (auto [x, y] : {std::pair{0.f, 0.f}, {1.f, 0.f}, {0.f, 1.f}, {1.f, 1.f}}) {
      vertices.push_back({x, y, {rgba[0], rgba[1], rgba[2], rgba[3]}, 0});
    }
    auto buffer = std::make_shared<MetalTypedBufferObject<ColoredVertex>>(
        r_.device(), vertices.data(), vertices.size(), "coloured quad");
    entity->SetRenderState(r_.coloredNoBlendPipelineRenderState(), kPass);
    entity->SetRenderState(std::make_shared<MetalBufferRenderState>(buffer, 0, 0), kPass);
    return entity;
  }

  reffed_ptr<MetalEntity> Textured(int left, int top, int right, int bottom,
                                   std::shared_ptr<MetalBuffer> quad,
                                   std::shared_ptr<MetalTexture> image,
                                   std::shared_ptr<MetalRenderState> pipeline,
                                   std::shared_ptr<MetalUniformState> uniforms) {
    auto entity = Quad(left, top, right, bottom, -10);
    entity->SetRenderState(std::move(pipeline), kPass);
    entity->SetRenderState(std::make_shared<MetalBufferRenderState>(std::move(quad), 0, 0), kPass);
    entity->SetRenderState(std::make_shared<MetalTextureRenderState>(std::move(image), 0), kPass);
    if (uniforms != nullptr) entity->SetUniformState(std::move(uniforms), kPass);
    return entity;
  }

  // Red, green on top; blue, white below; 32 x 32 texels each.
  std::shared_ptr<MetalTexture> Checker() {
    constexpr int kSide = 64;
    const uint8_t colors[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::string pixels;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        pixels.append(reinterpret_cast<const char*>(colors[(y / 32) * 2 + x / 32]), 4);
      }
    }
    auto texture = std::make_shared<MetalTexture>(r_.device(), PixelFormat::kRGBA8Unorm, kSide,
                                                  kSide, false, "checker");
    texture->ReplaceImage(platform::foundation::Data::create(std::move(pixels)), 0, 0);
    return texture;
  }

  KVTMetalSharedResources& r_;
};

struct MetalFrame {
  std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kExecuting);
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer =
      resources != nullptr ? KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue())
                           : nullptr;

  reffed_ptr<MetalRenderTarget> Target(std::shared_ptr<platform::metal::Layer> layer) {
    return Make<MetalRenderTarget>(std::move(layer), command_buffer, resources,
                                   PixelFormat::kBGRA8Unorm, PixelFormat::kDepth32Float,
                                   PixelFormat::kStencil8, kSceneSize, kSceneSize, 1.0f, 1.0f,
                                   nullptr, nullptr);
  }

  // Draws one frame of the scene into the target and waits for it.
  void Draw(const reffed_ptr<MetalRenderTarget>& target) {
    target->SetClearColor({0.2f, 0.4f, 0.6f, 1.0f});
    EntityRenderer renderer(command_buffer, nullptr, true, {});
    renderer.AddCamera(Make<Camera3D>(target, std::vector<KVTPassID>{kPass}, 1.0f, 100.0f, 0.0f));
    MetalScene scene(*resources);
    for (const auto& entity : scene.Entities()) renderer.AddEntityDeferred(entity);
    REQUIRE(renderer.Draw(true, false));
    command_buffer->waitUntilCompleted();
    CHECK(command_buffer->commandBuffer()->status() ==
          platform::metal::CommandBufferStatus::kCompleted);
  }
};

// The GL back end's frame of the scene, top row first.
ScenePixels GLScene() {
  GLTestContext context;
  auto target = Make<FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  auto renderer = testing::DrawGLScene(target);
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  return testing::FlipRows(bottom_up);
}

const std::string kGolden = std::string(KVT_METAL_GOLDEN_DIR) + "/scene.png";

TEST_CASE("the scene drawn offscreen by Metal entities matches the GL back end's") {
  MetalFrame frame;
  REQUIRE(frame.resources != nullptr);
  ReportRecorder recorder;
  auto target = frame.Target(nullptr);
  frame.Draw(target);
  const auto data = target->GetColorAttachmentData();
  REQUIRE(data != nullptr);
  REQUIRE(data->length() == kSceneSize * kSceneSize * 4);
  const ScenePixels pixels = FromBGRA(data->bytes());
  testing::CheckSceneColors(pixels);
  // The culled quad left the background.
  CHECK(pixels.At(110, 110) == std::vector<int>{51, 102, 153, 255});
  testing::CheckPixelsNear(pixels, GLScene(), 2);
  testing::MatchGoldenFile(pixels, kGolden);
  CHECK_MESSAGE(recorder.messages().empty(), recorder.messages());

  SUBCASE("and as an image, equal to the GL read-back") {
    const auto image = target->GetColorAttachmentImage();
    REQUIRE(image != nullptr);
    const auto& cg_image = *image->CGImage();
    REQUIRE(cg_image.width() == kSceneSize);
    REQUIRE(cg_image.bytesPerRow() == kSceneSize * 4);
    // 32-bit little-endian words of alpha first: bytes B, G, R, A.
    testing::CheckPixelsNear(FromBGRA(cg_image.data()->bytes()), GLScene(), 2);
  }
}

TEST_CASE("the scene presented on a layer by Metal entities matches the GL back end's") {
  MetalFrame frame;
  REQUIRE(frame.resources != nullptr);
  auto layer = platform::metal::Layer::create();
  layer->setDevice(frame.resources->device());
  layer->setBounds({0, 0, kSceneSize / 2.0, kSceneSize / 2.0});
  layer->setContentsScale(2);
  auto target = frame.Target(layer);
  frame.Draw(target);
  const platform::metal::LayerFrame presented = layer->lastPresentedFrame();
  REQUIRE(presented.width == kSceneSize);
  REQUIRE(presented.height == kSceneSize);
  ScenePixels pixels;
  pixels.rgba = presented.rgba;
  testing::CheckSceneColors(pixels);
  testing::CheckPixelsNear(pixels, GLScene(), 2);
  testing::MatchGoldenFile(pixels, kGolden);
}

TEST_CASE("every pipeline of the shared resources builds on the executing device") {
  MetalFrame frame;
  REQUIRE(frame.resources != nullptr);
  const auto& r = *frame.resources;
  for (const auto& pipeline :
       {r.stencilOnlyPipelineRenderState(), r.simpleUniformColorBlendPipelineRenderState(),
        r.coloredBlendPipelineRenderState(), r.coloredNoBlendPipelineRenderState(),
        r.coloredFadePipelineRenderState(), r.texturedBlendPipelineRenderState(),
        r.arrayTexturedBlendPipelineRenderState(), r.texturedNoBlendPipelineRenderState(),
        r.arrayTexturedNoBlendPipelineRenderState(), r.texturedFadePipelineRenderState(),
        r.arrayTexturedFadePipelineRenderState(), r.coloredTexturedBlendPipelineRenderState(),
        r.coloredTexturedFadePipelineRenderState(), r.alphaTexturedFadePipelineRenderState(),
        r.alphaArrayTexturedFadePipelineRenderState(), r.coloredBlend3DPipelineRenderState()}) {
    CHECK(pipeline != nullptr);
  }
}

}  // namespace kvt_metal_metal_scene_test
}  // namespace kvtcore::renderer
