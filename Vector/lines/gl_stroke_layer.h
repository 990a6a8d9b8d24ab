#pragma once

// kvtcore::vector::GLStrokeLayer: the GL stroke layer. It draws one run of lines (tile lines,
// client markup lines, or area outlines given as rings) for a range of zooms: every polyline is
// extruded once into geometry all strokes and zooms share (stroke_vertex_emission.h), each stroke's
// colour, width, dash row and texture regions are baked per vertex and per zoom into small style
// buffers, and one entity per stroke slot (casing, fill, ...) draws the shared geometry with its
// slot's buffers.
//
// States, as a caller sees them:
//   waiting  - stroke or cap images are not in the stroke texture cache yet; they were asked
//              of the server resource manager, and HasPendingEntities() is true;
//   built    - entities exist and NeedsToAddEntities() is true until they are added;
//   shown    - added to the renderer; RemoveEntitiesFromRenderer returns it to built.
// A layer without strokes, or whose lines give no triangle, never gets entities. A layer with
// an animated stamp asks for a redraw at every update while animation is allowed and moves its
// stamps by the renderer clock's cycles of the animation duration.
//
// Every image fetch ends: an image that arrives is added to the cache; a reply without image,
// and a cached resource that is invalid or has no image, just leave the pending set, and their
// strokes draw with the fallback regions (plain colour, opaque mask). The last one to end
// creates the entities, on the main queue inside a pooled GL context.
//
// The caller keeps the layer's vertex budget below 65,536 (LineVertexBudget, the group's run
// splitter): indices are 16-bit.
//
// Thread safety: built on the tile-building thread; image callbacks on the main queue; renderer
// operations on the rendering thread. The pending lock guards the pending sets and entity
// creation; the atlas lock the textured shader's atlas sizes. Callbacks hold weak references.

#include "Vector/base/entity_orderings.h"
#include "Vector/base/stroke_vertex_emission.h"
#include "Vector/base/texture_atlas_cache.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/lines/outline_rings.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/math/vector3f.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTLine;
class KVTMarkupLine;
class KVTModelStyle;
class KVTServerResource;
class KVTStyleTableProtocol;
class KVTTileCoords;

namespace kvtcore::model {
class Point2D;
}  // namespace kvtcore::model

