// The executing device on Mesa's software rasteriser: what it draws, what it refuses to draw,
// and the formats it keeps in a GL form of their own.

#include "platform/foundation/process_exit.h"
#include "platform/gles/display.h"
#include "platform/gles/driver_uploads.h"
#include "platform/metal/blit_command_encoder.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/device.h"
#include "platform/metal/drawable.h"
#include "platform/metal/executing_device.h"
#include "platform/metal/layer.h"
#include "platform/metal/library.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::metal {
namespace {

// Before anything makes the display.
const bool software_rendering = [] {
  gles::UseSoftwareRendererForTesting();
  return true;
}();

// Vertex buffer 0: positions (x, y) in device coordinates; fragment buffer 0: a colour as
// 4 bytes; fragment texture 0 for the textured fragment function. Buffers are read through
// buffer textures declared at their binding, as the shader library's functions read them.
constexpr char kVertex[] = R"(#version 320 es
layout(binding = 0) uniform highp usamplerBuffer v;
uniform highp uint kvt_buffer_offset[32];
out highp vec2 uv;
void main() {
  int at = int(kvt_buffer_offset[0]) + gl_VertexID * 2;
  vec2 p = vec2(uintBitsToFloat(texelFetch(v, at).x), uintBitsToFloat(texelFetch(v, at + 1).x));
  uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.5, 1.0);
}
)";
constexpr char kColor[] = R"(#version 320 es
precision highp float;
layout(binding = 16) uniform highp usamplerBuffer c;
uniform highp uint kvt_buffer_offset[32];
out vec4 color;
void main() { color = unpackUnorm4x8(texelFetch(c, int(kvt_buffer_offset[16])).x); }
)";
constexpr char kTextured[] = R"(#version 320 es
precision highp float;
layout(binding = 16) uniform highp sampler2D image;
in highp vec2 uv;
out vec4 color;
void main() { color = texture(image, uv); }
)";
constexpr char kBroken[] = "#version 320 es\nvoid main() { this is not GLSL }\n";

std::string Entry(const std::string& name, const std::string& stage, const std::string& source) {
  return "function " + name + " " + stage + " " + std::to_string(source.size()) + "\n" + source +
         "\n";
}

// A device with a library of the functions above and a 4 x 4 target.
struct Scene {
  Scene() {
    REQUIRE(device != nullptr);
    library = Library::Parse(device,
                             "KVTShaders library 1\n" + Entry("vertex", "vertex", kVertex) +
                                 Entry("color", "fragment", kColor) +
                                 Entry("textured", "fragment", kTextured) +
                                 Entry("broken", "fragment", kBroken),
                             nullptr);
    REQUIRE(library != nullptr);
    auto descriptor = TextureDescriptor::texture2DDescriptor(PixelFormat::kRGBA8Unorm, 4, 4, false);
    descriptor.usage = kTextureUsageRenderTarget;
    target = device->newTextureWithDescriptor(descriptor);
    // Two triangles over the whole target, and the left half alone.
    const float whole[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
    quad = device->newBufferWithBytes(whole, sizeof whole, 0);
  }

  std::shared_ptr<RenderPipelineState> Pipeline(const char* fragment) {
    RenderPipelineDescriptor d;
    d.label = fragment;
    d.vertexFunction = library->newFunctionWithName("vertex");
    d.fragmentFunction = library->newFunctionWithName(fragment);
    d.colorAttachments[0].pixelFormat = PixelFormat::kRGBA8Unorm;
    return device->newRenderPipelineStateWithDescriptor(d, nullptr);
  }

  // Clears the target to blue, lets `encode` draw, waits, and reads the pixels.
  std::vector<uint8_t> Draw(const std::function<void(RenderCommandEncoder&)>& encode) {
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = LoadAction::kClear;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    auto command_buffer = queue->commandBuffer();
    auto encoder = command_buffer->renderCommandEncoderWithDescriptor(pass);
    encode(*encoder);
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    CHECK(command_buffer->status() == CommandBufferStatus::kCompleted);
    return Pixels();
  }

  // Draws the whole quad in the colour `pipeline` reads at byte 4 of `color`.
  std::vector<uint8_t> DrawColorFrom(const std::shared_ptr<RenderPipelineState>& pipeline,
                                     const std::shared_ptr<Buffer>& color) {
    return Draw([&](RenderCommandEncoder& e) {
      e.setRenderPipelineState(pipeline);
      e.setVertexBuffer(quad, 0, 0);
      e.setFragmentBuffer(color, 4, 0);
      e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
    });
  }

  std::vector<uint8_t> Pixels() {
    std::vector<uint8_t> pixels(64);
    REQUIRE(target->getBytes(pixels.data(), 64, 16, 0, Region::Make2D(0, 0, 4, 4), 0, 0));
    return pixels;
  }

  std::shared_ptr<ExecutingDevice> device = ExecutingDevice::Shared();
  std::shared_ptr<CommandQueue> queue = device != nullptr ? device->newCommandQueue() : nullptr;
  std::shared_ptr<Library> library;
  std::shared_ptr<Texture> target;
  std::shared_ptr<Buffer> quad;
};

std::vector<uint8_t> Fill(std::vector<uint8_t> rgba) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
  return pixels;
}

