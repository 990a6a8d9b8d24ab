#include "Vector/markup/Metal/metal_sprite_run.h"

#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_run.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_copy_choice.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "renderer/metal/metal_render_state_controller.h"
#include "renderer/metal/metal_render_target.h"
#include "renderer/render_bin.h"
#include "renderer/spare_room.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kvtcore::vector {
namespace {

using sprite_run::DrawOneByOne;
using sprite_run::KindOf;
using sprite_run::MakePlacedUniforms;
using sprite_run::Members;
using sprite_run::OrderRoom;
using sprite_run::PlacedLayout;
using sprite_run::PlacedShape;
using sprite_run::PlacedUniforms;
using sprite_run::RunIndices;
using sprite_run::RunKind;
using sprite_run::RunRoom;
using sprite_run::SendChangedIndexBlocks;
using sprite_run::SpriteRunMirror;
using sprite_run::StreamsOf;
using sprite_run::TransformedLayout;

// The two triangles of a quad as Metal's single sprite draws them (its four-vertex strip).
constexpr std::array<uint16_t, 6> kMetalQuad = {0, 1, 2, 2, 1, 3};

template <typename Layout>
class MetalSpriteRunStreams : public renderer::RunStreams {
 public:
  using Vertex = typename Layout::Vertex;
  // A placed run draws six vertices a quad without an index stream, its vertex function reading
  // the quad's slot from the order buffer (2) and the shapes from theirs (3).
  static constexpr bool kPlaced = std::is_same_v<Layout, PlacedLayout>;
  static constexpr size_t kPerSlot = Layout::kVerticesPerSlot;

  ~MetalSpriteRunStreams() override {
    // The device may still read the buffers of frames in flight; it keeps what it reads alive.
  }

  void ForgetMembers() { mirror_.ForgetMembers(); }

  // False when a buffer cannot be had (the sprites then draw one by one).
  bool Draw(const KVTMetalSharedResources& resources, renderer::MetalRenderTarget& target,
            renderer::RenderBin* bin, renderer::KVTPassID pass, Members sprites, size_t count,
            const Camera* map_camera) {
    mirror_.Update(sprites, count, bin->camera(), kMetalQuad, unchanged(),
                   members_known() ? &earlier_members() : nullptr);
    const std::shared_ptr<platform::metal::CommandBuffer> reader =
        target.command_buffer() != nullptr ? target.command_buffer()->commandBuffer() : nullptr;
    renderer::MetalCopyUse* uses[kCopies];
    for (unsigned i = 0; i < kCopies; ++i) uses[i] = &copies_[i].use;
    Copy& copy = copies_[renderer::TakeCopyToWrite(uses, reader, writes_)];
    if (!Refresh(target, copy)) return false;

    platform::metal::RenderCommandEncoder* encoder = target.render_command_encoder().get();
    renderer::MetalRenderStateController* controller = target.render_state_controller();
    if (encoder == nullptr || controller == nullptr) return true;
    const renderer::MetalEntity& first = *sprites[0]->metal_entity();
    for (int type = 0; type < renderer::MetalRenderState::kInvalidState; ++type) {
      const auto kind = static_cast<renderer::MetalRenderState::StateType>(type);
      if (kind == renderer::MetalRenderState::kPipeline) {
        Pipeline(resources)->Apply(*controller);
      } else if (kind == renderer::MetalRenderState::kBuffers) {
        controller->SetVertexBuffer(copy.vertices, 0, 0);
        if (kPlaced) {
          controller->SetVertexBuffer(copy.indices, 0, 2);
          controller->SetVertexBuffer(copy.shapes, 0, 3);
        }
        if (map_camera == nullptr) {
          // Every vertex function declares the matrix buffer; the run's function never reads
          // it, and the vertices stand in for it.
          controller->SetVertexBuffer(copy.vertices, 0, 1);
        }
      } else if (const std::shared_ptr<renderer::MetalRenderState> state =
                     first.RenderState(kind, pass)) {
        state->Apply(*controller);
      } else {
        controller->ApplyDefaultStateForType(kind);
      }
    }
    if (map_camera != nullptr) {
      // Uniforms, as the entities' uniform states send theirs, and the order's width.
      PlacedUniforms uniforms = MakePlacedUniforms(*map_camera);
      uniforms.units[2] = copy.index_wide ? 0 : 1;
      encoder->setVertexBytes(&uniforms, sizeof uniforms, 1);
    }
    renderer::frame_stats::CountDraw();
    if (kPlaced) {
      encoder->drawPrimitives(platform::metal::PrimitiveType::kTriangle, 0,
                              mirror_.indices().quads() * 6, 1);
    } else {
      encoder->drawIndexedPrimitives(platform::metal::PrimitiveType::kTriangle,
                                     mirror_.indices().quads() * 6,
                                     mirror_.indices().wide() ? platform::metal::IndexType::kUInt32
                                                              : platform::metal::IndexType::kUInt16,
                                     copy.indices->buffer(), 0, 1);
    }
    copy.use.reader = reader;
    return true;
  }

