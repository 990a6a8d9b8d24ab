#include "Vector/areas/area_group.h"

#include "Vector/areas/area_fill_writer.h"
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/Metal/metal_mutable_texture_atlas.h"
#include "Vector/base/Metal/metal_texture_atlas_element.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_color_conversions.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/groups/Metal/metal_area_uniform_state.h"
#include "Vector/groups/feature_style_answers.h"
#include "Vector/groups/feature_z_ordering.h"
#include "Vector/groups/line_run_splitter.h"
#include "Vector/groups/stroke_layer.h"
#include "Vector/icons/Metal/metal_icon_texture_cache.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/lines/cache_prefetch.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "model/geometry/zoom_range.h"
#include "model/polyline/triangle_list_outlines.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleTexture.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/base_entity.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "tiles/KVTRenderOpInfo.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace kvtcore::vector {
namespace area_group_internal {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

// 16-bit indices: a subset, and every piece of an area, stays below this many vertices and
// indices.
constexpr int64_t kSubsetLimit = 65536;
// Outline layers close before their edge indices would reach this.
constexpr int64_t kOutlineEdgeLimit = 32768;

constexpr renderer::VertexAttribute kGLAreaAttributes[] = {
    {0, 2, GL_FLOAT, false, 0},
    {2, 4, GL_UNSIGNED_BYTE, true, 8},
};

bool FillRule(const KVTModelStyle* style) {
  if (style == nullptr || style->fillOff()) return false;
  if (style->texture() != nullptr) return true;
  return !style->fillColors().empty() && (style->fillColors()[0] >> 24) != 0;
}

// Whether the style has a stroke that shows; an area with outline edges is then outlined.
bool StrokesVisibly(const KVTModelStyle* style) {
  if (style == nullptr || style->strokeOff() || style->strokes().empty()) return false;
  return std::any_of(style->strokes().begin(), style->strokes().end(), [](const auto& stroke) {
    return (stroke.color() >> 24) != 0 || (stroke.end_color() >> 24) != 0;
  });
}

bool HasOutlineEdges(const KVTArea& area) {
  return area.hasStrokes() && !area.edgesIndices()->empty();
}

// Asks for every cache line of `*object`, however it lies across them.
template <typename T>
void PrefetchWhole(const T* object) {
  __builtin_prefetch(object);
  __builtin_prefetch(reinterpret_cast<const char*>(object) + sizeof(T) - 1);
}

// The area's fill vertices and indices: a mesh without vertices fills nothing.
int64_t FillVertexCount(const KVTArea& area) {
  return static_cast<int64_t>(area.indexedTriangleList()->vertices().size());
}
int64_t FillIndexCount(const KVTArea& area) {
  const auto* triangles = area.indexedTriangleList();
  return triangles->vertices().empty() ? 0 : static_cast<int64_t>(triangles->indices().size());
}

// Whether the area's fill is too large for 16-bit indices.
bool NeedsPieces(const KVTArea& area) {
  return FillVertexCount(area) >= kSubsetLimit || FillIndexCount(area) >= kSubsetLimit;
}

// An area too large for 16-bit indices, cut into pieces of whole triangles, each with its own
// vertices and remapped indices, so that each piece fills as an area of its own. Small areas
// come back as they are. Indices that name no vertex are dropped with their triangle.
std::vector<std::shared_ptr<KVTArea>> FillPieces(const std::shared_ptr<KVTArea>& area) {
  if (!NeedsPieces(*area)) return {area};
  const model::IndexedTriangleList2D& mesh = *area->indexedTriangleList();
  const std::vector<int32_t>& indices = mesh.indices();
  std::vector<std::shared_ptr<KVTArea>> pieces;
  std::vector<model::Point2D> vertices;
  std::vector<int32_t> piece_indices;
  // Original vertex -> piece vertex + 1 (0: not in this piece yet).
  std::vector<int32_t> remap(mesh.vertices().size(), 0);
  std::vector<int32_t> touched;
  auto close_piece = [&] {
    if (piece_indices.empty()) return;
    model::IndexedTriangleList2D triangles(std::move(vertices), std::move(piece_indices));
    std::vector<uint16_t> no_edges;
    if (auto piece = KVTArea::initWithRenderOpInfo(area->renderOpInfo(), area->serverID(), nullptr,
                                                   triangles, no_edges, area->style(),
                                                   area->attributes(), {})) {
      pieces.push_back(std::move(piece));
    }
    for (int32_t v : touched) remap[static_cast<size_t>(v)] = 0;
    touched.clear();
    vertices.clear();
    piece_indices.clear();
  };
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const int32_t corners[3] = {indices[t], indices[t + 1], indices[t + 2]};
    if (!mesh.IsValidIndex(corners[0]) || !mesh.IsValidIndex(corners[1]) ||
        !mesh.IsValidIndex(corners[2])) {
      continue;
    }
    if (static_cast<int64_t>(vertices.size()) + 3 >= kSubsetLimit ||
        static_cast<int64_t>(piece_indices.size()) + 3 >= kSubsetLimit) {
      close_piece();
    }
    for (int32_t corner : corners) {
      int32_t& mapped = remap[static_cast<size_t>(corner)];
      if (mapped == 0) {
        vertices.push_back(mesh.vertices()[static_cast<size_t>(corner)]);
        mapped = static_cast<int32_t>(vertices.size());
        touched.push_back(corner);
      }
      piece_indices.push_back(mapped - 1);
    }
  }
  close_piece();
  return pieces;
}

void StraightBytes(uint32_t argb, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>(argb >> 16);
  out[1] = static_cast<uint8_t>(argb >> 8);
  out[2] = static_cast<uint8_t>(argb);
  out[3] = static_cast<uint8_t>(argb >> 24);
}

bool IsMetalActive(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->sharedResources() == nullptr) return false;
  const auto& metal = resources->sharedResources()->metalResources();
  return metal != nullptr && metal->isMetalActive();
}

bool TexturedAreasEnabled(const KVTEntityResources* resources) {
  if (resources == nullptr || resources->clientParameters() == nullptr) return true;
  const ZRCRef<KVTx_RNVVectorMapsParametersProto> parameters =
      resources->clientParameters()->vectorMapsParams();
  if (parameters == nullptr || !parameters->hasEnableTexturedAreas()) return true;
  return parameters->enableTexturedAreas();
}