namespace kvtcore::renderer {
class TextureState;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

class GLTextureAtlasIcon;
class KVTStippleTexture;
class KVTStippleTexturePool;
class KVTTexturedStrokeShaderState;
class MutableTextureAtlas;
class StrokeTextureCache;

class GLStrokeLayer final : public StrokeLayer,
                            public TextureAtlasCache::Listener,
                            public std::enable_shared_from_this<GLStrokeLayer> {
 public:
  using Lines = std::vector<std::shared_ptr<KVTLine>>;

  // One stroke slot of one line at one zoom, as the style buffers take it (byte ranges are
  // copied verbatim, so the layout is fixed).
  struct LineAllStyleAttributes {
    uint8_t color[4];       // premultiplied, truncated
    uint8_t next_color[4];  // at the next zoom
    uint16_t width;         // quarter points, truncated
    uint16_t next_width;
    int16_t stamp_region[4];     // (x, y + h, w, -h) × 16 in the stamp atlas
    int16_t mask_pixel[2];       // the opaque mask pixel × 16
    int16_t consumed_region[4];  // as the stamp region, of the consumed texture
    float stipple_row;
    int16_t start_cap[4][2];  // corners (x, y+h), (x+w, y+h), (x, y), (x+w, y) × 16
    int16_t end_cap[4][2];
  };
  static_assert(sizeof(LineAllStyleAttributes) == 68);

  struct LineAttributeInfo {
    uint64_t first_vertex = 0;
    uint64_t end_vertex = 0;
    uint64_t max_strokes = 0;
    // [stroke slot][zoom slot]; lines of one style share one table, which the layer owns (null:
    // the line draws nothing). A markup layer whose strokes all draw in runs lets its tables go
    // once its strokes' records are made (null for every line then).
    const std::vector<std::vector<LineAllStyleAttributes>>* style_attributes = nullptr;
  };

  // What a layer's build reads of its lines, one record per line, read in one visit to the line
  // while it is at hand: a tile's lines are cold, and every step that asked them again paid a
  // cache miss per line. The records point into their lines (points, markup settings), which
  // must outlive them. A line's polylines are [first_polyline, end_polyline) of `polylines`.
  struct LineRecords {
    struct Line {
      const KVTLine* line = nullptr;
      // Null for tile lines.
      const KVTMarkupLine* markup = nullptr;
      KVTFeatureStyleKey style;
      uint32_t first_polyline = 0;
      uint32_t end_polyline = 0;
      uint32_t start_cap = 0;
      uint32_t end_cap = 0;
      bool miter_joins = false;
      // A markup line that connects to the line before it.
      bool connects = false;
      // The line's budget where it continues no line (as the first of a layer), with split
      // joins and without.
      uint64_t vertices = 0;
      uint64_t plain_vertices = 0;
      uint64_t indices = 0;
    };
    // Null polylines get no record; `first` and `last` tell where the polyline stood among its
    // line's polylines, nulls counted.
    struct Polyline {
      const model::Point2D* begin = nullptr;
      const model::Point2D* end = nullptr;
      bool first = false;
      bool last = false;
    };
    std::vector<Line> lines;
    std::vector<Polyline> polylines;

    void Append(const KVTLine& line);
    // Records [first, end) of `other`.
    void AppendFrom(const LineRecords& other, size_t first, size_t end);
    // Line `index`'s budget in a layer, where it continues the line before it or not.
    StrokeBudget Budget(size_t index, bool continues, bool split_joins) const {
      const Line& line = lines[index];
      if (!continues) return {split_joins ? line.vertices : line.plain_vertices, line.indices};
      return ContinuingBudget(index, split_joins);
    }
    // As the run splitter takes it (split joins, the larger budget).
    KnownLineBudget Known(size_t index) const {
      const Line& line = lines[index];
      return {line.vertices,
              line.connects ? ContinuingBudget(index, /*split_joins=*/true).vertices
                            : line.vertices,
              line.connects};
    }

   private:
    StrokeBudget ContinuingBudget(size_t index, bool split_joins) const;
  };

  static std::shared_ptr<GLStrokeLayer>
  Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom, ZOrdering ordering,
         Lines lines, std::shared_ptr<const KVTStyleTableProtocol> style_table,
         std::shared_ptr<KVTEntityResources> entity_resources,
         std::shared_ptr<KVTServerResourceSource> resource_manager, renderer::KVTPassID pass_id,
         Options options);

  // The same layer, of the lines of records [first, first + count), which other layers may
  // share: the caller keeps the lines alive until Create returns. A layer built at once never
  // touches their reference counts; one that has to wait for images takes references of its
  // own.
  static std::shared_ptr<GLStrokeLayer>
  Create(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom, ZOrdering ordering,
         std::shared_ptr<const LineRecords> records, size_t first, size_t count,
         std::shared_ptr<const KVTStyleTableProtocol> style_table,
         std::shared_ptr<KVTEntityResources> entity_resources,
         std::shared_ptr<KVTServerResourceSource> resource_manager, renderer::KVTPassID pass_id,
         Options options);

  // Area outlines, each area a tile line of its rings (outline_rings.h): the same layer as one
  // made from those lines, without the lines. `rings` must fit one layer (one run of
  // SplitOutlineRingsIntoRuns).
  static std::shared_ptr<GLStrokeLayer>
  CreateForOutlines(std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom,
                    ZOrdering ordering, OutlineRings rings,
                    std::shared_ptr<const KVTStyleTableProtocol> style_table,
                    std::shared_ptr<KVTEntityResources> entity_resources,
                    std::shared_ptr<KVTServerResourceSource> resource_manager,
                    renderer::KVTPassID pass_id, Options options);

  // The vertices line `index` of `run` needs in a layer of that run (any stroke textured:
  // the budget must hold before the layer knows its textures).
  static uint64_t LineVertexBudget(std::span<const std::shared_ptr<KVTLine>> run, size_t index);

  ~GLStrokeLayer() override;

