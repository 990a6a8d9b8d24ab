/*
 * Records vertex buffer layouts and an optional index buffer in one GL vertex array, so that
 * drawing needs a single bind. The array exists only between WillStartUsingResource and
 * DidStopUsingResource, which also take and release a use of each non-null buffer. Within that
 * span PreDraw binds the array and Draw issues an indexed or plain call, depending on whether
 * there is an index buffer.
 */
#include "renderer/gl/vertex_array_object.h"

#include "base/class_name.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

#include <algorithm>
#include <cstdint>

namespace kvtcore {
namespace renderer {

using KVTx_base::reffed_ptr;

VertexArrayObject::VertexArrayObject(reffed_ptr<VBOWithAttributes> vertex_buffer,
                                     PrimitiveMode mode)
    : VertexArrayObject(std::vector<reffed_ptr<VBOWithAttributes>>{std::move(vertex_buffer)},
                        nullptr, mode) {}

VertexArrayObject::VertexArrayObject(std::vector<reffed_ptr<VBOWithAttributes>> vertex_buffers,
                                     PrimitiveMode mode)
    : VertexArrayObject(std::move(vertex_buffers), nullptr, mode) {}

VertexArrayObject::VertexArrayObject(reffed_ptr<VBOWithAttributes> vertex_buffer,
                                     reffed_ptr<IndexBufferObject<unsigned short>> index_buffer,
                                     PrimitiveMode mode)
    : VertexArrayObject(std::vector<reffed_ptr<VBOWithAttributes>>{std::move(vertex_buffer)},
                        std::move(index_buffer), mode) {}

VertexArrayObject::VertexArrayObject(std::vector<reffed_ptr<VBOWithAttributes>> vertex_buffers,
                                     reffed_ptr<IndexBufferObject<unsigned short>> index_buffer,
                                     PrimitiveMode mode)
    : vertex_buffers_(std::move(vertex_buffers)), index_buffer_(std::move(index_buffer)),
      primitive_mode_(mode), rendered_element_count_(0) {
  // Counted in the body, once both buffer members are set, since the count is read from them. The
  // default is to draw everything available.
  rendered_element_count_ = AvailableElementCount();
}

VertexArrayObject::~VertexArrayObject() = default;

int VertexArrayObject::AvailableElementCount() const {
  if (index_buffer_ != nullptr) return index_buffer_->element_count();
  // Without indices the first vertex buffer alone decides the count; the others are not consulted,
  // so they need at least as many elements.
  if (!vertex_buffers_.empty() && vertex_buffers_.front() != nullptr) {
    return vertex_buffers_.front()->element_count();
  }
  return 0;
}

void VertexArrayObject::SetRenderedElementCount(int count) {
  // With 6 elements available, 10 becomes 6 and -2 becomes 0. The limit is applied only at this
  // call, so a buffer that changes size later does not adjust the stored count.
  rendered_element_count_ = std::clamp(count, 0, AvailableElementCount());
}

bool VertexArrayObject::WillStartUsingResource() {
  GLState* state = GLState::Current();
  state->GenVertexArrays(1, &vertex_array_);
  state->BindVertexArray(vertex_array_);
  for (const reffed_ptr<VBOWithAttributes>& buffer : vertex_buffers_) {
    // Uses are taken before the attributes are configured below, so each buffer has been started
    // by the time the array records it.
    if (buffer != nullptr) buffer->UsingRef();
  }
  if (index_buffer_ != nullptr) index_buffer_->UsingRef();
  gl::LabelObject(gl::LabelType::kVertexArray, vertex_array_, name());
  for (const reffed_ptr<VBOWithAttributes>& buffer : vertex_buffers_) {
    if (buffer != nullptr) buffer->ConfigureVertexAttributeState();
  }
  // The element buffer binding is part of vertex array state, so it must be made while this array
  // is bound; Draw relies on it.
  if (index_buffer_ != nullptr) index_buffer_->Bind();
  // Unbinding keeps later index buffer or attribute changes elsewhere from altering this array.
  state->BindVertexArray(0);
  return true;
}

void VertexArrayObject::DidStopUsingResource() {
  for (const reffed_ptr<VBOWithAttributes>& buffer : vertex_buffers_) {
    if (buffer != nullptr) buffer->UsingUnref();
  }
  if (index_buffer_ != nullptr) index_buffer_->UsingUnref();
  GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
  // With the name cleared, a Bind after this point selects array 0 rather than a deleted name.
  vertex_array_ = 0;
}

void VertexArrayObject::Bind() {
  GLState::Current()->BindVertexArray(vertex_array_);
}

void VertexArrayObject::PreDraw(EntityRenderer*, RenderBin*) {
  Bind();
}

void VertexArrayObject::Draw(EntityRenderer*) {
  GLState* state = GLState::Current();
  if (index_buffer_ != nullptr) {
    // The null pointer is a byte offset of 0 into the index buffer recorded in the array, so the
    // array must already be bound, as PreDraw does. GL_UNSIGNED_SHORT matches the index buffer's
    // element type.
    state->DrawElements(primitive_mode_, rendered_element_count_, GL_UNSIGNED_SHORT, nullptr);
  } else {
    state->DrawArrays(primitive_mode_, 0, rendered_element_count_);
  }
}

std::string VertexArrayObject::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

}  // namespace renderer
}  // namespace kvtcore