using SlotMap = std::unordered_map<std::shared_ptr<KVTModelFeatureStyle>, uint16_t,
                                   AreaGroup::FeatureStyleHash, AreaGroup::FeatureStyleEqual>;

}  // namespace area_group_internal
using namespace area_group_internal;

// The GL fill entity of one subset; its ordering is the group's, fixed.
class AreaGroup::GLAreaGroupEntity final : public GLVectorMapEntity {
 public:
  GLAreaGroupEntity(const ZOrdering& z_ordering, bool opaque) : opaque_(opaque) {
    ordering = z_ordering;
  }
  bool opaque() const { return opaque_; }

 private:
  ~GLAreaGroupEntity() override = default;
  // Every area of the subset has a fully opaque fill colour.
  const bool opaque_;
};

struct AreaGroup::MetalStyleBuffers {
  std::shared_ptr<renderer::MetalTypedBufferObject<ColoredAreaStyle>> colored;
  std::shared_ptr<renderer::MetalTypedBufferObject<TexturedAreaStyle>> textured;
  SlotMap colored_slots;
  SlotMap textured_slots;
};

size_t
AreaGroup::FeatureStyleHash::operator()(const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  return style != nullptr ? style->hash() : 0;
}

bool AreaGroup::FeatureStyleEqual::operator()(
    const std::shared_ptr<KVTModelFeatureStyle>& a,
    const std::shared_ptr<KVTModelFeatureStyle>& b) const {
  if (a == nullptr || b == nullptr) return a == b;
  return a == b || a->isEqualToModelFeatureStyle(b.get());
}

const AreaGroup::ZoomStyles*
AreaGroup::FeatureStyleZoomStyles::Find(const std::shared_ptr<KVTModelFeatureStyle>& style) const {
  const auto it = index_.find(style);
  return it != index_.end() ? &entries_[it->second].second : nullptr;
}

void AreaGroup::FeatureStyleZoomStyles::Set(const std::shared_ptr<KVTModelFeatureStyle>& style,
                                            ZoomStyles zoom_styles) {
  const auto [it, inserted] = index_.try_emplace(style, entries_.size());
  if (inserted) {
    entries_.emplace_back(style, std::move(zoom_styles));
  } else {
    entries_[it->second].second = std::move(zoom_styles);
  }
}

AreaGroup::AreaGroup(std::shared_ptr<const KVTTileCoords> tile_coords, AreaList areas,
                     const ZOrdering& z_ordering,
                     const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                     std::shared_ptr<KVTEntityResources> entity_resources,
                     std::shared_ptr<KVTCoreServerResourceManager> resource_manager,
                     renderer::KVTPassID pass_id, std::shared_ptr<KVTModelStyle> override_style,
                     bool absolute_zoom_ranges)
    : FeatureGroup(std::move(entity_resources)),
      tile_coords_(tile_coords != nullptr ? std::move(tile_coords)
                                          : KVTTileCoords::initWithZoom(0, 0, 0)),
      z_ordering_(z_ordering), resource_manager_(std::move(resource_manager)), pass_id_(pass_id),
      absolute_zoom_ranges_(absolute_zoom_ranges) {
  if (this->entity_resources() == nullptr ||
      this->entity_resources()->sharedResources() == nullptr) {
    return;
  }
  metal_ = IsMetalActive(this->entity_resources().get());
  if (metal_) {
    InitializeMetal(areas, style_table, override_style);
  } else {
    InitializeGL(areas, style_table, override_style);
  }
}

AreaGroup::~AreaGroup() {
  // First, so that a texture callback either has finished or finds no group.
  if (wrapper_ != nullptr) wrapper_->resetAreaGroup();
}

void AreaGroup::CreateGroups(const std::shared_ptr<KVTArea>* first,
                             const std::shared_ptr<KVTArea>* last,
                             const std::shared_ptr<const KVTTileCoords>& tile_coords,
                             const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                             const std::shared_ptr<KVTEntityResources>& entity_resources,
                             const std::shared_ptr<KVTCoreServerResourceManager>& resource_manager,
                             renderer::KVTPassID pass_id, int32_t sub_pass,
                             const std::shared_ptr<KVTModelStyle>& override_style,
                             std::vector<KVTx_base::reffed_ptr<FeatureGroup>>* output) {
  if (tile_coords == nullptr || output == nullptr) return;
  const ordering::ZGradeOrder order =
      ordering::ZGradeBinGenerator<KVTArea>().Order(first, last, style_table.get(), *tile_coords);
  // The groups read the areas where the caller keeps them: a copy of each shared pointer would
  // cost two atomic count changes per area and give nothing, as each group is built before
  // this returns (and keeps what it needs beyond that itself).
  std::vector<const std::shared_ptr<KVTArea>*> sorted;
  sorted.reserve(order.positions.size());
  for (const uint32_t position : order.positions) sorted.push_back(first + position);
  for (const ordering::ZGradeOrder::Bin& bin : order.bins) {
    const ZOrdering ordering(sub_pass, tile_coords->zoom(), bin.key.plane, bin.key.grade, 0, 0);
    const AreaList areas(std::span<const std::shared_ptr<KVTArea>* const>(sorted.data() + bin.first,
                                                                          bin.end - bin.first));
    output->emplace_back(new AreaGroup(tile_coords, areas, ordering, style_table, entity_resources,
                                       resource_manager, pass_id, override_style,
                                       /*absolute_zoom_ranges=*/false),
                         kAdoptReference);
  }
}

float AreaGroup::ScreenScale() const {
  const auto& screen = entity_resources()->screenInfo();
  return screen != nullptr && screen->scale() > 0 ? static_cast<float>(screen->scale()) : 1.0f;
}

// Outlines ------------------------------------------------------------------------------------

void AreaGroup::CollectOutline(const KVTArea& area, const KVTModelFeatureStylePtr& feature_style,
                               OutlineCollection& collection,
                               const std::shared_ptr<const KVTStyleTableProtocol>& style_table) {
  const auto n = static_cast<int64_t>(area.edgesIndices()->size());
  if (collection.edge_count + n >= kOutlineEdgeLimit) {
    MakeOutlineLayers(collection, style_table);
    collection = OutlineCollection{};
  }
  if (!metal_) {
    collection.rings.AddArea(*area.indexedTriangleList(), *area.edgesIndices(), feature_style);
  } else if (auto polylines = model::IndexedTriangleList2DToPolylines(*area.indexedTriangleList(),
                                                                      *area.edgesIndices());
             polylines.has_value() && !polylines->empty()) {
    collection.lines.push_back(KVTLine::initWithRenderOpInfo(area.renderOpInfo(),
                                                             std::move(*polylines), feature_style,
                                                             area.rank(), 0.0f, area.attributes()));
  }
  collection.edge_count += n;
}

