// The render target and the command buffer on the recording device: attachments by size and
// format, frames with and without a layer, deferred presentation, drawable callbacks.

#include "platform/coregraphics/image.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/drawable.h"
#include "platform/metal/layer.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/image.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/shared_resources_test_util.h"
#include "renderer/render_bin.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvtcore::renderer {
namespace kvt_metal_metal_render_target_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using platform::metal::LoadAction;
using platform::metal::PixelFormat;

// Runs the render target and the frame command buffer on a recording device and checks the
// commands, textures and callbacks that result. Most cases build a target over a shared command
// buffer, drive a frame through Fixture::Frame, and inspect the render pass descriptors it
// recorded; the last two let an EntityRenderer drive the frame instead. The order is fixed: the
// command buffer starts the frame, the target starts its own and ends it only if that succeeded,
// then the command buffer commits. A target made without a layer draws into a texture that can be
// read back, while one with a layer draws into the layer's drawable and presents it.
struct Fixture {
  std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  // Members are initialised in the order they are declared, so resources has to stay above this
  // one, whose initialiser takes the queue from it.
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer =
      KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue());

  // A null layer gives an offscreen target. The two callbacks come in the order presented,
  // acquired, and both have the same type, so swapping them would still compile.
  reffed_ptr<MetalRenderTarget> Target(std::shared_ptr<platform::metal::Layer> layer, int32_t width,
                                       int32_t height, PixelFormat color = PixelFormat::kBGRA8Unorm,
                                       PixelFormat depth = PixelFormat::kDepth32Float,
                                       PixelFormat stencil = PixelFormat::kStencil8,
                                       MetalRenderTarget::DrawableCallback presented = nullptr,
                                       MetalRenderTarget::DrawableCallback acquired = nullptr) {
    // The new object's first reference is handed to the pointer rather than added to; taking
    // another here would leave the target alive for good.
    return reffed_ptr<MetalRenderTarget>(
        new MetalRenderTarget(std::move(layer), command_buffer, resources, color, depth, stencil,
                              width, height, 2.0f, 1.0f, std::move(presented), std::move(acquired)),
        kAdoptReference);
  }

  std::shared_ptr<platform::metal::Layer> Layer(double width, double height) {
    auto layer = platform::metal::Layer::create();
    layer->setDevice(resources->device());
    layer->setBounds({0, 0, width, height});
    return layer;
  }

  // One frame of the target, committed; the pass descriptors it began.
  std::vector<platform::metal::RenderPassDescriptor> Frame(MetalRenderTarget& target,
                                                           bool clear_depth = false) {
    command_buffer->frameStart();
    // A target that can't draw answers false, and its frame must then not be ended. The buffer is
    // still committed below, so such a frame yields an empty list instead of a failure.
    if (target.FrameStart()) {
      if (clear_depth) target.ClearDepth();
      target.FrameEnd();
    }
    command_buffer->commit();
    std::vector<platform::metal::RenderPassDescriptor> passes;
    const auto& buffer = *command_buffer->commandBuffer();
    for (const platform::metal::Command& command : buffer.commands()) {
      // For a command that begins a pass, `a` is the number by which the buffer finds that pass's
      // descriptor, so the list comes out in the order the passes were begun.
      if (command.kind == platform::metal::CommandKind::kBeginRenderPass) {
        passes.push_back(buffer.passDescriptor(command.a));
      }
    }
    return passes;
  }
};

TEST_CASE("the command buffer cycles its index over three frames") {
  Fixture f;
  std::vector<uint64_t> indices;
  // The index moves on before it is read, so the first frame sees 1 rather than 0. The fourth
  // frame is there to show the wrap: 1, 2, 0, then 1 again.
  for (int i = 0; i < 4; ++i) {
    f.command_buffer->frameStart();
    indices.push_back(f.command_buffer->multiBufferIndex());
  }
  CHECK(indices == std::vector<uint64_t>{1, 2, 0, 1});
}

