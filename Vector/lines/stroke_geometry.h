#pragma once

// kvtcore::vector::StrokeGeometry: the GL stroke layer's shared geometry while its lines are
// extruded (stroke_vertex_emission.h): GL buffers of the budgets' sizes, mapped for writing,
// that the extrusion fills in place, so GL gets the bytes without a copy of its own. Should GL
// refuse a mapping, the extrusion goes to arrays of the same capacities instead, uploaded once
// it is done (the bytes GL gets are the same either way). A polyline that continues the
// previous one reads back the last vertices written, which a write-only mapping does not
// promise to give: a layer with such lines (markup lines that connect) extrudes into the arrays.
//
// Apart from the layer (gl_stroke_layer.cc): where the extruded bytes go, mapped or in arrays,
// is one idea; which lines are extruded and how their strokes are styled is another.
//
// Thread safety: one per layer build, used where the layer makes its entities (a GL context
// current).

#include "Vector/base/stroke_vertex_emission.h"
#include "Vector/lines/stroke_vertex_data.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kvtcore::vector {

class StrokeGeometry {
 public:
  using BufferPtr = StrokeVertexData::BufferPtr;
  using IndexPtr = StrokeVertexData::IndexPtr;

  StrokeGeometry(bool markup, bool with_distance, bool reads_back, uint64_t vertex_budget,
                 uint64_t index_budget, uint16_t max_index);
  StrokeGeometry(const StrokeGeometry&) = delete;
  StrokeGeometry& operator=(const StrokeGeometry&) = delete;
  ~StrokeGeometry();

  const StrokeGeometryBuffers& buffers() const { return buffers_; }

  // Ends the writing: unmaps the GL buffers (or uploads the arrays) and gives each buffer its
  // element count. False when no index was written: the layer draws nothing, and its buffers
  // are given up (their storage back to the pool). Without `upload`, arrays stay arrays and no
  // GL buffer is made: a layer whose strokes all draw in runs copies what it needs from them.
  bool Finish(bool upload = true);

  BufferPtr tile_vbo, markup_vbo, distance_vbo;
  IndexPtr index_buffer;

 private:
  static constexpr const char* kTileName = "Textured Tile Line VBO With Attribs";
  static constexpr const char* kMarkupName = "Textured Markup Line VBO With Attribs";
  static constexpr const char* kDistanceName = "Textured Line Distance VBO";
  static constexpr const char* kIndexName = "Line IBO";

  template <size_t N>
  static BufferPtr NewVBO(uint64_t capacity, const char* name,
                          const renderer::VertexAttribute (&attributes)[N], size_t element_size);
  // The buffer's storage for writing, or null (refused, or not aligned for T).
  template <typename T>
  static T* MapFor(renderer::BufferObject& buffer);

  void Map(bool markup, bool with_distance, uint64_t vertex_budget, uint64_t index_budget,
           uint16_t max_index);

  std::vector<renderer::BufferObject*> Buffers() const;
  void Release();
  bool mapped_ = false;
  std::optional<SafeAppendBuffer<KVTLineFixedTileAttributes>> tile_;
  std::optional<SafeAppendBuffer<KVTLineFixedMarkupAttributes>> markup_;
  std::optional<SafeAppendBuffer<KVTLineDistanceAttributes>> distance_;
  std::optional<StrokeIndexBuffer> indices_;
  StrokeGeometryBuffers buffers_;
};

}  // namespace kvtcore::vector
