#pragma once

// Plain GL buffers for geometry whose layout the interleaved vertex formats cannot express.
//
// BufferObject: a GL buffer of `capacity` elements of `element_size` bytes, made at
// construction (with a current context) and given up at destruction. Large buffers take over
// the storage of one given up earlier when one of about their size waits in the
// BufferStoragePool (its data, if any, then goes in with glBufferSubData), and leave theirs
// there in turn; the others get a name from the name pool and fresh storage, and return the
// name. Either way the contents are undefined until written. Callers fill it by mapping:
// BindAndMapBufferUnsafe maps the whole buffer for writing (the previous contents must not be
// read through the pointer) until UnmapBuffer or BindAndUnmapBuffer.
// `element_count` starts at the capacity; owners may track their fill level in it (vertex
// arrays draw that many).
//
// VertexAttribute and VBOWithAttributes: a vertex buffer with a free list of attributes; an
// attribute with a negative offset sits right after the previous one.
//
// SafeVBOWithAttributes<V>: a vertex buffer of records V that also keeps its elements on the
// CPU, so that they can be read back (GL ES cannot read a buffer) and uploaded again. Only a
// buffer made with data keeps them: one made without data is filled by mapping, which writes
// the GL storage alone, so a CPU copy would be zeroes nobody reads; its `elements()` is empty.
//
// IndexBufferObject<T>: an element array buffer of T indices (16-bit for every user here), with
// the number of vertices its indices address, 0xFFFF until its creator knows better.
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
  // The mapped storage, null when GL refuses (the buffer stays bound either way).
  void* BindAndMapBufferUnsafe();
  // Unmaps without binding: the buffer is still bound since it was mapped.
  void UnmapBuffer();
  void BindAndUnmapBuffer();

  Target target() const { return target_; }
  int64_t size() const { return size_; }
  unsigned buffer() const { return buffer_; }
  void* mapped_pointer() const { return mapped_; }
  int capacity() const { return capacity_; }
  int element_size() const { return element_size_; }
  int element_count() const { return element_count_; }
  void set_element_count(int n) { element_count_ = n; }

 protected:
  ~BufferObject() override;

 private:
  const Target target_;
  const int64_t size_;
  unsigned buffer_ = 0;
  int element_count_;
  void* mapped_ = nullptr;
  const int capacity_;
  const int element_size_;
  const Usage usage_;
  int64_t storage_size_ = 0;  // of the GL storage, at least size_ when taken from the pool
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

template <typename V>
class SafeVBOWithAttributes : public VBOWithAttributes {
 public:
  // `data` may be null: the buffer then holds `count` elements that the owner fills by mapping,
  // and no CPU copy is kept.
  SafeVBOWithAttributes(const V* data, int count, Usage usage, const std::string& name,
                        const VertexAttribute* attributes, int attribute_count,
                        int element_size = static_cast<int>(sizeof(V)))
      : VBOWithAttributes(data, count, usage, name, attributes, attribute_count, element_size),
        elements_(data != nullptr ? std::vector<V>(data, data + count) : std::vector<V>()) {}
  // Uploads `elements` and keeps them, without a second copy.
  SafeVBOWithAttributes(std::vector<V>&& elements, Usage usage, const std::string& name,
                        const VertexAttribute* attributes, int attribute_count,
                        int element_size = static_cast<int>(sizeof(V)))
      : VBOWithAttributes(elements.data(), static_cast<int>(elements.size()), usage, name,
                          attributes, attribute_count, element_size),
        elements_(std::move(elements)) {}

  // The elements the buffer was made with; empty for a buffer made without data.
  const std::vector<V>& elements() const { return elements_; }

 protected:
  ~SafeVBOWithAttributes() override = default;

 private:
  const std::vector<V> elements_;
};

template <typename T>
class IndexBufferObject : public BufferObject {
 public:
  static constexpr Target kElementArrayBuffer = 0x8893;  // GL_ELEMENT_ARRAY_BUFFER

  IndexBufferObject(int count, Usage usage, const std::string& name)
      : BufferObject(kElementArrayBuffer, count, static_cast<int>(sizeof(T)), usage, name) {}
  IndexBufferObject(const T* data, int count, Usage usage, const std::string& name)
      : BufferObject(kElementArrayBuffer, data, count, static_cast<int>(sizeof(T)), usage, name) {}

  uint16_t vertex_count() const { return vertex_count_; }
  void set_vertex_count(uint16_t count) { vertex_count_ = count; }

 protected:
  ~IndexBufferObject() override = default;

 private:
  uint16_t vertex_count_ = 0xFFFF;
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
