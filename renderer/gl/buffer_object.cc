/*
 * Carries a GL buffer from construction to release. The constructor asks the shared storage pool
 * first and allocates only when the pool returns 0; the destructor offers the buffer back and
 * deletes its name when the pool is not asked or refuses. The storage size travels with the name,
 * so a buffer that changes owners several times keeps its true size. A vertex buffer settles its
 * attribute offsets when the list is set and hands them to GL on request, with the buffer bound
 * first, because GL ties each attribute to the array buffer bound at that moment.
 */
#include "renderer/gl/buffer_object.h"

#include "base/report_error.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {

int VertexAttribute::GetComponentSizeBytes() const {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE:
    return 1;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
    return 2;
  case GL_FLOAT:
  case GL_FIXED:
    return 4;
  default:
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Unknown GL attribute type: %d", static_cast<int>(type));
    return 0;
  }
}

// Adds up sizes and ignores offsets, so gaps between attributes are not counted: three floats and
// four unsigned bytes give 12 + 4 = 16.
int VertexAttribute::GetElementSizeBytes(const VertexAttribute* attributes, int count) {
  int bytes = 0;
  for (int i = 0; i < count; ++i) bytes += attributes[i].GetSizeBytes();
  return bytes;
}

BufferObject::BufferObject(Target target, const void* data, int capacity, int element_size,
                           Usage usage, const std::string& name)
    : target_(target), size_(static_cast<int64_t>(capacity) * element_size),
      element_count_(capacity), capacity_(capacity), element_size_(element_size), usage_(usage) {
  GLState* state = GLState::Current();
  // storage_size_ is written only when a name comes back, so the path below sets it itself.
  buffer_ = BufferStoragePool::Shared().Take(size_, usage, &storage_size_);
  if (buffer_ != 0) {
    // Storage left by an earlier buffer: no fresh allocation for the driver to zero.
    state->BindBuffer(target_, buffer_);
    // Only the first size_ bytes are written; in larger storage the bytes after them keep their
    // old contents.
    if (data != nullptr) state->BufferSubData(target_, 0, static_cast<intptr_t>(size_), data);
    return;
  }
  state->GenBuffers(1, &buffer_);
  state->BindBuffer(target_, buffer_);
  state->BufferData(target_, static_cast<intptr_t>(size_), data, usage);
  storage_size_ = size_;
}

BufferObject::BufferObject(Target target, int capacity, int element_size, Usage usage,
                           const std::string& name)
    : BufferObject(target, nullptr, capacity, element_size, usage, name) {}

BufferObject::~BufferObject() {
  if (buffer_ == 0) return;
  // A buffer still mapped, or still attached to a vertex array that never stopped using it,
  // must not be handed out with its storage: its name goes back the plain way.
  if (mapped_ == nullptr && use_count() == 0 &&
      BufferStoragePool::Shared().Keep(buffer_, storage_size_, usage_)) {
    return;
  }
  // Reached with the name still owned here: either the pool was not asked, or Keep returned false.
  GLState::DeleteBuffers(1, &buffer_);
}

void BufferObject::Bind() {
  GLState::Current()->BindBuffer(target_, buffer_);
}

void* BufferObject::BindAndMapBufferUnsafe() {
  Bind();
  mapped_ = GLState::Current()->MapBuffer(target_, static_cast<intptr_t>(size_));
  return mapped_;
}

void BufferObject::UnmapBuffer() {
  GLState::Current()->UnmapBuffer(target_);
  mapped_ = nullptr;
}

void BufferObject::BindAndUnmapBuffer() {
  Bind();
  UnmapBuffer();
}

VBOWithAttributes::VBOWithAttributes(const void* data, int capacity, Usage usage,
                                     const std::string& name, const VertexAttribute* attributes,
                                     int attribute_count, int element_size)
    : BufferObject(GL_ARRAY_BUFFER, data, capacity, element_size, usage, name) {
  SetAttributes(attributes, attribute_count);
}

VBOWithAttributes::VBOWithAttributes(int capacity, Usage usage, const std::string& name,
                                     const VertexAttribute* attributes, int attribute_count,
                                     int element_size)
    : VBOWithAttributes(nullptr, capacity, usage, name, attributes, attribute_count, element_size) {
}

void VBOWithAttributes::SetAttributes(const VertexAttribute* attributes, int count) {
  attributes_.assign(attributes, attributes + count);
  int32_t offset = 0;
  for (VertexAttribute& attribute : attributes_) {
    // An explicit offset also moves the running position. Three floats at -1, then four unsigned
    // bytes at -1, land at 0 and 12; had the first been placed at 4, the second would land at 16.
    if (attribute.offset < 0) attribute.offset = offset;
    offset = attribute.offset + attribute.GetSizeBytes();
  }
}

void VBOWithAttributes::ConfigureVertexAttributeState() {
  Bind();
  GLState* state = GLState::Current();
  for (const VertexAttribute& attribute : attributes_) {
    state->EnableVertexAttribArray(static_cast<unsigned>(attribute.index));
    // With an array buffer bound, GL reads the last argument as a byte offset into that buffer,
    // not as an address.
    state->VertexAttribPointer(
        static_cast<unsigned>(attribute.index), attribute.count, attribute.type,
        attribute.normalized, element_size(),
        reinterpret_cast<const void*>(static_cast<intptr_t>(attribute.offset)));
  }
}

ScopedBufferObjectBinding::ScopedBufferObjectBinding(BufferObject::Target target)
    : target_(target) {
  GLint bound = 0;
  // Asks GL itself for the binding, which is a query of the current context.
  gl::Api().GetIntegerv(target == GL_ARRAY_BUFFER ? GL_ARRAY_BUFFER_BINDING
                                                  : GL_ELEMENT_ARRAY_BUFFER_BINDING,
                        &bound);
  buffer_ = static_cast<unsigned>(bound);
}

ScopedBufferObjectBinding::~ScopedBufferObjectBinding() {
  // Goes through GLState, so the binding it tracks changes together with GL's.
  GLState::Current()->BindBuffer(target_, buffer_);
}

}  // namespace renderer
}  // namespace kvtcore