const std::vector<uint8_t> kBlue = Fill({0, 0, 255, 255});
const uint8_t kRed[4] = {255, 0, 0, 255};

TEST_CASE("a draw reads its vertices, bytes and offsets as bound") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  REQUIRE(pipeline != nullptr);
  // The quad from an offset: vertices 8 bytes further on, after a dummy vertex.
  const float shifted[14] = {9, 9, -1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  auto buffer = scene.device->newBufferWithBytes(shifted, sizeof shifted, 0);
  CHECK(scene.Draw([&](RenderCommandEncoder& e) {
    e.setRenderPipelineState(pipeline);
    e.setVertexBuffer(buffer, 0, 0);
    e.setVertexBufferOffset(8, 0);
    const uint8_t green[4] = {0, 255, 0, 255};
    e.setFragmentBytes(green, 4, 0);
    e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
  }) == Fill({0, 255, 0, 255}));

  // Indices into the quad, drawn from index 2 on: the second triangle only (top right).
  const uint16_t indices[6] = {0, 0, 3, 4, 5, 0};
  auto index_buffer = scene.device->newBufferWithBytes(indices, sizeof indices, 0);
  const std::vector<uint8_t> pixels = scene.Draw([&](RenderCommandEncoder& e) {
    e.setRenderPipelineState(pipeline);
    e.setVertexBuffer(scene.quad, 0, 0);
    e.setFragmentBytes(kRed, 4, 0);
    e.drawIndexedPrimitives(PrimitiveType::kTriangle, 3, IndexType::kUInt16, index_buffer, 4, 1);
  });
  // Row 0 is the top: its right end is red, the bottom row's left end is the clear colour.
  CHECK(std::vector<uint8_t>(pixels.begin() + 12, pixels.begin() + 16) ==
        std::vector<uint8_t>{255, 0, 0, 255});
  CHECK(std::vector<uint8_t>(pixels.begin() + 48, pixels.begin() + 52) ==
        std::vector<uint8_t>{0, 0, 255, 255});
}

TEST_CASE("a buffer's bytes written between command buffers reach the next one") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  auto color = scene.device->newBufferWithLength(8, 0);
  auto draw = [&] { return scene.DrawColorFrom(pipeline, color); };
  auto* bytes = static_cast<uint8_t*>(color->contents());
  const uint8_t first[4] = {10, 20, 30, 255}, second[4] = {40, 50, 60, 255};
  std::memcpy(bytes + 4, first, 4);
  CHECK(draw() == Fill({10, 20, 30, 255}));
  std::memcpy(bytes + 4, second, 4);
  CHECK(draw() == Fill({40, 50, 60, 255}));
}