  static std::shared_ptr<renderer::MetalPipelineRenderState>
  Pipeline(const KVTMetalSharedResources& resources) {
    return std::is_same_v<Layout, PlacedLayout> ? resources.placedSpriteFadePipelineRenderState()
                                                : resources.clipTexturedFadePipelineRenderState();
  }

 private:
  static constexpr unsigned kCopies = 3;

  struct Copy {
    std::shared_ptr<renderer::MetalBuffer> vertices;
    uint32_t vertex_capacity = 0;  // slots
    std::vector<uint64_t> stamps;  // of the mirror's slots, as copied
    // The index stream, or a placed run's order: each quad's slot, 32-bit when index_wide.
    std::shared_ptr<renderer::MetalBuffer> indices;
    size_t index_capacity = 0;  // bytes
    bool index_wide = false;
    uint64_t index_stamp = 0;
    std::vector<uint64_t> index_blocks;  // the index blocks' stamps, as copied
    // A placed run's shapes: the first shapes_copied of the layout's generation shape_generation.
    std::shared_ptr<renderer::MetalBuffer> shapes;
    size_t shape_capacity = 0;
    size_t shapes_copied = 0;
    uint64_t shape_generation = 0;
    renderer::MetalCopyUse use;
  };

  // Brings the copy's stale slots, index stream or order and shapes up to date.
  bool Refresh(renderer::MetalRenderTarget& target, Copy& copy) {
    if constexpr (kPlaced) {
      if (!RefreshShapes(target, copy)) return false;
    }
    const uint32_t slots = mirror_.slot_count();
    if (slots > copy.vertex_capacity || copy.vertices == nullptr ||
        renderer::MostlySpare(copy.vertex_capacity, slots)) {
      copy.vertex_capacity =
          static_cast<uint32_t>(std::max<size_t>(RunRoom(slots, copy.vertex_capacity), 16));
      copy.vertices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.vertex_capacity * kPerSlot * sizeof(Vertex), "Sprite Run");
      copy.stamps.assign(copy.vertex_capacity, 0);
      if (copy.vertices->buffer() == nullptr) {
        copy.vertices = nullptr;
        copy.vertex_capacity = 0;
        return false;
      }
      copy.vertices->buffer()->startMarkingWrites();
    }
    platform::metal::Buffer& vertex_buffer = *copy.vertices->buffer();
    auto* out = static_cast<Vertex*>(vertex_buffer.contents());
    uint64_t written = 0;
    for (uint32_t j = 0; j < slots; ++j) {
      if (copy.stamps[j] == mirror_.stamp(j)) continue;
      copy.stamps[j] = mirror_.stamp(j);
      std::memcpy(out + j * kPerSlot, mirror_.vertices(j), kPerSlot * sizeof(Vertex));
      vertex_buffer.didModifyRange(j * kPerSlot * sizeof(Vertex), kPerSlot * sizeof(Vertex));
      ++written;
    }
    // A placed slot's record stands for its quad's four vertices.
    renderer::frame_stats::CountUpload(written * 4, written * kPerSlot * sizeof(Vertex));

