#include "model/polyline/triangle_list_outlines.h"

#include "corelib/scheduling/per_thread.h"
#include "model/geometry/indexed_triangle_list2d.h"
#include "model/geometry/triangle_list2d.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/foundation/data.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace kvtcore::model {
namespace {

// A run of joined edges under construction; points can be added at either end. The points
// are `front_` reversed, then `back_`, so that both ends grow in amortised constant time; a
// join moves the shorter run's points onto the longer one's storage, so a ring of n edges
// costs O(n log n) at worst, whatever order its edges come in. The end points are kept apart
// from the storage: a run merged into another keeps answering them. A lone edge keeps its two
// points in place (`pair_`): most edges join a longer run at once and hand them over, so a
// heap block per edge would be made only to be dropped.
class LineSegment {
 public:
  LineSegment(const Point2D& from, const Point2D& to) : pair_{from, to}, first_(from), last_(to) {}

  const Point2D& first() const { return first_; }
  const Point2D& last() const { return last_; }
  bool merged() const { return merged_; }
  size_t size() const { return in_pair_ ? 2 : front_.size() + back_.size(); }

  std::vector<Point2D> TakePoints() {
    if (in_pair_) return {pair_[0], pair_[1]};
    // A run that only ever grew at its end (edges in ring order, the usual case) hands its
    // storage over as it is.
    if (front_.empty()) return std::move(back_);
    std::vector<Point2D> points;
    points.reserve(size());
    points.insert(points.end(), front_.rbegin(), front_.rend());
    points.insert(points.end(), back_.begin(), back_.end());
    return points;
  }

  // Joins `other` head to tail: before this run when it ends where this one starts, else
  // after it when it starts where this one ends. False (nothing joined) otherwise.
  bool ExtendBy(LineSegment& other) {
    if (other.last() == first()) {
      // other + this, the shared point once.
      if (other.size() > size()) {
        SwapStorage(other);
        AppendSkippingFirst(other);
      } else {
        PrependSkippingLast(other);
      }
      first_ = other.first_;
    } else if (other.first() == last()) {
      // this + other, the shared point once.
      if (other.size() > size()) {
        SwapStorage(other);
        PrependSkippingLast(other);
      } else {
        AppendSkippingFirst(other);
      }
      last_ = other.last_;
    } else {
      return false;
    }
    other.front_.clear();
    other.back_.clear();
    other.in_pair_ = false;
    other.merged_ = true;
    return true;
  }

 private:
  void SwapStorage(LineSegment& other) {
    front_.swap(other.front_);
    back_.swap(other.back_);
    std::swap(pair_, other.pair_);
    std::swap(in_pair_, other.in_pair_);
  }

  // Moves a lone edge's points into the vectors before the run grows.
  void LeavePair() {
    if (!in_pair_) return;
    back_.assign(pair_, pair_ + 2);
    in_pair_ = false;
  }

  // Calls `f` with `other`'s points in order.
  template <typename F>
  static void ForEachPoint(const LineSegment& other, F&& f) {
    if (other.in_pair_) {
      f(other.pair_[0]);
      f(other.pair_[1]);
      return;
    }
    for (auto it = other.front_.rbegin(); it != other.front_.rend(); ++it) f(*it);
    for (const Point2D& p : other.back_) f(p);
  }

  void AppendSkippingFirst(const LineSegment& other) {
    LeavePair();
    bool first = true;
    ForEachPoint(other, [&](const Point2D& p) {
      if (!first) back_.push_back(p);
      first = false;
    });
  }

  // Pushing `other`'s points but its last onto the reversed front, last to first.
  void PrependSkippingLast(const LineSegment& other) {
    LeavePair();
    const size_t n = other.size();
    for (size_t i = n - 1; i-- > 0;) front_.push_back(other.At(i));
  }

  const Point2D& At(size_t i) const {
    if (in_pair_) return pair_[i];
    return i < front_.size() ? front_[front_.size() - 1 - i] : back_[i - front_.size()];
  }

