#pragma once

// kvtcore::vector::MetalMarkupStrokeEntity: the Metal entity of one stroke slot of a client
// overlay's markup layer (host polylines, polygon outlines), drawing, with the neighbours of its
// bin that share its pipeline and textures, in runs of one call (metal_entity_run.h). Its run
// vertices are the layer's vertices, each naming the entity's record; the record holds what the
// entity's uniform state sends when it draws alone but its vertex block (the fragment and markup
// blocks) and where the layer's style buffer, copied into the run's tables, lies, the matrix's
// fourth column in its placement. The vertex block for the bin's camera, which a zoom or a turn
// changes alike for the run's lines, goes with each draw (the kind's shared bytes). The function
// (markupLineRunVertexShader) reads its line's values from there and does what
// markupLineVertexShader does, so a run draws the picture its lines draw one by one. A stroke
// whose vertices all name one style of one colour (every polygon's and circle's outline, a line
// of one colour without custom caps) has that style in its record instead, and its run vertices
// hold only what differs between them (markupLineOneStyleRunVertexShader): 24 bytes a vertex,
// not 52.
//
// A layer whose strokes draw in runs keeps no vertex or index buffer of its own: a run page
// holds the vertices and indices it draws, and a stroke that joins a page (or is laid out again)
// has the layer's lines extruded afresh. The layer's vertices and indices are made into
// buffers, kept for all its slots, only when one of its strokes first draws alone.
//
// Thread safety: rendering thread only.

#include "Vector/lines/Metal/metal_entity_run.h"
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "renderer/metal/metal_render_state.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kvtcore::vector {

class MetalLineStyleBuffer;

// A markup line vertex as a run holds it (markupLineRunVertexShader): a run draws one stroke
// slot of each member, so of the layer's vertex it keeps that stroke's base and cap indices
// alone, with the number of the member's record; 52 bytes against the layer's 64.
struct MarkupRunVertex {
  float position[2];
  float extrusion[2];
  float tombstone_coord[2];
  float direction[2];
  uint16_t style_index;
  uint16_t cap_style_index;
  uint8_t zoom_range[2];
  uint16_t record;
  float distance;
  float span_start;
  float span_end;
};
static_assert(sizeof(MarkupRunVertex) == 52);

// The vertex of a run of strokes whose vertices all name one style of one colour
// (markupLineOneStyleRunVertexShader): what differs from vertex to vertex, the style (base and
// cap indices, zoom range) being the line's record's and its span blending nothing. A markup
// layer's extrusions and directions lie on 16-bit grids (metal_line_vertices.h) and its
// tombstone coordinates are halves: each is held exactly. 24 bytes against MarkupRunVertex's 52.
struct MarkupOneStyleRunVertex {
  float position[2];
  int16_t extrusion[2];  // in 1/8192
  int16_t direction[2];  // in 1/16384
  float distance;
  uint8_t tombstone_coord[2];  // x in halves, y
  uint16_t record;
};
static_assert(sizeof(MarkupOneStyleRunVertex) == 24);

// A markup layer's vertices and indices, shared by its slots' entities: held as buffers, or
// made afresh from the layer's lines whenever a run writes them, until a stroke draws alone.
class MetalMarkupStrokeVertices {
 public:
  using Binding = renderer::MetalBufferRenderState::BufferObjectBinding;
  struct Extruded {
    std::shared_ptr<MetalLineVertexBuffer> vertices;
    std::shared_ptr<LineIndexBuffer> indices;
  };
  // The layer's lines extruded into new buffers; none once the layer is gone.
  using Extrude = std::function<Extruded()>;

  // The style every vertex of a stroke slot names, where they all name one whose spans blend
  // nothing at any zoom (its end colour is its colour wherever it is drawn): such a stroke's runs
  // take MarkupOneStyleRunVertex.
  struct OneStyle {
    uint16_t style_index = 0;
    uint16_t cap_style_index = 0;
    uint8_t zoom_range[2] = {};
  };

  // Vertices and indices held from the start (strokes that always draw alone, or a layer kept
  // whole).
  MetalMarkupStrokeVertices(std::shared_ptr<MetalLineVertexBuffer> held,
                            std::shared_ptr<LineIndexBuffer> held_indices);
  // The vertices and indices of `built`, whose styles `styles` holds, made again by `extrude`
  // whenever they are written; `bindings` are the style buffer's bindings of the stroke's
  // buffer state, to which the vertices are added at index 0 when a stroke draws alone.
  MetalMarkupStrokeVertices(const Extruded& built, const MetalLineStyleBuffer& styles,
                            Extrude extrude, std::vector<Binding> bindings);