    const RunIndices& indices = mirror_.indices();
    const bool wide = WideIndices();
    if (copy.index_stamp == indices.stamp() && copy.indices != nullptr && copy.index_wide == wide) {
      return true;
    }
    const size_t bytes = IndexBytes();
    if (bytes > copy.index_capacity || copy.indices == nullptr || copy.index_wide != wide ||
        renderer::MostlySpare(copy.index_capacity, bytes)) {
      copy.index_capacity = std::max<size_t>(OrderRoom(bytes, copy.index_capacity), 16);
      copy.index_wide = wide;
      copy.index_blocks.clear();
      copy.indices = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.index_capacity, "Sprite Run Indices");
      if (copy.indices->buffer() == nullptr) {
        copy.indices = nullptr;
        copy.index_capacity = 0;
        return false;
      }
      copy.indices->buffer()->startMarkingWrites();
    }
    platform::metal::Buffer& index_buffer = *copy.indices->buffer();
    SendChangedIndexBlocks(indices, copy.index_blocks, [&](size_t first, size_t end) {
      if constexpr (kPlaced) {
        const size_t begin = first * RunIndices::kBlockQuads;
        const size_t last = std::min(end * RunIndices::kBlockQuads, indices.quads());
        const uint32_t* entries = indices.slots().data();
        if (wide) {
          WriteMarked(index_buffer, begin * sizeof(uint32_t),
                      reinterpret_cast<const uint8_t*>(entries + begin),
                      (last - begin) * sizeof(uint32_t));
          renderer::frame_stats::CountUpload(0, (last - begin) * sizeof(uint32_t));
        } else {
          // Every slot is below the empty entry's 0xFFFF, and the empty one narrows to it.
          scratch_.resize((last - begin) * sizeof(uint16_t));
          for (size_t q = begin; q < last; ++q) {
            const auto entry = static_cast<uint16_t>(entries[q]);
            std::memcpy(scratch_.data() + (q - begin) * sizeof entry, &entry, sizeof entry);
          }
          WriteMarked(index_buffer, begin * sizeof(uint16_t), scratch_.data(), scratch_.size());
          renderer::frame_stats::CountUpload(0, scratch_.size());
        }
      } else {
        scratch_.resize(indices.BlockBytes(first, end));
        indices.WriteBlocks(first, end, scratch_.data());
        WriteMarked(index_buffer, indices.BlockOffset(first), scratch_.data(), scratch_.size());
        renderer::frame_stats::CountUpload(0, indices.BlockBytes(first, end));
      }
    });
    copy.index_stamp = indices.stamp();
    return true;
  }

  // Writes `size` bytes at `offset` of `buffer` and marks the span from the first to the last
  // byte they change: a block stamped since the copy's last turn may hold again what the copy
  // holds (a swing to and fro), and the device takes over only what differs.
  static void WriteMarked(platform::metal::Buffer& buffer, size_t offset, const uint8_t* bytes,
                          size_t size) {
    uint8_t* held = static_cast<uint8_t*>(buffer.contents()) + offset;
    size_t first = 0, end = size;
    while (first < end && held[first] == bytes[first]) ++first;
    if (first == end) return;
    while (held[end - 1] == bytes[end - 1]) --end;
    std::memcpy(held + first, bytes + first, end - first);
    buffer.didModifyRange(offset + first, end - first);
  }

  // Whether the index stream's entries are 32-bit: a placed run's order is 16-bit while its
  // slots are fewer than the empty entry's 0xFFFF.
  bool WideIndices() const {
    return kPlaced ? mirror_.slot_count() >= UINT16_MAX : mirror_.indices().wide();
  }

  // A placed order's 16-bit entries fill whole words, as the vertex function reads them.
  size_t IndexBytes() const {
    const RunIndices& indices = mirror_.indices();
    if (!kPlaced) return indices.quads() * 6 * indices.index_size();
    return WideIndices() ? indices.quads() * sizeof(uint32_t)
                         : (indices.quads() + 1) / 2 * sizeof(uint32_t);
  }

  // Copies the shapes made since the copy was last written (all when its buffer is made anew or the
  // shapes were made afresh).
  bool RefreshShapes(renderer::MetalRenderTarget& target, Copy& copy) {
    const PlacedLayout& layout = mirror_.layout();
    const std::vector<PlacedShape>& shapes = layout.shapes();
    if (shapes.size() > copy.shape_capacity || copy.shapes == nullptr ||
        renderer::MostlySpare(copy.shape_capacity, shapes.size())) {
      copy.shape_capacity = std::max<size_t>(RunRoom(shapes.size(), copy.shape_capacity), 4);
      copy.shapes = std::make_shared<renderer::MetalBuffer>(
          target.device(), nullptr, copy.shape_capacity * sizeof(PlacedShape), "Sprite Run Shapes");
      copy.shapes_copied = 0;
      if (copy.shapes->buffer() == nullptr) {
        copy.shapes = nullptr;
        copy.shape_capacity = 0;
        return false;
      }
      copy.shapes->buffer()->startMarkingWrites();
    }
    if (copy.shape_generation != layout.generation()) copy.shapes_copied = 0;
    copy.shape_generation = layout.generation();
    if (copy.shapes_copied < shapes.size()) {
      auto* out = static_cast<PlacedShape*>(copy.shapes->buffer()->contents());
      const size_t n = shapes.size() - copy.shapes_copied;
      std::memcpy(out + copy.shapes_copied, shapes.data() + copy.shapes_copied,
                  n * sizeof(PlacedShape));
      copy.shapes->buffer()->didModifyRange(copy.shapes_copied * sizeof(PlacedShape),
                                            n * sizeof(PlacedShape));
      renderer::frame_stats::CountUpload(0, n * sizeof(PlacedShape));
      copy.shapes_copied = shapes.size();
    }
    return true;
  }

  SpriteRunMirror<Layout> mirror_{true};
  Copy copies_[kCopies];
  // The index stream's blocks as written, before they go to a copy.
  std::vector<uint8_t> scratch_;
  // The copies' writes so far.
  uint64_t writes_ = 0;
};

