#pragma once

// kvtcore::vector::PolylineSimplifier: reduces a world polyline by removing its least
// significant vertex again and again, and remembers every removal so that lowering the
// threshold puts back exactly the vertices it took away. Callers move the threshold with the
// camera; only the vertices whose weight lies between the old and new threshold are touched.
//
// A vertex's weight is twice the area of the triangle it makes with its neighbours; a sharp
// reversal (turning back by more than about 143 degrees) weighs half its incoming length
// squared scaled by how far it turns back, so spikes of long lines go last. A neighbour of a
// removed vertex never weighs less than the removed one, and equal weights go by index.
//
// Spans are runs of vertices sharing an id (a stretch of one colour along a route). A span's
// first vertex stays while the span has interior vertices; once empty, the span can be folded
// into the previous one under a second threshold, and spans of equal ids then meeting merge.
//
// The removable vertices and the empty spans wait in weight bucket queues (weight_bucket_queue.h):
// a neighbour whose weight changes is pushed again and the queue drops what it held of it where
// it meets it, and each vertex is ordered among those of its own bucket alone, not among all.
//
// Thread safety: a value type, used by one thread at a time.

#include "Vector/base/weight_bucket_queue.h"
#include "model/geometry/point2d.h"
#include "model/geometry/polyline2d.h"
#include "model/geometry/polyline_span2d.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace kvtcore::vector {

class PolylineSimplifier {
 public:
  struct SimplifyResult {
    model::Polyline2D polyline;
    // Output indices of the vertices the caller asked to keep.
    std::set<int> kept_indices;
    // Output index of each span start still in the line, to its span id.
    std::map<int, uint32_t> span_ids;
    // One per output vertex, only when distances are kept.
    std::vector<float> distances;
  };

  PolylineSimplifier(const model::PolylineSpan2D& polyline, const std::set<int>& kept_indices,
                     const std::map<int, uint32_t>& span_ids_by_index, bool keep_distances);
  PolylineSimplifier(const model::PolylineSpan2D& polyline, const std::set<int>& kept_indices,
                     const std::map<int, uint32_t>& span_ids_by_index)
      : PolylineSimplifier(polyline, kept_indices, span_ids_by_index, false) {}

  // A simplifier holds several times its line's size: it is moved, never copied by accident.
  PolylineSimplifier(const PolylineSimplifier&) = delete;
  PolylineSimplifier& operator=(const PolylineSimplifier&) = delete;
  PolylineSimplifier(PolylineSimplifier&&) = default;
  PolylineSimplifier& operator=(PolylineSimplifier&&) = default;

  // Moves to a new point threshold; the span threshold takes effect with the next change of the
  // point threshold. A NaN point threshold changes nothing. Answers whether the simplified line
  // changed (a vertex went or came back, or a span folded or unfolded).
  bool SetThresholds(double point_threshold, double span_threshold);
  // Raises the point threshold until at most `n` vertices remain (lowers it when fewer remain
  // after an earlier call). Does nothing when more than `n` vertices can never go.
  void SetMaximumThresholdWithMaximumNVertices(int n);

  int GetPointCount() const;
  double point_threshold() const { return point_threshold_; }

  SimplifyResult GetSimplified() const;
  // Every vertex in input order, with input indices and the current span starts.
  SimplifyResult GetUnsimplified() const;

 private:
  enum : uint32_t {
    kIncluded = 0x01,
    kFixed = 0x02,
    kKept = 0x04,
    kSpanStart = 0x08,
    kMadeCollapsable = 0x10,  // action flag
    kInActive = 0x20,
    kInCollapsable = 0x40,
    kTouched = 0x80,  // waits in the touched list for its plain weight
  };

