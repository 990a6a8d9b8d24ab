#pragma once

// kvtcore::renderer::VertexArrayObject: vertex data that records the attribute set-up of one or
// more vertex buffers, and optionally a 16-bit index buffer, in one GL vertex array, and draws
// it with a single call: DrawElements over the indices when there is an index buffer, else
// DrawArrays from vertex 0.
//
// The GL vertex array exists between the first UsingRef and the last UsingUnref; while it
// exists it holds one use of each buffer. It draws `rendered_element_count` vertices or
// indices: at construction the index buffer's element count (else the first vertex buffer's),
// and never more than that count after SetRenderedElementCount.
//
// Thread safety: rendering thread, or a thread with a pooled context current, only.

#include "renderer/gl/buffer_object.h"
#include "renderer/gl/vertex_data.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {

class VertexArrayObject : public VertexData {
 public:
  // The GL primitive enum: 1 GL_LINES, 4 GL_TRIANGLES, 5 GL_TRIANGLE_STRIP.
  using PrimitiveMode = unsigned;

  VertexArrayObject(KVTx_base::reffed_ptr<VBOWithAttributes> vertex_buffer, PrimitiveMode mode);
  VertexArrayObject(std::vector<KVTx_base::reffed_ptr<VBOWithAttributes>> vertex_buffers,
                    PrimitiveMode mode);
  VertexArrayObject(KVTx_base::reffed_ptr<VBOWithAttributes> vertex_buffer,
                    KVTx_base::reffed_ptr<IndexBufferObject<unsigned short>> index_buffer,
                    PrimitiveMode mode);
  VertexArrayObject(std::vector<KVTx_base::reffed_ptr<VBOWithAttributes>> vertex_buffers,
                    KVTx_base::reffed_ptr<IndexBufferObject<unsigned short>> index_buffer,
                    PrimitiveMode mode);

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  void PreDraw(EntityRenderer* renderer, RenderBin* bin) override;
  void Draw(EntityRenderer* renderer) override;
  // Nothing: the vertex array stays bound until another is.
  void PostDraw(EntityRenderer* renderer) override {}
  // "<VertexArrayObject>".
  std::string StringValue() const override;

  void Bind();
  // At most the element count of the index buffer (or the first vertex buffer).
  void SetRenderedElementCount(int count);

  int rendered_element_count() const { return rendered_element_count_; }
  const std::vector<KVTx_base::reffed_ptr<VBOWithAttributes>>& vertex_buffers() const {
    return vertex_buffers_;
  }
  // Null for a non-indexed array.
  const KVTx_base::reffed_ptr<IndexBufferObject<unsigned short>>& index_buffer() const {
    return index_buffer_;
  }
  unsigned vertex_array() const { return vertex_array_; }
  PrimitiveMode primitive_mode() const { return primitive_mode_; }

 protected:
  ~VertexArrayObject() override;

 private:
  int AvailableElementCount() const;

  const std::vector<KVTx_base::reffed_ptr<VBOWithAttributes>> vertex_buffers_;
  const KVTx_base::reffed_ptr<IndexBufferObject<unsigned short>> index_buffer_;
  unsigned vertex_array_ = 0;
  const PrimitiveMode primitive_mode_;
  int rendered_element_count_;
};

}  // namespace renderer
}  // namespace kvtcore