TEST_CASE("a buffer that marks its writes hands over what was marked, and nothing unmarked") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  REQUIRE(pipeline != nullptr);
  // The draw reads the colour at byte 4 of a 16-byte buffer.
  auto color = scene.device->newBufferWithLength(16, 0);
  REQUIRE(color != nullptr);
  color->startMarkingWrites();
  auto* bytes = static_cast<uint8_t*>(color->contents());
  const struct {
    const char* what;
    uint64_t at;  // where `written` goes
    std::vector<uint8_t> written;
    std::vector<std::pair<uint64_t, uint64_t>> marks;  // offset and length of each
    std::vector<uint8_t> drawn;                        // the colour the draw shows
    uint64_t sent;                                     // storage bytes taken over
  } steps[] = {
      // Made zero and marked from the start: the device zeroes its storage itself, and the
      // first use sends the mark alone (the quad's 48 bytes, made with their bytes, go whole).
      {"the first use sends what was marked",
       4,
       {10, 20, 30, 255},
       {{4, 4}},
       {10, 20, 30, 255},
       4 + 48},
      {"nothing written, nothing sent", 0, {}, {}, {10, 20, 30, 255}, 0},
      {"a write and its mark", 4, {40, 50, 60, 255}, {{4, 4}}, {40, 50, 60, 255}, 4},
      {"a mark past the end", 12, {1, 2, 3, 4}, {{12, 100}}, {40, 50, 60, 255}, 4},
      // The marks say what changed: the device compares nothing.
      {"a write left unmarked", 4, {70, 80, 90, 255}, {}, {40, 50, 60, 255}, 0},
      // Each mark goes over by itself; the colour between them, written but never marked,
      // never does.
      {"marks on both sides", 0, {9, 9, 9, 9}, {{0, 4}, {12, 4}}, {40, 50, 60, 255}, 8},
      // Marks that touch or overlap go over as one.
      {"marks that meet", 4, {1, 2, 3, 255}, {{4, 2}, {6, 2}, {5, 2}}, {1, 2, 3, 255}, 4},
  };
  for (const auto& step : steps) {
    CAPTURE(step.what);
    if (!step.written.empty()) {
      std::memcpy(bytes + step.at, step.written.data(), step.written.size());
    }
    for (const auto& [offset, length] : step.marks) color->didModifyRange(offset, length);
    const gles::DriverUploads before = gles::DriverUploadsSoFar();
    CHECK(scene.DrawColorFrom(pipeline, color) == Fill(step.drawn));
    CHECK((gles::DriverUploadsSoFar() - before).bytes == step.sent);
  }
}

TEST_CASE("a buffer made zero and marked from the start sends its marks alone, however long") {
  const uint8_t colour[4] = {10, 20, 30, 255};
  const struct {
    const char* what;
    uint64_t length;
    bool marks_first;  // marking starts before the contents are first had
    uint64_t sent;     // storage bytes taken over, the quad's 48 with them
  } cases[] = {
      {"a buffer longer than the device's zeros", 200000, true, 4 + 48},
      {"contents had before marking: the first use sends it whole", 200000, false, 200000 + 48},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    Scene scene;
    auto pipeline = scene.Pipeline("color");
    REQUIRE(pipeline != nullptr);
    auto color = scene.device->newBufferWithLength(c.length, 0);
    REQUIRE(color != nullptr);
    if (c.marks_first) color->startMarkingWrites();
    std::memcpy(static_cast<uint8_t*>(color->contents()) + 4, colour, 4);
    if (!c.marks_first) color->startMarkingWrites();
    color->didModifyRange(4, 4);
    const gles::DriverUploads before = gles::DriverUploadsSoFar();
    CHECK(scene.DrawColorFrom(pipeline, color) == Fill({10, 20, 30, 255}));
    CHECK((gles::DriverUploadsSoFar() - before).bytes == c.sent);
  }
}

TEST_CASE("marks past the most a buffer keeps apart join where they lie nearest") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  REQUIRE(pipeline != nullptr);
  const uint64_t kept = Buffer::kMaxModifiedRanges;
  const uint64_t length = 100 * kept + 100;
  auto color = scene.device->newBufferWithLength(length, 0);
  REQUIRE(color != nullptr);
  color->startMarkingWrites();
  auto draw = [&] {
    const gles::DriverUploads before = gles::DriverUploadsSoFar();
    scene.DrawColorFrom(pipeline, color);
    return (gles::DriverUploadsSoFar() - before).bytes;
  };
  draw();
  // As many one-byte marks as the buffer keeps apart, 100 bytes from each other, and one more
  // two bytes after the last: the last two join, the byte between them with them.
  for (uint64_t i = 0; i < kept; ++i) color->didModifyRange(100 * i, 1);
  color->didModifyRange(100 * (kept - 1) + 2, 1);
  CHECK(draw() == kept - 1 + 3);
  // As many marks spread over the whole buffer send what they mark, not the whole buffer.
  for (uint64_t i = 0; i < kept; ++i) color->didModifyRange(length / kept * i, 4);
  CHECK(draw() == 4 * kept);
}

