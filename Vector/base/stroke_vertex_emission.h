#pragma once

// kvtcore::vector::ExtrudeStroke: turns one polyline into triangles of a GL stroke layer,
// appending to geometry that every polyline of the layer shares. Widths and colours are not
// baked in: extrusion vectors are in half widths, and the layer's per-stroke, per-zoom style
// buffers scale and colour them, so one vertex set serves every stroke and every zoom.
//
// Buffers never grow: the layer sizes them from its budgets (StrokeVertexBudget) before the
// first call. Appending to a full vertex buffer keeps overwriting its last element, an index
// that does not fit is dropped, and every index is clamped to the buffer's maximum index, so
// no input can write or point past the buffers. Indices are 16-bit: the layer keeps its
// budget below 65,536 vertices (the group splits larger bins), and an index past that would
// be reduced modulo 65,536 (wrong triangles, still inside the buffer).
//
// Polylines link through the buffers themselves: a polyline that continues the previous one
// reads back its last two vertices and its last distance. The caller's cap-vertex map records
// which vertices belong to caps that style them specially; an entry, once made, is kept.
//
// Bad input (tile geometry): fewer than two points give nothing; repeated points, U-turns and
// unknown cap values give degenerate but finite geometry (no NaN is ever written).
//
// Thread safety: keeps no state; the buffers belong to the caller.

#include "model/geometry/point2d.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kvtcore::vector {

// The line's start and end cap values; values past CapArrowWithStem draw as CapRoundedOut.
enum CapShape : uint32_t {
  CapNone = 0,
  CapRoundedOut = 1,
  CapRoundedIn = 2,
  CapRoundedOutSkipStroke0 = 3,
  CapCustom = 4,
  CapArrow = 5,
  CapArrowWithStem = 6,
};

// What a cap vertex is, for the style buffers: blank stroke 0 there, or take a corner of the
// start or end cap image (inner: toward the body; positive: on the +normal side).
enum CapVertex : uint32_t {
  kCapVertexSkipStroke0 = 0,
  kStartCapInnerPositive = 1,
  kStartCapInnerNegative = 2,
  kStartCapOuterPositive = 3,
  kStartCapOuterNegative = 4,
  kEndCapInnerPositive = 5,
  kEndCapInnerNegative = 6,
  kEndCapOuterPositive = 7,
  kEndCapOuterNegative = 8,
};

using CapVertexMap = std::unordered_map<uint16_t, CapVertex>;

// Vertex of a tile line: all fixed point, x in the low half of each word. Origin: position ÷
// tile size, 14 fraction bits; vector: extrusion in half widths, 13 bits; direction: 14 bits;
// tombstone texture coordinates: 14 bits, rounded.
struct KVTLineFixedTileAttributes {
  int16_t origin[2];
  int16_t vector[2];
  int16_t direction[2];
  uint16_t tombstone[2];
};
static_assert(sizeof(KVTLineFixedTileAttributes) == 16);

// Vertex of a markup line: the position relative to the markup origin × 16384 as floats (a
// client line can span far more than 16-bit fixed point holds), the rest as for tiles.
struct KVTLineFixedMarkupAttributes {
  float origin[2];
  int16_t vector[2];
  int16_t direction[2];
  uint16_t tombstone[2];
};
static_assert(sizeof(KVTLineFixedMarkupAttributes) == 20);

// Distance along the line ÷ pixel size, and the extrusion along the segment (where a vertex
// sits past its point, as at caps and joins) in pixels, for dashes and stamps.
struct KVTLineDistanceAttributes {
  float distance;
  float along;
};
static_assert(sizeof(KVTLineDistanceAttributes) == 8);

// A fixed-capacity array that appends without growing (see the file comment). It owns its room,
// or appends into room that belongs to its caller (a GL buffer mapped for writing), which must
// stay valid while the buffer is used.
template <typename T>
class SafeAppendBuffer {
 public:
  // The room is allocated, not initialised: budgets are generous, and zeroing room a layer
  // never writes was a large share of building it. Appended elements start zeroed.
  explicit SafeAppendBuffer(size_t capacity = 0)
      : owned_(new T[std::max<size_t>(capacity, 1)]), elements_(owned_.get()), capacity_(capacity) {
  }
  // Appends into the caller's `capacity` elements at `room`. Without room (null or no element)
  // it owns one spare element, as the owning form does.
  SafeAppendBuffer(T* room, size_t capacity)
      : owned_(room == nullptr || capacity == 0 ? new T[1] : nullptr),
        elements_(owned_ != nullptr ? owned_.get() : room),
        capacity_(owned_ != nullptr ? 0 : capacity) {}

  T& Append() {
    count_ = std::min(capacity_, count_ + 1);
    // With no room at all, writes land in a spare element nobody reads.
    T& element = elements_[count_ == 0 ? 0 : count_ - 1];
    element = T{};
    return element;
  }
  // Where the next `n` elements go when that many still fit, else null. The caller writes every
  // byte of the elements it uses, then Commit()s them.
  T* Room(size_t n) { return capacity_ - count_ >= n ? elements_ + count_ : nullptr; }
  void Commit(size_t n) { count_ = std::min(capacity_, count_ + n); }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  // Empties the buffer for reuse; the capacity stays.
  void Reset() { count_ = 0; }
  const T* data() const { return elements_; }
  T* data() { return elements_; }
  const T& operator[](size_t i) const { return elements_[i]; }