  uint64_t count() const { return count_; }
  uint64_t index_count() const { return index_count_; }
  // The style of stroke slot `stroke` when all its vertices name one, else null.
  const OneStyle* one_style(uint32_t stroke) const {
    return one_styles_[stroke & 3].has_value() ? &*one_styles_[stroke & 3] : nullptr;
  }
  // The buffers a stroke of the layer drew alone from (or held from the start), else null.
  const std::shared_ptr<MetalLineVertexBuffer>& held() const { return held_; }
  const std::shared_ptr<LineIndexBuffer>& held_indices() const { return held_indices_; }
  // Writes the count() vertices as a run holds them, for stroke slot `stroke` and the record
  // `record`: MarkupOneStyleRunVertex when `one_style` and the slot has one style, else
  // MarkupRunVertex; false (nothing written) when they cannot be made.
  bool Write(uint32_t stroke, uint16_t record, bool one_style, uint8_t* out) const;
  // Writes the index_count() indices, each plus `first`; false (nothing written) when they
  // cannot be made.
  bool WriteIndices(uint32_t first, uint32_t* out) const;
  // The buffer state of a stroke drawn alone: the vertices (made now with the indices, both
  // kept) and the style buffer; null when they cannot be made or were held from the start.
  std::shared_ptr<renderer::MetalRenderState> AloneBuffers();
  // That state once made, else null.
  const std::shared_ptr<renderer::MetalRenderState>& alone_buffers() const {
    return alone_buffers_;
  }

 private:
  // Made afresh, or null when they cannot be made any more.
  Extruded Made() const;
  // Those held, else made afresh.
  Extruded Current() const;

  const uint64_t count_;
  const uint64_t index_count_;
  std::optional<OneStyle> one_styles_[4];
  const Extrude extrude_;
  const std::vector<Binding> bindings_;
  std::shared_ptr<MetalLineVertexBuffer> held_;
  std::shared_ptr<LineIndexBuffer> held_indices_;
  std::shared_ptr<renderer::MetalRenderState> alone_buffers_;
};

class MetalMarkupStrokeEntity final : public MetalRunEntity {
 public:
  // The slot's entity draws the layer's `vertices` (and their indices) with `uniforms`, the
  // layer's `buffers` binding them (without the vertices when they are made on demand) and its
  // style buffer `styles`; `run_pipeline` (null: the entity always draws alone) is the markup line
  // run pipeline, `one_style_run_pipeline` the one for strokes of one style (null: they take
  // the other).
  MetalMarkupStrokeEntity(
      std::shared_ptr<MetalMarkupStrokeVertices> vertices,
      std::shared_ptr<MetalLineStyleBuffer> styles, std::shared_ptr<MetalLineUniformState> uniforms,
      std::shared_ptr<renderer::MetalRenderState> buffers,
      std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline,
      std::shared_ptr<renderer::MetalPipelineRenderState> one_style_run_pipeline,
      renderer::KVTPassID pass);

  // Entities that draw the layer's streams whole with their own uniforms, one pipeline and
  // one texture state, and no other state, share a key per pipeline and texture state.
  renderer::RunKey RunKeyForPass(renderer::KVTPassID pass) const override;
  // Drawn alone, the stroke binds the layer's vertices and indices, made into buffers when
  // first needed.
  void Draw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
            renderer::KVTPassID pass) override;
  void DrawRun(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
               renderer::KVTPassID pass, renderer::BaseEntity* const* run, size_t count,
               std::unique_ptr<renderer::RunStreams>* streams) override;

  // The bytes of its run vertices and indices (as the widest index).
  size_t RunBytes() const;

  // MetalRunEntity
  uint32_t RunVertexCount() const override;
  void WriteRunVertices(uint32_t slot, uint8_t* out) const override;
  uint32_t RunIndexCount() const override;
  void WriteRunIndices(uint32_t first, uint32_t* out) const override;
  size_t RunTableSize() const override;
  void WriteRunTable(uint8_t* out) const override;
  void WriteRunRecord(renderer::KVTPassID pass, const renderer::Camera3D& camera,
                      uint32_t table_word, uint8_t* out, uint8_t* placement,
                      uint8_t* shared) override;

  const std::shared_ptr<MetalMarkupStrokeVertices>& vertices() const { return vertices_; }

 protected:
  ~MetalMarkupStrokeEntity() override;

 private:
  const std::shared_ptr<MetalMarkupStrokeVertices> vertices_;
  const std::shared_ptr<MetalLineStyleBuffer> styles_;
  const std::shared_ptr<MetalLineUniformState> uniforms_;
  const std::shared_ptr<renderer::MetalRenderState> buffers_;
  // Its slot's style where its vertices name one and it has both run pipelines, else null.
  const MetalMarkupStrokeVertices::OneStyle* const one_style_;
  // The one-style run pipeline where the stroke has a style, else the other.
  const std::shared_ptr<renderer::MetalPipelineRenderState> run_pipeline_;
  const renderer::KVTPassID pass_;
};

}  // namespace kvtcore::vector