TEST_CASE("a blit encoder's copy reaches the device's copy of the destination and sends nothing") {
  const uint8_t green[4] = {0, 255, 0, 255};
  const struct {
    const char* what;
    bool marked_from_zero;  // else made with bytes, taken by a draw before the copy
    bool write_after;       // green written (and marked) over the copy before the draw
    std::vector<uint8_t> drawn;
    uint64_t sent;  // storage bytes taken over from the copy to the draw's end
  } cases[] = {
      {"a destination made zero and marked, never used before", true, false, {255, 0, 0, 255}, 0},
      {"a write marked after the copy goes over alone", true, true, {0, 255, 0, 255}, 4},
      {"a destination found by comparison compares with the copy",
       false,
       false,
       {255, 0, 0, 255},
       0},
      // Red and green differ in their first two bytes alone.
      {"and sends what differs from the copy", false, true, {0, 255, 0, 255}, 2},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    Scene scene;
    auto pipeline = scene.Pipeline("color");
    REQUIRE(pipeline != nullptr);
    // Red at byte 12 of the source, on the device once a draw has read it; the draw reads the
    // destination's colour at byte 4.
    auto source = scene.device->newBufferWithLength(16, 0);
    REQUIRE(source != nullptr);
    std::memcpy(static_cast<uint8_t*>(source->contents()) + 12, kRed, 4);
    scene.DrawColorFrom(pipeline, source);
    const std::vector<uint8_t> zeros(16, 0);
    auto destination = c.marked_from_zero ? scene.device->newBufferWithLength(16, 0)
                                          : scene.device->newBufferWithBytes(zeros.data(), 16, 0);
    REQUIRE(destination != nullptr);
    if (c.marked_from_zero) {
      destination->startMarkingWrites();
    } else {
      CHECK(scene.DrawColorFrom(pipeline, destination) == Fill({0, 0, 0, 0}));
    }
    const gles::DriverUploads before = gles::DriverUploadsSoFar();
    // Committed and left running: the draw's command buffer, committed after, reads the copy.
    auto copying = scene.queue->commandBuffer();
    auto blit = copying->blitCommandEncoder();
    REQUIRE(blit != nullptr);
    blit->copyFromBuffer(source, 12, destination, 4, 4);
    blit->endEncoding();
    copying->commit();
    if (c.write_after) {
      std::memcpy(static_cast<uint8_t*>(destination->contents()) + 4, green, 4);
      if (c.marked_from_zero) destination->didModifyRange(4, 4);
    }
    CHECK(scene.DrawColorFrom(pipeline, destination) == Fill(c.drawn));
    CHECK((gles::DriverUploadsSoFar() - before).bytes == c.sent);
  }
}

TEST_CASE("a buffer that starts marking its writes late still hands over what it wrote before") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  REQUIRE(pipeline != nullptr);
  auto color = scene.device->newBufferWithLength(8, 0);
  REQUIRE(color != nullptr);
  auto* bytes = static_cast<uint8_t*>(color->contents());
  auto draw = [&] {
    const gles::DriverUploads before = gles::DriverUploadsSoFar();
    const std::vector<uint8_t> pixels = scene.DrawColorFrom(pipeline, color);
    return std::pair{pixels, (gles::DriverUploadsSoFar() - before).bytes};
  };
  const uint8_t first[4] = {10, 20, 30, 255}, second[4] = {40, 50, 60, 255},
                third[4] = {70, 80, 90, 255};
  std::memcpy(bytes + 4, first, 4);
  CHECK(draw() == std::pair{Fill({10, 20, 30, 255}), uint64_t{8 + 48}});  // with the quad
  // Written before marking began, and not marked: found by comparison, the byte that changed
  // alone (the alpha stays).
  std::memcpy(bytes + 4, second, 4);
  color->startMarkingWrites();
  CHECK(draw() == std::pair{Fill({40, 50, 60, 255}), uint64_t{3}});
  std::memcpy(bytes + 4, third, 4);
  color->didModifyRange(4, 3);
  CHECK(draw() == std::pair{Fill({70, 80, 90, 255}), uint64_t{3}});
  CHECK(draw() == std::pair{Fill({70, 80, 90, 255}), uint64_t{0}});
}