 private:
  // Null when the room is the caller's.
  std::unique_ptr<T[]> owned_;
  T* elements_;
  size_t count_ = 0;
  size_t capacity_;
};

class StrokeIndexBuffer {
 public:
  // `max_index` bounds every stored index; the layer sets it to its vertex budget − 1.
  // The room is allocated, not initialised, as for the vertex buffers.
  StrokeIndexBuffer(size_t capacity, uint16_t max_index)
      : owned_(new uint16_t[std::max<size_t>(capacity, 1)]), indices_(owned_.get()),
        capacity_(capacity), max_index_(max_index) {}
  // Appends into the caller's `capacity` indices at `room` (null: no room).
  StrokeIndexBuffer(uint16_t* room, size_t capacity, uint16_t max_index)
      : indices_(room), capacity_(room != nullptr ? capacity : 0), max_index_(max_index) {}

  void Append(uint32_t index) {
    if (count_ + 1 > capacity_) return;
    indices_[count_++] = Clamped(index);
  }
  // The same as three appends, with one room check while the buffer is not nearly full.
  void AppendTriangle(uint32_t a, uint32_t b, uint32_t c) {
    if (count_ + 3 > capacity_) {
      Append(a);
      Append(b);
      Append(c);
      return;
    }
    uint16_t* const out = indices_ + count_;
    out[0] = Clamped(a);
    out[1] = Clamped(b);
    out[2] = Clamped(c);
    count_ += 3;
  }
  // As for the vertex buffers; the caller stores only indices that need no clamping.
  uint16_t* Room(size_t n) { return capacity_ - count_ >= n ? indices_ + count_ : nullptr; }
  void Commit(size_t n) { count_ = std::min(capacity_, count_ + n); }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  void Reset() { count_ = 0; }
  uint16_t max_index() const { return max_index_; }
  const uint16_t* data() const { return indices_; }
  uint16_t* data() { return indices_; }
  uint16_t operator[](size_t i) const { return indices_[i]; }

 private:
  uint16_t Clamped(uint32_t index) const {
    return std::min<uint16_t>(static_cast<uint16_t>(index & 0xFFFF), max_index_);
  }

  // Null when the room is the caller's.
  std::unique_ptr<uint16_t[]> owned_;
  uint16_t* indices_;
  size_t count_ = 0;
  size_t capacity_;
  uint16_t max_index_;
};

// The buffers one layer's polylines share. Exactly one of `tile` and `markup` is set; without
// `distance` no distances are written.
struct StrokeGeometryBuffers {
  SafeAppendBuffer<KVTLineFixedTileAttributes>* tile = nullptr;
  SafeAppendBuffer<KVTLineFixedMarkupAttributes>* markup = nullptr;
  SafeAppendBuffer<KVTLineDistanceAttributes>* distance = nullptr;
  StrokeIndexBuffer* indices = nullptr;

  size_t vertex_count() const { return tile != nullptr ? tile->count() : markup->count(); }
};

struct StrokeOptions {
  uint32_t start_cap = CapNone;
  uint32_t end_cap = CapNone;
  // Separate vertices for the incoming and the outgoing segment at joins and bridges (textured
  // strokes need them for their texture coordinates).
  bool split_joins = false;
  // The line's joint is not a mitre: sharp turns get an inner mitre and an outer bevel.
  bool non_miter_joins = false;
  // Continue the polyline already at the end of the buffers (when it has two vertices there).
  bool continue_previous = false;
  float starting_distance = 0;
  // World units, sideways (PointWithOffset).
  float offset = 0;
  // World units.
  float half_width = 0;
};

// Extrudes points [first, last) relative to `origin`. `tile_size` is the world units the tile
// spans, `pixel_size` the world units of one pixel at the layer's minimum zoom.
void ExtrudeStroke(const model::Point2D* first, const model::Point2D* last,
                   const model::Point2D& origin, float tile_size, float pixel_size,
                   const StrokeGeometryBuffers& buffers, const StrokeOptions& options,
                   CapVertexMap* cap_vertices);

// The most vertices and indices one polyline of `count` points can append, with `continues`
// when it continues the previous polyline (the layer's budget rules). Zero for fewer than two
// points, which are skipped.
struct StrokeBudget {
  uint64_t vertices = 0;
  uint64_t indices = 0;
};
// Inline: a layer sums it over every polyline before building, a call per polyline.
inline StrokeBudget StrokeVertexBudget(size_t count, uint32_t start_cap, uint32_t end_cap,
                                       bool continues, bool split_joins) {
  if (count < 2) return {};
  const uint64_t s = continues ? count : count - 1;
  const uint64_t start_part = (start_cap == CapCustom && !continues) ? 10 : 8;
  uint64_t end_part = start_part;
  if (end_cap == CapArrowWithStem) {
    end_part = start_part + 7;
  } else if (end_cap == CapArrow) {
    end_part = start_part | 5;
  } else if (end_cap == CapCustom) {
    end_part = start_part + 2;
  }
  StrokeBudget budget;
  budget.vertices = end_part + (s > 1 ? (s - 1) * (split_joins ? 7 : 5) : 0);
  const uint64_t cap_indices = end_cap == CapArrowWithStem ? 24 : end_cap == CapArrow ? 18 : 12;
  budget.indices = cap_indices + 6 * s + (s > 1 ? 3 * s - 3 : 0);
  return budget;
}

}  // namespace kvtcore::vector
