/*
 * Gives a stroke layer room for its extruded vertices and indices, and turns what was written into
 * GL buffers. The constructor picks the storage once: mapped GL buffers through Map, or CPU arrays
 * when mapping is ruled out or refused. Writers reach either kind through the same append buffers,
 * by way of buffers(), and need not know which it is. Finish must follow the last write and
 * precede any draw from the public buffer pointers; mapped_ tells it whether to unmap or to
 * upload.
 */
#include "Vector/lines/stroke_geometry.h"

#include "renderer/gl/buffer_object.h"
#include "renderer/reffed_ptr.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace kvtcore::vector {

using KVTx_base::kAdoptReference;

namespace {

// Four pairs of 16-bit values at byte offsets 0, 4, 8 and 12. They must match the layout of
// KVTLineFixedTileAttributes, whose size is passed as the stride.
const renderer::VertexAttribute kTileAttributes[] = {{0, 2, GL_SHORT, false, 0},
                                                     {1, 2, GL_SHORT, false, 4},
                                                     {6, 2, GL_SHORT, false, 8},
                                                     {2, 2, GL_UNSIGNED_SHORT, false, 12}};
const renderer::VertexAttribute kDistanceAttributes[] = {{7, 2, GL_FLOAT, false, 0}};

}  // namespace

StrokeGeometry::StrokeGeometry(bool markup, bool with_distance, bool reads_back,
                               uint64_t vertex_budget, uint64_t index_budget, uint16_t max_index) {
  // Nothing to map for a layer of no vertex (its polylines have under two points each).
  constexpr uint64_t kMost = uint64_t{INT32_MAX} / sizeof(KVTLineFixedMarkupAttributes);
  // kMost keeps the counts and the vertex buffers' byte sizes within an int, which the GL buffer
  // constructors take. Larger budgets go to the arrays.
  if (!reads_back && vertex_budget > 0 && index_budget > 0 && vertex_budget <= kMost &&
      index_budget <= kMost) {
    Map(markup, with_distance, vertex_budget, index_budget, max_index);
  }
  // Tested again rather than as an else, because Map leaves mapped_ false when GL refuses any one
  // buffer.
  if (!mapped_) {
    tile_.emplace(markup ? 0 : vertex_budget);
    markup_.emplace(markup ? vertex_budget : 0);
    distance_.emplace(with_distance ? vertex_budget : 0);
    indices_.emplace(index_budget, max_index);
  }
  // Only the layouts in use get a pointer; Finish tells from these which arrays to upload. They
  // point into this object's own optionals, so buffers() is good only while it lives.
  if (markup) {
    buffers_.markup = &*markup_;
  } else {
    buffers_.tile = &*tile_;
  }
  if (with_distance) buffers_.distance = &*distance_;
  buffers_.indices = &*indices_;
}

StrokeGeometry::~StrokeGeometry() {
  // Only when Finish was not reached: a buffer must not go back to the pool mapped.
  for (renderer::BufferObject* buffer : Buffers()) {
    if (buffer->mapped_pointer() != nullptr) buffer->BindAndUnmapBuffer();
  }
}

bool StrokeGeometry::Finish(bool upload) {
  // Both counts come from the append buffers, which track what was written; the GL buffers know
  // only their budgeted size. Once unmapped, the append buffers still hold the old addresses, so
  // nothing may be written after this call.
  const size_t vertices = buffers_.vertex_count();
  const size_t indices = indices_->count();
  if (mapped_) {
    // The room past the counts keeps whatever the storage held (an earlier owner's bytes when
    // it came from the pool): draws read only the first `indices` indices, and those address
    // only written vertices. Zeroing it would cost about what the mapping saves.
    for (renderer::BufferObject* buffer : Buffers()) buffer->BindAndUnmapBuffer();
    // Released only after the unmap above, since storage must not return to the pool mapped.
    if (indices == 0) {
      Release();
      return false;
    }
    // Lowers each count from the budget to what was written: room for 1000 vertices with 640
    // filled becomes 640. Distances come one per vertex, so only the index buffer takes the other
    // count.
    for (renderer::BufferObject* buffer : Buffers()) {
      buffer->set_element_count(
          static_cast<int>(buffer == index_buffer.get() ? indices : vertices));
    }
    return true;
  }
  if (indices == 0) return false;
  // The public buffer pointers stay null here, and the caller reads the geometry through
  // buffers().
  if (!upload) return true;
  // The geometry goes to GL straight from the arrays it was built in; nothing reads it back
  // once a layer is built, so the buffers keep no copy of their own.
  auto send = [](const auto& source, const std::string& name, const auto& attributes) {
    using T = std::remove_cvref_t<decltype(*source.data())>;
    // A new buffer starts with one reference, which the pointer adopts instead of adding a second
    // that nobody would drop.
    return BufferPtr(new renderer::VBOWithAttributes(
                         source.data(), static_cast<int>(source.count()), GL_STATIC_DRAW, name,
                         attributes, static_cast<int>(std::size(attributes)),
                         static_cast<int>(sizeof(T))),
                     kAdoptReference);
  };
  if (buffers_.markup != nullptr) {
    markup_vbo = send(*markup_, kMarkupName, kMarkupVertexAttributes);
  } else {
    tile_vbo = send(*tile_, kTileName, kTileAttributes);
  }
  if (buffers_.distance != nullptr) {
    distance_vbo = send(*distance_, kDistanceName, kDistanceAttributes);
  }
  index_buffer =
      IndexPtr(new renderer::IndexBufferObject<unsigned short>(
                   indices_->data(), static_cast<int>(indices), GL_STATIC_DRAW, kIndexName),
               kAdoptReference);
  return true;
}

