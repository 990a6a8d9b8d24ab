// A run's streams written in place: the buffer is the stream, with no CPU copy beside it, and a
// buffer that grows keeps what was written. A stream kept in copies sends what changed since the
// draw before: the copy written last is written again once its reader completed, and another one
// while a command buffer still reads it. A stream that fills its buffer moves to a larger one a
// few kilobytes a draw.

#include "platform/metal/command_buffer.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_run_streams.h"
#include "renderer/metal/shared_resources_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace kvtcore::renderer {
namespace metal_run_streams_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

TEST_CASE("a stream written in place keeps its bytes in its buffer alone, through growth") {
  const std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  const reffed_ptr<MetalRenderTarget> target(
      new MetalRenderTarget(
          nullptr, KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue()),
          resources, platform::metal::PixelFormat::kBGRA8Unorm,
          platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8, 16,
          16, 1.0f, 1.0f, nullptr, nullptr),
      kAdoptReference);
  auto pattern = [](size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
  };
  MetalRunStreams streams;
  // What the CPU side held before goes to the buffer, and the CPU side lets it go.
  streams.tables = pattern(300, 1);
  const std::vector<uint8_t> held = streams.tables;
  uint8_t* tables = streams.InPlace(*target, MetalRunStreams::kTableStream, 600);
  REQUIRE(tables != nullptr);
  CHECK(std::vector<uint8_t>(tables, tables + held.size()) == held);
  CHECK(streams.tables.empty());
  CHECK(streams.tables.capacity() == 0);

  uint8_t* vertices = streams.InPlace(*target, MetalRunStreams::kVertexStream, 1000);
  REQUIRE(vertices != nullptr);
  const std::vector<uint8_t> first = pattern(1000, 3);
  std::copy(first.begin(), first.end(), vertices);
  // The same room again: the same storage.
  CHECK(streams.InPlace(*target, MetalRunStreams::kVertexStream, 800) == vertices);
  // Past its room: a larger buffer that holds what was written.
  uint8_t* grown = streams.InPlace(*target, MetalRunStreams::kVertexStream, 5000);
  REQUIRE(grown != nullptr);
  CHECK(std::vector<uint8_t>(grown, grown + 800) ==
        std::vector<uint8_t>(first.begin(), first.begin() + 800));
  CHECK(streams.vertices.empty());

  // The index list likewise: its 32-bit indices go to the buffer, and the list lets them go.
  const std::vector<uint32_t> triangles = {0, 1, 2, 2, 1, 70000};
  streams.indices = triangles;
  const auto* indices = reinterpret_cast<const uint32_t*>(
      streams.InPlace(*target, MetalRunStreams::kIndexStream, triangles.size() * sizeof(uint32_t)));
  REQUIRE(indices != nullptr);
  CHECK(std::vector<uint32_t>(indices, indices + triangles.size()) == triangles);
  CHECK(streams.indices.capacity() == 0);
}

// A 16 x 16 target on the recording device, with its command buffer.
struct RecordingTarget {
  std::shared_ptr<KVTMetalSharedResources> resources =
      testing::CompletedSharedResources(platform::metal::SystemDeviceKind::kRecording);
  std::shared_ptr<KVTMetalCommandBuffer> command_buffer =
      KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue());
  reffed_ptr<MetalRenderTarget> target{
      new MetalRenderTarget(
          nullptr, command_buffer, resources, platform::metal::PixelFormat::kBGRA8Unorm,
          platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8, 16,
          16, 1.0f, 1.0f, nullptr, nullptr),
      kAdoptReference};
};

