#pragma once

// For tests of what the Metal back end hands the device: which indices of a draw are the
// all-ones index of the draw's index type, which the device reads as the end of a primitive
// (renderer/narrow_indices.h), so that the triangle or line naming it is not drawn. Read over
// the indexed draws a command buffer recorded, or over a Metal entity's draw in one pass, from
// the bytes of the buffers as they are now (a recording device's buffers keep what was
// written); and frames of entities on a recording device, to read their draws.

#include "platform/metal/buffer.h"
#include "platform/metal/command.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/types.h"
#include "renderer/base_entity.h"
#include "renderer/camera3d.h"
#include "renderer/entity_renderer.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/ordered_render_bin.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

namespace kvtcore::renderer::testing {

// Calls `visit(index)` for each of the `count` indices of `type` from byte `offset` of `buffer`.
template <typename Visit>
void ForEachIndex(const platform::metal::Buffer& buffer, platform::metal::IndexType type,
                  uint64_t offset, uint64_t count, const Visit& visit) {
  const uint64_t size =
      type == platform::metal::IndexType::kUInt16 ? sizeof(uint16_t) : sizeof(uint32_t);
  REQUIRE(offset + count * size <= buffer.length());
  const auto* bytes = static_cast<const uint8_t*>(buffer.contents()) + offset;
  for (uint64_t i = 0; i < count; ++i) {
    uint32_t index = 0;
    std::memcpy(&index, bytes + i * size, size);
    visit(index);
  }
}

// The all-ones index of `type`.
inline uint32_t RestartIndex(platform::metal::IndexType type) {
  return type == platform::metal::IndexType::kUInt16 ? UINT16_MAX : UINT32_MAX;
}

// What the indexed draws among a command buffer's calls hand the device.
struct IndexedDraws {
  uint64_t draws = 0;
  uint64_t indices = 0;
  // Indices that are the all-ones one of their draw's type.
  uint64_t restarts = 0;
  // The distinct indices of each draw, summed over the draws: the vertex ids they reach.
  uint64_t named = 0;
  // Indices of triangles that name one vertex three times (a run's padding between members):
  // they draw nothing.
  uint64_t degenerate = 0;
};

inline IndexedDraws ReadIndexedDraws(std::span<const platform::metal::Command> commands) {
  IndexedDraws read;
  for (const platform::metal::Command& command : commands) {
    if (command.kind != platform::metal::CommandKind::kDrawIndexedPrimitives) continue;
    const auto* buffer = dynamic_cast<const platform::metal::Buffer*>(command.object.get());
    REQUIRE(buffer != nullptr);
    const auto type = static_cast<platform::metal::IndexType>(command.index);
    std::unordered_set<uint32_t> ids;
    uint32_t triangle[3];
    uint64_t at = 0;
    ForEachIndex(*buffer, type, command.c, command.b, [&](uint32_t index) {
      read.restarts += index == RestartIndex(type);
      ids.insert(index);
      triangle[at++ % 3] = index;
      if (at % 3 == 0 && triangle[0] == triangle[1] && triangle[1] == triangle[2]) {
        read.degenerate += 3;
      }
    });
    ++read.draws;
    read.indices += command.b;
    read.named += ids.size();
  }
  return read;
}

// Of the indices `entity` draws in `pass` (16-bit, as it draws them; none without an index
// buffer), how many are the all-ones one.
inline uint64_t RestartIndicesDrawn(const MetalEntity& entity, KVTPassID pass) {
  const MetalEntity::PassInfo* info = entity.PassSettings(pass);
  REQUIRE(info != nullptr);
  if (info->index_buffer == nullptr) return 0;
  REQUIRE(info->index_buffer->buffer() != nullptr);
  uint64_t found = 0;
  ForEachIndex(*info->index_buffer->buffer(), platform::metal::IndexType::kUInt16,
               info->draw_range.location * sizeof(uint16_t), info->draw_range.length,
               [&](uint32_t index) { found += index == UINT16_MAX; });
  return found;
}

// Frames drawn by a renderer of one ordered bin for `pass` with one camera, on a 64 x 64
// target of `resources`'s device; each answers the calls it recorded.
class RecordedFrames {
 public:
  RecordedFrames(const std::shared_ptr<KVTMetalSharedResources>& resources, KVTPassID pass)
      : command_buffer_(KVTMetalCommandBuffer::initWithCommandQueue(resources->commandQueue())),
        renderer_(command_buffer_, nullptr, false, Bins(pass)) {
    KVTx_base::reffed_ptr<MetalRenderTarget> target(
        new MetalRenderTarget(
            nullptr, command_buffer_, resources, platform::metal::PixelFormat::kBGRA8Unorm,
            platform::metal::PixelFormat::kDepth32Float, platform::metal::PixelFormat::kStencil8,
            64, 64, 1, 1, nullptr, nullptr),
        KVTx_base::kAdoptReference);
    renderer_.AddCamera(KVTx_base::reffed_ptr<Camera3D>(new Camera3D(target, {pass}, 1, 100, 0),
                                                        KVTx_base::kAdoptReference));
  }

  EntityRenderer& renderer() { return renderer_; }

  std::vector<platform::metal::Command> Frame() {
    REQUIRE(renderer_.Draw(true, false));
    return command_buffer_->commandBuffer()->commands();
  }

 private:
  static std::vector<std::unique_ptr<RenderBin>> Bins(KVTPassID pass) {
    std::vector<std::unique_ptr<RenderBin>> bins;
    bins.push_back(std::make_unique<OrderedRenderBin>(pass));
    return bins;
  }

  std::shared_ptr<KVTMetalCommandBuffer> command_buffer_;
  EntityRenderer renderer_;
};

// The calls of one frame of `entities` alone.
inline std::vector<platform::metal::Command>
RecordFrame(const std::shared_ptr<KVTMetalSharedResources>& resources,
            std::span<const KVTx_base::reffed_ptr<BaseEntity>> entities, KVTPassID pass) {
  RecordedFrames frames(resources, pass);
  for (const auto& entity : entities) frames.renderer().AddEntityDeferred(entity);
  return frames.Frame();
}

}  // namespace kvtcore::renderer::testing