void AreaGroup::MakeOutlineLayers(OutlineCollection& collection,
                                  const std::shared_ptr<const KVTStyleTableProtocol>& style_table) {
  ZOrdering ordering = z_ordering_;
  ordering.sub_order = 1;
  const StrokeLayer::Options options{/*markup=*/false, /*continuous_texture_scale=*/false,
                                     /*two_entities_per_stroke=*/false, /*shader_clip=*/true};
  if (!metal_) {
    // GL layers draw the rings straight from the collection's points: no line, polyline or
    // reference count per area to make and to free again.
    if (collection.rings.empty()) return;
    for (OutlineRings& run : SplitOutlineRingsIntoRuns(collection.rings.Take())) {
      outline_layers_.push_back(GLStrokeLayer::CreateForOutlines(
          tile_coords_, 22, ordering, std::move(run), style_table, entity_resources(),
          resource_manager_, pass_id_, options));
    }
    return;
  }
  if (collection.lines.empty()) return;
  // A stroke layer addresses its vertices with 16-bit indices too; the back end counts.
  const LineBudgetFunction budget = [](std::span<const std::shared_ptr<KVTLine>> run,
                                       size_t index) {
    return MetalStrokeLayer::LineBudget(run, index, /*textured=*/true).vertices;
  };
  for (auto& run : MoveLinesIntoRuns(collection.lines, budget)) {
    outline_layers_.push_back(MetalStrokeLayer::Create(
        tile_coords_, 0, 22, ordering, std::move(run), style_table, entity_resources(),
        resource_manager_, pass_id_, options, nullptr));
  }
  collection.lines.clear();
}

// GL --------------------------------------------------------------------------------------------

// One area's fill in a GL subset, with its colour at the tile zoom. The area is one of the
// group's (alive while the constructor runs) or a piece the constructor keeps.
struct AreaGroup::GLFill {
  const KVTArea* area;
  uint32_t color;  // ARGB
};

// The fills [first, end) that one GL entity draws, and their totals.
struct AreaGroup::GLFillSubset {
  size_t first = 0;
  size_t end = 0;
  int32_t vertex_count = 0;
  int32_t index_count = 0;
};

void AreaGroup::InitializeGL(AreaList areas,
                             const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                             const std::shared_ptr<KVTModelStyle>& override_style) {
  const int32_t zoom = tile_coords_->zoom();
  // What the fill and outline of a feature style's areas take from its style at the tile
  // zoom, worked out once per distinct feature style.
  struct TileZoomStyle {
    std::shared_ptr<KVTModelStyle> style;
    bool fill = false;
    bool has_colors = false;
    bool strokes_visibly = false;
    uint32_t color = 0;
  };
  auto resolve = [&](const KVTModelFeatureStylePtr& feature_style, int32_t z) {
    TileZoomStyle answer;
    answer.style = override_style;
    if (answer.style == nullptr && style_table != nullptr) {
      answer.style = style_table->styleForFeatureStyle(feature_style, z);
    }
    answer.fill = FillRule(answer.style.get());
    answer.has_colors = answer.style != nullptr && !answer.style->fillColors().empty();
    answer.strokes_visibly = StrokesVisibly(answer.style.get());
    answer.color = answer.has_colors ? answer.style->fillColors()[0] : 0;
    return answer;
  };
  FeatureStyleAnswers<TileZoomStyle> styles;
  // Every area's style when the caller overrides them: no feature style is read.
  const TileZoomStyle overridden =
      override_style != nullptr ? resolve(nullptr, zoom) : TileZoomStyle{};

  std::vector<GLFill> fills;
  fills.reserve(areas.size());
  std::vector<GLFillSubset> subsets;
  GLFillSubset current;
  // Pieces of areas too large for one subset, alive until their fills are written.
  std::vector<std::shared_ptr<KVTArea>> pieces;
  OutlineCollection outlines;
  // The feature style an outline was last given, and its key. An outline keeps the feature
  // style object itself, but any equal one serves (the rings keep one per row of equal styles),
  // and areas in a row mostly share a style: the object is loaded (a locked, counted read of
  // one more block) only when the key changes.
  KVTModelFeatureStylePtr outline_style;
  KVTFeatureStyleKey outline_key;
  bool outline_style_loaded = false;
  bool outlines_seen = false;
  const size_t count = areas.size();
  for (size_t a = 0; a < count; ++a) {
    // The areas lie scattered on the heap and this loop does little with each: fetch ahead,
    // the area four on (its style slot and its mesh's and edges' pointers) and, once areas
    // have been outlined (only outlines read them here), the points and edges of the area two
    // on, whose block arrived meanwhile.
    if (a + 4 < count && areas[a + 4] != nullptr) {
      const KVTArea& ahead = *areas[a + 4];
      ahead.prefetchRenderOpInfoAndStyleKey();
      PrefetchWhole(ahead.indexedTriangleList());
      PrefetchWhole(ahead.edgesIndices());
    }
    if (a + 2 < count && outlines_seen && areas[a + 2] != nullptr) {
      const KVTArea& ahead = *areas[a + 2];
      const std::vector<model::Point2D>& points = ahead.indexedTriangleList()->vertices();
      PrefetchHead(points.data(), points.size() * sizeof(model::Point2D));
      PrefetchHead(ahead.edgesIndices()->data(), ahead.edgesIndices()->size() * sizeof(uint16_t));
    }
    const std::shared_ptr<KVTArea>& area = areas[a];
    if (area == nullptr) continue;
    const KVTFeatureStyleKey key = area->styleKey();
    const TileZoomStyle* style =
        override_style != nullptr ? &overridden : &styles.For(*area, key, zoom, resolve);
    bool outlined = style->strokes_visibly && HasOutlineEdges(*area);
    if (outlined && (!outline_style_loaded || !(key == outline_key))) {
      outline_style = area->style();
      outline_key = KVTFeatureStyleKey::Of(outline_style.get());
      outline_style_loaded = true;
      // Should a restyle have replaced the style since its key was read, the loaded style
      // decides the fill and the outline alike.
      if (override_style == nullptr && !(outline_key == key)) {
        style = &styles.ForStyle(outline_style, zoom, resolve);
        outlined = style->strokes_visibly && HasOutlineEdges(*area);
      }
    }
    if (style->style == nullptr) continue;
    if (style->fill) {
      auto add = [&](const KVTArea& piece) {
        const int64_t v = style->has_colors ? FillVertexCount(piece) : 0;
        const int64_t i = style->has_colors ? FillIndexCount(piece) : 0;
        if (current.vertex_count + v >= kSubsetLimit || current.index_count + i >= kSubsetLimit) {
          if (current.end > current.first) subsets.push_back(current);
          current = GLFillSubset{fills.size(), fills.size(), 0, 0};
        }
        if (i < 1) return;
        current.vertex_count += static_cast<int32_t>(v);
        current.index_count += static_cast<int32_t>(i);
        fills.push_back(GLFill{&piece, style->color});
        current.end = fills.size();
      };
      if (NeedsPieces(*area)) {
        for (std::shared_ptr<KVTArea>& piece : FillPieces(area)) {
          add(*piece);
          pieces.push_back(std::move(piece));
        }
      } else {
        add(*area);
      }
    }
    if (outlined) {
      CollectOutline(*area, outline_style, outlines, style_table);
      outlines_seen = true;
    }
  }
  MakeOutlineLayers(outlines, style_table);
  if (current.end > current.first) subsets.push_back(current);
  if (!subsets.empty()) CreateGLFillEntities(fills, subsets);
}

