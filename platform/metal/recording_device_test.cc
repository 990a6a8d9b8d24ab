/*
 * Drives the encoders, textures, drawables and layer through a recording device and checks the
 * command list, the bytes and the log they leave. Encoding gives the render tests an open encoder,
 * and Names reduces a command list to call names for comparison. Refusal tests run a table of
 * cases, each expecting no new command or pixel and a fixed number of log messages. The later
 * tests follow a drawable from the layer's pool through presentation to the frame and back into
 * the pool.
 */
#include "platform/metal/blit_command_encoder.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/drawable.h"
#include "platform/metal/layer.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"
#include "platform/quartzcore/transaction.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform::metal {
namespace {

// Drops the values and keeps order and kind, so a test compares the whole sequence at once and
// checks arguments by index.
std::vector<std::string> Names(std::span<const Command> commands) {
  std::vector<std::string> names;
  for (const Command& command : commands) names.emplace_back(CommandName(command.kind));
  return names;
}

// Members are initialised in the order they are declared, so device has to stay ahead of those
// made from it. The encoder is already open, which is why a fresh fixture's command list starts
// with one "renderCommandEncoder". The 64-byte buffer sets the limit that the out-of-range offsets
// below are measured against.
struct Encoding {
  std::shared_ptr<RecordingDevice> device = RecordingDevice::create();
  std::shared_ptr<CommandBuffer> command_buffer = device->newCommandQueue()->commandBuffer();
  std::shared_ptr<RenderCommandEncoder> encoder =
      command_buffer->renderCommandEncoderWithDescriptor(RenderPassDescriptor{});
  std::shared_ptr<Buffer> buffer = device->newBufferWithLength(64, 0);
};

TEST_CASE("an encoder records its calls in order, with their values") {
  Encoding e;
  // The source is the single byte "x", which is not a shader. That is enough because this device
  // makes pipelines without compiling.
  auto library =
      Library::Parse(e.device, "KVTShaders library 1\nfunction v vertex 1\nx\n", nullptr);
  RenderPipelineDescriptor descriptor;
  descriptor.vertexFunction = library->newFunctionWithName("v");
  auto pipeline = e.device->newRenderPipelineStateWithDescriptor(descriptor, nullptr);
  REQUIRE(pipeline != nullptr);
  // The remaining 13 floats are zero, so the array is 64 bytes of known content.
  const float matrix[16] = {1, 2, 3};
  e.encoder->setRenderPipelineState(pipeline);
  e.encoder->setVertexBuffer(e.buffer, 16, 0);
  e.encoder->setVertexBufferOffset(32, 0);
  e.encoder->setVertexBytes(matrix, sizeof matrix, 1);
  e.encoder->setFragmentBytes(matrix, 4, 0);
  e.encoder->setCullMode(CullMode::kBack);
  e.encoder->setDepthBias(1, 2, 3);
  e.encoder->setStencilFrontReferenceValue(5, 6);
  e.encoder->drawPrimitives(PrimitiveType::kTriangleStrip, 2, 4, 1);
  e.encoder->drawIndexedPrimitives(PrimitiveType::kTriangle, 6, IndexType::kUInt16, e.buffer, 20,
                                   3);
  e.encoder->endEncoding();

  const std::span<const Command> c = e.encoder->commands();
  CHECK(Names(c) == std::vector<std::string>{
                        "renderCommandEncoder", "setRenderPipelineState", "setVertexBuffer",
                        "setVertexBufferOffset", "setVertexBytes", "setFragmentBytes",
                        "setCullMode", "setDepthBias", "setStencilFrontReferenceValue",
                        "drawPrimitives", "drawIndexedPrimitives", "endEncoding"});
  // Index 0 is the opening of the encoder, so the first call made above sits at 1 and the last at
  // 11.
  CHECK(c[1].object == pipeline);
  CHECK((c[2].object == e.buffer && c[2].a == 16 && c[2].index == 0));
  CHECK(c[3].a == 32);
  // Inline bytes are kept by the command buffer, not in the command: a is where they start and b
  // how many there are.
  const std::span<const uint8_t> bytes = e.command_buffer->bytes(c[4].a, c[4].b);
  REQUIRE(bytes.size() == sizeof matrix);
  CHECK(std::memcmp(bytes.data(), matrix, sizeof matrix) == 0);
  // The fragment bytes follow another block in the same storage, and their start must still be a
  // multiple of 4.
  CHECK((c[4].index == 1 && c[5].b == 4 && c[5].a % 4 == 0));
  CHECK(c[6].a == static_cast<uint64_t>(CullMode::kBack));
  CHECK((c[7].f[0] == 1 && c[7].f[1] == 2 && c[7].f[2] == 3));
  CHECK((c[8].a == 5 && c[8].b == 6));
  // For a plain draw b, c and d hold the start, the count and the instances.
  CHECK((c[9].b == 2 && c[9].c == 4 && c[9].d == 1));
  // For an indexed draw b is the index count, c the byte offset into the index buffer and d the
  // instances. Six 2-byte indices from offset 20 end at 32, inside the 64-byte buffer.
  CHECK((c[10].b == 6 && c[10].c == 20 && c[10].d == 3 && c[10].object == e.buffer));
}

TEST_CASE("calls out of range are logged and not recorded") {
  auto other = RecordingDevice::create();
  // Longer than the 4,097 bytes one case asks for, so the refusal comes from the size limit and
  // the pointer stays good for the whole length.
  const uint8_t bytes[4100] = {};
  struct Case {
    const char* name;
    std::function<void(Encoding&)> call;
  };
  // Each call is wrong in one way. Offset 68, for instance, is a multiple of 4 but past the
  // 64-byte buffer, and an index offset of 2 leaves room for three 4-byte indices but splits one.
  const Case cases[] = {
      {"buffer index 16", [](Encoding& e) { e.encoder->setVertexBuffer(e.buffer, 0, 16); }},
      {"offset not a multiple of 4",
       [](Encoding& e) { e.encoder->setVertexBuffer(e.buffer, 2, 0); }},
      {"offset past the buffer",
       [](Encoding& e) { e.encoder->setFragmentBuffer(e.buffer, 68, 0); }},
      {"offset alone not a multiple of 4",
       [](Encoding& e) { e.encoder->setVertexBufferOffset(6, 0); }},
      {"4,097 bytes", [&](Encoding& e) { e.encoder->setVertexBytes(bytes, 4097, 1); }},
      {"no bytes", [&](Encoding& e) { e.encoder->setFragmentBytes(bytes, 0, 1); }},
      {"a buffer of another device",
       [&](Encoding& e) { e.encoder->setVertexBuffer(other->newBufferWithLength(4, 0), 0, 0); }},
      {"a texture of another device",
       [&](Encoding& e) {
         // The texture is valid on its own device, so its owner is the reason for the refusal.
         e.encoder->setFragmentTexture(
             other->newTextureWithDescriptor(
                 TextureDescriptor::texture2DDescriptor(PixelFormat::kRGBA8Unorm, 1, 1, false)),
             0);
       }},
      {"texture index 16", [](Encoding& e) { e.encoder->setVertexTexture(nullptr, 16); }},
      {"no pipeline", [](Encoding& e) { e.encoder->setRenderPipelineState(nullptr); }},
      {"no depth-stencil state", [](Encoding& e) { e.encoder->setDepthStencilState(nullptr); }},
      {"an unknown cull mode", [](Encoding& e) { e.encoder->setCullMode(CullMode{3}); }},
      {"an unknown primitive",
       [](Encoding& e) { e.encoder->drawPrimitives(PrimitiveType{5}, 0, 3, 1); }},
      {"no index buffer",
       [](Encoding& e) {
         e.encoder->drawIndexedPrimitives(PrimitiveType::kTriangle, 3, IndexType::kUInt16, nullptr,
                                          0, 1);
       }},
      {"an index offset between indices",
       [](Encoding& e) {
         e.encoder->drawIndexedPrimitives(PrimitiveType::kTriangle, 3, IndexType::kUInt32, e.buffer,
                                          2, 1);
       }},
      {"a call after endEncoding",
       [](Encoding& e) {
         e.encoder->endEncoding();
         e.encoder->setCullMode(CullMode::kFront);
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh fixture per case keeps one call's effects out of the next. It is made before the
    // capture, so messages from setting up are not counted.
    Encoding e;
    oslog::ScopedCapture log;
    c.call(e);
    std::vector<std::string> names = Names(e.command_buffer->commands());
    // The case that calls after endEncoding leaves that command behind legitimately, so it is
    // taken off before the common comparison.
    if (!names.empty() && names.back() == "endEncoding") names.pop_back();
    CHECK(names == std::vector<std::string>{"renderCommandEncoder"});
    CHECK_MESSAGE(log.messages().size() == 1, log.messages());
  }
}

TEST_CASE("draws of nothing record nothing; one encoder at a time; one commit") {
  Encoding e;
  e.encoder->drawPrimitives(PrimitiveType::kTriangle, 0, 0, 1);
  e.encoder->drawPrimitives(PrimitiveType::kTriangle, 0, 3, 0);
  // The capture starts after the two empty draws. The two messages counted at the end come from
  // asking for a second encoder while the first is open and from committing twice.
  oslog::ScopedCapture log;
  CHECK(e.command_buffer->renderCommandEncoderWithDescriptor({}) == nullptr);
  e.encoder->endEncoding();
  auto second = e.command_buffer->renderCommandEncoderWithDescriptor({});
  CHECK(second != nullptr);
  // Commit ends it.
  e.command_buffer->commit();
  // The test did not end this encoder itself, so the last "endEncoding" in the list below comes
  // from commit.
  CHECK(second->isEnded());
  CHECK(e.command_buffer->status() == CommandBufferStatus::kCompleted);
  e.command_buffer->commit();
  CHECK(Names(e.command_buffer->commands()) ==
        std::vector<std::string>{"renderCommandEncoder", "endEncoding", "renderCommandEncoder",
                                 "endEncoding"});
  CHECK_MESSAGE(log.messages().size() == 2, log.messages());
}

TEST_CASE("a blit encoder copies the bytes at once and records the copy; bad copies are refused") {
  auto device = RecordingDevice::create();
  auto other = RecordingDevice::create();
  auto source = device->newBufferWithLength(16, 0);
  auto destination = device->newBufferWithLength(16, 0);
  REQUIRE((source != nullptr && destination != nullptr));
  // Values 1 to 16 make a byte's origin readable from its value and keep copied bytes distinct
  // from the zeros the destination starts with.
  for (uint8_t i = 0; i < 16; ++i) static_cast<uint8_t*>(source->contents())[i] = i + 1;
  {
    auto command_buffer = device->newCommandQueue()->commandBuffer();
    auto blit = command_buffer->blitCommandEncoder();
    REQUIRE(blit != nullptr);
    // No render encoder while the copies are being encoded.
    {
      oslog::ScopedCapture log;
      CHECK(command_buffer->renderCommandEncoderWithDescriptor({}) == nullptr);
      CHECK(log.messages().size() == 1);
    }
    blit->copyFromBuffer(source, 2, destination, 10, 6);
    // A copy of no bytes within both buffers is accepted silently and leaves no command, so the
    // list below holds one copy, not two.
    blit->copyFromBuffer(source, 0, destination, 0, 0);
    blit->endEncoding();
    // Six bytes from offset 2 are 3 to 8, and they land at offsets 10 to 15. They are checked
    // before commit because the copy happens while encoding.
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 5, 6, 7, 8};
    const auto* copied = static_cast<const uint8_t*>(destination->contents());
    CHECK(std::vector<uint8_t>(copied, copied + 16) == expected);
    const std::vector<Command>& c = command_buffer->commands();
    // Unlike a render encoder, a blit encoder adds no command when it is opened.
    CHECK(Names(c) == std::vector<std::string>{"copyFromBuffer", "endEncoding"});
    CHECK((c[0].object == source && c[0].destination == destination && c[0].a == 2 &&
           c[0].b == 10 && c[0].c == 6));
    command_buffer->commit();
    CHECK(command_buffer->status() == CommandBufferStatus::kCompleted);
  }
  struct Case {
    const char* name;
    std::function<void(BlitCommandEncoder&)> call;
  };
  // The ranges sit just past their limits: 12 + 5 is 17 of 16 bytes, and offset 17 is refused even
  // for a size of 0. In the wrapping case 8 + UINT64_MAX comes round to 7, which would pass a
  // check made on the plain sum. Ranges 0 to 8 and 4 to 12 share four bytes.
  const Case cases[] = {
      {"a source range past its buffer",
       [&](BlitCommandEncoder& b) { b.copyFromBuffer(source, 12, destination, 0, 5); }},
      {"a destination range past its buffer",
       [&](BlitCommandEncoder& b) { b.copyFromBuffer(source, 0, destination, 17, 0); }},
      {"a size that wraps round",
       [&](BlitCommandEncoder& b) { b.copyFromBuffer(source, 8, destination, 8, UINT64_MAX); }},
      {"ranges that overlap in one buffer",
       [&](BlitCommandEncoder& b) { b.copyFromBuffer(source, 0, source, 4, 8); }},
      {"no source",
       [&](BlitCommandEncoder& b) { b.copyFromBuffer(nullptr, 0, destination, 0, 4); }},
      {"a buffer of another device",
       [&](BlitCommandEncoder& b) {
         b.copyFromBuffer(source, 0, other->newBufferWithLength(16, 0), 0, 4);
       }},
      {"a copy after endEncoding",
       [&](BlitCommandEncoder& b) {
         b.endEncoding();
         b.copyFromBuffer(source, 0, destination, 0, 4);
       }},
  };
  // A snapshot taken after the good copy, so the comparison in the loop also catches a refused
  // copy that moved bytes before failing.
  const std::vector<uint8_t> before(static_cast<const uint8_t*>(destination->contents()),
                                    static_cast<const uint8_t*>(destination->contents()) + 16);
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto command_buffer = device->newCommandQueue()->commandBuffer();
    auto blit = command_buffer->blitCommandEncoder();
    REQUIRE(blit != nullptr);
    oslog::ScopedCapture log;
    c.call(*blit);
    std::vector<std::string> names = Names(command_buffer->commands());
    if (!names.empty() && names.back() == "endEncoding") names.pop_back();
    CHECK(names.empty());
    CHECK_MESSAGE(log.messages().size() == 1, log.messages());
    const auto* held = static_cast<const uint8_t*>(destination->contents());
    CHECK(std::vector<uint8_t>(held, held + 16) == before);
  }
}

TEST_CASE("texture copies that would leave the caller's bytes or the level are refused") {
  auto device = RecordingDevice::create();
  auto descriptor = TextureDescriptor::texture2DDescriptor(PixelFormat::kRGBA8Unorm, 4, 4, true);
  auto texture = device->newTextureWithDescriptor(descriptor);
  REQUIRE(texture != nullptr);
  // A 4 x 4 texture has levels of 4 x 4, 2 x 2 and 1 x 1.
  CHECK(texture->mipmapLevelCount() == 3);
  std::vector<uint8_t> pixels(64);
  // No byte is zero, so stored pixels cannot be mistaken for an unwritten image.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  REQUIRE(texture->replaceRegion(Region::Make2D(0, 0, 4, 4), 0, 0, pixels.data(), pixels.size(), 16,
                                 0));

  // A memoryless texture has to be a render target, so usage changes with the storage mode;
  // otherwise making it would fail before the copy is tried.
  descriptor.storageMode = StorageMode::kMemoryless;
  descriptor.mipmapLevelCount = 1;
  descriptor.usage = kTextureUsageRenderTarget;
  auto memoryless = device->newTextureWithDescriptor(descriptor);
  auto depth = device->newTextureWithDescriptor(
      TextureDescriptor::texture2DDescriptor(PixelFormat::kDepth32Float, 4, 4, false));
  struct Case {
    const char* name;
    std::shared_ptr<Texture> texture;
    Region region;
    uint64_t level, slice, length, bytes_per_row;
  };
  // Two cases guard against wrapping sums. An origin of UINT64_MAX plus a width of 2 comes to 1,
  // and three rows UINT64_MAX / 2 apart need 2^64 - 2 + 4 bytes, which comes to 2; both would look
  // small enough. The 63-byte case is one short of 3 * 16 + 16.
  const Case cases[] = {
      {"past the right edge", texture, Region::Make2D(1, 0, 4, 1), 0, 0, 64, 16},
      {"past the bottom", texture, Region::Make2D(0, 3, 1, 2), 0, 0, 64, 16},
      {"an origin far outside", texture, Region::Make2D(UINT64_MAX, 0, 2, 1), 0, 0, 64, 16},
      {"past level 1's 2 x 2", texture, Region::Make2D(0, 0, 3, 1), 1, 0, 64, 16},
      {"level 3", texture, Region::Make2D(0, 0, 1, 1), 3, 0, 64, 16},
      {"slice 1", texture, Region::Make2D(0, 0, 1, 1), 0, 1, 64, 16},
      {"two images deep", texture, {{0, 0, 0}, {1, 1, 2}}, 0, 0, 64, 16},
      {"rows shorter than the region", texture, Region::Make2D(0, 0, 4, 4), 0, 0, 64, 12},
      {"bytes shorter than the rows", texture, Region::Make2D(0, 0, 4, 4), 0, 0, 63, 16},
      {"rows apart past any length", texture, Region::Make2D(0, 0, 1, 3), 0, 0, 64, UINT64_MAX / 2},
      {"a memoryless texture", memoryless, Region::Make2D(0, 0, 1, 1), 0, 0, 64, 16},
      {"a depth texture", depth, Region::Make2D(0, 0, 1, 1), 0, 0, 64, 16},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    REQUIRE(c.texture != nullptr);
    oslog::ScopedCapture log;
    std::vector<uint8_t> bytes(c.length, 0xEE);
    CHECK_FALSE(c.texture->replaceRegion(c.region, c.level, c.slice, bytes.data(), c.length,
                                         c.bytes_per_row, 0));
    CHECK_FALSE(c.texture->getBytes(bytes.data(), c.length, c.bytes_per_row, 0, c.region, c.level,
                                    c.slice));
    // The fill value shows that the refused read wrote nothing into the caller's bytes, not even
    // zeros.
    CHECK(bytes == std::vector<uint8_t>(c.length, 0xEE));
    // One message for the write and one for the read.
    CHECK_MESSAGE(log.messages().size() == 2, log.messages());
  }
  std::vector<uint8_t> read(64);
  // After the refused writes the level still holds what was first put there.
  REQUIRE(texture->getBytes(read.data(), read.size(), 16, 0, Region::Make2D(0, 0, 4, 4), 0, 0));
  CHECK(read == pixels);

  // A region at an offset, from rows 12 bytes apart, into rows 8 bytes apart.
  const uint8_t patch[20] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16};
  // The last row needs no padding after it: 12 + 8 = 20 bytes are enough for two rows of 8 bytes
  // set 12 apart.
  REQUIRE(texture->replaceRegion(Region::Make2D(2, 1, 2, 2), 0, 0, patch, sizeof patch, 12, 0));
  uint8_t back[16] = {};
  REQUIRE(texture->getBytes(back, sizeof back, 8, 0, Region::Make2D(2, 1, 2, 2), 0, 0));
  const uint8_t expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  CHECK(std::memcmp(back, expected, sizeof back) == 0);
  REQUIRE(texture->getBytes(back, 4, 4, 0, Region::Make2D(1, 1, 1, 1), 0, 0));
  // Pixel (1, 1) is the sixth of the level, 1 * 4 + 1 = 5, so it starts at byte 20. It lies just
  // left of the patch and must be unchanged.
  CHECK(back[0] == pixels[20]);
}