  // StrokeLayer
  bool HasPendingEntities() const override;
  bool NeedsToAddEntities() const override;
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

  // TextureAtlasCache::Listener
  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override;
  void TextureAtlasCacheDidExpandHeight(
      TextureAtlasCache* cache, const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas) override;

  // Resources that finish a fetch (the callback of the resource manager, on the main queue).
  void HandleResource(const std::shared_ptr<KVTServerResource>& resource);

  int32_t min_zoom() const { return min_zoom_; }
  int32_t max_zoom() const { return max_zoom_; }
  uint64_t max_stroke_count() const { return max_stroke_count_; }
  uint64_t vertex_budget() const { return vertex_budget_; }
  // Filled by CreateEntities; for tests of what the layer built.
  const std::vector<LineAttributeInfo>& line_infos() const { return line_infos_; }
  uint64_t vertex_count() const { return vertex_count_; }
  uint64_t index_count() const { return index_count_; }
  float alpha_lod_bias() const { return alpha_lod_bias_; }
  // The uploaded colour-and-width buffers, [stroke slot][zoom slot]; equal neighbours share.
  // None for a markup layer whose strokes all draw in runs (they hold their records).
  using ColorAndWidthBuffer = renderer::SafeVBOWithAttributes<std::array<uint8_t, 12>>;
  const std::vector<std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>>>&
  color_and_width_buffers() const {
    return color_and_width_buffers_;
  }

  struct Private {};
  GLStrokeLayer(Private, std::shared_ptr<const KVTTileCoords> tile_coords, int32_t max_zoom,
                ZOrdering ordering, Lines lines,
                std::shared_ptr<const KVTStyleTableProtocol> style_table,
                std::shared_ptr<KVTEntityResources> entity_resources,
                std::shared_ptr<KVTServerResourceSource> resource_manager,
                renderer::KVTPassID pass_id, Options options);

 private:
  // Every line's style at each zoom of the layer, looked up once per distinct feature style.
  class LineStyleTable;

  void RecordLines();
  std::span<const LineRecords::Line> Records() const {
    return std::span(records_->lines).subspan(first_record_, record_count_);
  }
  LineStyleTable ReadLineStyles() const;
  void Initialize();
  void EstablishStrokeInfo(const LineStyleTable& styles);
  // `styles`: the table EstablishStrokeInfo read, when the entities follow it at once; null
  // when they wait for images (the lines' styles are then read again).
  void CreateEntities(const LineStyleTable* styles);
  // True when the URL needs no waiting: its icon is cached (or was just added from a cached
  // resource), or it can never arrive. False when a download was started.
  bool FetchAtlasImageForURL(const std::string& url, bool is_cap_image)
      EXCLUSIVE_LOCKS_REQUIRED(pending_lock_);
  // The line's records, [stroke slot][zoom slot]. `styles`: its style at each zoom from
  // min_zoom_ on.
  std::vector<std::vector<LineAllStyleAttributes>>
  GenerateStyleAttributesForLine(const KVTMarkupLine* markup,
                                 std::span<const std::shared_ptr<KVTModelStyle>> styles,
                                 int32_t zoom_count);
  void UpdateTextureAtlasSize(const KVTx_base::reffed_ptr<MutableTextureAtlas>& atlas);

  // What a line's extrusion takes of its style slot: half the width (at least 1, or 0: the
  // line draws nothing) and the offset, in the layer's units.
  struct LineExtrusion {
    float half_width = 0;
    float offset = 0;
  };
  // Where the layer's geometry sits: the tile's south-west corner and size, and a pixel at the
  // layer's minimum zoom.
  struct ExtrusionFrame {
    model::Point2D origin;
    float tile_size = 0;
    float pixel_size = 0;
  };
  ExtrusionFrame Frame() const;
  // Appends every line's polylines to `buffers` as `extrusions` say, in line order, noting in
  // `infos` (when given) where each drawn line's vertices start and end.
  void ExtrudeLines(std::span<const LineExtrusion> extrusions, const StrokeGeometryBuffers& buffers,
                    bool split_joins, CapVertexMap* cap_vertices,
                    std::vector<LineAttributeInfo>* infos) const;
  // A markup layer's vertices made again as the build made them: its lines, which it keeps for
  // this, extruded anew.
  std::vector<KVTLineFixedMarkupAttributes> ExtrudeMarkupAgain() const;

