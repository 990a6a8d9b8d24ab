#include "renderer/metal/metal_run_streams.h"

#include "platform/metal/blit_command_encoder.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_copy_choice.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kvtcore::renderer {
namespace {

// Streams are compared and written in blocks of this many bytes.
constexpr size_t kBlock = 64;

const char* const kLabels[] = {"Run Vertices", "Run Records", "Run Tables", "Run Placements",
                               "Run Indices"};

// A stream that fills three quarters of its buffer moves to one twice its size while it still
// fits its own: kGrowthStep bytes a draw of a run's streams go to the larger buffers, bound
// beside the streams (MetalRunStreams::kNextVertexBuffer), so that a device that keeps its own
// copy takes them over a draw at a time, and the draw that has brought a stream all over draws
// from it. A stream that grows so fast that it outgrows its buffer first is written whole to a
// new one. Streams of at most kGrowthStep bytes grow at once.
constexpr size_t kGrowthStep = 8 * 1024;

struct CopyStream {
  std::shared_ptr<MetalBuffer> buffer;
  size_t capacity = 0;
  // How far the buffer holds what was written to it. The buffer's own bytes, which the CPU
  // reads as it writes them, are what later writes are compared with: no copy is kept.
  size_t written = 0;
  // The larger buffer the stream moves to, of `next_capacity` bytes, holding its first
  // `next_written` bytes as they were when last written; null while the stream stays.
  std::shared_ptr<MetalBuffer> next;
  size_t next_capacity = 0;
  size_t next_written = 0;
};

// Marks on `buffer` the span of bytes [offset, offset + size) from the first to the last that
// `bytes` changes against `held` (what the buffer holds there), and nothing when none changes:
// the device takes over the marked spans only, and no byte that stayed as it was goes with them
// but for those between two that changed.
void MarkDifference(platform::metal::Buffer& buffer, const uint8_t* held, const uint8_t* bytes,
                    size_t offset, size_t size) {
  size_t first = offset;
  size_t end = offset + size;
  while (first < end && held[first] == bytes[first]) ++first;
  if (first == end) return;
  while (held[end - 1] == bytes[end - 1]) --end;
  buffer.didModifyRange(first, end - first);
}

// Gives `stream` room for `size` bytes; false when the buffer cannot be had. A new buffer holds
// nothing written yet. A buffer that grows takes room to grow again, and so does the first of a
// stream with a CPU side (`room`), which moves to a larger one once it fills three quarters of
// it (GrowAhead); the first buffer of a stream written in place is as large as the stream, its
// megabytes of vertices coming mostly at once.
bool Reserve(MetalRenderTarget& target, CopyStream& stream, size_t size, const char* label,
             bool room = true) {
  if (size <= stream.capacity && stream.buffer != nullptr) return true;
  const bool first = stream.capacity == 0;
  stream.capacity = std::max<size_t>(first && !room ? size : size + size / 2, kBlock);
  stream.buffer = std::make_shared<MetalBuffer>(target.device(), nullptr, stream.capacity, label);
  stream.written = 0;
  // The stream says what it writes: the device takes those ranges over instead of comparing
  // the whole stream with a copy of it on every frame.
  if (stream.buffer->buffer() != nullptr) {
    stream.buffer->buffer()->startMarkingWrites();
    return true;
  }
  stream.buffer = nullptr;
  stream.capacity = 0;
  return false;
}

// Makes the first `size` bytes of `buffer` those of `bytes`, writing only the blocks of its first
// `held` bytes that differ, and all after; answers the bytes written.
int64_t WriteBlocks(platform::metal::Buffer& buffer, const uint8_t* bytes, size_t size,
                    size_t held) {
  auto* out = static_cast<uint8_t*>(buffer.contents());
  int64_t written = 0;
  for (size_t at = 0; at < size; at += kBlock) {
    const size_t length = std::min(kBlock, size - at);
    if (at + length <= held && std::memcmp(out + at, bytes + at, length) == 0) continue;
    if (at + length <= held) {
      MarkDifference(buffer, out, bytes, at, length);
    } else {
      buffer.didModifyRange(at, length);
    }
    std::memcpy(out + at, bytes + at, length);
    written += static_cast<int64_t>(length);
  }
  return written;
}

// Makes `stream` hold `bytes`, writing only blocks that differ; answers the bytes written, or -1
// when the buffer cannot be had.
int64_t Refresh(MetalRenderTarget& target, CopyStream& stream, const uint8_t* bytes, size_t size,
                const char* label) {
  if (!Reserve(target, stream, size, label)) return -1;
  const size_t held = std::min(stream.written, size);
  stream.written = size;
  return WriteBlocks(*stream.buffer->buffer(), bytes, size, held);
}

// Moves `stream`, `size` bytes of `bytes` now, towards a buffer twice its size while it fits
// its own: what the larger buffer holds is brought up to date, and up to `budget` bytes more go
// there (taken from the budget). Answers the bytes written to the larger buffer. The stream's
// buffer then draws what it holds, unless the larger one took the rest of it and the stream
// moved. No command buffer may still read the larger buffer.
int64_t GrowAhead(MetalRenderTarget& target, CopyStream& stream, const uint8_t* bytes, size_t size,
                  const char* label, size_t& budget) {
  if (stream.buffer == nullptr || size > stream.capacity || size <= kGrowthStep) {
    stream.next = nullptr;
    return 0;
  }
  if (stream.next == nullptr) {
    if (size <= stream.capacity / 4 * 3) return 0;
    CopyStream next;
    if (!Reserve(target, next, 2 * size, label, false)) return 0;
    stream.next = std::move(next.buffer);
    stream.next_capacity = next.capacity;
    stream.next_written = 0;
  }
  const size_t held = std::min(stream.next_written, size);
  const size_t upto = std::min(size, held + budget);
  budget -= upto - held;
  const int64_t written = WriteBlocks(*stream.next->buffer(), bytes, upto, held);
  stream.next_written = upto;
  if (upto == size) {
    stream.buffer = std::move(stream.next);
    stream.capacity = stream.next_capacity;
    stream.written = size;
  }
  return written;
}

// Copies the first `length` bytes of `from` to `to` on the device, before this frame's draws read
// `to`: in a command buffer of its own, committed now, which the queue runs before the frame's,
// committed at its end. The CPU side is copied at once. False without a queue, and nothing
// copied.
bool CopyOnDevice(MetalRenderTarget& target, const MetalBuffer& from, const MetalBuffer& to,
                  size_t length) {
  const std::shared_ptr<KVTMetalCommandBuffer>& frame = target.command_buffer();
  if (frame == nullptr || frame->commandQueue() == nullptr) return false;
  const std::shared_ptr<platform::metal::CommandBuffer> copying =
      frame->commandQueue()->commandBuffer();
  const std::shared_ptr<platform::metal::BlitCommandEncoder> blit = copying->blitCommandEncoder();
  if (blit == nullptr) return false;
  blit->copyFromBuffer(from.buffer(), 0, to.buffer(), 0, length);
  blit->endEncoding();
  copying->commit();
  return true;
}

}  // namespace