TEST_CASE("attachments follow the size, only for 1 to 8192 pixels each way") {
  Fixture f;
  auto target = f.Target(nullptr, 16, 8);
  auto passes = f.Frame(*target);
  REQUIRE(passes.size() == 1);
  CHECK(passes[0].colorAttachments[0].texture->width() == 16);
  CHECK(passes[0].colorAttachments[0].texture->height() == 8);
  CHECK(passes[0].colorAttachments[0].loadAction == LoadAction::kClear);
  CHECK(passes[0].colorAttachments[0].storeAction == platform::metal::StoreAction::kStore);
  CHECK(passes[0].depthAttachment.texture->storageMode() ==
        platform::metal::StorageMode::kMemoryless);
  CHECK(passes[0].depthAttachment.clearDepth == 1.0);

  // A bad size is refused whole: {100, -1} has a good width, yet the width stays 16. The last pair
  // is the size already set, which must also leave the target able to draw. The first pair is
  // spelled out so that the list's element type can be deduced.
  for (auto [width, height] : {std::pair{0, 100}, {8193, 100}, {100, -1}, {16, 8}}) {
    target->SetSize(width, height);
    CHECK(target->width() == 16);
    CHECK(f.Frame(*target)[0].colorAttachments[0].texture->width() == 16);
  }
  // The upper bound is inclusive: 8192 is taken where 8193 was refused above, and both colour and
  // depth textures are remade at the new size.
  target->SetSize(8192, 8192);
  CHECK(target->width() == 8192);
  passes = f.Frame(*target);
  CHECK(passes[0].colorAttachments[0].texture->width() == 8192);
  CHECK(passes[0].depthAttachment.texture->height() == 8192);

  // Made with a size out of range, a target has nothing to draw into.
  auto empty = f.Target(nullptr, 0, 10);
  CHECK(f.Frame(*empty).empty());
  CHECK(empty->GetColorAttachmentData() == nullptr);
}

TEST_CASE("depth and stencil attachments by format") {
  Fixture f;
  // `shared` means that one texture serves as both attachments, as a combined depth and stencil
  // format allows.
  struct Row {
    PixelFormat depth, stencil;
    bool has_depth, has_stencil, shared;
  };
  // The last row swaps the two formats: a stencil format given for depth, or a depth format given
  // for stencil, yields no attachment, yet the frame still has its one pass with colour.
  const Row rows[] = {
      {PixelFormat::kDepth32Float, PixelFormat::kStencil8, true, true, false},
      {PixelFormat::kDepth32FloatStencil8, PixelFormat::kDepth32FloatStencil8, true, true, true},
      {PixelFormat::kDepth32Float, PixelFormat::kInvalid, true, false, false},
      {PixelFormat::kInvalid, PixelFormat::kStencil8, false, true, false},
      {PixelFormat::kStencil8, PixelFormat::kDepth32Float, false, false, false},
  };
  for (const Row& row : rows) {
    // The captured formats name the failing row; they are cast so that they print as plain
    // numbers.
    CAPTURE(static_cast<int>(row.depth));
    CAPTURE(static_cast<int>(row.stencil));
    auto target = f.Target(nullptr, 4, 4, PixelFormat::kBGRA8Unorm, row.depth, row.stencil);
    const auto passes = f.Frame(*target);
    REQUIRE(passes.size() == 1);
    const auto& depth = passes[0].depthAttachment.texture;
    const auto& stencil = passes[0].stencilAttachment.texture;
    CHECK((depth != nullptr) == row.has_depth);
    CHECK((stencil != nullptr) == row.has_stencil);
    // The null test matters for the last row, where both pointers are null and so equal, though
    // nothing is shared.
    CHECK((depth != nullptr && depth == stencil) == row.shared);
    if (depth != nullptr) CHECK(depth->pixelFormat() == row.depth);
    if (stencil != nullptr) CHECK(stencil->pixelFormat() == row.stencil);
  }
}

TEST_CASE("clearing depth mid-frame restarts the pass with colour and stencil loaded") {
  Fixture f;
  auto target = f.Target(nullptr, 4, 4);
  // Without an encoder, nothing happens.
  target->ClearDepth();
  CHECK(target->render_command_encoder() == nullptr);
  const auto passes = f.Frame(*target, true);
  // Load actions take effect only where a pass begins, so clearing depth partway through ends the
  // first pass and begins a second.
  REQUIRE(passes.size() == 2);
  CHECK(passes[1].colorAttachments[0].loadAction == LoadAction::kLoad);
  CHECK(passes[1].depthAttachment.loadAction == LoadAction::kClear);
  CHECK(passes[1].stencilAttachment.loadAction == LoadAction::kLoad);
  // Loading keeps what was drawn before the clear only because the second pass is given the very
  // same texture.
  CHECK(passes[1].colorAttachments[0].texture == passes[0].colorAttachments[0].texture);
  // The next frame clears all three again.
  const auto next = f.Frame(*target);
  REQUIRE(next.size() == 1);
  CHECK(next[0].colorAttachments[0].loadAction == LoadAction::kClear);
  CHECK(next[0].stencilAttachment.loadAction == LoadAction::kClear);
}