void AreaGroup::CreateGLFillEntities(const std::vector<GLFill>& fills,
                                     const std::vector<GLFillSubset>& subsets) {
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  const std::shared_ptr<KVTVectorMapResources>& resources = entity_resources()->resources();
  const TileUnits units(tile_coords_.get());
  using IndexBuffer = renderer::IndexBufferObject<unsigned short>;
  for (const GLFillSubset& subset : subsets) {
    if (subset.index_count < 1) continue;
    reffed_ptr<renderer::VBOWithAttributes> vertex_buffer(
        new renderer::VBOWithAttributes(
            subset.vertex_count, GL_STATIC_DRAW, "Area Fill VBO", kGLAreaAttributes,
            static_cast<int>(std::size(kGLAreaAttributes)), static_cast<int>(sizeof(GLAreaVertex))),
        kAdoptReference);
    reffed_ptr<IndexBuffer> index_buffer(
        new IndexBuffer(subset.index_count, GL_STATIC_DRAW, "Area Fill IBO"), kAdoptReference);
    // The buffers keep their labels for debugging tools; GL gets none from them.
    vertex_buffer->set_name("Area Fill VBO");
    index_buffer->set_name("Area Fill IBO");
    auto* vertices = static_cast<GLAreaVertex*>(vertex_buffer->BindAndMapBufferUnsafe());
    auto* indices = static_cast<uint16_t*>(index_buffer->BindAndMapBufferUnsafe());
    if (vertices == nullptr || indices == nullptr) {
      // GL refused the mapping: this subset cannot be filled.
      if (vertices != nullptr) vertex_buffer->BindAndUnmapBuffer();
      if (indices != nullptr) index_buffer->BindAndUnmapBuffer();
      continue;
    }
    const int64_t vertex_capacity = vertex_buffer->capacity();
    const int64_t index_capacity = index_buffer->capacity();
    int64_t vertex_count = 0;
    int64_t index_count = 0;
    bool opaque = true;
    for (size_t f = subset.first; f < subset.end; ++f) {
      // The meshes lie scattered on the heap, and writing one area takes less time than
      // fetching the next one's memory: fetch ahead, the area three on (for its mesh's
      // pointers) and the points and indices of the area two on.
      if (f + 3 < subset.end) __builtin_prefetch(fills[f + 3].area->indexedTriangleList());
      if (f + 2 < subset.end) {
        const model::IndexedTriangleList2D& ahead = *fills[f + 2].area->indexedTriangleList();
        PrefetchHead(ahead.vertices().data(), ahead.vertices().size() * sizeof(model::Point2D));
        PrefetchHead(ahead.indices().data(), ahead.indices().size() * sizeof(int32_t));
      }
      const uint32_t color = fills[f].color;
      opaque = opaque && (color >> 24) == 0xFF;
      uint8_t bytes[4];
      StraightBytes(color, bytes);
      const model::IndexedTriangleList2D& mesh = *fills[f].area->indexedTriangleList();
      const int64_t base = vertex_count;
      // A subset's sums bound what its areas write; the capacity is checked anyway, as GL
      // handed out exactly that much.
      const auto mesh_vertices = static_cast<int64_t>(mesh.vertices().size());
      const int64_t vertex_room = std::min(mesh_vertices, vertex_capacity - vertex_count);
      WriteFillVertices(mesh.vertices().data(), static_cast<size_t>(vertex_room), units, bytes,
                        vertices + vertex_count);
      vertex_count += vertex_room;
      if (mesh_vertices == 0) continue;
      const int64_t index_room =
          std::min(static_cast<int64_t>(mesh.indices().size()), index_capacity - index_count);
      // Areas in a subset have fewer than 65,536 vertices (larger ones come as pieces).
      WriteFillIndices(mesh.indices().data(), static_cast<size_t>(index_room),
                       static_cast<int32_t>(mesh_vertices), static_cast<int32_t>(base),
                       indices + index_count);
      index_count += index_room;
    }
    index_buffer->set_vertex_count(static_cast<uint16_t>(vertex_count));
    vertex_buffer->BindAndUnmapBuffer();
    index_buffer->BindAndUnmapBuffer();
    vertex_buffer->set_element_count(static_cast<int>(vertex_count));
    index_buffer->set_element_count(static_cast<int>(index_count));
    if (index_count < 1) continue;

    reffed_ptr<GLAreaGroupEntity> entity(new GLAreaGroupEntity(z_ordering_, opaque),
                                         kAdoptReference);
    entity->SetVertexData(
        reffed_ptr<renderer::VertexData>(
            new renderer::VertexArrayObject(vertex_buffer, index_buffer, GL_TRIANGLES),
            kAdoptReference),
        pass_id_);
    if (!opaque) entity->SetState(shared->basicBlend(), pass_id_);
    if (resources != nullptr) entity->SetState(resources->basicShader(), pass_id_);
    entities_.push_back(entity);
  }
}