struct MetalRunStreams::Copy {
  CopyStream streams[kStreamCount];
  MetalCopyUse use;
};

struct MetalRunStreams::Marked {
  CopyStream stream;
  std::shared_ptr<platform::metal::CommandBuffer> reader;
  // Byte ranges to write, in the order they were marked (written in place already: to count).
  std::vector<std::pair<size_t, size_t>> changes;
  // Written in place (InPlace), `size` bytes long.
  bool in_place = false;
  size_t size = 0;
};

void MetalRunStreams::MarkChanged(Stream stream, size_t offset, size_t size) {
  if (marked_[stream] == nullptr) marked_[stream] = std::make_unique<Marked>();
  if (size == 0) return;
  std::vector<std::pair<size_t, size_t>>& changes = marked_[stream]->changes;
  // Neighbouring marks go up as one.
  if (!changes.empty() && changes.back().first + changes.back().second == offset) {
    changes.back().second += size;
    return;
  }
  changes.emplace_back(offset, size);
}

uint8_t* MetalRunStreams::InPlace(MetalRenderTarget& target, Stream stream, size_t size) {
  if (marked_[stream] == nullptr) marked_[stream] = std::make_unique<Marked>();
  Marked& marked = *marked_[stream];
  CopyStream& copy = marked.stream;
  if (!marked.in_place) {
    // What the CPU side held goes to the buffer first, and the CPU side lets its bytes go.
    marked.in_place = true;
    std::vector<uint8_t>* const bytes = stream == kVertexStream      ? &vertices
                                        : stream == kTableStream     ? &tables
                                        : stream == kRecordStream    ? &records
                                        : stream == kPlacementStream ? &placements
                                                                     : nullptr;
    const uint8_t* const held =
        bytes != nullptr ? bytes->data() : reinterpret_cast<const uint8_t*>(indices.data());
    const size_t held_size = bytes != nullptr ? bytes->size() : indices.size() * sizeof(uint32_t);
    copy.buffer = nullptr;
    copy.capacity = 0;
    if (!Reserve(target, copy, std::max(size, held_size), kLabels[stream], false)) return nullptr;
    if (held_size != 0) std::memcpy(copy.buffer->buffer()->contents(), held, held_size);
    marked.size = held_size;
    marked.changes.assign(held_size == 0 ? 0 : 1, {0, held_size});
    if (bytes != nullptr) {
      std::vector<uint8_t>().swap(*bytes);
    } else {
      std::vector<uint32_t>().swap(indices);
    }
  }
  if (copy.buffer != nullptr && size <= copy.capacity) {
    if (marked.reader != nullptr) marked.reader->waitUntilCompleted();
    marked.reader = nullptr;
  } else {
    const std::shared_ptr<MetalBuffer> old = copy.buffer;
    if (!Reserve(target, copy, size, kLabels[stream], false)) return nullptr;
    // The new buffer holds the old one's bytes, copied on the device, which holds them already:
    // what goes over is what was to go over to the old one, and what the caller writes now. Made
    // zero and marked from the start, it is written at once while the copy runs (its frames
    // in flight read the old one). Without a queue to copy on, they are all sent anew.
    const size_t kept = old != nullptr ? std::min(marked.size, size) : 0;
    if (kept > 0 && !CopyOnDevice(target, *old, *copy.buffer, kept)) {
      std::memcpy(copy.buffer->buffer()->contents(), old->buffer()->contents(), kept);
      marked.changes.assign(1, {0, kept});
    }
    marked.reader = nullptr;
  }
  marked.size = size;
  return static_cast<uint8_t*>(copy.buffer->buffer()->contents());
}

