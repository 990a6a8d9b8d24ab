/*
 * Puts interleaved vertices, and indices if there are some, into GL buffers and draws them.
 * CommonInit fills the buffers and needs a current GLState; the shorter constructor leaves that
 * step to a later call. PreDraw makes the vertex array on first use and binds it for Draw, and
 * DidStopUsingResource deletes it, while the buffers stay until the destructor. The member offsets
 * and the attribute pointers both come from Layout, so they agree.
 */
#include "renderer/gl/interleaved_vertex_data.h"

#include "base/class_name.h"
#include "base/report_error.h"
#include "renderer/frame_stats.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

#include <array>
#include <cstring>

namespace kvtcore {
namespace renderer {
namespace {

// One attribute inside a vertex: its place and size in bytes, then what GL needs to read it.
struct Component {
  int32_t offset;
  int32_t bytes;
  unsigned location;
  int components;
  GLenum type;
  bool normalized;
};

// The present components in vertex order, with their offsets; the count in `*n`.
std::array<Component, 6> Layout(uint32_t format, int* n) {
  std::array<Component, 6> out{};
  int count = 0;
  int32_t offset = 0;
  // Each call places a component right behind the one before, so the order of the tests below is
  // the byte order of a vertex. A 2D position, 2D texture coordinate and colour get offsets 0, 8
  // and 16, which makes 20 bytes.
  auto add = [&](int32_t bytes, unsigned location, int components, GLenum type, bool normalized) {
    out[count++] = {offset, bytes, location, components, type, normalized};
    offset += bytes;
  };
  using F = InterleavedVertexData::Format;
  // If both position bits are set, 3D wins; texture coordinates work the same way with 2D. At most
  // six components result, which is what the array holds.
  if (format & F::kPosition3D) {
    add(12, 0, 3, GL_FLOAT, false);
  } else if (format & F::kPosition2D) {
    add(8, 0, 2, GL_FLOAT, false);
  }
  if (format & F::kNormal) add(12, 1, 3, GL_FLOAT, true);
  if (format & F::kTextureCoordinate2D) {
    add(8, 4, 2, GL_FLOAT, true);
  } else if (format & F::kTextureCoordinate1D) {
    add(4, 4, 1, GL_FLOAT, true);
  }
  // Normalising turns the colour's bytes 0 to 255 into 0 to 1. For the float components GL ignores
  // the flag.
  if (format & F::kColor) add(4, 2, 4, GL_UNSIGNED_BYTE, true);
  if (format & F::kAttribute6) add(4, 6, 1, GL_FLOAT, false);
  if (format & F::kAttribute7) add(4, 7, 1, GL_FLOAT, false);
  *n = count;
  return out;
}

}  // namespace

InterleavedVertexData::InterleavedVertexData(const void* vertices, int vertex_bytes,
                                             const uint16_t* indices, int index_bytes,
                                             uint32_t format, VertexType mode,
                                             const std::string& name)
    : format_(format), mode_(mode) {
  CommonInit(name, vertices, 0, vertex_bytes, indices, index_bytes);
}

InterleavedVertexData::InterleavedVertexData(uint32_t format, VertexType mode)
    : format_(format), mode_(mode) {}

InterleavedVertexData::~InterleavedVertexData() {
  // DeleteBuffers takes a run of names, so the run starts at the first one in use: both names, the
  // vertex buffer alone, or, from the second slot, the index buffer alone.
  const unsigned buffers[2] = {vertex_buffer_, index_buffer_};
  const int count = (vertex_buffer_ != 0 ? 1 : 0) + (index_buffer_ != 0 ? 1 : 0);
  if (count > 0) GLState::DeleteBuffers(count, vertex_buffer_ != 0 ? buffers : buffers + 1);
}

void InterleavedVertexData::CommonInit(const std::string& name, const void* vertices, int stride,
                                       int vertex_bytes, const uint16_t* indices, int index_bytes) {
  int n = 0;
  const std::array<Component, 6> layout = Layout(format_, &n);
  int32_t packed = 0;
  for (int i = 0; i < n; ++i) {
    const Component& c = layout[i];
    switch (c.location) {
    case 1:
      normal_offset_ = c.offset;
      break;
    case 2:
      color_offset_ = c.offset;
      break;
    case 4:
      texture_coordinate_offset_ = c.offset;
      break;
    case 6:
      attribute6_offset_ = c.offset;
      break;
    case 7:
      attribute7_offset_ = c.offset;
      break;
    default:
      break;
    }
    // After the last component this is the size of a packed vertex; it stays 0 for a format
    // without components.
    packed = c.offset + c.bytes;
  }
  stride_ = stride != 0 ? stride : packed;
  set_name(name);

  vertex_buffer_ = MakeBuffer(GL_ARRAY_BUFFER, vertices, vertex_bytes, name);
  // Counts whole vertices: 240 bytes at a stride of 20 are 12. The stride test prevents a division
  // by zero.
  if (vertices != nullptr && stride_ > 0) frame_stats::CountUpload(vertex_bytes / stride_, 0);
  if (index_bytes != 0) {
    // The element binding belongs to the bound vertex array: data made while a frame draws must
    // not rebind the index buffer of the vertex array the last draw left bound.
    GLState::Current()->BindVertexArray(0);
    index_buffer_ = MakeBuffer(GL_ELEMENT_ARRAY_BUFFER, indices, index_bytes, name);
    // Indices are 16 bits wide, so 12 bytes hold 6 of them.
    element_count_ = index_bytes / 2;
  } else {
    // A format without components has no vertices to count.
    element_count_ = stride_ > 0 ? vertex_bytes / stride_ : 0;
  }
}

unsigned InterleavedVertexData::MakeBuffer(unsigned target, const void* data, int bytes,
                                           const std::string& name) {
  GLState* state = GLState::Current();
  unsigned buffer = 0;
  state->GenBuffers(1, &buffer);
  // The calls below act on whatever is bound to the target, so the bind must come first.
  state->BindBuffer(target, buffer);
  gl::LabelObject(gl::LabelType::kBuffer, buffer, name);
  state->BufferData(target, bytes, nullptr, GL_STATIC_DRAW);
  if (bytes <= 0 || data == nullptr) return buffer;
  void* mapped = state->MapBuffer(target, bytes);
  if (mapped == nullptr) {
    KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                            "Cannot map a buffer of %d bytes for %s", bytes, name.c_str());
    // The name is still returned, so the destructor can give it back; the storage exists but its
    // contents are undefined.
    return buffer;
  }
  std::memcpy(mapped, data, static_cast<size_t>(bytes));
  state->UnmapBuffer(target);
  return buffer;
}

bool InterleavedVertexData::WillStartUsingResource() {
  // The vertex array waits for the first draw: an entity in use that always draws in a run
  // (most markers) never needs one, and a driver's vertex array costs a few kilobytes.
  return true;
}

void InterleavedVertexData::MakeVertexArray() {
  GLState* state = GLState::Current();
  state->GenVertexArrays(1, &vertex_array_);
  state->BindVertexArray(vertex_array_);
  gl::LabelObject(gl::LabelType::kVertexArray, vertex_array_, name());
  // VertexAttribPointer records the array buffer bound at that moment, and the element binding is
  // stored in the bound vertex array. Both binds therefore follow BindVertexArray and precede the
  // loop.
  state->BindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
  if (index_buffer_ != 0) state->BindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
  // Attribute 0 is enabled whatever the format, so the loop skips it.
  state->EnableVertexAttribArray(0);
  int n = 0;
  const std::array<Component, 6> layout = Layout(format_, &n);
  for (int i = 0; i < n; ++i) {
    const Component& c = layout[i];
    if (c.location != 0) state->EnableVertexAttribArray(c.location);
    state->VertexAttribPointer(c.location, c.components, c.type, c.normalized, stride_,
                               reinterpret_cast<const void*>(static_cast<intptr_t>(c.offset)));
  }
}

void InterleavedVertexData::DidStopUsingResource() {
  // Nothing was drawn since the last stop, so there is no array to delete. Setting the name to 0
  // below makes the next PreDraw build a new one.
  if (vertex_array_ == 0) return;
  GLState::Current()->DeleteVertexArrays(1, &vertex_array_);
  vertex_array_ = 0;
}

void InterleavedVertexData::PreDraw(EntityRenderer*, RenderBin*) {
  if (vertex_array_ == 0) {
    MakeVertexArray();  // leaves it bound
    return;
  }
  GLState::Current()->BindVertexArray(vertex_array_);
}

// Relies on PreDraw having bound the vertex array, which supplies the attributes and the index
// buffer; the null index pointer means offset 0 in that buffer.
void InterleavedVertexData::Draw(EntityRenderer*) {
  GLState* state = GLState::Current();
  if (index_buffer_ != 0) {
    state->DrawElements(mode_, element_count_, GL_UNSIGNED_SHORT, nullptr);
  } else {
    state->DrawArrays(mode_, 0, element_count_);
  }
}

void InterleavedVertexData::PostDraw(EntityRenderer*) {}

std::string InterleavedVertexData::StringValue() const {
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + ">";
}

}  // namespace renderer
}  // namespace kvtcore
