// AreaGroup's GL fills: the areas of a bin batched into subsets and written straight into
// mapped GL buffers with their colour at the tile zoom baked in, one GL entity per subset, the
// fade and stencil states those entities take, and the GL stroke layers of the outlines. Apart from the group's shared logic (area_group.cc) and from the
// Metal fills (Metal/metal_area_group.cc), so that a change to one back end's fills neither
// reads through nor rebuilds the other's.

#include "Vector/areas/area_fill_writer.h"
#include "Vector/areas/area_group.h"
#include "Vector/areas/area_group_internal.h"
#include "Vector/base/KVTVectorMapResources.h"
#include "Vector/base/billboarded_quad_shader.h"
#include "Vector/base/gl_building_fading_shaders.h"
#include "Vector/base/gl_vector_shaders.h"
#include "Vector/base/kvt_stipple_texture_pool.h"
#include "Vector/groups/feature_style_answers.h"
#include "Vector/lines/cache_prefetch.h"
#include "Vector/lines/gl_stroke_layer.h"
#include "Vector/text_entities/gl_vector_map_entity.h"
#include "Vector/text_entities/kvt_entity_resources.h"
#include "Vector/text_entities/kvt_vector_map_shared_resources.h"
#include "Vector/tiles/KVTArea.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTStyleTable.h"
#include "renderer/entity_state.h"
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/vertex_array_object.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {
namespace area_group_internal {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

constexpr renderer::VertexAttribute kGLAreaAttributes[] = {
    {0, 2, GL_FLOAT, false, 0},
    {2, 4, GL_UNSIGNED_BYTE, true, 8},
};

// Asks for every cache line of `*object`, however it lies across them.
template <typename T>
void PrefetchWhole(const T* object) {
  __builtin_prefetch(object);
  __builtin_prefetch(reinterpret_cast<const char*>(object) + sizeof(T) - 1);
}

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
      fills_incomplete_ = true;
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

// Fading swaps the GL fills' shaders and blend; Metal fills fade through the uniform alpha alone.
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

void AreaGroup::SetGLFillStencilType(StencilType type, const KVTVectorMapSharedResources& shared) {
  const KVTVectorMapSharedResources::StencilStatePtr stencil =
      shared.stencilStateForType(static_cast<uint32_t>(type), *tile_coords_);
  for (const auto& base : entities_) {
    auto* entity = static_cast<renderer::GLEntity*>(base.get());
    if (stencil != nullptr) {
      entity->SetState(stencil, pass_id_);
    } else {
      entity->ClearState(renderer::EntityState::kStencilState, pass_id_);
    }
  }
}

void AreaGroup::MakeGLOutlineLayers(OutlineCollection& collection,
                                    const std::shared_ptr<const KVTStyleTableProtocol>& style_table,
                                    const ZOrdering& ordering,
                                    const StrokeLayer::Options& options) {
  // GL layers draw the rings straight from the collection's points: no line, polyline or
  // reference count per area to make and to free again.
  if (collection.rings.empty()) return;
  for (OutlineRings& run : SplitOutlineRingsIntoRuns(collection.rings.Take())) {
    outline_layers_.push_back(
        GLStrokeLayer::CreateForOutlines(tile_coords_, 22, ordering, std::move(run), style_table,
                                         entity_resources(), resource_manager_, pass_id_, options));
  }
}

}  // namespace kvtcore::vector