const uint8_t* MetalRunStreams::InPlaceContents(Stream stream) const {
  const Marked* marked = marked_[stream].get();
  if (marked == nullptr || !marked->in_place || marked->stream.buffer == nullptr) return nullptr;
  return static_cast<const uint8_t*>(marked->stream.buffer->buffer()->contents());
}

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

bool MetalRunStreams::Bind(MetalRenderTarget& target, MetalRenderStateController& controller) {
  if (!Update(target)) return false;
  BindUpdated(controller);
  return true;
}

void MetalRunStreams::BindUpdated(MetalRenderStateController& controller) const {
  // Each stream but the indices binds at the vertex buffer of its number, and the larger buffer
  // it moves to beside it, for the device to take over what was written there.
  for (int which = kVertexStream; which <= kPlacementStream; ++which) {
    if (updated_[which] != nullptr) controller.SetVertexBuffer(updated_[which], 0, which);
    if (updated_next_[which] != nullptr) {
      controller.SetVertexBuffer(updated_next_[which], 0, kNextVertexBuffer + which);
    }
  }
}

const MetalRunStreams* MetalRunStreams::PoolOf(const RenderBin* bin) {
  return bin != nullptr ? dynamic_cast<const MetalRunStreams*>(bin->run_pool()) : nullptr;
}

MetalRunStreams::Copy&
MetalRunStreams::CopyToWrite(const std::shared_ptr<platform::metal::CommandBuffer>& reader) {
  MetalCopyUse* uses[kCopies];
  for (unsigned i = 0; i < kCopies; ++i) {
    if (copies_[i] == nullptr) copies_[i] = std::make_unique<Copy>();
    uses[i] = &copies_[i]->use;
  }
  return *copies_[TakeCopyToWrite(uses, reader, writes_)];
}

