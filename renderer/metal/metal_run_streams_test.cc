// A run's streams written in place: the buffer is the stream, with no CPU copy beside it, and a
// buffer that grows keeps what was written.

#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/metal/metal_run_streams.h"
#include "renderer/metal/shared_resources_test_util.h"

#include <doctest/doctest.h>

#include <cstdint>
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

}  // namespace metal_run_streams_test
}  // namespace kvtcore::renderer