// Metal -----------------------------------------------------------------------------------------

void AreaGroup::InitializeMetal(AreaList areas,
                                const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                                const std::shared_ptr<KVTModelStyle>& override_style) {
  wrapper_ = KVTAreaGroupWrapper::initWithAreaGroup(this);
  const bool textured_enabled = TexturedAreasEnabled(entity_resources().get());
  AreaSubset current;
  std::vector<AreaSubset> subsets;
  int64_t vertex_total = 0;
  int64_t index_total = 0;
  OutlineCollection outlines;
  std::vector<std::string> pending_urls;
  // What the fills and outlines of a feature style's areas take from its styles at every
  // zoom, worked out once per distinct feature style (the table answers equal ones alike).
  struct StylesOfFeature {
    ZoomStyles zoom_styles;
    // Texture URLs of the zooms from the first that fills on.
    std::set<std::string> urls;
    bool any_fill = false;
    bool strokes_visibly = false;
  };
  auto resolve = [&](const KVTModelFeatureStylePtr& feature_style, int32_t) {
    StylesOfFeature answer;
    for (int32_t z = 0; z < kAreaStyleZoomCount; ++z) {
      std::shared_ptr<KVTModelStyle> style = override_style;
      if (style == nullptr && style_table != nullptr) {
        style = style_table->styleForFeatureStyle(feature_style, z);
      }
      if (style != nullptr) answer.zoom_styles[z] = style;
      answer.any_fill = answer.any_fill || FillRule(style.get());
      answer.strokes_visibly = answer.strokes_visibly || StrokesVisibly(style.get());
      if (answer.any_fill && style != nullptr && style->texture() != nullptr && textured_enabled &&
          !style->texture()->URLString().empty()) {
        answer.urls.insert(style->texture()->URLString());
      }
    }
    return answer;
  };
  FeatureStyleAnswers<StylesOfFeature> styles;
  for (const std::shared_ptr<KVTArea>& area : areas) {
    if (area == nullptr) continue;
    // The subsets keep the feature style itself.
    const KVTModelFeatureStylePtr feature_style = area->style();
    const StylesOfFeature& of_feature = styles.ForStyle(feature_style, 0, resolve);
    const bool any_fill = of_feature.any_fill;
    const bool any_outline = of_feature.strokes_visibly && HasOutlineEdges(*area);
    const std::set<std::string>& area_urls = of_feature.urls;
    if (any_fill) {
      auto add = [&](const std::shared_ptr<KVTArea>& piece) {
        const int64_t v = FillVertexCount(*piece);
        const int64_t i = FillIndexCount(*piece);
        if (current.vertex_count_ + v >= kSubsetLimit || current.index_count_ + i >= kSubsetLimit) {
          if (!current.areas_.empty()) subsets.push_back(std::move(current));
          current = AreaSubset{};
        }
        current.texture_urls_.insert(area_urls.begin(), area_urls.end());
        pending_urls.insert(pending_urls.end(), area_urls.begin(), area_urls.end());
        if (i < 1) return;
        current.vertex_count_ += static_cast<int32_t>(v);
        current.index_count_ += static_cast<int32_t>(i);
        vertex_total += v;
        index_total += i;
        current.areas_.push_back(piece);
        current.feature_styles_.push_back(feature_style);
        if (current.zoom_styles_.Find(feature_style) == nullptr) {
          current.zoom_styles_.Set(feature_style, of_feature.zoom_styles);
        }
      };
      if (NeedsPieces(*area)) {
        for (const std::shared_ptr<KVTArea>& piece : FillPieces(area)) add(piece);
      } else {
        add(area);
      }
    }
    if (any_outline) CollectOutline(*area, feature_style, outlines, style_table);
  }
  MakeOutlineLayers(outlines, style_table);
  if (vertex_total == 0) return;
  if (!current.areas_.empty()) subsets.push_back(std::move(current));
  if (subsets.empty()) return;
  KVTx_corex::MutexLock lock(&mutex_);
  pending_texture_urls_.insert(pending_urls.begin(), pending_urls.end());
  InitializeTextures(subsets);
  CreateMetalFillEntities(subsets, vertex_total, index_total, /*late=*/false);
}

void AreaGroup::InitializeTextures(std::vector<AreaSubset>& subsets) {
  const float scale = ScreenScale();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      entity_resources()->sharedResources()->metalVectorResources();
  MetalIconTextureCache* cache =
      vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
  const std::weak_ptr<KVTAreaGroupWrapper> weak_wrapper = wrapper_;
  const MetalIconTextureCache::ResourceCallback callback =
      [weak_wrapper](std::shared_ptr<KVTServerResource> resource) {
        if (const auto wrapper = weak_wrapper.lock()) wrapper->handleResource(resource);
      };
  for (auto it = pending_texture_urls_.begin(); it != pending_texture_urls_.end();) {
    bool pending = false;
    if (cache != nullptr) {
      cache->AddElementForURL(*it, KVTModelStyleTextureScaleFactor * scale, scale,
                              resource_manager_.get(), &pending, callback);
    }
    if (pending) {
      ++it;
    } else {
      pending_texture_urls_.erase(it++);
    }
  }
  for (AreaSubset& subset : subsets) {
    bool waits = false;
    for (const std::string& url : subset.texture_urls_) {
      waits = waits || pending_texture_urls_.find(url) != pending_texture_urls_.end();
    }
    if (!waits) continue;
    subset.waiting_for_textures_ = true;
    waiting_subsets_.push_back(subset);
  }
}

