#pragma once

// kvtcore::vector::StrokeVertexData: the vertex data of one stroke slot of a GL stroke layer.
// The layer's shared geometry (fixed vertices, distances, indices) is drawn with that slot's
// style buffers, which exist once per zoom of the layer; each frame the zoom of the bin's
// camera picks one prebuilt vertex array, so zooming changes no buffer.
//
// Vertex arrays exist only while the renderer uses the data (WillStartUsingResource to
// DidStopUsingResource); PreDraw must not run without them.
//
// Thread safety: rendering thread (or a thread with a pooled context) only.

#include "renderer/gl/buffer_object.h"
#include "renderer/gl/vertex_array_object.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore::vector {

// The attributes of a markup layer's fixed vertices (KVTLineFixedMarkupAttributes) and of a
// stroke slot's colour-and-width records (12 bytes a vertex), as the stroke programs read them.
extern const renderer::VertexAttribute kMarkupVertexAttributes[4];
extern const renderer::VertexAttribute kColorAndWidthVertexAttributes[3];

class StrokeVertexData : public renderer::VertexData {
 public:
  using BufferPtr = KVTx_base::reffed_ptr<renderer::VBOWithAttributes>;
  using IndexPtr = KVTx_base::reffed_ptr<renderer::IndexBufferObject<unsigned short>>;
  using PerZoom = std::vector<BufferPtr>;

  // Exactly one fixed buffer is set; the distance buffer and the stamp, consume and stipple
  // entries may be empty.
  StrokeVertexData(BufferPtr fixed_tile, BufferPtr fixed_markup, BufferPtr distance,
                   IndexPtr indices, PerZoom color_and_width, PerZoom stamp, PerZoom consume,
                   PerZoom stipple, int32_t min_zoom);

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  // The vertex array of the camera zoom (truncated), clamped to the layer's zooms.
  void PreDraw(renderer::EntityRenderer* renderer, renderer::RenderBin* bin) override;
  void Draw(renderer::EntityRenderer* renderer) override;
  void PostDraw(renderer::EntityRenderer* renderer) override {}
  // "<StrokeVertexData>".
  std::string StringValue() const override;

  // The slot PreDraw picks for a camera zoom.
  size_t SlotForZoom(float zoom) const;
  size_t vertex_array_count() const { return vertex_arrays_.size(); }
  // The layer's shared geometry, for tests of what it built.
  const BufferPtr& fixed_tile() const { return fixed_tile_; }
  const BufferPtr& fixed_markup() const { return fixed_markup_; }
  const BufferPtr& distance() const { return distance_; }
  const IndexPtr& indices() const { return indices_; }

 protected:
  ~StrokeVertexData() override;

 private:
  const BufferPtr fixed_tile_;
  const BufferPtr fixed_markup_;
  const BufferPtr distance_;
  const IndexPtr indices_;
  const PerZoom color_and_width_;
  const PerZoom stamp_;
  const PerZoom consume_;
  const PerZoom stipple_;
  const int32_t min_zoom_;
  std::vector<KVTx_base::reffed_ptr<renderer::VertexArrayObject>> vertex_arrays_;
  KVTx_base::reffed_ptr<renderer::VertexArrayObject> current_;
};

}  // namespace kvtcore::vector