TEST_CASE("a layer with empty bounds skips the frame") {
  Fixture f;
  auto layer = f.Layer(0, 0);
  auto target = f.Target(layer, 4, 4);
  f.command_buffer->frameStart();
  // The layer's bounds decide here, not the target's own size, which is a valid 4 by 4. After a
  // false answer neither an encoder nor a state controller may be used.
  CHECK(!target->FrameStart());
  CHECK(target->render_command_encoder() == nullptr);
  CHECK(target->render_state_controller() == nullptr);
}

// Each call moves the time on by 0.25, so two readings in a row differ by exactly that. The value
// has an exact binary form, which lets the test compare with ==. The count is static and runs on
// across calls.
double FakeClock() {
  static double now = 0;
  return now += 0.25;
}

TEST_CASE("a layer's drawable is timed, presented, or deferred until the host presents it") {
  Fixture f;
  auto layer = f.Layer(4, 4);
  // Declared before the target, and so destroyed after it, because the target's callbacks hold
  // references to both lists.
  std::vector<std::pair<uint64_t, double>> acquired, presented;
  auto target = f.Target(
      layer, 4, 4, PixelFormat::kBGRA8Unorm, PixelFormat::kDepth32Float, PixelFormat::kStencil8,
      [&](uint64_t id, double time) { presented.emplace_back(id, time); },
      [&](uint64_t id, double seconds) { acquired.emplace_back(id, seconds); });
  target->set_uptime_clock(&FakeClock);

  const auto passes = f.Frame(*target);
  REQUIRE(passes.size() == 1);
  REQUIRE(passes[0].colorAttachments[0].texture != nullptr);
  CHECK(layer->presentedFrameCount() == 1);
  REQUIRE(acquired.size() == 1);
  CHECK(acquired[0].second == 0.25);
  REQUIRE(presented.size() == 1);
  // Both callbacks carry the same id for one drawable, so a host can match the time it was
  // acquired with the time it was shown.
  CHECK(presented[0].first == acquired[0].first);
  // Without an offscreen texture there is nothing to read.
  CHECK(target->GetColorAttachmentImage() == nullptr);

  // Deferred: committed, but shown only when the host asks.
  f.command_buffer->presentDeferredDrawable();
  // The call just before this has no deferred drawable to show and must do nothing; the count of 1
  // checked after the commit covers that too.
  f.command_buffer->frameStart();
  REQUIRE(target->FrameStart());
  target->FrameEndDeferred();
  f.command_buffer->commit();
  CHECK(layer->presentedFrameCount() == 1);
  f.command_buffer->presentDeferredDrawable();
  CHECK(layer->presentedFrameCount() == 2);
  CHECK(presented.size() == 2);
  // The first call used the deferred drawable up, so a second shows nothing and the count stays at
  // 2.
  f.command_buffer->presentDeferredDrawable();
  CHECK(layer->presentedFrameCount() == 2);

  // A frame presented normally drops one still deferred.
  f.command_buffer->frameStart();
  REQUIRE(target->FrameStart());
  target->FrameEndDeferred();
  f.command_buffer->commit();
  f.command_buffer->frameStart();
  REQUIRE(target->FrameStart());
  target->FrameEnd();
  f.command_buffer->commit();
  // Two frames were committed but the count rises only from 2 to 3: the deferred drawable is let
  // go, so it can't appear later on top of a newer frame.
  CHECK(layer->presentedFrameCount() == 3);
  f.command_buffer->presentDeferredDrawable();
  CHECK(layer->presentedFrameCount() == 3);

  // Snapshotting draws into a texture of its own, which can then be read.
  target->SetSnapshotting(true);
  CHECK(f.Frame(*target)[0].colorAttachments[0].texture->label() == "Offscreen Color Attachment");
  CHECK(layer->presentedFrameCount() == 3);
  CHECK(target->GetColorAttachmentImage() != nullptr);
  target->SetSnapshotting(false);
  // The offscreen texture stops being readable as soon as snapshotting is off, without waiting for
  // another frame; the next frame then presents through the layer again.
  CHECK(target->GetColorAttachmentImage() == nullptr);
  f.Frame(*target);
  CHECK(layer->presentedFrameCount() == 4);
}