  // A vertex's index is its place in `points_`; a span start's id is in `span_ids_`.
  struct alignas(32) PointData {
    int32_t previous;
    int32_t next;
    model::Point2D point;
    // Its key in the active or the collapsable queue (never both: only span starts collapse,
    // and a span start is never removed).
    double weight;
    uint32_t flags;
    float distance_along;
  };
  // Two vertices to a cache line: a removed vertex's neighbours are mostly near.
  static_assert(sizeof(PointData) == 32);
  // The undo stack holds a removal as its vertex's index: the vertex keeps the weight it went
  // at while it is out of the line, and whether it left its previous span start collapsable
  // reads again from its neighbours, which are as they were once every later action is undone
  // (4 bytes a removal, not a whole record: a million-point line makes a million of them).
  // A collapse is kCollapse there, and its whole undo record is the top of `collapses_`.
  static constexpr int32_t kCollapse = -1;
  struct ActionData {
    double level;
    int32_t index;
    uint8_t flags;
  };
  using Entry = WeightBucketQueue::Entry;
  // Vertices whose weight is made again once every undo of a pass is done (kTouched marks them).
  using TouchedList = std::vector<int32_t>;

  PointData* PointAt(int32_t index);
  int32_t IndexOf(const PointData& p) const { return static_cast<int32_t>(&p - points_.data()); }
  uint32_t SpanIdOf(const PointData& p) const;
  // The vertices of a queue as it asks for them: waiting while in that queue, under their weight.
  struct QueueView {
    const PointData* points;
    uint32_t queue_flag;
    bool Waiting(int32_t index) const { return points[index].flags & queue_flag; }
    double Weight(int32_t index) const { return points[index].weight; }
    void Fetch(int32_t index) const { __builtin_prefetch(&points[index]); }
  };
  QueueView ActiveVertices() const { return {points_.data(), kInActive}; }
  QueueView CollapsableVertices() const { return {points_.data(), kInCollapsable}; }
  // Fetches what the removals soon to come read: their vertices, and their neighbours.
  void FetchAhead() const;
  bool IsEmptySpan(const PointData& p);
  static double CalculateDistanceSquared(const PointData* a, const PointData* b);
  double CalculatePointWeight(const PointData& p);

  void InsertIntoActive(PointData* p, double weight);
  void RemoveFromActive(PointData* p);
  void InsertIntoCollapsable(PointData* p, double weight);
  void RemoveFromCollapsable(PointData* p);

  // The threshold an undo restores by: the level the action was taken at.
  double ThresholdOf(int32_t action) const;
  // Both record their action on the undo stack.
  void RemovePoint(PointData* p, double span_threshold);
  void CollapseSpan(PointData* s, double level);
  // Pushes a removal (its vertex's index) or a collapse (its whole record) on the undo stack.
  void InsertUndo(int32_t removed);
  void InsertUndo(const ActionData& collapse);
  PointData* PreviousSpanPoint(const PointData* s);
  PointData* NextSpanPoint(const PointData* s);
  // The next span point when it has `p`'s span id (its span then only repeats p's), else none.
  PointData* CheckForRedundantSpan(const PointData* p);

  void SimplifyToThreshold(double threshold, double span_threshold);
  void ComplicateToThreshold(double threshold);
  void ComplicateToCount(int n);
  // Undoes the top action and takes it off the stack; whether it was a removal.
  bool UndoAction(TouchedList& touched);
  void UndoRemovePoint(int32_t index, TouchedList& touched);
  void UndoCollapseSpan(const ActionData& action);
  void Touch(PointData* p, TouchedList& touched);
  void InsertSetIntoActive(const TouchedList& touched);

  SimplifyResult Collect(bool simplified) const;

  // A million-point line's vertices are 32 MB, read all over by the removals. They stay in
  // small pages: where a virtual machine backs its memory lazily, a large page new to the
  // process must in some runs be backed anew and in others not, and its first writes then cost
  // up to six times those of small pages, which cost about the same in every run.
  std::vector<PointData> points_;
  WeightBucketQueue active_{0};
  int32_t active_count_ = 0;
  std::vector<int32_t> undo_;
  std::vector<ActionData> collapses_;
  // The order span starts are kept in: a before b when a's index is smaller.
  struct IndexOrder {
    bool operator()(int32_t a, int32_t b) const { return a < b; }
  };
  // Every vertex ever made a span start, under IndexOrder, and its span's id.
  std::vector<int32_t> span_starts_;
  std::vector<uint32_t> span_ids_;
  WeightBucketQueue collapsable_{0};
  double point_threshold_ = -1.0;
  double span_threshold_ = -1.0;
  int32_t fixed_count_ = 0;
  int32_t span_start_count_ = 0;
  bool keep_distances_ = false;
};

}  // namespace kvtcore::vector