TEST_CASE("devices refuse textures and buffers they cannot make") {
  auto device = RecordingDevice::create();
  auto base = TextureDescriptor::texture2DDescriptor(PixelFormat::kRGBA8Unorm, 8, 8, false);
  struct Case {
    const char* name;
    std::function<void(TextureDescriptor&)> change;
  };
  // An 8 x 8 texture has four levels (8, 4, 2, 1), so five is one too many. The other limits are
  // also passed by one where they are numeric, with the rest of the descriptor small enough not to
  // matter.
  const Case cases[] = {
      {"an unknown format", [](TextureDescriptor& d) { d.pixelFormat = PixelFormat{71}; }},
      {"no width", [](TextureDescriptor& d) { d.width = 0; }},
      {"16,385 high", [](TextureDescriptor& d) { d.height = 16385; }},
      {"a depth of 2", [](TextureDescriptor& d) { d.depth = 2; }},
      {"five levels for 8 x 8", [](TextureDescriptor& d) { d.mipmapLevelCount = 5; }},
      {"no levels", [](TextureDescriptor& d) { d.mipmapLevelCount = 0; }},
      {"a 2D texture of two slices", [](TextureDescriptor& d) { d.arrayLength = 2; }},
      {"an array of 2,049",
       [](TextureDescriptor& d) {
         // The type has to change along with the length, since a plain 2D texture is already
         // refused at two slices.
         d.textureType = TextureType::k2DArray;
         d.arrayLength = 2049;
       }},
      {"a cube", [](TextureDescriptor& d) { d.textureType = TextureType::kCube; }},
      {"memoryless but not drawn into",
       [](TextureDescriptor& d) { d.storageMode = StorageMode::kMemoryless; }},
      {"a mipmapped depth texture",
       [](TextureDescriptor& d) {
         d.pixelFormat = PixelFormat::kDepth32Float;
         d.mipmapLevelCount = 2;
       }},
      {"over a gigabyte",
       [](TextureDescriptor& d) {
         d.textureType = TextureType::k2DArray;
         // A slice is 4096 * 4096 * 4 bytes, or 64 MiB. Sixteen make exactly 1 GiB and the
         // seventeenth goes over, so the total is what is refused.
         d.width = d.height = 4096;
         d.arrayLength = 17;
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    TextureDescriptor descriptor = base;
    c.change(descriptor);
    oslog::ScopedCapture log;
    CHECK(device->newTextureWithDescriptor(descriptor) == nullptr);
    CHECK_MESSAGE(log.messages().size() == 1, log.messages());
  }
  // The unchanged descriptor works, which shows that the single change in each case caused its
  // refusal.
  CHECK(device->newTextureWithDescriptor(base) != nullptr);
  oslog::ScopedCapture log;
  CHECK(device->newBufferWithLength(Device::kMaxBufferLength + 1, 0) == nullptr);
  auto buffer = device->newBufferWithBytes("abcd", 4, 0);
  REQUIRE(buffer != nullptr);
  CHECK(std::memcmp(buffer->contents(), "abcd", 4) == 0);
  // The message belongs to the oversized buffer; the good one adds none.
  CHECK_MESSAGE(log.messages().size() == 1, log.messages());
}

TEST_CASE("a committed command buffer presents its drawables into the layer's frame") {
  auto device = RecordingDevice::create();
  auto layer = Layer::create();
  layer->setDevice(device);
  layer->setBounds({0, 0, 1, 1});
  layer->setContentsScale(2);
  // The drawable size follows from bounds times scale: 1 * 2 in both directions.
  CHECK((layer->drawableSize().width == 2 && layer->drawableSize().height == 2));
  auto drawable = layer->nextDrawable();
  REQUIRE(drawable != nullptr);
  const uint8_t bgra[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  REQUIRE(drawable->texture()->replaceRegion(Region::Make2D(0, 0, 2, 2), 0, 0, bgra, 16, 8, 0));
  std::vector<uint64_t> presented;
  drawable->addPresentedHandler([&](const Drawable& d) { presented.push_back(d.drawableID()); });
  auto command_buffer = device->newCommandQueue()->commandBuffer();
  command_buffer->presentDrawable(drawable);
  // presentDrawable records a command, and the frame appears once commit has run it.
  CHECK(layer->presentedFrameCount() == 0);
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  CHECK(presented == std::vector<uint64_t>{drawable->drawableID()});
  CHECK(drawable->presentedTime() > 0);
  const LayerFrame frame = layer->lastPresentedFrame();
  CHECK((frame.width == 2 && frame.height == 2));
  // The layer's texture holds blue first while the frame is RGBA, so the first and third byte of
  // each pixel change places: 1, 2, 3, 4 becomes 3, 2, 1, 4.
  CHECK(frame.rgba == std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16});
  // Presented once only.
  drawable->present();
  CHECK(layer->presentedFrameCount() == 1);
}

TEST_CASE("a layer that presents with transactions shows a drawable when its transaction commits") {
  using quartzcore::Transaction;
  auto device = RecordingDevice::create();
  auto layer = Layer::create();
  layer->setDevice(device);
  layer->setDrawableSize({1, 1});
  CHECK_FALSE(layer->presentsWithTransaction());
  layer->setPresentsWithTransaction(true);

  // The recording device has the pixels at once; the layer keeps them until the commit.
  Transaction::begin();
  auto drawable = layer->nextDrawable();
  REQUIRE(drawable != nullptr);
  drawable->present();
  // The drawable counts as presented from here on, although the layer has not yet taken its pixels
  // as a frame. The two are separate steps in this mode.
  CHECK(drawable->presentedTime() > 0);
  CHECK(layer->presentedFrameCount() == 0);
  Transaction::commit();
  CHECK(layer->presentedFrameCount() == 1);

  // Outside a transaction the implicit one carries it to the next flush.
  layer->nextDrawable()->present();
  CHECK(layer->presentedFrameCount() == 1);
  Transaction::flush();
  CHECK(layer->presentedFrameCount() == 2);

  // Command buffers present as before, and so does present() once the switch is off.
  auto command_buffer = device->newCommandQueue()->commandBuffer();
  command_buffer->presentDrawable(layer->nextDrawable());
  command_buffer->commit();
  command_buffer->waitUntilCompleted();
  // The frame counts without a flush, so a command buffer's present does not wait for a
  // transaction even with the switch on.
  CHECK(layer->presentedFrameCount() == 3);
  layer->setPresentsWithTransaction(false);
  Transaction::begin();
  layer->nextDrawable()->present();
  // The transaction is still open at this check, which shows that present() no longer waits for
  // it.
  CHECK(layer->presentedFrameCount() == 4);
  Transaction::commit();
}

TEST_CASE("a layer lends three drawables and waits, at most a second, for one to come back") {
  auto device = RecordingDevice::create();
  auto layer = Layer::create();
  layer->setDevice(device);
  layer->setDrawableSize({4, 4});
  std::vector<std::shared_ptr<Drawable>> out;
  // Holding the drawables in out is what keeps the pool empty, since a dropped one goes back.
  for (int i = 0; i < Layer::kMaximumDrawableCount; ++i) out.push_back(layer->nextDrawable());
  for (const auto& drawable : out) REQUIRE(drawable != nullptr);
  CHECK(out[0]->texture() != out[1]->texture());

  std::shared_ptr<Drawable> fourth;
  std::thread waiter([&] { fourth = layer->nextDrawable(); });
  // Gives the waiter time to block on the empty pool. Should it start late, it finds the returned
  // drawable at once and the checks still hold.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  out[1]->present();
  // The join must come before fourth is read, as the other thread writes it.
  waiter.join();
  REQUIRE(fourth != nullptr);
  // Presenting gave the texture back to the pool although out[1] itself is still held.
  CHECK(fourth->texture() == out[1]->texture());

  const auto start = std::chrono::steady_clock::now();
  oslog::ScopedCapture log;
  // out[0], out[2] and fourth now hold what the layer can lend, so this call waits out its full
  // time and gives null.
  CHECK(layer->nextDrawable() == nullptr);
  // Asks for 900 ms, a little under the second, to leave room for timer inaccuracy.
  CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(900));
  // A drawable dropped unpresented comes back too.
  out[0] = nullptr;
  CHECK(layer->nextDrawable() != nullptr);

  auto empty = Layer::create();
  empty->setDevice(device);
  // Neither bounds nor a drawable size was set on this layer, so it has a device but nothing to
  // lend.
  CHECK(empty->nextDrawable() == nullptr);
}

}  // namespace
}  // namespace platform::metal