TEST_CASE("the colour attachment as an image: BGRA8 only, of the target's size and scale") {
  Fixture f;
  auto target = f.Target(nullptr, 3, 2);
  target->SetClearColor({1, 0, 0, 1});
  f.Frame(*target);
  const auto image = target->GetColorAttachmentImage();
  REQUIRE(image != nullptr);
  // The scale is the 2.0f that Fixture::Target passes on. It is only attached to the image: the
  // pixel size stays 3 by 2 and is not multiplied.
  CHECK(image->scale() == 2.0);
  REQUIRE(image->CGImage() != nullptr);
  CHECK(image->CGImage()->width() == 3);
  CHECK(image->CGImage()->height() == 2);
  CHECK(static_cast<uint32_t>(image->CGImage()->bitmapInfo()) == 0x2002);
  CHECK(f.Frame(*f.Target(nullptr, 3, 2, PixelFormat::kRGBA8Unorm)).size() == 1);
  auto rgba = f.Target(nullptr, 3, 2, PixelFormat::kRGBA8Unorm);
  f.Frame(*rgba);
  // The raw bytes are available for this format too, so a null image alone does not mean that
  // nothing was drawn.
  CHECK(rgba->GetColorAttachmentData() != nullptr);
  CHECK(rgba->GetColorAttachmentImage() == nullptr);
}

TEST_CASE("a frame with nothing to draw still commits") {
  Fixture f;
  auto target = f.Target(nullptr, 4, 4);
  EntityRenderer renderer(f.command_buffer, nullptr, true, {});
  renderer.AddCamera(reffed_ptr<Camera3D>(
      new Camera3D(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f), kAdoptReference));
  // The renderer starts and commits the frame itself, so Fixture::Frame is not used here. No
  // entity was added, and the buffer must complete all the same.
  renderer.Draw(true, false);
  REQUIRE(f.command_buffer->commandBuffer() != nullptr);
  CHECK(f.command_buffer->commandBuffer()->status() ==
        platform::metal::CommandBufferStatus::kCompleted);
}

TEST_CASE("a layer that keeps every drawable drops the frame quietly and the next one draws") {
  Fixture f;
  auto layer = f.Layer(4, 4);
  auto target = f.Target(layer, 4, 4);
  EntityRenderer renderer(f.command_buffer, nullptr, true, {});
  renderer.AddCamera(reffed_ptr<Camera3D>(
      new Camera3D(target, std::vector<KVTPassID>{1}, 1.0f, 100.0f, 0.0f), kAdoptReference));
  // A device under load: every drawable is still out when the frame starts.
  std::vector<std::shared_ptr<platform::metal::Drawable>> held;
  // Holding as many drawables as the layer can hand out leaves none for the target when its frame
  // starts.
  for (int i = 0; i < platform::metal::Layer::kMaximumDrawableCount; ++i) {
    held.push_back(layer->nextDrawable());
    REQUIRE(held.back() != nullptr);
  }
  // Reads the buffer current at the time of the call, so it has to be called after each Draw to
  // see that frame's passes.
  const auto passes = [&] {
    std::vector<platform::metal::RenderPassDescriptor> begun;
    const auto& buffer = *f.command_buffer->commandBuffer();
    for (const platform::metal::Command& command : buffer.commands()) {
      if (command.kind == platform::metal::CommandKind::kBeginRenderPass) {
        begun.push_back(buffer.passDescriptor(command.a));
      }
    }
    return begun;
  };

  // Installed before the draw so that it catches what the dropped frame logs. Lines at debug level
  // are allowed, and so is no line at all.
  platform::oslog::ScopedCapture log;
  renderer.Draw(true, false);
  CHECK(renderer.last_frame_dropped());
  // No pass without a colour target was encoded, so the device had nothing to refuse.
  CHECK(passes().empty());
  CHECK(target->render_command_encoder() == nullptr);
  CHECK(layer->presentedFrameCount() == 0);
  for (const platform::oslog::Line& line : log.lines()) {
    CAPTURE(line.message);
    CHECK(line.level == platform::oslog::Level::kDebug);
  }

  // The drawables come back; the next frame draws without being forced.
  held.clear();
  // The draw is not forced and still has to happen: the dropped frame must leave the renderer with
  // a frame owing, or the view would stay stale until something else changed.
  CHECK(renderer.Draw(false, false));
  CHECK_FALSE(renderer.last_frame_dropped());
  const auto drawn = passes();
  REQUIRE(drawn.size() == 1);
  CHECK(drawn[0].colorAttachments[0].texture != nullptr);
  // Only the second frame reached the layer; the dropped one is not made up for later.
  CHECK(layer->presentedFrameCount() == 1);
}

}  // namespace kvt_metal_metal_render_target_test
}  // namespace kvtcore::renderer
