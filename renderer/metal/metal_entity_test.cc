// Metal entities: their per-pass draw calls, the defaults of unknown passes, their matrices,
// and what one draw encodes on the recording device.

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_uniform_state.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "renderer/render_bin.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kvtcore::renderer {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using platform::metal::CommandKind;
using platform::metal::PixelFormat;

constexpr KVTPassID kPass = 1;

// kAdoptReference takes over the reference the new object starts with; counting another one here
// would keep the entity alive after the last reffed_ptr lets go.
reffed_ptr<MetalEntity> NewEntity() {
  return reffed_ptr<MetalEntity>(new MetalEntity(), kAdoptReference);
}

// Compares bits, with no tolerance, so 0.0 and -0.0 differ. Expected matrices have to match to the
// last bit, so keep their order of operations when editing a test.
bool Equal(const math::Matrix4f& a, const math::Matrix4f& b) {
  return std::memcmp(a.columns, b.columns, sizeof a.columns) == 0;
}

// A 100 x 50 offscreen target drawn by a Metal renderer with the default bins, one camera.
struct Scene {
  // Members are initialized in declaration order and later ones use earlier ones: the queue comes
  // from resources, the target takes the command buffer, the camera takes the target. Reordering
  // them would pass on objects not yet built.
  std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer =
      KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue());
  reffed_ptr<MetalRenderTarget> target{
      new MetalRenderTarget(nullptr, command_buffer, resources, PixelFormat::kBGRA8Unorm,
                            PixelFormat::kDepth32Float, PixelFormat::kStencil8, 100, 50, 1, 1,
                            nullptr, nullptr),
      kAdoptReference};
  reffed_ptr<Camera3D> camera{new Camera3D(target, {kPass}, 1, 100, 0), kAdoptReference};
  EntityRenderer renderer{command_buffer, nullptr, true, {}};

  Scene() { renderer.AddCamera(camera); }

  // Draws a frame and answers the calls it recorded.
  std::vector<platform::metal::Command> Frame() {
    renderer.Draw(true, false);
    return command_buffer->commandBuffer()->commands();
  }
};

TEST_CASE("unknown passes answer the defaults, are reported and are not made") {
  auto entity = NewEntity();
  ReportRecorder recorder;
  CHECK(entity->IndexBuffer(kPass) == nullptr);
  CHECK(entity->DrawRange(kPass) == Range{});
  CHECK(entity->PrimitiveType(kPass) == platform::metal::PrimitiveType::kTriangle);
  CHECK(entity->InstanceCount(kPass) == 1);
  CHECK(entity->DepthClearMode(kPass) == kDepthClearNever);
  CHECK(!entity->IsVisible(kPass));
  CHECK(entity->UniformVertexBufferIndex(kPass) == 1);
  CHECK(entity->UniformState(kPass) == nullptr);
  CHECK(entity->RenderState(MetalRenderState::kPipeline, kPass) == nullptr);
  entity->ClearRenderState(MetalRenderState::kBuffers, kPass);
  entity->ClearAllRenderStates(kPass);
  CHECK(Equal(entity->MVPMatrix(kPass), math::Matrix4f::Identity()));
  CHECK(Equal(entity->MVMatrix(kPass), math::Matrix4f::Identity()));
  CHECK(entity->CameraVPVersion(kPass) == 0);
  // Asking or clearing must not create an entry; if one of the calls above did, the pass would
  // show up here.
  CHECK(entity->GetPasses().empty());
  const std::vector<Report> reports = recorder.reports();
  // Of the reports, those made even under tests.
  std::vector<std::string> always;
  for (const Report& report : reports) {
    if (report.force) always.push_back(report.message);
  }
  // Fourteen calls above name the unknown pass, yet thirteen reports are expected, so calls and
  // reports do not pair off one to one.
  CHECK(reports.size() == 13);
  // Comparing vectors checks order as well as text: the messages must follow the order of the
  // calls above.
  CHECK(always == std::vector<std::string>{"Attempt to clear render state for unknown pass: 1",
                                           "Attempt to clear render states for unknown pass: 1",
                                           "Attempt to get MVP matrix for unknown pass: 1",
                                           "Attempt to get MV matrix for unknown pass: 1",
                                           "Attempt to get camera VP version for unknown pass: 1"});
  CHECK(entity->StringValue() == "<MetalEntity>");
}

