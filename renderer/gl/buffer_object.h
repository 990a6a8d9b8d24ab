#pragma once

// Plain GL buffers for geometry whose layout the interleaved vertex formats cannot express.
//
// BufferObject: a GL buffer of `capacity` elements of `element_size` bytes, made at
// construction (with a current context) and returned to the name pool at destruction. Callers
// fill it by mapping: BindAndMapBufferUnsafe maps the whole buffer for writing (the previous
// contents must not be read through the pointer) until UnmapBuffer or BindAndUnmapBuffer.
// `elements_in_use` starts at the capacity; owners may track their fill level in it.
//
// VertexAttribute and VBOWithAttributes: a vertex buffer with a free list of attributes; an
// attribute with a negative offset sits right after the previous one.
//
// ScopedBufferObjectBinding: puts back, when it ends, the buffer that GL had bound to a target
// when it began.
//
// Thread safety: rendering thread (or a thread with a pooled context) only.

#include "renderer/resource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {

struct VertexAttribute {
  int32_t index;  // attribute location
  int32_t count;  // components
  unsigned type;  // GL component type
  bool normalized;
  int32_t offset;  // in the element; negative: right after the previous attribute

  // Bytes of one component: 1 for (unsigned) bytes, 2 for (unsigned) shorts, 4 for floats and
  // fixed; any other type is reported and gives 0.
  int GetComponentSizeBytes() const;
  int GetSizeBytes() const { return GetComponentSizeBytes() * count; }
  static int GetElementSizeBytes(const VertexAttribute* attributes, int count);
};

class BufferObject : public Resource {
 public:
  using Target = unsigned;  // GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER
  using Usage = unsigned;   // GL_STATIC_DRAW, GL_DYNAMIC_DRAW, ...

  // The name is not used.
  BufferObject(Target target, const void* data, int capacity, int element_size, Usage usage,
               const std::string& name);
  BufferObject(Target target, int capacity, int element_size, Usage usage, const std::string& name);

  void Bind();
  void BindAndMapBufferUnsafe();
  // Unmaps without binding: the buffer is still bound since it was mapped.
  void UnmapBuffer();
  void BindAndUnmapBuffer();

  Target target() const { return target_; }
  int64_t size() const { return size_; }
  unsigned buffer() const { return buffer_; }
  void* mapped_pointer() const { return mapped_; }
  int capacity() const { return capacity_; }
  int element_size() const { return element_size_; }
  int elements_in_use() const { return elements_in_use_; }
  void set_elements_in_use(int n) { elements_in_use_ = n; }

 protected:
  ~BufferObject() override;

 private:
  const Target target_;
  const int64_t size_;
  unsigned buffer_ = 0;
  int elements_in_use_;
  void* mapped_ = nullptr;
  const int capacity_;
  const int element_size_;
};

class VBOWithAttributes : public BufferObject {
 public:
  VBOWithAttributes(const void* data, int capacity, Usage usage, const std::string& name,
                    const VertexAttribute* attributes, int attribute_count, int element_size);
  VBOWithAttributes(int capacity, Usage usage, const std::string& name,
                    const VertexAttribute* attributes, int attribute_count, int element_size);

  // Copies the list and places the attributes with negative offsets.
  void SetAttributes(const VertexAttribute* attributes, int count);
  // Binds the buffer and points each attribute at it, the element size as the stride.
  void ConfigureVertexAttributeState();

  const std::vector<VertexAttribute>& attributes() const { return attributes_; }

 protected:
  ~VBOWithAttributes() override = default;

 private:
  std::vector<VertexAttribute> attributes_;
};

class ScopedBufferObjectBinding {
 public:
  explicit ScopedBufferObjectBinding(BufferObject::Target target);
  ~ScopedBufferObjectBinding();
  ScopedBufferObjectBinding(const ScopedBufferObjectBinding&) = delete;
  ScopedBufferObjectBinding& operator=(const ScopedBufferObjectBinding&) = delete;

 private:
  const BufferObject::Target target_;
  unsigned buffer_ = 0;
};

}  // namespace renderer
}  // namespace kvtcore
