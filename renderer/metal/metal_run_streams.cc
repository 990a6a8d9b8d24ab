#include "renderer/metal/metal_run_streams.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"

#include <algorithm>
#include <cstring>

namespace kvtcore::renderer {
namespace {

// Streams are compared and written in blocks of this many bytes.
constexpr size_t kBlock = 256;

struct Stream {
  std::shared_ptr<MetalBuffer> buffer;
  size_t capacity = 0;
  std::vector<uint8_t> written;  // what the buffer holds, as far as it was written
};

// Makes `stream` hold `bytes`, writing only blocks that differ; answers the bytes written, or -1
// when the buffer cannot be had.
int64_t Refresh(MetalRenderTarget& target, Stream& stream, const uint8_t* bytes, size_t size,
                const char* label) {
  if (size > stream.capacity || stream.buffer == nullptr) {
    stream.capacity = std::max<size_t>(size + size / 2, kBlock);
    stream.buffer = std::make_shared<MetalBuffer>(target.device(), nullptr, stream.capacity, label);
    stream.written.clear();
    if (stream.buffer->buffer() == nullptr) {
      stream.buffer = nullptr;
      stream.capacity = 0;
      return -1;
    }
  }
  auto* out = static_cast<uint8_t*>(stream.buffer->buffer()->contents());
  const size_t held = std::min(stream.written.size(), size);
  stream.written.resize(size);
  int64_t written = 0;
  for (size_t at = 0; at < size; at += kBlock) {
    const size_t length = std::min(kBlock, size - at);
    uint8_t* const mirror = stream.written.data() + at;
    if (at + length <= held && std::memcmp(mirror, bytes + at, length) == 0) continue;
    std::memcpy(mirror, bytes + at, length);
    std::memcpy(out + at, bytes + at, length);
    written += static_cast<int64_t>(length);
  }
  return written;
}

}  // namespace

struct MetalRunStreams::Copy {
  Stream vertices;
  Stream records;
  Stream indices;
  std::shared_ptr<platform::metal::CommandBuffer> reader;
};

MetalRunStreams::MetalRunStreams() = default;

MetalRunStreams& MetalRunStreams::Of(std::unique_ptr<RunStreams>* kept) {
  if (auto* streams = dynamic_cast<MetalRunStreams*>(kept->get())) return *streams;
  *kept = std::make_unique<MetalRunStreams>();
  return static_cast<MetalRunStreams&>(**kept);
}

// The device keeps alive what frames in flight read.
MetalRunStreams::~MetalRunStreams() = default;

MetalRenderTarget* MetalRunStreams::TargetOf(const Camera3D* camera) {
  return camera != nullptr ? dynamic_cast<MetalRenderTarget*>(camera->render_target().get())
                           : nullptr;
}

bool MetalRunStreams::Bind(MetalRenderTarget& target, MetalRenderStateController& controller,
                           bool records_for_fragments) {
  std::unique_ptr<Copy>& slot = copies_[turn_];
  turn_ = (turn_ + 1) % kCopies;
  if (slot == nullptr) slot = std::make_unique<Copy>();
  Copy& copy = *slot;
  // The copy's last reader must be done before its bytes change.
  if (copy.reader != nullptr) copy.reader->waitUntilCompleted();
  copy.reader = nullptr;
  const int64_t vertex_bytes =
      Refresh(target, copy.vertices, vertices.data(), vertices.size(), "Run Vertices");
  const int64_t record_bytes =
      Refresh(target, copy.records, records.data(), records.size(), "Run Records");
  const int64_t index_bytes =
      Refresh(target, copy.indices, reinterpret_cast<const uint8_t*>(indices.data()),
              indices.size() * sizeof(uint32_t), "Run Indices");
  if (vertex_bytes < 0 || record_bytes < 0 || index_bytes < 0) return false;
  frame_stats::CountUpload(static_cast<uint64_t>(vertex_bytes) / std::max<size_t>(vertex_size, 1),
                           static_cast<uint64_t>(vertex_bytes + record_bytes + index_bytes));
  controller.SetVertexBuffer(copy.vertices.buffer, 0, 0);
  controller.SetVertexBuffer(copy.records.buffer, 0, 1);
  if (records_for_fragments) controller.SetFragmentBuffer(copy.records.buffer, 0, 1);
  if (target.command_buffer() != nullptr) copy.reader = target.command_buffer()->commandBuffer();
  bound_indices_ = copy.indices.buffer;
  return true;
}

RunKey MetalRunStreams::KeyOfPlainEntity(const MetalEntity& entity, KVTPassID pass,
                                         const void* kind,
                                         const MetalPipelineRenderState* run_pipeline) {
  if (run_pipeline == nullptr || entity.DepthClearMode(pass) != kDepthClearNever ||
      entity.InstanceCount(pass) != 1) {
    return {};
  }
  for (const auto type : {MetalRenderState::kDepthStencil, MetalRenderState::kTextures,
                          MetalRenderState::kCullingAndWindingOrder}) {
    if (entity.RenderState(type, pass) != nullptr) return {};
  }
  const std::shared_ptr<MetalRenderState> pipeline =
      entity.RenderState(MetalRenderState::kPipeline, pass);
  if (pipeline == nullptr) return {};
  return {kind, pipeline.get(), run_pipeline};
}

bool MetalRunStreams::DrawTriangles(MetalRenderTarget& target,
                                    const MetalPipelineRenderState& pipeline,
                                    const MetalEntity& first, KVTPassID pass,
                                    bool records_for_fragments) {
  platform::metal::RenderCommandEncoder* encoder = target.render_command_encoder().get();
  MetalRenderStateController* controller = target.render_state_controller();
  if (encoder == nullptr || controller == nullptr) return true;
  if (!Bind(target, *controller, records_for_fragments)) return false;
  for (int type = 0; type < MetalRenderState::kInvalidState; ++type) {
    const auto kind = static_cast<MetalRenderState::StateType>(type);
    if (kind == MetalRenderState::kPipeline) {
      pipeline.Apply(*controller);
    } else if (kind == MetalRenderState::kBuffers) {
      continue;
    } else if (kind == MetalRenderState::kTextures) {
      if (const std::shared_ptr<MetalRenderState> textures = first.RenderState(kind, pass)) {
        textures->Apply(*controller);
      } else {
        controller->ApplyDefaultStateForType(kind);
      }
    } else {
      controller->ApplyDefaultStateForType(kind);
    }
  }
  frame_stats::CountDraw();
  encoder->drawIndexedPrimitives(platform::metal::PrimitiveType::kTriangle, indices.size(),
                                 platform::metal::IndexType::kUInt32, bound_indices_->buffer(), 0,
                                 1);
  return true;
}

}  // namespace kvtcore::renderer