TEST_CASE("an entity draws a pass that is visible and has something to draw") {
  auto entity = NewEntity();
  CHECK(!entity->ShouldDraw(kPass));
  entity->SetVisible(true, 2);
  // Being visible is not enough without a range or an index buffer. The range of 4 set next
  // supplies the missing half, and hiding the pass later stops the draw although the range stays.
  CHECK(!entity->ShouldDraw(2));
  entity->SetDrawRange({0, 4}, 2);
  CHECK(entity->ShouldDraw(2));
  entity->SetVisible(false, 2);
  CHECK(!entity->ShouldDraw(2));

  Scene scene;
  auto six = std::make_shared<MetalIndexBuffer>(scene.resources->device(), 6, "six");
  for (uint16_t i = 0; i < 6; ++i) six->AddElement(i);
  entity->SetIndexBuffer(six, 3);
  CHECK(entity->DrawRange(3) == Range{0, 6});
  entity->SetDrawRange({0, 3}, 4);
  entity->SetIndexBuffer(six, 4);
  // Pass 3 had no range, so the six indices gave it {0, 6}. Here the range came first and survives
  // the index buffer, staying {0, 3}.
  CHECK(entity->DrawRange(4) == Range{0, 3});
  // kPass is absent because it was merely asked about; 2, 3 and 4 exist because setters named
  // them.
  CHECK(entity->GetPasses() == std::vector<KVTPassID>{2, 3, 4});
}

TEST_CASE("a draw encodes uniforms, the states that change and one draw call") {
  Scene scene;
  auto entity = NewEntity();
  auto indices = std::make_shared<MetalIndexBuffer>(scene.resources->device(), 32, "indices");
  for (uint16_t i = 0; i < 32; ++i) indices->AddElement(i);
  entity->SetIndexBuffer(indices, kPass);
  entity->SetDrawRange({10, 6}, kPass);
  entity->SetInstanceCount(2, kPass);
  entity->SetRenderState(scene.resources->simpleUniformColorBlendPipelineRenderState(), kPass);
  entity->SetRenderState(
      std::make_shared<MetalBufferRenderState>(scene.resources->simpleQuadVertexBuffer(), 0, 0),
      kPass);
  entity->SetUniformState(std::make_shared<MetalFadeUniformState>(1, 0, 0.25f), kPass);
  scene.renderer.AddEntityDeferred(entity);

  const auto calls = scene.Frame();
  // The entity attaches a pipeline and a buffer state, so setDepthStencilState comes from outside
  // its own states. Positions in this list are the indices used into calls below, so an added call
  // shifts them.
  CHECK(testing::CallNames(calls) ==
        std::vector<std::string>{"renderCommandEncoder", "setVertexBytes", "setFragmentBytes",
                                 "setRenderPipelineState", "setDepthStencilState",
                                 "setVertexBuffer", "drawIndexedPrimitives", "endEncoding"});
  const auto& buffer = *scene.command_buffer->commandBuffer();
  // Slot 1 is the default uniform index, clear of the quad's vertex buffer in slot 0.
  CHECK(calls[1].index == 1);
  const auto matrix = buffer.bytes(calls[1].a, calls[1].b);
  // Sixteen floats of 4 bytes make 64. REQUIRE ends the test on a mismatch, so memcmp cannot read
  // past a shorter result.
  REQUIRE(matrix.size() == 64);
  CHECK(std::memcmp(matrix.data(), entity->MVPMatrix(kPass).columns, 64) == 0);
  float fade = 0;
  REQUIRE(calls[2].b == 4);
  std::memcpy(&fade, buffer.bytes(calls[2].a, 4).data(), 4);
  CHECK((calls[2].index == 0 && fade == 0.25f));
  const platform::metal::Command& draw = calls[6];
  CHECK(draw.a == static_cast<uint64_t>(platform::metal::PrimitiveType::kTriangle));
  CHECK(draw.b == 6);
  // The start of the range becomes a byte offset: index 10 times 2 bytes per uint16_t gives 20.
  CHECK(draw.c == 20);
  CHECK(draw.d == 2);
  CHECK(draw.object.get() == static_cast<platform::metal::Object*>(indices->buffer().get()));
}

