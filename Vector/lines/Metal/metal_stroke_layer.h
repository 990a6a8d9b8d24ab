#pragma once

// kvtcore::vector::MetalStrokeLayer: the Metal stroke layer. One z-ordered set of lines (a bin
// of a tile, or a client overlay's markup lines) drawn with up to kMaximumStrokes stroke slots,
// one Metal entity per slot (two with `two_entities_per_stroke`). All styles of all zooms live
// in one MetalLineStyleBuffer, usually shared by the layers of a tile; the vertices carry base
// indices into it, so zooming changes only uniforms.
//
// Lifecycle: Create scans the lines (slot count, dashed and textured slots, the stamp and cap
// images they need), asks the stroke texture cache for every image, and builds its buffers and
// entities at once when nothing is missing, otherwise when the last image's fetch finishes (on
// the resource queue). A fetch that finishes without a usable image still ends the wait: its
// records draw the fallback element.
//
// 16-bit indices: the layer draws all its lines from one vertex buffer, so its lines must fit
// in the 65,535 vertices they name (the all-ones index ends a primitive on Metal). The group
// cuts its bins into runs whose VertexBudget stays within that; a layer handed more never wraps
// its indices: lines that would pass the limit are left out, and that is reported once per
// process.
//
// Thread safety: built on the tile-building thread; texture completions may build the entities
// on the resource queue under the resource mutex; the rendering thread drives the rest, and
// extrudes a markup layer's lines again under the resource mutex when its strokes need them. The
// resource mutex may be held while the entity mutex is taken, never the reverse.

#include "Vector/base/entity_orderings.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/lines/Metal/metal_markup_stroke_run.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/narrow_indices.h"
#include "renderer/pass_id.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTLine;
class KVTServerResource;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore::renderer {
class MetalEntity;
template <typename T>
class MetalTypedBufferObject;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class MetalLineStyleBuffer;
struct MetalLineSharedResources;
class MetalLineUniformState;
class MetalLineVertexBuffer;

using MetalLines = std::vector<std::shared_ptr<KVTLine>>;

class MetalStrokeLayer final : public StrokeLayer,
                               public std::enable_shared_from_this<MetalStrokeLayer> {
  struct Private {};

 public:
  // Indices are 16 bits wide: a layer's vertices stay within this.
  static constexpr uint64_t kMaximumVertices = renderer::kMaxNarrowIndexedVertices;

  // Vertices and indices one line of a layer emits at most.
  struct Budget {
    uint64_t vertices = 0;
    uint64_t indices = 0;
  };

  // What line `index` of `lines` costs in a layer holding exactly `lines` (its connections to
  // the neighbouring markup lines count). `textured`: the layer has stroke textures (markup
  // layers always); when the caller cannot know, true gives an upper bound. Polylines of fewer
  // than two points that do not continue the previous line cost nothing.
  static Budget LineBudget(std::span<const std::shared_ptr<KVTLine>> lines, size_t index,
                           bool textured);
  // The sum of LineBudget over all lines.
  static Budget VertexBudget(std::span<const std::shared_ptr<KVTLine>> lines, bool textured);

  // `style_buffer` may be null: the layer then builds its own from its lines. `tile_coords` may
  // be null (origin 0, zoom 0).
  static std::shared_ptr<MetalStrokeLayer>
  Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t min_zoom, int32_t max_zoom,
         const ZOrdering& z_ordering, MetalLines lines,
         std::shared_ptr<const KVTStyleTableProtocol> style_table,
         std::shared_ptr<KVTEntityResources> entity_resources,
         std::shared_ptr<KVTServerResourceSource> server_resource_manager,
         renderer::KVTPassID pass_id, const Options& options,
         std::shared_ptr<MetalLineStyleBuffer> style_buffer);

  MetalStrokeLayer(Private, std::shared_ptr<const KVTTileCoords> tile_coords, int32_t min_zoom,
                   int32_t max_zoom, const ZOrdering& z_ordering, MetalLines lines,
                   std::shared_ptr<const KVTStyleTableProtocol> style_table,
                   std::shared_ptr<KVTEntityResources> entity_resources,
                   std::shared_ptr<KVTServerResourceSource> server_resource_manager,
                   renderer::KVTPassID pass_id, const Options& options,
                   std::shared_ptr<MetalLineStyleBuffer> style_buffer);
  ~MetalStrokeLayer() override;

