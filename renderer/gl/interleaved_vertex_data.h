#pragma once

// kvtcore::renderer::InterleavedVertexData: the standard vertex data. One vertex buffer with
// interleaved attributes in a fixed order chosen by format bits, an optional 16-bit index
// buffer, and a vertex array object that records the layout while the data is in use.
//
//   order  bit   component                            bytes  location  GL type
//   1      0x01  position x, y, z                     12     0         3 floats
//   1      0x20  position x, y (when 0x01 is clear)   8      0         2 floats
//   2      0x02  normal                               12     1         3 floats, normalised
//   3      0x08  texture coordinate s, t              8      4         2 floats, normalised
//   3      0x04  texture coordinate s (0x08 clear)    4      4         1 float, normalised
//   4      0x10  colour r, g, b, a                    4      2         4 unsigned bytes, norm.
//   5      0x40  extra float                          4      6         1 float
//   6      0x80  extra float                          4      7         1 float
//
// The buffers exist from construction (which needs a current context) to destruction, when
// their names go back to the pool; the vertex array exists only while the data is in use and
// from its first draw on (data whose entity always draws in runs never makes one), on the
// context that uses it. The caller's arrays are copied, not kept. A buffer that cannot be
// mapped is reported and left unfilled.
//
// Thread safety: rendering thread (or a thread with a pooled context) only; destruction may
// happen on any thread.

#include "renderer/gl/vertex_data.h"

#include <cstdint>
#include <string>

namespace kvtcore {
namespace renderer {

class InterleavedVertexData : public VertexData {
 public:
  // The GL primitive: GL_LINE_LOOP 2, GL_TRIANGLES 4, GL_TRIANGLE_STRIP 5, GL_TRIANGLE_FAN 6.
  using VertexType = unsigned;

  enum Format : uint32_t {
    kPosition3D = 0x01,
    kNormal = 0x02,
    kTextureCoordinate1D = 0x04,
    kTextureCoordinate2D = 0x08,
    kColor = 0x10,
    kPosition2D = 0x20,
    kAttribute6 = 0x40,
    kAttribute7 = 0x80,
  };

  // Copies `vertex_bytes` of vertices and, when `index_bytes` is not 0, the indices.
  InterleavedVertexData(const void* vertices, int vertex_bytes, const uint16_t* indices,
                        int index_bytes, uint32_t format, VertexType mode, const std::string& name);

  bool WillStartUsingResource() override;
  void DidStopUsingResource() override;
  void PreDraw(EntityRenderer* renderer, RenderBin* bin) override;
  void Draw(EntityRenderer* renderer) override;
  void PostDraw(EntityRenderer* renderer) override;
  std::string StringValue() const override;

  int32_t stride() const { return stride_; }
  uint32_t format() const { return format_; }
  VertexType mode() const { return mode_; }
  int32_t normal_offset() const { return normal_offset_; }
  int32_t color_offset() const { return color_offset_; }
  int32_t texture_coordinate_offset() const { return texture_coordinate_offset_; }
  int32_t attribute6_offset() const { return attribute6_offset_; }
  int32_t attribute7_offset() const { return attribute7_offset_; }
  int32_t element_count() const { return element_count_; }
  // 0 until the first draw while in use.
  unsigned vertex_array() const { return vertex_array_; }
  unsigned vertex_buffer() const { return vertex_buffer_; }
  unsigned index_buffer() const { return index_buffer_; }

 protected:
  // For subclasses that set up their buffers with CommonInit themselves.
  InterleavedVertexData(uint32_t format, VertexType mode);
  ~InterleavedVertexData() override;

  // Lays out the format (with `stride` when it is not 0) and fills the buffers.
  void CommonInit(const std::string& name, const void* vertices, int stride, int vertex_bytes,
                  const uint16_t* indices, int index_bytes);

 private:
  // Makes the vertex array, records the layout in it and leaves it bound.
  void MakeVertexArray();
  // A new buffer on `target` holding `bytes` copied from `data`.
  static unsigned MakeBuffer(unsigned target, const void* data, int bytes, const std::string& name);

  int32_t stride_ = 0;
  uint32_t format_;
  VertexType mode_;
  int32_t normal_offset_ = 0;
  int32_t color_offset_ = 0;
  int32_t texture_coordinate_offset_ = 0;
  int32_t attribute6_offset_ = 0;
  int32_t attribute7_offset_ = 0;
  unsigned vertex_array_ = 0;
  unsigned vertex_buffer_ = 0;
  unsigned index_buffer_ = 0;
  int32_t element_count_ = 0;
};

}  // namespace renderer
}  // namespace kvtcore