TEST_CASE("each command buffer's bytes are its own, longer or shorter than the last one's") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  REQUIRE(pipeline != nullptr);
  const float whole[12] = {-1, -1, 1, -1, -1, 1, -1, 1, 1, -1, 1, 1};
  const std::vector<uint8_t> filler(512, 7);
  const struct {
    size_t filler;  // bytes set before the draw's own, at an index the draw does not read
    std::vector<uint8_t> color;
  } frames[] = {
      {256, {255, 0, 0, 255}},
      {0, {0, 255, 0, 255}},
      {512, {255, 255, 0, 255}},
      {4, {0, 255, 255, 255}},
  };
  for (const auto& frame : frames) {
    CAPTURE(frame.filler);
    CHECK(scene.Draw([&](RenderCommandEncoder& e) {
      e.setRenderPipelineState(pipeline);
      if (frame.filler != 0) e.setFragmentBytes(filler.data(), frame.filler, 1);
      e.setVertexBytes(whole, sizeof whole, 0);
      e.setFragmentBytes(frame.color.data(), 4, 0);
      e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
    }) == Fill(frame.color));
  }
}

TEST_CASE("a draw that cannot run is refused, logged once per command buffer, and not run") {
  Scene scene;
  auto pipeline = scene.Pipeline("color");
  auto textured = scene.Pipeline("textured");
  const uint16_t indices[3] = {0, 1, 2};
  auto index_buffer = scene.device->newBufferWithBytes(indices, sizeof indices, 0);
  RenderPipelineDescriptor with_depth;
  with_depth.vertexFunction = scene.library->newFunctionWithName("vertex");
  with_depth.fragmentFunction = scene.library->newFunctionWithName("color");
  with_depth.colorAttachments[0].pixelFormat = PixelFormat::kRGBA8Unorm;
  with_depth.depthAttachmentPixelFormat = PixelFormat::kDepth32Float;
  auto depth_pipeline = scene.device->newRenderPipelineStateWithDescriptor(with_depth, nullptr);
  REQUIRE(depth_pipeline != nullptr);
  struct Case {
    const char* name;
    std::function<void(RenderCommandEncoder&)> encode;
  };
  const Case cases[] = {
      {"no pipeline",
       [&](RenderCommandEncoder& e) {
         e.setVertexBuffer(scene.quad, 0, 0);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
      {"no vertex buffer",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(pipeline);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
      {"no fragment buffer",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(pipeline);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
      {"an offset moved past the buffer",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(pipeline);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.setVertexBufferOffset(52, 0);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
      {"no texture",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(textured);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
      {"indices past the index buffer",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(pipeline);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawIndexedPrimitives(PrimitiveType::kTriangle, 3, IndexType::kUInt16, index_buffer, 2,
                                 1);
       }},
      {"counts past 32 bits",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(pipeline);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, uint64_t{1} << 31, 6, 1);
       }},
      {"a pipeline for a depth attachment the pass lacks",
       [&](RenderCommandEncoder& e) {
         e.setRenderPipelineState(depth_pipeline);
         e.setVertexBuffer(scene.quad, 0, 0);
         e.setFragmentBytes(kRed, 4, 0);
         e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    oslog::ScopedCapture log;
    CHECK(scene.Draw([&](RenderCommandEncoder& e) {
      c.encode(e);
      c.encode(e);
    }) == kBlue);
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].rfind("Metal draw refused: ", 0) == 0, log.messages());
  }
}

// The scene with a depth-stencil texture for its target, and the colour pipeline drawing with
// it. The quad lies at depth 0.5.
struct DepthScene : Scene {
  DepthScene() {
    RenderPipelineDescriptor d;
    d.vertexFunction = library->newFunctionWithName("vertex");
    d.fragmentFunction = library->newFunctionWithName("color");
    d.colorAttachments[0].pixelFormat = PixelFormat::kRGBA8Unorm;
    d.depthAttachmentPixelFormat = PixelFormat::kDepth32FloatStencil8;
    d.stencilAttachmentPixelFormat = PixelFormat::kDepth32FloatStencil8;
    pipeline = device->newRenderPipelineStateWithDescriptor(d, nullptr);
    REQUIRE(pipeline != nullptr);
    auto descriptor =
        TextureDescriptor::texture2DDescriptor(PixelFormat::kDepth32FloatStencil8, 4, 4, false);
    descriptor.usage = kTextureUsageRenderTarget;
    depth = device->newTextureWithDescriptor(descriptor);
  }

  std::shared_ptr<DepthStencilState> State(CompareFunction depth_function,
                                           std::optional<CompareFunction> stencil_function = {}) {
    DepthStencilDescriptor d;
    d.depthCompareFunction = depth_function;
    if (stencil_function.has_value()) {
      StencilDescriptor stencil;
      stencil.stencilCompareFunction = *stencil_function;
      d.frontFaceStencil = stencil;
      d.backFaceStencil = stencil;
    }
    return device->newDepthStencilStateWithDescriptor(d);
  }

  // A pass over the target (its colour cleared to blue when `first`, else loaded) and the
  // depth-stencil texture, loaded or cleared to `clear_depth` and `clear_stencil`.
  RenderPassDescriptor Pass(bool first, LoadAction depth_load, double clear_depth,
                            uint32_t clear_stencil) {
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = first ? LoadAction::kClear : LoadAction::kLoad;
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    pass.depthAttachment.texture = depth;
    pass.depthAttachment.loadAction = depth_load;
    pass.depthAttachment.clearDepth = clear_depth;
    pass.stencilAttachment.texture = depth;
    pass.stencilAttachment.loadAction = depth_load;
    pass.stencilAttachment.clearStencil = clear_stencil;
    return pass;
  }

  // Draws the quad in `color` with `state`, the stencil reference 7.
  void DrawQuad(RenderCommandEncoder& e, const std::shared_ptr<DepthStencilState>& state,
                const uint8_t* color) {
    e.setRenderPipelineState(pipeline);
    e.setVertexBuffer(quad, 0, 0);
    e.setDepthStencilState(state);
    e.setStencilFrontReferenceValue(7, 7);
    e.setFragmentBytes(color, 4, 0);
    e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
  }

  std::shared_ptr<RenderPipelineState> pipeline;
  std::shared_ptr<Texture> depth;
};

const uint8_t kGreen[4] = {0, 255, 0, 255};

TEST_CASE("a depth test that always passes and writes nothing lets every draw through") {
  DepthScene scene;
  const auto always = scene.State(CompareFunction::kAlways);
  const auto less = scene.State(CompareFunction::kLess);
  const auto greater = scene.State(CompareFunction::kGreater);
  struct Draw {
    std::shared_ptr<DepthStencilState> state;
    const uint8_t* color;
  };
  // Over a depth cleared to 0.25 a less test fails everywhere.
  const struct {
    const char* name;
    std::vector<Draw> draws;
    std::vector<uint8_t> seen;
  } cases[] = {
      {"less", {{less, kRed}}, kBlue},
      {"always", {{always, kRed}}, Fill({255, 0, 0, 255})},
      {"greater", {{greater, kRed}}, Fill({255, 0, 0, 255})},
      // The test goes back on for the second draw.
      {"always, then less", {{always, kRed}, {less, kGreen}}, Fill({255, 0, 0, 255})},
      {"less, then always", {{less, kRed}, {always, kGreen}}, Fill({0, 255, 0, 255})},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto command_buffer = scene.queue->commandBuffer();
    auto encoder = command_buffer->renderCommandEncoderWithDescriptor(
        scene.Pass(true, LoadAction::kClear, 0.25, 0));
    for (const Draw& draw : c.draws) scene.DrawQuad(*encoder, draw.state, draw.color);
    encoder->endEncoding();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    CHECK(scene.Pixels() == c.seen);
  }
}

TEST_CASE("a depth or stencil clear reaches the first draw that uses it, in a later pass too") {
  DepthScene scene;
  const auto none = scene.State(CompareFunction::kAlways);
  const auto less = scene.State(CompareFunction::kLess);
  const auto stencil = scene.State(CompareFunction::kAlways, CompareFunction::kEqual);
  struct Pass {
    LoadAction load;  // of depth and stencil
    double clear_depth;
    uint32_t clear_stencil;
    std::shared_ptr<DepthStencilState> state;
    const uint8_t* color;
  };
  // The stencil test passes where the stencil is 7. Each case's passes draw in turn into one
  // command buffer.
  const struct {
    const char* name;
    std::vector<Pass> passes;
    std::vector<uint8_t> seen;
  } cases[] = {
      {"depth cleared in a pass that tests it",
       {{LoadAction::kClear, 0.9, 0, less, kGreen}},
       Fill({0, 255, 0, 255})},
      {"depth cleared in a pass that does not use it, tested in the next",
       {{LoadAction::kClear, 0.25, 0, less, kRed},
        {LoadAction::kClear, 0.9, 0, none, kRed},
        {LoadAction::kLoad, 0, 0, less, kGreen}},
       Fill({0, 255, 0, 255})},
      {"depth cleared twice, tested after the second",
       {{LoadAction::kClear, 0.9, 0, none, kRed},
        {LoadAction::kClear, 0.25, 0, none, kRed},
        {LoadAction::kLoad, 0, 0, less, kGreen}},
       Fill({255, 0, 0, 255})},
      {"stencil cleared in a pass that does not use it, tested in the next",
       {{LoadAction::kClear, 1, 0, stencil, kRed},
        {LoadAction::kClear, 1, 7, none, kRed},
        {LoadAction::kLoad, 1, 0, stencil, kGreen}},
       Fill({0, 255, 0, 255})},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    auto command_buffer = scene.queue->commandBuffer();
    for (size_t i = 0; i < c.passes.size(); ++i) {
      const Pass& p = c.passes[i];
      auto encoder = command_buffer->renderCommandEncoderWithDescriptor(
          scene.Pass(i == 0, p.load, p.clear_depth, p.clear_stencil));
      scene.DrawQuad(*encoder, p.state, p.color);
      encoder->endEncoding();
    }
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    CHECK(scene.Pixels() == c.seen);
  }
}

TEST_CASE("a function that reads a storage block gives no pipeline") {
  Scene scene;
  constexpr char kStorage[] = R"(#version 320 es
precision highp float;
layout(std430, binding = 16) readonly buffer C { uint c[]; };
out vec4 color;
void main() { color = unpackUnorm4x8(c[0]); }
)";
  auto library = Library::Parse(scene.device,
                                "KVTShaders library 1\n" + Entry("vertex", "vertex", kVertex) +
                                    Entry("storage", "fragment", kStorage),
                                nullptr);
  REQUIRE(library != nullptr);
  oslog::ScopedCapture log;
  RenderPipelineDescriptor d;
  d.label = "storage";
  d.vertexFunction = library->newFunctionWithName("vertex");
  d.fragmentFunction = library->newFunctionWithName("storage");
  d.colorAttachments[0].pixelFormat = PixelFormat::kRGBA8Unorm;
  std::optional<foundation::Error> error;
  CHECK(scene.device->newRenderPipelineStateWithDescriptor(d, &error) == nullptr);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("\"storage\" does not build: a storage block") !=
                    std::string::npos,
                log.messages());
}

TEST_CASE("functions that do not build give no pipeline, an error and the compiler's words") {
  Scene scene;
  oslog::ScopedCapture log;
  RenderPipelineDescriptor d;
  d.label = "broken";
  d.vertexFunction = scene.library->newFunctionWithName("vertex");
  d.fragmentFunction = scene.library->newFunctionWithName("broken");
  std::optional<foundation::Error> error;
  CHECK(scene.device->newRenderPipelineStateWithDescriptor(d, &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->domain() == kPipelineErrorDomain);
  CHECK(error->code() == kPipelineErrorCompile);
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("\"broken\" does not build: fragment function: ") !=
                    std::string::npos,
                log.messages());
  // Stages swapped: refused before building.
  d.vertexFunction = scene.library->newFunctionWithName("color");
  CHECK(scene.device->newRenderPipelineStateWithDescriptor(d, &error) == nullptr);
  CHECK(error->code() == kPipelineErrorInvalid);
}

TEST_CASE("pixel formats kept in another GL form read back as written and sample as their own") {
  Scene scene;
  struct Case {
    PixelFormat format;
    std::vector<uint8_t> texel;  // as written
    std::vector<uint8_t> seen;   // RGBA as a function samples it
  };
  const Case cases[] = {
      {PixelFormat::kRGBA8Unorm, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {PixelFormat::kBGRA8Unorm, {10, 20, 30, 40}, {30, 20, 10, 40}},
      {PixelFormat::kA8Unorm, {77}, {0, 0, 0, 77}},
      {PixelFormat::kR8Unorm, {77}, {77, 0, 0, 255}},
      {PixelFormat::kRG8Unorm, {77, 88}, {77, 88, 0, 255}},
  };
  auto pipeline = scene.Pipeline("textured");
  for (const Case& c : cases) {
    CAPTURE(static_cast<int>(c.format));
    auto texture = scene.device->newTextureWithDescriptor(
        TextureDescriptor::texture2DDescriptor(c.format, 2, 2, false));
    REQUIRE(texture != nullptr);
    std::vector<uint8_t> texels;
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), c.texel.begin(), c.texel.end());
    const uint64_t row = 2 * c.texel.size();
    REQUIRE(texture->replaceRegion(Region::Make2D(0, 0, 2, 2), 0, 0, texels.data(), texels.size(),
                                   row, 0));
    std::vector<uint8_t> back(texels.size());
    REQUIRE(texture->getBytes(back.data(), back.size(), row, 0, Region::Make2D(0, 0, 2, 2), 0, 0));
    CHECK(back == texels);
    CHECK(scene.Draw([&](RenderCommandEncoder& e) {
      e.setRenderPipelineState(pipeline);
      e.setVertexBuffer(scene.quad, 0, 0);
      e.setFragmentTexture(texture, 0);
      e.drawPrimitives(PrimitiveType::kTriangle, 0, 6, 1);
    }) == Fill(c.seen));
  }
}