  std::vector<Point2D> front_;  // reversed
  std::vector<Point2D> back_;
  Point2D pair_[2];
  bool in_pair_ = true;
  Point2D first_;
  Point2D last_;
  bool merged_ = false;
};

// The open ends of the runs, by point: one flat table sized for every edge up front, probed
// linearly. A node-based map allocated and freed a node per end, which was most of an
// outline's cost for the small rings of a tile's areas. At most two ends are added per edge
// and the table keeps twice that many slots: even with every erased slot left as a marker,
// half the table stays empty and every probe ends.
class EndpointTable {
 public:
  explicit EndpointTable(size_t edges) {
    size_t capacity = 8;
    while (capacity < edges * 4) capacity <<= 1;
    mask_ = capacity - 1;
    slots_.resize(capacity);
  }

  LineSegment* Find(const Point2D& p) const {
    for (size_t i = Hash(p) & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.state == kEmpty) return nullptr;
      if (slot.state == kLive && slot.point == p) return slot.segment;
    }
  }

  // Adds `p` unless an entry for it is present; an entry already there stays.
  void Emplace(const Point2D& p, LineSegment* segment) {
    Slot* free_slot = nullptr;
    for (size_t i = Hash(p) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.state == kLive) {
        if (slot.point == p) return;
        continue;
      }
      if (free_slot == nullptr) free_slot = &slot;
      if (slot.state == kEmpty) break;
    }
    *free_slot = {p, segment, kLive};
  }

  // Drops the entry for `p` when it names `segment`.
  void EraseIfNames(const Point2D& p, const LineSegment* segment) {
    for (size_t i = Hash(p) & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.state == kEmpty) return;
      if (slot.state == kLive && slot.point == p) {
        if (slot.segment == segment) slot.state = kErased;
        return;
      }
    }
  }

 private:
  enum State : uint8_t { kEmpty, kLive, kErased };
  struct Slot {
    Point2D point;
    LineSegment* segment = nullptr;
    State state = kEmpty;
  };

  static size_t Hash(const Point2D& p) {
    const uint64_t bits =
        (static_cast<uint64_t>(static_cast<uint32_t>(p.x())) << 32) | static_cast<uint32_t>(p.y());
    const uint64_t mixed = bits * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(mixed ^ (mixed >> 32));
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
};

class OutlineBuilder {
 public:
  explicit OutlineBuilder(size_t edges) : endpoints_(edges) { segments_.reserve(edges); }

  void AddEdge(const Point2D& from, const Point2D& to) {
    segments_.emplace_back(from, to);
    LineSegment* segment = &segments_.back();
    LineSegment* under_from = Find(from);
    if (under_from != nullptr && segment->ExtendBy(*under_from)) Forget(*under_from);
    LineSegment* under_to = Find(to);
    if (under_to != nullptr && under_to != under_from && segment->ExtendBy(*under_to)) {
      Forget(*under_to);
    }
    // An entry already present for a point stays.
    endpoints_.Emplace(segment->first(), segment);
    endpoints_.Emplace(segment->last(), segment);
  }

  std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>> Polylines() {
    if (segments_.empty()) return std::nullopt;
    std::vector<std::shared_ptr<KVTPolyline2D>> polylines;
    for (LineSegment& segment : segments_) {
      if (segment.merged()) continue;
      polylines.push_back(KVTPolyline2D::initWithVector(segment.TakePoints()));
    }
    return polylines;
  }

 private:
  LineSegment* Find(const Point2D& p) const { return endpoints_.Find(p); }

  // Drops the endpoint entries that name a segment just merged into another. An entry under
  // one of its points may name another segment (entries are never replaced): that one stays.
  void Forget(const LineSegment& segment) {
    endpoints_.EraseIfNames(segment.first(), &segment);
    endpoints_.EraseIfNames(segment.last(), &segment);
  }

  EndpointTable endpoints_;
  // Every segment made, in order (reserved up front: the map points into it); the merged ones
  // live on inside the one they joined.
  std::vector<LineSegment> segments_;
};

// A point's two coordinates as one word: equal words are equal points.
uint64_t PointBits(const Point2D& p) {
  static_assert(sizeof(Point2D) == sizeof(uint64_t));
  uint64_t bits;
  std::memcpy(&bits, &p, sizeof bits);
  return bits;
}