AreaGroup::MetalStyleBuffers
AreaGroup::CreateMetalFillStyleBuffers(const std::vector<AreaSubset>& subsets) {
  MetalStyleBuffers buffers;
  FeatureStyleZoomStyles colored;
  FeatureStyleZoomStyles textured;
  for (const AreaSubset& subset : subsets) {
    FeatureStyleZoomStyles& kind = subset.texture_urls_.empty() ? colored : textured;
    for (const auto& [feature_style, zoom_styles] : subset.zoom_styles_) {
      kind.Set(feature_style, zoom_styles);
    }
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  const std::shared_ptr<platform::metal::Device>& device = shared->metalResources()->device();
  const int32_t tile_zoom = tile_coords_->zoom();
  const float scale = ScreenScale();

  // A style missing just below the tile zoom repeats the tile zoom's, so that fills do not
  // vanish while the camera sits just below the zoom they were built for.
  auto fill_gap = [tile_zoom](const ZoomStyles& zoom_styles, auto& records) {
    if (tile_zoom < 1 || tile_zoom >= kAreaStyleZoomCount) return;
    const auto below = zoom_styles.find(tile_zoom - 1);
    const auto at = zoom_styles.find(tile_zoom);
    const bool below_missing = below == zoom_styles.end() || below->second == nullptr;
    if (below_missing && at != zoom_styles.end() && at->second != nullptr) {
      records[static_cast<size_t>(tile_zoom - 1)] = records[static_cast<size_t>(tile_zoom)];
    }
  };

  if (!colored.empty()) {
    buffers.colored = std::make_shared<renderer::MetalTypedBufferObject<ColoredAreaStyle>>(
        device, kAreaStyleZoomCount * colored.size(), "Colored Area Styles");
    uint16_t n = 0;
    for (const auto& [feature_style, zoom_styles] : colored) {
      std::array<ColoredAreaStyle, kAreaStyleZoomCount> records{};
      for (const auto& [z, style] : zoom_styles) {
        if (z < 0 || z >= kAreaStyleZoomCount || style == nullptr) continue;
        ColoredAreaStyle& record = records[static_cast<size_t>(z)];
        if (!style->fillColors().empty())
          KVTPremultipliedColorBytes(style->fillColors()[0], record.color);
        record.visible = style->fillOff() ? 0.0f : 1.0f;
      }
      fill_gap(zoom_styles, records);
      for (const ColoredAreaStyle& record : records) buffers.colored->AddElement(record);
      buffers.colored_slots.emplace(feature_style, n++);
    }
  }

  if (!textured.empty()) {
    const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
        shared->metalVectorResources();
    MetalIconTextureCache* cache =
        vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
    TexturedAreaStyle fallback{};
    fallback.texture_size[0] = 1;
    fallback.texture_size[1] = 1;
    if (cache != nullptr) {
      if (const auto black = cache->TransparentBlackIcon(scale)) {
        const math::Vector4f rect = black->TextureCoordinateRect(/*inset=*/true, /*flip=*/false);
        fallback.texture_origin[0] = rect.x;
        fallback.texture_origin[1] = rect.y;
        fallback.page = static_cast<uint16_t>(black->slice());
      }
    }
    buffers.textured = std::make_shared<renderer::MetalTypedBufferObject<TexturedAreaStyle>>(
        device, kAreaStyleZoomCount * textured.size(), "Textured Area Styles");
    uint16_t n = 0;
    for (const auto& [feature_style, zoom_styles] : textured) {
      std::array<TexturedAreaStyle, kAreaStyleZoomCount> records;
      records.fill(fallback);
      for (const auto& [z, style] : zoom_styles) {
        if (z < 0 || z >= kAreaStyleZoomCount || style == nullptr) continue;
        TexturedAreaStyle& record = records[static_cast<size_t>(z)];
        if (!style->fillColors().empty()) StraightBytes(style->fillColors()[0], record.color);
        record.visible = style->fillOff() ? 0.0f : 1.0f;
        const std::shared_ptr<KVTModelStyleTexture>& texture = style->texture();
        if (texture == nullptr) continue;
        record.is_pattern = texture->type() == 2 ? 1 : 0;
        const int32_t blend = texture->blendMode();
        record.blend_mode = blend >= 0 && blend <= 2 ? static_cast<uint16_t>(blend) : 0;
        // The offset modes swap: rows shifted (horizontal) are 1 here, columns 2.
        record.offset_mode = texture->offsetMode() == 2 ? 1 : texture->offsetMode() == 1 ? 2 : 0;
        const auto element =
            cache != nullptr ? cache->ElementForKey(texture->URLString(), scale, false) : nullptr;
        if (element == nullptr) continue;
        const math::Vector2f origin = element->TopLeftTextureCoordinate();
        record.texture_origin[0] = origin.x;
        record.texture_origin[1] = origin.y;
        record.texture_size[0] = element->region().width - 2 * element->horizontal_padding();
        record.texture_size[1] = element->region().height - 2 * element->vertical_padding();
        record.page = static_cast<uint16_t>(element->slice());
      }
      fill_gap(zoom_styles, records);
      for (const TexturedAreaStyle& record : records) buffers.textured->AddElement(record);
      buffers.textured_slots.emplace(feature_style, n++);
    }
  }
  return buffers;
}

void AreaGroup::CreateMetalFillEntities(const std::vector<AreaSubset>& subsets,
                                        int64_t vertex_total, int64_t index_total, bool late) {
  if (subsets.empty()) return;
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  const std::shared_ptr<platform::metal::Device>& device = shared->metalResources()->device();
  const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
      shared->metalVectorResources();
  MetalIconTextureCache* cache =
      vector_resources != nullptr ? vector_resources->iconTextureCache() : nullptr;
  const float scale = ScreenScale();

  auto vertices = std::make_shared<renderer::MetalTypedBufferObject<AreaVertex>>(
      device, static_cast<uint64_t>(vertex_total), "Area Fill Vertex Buffer");
  MetalStyleBuffers styles = CreateMetalFillStyleBuffers(subsets);
  if (uniform_state_ == nullptr) {
    uniform_state_ = std::make_shared<MetalAreaUniformState>(2, 0);
    uniform_state_->set_tile_coords(tile_coords_);
  }

  std::shared_ptr<renderer::MetalTextureRenderState> texture_state;
  if (styles.textured != nullptr && cache != nullptr) {
    if (auto texture = cache->AtlasTexture(scale)) {
      texture_state = std::make_shared<renderer::MetalTextureRenderState>(std::move(texture), 0);
      if (const MetalMutableTextureAtlas* atlas = cache->AtlasForScale(scale)) {
        float* inverse_size =
            late ? late_inverse_atlas_size_ : uniform_state_->fragment_block().inverse_atlas_size;
        inverse_size[0] = 1.0f / static_cast<float>(std::max(atlas->width(), 1));
        inverse_size[1] = 1.0f / static_cast<float>(std::max(atlas->height(), 1));
      }
    }
  }
  const bool any_textured = std::any_of(subsets.begin(), subsets.end(), [](const auto& subset) {
    return !subset.texture_urls_.empty();
  });
  const bool any_colored = std::any_of(subsets.begin(), subsets.end(), [](const auto& subset) {
    return subset.texture_urls_.empty();
  });
  if ((any_textured && texture_state == nullptr) || (any_colored && styles.colored == nullptr)) {
    return;
  }

  auto indices = std::make_shared<renderer::MetalIndexBuffer>(
      device, static_cast<uint64_t>(index_total), "Area Fill Index Buffer");
  Entities& destination = late ? late_entities_ : entities_;
  const TileUnits units(tile_coords_.get());
  const int32_t tile_zoom = tile_coords_->zoom();
  const auto colored_pipeline =
      vector_resources != nullptr ? vector_resources->coloredAreaPipelineRenderState() : nullptr;
  const auto textured_pipeline =
      vector_resources != nullptr ? vector_resources->texturedAreaPipelineRenderState() : nullptr;

  uint64_t start = 0;
  uint64_t vertex_offset = 0;
  std::vector<AreaVertex> vertex_run;
  std::vector<uint16_t> index_run;
  for (const AreaSubset& subset : subsets) {
    const bool textured = !subset.texture_urls_.empty();
    const SlotMap& slots = textured ? styles.textured_slots : styles.colored_slots;
    int64_t base = 0;
    for (size_t a = 0; a < subset.areas_.size(); ++a) {
      const KVTArea& area = *subset.areas_[a];
      const auto slot = slots.find(subset.feature_styles_[a]);
      AreaVertex vertex{};
      vertex.style_index = slot != slots.end() ? slot->second : 0;
      const KVTRenderOpInfo* info = area.renderOpInfo().get();
      const KVTZoomRangeFourths quarters = KVTModelZoomRangeFourthsForRenderOp(
          absolute_zoom_ranges_ ? 0 : tile_zoom, info != nullptr ? info->minZoomExtra() : 0.0f,
          info != nullptr ? info->maxZoomExtra() : 0.0f);
      vertex.min_zoom_quarters = static_cast<uint8_t>(quarters.min);
      vertex.max_zoom_quarters = static_cast<uint8_t>(quarters.max);
      const model::IndexedTriangleList2D& mesh = *area.indexedTriangleList();
      // Each area's run is made in scratch storage and appended in one copy.
      const size_t vertex_count = mesh.vertices().size();
      vertex_run.resize(vertex_count);
      for (size_t k = 0; k < vertex_count; ++k) {
        vertex.x = units.X(mesh.vertices()[k].x());
        vertex.y = units.Y(mesh.vertices()[k].y());
        vertex_run[k] = vertex;
      }
      vertices->AddElements(vertex_run.data(), vertex_count);
      if (vertex_count != 0) {
        // Areas in a subset have fewer than 65,536 vertices (larger ones come as pieces).
        index_run.resize(mesh.indices().size());
        WriteFillIndices(mesh.indices().data(), index_run.size(),
                         static_cast<int32_t>(vertex_count), static_cast<int32_t>(base),
                         index_run.data());
        indices->AddElements(index_run.data(), index_run.size());
      }
      base += static_cast<int64_t>(vertex_count);
    }

    reffed_ptr<renderer::MetalEntity> entity(new renderer::MetalEntity, kAdoptReference);
    entity->SetOrdering(std::make_unique<ZOrdering>(z_ordering_));
    const auto& pipeline = textured ? textured_pipeline : colored_pipeline;
    // Without the area functions there is no pipeline; such an entity draws nothing.
    if (pipeline != nullptr) entity->SetRenderState(pipeline, pass_id_);
    std::shared_ptr<renderer::MetalBuffer> style_buffer =
        textured ? std::shared_ptr<renderer::MetalBuffer>(styles.textured)
                 : std::shared_ptr<renderer::MetalBuffer>(styles.colored);
    entity->SetRenderState(
        std::make_shared<renderer::MetalBufferRenderState>(
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{
                {vertices, vertex_offset, 0}, {std::move(style_buffer), 0, 1}},
            std::vector<renderer::MetalBufferRenderState::BufferObjectBinding>{}),
        pass_id_);
    if (textured) entity->SetRenderState(texture_state, pass_id_);
    entity->SetIndexBuffer(indices, pass_id_);
    entity->SetDrawRange({start, static_cast<uint64_t>(subset.index_count_)}, pass_id_);
    entity->SetUniformState(uniform_state_, pass_id_);
    destination.push_back(entity);
    if (subset.waiting_for_textures_) placeholder_entities_.push_back(entity);
    start += static_cast<uint64_t>(subset.index_count_);
    vertex_offset += static_cast<uint64_t>(subset.vertex_count_) * sizeof(AreaVertex);
  }
}

void AreaGroup::HandleResource(const std::shared_ptr<KVTServerResource>& resource) {
  KVTx_corex::MutexLock lock(&mutex_);
  if (resource != nullptr) pending_texture_urls_.erase(resource->URLString());
  if (!pending_texture_urls_.empty() || waiting_subsets_.empty()) return;
  int64_t vertex_total = 0;
  int64_t index_total = 0;
  for (AreaSubset& subset : waiting_subsets_) {
    subset.waiting_for_textures_ = false;
    vertex_total += subset.vertex_count_;
    index_total += subset.index_count_;
  }
  std::vector<AreaSubset> subsets = std::move(waiting_subsets_);
  waiting_subsets_.clear();
  CreateMetalFillEntities(subsets, vertex_total, index_total, /*late=*/true);
  // A build that could make nothing leaves the placeholders drawing.
  late_entities_ready_ = !late_entities_.empty();
}

// Feature-group operations ------------------------------------------------------------------

void AreaGroup::SetTransform(const math::Matrix4f& tile_transform,
                             const reffed_ptr<Camera>& camera) {
  for (const auto& entity : entities_) entity->SetTransform(tile_transform);
  for (const auto& layer : outline_layers_) layer->SetTransform(tile_transform, camera);
}

void AreaGroup::AddEntitiesToRenderer(renderer::EntityRenderer* renderer,
                                      renderer::Behavior* behavior, bool /*animate*/) {
  for (const auto& entity : entities_) renderer->AddEntity(behavior, entity);
  for (const auto& layer : outline_layers_) layer->AddEntitiesToRenderer(renderer, behavior);
  entities_added_ = true;
}

void AreaGroup::RemoveEntitiesFromRenderer(renderer::EntityRenderer* renderer,
                                           renderer::Behavior* behavior) {
  for (const auto& entity : entities_) renderer->RemoveEntity(behavior, entity);
  for (const auto& layer : outline_layers_) layer->RemoveEntitiesFromRenderer(renderer, behavior);
  entities_added_ = false;
}

bool AreaGroup::UpdateEntitiesWithRenderer(renderer::EntityRenderer* renderer,
                                           renderer::Behavior* behavior, bool animate,
                                           bool reduce_motion, bool can_add_entities,
                                           bool* needs_transform) {
  bool changed = false;
  if (wrapper_ != nullptr && can_add_entities && entities_added_) {
    bool swapped = false;
    {
      KVTx_corex::MutexLock wrapper_lock(&wrapper_->mutex());
      KVTx_corex::MutexLock lock(&mutex_);
      if (late_entities_ready_) {
        for (const auto& placeholder : placeholder_entities_) {
          const auto it = std::find(entities_.begin(), entities_.end(), placeholder);
          if (it != entities_.end()) entities_.erase(it);
          renderer->RemoveEntity(behavior, placeholder);
        }
        placeholder_entities_.clear();
        for (auto& entity : late_entities_) {
          renderer->AddEntity(behavior, entity);
          entities_.push_back(std::move(entity));
        }
        late_entities_.clear();
        late_entities_ready_ = false;
        if (uniform_state_ != nullptr) {
          std::copy(std::begin(late_inverse_atlas_size_), std::end(late_inverse_atlas_size_),
                    uniform_state_->fragment_block().inverse_atlas_size);
        }
        swapped = true;
      }
    }
    if (swapped) {
      if (needs_transform != nullptr) *needs_transform = true;
      if (has_pending_stencil_type_) {
        has_pending_stencil_type_ = false;
        SetStencilType(pending_stencil_type_);
      }
    }
  }
  for (const auto& layer : outline_layers_) {
    changed |= layer->UpdateEntitiesWithRenderer(renderer, behavior, animate, reduce_motion,
                                                 can_add_entities, needs_transform) != 0;
  }
  return changed;
}

void AreaGroup::SetStencilType(StencilType type) {
  for (const auto& layer : outline_layers_) layer->SetStencilType(type);
  if (metal_) {
    KVTx_corex::MutexLock lock(&mutex_);
    if (!waiting_subsets_.empty()) {
      pending_stencil_type_ = type;
      has_pending_stencil_type_ = true;
    }
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources()->sharedResources();
  if (shared == nullptr) return;
  if (metal_) {
    const std::shared_ptr<KVTMetalSharedVectorResources> vector_resources =
        shared->metalVectorResources();
    KVTMetalSharedVectorResources::DepthStencilState stencil;
    if (vector_resources != nullptr) {
      stencil = vector_resources->stencilStateForType(static_cast<uint32_t>(type), *tile_coords_);
    }
    for (const auto& base : entities_) {
      auto* entity = static_cast<renderer::MetalEntity*>(base.get());
      if (stencil != nullptr) {
        entity->SetRenderState(stencil, pass_id_);
      } else {
        entity->ClearRenderState(renderer::MetalRenderState::kDepthStencil, pass_id_);
      }
    }
    return;
  }
  const KVTVectorMapSharedResources::StencilStatePtr stencil =
      shared->stencilStateForType(static_cast<uint32_t>(type), *tile_coords_);
  for (const auto& base : entities_) {
    auto* entity = static_cast<renderer::GLEntity*>(base.get());
    if (stencil != nullptr) {
      entity->SetState(stencil, pass_id_);
    } else {
      entity->ClearState(renderer::EntityState::kStencilState, pass_id_);
    }
  }
}

void AreaGroup::SetFadeState(FadeState state) {
  if (metal_) {
    SetFadeAlpha(state == kFadeStateIn ? 0.0f : 1.0f);
    return;
  }
  const std::shared_ptr<KVTVectorMapSharedResources>& shared =
      entity_resources() != nullptr ? entity_resources()->sharedResources() : nullptr;
  const std::shared_ptr<KVTVectorMapResources>& resources =
      entity_resources() != nullptr ? entity_resources()->resources() : nullptr;
  reffed_ptr<renderer::ShaderState> shader;
  float alpha = 1.0f;
  bool blend = true;
  if (resources != nullptr) {
    switch (state) {
    case kFadeStateIn:
      shader = resources->basicFadeInShader();
      alpha = 0.0f;
      break;
    case kFadeStateOut:
      shader = resources->basicFadeOutShader();
      break;
    default:
      shader = resources->basicShader();
      blend = false;
      break;
    }
  }
  for (const auto& base : entities_) {
    auto* entity = static_cast<GLAreaGroupEntity*>(base.get());
    if (shader != nullptr) entity->SetState(shader, pass_id_);
    if (blend && shared != nullptr) {
      entity->SetState(shared->basicBlend(), pass_id_);
    } else if (!blend && entity->opaque()) {
      // A translucent subset keeps the blend it was built with.
      entity->ClearState(renderer::EntityState::kBlendState, pass_id_);
    }
  }
  SetFadeAlpha(alpha);
}

void AreaGroup::SetFadeAlpha(float alpha) {
  if (uniform_state_ != nullptr) uniform_state_->fragment_block().alpha = alpha;
  for (const auto& layer : outline_layers_) layer->SetFadeAlpha(alpha);
}

void AreaGroup::SetVisible(bool visible) {
  for (const auto& entity : entities_) entity->SetVisible(visible, pass_id_);
  for (const auto& layer : outline_layers_) layer->SetVisible(visible);
}

size_t AreaGroup::placeholder_count() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return placeholder_entities_.size();
}

bool AreaGroup::late_entities_ready() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return late_entities_ready_;
}

}  // namespace kvtcore::vector

std::shared_ptr<KVTAreaGroupWrapper>
KVTAreaGroupWrapper::initWithAreaGroup(kvtcore::vector::AreaGroup* group) {
  return std::make_shared<KVTAreaGroupWrapper>(Private{}, group);
}

void KVTAreaGroupWrapper::resetAreaGroup() {
  KVTx_corex::MutexLock lock(&_mutex);
  _areaGroup = nullptr;
}

void KVTAreaGroupWrapper::handleResource(const std::shared_ptr<KVTServerResource>& resource) {
  KVTx_corex::MutexLock lock(&_mutex);
  if (_areaGroup != nullptr) _areaGroup->HandleResource(resource);
}