TEST_CASE("a layer on the executing device shows what was drawn into its drawable") {
  Scene scene;
  auto layer = Layer::create();
  layer->setDevice(scene.device);
  layer->setDrawableSize({3, 2});
  auto drawable = layer->nextDrawable();
  REQUIRE(drawable != nullptr);
  CHECK(drawable->texture()->pixelFormat() == PixelFormat::kBGRA8Unorm);
  RenderPassDescriptor pass;
  pass.colorAttachments[0].texture = drawable->texture();
  pass.colorAttachments[0].loadAction = LoadAction::kClear;
  pass.colorAttachments[0].clearColor = {1, 0.5, 0, 1};
  auto command_buffer = scene.queue->commandBuffer();
  command_buffer->renderCommandEncoderWithDescriptor(pass)->endEncoding();
  bool presented = false;
  drawable->addPresentedHandler([&](const Drawable&) { presented = true; });
  command_buffer->presentDrawable(drawable);
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  CHECK(presented);
  const LayerFrame frame = layer->lastPresentedFrame();
  CHECK((frame.width == 3 && frame.height == 2));
  std::vector<uint8_t> expected;
  for (int i = 0; i < 6; ++i) expected.insert(expected.end(), {255, 128, 0, 255});
  CHECK(frame.rgba == expected);
}