bool MetalRunStreams::Update(MetalRenderTarget& target) {
  const std::shared_ptr<platform::metal::CommandBuffer> reader =
      target.command_buffer() != nullptr ? target.command_buffer()->commandBuffer() : nullptr;
  Copy& copy = CopyToWrite(reader);
  const std::pair<const uint8_t*, size_t> bytes[kStreamCount] = {
      {vertices.data(), vertices.size()},
      {records.data(), records.size()},
      {tables.data(), tables.size()},
      {placements.data(), placements.size()},
      {reinterpret_cast<const uint8_t*>(indices.data()), indices.size() * sizeof(uint32_t)}};
  int64_t written[kStreamCount] = {};
  std::shared_ptr<MetalBuffer> buffers[kStreamCount];
  std::shared_ptr<MetalBuffer> nexts[kStreamCount];
  size_t growth = kGrowthStep;
  for (int which = 0; which < kStreamCount; ++which) {
    Marked* const marked = marked_[which].get();
    const uint8_t* const data = bytes[which].first;
    const size_t size = marked != nullptr && marked->in_place ? marked->size : bytes[which].second;
    // Kinds without tables or placements bind none, and a pool's runs have no vertices or
    // records of their own.
    if (size == 0 && (which != kIndexStream || quads)) continue;
    if (marked != nullptr && marked->in_place) {
      // Written already: what was marked goes to the buffer's own marks, for the device to
      // take over, and counts as uploaded.
      if (marked->stream.buffer == nullptr) return false;
      platform::metal::Buffer& buffer = *marked->stream.buffer->buffer();
      for (const auto [offset, length] : marked->changes) {
        if (offset >= size) continue;
        const size_t kept = std::min(length, size - offset);
        buffer.didModifyRange(offset, kept);
        written[which] += static_cast<int64_t>(kept);
      }
      marked->changes.clear();
      marked->reader = reader;
      buffers[which] = marked->stream.buffer;
      continue;
    }
    // The records and placements stand for the members' uniforms.
    const bool arguments = which == kRecordStream || which == kPlacementStream;
    if (marked == nullptr) {
      CopyStream& stream = copy.streams[which];
      // The copy's last reader, which read its larger buffer too, has completed.
      const int64_t ahead =
          which != kIndexStream ? GrowAhead(target, stream, data, size, kLabels[which], growth) : 0;
      written[which] = Refresh(target, stream, data, size, kLabels[which]);
      if (written[which] < 0) return false;
      written[which] += ahead;
      if (arguments) stream.buffer->buffer()->setHoldsArguments(true);
      if (stream.next != nullptr) stream.next->buffer()->setHoldsArguments(arguments);
      buffers[which] = stream.buffer;
      nexts[which] = stream.next;
      continue;
    }
    CopyStream& stream = marked->stream;
    if (which != kIndexStream && stream.buffer != nullptr && size <= stream.capacity) {
      // The larger buffer was read with the stream's own.
      if (stream.next != nullptr && marked->reader != nullptr) marked->reader->waitUntilCompleted();
      written[which] += GrowAhead(target, stream, data, size, kLabels[which], growth);
      nexts[which] = stream.next;
    } else {
      stream.next = nullptr;
    }
    const bool fresh = stream.buffer == nullptr || size > stream.capacity;
    if (fresh || !marked->changes.empty()) {
      // Frames in flight read the buffer; a new one replaces it only for frames to come.
      if (!fresh && marked->reader != nullptr) marked->reader->waitUntilCompleted();
      if (!Reserve(target, stream, size, kLabels[which])) return false;
      platform::metal::Buffer& buffer = *stream.buffer->buffer();
      auto* out = static_cast<uint8_t*>(buffer.contents());
      if (fresh) {
        std::memcpy(out, data, size);
        buffer.didModifyRange(0, size);
        written[which] = static_cast<int64_t>(size);
      } else {
        for (const auto [offset, length] : marked->changes) {
          if (offset >= size) continue;
          const size_t kept = std::min(length, size - offset);
          MarkDifference(buffer, out, data, offset, kept);
          std::memcpy(out + offset, data + offset, kept);
          written[which] += static_cast<int64_t>(kept);
        }
      }
      marked->changes.clear();
    }
    marked->reader = reader;
    buffers[which] = stream.buffer;
  }
  frame_stats::CountUpload(static_cast<uint64_t>(written[kVertexStream]) /
                               std::max<size_t>(vertex_size, 1),
                           static_cast<uint64_t>(written[kVertexStream] + written[kRecordStream] +
                                                 written[kTableStream] + written[kPlacementStream] +
                                                 written[kIndexStream]));
  copy.use.reader = reader;
  for (int which = 0; which < kStreamCount; ++which) {
    updated_[which] = std::move(buffers[which]);
    updated_next_[which] = std::move(nexts[which]);
  }
  return true;
}

void MetalRunStreams::SplitMatrix(const math::Matrix4f& matrix, MatrixColumns* columns,
                                  MatrixPlacement* placement) {
  std::memcpy(columns->columns, &matrix.columns[0][0], sizeof columns->columns);
  std::memcpy(placement->translation, &matrix.columns[3][0], sizeof placement->translation);
}