TEST_CASE("depth is cleared before, after, or around the draw") {
  struct Row {
    DepthClearMode mode;
    std::vector<std::string> calls;
  };
  // A clear shows up as an encoder opened and ended with no draw in it, since Metal clears through
  // the load action at the start of a pass. Clearing on both sides therefore takes three encoders,
  // the middle one drawing.
  const Row rows[] = {
      {kDepthClearNever, {"renderCommandEncoder", "drawPrimitives", "endEncoding"}},
      {kDepthClearBeforeDraw,
       {"renderCommandEncoder", "endEncoding", "renderCommandEncoder", "drawPrimitives",
        "endEncoding"}},
      {kDepthClearAfterDraw,
       {"renderCommandEncoder", "drawPrimitives", "endEncoding", "renderCommandEncoder",
        "endEncoding"}},
      {kDepthClearBeforeAndAfterDraw,
       {"renderCommandEncoder", "endEncoding", "renderCommandEncoder", "drawPrimitives",
        "endEncoding", "renderCommandEncoder", "endEncoding"}},
  };
  for (const Row& row : rows) {
    CAPTURE(row.mode);
    // A new Scene per row brings a new command buffer, so calls of one row cannot appear in the
    // next.
    Scene scene;
    auto entity = NewEntity();
    entity->SetDrawRange({0, 4}, kPass);
    entity->SetDepthClearMode(row.mode, kPass);
    scene.renderer.AddEntityDeferred(entity);
    std::vector<std::string> calls;
    for (const std::string& name : testing::CallNames(scene.Frame())) {
      // Uniform and state calls are left out. Without an index buffer the draw is drawPrimitives,
      // not drawIndexedPrimitives.
      if (name == "renderCommandEncoder" || name == "endEncoding" || name == "drawPrimitives") {
        calls.push_back(name);
      }
    }
    CHECK(calls == row.calls);
  }
}

TEST_CASE("matrices follow the camera and the transform; screen-plane entities align to pixels") {
  Scene scene;
  auto entity = NewEntity();
  entity->SetDrawRange({0, 4}, kPass);
  math::Matrix4f transform = math::Matrix4f::Identity();
  transform.columns[3][0] = 10.4f;
  transform.columns[3][1] = 20.6f;
  entity->SetTransform(transform);
  entity->SetPixelAlignsInScreenPlane(true);
  scene.renderer.AddEntityDeferred(entity);
  scene.Frame();
  // Pixel alignment needs the screen plane.
  CHECK(Equal(entity->MVPMatrix(kPass), scene.camera->ComputeMVP(transform)));
  CHECK(Equal(entity->MVMatrix(kPass), scene.camera->ComputeMV(transform)));
  CHECK(entity->CameraVPVersion(kPass) == scene.camera->matrix_generation());

  entity->SetDrawsInScreenPlane(true);
  scene.Frame();
  math::Matrix4f screen = scene.camera->inverse_viewport();
  // Negating column 1 flips the y axis of the pixel coordinates that the inverse viewport maps.
  for (float& entry : screen.columns[1]) entry = -entry;
  math::Matrix4f aligned = transform;
  // Rounding is to nearest: 10.4 goes down to 10 and 20.6 up to 21, where truncation would give
  // 20.
  aligned.columns[3][0] = 10;
  aligned.columns[3][1] = 21;
  CHECK(Equal(entity->MVPMatrix(kPass), screen * aligned));
  // Both matrices are the same here, because in the screen plane the camera's view and projection
  // take no part.
  CHECK(Equal(entity->MVMatrix(kPass), screen * aligned));

  // A camera change reaches the next draw.
  entity->SetDrawsInScreenPlane(false);
  // Drawing once before the view changes leaves matrices of the old camera generation on the
  // entity, so the next frame has to recompute them to pass.
  scene.Frame();
  math::Matrix4f view = math::Matrix4f::Identity();
  view.columns[3][2] = -5;
  scene.camera->SetViewMatrix(view);
  scene.Frame();
  CHECK(entity->CameraVPVersion(kPass) == scene.camera->matrix_generation());
  // With the screen plane off nothing is rounded: the translation is 10.4, 20.6 and -5.
  CHECK(Equal(entity->MVMatrix(kPass), view * transform));
}

}  // namespace
}  // namespace kvtcore::renderer