TEST_CASE("each frame a layer shows is its own drawable's, at its own size") {
  Scene scene;
  auto layer = Layer::create();
  layer->setDevice(scene.device);
  struct Present {
    PixelSize size;
    ClearColor color;
    std::vector<uint8_t> rgba;  // of each pixel, as shown
  };
  // Larger, then smaller, then larger again: each frame is read into storage a previous one
  // left.
  const Present presents[] = {{{3, 2}, {1, 0.5, 0, 1}, {255, 128, 0, 255}},
                              {{2, 1}, {0, 0, 1, 1}, {0, 0, 255, 255}},
                              {{4, 3}, {0, 1, 0, 1}, {0, 255, 0, 255}}};
  for (const Present& p : presents) {
    layer->setDrawableSize(p.size);
    auto drawable = layer->nextDrawable();
    REQUIRE(drawable != nullptr);
    RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = LoadAction::kClear;
    pass.colorAttachments[0].clearColor = p.color;
    auto command_buffer = scene.queue->commandBuffer();
    command_buffer->renderCommandEncoderWithDescriptor(pass)->endEncoding();
    command_buffer->presentDrawable(drawable);
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    const LayerFrame frame = layer->lastPresentedFrame();
    CHECK((frame.width == p.size.width && frame.height == p.size.height));
    std::vector<uint8_t> expected;
    for (int64_t i = 0; i < int64_t{p.size.width} * p.size.height; ++i) {
      expected.insert(expected.end(), p.rgba.begin(), p.rgba.end());
    }
    CHECK(frame.rgba == expected);
  }
}

}  // namespace
}  // namespace platform::metal

namespace platform::metal {
namespace {

// A host may end the process while its first map view is still being made: the first device is
// then asked for after the exit hook has ended the driver calls. There is none, and the ending
// says nothing on standard error.
constexpr char kDeviceAfterDriversEnd[] =
    "a first device asked for once the driver calls have ended is none, and says nothing";
TEST_CASE(kDeviceAfterDriversEnd) {
  const auto child = kvt_testing::RunInNewProcess(kDeviceAfterDriversEnd, [] {
    // The display registers the step that ends the driver calls; this one runs after it.
    REQUIRE(gles::SharedDisplay() != nullptr);
    foundation::AtProcessExit(foundation::ExitStage::kDrivers, [] {
      const char* said = ExecutingDevice::Shared() == nullptr ? "none" : "a device";
      (void)!::write(1, said, std::strlen(said));
    });
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(child.out.substr(0, child.out.find("[doctest]")) == "none");
  CHECK(child.err.empty());
}

}  // namespace
}  // namespace platform::metal