// Makes a buffer with room for `capacity` elements but no contents; the extrusion fills it once
// mapped.
template <size_t N>
StrokeGeometry::BufferPtr StrokeGeometry::NewVBO(uint64_t capacity, const char* name,
                                                 const renderer::VertexAttribute (&attributes)[N],
                                                 size_t element_size) {
  return BufferPtr(new renderer::VBOWithAttributes(static_cast<int>(capacity), GL_STATIC_DRAW, name,
                                                   attributes, static_cast<int>(N),
                                                   static_cast<int>(element_size)),
                   kAdoptReference);
}

// A misaligned address counts as a refusal, since writing a T through it is undefined: for a T
// aligned to 4, an address ending in 2 leaves a remainder of 2. It is unmapped here, so null means
// that nothing is left mapped.
template <typename T>
T* StrokeGeometry::MapFor(renderer::BufferObject& buffer) {
  void* mapped = buffer.BindAndMapBufferUnsafe();
  if (mapped != nullptr && reinterpret_cast<uintptr_t>(mapped) % alignof(T) != 0) {
    buffer.BindAndUnmapBuffer();
    return nullptr;
  }
  return static_cast<T*>(mapped);
}

// All or nothing: either every buffer the layer needs is mapped and mapped_ is set, or all are
// released and the constructor falls back to arrays.
void StrokeGeometry::Map(bool markup, bool with_distance, uint64_t vertex_budget,
                         uint64_t index_budget, uint16_t max_index) {
  if (markup) {
    markup_vbo = NewVBO(vertex_budget, kMarkupName, kMarkupVertexAttributes,
                        sizeof(KVTLineFixedMarkupAttributes));
  } else {
    tile_vbo =
        NewVBO(vertex_budget, kTileName, kTileAttributes, sizeof(KVTLineFixedTileAttributes));
  }
  if (with_distance) {
    distance_vbo = NewVBO(vertex_budget, kDistanceName, kDistanceAttributes,
                          sizeof(KVTLineDistanceAttributes));
  }
  index_buffer = IndexPtr(new renderer::IndexBufferObject<unsigned short>(
                              static_cast<int>(index_budget), GL_STATIC_DRAW, kIndexName),
                          kAdoptReference);
  // In order, each only when the one before was mapped.
  KVTLineFixedTileAttributes* tile =
      markup ? nullptr : MapFor<KVTLineFixedTileAttributes>(*tile_vbo);
  KVTLineFixedMarkupAttributes* markup_vertices =
      markup ? MapFor<KVTLineFixedMarkupAttributes>(*markup_vbo) : nullptr;
  // Just one of the two fixed layouts is asked for, so either pointer stands for success. A
  // failure here or at the distances leaves index_room null, which makes the one test below enough
  // for the whole chain.
  const bool fixed_mapped = tile != nullptr || markup_vertices != nullptr;
  KVTLineDistanceAttributes* distances =
      fixed_mapped && with_distance ? MapFor<KVTLineDistanceAttributes>(*distance_vbo) : nullptr;
  uint16_t* index_room = fixed_mapped && (distances != nullptr || !with_distance)
                             ? MapFor<uint16_t>(*index_buffer)
                             : nullptr;
  if (index_room == nullptr) {
    // Refused: unmap what was mapped and let the buffers go; the arrays take over.
    for (renderer::BufferObject* buffer : Buffers()) {
      // Passes over buffers that were never mapped or that MapFor has already unmapped.
      if (buffer->mapped_pointer() != nullptr) buffer->BindAndUnmapBuffer();
    }
    Release();
    return;
  }
  mapped_ = true;
  // The layout not in use gets a null pointer with zero capacity, so it has no room to write to.
  tile_.emplace(tile, markup ? 0 : vertex_budget);
  markup_.emplace(markup_vertices, markup ? vertex_budget : 0);
  distance_.emplace(distances, with_distance ? vertex_budget : 0);
  indices_.emplace(index_room, index_budget, max_index);
}

// Built afresh from the pointers at each call, so it skips unused kinds and is empty after
// Release.
std::vector<renderer::BufferObject*> StrokeGeometry::Buffers() const {
  std::vector<renderer::BufferObject*> buffers;
  for (renderer::BufferObject* buffer :
       {static_cast<renderer::BufferObject*>(tile_vbo.get()),
        static_cast<renderer::BufferObject*>(markup_vbo.get()),
        static_cast<renderer::BufferObject*>(distance_vbo.get()),
        static_cast<renderer::BufferObject*>(index_buffer.get())}) {
    if (buffer != nullptr) buffers.push_back(buffer);
  }
  return buffers;
}

// Drops this object's references only; callers unmap first.
void StrokeGeometry::Release() {
  tile_vbo = nullptr;
  markup_vbo = nullptr;
  distance_vbo = nullptr;
  index_buffer = nullptr;
}

}  // namespace kvtcore::vector