  // Filled once by CreateEntities; the renderer operations read it under the pending lock.
  std::vector<KVTx_base::reffed_ptr<renderer::BaseEntity>> entities_;
  const ZOrdering ordering_;
  int32_t min_zoom_;
  int32_t max_zoom_;
  uint64_t max_stroke_count_ = 0;
  std::vector<uint8_t> textured_;
  std::vector<uint8_t> dashed_;
  uint64_t vertex_budget_ = 0;
  uint64_t index_budget_ = 0;
  std::vector<LineAttributeInfo> line_infos_;
  // The record tables the line infos point to, one per distinct style.
  std::vector<std::unique_ptr<const std::vector<std::vector<LineAllStyleAttributes>>>>
      style_records_;
  const std::shared_ptr<const KVTTileCoords> tile_coords_;
  // The lines, when the layer must keep them alive itself (it was given them, or it waits for
  // images), until the entities are made; a markup layer whose strokes draw in runs keeps
  // them for good, to extrude them again.
  Lines lines_;
  // The other source: area outlines (then lines_ is empty).
  OutlineRings outlines_;
  // What the build reads of the lines or outlines, until the entities are made (for good
  // where the lines are kept): records [first_record_, first_record_ + record_count_).
  std::shared_ptr<const LineRecords> records_;
  // How the build extruded the lines, where the lines are kept; fixed once the entities are.
  std::vector<LineExtrusion> extrusions_;
  bool extruded_with_distances_ = false;
  bool extruded_split_joins_ = false;
  uint16_t max_index_ = 65535;
  size_t first_record_ = 0;
  size_t record_count_ = 0;
  const std::shared_ptr<const KVTStyleTableProtocol> style_table_;
  const std::shared_ptr<KVTEntityResources> entity_resources_;
  const std::shared_ptr<KVTServerResourceSource> resource_manager_;
  KVTx_base::reffed_ptr<StrokeTextureCache> stroke_texture_cache_;
  KVTx_base::reffed_ptr<renderer::TextureState> stamp_texture_state_;
  KVTx_base::reffed_ptr<renderer::TextureState> mask_texture_state_;
  std::unordered_set<std::string> pending_texture_urls_ GUARDED_BY(pending_lock_);
  std::unordered_set<std::string> pending_cap_image_urls_ GUARDED_BY(pending_lock_);
  KVTx_base::reffed_ptr<KVTTexturedStrokeShaderState> textured_shader_state_;
  // Set (with the entities) by whichever thread creates them; read by the rendering thread.
  std::atomic<bool> needs_to_add_entities_ = false;
  const Options options_;
  bool tint_texture_with_color_ = false;
  double animation_duration_ = 0;
  KVTx_base::reffed_ptr<KVTStippleTexturePool> stipple_texture_pool_;
  KVTx_base::reffed_ptr<KVTStippleTexture> stipple_texture_;
  const renderer::KVTPassID pass_id_;
  bool listening_ = false;
  uint64_t vertex_count_ = 0;
  uint64_t index_count_ = 0;
  float alpha_lod_bias_ = kLowContrastAlphaLodBias;
  std::vector<std::vector<KVTx_base::reffed_ptr<ColorAndWidthBuffer>>> color_and_width_buffers_;
  mutable KVTx_corex::Mutex atlas_lock_;
  mutable KVTx_corex::Mutex pending_lock_;
};

// The atlas rectangle (x, y, w, h) of the cache's icon `name` inside its padding, from the centre
// of its first texel to the centre of its last (y the lower row), in pixels of the atlas whose
// texture is `texture`; the fallback icon's when the icon is missing or lives
// in another atlas; zeros when neither is there.
math::Vector4f PixelRegionForIcon(const std::string& name, StrokeTextureCache* cache,
                                  unsigned texture, const std::string& fallback);

}  // namespace kvtcore::vector