  // StrokeLayer
  bool HasPendingEntities() const override;
  bool NeedsToAddEntities() const override { return needs_to_add_entities_.load(); }
  bool IsAnimated() const override;
  void AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                             renderer::Behavior* behavior) override;
  void RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                  renderer::Behavior* behavior) override;
  int32_t UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                     renderer::Behavior* behavior, bool animate, bool reduce_motion,
                                     bool can_add_entities, bool* needs_transform) override;
  const std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>>& entities() const override {
    return entities_;
  }
  void SetTransform(const math::Matrix4f& transform,
                    const KVTx_base::reffed_ptr<Camera>& camera) override;
  void SetVisible(bool visible) override;
  void SetStencilType(StencilType type) override;
  void SetFadeAlpha(float alpha) override;

  // What the scan found (for the group and tests).
  uint64_t stroke_slot_count() const { return stroke_slot_count_; }
  int32_t min_zoom() const { return min_zoom_; }
  int32_t max_zoom() const { return max_zoom_; }
  bool has_dashes() const { return has_dashes_; }
  bool has_textures() const { return has_textures_; }
  bool has_cap_textures() const { return has_cap_textures_; }
  const std::shared_ptr<MetalLineStyleBuffer>& style_buffer() const { return style_buffer_; }
  // Both null for a markup layer whose strokes draw in runs (they share the layer's vertices
  // and indices through their entities, made when needed).
  const std::shared_ptr<MetalLineVertexBuffer>& vertex_buffer() const { return vertex_buffer_; }
  const std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>& index_buffer() const {
    return index_buffer_;
  }
  // The uniform state of each slot's entity (the same object for both entities of a pair).
  std::vector<std::shared_ptr<MetalLineUniformState>> uniform_states() const;

 private:
  struct Connections {
    bool connects_to_previous = false;
    bool next_connects = false;
    bool closes_on_itself = false;
    bool closes_with_first = false;
  };
  static Connections ConnectionsForLine(std::span<const std::shared_ptr<KVTLine>> lines,
                                        size_t index);

  MetalLineSharedResources SharedResources() const;
  void Initialize();
  void EstablishStrokeInfo() EXCLUSIVE_LOCKS_REQUIRED(resource_mutex_);
  void InitializeTexturesForURLs() EXCLUSIVE_LOCKS_REQUIRED(resource_mutex_);
  void HandleResource(const std::shared_ptr<KVTServerResource>& resource);
  void CreateEntities() EXCLUSIVE_LOCKS_REQUIRED(resource_mutex_);
  // The layer's lines extruded into new buffers (false when they cannot be had).
  bool Extrude(const std::shared_ptr<platform::metal::Device>& device,
               std::shared_ptr<MetalLineVertexBuffer>* vertices,
               std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices)
      EXCLUSIVE_LOCKS_REQUIRED(resource_mutex_);
  void ExtrudeLines(MetalLineVertexBuffer& vertices,
                    const std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>& indices,
                    float distance_scale) EXCLUSIVE_LOCKS_REQUIRED(resource_mutex_);
  // The vertices and indices of a built layer made again, as the build made them (rendering
  // thread: a stroke that draws in runs has none of its own).
  MetalMarkupStrokeVertices::Extruded ExtrudeAgain();
  // How many of the layer's lines fit in 16-bit indices (all, for a group-split bin).
  size_t LinesWithinIndexRange() const;

  const std::shared_ptr<const KVTTileCoords> tile_coords_;
  const ZOrdering z_ordering_;
  const MetalLines lines_;
  const std::shared_ptr<const KVTStyleTableProtocol> style_table_;
  const std::shared_ptr<KVTEntityResources> entity_resources_;
  const std::shared_ptr<KVTServerResourceSource> server_resource_manager_;
  const renderer::KVTPassID pass_id_;
  const Options options_;
  int32_t min_zoom_;
  int32_t max_zoom_;
  uint64_t stroke_slot_count_ = 0;
  bool has_dashes_;
  bool has_textures_;
  bool has_cap_textures_ = false;
  // Whether joints are extruded split, as an image laid along the line needs (the extrusion's
  // `textured`): plain coloured markup strokes take the plain joints, less than half the
  // vertices of a turning outline.
  bool split_joints_ = false;
  std::vector<double> animation_durations_;
  std::vector<uint8_t> dashed_;
  std::vector<uint8_t> textured_;
  float position_scale_ = 1;
  float distance_scale_ = 1;
  std::shared_ptr<MetalLineVertexBuffer> vertex_buffer_;
  std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>> index_buffer_;
  std::shared_ptr<MetalLineStyleBuffer> style_buffer_;
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  std::vector<std::shared_ptr<MetalLineUniformState>> uniform_states_;
  std::set<std::string> pending_texture_urls_ GUARDED_BY(resource_mutex_);
  std::set<std::string> pending_cap_urls_ GUARDED_BY(resource_mutex_);
  bool entities_created_ GUARDED_BY(resource_mutex_) = false;
  std::atomic<bool> needs_to_add_entities_{false};
  mutable KVTx_corex::Mutex resource_mutex_;
  mutable KVTx_corex::Mutex entity_mutex_;
};

}  // namespace kvtcore::vector