template <typename Layout>
void DrawMetalRun(const KVTMetalSharedResources& resources, renderer::EntityRenderer* renderer,
                  renderer::RenderBin* bin, renderer::KVTPassID pass, Members sprites, size_t count,
                  std::unique_ptr<renderer::RunStreams>* streams, const Camera* map_camera) {
  auto* target = dynamic_cast<renderer::MetalRenderTarget*>(bin->camera()->render_target().get());
  using Streams = MetalSpriteRunStreams<Layout>;
  Streams* run = StreamsOf<Streams>(streams);
  if (target == nullptr || Streams::Pipeline(resources) == nullptr) {
    run->ForgetMembers();
    DrawOneByOne(renderer, bin, pass, sprites, count);
  } else if (!run->Draw(resources, *target, bin, pass, sprites, count, map_camera)) {
    DrawOneByOne(renderer, bin, pass, sprites, count);
  }
}

}  // namespace

void DrawMetalSpriteRun(const KVTMetalSharedResources& resources,
                        renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                        renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
                        std::unique_ptr<renderer::RunStreams>* streams) {
  const Members sprites(run);
  const Camera* camera = nullptr;
  switch (KindOf(bin, sprites, &camera)) {
  case RunKind::kTransformed:
    DrawMetalRun<TransformedLayout>(resources, renderer, bin, pass, sprites, count, streams,
                                    nullptr);
    break;
  case RunKind::kPlaced:
    DrawMetalRun<PlacedLayout>(resources, renderer, bin, pass, sprites, count, streams, camera);
    break;
  case RunKind::kOneByOne:
    DrawOneByOne(renderer, bin, pass, sprites, count);
    break;
  }
}

}  // namespace kvtcore::vector