bool MetalRunStreams::PlaneRectBounds(const math::Matrix4f& matrix, float min_x, float min_y,
                                      float max_x, float max_y, DrawnBounds* bounds) {
  // Corners nearer the eye's plane than this are taken as behind it: their division would
  // throw the box far out.
  constexpr float kNearestW = 1e-6f;
  const auto& m = matrix.columns;
  DrawnBounds box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const float x : {min_x, max_x}) {
    for (const float y : {min_y, max_y}) {
      const float w = m[0][3] * x + m[1][3] * y + m[3][3];
      if (!(w > kNearestW)) return false;
      const float cx = (m[0][0] * x + m[1][0] * y + m[3][0]) / w;
      const float cy = (m[0][1] * x + m[1][1] * y + m[3][1]) / w;
      if (!std::isfinite(cx) || !std::isfinite(cy)) return false;
      box = {std::min(box.min_x, cx), std::min(box.min_y, cy), std::max(box.max_x, cx),
             std::max(box.max_y, cy)};
    }
  }
  *bounds = box;
  return true;
}

RunKey MetalRunStreams::KeyOfPlainEntity(const MetalEntity& entity, KVTPassID pass,
                                         const void* kind,
                                         const MetalPipelineRenderState* run_pipeline) {
  // Read in place: asked of every member at every frame.
  const MetalEntity::PassInfo* info = entity.PassSettings(pass);
  if (run_pipeline == nullptr || info == nullptr || info->depth_clear_mode != kDepthClearNever ||
      info->instance_count != 1) {
    return {};
  }
  const auto& states = info->render_states;
  for (const auto type : {MetalRenderState::kDepthStencil, MetalRenderState::kTextures,
                          MetalRenderState::kCullingAndWindingOrder}) {
    if (states[type] != nullptr) return {};
  }
  const MetalRenderState* pipeline = states[MetalRenderState::kPipeline].get();
  if (pipeline == nullptr) return {};
  return {kind, pipeline, run_pipeline};
}

const void* MetalRunStreams::SoleFragmentTexture(const MetalEntity& entity, KVTPassID pass,
                                                 uint64_t index) {
  const MetalEntity::PassInfo* info = entity.PassSettings(pass);
  if (info == nullptr) return nullptr;
  const auto* textures = dynamic_cast<const MetalTextureRenderState*>(
      info->render_states[MetalRenderState::kTextures].get());
  if (textures == nullptr || !textures->vertex_bindings().empty() ||
      textures->fragment_bindings().size() != 1 ||
      textures->fragment_bindings()[0].index != index) {
    return nullptr;
  }
  return textures->fragment_bindings()[0].texture.get();
}

bool MetalRunStreams::DrawTriangles(MetalRenderTarget& target,
                                    const MetalPipelineRenderState& pipeline,
                                    const MetalEntity& first, KVTPassID pass,
                                    const MetalRunStreams* pool, const DrawPart& part) {
  platform::metal::RenderCommandEncoder* encoder = target.render_command_encoder().get();
  MetalRenderStateController* controller = target.render_state_controller();
  if (encoder == nullptr || controller == nullptr) return true;
  if (pool != nullptr) {
    if (!Update(target)) return false;
    pool->BindUpdated(*controller);
  } else if (part.again) {
    BindUpdated(*controller);
  } else if (!Bind(target, *controller)) {
    return false;
  }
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
  if (part.shared_size != 0) {
    encoder->setVertexBytes(part.shared, part.shared_size, kSharedVertexBuffer);
  }
  if (quads) {
    if (updated_[kIndexStream] == nullptr) return true;
    controller->SetVertexBuffer(updated_[kIndexStream], 0, 4);
    frame_stats::CountDraw();
    encoder->drawPrimitives(platform::metal::PrimitiveType::kTriangle, 0, indices.size() * 6, 1);
    return true;
  }
  const Marked* const index_marks = marked_[kIndexStream].get();
  const bool in_place = index_marks != nullptr && index_marks->in_place;
  const bool narrow = in_place && index_size == sizeof(uint16_t);
  const size_t all = in_place ? index_marks->size / index_size : indices.size();
  const size_t first_index = std::min(part.first_index, all);
  const size_t index_count = std::min(part.index_count, all - first_index);
  if (index_count == 0) return true;
  frame_stats::CountDraw();
  encoder->drawIndexedPrimitives(platform::metal::PrimitiveType::kTriangle, index_count,
                                 narrow ? platform::metal::IndexType::kUInt16
                                        : platform::metal::IndexType::kUInt32,
                                 updated_[kIndexStream]->buffer(),
                                 first_index * (narrow ? sizeof(uint16_t) : sizeof(uint32_t)), 1);
  return true;
}

}  // namespace kvtcore::renderer
