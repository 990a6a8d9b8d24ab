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
// Thread safety: a value type, used by one thread at a time.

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

  // The sets hold pointers into the vertex array: a copy would point into the original, while
  // a move keeps the array's storage and so its addresses.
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
  };
  enum ActionType : uint8_t { kRemoval = 0, kCollapse = 1 };

  struct PointData {
    int32_t previous;
    int32_t index;
    int32_t next;
    uint32_t flags;
    uint32_t span_id;
    double weight;
    model::Point2D point;
    float distance_along;
  };
  struct ActionData {
    int32_t index;
    uint32_t flags;
    uint32_t span_id;
    ActionType type;
    double threshold;
  };
  struct WeightOrder {
    bool operator()(const PointData* a, const PointData* b) const {
      return a->weight < b->weight || (a->weight == b->weight && a->index < b->index);
    }
  };
  struct IndexOrder {
    bool operator()(const PointData* a, const PointData* b) const { return a->index < b->index; }
  };
  using TouchedSet = std::set<PointData*>;

  PointData* PointAt(int32_t index);
  bool IsEmptySpan(const PointData& p);
  static double CalculateDistanceSquared(const PointData* a, const PointData* b);
  double CalculatePointWeight(const PointData& p);

  void InsertIntoActive(PointData* p, double weight);
  void RemoveFromActive(PointData* p);
  void InsertIntoCollapsable(PointData* p, double weight);
  void RemoveFromCollapsable(PointData* p);

  ActionData RemovePoint(PointData* p, double span_threshold);
  ActionData CollapseSpan(PointData* s, double level);
  PointData* PreviousSpanPoint(const PointData* s);
  PointData* NextSpanPoint(const PointData* s);

  void SimplifyToThreshold(double threshold, double span_threshold);
  void ComplicateToThreshold(double threshold);
  void ComplicateToCount(int n);
  void UndoAction(const ActionData& action, TouchedSet& touched);
  void UndoRemovePoint(const ActionData& action, TouchedSet& touched);
  void UndoCollapseSpan(const ActionData& action);
  void InsertSetIntoActive(const TouchedSet& touched);

  SimplifyResult Collect(bool simplified) const;

  std::vector<PointData> points_;
  std::set<PointData*, WeightOrder> active_;
  std::vector<ActionData> undo_;
  std::set<PointData*, IndexOrder> span_starts_;
  std::set<PointData*, WeightOrder> collapsable_;
  double point_threshold_ = -1.0;
  double span_threshold_ = -1.0;
  int32_t fixed_count_ = 0;
  int32_t span_start_count_ = 0;
  bool keep_distances_ = false;
};

}  // namespace kvtcore::vector