TEST_CASE("a stream kept in copies sends what changed since the draw before, and no copy that "
          "is read") {
  const RecordingTarget recording;
  const std::shared_ptr<KVTMetalCommandBuffer>& command_buffer = recording.command_buffer;
  const reffed_ptr<MetalRenderTarget>& target = recording.target;
  constexpr size_t kSize = 4096;
  MetalRunStreams streams;
  streams.records.assign(kSize, 0);
  for (size_t i = 0; i < kSize; ++i) streams.records[i] = static_cast<uint8_t>(i * 13 + 1);
  // The bytes an Update hands over.
  const auto sent = [&] {
    FrameStats stats;
    const frame_stats::Scope scope(&stats);
    REQUIRE(streams.Update(*target));
    return stats.bytes_uploaded;
  };
  const auto frame = [&](const std::function<void()>& draws) {
    command_buffer->frameStart();
    draws();
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    REQUIRE(command_buffer->commandBuffer()->status() ==
            platform::metal::CommandBufferStatus::kCompleted);
  };
  frame([&] { CHECK(sent() == kSize); });
  // A record of the draw before changes, and one more in each draw after: each draw sends the
  // block of its own change, not those of the draws before it.
  for (size_t draw = 0; draw < 5; ++draw) {
    CAPTURE(draw);
    frame([&] {
      streams.records[100 + draw * 700] ^= 0xFF;
      CHECK(sent() == 64);
    });
  }
  // Nothing changed: nothing is sent.
  frame([&] { CHECK(sent() == 0); });
  // A second update in the frame that reads the copy just written takes another copy, which
  // holds nothing yet; the next frame writes that one again, which lacks nothing.
  frame([&] {
    streams.records[3000] ^= 0xFF;
    CHECK(sent() == 64);
    CHECK(sent() == kSize);
  });
  frame([&] { CHECK(sent() == 0); });
  // The copy that the second update then takes again is the one of two frames before: it is
  // sent what changed since it was written, no more.
  frame([&] {
    streams.records[200] ^= 0xFF;
    CHECK(sent() == 64);
    CHECK(sent() == 64);
  });
}

TEST_CASE("a stream that fills its buffer moves to a larger one a few kilobytes a draw") {
  const RecordingTarget recording;
  const std::shared_ptr<KVTMetalCommandBuffer>& command_buffer = recording.command_buffer;
  const reffed_ptr<MetalRenderTarget>& target = recording.target;
  // A run's records grow by a kilobyte a draw, from 64 KB to three times that, as labels come,
  // and a few of those held change: no draw sends the stream whole, only what came and changed
  // and a few kilobytes of the larger buffer it moves to; each draw's buffer holds the stream.
  constexpr size_t kStep = 1024, kMostGrowth = 8 * 1024;
  MetalRunStreams streams;
  const auto pattern = [](size_t i) { return static_cast<uint8_t>(i * 13 + 1); };
  for (size_t i = 0; i < 64 * 1024; ++i) streams.records.push_back(pattern(i));
  int moves = 0;
  const MetalBuffer* before = nullptr;
  for (int draw = 0; draw < 128; ++draw) {
    CAPTURE(draw);
    const size_t held = streams.records.size();
    if (draw > 0) {
      for (size_t i = held; i < held + kStep; ++i) streams.records.push_back(pattern(i));
      streams.records[(draw * 4099) % held] ^= 0xFF;
    }
    command_buffer->frameStart();
    FrameStats stats;
    {
      const frame_stats::Scope scope(&stats);
      REQUIRE(streams.Update(*target));
    }
    command_buffer->commit();
    command_buffer->waitUntilCompleted();
    if (draw > 0) CHECK(stats.bytes_uploaded <= kStep + 64 + kMostGrowth + 64);
    const MetalBuffer* buffer = streams.Updated(MetalRunStreams::kRecordStream);
    REQUIRE(buffer != nullptr);
    const auto* bytes = static_cast<const uint8_t*>(buffer->buffer()->contents());
    CHECK(std::equal(streams.records.begin(), streams.records.end(), bytes));
    moves += before != nullptr && buffer != before ? 1 : 0;
    before = buffer;
  }
  // From 64 KB to 191 KB: the stream moved at least once.
  CHECK(moves >= 1);
}

}  // namespace metal_run_streams_test
}  // namespace kvtcore::renderer