// Whether no key repeats. Most outlines have a handful of points: those go through a table of
// 64 slots on the stack, an occupancy bit per slot (any key value may occur, so none can mark
// an empty slot), at most 24 keys so that probes stay short: a step or two per key where
// comparing every pair took a step per pair.
bool AllDistinct(uint64_t* keys, size_t count) {
  if (count <= 24) {
    uint64_t slots[64];
    uint64_t used = 0;
    for (size_t i = 0; i < count; ++i) {
      const uint64_t key = keys[i];
      unsigned slot = static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 58);
      while ((used >> slot) & 1) {
        if (slots[slot] == key) return false;
        slot = (slot + 1) & 63;
      }
      slots[slot] = key;
      used |= uint64_t{1} << slot;
    }
    return true;
  }
  std::sort(keys, keys + count);
  return std::adjacent_find(keys, keys + count) == keys + count;
}

// An area's outline edges mostly come ring by ring, each ring's edges in order, and its rings
// share no point. For such edges the builder above would merge every edge into the run of the
// edge before it, so each ring (closed or not) comes out whole, in the order the rings come;
// that answer is made here in one walk over the edges, without the builder's run and endpoint
// tables: each ring's points are appended to `points` and its end to `ends` once the walk is done.
// When the edges turn out to have any other form (an index past the vertices, a point met
// twice, a ring that goes on past its closing point), nothing is appended and the answer is
// false: the builder then decides.
bool AppendOrderedRings(const std::vector<Point2D>& vertices, const std::vector<uint16_t>& edges,
                        std::vector<Point2D>& points, std::vector<uint32_t>& ends) {
  const size_t count = edges.size() / 2;
  if (count == 0) return false;
  // Every point of every ring, a closed ring's closing point once: at most two per edge (rings
  // of one open edge); a ring end at most per edge. Small outlines stay on the stack.
  constexpr size_t kInlineEdges = 64;
  uint64_t inline_keys[2 * kInlineEdges];
  // The walk writes the rings into scratch room through plain pointers and appends them in one
  // copy at the end: appending point by point made the compiler reload every vector's bounds
  // after each write, and growing the vectors up front (to cut them back after) first set every
  // point of the room to zero, a third of the walk's work. Raw storage, so that nothing is
  // set before the walk writes it.
  alignas(Point2D) unsigned char inline_points[2 * kInlineEdges * sizeof(Point2D)];
  uint32_t inline_ends[kInlineEdges];
  std::vector<uint64_t> heap_keys;
  std::vector<Point2D> heap_points;
  std::vector<uint32_t> heap_ends;
  uint64_t* keys = inline_keys;
  Point2D* room = reinterpret_cast<Point2D*>(inline_points);
  uint32_t* ends_room = inline_ends;
  if (count > kInlineEdges) {
    heap_keys.resize(2 * count);
    heap_points.resize(2 * count);
    heap_ends.resize(count);
    keys = heap_keys.data();
    room = heap_points.data();
    ends_room = heap_ends.data();
  }
  // Ring ends count points of `points` as it will be, after what it holds already.
  const size_t points_before = points.size();
  Point2D* point_out = room;
  uint32_t* end_out = ends_room;
  const Point2D* const vertex = vertices.data();
  const size_t vertex_count = vertices.size();
  const uint16_t* const edge = edges.data();
  size_t key_count = 0;
  // The walk compares points as words: one comparison each where coordinates took two.
  uint64_t ring_first = 0;
  uint64_t last = 0;
  bool closed = false;
  for (size_t k = 0; k < count; ++k) {
    const uint16_t a = edge[2 * k], b = edge[2 * k + 1];
    if (a >= vertex_count || b >= vertex_count) return false;
    const uint64_t from = PointBits(vertex[a]);
    const uint64_t to = PointBits(vertex[b]);
    if (k == 0 || from != last) {
      if (k != 0) *end_out++ = static_cast<uint32_t>(points_before + (point_out - room));
      ring_first = from;
      keys[key_count++] = from;
      ::new (point_out++) Point2D(vertex[a]);
    } else if (closed) {
      return false;  // the ring goes on past its closing point
    }
    // A closed ring's first point stands for its closing point: its key is written and not
    // counted.
    closed = to == ring_first;
    keys[key_count] = to;
    key_count += closed ? 0 : 1;
    ::new (point_out++) Point2D(vertex[b]);
    last = to;
  }
  *end_out++ = static_cast<uint32_t>(points_before + (point_out - room));
  if (!AllDistinct(keys, key_count)) return false;
  points.insert(points.end(), room, point_out);
  // Mostly one ring: an insert is a dozen times the work of its one append.
  if (end_out - ends_room == 1) {
    ends.push_back(ends_room[0]);
  } else {
    ends.insert(ends.end(), ends_room, end_out);
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
TriangleList2DToPolylines(const TriangleList2D& triangles,
                          const platform::foundation::Data& flags) {
  const std::vector<Triangle2D>& list = triangles.triangles();
  if (flags.length() != list.size()) return std::nullopt;
  size_t edges = 0;
  for (size_t i = 0; i < list.size(); ++i) edges += std::popcount<uint8_t>(flags.bytes()[i] & 7);
  OutlineBuilder builder(edges);
  for (size_t i = 0; i < list.size(); ++i) {
    const uint8_t f = flags.bytes()[i];
    const Triangle2D& t = list[i];
    const Point2D a = t.VertexAtIndex(0), b = t.VertexAtIndex(1), c = t.VertexAtIndex(2);
    if (f & 1) builder.AddEdge(a, b);
    if (f & 2) builder.AddEdge(b, c);
    if (f & 4) builder.AddEdge(c, a);
  }
  return builder.Polylines();
}

std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
IndexedTriangleList2DToPolylines(const IndexedTriangleList2D& triangles,
                                 const std::vector<uint16_t>& edges) {
  const std::vector<Point2D>& vertices = triangles.vertices();
  // The rings are chained into a scratch each thread reuses, and each polyline then takes one
  // block of its exact size. A scratch grown by a huge outline is let go.
  constexpr size_t kKeptScratchPoints = size_t{1} << 16;
  static constinit PerThreadValue<std::vector<Point2D>> points_slot;
  static constinit PerThreadValue<std::vector<uint32_t>> ends_slot;
  std::vector<Point2D>& points = points_slot.get();
  std::vector<uint32_t>& ends = ends_slot.get();
  points.clear();
  ends.clear();
  if (!AppendOrderedRings(vertices, edges, points, ends)) {
    return outline_internal::ChainEdgesInAnyOrder(vertices, edges);
  }
  std::vector<std::shared_ptr<KVTPolyline2D>> polylines;
  polylines.reserve(ends.size());
  uint32_t begin = 0;
  for (const uint32_t end : ends) {
    polylines.push_back(KVTPolyline2D::initWithVector(
        std::vector<Point2D>(points.begin() + begin, points.begin() + end)));
    begin = end;
  }
  if (points.capacity() > kKeptScratchPoints) {
    points = {};
    ends = {};
  }
  return polylines;
}

bool AppendIndexedTriangleList2DOutline(const IndexedTriangleList2D& triangles,
                                        const std::vector<uint16_t>& edges,
                                        std::vector<Point2D>& points, std::vector<uint32_t>& ends) {
  const std::vector<Point2D>& vertices = triangles.vertices();
  if (AppendOrderedRings(vertices, edges, points, ends)) return true;
  // Edges out of ring order are rare: the builder's polylines are copied.
  const auto polylines = outline_internal::ChainEdgesInAnyOrder(vertices, edges);
  if (!polylines.has_value() || polylines->empty()) return false;
  for (const std::shared_ptr<KVTPolyline2D>& polyline : *polylines) {
    const std::vector<Point2D>& ring = polyline->vertices();
    points.insert(points.end(), ring.begin(), ring.end());
    ends.push_back(static_cast<uint32_t>(points.size()));
  }
  return true;
}

namespace outline_internal {

std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
ChainEdgesInAnyOrder(const std::vector<Point2D>& vertices, const std::vector<uint16_t>& edges) {
  OutlineBuilder builder(edges.size() / 2);
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    if (edges[i] >= vertices.size() || edges[i + 1] >= vertices.size()) continue;
    builder.AddEdge(vertices[edges[i]], vertices[edges[i + 1]]);
  }
  return builder.Polylines();
}

}  // namespace outline_internal

}  // namespace kvtcore::model
